// KORVEL_CALLBACK: a window interface's callback without a result.
//
// Declares the callback as a Qt signal, which the view raises, and `on_<callback>(fn)`, which
// installs the one handler of the callback in place of the handler installed before; an empty
// function removes it, and a callback without a handler does nothing. Used inside the body of a
// QObject class; leaves the class in its public section. UI thread only.
#pragma once

#include <QtCore/QObject>
#include <functional>
#include <type_traits>
#include <utility>

namespace korvel::bridge {

// Replaces the connection in `slot` by one from `signal` of `sender` to `fn` (none for an empty
// function).
template <typename Sender, typename Signal, typename Fn>
void install_handler(Sender* sender, QMetaObject::Connection& slot, Signal signal, Fn fn) {
  QObject::disconnect(slot);
  slot = fn ? QObject::connect(sender, signal, sender, std::move(fn)) : QMetaObject::Connection();
}

}  // namespace korvel::bridge

#define KORVEL_CALLBACK(name, ...)                                                     \
  Q_SIGNAL void name(__VA_ARGS__);                                                     \
  void on_##name(std::function<void(__VA_ARGS__)> fn) {                                \
    using Self = std::remove_pointer_t<decltype(this)>;                                \
    korvel::bridge::install_handler(this, conn_##name##_, &Self::name, std::move(fn)); \
  }                                                                                    \
                                                                                       \
 private:                                                                              \
  QMetaObject::Connection conn_##name##_;                                              \
                                                                                       \
 public:
