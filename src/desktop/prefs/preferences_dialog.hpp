// PreferencesDialog: the interface of the Preferences window, the one channel between the
// Preferences controller and the window's pages.
//
// The controller writes every page's values into these root properties, reads them back to build
// a Settings value, and handles every callback; the pages bind the properties, write the ones the
// user edits and then raise `changed`. The window decides nothing about settings: `dirty`, for
// example, is written by the controller only. A page exists only while its tab is current, so
// whatever must survive a tab switch lives here. The view is ui/prefs/PreferencesWindow.qml,
// fixed at 1040 × 780.
//
// Computed properties (`current_tab_title`, `page_height`, `checksums_required`, `cell_lines`)
// are read-only. An int that stands for a settings enumeration holds the value's position in the
// enumeration's declaration order.
//
// Callbacks are signals; `on_<callback>(fn)` installs the one handler of a callback, replacing
// the handler installed before. The two callbacks with a result (`preview_line`, `insert_token`)
// return the empty string until a handler is installed.
//
// UI thread only. The class is creatable from QML so that tests can drive a view with one.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "desktop/bridge/callback.hpp"
#include "desktop/bridge/handler.hpp"
#include "desktop/bridge/property.hpp"
#include "desktop/bridge/record_model.hpp"
#include "desktop/bridge/records_prefs.hpp"

class QQmlEngine;
class QQuickWindow;

namespace korvel::prefs {

class PreferencesDialog : public QObject {
  Q_OBJECT
  QML_ELEMENT

  // Frame.
  KORVEL_PROPERTY(int, current_tab, 0);  // 0 General … 7 Color Profiles
  KORVEL_PROPERTY(bool, dirty, false);   // written by the controller only
  KORVEL_PROPERTY(bool, account_sheet_open, false);
  Q_PROPERTY(QStringList tab_labels READ tab_labels CONSTANT)
  Q_PROPERTY(QStringList tab_titles READ tab_titles CONSTANT)
  // Icon names of the icon provider, one per tab.
  Q_PROPERTY(QStringList tab_icons READ tab_icons CONSTANT)
  Q_PROPERTY(QString current_tab_title READ current_tab_title NOTIFY current_tab_changed)
  Q_PROPERTY(qreal page_height READ page_height CONSTANT)

  // General (tab 0).
  KORVEL_PROPERTY(int, startup, 0);     // Nothing, OpenFolder, Ingest, RestoreSession
  KORVEL_PROPERTY(int, on_mount, 0);    // Nothing, Ingest
  KORVEL_PROPERTY(int, appearance, 0);  // System, Light, Dark
  KORVEL_PROPERTY(bool, notify_finished, false);
  KORVEL_PROPERTY(bool, notify_auto_hide, false);
  KORVEL_PROPERTY(bool, auto_source, false);
  KORVEL_PROPERTY(QString, source_names);
  KORVEL_PROPERTY(bool, unmount_after, false);
  KORVEL_PROPERTY(int, volume_double_click, 0);  // FileManager, ContactSheet, Source
  KORVEL_PROPERTY(bool, remember_dests, false);
  KORVEL_PROPERTY(bool, has_suppressed_alerts, false);  // read-only for the page

  // Templates (tab 1). Row k of `media_templates` is media kind k (0 photos, 1 video, 2 audio);
  // `edited_template` is the selected kind's template as the user edits it, shared with the
  // page's template widgets; only the page's selection step writes `template_kind`.
  Q_PROPERTY(korvel::bridge::RecordModel* media_templates READ media_templates_model CONSTANT)
  KORVEL_PROPERTY(korvel::bridge::MediaTemplateData, edited_template);
  KORVEL_PROPERTY(int, template_kind, 0);
  KORVEL_PROPERTY(QString, template_sample_project);

  // Transfers (tab 2).
  KORVEL_PROPERTY(bool, move_same_volume, false);
  KORVEL_PROPERTY(bool, checksums, false);
  KORVEL_PROPERTY(bool, include_logs, false);
  KORVEL_PROPERTY(int, log_format, 0);  // AscMhl, Csv
  KORVEL_PROPERTY(bool, override_verification, false);
  KORVEL_PROPERTY(int, override_mode, 2);  // Transfer, Source, SourceAndDestination
  KORVEL_PROPERTY(QString, override_names);
  KORVEL_PROPERTY(int, verification, 2);  // Transfer, Source, SourceAndDestination
  // True while the verification or ASC MHL logs need checksums.
  Q_PROPERTY(bool checksums_required READ checksums_required NOTIFY checksums_required_changed)

  // Cloud (tab 3).
  Q_PROPERTY(QStringList cloud_providers READ cloud_providers CONSTANT)
  KORVEL_PROPERTY(int, selected_provider, 0);
  KORVEL_PROPERTY(int, selected_account, -1);  // -1 for none
  Q_PROPERTY(korvel::bridge::RecordModel* cloud_rows READ cloud_rows_model CONSTANT)
  KORVEL_PROPERTY(bool, include_xmp, true);
  KORVEL_PROPERTY(QString, key_store_name, QStringLiteral("system keyring"));

