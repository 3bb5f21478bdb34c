#include "desktop/bridge/item_accessible.hpp"

#include <QtGui/QAccessible>
#include <QtQuick/QQuickWindow>

namespace korvel::bridge {
namespace {

// The item's `Accessible` attached object, or null when none was made. It is one of the item's
// children; looking it up there neither makes one nor goes through the item's QML context, which
// is gone while an item's parent is destroyed and its children are hidden (Qt asks the hidden
// children's roles then).
const QObject* attached_object(const QQuickItem* item) {
  if (!item) return nullptr;
  for (const QObject* c : item->children()) {
    // A child being destroyed with its parent is a null entry of the list by then.
    if (c && c->inherits("QQuickAccessibleAttached")) return c;
  }
  return nullptr;
}

// A property of the attached object (`role`, `name`, `checkable`…); invalid without one.
QVariant attached(const QQuickItem* item, const char* property) {
  const QObject* a = attached_object(item);
  return a ? a->property(property) : QVariant();
}

// Whether the item is a node of Qt Quick's accessibility tree: it has `Accessible` attached
// properties (Qt Quick gives an interface to other items too) and is not set ignored. An item
// that is not is looked through: its children are its parent's.
bool in_tree(const QQuickItem* item) {
  const QObject* a = attached_object(item);
  return a && !a->property("ignored").toBool();
}

void collect_children(const QQuickItem* item, QList<QQuickItem*>& out) {
  for (QQuickItem* child : item->childItems()) {
    if (!child->isVisible()) continue;
    if (in_tree(child) && QAccessible::queryAccessibleInterface(child)) {
      out.append(child);
    } else {
      collect_children(child, out);
    }
  }
}

}  // namespace

int attached_role(const QQuickItem* item) {
  bool ok = false;
  const int role = attached(item, "role").toInt(&ok);
  return ok ? role : QAccessible::NoRole;
}

QString attached_name(const QQuickItem* item) {
  return attached(item, "name").toString();
}

QString attached_description(const QQuickItem* item) {
  return attached(item, "description").toString();
}

QWindow* ItemAccessible::window() const {
  return quick_item() ? quick_item()->window() : nullptr;
}

QAccessibleInterface* ItemAccessible::parent() const {
  if (!quick_item()) return nullptr;
  for (QQuickItem* p = quick_item()->parentItem(); p; p = p->parentItem()) {
    if (!in_tree(p)) continue;
    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(p)) return iface;
  }
  return quick_item()->window() ? QAccessible::queryAccessibleInterface(quick_item()->window())
                                : nullptr;
}

QAccessibleInterface* ItemAccessible::child(int index) const {
  const QList<QQuickItem*> kids = children();
  return index >= 0 && index < kids.size() ? QAccessible::queryAccessibleInterface(kids[index])
                                           : nullptr;
}

int ItemAccessible::childCount() const {
  return static_cast<int>(children().size());
}

int ItemAccessible::indexOfChild(const QAccessibleInterface* iface) const {
  if (!iface) return -1;
  return static_cast<int>(children().indexOf(qobject_cast<QQuickItem*>(iface->object())));
}

QAccessibleInterface* ItemAccessible::childAt(int x, int y) const {
  for (QQuickItem* kid : children()) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(kid);
    if (iface && iface->rect().contains(x, y)) return iface;
  }
  return nullptr;
}

QString ItemAccessible::text(QAccessible::Text t) const {
  if (!quick_item()) return {};
  if (t == QAccessible::Name) return attached_name(quick_item());
  if (t == QAccessible::Description) return attached_description(quick_item());
  return {};
}

QAccessible::Role ItemAccessible::role() const {
  return quick_item() ? static_cast<QAccessible::Role>(attached_role(quick_item()))
                      : QAccessible::NoRole;
}

QAccessible::State ItemAccessible::state() const {
  QAccessible::State s;
  if (!quick_item()) return s;
  // Hidden with its window too, as Qt Quick's own elements are.
  const QQuickWindow* window = quick_item()->window();
  if (!quick_item()->isVisible() || !window || !window->isVisible()) s.invisible = true;
  if (!quick_item()->isEnabled()) s.disabled = true;
  if (attached(quick_item(), "checkable").toBool()) {
    s.checkable = true;
    s.checked = attached(quick_item(), "checked").toBool();
  }
  if (attached(quick_item(), "selectable").toBool()) {
    s.selectable = true;
    s.selected = attached(quick_item(), "selected").toBool();
  }
  return s;
}

QRect ItemAccessible::rect() const {
  const QQuickItem* item = quick_item();
  if (!item || !item->window()) return {};
  const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  const QPoint origin = item->window()->mapToGlobal(scene.topLeft().toPoint());
  return QRect(origin, scene.size().toSize());
}

QList<QQuickItem*> ItemAccessible::children() const {
  QList<QQuickItem*> out;
  if (quick_item()) collect_children(quick_item(), out);
  return out;
}

}  // namespace korvel::bridge
