#pragma once
// Box<T>: a value on the heap with value semantics. Copying a box copies the
// value into a new box; nothing is shared. Keeps large alternatives of a
// variant (a whole model inside a message) from inflating every message.

#include <memory>
#include <utility>

namespace base {

template <class T>
class Box {
 public:
  Box(T value) : p_(std::make_unique<T>(std::move(value))) {}
  Box(const Box& other) : p_(std::make_unique<T>(*other.p_)) {}
  Box& operator=(const Box& other) {
    if (this != &other) p_ = std::make_unique<T>(*other.p_);
    return *this;
  }
  // A moved-from box is only assigned to or destroyed.
  Box(Box&&) noexcept = default;
  Box& operator=(Box&&) noexcept = default;

  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }

  bool operator==(const Box& other) const { return *p_ == *other.p_; }

 private:
  std::unique_ptr<T> p_;
};

}  // namespace base
