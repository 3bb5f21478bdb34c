#include "desktop/bridge/actionless_item.hpp"

#include <QtGui/QAccessible>

#include "desktop/bridge/item_accessible.hpp"

namespace korvel::bridge {
namespace {

class ActionlessAccessible final : public ItemAccessible, public QAccessibleValueInterface {
 public:
  explicit ActionlessAccessible(ActionlessItem* item) : ItemAccessible(item) {}

  ActionlessItem* item() const { return static_cast<ActionlessItem*>(object()); }

  QAccessible::State state() const override {
    QAccessible::State s = ItemAccessible::state();
    if (item() && item()->access_selectable()) {
      s.selectable = true;
      s.selected = item()->access_selected();
    }
    return s;
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return item() ? item()->access_text() : QString();
    return ItemAccessible::text(t);
  }

  // A value interface only while the item has a value; never an action interface.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface && item() && item()->access_value().isValid()) {
      return static_cast<QAccessibleValueInterface*>(this);
    }
    return nullptr;
  }

  QVariant currentValue() const override { return item() ? item()->access_value() : QVariant(); }
  // The value belongs to the item's owner; assistive technology cannot change it.
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return item() ? item()->access_maximum() : QVariant(); }
  QVariant minimumValue() const override { return item() ? item()->access_minimum() : QVariant(); }
  QVariant minimumStepSize() const override { return {}; }
};

}  // namespace

ActionlessItem::ActionlessItem(QQuickItem* parent) : QQuickItem(parent) {
  install_accessible<ActionlessItem, ActionlessAccessible>();
}

void ActionlessItem::set_access_value(const QVariant& value) {
  if (value == value_) return;
  value_ = value;
  emit access_value_changed();
  if (value_.isValid()) {
    QAccessibleValueChangeEvent event(this, value_);
    QAccessible::updateAccessibility(&event);
  }
}

void ActionlessItem::set_access_text(const QString& value) {
  if (value == text_) return;
  text_ = value;
  emit access_text_changed();
}

void ActionlessItem::set_access_minimum(const QVariant& value) {
  if (value == minimum_) return;
  minimum_ = value;
  emit access_range_changed();
}

void ActionlessItem::set_access_maximum(const QVariant& value) {
  if (value == maximum_) return;
  maximum_ = value;
  emit access_range_changed();
}

void ActionlessItem::set_access_selectable(bool value) {
  if (value == selectable_) return;
  selectable_ = value;
  emit access_selection_changed();
  report_selection();
}

void ActionlessItem::set_access_selected(bool value) {
  if (value == selected_) return;
  selected_ = value;
  emit access_selection_changed();
  report_selection();
}

void ActionlessItem::report_selection() {
  QAccessible::State changed;
  changed.selectable = true;
  changed.selected = true;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
}

int ActionlessItem::attached_role() const {
  return bridge::attached_role(this);
}

QString ActionlessItem::attached_name() const {
  return bridge::attached_name(this);
}

QString ActionlessItem::attached_description() const {
  return bridge::attached_description(this);
}

}  // namespace korvel::bridge
