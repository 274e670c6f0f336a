#pragma once
// The library's errors: `JsonError` for reading and writing JSON, and
// `ConfigError` for everything that touches files, directories or the
// notifier.

#include <cstddef>
#include <string>
#include <system_error>
#include <utility>

namespace vesk_config {

// A JSON reading or writing error. `line` is 0 for errors that carry no
// position (the value-tree readers, writing); the text reader always gives a
// line (from 1) and a column (bytes from the start of that line).
struct JsonError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  std::string text() const;
  bool operator==(const JsonError&) const = default;
};

// A file-system error: its kind and its own text.
struct IoError {
  std::error_code code;
  std::string text;

  static IoError from_errno(int err);
  bool operator==(const IoError&) const = default;
};

enum class ConfigErrorKind { NoConfigDir, Io, Json, Watch };

struct ConfigError {
  ConfigErrorKind kind = ConfigErrorKind::NoConfigDir;
  IoError io;          // for Io
  std::string detail;  // for Json and Watch: the carried error's own text

  static ConfigError no_config_dir() { return {}; }
  static ConfigError of_io(IoError e) { return {ConfigErrorKind::Io, std::move(e), {}}; }
  static ConfigError of_json(std::string t) { return {ConfigErrorKind::Json, {}, std::move(t)}; }
  static ConfigError of_watch(std::string t) { return {ConfigErrorKind::Watch, {}, std::move(t)}; }

  std::string text() const;
  bool operator==(const ConfigError&) const = default;
};

}  // namespace vesk_config
