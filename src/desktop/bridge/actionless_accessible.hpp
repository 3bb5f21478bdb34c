// ActionlessAccessible: the accessible interface of an ActionlessItem (its role, name and
// description, a value text, the selection state of a selectable row, and neither an action nor
// a value interface). Items that derive from ActionlessItem and expose more (the star rating's
// five star images) derive their interface from this one.
//
// UI thread only; assistive technology reads the interface on the UI thread.
#pragma once

#include <QtGui/QAccessible>

#include "desktop/bridge/actionless_item.hpp"
#include "desktop/bridge/item_accessible.hpp"

namespace korvel::bridge {

class ActionlessAccessible : public ItemAccessible {
 public:
  explicit ActionlessAccessible(ActionlessItem* item) : ItemAccessible(item) {}

  ActionlessItem* item() const { return static_cast<ActionlessItem*>(object()); }

  QAccessible::State state() const override;
  // The item's `access_text` is told as its value text.
  QString text(QAccessible::Text t) const override;
  // Neither an action interface nor a value interface: a bridge offers Increase and Decrease for
  // any item with a value interface.
  void* interface_cast(QAccessible::InterfaceType) override { return nullptr; }
};

}  // namespace korvel::bridge
