// The padded record: its sizes, and the refusal of data whose length a
// 32-bit field cannot hold.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include "format/registro_relleno.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ComponerRegistro, LengthDataAndZerosToTheNextBlock) {
  struct Caso {
    std::size_t n;
    std::size_t tam;
  };
  for (auto [n, tam] : {Caso{0, 512}, Caso{1, 512}, Caso{508, 512}, Caso{509, 1024},
                        Caso{1020, 1024}, Caso{1021, 1536}}) {
    SCOPED_TRACE(n);
    Bytes datos(n, 0xAB);
    auto r = format::cable::componer_registro(datos);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->size(), tam);
    EXPECT_EQ((*r)[0], static_cast<std::uint8_t>(n));
    EXPECT_EQ((*r)[1], static_cast<std::uint8_t>(n >> 8));
    EXPECT_EQ((*r)[2], 0);
    EXPECT_EQ((*r)[3], 0);
    EXPECT_EQ(std::count(r->begin() + 4, r->begin() + 4 + static_cast<long>(n), 0xAB),
              static_cast<long>(n));
    EXPECT_EQ(std::count(r->begin() + 4 + static_cast<long>(n), r->end(), 0),
              static_cast<long>(tam - 4 - n));
  }
}

TEST(ComponerRegistro, FourGibibytesAreRefusedBeforeAnyByteIsRead) {
  // A mapping no byte of which may be read: touching it would fault.
  const std::size_t n = std::size_t{1} << 32;
  void* p = ::mmap(nullptr, n, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  auto r = format::cable::componer_registro({static_cast<const std::uint8_t*>(p), n});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(format::to_text(r.error()), "longitud excede 32 bits");
  ::munmap(p, n);
}

}  // namespace
