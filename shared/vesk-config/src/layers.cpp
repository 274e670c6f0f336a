#include "vesk_config/layers.hpp"

#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <string_view>
#include <utility>
#include <vector>

#include "base/env.hpp"
#include "files.hpp"
#include "layers_internal.hpp"
#include "vesk_config/log.hpp"

namespace vesk_config {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kUserFile = "config.json";
constexpr const char* kContextFile = "context.json";
constexpr const char* kCredentialsFile = "credenciales.json";

std::optional<fs::path> home_dir() {
  if (auto home = base::env_raw("HOME"); home && !home->empty()) return fs::path(*home);
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] != '\0') {
    return fs::path(found->pw_dir);
  }
  return std::nullopt;
}

std::optional<fs::path> in_config_dir(const char* file) {
  auto dir = config_dir();
  if (!dir) return std::nullopt;
  return *dir / file;
}

void warn(std::string message, const fs::path& path, std::string error) {
  emit(LogEvent{LogLevel::Warn, "vesk_config", std::move(message),
                {{"path", path.string()}, {"error", std::move(error)}}});
}

}  // namespace

std::optional<fs::path> config_dir() {
  // A relative XDG_CONFIG_HOME is ignored, as the XDG convention says: it
  // would make the files depend on the working directory.
  if (auto xdg = base::env_raw("XDG_CONFIG_HOME"); xdg && !xdg->empty() && fs::path(*xdg).is_absolute()) {
    return fs::path(*xdg) / "vesk";
  }
  if (auto home = home_dir()) return *home / ".config" / "vesk";
  return std::nullopt;
}

std::optional<fs::path> user_config_path() { return in_config_dir(kUserFile); }
std::optional<fs::path> context_config_path() { return in_config_dir(kContextFile); }
std::optional<fs::path> credentials_path() { return in_config_dir(kCredentialsFile); }

std::optional<fs::path> VeskConfig::path() { return user_config_path(); }

std::optional<fs::path> VeskConfig::path_for(Layer layer) {
  switch (layer) {
    case Layer::System: return std::nullopt;
    case Layer::User: return user_config_path();
    case Layer::Context: return context_config_path();
  }
  return std::nullopt;
}

namespace detail {

LayerFile inspect_layer_file(const fs::path& path) {
  LayerFile out;
  auto file = read_regular_file(path);
  switch (file.outcome) {
    case FileRead::Outcome::Missing: out.state = LayerFile::State::Missing; return out;
    case FileRead::Outcome::Failed:
      out.state = LayerFile::State::ReadFailed;
      out.error = file.error.text;
      return out;
    case FileRead::Outcome::Read: break;
  }
  // The JSON parser would skip a leading byte-order mark, which the text
  // reader refuses as no value at all: both paths refuse it alike.
  if (std::string_view(file.bytes).starts_with("\xEF\xBB\xBF")) {
    out.state = LayerFile::State::ParseFailed;
    out.error = JsonError{"expected value", 1, 1}.text();
    return out;
  }
  // The JSON parser's lexer ends the input at a NUL, so it would read the
  // value before one and drop the rest unsaid. No raw NUL is valid JSON:
  // the text reader refuses it, and its error is the one given.
  if (file.bytes.find('\0') != std::string::npos) {
    out.state = LayerFile::State::ParseFailed;
    auto read = VeskConfig::from_json_text(file.bytes);
    out.error = read.ok() ? JsonError{"control character found", 1, 1}.text() : read.error().text();
    return out;
  }
  try {
    out.value = json::parse(file.bytes);
    out.state = LayerFile::State::Parsed;
  } catch (const json::exception& e) {
    out.state = LayerFile::State::ParseFailed;
    out.error = e.what();
  }
  return out;
}

std::optional<json> leer_json(const fs::path& path) {
  auto file = inspect_layer_file(path);
  switch (file.state) {
    case LayerFile::State::Missing: return std::nullopt;
    case LayerFile::State::ReadFailed: warn("vesk-config: read failed", path, std::move(file.error)); return std::nullopt;
    case LayerFile::State::ParseFailed: warn("vesk-config: parse failed", path, std::move(file.error)); return std::nullopt;
    case LayerFile::State::Parsed: break;
  }
  return std::move(file.value);
}

std::optional<json> load_layer_value(Layer layer) {
  const auto path = VeskConfig::path_for(layer);
  if (!path) return std::nullopt;
  return leer_json(*path);
}

json defaults_value() {
  try {
    return VeskConfig{}.to_json();
  } catch (...) {
    std::fputs("VeskConfig::default siempre serializa\n", stderr);
    std::abort();
  }
}

}  // namespace detail

json efectiva_hasta(std::optional<Layer> until) {
  json acc = detail::defaults_value();
  // The credentials stand between the user and the context layer and are
  // never a stopping point.
  enum class Source { System, User, Credentials, Context };
  for (const Source s : {Source::System, Source::User, Source::Credentials, Source::Context}) {
    if (until == Layer::System && s == Source::System) break;
    if (until == Layer::User && s == Source::User) break;
    if (until == Layer::Context && s == Source::Context) break;
    std::optional<fs::path> path;
    switch (s) {
      case Source::System: continue;
      case Source::User: path = user_config_path(); break;
      case Source::Credentials: path = credentials_path(); break;
      case Source::Context: path = context_config_path(); break;
    }
    if (!path) continue;
    if (auto value = detail::leer_json(*path)) merge_json(acc, std::move(*value));
  }
  return acc;
}

// Iterative: two layers that share a path thousands of objects deep must
// cost heap, not stack. Map nodes do not move when siblings are added, so
// the pending pointers stay valid.
void merge_json(json& base, json&& overlay) {
  json source = std::move(overlay);
  std::vector<std::pair<json*, json*>> pending{{&base, &source}};
  while (!pending.empty()) {
    const auto [into, from] = pending.back();
    pending.pop_back();
    if (!into->is_object() || !from->is_object()) {
      *into = std::move(*from);
      continue;
    }
    for (auto& [key, value] : from->items()) {
      const auto it = into->find(key);
      if (it != into->end()) {
        pending.emplace_back(&*it, &value);
      } else {
        into->emplace(key, std::move(value));
      }
    }
  }
}

VeskConfig VeskConfig::load() {
  auto read = from_json_value(efectiva_hasta(std::nullopt));
  if (!read) return VeskConfig{};
  return std::move(read).value();
}

std::optional<VeskConfig> VeskConfig::load_layer(Layer layer) {
  const auto path = path_for(layer);
  if (!path) return std::nullopt;
  auto file = detail::read_regular_file(*path);
  if (file.outcome == detail::FileRead::Outcome::Missing) return std::nullopt;
  if (file.outcome == detail::FileRead::Outcome::Failed) {
    warn("vesk-config: read failed", *path, file.error.text);
    return std::nullopt;
  }
  auto record = from_json_text(file.bytes);
  if (!record) {
    warn("vesk-config: parse failed", *path, record.error().text());
    return std::nullopt;
  }
  return std::move(record).value();
}

}  // namespace vesk_config
