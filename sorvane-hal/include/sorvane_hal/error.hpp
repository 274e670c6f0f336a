/*
 * Carries failures of the GPU bring-up and of the frame cycle as plain values. HalError keeps its
 * kind in a variant, so a text exists only for the kinds that have one, while SurfaceError is a
 * flat tag plus text that can be compared. The formatters at the end print both through display();
 * the debug() form has to be asked for by name.
 */
#pragma once
// The GPU stack's and the surface's errors, with their fixed texts.

#include <fmt/format.h>

#include <string>
#include <variant>

namespace sorvane_hal {

struct HalError {
  struct NoAdapter {};
  struct RequestDevice {
    std::string texto;
  };
  struct CreateSurface {
    std::string texto;
  };
  std::variant<NoAdapter, RequestDevice, CreateSurface> v;

  static HalError no_adapter() { return {NoAdapter{}}; }
  static HalError request_device(std::string t) { return {RequestDevice{std::move(t)}}; }
  static HalError create_surface(std::string t) { return {CreateSurface{std::move(t)}}; }

  std::string display() const;  // "no GPU adapter available", ...
  std::string debug() const;    // NoAdapter, RequestDevice("..."), ...
};

struct SurfaceError {
  enum class Tipo { Lost, Outdated, OutOfMemory, Timeout, Occluded, DeviceLost, Other };
  Tipo tipo = Tipo::Other;
  std::string texto;  // Other only

  static SurfaceError of(Tipo t) { return {t, {}}; }
  static SurfaceError other(std::string t) { return {Tipo::Other, std::move(t)}; }
  // Compares texto as well: two Other errors with different texts differ, while of(Lost) equals
  // of(Lost) because of() leaves the text empty.
  bool operator==(const SurfaceError&) const = default;

  std::string display() const;
  std::string debug() const;  // "Lost", ..., Other("...")
};

}  // namespace sorvane_hal

// Inherits parse() from the string_view formatter, so width and alignment such as {:>40} apply to
// the displayed text.
template <>
struct fmt::formatter<sorvane_hal::HalError> : fmt::formatter<std::string_view> {
  auto format(const sorvane_hal::HalError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.display(), ctx);
  }
};
template <>
struct fmt::formatter<sorvane_hal::SurfaceError> : fmt::formatter<std::string_view> {
  auto format(const sorvane_hal::SurfaceError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.display(), ctx);
  }
};
