// Declaration helper for the callbacks of a window interface.
//
// KORVEL_CALLBACK(Class, name, Args...) declares the callback `name` as a Qt signal, which the
// view raises, and `on_<name>(fn)`, which installs its one handler: a second installation
// replaces the first, an empty function removes it, and a callback without a handler does
// nothing. Handlers run on the thread of the interface (the UI thread), directly.
#pragma once

#include <QtCore/QObject>
#include <functional>
#include <utility>

namespace korvel::bridge {

// Replaces the handler held by `slot` with `fn` on `signal` of `object`.
template <typename Class, typename Signal, typename Fn>
void install_handler(Class* object, QMetaObject::Connection& slot, Signal signal, Fn fn) {
  QObject::disconnect(slot);
  slot = fn ? QObject::connect(object, signal, object, std::move(fn)) : QMetaObject::Connection();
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
