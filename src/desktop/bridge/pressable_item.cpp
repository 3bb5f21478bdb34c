#include "desktop/bridge/pressable_item.hpp"

#include <QtGui/QAccessible>

#include "desktop/bridge/item_accessible.hpp"

namespace korvel::bridge {
namespace {

class PressableAccessible final : public PressAccessible {
 public:
  explicit PressableAccessible(PressableItem* item) : PressAccessible(item) {}

  PressableItem* item() const { return static_cast<PressableItem*>(object()); }

  QAccessible::State state() const override {
    QAccessible::State s = ItemAccessible::state();
    if (item() && item()->expandable()) {
      s.expandable = true;
      s.expanded = item()->expanded();
      s.collapsed = !item()->expanded();
    }
    return s;
  }

 protected:
  void press() override { emit item()->access_pressed(); }
};

void report_state(PressableItem* item, bool expansion) {
  QAccessible::State changed;
  if (expansion) {
    changed.expandable = true;
    changed.expanded = true;
    changed.collapsed = true;
  } else {
    changed.disabled = true;
  }
  QAccessibleStateChangeEvent event(item, changed);
  QAccessible::updateAccessibility(&event);
}

}  // namespace

PressableItem::PressableItem(QQuickItem* parent) : QQuickItem(parent) {
  install_accessible<PressableItem, PressableAccessible>();
  connect(this, &QQuickItem::enabledChanged, this, [this] { report_state(this, false); });
}

void PressableItem::set_expandable(bool value) {
  if (value == expandable_) return;
  expandable_ = value;
  emit expandable_changed();
  report_state(this, true);
}

void PressableItem::set_expanded(bool value) {
  if (value == expanded_) return;
  expanded_ = value;
  emit expanded_changed();
  if (expandable_) report_state(this, true);
}

}  // namespace korvel::bridge
