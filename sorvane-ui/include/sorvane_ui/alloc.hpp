#pragma once
// ContadorAlloc: the system heap behind counters of allocations, bytes and
// frees, for the performance report's allocation figures. The counters live
// in the runtime, so the frame can always read them; they move only in a
// program that installs the counting allocator by linking the
// `sorvane_ui_alloc` object library, which replaces every form of the
// global operator new and delete. A program that does not link it keeps
// the counters at 0, and the report says the figures are not available.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace sorvane_ui::alloc {

// Allocations and reallocations, bytes requested, frees; process-wide.
inline std::atomic<std::uint64_t> ASIGNACIONES{0};
inline std::atomic<std::uint64_t> BYTES{0};
inline std::atomic<std::uint64_t> LIBERACIONES{0};

// Alignments up to this are the heap's own; above it a block carries a
// header word with the heap block's start just before the returned address.
inline constexpr std::size_t kAlineacionHeap = 16;

// The four operations of a process-wide allocator. A null result means the
// heap had no memory (or the request overflowed the address space); a free
// or reallocation must be given the size and alignment the block was made
// with.
struct ContadorAlloc {
  static void* asignar(std::size_t size, std::size_t alignment);
  static void* asignar_cero(std::size_t size, std::size_t alignment);
  static void liberar(void* ptr, std::size_t size, std::size_t alignment);
  // On failure the old block is left as it was.
  static void* reasignar(void* ptr, std::size_t size, std::size_t alignment, std::size_t new_size);
};

}  // namespace sorvane_ui::alloc
