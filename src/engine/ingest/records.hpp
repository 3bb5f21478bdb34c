// The records one ingest passes from stage to stage: the planner builds a `Plan`, the run thread
// derives `RunOptions`, copies each file, reports `IngestEvent`s to the transfer window and ends
// with an `IngestSummary` that the paper-trail writer and the ingest controller read.
//
// Destinations are numbered: 0 is the Primary, 1 the Backup; every per-destination list below is
// indexed by that number. All records are plain values owned by one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/camera/media.hpp"
#include "engine/media/color.hpp"
#include "engine/settings/ingest_types.hpp"
#include "engine/util/file_time.hpp"
#include "engine/util/files.hpp"
#include "engine/util/path_text.hpp"

namespace korvel::ingest {

namespace fs = std::filesystem;

// A local wall-clock date-time without zone (a shifted capture date).
using LocalDateTime = std::chrono::local_seconds;

// A scanned file's record as the plan holds it: one immutable record per file, shared by its
// copies on every destination (and by the plans and requests copied from them, on any thread).
// It compares by value. Made empty, it holds a record with nothing set (shared by all such).
class SharedFile {
 public:
  SharedFile();
  SharedFile(camera::SourceFile file);  // NOLINT(google-explicit-constructor): a record is one
  const camera::SourceFile& operator*() const { return *record_; }
  const camera::SourceFile* operator->() const { return record_.get(); }
  bool operator==(const SharedFile& other) const {
    return record_ == other.record_ || *record_ == *other.record_;
  }

 private:
  std::shared_ptr<const camera::SourceFile> record_;
};

using files::PathText;

// One file on one destination.
struct PlannedCopy {
  SharedFile file;             // the same record on the Primary and the Backup
  PathText target;             // full path of the copy on this destination
  PathText sidecar;            // full path of the copy's XMP sidecar
  bool already_there = false;  // an identical file is already there; skipped on this destination
  // Already there by a hash list's record of the copy's checksum (else the copy was hashed while
  // planning): what the transfer window names as the ground for the skip.
  bool by_hash_list = false;
  // Already there: the size of the copy found and the XXH64 its finding rests on (the hash
  // list's record, or the copy hashed while planning and equal to what a copy would hold).
  std::optional<uint64_t> found_size = std::nullopt;
  std::optional<uint64_t> found_xxh64 = std::nullopt;
  // Set by the run on the copies it hands to the copy engine: the destination's folder and its
  // identity at the run's start. The copy then makes only the folders below it, never the
  // destination itself (its drive may be gone). Unset (a copy outside a run), every missing
  // folder of the target is made.
  std::optional<std::pair<fs::path, files::FolderId>> below = std::nullopt;

  bool operator==(const PlannedCopy&) const = default;
};

// "{stem}.{ext}", or the stem alone when the extension is empty: the name of a file in
// `FileStarted` events and log entries.
std::string display_name(const camera::SourceFile& file);

struct Plan {
  std::vector<PlannedCopy> primary;  // one per source file, in the planner's input order
  std::vector<PlannedCopy> backup;   // empty, or parallel to `primary` (same file at same index)
  std::vector<fs::path> roots;       // destination roots, Primary first
  std::vector<std::pair<MediaType, uint32_t>> counters;  // next counter per media type
  std::optional<media::color::DefaultProfile> profile;   // profile to embed into JPEG copies
  std::map<fs::path, LocalDateTime> shifted;             // source path -> shifted capture date
  uint64_t primary_bytes = 0;  // sum of sizes of `primary` entries not already there
  uint64_t backup_bytes = 0;   // the same for `backup`

  size_t dest_count() const { return backup.empty() ? 1 : 2; }
  // The planned copy of file `i` on destination `dest` (0 Primary, 1 Backup).
  const PlannedCopy& copy(size_t dest, size_t i) const {
    return dest == 0 ? primary[i] : backup[i];
  }
  // True unless file `i` is already there on every destination. `i` must be in range.
  bool copied_anywhere(size_t i) const;
};

struct RunOptions {
  std::optional<fs::path> logs_dir;     // local copy of the transfer log on this computer
  fs::path source;                      // the source root
  std::string source_name;              // display name of the source
  std::vector<std::string> dest_names;  // display names by index; may be shorter
  bool checksums = false;               // compute XXH64 even when nothing else needs it
  bool move_files = false;              // move each file to its Primary target by a rename
  settings::Verification verification = settings::Verification::Transfer;
  std::optional<settings::LogFormat> log;  // absent: no transfer log
  // The folders of the source its scan could not list: none of their files is in the plan. The
  // run names each in its log (an error), its summary and its CSV logs.
  std::vector<camera::UnreadableFolder> unreadable_folders = {};
  // Why a move that was wanted copies instead (a read-only card): said once, in the log and the
  // summary. Empty: nothing to say.
  std::string copied_instead = {};

