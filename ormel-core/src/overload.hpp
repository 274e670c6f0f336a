#pragma once
// A visitor made of lambdas, one per alternative.

namespace ormel_core::detail {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace ormel_core::detail
