// PressableItem: an item that assistive technology sees with the role, name, check state and
// selection state of its `Accessible` attached properties, disabled while the item is (its own
// `enabled` or an ancestor's), with one action, the default (press) action, which raises
// `access_pressed` while the item is enabled and does nothing while it is disabled, as a click on
// it does nothing. With `expandable` set it is also an expandable control whose expanded state is
// `expanded`.
//
// It is the body of every element that a click operates (buttons, links, chips, menu rows, tabs,
// segments, check rows and switches): Qt Quick 6.4's own accessibility reports neither a disabled
// item nor an expanded state, offers a focus action beside the press, and lists the press twice
// for an item that handles `Accessible.onPressAction`. The item only reports: it changes none of
// its properties itself, and the owner answers `access_pressed` as it answers a click.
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
