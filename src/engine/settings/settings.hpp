// Settings: the whole persistent configuration, kept in settings.json.
//
// One Settings value exists per run; start-up loads it, the controllers change it in place on the
// UI thread and save it after their changes. Loading never fails: a missing file gives the
// factory settings, a corrupt or unreadable file is moved aside to settings.json.bak (one backup,
// replaced by later ones) and the factory settings are used. Saving replaces the file atomically
// (temporary sibling settings.json.tmp, flushed, renamed, folder flushed).
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/settings/ingest_settings.hpp"
#include "engine/settings/metadata_template.hpp"
#include "engine/settings/preferences.hpp"
#include "engine/util/error.hpp"

namespace korvel::settings {

namespace fs = std::filesystem;

struct Session {
  std::vector<fs::path> folders;  // the folders open as tabs, in tab order
  std::optional<fs::path> active;

  bool operator==(const Session& o) const;
};

struct Settings {
  IngestSettings ingest;
  MetadataTemplate metadata_template;
  std::vector<fs::path> favorites;
  std::array<std::string, 3> cell_rows = {"{filename}", "{date} {time}",
                                          "{lens}mm f/{aperture} ISO{iso}"};
  std::array<std::string, 3> video_rows = {"{filename}",
                                           "Sc {scene} \u00B7 Tk {take} \u00B7 {tc_start}",
                                           "{res} {fps}p \u00B7 ISO{iso} \u00B7 {shutter_angle}"};
  std::array<std::string, 3> audio_rows = {"{filename}",
                                           "Sc {scene} \u00B7 Tk {take} \u00B7 {tc_start}",
                                           "{sample_rate} \u00B7 {bit_depth} \u00B7 {channels}ch"};
  std::map<std::string, std::vector<std::string>> recent_values;
  Preferences preferences;
  CacheSettings cache;
  ColorSettings color;
  TransferSettings transfers;
  CloudSettings cloud;
  Session session;

  static constexpr size_t kMaxRecentValues = 10;
  static constexpr size_t kMaxRecentKeywords = 500;

  // The factory settings.
  static Settings defaults() { return Settings{}; }

  // Reads the file at `path`; never fails (see the file comment). Logs under korvel::settings.
  static Settings load(const fs::path& path);
  // Writes the settings to `path`, creating missing folders. On failure the previous file is
  // intact and the error is returned for the caller to report.
  static Result<void> save(const Settings& settings, const fs::path& path);

  // Appends a favourite folder unless an equal path (by components) is there already. Refuses a
  // path that the settings file cannot hold (not valid UTF-8).
  Result<void> add_favorite(const fs::path& folder);
  void remove_favorite(size_t index);

  // Records a value saved for a metadata field: trimmed, blanks ignored, moved to the front
  // without repeats, at most kMaxRecentValues per field. For "keywords" each "; "-separated
  // keyword is recorded on its own and up to kMaxRecentKeywords are kept.
  void remember_value(std::string_view field, std::string_view value);

  // Every section and field; paths by components.
  bool operator==(const Settings& o) const;
};

// A path may enter the settings (favourites, sources, destinations) only when the file can hold
// it: it must be valid UTF-8. The error says which folder and what to do.
Result<void> check_storable_path(const fs::path& path);
// The one guarded setter behind every path-valued setting: stores `value` (nothing clears the
// field) when check_storable_path accepts it; otherwise the field is left as it was.
Result<void> store_path(std::optional<fs::path>& field, std::optional<fs::path> value);

// Path equality by components: trailing and doubled separators make no difference, a leading
// "./" does.
bool same_path(const fs::path& a, const fs::path& b);
bool same_path(const std::optional<fs::path>& a, const std::optional<fs::path>& b);
bool same_paths(const std::vector<fs::path>& a, const std::vector<fs::path>& b);

// The file form. to_json_text fails only for a path that is not valid UTF-8 ("path contains
// invalid UTF-8 characters").
Result<std::string> to_json_text(const Settings& settings);
// The same form as an in-memory JSON value (keys of objects then in byte order).
Result<nlohmann::json> to_json_value(const Settings& settings);
// Parses settings.json text into the records; the error text carries line and column. The legacy
// keys are left for fold_legacy.
std::expected<Settings, std::string> from_json_text(std::string_view text);
// Whether a JSON value looks like a settings file: an object with at least one top-level key of
// Settings.
bool has_settings_key(const nlohmann::json& value);
// Moves the legacy ingest keys into their current places and clears them.
void fold_legacy(Settings& settings);

// Why a file could not be imported as settings.
struct ImportError {
  enum class Kind { ReadFailure, NotJson, NotSettings, UnusableValue } kind;
  std::string detail;  // the system's error (ReadFailure) or the reader's message (UnusableValue)
  // UnusableValue: the setting whose value failed, by its keys ("ingest › verification").
  std::string setting = {};

  std::string text() const;
};

// Reads a Settings from an in-memory JSON value (the import): an UnusableValue error without a
// position, naming the setting that failed.
std::expected<Settings, ImportError> from_json_value(const nlohmann::json& value);
// Reads a file the user chose as settings: text, JSON value (127 levels at most, only whitespace
// after it), an object with at least one top-level settings key, then the records; the legacy
// keys are folded. A key repeated in the file keeps its last value. Logs nothing.
std::expected<Settings, ImportError> import_file(const fs::path& path);
// The same from text already read.
std::expected<Settings, ImportError> import_text(std::string_view text);

// The backup path of a corrupt settings file ("settings.json" -> "settings.json.bak") and the
// temporary sibling of a save ("settings.json" -> "settings.json.tmp").
fs::path backup_path(const fs::path& path);
fs::path temp_path(const fs::path& path);

}  // namespace korvel::settings
