// Family lists in the CSS style and the generic family names.

#include "base/text.hpp"
#include "internal.hpp"

namespace richtext {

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
  std::size_t i = 0;
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (i < list.size()) {
    while (i < list.size() && (is_space(list[i]) || list[i] == ',')) ++i;
    if (i >= list.size()) break;
    if (list[i] == '"' || list[i] == '\'') {
      const char q = list[i++];
      const std::size_t close = list.find(q, i);
      const std::size_t end = close == std::string_view::npos ? list.size() : close;
      if (end > i) out.push_back({std::string(list.substr(i, end - i)), std::nullopt});
      i = end + 1;
      while (i < list.size() && list[i] != ',') ++i;
      continue;
    }
    std::size_t end = list.find(',', i);
    if (end == std::string_view::npos) end = list.size();
    std::string_view name = list.substr(i, end - i);
    while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
    if (!name.empty()) out.push_back({std::string(name), generic_from_name(name)});
    i = end;
  }
  return out;
}

}  // namespace richtext
