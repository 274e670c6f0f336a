/*
 * Turns environment variables into settings for the GPU stack and the surfaces, in two layers.
 * leer_switch normalises the raw text, the other leer_ functions map it to a value without
 * touching the environment, and the three operations at the end join both and write the notice.
 * The word comparisons are exact and in lower case, so a value has to pass through leer_switch
 * first. Nothing is cached: each call of an operation reads again and repeats its notice.
 */
#include "sorvane_hal/entorno.hpp"

#include <fmt/format.h>

#include <initializer_list>
#include <string_view>

#include "base/env.hpp"
#include "base/text.hpp"
#include "sorvane_hal/aviso.hpp"

namespace sorvane_hal {

namespace {
bool una_de(const std::string& v, std::initializer_list<std::string_view> opciones) {
  for (auto o : opciones)
    if (v == o) return true;
  return false;
}
// The notice goes in as an argument, not as the format string, so braces inside a user's value are
// printed as they are.
void escribir_aviso(const std::optional<std::string>& aviso) {
  if (aviso) aviso::escribir("{}", *aviso);
}
}  // namespace

// A variable set to blanks gives an empty string, not nullopt; the readers below tell the two
// apart where it matters.
std::optional<std::string> leer_switch(const char* nombre) {
  auto raw = base::env_raw(nombre);
  if (!raw || !base::is_valid_utf8(*raw)) return std::nullopt;
  return base::ascii_lower(base::trim_unicode(*raw));
}

// forzado separates a request for "primary" from the default, which selects the same backends. An
// unrecognised word leaves it false.
Lectura<BackendPedido> leer_backend(const std::optional<std::string>& v) {
  if (!v) return {{false, gpu::Backends::primary()}, std::nullopt};
  if (una_de(*v, {"gl", "gles", "egl", "opengl"})) return {{true, gpu::Backends::gl()}, std::nullopt};
  if (una_de(*v, {"vk", "vulkan"})) return {{true, gpu::Backends::vulkan()}, std::nullopt};
  if (*v == "primary") return {{true, gpu::Backends::primary()}, std::nullopt};
  if (*v == "all") return {{true, gpu::Backends::all()}, std::nullopt};
  return {{false, gpu::Backends::primary()},
          fmt::format("sorvane-hal: SORVANE_GPU_BACKEND=«{}» no reconocido; uso el default (PRIMARY)", *v)};
}

Lectura<gpu::PowerPreference> leer_power(const std::optional<std::string>& v) {
  using gpu::PowerPreference;
  if (!v || v->empty()) return {PowerPreference::HighPerformance, std::nullopt};
  if (una_de(*v, {"low", "ahorro", "integrada"})) return {PowerPreference::LowPower, std::nullopt};
  if (una_de(*v, {"high", "alto", "discreta"})) return {PowerPreference::HighPerformance, std::nullopt};
  return {PowerPreference::HighPerformance,
          fmt::format("sorvane-hal: SORVANE_GPU_POWER=«{}» no reconocido; uso HighPerformance", *v)};
}

// nullopt leaves the choice to resolver_memory_hint, also after an unrecognised word, which adds a
// notice.
Lectura<std::optional<gpu::MemoryHints>> leer_mem(const std::optional<std::string>& v) {
  if (!v || v->empty()) return {std::nullopt, std::nullopt};
  if (una_de(*v, {"low", "min", "ram", "memoria"})) return {gpu::MemoryHints::MemoryUsage, std::nullopt};
  if (una_de(*v, {"perf", "performance", "velocidad"})) return {gpu::MemoryHints::Performance, std::nullopt};
  return {std::nullopt, fmt::format("sorvane-hal: SORVANE_GPU_MEM=«{}» no reconocido; autodetecto", *v)};
}

const char* nombre_objetivo(ObjetivoColor o) {
  switch (o) {
    case ObjetivoColor::Srgb8: return "srgb8";
    case ObjetivoColor::Rgb10: return "rgb10";
    case ObjetivoColor::Float16: return "float16";
  }
  return "srgb8";
}

// An unrecognised word still counts as puesto, with Srgb8 as its target; only unset or empty
// leaves both fields blank.
Lectura<PedidoColor> leer_color(const std::optional<std::string>& v) {
  if (!v || v->empty()) return {{false, std::nullopt}, std::nullopt};
  if (una_de(*v, {"8", "srgb", "srgb8"})) return {{true, ObjetivoColor::Srgb8}, std::nullopt};
  if (una_de(*v, {"10", "10bit", "rgb10"})) return {{true, ObjetivoColor::Rgb10}, std::nullopt};
  if (una_de(*v, {"f16", "hdr", "float16"})) return {{true, ObjetivoColor::Float16}, std::nullopt};
  return {{true, ObjetivoColor::Srgb8}, fmt::format("sorvane-hal: SORVANE_COLOR=«{}» no reconocido; uso srgb8", *v)};
}

// Unknown words give nullopt just like an unset variable, and without a notice, as the return type
// has no room for one.
std::optional<gpu::PresentMode> leer_present_mode(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  if (una_de(*v, {"fifo", "vsync"})) return gpu::PresentMode::Fifo;
  if (una_de(*v, {"fifo_relaxed", "fiforelaxed"})) return gpu::PresentMode::FifoRelaxed;
  if (*v == "mailbox") return gpu::PresentMode::Mailbox;
  if (una_de(*v, {"immediate", "novsync"})) return gpu::PresentMode::Immediate;
  return std::nullopt;
}

std::optional<uint64_t> leer_periodo_perdida(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  std::string_view s = *v;
  // Strips one sign only: "+5" reads as 5, "++5" fails the digit test and a lone "+" ends up
  // empty.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently. With n =
    // 1844674407370955161, a next digit of 5 gives exactly UINT64_MAX and passes, while 6 lowers
    // the bound to 1844674407370955160 and is refused.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  // Catches "0" as well as "+000", so a returned period is at least 1.
  if (n == 0) return std::nullopt;
  return n;
}

BackendPedido backend_override() {
  auto l = leer_backend(leer_switch("SORVANE_GPU_BACKEND"));
  escribir_aviso(l.aviso);
  return l.valor;
}

gpu::PowerPreference power_preference_override() {
  auto l = leer_power(leer_switch("SORVANE_GPU_POWER"));
  escribir_aviso(l.aviso);
  return l.valor;
}

gpu::MemoryHints resolver_memory_hint(const gpu::AdapterInfo& info) {
  auto l = leer_mem(leer_switch("SORVANE_GPU_MEM"));
  escribir_aviso(l.aviso);
  // A recognised word wins over the device type; only without one does a Cpu adapter get
  // MemoryUsage and any other type Performance.
  if (l.valor) return *l.valor;
  return info.device_type == gpu::DeviceType::Cpu ? gpu::MemoryHints::MemoryUsage : gpu::MemoryHints::Performance;
}

gpu::MemoryHints resolver_memory_hint(const gpu::Adapter& adapter) { return resolver_memory_hint(adapter.info()); }

}  // namespace sorvane_hal
