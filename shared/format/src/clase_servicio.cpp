#include "format/clase_servicio.hpp"

#include <utility>

namespace format::tipos {

namespace {

constexpr std::pair<std::string_view, std::uint32_t> kClases[] = {
    {"dns", 0x100}, {"tls-certs", 0x200}, {"random", 0x400}, {"tz", 0x800}, {"syslog", 0x1000},
};

}  // namespace

std::optional<std::string_view> nombre_de_clase_servicio(std::uint32_t mascara) {
  // Each bit of the table is a single bit, so an exact match also refuses
  // zero and masks with several bits.
  for (auto [nombre, bit] : kClases) {
    if (mascara == bit) return nombre;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> clase_servicio_desde_nombre(std::string_view nombre) {
  for (auto [n, bit] : kClases) {
    if (n == nombre) return bit;
  }
  return std::nullopt;
}

}  // namespace format::tipos
