// Reading a record from a JSON value tree. Object entries are met in
// ascending key order (the tree keeps them sorted), so when several values
// are wrong the error names the smallest key.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "schema.hpp"
#include "unexpected.hpp"
#include "vesk_config/config.hpp"

namespace vesk_config {
namespace detail {
namespace {

using nlohmann::json;
using Failure = std::optional<std::string>;  // the message, when reading failed

// Declared ahead because `read_value` calls both readers and they come back to it through
// `read_field_at`, so nested records recurse.
template <Record R>
Failure read_record(const json& v, R& out);
Failure read_named(const json& v, NamedLlm& out);

Failure read_text(const json& v, std::string& out) {
  if (!v.is_string()) return invalid_type(found(v), "a string");
  out = v.get_ref<const std::string&>();
  return {};
}

Failure read_bool(const json& v, bool& out) {
  if (!v.is_boolean()) return invalid_type(found(v), "a boolean");
  out = v.get<bool>();
  return {};
}

// A non-negative number may be stored as signed or unsigned, and both are accepted. For `u8`, 300
// and -1 are invalid values, whereas 1.5 or a string is an invalid type. `out` is written only on
// success.
Failure read_unsigned(const json& v, std::uint64_t& out, std::string_view int_name) {
  if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
    const auto n = v.is_number_unsigned() ? v.get<std::uint64_t>()
                                          : static_cast<std::uint64_t>(v.get<std::int64_t>());
    if (n > int_max(int_name)) return invalid_value(found_unsigned(n), int_name);
    out = n;
    return {};
  }
  // Only negative integers get this far.
  if (v.is_number_integer()) return invalid_value(found_signed(v.get<std::int64_t>()), int_name);
  return invalid_type(found(v), int_name);
}

// Picks the reader at compile time from the member's type. The order of the branches matters: bool
// is also an integral type and std::string also has `push_back`, so both must be matched before
// the broader tests.
template <class M>
Failure read_value(const json& v, M& out, std::string_view int_name) {
  if constexpr (Record<M>) {
    return read_record(v, out);
  } else if constexpr (std::is_same_v<M, std::string>) {
    return read_text(v, out);
  } else if constexpr (std::is_same_v<M, bool>) {
    return read_bool(v, out);
  } else if constexpr (std::is_same_v<M, std::optional<bool>>) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    bool b = false;
    if (auto e = read_bool(v, b)) return e;
    out = b;
    return {};
  } else if constexpr (std::is_integral_v<M>) {
    std::uint64_t n = 0;
    if (auto e = read_unsigned(v, n, int_name)) return e;
    // The narrowing loses nothing as long as `int_name` names the type M, since `read_unsigned`
    // has already checked the range.
    out = static_cast<M>(n);
    return {};
  } else if constexpr (std::is_same_v<M, NamedLlm>) {
    return read_named(v, out);
  } else if constexpr (requires { out.push_back(typename M::value_type{}); }) {
    if (!v.is_array()) return invalid_type(found(v), "a sequence");
    out.clear();
    for (const auto& e : v) {
      typename M::value_type item{};
      // The integer name is handed down, so each element is range-checked like a single field. An
      // error leaves the elements read so far in `out`.
      if (auto err = read_value(e, item, int_name)) return err;
      out.push_back(std::move(item));
    }
    return {};
  } else {
    static_assert(requires { typename M::mapped_type; });
    if (!v.is_object()) return invalid_type(found(v), "a map");
    out.clear();
    for (const auto& [k, e] : v.items()) {
      typename M::mapped_type item{};
      if (auto err = read_value(e, item, {})) return err;
      out.insert_or_assign(k, std::move(item));
    }
    return {};
  }
}

template <Record R>
Failure read_field_at(std::size_t index, const json& v, R& out) {
  Failure result;
  // The lambda is generic because member pointers differ in type from field to field; `result`
  // carries the outcome out of it.
  with_field_at<R>(index, [&](const auto& f) { result = read_value(v, out.*(f.member), f.int_name); });
  return result;
}

// Accepts an object, matched by key, or an array, matched by field position. `out` is reset first,
// so absent keys and the tail of a short array keep the record's defaults.
template <Record R>
Failure read_record(const json& v, R& out) {
  out = R{};
  if (v.is_object()) {
    std::vector<bool> seen(field_count<R>(), false);
    for (const auto& [key, value] : v.items()) {
      const auto index = field_index<R>(key);
      if (!index) continue;  // a key the record does not have is dropped unexamined
      // The tree holds a key once, so this can fire only if two different keys resolve to the same
      // index.
      if (seen[*index]) return duplicate_field(key);
      seen[*index] = true;
      if (auto e = read_field_at(*index, value, out)) return e;
    }
    return {};
  }
  if (v.is_array()) {
    const std::size_t n = field_count<R>();
    for (std::size_t i = 0; i < v.size() && i < n; ++i) {
      if (auto e = read_field_at(i, v[i], out)) return e;
    }
    // Checked after the elements, so a bad one among the first n is reported before the excess.
    // With three fields and five good elements the message is `invalid length 5, expected fewer
    // elements in array`.
    if (v.size() > n) return invalid_length(v.size());
    return {};
  }
  return invalid_type(found(v), Schema<R>::expecting);
}

// Splits one flat object between `nombre` and the settings. Since `nombre` is read in the first
// pass, its error comes before that of a setting, even one with a smaller key. A missing `nombre`
// is not an error here.
Failure read_named(const json& v, NamedLlm& out) {
  out = NamedLlm{};
  if (!v.is_object()) return invalid_type(found(v), kNamedLlmExpecting);
  // The pointers refer into `v`, which stays unchanged for the whole call, so no subtree is
  // copied.
  std::vector<std::pair<std::string, const json*>> set_aside;
  bool nombre_seen = false;
  for (const auto& [key, value] : v.items()) {
    if (key == kNombre) {
      if (nombre_seen) return duplicate_field(kNombre);
      nombre_seen = true;
      if (auto e = read_text(value, out.nombre)) return e;
    } else {
      set_aside.emplace_back(key, &value);
    }
  }
  // The settings are examined only once every entry has been visited.
  std::vector<bool> taken(field_count<LlmSettings>(), false);
  for (const auto& [key, value] : set_aside) {
    const auto index = field_index<LlmSettings>(key);
    if (!index) continue;
    if (taken[*index]) return duplicate_field(key);
    taken[*index] = true;
    if (auto e = read_field_at(*index, *value, out.settings)) return e;
  }
  return {};
}

}  // namespace
}  // namespace detail

// Reading stops at the first error, and the partly filled config is then dropped rather than
// returned.
base::Result<VeskConfig, JsonError> VeskConfig::from_json_value(nlohmann::json value) {
  VeskConfig out;
  if (auto e = detail::read_record(value, out)) return base::Err{JsonError{std::move(*e)}};
  return out;
}

}  // namespace vesk_config
