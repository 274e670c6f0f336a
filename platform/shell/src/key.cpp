/*
 * Renders a logical key as text, with the value in parentheses for the two kinds that show one, as
 * in Named(Tab).
 */
#include "shell/key.hpp"

#include "base/text.hpp"

namespace shell {

std::string debug_form(const LogicalKey& key) {
  switch (key.kind) {
    case LogicalKey::Kind::Named: return "Named(" + key.value + ")";
    case LogicalKey::Kind::Character: return "Character(" + base::debug_quoted(key.value) + ")";
    case LogicalKey::Kind::Unidentified: return "Unidentified";
    case LogicalKey::Kind::Dead: return "Dead";
  }
  return "Unidentified";
}

}  // namespace shell