  // Account sheet. `account_secret` is emptied whenever `account_sheet_open` turns false.
  KORVEL_PROPERTY(bool, account_editing, false);
  KORVEL_PROPERTY(QString, account_label);
  KORVEL_PROPERTY(QString, account_address);
  KORVEL_PROPERTY(QString, account_bucket);
  KORVEL_PROPERTY(QString, account_path);
  KORVEL_PROPERTY(QString, account_key_id);
  KORVEL_PROPERTY(QString, account_secret);
  KORVEL_PROPERTY(QString, account_error);
  KORVEL_PROPERTY(QString, key_id_label, QStringLiteral("Key ID"));
  KORVEL_PROPERTY(QString, secret_label, QStringLiteral("Application key"));
  KORVEL_PROPERTY(QString, secret_name, QStringLiteral("application key"));
  KORVEL_PROPERTY(QString, secret_placeholder, QStringLiteral("Secret application key"));

  // Metadata (tab 4).
  KORVEL_PROPERTY(QString, template_summary);
  KORVEL_PROPERTY(QString, history_summary);
  KORVEL_PROPERTY(bool, has_history, false);
  KORVEL_PROPERTY(QString, exiftool_location);
  KORVEL_PROPERTY(QString, exiftool_version);

  // Contact sheet (tab 5). `cell_lines` is the number of caption lines, `cell_lines_index` + 1.
  KORVEL_PROPERTY(int, sheet_kind, 0);
  KORVEL_PROPERTY(int, cell_lines_index, 2);
  Q_PROPERTY(int cell_lines READ cell_lines NOTIFY cell_lines_index_changed)
  KORVEL_PROPERTY(QString, sheet_line1);
  KORVEL_PROPERTY(QString, sheet_line2);
  KORVEL_PROPERTY(QString, sheet_line3);
  KORVEL_PROPERTY(int, sheet_active_line, 1);
  Q_PROPERTY(korvel::bridge::RecordModel* sheet_tokens READ sheet_tokens_model CONSTANT)
  // Counts the installations of the `preview_line` handler, so that previews shown while a new
  // one is installed ask again.
  Q_PROPERTY(
      int preview_line_revision READ preview_line_revision NOTIFY preview_line_revision_changed)

  // Files and cache (tab 6).
  KORVEL_PROPERTY(bool, delete_to_bin, false);
  KORVEL_PROPERTY(int, extension_case, 0);  // Keep, Lower, Upper
  KORVEL_PROPERTY(QString, cache_location);
  KORVEL_PROPERTY(QString, cache_default_location);
  // Why the thumbnails are not in the chosen location this run (its drive is not there); empty
  // when they are.
  KORVEL_PROPERTY(QString, cache_location_note);
  KORVEL_PROPERTY(QString, cache_size_mb);
  KORVEL_PROPERTY(QString, cache_reserve_mb);
  KORVEL_PROPERTY(bool, cache_empty_on_exit, false);
  KORVEL_PROPERTY(bool, cache_expire, false);
  KORVEL_PROPERTY(QString, cache_expire_days);
  KORVEL_PROPERTY(QString, cache_status);
  KORVEL_PROPERTY(bool, cache_busy, false);
  KORVEL_PROPERTY(int, memory_percent, 0);
  KORVEL_PROPERTY(int, memory_total_mb, 0);
  KORVEL_PROPERTY(bool, sort_expire, false);
  KORVEL_PROPERTY(QString, sort_expire_days);
  KORVEL_PROPERTY(QString, sort_cache_status);
  KORVEL_PROPERTY(bool, sort_cache_busy, false);

  // Color Profiles (tab 7). The last entry of `profile_names` is "Other…".
  KORVEL_PROPERTY(QStringList, profile_names);
  KORVEL_PROPERTY(int, default_profile, 0);
  KORVEL_PROPERTY(QString, profile_message);
  KORVEL_PROPERTY(bool, manage_thumbnails, false);
  KORVEL_PROPERTY(bool, manage_previews, false);
  KORVEL_PROPERTY(bool, embed_in_jpegs, false);

 public:
  explicit PreferencesDialog(QObject* parent = nullptr);
  ~PreferencesDialog() override;

  // Creates the interface and its view in `engine`, hidden, with the General page built and the
  // keyboard focus on the window's focus scope. The error is the toolkit's when the view cannot
  // be made.
  static std::expected<std::unique_ptr<PreferencesDialog>, std::string> create(QQmlEngine& engine);

  // The toolkit window of the view (none for an interface made without one): shown, hidden and
  // centred by the controller, parent of its dialogs and alerts.
  QQuickWindow* window() const { return window_; }

