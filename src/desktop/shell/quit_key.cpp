#include "desktop/shell/quit_key.hpp"

#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QKeySequence>

namespace korvel::quit_key {

QuitKey::QuitKey(std::function<void()> quit) : quit_(std::move(quit)) {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

QuitKey::~QuitKey() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool QuitKey::eventFilter(QObject* watched, QEvent* event) {
  // Only the press sent to a window: the same event is then sent on to its items, which would
  // come here again.
  if (event->type() != QEvent::KeyPress || !watched->isWindowType()) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const bool quit = key->matches(QKeySequence::Quit) ||
                    QKeySequence(key->keyCombination()) == QKeySequence(Qt::CTRL | Qt::Key_Q);
  if (!quit) return false;
  key->accept();
  if (!key->isAutoRepeat() && quit_) quit_();
  return true;
}

}  // namespace korvel::quit_key