  bool operator==(const RunOptions&) const = default;
};

// "Primary" for destination 0, "Backup" for any other.
std::string role_word(size_t dest);
// Entry `dest` of `dest_names` when present, else the role word.
std::string dest_name(const RunOptions& options, size_t dest);

// Result of one file on one destination while running.
struct Outcome {
  enum class Kind : uint8_t { Copied, AlreadyThere, Failed, NotCopied };
  Kind kind = Kind::NotCopied;
  std::string text;  // the reason, for Failed

  static Outcome copied() { return {Kind::Copied, {}}; }
  static Outcome already_there() { return {Kind::AlreadyThere, {}}; }
  static Outcome failed(std::string reason) { return {Kind::Failed, std::move(reason)}; }
  static Outcome not_copied() { return {Kind::NotCopied, {}}; }
  bool operator==(const Outcome&) const = default;
};

// Result of one file on one destination as recorded in a `FileRecord`.
struct FileResult {
  enum class Kind : uint8_t { Copied, Moved, AlreadyThere, Failed, NotCopied };
  Kind kind = Kind::NotCopied;
  std::string text;  // the reason, for Failed

  bool operator==(const FileResult&) const = default;
};

enum class Severity : uint8_t { Warning, Error, Fatal };
// "Warning", "Error", "Fatal".
std::string_view severity_text(Severity s);

struct Place {
  enum class Kind : uint8_t { Source, Dest };
  Kind kind = Kind::Source;
  uint32_t dest = 0;  // destination index, for Dest

  static Place source() { return {Kind::Source, 0}; }
  static Place dest_at(uint32_t d) { return {Kind::Dest, d}; }
  // "Source", or "Dest(1)" for the Backup.
  std::string text() const;
  bool operator==(const Place&) const = default;
};

// One byte per destination. Every destination starts Live and never becomes Live again once it
// left the transfer.
enum class DestState : uint8_t { Disconnected = 0, Full = 1, Live = 2 };

// Why a Disconnected destination left the transfer: its drive unplugged (or not there at the
// start), its folder moved away or removed, another folder in its place, or its file system
// turned read-only.
enum class DestLoss : uint8_t { Unplugged, Removed, Replaced, ReadOnly };

struct LogEntry {
  std::string time;  // local wall-clock "%H:%M:%S"
  Severity severity = Severity::Warning;
  Place place;
  std::string path;     // display name, sidecar file name, or empty
  std::string message;  // a whole sentence

  bool operator==(const LogEntry&) const = default;
};

struct DestSummary {
  std::vector<std::pair<fs::path, std::string>> failed;  // source path, reason
  // The file concerned (a sidecar, a copy left out of the hash list; empty for the destination
  // as a whole) and the reason.
  std::vector<std::pair<fs::path, std::string>> warnings;
  uint64_t copied = 0;
  uint64_t already_there = 0;
  uint64_t not_copied = 0;
  DestState state = DestState::Live;
  DestLoss loss = DestLoss::Unplugged;  // why, when `state` is Disconnected
  // Copies this run made there that its hash list or transfer log does not hold: the list or log
  // could not be written (the run says so as an error).
  uint64_t unlisted = 0;
  // Copies this run made there that its hash list leaves out one by one, their names being ones
  // XML cannot hold; each is named as an error of the run there.
  uint64_t unlisted_names = 0;
  // The folders that received photo copies (RAW or JPEG) in this run; a file found already there
  // puts its folder in no set.
  std::set<fs::path> photo_folders;

  bool operator==(const DestSummary&) const = default;
};

// One file on one destination: the input of the CSV logs and the ASC MHL lists.
struct FileRecord {
  // XXH64 of what reached the copy (for a JPEG that received a profile: of the bytes written);
  // only with a computed checksum and a Copied or Moved result.
  std::optional<uint64_t> xxh64;
  // A file already there: the XXH64 its finding rests on (see `PlannedCopy::found_xxh64`), which
  // no copy of this run produced; `size` is then the size of the copy found.
  std::optional<uint64_t> found_xxh64 = std::nullopt;
  fs::path source;
  fs::path target;
  fs::path sidecar;
  FileResult result;
  FileTime modified;  // the source's modification time from the plan
  uint32_t dest = 0;
  // The bytes the copy holds: the planned size, or for a JPEG that received a colour profile the
  // length written, so that size and checksum always describe the same file.
  uint64_t size = 0;

