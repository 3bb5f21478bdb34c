// ItemAccessible: the tree part of an accessible interface for a Qt Quick item that draws its own
// accessibility instead of taking Qt Quick's.
//
// It answers what every such interface answers the same way: the item's window, its accessible
// parent (the nearest ancestor in Qt Quick's tree: with `Accessible` attached properties and not
// set ignored; else the window), its children (the visible descendants in that tree, nearest
// first; other descendants are looked through, as Qt Quick does), hit testing, the
// screen rectangle, the invisible state (the item or its window hidden) and the disabled state, and
// the role, name, description, check state
// (`checkable`, `checked`) and selection state (`selectable`, `selected`) set through the item's
// `Accessible` attached properties. Subclasses add the interfaces (value, action) and states that
// their item offers.
//
// UI thread only, like every item; assistive technology reads the interface on the UI thread.
#pragma once

#include <QtCore/QString>
#include <QtGui/QAccessible>
#include <QtGui/QAccessibleObject>
#include <QtQuick/QQuickItem>

namespace korvel::bridge {

// The role, name and description set through an item's `Accessible` attached properties: NoRole
// and empty texts when none are set.
int attached_role(const QQuickItem* item);
QString attached_name(const QQuickItem* item);
QString attached_description(const QQuickItem* item);

// Gives every item of type `Item` the interface `Accessible` (constructed from the item): installs
// the factory once per type. Called from the item's constructor, so it runs after Qt Quick has
// installed its own factory; factories installed later are asked first, so these items never get
// Qt Quick's interface.
template <typename Item, typename Accessible>
void install_accessible() {
  static const bool installed = [] {
    QAccessible::installFactory([](const QString&, QObject* object) -> QAccessibleInterface* {
      if (auto* item = qobject_cast<Item*>(object)) return new Accessible(item);
      return nullptr;
    });
    return true;
  }();
  (void)installed;
}

class ItemAccessible : public QAccessibleObject {
 public:
  explicit ItemAccessible(QQuickItem* item) : QAccessibleObject(item) {}

  QQuickItem* quick_item() const { return static_cast<QQuickItem*>(object()); }

  QWindow* window() const override;
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int index) const override;
  int childCount() const override;
  int indexOfChild(const QAccessibleInterface* iface) const override;
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int x, int y) const override;

  QString text(QAccessible::Text t) const override;
  void setText(QAccessible::Text, const QString&) override {}
  QAccessible::Role role() const override;
  QAccessible::State state() const override;
  QRect rect() const override;

 private:
  QList<QQuickItem*> children() const;
};

// An interface whose one action is the default (press) action: `press` runs while the item is
// enabled, and nothing happens while it is disabled, as a click on it does nothing.
class PressAccessible : public ItemAccessible, public QAccessibleActionInterface {
 public:
  explicit PressAccessible(QQuickItem* item) : ItemAccessible(item) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction() && quick_item() && quick_item()->isEnabled()) press();
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 protected:
  // What the press does on the enabled item.
  virtual void press() = 0;
};

}  // namespace korvel::bridge
