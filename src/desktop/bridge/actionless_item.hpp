// ActionlessItem: an item that assistive technology sees with the role and name of its
// `Accessible` attached properties, an optional read-only value, and no actions at all.
//
// Qt Quick's own accessible items add actions by role: Increase and Decrease for every slider,
// Press for every button, SetFocus for focusable items and for every static text, and a
// slider's value can be set from outside. Widgets that assistive technology must not operate
// (the star rating, whose value changes by pointer clicks alone; the colour-label swatch; the
// count chip) use this item as their root instead, so that a screen reader offers nothing that
// would not work or would change the item's data behind the owner's back.
//
// Use: set `Accessible.role`, `Accessible.name` and, if wanted, `Accessible.description` as on
// any item (that also places the item in Qt Quick's accessibility tree), and `access_value`
// (with `access_minimum` and `access_maximum`) to expose a value; an undefined `access_value`
// gives no value interface. `access_selectable` and `access_selected` report a row of a list
// that the pointer alone selects (a provider or account row). `access_text` is told as the
// item's value text (the text of a disabled entry that the item stands in for).
//
// UI thread only, like every item. Assistive technology reads the interface on the UI thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtCore/QVariant>
#include <QtQuick/QQuickItem>

namespace korvel::bridge {

class ActionlessItem : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(
      QVariant access_value READ access_value WRITE set_access_value NOTIFY access_value_changed)
  Q_PROPERTY(QVariant access_minimum READ access_minimum WRITE set_access_minimum NOTIFY
                 access_range_changed)
  Q_PROPERTY(QVariant access_maximum READ access_maximum WRITE set_access_maximum NOTIFY
                 access_range_changed)
  Q_PROPERTY(bool access_selectable READ access_selectable WRITE set_access_selectable NOTIFY
                 access_selection_changed)
  Q_PROPERTY(bool access_selected READ access_selected WRITE set_access_selected NOTIFY
                 access_selection_changed)
  Q_PROPERTY(QString access_text READ access_text WRITE set_access_text NOTIFY access_text_changed)

 public:
  explicit ActionlessItem(QQuickItem* parent = nullptr);

  const QVariant& access_value() const { return value_; }
  void set_access_value(const QVariant& value);
  const QVariant& access_minimum() const { return minimum_; }
  void set_access_minimum(const QVariant& value);
  const QVariant& access_maximum() const { return maximum_; }
  void set_access_maximum(const QVariant& value);
  bool access_selectable() const { return selectable_; }
  void set_access_selectable(bool value);
  bool access_selected() const { return selected_; }
  void set_access_selected(bool value);
  const QString& access_text() const { return text_; }
  void set_access_text(const QString& value);

  // The role, name and description set through the item's `Accessible` attached properties:
  // role NoRole and empty texts when none are set.
  int attached_role() const;
  QString attached_name() const;
  QString attached_description() const;

 signals:
  void access_value_changed();
  void access_range_changed();
  void access_selection_changed();
  void access_text_changed();

 private:
  void report_selection();

  QVariant value_;
  QVariant minimum_;
  QVariant maximum_;
  bool selectable_ = false;
  bool selected_ = false;
  QString text_;
};

}  // namespace korvel::bridge
