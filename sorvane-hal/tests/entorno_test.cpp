// The switches as tables: normalised value in, result and notice out.

#include <gtest/gtest.h>

#include <cstdlib>

#include "sorvane_hal/entorno.hpp"
#include "sorvane_hal/error.hpp"
#include "sorvane_hal/hal.hpp"
#include "sorvane_hal/window_surface.hpp"

namespace {

using namespace sorvane_hal;
using gpu::TextureFormat;
using O = std::optional<std::string>;

// Each raw value goes through the real environment, so the whole path from getenv to the
// normalised string is covered. The no-break space and the em space count as space and are
// trimmed. Invalid UTF-8 gives nullopt, the same result as an unset variable, while an empty value
// stays an empty string. The readers below depend on that difference.
TEST(Switches, ReadingTrimsUnicodeSpaceLowersAsciiAndRefusesBadUtf8) {
  struct Case {
    const char* raw;
    O want;
  } cases[] = {
      {" Vulkan ", "vulkan"},
      {"\u00a0AHORRO\u2003", "ahorro"},
      {"", ""},
      {"\xff\xfe", std::nullopt},
      {"Velocidad", "velocidad"},
  };
  for (const auto& c : cases) {
    setenv("SORVANE_TEST_SWITCH", c.raw, 1);
    EXPECT_EQ(leer_switch("SORVANE_TEST_SWITCH"), c.want) << c.raw;
  }
  // Removing the variable tidies up for later tests and also sets up the unset case checked next.
  unsetenv("SORVANE_TEST_SWITCH");
  EXPECT_EQ(leer_switch("SORVANE_TEST_SWITCH"), std::nullopt);
}

// forzado is true only when a known name was given, so an explicit "primary" differs from an unset
// variable although both yield the same back ends. An empty or unknown value falls back to primary
// with forzado false and a notice; the unset variable does so silently.
TEST(Switches, Backend) {
  struct Case {
    O v;
    bool forced;
    gpu::Backends backends;
    O aviso;
  } cases[] = {
      {std::nullopt, false, gpu::Backends::primary(), std::nullopt},
      {"vulkan", true, gpu::Backends::vulkan(), std::nullopt},
      {"vk", true, gpu::Backends::vulkan(), std::nullopt},
      {"gles", true, gpu::Backends::gl(), std::nullopt},
      {"opengl", true, gpu::Backends::gl(), std::nullopt},
      {"primary", true, gpu::Backends::primary(), std::nullopt},
      {"all", true, gpu::Backends::all(), std::nullopt},
      {"", false, gpu::Backends::primary(),
       "sorvane-hal: SORVANE_GPU_BACKEND=«» no reconocido; uso el default (PRIMARY)"},
      {"metal", false, gpu::Backends::primary(),
       "sorvane-hal: SORVANE_GPU_BACKEND=«metal» no reconocido; uso el default (PRIMARY)"},
  };
  // The reader takes the value as an argument and returns the notice beside the result, so this
  // table needs neither the environment nor a captured stderr.
  for (const auto& c : cases) {
    auto l = leer_backend(c.v);
    EXPECT_EQ(l.valor.forzado, c.forced) << c.v.value_or("<unset>");
    EXPECT_EQ(l.valor.backends, c.backends) << c.v.value_or("<unset>");
    EXPECT_EQ(l.aviso, c.aviso);
  }
}

TEST(Switches, PowerAndMemory) {
  using gpu::PowerPreference;
  // Unlike the back-end switch, an empty value here is as silent as an unset one. Only an unknown
  // word such as "turbo" brings a notice, and the result is then still HighPerformance.
  struct P {
    O v;
    PowerPreference want;
    O aviso;
  } power[] = {
      {std::nullopt, PowerPreference::HighPerformance, std::nullopt},
      {"", PowerPreference::HighPerformance, std::nullopt},
      {"ahorro", PowerPreference::LowPower, std::nullopt},
      {"integrada", PowerPreference::LowPower, std::nullopt},
      {"discreta", PowerPreference::HighPerformance, std::nullopt},
      {"turbo", PowerPreference::HighPerformance,
       "sorvane-hal: SORVANE_GPU_POWER=«turbo» no reconocido; uso HighPerformance"},
  };
  for (const auto& c : power) {
    auto l = leer_power(c.v);
    EXPECT_EQ(l.valor, c.want) << c.v.value_or("<unset>");
    EXPECT_EQ(l.aviso, c.aviso);
  }
  using gpu::MemoryHints;
  // The value stays optional: nullopt means that the switch decides nothing and the device type
  // will, as the next test shows. An unknown word therefore gives nullopt too, but with a notice.
  struct M {
    O v;
    std::optional<MemoryHints> want;
    O aviso;
  } mem[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"memoria", MemoryHints::MemoryUsage, std::nullopt},
      {"ram", MemoryHints::MemoryUsage, std::nullopt},
      {"velocidad", MemoryHints::Performance, std::nullopt},
      {"perf", MemoryHints::Performance, std::nullopt},
      {"x", std::nullopt, "sorvane-hal: SORVANE_GPU_MEM=«x» no reconocido; autodetecto"},
  };
  for (const auto& c : mem) {
    auto l = leer_mem(c.v);
    EXPECT_EQ(l.valor, c.want) << c.v.value_or("<unset>");
    EXPECT_EQ(l.aviso, c.aviso);
  }
}

