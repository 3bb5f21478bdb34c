// Destination names for one planning call: the cached listings of destination folders with their
// case-insensitive lookups, the set of paths the plan will write, the identical-file test, the
// case of extensions and the names of XMP sidecars.
//
// Names on destinations compare ignoring letter case with full Unicode lower-casing; an existing
// entry keeps its own letter case. Everything here lives for one call of `plan::plan` on the
// thread that plans; nothing is locked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/camera/media.hpp"
#include "engine/ingest/names_content.hpp"

namespace korvel::ingest::plan {

namespace fs = std::filesystem;

// The lower-cased text of a path (invalid UTF-8 replaced, components as given): the key of the
// planned and claimed sets.
std::string path_key(const fs::path& p);

// The metadata of a destination entry that the identical-file test reads.
struct EntryMeta {
  bool regular = false;  // a regular file (links count only when followed)
  uint64_t size = 0;
  int64_t secs = 0;  // modification time
  int64_t nanos = 0;

  // The entry's metadata, following symbolic links or not; none when it cannot be read.
  static std::optional<EntryMeta> of(const fs::path& p, bool follow_links);
};

// The cheap identical-file test: `entry` is a regular file; its size equals the source's, except
// that a JPEG's copy may be larger by at most 4,194,304 bytes (an embedded colour profile); and
// the modification times differ by at most 2 s either way. A time with nanoseconds out of range
// fails. Passing it is necessary but not enough: content confirmation follows.
bool identical(const EntryMeta& entry, const camera::SourceFile& source);

// Lower-cased paths of the copies the plan will write (not already there), indexed so that both
// "is this path planned" and "is any planned file in this folder named like this stem" are hash
// lookups.
class PlannedSet {
 public:
  void insert(const fs::path& target);
  bool contains(const fs::path& target) const;
  // Whether a planned file lies in `folder` whose name, lower-cased, is `lower_stem` or begins
  // with `lower_stem` followed by a dot.
  bool has_stem(const fs::path& folder, const std::string& lower_stem) const;
  size_t size() const { return paths_.size(); }

 private:
  std::unordered_set<std::string> paths_;
  std::unordered_map<std::string, std::unordered_set<std::string>> stems_;  // folder key -> stems
};

// The destination folders of one plan, each listed on first use and never refreshed: once for
// names, once for entries with metadata. A folder that cannot be listed counts as empty.
class DirListing {
 public:
  // Lower-cased entry name -> the entry's name (invalid UTF-8 replaced). Of two entries that
  // differ only in case, the one listed later is kept.
  const std::unordered_map<std::string, std::string>& names(const fs::path& folder);

  // The name of the entry equal to `name` ignoring case, in the entry's own letter case.
  std::optional<std::string> existing(const fs::path& folder, std::string_view name);

  // Whether a file of this stem, with any extension or none, is in `folder` or planned there:
  // an entry or planned name, lower-cased, equals the lower-cased stem or begins with it and a
  // dot. Dots inside the stem are part of it: the stem A.B is taken by a.b.mov, not by a.mov.
  bool has_stem(const fs::path& folder, std::string_view stem, const PlannedSet& planned);

  // The first entry of `folder` in listing order that holds a copy of `file`: the same extension
  // (lower-cased), not yet claimed, passing `identical` (entries read without following links)
  // and confirmed by `check`. Candidates are found through an index by extension and size.
  std::optional<std::string> same_content(const fs::path& root, const fs::path& folder,
                                          const camera::SourceFile& file,
                                          const std::unordered_set<std::string>& claimed,
                                          ContentCheck& check);

 private:
  struct Names {
    std::unordered_map<std::string, std::string> by_lower;
    std::unordered_set<std::string> stems;  // every lower name and its prefixes before a dot
  };
  struct Entry {
    std::string native;  // the name as listed, for building its path
    std::string name;    // the name as text, invalid UTF-8 replaced
    EntryMeta meta;
  };
  struct Entries {
    std::vector<Entry> list;  // listing order
    // lower-cased extension -> size -> indices into `list`, ascending
    std::unordered_map<std::string, std::map<uint64_t, std::vector<size_t>>> index;
  };

  Names& names_of(const fs::path& folder);
  Entries& entries_of(const fs::path& folder);

  std::unordered_map<std::string, Names> names_;
  std::unordered_map<std::string, Entries> entries_;
};

}  // namespace korvel::ingest::plan
