#pragma once
// The texts of the reading errors, shared by the value-tree and the text
// readers: what was found ("integer `300`", "string \"x\"", "map", …) and the
// four message forms.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace vesk_config::detail {

std::string found_null();
std::string found_bool(bool b);
std::string found_unsigned(std::uint64_t n);
std::string found_signed(std::int64_t n);
std::string found_float(double d);
std::string found_string(std::string_view s);
std::string found_sequence();
std::string found_map();
// The same names for a value of the tree.
std::string found(const nlohmann::json& v);

std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t n);
std::string duplicate_field(std::string_view key);

// The largest value of an unsigned integer kind ("u8", "u32", "u64", "usize").
std::uint64_t int_max(std::string_view int_name);

}  // namespace vesk_config::detail
