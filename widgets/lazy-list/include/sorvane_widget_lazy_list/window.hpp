#pragma once
// The window arithmetic of a virtualised list: which rows to build for a
// scroll offset. All pure; lengths are logical pixels in 32-bit floats.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace sorvane_widget_lazy_list {

struct Window {
  std::size_t first = 0;
  std::size_t count = 0;
  float top = 0.0f;  // y of the first built row within the whole content
  bool operator==(const Window&) const = default;
};

// Where the content is shown for an offset: at the offset rounded to whole
// pixels, the grid the layout rounds its boxes to (the window's own pixels:
// frames are laid out at the surface's size). The caller keeps the exact
// offset, so that small steps (a touchpad's fractions of a pixel) add up; the
// content moves by whole pixels only, so each box keeps its rounded distance
// to every other box of the content wherever the offset stands.
float shown_offset(float offset);

// Rows of one height: the rows inside the viewport plus `overscan` on
// each side.
Window visible_window(std::size_t count, float row_height, float offset, float viewport,
                      std::size_t overscan);

// Rows of varying height: `tops` holds each row's top and, last, the total.
Window visible_window_varied(std::span<const float> tops, float offset, float viewport,
                             std::size_t overscan);

// Sectioned lists: each section is its header followed by its items.
struct SectionTops {
  std::vector<float> tops;
  float total = 0.0f;
};
SectionTops section_tops(std::span<const std::size_t> item_counts, float item_height,
                         float header_height);

// The section whose header sticks at the viewport's top, and that header's y.
std::optional<std::pair<std::size_t, float>> sticky_section(std::span<const std::size_t> item_counts,
                                                            float item_height, float header_height,
                                                            float offset);

struct HeaderEntry {
  std::size_t section;
  float y;
  bool operator==(const HeaderEntry&) const = default;
};
struct ItemEntry {
  std::size_t section;
  std::size_t item;
  float y;
  bool operator==(const ItemEntry&) const = default;
};
using SectionEntry = std::variant<HeaderEntry, ItemEntry>;

std::vector<SectionEntry> sections_window(std::span<const std::size_t> item_counts, float item_height,
                                          float header_height, float offset, float viewport,
                                          std::size_t overscan);

}  // namespace sorvane_widget_lazy_list
