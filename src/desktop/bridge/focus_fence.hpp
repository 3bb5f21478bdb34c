// FocusFence: keeps Tab and Shift+Tab inside its parent item while it is shown (a sheet over a
// window's page). Qt Quick's focus chain runs through the whole window, so without it Tab walks
// on to the controls under the sheet's backdrop. While the fence is visible and enabled, a Tab
// or Shift+Tab pressed anywhere in its window moves the focus to the next (or previous) item of
// the window's focus chain that lies inside the parent, wrapping around; with no such item the
// key does nothing. Of several fences shown at once, the one made last (the sheet on top) acts.
//
// UI thread only, like every item. It watches its window's key presses through an event filter,
// installed while it is shown in a window.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtCore/QPointer>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

namespace korvel::bridge {

class FocusFence : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT

 public:
  explicit FocusFence(QQuickItem* parent = nullptr);
  ~FocusFence() override;

  // Moves the focus to the next (`forward`) or previous item of the chain inside the parent;
  // false when the parent holds none.
  Q_INVOKABLE bool step(bool forward);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void itemChange(ItemChange change, const ItemChangeData& data) override;

 private:
  void watch();
  bool inside(const QQuickItem* item) const;

  QPointer<QQuickWindow> watched_;
};

}  // namespace korvel::bridge
