// Sparse saves. A save never destroys what it cannot reproduce: a file it is
// about to replace or remove is first kept aside when its current content is
// unusable as a layer, or when the effective configuration does not read as
// a record at all (the record being saved is then the defaults a failed load
// fell back to, and writing it would wipe the user's settings) and the file
// holds something else than what this save writes. So it is, for the same
// reason, where the save finds a directory whose layers are not read (one
// others can write, which a save of the user's closes first): a load there
// fell back to the defaults. A file that already
// holds those very bytes (what the previous such save wrote) is not kept
// aside again.

#include "vesk_config/save.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "files.hpp"
#include "layers_internal.hpp"
#include "vesk_config/layers.hpp"

namespace vesk_config {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::array<std::string_view, 5> kSecretKeys = {"api_key", "token", "password", "passphrase",
                                                          "secret"};

bool is_secret_key(std::string_view key) {
  for (const auto s : kSecretKeys) {
    if (s == key) return true;
  }
  return false;
}

enum class NumberForm { None, NonNegative, Negative, Float };

NumberForm number_form(const json& v) {
  if (v.is_number_unsigned()) return NumberForm::NonNegative;
  if (v.is_number_integer()) return v.get<std::int64_t>() >= 0 ? NumberForm::NonNegative : NumberForm::Negative;
  if (v.is_number_float()) return NumberForm::Float;
  return NumberForm::None;
}

// Equality that keeps the three number forms apart (nlohmann's `==` would
// call 1 and 1.0 equal, and a save must not drop a float the user wrote).
bool same_value(const json& a, const json& b) {
  const auto fa = number_form(a);
  const auto fb = number_form(b);
  if (fa != NumberForm::None || fb != NumberForm::None) {
    if (fa != fb) return false;
    switch (fa) {
      case NumberForm::NonNegative:
        return (a.is_number_unsigned() ? a.get<std::uint64_t>() : static_cast<std::uint64_t>(a.get<std::int64_t>())) ==
               (b.is_number_unsigned() ? b.get<std::uint64_t>() : static_cast<std::uint64_t>(b.get<std::int64_t>()));
      case NumberForm::Negative: return a.get<std::int64_t>() == b.get<std::int64_t>();
      case NumberForm::Float: return a.get<double>() == b.get<double>();
      case NumberForm::None: break;
    }
    return false;
  }
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same_value(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
      if (ia.key() != ib.key() || !same_value(*ia, *ib)) return false;
    }
    return true;
  }
  return a == b;  // null, boolean, string
}

bool is_empty_object(const json& v) { return v.is_object() && v.empty(); }

// Whether a secret key name appears anywhere, arrays included: the split
// only searches objects, so a named model entry keeps its api_key in place.
bool holds_secret(const json& v) {
  if (v.is_object()) {
    for (const auto& [key, value] : v.items()) {
      if (is_secret_key(key) || holds_secret(value)) return true;
    }
  } else if (v.is_array()) {
    for (const auto& e : v) {
      if (holds_secret(e)) return true;
    }
  }
  return false;
}

base::Result<std::string, ConfigError> pretty(const json& v) {
  try {
    return v.dump(2, ' ', false, json::error_handler_t::strict);
  } catch (const json::exception& e) {
    return base::Err{ConfigError::of_json(e.what())};
  }
}

// Whether the file now at `path` is usable as a layer: it reads, parses and,
// merged over the defaults, reads as a record.
bool usable_layer(const fs::path& path) {
  auto file = detail::inspect_layer_file(path);
  if (file.state == detail::LayerFile::State::Missing) return true;
  if (file.state != detail::LayerFile::State::Parsed) return false;
  json merged = detail::defaults_value();
  merge_json(merged, std::move(file.value));
  return VeskConfig::from_json_value(std::move(merged)).ok();
}

bool holds_exactly(const fs::path& path, std::optional<std::string_view> text) {
  if (!text) return false;
  const auto file = detail::read_regular_file(path);
  return file.outcome == detail::FileRead::Outcome::Read && file.bytes == *text;
}

struct Guard {
  // The record being saved may be the defaults a load fell back to.
  bool effective_broken = false;

  // `text`: what the save writes there; none when it removes the file.
  base::Result<void, ConfigError> before_replacing(const fs::path& path,
                                                   std::optional<std::string_view> text) const {
    std::error_code ec;
    const bool exists = fs::symlink_status(path, ec).type() != fs::file_type::not_found;
    if (!exists) return {};
    if (usable_layer(path) && (!effective_broken || holds_exactly(path, text))) return {};
    if (auto r = detail::keep_aside(path); !r) return base::Err{ConfigError::of_io(r.error())};
    return {};
  }
};

