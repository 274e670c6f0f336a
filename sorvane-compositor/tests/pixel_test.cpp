// Composed nodes rendered through the CPU rasteriser and compared with
// golden images in tests/golden (PAM, RGBA). The images are rewritten only
// when ORMEL_REGEN_GOLDEN=1 is set for the run.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "base/env.hpp"
#include "paint_fixtures.hpp"
#include "scene/raster.hpp"
#include "sorvane_compositor/render/rango.hpp"
#include "sorvane_text/typesetter.hpp"

namespace sorvane_compositor::testing {
namespace {

// Each test builds a Frame by hand and passes it to expect_golden, which paints all its nodes into
// a scene, rasterises that to a kW by kH RGBA buffer, then either writes the buffer as the new
// golden or compares it with the stored one. The writer and the reader both take their dimensions
// from kW and kH, so changing either constant means regenerating the images. One typesetter serves
// all tests in the process.
constexpr std::uint32_t kW = 160;
constexpr std::uint32_t kH = 120;

sorvane_text::Typesetter& typesetter() {
  static sorvane_text::Typesetter ts;
  return ts;
}

std::filesystem::path golden_dir() {
  return std::filesystem::path(ORMEL_SOURCE_DIR) / "sorvane-compositor" / "tests" / "golden";
}

void write_pam(const std::filesystem::path& p, const std::vector<std::uint8_t>& px) {
  std::ofstream out(p, std::ios::binary);
  out << "P7\nWIDTH " << kW << "\nHEIGHT " << kH << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  out.write(reinterpret_cast<const char*>(px.data()), static_cast<std::streamsize>(px.size()));
}

// Gives nullopt both for a file that cannot be opened and for one with too few pixel bytes. A file
// with no ENDHDR line is read to its end by the header loop, so the pixel read then gets nothing
// and fails the same way.
std::optional<std::vector<std::uint8_t>> read_pam(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  while (std::getline(in, line) && line != "ENDHDR") {
  }
  // 160 * 120 * 4 = 76800 bytes; the header's own numbers are skipped, not parsed.
  std::vector<std::uint8_t> px(std::size_t{kW} * kH * 4);
  in.read(reinterpret_cast<char*>(px.data()), static_cast<std::streamsize>(px.size()));
  if (in.gcount() != static_cast<std::streamsize>(px.size())) return std::nullopt;
  return px;
}

void expect_golden(const std::string& name, const Frame& f) {
  scene::Scene s;
  render::rango::paint_range(s, f.view(), f.layout, typesetter(), std::nullopt, std::nullopt, 0, f.nodes.size(),
                             scene::Affine::identity());
  std::vector<std::uint8_t> px(std::size_t{kW} * kH * 4);
  // ASSERT_TRUE returns from the enclosing function, which is why this helper must return void.
  ASSERT_TRUE(scene::rasterize(s, kW, kH, scene::Color{1, 1, 1, 1}, px, scene::PixelLayout::RgbaStraight).ok());
  const std::filesystem::path path = golden_dir() / (name + ".pam");
  // Only the exact value "1" rewrites; a run that does so returns before any comparison, so it
  // cannot detect a changed picture.
  if (base::env_raw("ORMEL_REGEN_GOLDEN") == std::optional<std::string>("1")) {
    std::filesystem::create_directories(golden_dir());
    write_pam(path, px);
    return;
  }
  std::optional<std::vector<std::uint8_t>> want = read_pam(path);
  ASSERT_TRUE(want) << path << " is missing; run with ORMEL_REGEN_GOLDEN=1 to write it";
  // Small differences at antialiased edges are tolerated; a moved or
  // missing layer changes many pixels by much more.
  std::size_t off = 0;
  // Channels are counted, not pixels: one pixel can add up to four. The casts to int keep the
  // difference signed.
  for (std::size_t k = 0; k < px.size(); ++k)
    if (std::abs(int(px[k]) - int((*want)[k])) > 8) ++off;
  // 76800 / 500 allows 153 channel values to be off.
  EXPECT_LE(off, px.size() / 500) << name;
}

TEST(PaintPixels, CardWithShadowBorderRoundedClipAndText) {
  Frame f;
  const std::size_t card = f.open(Rect{20, 20, 120, 70});
  f[card].shadow = Shadow{scene::Color{0, 0, 0, 0.5f}, 4, 0, 4, 1};
  f[card].background = scene::Color{0.95f, 0.9f, 0.8f, 1};
  f[card].border = Border{scene::Color{0.2f, 0.3f, 0.6f, 1}, 3};
  f[card].corner_radius = 14;
  f[card].clip = true;
  // The path starts at the card's own corner, not the frame's: 106 is 120 - 14 and 56 is 70 - 14,
  // matching the corner radius.
  f[card].clip_path = ClipPath{scene::FillRule::NonZero,
                               "M 14 0 L 106 0 Q 120 0 120 14 L 120 56 Q 120 70 106 70 L 14 70 Q 0 70 0 56 L 0 14 Q 0 0 14 0 Z"};
  // At 160 wide against the card's 120, the stripe must be cut by the clip.
  const std::size_t stripe = f.leaf(Rect{0, 20, 160, 14});
  f[stripe].background = scene::Color{0.8f, 0.2f, 0.2f, 1};
  const std::size_t label = f.leaf(Rect{20, 50, 120, 30});
  f[label].text = TextSpec::plain("Taladro", 16, scene::Color{0.1f, 0.1f, 0.1f, 1}, kAlignCenter);
  // The stripe and label are added between open and close, which makes them the card's children.
  f.close();
  expect_golden("card", f);
}

TEST(PaintPixels, MaskedImage) {
  // A red image under a luminance mask: white on the left half, black on the right.
  std::vector<std::uint8_t> m;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      for (int c = 0; c < 4; ++c) m.push_back(c == 3 ? 255 : (x == 0 ? 255 : 0));
  scene::ImageBrush mask;
  mask.image = scene::ImageData::make(std::move(m), scene::ImageFormat::Rgba8, scene::ImageAlphaType::Alpha, 2, 2);
  mask.quality = scene::ImageQuality::Low;
  Frame f;
  const std::size_t n = f.leaf(Rect{20, 20, 120, 80});
  f[n].image = solid_image(12, 8, 220, 30, 30);
  f[n].image_fit = 2;
  f[n].mask = mask;
  expect_golden("masked_image", f);
}

TEST(PaintPixels, EllipseClip) {
  Frame f;
  const std::size_t n = f.open(Rect{10, 10, 140, 100});
  f[n].clip = true;
  f[n].clip_ellipse = ClipEllipse{{0, 50}, {0, 50}, {0, 40, 0, 0, 0}, {0, 0, 0, 0, 3}};
  f[n].background = scene::Color{0.2f, 0.6f, 0.3f, 1};
  const std::size_t inner = f.leaf(Rect{0, 0, 80, 120});
  f[inner].background = scene::Color{0.1f, 0.2f, 0.7f, 1};
  f.close();
  expect_golden("ellipse_clip", f);
}

}  // namespace
}  // namespace sorvane_compositor::testing
