// LicencesWindow: the interface of the licences window, the one channel between the About
// controller and the window that lists the open-source notices.
//
// The controller writes every property; the window reads them and keeps no selection, filter or
// flag of its own. `search_text` and `selected_id` are read back: the search field writes the
// user's text into `search_text` first and then raises `search_edited` with it, unchanged; a
// list row raises `select` with its entry's id and is highlighted only once the controller has
// written `selected_id`. The detail pane shows `detail_name`, then only those of its optional
// parts whose condition holds: the description while `detail_description` is not empty; for an
// ordinary entry (`detail_kind` 0) the first chips row (at most 8 chips, then "+{n} more" while
// `hidden_chip_count` > 0) or, once `all_chips_shown`, the scrolling view of every chip; for the
// UI toolkit's own entry (`detail_kind` 1) its licence card and the note on its other licences;
// the licence text; and the note caption while `detail_note` is not empty.
//
// The three toolkit texts start with the toolkit's terms as this build uses them (Qt under the
// LGPL, dynamically linked); the controller may set them once at creation.
//
// The view is ui/about/LicencesWindow.qml, fixed at 960 × 680; closing it from the title bar
// only hides it. In QML the interface type is named LicencesWindowApi, since the view's own
// file takes the name LicencesWindow.
//
// Callbacks are signals; `on_<callback>(fn)` installs the one handler of a callback, replacing
// the handler installed before.
//
// UI thread only. The class is creatable from QML so that tests can drive a view with one.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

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

class LicencesWindow : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(LicencesWindowApi)

  KORVEL_PROPERTY(QString, search_text);
  // The listed entries, already filtered, in display order.
  Q_PROPERTY(korvel::bridge::RecordModel* items READ items_model CONSTANT)
  KORVEL_PROPERTY(QString, selected_id);
  KORVEL_PROPERTY(int, detail_kind, 0);  // 1 for the UI toolkit's own entry, else 0
  KORVEL_PROPERTY(QString, detail_name);
  KORVEL_PROPERTY(QString, detail_description);
  KORVEL_PROPERTY(QStringList, chips);
  KORVEL_PROPERTY(int, hidden_chip_count, 0);
  KORVEL_PROPERTY(bool, all_chips_shown, false);
  KORVEL_PROPERTY(QString, licence_text);
  KORVEL_PROPERTY(QString, detail_note);
  KORVEL_PROPERTY(QString, toolkit_licence_name, QString::fromUtf8(kToolkitLicenceName));
  KORVEL_PROPERTY(QString, toolkit_licence_note, QString::fromUtf8(kToolkitLicenceNote));
  // Host and path of the toolkit's terms page, without a scheme.
  KORVEL_PROPERTY(QString, toolkit_terms_link, QString::fromUtf8(kToolkitTermsLink));

 public:
  static constexpr const char* kToolkitLicenceName = "GNU LGPL v3 (LGPL-3.0-only)";
  static constexpr const char* kToolkitLicenceNote =
      "Korvel links the Qt libraries dynamically and does not change them, so you may replace "
      "them with your own build of Qt of the same version. Qt's source code is available from "
      "The Qt Company and from Debian.";
  static constexpr const char* kToolkitTermsLink =
      "www.qt.io/licensing/open-source-lgpl-obligations";

  explicit LicencesWindow(QObject* parent = nullptr);
  ~LicencesWindow() override;

  // Creates the interface and its view in `engine`, hidden. The error is the toolkit's when the
  // view cannot be made.
  static std::expected<std::unique_ptr<LicencesWindow>, std::string> create(QQmlEngine& engine);

  // The toolkit window of the view (none for an interface made without one): shown, hidden and
  // centred by the controller, parent of the save dialog of the notices.
  QQuickWindow* window() const { return window_; }

  bridge::ListModel<bridge::LicenceItem>& items() { return items_; }
  bridge::RecordModel* items_model() { return &items_; }
  void set_items(QList<bridge::LicenceItem> rows) { items_.replace_all(std::move(rows)); }

  KORVEL_CALLBACK(LicencesWindow, search_edited, QString)
  KORVEL_CALLBACK(LicencesWindow, select, QString)
  KORVEL_CALLBACK(LicencesWindow, show_all_chips)
  KORVEL_CALLBACK(LicencesWindow, open_url, QString)
  KORVEL_CALLBACK(LicencesWindow, save_notices)
  KORVEL_CALLBACK(LicencesWindow, dismiss)

 private:
  bridge::ListModel<bridge::LicenceItem> items_;
  QQuickWindow* window_ = nullptr;  // owned by this object
};

}  // namespace korvel::prefs
