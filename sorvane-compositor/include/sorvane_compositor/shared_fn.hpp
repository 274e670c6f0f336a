#pragma once
// SharedFn<R(A...)>: the callbacks views carry. Copying shares the callable
// (atomic reference count, so a view may be built on one thread and used on
// another); the system calls it on the UI thread only. An empty SharedFn is
// the absent callback.

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace sorvane_compositor {

template <class Sig>
class SharedFn;

template <class R, class... A>
class SharedFn<R(A...)> {
 public:
  SharedFn() = default;
  SharedFn(std::nullptr_t) {}  // NOLINT: the absent callback

  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, SharedFn> &&
             !std::is_same_v<std::remove_cvref_t<F>, std::nullptr_t> &&
             std::is_invocable_r_v<R, std::decay_t<F>&, A...>)
  SharedFn(F&& f)  // NOLINT: implicit, so builders take lambdas directly
      : fn_(std::make_shared<const std::function<R(A...)>>(std::forward<F>(f))) {}

  R operator()(A... args) const { return (*fn_)(std::forward<A>(args)...); }
  explicit operator bool() const { return fn_ != nullptr; }
  // Whether two callbacks share one callable.
  bool shares(const SharedFn& other) const { return fn_ == other.fn_; }
  long use_count() const { return fn_.use_count(); }

 private:
  std::shared_ptr<const std::function<R(A...)>> fn_;
};

}  // namespace sorvane_compositor
