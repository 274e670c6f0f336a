// The over-layer stage driven directly: a frame's target A (an intermediate
// of the window surface's kind), the real renderer and overlay composite on
// the machine's Vulkan driver, and a painting callback in place of the
// compositor. Each frame renders an empty main scene over opaque black,
// runs the stage into the frame's encoder, submits and reads target A back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sorvane_hal/hal.hpp"
#include "sorvane_hal/overlay.hpp"
#include "sorvane_hal/window_surface.hpp"
#include "sorvane_raster/renderer.hpp"
#include "sorvane_ui/eventloop/over_stage.hpp"

namespace {

using namespace sorvane_ui::eventloop;

// At 32 pixels a cell the frame spans 4 by 3 cells, and a row of 4-byte pixels is 512 bytes.
constexpr uint32_t W = 128, H = 96;

struct Px {
  uint8_t r, g, b, a;
  bool operator==(const Px&) const = default;
};
constexpr Px kNegro{0, 0, 0, 255};
constexpr Px kRojo{255, 0, 0, 255};

// An over-layer node painted as an opaque red rectangle; its box is the
// rectangle grown by 8 pixels, as the compositor reports it.
struct CapaRoja {
  float x = 40, y = 36, w = 20, h = 16;
  // When false, the painter draws nothing and returns false.
  bool pinta = true;
  CajaOver caja() const { return {x - 8, y - 8, x + w + 8, y + h + 8}; }
  // Captures a copy of the layer, so later changes to the caller's object do not reach the
  // callback. The origin passed in is subtracted: with (32, 0), the rectangle at (40, 36) is
  // painted at (8, 36).
  PintarOver pintor() const {
    return [*this](scene::Scene& s, float ox, float oy) {
      if (!pinta) return false;
      s.fill(scene::FillRule::NonZero, scene::Affine::identity(), scene::Color{1, 0, 0, 1}, std::nullopt,
             scene::Rect{x - ox, y - oy, x + w - ox, y + h - oy});
      return true;
    };
  }
};

class EtapaOverArnes : public ::testing::Test {
 protected:
  // The renderer, overlay and target are all made from hal_, so it comes first. The stage gets a
  // callback that copies each notice into avisos_.
  void SetUp() override {
    auto h = sorvane_hal::Hal::new_inner();
    ASSERT_TRUE(h.ok()) << h.error().display();
    hal_ = std::move(h).value();
    auto r = sorvane_raster::Renderer::create(hal_);
    ASSERT_TRUE(r.ok());
    renderer_.emplace(std::move(r).value());
    overlay_.emplace(sorvane_hal::OverlayCompositor::create(hal_.device, sorvane_hal::MezclaOverlay::Premultiplicada));
    target_ = sorvane_hal::create_intermediate(hal_.device, W, H);
    etapa_.emplace([this](std::string_view t) { avisos_.emplace_back(t); });
  }

  // Renders counted; `fallar` makes every render fail.
  RenderOver render() {
    return [this](const scene::Scene& s, const gpu::TextureView& v, uint32_t w, uint32_t h)
               -> base::Result<void, std::string> {
      // Counted before the failure check, so a failed render adds one as well.
      ++renders_;
      if (fallar_) return base::Err{std::string("boom")};
      return render_con(*renderer_, hal_)(s, v, w, h);
    };
  }

  // Takes one frame from the black main scene to the readback, after which pixeles_ holds target
  // A. The main scene must be rendered before the stage's commands are submitted, since they
  // composite over it.
  ResultadoOver frame(const CapaRoja& capa, InterruptoresOver sw = {}, bool presentes = true,
                      bool con_caja = true) {
    scene::Scene principal;
    EXPECT_TRUE(renderer_->render_to_view(hal_, principal, target_.view, W, H, {0, 0, 0, 1}).ok());
    auto enc = hal_.device.create_command_encoder("frame");
    GpuOver g{hal_, enc, target_.view, *overlay_, render()};
    PeticionOver p;
    p.presentes = presentes;
    if (con_caja) p.caja = capa.caja();
    p.pintar = capa.pintor();
    p.width = W;
    p.height = H;
    p.informe = true;
    ResultadoOver r = etapa_->ejecutar(p, g, sw);
    // The stage records into enc and its composite takes effect with this submit, so the readback
    // must follow it.
    hal_.queue.submit(enc.finish());
    leer();
    return r;
  }

