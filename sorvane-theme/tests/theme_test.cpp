/*
 * Checks the palette table through the public lookups, then the darkening derived from a
 * background. Expected colours are written as "r,g,b,a" byte strings, and two helpers turn float
 * channels into that form, so a mismatch prints readable numbers. The cases are tables walked by a
 * loop. Slots are chosen through pointers to members, which lets one loop body check different
 * fields.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sorvane_theme/theme.hpp"

namespace {

using sorvane_theme::Color;
using sorvane_theme::Theme;

// Rounds instead of truncating, so a channel stored as k / 255 gives back k even if the float
// product lands just under it.
int byte(float c) { return static_cast<int>(std::lround(c * 255.0f)); }

std::string bytes(Color c) {
  return std::to_string(byte(c.r)) + "," + std::to_string(byte(c.g)) + "," +
         std::to_string(byte(c.b)) + "," + std::to_string(byte(c.a));
}

TEST(Theme, LookupAndCycling) {
  struct Case {
    const char* query;
    const char* by_name;  // nullptr: none
    const char* next;
  } cases[] = {
      {"Orva", "Orva", "Dark"},
      {"Sunset", "Sunset", "Orva"},
      {"dark", nullptr, "Orva"},
      {"CDE", "CDE", "Orva"},
      {"Print", "Print", "Orva"},
      {"", nullptr, "Orva"},
      {"Dark ", nullptr, "Orva"},
  };
  // Sunset is at index 4, so its successor is (4 + 1) % 5 = 0, Orva. Print and CDE are found by
  // name but lie outside the cycling list, so they fall back to Orva like an unknown name.
  for (const auto& c : cases) {
    const auto found = Theme::by_name(c.query);
    if (c.by_name == nullptr) {
      EXPECT_FALSE(found) << c.query;
    } else {
      ASSERT_TRUE(found) << c.query;
      EXPECT_EQ(found->name, c.by_name);
    }
    EXPECT_EQ(Theme::next_after(c.query).name, c.next) << c.query;
  }
  const auto all = Theme::all();
  // Must stop the test on a wrong size, because the lines below index order and all[1].
  ASSERT_EQ(all.size(), 5u);
  const char* order[] = {"Orva", "Dark", "Light", "Aurora", "Sunset"};
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].name, order[i]);
  EXPECT_EQ(Theme::default_theme(), all[1]);
}

TEST(Theme, SampledSlots) {
  struct Case {
    const char* palette;
    Color Theme::*slot;
    const char* rgba;
  } cases[] = {
      {"Dark", &Theme::bg, "14,16,22,255"},
      {"Dark", &Theme::accent, "110,140,220,255"},
      {"Light", &Theme::text, "24,32,45,255"},
      {"macOS", &Theme::band, "242,242,245,235"},
      {"WinXP", &Theme::accent_alt, "49,106,197,255"},
      {"WinXP", &Theme::accent, "36,94,220,255"},
      {"Win3.1", &Theme::bg, "0,128,128,255"},
      {"Print", &Theme::danger, "0,0,0,255"},
      {"CDE", &Theme::text_muted, "64,72,84,255"},
      {"Orva", &Theme::selection, "26,74,64,255"},
  };
  for (const auto& c : cases) {
    const auto t = Theme::by_name(c.palette);
    ASSERT_TRUE(t);
    EXPECT_EQ(bytes((*t).*c.slot), c.rgba) << c.palette;
  }
  // Channels are k / 255 exactly as 32-bit floats.
  EXPECT_EQ(Theme::default_theme().bg.r, 14.0f / 255.0f);
}

TEST(Theme, OnlyMacOSBandIsTranslucent) {
  Color Theme::*slots[] = {&Theme::bg,        &Theme::surface,        &Theme::band,
                           &Theme::field,     &Theme::raised,         &Theme::control,
                           &Theme::control_strong, &Theme::selection, &Theme::selection_soft,
                           &Theme::text,      &Theme::text_muted,     &Theme::text_faint,
                           &Theme::danger,    &Theme::border,         &Theme::accent_alt,
                           &Theme::accent};
  int translucent = 0;
  for (const char* name : {"Orva", "Dark", "Light", "Aurora", "Sunset", "Print", "WinXP", "macOS",
                           "Breeze", "Win3.1", "CDE"}) {
    const auto t = Theme::by_name(name);
    ASSERT_TRUE(t) << name;
    for (auto slot : slots) {
      // Exact comparison with an opaque copy: a difference means the slot's alpha is not 1.
      if ((*t).*slot != ((*t).*slot).with_alpha(1.0f)) {
        ++translucent;
        EXPECT_EQ(std::string(name), "macOS");
        EXPECT_EQ(slot, &Theme::band);
      }
    }
  }
  // The expectations inside the loop run only for translucent slots, so this count catches a table
  // where every slot is opaque.
  EXPECT_EQ(translucent, 1);
}

TEST(Theme, Sunken) {
  auto with_bg = [](int r, int g, int b) {
    Theme t = Theme::default_theme();
    t.bg = {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f};
    return t;
  };
  // The luma weights sum to 1, so a grey's luma is its own level: 127 / 255 = 0.498 is halved to
  // 63.5 and rounds to 64, while 128 / 255 = 0.502 takes 0.93, giving 119.04 and then 119.
  struct Case {
    const char* name;
    Theme theme;
    const char* rgba;
  } cases[] = {
      {"Dark", Theme::default_theme(), "7,8,11,255"},
      {"white", with_bg(255, 255, 255), "237,237,237,255"},
      {"grey 127 (luma just below 0.5)", with_bg(127, 127, 127), "64,64,64,255"},
      {"grey 128", with_bg(128, 128, 128), "119,119,119,255"},
  };
  for (const auto& c : cases) EXPECT_EQ(bytes(c.theme.sunken()), c.rgba) << c.name;

  Theme nan_bg = Theme::default_theme();
  nan_bg.bg.g = std::nanf("");
  const Color s = nan_bg.sunken();  // NaN luma takes the light factor 0.93
  // Halving would give 7, so red alone shows which factor was used.
  EXPECT_EQ(byte(s.r), 13);  // trunc(14 * 0.93 + 0.5)
}

}  // namespace
