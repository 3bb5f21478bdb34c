/*
 * Holds the rules behind the ingest and transfer settings: comparing them, storing folders and
 * deciding what a transfer has to do. The folder setters return a Result that callers must check,
 * as a path can be refused.
 */
#include "engine/settings/ingest_settings.hpp"

#include "engine/settings/preferences.hpp"
#include "engine/settings/settings.hpp"

namespace korvel::settings {

// Written out by hand because paths are compared with same_path. A new field must be added here,
// or settings differing only in it compare equal.
bool IngestSettings::operator==(const IngestSettings& o) const {
  return source_mode == o.source_mode && same_path(last_folder_source, o.last_folder_source) &&
         same_path(dest_primary, o.dest_primary) && same_path(dest_backup, o.dest_backup) &&
         dest_primary_volume == o.dest_primary_volume &&
         dest_backup_volume == o.dest_backup_volume &&
         last_folder_source_volume == o.last_folder_source_volume && templates == o.templates &&
         folder_template == o.folder_template && structure == o.structure && project == o.project &&
         incremental == o.incremental && verification == o.verification && verify == o.verify &&
         types == o.types && filter == o.filter && locked == o.locked &&
         apply_template == o.apply_template && open_mode == o.open_mode &&
         open_in_background == o.open_in_background && unmount_after == o.unmount_after &&
         same_paths(recent_dests, o.recent_dests) && presets == o.presets &&
         cloud_account == o.cloud_account && primary_cloud == o.primary_cloud;
}

// A known volume without a recorded folder counts for every folder.
bool DestVolume::known_for(const fs::path& f) const {
  return known() && (folder.empty() || same_path(folder, f));
}

Result<void> IngestSettings::remember_dest(const fs::path& folder) {
  // Checked before the list is touched, so a refused folder leaves it as it was.
  if (auto ok = check_storable_path(folder); !ok) return ok;
  // Removing the old entry first moves a repeated folder to the front: [A, B] with B becomes [B,
  // A].
  std::erase_if(recent_dests, [&](const fs::path& p) { return same_path(p, folder); });
  recent_dests.insert(recent_dests.begin(), folder);
  if (recent_dests.size() > kMaxRecentDests) recent_dests.resize(kMaxRecentDests);
  return {};
}

Result<void> IngestSettings::set_last_folder_source(std::optional<fs::path> folder) {
  return store_path(last_folder_source, std::move(folder));
}

Result<void> IngestSettings::set_dest_primary(std::optional<fs::path> folder) {
  return store_path(dest_primary, std::move(folder));
}

Result<void> IngestSettings::set_dest_backup(std::optional<fs::path> folder) {
  return store_path(dest_backup, std::move(folder));
}

bool TransferSettings::override_matches(std::string_view source_name) const {
  return override_verification && name_patterns_match(override_names, source_name);
}

std::optional<LogFormat> TransferSettings::log_to_write() const {
  if (!include_logs) return std::nullopt;
  return log_format;
}

bool TransferSettings::needs_checksums(Verification verification) const {
  // Compares an optional: with logs switched off it is empty and equals no format, so a stored
  // AscMhl choice alone asks for no checksums.
  return checksums || verification != Verification::Transfer || log_to_write() == LogFormat::AscMhl;
}

bool TransferSettings::moves(bool has_backup, bool same_volume) const {
  // A backup destination rules out moving, even on the same volume.
  return move_same_volume && !has_backup && same_volume;
}

}  // namespace korvel::settings
