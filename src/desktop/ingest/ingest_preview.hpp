// The transfer preview of the Ingest window: from the window's choices, the surveyed files of the
// source and the destinations, what will be copied (one row per media type with its folder),
// the one message shown instead when nothing can be, the switch labels, the first naming problem,
// the camera-clock and device-overlap notices and the same-drive note of the Backup.
//
// Computed from scratch on every call, on the UI thread; it reads nothing but its input (the
// planner's folder names touch no disk) and, for the same-drive note of two folders on no listed
// volume, the device numbers of the two folders. It never changes the settings.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desktop/ingest/ingest_health.hpp"
#include "engine/ingest/clock/survey.hpp"
#include "engine/settings/ingest_settings.hpp"
#include "engine/system/volumes.hpp"

namespace korvel::ingest::ui {

// The eleven transfer options of the Transfer options sheet.
void copy_transfer_options(const settings::IngestSettings& from, settings::IngestSettings& to);
bool same_transfer_options(const settings::IngestSettings& a, const settings::IngestSettings& b);

struct PreviewSource {
  std::filesystem::path root;       // the chosen root
  std::filesystem::path scan_root;  // the root with the chosen sub-folder
  std::string name;                 // "{root} › {sub-folder}"
  std::string token;                // the {source} token: the volume's or root's name
  bool card = false;                // the root is a camera card volume
  // Why the source is not there (a folder no longer on the volume it was chosen on); empty: it is.
  std::string missing = {};
};

// The folder of every surveyed file as the planner names it, kept between previews while the
// inputs of the naming stay the same (the survey, its clock data and shifts, the templates, the
// project, the source's name and the Primary), so that switching a media type or a filter does
// not name every file again. The folders are those of the whole survey; a file's recording time
// comes from every file of its recording on the source.
struct PreviewCache {
  uint64_t generation = 0;
  bool clocks_read = false;
  clock::ShiftMap shifts;
  settings::MediaTemplates templates;
  std::string project;
  std::string source;
  std::filesystem::path primary;
  bool valid = false;
  std::vector<std::filesystem::path> dirs;  // one per surveyed file; empty when naming failed
  // The camera models and shifted capture times of the survey, kept while the survey, its clock
  // data and the shifts stay the same (the project or a template may change meanwhile).
  struct Clocks {
    uint64_t generation = 0;
    clock::ShiftMap shifts;
    std::map<std::filesystem::path, std::string> models;
    clock::TimeMap captures;
    bool shifted = false;  // a shift moves at least one file's capture date
  };
  std::optional<Clocks> clocks;
};

struct PreviewInput {
  settings::IngestSettings window;  // the window's choices (read_settings)
  settings::IngestSettings stored;  // the saved ingest section
  std::optional<PreviewSource> source;
  // The survey of the source, absent (or null) until its scan has finished; not copied.
  const std::optional<clock::Survey>* survey = nullptr;
  bool clocks_read = false;  // the clock survey has delivered
  clock::ShiftMap shifts;
  std::optional<std::filesystem::path> primary;  // the Primary folder
  bool primary_cloud = false;
  std::optional<std::filesystem::path> backup;  // the Backup folder
  // The volumes the Primary and the Backup were chosen on (unknown: the folder alone counts).
  settings::DestVolume primary_volume, backup_volume;
  std::vector<system::volumes::Volume> volumes;
  std::array<int, 3> counts{-1, -1, -1};  // photos, video, audio on the source; -1 unknown
  bool has_primary = false;
  bool has_backup = false;
  std::string dest_name;
  std::string backup_name;
  uint64_t generation = 0;        // the survey's source generation
  PreviewCache* cache = nullptr;  // none: every folder is named again
};

struct PreviewRow {
  std::string label;  // "Photos", "Video", "Audio"
  std::string summary;
  std::string folder;
  std::string template_label;
  int kind = 0;
  bool operator==(const PreviewRow&) const = default;
};

struct Preview {
  bool options_are_defaults = false;
  std::string backup_note;
  std::array<std::string, 3> labels;
  std::array<std::string, 3> files;  // file-count texts of the switches
  std::string template_note;
  clock::ClockLine clock;
  std::string overlap;
  std::string message;  // non-empty: no rows
  std::string summary;
  std::vector<PreviewRow> rows;
  std::optional<Totals> totals;  // absent with a message
};

Preview preview(const PreviewInput& in);

// "" for a negative count, "1 file", else "{} files" with thousands separators.
std::string file_count_text(int64_t n);

}  // namespace korvel::ingest::ui
