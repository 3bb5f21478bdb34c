// PressableItem: an item that assistive technology sees with the role, name and check state of
// its `Accessible` attached properties, disabled while the item is (its own `enabled` or an
// ancestor's), with one action, the default (press) action, which raises `access_pressed` while
// the item is enabled and does nothing while it is disabled, as a click on it does nothing.
// With `expandable` set it is also an expandable control whose expanded state is `expanded`.
//
// Qt Quick 6.4's own accessibility reports neither a disabled item nor an expanded state, so
// widgets whose state assistive technology must hear use this item: the push buttons (plain,
// frameless, icon-only), the metadata form's section header (expandable) and the recent-values
// button (disabled while it has nothing to offer). The item only reports: it changes none of its
// properties itself, and the owner answers `access_pressed` as it answers a click.
//
// UI thread only, like every item. Assistive technology reads the interface on the UI thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickItem>

namespace korvel::bridge {

class PressableItem : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool expandable READ expandable WRITE set_expandable NOTIFY expandable_changed)
  Q_PROPERTY(bool expanded READ expanded WRITE set_expanded NOTIFY expanded_changed)

 public:
  explicit PressableItem(QQuickItem* parent = nullptr);

  bool expandable() const { return expandable_; }
  void set_expandable(bool value);
  bool expanded() const { return expanded_; }
  void set_expanded(bool value);

 signals:
  void expandable_changed();
  void expanded_changed();
  // The accessible default action ran on the enabled item.
  void access_pressed();

 private:
  bool expandable_ = false;
  bool expanded_ = false;
};

}  // namespace korvel::bridge
