// The raw surface's decisions on capability lists given by the test: the
// machine's driver under Xvfb offers only a few alpha modes.

#include <gtest/gtest.h>

#include "sorvane_hal/raw_surface.hpp"

namespace {

using namespace sorvane_hal;
using M = gpu::CompositeAlphaMode;

// The cases fix the order: premultiplied first, post-multiplied before inherit, and opaque after
// every other mode offered with it. The position in the list does not matter, and an empty list
// gives Auto.
TEST(AlphaLayer, PrefersModesThatLetTheDesktopBlend) {
  struct Case {
    const char* name;
    std::vector<M> ofrecidos;
    M want;
  } cases[] = {
      {"opaque and premultiplied", {M::Opaque, M::PreMultiplied}, M::PreMultiplied},
      {"opaque only", {M::Opaque}, M::Opaque},
      {"post-multiplied before inherit", {M::Inherit, M::PostMultiplied, M::Opaque}, M::PostMultiplied},
      {"inherit", {M::Opaque, M::Inherit}, M::Inherit},
      {"automatic", {M::Opaque, M::Auto}, M::Auto},
      {"premultiplied wins wherever it stands", {M::Auto, M::Inherit, M::PreMultiplied}, M::PreMultiplied},
      {"nothing offered", {}, M::Auto},
  };
  for (const auto& c : cases) EXPECT_EQ(elegir_alpha_layer(c.ofrecidos), c.want) << c.name;
}

TEST(ObjetivoRaw, PairsHandlesOfOneWindowSystemOnly) {
  // No window system is contacted: the address of an int serves as the display pointer, and the
  // checks look at the handle type and the values carried through.
  int dummy = 0;
  auto xlib = objetivo_raw(XlibDisplay{&dummy}, XlibWindow{42});
  ASSERT_TRUE(xlib);
  // Checked before std::get, which throws when the variant holds another type.
  ASSERT_TRUE(std::holds_alternative<gpu::XlibHandles>(*xlib));
  EXPECT_EQ(std::get<gpu::XlibHandles>(*xlib).display, &dummy);
  EXPECT_EQ(std::get<gpu::XlibHandles>(*xlib).window, 42u);

  auto xcb = objetivo_raw(XcbDisplay{&dummy}, XcbWindow{7});
  ASSERT_TRUE(xcb && std::holds_alternative<gpu::XcbHandles>(*xcb));
  EXPECT_EQ(std::get<gpu::XcbHandles>(*xcb).window, 7u);

  auto wl = objetivo_raw(WaylandDisplay{&dummy}, WaylandWindow{&dummy});
  ASSERT_TRUE(wl && std::holds_alternative<gpu::WaylandHandles>(*wl));

  // Mixed pairs give an empty result, not a handle built from half of each.
  EXPECT_FALSE(objetivo_raw(XlibDisplay{&dummy}, XcbWindow{7}));
  EXPECT_FALSE(objetivo_raw(WaylandDisplay{&dummy}, XlibWindow{1}));
}

}  // namespace

namespace {

TEST(FormatoLayer, TheColourReportCarriesTheLayerLabel) {
  using F = gpu::TextureFormat;
  const auto pedido = sorvane_hal::leer_color(std::string("f16")).valor;
  // The 8-bit format comes first in the list, so taking the first entry would fail the next check.
  const auto e = sorvane_hal::eleccion_de_formato(pedido, {F::Bgra8Unorm, F::Rgba16Float}, "layer");
  ASSERT_TRUE(e.valor);
  EXPECT_EQ(*e.valor, F::Rgba16Float);
  ASSERT_TRUE(e.aviso);
  // The request "f16" is reported under the name float16.
  EXPECT_EQ(*e.aviso, "sorvane-hal[layer]: SORVANE_COLOR=float16 concedido: Rgba16Float");
}

}  // namespace
