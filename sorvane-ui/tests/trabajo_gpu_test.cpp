// The frame's GPU step on the machine's Vulkan driver: target A filled with
// opaque red, the step recorded into its one encoder, target A read back.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "sorvane_hal/blur.hpp"
#include "sorvane_hal/color_filter.hpp"
#include "sorvane_hal/hal.hpp"
#include "sorvane_hal/overlay.hpp"
#include "sorvane_hal/window_surface.hpp"
#include "sorvane_raster/renderer.hpp"
#include "sorvane_ui/eventloop/trabajo_gpu.hpp"

namespace {

using namespace sorvane_ui::eventloop;

// Runs the step that records a frame's GPU work and compares single pixels of the result. The
// fixture builds the device, renderer and compositors, and each round clears the target to red,
// records over it and copies it back to memory. Red at a point therefore means nothing was drawn
// there. The tests cover a step with nothing to record, a full step whose layers overlap, and the
// painters of a secondary window. The return value of the step is checked along with the pixels.
constexpr uint32_t W = 96, H = 64;

struct Px {
  uint8_t r, g, b, a;
  bool operator==(const Px&) const = default;
};
// Compared exactly, without tolerance: each channel used here is either 0 or 255, so no rounding
// comes into it.
constexpr Px kRojo{255, 0, 0, 255};
constexpr Px kVerde{0, 255, 0, 255};
constexpr Px kAzul{0, 0, 255, 255};

// Red into green, green into red.
constexpr std::array<float, 20> kCambiaRojoVerde{0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};

class PasoGpu : public ::testing::Test {
 protected:
  // The order matters: the renderer and the compositors are all created from hal_, so it has to
  // hold a device first. A fatal failure here makes GoogleTest skip the test body.
  void SetUp() override {
    auto h = sorvane_hal::Hal::new_inner();
    ASSERT_TRUE(h.ok()) << h.error().display();
    hal_ = std::move(h).value();
    auto r = sorvane_raster::Renderer::create(hal_);
    ASSERT_TRUE(r.ok());
    renderer_.emplace(std::move(r).value());
    blur_.emplace(sorvane_hal::BlurCompositor::create(hal_.device));
    filtro_.emplace(sorvane_hal::ColorFilterCompositor::create(hal_.device));
    overlay_.emplace(
        sorvane_hal::OverlayCompositor::create(hal_.device, sorvane_hal::MezclaOverlay::Premultiplicada));
    target_ = sorvane_hal::create_intermediate(hal_.device, W, H);
  }

  // The smallest valid work item: sizes that match the target and nothing to draw. Each test adds
  // just the parts it checks.
  TrabajoGpu trabajo() {
    TrabajoGpu t;
    t.width = W;
    t.height = H;
    t.over.width = W;
    t.over.height = H;
    return t;
  }

  // Fills target A with red, runs the step, reads target A back.
  bool paso(TrabajoGpu& t) {
    scene::Scene vacia;
    // An empty scene over an opaque red clear colour, which also wipes whatever an earlier round
    // left.
    EXPECT_TRUE(renderer_->render_to_view(hal_, vacia, target_.view, W, H, {1, 0, 0, 1}).ok());
    const bool grabado = grabar_trabajo_gpu(hal_, PasadasGpu{*blur_, *filtro_, *overlay_}, target_.view, t,
                                            render_con(*renderer_, hal_));
    // Reads back even when nothing was recorded, so a test can check that the target stayed as it
    // was.
    leer();
    return grabado;
  }

