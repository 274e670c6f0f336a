// The counting allocator installed as the process's global operator new and
// delete, every form of them: plain, array, nothrow, sized and aligned, so a
// block is always given back by the form that matches how it was made. Only
// programs that link this object library count their allocations.

#include <cstddef>
#include <new>

#include "sorvane_ui/alloc.hpp"

namespace {

using sorvane_ui::alloc::ContadorAlloc;

constexpr std::size_t kBase = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

std::size_t a(std::align_val_t al) { return static_cast<std::size_t>(al); }

// The throwing forms: the new-handler gets its chances, then bad_alloc.
void* asignar_o_lanzar(std::size_t size, std::size_t alignment) {
  while (true) {
    if (void* p = ContadorAlloc::asignar(size, alignment)) return p;
    std::new_handler h = std::get_new_handler();
    if (h == nullptr) throw std::bad_alloc();
    h();
  }
}

void* asignar_sin_lanzar(std::size_t size, std::size_t alignment) noexcept {
  try {
    return asignar_o_lanzar(size, alignment);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t size) { return asignar_o_lanzar(size, kBase); }
void* operator new[](std::size_t size) { return asignar_o_lanzar(size, kBase); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return asignar_sin_lanzar(size, kBase);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return asignar_sin_lanzar(size, kBase);
}
void* operator new(std::size_t size, std::align_val_t al) { return asignar_o_lanzar(size, a(al)); }
void* operator new[](std::size_t size, std::align_val_t al) {
  return asignar_o_lanzar(size, a(al));
}
void* operator new(std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return asignar_sin_lanzar(size, a(al));
}
void* operator new[](std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return asignar_sin_lanzar(size, a(al));
}

void operator delete(void* p) noexcept { ContadorAlloc::liberar(p, 0, kBase); }
void operator delete[](void* p) noexcept { ContadorAlloc::liberar(p, 0, kBase); }
void operator delete(void* p, const std::nothrow_t&) noexcept { ContadorAlloc::liberar(p, 0, kBase); }
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  ContadorAlloc::liberar(p, 0, kBase);
}
void operator delete(void* p, std::size_t size) noexcept { ContadorAlloc::liberar(p, size, kBase); }
void operator delete[](void* p, std::size_t size) noexcept {
  ContadorAlloc::liberar(p, size, kBase);
}
void operator delete(void* p, std::align_val_t al) noexcept { ContadorAlloc::liberar(p, 0, a(al)); }
void operator delete[](void* p, std::align_val_t al) noexcept {
  ContadorAlloc::liberar(p, 0, a(al));
}
void operator delete(void* p, std::align_val_t al, const std::nothrow_t&) noexcept {
  ContadorAlloc::liberar(p, 0, a(al));
}
void operator delete[](void* p, std::align_val_t al, const std::nothrow_t&) noexcept {
  ContadorAlloc::liberar(p, 0, a(al));
}
void operator delete(void* p, std::size_t size, std::align_val_t al) noexcept {
  ContadorAlloc::liberar(p, size, a(al));
}
void operator delete[](void* p, std::size_t size, std::align_val_t al) noexcept {
  ContadorAlloc::liberar(p, size, a(al));
}
