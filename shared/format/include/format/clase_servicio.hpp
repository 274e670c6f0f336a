#pragma once
// The service classes: five named bits of a 32-bit class mask.

#include <cstdint>
#include <optional>
#include <string_view>

namespace format::tipos {

// The name of a mask with exactly one bit set, when that bit is a class;
// zero, several bits or an unnamed bit give none.
std::optional<std::string_view> nombre_de_clase_servicio(std::uint32_t mascara);

// The bit of the class named exactly `nombre` (byte for byte, case-sensitive,
// untrimmed).
std::optional<std::uint32_t> clase_servicio_desde_nombre(std::string_view nombre);

}  // namespace format::tipos
