// The counting allocator, installed in this test program as the global
// operator new and delete: the counts of known loops, the header before
// over-aligned blocks, the zeroed and reallocating forms, and the report's
// allocation piece once the counter moves.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "sorvane_ui/alloc.hpp"
#include "sorvane_ui/eventloop/perf.hpp"

namespace sorvane_ui::alloc {
namespace {

// Measures the allocator by difference: a snapshot of its three global counters is taken before
// some work and another after it, and the later minus the earlier is compared with figures worked
// out by hand. The order matters, since the fields are unsigned and a reversed subtraction would
// wrap. The counters belong to the whole process and are read one after another, so allocations on
// another thread would show up in the difference. Other tests call the allocator directly to check
// alignment, contents and failure, and the last feeds made-up figures to the report.
struct Cuentas {
  std::uint64_t asignaciones, bytes, liberaciones;
  static Cuentas ahora() {
    return {ASIGNACIONES.load(), BYTES.load(), LIBERACIONES.load()};
  }
  Cuentas operator-(const Cuentas& o) const {
    return {asignaciones - o.asignaciones, bytes - o.bytes, liberaciones - o.liberaciones};
  }
};

// Alignment 64 exceeds what plain new guarantees on common platforms, so make_unique reaches the
// aligned operator new. Size is 64 too, hence 4 objects give 256 bytes.
struct alignas(64) Linea {
  char datos[64];
};

// Keeps the compiler from eliding a new and delete pair it can see whole.
void escapar(const void* p) { asm volatile("" : : "g"(p) : "memory"); }

// Valid just for over-aligned blocks, whose heap start is stored in the pointer-sized slot
// directly below the address handed out.
void* inicio_guardado(void* p) {
  void* inicio = nullptr;
  std::memcpy(&inicio, static_cast<char*>(p) - sizeof(void*), sizeof(void*));
  return inicio;
}

TEST(ContadorAlloc, CountsTheAllocationsOfKnownLoops) {
  struct Caso {
    const char* nombre;
    // A plain function pointer: the captureless lambdas convert to it, so calling a case adds no
    // allocation of its own.
    void (*bucle)();
    Cuentas esperado;
  };
  const Caso casos[] = {
      {"100 single objects",
       [] {
         for (int i = 0; i < 100; ++i) {
           auto* p = new std::uint64_t(static_cast<std::uint64_t>(i));
           escapar(p);
           delete p;
         }
       },
       {100, 800, 100}},
      {"arrays",
       [] {
         for (int i = 0; i < 10; ++i) {
           // An odd size shows that the bytes requested are counted, not a rounded block: 10 × 33
           // = 330.
           auto* p = new char[33];
           escapar(p);
           delete[] p;
         }
       },
       {10, 330, 10}},
      {"nothrow forms",
       [] {
         for (int i = 0; i < 5; ++i) {
           auto* p = new (std::nothrow) std::uint32_t(1);
           escapar(p);
           ::operator delete(p, std::nothrow);
         }
       },
       {5, 20, 5}},
      {"over-aligned objects",
       [] {
         for (int i = 0; i < 4; ++i) {
           auto p = std::make_unique<Linea>();
           escapar(p.get());
         }
       },
       {4, 256, 4}},
      {"a vector reserved once",
       [] {
         std::vector<int> v;
         // Room for 1000 four-byte ints is taken at once, so the pushes do not reallocate. The
         // vector dies inside the lambda, which puts its release within the measured span.
         v.reserve(1000);
         for (int i = 0; i < 1000; ++i) v.push_back(i);
         escapar(v.data());
       },
       {1, 4000, 1}},
  };
  for (const Caso& c : casos) {
    const Cuentas antes = Cuentas::ahora();
    c.bucle();
    // Taken before the expectations, whose own allocations would otherwise be counted.
    const Cuentas d = Cuentas::ahora() - antes;
    EXPECT_EQ(d.asignaciones, c.esperado.asignaciones) << c.nombre;
    EXPECT_EQ(d.bytes, c.esperado.bytes) << c.nombre;
    EXPECT_EQ(d.liberaciones, c.esperado.liberaciones) << c.nombre;
  }
}

TEST(ContadorAlloc, OverAlignedBlocksKeepTheHeapStartBeforeThem) {
  for (std::size_t al : {std::size_t{32}, std::size_t{64}, std::size_t{256}, std::size_t{4096}}) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{100}}) {
      void* p = ::operator new(size, std::align_val_t{al});
      const auto u = reinterpret_cast<std::uintptr_t>(p);
      EXPECT_EQ(u % al, 0u) << al;
      const auto inicio = reinterpret_cast<std::uintptr_t>(inicio_guardado(p));
      // The first multiple after the block's start.
      EXPECT_LT(inicio, u) << al;
      // Equality is allowed: with alignment 64, a start at 0x1040 gives 0x1080, a full 64 bytes
      // on, while 0x1050 gives 0x1080, 48 on.
      EXPECT_LE(u - inicio, al) << al;
      std::memset(p, 0xAB, size);  // the whole request is usable
      ::operator delete(p, size, std::align_val_t{al});
    }
  }
  // The heap's own alignments carry no header.
  void* p = ContadorAlloc::asignar(24, 16);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
  ContadorAlloc::liberar(p, 24, 16);
}

