// AppWindow: the main window's interface. The controllers change the window only through these
// properties and react to it only through its callbacks; the view (ui/main/MainWindow.qml) holds
// layout, menus and looks. UI thread only; other threads post through as_weak().
//
// Callbacks are signals. `on_<callback>(fn)` installs the one handler of a callback, replacing the
// handler installed before; a callback without a handler does nothing.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>
#include <memory>

#include "desktop/bridge/callback.hpp"
#include "desktop/bridge/property.hpp"
#include "desktop/bridge/record_model.hpp"
#include "desktop/bridge/records_sheet.hpp"

class QQmlEngine;
class QQuickWindow;

namespace korvel::app {

class AppWindow : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("created by the start-up")

  KORVEL_PROPERTY(int, active_tab, -1);
  KORVEL_PROPERTY(QString, banner_text);
  KORVEL_PROPERTY(QString, status_text, QStringLiteral("No project open"));
  // Changed by the view as well (the sidebar's "Sort:" control); its notification is not the
  // favorites_sort_changed callback, which the view raises after writing the property.
  Q_PROPERTY(
      int favorites_sort READ favorites_sort WRITE set_favorites_sort NOTIFY favorites_sort_written)
  Q_PROPERTY(korvel::bridge::RecordModel* favorites READ favorites_model CONSTANT)
  Q_PROPERTY(korvel::bridge::RecordModel* tabs READ tabs_model CONSTANT)

 public:
  explicit AppWindow(QObject* parent = nullptr);
  ~AppWindow() override;

  // Creates the interface and its view in `engine`, hidden. Nothing when the view cannot be made
  // (the error is logged).
  static std::unique_ptr<AppWindow> create(QQmlEngine& engine);

  int favorites_sort() const { return favorites_sort_; }
  void set_favorites_sort(int v) {
    if (v == favorites_sort_) return;
    favorites_sort_ = v;
    emit favorites_sort_written();
  }
  void set_favorites(QList<bridge::FavoriteInfo> rows) { favorites_.replace_all(std::move(rows)); }
  void set_tabs(QList<bridge::TabInfo> rows) { tabs_.replace_all(std::move(rows)); }
  bridge::RecordModel* favorites_model() { return &favorites_; }
  bridge::RecordModel* tabs_model() { return &tabs_; }
  const bridge::ListModel<bridge::TabInfo>& tabs() const { return tabs_; }

  // The toolkit window of the view: parent of dialogs, reference for centring.
  QQuickWindow* window() const { return window_; }
  QPointer<AppWindow> as_weak() { return QPointer<AppWindow>(this); }
  // Shows the window, runs the event loop until it is quit, hides the window. Returns the loop's
  // exit code.
  int run();

  // Closing the window (its close box, the window manager's close request) is File › Quit: the
  // close is refused and `quit` is raised, so the application ends through its quit path even
  // while another of its windows is open, instead of running on with no menu to quit from.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // True while `quit` is raised for a close of the window rather than File › Quit (for the log).
  bool closing() const { return closing_; }

  KORVEL_CALLBACK(AppWindow, add_favorite)
  KORVEL_CALLBACK(AppWindow, close_tab, int)
  KORVEL_CALLBACK(AppWindow, export_resolve)
  KORVEL_CALLBACK(AppWindow, favorites_sort_changed)
  KORVEL_CALLBACK(AppWindow, open_about)
  KORVEL_CALLBACK(AppWindow, open_favorite, int)
  KORVEL_CALLBACK(AppWindow, open_folder)
  KORVEL_CALLBACK(AppWindow, open_ingest)
  KORVEL_CALLBACK(AppWindow, open_preferences, int)
  KORVEL_CALLBACK(AppWindow, quit)
  KORVEL_CALLBACK(AppWindow, remove_favorite, int)
  KORVEL_CALLBACK(AppWindow, reveal_tab, int)
  KORVEL_CALLBACK(AppWindow, rotate_current, int)
  KORVEL_CALLBACK(AppWindow, select_all, bool)
  KORVEL_CALLBACK(AppWindow, select_tab, int)

 signals:
  void favorites_sort_written();

 private:
  int favorites_sort_ = 0;
  bool closing_ = false;
  bridge::ListModel<bridge::FavoriteInfo> favorites_;
  bridge::ListModel<bridge::TabInfo> tabs_;
  QQuickWindow* window_ = nullptr;  // owned by this object (child)
};

}  // namespace korvel::app
