#pragma once
// Immutable shared bytes with a 64-bit identity. The identity comes from a
// process-wide counter with a fixed start, never from an address: new data
// with equal bytes is a different blob, copies of one blob are the same, and
// the same program run twice hands out the same identities.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace scene {

class Blob {
 public:
  Blob() = default;
  // Takes the bytes and gives them the next identity.
  static Blob make(std::vector<std::uint8_t> bytes);
  // Bytes that `owner` keeps alive and unchanged (a mapped font file), not
  // copied, with the next identity.
  static Blob share(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes);

  std::uint64_t id() const { return id_; }
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  bool operator==(const Blob& o) const { return id_ == o.id_; }

 private:
  std::shared_ptr<const void> owner_;
  std::span<const std::uint8_t> bytes_;
  std::uint64_t id_ = 0;  // 0 only for the empty default blob
};

}  // namespace scene
