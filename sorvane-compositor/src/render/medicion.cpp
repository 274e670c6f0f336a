/*
 * Measures text leaves for the layout engine, remembers sizes by node and width limit, and keeps a
 * debug tally of painted layers. measure_text_node turns the engine's constraints into one maximum
 * width through max_width_for, then picks one of three typesetter calls. MeasuredSizes is a plain
 * lookup that its caller fills. The tally goes from reportar_capas, under a lock, into a single
 * SondaCapas for the process, which hands back a summary line about once a second while calls keep
 * coming.
 */
#include "sorvane_compositor/render/medicion.hpp"

#include <algorithm>
#include <bit>
#include <functional>
#include <cstdio>
#include <limits>
#include <string_view>

#include "base/env.hpp"
#include "base/text.hpp"
#include "sorvane_text/typesetter.hpp"

namespace sorvane_compositor::render::medicion {

// An empty result means no limit. no_wrap wins over everything, and a known width wins over the
// available one: a known 100 gives 101. MinContent asks for a width of 0, so that lines break
// wherever they can.
std::optional<float> max_width_for(const TextMeasure& text, std::optional<float> known_width,
                                   AvailableSpace available_width) {
  if (text.no_wrap) return std::nullopt;
  if (known_width) return *known_width + 1.0f;
  switch (available_width.kind) {
    case AvailableSpace::Kind::Definite: return available_width.value;
    case AvailableSpace::Kind::MinContent: return 0.0f;
    case AvailableSpace::Kind::MaxContent: return std::nullopt;
  }
  return std::nullopt;
}

// Bit 32 marks that a limit is present. Without it a limit of 0.0, whose bits are all zero, would
// share its key with no limit at all.
MeasuredSizes::Key MeasuredSizes::key(LayoutNodeId id, std::optional<float> max_width) {
  return Key{id.bits(), max_width ? (std::uint64_t{1} << 32) | std::bit_cast<std::uint32_t>(*max_width) : 0};
}

std::size_t MeasuredSizes::KeyHash::operator()(const Key& k) const {
  return std::hash<std::uint64_t>{}(k.node * 0x9E3779B97F4A7C15ull ^ k.width);
}

// Null when this node and limit were not stored. The pointer refers to the stored entry, so a
// later insert under the same key changes what it shows.
const Size* MeasuredSizes::find(LayoutNodeId id, std::optional<float> max_width) const {
  const auto it = sizes_.find(key(id, max_width));
  return it == sizes_.end() ? nullptr : &it->second;
}

void MeasuredSizes::insert(LayoutNodeId id, std::optional<float> max_width, Size size) {
  sizes_.insert_or_assign(key(id, max_width), size);
}

Size measure_text_node(sorvane_text::Typesetter& typesetter, const TextMeasure& text,
                       std::optional<float> known_width, AvailableSpace available_width) {
  const std::optional<float> max_width = max_width_for(text, known_width, available_width);
  std::optional<std::string_view> family;
  if (text.family) family = *text.family;
  // Without a maximum width the text's trailing white space is part of its
  // one-line width; with one, lines end before it.
  const auto size_of = [&](const sorvane_text::TextExtent& e) {
    return Size{max_width ? e.width : e.full_width, e.height};
  };
  // An empty span list is treated as plain text. The spans call takes no line limit, ellipsis or
  // letter and word spacing, so those settings do not affect the size of rich text.
  if (text.spans && !text.spans->empty()) {
    // Colour does not change the size; opaque black stands in for it.
    return size_of(sorvane_text::text_extent(typesetter.layout_spans(
        text.text, text.size, sorvane_text::RunBrush{0, 0, 0, 1}, text.weight, text.line_height, text.italic, family,
        text.underline, text.strikethrough, *text.spans, max_width, text.align)));
  }
  // A limit beyond 32 bits is capped, since a bare cast would wrap: 4294967297 lines would turn
  // into 1.
  std::optional<std::uint32_t> max_lines;
  if (text.max_lines)
    max_lines = static_cast<std::uint32_t>(std::min<std::uint64_t>(*text.max_lines, std::numeric_limits<std::uint32_t>::max()));
  // The painter lays the text out at its node's final width + 1, which a
  // known width usually is: that layout is made here, and the painter finds
  // it in the cache. The engine's other probes (min- and max-content, the
  // available width) need only the size.
  if (known_width) {
    return size_of(sorvane_text::text_extent(typesetter.layout_clamped(
        text.text, text.size, max_width, text.align, text.line_height, text.italic, family, text.weight, max_lines,
        text.ellipsis, text.underline, text.strikethrough, text.letter_spacing, text.word_spacing,
        text.break_anywhere, text.features, text.variations, text.width)));
  }
  return size_of(typesetter.measure_clamped(text.text, text.size, max_width, text.align, text.line_height,
                                            text.italic, family, text.weight, max_lines, text.ellipsis,
                                            text.underline, text.strikethrough, text.letter_spacing,
                                            text.word_spacing, text.break_anywhere, text.features, text.variations,
                                            text.width));
}

// Unset, invalid UTF-8 and exactly "0" mean off. Other text means on, even "false".
bool capas_switch_value(const std::optional<std::string>& raw) {
  if (!raw || !base::is_valid_utf8(*raw)) return false;
  return *raw != "0";
}

bool sonda_capas_activa() {
  static const bool on = capas_switch_value(base::env_raw("SORVANE_DEBUG_CAPAS"));
  return on;
}

// Adds one frame to the tally and returns a line when at least 1000 ms have passed since the last
// summary, otherwise nullopt. The frame that triggers the summary is included in it.
std::optional<std::string> SondaCapas::report(std::uint64_t max_depth, std::uint64_t images_drawn,
                                              std::uint64_t images_present, std::uint64_t nodes,
                                              std::uint64_t now_ms) {
  // Trees are told apart by node count alone, so two trees of the same size share a row.
  auto row = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.nodes == nodes; });
  if (row == rows_.end()) {
    rows_.push_back({nodes, 1, images_drawn, images_present, max_depth});
  } else {
    row->frames += 1;
    row->images_drawn += images_drawn;
    row->images_present += images_present;
    row->depth = std::max(row->depth, max_depth);
  }
  // Unlike the rows, the peak is not cleared after a summary.
  peak_ = std::max(peak_, max_depth);
  // Adding to the old time rather than subtracting it from now_ms avoids unsigned wrap-around.
  // After a summary at 5000, a call at 5999 gives nothing and one at 6000 gives the next.
  if (now_ms < last_summary_ms_ + 1000) return std::nullopt;
  last_summary_ms_ = now_ms;
  // Puts the trees with the most frames first; the stable sort leaves ties in the order they were
  // first seen.
  std::stable_sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) { return a.frames > b.frames; });
  std::string line = "sorvane-capas · en 1s por árbol: ";
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const Row& r = rows_[i];
    if (i) line += " | ";
    // A tree of 120 nodes painted 60 times, with 30 of 90 images drawn and depth 4, reads "120n×60
    // img 30/90 prof 4".
    line += std::to_string(r.nodes) + "n×" + std::to_string(r.frames) + " img " + std::to_string(r.images_drawn) +
            "/" + std::to_string(r.images_present) + " prof " + std::to_string(r.depth);
  }
  line += " · pico histórico " + std::to_string(peak_) + "\n";
  rows_.clear();
  return line;
}

namespace {

// The mutex guards both the tally and the start time.
struct ProcessProbe {
  std::mutex mutex;
  SondaCapas probe;
  std::optional<std::chrono::steady_clock::time_point> start;
};

ProcessProbe& process_probe() {
  static ProcessProbe p;
  return p;
}

}  // namespace

void reportar_capas(std::uint64_t max_depth, std::uint64_t images_drawn, std::uint64_t images_present,
                    std::uint64_t nodes) {
  // Declared outside the block so that the lock is released before the write, and a slow standard
  // error does not hold up other threads.
  std::optional<std::string> line;
  {
    ProcessProbe& p = process_probe();
    std::lock_guard<std::mutex> lock(p.mutex);
    auto now = std::chrono::steady_clock::now();
    // The first call sets time zero. Reading the clock under the lock means report receives times
    // that do not go backwards.
    if (!p.start) p.start = now;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - *p.start).count();
    line = p.probe.report(max_depth, images_drawn, images_present, nodes, static_cast<std::uint64_t>(ms));
  }
  // A failed write to standard error is of no consequence.
  if (line) std::fputs(line->c_str(), stderr);
}

}  // namespace sorvane_compositor::render::medicion