  void leer() {
    // Bytes per row in a texture copy must be a multiple of 256, hence the rounding up. For 128
    // pixels that is 512 with no padding, but the indexing below uses the rounded value and holds
    // for other widths.
    const uint32_t row = (W * 4 + 255) / 256 * 256;
    auto buf = hal_.device.create_buffer({"rb", uint64_t{row} * H, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    auto enc = hal_.device.create_command_encoder("readback");
    enc.copy_texture_to_buffer({target_.texture}, {buf, {0, row, 0}}, {W, H});
    hal_.queue.submit(enc.finish());
    auto bytes = buf.map_read();
    ASSERT_TRUE(bytes.ok());
    pixeles_.assign(size_t{W} * H, kNegro);
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; ++x) {
        const uint8_t* p = bytes->data() + size_t{y} * row + size_t{x} * 4;
        pixeles_[size_t{y} * W + x] = {p[0], p[1], p[2], p[3]};
      }
  }
  Px at(uint32_t x, uint32_t y) const { return pixeles_[size_t{y} * W + x]; }
  // Red exactly over the layer's rectangle, black elsewhere.
  void espera_capa(const CapaRoja& c) {
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; ++x) {
        // The right and bottom edges are excluded: the default layer covers x from 40 to 59 and y
        // from 36 to 51.
        const bool dentro = float(x) >= c.x && float(x) < c.x + c.w && float(y) >= c.y && float(y) < c.y + c.h;
        ASSERT_EQ(at(x, y), dentro ? kRojo : kNegro) << "at (" << x << ", " << y << ")";
      }
  }
  // A rectangle of zero size contains no pixel, so black is expected everywhere.
  void espera_negro() { espera_capa(CapaRoja{0, 0, 0, 0}); }

