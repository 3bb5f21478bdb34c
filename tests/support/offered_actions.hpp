// What assistive technology is offered on an accessible element, as the platform bridges (AT-SPI,
// UI Automation, NSAccessibility) offer it: the action interface's names, then Increase and
// Decrease for an element with a value interface unless already listed; and an action run as a
// bridge runs it. Also a walk over a window's accessible tree that reports what a screen reader
// would meet wrongly there: an action listed twice, a button without a name, a clickable element
// (button, check box, radio button, combo box, menu item, tab, link) whose actions are not
// exactly the press (one the pointer alone operates, an ActionlessItem, offers none), an Increase
// or Decrease with nothing between the minimum and the maximum, and a slider whose Increase or
// Decrease leaves its value where it was.
//
// UI thread only (the accessible interfaces are read and acted on there).
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>
#include <QtGui/QAccessible>
#include <QtGui/QWindow>

#include <functional>

namespace korvel::test {

inline QStringList offered_actions(QAccessibleInterface* iface) {
  if (!iface) return {};
  QAccessibleActionInterface* actions = iface->actionInterface();
  QStringList out = actions ? actions->actionNames() : QStringList();
  if (iface->valueInterface()) {
    for (const QString& step : {QAccessibleActionInterface::increaseAction(),
                                QAccessibleActionInterface::decreaseAction()}) {
      if (!out.contains(step)) out.append(step);
    }
  }
  return out;
}

// Runs `name` through the action interface when it lists the name; else an Increase or Decrease
// moves the value by its step (a tenth of its range without one), as the bridges do. False when
// the element offers no such action.
inline bool run_offered_action(QAccessibleInterface* iface, const QString& name) {
  if (!iface) return false;
  QAccessibleActionInterface* actions = iface->actionInterface();
  if (actions && actions->actionNames().contains(name)) {
    actions->doAction(name);
    return true;
  }
  const bool up = name == QAccessibleActionInterface::increaseAction();
  if (!up && name != QAccessibleActionInterface::decreaseAction()) return false;
  QAccessibleValueInterface* v = iface->valueInterface();
  if (!v) return false;
  bool ok = false;
  double step = v->minimumStepSize().toDouble(&ok);
  if (!ok || qFuzzyIsNull(step)) {
    bool min_ok = false;
    bool max_ok = false;
    step = (v->maximumValue().toDouble(&max_ok) - v->minimumValue().toDouble(&min_ok)) / 10;
    if (!min_ok || !max_ok || qFuzzyIsNull(step)) return true;
  }
  const double now = v->currentValue().toDouble(&ok);
  if (ok) v->setCurrentValue(up ? now + step : now - step);
  return true;
}

// Every element under `root`, depth first (the root included).
inline void walk_accessible(QAccessibleInterface* root,
                            const std::function<void(QAccessibleInterface*)>& visit,
                            int depth = 0) {
  if (!root || depth > 200) return;
  visit(root);
  for (int i = 0; i < root->childCount(); ++i) walk_accessible(root->child(i), visit, depth + 1);
}

// The roles of the elements that a click operates.
inline bool clickable_role(QAccessible::Role role) {
  switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::MenuItem:
    case QAccessible::PageTab:
    case QAccessible::Link:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
      return true;
    default:
      return false;
  }
}

inline QString describe_accessible(QAccessibleInterface* iface) {
  return QStringLiteral("role 0x%1 \"%2\"")
      .arg(static_cast<int>(iface->role()), 0, 16)
      .arg(iface->text(QAccessible::Name));
}

// What a screen reader meets wrongly in the window: one line per fault. A slider's Increase and
// Decrease are run (each where the value is not at that end; the other one brings it back),
// with `settle` run after each so that owners that answer later have answered.
inline QStringList accessibility_faults(QWindow* window, const std::function<void()>& settle) {
  QStringList faults;
  std::vector<QAccessibleInterface*> sliders;
  walk_accessible(QAccessible::queryAccessibleInterface(window), [&](QAccessibleInterface* iface) {
    const QStringList actions = offered_actions(iface);
    for (const QString& name : actions) {
      if (actions.count(name) > 1) {
        faults << describe_accessible(iface) + QStringLiteral(" lists ") + name +
                      " twice: " + actions.join(QLatin1Char(','));
        break;
      }
    }
    if (iface->role() == QAccessible::Button && iface->text(QAccessible::Name).isEmpty())
      faults << describe_accessible(iface) + QStringLiteral(": a button without a name");
    const bool pointer_only =
        iface->object() && iface->object()->inherits("korvel::bridge::ActionlessItem");
    if (clickable_role(iface->role()) && !pointer_only &&
        actions != QStringList{QAccessibleActionInterface::pressAction()})
      faults << describe_accessible(iface) + QStringLiteral(" offers [") +
                    actions.join(QLatin1Char(',')) + QStringLiteral("], not its press alone");
    if (actions.contains(QAccessibleActionInterface::increaseAction()) ||
        actions.contains(QAccessibleActionInterface::decreaseAction()))
      sliders.push_back(iface);
  });
  for (QAccessibleInterface* iface : sliders) {
    QAccessibleValueInterface* v = iface->valueInterface();
    if (!v) {
      faults << describe_accessible(iface) + QStringLiteral(": Increase without a value");
      continue;
    }
    bool max_ok = false;
    bool min_ok = false;
    const double max = v->maximumValue().toDouble(&max_ok);
    const double min = v->minimumValue().toDouble(&min_ok);
    if (max_ok && min_ok && max <= min) {
      faults << describe_accessible(iface) + QStringLiteral(": Increase and Decrease from ") +
                    QString::number(min) + QStringLiteral(" to ") + QString::number(max);
      continue;
    }
    // The stars ask for a rating that shows once the file's sidecar holds it, which the stand-in
    // files here never do: the bus test steps them on real photos.
    if (iface->object() && iface->object()->inherits("korvel::bridge::StarsView")) continue;
    for (const QString& name : {QAccessibleActionInterface::increaseAction(),
                                QAccessibleActionInterface::decreaseAction()}) {
      bool ok = false;
      const double before = v->currentValue().toDouble(&ok);
      if (!ok) {
        faults << describe_accessible(iface) + QStringLiteral(": ") + name +
                      QStringLiteral(" on a value that is not a number");
        continue;
      }
      const bool up = name == QAccessibleActionInterface::increaseAction();
      if (up ? (max_ok && before >= max) : (min_ok && before <= min)) continue;
      run_offered_action(iface, name);
      settle();
      if (v->currentValue().toDouble() == before)
        faults << describe_accessible(iface) + QStringLiteral(": ") + name +
                      QStringLiteral(" leaves the value at ") + QString::number(before);
    }
  }
  return faults;
}

}  // namespace korvel::test
