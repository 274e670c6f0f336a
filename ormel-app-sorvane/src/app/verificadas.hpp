#pragma once
// The signature checks of the chains the last load verified, by the digest
// of each chain's bytes, shared by the tasks of the process: the chain
// screen opens a chain the list has just verified without checking its
// signatures again. Any other bytes (a movement added, a record changed)
// have another digest and are checked afresh.

#include <optional>
#include <utility>
#include <vector>

#include "ormel_core/cadena.hpp"

namespace ormel_app_sorvane::app::verificadas {

ormel_core::Hash huella(const ormel_core::CadenaCustodia& cadena);

// Replaces what is kept with one load's checks (at most a few thousand
// chains are kept; a larger load keeps its first ones).
void guardar(std::vector<std::pair<ormel_core::Hash, ormel_core::Firmas>> de_la_carga);
std::optional<ormel_core::Firmas> buscar(const ormel_core::Hash& huella);

}  // namespace ormel_app_sorvane::app::verificadas
