#pragma once
// Text measurement for the layout engine's measure callback, and the layer
// probe (a developer diagnostic of the range painter, SORVANE_DEBUG_CAPAS).

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "sorvane_compositor/mounted.hpp"
#include "sorvane_compositor/text_spec.hpp"
#include "sorvane_layout/layout_tree.hpp"

namespace sorvane_text {
class Typesetter;
}

namespace sorvane_compositor::render::medicion {

using sorvane_layout::AvailableSize;
using sorvane_layout::AvailableSpace;
using sorvane_layout::KnownDimensions;
using sorvane_layout::Size;

// The content size of a measured text leaf, the size of the layout the
// painter would make at the same maximum width. With a known width it is
// that layout, made by the painter's own typesetter call, so the painter
// finds it in the cache when the widths agree; the other probes ask the
// typesetter for the size only. Only the known and the available width
// matter.
Size measure_text_node(sorvane_text::Typesetter& typesetter, const TextMeasure& text,
                       std::optional<float> known_width, AvailableSpace available_width);

// The maximum width the text is laid out with: none for no_wrap; else the
// known width plus 1; else a definite available width, 0 for min-content,
// none for max-content.
std::optional<float> max_width_for(const TextMeasure& text, std::optional<float> known_width,
                                   AvailableSpace available_width);

// One layout's text sizes by node and maximum width: the engine asks for a
// leaf's size under the same constraints many times in one layout, and a
// text's size depends on nothing else (max_width_for).
class MeasuredSizes {
 public:
  const Size* find(LayoutNodeId id, std::optional<float> max_width) const;
  void insert(LayoutNodeId id, std::optional<float> max_width, Size size);

 private:
  struct Key {
    std::uint64_t node;
    std::uint64_t width;  // the bits of the width, with bit 32 set when there is one
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };
  static Key key(LayoutNodeId id, std::optional<float> max_width);
  std::unordered_map<Key, Size, KeyHash> sizes_;
};

// A text measure whose sizes depend only on the text and max_width_for.
template <class F>
concept MeasuresByMaxWidth = F::kByMaxWidth;

// The layout measure callback over a mounted list's text measures: a leaf
// with an entry is measured by `measure_text(entry, known, available)`, any
// other leaf as (0, 0). `measure_text` must outlive the callback. One
// callback serves one layout of the list: with a measure that depends only
// on the maximum width, it keeps the sizes it measured by node and width.
template <class F>
auto text_measure_callback(const TextMeasures& measures, F& measure_text) {
  return [&measures, &measure_text, sizes = MeasuredSizes{}](LayoutNodeId id, KnownDimensions known,
                                                             AvailableSize available) mutable -> Size {
    const TextMeasure* m = measures.find(id.bits());
    if (!m) return Size{0, 0};
    if constexpr (MeasuresByMaxWidth<F>) {
      const std::optional<float> max_width = max_width_for(*m, known.width, available.width);
      if (const Size* s = sizes.find(id, max_width)) return *s;
      const Size s = measure_text(*m, known, available);
      sizes.insert(id, max_width, s);
      return s;
    } else {
      return measure_text(*m, known, available);
    }
  };
}

// measure_text_node with one typesetter, in the form text_measure_callback takes.
struct TypesetterMeasure {
  static constexpr bool kByMaxWidth = true;
  sorvane_text::Typesetter& typesetter;
  Size operator()(const TextMeasure& m, KnownDimensions known, AvailableSize available) const {
    return measure_text_node(typesetter, m, known.width, available.width);
  }
};

// ---- The layer probe ----

// Whether the probe is on: SORVANE_DEBUG_CAPAS set to valid UTF-8 other
// than exactly "0" (the empty value switches it on). Read once per process.
bool sonda_capas_activa();
// The rule above for one value of the variable.
bool capas_switch_value(const std::optional<std::string>& raw);

// One report of one range-painter call; writes a summary line to standard
// error at most once a second.
void reportar_capas(std::uint64_t max_depth, std::uint64_t images_drawn, std::uint64_t images_present,
                    std::uint64_t nodes);

// The probe's state, separate from the process-wide instance so it can be
// driven with a clock of the caller's.
class SondaCapas {
 public:
  // Records one report at `now_ms` (milliseconds since the first report);
  // returns the summary line (with its line end) when one is due.
  std::optional<std::string> report(std::uint64_t max_depth, std::uint64_t images_drawn,
                                    std::uint64_t images_present, std::uint64_t nodes, std::uint64_t now_ms);
  std::uint64_t peak() const { return peak_; }

 private:
  struct Row {
    std::uint64_t nodes;
    std::uint64_t frames;
    std::uint64_t images_drawn;
    std::uint64_t images_present;
    std::uint64_t depth;
  };
  std::vector<Row> rows_;
  std::uint64_t last_summary_ms_ = 0;
  std::uint64_t peak_ = 0;
};

}  // namespace sorvane_compositor::render::medicion
