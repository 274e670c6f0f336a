#pragma once
// Inner layer operations shared by loading, saving and the watcher.

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "vesk_config/config.hpp"

namespace vesk_config::detail {

// What a layer file holds right now, without emitting any event.
struct LayerFile {
  enum class State { Missing, ReadFailed, ParseFailed, Parsed } state = State::Missing;
  nlohmann::json value;
  std::string error;
};
LayerFile inspect_layer_file(const std::filesystem::path& path);

// The file parsed as one JSON value; nothing for a missing or unusable file
// (the latter with its warning event).
std::optional<nlohmann::json> leer_json(const std::filesystem::path& path);
std::optional<nlohmann::json> load_layer_value(Layer layer);

// The default record as a value tree; failing to write it is a broken
// invariant and stops the program.
nlohmann::json defaults_value();

}  // namespace vesk_config::detail
