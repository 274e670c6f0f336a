// The renderer on the machine's Vulkan driver: a scene reaches the target,
// the image bookkeeping, the atlas upload.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>

#include "gpu/gpu.hpp"
#include "sorvane_raster/huella.hpp"
#include "sorvane_raster/renderer.hpp"

namespace {

using namespace sorvane_raster;
using sorvane_hal::Hal;

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto h = Hal::new_inner();
    ASSERT_TRUE(h.ok()) << h.error().display();
    hal_ = std::move(h).value();
    auto r = Renderer::create(hal_);
    ASSERT_TRUE(r.ok());
    renderer_.emplace(std::move(r).value());
  }
  void TearDown() override { EXPECT_EQ(gpu::validation_message_count(), 0u); }

  gpu::Texture target(uint32_t w, uint32_t h) {
    return hal_.device.create_texture({"target", {w, h}, 1, 1, gpu::TextureFormat::Rgba8Unorm,
                                       gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc, {}});
  }
  std::vector<uint8_t> read(const gpu::Texture& t) {
    const uint32_t w = t.size().width, h = t.size().height, row = (w * 4 + 255) / 256 * 256;
    auto buf = hal_.device.create_buffer({"rb", uint64_t{row} * h, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    auto enc = hal_.device.create_command_encoder();
    enc.copy_texture_to_buffer({t}, {buf, {0, row, 0}}, {w, h});
    hal_.queue.submit(enc.finish());
    auto bytes = buf.map_read();
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < h; ++y)
      out.insert(out.end(), bytes->begin() + size_t{y} * row, bytes->begin() + size_t{y} * row + w * 4);
    return out;
  }

  Hal hal_;
  std::optional<Renderer> renderer_;
};

scene::Scene red_square() {
  scene::Scene s;
  s.fill(scene::FillRule::NonZero, scene::Affine::identity(), scene::Color{1, 0, 0, 1}, std::nullopt,
         scene::Rect{0, 0, 8, 8});
  return s;
}

