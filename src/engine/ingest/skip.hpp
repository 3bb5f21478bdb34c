// Skip rules of an ingest: file patterns ("Skip files") and folder rules ("Ignore folders") of the
// photos, video and audio templates, applied to the scanned files before planning.
//
// Pure functions of their inputs; any thread, no locks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/camera/media.hpp"
#include "engine/settings/media_template.hpp"
#include "engine/util/error.hpp"

namespace korvel::ingest::skip {

// One piece of a folder-rule text: a wildcard pattern for one folder name and an optional size
// limit in bytes. Without a limit the rule always applies; with one only while the folder's
// total is less than the limit.
struct FolderRule {
  std::string name;
  std::optional<uint64_t> limit;

  bool operator==(const FolderRule&) const = default;
};

// The folder rules of a ';'-separated text such as "AVCHD<2MB; PROXY", in order. Sizes are decimal
// (B, KB, MB, GB, any letter case; a bare number is bytes) and may carry a fraction; the limit is
// truncated toward zero and saturates at the largest 64-bit value. The first bad piece ends the
// parse; its message (a whole phrase such as "“X<2 TB” isn't a size (e.g. 2MB)") is the error.
Result<std::vector<FolderRule>> folder_rules(std::string_view text);

// The two rule texts of one media template.
struct Rules {
  std::string skip_files;
  std::string skip_folders;
};

// The rule texts by template: RAW and JPEG photos use `photos`, video `video`, every other kind
// `audio`.
struct KindRules {
  Rules photos;
  Rules video;
  Rules audio;
};

// The files that no rule excludes, in their input order. Folder totals count every input file
// (of every kind, also those a rule leaves out) in every folder strictly inside `root` that holds
// it at any depth. A folder-rule text with a bad piece gives no folder rule (its file patterns
// still apply); this reports nothing.
std::vector<camera::SourceFile> apply(std::vector<camera::SourceFile> files,
                                      const std::filesystem::path& root, const KindRules& rules);
// The same with the rule texts of the photos, video and audio templates.
std::vector<camera::SourceFile> apply(std::vector<camera::SourceFile> files,
                                      const std::filesystem::path& root,
                                      const settings::MediaTemplates& templates);

}  // namespace korvel::ingest::skip
