#pragma once
// An object's birth: signed once by its creator; the digest of its core is
// the object's id.

#include <cstdint>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "ormel_core/ids.hpp"
#include "vemla_core/keypair.hpp"

namespace ormel_core {

// The object's standing in the commons.
struct Comun {
  bool operator==(const Comun&) const = default;
};
struct PrestamoPermanente {
  Clave propietario{};  // the only one who may withdraw the object

  static auto fields(auto& r) { return std::tie(r.propietario); }
  bool operator==(const PrestamoPermanente&) const = default;
};
using Titulo = std::variant<Comun, PrestamoPermanente>;

// Stored and signed, given no meaning.
enum class Regimen : std::uint8_t { Primero, Segundo };
constexpr std::uint32_t codec_variants(Regimen) { return 2; }

struct NacimientoCore {
  Clave creador{};  // set by Nacimiento::firmar
  Titulo titulo;
  Regimen regimen = Regimen::Primero;
  std::string nombre;
  std::vector<Hash> adjuntos;
  std::string texto;
  IdPunto origen;  // where verification starts the object
  std::string texto_extra;
  std::uint32_t numero = 0;
  bool bandera = false;
  std::uint64_t creado = 0;

  static auto fields(auto& r) {
    return std::tie(r.creador, r.titulo, r.regimen, r.nombre, r.adjuntos, r.texto, r.origen,
                    r.texto_extra, r.numero, r.bandera, r.creado);
  }
  bool operator==(const NacimientoCore&) const = default;
};

struct Nacimiento {
  NacimientoCore core;
  Firma firma{};

  // Overwrites `creador` with the pair's public key and signs the core.
  static Nacimiento firmar(const vemla_core::Keypair& par, NacimientoCore core);
  IdObjeto id() const;
  bool verificar_firma() const;

  static auto fields(auto& r) { return std::tie(r.core, r.firma); }
  bool operator==(const Nacimiento&) const = default;
};

}  // namespace ormel_core
