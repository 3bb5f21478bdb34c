/*
 * Copies a template record and sets one field of the copy, found by name through the gadget's
 * meta-object.
 */
#include "desktop/bridge/template_record.hpp"

#include <QtCore/QMetaProperty>
#include <QtCore/QtGlobal>

namespace korvel::bridge {

MediaTemplateData TemplateRecord::replaced(const QVariant& t, const QString& field,
                                           const QVariant& value) {
  // The type must match exactly; anything else, including an invalid variant, starts from a
  // default record.
  MediaTemplateData copy = t.metaType() == QMetaType::fromType<MediaTemplateData>()
                               ? t.value<MediaTemplateData>()
                               : MediaTemplateData{};
  const QMetaObject& meta = MediaTemplateData::staticMetaObject;
  const int index = meta.indexOfProperty(field.toUtf8().constData());
  if (index < 0) {
    qWarning("TemplateRecord: the template has no field \"%s\"", qUtf8Printable(field));
    return copy;
  }
  const QMetaProperty prop = meta.property(index);
  QVariant converted = value;
  // The write is tried only after a successful conversion, so a failed one never reaches the copy.
  if (!converted.convert(prop.metaType()) || !prop.writeOnGadget(&copy, converted)) {
    qWarning("TemplateRecord: cannot write the template field \"%s\"", qUtf8Printable(field));
  }
  return copy;
}

}  // namespace korvel::bridge
