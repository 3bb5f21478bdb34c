#include "desktop/bridge/focus_fence.hpp"

#include <QtGui/QKeyEvent>

namespace korvel::bridge {

FocusFence::FocusFence(QQuickItem* parent) : QQuickItem(parent) {
  connect(this, &QQuickItem::enabledChanged, this, &FocusFence::watch);
}

FocusFence::~FocusFence() {
  if (watched_) watched_->removeEventFilter(this);
}

void FocusFence::itemChange(ItemChange change, const ItemChangeData& data) {
  QQuickItem::itemChange(change, data);
  if (change == ItemSceneChange || change == ItemVisibleHasChanged) watch();
}

// The filter is installed while the fence is shown in a window; a filter installed later is
// asked first, so the fence made last answers.
void FocusFence::watch() {
  QQuickWindow* want = isVisible() && isEnabled() ? window() : nullptr;
  if (want == watched_) return;
  if (watched_) watched_->removeEventFilter(this);
  watched_ = want;
  if (watched_) watched_->installEventFilter(this);
}

bool FocusFence::inside(const QQuickItem* item) const {
  const QQuickItem* scope = parentItem();
  for (const QQuickItem* p = item; p && scope; p = p->parentItem()) {
    if (p == scope) return true;
  }
  return false;
}

bool FocusFence::step(bool forward) {
  QQuickWindow* w = window();
  if (!w || !parentItem()) return false;
  QQuickItem* start = w->activeFocusItem() ? w->activeFocusItem() : parentItem();
  QQuickItem* it = start;
  // The chain is a ring; a bound guards against one that never comes back to its start.
  for (int i = 0; i < 10000; ++i) {
    it = it->nextItemInFocusChain(forward);
    if (!it || it == start) break;
    if (inside(it) && it != parentItem() && it->isVisible() && it->isEnabled()) {
      it->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
  }
  return false;
}

bool FocusFence::eventFilter(QObject* watched, QEvent* event) {
  if (watched != watched_ || event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if ((key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0)
    return false;
  const bool back = key->key() == Qt::Key_Backtab ||
                    (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier) != 0);
  if (key->key() != Qt::Key_Tab && !back) return false;
  step(!back);
  return true;
}

}  // namespace korvel::bridge