base::Result<void, ConfigError> write_credentials(const json& secrets, const Guard& guard) {
  const auto path = credentials_path();
  if (!path) return {};
  if (is_empty_object(secrets)) {
    if (auto g = guard.before_replacing(*path, std::nullopt); !g) return g;
    if (std::remove(path->c_str()) != 0 && errno != ENOENT) {
      return base::Err{ConfigError::of_io(IoError::from_errno(errno))};
    }
    return {};
  }
  if (path->has_parent_path()) {
    if (auto r = detail::make_dirs(path->parent_path()); !r) return base::Err{ConfigError::of_io(r.error())};
    if (auto r = detail::secure_for_credentials(path->parent_path()); !r) {
      return base::Err{ConfigError::of_io(r.error())};
    }
  }
  auto text = pretty(secrets);
  if (!text) return base::Err{text.error()};
  if (auto fits = detail::fits_reader(*path, *text); !fits) return base::Err{ConfigError::of_io(fits.error())};
  if (auto g = guard.before_replacing(*path, *text); !g) return g;
  if (auto r = detail::replace_file(*path, *text, true); !r) return base::Err{ConfigError::of_io(r.error())};
  return {};
}

}  // namespace

json diff_sparse(const json& base, const json& full) {
  if (base.is_object() && full.is_object()) {
    json out = json::object();
    for (const auto& [key, value] : full.items()) {
      const auto it = base.find(key);
      if (it == base.end()) {
        out[key] = value;
        continue;
      }
      json d = diff_sparse(*it, value);
      if (!is_empty_object(d)) out[key] = std::move(d);
    }
    return out;
  }
  if (same_value(base, full)) return json::object();
  return full;
}

json extraer_secretos(json& value) {
  json out = json::object();
  if (!value.is_object()) return out;
  for (auto it = value.begin(); it != value.end();) {
    if (is_secret_key(it.key())) {
      out[it.key()] = std::move(*it);
      it = value.erase(it);
      continue;
    }
    json inner = extraer_secretos(*it);
    if (!is_empty_object(inner)) out[it.key()] = std::move(inner);
    if (is_empty_object(*it)) {
      it = value.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

base::Result<fs::path, ConfigError> VeskConfig::save() const { return save_to(Layer::User); }

base::Result<fs::path, ConfigError> VeskConfig::save_to(Layer layer) const {
  if (layer == Layer::System) return base::Err{ConfigError::no_config_dir()};
  const auto path = path_for(layer);
  if (!path) return base::Err{ConfigError::no_config_dir()};
  std::vector<fs::path> layers;
  for (const auto& p : {user_config_path(), context_config_path(), credentials_path()}) {
    if (p) layers.push_back(*p);
  }
  bool layers_were_unread = false;
  if (path->has_parent_path()) {
    if (auto r = detail::make_dirs(path->parent_path()); !r) return base::Err{ConfigError::of_io(r.error())};
    // Layers in a directory others can write are not read: the user's own
    // one left so is closed before they are read for the difference.
    layers_were_unread = detail::layer_dir_changeable_by_others(path->parent_path()).has_value();
    detail::take_back_layer_dir(path->parent_path(), layers);
  }
  json full;
  try {
    full = to_json();
  } catch (const json::exception& e) {
    return base::Err{ConfigError::of_json(e.what())};
  }
  const Guard guard{layers_were_unread || !from_json_value(efectiva_hasta(std::nullopt)).ok()};
  json difference = diff_sparse(efectiva_hasta(layer), full);
  const json secrets = layer == Layer::User ? extraer_secretos(difference) : json::object();
  // The layer's text is made and measured before any file is touched: one
  // its reader would refuse leaves both files as they were.
  auto text = pretty(difference);
  if (!text) return base::Err{text.error()};
  if (auto fits = detail::fits_reader(*path, *text); !fits) return base::Err{ConfigError::of_io(fits.error())};
  const bool secret_in_layer = holds_secret(difference);
  // A layer someone else could have written would be merged beside the
  // key at the next load (its endpoint, say): no secret is written while
  // one stands there, and nothing is changed.
  if (!is_empty_object(secrets) || secret_in_layer) {
    if (auto r = detail::no_layer_others_can_change(layers); !r) return base::Err{ConfigError::of_io(r.error())};
  } else if (path->has_parent_path()) {
    // A layer written where layers are not read would be lost at the next
    // load; where a secret is written, `secure_for_credentials` asks more
    // of the directory before anything is.
    if (auto r = detail::layers_are_read_in(path->parent_path()); !r) {
      return base::Err{ConfigError::of_io(r.error())};
    }
  }
  if (layer == Layer::User) {
    if (auto r = write_credentials(secrets, guard); !r) return base::Err{r.error()};
  }
  if (secret_in_layer && path->has_parent_path()) {
    if (auto r = detail::secure_for_credentials(path->parent_path()); !r) {
      return base::Err{ConfigError::of_io(r.error())};
    }
  }
  if (auto g = guard.before_replacing(*path, *text); !g) return base::Err{g.error()};
  if (auto r = detail::replace_file(*path, *text, secret_in_layer); !r) {
    return base::Err{ConfigError::of_io(r.error())};
  }
  return *path;
}

}  // namespace vesk_config
