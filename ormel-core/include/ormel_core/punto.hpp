#pragma once
// A custody point: a place of the commons, signed by its host and listing
// its members. Points arrive as files and are only read and checked here.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ormel_core/ids.hpp"

namespace ormel_core {

struct PuntoCore {
  IdPunto id;  // a stored field, not a digest
  std::string nombre;
  Clave anfitrion{};
  std::vector<Clave> miembros;
  std::string texto;
  std::uint64_t creado = 0;
  std::optional<Hash> referencia;

  static auto fields(auto& r) {
    return std::tie(r.id, r.nombre, r.anfitrion, r.miembros, r.texto, r.creado, r.referencia);
  }
  bool operator==(const PuntoCore&) const = default;
};

struct Punto {
  PuntoCore core;
  Firma firma{};

  bool verificar_firma() const;
  // The members as a set ordered by key bytes; repeats appear once.
  std::set<Clave> roster() const;

  static auto fields(auto& r) { return std::tie(r.core, r.firma); }
  bool operator==(const Punto&) const = default;
};

}  // namespace ormel_core
