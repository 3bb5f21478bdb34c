// quit_key::QuitKey: Quit's key (Ctrl+Q, and the platform's own Quit sequence) from every window
// of the application, a modal sheet or message box open included. The main window's File › Quit
// carries the key for that window's menu; this filter on the application takes it in every other
// window (and in the main window while a modal sheet blocks its menu's shortcuts), before any item
// of the window sees it. Held keys repeat nothing: a repeated press is passed over, and kept from
// the menu's shortcut, so holding Ctrl+Q cannot also end the wait for a cancelled transfer.
//
// UI thread only. Installed on the QGuiApplication when made, removed when destroyed.
#pragma once

#include <QtCore/QObject>

#include <functional>
#include <string>

namespace korvel::quit_key {

class QuitKey : public QObject {
 public:
  // `quit` is given the title of the window the key was pressed in, for the log.
  explicit QuitKey(std::function<void(const std::string&)> quit);
  ~QuitKey() override;
  QuitKey(const QuitKey&) = delete;
  QuitKey& operator=(const QuitKey&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void(const std::string&)> quit_;
};

}  // namespace korvel::quit_key
