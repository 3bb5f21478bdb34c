// The ingest section (the Ingest window's remembered choices and transfer-option defaults) and the
// transfers section (copy, checksum, log and verification-override preferences) of the settings.
// Plain values, copied deeply; they live in the one Settings value on the UI thread and an ingest
// receives its own copy.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/settings/ingest_types.hpp"
#include "engine/settings/media_template.hpp"
#include "engine/util/error.hpp"

namespace korvel::settings {

// What identified a destination's volume when it was chosen or first used: the mount point that
// held its folder and, where the system names it, that file system's UUID. A destination whose
// folder is no longer on that volume (its drive unmounted, the empty mount-point folder left on
// the system disk) is not there.
//
// A volume belongs to the folder it was learnt for: a folder changed elsewhere (the settings file
// edited by hand or imported) leaves it with no volume, learnt again at its next use.
struct DestVolume {
  std::filesystem::path mount_point;  // empty: the volume is not known
  std::string uuid;                   // empty: not known
  std::filesystem::path folder;       // the folder it was learnt for; empty: an earlier version's

  bool known() const { return !mount_point.empty(); }
  // Known, and learnt for `f` (or by an earlier version, which learnt it for the stored folder).
  bool known_for(const std::filesystem::path& f) const;
  bool operator==(const DestVolume&) const = default;
};

struct IngestSettings {
  SourceMode source_mode = SourceMode::Disks;
  // The three paths below are written through their setters (set_last_folder_source, …), which
  // refuse a path the settings file cannot hold; the reader fills them directly.
  std::optional<std::filesystem::path> last_folder_source;
  std::optional<std::filesystem::path> dest_primary;  // absent: none, or a cloud Primary
  std::optional<std::filesystem::path> dest_backup;   // absent: none, or a cloud Backup
  // The volumes of the two folders above (an empty mount point: not known, as in a settings file
  // of an earlier version; the folder alone is checked).
  DestVolume dest_primary_volume;
  DestVolume dest_backup_volume;
  // The volume that held `last_folder_source` when it was chosen (a card's own mount point chosen
  // as a folder: once the card is gone, the folder left is not the card).
  DestVolume last_folder_source_volume;
  MediaTemplates templates;
  // Keys of older files, read only: folded into current keys right after a read, then cleared.
  std::optional<std::string> folder_template;
  std::optional<Structure> structure;
  std::string project;
  bool incremental = true;
  Verification verification = Verification::SourceAndDestination;
  std::optional<bool> verify;  // legacy, read only
  MediaTypes types;
  KindFilter filter = KindFilter::Both;
  LockFilter locked = LockFilter::Both;
  bool apply_template = false;
  OpenMode open_mode = OpenMode::AfterIngest;
  bool open_in_background = false;
  bool unmount_after = true;
  std::vector<std::filesystem::path> recent_dests;  // newest first, at most kMaxRecentDests
  TemplatePresets presets;
  std::optional<std::string> cloud_account;  // id of the Backup cloud account
  std::optional<std::string> primary_cloud;  // id of the Primary cloud account

  static constexpr size_t kMaxRecentDests = 30;

  // Puts `folder` first in `recent_dests`: equal paths (by components) are removed, the list is
  // cut to kMaxRecentDests entries. A folder the settings file cannot hold (not valid UTF-8) is
  // refused with the error of check_storable_path and nothing changes.
  Result<void> remember_dest(const std::filesystem::path& folder);

  // Store a folder source, Primary or Backup folder (nothing clears it). A path the settings file
  // cannot hold (not valid UTF-8) is refused with the error of check_storable_path and the field
  // keeps its value, so a later save never fails because of it.
  Result<void> set_last_folder_source(std::optional<std::filesystem::path> folder);
  Result<void> set_dest_primary(std::optional<std::filesystem::path> folder);
  Result<void> set_dest_backup(std::optional<std::filesystem::path> folder);

  bool operator==(const IngestSettings& o) const;
  IngestSettings clone() const { return *this; }
};

struct TransferSettings {
  bool move_same_volume = false;
  bool checksums = true;
  bool include_logs = true;
  LogFormat log_format = LogFormat::AscMhl;
  bool override_verification = false;
  Verification override_mode = Verification::SourceAndDestination;
  std::string override_names;  // ";"-separated source-name patterns

  // Whether choosing a source of this name (its volume name, else the last component of its
  // path) switches the transfer's verification to override_mode.
  bool override_matches(std::string_view source_name) const;
  // The log written on each destination; nothing when include_logs is off.
  std::optional<LogFormat> log_to_write() const;
  // Whether an ingest with this verification computes source checksums: always when asked, when
  // the copies are verified by checksum, or when an ASC MHL log is written.
  bool needs_checksums(Verification verification) const;
  // Whether the files are moved rather than copied: only with move_same_volume on, no Backup
  // destination (folder or cloud) and source and Primary on one volume.
  bool moves(bool has_backup, bool same_volume) const;

  bool operator==(const TransferSettings&) const = default;
};

}  // namespace korvel::settings
