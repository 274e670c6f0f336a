#pragma once
// A signature field written as a length-prefixed byte string: the count 64
// (0x40), then the 64 bytes. A reader takes any count (one past the input is
// the end of input, with nothing allocated) and refuses every count but 64
// as an invalid value, so a decoded field always holds exactly 64 bytes.

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

#include "vemla_core/identity.hpp"

namespace vemla_core::sig_codec {

class Firma {
 public:
  Firma() : bytes_(kLength, 0) {}
  explicit Firma(const Signature& signature) : bytes_(signature.begin(), signature.end()) {}

  // Only the decoder can leave another length behind, and it then refuses
  // the record through valid(); every Firma a caller holds has 64 bytes.
  Signature value() const {
    Signature s{};
    std::copy_n(bytes_.begin(), std::min(bytes_.size(), s.size()), s.begin());
    return s;
  }

  static auto fields(auto& r) { return std::tie(r.bytes_); }
  bool valid() const { return bytes_.size() == kLength; }
  bool operator==(const Firma&) const = default;

 private:
  static constexpr std::size_t kLength = 64;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace vemla_core::sig_codec