TEST(Switches, MemoryHintAutomaticFollowsTheDeviceType) {
  // A value left in the caller's environment would override the device type and spoil the two
  // automatic cases.
  unsetenv("SORVANE_GPU_MEM");
  gpu::AdapterInfo cpu, discrete;
  cpu.device_type = gpu::DeviceType::Cpu;
  discrete.device_type = gpu::DeviceType::DiscreteGpu;
  EXPECT_EQ(resolver_memory_hint(cpu), gpu::MemoryHints::MemoryUsage);
  EXPECT_EQ(resolver_memory_hint(discrete), gpu::MemoryHints::Performance);
  // The switch is read again at each call, so setting it now changes the answer within the same
  // process. The mixed case shows that the value is normalised first, and the Cpu adapter that the
  // switch outranks the device type.
  setenv("SORVANE_GPU_MEM", "Velocidad", 1);
  EXPECT_EQ(resolver_memory_hint(cpu), gpu::MemoryHints::Performance);
  unsetenv("SORVANE_GPU_MEM");
}

TEST(Switches, PresentModeAndSimulatedLossPeriod) {
  using gpu::PresentMode;
  // An unknown name gives nullopt rather than a default mode, which leaves the fallback to the
  // caller.
  EXPECT_EQ(leer_present_mode("novsync"), PresentMode::Immediate);
  EXPECT_EQ(leer_present_mode("fiforelaxed"), PresentMode::FifoRelaxed);
  EXPECT_EQ(leer_present_mode("vsync"), PresentMode::Fifo);
  EXPECT_EQ(leer_present_mode("bogus"), std::nullopt);
  // Immediate asked but not offered: Mailbox when offered, else Fifo.
  EXPECT_EQ(elegir_present_mode({PresentMode::Fifo, PresentMode::Mailbox}, PresentMode::Immediate), PresentMode::Mailbox);
  EXPECT_EQ(elegir_present_mode({PresentMode::Fifo}, PresentMode::Immediate), PresentMode::Fifo);
  // An offered mode is granted as asked, even though Fifo comes first in the list.
  EXPECT_EQ(elegir_present_mode({PresentMode::Fifo, PresentMode::Immediate}, PresentMode::Immediate),
            PresentMode::Immediate);

  // A period is a whole decimal number from 1 to the uint64_t maximum, with one optional plus
  // sign. Zero, a minus sign, trailing text and a lone plus give nullopt. The last two numbers
  // mark the overflow edge: 2^64 - 1 is accepted and 2^64 is refused instead of wrapping to 0.
  struct Case {
    O v;
    std::optional<uint64_t> want;
  } cases[] = {{"3", 3},
               {"+3", 3},
               {"0", std::nullopt},
               {"-1", std::nullopt},
               {"3x", std::nullopt},
               {"", std::nullopt},
               {"+", std::nullopt},
               {"18446744073709551615", UINT64_MAX},
               {"18446744073709551616", std::nullopt},
               {std::nullopt, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(leer_periodo_perdida(c.v), c.want) << c.v.value_or("<unset>");
}

TEST(Switches, ColourTargetAndFormatChain) {
  using F = TextureFormat;
  // Each request has its own list of preferred formats, and the first of them that the surface
  // offers wins. For "8" that list is Bgra8Unorm, Rgba8Unorm, so Bgra8Unorm is taken although the
  // surface names Rgba8Unorm first. For "hdr" Rgba16Float is missing, so the choice drops to
  // Rgb10a2Unorm and the notice says DEGRADADO. Unset and empty values choose without a notice,
  // and only an empty offer yields no format.
  struct Case {
    const char* name;
    O v;
    std::vector<F> offered;
    std::optional<F> want;
    O aviso;
  } cases[] = {
      {"unset takes Bgra8Unorm silently", std::nullopt, {F::Bgra8UnormSrgb, F::Bgra8Unorm}, F::Bgra8Unorm, std::nullopt},
      {"empty is not requested", "", {F::Rgba8Unorm}, F::Rgba8Unorm, std::nullopt},
      {"hdr degrades to 10 bit",
       "hdr",
       {F::Bgra8UnormSrgb, F::Bgra8Unorm, F::Rgb10a2Unorm},
       F::Rgb10a2Unorm,
       "sorvane-hal[ventana]: SORVANE_COLOR=float16 DEGRADADO a Rgb10a2Unorm: la surface no ofrece ninguno de "
       "[Rgba16Float]; ofrece [Bgra8UnormSrgb, Bgra8Unorm, Rgb10a2Unorm]"},
      {"10 granted", "10", {F::Bgra8Unorm, F::Rgb10a2Unorm}, F::Rgb10a2Unorm,
       "sorvane-hal[ventana]: SORVANE_COLOR=rgb10 concedido: Rgb10a2Unorm"},
      {"8 with nothing matching takes the first offered",
       "8",
       {F::Rgba16Float},
       F::Rgba16Float,
       "sorvane-hal[ventana]: SORVANE_COLOR=srgb8 DEGRADADO a Rgba16Float: la surface no ofrece ninguno de "
       "[Bgra8Unorm, Rgba8Unorm]; ofrece [Rgba16Float]"},
      {"nothing offered", "srgb", {}, std::nullopt,
       "sorvane-hal[ventana]: SORVANE_COLOR=srgb8: la surface no ofrece ningún formato"},
      {"list order decides", "8", {F::Rgba8Unorm, F::Bgra8Unorm}, F::Bgra8Unorm,
       "sorvane-hal[ventana]: SORVANE_COLOR=srgb8 concedido: Bgra8Unorm"},
  };
  // Two stages, each with its own notice: leer_color complains about unknown words, so it must
  // stay silent for these rows, and eleccion_de_formato reports what the surface granted.
  for (const auto& c : cases) {
    auto pedido = leer_color(c.v);
    EXPECT_FALSE(pedido.aviso) << c.name;
    auto e = eleccion_de_formato(pedido.valor, c.offered, "ventana");
    EXPECT_EQ(e.valor, c.want) << c.name;
    EXPECT_EQ(e.aviso, c.aviso) << c.name;
  }
  // An unknown word falls back to Srgb8 but still counts as a request, since puesto stays true.
  auto raro = leer_color("p3");
  EXPECT_EQ(raro.aviso, O("sorvane-hal: SORVANE_COLOR=«p3» no reconocido; uso srgb8"));
  EXPECT_EQ(raro.valor.objetivo, ObjetivoColor::Srgb8);
  EXPECT_TRUE(raro.valor.puesto);
}

// The 2D limit becomes the largest power of two not above the adapter's: 12000 gives 8192 and 4097
// gives 4096, while exact powers, 1 included, stay as they are.
TEST(Limits, TextureDimensionsFromTheAdapterWith2dRoundedDown) {
  struct Case {
    uint32_t adapter, want;
  } cases[] = {{16384, 16384}, {12000, 8192}, {8192, 8192}, {1, 1}, {4097, 4096}};
  for (const auto& c : cases) {
    gpu::Limits a;
    a.max_texture_dimension_2d = c.adapter;
    // 7777 is no power of two, so its unchanged return shows that only the 2D limit is rounded.
    a.max_texture_dimension_1d = 7777;
    a.max_bind_groups = 32;
    auto l = limites_para(a);
    EXPECT_EQ(l.max_texture_dimension_2d, c.want) << c.adapter;
    EXPECT_EQ(l.max_texture_dimension_1d, 7777u);
    EXPECT_EQ(l.max_bind_groups, gpu::Limits{}.max_bind_groups);  // the rest stays at the defaults
  }
}

// display() gives the sentence for people, debug() the variant's name with its payload in quotes.
// Formatting an error with fmt yields the display text.
TEST(Errors, DisplayAndDebugTexts) {
  EXPECT_EQ(HalError::no_adapter().display(), "no GPU adapter available");
  EXPECT_EQ(HalError::no_adapter().debug(), "NoAdapter");
  EXPECT_EQ(HalError::request_device("x").display(), "request_device failed: x");
  EXPECT_EQ(HalError::request_device("x").debug(), "RequestDevice(\"x\")");
  EXPECT_EQ(HalError::create_surface("y").display(), "create_surface failed: y");
  EXPECT_EQ(HalError::create_surface("y").debug(), "CreateSurface(\"y\")");
  EXPECT_EQ(fmt::format("{}", HalError::no_adapter()), "no GPU adapter available");
  using T = SurfaceError::Tipo;
  // Only the variant made by other() carries a text of its own; the rest have fixed wording.
  struct Case {
    SurfaceError e;
    const char* display;
    const char* debug;
  } cases[] = {
      {SurfaceError::of(T::Lost), "surface lost", "Lost"},
      {SurfaceError::of(T::Outdated), "surface outdated", "Outdated"},
      {SurfaceError::of(T::OutOfMemory), "surface out of memory", "OutOfMemory"},
      {SurfaceError::of(T::Timeout), "surface timeout", "Timeout"},
      {SurfaceError::of(T::Occluded), "ventana tapada (no es falla: saltear el cuadro)", "Occluded"},
      {SurfaceError::of(T::DeviceLost), "device lost (full GPU-stack rebuild required)", "DeviceLost"},
      {SurfaceError::other("Validation"), "surface error: Validation", "Other(\"Validation\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.e.display(), c.display);
    EXPECT_EQ(c.e.debug(), c.debug);
  }
}

}  // namespace
