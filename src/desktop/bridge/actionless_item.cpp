#include "desktop/bridge/actionless_item.hpp"

#include <QtGui/QAccessible>
#include <QtGui/QAccessibleObject>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlProperty>
#include <QtQuick/QQuickWindow>

namespace korvel::bridge {
namespace {

// The accessible interfaces of the visible descendants that have one, nearest first: the same
// children Qt Quick gives an accessible item (descendants without an interface are looked
// through).
void collect_children(const QQuickItem* item, QList<QQuickItem*>& out) {
  for (QQuickItem* child : item->childItems()) {
    if (!child->isVisible()) continue;
    if (QAccessible::queryAccessibleInterface(child)) {
      out.append(child);
    } else {
      collect_children(child, out);
    }
  }
}

class ActionlessAccessible final : public QAccessibleObject, public QAccessibleValueInterface {
 public:
  explicit ActionlessAccessible(ActionlessItem* item) : QAccessibleObject(item) {}

  ActionlessItem* item() const { return static_cast<ActionlessItem*>(object()); }

  QWindow* window() const override { return item() ? item()->window() : nullptr; }

  QAccessibleInterface* parent() const override {
    if (!item()) return nullptr;
    for (QQuickItem* p = item()->parentItem(); p; p = p->parentItem()) {
      if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(p)) return iface;
    }
    return item()->window() ? QAccessible::queryAccessibleInterface(item()->window()) : nullptr;
  }
  QAccessibleInterface* child(int index) const override {
    const QList<QQuickItem*> kids = children();
    return index >= 0 && index < kids.size() ? QAccessible::queryAccessibleInterface(kids[index])
                                             : nullptr;
  }
  int childCount() const override { return static_cast<int>(children().size()); }
  int indexOfChild(const QAccessibleInterface* iface) const override {
    if (!iface) return -1;
    return static_cast<int>(children().indexOf(qobject_cast<QQuickItem*>(iface->object())));
  }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int x, int y) const override {
    for (QQuickItem* kid : children()) {
      QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(kid);
      if (iface && iface->rect().contains(x, y)) return iface;
    }
    return nullptr;
  }

  QString text(QAccessible::Text t) const override {
    if (!item()) return {};
    if (t == QAccessible::Name) return item()->attached_name();
    if (t == QAccessible::Description) return item()->attached_description();
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}
  QAccessible::Role role() const override {
    return item() ? static_cast<QAccessible::Role>(item()->attached_role()) : QAccessible::NoRole;
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!item()) return s;
    if (!item()->isVisible()) s.invisible = true;
    if (!item()->isEnabled()) s.disabled = true;
    return s;
  }
  QRect rect() const override {
    if (!item() || !item()->window()) return {};
    const QRectF scene = item()->mapRectToScene(QRectF(0, 0, item()->width(), item()->height()));
    const QPoint origin = item()->window()->mapToGlobal(scene.topLeft().toPoint());
    return QRect(origin, scene.size().toSize());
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

 private:
  QList<QQuickItem*> children() const {
    QList<QQuickItem*> out;
    if (item()) collect_children(item(), out);
    return out;
  }
};

QAccessibleInterface* actionless_factory(const QString&, QObject* object) {
  if (auto* item = qobject_cast<ActionlessItem*>(object)) return new ActionlessAccessible(item);
  return nullptr;
}

}  // namespace

ActionlessItem::ActionlessItem(QQuickItem* parent) : QQuickItem(parent) {
  // Installed when the first such item exists, after Qt Quick has installed its own factory:
  // factories installed later are asked first, so these items never get Qt Quick's interface.
  static const bool installed = [] {
    QAccessible::installFactory(&actionless_factory);
    return true;
  }();
  (void)installed;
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

QVariant ActionlessItem::attached(const char* property) const {
  QQmlContext* context = qmlContext(this);
  if (!context) return {};
  const QQmlProperty p(const_cast<ActionlessItem*>(this), QString::fromLatin1(property), context);
  return p.isValid() ? p.read() : QVariant();
}

int ActionlessItem::attached_role() const {
  bool ok = false;
  const int role = attached("Accessible.role").toInt(&ok);
  return ok ? role : QAccessible::NoRole;
}

QString ActionlessItem::attached_name() const {
  return attached("Accessible.name").toString();
}

QString ActionlessItem::attached_description() const {
  return attached("Accessible.description").toString();
}

}  // namespace korvel::bridge
