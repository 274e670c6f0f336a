// Layout speed of the typesetter: a 200-word paragraph and 1,000 short
// labels, each cold (cache emptied every iteration) and cached, the labels
// also without the build shortcuts; a long name cut to one line through a
// resize; beside them the same through Pango when its libraries are on the machine. First the
// cost of the colour-emoji font: opening it through a font collection and
// its first draw into a scene, beside a plain mapping of the same file.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "richtext/font_collection.hpp"
#include "scene/scene.hpp"
#include "sorvane_text/draw.hpp"
#include "sorvane_text/typesetter.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <type_traits>

// ---- the colour-emoji font ----------------------------------------------------
// The file's cost is counted as time and as heap bytes in use while it is
// held ("heap_MiB"); mapped pages are not heap.

namespace {

constexpr const char* kEmojiFile = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
constexpr const char* kEmojiFamily = "Noto Color Emoji";

double heap_mib() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// Through a fresh collection each time (made outside the timing), so the
// file is opened anew: the collection's first use of the emoji font.
void BM_EmojiFontOpen(benchmark::State& state) {
  double heap = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto fonts = std::make_unique<richtext::FontCollection>();
    const double before = heap_mib();
    state.ResumeTiming();
    auto font = fonts->match(kEmojiFamily, {});
    if (!font || !font->blob) {
      state.SkipWithError("no colour emoji font");
      break;
    }
    benchmark::DoNotOptimize(font->blob->bytes.data());
    state.PauseTiming();
    heap += heap_mib() - before;
    font.reset();
    fonts.reset();
    state.ResumeTiming();
  }
  state.counters["heap_MiB"] = benchmark::Counter(heap, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EmojiFontOpen)->Unit(benchmark::kMillisecond);

// The floor: open, stat and map the same file, then unmap it.
void BM_EmojiFontMmapFloor(benchmark::State& state) {
  for (auto _ : state) {
    const int fd = ::open(kEmojiFile, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      state.SkipWithError("no colour emoji font");
      break;
    }
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    benchmark::DoNotOptimize(p);
    if (p != MAP_FAILED) ::munmap(p, static_cast<std::size_t>(st.st_size));
  }
}
BENCHMARK(BM_EmojiFontMmapFloor)->Unit(benchmark::kMillisecond);

// The first "⏰" drawn in the process: its layout and its glyph run in a
// scene, where the font's bytes become the scene's font data (once per
// process, so one iteration). Registered before the layouts: from
// here on the font is in use.
void BM_EmojiFirstDraw(benchmark::State& state) {
  sorvane_text::Typesetter t;
  double heap = 0;
  for (auto _ : state) {
    const double before = heap_mib();
    scene::Scene s;
    const auto l = t.layout("\u23F0", 14, std::nullopt, 0, 1.2f, false, std::nullopt, 400, false, false, 0, 0);
    sorvane_text::draw_layout(s, l, scene::Color{0, 0, 0, 1}, 0, 0);
    benchmark::DoNotOptimize(&s);
    heap = heap_mib() - before;
  }
  state.counters["heap_MiB"] = heap;
}
BENCHMARK(BM_EmojiFirstDraw)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// ---- layouts ------------------------------------------------------------------

namespace {

std::string paragraph() {
  const char* words[] = {"el", "común", "del", "barrio", "guarda", "objetos", "que", "los", "vecinos", "se",
                         "prestan", "y", "cada", "cambio", "de", "manos", "queda", "firmado", "en", "cadena"};
  std::string p;
  for (int i = 0; i < 200; ++i) {
    if (i) p += ' ';
    p += words[(i * 7 + 3) % 20];
  }
  return p;
}

std::vector<std::string> labels() {
  std::vector<std::string> out;
  const char* states[] = {"disponible", "en tu mano", "en mano de otro", "retirado del común", "\u23F0 vencido"};
  for (int i = 0; i < 1000; ++i) out.push_back(std::string(states[i % 5]) + " · objeto " + std::to_string(i));
  return out;
}

sorvane_text::Typesetter& ts() {
  static sorvane_text::Typesetter t;
  return t;
}

sorvane_text::Layout lay(const std::string& text, std::optional<float> max) {
  return ts().layout(text, 14, max, 0, 1.2f, false, std::nullopt, 400, false, false, 0, 0);
}

void BM_Paragraph200Cold(benchmark::State& state) {
  const std::string p = paragraph();
  for (auto _ : state) {
    ts().font_context_mut();  // empties the cache
    benchmark::DoNotOptimize(lay(p, 480.0f));
  }
}
BENCHMARK(BM_Paragraph200Cold)->Unit(benchmark::kMicrosecond);

void BM_Paragraph200Cached(benchmark::State& state) {
  const std::string p = paragraph();
  lay(p, 480.0f);
  for (auto _ : state) benchmark::DoNotOptimize(lay(p, 480.0f));
}
BENCHMARK(BM_Paragraph200Cached)->Unit(benchmark::kMicrosecond);

void BM_Labels1000Cold(benchmark::State& state) {
  const auto ls = labels();
  for (auto _ : state) {
    ts().font_context_mut();
    for (const auto& l : ls) benchmark::DoNotOptimize(lay(l, std::nullopt));
  }
}
BENCHMARK(BM_Labels1000Cold)->Unit(benchmark::kMillisecond);

// The floor of the label shortcuts: the same labels through a typesetter
// that searches every cluster's face anew and segments every text for emoji.
void BM_Labels1000ColdWithoutShortcuts(benchmark::State& state) {
  static sorvane_text::Typesetter full = [] {
    sorvane_text::Typesetter t;
    t.set_build_shortcuts(false);
    return t;
  }();
  const auto ls = labels();
  for (auto _ : state) {
    full.font_context_mut();
    for (const auto& l : ls) {
      benchmark::DoNotOptimize(full.layout(l, 14, std::nullopt, 0, 1.2f, false, std::nullopt, 400, false, false, 0, 0));
    }
  }
}
BENCHMARK(BM_Labels1000ColdWithoutShortcuts)->Unit(benchmark::kMillisecond);

void BM_Labels1000Cached(benchmark::State& state) {
  // 1,000 labels exceed one generation (512): a frame that shows them all
  // keeps them across both generations.
  const auto ls = labels();
  for (const auto& l : ls) lay(l, std::nullopt);
  for (auto _ : state) {
    for (const auto& l : ls) benchmark::DoNotOptimize(lay(l, std::nullopt));
  }
}
BENCHMARK(BM_Labels1000Cached)->Unit(benchmark::kMillisecond);

// A long name cut to one line through a live resize: 100 widths from 300
// to 696 pixels, each laid out once, the caches emptied only before the
// sweep (the program keeps them between frames). The one-line cut (the
// longest prefix that fits with "…", found by halving its clusters)
// beside its floor, the plain layout of the whole name broken at each
// width, and beside the clamp that keeps the first line's words.
enum class Sweep { Cut, Plain, Words };

void resize_sweep(benchmark::State& state, const std::string& name, Sweep how) {
  for (auto _ : state) {
    ts().font_context_mut();
    for (float w = 300; w < 700; w += 4) {
      if (how == Sweep::Plain) {
        benchmark::DoNotOptimize(ts().layout_inner(name, 17, w, 1, 1.2f, false, std::nullopt, 400, false, false, 0,
                                                   0, true, "", "", 100));
      } else {
        benchmark::DoNotOptimize(ts().layout_clamped(name, 17, w, 1, 1.2f, false, std::nullopt, 400, 1, true, false,
                                                     false, 0, 0, how == Sweep::Cut, "", "", 100));
      }
    }
  }
}

const std::string kLongName =
    "A Taladropercutorinalambricoconmaletinybrocasparahormigonmaderayacerodelabibliotecadeherramientas";

void BM_ResizeCutName(benchmark::State& state) { resize_sweep(state, kLongName, Sweep::Cut); }
void BM_ResizeCutNameFloor(benchmark::State& state) { resize_sweep(state, kLongName, Sweep::Plain); }
void BM_ResizeWordClampName(benchmark::State& state) { resize_sweep(state, kLongName, Sweep::Words); }
void BM_ResizeCut10000(benchmark::State& state) { resize_sweep(state, "K " + std::string(10000, 'x'), Sweep::Cut); }
void BM_ResizeCut10000Floor(benchmark::State& state) {
  resize_sweep(state, "K " + std::string(10000, 'x'), Sweep::Plain);
}
// A live resize of a window full of one-line names, frame by frame: each
// frame measures every name at its width and lays it out there, as the
// compositor does, with a typesetter whose caches live across frames (the
// width moves 4 px a frame between 300 and 700). Names cut to their line
// beside names that fit; "hit" is the share of the lookups of the cache of
// shaped texts it served, "looked" those lookups a frame, "shaped" the
// texts shaped a frame (for that cache or as prefixes a cut tries).
void BM_ResizeWindowOfNames(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  const bool cut = state.range(1) != 0;
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(std::to_string(i) + (cut ? " " + kLongName : " objeto"));
  sorvane_text::Typesetter t;
  float w = 300;
  const auto frame = [&] {
    for (const auto& n : names) {
      benchmark::DoNotOptimize(t.measure_clamped(n, 17, w, 1, 1.2f, false, std::nullopt, 400, 1, true, false, false,
                                                 0, 0, true, "", "", 100));
      benchmark::DoNotOptimize(t.layout_clamped(n, 17, w, 1, 1.2f, false, std::nullopt, 400, 1, true, false, false, 0,
                                                0, true, "", "", 100));
    }
    w = w + 4 < 700 ? w + 4 : 300;
  };
  frame();
  const std::size_t lookups = t.shaped_lookups();
  const std::size_t hits = t.shaped_hits();
  const std::size_t shapings = t.shapings();
  std::size_t frames = 0;
  for (auto _ : state) {
    frame();
    ++frames;
  }
  const auto looked = static_cast<double>(t.shaped_lookups() - lookups);
  const auto found = static_cast<double>(t.shaped_hits() - hits);
  const auto per_frame = [&](std::size_t n) {
    return frames ? static_cast<double>(n) / static_cast<double>(frames) : 0;
  };
  state.counters["hit"] = looked > 0 ? found / looked : 0;
  state.counters["looked"] = per_frame(t.shaped_lookups() - lookups);
  state.counters["shaped"] = per_frame(t.shapings() - shapings);
}
BENCHMARK(BM_ResizeWindowOfNames)
    ->ArgNames({"names", "cut"})
    ->Args({200, 1})
    ->Args({200, 0})
    ->Args({2000, 1})
    ->Args({2000, 0})
    ->Unit(benchmark::kMillisecond);

// A name with a long run of clusters that take no room, cut inside the run:
// 20 "M", 4,000 U+200B and 20 "M" at 17 px, at the width of 20 "M" and "…"
// less 1, laid out (`layout_clamped`) and measured (`measure_clamped`) with
// the caches emptied every iteration; measured also at a new width each
// iteration (as a resize asks), the caches kept. "shaped" counts the texts
// shaped an iteration.
std::string zero_width_run_name() {
  std::string name(20, 'M');
  for (int i = 0; i < 4000; ++i) name += "\u200B";
  return name + std::string(20, 'M');
}

float zero_width_run_cut_width() {
  return ts().layout(std::string(20, 'M') + "\u2026", 17, std::nullopt, 0, 1.2f, false, std::nullopt, 400, false,
                     false, 0, 0)
             .width() -
         1;
}

enum class RunCut { Layout, Measure, MeasureResized };

void zero_width_run_cut(benchmark::State& state, RunCut how) {
  const std::string name = zero_width_run_name();
  float w = zero_width_run_cut_width();
  const std::size_t shapings = ts().shapings();
  std::size_t iterations = 0;
  for (auto _ : state) {
    if (how == RunCut::MeasureResized) {
      w += 0.25f;
    } else {
      ts().font_context_mut();
    }
    if (how == RunCut::Layout) {
      benchmark::DoNotOptimize(ts().layout_clamped(name, 17, w, 0, 1.2f, false, std::nullopt, 400, 1, true, false,
                                                   false, 0, 0, true, "", "", 100));
    } else {
      benchmark::DoNotOptimize(ts().measure_clamped(name, 17, w, 0, 1.2f, false, std::nullopt, 400, 1, true, false,
                                                    false, 0, 0, true, "", "", 100));
    }
    ++iterations;
  }
  state.counters["shaped"] =
      iterations ? static_cast<double>(ts().shapings() - shapings) / static_cast<double>(iterations) : 0;
}
void BM_CutInAZeroWidthRun(benchmark::State& state) { zero_width_run_cut(state, RunCut::Layout); }
void BM_MeasureCutInAZeroWidthRun(benchmark::State& state) { zero_width_run_cut(state, RunCut::Measure); }
void BM_MeasureCutInAZeroWidthRunResized(benchmark::State& state) {
  zero_width_run_cut(state, RunCut::MeasureResized);
}
BENCHMARK(BM_CutInAZeroWidthRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureCutInAZeroWidthRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureCutInAZeroWidthRunResized)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ResizeCutName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResizeCutNameFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResizeWordClampName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResizeCut10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResizeCut10000Floor)->Unit(benchmark::kMillisecond);

// Pango as a peer: loaded at run time when its libraries are on the
// machine, so the project never depends on it. Only the handful of C entry
// points needed are declared, with opaque pointers. Its font map reads a
// fontconfig configuration of its own that holds the typesetter's Inter
// file and the colour emoji font, so both lay out the labels in the same
// faces; the face Pango chose is printed beside its figures.
struct Pango {
  using Ptr = void*;
  Ptr (*font_map_new)() = nullptr;
  void (*font_map_set_config)(Ptr, Ptr) = nullptr;
  Ptr (*config_create)() = nullptr;
  int (*config_parse_and_load)(Ptr, const char*, int) = nullptr;
  int (*config_build_fonts)(Ptr) = nullptr;
  Ptr (*create_context)(Ptr) = nullptr;
  Ptr (*load_font)(Ptr, Ptr) = nullptr;
  Ptr (*font_describe)(Ptr) = nullptr;
  const char* (*desc_family)(Ptr) = nullptr;
  Ptr (*layout_new)(Ptr) = nullptr;
  void (*set_text)(Ptr, const char*, int) = nullptr;
  void (*set_width)(Ptr, int) = nullptr;
  void (*pixel_size)(Ptr, int*, int*) = nullptr;
  Ptr (*desc_from_string)(const char*) = nullptr;
  void (*set_desc)(Ptr, Ptr) = nullptr;
  void (*desc_free)(Ptr) = nullptr;
  void (*unref)(Ptr) = nullptr;
  Ptr context = nullptr;
  Ptr desc = nullptr;
  std::string family;  // the family of the face Pango loads for `desc`

