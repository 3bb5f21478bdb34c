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
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/camera/media.hpp"
#include "engine/ingest/plan/names_content.hpp"
#include "engine/ingest/plan/plan.hpp"
#include "engine/ingest/records.hpp"
#include "engine/pathtpl/pathtpl.hpp"
#include "engine/settings/media_template.hpp"
#include "engine/settings/preferences.hpp"

namespace korvel::ingest::plan {

namespace fs = std::filesystem;

// Full Unicode lower-casing (ICU), with a fast path for ASCII text.
std::string fold_case(std::string_view s);

// `s` lower-cased like `fold_case`, into `out` (its buffer is reused).
void fold_case_to(std::string_view s, std::string& out);

// The path of the entry `name` (one component) in `folder`: the text of `folder / name`, put
// together as text and parsed once.
fs::path join(const fs::path& folder, std::string_view name);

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

// A set of texts held as views: the texts live elsewhere and outlive the set. Open addressing
// with linear probing in a table of a power of two, so that a lookup takes one hash and mostly
// one probe, and the set is freed as one block.
class ViewSet {
 public:
  bool contains(std::string_view s) const;
  // Adds `s`; false when it was there already.
  bool insert(std::string_view s);
  size_t size() const { return size_; }
  // Room for `n` texts without growing.
  void reserve(size_t n);

 private:
  static constexpr uint32_t kFree = UINT32_MAX;  // the size of a free slot
  struct Slot {
    const char* data = nullptr;
    uint32_t size = kFree;
    uint32_t tag = 0;  // high bits of the hash: where the probe starts, and a quick compare
  };
  static uint32_t tag_of(std::string_view s) {
    return static_cast<uint32_t>(std::hash<std::string_view>{}(s) >> 32);
  }
  // The slot that holds `s` or the free slot where it goes.
  size_t probe(std::string_view s, uint32_t tag) const;
  void rehash(size_t slots);

  std::vector<Slot> slots_;  // empty or a power of two
  size_t size_ = 0;
};

// Lower-cased paths of the copies the plan will write (not already there), indexed so that both
// "is this path planned" and "is any planned file in this folder named like this stem" are hash
// lookups.
class PlannedSet {
 public:
  PlannedSet() = default;
  PlannedSet(const PlannedSet&) = delete;
  PlannedSet& operator=(const PlannedSet&) = delete;

  void insert(const fs::path& target);
  bool contains(const fs::path& target) const;
  // Whether `folder / name` is planned, without building that path.
  bool contains(const fs::path& folder, std::string_view name) const;
  // Whether a planned file lies in `folder` whose name, lower-cased, is `lower_stem` or begins
  // with `lower_stem` followed by a dot.
  bool has_stem(const fs::path& folder, std::string_view lower_stem) const;
  size_t size() const { return size_; }

 private:
  // The lower-cased names live in `arena_` and are never freed one by one: the set only grows
  // during one planning call and goes as a whole.
  std::pmr::monotonic_buffer_resource arena_;
  struct Folder {
    ViewSet names;  // lower-cased names of planned files
    ViewSet stems;  // the names and their prefixes before a dot
  };
  // The planned files of a folder, by the folder's lower-cased text; null when none. The folder
  // asked last is remembered, as lookups come folder by folder.
  const Folder* find(std::string_view folder) const;
  bool contains_in(std::string_view folder, std::string_view name) const;
  // The folder and the name of a target, as parts of its text.
  static std::pair<std::string_view, std::string_view> split(const fs::path& target);

  std::unordered_map<std::string, Folder> folders_;
  size_t size_ = 0;
  mutable std::string last_folder_;
  mutable const Folder* last_ = nullptr;  // null: the folder has no planned files
  mutable bool asked_ = false;            // whether `last_folder_` was asked
  mutable std::string lower_;             // scratch for lookups
  std::string last_insert_folder_;
  Folder* last_insert_ = nullptr;
};

// The destination folders of one plan, each listed once on first use and never refreshed; its
// names and its entries with metadata are built from that listing when first asked for. A
// folder that cannot be listed counts as empty.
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

