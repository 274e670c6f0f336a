#pragma once
// A visitor made of lambdas, one per alternative of a std::variant.

namespace base {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out: clang 14 deduces no aggregate's template arguments.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace base
