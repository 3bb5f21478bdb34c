// Callbacks of a window interface: KORVEL_CALLBACK(Class, name, args...) inside a QObject class
// declares the signal `name(args...)`, which the view raises, and `on_name(fn)`, which installs
// the callback's one handler, replacing the handler installed before (an empty function removes
// it). A callback without a handler does nothing. The handler runs on the thread that raises the
// callback, the UI thread.
#pragma once

#include <QtCore/QObject>

#include <functional>
#include <utility>

namespace korvel::bridge {

// Replaces the connection in `slot` by one from `signal` of `owner` to `fn`; none for an empty
// `fn`.
template <typename Owner, typename Signal, typename Fn>
void install_handler(Owner* owner, QMetaObject::Connection& slot, Signal signal, Fn fn) {
  QObject::disconnect(slot);
  slot = fn ? QObject::connect(owner, signal, owner, std::move(fn)) : QMetaObject::Connection();
}

}  // namespace korvel::bridge

#define KORVEL_CALLBACK(Class, name, ...)                                               \
  Q_SIGNAL void name(__VA_ARGS__);                                                      \
  void on_##name(std::function<void(__VA_ARGS__)> fn) {                                 \
    korvel::bridge::install_handler(this, conn_##name##_, &Class::name, std::move(fn)); \
  }                                                                                     \
                                                                                        \
 private:                                                                               \
  QMetaObject::Connection conn_##name##_;                                               \
                                                                                        \
 public:
