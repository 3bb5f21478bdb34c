// Preparing an ingest: the request the transfer runs (`IngestRequest`), the cloud accounts it
// goes to (`CloudDest`), and `prepare`, which scans the source, filters it, reads and shifts the
// camera clocks, plans the copies and checks that the destinations have room.
//
// `prepare` blocks (scan, ExifTool, planning, free space) and runs on the preparation job's
// worker thread; it receives copies of everything and touches no shared state. Failures are one
// sentence for the user.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/camera/media.hpp"
#include "engine/cloud/upload.hpp"
#include "engine/ingest/clock/facts.hpp"
#include "engine/ingest/clock/shift.hpp"
#include "engine/ingest/clock/survey.hpp"
#include "engine/ingest/records.hpp"
#include "engine/media/color.hpp"
#include "engine/metadata/exiftool.hpp"
#include "engine/settings/cloud_account.hpp"
#include "engine/settings/ingest_settings.hpp"
#include "engine/settings/preferences.hpp"

namespace korvel::ingest {

namespace fs = std::filesystem;

// One cloud account chosen as a destination.
struct CloudDest {
  std::string account_id;
  std::string name;  // the headline of its destination card
  bool is_primary = false;
  bool from_source = false;  // uploaded from the source at hand-over, else from the Primary copies
};

// Everything one ingest needs, built once by the preparation and then owned by the transfer.
struct IngestRequest {
  fs::path source;                      // the folder read: the source joined with its sub-folder
  std::string source_name;              // the source's display name
  std::vector<std::string> dest_names;  // the local destinations' names, Primary first
  // The source's folders its scan could not list: their files are not in the plan (whose
  // Primary copies hold every file read, in the scan's order).
  std::vector<camera::UnreadableFolder> unreadable_folders = {};
  // Why a move that was wanted copies instead (move_refusal); empty when none was refused.
  std::string copied_instead = {};
  Plan plan;
  settings::IngestSettings settings;  // the Ingest window's choices at Start
  std::vector<CloudDest> clouds;      // at most two, the Primary account's first
  std::optional<fs::path> source_volume;
  std::optional<fs::path> log_dir;
  bool checksums = false;
  bool move_files = false;
  uint8_t log_kind = 2;  // 0 ASC MHL, 1 CSV, 2 no transfer log
  clock::ShiftMap shifts;
  uint64_t batch = 0;
  int32_t source_kind = 0;  // 0 drive, 1 card, 2 folder
};

namespace ui {

// The root against which a cloud Primary's object keys are planned when no Backup folder takes
// the Primary's place: nothing is ever written there and its space is never checked.
fs::path cloud_plan_root();

// The `{source}` token of a display name: the name up to its first " › ".
std::string source_token(std::string_view display_name);

// The camera model of every file whose clock facts name one.
std::map<fs::path, std::string> models(const ClockFacts& clocks);

struct Prepared {
  std::vector<camera::SourceFile> files;
  Plan plan;
  std::vector<camera::UnreadableFolder> unreadable_folders = {};  // left out by the scan
};

struct PrepareInput {
  fs::path source;           // the folder to read
  std::string source_token;  // the `{source}` token
  // The volume a folder source was chosen on (unknown: the folder alone is read).
  settings::DestVolume source_volume;
  fs::path primary;                   // the Primary root (the cloud plan root for a cloud Primary)
  settings::IngestSettings settings;  // the snapshot; its `dest_backup` is the Backup folder
  clock::ShiftMap shifts;
  settings::ExtensionCase extension_case = settings::ExtensionCase::Keep;
  std::optional<media::color::DefaultProfile> profile;
  std::shared_ptr<metadata::ExifTool> exiftool;  // null: no clock data
  // What the source's clock survey read, when it read all its files: the facts of every file
  // still scanned the same are taken from it, and only the others are read again.
  std::shared_ptr<const KnownClocks> known;
  // The survey's read still under way (no `known` yet): what it has read is taken, the capture
  // dates it has not read yet are taken from the files' headers where they are certain, and the
  // files neither gives are asked of it, to be read next; files it does not know of (changed since,
  // or new) are read through `exiftool`.
  std::shared_ptr<clock::SurveyRead> survey_read;
  // Told on the preparation's thread, while capture dates are read, how many of the files the
  // plan needs one for have theirs, of how many; the first call says the total.
  std::function<void(size_t read, size_t total)> progress;
  // Asked while the preparation waits for capture dates: true ends it ("stopped_text").
  std::function<bool()> stop;
  // The folders whose direct children are volume mount points (see progress::free_space); none
  // given: this computer's.
  std::optional<std::vector<fs::path>> volume_roots;
  // The run moves the files by renames on the Primary's volume: the Primary is asked for room
  // for the paper trail alone (progress::dest_need), without the margin.
  bool move_files = false;
  // The destination folders' names as the transfer shows them, Primary first; a name not given
  // is the folder's own.
  std::vector<std::string> dest_names;
};

// Why the files of `source` cannot be moved into `primary` by renames although both lie on one
// file system (one device): the source's mount is read-only (a locked card, a read-only mount),
// "{source_name} is read-only: files are copied and stay on the card", or the two folders are
// different mounts of it (a bind mount), between which every rename fails with EXDEV, "{} is
// mounted apart from the Primary: files are copied and stay on the card". None when a move can
// go. The ingest then copies instead and says so once. Blocks on the file system.
std::optional<std::string> move_refusal(const fs::path& source, const fs::path& primary,
                                        std::string_view source_name);

// What one destination is asked to hold: the bytes the ingest writes in `folder` and the margin
// kept free beyond them. A refusal keeps it, so that the window can weigh it again against the
// free space it measures later.
struct SpaceNeed {
  fs::path folder;
  uint64_t bytes = 0;
  uint64_t margin = 0;
  bool backup = false;  // its texts say "the backup" for "the destination"

