#pragma once
// The two value-tree operations behind a sparse save.

#include <nlohmann/json.hpp>

namespace vesk_config {

// What of `full` differs from `base`: objects are compared key by key and an
// empty object means "nothing to save here". Numbers are equal only in the
// same form (non-negative, negative or floating), unlike nlohmann's `==`.
nlohmann::json diff_sparse(const nlohmann::json& base, const nlohmann::json& full);

// Moves every member named "api_key", "token", "password", "passphrase" or
// "secret" (at any depth of nested objects) out of `value`, and returns them
// with the chain of keys above them. Objects left empty are removed.
nlohmann::json extraer_secretos(nlohmann::json& value);

}  // namespace vesk_config
