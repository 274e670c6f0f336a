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

}  // namespace
