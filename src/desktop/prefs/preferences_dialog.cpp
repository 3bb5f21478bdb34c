/*
 * Backs the Preferences window: creates its QML view, supplies the fixed lists of the tabs and
 * derives the checksum flag from other properties. The constructor wires the change signals, so
 * writing a property is enough to refresh the flag or wipe the account secret. The view works on a
 * pointer to this object, so the object is made before the window and outlives it.
 */
#include "desktop/prefs/preferences_dialog.hpp"

#include <QtQuick/QQuickWindow>

#include "desktop/bridge/view.hpp"
#include "engine/util/log.hpp"

namespace korvel::prefs {

PreferencesDialog::PreferencesDialog(QObject* parent) : QObject(parent) {
  connect(this, &PreferencesDialog::verification_changed, this,
          &PreferencesDialog::update_checksums_required);
  connect(this, &PreferencesDialog::include_logs_changed, this,
          &PreferencesDialog::update_checksums_required);
  connect(this, &PreferencesDialog::log_format_changed, this,
          &PreferencesDialog::update_checksums_required);
  // The defaults were set without a signal reaching these connections, so the flag is brought in
  // line with them once here.
  update_checksums_required();
  // The secret typed into the account sheet never outlives the sheet, however it closes.
  connect(this, &PreferencesDialog::account_sheet_open_changed, this, [this] {
    if (!account_sheet_open()) set_account_secret(QString());
  });
}

PreferencesDialog::~PreferencesDialog() {
  // Runs before the members are destroyed, so the view goes while the models it shows still exist.
  // window_ is null, and the delete does nothing, if no view was made.
  delete window_;
}

std::expected<std::unique_ptr<PreferencesDialog>, std::string> PreferencesDialog::create(
    QQmlEngine& engine) {
  auto api = std::make_unique<PreferencesDialog>();
  auto window = bridge::create_view(
      engine, QUrl(QStringLiteral("qrc:/Korvel/prefs/PreferencesWindow.qml")), api.get());
  if (!window) return std::unexpected(window.error());
  api->window_ = *window;
  return api;
}

QStringList PreferencesDialog::tab_labels() {
  return {QStringLiteral("General"),       QStringLiteral("Templates"),
          QStringLiteral("Transfers"),     QStringLiteral("Cloud"),
          QStringLiteral("Metadata"),      QStringLiteral("Contact sheet"),
          QStringLiteral("Files & cache"), QStringLiteral("Color Profiles")};
}

QStringList PreferencesDialog::tab_titles() {
  QStringList titles = tab_labels();
  // Index 6 is the position of "Files & cache" in tab_labels(); reordering the tabs means changing
  // it, and tab_icons() too.
  titles[6] = QStringLiteral("Files and cache");
  return titles;
}

QStringList PreferencesDialog::tab_icons() {
  return {QStringLiteral("tab_general"),   QStringLiteral("tab_templates"),
          QStringLiteral("tab_transfers"), QStringLiteral("tab_cloud"),
          QStringLiteral("tab_metadata"),  QStringLiteral("tab_contact_sheet"),
          QStringLiteral("tab_files"),     QStringLiteral("tab_color")};
}

QStringList PreferencesDialog::cloud_providers() {
  return {QStringLiteral("Amazon S3"), QStringLiteral("Backblaze B2"), QStringLiteral("Wasabi"),
          QStringLiteral("Cloudflare R2"), QStringLiteral("S3-compatible")};
}

QString PreferencesDialog::current_tab_title() const {
  const QStringList titles = tab_titles();
  const int tab = current_tab();
  return tab >= 0 && tab < titles.size() ? titles[tab] : QString();
}

bridge::MediaTemplateData PreferencesDialog::media_template(int row) const {
  if (row < 0 || row >= media_templates_.rows().size()) return {};
  return media_templates_.at(row);
}

void PreferencesDialog::set_media_template(int row, const QVariant& t) {
  // value() would give a default template for a type it cannot convert, and that would overwrite
  // the row with an empty one.
  if (t.metaType() != QMetaType::fromType<bridge::MediaTemplateData>()) {
    log::get("korvel::prefs")
        ->warn("a media template row was written with a value of type {}",
               t.metaType().name() ? t.metaType().name() : "none");
    return;
  }
  media_templates_.set(row, t.value<bridge::MediaTemplateData>());
}

void PreferencesDialog::update_checksums_required() {
  // With verification 0, logs in format 0 (ASC MHL) still need checksums, while format 1 (CSV)
  // does not.
  const bool required = verification() > 0 || (include_logs() && log_format() == 0);
  if (required == checksums_required_) return;
  // Stored before the signal, so that a handler reading the property gets the new value.
  checksums_required_ = required;
  emit checksums_required_changed();
}

}  // namespace korvel::prefs
