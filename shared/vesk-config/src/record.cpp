// Defaults and the writer: a record becomes a JSON value tree by walking its
// field table.

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "schema.hpp"
#include "vesk_config/config.hpp"
#include "vesk_config/error.hpp"

namespace vesk_config {

std::string default_theme_variant() { return "aurora"; }
std::string default_accent() { return "gormid"; }
std::string default_lang() { return "es-PE"; }

// Every listed module starts switched on. A name missing from the map also counts as on in
// `module_enabled`, so the entries matter for what the writer puts out rather than for the answer.
std::map<std::string, bool> default_modules() {
  std::map<std::string, bool> m;
  for (const char* name : {"lustef", "pelto", "pomvert", "trelio", "fesko", "vemla"}) m.emplace(name, true);
  return m;
}

std::string JsonError::text() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

IoError IoError::from_errno(int err) {
  const std::error_code code(err, std::generic_category());
  return {code, code.message()};
}

std::string ConfigError::text() const {
  switch (kind) {
    case ConfigErrorKind::NoConfigDir: return "no hay directorios de configuración en esta plataforma";
    case ConfigErrorKind::Io: return fmt::format("io: {}", io.text);
    case ConfigErrorKind::Json: return fmt::format("json: {}", detail);
    case ConfigErrorKind::Watch: return fmt::format("watch: {}", detail);
  }
  return {};
}

namespace detail {
namespace {

using nlohmann::json;

// The `requires` tests run at compile time, so a policy that does not fit the member's type has no
// effect: `WhenEmpty` on a bool still writes the field.
template <class M>
bool omitted(const M& value, Omit omit) {
  if constexpr (requires { value.empty(); }) {
    if (omit == Omit::WhenEmpty) return value.empty();
  }
  if constexpr (requires { value.has_value(); }) {
    if (omit == Omit::WhenAbsent) return !value.has_value();
  }
  return false;
}

template <Record R>
json write_record(const R& r);

// Adds the name beside the settings keys instead of nesting them. This relies on the settings
// table having no key `nombre`, which the assignment would overwrite.
json write_named(const NamedLlm& e) {
  json out = write_record(e.settings);
  out[std::string(kNombre)] = e.nombre;
  return out;
}

template <class M>
json write_value(const M& v) {
  if constexpr (Record<M>) {
    return write_record(v);
  } else if constexpr (std::is_same_v<M, std::optional<bool>>) {
    // The optional must hold a value here. `write_record` returns before this call for an empty
    // one only if its field is declared `WhenAbsent`, so a new optional bool needs that policy.
    return *v;
  } else if constexpr (std::is_same_v<M, std::vector<NamedLlm>>) {
    json a = json::array();
    for (const auto& e : v) a.push_back(write_named(e));
    return a;
  } else if constexpr (std::is_same_v<M, std::vector<std::string>> ||
                       std::is_same_v<M, std::vector<std::size_t>>) {
    json a = json::array();
    for (const auto& e : v) a.push_back(e);
    return a;
  } else if constexpr (std::is_same_v<M, std::map<std::string, bool>> ||
                       std::is_same_v<M, std::map<std::string, std::string>>) {
    json o = json::object();
    for (const auto& [k, e] : v) o[k] = e;
    return o;
  } else if constexpr (std::is_integral_v<M> && !std::is_same_v<M, bool>) {
    // Stored in the unsigned form whatever the member's width, which is the form the text reader
    // gives non-negative integers.
    return static_cast<std::uint64_t>(v);
  } else {
    return v;
  }
}

template <Record R>
json write_record(const R& r) {
  json out = json::object();
  for_each_field<R>([&](const auto& f) {
    const auto& value = r.*(f.member);
    // Leaves only the lambda: the walk goes on with the next field.
    if (omitted(value, f.omit)) return;
    out[std::string(f.key)] = write_value(value);
  });
  return out;
}

}  // namespace
}  // namespace detail

nlohmann::json VeskConfig::to_json() const { return detail::write_record(*this); }

}  // namespace vesk_config
