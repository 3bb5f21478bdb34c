// Handler<R(Args...)>: the slot of a callback that returns a result to QML.
//
// A controller installs the function with `on_<callback>`; until it does, calling the callback
// does nothing and returns the result type's default (false, 0, an empty string, an empty
// record). UI thread only.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

namespace korvel::bridge {

template <typename Signature>
class Handler;

template <typename R, typename... Args>
class Handler<R(Args...)> {
 public:
  void set(std::function<R(Args...)> fn) { fn_ = std::move(fn); }
  bool installed() const { return static_cast<bool>(fn_); }

  R operator()(Args... args) const {
    if constexpr (std::is_void_v<R>) {
      if (fn_) fn_(std::forward<Args>(args)...);
    } else {
      if (!fn_) return R{};
      return fn_(std::forward<Args>(args)...);
    }
  }

 private:
  std::function<R(Args...)> fn_;
};

}  // namespace korvel::bridge
