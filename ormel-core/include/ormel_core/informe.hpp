#pragma once
// The report of a chain verification: the object's state now and every
// problem found, each tied to the movement that caused it.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "ormel_core/ids.hpp"
#include "ormel_core/movimiento.hpp"

namespace ormel_core {

// `indice` is the movement's position in the chain's stored order.
struct NacimientoInvalido {
  bool operator==(const NacimientoInvalido&) const = default;
};
struct FirmaInvalida {
  std::uint64_t indice = 0;
  bool operator==(const FirmaInvalida&) const = default;
};
struct ActorNoFirmante {
  std::uint64_t indice = 0;
  bool operator==(const ActorNoFirmante&) const = default;
};
struct OtroObjeto {
  std::uint64_t indice = 0;
  bool operator==(const OtroObjeto&) const = default;
};
struct NoAutorizado {
  std::uint64_t indice = 0;
  bool operator==(const NoAutorizado&) const = default;
};
struct Hueco {
  std::uint64_t indice = 0;
  Hash esperado{};
  Hash encontrado{};
  bool operator==(const Hueco&) const = default;
};
struct RetiroNoPermitido {
  std::uint64_t indice = 0;
  bool operator==(const RetiroNoPermitido&) const = default;
};
struct Bifurcacion {
  std::uint64_t indice = 0;
  bool operator==(const Bifurcacion&) const = default;
};

// The variant index is the problem's kind number.
using Problema = std::variant<NacimientoInvalido, FirmaInvalida, ActorNoFirmante, OtroObjeto,
                              NoAutorizado, Hueco, RetiroNoPermitido, Bifurcacion>;

struct Informe {
  IdObjeto objeto;
  std::vector<Problema> problemas;  // in the order found
  std::uint64_t aplicados = 0;
  std::optional<Actor> tenedor;
  std::optional<std::uint64_t> vence;
  bool disponible = true;
  IdPunto punto;
  bool retirado = false;

  // Some problem other than a gap or a fork.
  bool manipulada() const;
  bool tiene_huecos() const;
  bool tiene_bifurcaciones() const;

  bool operator==(const Informe&) const = default;
};

// The store's rosters: custody point -> its members.
using MapaRosters = std::map<IdPunto, std::set<Clave>>;

// Who may sign a movement whose actor is a Tercero or a Testimonio. The
// set or map is borrowed for the call.
struct Ninguna {};  // always authorised
struct Anfitriones {
  const std::set<Clave>& anfitriones;  // authorised when the signer is one
};
struct Rosters {
  const MapaRosters& rosters;  // the point's roster decides; a point without one authorises
};
using Autorizacion = std::variant<Ninguna, Anfitriones, Rosters>;

}  // namespace ormel_core
