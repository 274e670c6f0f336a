#pragma once
// A witness: shown signed logs and epoch seals by many authors, it keeps the
// latest consistent version of each and reports an author who shows it
// different histories. It holds its own copies, in memory only.
//
// It checks logs from the root of 32 zero bytes, so a log that starts from
// another root, a sovereign account's log included, is refused (`Invalido`
// with `PrevioRoto`). Only the outcomes marked "stored" or "replaced" below
// change what it holds.

#include <cstdint>
#include <map>
#include <optional>
#include <variant>

#include "base/hex.hpp"
#include "format/sello_epoca.hpp"
#include "fork_proof/fork_proof.hpp"
#include "fork_proof/log_firmado.hpp"

namespace fork_proof::testigo {

using format::tipos::SelloEpoca;

// A short statement of a log: its author, head (zeros when empty) and length.
struct Checkpoint {
  PublicKey autor{};
  base::Bytes32 cabeza{};
  std::uint64_t entradas = 0;

  bool operator==(const Checkpoint&) const = default;
};

struct ObservacionLog {
  struct Primero {  // the author's first log; stored
    bool operator==(const Primero&) const = default;
  };
  struct SinNovedad {  // no longer than the stored log
    bool operator==(const SinNovedad&) const = default;
  };
  struct Crecio {  // extends the stored log, which it replaces
    std::uint64_t nuevas = 0;  // entries beyond the stored log
    bool operator==(const Crecio&) const = default;
  };
  struct Bifurcacion {  // contradicts the stored log
    ForkProof prueba;   // the stored log's entry as `entrada_a`
    bool operator==(const Bifurcacion&) const = default;
  };
  struct Invalido {  // failed its check
    ErrorLog error;
    bool operator==(const Invalido&) const = default;
  };

  std::variant<Primero, SinNovedad, Crecio, Bifurcacion, Invalido> valor;

  bool operator==(const ObservacionLog&) const = default;
};

struct ObservacionSello {
  struct Primero {  // the key's first seal; stored
    bool operator==(const Primero&) const = default;
  };
  struct Repetido {  // equal to the stored seal in every field
    bool operator==(const Repetido&) const = default;
  };
  struct Coherente {  // lawfully follows the stored seal, which it replaces
    std::uint64_t aumento = 0;
    bool operator==(const Coherente&) const = default;
  };
  struct Retroceso {  // the stored value and the new one of what went backwards
    std::uint64_t antes = 0;
    std::uint64_t despues = 0;
    bool operator==(const Retroceso&) const = default;
  };
  struct Bifurcacion {  // same epoch, does not extend the stored seal
    bool operator==(const Bifurcacion&) const = default;
  };
  struct Invalido {  // does not verify
    bool operator==(const Invalido&) const = default;
  };
  // The next epoch, not naming the stored seal; it still replaces the
  // stored seal, so the seal after it is compared with it.
  struct EnlaceRoto {
    std::uint64_t aumento = 0;
    bool operator==(const EnlaceRoto&) const = default;
  };

  std::variant<Primero, Repetido, Coherente, Retroceso, Bifurcacion, Invalido, EnlaceRoto> valor;

  bool operator==(const ObservacionSello&) const = default;
};

enum class CotejoCheckpoint : std::uint8_t {
  Desconocido,  // no log of that author
  Coincide,
  Conflicto,
  Adelantado,  // covers more entries than the stored log
};

class Testigo {
 public:
  // In this order: the log's check from the zero root; the author's first
  // log; a fork against the stored log; not longer; longer.
  ObservacionLog observar_log(const LogFirmado& log);

  // In this order: the seal's check; the key's first seal; equal to the
  // stored one; then `cotejar_sello` of the stored seal and this one.
  // `aumento` is the rise in `gastado`, never below 0.
  ObservacionSello observar_sello(const SelloEpoca& sello);

  // The stored log's author, head and length.
  std::optional<Checkpoint> checkpoint(const PublicKey& autor) const;

  // Whether the stored log has the checkpoint's head at the checkpoint's
  // length.
  CotejoCheckpoint cotejar(const Checkpoint& c) const;

  // The stored log or seal; valid until the witness next changes.
  const LogFirmado* log(const PublicKey& autor) const;
  const SelloEpoca* sello(const PublicKey& clave) const;

  // Keyed by the 32 bytes of the author's (or sealing) key.
  const std::map<PublicKey, LogFirmado>& logs() const { return logs_; }
  const std::map<PublicKey, SelloEpoca>& sellos() const { return sellos_; }

 private:
  std::map<PublicKey, LogFirmado> logs_;
  std::map<PublicKey, SelloEpoca> sellos_;
};

}  // namespace fork_proof::testigo
