#pragma once
// A custody chain: one object's birth and its movements in stored order,
// with verification into a report, the head, the canonical order and merge.

#include <set>
#include <tuple>
#include <vector>

#include "ormel_core/informe.hpp"
#include "ormel_core/movimiento.hpp"
#include "ormel_core/nacimiento.hpp"

namespace ormel_core {

// The signature check of every record of a chain, in stored order: what a
// verification spends nearly all its time on, taken apart so that it can
// run on other threads or be kept from an earlier verification of the
// same chain.
struct Firmas {
  bool nacimiento = false;
  std::vector<std::uint8_t> movimientos;  // 1 where the movement's signature holds
  bool operator==(const Firmas&) const = default;
};

struct CadenaCustodia {
  Nacimiento nacimiento;
  std::vector<Movimiento> movimientos;  // every index in a report is a position here

  // Verification walks the stored order once and never fails.
  Informe verificar_con(const Autorizacion& autorizacion) const;
  Informe verificar() const;
  Informe verificar_con_anfitriones(const std::set<Clave>& anfitriones) const;
  Informe verificar_con_rosters(const MapaRosters& rosters) const;

  Firmas comprobar_firmas() const;
  // The same report as without `firmas`, from signatures already checked;
  // `firmas` of another chain (another count of movements) are not used.
  Informe verificar_con(const Autorizacion& autorizacion, const Firmas& firmas) const;

  // The hash a new movement names as `previo`: the stored-last movement's
  // hash, or the object id for a chain without movements.
  Hash cabeza() const;
  // The canonical order: by (momento, hash), stably, except that a
  // movement never goes before a stored movement its `previo` names (a
  // topological order whose ties go by that key). Movements made within one
  // second thus keep their links, and the head stays the newest of a line.
  void ordenar_canonico();
  // Adds the other copy's movements this one lacks, then sorts. A copy of
  // another object leaves this chain untouched.
  void fusionar(const CadenaCustodia& otra);

  static auto fields(auto& r) { return std::tie(r.nacimiento, r.movimientos); }
  bool operator==(const CadenaCustodia&) const = default;
};

}  // namespace ormel_core
