// Family lists in the CSS style and the generic family names.

#include "base/text.hpp"
#include "internal.hpp"

namespace richtext {

// Matches a lowered name against the eight kGenericNames, whose order must follow the Generic
// values since the index is cast to one, then against three ui- aliases. The list parser gives a
// quoted entry no generic, so "serif" in quotes is a plain family.
std::optional<Generic> generic_from_name(std::string_view name) {
  const std::string low = base::ascii_lower(name);
  for (int g = 0; g < 8; ++g) {
    if (low == kGenericNames[g]) return static_cast<Generic>(g);
  }
  if (low == "ui-sans-serif") return Generic::SansSerif;
  if (low == "ui-serif") return Generic::Serif;
  if (low == "ui-monospace") return Generic::Monospace;
  return std::nullopt;
}

std::vector<FamilyName> parse_family_list(std::string_view list) {
  std::vector<FamilyName> out;
  for_each_family(list, [&](std::string_view name, std::optional<Generic> generic) {
    out.push_back({std::string(name), generic});
  });
  return out;
}

}  // namespace richtext
