#pragma once
// The replicated-data library: the line sequence for text documents
// (`crdt::secuencia`), the escrow counter with its budget and identity reads
// (`crdt::escrow`), the join interface (`crdt::JoinSemilattice`), the
// coordination advisor (`crdt::advisor`) and the transport error
// (`crdt::wire::WireError`).
//
// Not built: the last-writer-wins map and its slot, the last-writer-wins
// register, the grow-only and observed-remove sets, the grow-only and
// positive-negative counters, and the escrow's global invariant record
// (`LwwMap`, `Slot`, `LwwRegister`, `GSet`, `OrSet`, `GCounter`,
// `PnCounter`, `GlobalInvariant`). They have no content and no use in this
// system; add one when something needs it.

#include "crdt/advisor.hpp"
#include "crdt/escrow.hpp"
#include "crdt/join_semilattice.hpp"
#include "crdt/secuencia.hpp"
#include "crdt/wire.hpp"
