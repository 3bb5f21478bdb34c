// Content confirmation of files already on a destination. The planner's identical-file test (size
// and modification time) is only a cheap first filter: two cameras can write files of one size
// within the same two seconds. Before a destination entry counts as the copy of a source file its
// content is confirmed: by the XXH64 that the destination's ASC MHL history recorded for that
// entry, or else by hashing the existing file; either is compared with the XXH64 of the bytes the
// copy of the source would hold.
//
// One `ContentCheck` lives for one planning call, on the thread that plans; it is not locked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/camera/media.hpp"
#include "engine/media/color.hpp"
#include "engine/util/error.hpp"

namespace korvel::ingest::plan {

namespace fs = std::filesystem;

// What an ASC MHL history recorded of one file: its size and XXH64.
struct Recorded {
  uint64_t size = 0;
  uint64_t xxh64 = 0;

  bool operator==(const Recorded&) const = default;
};

// The XXH64 values recorded in the hash lists `<root>/ascmhl/*.mhl`, keyed by the path relative to
// `root` with '/' between components, as the lists write it. Lists are read in the order of their
// sequence numbers, so a later list's record of a path replaces an earlier one; hashes marked
// "failed" are ignored. Lists that cannot be read or parsed are left out; a missing folder gives
// an empty history.
std::unordered_map<std::string, Recorded> read_history(const fs::path& root);

// XXH64 (seed 0) of a whole file.
Result<uint64_t> hash_file(const fs::path& path);

// One record of a path in a destination's paper trail: its size, and its XXH64 when the record
// holds one (a CSV transfer log written without checksums does not).
struct PathRecord {
  std::string path;  // relative to the root, '/' between components
  uint64_t size = 0;
  std::optional<uint64_t> xxh64;
};

// Every record of a file on destination `root`: each hash of every hash list in `ascmhl` (of every
// generation, not only the latest per path; "failed" hashes left out), and each row of the CSV
// transfer logs in "Transfer logs" whose result puts the file there. Unreadable lists and logs
// are left out.
std::vector<PathRecord> read_records(const fs::path& root);
// The records of the CSV transfer logs alone (the paths as the logs write them). A log whose
// header is not a destination log's (the user's own file, a log edited beyond that) records
// nothing.
std::vector<PathRecord> read_logged(const fs::path& root);

// Whether a record describes the file of `size` bytes whose XXH64 is `xxh64`: its size and its
// checksum are the file's; a record without a checksum has only its size to tell.
bool describes(const PathRecord& record, uint64_t size, uint64_t xxh64);

class ContentCheck {
 public:
  // `profile` is the colour profile this ingest embeds into JPEG copies, if any.
  explicit ContentCheck(std::optional<media::color::DefaultProfile> profile = std::nullopt)
      : profile_(std::move(profile)) {}

  // Whether the existing entry `entry` of destination `root`, a regular file of `entry_size`
  // bytes, holds exactly what a copy of `file` holds. The bytes a copy holds are the source's;
  // for a JPEG whose copy would be larger (a colour profile inserted), they are the source with
  // this ingest's profile inserted, as the copy writes them. A history record of the entry's path
  // with the entry's size decides by its XXH64; without one the entry itself is hashed. A JPEG
  // copy larger than its source with no profile in this ingest is never confirmed. Read failures
  // of either file mean "not confirmed", so the file is copied again under a free name rather
  // than skipped. Each file is hashed at most once per planning call.
  bool confirms(const fs::path& root, const fs::path& entry, uint64_t entry_size,
                const camera::SourceFile& file);
  // Whether `entry` was confirmed by a history record (rather than by hashing it).
  bool confirmed_by_record(const fs::path& entry) const {
    return by_record_.contains(entry.native());
  }
  // The size and XXH64 that the confirmation of `entry` rests on (the copy's size, and the
  // checksum of the bytes it holds), when `confirms` said yes.
  std::optional<Recorded> finding(const fs::path& entry) const;

  // Whether the paper trail of destination `root` records the path `entry` (compared ignoring
  // case) for another file than a copy of `file`: a record whose size and checksum are not the
  // copy's. Such a name is taken as if a file were there, since the path's content may never
  // change in the trail. A copy whose bytes cannot be read counts as another file.
  bool recorded_for_other(const fs::path& root, const fs::path& entry,
                          const camera::SourceFile& file);
  // Whether the trail of `root` records any file in `folder` of this stem, with any extension or
  // none (compared ignoring case, as `DirListing::has_stem`): the stem of a new name must not be.
  bool stem_recorded(const fs::path& root, const fs::path& folder, std::string_view stem);

 private:
  struct Expected {
    uint64_t size = 0;
    uint64_t xxh64 = 0;
  };
  const std::unordered_map<std::string, Recorded>& history(const fs::path& root);
  // Every record of a destination, by its lower-cased path, and the lower-cased stems they take
  // (each name and its prefixes before a dot, below its folder).
  struct Records {
    std::unordered_map<std::string, std::vector<PathRecord>> by_path;
    std::unordered_set<std::string> stems;
  };
  const Records& records(const fs::path& root);
  // The size and XXH64 of the bytes a copy of `file` of `entry_size` bytes would hold.
  std::optional<Expected> expected(const camera::SourceFile& file, uint64_t entry_size);
  std::optional<uint64_t> cached_hash(const fs::path& path);
  // The size and XXH64 of a JPEG copy that receives this ingest's profile.
  std::optional<Expected> profiled(const camera::SourceFile& file);

  std::optional<media::color::DefaultProfile> profile_;
  std::unordered_map<std::string, std::unordered_map<std::string, Recorded>> histories_;
  std::unordered_map<std::string, std::optional<uint64_t>> hashes_;
  std::unordered_map<std::string, std::optional<Expected>> profiled_;
  std::unordered_set<std::string> by_record_;         // entries confirmed by a history record
  std::unordered_map<std::string, Recorded> found_;   // what each confirmation rests on
  std::unordered_map<std::string, Records> records_;  // by root
};

}  // namespace korvel::ingest::plan
