#pragma once
// The six ways a compact encoding can fail to decode. The kind is all an
// error carries: callers wrap it in their own context.

#include <cstdint>
#include <string_view>

namespace format {

enum class DecodeError : std::uint8_t {
  EndOfInput,          // the input ends inside a field
  MalformedVarint,     // more bits than the integer's width holds
  InvalidBool,         // a boolean byte other than 0 and 1
  InvalidText,         // a text that is not UTF-8
  InvalidOptionalTag,  // an optional tag other than 0 and 1
  InvalidValue,        // an unknown variant index, or a value its record refuses
};

std::string_view to_text(DecodeError e);

}  // namespace format
