// The rasteriser's own pixel passes against models written from what they
// do, on every kernel the processor can run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "../src/pixel.hpp"

namespace {

using namespace scene;

// Seeded random pixels of every count up to a few vectors' worth (so that
// every tail of the wide loops is met), swapped into another buffer and in
// place, on each kernel: each pixel's first and third bytes trade places,
// the second and fourth stay, nothing past the last pixel is written.
TEST(PixelSwap, EveryKernelSwapsRedAndBlueOfEachPixel) {
  std::mt19937 rng(5);
  for (const px::Kernel kernel : {px::Kernel::Widest, px::Kernel::Baseline}) {
    for (std::size_t pixels = 0; pixels <= 67; ++pixels) {
      SCOPED_TRACE(testing::Message() << (kernel == px::Kernel::Widest ? "widest" : "baseline") << ", " << pixels
                                      << " pixels");
      // One pixel of guard on each side.
      std::vector<std::uint8_t> in((pixels + 2) * 4);
      for (std::uint8_t& b : in) b = static_cast<std::uint8_t>(rng());
      std::vector<std::uint8_t> want = in;
      for (std::size_t i = 1; i <= pixels; ++i) std::swap(want[i * 4], want[i * 4 + 2]);
      std::vector<std::uint8_t> out(in.size());
      for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(rng());
      std::vector<std::uint8_t> want_out = out;
      std::copy(want.begin() + 4, want.end() - 4, want_out.begin() + 4);
      px::swap_red_blue(in.data() + 4, out.data() + 4, pixels, kernel);
      EXPECT_EQ(out, want_out);
      std::vector<std::uint8_t> same = in;
      px::swap_red_blue(same.data() + 4, same.data() + 4, pixels, kernel);
      EXPECT_EQ(same, want);
    }
  }
}

// Source-over on each kernel against the rule: each channel the source's
// plus the backdrop's times 255 − αs over 255, rounded to nearest (no
// ties: 255 is odd), the sum kept within 255. Seeded runs of clear, opaque
// and translucent pixels (colours above their alpha too) of every count up
// to a few vectors' worth, at every start within a vector; nothing past
// the last pixel is written.
TEST(PixelOver, EveryKernelPutsTheSourceOverAsTheRuleRoundsIt) {
  std::mt19937 rng(11);
  auto pixel = [&](int kind) -> std::uint32_t {
    switch (kind) {
      case 0: return 0;
      case 1: return 0xff000000u | (rng() & 0xffffff);
      case 2: return rng();
      default: {
        const std::uint32_t a = rng() % 256;
        auto ch = [&] { return a ? std::uint32_t(rng() % (a + 1)) : 0u; };
        return (a << 24) | (ch() << 16) | (ch() << 8) | ch();
      }
    }
  };
  auto rule = [](std::uint32_t s, std::uint32_t d) {
    const std::uint32_t ia = 255 - (s >> 24);
    std::uint32_t r = 0;
    for (int k = 0; k < 4; ++k) {
      const std::uint32_t sc = (s >> (8 * k)) & 0xff, dc = (d >> (8 * k)) & 0xff;
      r |= std::min<std::uint32_t>(255, sc + (2 * dc * ia + 255) / 510) << (8 * k);
    }
    return r;
  };
  for (const px::Kernel kernel : {px::Kernel::Widest, px::Kernel::Baseline}) {
    for (int round = 0; round < 40; ++round) {
      for (std::size_t pixels = 0; pixels <= 67; ++pixels) {
        const std::size_t start = 1 + rng() % 8;
        SCOPED_TRACE(testing::Message() << (kernel == px::Kernel::Widest ? "widest" : "baseline") << ", " << pixels
                                        << " pixels from " << start << ", round " << round);
        std::vector<std::uint32_t> src(pixels + start + 1), dst(src.size());
        // Runs of one kind, so that whole vectors of clear or opaque
        // pixels come as often as mixed ones.
        int kind = 0;
        for (std::size_t i = 0; i < src.size(); ++i) {
          if (rng() % 6 == 0) kind = int(rng() % 5);
          src[i] = pixel(kind);
          dst[i] = pixel(int(rng() % 5));
        }
        std::vector<std::uint32_t> want = dst;
        for (std::size_t i = start; i < start + pixels; ++i) want[i] = rule(src[i], dst[i]);
        px::over(src.data() + start, dst.data() + start, pixels, kernel);
        ASSERT_EQ(dst, want);
      }
    }
  }
}

}  // namespace
