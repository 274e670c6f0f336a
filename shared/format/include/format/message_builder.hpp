#pragma once
// The one builder of signed and hashed messages: fixed-width integers,
// little-endian, written byte by byte whatever the host's order. Unlike the
// compact encoding nothing here is a varint, so every field has a fixed
// offset.
//
//   format::Bytes m = format::MessageBuilder(91)
//                         .tag(format::etiquetas::kRotacionClave).u8(1)
//                         .raw(anterior).raw(nueva).u64(momento)
//                         .take();

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace format {

class MessageBuilder {
 public:
  MessageBuilder() = default;
  // Reserves room for a message of `size` bytes.
  explicit MessageBuilder(std::size_t size) { out_.reserve(size); }

  MessageBuilder& tag(std::string_view ascii) {
    out_.insert(out_.end(), ascii.begin(), ascii.end());
    return *this;
  }
  MessageBuilder& u8(std::uint8_t v) {
    out_.push_back(v);
    return *this;
  }
  MessageBuilder& u16(std::uint16_t v) { return le(v, 2); }
  MessageBuilder& u32(std::uint32_t v) { return le(v, 4); }
  MessageBuilder& u64(std::uint64_t v) { return le(v, 8); }
  MessageBuilder& raw(std::span<const std::uint8_t> bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // A text's bytes exactly as they stand, no length.
  MessageBuilder& raw(std::string_view bytes) { return tag(bytes); }
  // 00 when absent; 01 and the value's 8 bytes when present (0 included).
  MessageBuilder& optional_u64(std::optional<std::uint64_t> v) {
    u8(v ? 1 : 0);
    if (v) u64(*v);
    return *this;
  }

  std::size_t size() const { return out_.size(); }
  // The message; the builder is left empty.
  std::vector<std::uint8_t> take() { return std::move(out_); }

  // The message as a fixed-size value; `N` is its exact length.
  template <std::size_t N>
  std::array<std::uint8_t, N> take_fixed() {
    assert(out_.size() == N);
    std::array<std::uint8_t, N> fixed{};
    std::copy_n(out_.begin(), std::min(N, out_.size()), fixed.begin());
    out_.clear();
    return fixed;
  }

 private:
  MessageBuilder& le(std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }

  std::vector<std::uint8_t> out_;
};

}  // namespace format