  bool operator==(const SpaceNeed&) const = default;
};

// The refusal of `need` with `free` bytes free (none: not known), as the preparation words it;
// none when it fits or nothing is needed.
std::optional<std::string> space_refusal(const SpaceNeed& need, std::optional<uint64_t> free);

// Why an ingest cannot be prepared: one sentence for the user and, when a destination lacks room
// or cannot be reached, what it was asked to hold.
struct Refusal {
  std::string text;
  std::optional<SpaceNeed> space;
};

// The refusal of a preparation ended by `PrepareInput::stop`: "The ingest was not prepared: the
// program is ending."
std::string stopped_text();

// What the plan of `files` needs of their clock facts. Capture dates where a folder template of
// their media types names a date or time, or a Rename-as template is on (the counters follow the
// capture order); camera models where a template names `{model}`; every file's whole facts (model,
// serial, zone…) where a device is shifted, for the devices the shifts apply to.
struct ClockNeeds {
  bool dates = false;
  bool models = false;
  bool devices = false;
  bool operator==(const ClockNeeds&) const = default;
};
ClockNeeds clock_needs(const std::vector<camera::SourceFile>& files,
                       const settings::IngestSettings& settings, const clock::ShiftMap& shifts);

// Scans, filters, reads the clock facts (`PrepareInput::known` first), plans and checks the free
// space of both destinations. Refusals: "{} is not there: is the card connected?" (a folder source
// no longer on the volume it was chosen on: a card's own mount point left empty is not an empty
// card, so nothing is scanned), "{} is not there: is its drive connected?" (a destination
// folder that does not exist: a run never makes one, as a remembered folder whose drive is not
// connected would land on the system disk), elsewhere_text (a destination folder now on another
// mounted volume than the one it was chosen on), "Can't read {}: {}", "Template: {}", and the
// free-space refusals (for the Backup with "the backup" in place of "the destination").
std::expected<Prepared, Refusal> prepare(const PrepareInput& in);

// Sidecar target paths on the Primary and the staged files that stand for them.
using StagedSidecars = std::map<fs::path, fs::path>;

// The uploads straight from the source for one account: each planned copy's source file under
// the account's prefix and its key below the plan's first root, followed by its staged sidecar
// (once per sidecar path). Files below no root or that cannot be examined get no job.
std::vector<cloud::upload::Job> source_jobs(const settings::CloudAccount& account, const Plan& plan,
                                            const StagedSidecars& staged, uint64_t batch);

}  // namespace ui
}  // namespace korvel::ingest