  // Declared first and so destroyed last, after everything made from it.
  sorvane_hal::Hal hal_;
  std::optional<sorvane_raster::Renderer> renderer_;
  std::optional<sorvane_hal::OverlayCompositor> overlay_;
  sorvane_hal::Intermedia target_;
  std::optional<EtapaOver> etapa_;
  std::vector<std::string> avisos_;
  std::vector<Px> pixeles_;
  int renders_ = 0;
  bool fallar_ = false;
};

TEST_F(EtapaOverArnes, ComposesAboveTheFrameAndServesAnUnchangedLayerFromTheScratch) {
  const CapaRoja capa;
  InterruptoresOver sw;
  sw.debug = true;
  ResultadoOver r = frame(capa, sw);
  EXPECT_TRUE(r.compuesto);
  EXPECT_FALSE(r.reusado);
  EXPECT_EQ(renders_, 1);
  espera_capa(capa);
  ASSERT_TRUE(etapa_->scratch());
  // Box (32, 28)-(68, 60) snapped to (32, 0)-(96, 64).
  EXPECT_EQ(etapa_->scratch()->width, 64u);
  EXPECT_EQ(etapa_->scratch()->height, 64u);
  ASSERT_EQ(avisos_.size(), 2u);
  EXPECT_EQ(avisos_[0], "[over] recorte 64x64 en (32,0) — 33.3% del frame 128x96");
  // rfind at position 0 is a prefix test; the list of changes that follows is left open for the
  // first frame.
  EXPECT_EQ(avisos_[1].rfind("[over] falla   scratch 64x64 reusa=false cambió: ", 0), 0u) << avisos_[1];

  avisos_.clear();
  r = frame(capa, sw);
  EXPECT_TRUE(r.compuesto);
  EXPECT_TRUE(r.reusado);
  EXPECT_EQ(renders_, 1) << "an unchanged over-layer is not rendered again";
  espera_capa(capa);
  ASSERT_EQ(avisos_.size(), 2u);
  EXPECT_EQ(avisos_[1], "[over] ACIERTO scratch 64x64 reusa=true cambió: nada | ");
}

TEST_F(EtapaOverArnes, MovingWithinACellKeepsTheScratchAndRendersAgain) {
  CapaRoja capa;
  InterruptoresOver sw;
  sw.debug = true;
  frame(capa, sw);
  const auto textura = etapa_->scratch()->texture.impl;
  // The box now runs from x = 35 to 71, which still snaps to 32 and 96, so the region stays the
  // same while the path changes.
  capa.x += 3;
  avisos_.clear();
  const ResultadoOver r = frame(capa, sw);
  EXPECT_FALSE(r.reusado);
  EXPECT_EQ(renders_, 2);
  EXPECT_EQ(etapa_->scratch()->texture.impl, textura) << "same size: the same texture";
  espera_capa(capa);
  ASSERT_EQ(avisos_.size(), 2u);
  // Here reusa refers to the texture, which was kept, and falla to its contents, which had to be
  // rendered again.
  EXPECT_EQ(avisos_[1].rfind("[over] falla   scratch 64x64 reusa=true cambió: path_data | [", 0), 0u) << avisos_[1];
}

TEST_F(EtapaOverArnes, NothingToCompositeCostsNoGpuWork) {
  struct Case {
    const char* name;
    bool presentes;
    bool pinta;
    bool off;
  } cases[] = {
      {"over painters that draw nothing", true, false, false},
      {"no over-layer node", false, true, false},
      {"SORVANE_OVER_OFF", true, true, true},
  };
  for (const auto& c : cases) {
    CapaRoja capa;
    capa.pinta = c.pinta;
    InterruptoresOver sw;
    sw.off = c.off;
    const ResultadoOver r = frame(capa, sw, c.presentes);
    EXPECT_FALSE(r.compuesto) << c.name;
    EXPECT_FALSE(r.reusado) << c.name;
    EXPECT_EQ(r.tex_us + r.raster_us, 0u) << c.name;
    // The stage and the counter carry over between cases, so a render or a scratch from an earlier
    // case would show up here too.
    EXPECT_EQ(renders_, 0) << c.name;
    EXPECT_FALSE(etapa_->scratch()) << c.name;
    espera_negro();
  }
}

TEST_F(EtapaOverArnes, NoCacheRendersEveryFrameAndFullFrameCoversTheFrame) {
  const CapaRoja capa;
  InterruptoresOver sw;
  sw.nocache = true;
  frame(capa, sw);
  EXPECT_FALSE(frame(capa, sw).reusado);
  EXPECT_EQ(renders_, 2);
  // With the cache off no fingerprint is kept, so the next frame has nothing to match.
  EXPECT_FALSE(etapa_->huella_cacheada());

  // A new stage starts with no scratch, so the size seen next comes from this frame alone.
  etapa_.emplace();
  sw = {};
  sw.fullframe = true;
  frame(capa, sw);
  EXPECT_EQ(etapa_->scratch()->width, W);
  EXPECT_EQ(etapa_->scratch()->height, H);
  espera_capa(capa);
  // Without a box the stage works on the full frame too.
  etapa_.emplace();
  frame(capa, {}, true, false);
  EXPECT_EQ(etapa_->scratch()->width, W);
  espera_capa(capa);
}

TEST_F(EtapaOverArnes, AFailedRenderOnANewScratchCompositesNothingVisible) {
  fallar_ = true;
  const ResultadoOver r = frame(CapaRoja{});
  // A failed render does not stop the composite; the scratch is composited as it stands.
  EXPECT_TRUE(r.compuesto);
  // The error is reported even though debug is off.
  ASSERT_EQ(avisos_.size(), 1u);
  EXPECT_EQ(avisos_[0], "render over-layer error: boom");
  EXPECT_FALSE(etapa_->huella_cacheada());
  espera_negro();  // the new scratch was transparent, not undefined

  // The next frame renders again: the failure invalidated the cache.
  fallar_ = false;
  EXPECT_FALSE(frame(CapaRoja{}).reusado);
  // The failed render and this one.
  EXPECT_EQ(renders_, 2);
  espera_capa(CapaRoja{});
}

TEST_F(EtapaOverArnes, ResetDropsScratchAndFingerprintWithTheOldDevice) {
  frame(CapaRoja{});
  ASSERT_TRUE(etapa_->huella_cacheada());
  // The layer drawn below is the same as before, so its fingerprint would match; without the reset
  // the stage could reuse a scratch that belongs to the old device.
  etapa_->reset();
  EXPECT_FALSE(etapa_->scratch());
  EXPECT_FALSE(etapa_->huella_cacheada());

  // A new GPU stack, as after a device loss.
  auto h = sorvane_hal::Hal::new_inner();
  ASSERT_TRUE(h.ok());
  hal_ = std::move(h).value();
  renderer_.emplace(std::move(sorvane_raster::Renderer::create(hal_)).value());
  overlay_.emplace(sorvane_hal::OverlayCompositor::create(hal_.device));
  target_ = sorvane_hal::create_intermediate(hal_.device, W, H);
  const ResultadoOver r = frame(CapaRoja{});
  EXPECT_FALSE(r.reusado);
  EXPECT_EQ(renders_, 2);
  espera_capa(CapaRoja{});
}

}  // namespace