  static QStringList tab_labels();
  static QStringList tab_titles();
  static QStringList tab_icons();
  static QStringList cloud_providers();
  // Row `current_tab` of the titles; empty for a tab outside 0..7.
  QString current_tab_title() const;
  static qreal page_height() { return 634; }
  bool checksums_required() const { return checksums_required_; }
  int cell_lines() const { return cell_lines_index() + 1; }

  bridge::ListModel<bridge::MediaTemplateData>& media_templates() { return media_templates_; }
  bridge::RecordModel* media_templates_model() { return &media_templates_; }
  void set_media_templates(QList<bridge::MediaTemplateData> rows) {
    media_templates_.replace_all(std::move(rows));
  }
  // Row `row` of the media templates; the empty template when there is no such row.
  Q_INVOKABLE korvel::bridge::MediaTemplateData media_template(int row) const;
  // Writes row `row`; a row outside the model, or a value that is not a template, changes
  // nothing.
  Q_INVOKABLE void set_media_template(int row, const QVariant& t);

  bridge::ListModel<bridge::CloudRow>& cloud_rows() { return cloud_rows_; }
  bridge::RecordModel* cloud_rows_model() { return &cloud_rows_; }
  void set_cloud_rows(QList<bridge::CloudRow> rows) { cloud_rows_.replace_all(std::move(rows)); }
  bridge::ListModel<bridge::TokenInfo>& sheet_tokens() { return sheet_tokens_; }
  bridge::RecordModel* sheet_tokens_model() { return &sheet_tokens_; }
  void set_sheet_tokens(QList<bridge::TokenInfo> rows) {
    sheet_tokens_.replace_all(std::move(rows));
  }

  // The Contact sheet page's line preview of a template line for the sample of a media kind.
  Q_INVOKABLE QString preview_line(const QString& text, int kind) const {
    return preview_line_(text, kind);
  }
  void on_preview_line(std::function<QString(const QString&, int)> fn) {
    preview_line_.set(std::move(fn));
    ++preview_line_revision_;
    emit preview_line_revision_changed();
  }
  int preview_line_revision() const { return preview_line_revision_; }
  // `text` with `token` inserted at the UTF-8 byte offset `cursor`.
  Q_INVOKABLE QString insert_token(const QString& text, int cursor, const QString& token) const {
    return insert_token_(text, cursor, token);
  }
  void on_insert_token(std::function<QString(const QString&, int, const QString&)> fn) {
    insert_token_.set(std::move(fn));
  }

  // Frame and every page.
  KORVEL_CALLBACK(PreferencesDialog, reset_tab, int)
  KORVEL_CALLBACK(PreferencesDialog, cancel)
  KORVEL_CALLBACK(PreferencesDialog, apply)
  KORVEL_CALLBACK(PreferencesDialog, ok)
  KORVEL_CALLBACK(PreferencesDialog, changed)
  // General.
  KORVEL_CALLBACK(PreferencesDialog, export_settings)
  KORVEL_CALLBACK(PreferencesDialog, import_settings)
  KORVEL_CALLBACK(PreferencesDialog, reset_alerts)
  // Cloud and the account sheet.
  KORVEL_CALLBACK(PreferencesDialog, cloud_select_provider, int)
  KORVEL_CALLBACK(PreferencesDialog, account_add)
  KORVEL_CALLBACK(PreferencesDialog, account_edit, int)
  KORVEL_CALLBACK(PreferencesDialog, account_remove, int)
  KORVEL_CALLBACK(PreferencesDialog, account_connect, int)
  KORVEL_CALLBACK(PreferencesDialog, account_disconnect, int)
  KORVEL_CALLBACK(PreferencesDialog, account_save)
  // Metadata.
  KORVEL_CALLBACK(PreferencesDialog, edit_template)
  KORVEL_CALLBACK(PreferencesDialog, clear_history)
  // Contact sheet.
  KORVEL_CALLBACK(PreferencesDialog, sheet_type_selected, int)
  // Files and cache.
  KORVEL_CALLBACK(PreferencesDialog, browse_cache)
  KORVEL_CALLBACK(PreferencesDialog, empty_cache)
  KORVEL_CALLBACK(PreferencesDialog, empty_sort_cache)
  // Color Profiles.
  KORVEL_CALLBACK(PreferencesDialog, choose_profile)

 signals:
  void checksums_required_changed();
  void preview_line_revision_changed();

 private:
  void update_checksums_required();

  bool checksums_required_ = true;
  int preview_line_revision_ = 0;
  bridge::ListModel<bridge::MediaTemplateData> media_templates_;
  bridge::ListModel<bridge::CloudRow> cloud_rows_;
  bridge::ListModel<bridge::TokenInfo> sheet_tokens_;
  bridge::Handler<QString(const QString&, int)> preview_line_;
  bridge::Handler<QString(const QString&, int, const QString&)> insert_token_;
  QQuickWindow* window_ = nullptr;  // owned by this object
};

}  // namespace korvel::prefs
