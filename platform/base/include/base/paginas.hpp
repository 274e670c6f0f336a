#pragma once
// A large byte buffer in pages of its own, mapped with all its pages present.
// Touching fresh memory page by page costs one fault per 4 KiB, which on a
// virtual machine can be ten microseconds each: a frame's 2 MB buffer would
// cost milliseconds before the first pixel is written. Mapped this way the
// kernel supplies the pages in one call.

#include <cstddef>
#include <cstdint>
#include <span>

namespace base {

class PageBuffer {
 public:
  PageBuffer() = default;
  ~PageBuffer();
  PageBuffer(PageBuffer&& o) noexcept;
  PageBuffer& operator=(PageBuffer&& o) noexcept;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  // Makes the buffer `size` bytes. The same size keeps the bytes; any other
  // gives a new mapping of zero bytes. Throws std::bad_alloc when the
  // memory cannot be mapped, as a vector would.
  void resize(std::size_t size);

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  operator std::span<const std::uint8_t>() const { return {data_, size_}; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace base
