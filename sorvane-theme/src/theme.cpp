#include "sorvane_theme/theme.hpp"

#include <array>
#include <cmath>
#include <cstdint>

#include "base/num.hpp"

namespace sorvane_theme {
namespace {

constexpr Color rgba(int r, int g, int b, int a) {
  return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
          static_cast<float>(b) / 255.0f, static_cast<float>(a) / 255.0f};
}

// Cycling list first (5), then the palettes found only by name (6).
constexpr std::size_t kCycling = 5;
constexpr std::array<Theme, 11> kPalettes{{
    {"Orva",
     rgba(20, 19, 17, 255),  // bg
     rgba(30, 28, 26, 255),  // surface
     rgba(25, 24, 22, 255),  // band
     rgba(24, 23, 21, 255),  // field
     rgba(32, 30, 28, 255),  // raised
     rgba(42, 40, 37, 255),  // control
     rgba(56, 53, 49, 255),  // control_strong
     rgba(26, 74, 64, 255),  // selection
     rgba(40, 38, 35, 255),  // selection_soft
     rgba(232, 230, 224, 255),  // text
     rgba(160, 154, 144, 255),  // text_muted
     rgba(112, 107, 99, 255),  // text_faint
     rgba(232, 116, 97, 255),  // danger
     rgba(54, 51, 47, 255),  // border
     rgba(43, 217, 166, 255),  // accent_alt
     rgba(43, 217, 166, 255),  // accent
    },
    {"Dark",
     rgba(14, 16, 22, 255),  // bg
     rgba(22, 26, 36, 255),  // surface
     rgba(18, 22, 30, 255),  // band
     rgba(16, 20, 28, 255),  // field
     rgba(20, 26, 38, 255),  // raised
     rgba(36, 42, 56, 255),  // control
     rgba(54, 64, 86, 255),  // control_strong
     rgba(58, 78, 128, 255),  // selection
     rgba(36, 44, 60, 255),  // selection_soft
     rgba(214, 222, 232, 255),  // text
     rgba(140, 152, 170, 255),  // text_muted
     rgba(95, 105, 122, 255),  // text_faint
     rgba(220, 110, 110, 255),  // danger
     rgba(46, 54, 70, 255),  // border
     rgba(110, 140, 220, 255),  // accent_alt
     rgba(110, 140, 220, 255),  // accent
    },
    {"Light",
     rgba(244, 246, 250, 255),  // bg
     rgba(232, 236, 242, 255),  // surface
     rgba(224, 230, 240, 255),  // band
     rgba(255, 255, 255, 255),  // field
     rgba(250, 252, 255, 255),  // raised
     rgba(220, 226, 236, 255),  // control
     rgba(200, 210, 226, 255),  // control_strong
     rgba(160, 180, 220, 255),  // selection
     rgba(214, 222, 236, 255),  // selection_soft
     rgba(24, 32, 45, 255),  // text
     rgba(86, 98, 116, 255),  // text_muted
     rgba(140, 150, 168, 255),  // text_faint
     rgba(168, 48, 48, 255),  // danger
     rgba(190, 199, 214, 255),  // border
     rgba(48, 92, 196, 255),  // accent_alt
     rgba(48, 92, 196, 255),  // accent
    },
    {"Aurora",
     rgba(8, 18, 22, 255),  // bg
     rgba(14, 28, 34, 255),  // surface
     rgba(12, 24, 30, 255),  // band
     rgba(10, 22, 28, 255),  // field
     rgba(14, 30, 38, 255),  // raised
     rgba(20, 44, 52, 255),  // control
     rgba(30, 66, 78, 255),  // control_strong
     rgba(30, 90, 100, 255),  // selection
     rgba(20, 46, 56, 255),  // selection_soft
     rgba(214, 232, 232, 255),  // text
     rgba(130, 168, 168, 255),  // text_muted
     rgba(90, 120, 120, 255),  // text_faint
     rgba(220, 110, 110, 255),  // danger
     rgba(38, 70, 78, 255),  // border
     rgba(80, 200, 200, 255),  // accent_alt
     rgba(80, 200, 200, 255),  // accent
    },
    {"Sunset",
     rgba(22, 14, 14, 255),  // bg
     rgba(34, 22, 22, 255),  // surface
     rgba(28, 18, 18, 255),  // band
     rgba(28, 18, 18, 255),  // field
     rgba(36, 24, 22, 255),  // raised
     rgba(54, 34, 28, 255),  // control
     rgba(78, 50, 38, 255),  // control_strong
     rgba(120, 64, 38, 255),  // selection
     rgba(56, 36, 28, 255),  // selection_soft
     rgba(238, 220, 200, 255),  // text
     rgba(174, 142, 120, 255),  // text_muted
     rgba(120, 96, 80, 255),  // text_faint
     rgba(220, 100, 100, 255),  // danger
     rgba(70, 46, 36, 255),  // border
     rgba(232, 140, 70, 255),  // accent_alt
     rgba(232, 140, 70, 255),  // accent
    },
    {"Print",
     rgba(255, 255, 255, 255),  // bg
     rgba(255, 255, 255, 255),  // surface
     rgba(246, 246, 246, 255),  // band
     rgba(255, 255, 255, 255),  // field
     rgba(248, 248, 248, 255),  // raised
     rgba(238, 238, 238, 255),  // control
     rgba(224, 224, 224, 255),  // control_strong
     rgba(220, 220, 220, 255),  // selection
     rgba(240, 240, 240, 255),  // selection_soft
     rgba(0, 0, 0, 255),  // text
     rgba(90, 90, 90, 255),  // text_muted
     rgba(140, 140, 140, 255),  // text_faint
     rgba(0, 0, 0, 255),  // danger
     rgba(0, 0, 0, 255),  // border
     rgba(0, 0, 0, 255),  // accent_alt
     rgba(0, 0, 0, 255),  // accent
    },
    {"WinXP",
     rgba(236, 240, 249, 255),  // bg
     rgba(214, 223, 247, 255),  // surface
     rgba(60, 100, 190, 255),  // band
     rgba(255, 255, 255, 255),  // field
     rgba(248, 250, 255, 255),  // raised
     rgba(222, 230, 246, 255),  // control
     rgba(198, 214, 244, 255),  // control_strong
     rgba(49, 106, 197, 255),  // selection
     rgba(214, 226, 248, 255),  // selection_soft
     rgba(20, 30, 50, 255),  // text
     rgba(78, 92, 120, 255),  // text_muted
     rgba(130, 142, 168, 255),  // text_faint
     rgba(176, 32, 32, 255),  // danger
     rgba(122, 152, 206, 255),  // border
     rgba(49, 106, 197, 255),  // accent_alt
     rgba(36, 94, 220, 255),  // accent
    },
    {"macOS",
     rgba(246, 246, 248, 255),  // bg
     rgba(236, 236, 240, 255),  // surface
     rgba(242, 242, 245, 235),  // band
     rgba(255, 255, 255, 255),  // field
     rgba(252, 252, 255, 255),  // raised
     rgba(228, 228, 233, 255),  // control
     rgba(214, 214, 221, 255),  // control_strong
     rgba(10, 132, 255, 255),  // selection
     rgba(232, 234, 240, 255),  // selection_soft
     rgba(28, 28, 32, 255),  // text
     rgba(110, 110, 120, 255),  // text_muted
     rgba(160, 160, 170, 255),  // text_faint
     rgba(215, 58, 50, 255),  // danger
     rgba(208, 208, 215, 255),  // border
     rgba(10, 132, 255, 255),  // accent_alt
     rgba(10, 132, 255, 255),  // accent
    },
    {"Breeze",
     rgba(239, 240, 241, 255),  // bg
     rgba(252, 252, 252, 255),  // surface
     rgba(49, 54, 59, 255),  // band
     rgba(255, 255, 255, 255),  // field
     rgba(248, 252, 254, 255),  // raised
     rgba(224, 226, 228, 255),  // control
     rgba(208, 211, 214, 255),  // control_strong
     rgba(61, 174, 233, 255),  // selection
     rgba(227, 229, 231, 255),  // selection_soft
     rgba(35, 38, 41, 255),  // text
     rgba(99, 104, 109, 255),  // text_muted
     rgba(150, 155, 160, 255),  // text_faint
     rgba(218, 68, 83, 255),  // danger
     rgba(188, 192, 196, 255),  // border
     rgba(61, 174, 233, 255),  // accent_alt
     rgba(61, 174, 233, 255),  // accent
    },
    {"Win3.1",
     rgba(0, 128, 128, 255),  // bg
     rgba(192, 192, 192, 255),  // surface
     rgba(0, 0, 128, 255),  // band
     rgba(255, 255, 255, 255),  // field
     rgba(255, 255, 255, 255),  // raised
     rgba(192, 192, 192, 255),  // control
     rgba(208, 208, 208, 255),  // control_strong
     rgba(0, 0, 128, 255),  // selection
     rgba(200, 200, 200, 255),  // selection_soft
     rgba(0, 0, 0, 255),  // text
     rgba(64, 64, 64, 255),  // text_muted
     rgba(112, 112, 112, 255),  // text_faint
     rgba(128, 0, 0, 255),  // danger
     rgba(128, 128, 128, 255),  // border
     rgba(0, 0, 128, 255),  // accent_alt
     rgba(0, 0, 128, 255),  // accent
    },
    {"CDE",
     rgba(45, 70, 90, 255),  // bg
     rgba(174, 178, 195, 255),  // surface
     rgba(120, 130, 150, 255),  // band
     rgba(220, 222, 230, 255),  // field
     rgba(235, 237, 244, 255),  // raised
     rgba(160, 166, 185, 255),  // control
     rgba(176, 182, 200, 255),  // control_strong
     rgba(90, 130, 130, 255),  // selection
     rgba(168, 174, 192, 255),  // selection_soft
     rgba(20, 24, 32, 255),  // text
     rgba(64, 72, 84, 255),  // text_muted
     rgba(100, 108, 120, 255),  // text_faint
     rgba(140, 40, 40, 255),  // danger
     rgba(108, 116, 134, 255),  // border
     rgba(64, 132, 132, 255),  // accent_alt
     rgba(64, 132, 132, 255),  // accent
    },
}};

}  // namespace

Theme Theme::default_theme() { return kPalettes[1]; }

std::vector<Theme> Theme::all() {
  return {kPalettes.begin(), kPalettes.begin() + kCycling};
}

std::optional<Theme> Theme::by_name(std::string_view name) {
  for (const Theme& t : kPalettes)
    if (t.name == name) return t;
  return std::nullopt;
}

Theme Theme::next_after(std::string_view name) {
  for (std::size_t i = 0; i < kCycling; ++i)
    if (kPalettes[i].name == name) return kPalettes[(i + 1) % kCycling];
  return kPalettes[0];
}

Color Theme::sunken() const {
  const float luma = 0.7152f * bg.g + 0.2126f * bg.r + 0.0722f * bg.b;
  // A NaN luma is not "below 0.5", so it takes the light factor.
  const float f = luma < 0.5f ? 0.5f : 0.93f;
  const auto quantise = [](float c) {
    const float k = std::trunc(base::min_f(base::max_f(c * 255.0f + 0.5f, 0.0f), 255.0f));
    return k * 0.003921569f;
  };
  return {quantise(bg.r * f), quantise(bg.g * f), quantise(bg.b * f), quantise(bg.a)};
}

}  // namespace sorvane_theme
