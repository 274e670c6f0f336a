#pragma once
// The kinds of record file the store keeps: where each lives under the
// root, how its file is named, the most its reader takes, and the context
// its decoder's errors come under. A kind's reader and its save both read
// the one description, so a save refuses, before anything is written,
// every file its reader would refuse.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/hex.hpp"

namespace ormel_store {

// Which counts of entries a kind's file leads with, read before anything
// is decoded.
enum class Cuentas : std::uint8_t {
  ninguna,
  primera,  // one leading count of entries
  escrow,   // an escrow's table: its replicas, its rows, each row's transfers, its spendings
};

struct Registro {
  std::string_view directorio;  // under the root
  // A record named by its id is either the file "<hex><extension>" in the
  // directory, or the file `archivo` in a directory "<hex>" of its own.
  std::string_view extension;
  std::string_view archivo;
  // Larger files are refused unread: a sparse file may claim any size.
  std::uint64_t limite;
  // A file with a count of entries (those `cuentas` names) past this is
  // refused before anything is decoded.
  Cuentas cuentas;
  std::uint64_t max_entradas;
  std::string_view deserializando;

  // The file of the record `id` under the root `raiz`.
  std::filesystem::path ruta(const std::filesystem::path& raiz, const base::Bytes32& id) const {
    const std::string nombre = base::to_hex(id);
    if (!archivo.empty()) return raiz / directorio / nombre / archivo;
    return raiz / directorio / (nombre + std::string(extension));
  }
};

inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// A real chain of the bound would take minutes to verify.
inline constexpr Registro kCadena{"objetos", "", "cadena.pc", 64 * kMiB, Cuentas::ninguna, 0,
                                  "deserializando cadena"};
inline constexpr Registro kPunto{"puntos", ".pc", "", kMiB, Cuentas::ninguna, 0, "deserializando punto"};
inline constexpr Registro kAval{"avales", ".pc", "", kMiB, Cuentas::ninguna, 0, "deserializando aval"};
// A row of transfers costs one byte in the file but a whole array once
// decoded (16 million empty rows would take half a gigabyte), and each
// amount one byte but eight. A fund of n replicas holds n rows of n
// transfers of a byte or more each, so under the size bound n stays below
// 4096: no fund that fits is refused.
inline constexpr Registro kFondo{"fondos", ".pc", "", 16 * kMiB, Cuentas::escrow, 4096, "deserializando fondo"};
inline constexpr Registro kPropuesta{"reposiciones", ".pc", "", 16 * kMiB, Cuentas::ninguna, 0,
                                     "deserializando propuesta"};
// Each entry costs one byte in the file but a whole byte string once
// decoded, so a count and zeros would make a file under the size bound 67
// million entries (gigabytes). The decoded bytes are bounded by the size
// itself: no entry holds more than the file does.
inline constexpr Registro kActas{"actas", ".pc", "", 64 * kMiB, Cuentas::primera, kMiB, "deserializando actas"};

inline constexpr const Registro* kRegistros[] = {&kCadena, &kPunto, &kAval, &kFondo, &kPropuesta, &kActas};

}  // namespace ormel_store
