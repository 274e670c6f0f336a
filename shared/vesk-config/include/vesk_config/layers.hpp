#pragma once
// Where the layer files live and how they merge. The effective value is the
// defaults, then the user layer ("config.json"), then the credentials
// ("credenciales.json"), then the context layer ("context.json"), merged key
// by key. Nothing is cached: every call looks the directory up and reads the
// files afresh.

#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "vesk_config/config.hpp"

namespace vesk_config {

// `$XDG_CONFIG_HOME/vesk`, else `$HOME/.config/vesk`; absent without a home.
std::optional<std::filesystem::path> config_dir();
std::optional<std::filesystem::path> user_config_path();
std::optional<std::filesystem::path> context_config_path();
std::optional<std::filesystem::path> credentials_path();

// The merge of the sources below `until` (all of them when absent). Layer
// files that exist but cannot be read or parsed are skipped with a warning
// event. Never fails.
nlohmann::json efectiva_hasta(std::optional<Layer> until);

// Objects merge key by key; anything else replaces what was there.
void merge_json(nlohmann::json& base, nlohmann::json&& overlay);

}  // namespace vesk_config