  void leer() {
    // Rounds the row length up to a multiple of 256 bytes for the copy: 96 pixels take 384 bytes,
    // and (384 + 255) / 256 * 256 gives 512.
    const uint32_t row = (W * 4 + 255) / 256 * 256;
    auto buf =
        hal_.device.create_buffer({"rb", uint64_t{row} * H, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    auto enc = hal_.device.create_command_encoder("readback");
    enc.copy_texture_to_buffer({target_.texture}, {buf, {0, row, 0}}, {W, H});
    hal_.queue.submit(enc.finish());
    auto bytes = buf.map_read();
    ASSERT_TRUE(bytes.ok());
    pixeles_.assign(size_t{W} * H, Px{});
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; ++x) {
        // Steps by the padded row, not by W * 4: pixel (1, 1) starts at byte 512 + 4 = 516. The
        // padding never reaches pixeles_.
        const uint8_t* p = bytes->data() + size_t{y} * row + size_t{x} * 4;
        pixeles_[size_t{y} * W + x] = {p[0], p[1], p[2], p[3]};
      }
  }
  Px at(uint32_t x, uint32_t y) const { return pixeles_[size_t{y} * W + x]; }

  // Declared first so that it is destroyed last, after the objects created from its device.
  sorvane_hal::Hal hal_;
  std::optional<sorvane_raster::Renderer> renderer_;
  std::optional<sorvane_hal::BlurCompositor> blur_;
  std::optional<sorvane_hal::ColorFilterCompositor> filtro_;
  std::optional<sorvane_hal::OverlayCompositor> overlay_;
  sorvane_hal::Intermedia target_;
  std::vector<Px> pixeles_;
};

TEST_F(PasoGpu, NothingToRecordLeavesTheTargetAsRenderedAndSubmitsNothing) {
  TrabajoGpu t = trabajo();
  // A blur of sigma 0 and rectangles outside the target record nothing.
  t.backdrop = {{{10, 10, 20, 20}, 0.0f}, {{200, 200, 20, 20}, 3.0f}};
  // Rectangles are x, y, width, height: this one ends at -40, short of the target.
  t.efectos = {MatrizGpu{{-50, -50, 10, 10}, kCambiaRojoVerde}};
  EXPECT_FALSE(paso(t));
  EXPECT_EQ(at(15, 15), kRojo);
  EXPECT_EQ(at(0, 0), kRojo);
}

TEST_F(PasoGpu, EffectsPaintersAndOverLayersLandOnTargetAInOrder) {
  TrabajoGpu t = trabajo();
  // Blurring a uniform red changes nothing; the matrix turns its rectangle
  // green; the over-layer paints blue over part of that.
  t.backdrop = {{{0, 0, W, H}, 4.0f}};
  t.efectos = {MatrizGpu{{0, 0, 48, 32}, kCambiaRojoVerde}};
  int llamadas = 0;
  uint32_t visto_w = 0, visto_h = 0;
  // Records nothing itself; it only counts its calls and notes the size it is given.
  t.pintores = [&](gpu::Device&, gpu::Queue&, gpu::CommandEncoder&, gpu::TextureView&, uint32_t w, uint32_t h) {
    ++llamadas;
    visto_w = w;
    visto_h = h;
    return true;
  };
  // The work item holds a bare pointer to this stage, so it must live until the step has run.
  EtapaOver etapa([](std::string_view) {});
  t.etapa = &etapa;
  t.over.presentes = true;
  t.over.caja = CajaOver{8, 8, 24, 24};
  // The painter gets an offset and subtracts it from target coordinates, so the blue square ends
  // up at 16 to 24 on both axes of the target.
  t.over.pintar = [](scene::Scene& s, float ox, float oy) {
    s.fill(scene::FillRule::NonZero, scene::Affine::identity(), scene::Color{0, 0, 1, 1}, std::nullopt,
           scene::Rect{16 - ox, 16 - oy, 24 - ox, 24 - oy});
    return true;
  };
  EXPECT_TRUE(paso(t));
  EXPECT_EQ(llamadas, 1);
  EXPECT_EQ(visto_w, W);
  EXPECT_EQ(visto_h, H);
  // (4, 4) lies in the matrix rectangle only, (20, 20) also under the blue square, and (60, 40)
  // outside both. Blue at (20, 20) shows the over-layer came after the matrix, which would have
  // left blue alone but cannot produce it from red.
  EXPECT_EQ(at(4, 4), kVerde);
  EXPECT_EQ(at(20, 20), kAzul);
  EXPECT_EQ(at(60, 40), kRojo);
  EXPECT_TRUE(etapa.scratch().has_value());
}

// A secondary window's GPU step: a callback that records a copy of green
// into the corner of the target lands only when it says it ran; otherwise
// the encoder is dropped with the copy in it.
TEST_F(PasoGpu, SecondaryWindowPaintersAreSubmittedOnlyWhenOneRan) {
  struct Caso {
    bool corrio;
    Px esquina;
  };
  for (const Caso c : {Caso{true, kVerde}, Caso{false, kRojo}}) {
    scene::Scene vacia;
    // Red again for each case; otherwise the green copied by the first case would still be there
    // in the second.
    ASSERT_TRUE(renderer_->render_to_view(hal_, vacia, target_.view, W, H, {1, 0, 0, 1}).ok());
    uint32_t visto_w = 0, visto_h = 0;
    const PintarGpu pintores = [&](gpu::Device& d, gpu::Queue& q, gpu::CommandEncoder& e, gpu::TextureView& v,
                                   uint32_t w, uint32_t h) {
      visto_w = w;
      visto_h = h;
      constexpr uint32_t kLado = 16, kFila = 256;
      std::vector<uint8_t> verde(size_t{kFila} * kLado, 0);
      for (uint32_t y = 0; y < kLado; ++y)
        for (uint32_t x = 0; x < kLado; ++x) {
          // Byte 1 is green and byte 3 alpha. A row uses 16 * 4 = 64 of its 256 bytes and the rest
          // stays zero.
          verde[size_t{y} * kFila + size_t{x} * 4 + 1] = 255;
          verde[size_t{y} * kFila + size_t{x} * 4 + 3] = 255;
        }
      auto buf = d.create_buffer({"verde", verde.size(), gpu::BufferUsage::CopySrc | gpu::BufferUsage::CopyDst});
      // The upload goes through the queue and the copy through the encoder, so dropping the
      // encoder loses the copy and leaves the target red.
      q.write_buffer(buf, 0, verde);
      e.copy_buffer_to_texture({buf, {0, kFila, 0}}, {v.texture(), 0, 0}, {kLado, kLado});
      return c.corrio;
    };
    EXPECT_EQ(grabar_pintores_secundaria(hal_, target_.view, W, H, pintores), c.corrio);
    leer();
    EXPECT_EQ(visto_w, W);
    EXPECT_EQ(visto_h, H);
    // (4, 4) is inside the 16 by 16 copy and (40, 40) is outside it.
    EXPECT_EQ(at(4, 4), c.esquina) << "ran: " << c.corrio;
    EXPECT_EQ(at(40, 40), kRojo);
  }
}

}  // namespace
