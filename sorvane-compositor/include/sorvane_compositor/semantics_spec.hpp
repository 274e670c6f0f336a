#pragma once
// SemanticsSpec: the accessibility data of a view, turned by the runtime's
// accessibility bridge into a platform node.

#include <cstdint>
#include <memory>
#include <string>

namespace sorvane_compositor {

// Accessible texts are shared: the runtime copies the record into its
// accessibility tree every frame without duplicating the strings.
using SharedText = std::shared_ptr<const std::string>;

inline SharedText shared_text(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

// Tri-state byte of the semantics flags.
namespace tri {
inline constexpr std::uint8_t kFalse = 0;
inline constexpr std::uint8_t kTrue = 1;
inline constexpr std::uint8_t kUnset = 2;
}  // namespace tri

// The generic role of the toolkit's role list (codes 0 to 32).
inline constexpr std::uint8_t kRoleGeneric = 32;

struct SemanticsSpec {
  SharedText label;        // null when absent
  SharedText description;  // null when absent
  SharedText value;        // null when absent
  std::uint8_t role = kRoleGeneric;
  std::uint8_t checked = tri::kUnset;
  std::uint8_t pressed = tri::kUnset;   // the toggled state when checked is unset
  std::uint8_t expanded = tri::kUnset;
  std::uint8_t disabled = tri::kUnset;  // only a set true counts
  std::uint8_t read_only = tri::kUnset;
  std::uint8_t required = tri::kUnset;
};

}  // namespace sorvane_compositor
