/*
 * Measures reading a configuration from JSON text directly, through a parsed nlohmann value, past
 * a deeply nested value under the key "x", and from three files on disk. The first two read the
 * same serialised sample, so their byte rates compare directly. Input is prepared before each
 * timed loop.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "vesk_config/config.hpp"
#include "vesk_config/layers.hpp"

namespace {

using vesk_config::VeskConfig;

VeskConfig sample() {
  VeskConfig c;
  c.lang = "en";
  c.entrada.rueda_raton = "natural";
  for (int i = 0; i < 8; ++i) c.ai.ias.push_back({"IA " + std::to_string(i), {"b", "m", "k", "e", "a"}});
  c.agente.autoridades = {"a", "b", "c"};
  return c;
}

void BM_FromJsonText(benchmark::State& state) {
  const std::string text = sample().to_json().dump(2);
  for (auto _ : state) benchmark::DoNotOptimize(VeskConfig::from_json_text(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FromJsonText);

void BM_ParseThenFromJsonValue(benchmark::State& state) {
  const std::string text = sample().to_json().dump(2);
  // The parse sits inside the timed expression, so the figure covers both steps.
  for (auto _ : state) benchmark::DoNotOptimize(VeskConfig::from_json_value(nlohmann::json::parse(text)));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseThenFromJsonValue);

void BM_SkipDeepForeignValue(benchmark::State& state) {
  const auto depth = static_cast<std::size_t>(state.range(0));
  // The text is 2 * depth + 7 bytes, 2,007 for a depth of 1,000. At 100,000, a reader that
  // recursed once per bracket would need as many stack frames.
  const std::string text = R"({"x": )" + std::string(depth, '[') + std::string(depth, ']') + "}";
  for (auto _ : state) benchmark::DoNotOptimize(VeskConfig::from_json_text(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SkipDeepForeignValue)->Arg(1000)->Arg(100000);

void BM_LoadThreeLayers(benchmark::State& state) {
  namespace fs = std::filesystem;
  // mkdtemp replaces the six X in place, so the template must be a writable string ending in them.
  std::string tmpl = (fs::temp_directory_path() / "vesk-config-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    state.SkipWithError("mkdtemp");
    return;
  }
  ::setenv("XDG_CONFIG_HOME", tmpl.c_str(), 1);
  const fs::path dir = fs::path(tmpl) / "vesk";
  fs::create_directories(dir);
  // Each ofstream is a temporary that closes at the end of its statement, so the contents are
  // written out before load() runs.
  std::ofstream(dir / "config.json") << sample().to_json().dump(2);
  std::ofstream(dir / "credenciales.json") << R"({"ai": {"llm": {"api_key": "k"}}})";
  std::ofstream(dir / "context.json") << R"({"lang": "fr"})";
  for (auto _ : state) benchmark::DoNotOptimize(VeskConfig::load());
  fs::remove_all(tmpl);
}
BENCHMARK(BM_LoadThreeLayers);

}  // namespace