  // An entry named like the numbered copy of a file: the file's stem, "_" and a number, then the
  // file's extension.
  struct Numbered {
    std::string name;    // the entry's name (invalid UTF-8 replaced)
    std::string stem;    // its stem, with the number
    std::string number;  // the number's digits
  };
  // The entries of `folder` named as numbered copies of a file whose own name, lower-cased, is
  // `lower_name`: for C0012.MOV the entries c0012_1.mov, C0012_2.MOV and so on, compared ignoring
  // case, with a number from 1 written without leading zeros, by ascending number. `has_ext`
  // tells whether that name has an extension, which the number goes before. The numbers are
  // indexed on first use, from the cached names.
  const std::vector<Numbered>& numbered(const fs::path& folder, std::string_view lower_name,
                                        bool has_ext);

  // The first entry of `folder` in listing order that holds a copy of `file`: the same extension
  // (lower-cased), not yet claimed, passing `identical` (entries read without following links)
  // and confirmed by `check`. Candidates are found through an index by extension, size and time,
  // so a folder of many files of one size is not scanned for every file.
  std::optional<std::string> same_content(const fs::path& root, const fs::path& folder,
                                          const camera::SourceFile& file,
                                          const std::unordered_set<std::string>& claimed,
                                          ContentCheck& check);

 private:
  struct Names {
    std::unordered_map<std::string, std::string> by_lower;
    // Every lower name and its prefixes before a dot, as views of the keys of `by_lower`.
    ViewSet stems;
    // Numbered entries by the lower-cased name of the file they would be copies of, for names
    // without and with an extension; filled on first use.
    bool numbered_indexed = false;
    std::unordered_map<std::string, std::vector<Numbered>> numbered[2];
  };
  struct Entry {
    std::string native;  // the name as listed, for building its path
    std::string name;    // the name as text, invalid UTF-8 replaced
    EntryMeta meta;
  };
  struct Timed {
    int64_t secs;
    int64_t nanos;
    size_t index;  // into the listing
    auto operator<=>(const Timed&) const = default;
  };
  struct Entries {
    std::vector<Entry> list;  // listing order
    // lower-cased extension -> size -> entries sorted by modification time
    std::unordered_map<std::string, std::map<uint64_t, std::vector<Timed>>> index;
  };
  // One folder: its entry names as listed (read once, for names and for entries), then what
  // was built from them on first use.
  struct Folder {
    std::vector<std::string> listed;
    std::optional<Names> names;
    std::optional<Entries> entries;
  };

  Folder& folder_of(const fs::path& folder);
  Names& names_of(const fs::path& folder);
  Entries& entries_of(const fs::path& folder);

  std::unordered_map<std::string, Folder> folders_;
  // The folder asked last, as lookups come folder by folder (elements of the map stay put).
  std::string last_folder_;
  Folder* last_ = nullptr;
  std::string lower_;  // scratch for lookups
};

// What every destination of a plan can store as a file name, so that one name fits them all.
struct NameRules {
  // The longest name in bytes: the least of the destinations' own limits (statvfs), at most
  // 255. A name that fits it fits FAT's and exFAT's 255 UTF-16 units too.
  size_t max_bytes = pathtpl::kMaxLevel;
  // A destination is FAT or exFAT, which store none of the characters `pathtpl::fat_reserved`
  // names: the copies of card names that hold one are named with "_" in its place.
  bool fat_chars = false;

  // The rules of these destination roots (each examined at itself or its nearest existing
  // folder); a root whose facts cannot be read adds nothing.
  static NameRules of(const std::vector<fs::path>& roots);
};

// Whether `name` fits `rules.max_bytes`.
bool fits(std::string_view name, const NameRules& rules);

// `stem` shortened at its end, whole characters at a time, until it fits `rules` with `tail`
// more bytes after it: the stem of a numbered copy whose number and extension must stay. `stem`
// as it is when it fits already or when no shortening makes room for the tail.
std::string fitted_stem(std::string_view stem, size_t tail, const NameRules& rules);

// The file name of a copy: the stem alone when `ext` is empty, else "{stem}.{ext}" with the
// extension kept, lower-cased or upper-cased (full Unicode mapping). The stem never changes.
std::string cased_name(std::string_view stem, std::string_view ext, settings::ExtensionCase c);