TEST_F(RendererTest, SceneIsDrawnOverTheBaseColour) {
  auto t = target(16, 12);
  auto r = renderer_->render_to_view(hal_, red_square(), t.create_view(), 16, 12, {0, 0, 1, 1});
  ASSERT_TRUE(r.ok()) << r.error().display();
  auto px = read(t);
  auto at = [&](uint32_t x, uint32_t y) { return std::vector<uint8_t>(&px[(y * 16 + x) * 4], &px[(y * 16 + x) * 4 + 4]); };
  EXPECT_EQ(at(0, 0), (std::vector<uint8_t>{255, 0, 0, 255}));  // top-left is the scene's origin
  EXPECT_EQ(at(7, 7), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(at(8, 8), (std::vector<uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(at(15, 11), (std::vector<uint8_t>{0, 0, 255, 255}));
}

// The retained staging texture: an unchanged frame uploads nothing, a
// changed one only its changed rectangles, and the target always shows
// what a fresh renderer draws for the same scene.
TEST_F(RendererTest, OnlyChangedPixelsAreUploadedAndTheTargetMatchesAFullUpload) {
  const uint32_t H = 64;
  auto scene_with = [](std::vector<scene::Rect> boxes) {
    scene::Scene s;
    s.fill(scene::FillRule::NonZero, scene::Affine::identity(), scene::Color{0.2f, 0.4f, 0.6f, 1}, std::nullopt,
           scene::Rect{4, 4, 90, 60});
    for (const auto& r : boxes)
      s.fill(scene::FillRule::NonZero, scene::Affine::identity(), scene::Color{1, 0.5f, 0, 0.75f}, std::nullopt,
             scene::RoundedRect{r, scene::RoundedRectRadii::uniform(3)});
    return s;
  };
  struct Step {
    const char* name;
    std::vector<scene::Rect> boxes;
    uint32_t width = 96;
  };
  const std::vector<Step> steps = {
      {"first frame", {{10, 10, 30, 30}}},
      {"unchanged", {{10, 10, 30, 30}}},
      {"one box moved", {{12, 10, 32, 30}}},
      {"two boxes far apart", {{12, 10, 32, 30}, {70, 40, 88, 58}}},
      {"box removed", {{70, 40, 88, 58}}},
      {"resized", {{70, 40, 88, 58}}, 80},
      {"after resize", {{60, 40, 78, 58}}, 80},
  };
  uint32_t before = 0;
  const uint64_t ring_before = hal_.device.staging_buffers_created();
  for (const Step& st : steps) {
    SCOPED_TRACE(st.name);
    const scene::Scene s = scene_with(st.boxes);
    auto t = target(st.width, H);
    ASSERT_TRUE(renderer_->render_to_view(hal_, s, t.create_view(), st.width, H, {0, 0, 0, 1}).ok());
    const uint64_t full = uint64_t{st.width} * H * 4;
    const uint64_t sent = renderer_->last_upload_bytes();
    if (std::string(st.name) == "unchanged") {
      EXPECT_EQ(sent, 0u);
    } else if (st.width != before) {
      EXPECT_EQ(sent, full);
    } else {
      EXPECT_GT(sent, 0u);
      EXPECT_LT(sent, full / 2);
    }
    before = st.width;
    auto fresh = std::move(Renderer::create(hal_)).value();
    auto t2 = target(st.width, H);
    ASSERT_TRUE(fresh.render_to_view(hal_, s, t2.create_view(), st.width, H, {0, 0, 0, 1}).ok());
    EXPECT_EQ(read(t), read(t2));
  }
  // Every frame's upload went through the same ring (the fresh renderers'
  // full uploads of the same size included).
  EXPECT_LE(hal_.device.staging_buffers_created(), ring_before + 1);
}

// A target that takes copies (usages of the window's intermediates) gets
// the staging texture copied in, any other the draw; either way it holds
// the CPU raster of the scene byte for byte, frame after frame of partial
// uploads. The raster comes from a rasteriser of its own.
TEST_F(RendererTest, TargetHoldsTheCpuRasterWhetherCopiedOrDrawn) {
  namespace U = gpu::TextureUsage;
  struct Case {
    const char* name;
    uint32_t usage;
  };
  const Case cases[] = {
      {"drawn: a render attachment", U::RenderAttachment | U::CopySrc},
      {"copied: the intermediates' usages",
       U::RenderAttachment | U::CopySrc | U::CopyDst | U::TextureBinding | U::StorageBinding},
  };
  const uint32_t W = 72, H = 40;
  auto scene_at = [](float x) {
    scene::Scene s;
    s.fill(scene::FillRule::NonZero, scene::Affine::identity(), scene::Color{0.2f, 0.4f, 0.6f, 1}, std::nullopt,
           scene::Rect{2, 2, 70, 38});
    s.fill(scene::FillRule::NonZero, scene::Affine::identity(), scene::Color{1, 0.5f, 0, 0.6f}, std::nullopt,
           scene::Circle{{x, 20}, 11.5});
    return s;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto renderer = std::move(Renderer::create(hal_)).value();
    auto t = hal_.device.create_texture({"target", {W, H}, 1, 1, gpu::TextureFormat::Rgba8Unorm, c.usage, {}});
    for (float x : {20.0f, 33.25f, 33.25f, 51.0f}) {
      SCOPED_TRACE(x);
      const scene::Scene s = scene_at(x);
      ASSERT_TRUE(renderer.render_to_view(hal_, s, t.create_view(), W, H, {0, 0, 0, 1}).ok());
      scene::Rasterizer oracle;
      auto want = oracle.render(s, huella::huella_escena(s), W, H, scene::Color{0, 0, 0, 1},
                                scene::PixelLayout::RgbaPremultiplied);
      ASSERT_TRUE(want.ok());
      EXPECT_EQ(read(t), std::vector<uint8_t>(want->begin(), want->end()));
    }
  }
}

// A list scrolled and a graph panned by whole pixels: the staging texture
// moves the region on the GPU and takes only what came into view, and the
// target, copied into or drawn onto, holds the full CPU raster of each
// frame (`rasterize`, which keeps nothing between frames); a fractional
// move uploads its rows as before.
TEST_F(RendererTest, ScrollsAndPansMoveTheStagingTextureAndUploadOnlyTheNewStrips) {
  namespace U = gpu::TextureUsage;
  const uint32_t W = 120, H = 96;
  const scene::Rect view{6, 8, 114, 88};
  auto scene_at = [&](double sx, double sy) {
    scene::Scene s, rows;
    s.fill(scene::FillRule::NonZero, scene::Affine::identity(), scene::Color{0.1f, 0.1f, 0.15f, 1}, std::nullopt,
           scene::Rect{0, 0, double(W), double(H)});
    s.push_layer(scene::BlendMode{}, 1.0f, scene::Affine::identity(), view);
    s.fill(scene::FillRule::NonZero, scene::Affine::identity(), scene::Color{1, 1, 1, 1}, std::nullopt, view);
    for (int i = 0; i < 40; ++i) {
      // Rows of cards, each of its own colour, some cut by the view.
      const double y = 10 + i * 9.0, x = 12 + (i % 5) * 3.0;
      const scene::Color c{float(i % 7) / 7.0f, float(i % 3) / 3.0f, float(i % 11) / 11.0f, 1};
      rows.fill(scene::FillRule::NonZero, scene::Affine::identity(), c, std::nullopt,
                scene::RoundedRect{{x, y, x + 80, y + 7.5}, scene::RoundedRectRadii::uniform(2)});
      rows.stroke(scene::Stroke{}.with_width(1), scene::Affine::identity(), scene::Color{0, 0, 0, 1}, std::nullopt,
                  scene::Line{{x + 4, y + 3.5}, {x + 60, y + 3.5}});
    }
    s.append(rows, scene::Affine::translate(sx, sy));
    s.pop_layer();
    return s;
  };
  struct Step {
    const char* name;
    double sx, sy;
  };
  const Step steps[] = {
      {"first frame", 0, 0},     {"scroll down 3", 0, -3},   {"scroll down 7", 0, -10},
      {"scroll up 4", 0, -6},    {"pan left 5", -5, -6},     {"pan right, scroll up", 4, -2},
      {"a fraction", 4.5, -2.5}, {"whole again", 3.5, -5.5},
  };
  const uint32_t usages[] = {U::RenderAttachment | U::CopySrc,
                             U::RenderAttachment | U::CopySrc | U::CopyDst | U::TextureBinding};
  for (uint32_t usage : usages) {
    SCOPED_TRACE(usage);
    auto renderer = std::move(Renderer::create(hal_)).value();
    auto t = hal_.device.create_texture({"target", {W, H}, 1, 1, gpu::TextureFormat::Rgba8Unorm, usage, {}});
    const Step* before = nullptr;
    for (const Step& st : steps) {
      SCOPED_TRACE(st.name);
      const scene::Scene s = scene_at(st.sx, st.sy);
      ASSERT_TRUE(renderer.render_to_view(hal_, s, t.create_view(), W, H, {0, 0, 0, 1}).ok());
      std::vector<uint8_t> want(size_t{W} * H * 4);
      ASSERT_TRUE(scene::rasterize(s, W, H, scene::Color{0, 0, 0, 1}, want).ok());
      EXPECT_EQ(read(t), want);
      if (before) {
        const double dx = st.sx - before->sx, dy = st.sy - before->sy;
        const bool whole = dx == std::floor(dx) && dy == std::floor(dy);
        EXPECT_EQ(renderer.moved_pixels(), whole);
        if (whole) {
          // The strips that came into view, across and down.
          const uint64_t strips = (uint64_t(std::abs(dx)) * uint64_t(view.height()) +
                                   uint64_t(std::abs(dy)) * uint64_t(view.width())) * 4;
          EXPECT_LE(renderer.last_upload_bytes(), strips);
        }
      }
      before = &st;
    }
  }
}

// Long runs of scrolls and pans, whole and fractional, with changes inside
// and outside the moving region, the region itself changed, frames drawn
// onto a target that takes no copies by the same renderer or copied into
// another window's target, and the copied target overwritten between
// frames as the passes after the renderer do (a queue write, a render
// pass, a copy, or a pass recorded before the render and submitted after
// it, which the frame after must repair): every frame the target holds the
// full CPU raster (`rasterize`).
TEST_F(RendererTest, SeededScrollsAndPansShowTheFullRasterFrameAfterFrame) {
  namespace U = gpu::TextureUsage;
  const uint32_t W = 120, H = 96;
  const scene::Rect vistas[] = {{6, 8, 114, 88}, {20, 30, 101, 77}};
  struct Estado {
    int vista = 0;
    double sx = 0, sy = 0;
    int marcada = -1;     // a card of another colour
    bool fuera = false;   // the box above the view, lit
  };
  auto escena = [&](const Estado& e) {
    const scene::Rect& view = vistas[e.vista];
    scene::Scene s, rows;
    s.fill(scene::FillRule::NonZero, scene::Affine::identity(), scene::Color{0.1f, 0.1f, 0.15f, 1}, std::nullopt,
           scene::Rect{0, 0, double(W), double(H)});
    s.fill(scene::FillRule::NonZero, scene::Affine::identity(),
           e.fuera ? scene::Color{0.9f, 0.8f, 0.1f, 1} : scene::Color{0.3f, 0.3f, 0.3f, 1}, std::nullopt,
           scene::Rect{2, 1, 40, 6});
    s.push_layer(scene::BlendMode{}, 1.0f, scene::Affine::identity(), view);
    s.fill(scene::FillRule::NonZero, scene::Affine::identity(), scene::Color{1, 1, 1, 1}, std::nullopt, view);
    for (int i = 0; i < 60; ++i) {
      // A grid of cards, so that pans across show new columns too.
      const double y = 10 + (i / 3) * 11.0, x = 8 + (i % 3) * 47.0 + (i % 5);
      const scene::Color c = i == e.marcada
                                 ? scene::Color{0, 0.8f, 0.3f, 1}
                                 : scene::Color{float(i % 7) / 7.0f, float(i % 3) / 3.0f, float(i % 11) / 11.0f, 1};
      rows.fill(scene::FillRule::NonZero, scene::Affine::identity(), c, std::nullopt,
                scene::RoundedRect{{x, y, x + 40, y + 9}, scene::RoundedRectRadii::uniform(2.5)});
      rows.stroke(scene::Stroke{}.with_width(1), scene::Affine::identity(), scene::Color{0, 0, 0, 1}, std::nullopt,
                  scene::Line{{x + 3, y + 4.5}, {x + 30, y + 4.5}});
    }
    s.append(rows, scene::Affine::translate(e.sx, e.sy));
    s.pop_layer();
    return s;
  };
  auto renderer = std::move(Renderer::create(hal_)).value();
  auto copiado = hal_.device.create_texture({"copied", {W, H}, 1, 1, gpu::TextureFormat::Rgba8Unorm,
                                             U::RenderAttachment | U::CopySrc | U::CopyDst | U::TextureBinding, {}});
  auto otro = hal_.device.create_texture({"another window's", {W, H}, 1, 1, gpu::TextureFormat::Rgba8Unorm,
                                          U::RenderAttachment | U::CopySrc | U::CopyDst | U::TextureBinding, {}});
  auto dibujado = hal_.device.create_texture(
      {"drawn", {W, H}, 1, 1, gpu::TextureFormat::Rgba8Unorm, U::RenderAttachment | U::CopySrc, {}});
  const std::vector<uint8_t> borrones(size_t{W} * H * 4, 0x5a);
  // Over part of the copied target, as a pass over one node does.
  auto borrar = [&](int como) {
    if (como == 0) {
      hal_.queue.write_texture({copiado, 9, 13}, borrones, {0, W * 4, H}, {50, 31});
      return;
    }
    auto enc = hal_.device.create_command_encoder("borron");
    if (como == 1) {
      enc.begin_render_pass({"borron", {copiado.create_view(), gpu::LoadOp::Clear, gpu::Color{0.9, 0.1, 0.5, 1}}});
    } else {
      enc.copy_texture_to_texture({dibujado, 30, 0}, {copiado, 0, 40}, {W - 30, 20});
    }
    hal_.queue.submit(enc.finish());
  };
  // ORMEL_RENDERER_PASOS frames, 120 unless given, from the seed
  // ORMEL_RENDERER_SEMILLA (the long runs).
  const char* env = std::getenv("ORMEL_RENDERER_PASOS");
  const int pasos = env != nullptr ? std::stoi(env) : 120;
  const char* semilla = std::getenv("ORMEL_RENDERER_SEMILLA");
  std::mt19937 rng(semilla != nullptr ? static_cast<uint32_t>(std::stoul(semilla)) : 20261216u);
  auto entre = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  Estado e;
  int movidos = 0;
  for (int paso = 0; paso < pasos; ++paso) {
    const int que = entre(0, 21);
    if (que < 8) {
      // Pans and small scrolls, on one axis or both: the region is turned.
      e.sx += entre(-1, 1) * entre(0, 6);
      e.sy += entre(-1, 1) * entre(0, 6);
    } else if (que < 11) {
      // Large steps: the region is copied moved.
      e.sx += entre(-1, 1) * entre(0, 30);
      e.sy += entre(-1, 1) * entre(0, 41);
    } else if (que == 11) {
      e.sx += 0.5;
    } else if (que == 12) {
      e.sy -= 0.25;
    } else if (que < 15) {
      e.marcada = entre(0, 59);
    } else if (que < 17) {
      e.fuera = !e.fuera;
    } else if (que == 17) {
      e.vista = 1 - e.vista;
    }
    // Keep the cards around the view, so that most moves are scrolls.
    e.sx = std::clamp(e.sx, -60.0, 40.0);
    e.sy = std::clamp(e.sy, -220.0, 40.0);
    const gpu::Texture& t = que == 18 ? dibujado : que == 20 ? otro : copiado;
    if (que == 19) borrar(entre(0, 2));
    SCOPED_TRACE(testing::Message() << "step " << paso << " (" << que << "): view " << e.vista << " at " << e.sx
                                    << ", " << e.sy);
    const scene::Scene s = escena(e);
    // Recorded before the render, submitted after it: it lands over this
    // frame, and the next must repair it.
    gpu::CommandEncoder despues = hal_.device.create_command_encoder("despues");
    if (que == 21)
      despues.begin_render_pass({"despues", {copiado.create_view(), gpu::LoadOp::Clear, gpu::Color{0.1, 0.9, 0.5, 1}}});
    ASSERT_TRUE(renderer.render_to_view(hal_, s, t.create_view(), W, H, {0, 0, 0, 1}).ok());
    movidos += renderer.moved_pixels();
    hal_.queue.submit(despues.finish());
    if (que == 21) continue;
    std::vector<uint8_t> want(size_t{W} * H * 4);
    ASSERT_TRUE(scene::rasterize(s, W, H, scene::Color{0, 0, 0, 1}, want).ok());
    ASSERT_EQ(read(t), want);
  }
  // The sequence is mostly moves, and they moved pixels.
  EXPECT_GT(movidos, 40);
}

// One renderer drawing two windows' targets in turn, as the primary window
// and a secondary one share it: each target shows the scene last drawn
// into it, also when the two targets have seen the same number of writes
// and the scene did not change since the other one was drawn.
TEST_F(RendererTest, TwoTargetsInTurnEachShowTheirOwnLastScene) {
  namespace U = gpu::TextureUsage;
  const uint32_t W = 48, H = 32;
  auto scene_of = [](float x) {
    scene::Scene s;
    s.fill(scene::FillRule::NonZero, scene::Affine::identity(), scene::Color{0.3f, 0.6f, 0.2f, 1}, std::nullopt,
           scene::Rect{x, 4, x + 14, 28});
    return s;
  };
  auto renderer = std::move(Renderer::create(hal_)).value();
  const uint32_t usage = U::RenderAttachment | U::CopySrc | U::CopyDst | U::TextureBinding | U::StorageBinding;
  gpu::Texture targets[2];
  for (auto& t : targets) t = hal_.device.create_texture({"window", {W, H}, 1, 1, gpu::TextureFormat::Rgba8Unorm, usage, {}});
  struct Step {
    int target;
    float x;
  };
  // The third step leaves window 1 with as many writes as window 0 has,
  // which holds the other scene.
  const Step steps[] = {{0, 2}, {0, 20}, {1, 2}, {0, 2}, {1, 20}, {1, 20}, {0, 5}, {1, 5}, {1, 31}, {0, 31}};
  for (const Step& st : steps) {
    SCOPED_TRACE(testing::Message() << "window " << st.target << ", box at " << st.x);
    const scene::Scene s = scene_of(st.x);
    const gpu::Texture& t = targets[st.target];
    ASSERT_TRUE(renderer.render_to_view(hal_, s, t.create_view(), W, H, {0, 0, 0, 1}).ok());
    std::vector<uint8_t> want(size_t{W} * H * 4);
    ASSERT_TRUE(scene::rasterize(s, W, H, scene::Color{0, 0, 0, 1}, want).ok());
    EXPECT_EQ(read(t), want);
  }
}

// Work that writes the target, recorded before a render and submitted
// after it (or staged before it), lands over what the render copied: the
// render after that must bring the whole target back, not only what its
// scene changed.
TEST_F(RendererTest, AWriteRecordedBeforeARenderAndSubmittedAfterItIsRepairedByTheNext) {
  namespace U = gpu::TextureUsage;
  const uint32_t W = 64, H = 40;
  auto scene_at = [](float x) {
    scene::Scene s;
    s.fill(scene::FillRule::NonZero, scene::Affine::identity(), scene::Color{0.2f, 0.4f, 0.6f, 1}, std::nullopt,
           scene::Rect{2, 2, 62, 38});
    s.fill(scene::FillRule::NonZero, scene::Affine::identity(), scene::Color{1, 0.5f, 0, 0.8f}, std::nullopt,
           scene::Rect{x, 10, x + 9, 30});
    return s;
  };
  const uint32_t usage = U::RenderAttachment | U::CopySrc | U::CopyDst | U::TextureBinding;
  auto other = hal_.device.create_texture({"other", {W, H}, 1, 1, gpu::TextureFormat::Rgba8Unorm, usage, {}});
  const std::vector<uint8_t> blot(size_t{W} * H * 4, 0x5a);
  hal_.queue.write_texture({other}, blot, {0, W * 4, H}, {W, H});
  struct Case {
    const char* name;
    // Records (or stages) the write before the render; what it returns is
    // submitted after it.
    std::function<gpu::CommandBuffer(const gpu::Texture&)> before;
  };
  const Case cases[] = {
      {"a render pass",
       [&](const gpu::Texture& t) {
         auto enc = hal_.device.create_command_encoder("pass");
         enc.begin_render_pass({"pass", {t.create_view(), gpu::LoadOp::Clear, gpu::Color{0.9, 0.1, 0.5, 1}}});
         return enc.finish();
       }},
      {"a copy",
       [&](const gpu::Texture& t) {
         auto enc = hal_.device.create_command_encoder("copy");
         enc.copy_texture_to_texture({other, 0, 0}, {t, 3, 1}, {40, 30});
         return enc.finish();
       }},
      {"a queue write staged before",
       [&](const gpu::Texture& t) {
         hal_.queue.write_texture({t, 30, 5}, blot, {0, W * 4, H}, {30, 30});
         return hal_.device.create_command_encoder("nothing").finish();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto renderer = std::move(Renderer::create(hal_)).value();
    auto t = hal_.device.create_texture({"target", {W, H}, 1, 1, gpu::TextureFormat::Rgba8Unorm, usage, {}});
    ASSERT_TRUE(renderer.render_to_view(hal_, scene_at(5), t.create_view(), W, H, {0, 0, 0, 1}).ok());
    hal_.queue.submit(hal_.device.create_command_encoder().finish());
    const gpu::CommandBuffer later = c.before(t);
    ASSERT_TRUE(renderer.render_to_view(hal_, scene_at(9), t.create_view(), W, H, {0, 0, 0, 1}).ok());
    hal_.queue.submit(later);
    const scene::Scene s = scene_at(14);
    ASSERT_TRUE(renderer.render_to_view(hal_, s, t.create_view(), W, H, {0, 0, 0, 1}).ok());
    std::vector<uint8_t> want(size_t{W} * H * 4);
    ASSERT_TRUE(scene::rasterize(s, W, H, scene::Color{0, 0, 0, 1}, want).ok());
    EXPECT_EQ(read(t), want);
  }
}

// Preparing ahead of the first frame changes nothing of it: the frame is
// still a full upload, and its picture is an unprepared renderer's, whether
// the size was guessed right (once or again), wrong, or not at all.
TEST_F(RendererTest, APreparedRendererDrawsItsFirstFrameAsAnUnpreparedOne) {
  struct Case {
    const char* name;
    uint32_t prepared_w, prepared_h;
    int times = 1;
  };
  const Case cases[] = {
      {"same size", 40, 24}, {"same size twice", 40, 24, 2}, {"other size", 64, 64}, {"no size", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto prepared = std::move(Renderer::create(hal_)).value();
    for (int i = 0; i < c.times; ++i) prepared.prepare(hal_, c.prepared_w, c.prepared_h);
    auto t = target(40, 24);
    ASSERT_TRUE(prepared.render_to_view(hal_, red_square(), t.create_view(), 40, 24, {0, 0, 1, 1}).ok());
    EXPECT_EQ(prepared.last_upload_bytes(), uint64_t{40} * 24 * 4);
    auto plain = std::move(Renderer::create(hal_)).value();
    auto t2 = target(40, 24);
    ASSERT_TRUE(plain.render_to_view(hal_, red_square(), t2.create_view(), 40, 24, {0, 0, 1, 1}).ok());
    EXPECT_EQ(read(t), read(t2));
  }
}

TEST_F(RendererTest, ImagesAreReportedOnceUntilAFrameWithoutResources) {
  auto img = scene::ImageData::make(std::vector<uint8_t>(4 * 4 * 4, 200), scene::ImageFormat::Rgba8,
                                    scene::ImageAlphaType::Alpha, 4, 4);
  scene::Scene with_image;
  with_image.draw_image(scene::ImageBrush{img}, scene::Affine::identity());
  scene::Scene with_gradient;
  auto g = scene::Gradient::linear({0, 0}, {8, 0});
  g.stops = {{0.0f, scene::Color{1, 0, 0, 1}}, {1.0f, scene::Color{0, 0, 1, 1}}};
  with_gradient.fill(scene::FillRule::NonZero, scene::Affine::identity(), g, std::nullopt, scene::Rect{0, 0, 8, 8});

  auto t = target(8, 8);
  auto view = t.create_view();
  auto frame = [&](const scene::Scene& s) { ASSERT_TRUE(renderer_->render_to_view(hal_, s, view, 8, 8, {0, 0, 0, 1}).ok()); };
  frame(with_image);
  frame(with_image);
  EXPECT_EQ(renderer_->image_reports(), 1u);
  EXPECT_EQ(renderer_->marked_images(), (std::vector<uint64_t>{img.data.id()}));
  frame(with_gradient);  // resources, but no image: the list stays
  EXPECT_EQ(renderer_->marked_images().size(), 1u);
  frame(red_square());  // no resources at all: the list empties
  EXPECT_TRUE(renderer_->marked_images().empty());
  frame(with_image);
  EXPECT_EQ(renderer_->image_reports(), 2u);
}

TEST_F(RendererTest, AtlasUploadsOnlyTheCoveredRectangle) {
  AtlasPipeline pipe;
  pipe.layout = hal_.device.create_bind_group_layout(
      {"atlas-bgl",
       {{0, gpu::ShaderStage::Fragment, gpu::TextureBindingLayout{}}, {1, gpu::ShaderStage::Fragment, gpu::SamplerBindingLayout{}}}});
  pipe.sampler = hal_.device.create_sampler({.label = "atlas-sampler"});
  auto tiny = AtlasTextura::create(hal_.device, pipe, 0);
  EXPECT_EQ(tiny.side, 1u);
  EXPECT_EQ(tiny.texture.size(), (gpu::Extent{1, 1}));
  EXPECT_TRUE(tiny.bind_group.valid());

  const uint32_t S = 8;
  auto atlas = AtlasTextura::create(hal_.device, pipe, S);
  std::vector<uint8_t> source(S * S);
  for (uint32_t i = 0; i < S * S; ++i) source[i] = static_cast<uint8_t>(i + 1);
  // A two-column strip, from a source that ends at its last byte.
  atlas.subir(hal_.queue, std::span(source).first(3 * S), S - 2, 1, 10, 2);
  atlas.subir(hal_.queue, source, S, 0, 4, 4);        // outside: nothing

  // Read the R8 atlas through the blitter into an Rgba8 target.
  auto t = target(S, S);
  gpu::TextureBlitter blit(hal_.device, gpu::TextureFormat::Rgba8Unorm);
  auto enc = hal_.device.create_command_encoder();
  blit.copy(hal_.device, enc, atlas.view, t.create_view());
  hal_.queue.submit(enc.finish());
  auto px = read(t);
  for (uint32_t y = 0; y < S; ++y)
    for (uint32_t x = 0; x < S; ++x) {
      const bool covered = x >= S - 2 && y >= 1 && y < 3;
      EXPECT_EQ(px[(y * S + x) * 4], covered ? source[y * S + x] : 0) << x << "," << y;
    }
}

TEST(RasterErrorTexts, DisplayAndDebug) {
  EXPECT_EQ(RasterError::init("x").display(), "raster init: x");
  EXPECT_EQ(RasterError::init("x").debug(), "Init(\"x\")");
  EXPECT_EQ(RasterError::render("y").display(), "raster render: y");
  EXPECT_EQ(RasterError::render("y").debug(), "Render(\"y\")");
}

}  // namespace
