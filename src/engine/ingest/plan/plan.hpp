// Planning an ingest: for every scanned file and every destination (the Primary and the optional
// Backup) the full path of its copy, the path of its XMP sidecar and whether an identical file is
// already there, with the bytes each destination must take and the next counter values.
//
// Planning reads destination folders (names and metadata) and, to confirm that a file is already
// there, the contents of the few files that pass the size and time test; it never writes. It runs
// on the ingest controller's preparation worker (or the UI thread for the preview's `dest_dirs`),
// touches no shared state and takes no lock.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/camera/media.hpp"
#include "engine/ingest/clock/shift.hpp"
#include "engine/ingest/clock/time.hpp"
#include "engine/ingest/records.hpp"
#include "engine/media/color.hpp"
#include "engine/pathtpl/pathtpl.hpp"
#include "engine/settings/media_template.hpp"
#include "engine/settings/preferences.hpp"

namespace korvel::ingest::plan {

namespace fs = std::filesystem;

// What the ingest controller hands to the planner besides the files.
struct IngestOptions {
  fs::path primary;                    // root folder of the Primary destination
  settings::MediaTemplates templates;  // photos, video and audio templates of this ingest
  std::string project;                 // the {project} token
  std::string source;                  // display name of the source, the {source} token
  std::optional<fs::path> backup;      // root folder of the Backup; none = one destination
  std::optional<media::color::DefaultProfile> profile;  // passed on into the plan
  std::map<fs::path, std::string> models;  // camera model per source path, the {model} token
  bool incremental = false;  // identical files already on a destination are skipped there
  settings::ExtensionCase extension_case = settings::ExtensionCase::Keep;

  // The token values for one file at its recording time.
  static pathtpl::TemplateCtx ctx(const IngestOptions& options, const camera::SourceFile& file,
                                  clock::LocalTime time);
  // The template of a file: photos for RAW and JPEG, video for video, audio for audio.
  const settings::MediaTemplate& template_of(MediaKind kind) const;
};

// Capture times by source path (local wall-clock times, already moved by the user's shifts): the
// capture times of `clock::apply`.
using Captures = clock::TimeMap;

// A wall-clock time as the calendar fields of the template tokens.
pathtpl::LocalTime template_time(clock::LocalTime t);

// One local date-time per file, in input order: the earliest own time (capture time, else the
// recording start, else the modification time in this computer's zone) among the non-sidecar
// files of its recording, keyed by camera folder and lower-cased recording key or stem; a file
// whose recording has no non-sidecar file keeps its own time.
std::vector<clock::LocalTime> recording_times(const std::vector<camera::SourceFile>& files,
                                              const Captures& captures);

// The folder of each file on the Primary, in input order: the root, the expanded folder template
// (when `into_folder` is on) and, with `KeepCameraFolders`, the file's camera folder.
pathtpl::TplResult<std::vector<fs::path>> dest_dirs(const std::vector<camera::SourceFile>& files,
                                                    const Captures& captures,
                                                    const IngestOptions& options);

// The plan of an ingest, or the first template error; no partial plan is returned.
pathtpl::TplResult<Plan> plan(const std::vector<camera::SourceFile>& files,
                              const Captures& captures, const IngestOptions& options);

}  // namespace korvel::ingest::plan
