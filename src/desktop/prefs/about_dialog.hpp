// AboutDialog: the interface of the About window, the one channel between the About controller
// and the window.
//
// The controller writes the texts once, after creating the window, and `tool_rows` and `copied`
// each time it opens the window; the window only reads them. It raises its callbacks on the
// copy button (`copy_build`), the support link (`open_url` with `support_url`), "Licences…"
// (`open_licences`), the Preferences link of a tool row (`open_metadata_prefs`) and "Close"
// (`dismiss`). The window keeps no state of its own: the "Copied" caption shows while `copied`
// is true, and the controller's timer turns it off. The view is ui/about/AboutWindow.qml, 560
// wide and exactly as tall as its content; closing it from the title bar only hides it.
//
// Callbacks are signals; `on_<callback>(fn)` installs the one handler of a callback, replacing
// the handler installed before.
//
// UI thread only. The class is creatable from QML so that tests can drive a view with one.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <expected>
#include <memory>
#include <string>

#include "desktop/bridge/callback.hpp"
#include "desktop/bridge/property.hpp"
#include "desktop/bridge/record_model.hpp"
#include "desktop/bridge/records_prefs.hpp"

class QQmlEngine;
class QQuickWindow;

namespace korvel::prefs {

class AboutDialog : public QObject {
  Q_OBJECT
  QML_ELEMENT

  KORVEL_PROPERTY(QString, product_name, QStringLiteral("Korvel"));
  KORVEL_PROPERTY(QString, version);     // "2.1.1", shown as "Version 2.1.1"
  KORVEL_PROPERTY(QString, build_line);  // shown as "Build " + build_line
  KORVEL_PROPERTY(QString, copyright_holders);
  KORVEL_PROPERTY(QString, copyright_line);
  KORVEL_PROPERTY(QString, support_url);
  KORVEL_PROPERTY(QString, disclaimer);
  KORVEL_PROPERTY(bool, copied, false);
  // One row per external tool, in display order.
  Q_PROPERTY(korvel::bridge::RecordModel* tool_rows READ tool_rows_model CONSTANT)
  // The text of the "Built with" badge: the UI toolkit and the version of it that is running.
  Q_PROPERTY(QString toolkit_line READ toolkit_line CONSTANT)
  // The toolkit's web site, which a click on the badge opens (through `open_url`).
  Q_PROPERTY(QString toolkit_site READ toolkit_site CONSTANT)

 public:
  explicit AboutDialog(QObject* parent = nullptr);
  ~AboutDialog() override;

  // Creates the interface and its view in `engine`, hidden. The error is the toolkit's when the
  // view cannot be made.
  static std::expected<std::unique_ptr<AboutDialog>, std::string> create(QQmlEngine& engine);

  // The toolkit window of the view (none for an interface made without one): shown, hidden and
  // centred by the controller.
  QQuickWindow* window() const { return window_; }

  bridge::ListModel<bridge::ToolRow>& tool_rows() { return tool_rows_; }
  bridge::RecordModel* tool_rows_model() { return &tool_rows_; }
  void set_tool_rows(QList<bridge::ToolRow> rows) { tool_rows_.replace_all(std::move(rows)); }

  static QString toolkit_line();
  static QString toolkit_site() { return QStringLiteral("https://www.qt.io/"); }

  // Puts `text` on the system clipboard as plain text (the controller's copy of the build line).
  static void copy_to_clipboard(const QString& text);

  KORVEL_CALLBACK(AboutDialog, copy_build)
  KORVEL_CALLBACK(AboutDialog, open_url, QString)
  KORVEL_CALLBACK(AboutDialog, open_licences)
  KORVEL_CALLBACK(AboutDialog, open_metadata_prefs)
  KORVEL_CALLBACK(AboutDialog, dismiss)

 private:
  bridge::ListModel<bridge::ToolRow> tool_rows_;
  QQuickWindow* window_ = nullptr;  // owned by this object
};

}  // namespace korvel::prefs
