// Layout speed of the typesetter: a 200-word paragraph and 1,000 short
// labels, each cold (cache emptied every iteration) and cached.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "sorvane_text/typesetter.hpp"

#ifdef ORMEL_BENCH_PANGO
#include <pango/pangocairo.h>
#endif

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

#ifdef ORMEL_BENCH_PANGO
PangoLayout* pango_layout() {
  static PangoFontMap* map = pango_cairo_font_map_get_default();
  static PangoContext* cx = pango_font_map_create_context(map);
  PangoLayout* l = pango_layout_new(cx);
  PangoFontDescription* d = pango_font_description_from_string("Sans 14px");
  pango_layout_set_font_description(l, d);
  pango_font_description_free(d);
  return l;
}

void BM_PangoParagraph200(benchmark::State& state) {
  const std::string p = paragraph();
  for (auto _ : state) {
    PangoLayout* l = pango_layout();
    pango_layout_set_width(l, 480 * PANGO_SCALE);
    pango_layout_set_text(l, p.c_str(), static_cast<int>(p.size()));
    int w = 0, h = 0;
    pango_layout_get_pixel_size(l, &w, &h);
    benchmark::DoNotOptimize(w + h);
    g_object_unref(l);
  }
}
BENCHMARK(BM_PangoParagraph200)->Unit(benchmark::kMicrosecond);

void BM_PangoLabels1000(benchmark::State& state) {
  const auto ls = labels();
  for (auto _ : state) {
    for (const auto& s : ls) {
      PangoLayout* l = pango_layout();
      pango_layout_set_text(l, s.c_str(), static_cast<int>(s.size()));
      int w = 0, h = 0;
      pango_layout_get_pixel_size(l, &w, &h);
      benchmark::DoNotOptimize(w + h);
      g_object_unref(l);
    }
  }
}
BENCHMARK(BM_PangoLabels1000)->Unit(benchmark::kMillisecond);
#endif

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
