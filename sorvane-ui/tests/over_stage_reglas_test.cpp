// The over-layer stage's rules as tables: the box snapped to 32-pixel
// cells and clamped, the scratch size, the union of boxes and the trace's
// texts.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sorvane_ui/eventloop/over_stage.hpp"

namespace {

using namespace sorvane_ui::eventloop;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Worked example: the box from (40, 70) to (100, 90) grows to the cell lines at (32, 64) and (128,
// 96), a region of 96 by 32. The clamp comes after the snap: the box ending at (1000, 600) snaps
// to (1024, 608) and is then cut to the 960 by 540 frame, leaving 64 by 60, a height that is not a
// whole number of cells.
TEST(RegionOver, SnapsOutwardToCellsAndClampsToTheFrame) {
  struct Case {
    const char* name;
    std::optional<CajaOver> caja;
    bool fullframe;
    // The last field is true for a crop and false when the region is the full frame.
    RegionOver want;
  } cases[] = {
      {"no box: the full frame", std::nullopt, false, {0, 0, 960, 540, false}},
      {"inner box snaps outward", CajaOver{40, 70, 100, 90}, false, {32, 64, 96, 32, true}},
      {"box on cell lines stays", CajaOver{64, 32, 128, 96}, false, {64, 32, 64, 64, true}},
      {"box past the bottom-right edge is clamped", CajaOver{900, 500, 1000, 600}, false, {896, 480, 64, 60, true}},
      {"box past the top-left edge is clamped", CajaOver{-50, -10, 20, 20}, false, {0, 0, 32, 32, true}},
      {"box entirely outside snaps to nothing: the full frame", CajaOver{2000, 10, 2100, 50}, false,
       {0, 0, 960, 540, false}},
      {"FULLFRAME ignores the box", CajaOver{40, 70, 100, 90}, true, {0, 0, 960, 540, false}},
      {"moving within a cell keeps the region", CajaOver{45, 75, 105, 95}, false, {32, 64, 96, 32, true}},
  };
  for (const auto& c : cases) EXPECT_EQ(region_over(c.caja, 960, 540, c.fullframe), c.want) << c.name;
}

TEST(TamanoScratch, TruncatedNeverBelowOneSaturating) {
  struct Case {
    RegionOver r;
    uint32_t w, h;
  } cases[] = {
      {{0, 0, 64.9f, 31.2f, true}, 64, 31},
      {{0, 0, 0.4f, 0, true}, 1, 1},
      {{0, 0, 1e20f, kNaN, true}, std::numeric_limits<uint32_t>::max(), 1},
  };
  // Fractions are cut off, zero and NaN become 1, and a value past the integer range becomes its
  // maximum.
  for (const auto& c : cases) {
    EXPECT_EQ(tamano_scratch(c.r).first, c.w);
    EXPECT_EQ(tamano_scratch(c.r).second, c.h);
  }
}

TEST(UnirCajas, MinimumOfTheCornersAndMaximumOfTheOthers) {
  EXPECT_EQ(unir_cajas(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(unir_cajas(CajaOver{1, 2, 3, 4}, std::nullopt), (CajaOver{1, 2, 3, 4}));
  EXPECT_EQ(unir_cajas(std::nullopt, CajaOver{1, 2, 3, 4}), (CajaOver{1, 2, 3, 4}));
  EXPECT_EQ(unir_cajas(CajaOver{10, 0, 30, 5}, CajaOver{0, 2, 20, 40}), (CajaOver{0, 0, 30, 40}));
  // A NaN corner gives way to the number on the other side, so the left edge is 7.
  EXPECT_EQ(unir_cajas(CajaOver{kNaN, 0, 30, 5}, CajaOver{7, 2, 20, 40}), (CajaOver{7, 0, 30, 40}));
}

TEST(TrazaOver, TextsOfTheCropAndOfTheCacheDecision) {
  // 96 by 32 is 3072 of 518400 pixels, about 0.59%, printed with one decimal.
  EXPECT_EQ(texto_recorte({32, 64, 96, 32, true}, 960, 540), "[over] recorte 96x32 en (32,64) — 0.6% del frame 960x540");
  EXPECT_EQ(texto_recorte({0.5f, 0, 480, 540, true}, 960, 540),
            "[over] recorte 480x540 en (0.5,0) — 50.0% del frame 960x540");

  EXPECT_EQ(texto_traza(true, 96, 32, true, {}, {}), "[over] ACIERTO scratch 96x32 reusa=true cambió: nada | ");
  // The padding after falla keeps the text in line with the longer ACIERTO.
  EXPECT_EQ(texto_traza(false, 96, 32, false, {"path_data", "transforms"}, {"[0] 1→2", "[3] 4.5→5"}),
            "[over] falla   scratch 96x32 reusa=false cambió: path_data,transforms | [0] 1→2 [3] 4.5→5");
}

TEST(TrazaOver, CoordinateChangesAtMostSixNaNAlwaysDiffers) {
  EXPECT_TRUE(cambios_de_coords({1, 2, 3}, {1, 2, 3}).empty());
  // Positions are compared over the shared length, so the extra fourth value is not reported.
  EXPECT_EQ(cambios_de_coords({1, 2, 3}, {1, 5, 3, 9}), (std::vector<std::string>{"[1] 2→5"}));
  EXPECT_EQ(cambios_de_coords({kNaN, 2}, {kNaN, 2}), (std::vector<std::string>{"[0] nan→nan"}));
  // All ten positions differ, but the listing stops after six, so the last is index 5.
  const std::vector<float> a(10, 0.0f), b(10, 1.0f);
  const auto c = cambios_de_coords(a, b);
  ASSERT_EQ(c.size(), 6u);
  EXPECT_EQ(c.back(), "[5] 0→1");
}

}  // namespace
