// Declaration helpers for the C++ side of the QML bridge.
//
// KORVEL_PROPERTY declares a notifying Qt property together with its getter, its setter and its
// NOTIFY signal. The setter emits only when the value really changes, so a controller may write
// the same value on every refresh without waking bindings. UI thread only, like every object
// that uses it.
//
// KORVEL_FIELD declares one field of a Q_GADGET record: a public member read and written by QML
// through the gadget's meta-object. Records compare with a defaulted operator== so that
// ListModel::replace_all can tell changed rows from unchanged ones.
#pragma once

#include <QtCore/QObject>

#define KORVEL_PROPERTY(Type, name, ...) \
  KORVEL_PROPERTY_NOTIFY(Type, name, name##_changed, __VA_ARGS__)

// The same with the notification signal named `notify`: for a property whose `<name>_changed`
// is taken by a callback of the same interface.
#define KORVEL_PROPERTY_NOTIFY(Type, name, notify, ...)          \
  Q_PROPERTY(Type name READ name WRITE set_##name NOTIFY notify) \
                                                                 \
 public:                                                         \
  const Type& name() const {                                     \
    return name##_;                                              \
  }                                                              \
  void set_##name(const Type& value) {                           \
    if (name##_ == value) return;                                \
    name##_ = value;                                             \
    emit notify();                                               \
  }                                                              \
  Q_SIGNAL void notify();                                        \
                                                                 \
 private:                                                        \
  Type name##_ {                                                 \
    __VA_ARGS__                                                  \
  }

#define KORVEL_FIELD(Type, name, ...) \
  Q_PROPERTY(Type name MEMBER name)   \
                                      \
 public:                              \
  Type name {                         \
    __VA_ARGS__                       \
  }

// A record field that holds a list of records (korvel::bridge::Nested<Type>, record_model.hpp):
// QML sees the shared row model, read-only.
#define KORVEL_NESTED(Type, name)                                 \
  Q_PROPERTY(korvel::bridge::RecordModel* name READ name##_model) \
                                                                  \
 public:                                                          \
  korvel::bridge::RecordModel* name##_model() const {             \
    return name.get();                                            \
  }                                                               \
  korvel::bridge::Nested<Type> name