  bool operator==(const FileRecord&) const = default;
};

// What the copy of one file produced, kept by the run per file: the checksum and, when the bytes
// written differ from the source's (a JPEG that received a profile), their length.
struct CopiedBytes {
  std::optional<uint64_t> xxh64;
  std::optional<uint64_t> written_size;
};

// The record of file `copy` on destination `dest`. `outcomes` is the file's outcome list (absent
// when the run never reached the file). Copied becomes Moved with `move_files`; a file never
// reached is AlreadyThere where `already_there` is set and NotCopied elsewhere; Failed and
// NotCopied records never carry a checksum.
FileRecord make_record(const PlannedCopy& copy, uint32_t dest,
                       const std::optional<std::vector<Outcome>>& outcomes,
                       const CopiedBytes& bytes, bool move_files);

struct IngestSummary {
  std::vector<DestSummary> dests;
  std::vector<std::pair<fs::path, std::string>> unreadable;  // source path, error text
  // The source's folders that could not be listed (RunOptions::unreadable_folders): their files
  // are in no plan, so a run with any never reads as complete.
  std::vector<camera::UnreadableFolder> unreadable_folders;
  std::string copied_instead;     // RunOptions::copied_instead
  std::vector<FileRecord> files;  // per file in plan order, one per destination, 0 first
  std::vector<LogEntry> log;
  bool source_lost = false;
  // The source was found to be another card than the one scanned (the same label and names): the
  // run stopped reading it, and `source_lost` is set too. `not_read` names the files left uncopied
  // from there on, in plan order.
  bool source_replaced = false;
  std::vector<fs::path> not_read;
  // Files that changed on the card while they were copied (or since the scan): no copy of them
  // was kept, and they are in no hash list. `stale` names those of them refused at their open,
  // before their first byte: changed since the scan.
  std::vector<fs::path> changed;
  std::vector<fs::path> stale;
  // The files the card gave no usable copy of (changed, unreadable, or refused as another card's),
  // and their bytes: counted in the progress's files done and bytes read, never in what the
  // result says was read.
  uint64_t refused_files = 0;
  uint64_t refused_bytes = 0;
  // Of the file being read when the source was lost: the destinations its unfinished copy was
  // removed from, and those where it may still be (its removal failed or could not be checked).
  std::vector<uint32_t> part_removed, part_left;
  bool stopped = false;
  bool cancelled = false;
  bool moved = false;
  settings::Verification verification = settings::Verification::Transfer;
  // When the run began, as file systems stamp a file's change time: a file that took its name at
  // a destination since then is another ingest's (two stations writing one drive), never one this
  // run found there. None: every file found counts.
  std::optional<FileTime> began;

  bool operator==(const IngestSummary&) const = default;
};

// The folders a finished run opens as contact sheets: the photo folders the Primary received,
// or those the Backup received when the Primary is disconnected or received none (and the Backup
// is not disconnected); none when no destination that is still there received a photo. Only the
// folders still there are given (a destination moved away after its paper trail opens none):
// `gone` names those found gone; the one-argument form asks the file system.
std::vector<fs::path> folders_to_open(const IngestSummary& summary, const std::set<fs::path>& gone);
std::vector<fs::path> folders_to_open(const IngestSummary& summary);
// The photo folders of the run's destinations that are no longer folders now (file system).
std::set<fs::path> gone_photo_folders(const IngestSummary& summary);

namespace event {
struct Started {
  uint64_t files = 0;
  uint64_t bytes = 0;
};
struct FileStarted {
  std::string name;
  uint64_t index = 0;
};
struct Progress {
  std::vector<uint64_t> written;  // cumulative per destination (read-backs count too)
  uint64_t read = 0;              // cumulative bytes read from the source
  // Cumulative per destination: the bytes of `written` that are read-backs of files started
  // before the last `FileStarted`, counted after it (a large file's read-back runs while the next
  // file is copied). The bytes of the file last started since its `FileStarted` are the growth of
  // `written` less the growth of `earlier`. Empty: none.
  std::vector<uint64_t> earlier = {};
};
struct FileDone {
  std::vector<Outcome> outcomes;  // one per destination
  uint64_t index = 0;
};
struct Log {
  LogEntry entry;
};
struct DestLost {
  uint64_t dest = 0;
  DestState reason = DestState::Disconnected;
  DestLoss loss = DestLoss::Unplugged;  // why, for Disconnected
};
struct Done {
  IngestSummary summary;
};
}  // namespace event

// From the run thread to the transfer window, moved through an unbounded channel.
using IngestEvent = std::variant<event::Started, event::FileStarted, event::Progress,
                                 event::FileDone, event::Log, event::DestLost, event::Done>;

}  // namespace korvel::ingest
