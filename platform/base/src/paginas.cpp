/*
 * Owns a block of anonymous pages mapped directly from the system, where a null address means
 * there is nothing to unmap.
 */
#include "base/paginas.hpp"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace base {

PageBuffer::~PageBuffer() {
  if (data_) ::munmap(data_, size_);
}

PageBuffer::PageBuffer(PageBuffer&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& o) noexcept {
  if (this != &o) {
    if (data_) ::munmap(data_, size_);
    data_ = std::exchange(o.data_, nullptr);
    size_ = std::exchange(o.size_, 0);
  }
  return *this;
}

// A new size drops the old contents and gives zeroed pages; the same size keeps the bytes as they
// are.
void PageBuffer::resize(std::size_t size) {
  if (size == size_) return;
  if (data_) ::munmap(data_, size_);
  // Cleared before mapping, so a throw leaves an empty buffer.
  data_ = nullptr;
  size_ = 0;
  if (size == 0) return;
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<std::uint8_t*>(p);
  size_ = size;
}

}  // namespace base
