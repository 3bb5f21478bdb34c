// PrefsUi: the controller of the Preferences window. It fills the window's pages from the one
// Settings value of the run, builds a new Settings value from them (`read`), tells whether they
// differ (`dirty`), and applies, saves, cancels and resets pages. Presets, the suppressed alerts
// and the field history change the shared Settings directly and are written at once.
//
// One PrefsUi exists for the run; the window's handlers hold weak references to it and do
// nothing once it is gone. A settings file that an explicit save cannot write is logged under
// korvel::prefs and shown once as the alert "Cannot write {path}: {error}"; the values in memory
// stay. Without a settings path nothing is ever written.
//
// UI thread only.
#pragma once

#include <QtCore/QString>
#include <array>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/media/color.hpp"
#include "engine/media/thumb_cache.hpp"
#include "engine/settings/settings.hpp"

namespace korvel::bridge {
class TemplateLogic;
}

namespace korvel::prefs {

class PreferencesDialog;

// The label of a chosen file in messages: its name in curly quotes, or the whole path when the
// path ends in no file name.
QString file_label(const std::filesystem::path& path);

// The import's reading of a settings file. Only a regular file of at most kMaxImportBytes is
// read (opened without blocking, so a FIFO or device cannot stall the UI thread); anything else
// is "cannot read the file: …". Then settings::import_text.
inline constexpr size_t kMaxImportBytes = 16 * 1024 * 1024;
std::expected<settings::Settings, settings::ImportError> read_settings_file(
    const std::filesystem::path& path);

// An imported account keeps `connected` only when an account of the same id, provider,
// endpoint, bucket, path and key id is in `current`: a settings file must not make media go,
// under a stored key, to a host nobody tested.
void keep_tested_connections(std::vector<settings::CloudAccount>& imported,
                             const std::vector<settings::CloudAccount>& current);

class PrefsUi : public std::enable_shared_from_this<PrefsUi> {
 public:
  using Callback = std::function<void()>;
  // Shows an error alert over the window; replaced by tests.
  using Alert = std::function<void(const QString& title, const QString& message)>;
  // Asks a confirmation with the button `confirm`; replaced by tests.
  using Confirm = std::function<void(const QString& title, const QString& message,
                                     const QString& confirm, std::function<void(bool)> answer)>;

  // Builds the controller and wires the window. `settings` and `dialog` (and `templates`, the
  // window's naming-template global, when given) must outlive it.
  static std::shared_ptr<PrefsUi> create(std::optional<std::filesystem::path> settings_path,
                                         PreferencesDialog& dialog, settings::Settings& settings,
                                         bridge::TemplateLogic* templates);

  // Shows the window on `tab` (a negative tab keeps the last page), loaded from the settings;
  // centred over the main window whenever it opens from hidden.
  void open(int tab);
  void load();
  void update_dirty();
  void apply();
  // Writes the settings; false (after the alert) when the file cannot be written.
  bool save();

  void fill(int page, const settings::Settings& s);
  settings::Settings read(const settings::Settings& base) const;

  // The save panel, then export_to; the open panel, then import_from.
  void export_settings();
  void import_settings();
  // Writes what the window shows (read of the settings) to `path`; the settings stay as they are.
  void export_to(const std::filesystem::path& path);
  // Checks the file, asks for the confirmation and on "Replace" replaces every setting.
  void import_from(const std::filesystem::path& path);

  // Measures (false) or empties (true) the thumbnail disk cache in the background; a request
  // while a job runs is dropped. `cache_busy` clears on every outcome.
  void cache_job(bool empty);
  void set_cache(std::shared_ptr<media::ThumbCache> cache) { cache_ = std::move(cache); }

  void reset_tab(int tab);
  void reset_alerts();
  void clear_history();

  void set_on_applied(Callback fn) { on_applied_ = std::move(fn); }
  void set_on_edit_template(Callback fn) { on_edit_template_ = std::move(fn); }
  void set_on_accounts_changed(Callback fn) { on_accounts_changed_ = std::move(fn); }
  void set_alert(Alert fn) { alert_ = std::move(fn); }
  void set_confirm(Confirm fn) { confirm_ = std::move(fn); }

  const std::vector<media::color::ProfileChoice>& profiles() const { return profiles_; }

  PrefsUi(std::optional<std::filesystem::path> settings_path, PreferencesDialog& dialog,
          settings::Settings& settings, bridge::TemplateLogic* templates);

 private:
  void wire();
  void changed();
  void select_sheet_kind(int kind);
  void refresh_facts();
  void store_sheet_lines();

  std::optional<std::filesystem::path> settings_path_;
  PreferencesDialog& dialog_;
  settings::Settings& settings_;
  bridge::TemplateLogic* templates_;
  Callback on_applied_;
  Callback on_edit_template_;
  std::shared_ptr<media::ThumbCache> cache_;
  Callback on_accounts_changed_;
  Alert alert_;
  Confirm confirm_;
  std::vector<media::color::ProfileChoice> profiles_;
  std::array<std::array<QString, 3>, 3> sheet_lines_;
  int last_profile_ = 0;
};

}  // namespace korvel::prefs