TEST(ContadorAlloc, ZeroedForm) {
  for (std::size_t al : {std::size_t{8}, std::size_t{16}, std::size_t{128}}) {
    const Cuentas antes = Cuentas::ahora();
    auto* p = static_cast<unsigned char*>(ContadorAlloc::asignar_cero(300, al));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % al, 0u);
    bool ceros = true;
    for (int i = 0; i < 300; ++i) ceros = ceros && p[i] == 0;
    EXPECT_TRUE(ceros) << al;
    ContadorAlloc::liberar(p, 300, al);
    const Cuentas d = Cuentas::ahora() - antes;
    EXPECT_EQ(d.asignaciones, 1u);
    // The padding and header that alignment 128 needs are left out of the count.
    EXPECT_EQ(d.bytes, 300u);
    EXPECT_EQ(d.liberaciones, 1u);
  }
}

TEST(ContadorAlloc, ReallocationKeepsTheContentAndCountsOnlyGrowth) {
  struct Caso {
    std::size_t alignment, de, a;
    std::uint64_t bytes;
  };
  // Growing from 40 to 400 adds 360 bytes; shrinking adds none. Resizing to zero must still return
  // a block, which is freed with size 0.
  const Caso casos[] = {
      {16, 40, 400, 360}, {16, 400, 40, 0}, {64, 40, 400, 360}, {64, 400, 40, 0}, {16, 40, 0, 0},
  };
  for (const Caso& c : casos) {
    auto* p = static_cast<unsigned char*>(ContadorAlloc::asignar(c.de, c.alignment));
    for (std::size_t i = 0; i < c.de; ++i) p[i] = static_cast<unsigned char>(i);
    // Taken after the first allocation, so the difference covers the reallocation alone.
    const Cuentas antes = Cuentas::ahora();
    auto* q = static_cast<unsigned char*>(ContadorAlloc::reasignar(p, c.de, c.alignment, c.a));
    const Cuentas d = Cuentas::ahora() - antes;
    ASSERT_NE(q, nullptr) << c.de << "→" << c.a;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(q) % c.alignment, 0u);
    bool igual = true;
    // Beyond the shorter of the two sizes there is no old content to compare.
    for (std::size_t i = 0; i < std::min(c.de, c.a); ++i)
      igual = igual && q[i] == static_cast<unsigned char>(i);
    EXPECT_TRUE(igual) << c.de << "→" << c.a;
    EXPECT_EQ(d.asignaciones, 1u);
    EXPECT_EQ(d.bytes, c.bytes) << c.de << "→" << c.a;
    EXPECT_EQ(d.liberaciones, 0u);
    ContadorAlloc::liberar(q, c.a, c.alignment);
  }
}

TEST(ContadorAlloc, RequestsBeyondTheAddressSpaceFail) {
  // Adding 64 bytes of padding to this size would wrap round to 55, so an unchecked sum would ask
  // for a tiny block and succeed.
  EXPECT_EQ(ContadorAlloc::asignar(SIZE_MAX - 8, 64), nullptr);
  EXPECT_EQ(ContadorAlloc::asignar_cero(SIZE_MAX - 8, 64), nullptr);
  void* p = ContadorAlloc::asignar(10, 64);
  EXPECT_EQ(ContadorAlloc::reasignar(p, 10, 64, SIZE_MAX - 8), nullptr);
  ContadorAlloc::liberar(p, 10, 64);  // the old block was left alone
  // Through a value the compiler cannot see, as a size computed at run time.
  volatile std::size_t enorme = SIZE_MAX - 8;
  EXPECT_THROW((void)::operator new(enorme, std::align_val_t{64}), std::bad_alloc);
  EXPECT_EQ(::operator new(enorme, std::align_val_t{64}, std::nothrow), nullptr);
}

TEST(ContadorAlloc, TheReportShowsTheFiguresOnceTheCounterMoves) {
  eventloop::perf::FrameSample s;
  s.alloc_total = 12;
  s.bytes_total = 2048;
  // The view phase takes the whole total, so the other phases and the remainder print as zero.
  s.alloc_view = 12;
  s.bytes_view = 2048;
  testing::internal::CaptureStderr();
  eventloop::perf::report(std::vector<eventloop::perf::FrameSample>{s}, 1);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find(" | alloc 12/12 (2 KB) [view 12·2K mount 0·0K layout 0·0K paint 0·0K "
                     "resto 0·0K]\n"),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace sorvane_ui::alloc
