/*
 * Registers an accessibility factory that answers for Qt Quick Controls scroll bars and leaves
 * other objects to the factories behind it. The interface it makes keeps no state of its own: it
 * reads and writes the bar's properties by name and calls the bar's own methods for the two
 * actions. Once the bar is gone, reads give zero or the default step, and writes do nothing.
 */
#include "desktop/bridge/scroll_bar_accessible.hpp"

#include <QtCore/QMetaObject>
#include <QtGui/QAccessible>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <algorithm>

#include "desktop/bridge/item_accessible.hpp"

namespace korvel::bridge {
namespace {

class ScrollBarAccessible final : public ItemAccessible,
                                  public QAccessibleValueInterface,
                                  public QAccessibleActionInterface {
 public:
  explicit ScrollBarAccessible(QQuickItem* bar) : ItemAccessible(bar) {}

  QAccessible::Role role() const override { return QAccessible::ScrollBar; }

  // The cast must name the interface: each base sits at its own address, and the void pointer no
  // longer tells which one it is.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  QVariant currentValue() const override { return number("position"); }
  void setCurrentValue(const QVariant& value) override {
    QQuickItem* bar = quick_item();
    if (!bar) return;
    // With a size of 0.25 the top is 0.75, so a request for 0.9 scrolls to 0.75.
    const double top = maximumValue().toDouble();
    // Active while it moves, so that its view follows, as during a drag.
    const bool was_active = bar->property("active").toBool();
    bar->setProperty("active", true);
    bar->setProperty("position", std::clamp(value.toDouble(), 0.0, top));
    bar->setProperty("active", was_active);
  }
  // Never below 0, since std::clamp in setCurrentValue() needs an upper bound no lower than its
  // lower one.
  QVariant maximumValue() const override { return std::max(0.0, 1.0 - number("size").toDouble()); }
  QVariant minimumValue() const override { return 0.0; }
  QVariant minimumStepSize() const override {
    const double step = number("stepSize").toDouble();
    return step > 0 ? step : 0.1;
  }

  QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
  void doAction(const QString& name) override {
    QQuickItem* bar = quick_item();
    if (!bar) return;
    if (name == increaseAction()) QMetaObject::invokeMethod(bar, "increase");
    if (name == decreaseAction()) QMetaObject::invokeMethod(bar, "decrease");
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QVariant number(const char* property) const {
    return quick_item() ? quick_item()->property(property) : QVariant();
  }
};

}  // namespace

void install_scroll_bar_accessible() {
  static const bool installed = [] {
    // Qt Quick installs its own factory with its first window; factories installed later are
    // asked first, so this one is installed after it.
    { QQuickWindow first; }
    QAccessible::installFactory([](const QString&, QObject* object) -> QAccessibleInterface* {
      // Matched by class name, which also holds for types derived from the scroll bar.
      if (object && object->inherits("QQuickScrollBar"))
        return new ScrollBarAccessible(static_cast<QQuickItem*>(object));
      return nullptr;
    });
    return true;
  }();
  (void)installed;
}

}  // namespace korvel::bridge
