#pragma once
// A movement: a signed statement that an actor took, returned, observed a
// loss of, or withdrew an object at a custody point, linked to the movement
// before it by that movement's hash.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <variant>

#include "ormel_core/ids.hpp"
#include "vemla_core/keypair.hpp"

namespace ormel_core {

struct Tomo {
  std::optional<std::uint64_t> vence;  // due time, Unix seconds

  static auto fields(auto& r) { return std::tie(r.vence); }
  bool operator==(const Tomo&) const = default;
};
struct Devolvio {
  bool operator==(const Devolvio&) const = default;
};
struct FaltaObservada {
  std::string nota;

  static auto fields(auto& r) { return std::tie(r.nota); }
  bool operator==(const FaltaObservada&) const = default;
};
struct Retiro {
  bool operator==(const Retiro&) const = default;
};
using Accion = std::variant<Tomo, Devolvio, FaltaObservada, Retiro>;

// The signer acting for itself: the key must be the signer's.
struct Persona {
  Clave clave{};

  static auto fields(auto& r) { return std::tie(r.clave); }
  bool operator==(const Persona&) const = default;
};
// Someone on whose behalf the signer acts; the signer must be authorised.
struct Tercero {
  Clave clave{};

  static auto fields(auto& r) { return std::tie(r.clave); }
  bool operator==(const Tercero&) const = default;
};
// A witnessed statement: the key must be the signer's, who must be authorised.
struct Testimonio {
  Clave clave{};
  std::string texto;

  static auto fields(auto& r) { return std::tie(r.clave, r.texto); }
  bool operator==(const Testimonio&) const = default;
};
using Actor = std::variant<Persona, Tercero, Testimonio>;

struct MovimientoCore {
  IdObjeto objeto;
  Hash previo{};  // hash of the movement this one follows; the object id for the first
  Accion accion;
  Actor actor;
  IdPunto punto;
  std::optional<Hash> evidencia;
  std::uint64_t momento = 0;  // Unix seconds
  Clave firmante{};           // set by Movimiento::firmar

  static auto fields(auto& r) {
    return std::tie(r.objeto, r.previo, r.accion, r.actor, r.punto, r.evidencia, r.momento,
                    r.firmante);
  }
  bool operator==(const MovimientoCore&) const = default;
};

struct Movimiento {
  MovimientoCore core;
  Firma firma{};

  // Overwrites `firmante` with the pair's public key and signs the core.
  static Movimiento firmar(const vemla_core::Keypair& par, MovimientoCore core);
  // The digest of the core: equal cores, equal hashes, whatever the signature.
  Hash hash() const;
  bool verificar_firma() const;

  static auto fields(auto& r) { return std::tie(r.core, r.firma); }
  bool operator==(const Movimiento&) const = default;
};

}  // namespace ormel_core
