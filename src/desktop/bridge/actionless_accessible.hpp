// ActionlessAccessible: the accessible interface of an ActionlessItem (its role, name and
// description, a value text, the selection state of a selectable row, a read-only value while the
// item has one, and no action interface). Items that derive from ActionlessItem and expose more
// (the star rating's five star images) derive their interface from this one.
//
// UI thread only; assistive technology reads the interface on the UI thread.
#pragma once

#include <QtGui/QAccessible>

#include "desktop/bridge/actionless_item.hpp"
#include "desktop/bridge/item_accessible.hpp"

namespace korvel::bridge {

class ActionlessAccessible : public ItemAccessible, public QAccessibleValueInterface {
 public:
  explicit ActionlessAccessible(ActionlessItem* item) : ItemAccessible(item) {}

  ActionlessItem* item() const { return static_cast<ActionlessItem*>(object()); }

  QAccessible::State state() const override;
  // The item's `access_text` is told as its value text.
  QString text(QAccessible::Text t) const override;
  // A value interface only while the item has a value; never an action interface.
  void* interface_cast(QAccessible::InterfaceType type) override;

  QVariant currentValue() const override;
  // The value belongs to the item's owner; assistive technology cannot change it.
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override;
  QVariant minimumValue() const override;
  QVariant minimumStepSize() const override { return {}; }
};

}  // namespace korvel::bridge
