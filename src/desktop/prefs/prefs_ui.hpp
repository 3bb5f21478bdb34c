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
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/cloud/uploader.hpp"
#include "engine/media/color.hpp"
#include "engine/media/sort_cache.hpp"
#include "engine/media/thumb_cache.hpp"
#include "engine/metadata/exiftool.hpp"
#include "engine/settings/cloud_account.hpp"
#include "engine/settings/settings.hpp"
#include "engine/system/secret_store.hpp"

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

// The account sheet's captions and the address a new account starts with, per provider row
// (0 Amazon S3 … 4 S3-compatible; any other row counts as 0).
struct ProviderTexts {
  const char* key_id_label;
  const char* secret_label;
  const char* initial_address;
};
ProviderTexts provider_texts(int provider);
// "Secret {}" of the secret caption in lower case, without any leading "secret ".
std::string secret_placeholder(std::string_view secret_label);
// The address as stored: trimmed, every trailing "/" removed. Refused, with what is wrong in
// sentences for the account sheet, when it does not start with https:// or http://, has no
// server's name, still holds a "<placeholder>", or its server part (up to the first "/") is not a
// name of letters, digits, dots and hyphens (or a bracketed IPv6 address) with an optional port
// from 1 to 65535, or it holds a space or a control character.
std::expected<std::string, std::string> account_address(std::string_view typed);
// The path as stored: trimmed, every leading and trailing "/" removed.
std::string account_path(std::string_view typed);
// Whether a saved account stays connected: only a connected account saved without a new key
// and changed in nothing but its label.
bool stays_connected(const std::optional<settings::CloudAccount>& before,
                     const settings::CloudAccount& after, bool new_secret);
// The message of a failed connection test: the S3 error's text with the message of the statuses
// that say what to do (403, 404, 301 and 400) replaced.
std::string connection_test_text(cloud::s3::S3Error error);
// A location for the Metadata page: a text of more than 60 characters is cut to the application
// bundle (or the first three components), then "…" and the last component.
std::string shorten_location(std::string_view text);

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
  // Shows the window on the Cloud page with `provider`'s row selected and no account chosen.
  void open_cloud(int provider);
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
  // `away`: the chosen cache location this run does not use, its drive not being there at the
  // start; the Files and cache page says where the thumbnails are meanwhile.
  void set_cache(std::shared_ptr<media::ThumbCache> cache,
                 std::optional<std::filesystem::path> away = std::nullopt) {
    cache_ = std::move(cache);
    cache_away_ = std::move(away);
  }
  // Counts (false) or empties (true) the sort cache in the background, as cache_job does.
  void sort_cache_job(bool empty);
  void set_sort_cache(std::shared_ptr<media::SortCache> cache) { sort_cache_ = std::move(cache); }
  // The folder picker of "Browse…", then cache_folder_chosen.
  void browse_cache();
  void cache_folder_chosen(const std::optional<std::filesystem::path>& folder);

  // Cloud accounts. Every change is written at once, handed to the uploader and announced;
  // the secret key goes only to the secret store and is never read back into the sheet.
  struct AccountTest {
    enum class State { Running, Passed, Failed };
    State state = State::Running;
    std::string message;  // of a failed test
    uint64_t run = 0;     // which Connect started it
  };
  void set_uploader(std::optional<cloud::upload::Uploader> uploader) {
    uploader_ = std::move(uploader);
  }
  // The secret store the accounts use (the system's when none is set); it must outlive this.
  void set_secret_store(system::SecretStore* store) { secret_store_ = store; }
  // The time limit of one connection test.
  void set_test_timeout(std::chrono::seconds limit) { test_timeout_ = limit; }
  std::vector<settings::CloudAccount> provider_accounts() const;
  void show_cloud_rows();
  void open_account(const std::optional<std::string>& id);
  void save_account();
  void edit_account(const settings::CloudAccount& account) { open_account(account.id); }
  void connect(const settings::CloudAccount& account);
  void disconnect(const settings::CloudAccount& account);
  void remove_account(const settings::CloudAccount& account);
  // Multipart uploads a removal could not abort at the provider, and the first reason.
  struct KeptUploads {
    size_t count = 0;
    std::string reason;
  };
  void accounts_changed();
  const std::map<std::string, AccountTest>& account_tests() const { return account_tests_; }

  // Colour profiles: the picker of "Other…", then add_profile (nothing for a cancelled picker).
  void choose_profile();
  void add_profile(const std::optional<std::filesystem::path>& chosen);
  void show_profiles(std::vector<media::color::ProfileChoice> list, int selected);

  // The Metadata page's facts and the General page's alert flag.
  void refresh_info();
  // The shared ExifTool slot; its location and the version the pool found at start are shown.
  void set_exiftool(metadata::ExifToolSlot slot) { exiftool_ = std::move(slot); }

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
  void store_sheet_lines();
  system::SecretStore& secrets() const;
  // After a removal's aborts: deletes the key and says what was left behind, if anything.
  void forget_removed(const settings::CloudAccount& account, const KeptUploads& kept);
  void apply_test(const settings::CloudAccount& tested, uint64_t run,
                  std::optional<std::string> failure);

  std::optional<std::filesystem::path> settings_path_;
  PreferencesDialog& dialog_;
  settings::Settings& settings_;
  bridge::TemplateLogic* templates_;
  Callback on_applied_;
  Callback on_edit_template_;
  std::shared_ptr<media::ThumbCache> cache_;
  std::optional<std::filesystem::path> cache_away_;
  std::shared_ptr<media::SortCache> sort_cache_;
  std::optional<cloud::upload::Uploader> uploader_;
  system::SecretStore* secret_store_ = nullptr;
  std::chrono::seconds test_timeout_{30};
  std::map<std::string, AccountTest> account_tests_;
  uint64_t test_runs_ = 0;
  std::optional<std::string> editing_account_;
  std::optional<metadata::ExifToolSlot> exiftool_;
  Callback on_accounts_changed_;
  Alert alert_;
  Confirm confirm_;
  std::vector<media::color::ProfileChoice> profiles_;
  std::array<std::array<QString, 3>, 3> sheet_lines_;
  // The kind whose lines `sheet_line1` to `sheet_line3` hold (0..2). Kept apart from the
  // window's `sheet_kind`, which the page writes to the new kind before it reports the switch.
  int sheet_kind_ = 0;
  int last_profile_ = 0;
};

}  // namespace korvel::prefs
