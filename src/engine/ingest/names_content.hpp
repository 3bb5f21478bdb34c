// Content confirmation of files already on a destination. The planner's identical-file test (size
// and modification time) is only a cheap first filter: two cameras can write files of one size
// within the same two seconds. Before a destination entry counts as the copy of a source file its
// content is confirmed: by the XXH64 that the destination's ASC MHL history recorded for that
// entry, or else by hashing the existing file; either is compared with the XXH64 of the source.
//
// One `ContentCheck` lives for one planning call, on the thread that plans; it is not locked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include "engine/camera/media.hpp"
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

class ContentCheck {
 public:
  // Whether the existing entry `entry` of destination `root`, a regular file of `entry_size`
  // bytes, holds exactly what a copy of `file` holds. A history record of the entry's path with
  // the same size decides by its XXH64; without one the entry itself is hashed. A JPEG copy that
  // is larger than its source received a colour profile: only a history record can confirm it,
  // and the record's XXH64 describes the written bytes, so such an entry is never confirmed by
  // the source's hash. Read failures of either file mean "not confirmed", so the file is copied
  // again under a free name rather than skipped. Hashes are computed at most once per file and
  // call.
  bool confirms(const fs::path& root, const fs::path& entry, uint64_t entry_size,
                const camera::SourceFile& file);

 private:
  const std::unordered_map<std::string, Recorded>& history(const fs::path& root);
  std::optional<uint64_t> cached_hash(const fs::path& path);

  std::unordered_map<std::string, std::unordered_map<std::string, Recorded>> histories_;
  std::unordered_map<std::string, std::optional<uint64_t>> hashes_;
};

}  // namespace korvel::ingest::plan
