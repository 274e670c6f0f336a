#include "sorvane_ui/alloc.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace sorvane_ui::alloc {
namespace {

void contar(std::size_t bytes) {
  ASIGNACIONES.fetch_add(1, std::memory_order_relaxed);
  BYTES.fetch_add(bytes, std::memory_order_relaxed);
}

bool sobrealineado(std::size_t alignment) { return alignment > kAlineacionHeap; }

// A request of 0 bytes still gets a block of its own, which every heap
// gives for 1.
std::size_t al_menos_uno(std::size_t size) { return size == 0 ? 1 : size; }

// The first multiple of the alignment after the heap block's start; the word
// before it keeps that start. The heap's blocks are 16-aligned, so there is
// always room for the word.
void* alinear(void* bloque, std::size_t alignment) {
  const auto inicio = reinterpret_cast<std::uintptr_t>(bloque);
  const std::uintptr_t a = alignment;
  const std::uintptr_t usuario = (inicio / a + 1) * a;
  void* p = reinterpret_cast<void*>(usuario);
  std::memcpy(static_cast<char*>(p) - sizeof(void*), &bloque, sizeof(void*));
  return p;
}

void* inicio_de(void* p) {
  void* bloque = nullptr;
  std::memcpy(&bloque, static_cast<char*>(p) - sizeof(void*), sizeof(void*));
  return bloque;
}

void* alineado(std::size_t size, std::size_t alignment, bool cero) {
  // alignment + size would wrap around: no block can satisfy it.
  if (size > SIZE_MAX - alignment) return nullptr;
  void* bloque = cero ? std::calloc(1, alignment + size) : std::malloc(alignment + size);
  if (bloque == nullptr) return nullptr;
  return alinear(bloque, alignment);
}

}  // namespace

void* ContadorAlloc::asignar(std::size_t size, std::size_t alignment) {
  contar(size);
  if (!sobrealineado(alignment)) return std::malloc(al_menos_uno(size));
  return alineado(size, alignment, false);
}

void* ContadorAlloc::asignar_cero(std::size_t size, std::size_t alignment) {
  contar(size);
  if (!sobrealineado(alignment)) return std::calloc(1, al_menos_uno(size));
  return alineado(size, alignment, true);
}

void ContadorAlloc::liberar(void* ptr, std::size_t, std::size_t alignment) {
  LIBERACIONES.fetch_add(1, std::memory_order_relaxed);
  if (ptr == nullptr) return;
  std::free(sobrealineado(alignment) ? inicio_de(ptr) : ptr);
}

void* ContadorAlloc::reasignar(void* ptr, std::size_t size, std::size_t alignment,
                               std::size_t new_size) {
  contar(new_size > size ? new_size - size : 0);
  // realloc to 0 bytes would free the block and still return null.
  if (!sobrealineado(alignment)) return std::realloc(ptr, al_menos_uno(new_size));
  void* nuevo = alineado(new_size, alignment, false);
  if (nuevo == nullptr) return nullptr;
  if (ptr != nullptr) {
    std::memcpy(nuevo, ptr, size < new_size ? size : new_size);
    std::free(inicio_de(ptr));
  }
  return nuevo;
}

}  // namespace sorvane_ui::alloc
