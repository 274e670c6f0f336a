#pragma once
// The identity library's error, with its fixed display texts.

#include <cstdint>
#include <string_view>

namespace vemla_core {

enum class VemlaError : std::uint8_t {
  InvalidPublicKey,
  InvalidSignature,
  AttesterMismatch,
};

std::string_view to_text(VemlaError e);

}  // namespace vemla_core
