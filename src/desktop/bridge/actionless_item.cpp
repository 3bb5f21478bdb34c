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

ActionlessItem::ActionlessItem(QQuickItem* parent) : QQuickItem(parent) {
  install_accessible<ActionlessItem, ActionlessAccessible>();
}

void ActionlessItem::set_access_text(const QString& value) {
  if (value == text_) return;
  text_ = value;
  emit access_text_changed();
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
