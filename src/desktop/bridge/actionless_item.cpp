#include "desktop/bridge/actionless_item.hpp"

#include <QtGui/QAccessible>

#include "desktop/bridge/actionless_accessible.hpp"

namespace korvel::bridge {

QAccessible::State ActionlessAccessible::state() const {
  QAccessible::State s = ItemAccessible::state();
  if (item() && item()->access_selectable()) {
    s.selectable = true;
    s.selected = item()->access_selected();
  }
  return s;
}

QString ActionlessAccessible::text(QAccessible::Text t) const {
  if (t == QAccessible::Value) return item() ? item()->access_text() : QString();
  return ItemAccessible::text(t);
}

void* ActionlessAccessible::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::ValueInterface && item() && item()->access_value().isValid()) {
    return static_cast<QAccessibleValueInterface*>(this);
  }
  return nullptr;
}

QVariant ActionlessAccessible::currentValue() const {
  return item() ? item()->access_value() : QVariant();
}

QVariant ActionlessAccessible::maximumValue() const {
  return item() ? item()->access_maximum() : QVariant();
}

QVariant ActionlessAccessible::minimumValue() const {
  return item() ? item()->access_minimum() : QVariant();
}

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