  static const Pango* load() {
    static const Pango* p = [] () -> const Pango* {
      void* h = dlopen("libpangocairo-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
      if (!h) return nullptr;
      static Pango q;
      const auto sym = [&](auto& f, const char* name) {
        f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(h, name));
        return f != nullptr;
      };
      if (!sym(q.font_map_new, "pango_cairo_font_map_new") ||
          !sym(q.font_map_set_config, "pango_fc_font_map_set_config") ||
          !sym(q.config_create, "FcConfigCreate") || !sym(q.config_parse_and_load, "FcConfigParseAndLoad") ||
          !sym(q.config_build_fonts, "FcConfigBuildFonts") ||
          !sym(q.create_context, "pango_font_map_create_context") || !sym(q.load_font, "pango_context_load_font") ||
          !sym(q.font_describe, "pango_font_describe") ||
          !sym(q.desc_family, "pango_font_description_get_family") || !sym(q.layout_new, "pango_layout_new") ||
          !sym(q.set_text, "pango_layout_set_text") || !sym(q.set_width, "pango_layout_set_width") ||
          !sym(q.pixel_size, "pango_layout_get_pixel_size") ||
          !sym(q.desc_from_string, "pango_font_description_from_string") ||
          !sym(q.set_desc, "pango_layout_set_font_description") ||
          !sym(q.desc_free, "pango_font_description_free") || !sym(q.unref, "g_object_unref")) {
        return nullptr;
      }
      Ptr config = q.config_create();
      if (!q.config_parse_and_load(config, TEXT_BENCH_FONTCONFIG, 1) || !q.config_build_fonts(config)) return nullptr;
      Ptr map = q.font_map_new();
      q.font_map_set_config(map, config);
      q.context = q.create_context(map);
      q.desc = q.desc_from_string("Inter 14px");
      if (Ptr font = q.load_font(q.context, q.desc)) {
        Ptr d = q.font_describe(font);
        if (const char* f = q.desc_family(d)) q.family = f;
        q.desc_free(d);
        q.unref(font);
      }
      return &q;
    }();
    return p;
  }

