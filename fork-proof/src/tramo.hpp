#pragma once
// The check of a log from one position on, shared by the log itself and by
// the witness, which skips the entries it has already checked.

#include <cstddef>

#include "fork_proof/log_firmado.hpp"

namespace fork_proof::detail {

// The checks of `LogFirmado::verificar_desde` for the entries from position
// `desde` on, where `esperado` is the digest entry `desde` must name as its
// `previo` (the root when `desde` is 0).
base::Result<void, ErrorLog> verificar_tramo(const LogFirmado& log, std::size_t desde, base::Bytes32 esperado);

}  // namespace fork_proof::detail
