/*
 * Keeps either a value or an error in one variant, where index 0 means success and index 1
 * failure. A function returns the value itself or an Err around the error, and both convert
 * implicitly; the caller checks ok() before reading either side. The void form keeps an empty
 * placeholder at index 0.
 */
#pragma once
// Result<T, E>: the value of a fallible operation. g++ 12 has no
// std::expected; this is the small subset the project uses.

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

// Marks a returned value as the error, so a Result whose T and E are the same type stays
// unambiguous.
template <class E>
struct Err {
  E error;
};
template <class E>
Err(E) -> Err<E>;

template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  // Choosing the slot by index, not by type, also works when T and E are the same.
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  // Accepts an Err of another type as long as E can be constructed from it.
  template <class F>
    requires std::is_constructible_v<E, F&&>
  Result(Err<F> err) : v_(std::in_place_index<1>, E(std::move(err.error))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Call only after ok(). With NDEBUG the assert is gone, and std::get throws
  // std::bad_variant_access on the wrong side.
  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  // By value, so `for (auto& x : *f())` never refers into a dead temporary.
  T value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  E& error() & { assert(!ok()); return std::get<1>(v_); }
  const E& error() const& { assert(!ok()); return std::get<1>(v_); }
  // Returns a reference, unlike value() on a temporary, so use or move it before the temporary
  // ends.
  E&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  template <class U>
  T value_or(U&& fallback) const& {
    // Copies the stored value; the fallback argument is evaluated by the caller even on success.
    return ok() ? std::get<0>(v_) : static_cast<T>(std::forward<U>(fallback));
  }

  bool operator==(const Result&) const = default;

 private:
  std::variant<T, E> v_;
};

// Result<void, E>: success carries nothing.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  // A default-constructed variant holds its first alternative, so `return {};` means success.
  Result() = default;
  template <class F>
    requires std::is_constructible_v<E, F&&>
  Result(Err<F> err) : v_(std::in_place_index<1>, E(std::move(err.error))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  E& error() & { assert(!ok()); return std::get<1>(v_); }
  const E& error() const& { assert(!ok()); return std::get<1>(v_); }
  E&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

  bool operator==(const Result&) const = default;

 private:
  std::variant<std::monostate, E> v_;
};

}  // namespace base
