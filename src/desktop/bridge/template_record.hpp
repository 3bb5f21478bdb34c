// TemplateRecord: copies of the naming-template record for the template widgets.
//
// QML reads a record property as a reference to that property, so changing a field of the value
// it read would write the owner's record in place, behind its bindings. The widgets instead ask
// for a copy with one field replaced and hand the copy to the record's owner. UI thread
// (stateless; the static function may be called from any thread).
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include "desktop/bridge/records_prefs.hpp"

namespace korvel::bridge {

class TemplateRecord : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit TemplateRecord(QObject* parent = nullptr) : QObject(parent) {}

  // A copy of `t` (an empty record when `t` is none) with the field named `field` set to `value`
  // and every other field unchanged. An unknown field name or a value that does not convert to
  // the field's type leaves the copy as it was and is reported as a warning.
  Q_INVOKABLE static korvel::bridge::MediaTemplateData replaced(const QVariant& t,
                                                                const QString& field,
                                                                const QVariant& value);
};

}  // namespace korvel::bridge
