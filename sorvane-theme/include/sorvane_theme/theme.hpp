#pragma once
// Named colour palettes: a name and sixteen colours, each slot with a fixed
// role. Five palettes form the cycling list, six more are found by name only.

#include <optional>
#include <string_view>
#include <vector>

#include "scene/color.hpp"

namespace sorvane_theme {

using scene::Color;

struct Theme {
  std::string_view name;
  Color bg;              // screen background
  Color surface;         // cards, panels
  Color band;            // tracks and bands
  Color field;           // input fields
  Color raised;
  Color control;         // button background
  Color control_strong;
  Color selection;
  Color selection_soft;
  Color text;
  Color text_muted;      // secondary text
  Color text_faint;
  Color danger;
  Color border;
  Color accent_alt;
  Color accent;

  bool operator==(const Theme&) const = default;

  // "Dark".
  static Theme default_theme();
  // "Orva", "Dark", "Light", "Aurora", "Sunset": a new list on every call.
  static std::vector<Theme> all();
  // Exact, case-sensitive name match: the cycling list first, then "Print",
  // "WinXP", "macOS", "Breeze", "Win3.1", "CDE".
  static std::optional<Theme> by_name(std::string_view name);
  // The palette after the named one in the cycling list, wrapping; the first
  // one when the name is not in the list.
  static Theme next_after(std::string_view name);
  // A darker variant of bg: halved on a dark background, 93% on a light one.
  Color sunken() const;
};

}  // namespace sorvane_theme