  int measure(const std::string& text, int max_width_px) const {
    Ptr l = layout_new(context);
    set_desc(l, desc);
    if (max_width_px > 0) set_width(l, max_width_px * 1024);  // Pango units
    set_text(l, text.c_str(), static_cast<int>(text.size()));
    int w = 0, h = 0;
    pixel_size(l, &w, &h);
    unref(l);
    return w + h;
  }
};

void BM_PangoParagraph200(benchmark::State& state) {
  const Pango* pango = Pango::load();
  const std::string p = paragraph();
  for (auto _ : state) benchmark::DoNotOptimize(pango->measure(p, 480));
  state.SetLabel(pango->family);
}

void BM_PangoLabels1000(benchmark::State& state) {
  const Pango* pango = Pango::load();
  const auto ls = labels();
  for (auto _ : state) {
    for (const auto& l : ls) benchmark::DoNotOptimize(pango->measure(l, 0));
  }
  state.SetLabel(pango->family);
}

const bool pango_registered = [] {
  if (!Pango::load()) return false;
  benchmark::RegisterBenchmark("BM_PangoParagraph200", BM_PangoParagraph200)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_PangoLabels1000", BM_PangoLabels1000)->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

namespace {

void BM_TypesetterNew(benchmark::State& state) {
  for (auto _ : state) {
    sorvane_text::Typesetter t;
    benchmark::DoNotOptimize(&t);
  }
}
BENCHMARK(BM_TypesetterNew)->Unit(benchmark::kMillisecond);

}  // namespace
