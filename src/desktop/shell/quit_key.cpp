#include "desktop/shell/quit_key.hpp"

#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QKeySequence>
#include <QtGui/QWindow>

namespace korvel::quit_key {

QuitKey::QuitKey(std::function<void(const std::string&)> quit) : quit_(std::move(quit)) {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

QuitKey::~QuitKey() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

namespace {

bool is_quit(const QKeyEvent& key) {
  return key.matches(QKeySequence::Quit) ||
         QKeySequence(key.keyCombination()) == QKeySequence(Qt::CTRL | Qt::Key_Q);
}

}  // namespace

bool QuitKey::eventFilter(QObject* watched, QEvent* event) {
  // A repeat is offered to the focus object first as a shortcut override: taken here, it reaches
  // no shortcut (the main window's File › Quit fires from every window, repeats too) and comes
  // back as the press below, which passes it over.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (!key->isAutoRepeat() || !is_quit(*key)) return false;
    key->accept();
    return true;
  }
  // Only the press sent to a window: the same event is then sent on to its items, which would
  // come here again.
  if (event->type() != QEvent::KeyPress || !watched->isWindowType()) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (!is_quit(*key)) return false;
  key->accept();
  if (!key->isAutoRepeat() && quit_) {
    auto* window = qobject_cast<QWindow*>(watched);
    const QString title = window ? window->title() : QString();
    quit_(title.isEmpty() ? std::string("a window") : title.toStdString());
  }
  return true;
}

}  // namespace korvel::quit_key
