/*
 * Loads, saves, compares and edits the settings, and imports them from a file the user picked.
 * Loading and file import both check UTF-8, parse, then fold the older ingest keys. Loading
 * answers a failure with factory settings and tries to move a bad file aside, while importing
 * returns the error and leaves the file where it is. Paths compare by components, and the guarded
 * setters refuse a path that saving could not write.
 */
#include "engine/settings/settings.hpp"

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "engine/settings/json.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"
#include "engine/util/text.hpp"

namespace korvel::settings {

namespace {

auto logger() {
  return log::get("korvel::settings");
}

// The components that decide path equality: empty components (trailing or doubled separators)
// and "." after the first component are left out.
std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& c : p) {
    const std::string& s = c.native();
    // A trailing separator yields an empty last component, so "/a/b/" and "/a/b" both reduce to
    // "/", "a", "b".
    if (s.empty()) continue;
    // "a/./b" equals "a/b", but in "./a" the dot comes first and is kept, so it differs from "a".
    if (s == "." && !out.empty()) continue;
    out.push_back(s);
  }
  return out;
}

// Moves a settings file that cannot be used out of the way so the next save does not destroy it.
void move_aside(const fs::path& path, std::string_view why, std::string_view what) {
  fs::path bak = backup_path(path);
  logger()->warn("{} settings {}: {}; moved to {}", what, files::path_lossy(path), why,
                 files::path_lossy(bak));
  // rename replaces an existing backup, so the one .bak holds the latest bad file.
  if (std::rename(path.c_str(), bak.c_str()) == 0) return;
  logger()->warn("cannot back up {} settings: {}", what, Error::system_text(errno));
  // Left in place, the file would be overwritten by the next save: keep it under the first free
  // numbered name instead ("settings.json.1.bak", …), never replacing anything.
  for (int i = 1; i < 100; ++i) {
    fs::path numbered = path;
    numbered += fmt::format(".{}.bak", i);
    auto r = files::rename_noreplace(path, numbered);
    if (r) {
      logger()->warn("{} settings {} kept as {}", what, files::path_lossy(path),
                     files::path_lossy(numbered));
      return;
    }
    // A taken name leads to the next number, up to 99; another error ends the search with the file
    // left in place.
    if (r.error().code != EEXIST) break;
  }
}

}  // namespace

fs::path backup_path(const fs::path& path) {
  fs::path bak = path;
  bak += ".bak";
  return bak;
}

fs::path temp_path(const fs::path& path) {
  fs::path tmp = path;
  // Only the last extension is replaced, so "settings.json" becomes "settings.json.tmp" in the
  // same folder, where the final rename need not cross file systems.
  tmp.replace_extension("json.tmp");
  return tmp;
}

bool same_path(const fs::path& a, const fs::path& b) {
  return components(a) == components(b);
}

bool same_path(const std::optional<fs::path>& a, const std::optional<fs::path>& b) {
  if (a.has_value() != b.has_value()) return false;
  // Presence already agrees here, so an empty a means both are empty, which counts as equal.
  return !a || same_path(*a, *b);
}

bool same_paths(const std::vector<fs::path>& a, const std::vector<fs::path>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!same_path(a[i], b[i])) return false;
  }
  return true;
}

bool Session::operator==(const Session& o) const {
  return same_paths(folders, o.folders) && same_path(active, o.active);
}

// Written out because favourites compare by components; a member added to Settings must be added
// here too, or changes in it go unseen.
bool Settings::operator==(const Settings& o) const {
  return ingest == o.ingest && metadata_template == o.metadata_template &&
         same_paths(favorites, o.favorites) && cell_rows == o.cell_rows &&
         video_rows == o.video_rows && audio_rows == o.audio_rows &&
         recent_values == o.recent_values && preferences == o.preferences && cache == o.cache &&
         color == o.color && transfers == o.transfers && cloud == o.cloud && session == o.session;
}

bool CacheSettings::operator==(const CacheSettings& o) const {
  return same_path(location, o.location) && size_mb == o.size_mb && reserve_mb == o.reserve_mb &&
         empty_on_exit == o.empty_on_exit && expire == o.expire && expire_days == o.expire_days &&
         memory_percent == o.memory_percent && sort_expire == o.sort_expire &&
         sort_expire_days == o.sort_expire_days;
}

bool ColorSettings::operator==(const ColorSettings& o) const {
  return default_profile == o.default_profile &&
         same_path(default_profile_path, o.default_profile_path) &&
         manage_thumbnails == o.manage_thumbnails && manage_previews == o.manage_previews &&
         embed_in_jpegs == o.embed_in_jpegs;
}

Result<void> check_storable_path(const fs::path& path) {
  if (text::is_valid_utf8(path.native())) return {};
  return fail(
      "The folder “{}” can't be kept in the settings because its name is not valid UTF-8. "
      "Rename it and try again.",
      files::path_lossy(path));
}

Result<void> store_path(std::optional<fs::path>& field, std::optional<fs::path> value) {
  if (value) {
    if (auto ok = check_storable_path(*value); !ok) return ok;
  }
  // Reached only after the check passes, so a refused path leaves the old value; an empty value
  // skips the check and clears the field.
  field = std::move(value);
  return {};
}

