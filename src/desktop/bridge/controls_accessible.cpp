#include "desktop/bridge/controls_accessible.hpp"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <algorithm>

#include "desktop/bridge/item_accessible.hpp"
#include "desktop/bridge/text_accessible.hpp"

namespace korvel::bridge {
namespace {

QVariant property_of(const QQuickItem* item, const char* name) {
  return item ? item->property(name) : QVariant();
}

class ButtonAccessible final : public PressAccessible {
 public:
  explicit ButtonAccessible(QQuickItem* button) : PressAccessible(button) {}

  QAccessible::Role role() const override {
    const QQuickItem* button = quick_item();
    // A title of the menu bar is an entry of the bar (Qt Quick gives it the role of a button or
    // of the whole bar).
    if (button && button->inherits("QQuickMenuBarItem")) return QAccessible::MenuItem;
    const QAccessible::Role own = ItemAccessible::role();
    if (own != QAccessible::NoRole) return own;
    // The role the control gives itself once assistive technology listens; until then a menu's
    // entries are menu items and other buttons buttons.
    if (button && button->inherits("QQuickMenuItem")) return QAccessible::MenuItem;
    return QAccessible::Button;
  }

  QString text(QAccessible::Text t) const override {
    const QString own = ItemAccessible::text(t);
    if (t != QAccessible::Name || !own.isEmpty()) return own;
    return property_of(quick_item(), "text").toString();
  }

  QAccessible::State state() const override {
    QAccessible::State s = ItemAccessible::state();
    const QQuickItem* button = quick_item();
    if (!button) return s;
    if (property_of(button, "checkable").toBool()) {
      s.checkable = true;
      s.checked = property_of(button, "checked").toBool();
    }
    if (property_of(button, "focusPolicy").toInt() != Qt::NoFocus) s.focusable = true;
    if (button->hasActiveFocus()) s.focused = true;
    return s;
  }

 protected:
  // The Space key's click: the control's own path from a press to its release, as a pointer
  // click takes it (the check state flips, the action triggers, the menu closes or opens).
  void press() override {
    QQuickItem* button = quick_item();
    if (!button->isVisible()) return;
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(button, &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(button, &up);
  }
};

class ScrollBarAccessible final : public ItemAccessible,
                                  public QAccessibleValueInterface,
                                  public QAccessibleActionInterface {
 public:
  explicit ScrollBarAccessible(QQuickItem* bar) : ItemAccessible(bar) {}

  QAccessible::Role role() const override { return QAccessible::ScrollBar; }

  // Neither interface while the content fits: the bridges would offer Increase and Decrease
  // for the value interface alone.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (!scrolls()) return nullptr;
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  QVariant currentValue() const override { return number("position"); }
  void setCurrentValue(const QVariant& value) override {
    QQuickItem* bar = quick_item();
    if (!bar) return;
    const double top = maximumValue().toDouble();
    // Active while it moves, so that its view follows, as during a drag.
    const bool was_active = bar->property("active").toBool();
    bar->setProperty("active", true);
    bar->setProperty("position", std::clamp(value.toDouble(), 0.0, top));
    bar->setProperty("active", was_active);
  }
  QVariant maximumValue() const override { return top(); }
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
  QVariant number(const char* property) const { return property_of(quick_item(), property); }
  double top() const { return std::max(0.0, 1.0 - number("size").toDouble()); }
  bool scrolls() const { return top() > 0.0; }
};

}  // namespace

void install_controls_accessible() {
  static const bool installed = [] {
    // Qt Quick installs its own factory with its first window; factories installed later are
    // asked first, so this one is installed after it.
    { QQuickWindow first; }
    QAccessible::installFactory([](const QString&, QObject* object) -> QAccessibleInterface* {
      if (!object) return nullptr;
      if (object->inherits("QQuickScrollBar"))
        return new ScrollBarAccessible(static_cast<QQuickItem*>(object));
      if (object->inherits("QQuickAbstractButton"))
        return new ButtonAccessible(static_cast<QQuickItem*>(object));
      return nullptr;
    });
    return true;
  }();
  (void)installed;
  install_text_accessible();
}

}  // namespace korvel::bridge
