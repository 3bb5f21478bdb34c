// ActionlessItem: an item that assistive technology sees with the role and name of its
// `Accessible` attached properties, an optional value text, and no actions at all.
//
// Qt Quick's own accessible items add actions by role: Increase and Decrease for every slider,
// Press for every button, SetFocus for focusable items and for every static text, and a
// slider's value can be set from outside. The platform bridges (AT-SPI among them) offer
// Increase and Decrease for any item with a value interface, whatever its action interface says.
// Widgets that assistive technology must not operate (the star rating, whose value changes by
// pointer clicks alone; the pointer-only sliders; the colour-label swatch; the count chip) use
// this item instead, so that a screen reader offers nothing that would not work or would change
// the item's data behind the owner's back: it has no action interface and no value interface.
//
// Use: set `Accessible.role`, `Accessible.name` and, if wanted, `Accessible.description` as on
// any item (that also places the item in Qt Quick's accessibility tree). `access_text` is told as
// the item's value text (the rating in digits, a step's caption). `access_selectable` and
// `access_selected` report a row of a list that the pointer alone selects (a provider or account
// row).
//
// UI thread only, like every item. Assistive technology reads the interface on the UI thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickItem>

namespace korvel::bridge {

class ActionlessItem : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool access_selectable READ access_selectable WRITE set_access_selectable NOTIFY
                 access_selection_changed)
  Q_PROPERTY(bool access_selected READ access_selected WRITE set_access_selected NOTIFY
                 access_selection_changed)
  Q_PROPERTY(QString access_text READ access_text WRITE set_access_text NOTIFY access_text_changed)

 public:
  explicit ActionlessItem(QQuickItem* parent = nullptr);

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
  void access_selection_changed();
  void access_text_changed();

 private:
  void report_selection();

  bool selectable_ = false;
  bool selected_ = false;
  QString text_;
};

}  // namespace korvel::bridge