Result<void> Settings::add_favorite(const fs::path& folder) {
  if (auto ok = check_storable_path(folder); !ok) return ok;
  for (const auto& f : favorites) {
    // A folder already listed counts as success and keeps its place.
    if (same_path(f, folder)) return {};
  }
  favorites.push_back(folder);
  return {};
}

void Settings::remove_favorite(size_t index) {
  if (index < favorites.size()) favorites.erase(favorites.begin() + static_cast<long>(index));
}

void Settings::remember_value(std::string_view field, std::string_view value) {
  auto record = [&](std::string_view v, size_t limit) {
    std::string_view t = text::trim(v);
    if (t.empty()) return;
    // The blank test comes first because this lookup creates the field's list when it is missing.
    auto& list = recent_values[std::string(field)];
    std::erase(list, t);
    list.insert(list.begin(), std::string(t));
    // The newest value stands at the front, so the cut drops the oldest.
    if (list.size() > limit) list.resize(limit);
  };
  if (field == "keywords") {
    size_t start = 0;
    // "a;b" has size 3: start goes 0, 2, 4, recording "a" then "b", so "b" ends up in front. A
    // text ending in ";" yields one last blank piece, which record ignores.
    while (start <= value.size()) {
      size_t end = value.find(';', start);
      if (end == std::string_view::npos) end = value.size();
      record(value.substr(start, end - start), kMaxRecentKeywords);
      start = end + 1;
    }
  } else {
    record(value, kMaxRecentValues);
  }
}

void fold_legacy(Settings& s) {
  IngestSettings& in = s.ingest;
  if (in.folder_template) in.templates.photos.folder = *in.folder_template;
  if (in.structure) in.templates.photos.structure = *in.structure;
  if (in.verify) {
    // The old switch overrides whatever verification was read: true becomes SourceAndDestination,
    // false becomes Transfer.
    in.verification = *in.verify ? Verification::SourceAndDestination : Verification::Transfer;
  }
  // Cleared once moved, so a second call changes nothing.
  in.folder_template.reset();
  in.structure.reset();
  in.verify.reset();
}

Settings Settings::load(const fs::path& path) {
  auto bytes = files::read_all(path);
  if (!bytes) {
    // A missing file is normal on a first start, so it is neither logged nor moved aside.
    if (bytes.error().is_not_found()) return Settings{};
    logger()->warn("cannot read {}: {}; using defaults", files::path_lossy(path),
                   bytes.error().text());
    // Left in place, the next save would replace the user's file with factory values.
    if (bytes.error().code != EISDIR) move_aside(path, bytes.error().text(), "unreadable");
    return Settings{};
  }
  if (!text::is_valid_utf8(*bytes)) {
    constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
    logger()->warn("cannot read {}: {}; using defaults", files::path_lossy(path), kNotUtf8);
    move_aside(path, kNotUtf8, "unreadable");
    return Settings{};
  }
  auto parsed = from_json_text(*bytes);
  if (!parsed) {
    move_aside(path, parsed.error(), "corrupt");
    return Settings{};
  }
  fold_legacy(*parsed);
  // Moved explicitly, since returning the dereferenced expected would copy all the settings.
  return std::move(*parsed);
}

Result<void> Settings::save(const Settings& settings, const fs::path& path) {
  // A bare file name has no parent, so there is no folder to create.
  if (fs::path parent = path.parent_path(); !parent.empty()) {
    if (auto made = files::create_dirs(parent); !made) return made;
  }
  // The text is complete before the file is touched, so a path that cannot be encoded leaves the
  // previous file alone.
  auto text = to_json_text(settings);
  if (!text) return std::unexpected(text.error());
  return files::replace_atomically(path, *text, temp_path(path));
}

std::string ImportError::text() const {
  switch (kind) {
    case Kind::ReadFailure:
      return "cannot read the file: " + detail;
    case Kind::NotJson:
      return "the file is not JSON";
    case Kind::NotSettings:
      return "the file is not a Korvel settings file";
    case Kind::UnusableValue:
      if (setting.empty()) return "the file has a value Korvel can't use: " + detail;
      return fmt::format("the file has a value Korvel can't use in {}: {}", setting, detail);
  }
  return {};
}

std::expected<Settings, ImportError> import_text(std::string_view text) {
  nlohmann::json value;
  json::TextReader reader(text);
  // end() rejects text after the value, so "{} x" counts as not JSON.
  if (!reader.read_value(value) || !reader.end()) {
    return std::unexpected(ImportError{ImportError::Kind::NotJson, {}});
  }
  // Absent keys keep their defaults, so without this test "{}" would import as a full set of
  // factory settings.
  if (!has_settings_key(value)) {
    return std::unexpected(ImportError{ImportError::Kind::NotSettings, {}});
  }
  auto s = from_json_value(value);
  if (!s) return std::unexpected(std::move(s.error()));
  fold_legacy(*s);
  return std::move(*s);
}

std::expected<Settings, ImportError> import_file(const fs::path& path) {
  auto bytes = files::read_all(path);
  if (!bytes) {
    return std::unexpected(ImportError{ImportError::Kind::ReadFailure, bytes.error().text()});
  }
  if (!text::is_valid_utf8(*bytes)) {
    return std::unexpected(
        ImportError{ImportError::Kind::ReadFailure, "stream did not contain valid UTF-8"});
  }
  return import_text(*bytes);
}

}  // namespace korvel::settings
