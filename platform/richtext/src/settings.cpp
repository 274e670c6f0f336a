// CSS font-feature-settings and font-variation-settings texts.

#include <cmath>
#include <cstdlib>
#include <string>

#include "internal.hpp"

namespace richtext {

namespace {

// Splits a CSS settings list into (tag, rest) pairs.
template <class F>
void each_setting(std::string_view css, F&& f) {
  std::size_t i = 0;
  while (i < css.size()) {
    std::size_t end = css.find(',', i);
    if (end == std::string_view::npos) end = css.size();
    std::string_view item = css.substr(i, end - i);
    // Stepping past the comma before any check lets a malformed item be skipped without ending the
    // loop.
    i = end + 1;
    const auto trim = [](std::string_view s) {
      while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
      while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
      return s;
    };
    item = trim(item);
    // Six characters are the least an item can have: two matching quotes around a four-character
    // tag. From "wght" 650 the callback gets wght and 650.
    if (item.size() < 6 || (item[0] != '"' && item[0] != '\'') || item[5] != item[0]) continue;
    f(item.substr(1, 4), trim(item.substr(6)));
  }
}

}  // namespace

std::vector<hb_feature_t> parse_features(std::string_view css) {
  std::vector<hb_feature_t> out;
  each_setting(css, [&](std::string_view tag, std::string_view rest) {
    unsigned value = 1;
    if (rest == "off") {
      value = 0;
    } else if (rest.empty() || rest == "on") {
      value = 1;
    } else {
      value = 0;
      for (char c : rest) {
        // Returning leaves the callback only, so later settings in the list are still read. A sign
        // or a decimal point drops the setting too.
        if (c < '0' || c > '9') return;  // not a CSS value: the setting is dropped
        value = value * 10 + static_cast<unsigned>(c - '0');
      }
    }
    out.push_back({hb_tag_from_string(tag.data(), 4), value, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
  });
  return out;
}

std::vector<hb_variation_t> parse_variations(std::string_view css) {
  std::vector<hb_variation_t> out;
  each_setting(css, [&](std::string_view tag, std::string_view rest) {
    // strtof needs a terminated string, which a view into the list is not.
    std::string num(rest);
    char* end = nullptr;
    const float v = std::strtof(num.c_str(), &end);
    // The number must use up the whole text, so 650px is dropped, and so are inf and nan, which
    // strtof accepts.
    if (num.empty() || end != num.c_str() + num.size() || !std::isfinite(v)) return;
    out.push_back({hb_tag_from_string(tag.data(), 4), v});
  });
  return out;
}

}  // namespace richtext