// The working state of one planning call: one slot per file and destination, the listings of the
// destination folders, the paths the plan will write, the entries matched by content and the
// counters per media type.
class Planner {
 public:
  Planner(std::vector<fs::path> roots, const std::vector<camera::SourceFile>& files,
          const IngestOptions& options);

  const std::vector<fs::path>& roots() const { return roots_; }
  const std::vector<camera::SourceFile>& files() const { return files_; }
  const IngestOptions& options() const { return options_; }
  const NameRules& rules() const { return rules_; }
  // The stem and extension of a file's copy: the card's own, or with "_" for each character a
  // destination cannot store (`NameRules::fat_chars`).
  std::string stem_of(const camera::SourceFile& f) const;
  std::string ext_of(const camera::SourceFile& f) const;
  // The stem of a copy numbered with `suffix` ("_2"): `stem_of(f)`, shortened so that the
  // copy's name and its sidecar's fit, followed by `suffix`.
  std::string numbered_stem(const camera::SourceFile& f, std::string_view suffix) const;
  DirListing& listing() { return listing_; }
  const PlannedSet& planned() const { return planned_; }
  ContentCheck& check() { return check_; }
  // Whether a new name of this stem in `folder` on destination `dest` is taken: by a file there
  // or planned there (`DirListing::has_stem`), or by a file the destination's paper trail
  // records there, which a new file must never take over.
  bool stem_taken(size_t dest, const fs::path& folder, std::string_view stem) {
    return listing_.has_stem(folder, stem, planned_) ||
           check_.stem_recorded(roots_.at(dest), folder, stem);
  }

  // Stores the copy of file `index` on destination `dest`, replacing the slot's content; a copy
  // to be written also enters the planned set. Both indices must be in range.
  void place(size_t dest, size_t index, fs::path target, fs::path sidecar, bool already_there);

  // The sidecar path of a copy with stem `stem` in `folder`: "{stem}.xmp" ("XMP" with upper-case
  // extensions), or the name of an existing entry that equals it ignoring case.
  fs::path sidecar(const fs::path& folder, std::string_view stem);
  // The path of a copy with stem `stem` and the source's extension `ext` in `folder`: the folder
  // joined with `cased_name` of both.
  fs::path copy_path(const fs::path& folder, std::string_view stem, std::string_view ext);

  // Names one recording group by the Rename-as template on every destination: files matched by
  // content keep their existing names, the others share one base name (from a match, else from
  // the template with the next free counter value) followed by their own suffix. `folders` holds
  // the group's folder per destination, `group` the input indices of its files in input order,
  // `time` the recording time of its first file.
  pathtpl::TplResult<void> renamed(const std::vector<fs::path>& folders,
                                   const std::vector<size_t>& group,
                                   const settings::MediaTemplate& tpl, clock::LocalTime time);

  // The next counter value of every media type whose counter was used, photos, video, audio.
  std::vector<std::pair<MediaType, uint32_t>> counters() const;

  // The filled slots of one destination in input order. Every slot must be filled.
  std::vector<PlannedCopy> take(size_t dest);

 private:
  std::vector<fs::path> roots_;
  const std::vector<camera::SourceFile>& files_;
  std::vector<SharedFile> records_;  // [file]: one record, shared by its slots on every destination
  const IngestOptions& options_;
  NameRules rules_;
  std::vector<std::vector<PlannedCopy>> slots_;  // [dest][file]
  std::vector<std::vector<bool>> filled_;        // [dest][file]
  DirListing listing_;
  PlannedSet planned_;
  std::unordered_set<std::string> claimed_;  // path keys of entries matched by content
  std::map<MediaType, uint32_t> counters_;   // next value, once a counter was used
  std::map<std::string, pathtpl::CounterNames, std::less<>> counter_names_;  // by template
  ContentCheck check_;
  // Working lists of `renamed`, per group: each file's suffix, and per destination the files
  // matched by content (with their entries) and the files still to name.
  struct Match {
    size_t k;
    std::string entry;
  };
  std::vector<std::optional<std::string>> suffix_;
  std::vector<std::vector<Match>> matches_;
  std::vector<std::vector<size_t>> to_name_;
  std::string sidecar_name_;  // scratch of `sidecar`
};

}  // namespace korvel::ingest::plan
