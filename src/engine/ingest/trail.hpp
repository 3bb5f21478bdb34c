// The paper trail of an ingest: after the last file, an ASC MHL hash list (or a CSV transfer log,
// as the transfer settings choose) on each destination that is still mounted, and the combined
// CSV log of all destinations on this computer, whose logs older than 90 days are removed.
//
// write() runs on the run thread after the copying has ended. A problem never stops the ingest or
// touches a copy: it comes back as a message for that destination, which the run logs as a
// warning. Only one ingest runs at a time, so nothing else writes these folders meanwhile.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/ingest/mhl.hpp"
#include "engine/ingest/records.hpp"
#include "engine/util/error.hpp"

namespace korvel::ingest::trail {

namespace fs = std::filesystem;

// One problem of the paper trail, for one destination.
struct Problem {
  Place place;
  std::string text;
  // The copy it concerns, when it concerns one (a copy left out of the hash list); the run also
  // keeps such a problem among that destination's warnings.
  std::optional<fs::path> copy;
  // `copy` is one this ingest made that the destination's hash list leaves out (its name cannot
  // be written in XML): the destination is not done while it is in no list.
  bool unlisted_copy = false;

  bool operator==(const Problem&) const = default;
};

std::vector<Problem> write(const IngestSummary& summary, const std::vector<fs::path>& roots,
                           const RunOptions& options);
// The same at a given instant (tests fix the time and zone).
std::vector<Problem> write_at(const IngestSummary& summary, const std::vector<fs::path>& roots,
                              const RunOptions& options, const mhl::Now& now);

// The two halves of `write_at`, for a move, which removes the card's names between them: first
// the hash list or transfer log of each destination. `recorded`, when given, receives per root
// whether that destination's list or log of this ingest's records was written whole and flushed
// (true when none was asked for or there was nothing to write; false for a disconnected
// destination and for a list or log that failed). A copy named in an `unlisted` problem is in no
// list even then. `found_here`, when given and the run keeps a log on this computer, receives the
// files found in place that no hash list can hold (their names XML cannot hold), for that log.
std::vector<Problem> write_destinations(const IngestSummary& summary,
                                        const std::vector<fs::path>& roots,
                                        const RunOptions& options, const mhl::Now& now,
                                        std::vector<bool>* recorded,
                                        std::vector<FileRecord>* found_here = nullptr);
// Then the combined log on this computer (failures are logged only) with the rows of
// `found_here` marked "found", and the removal of old ones.
void write_local(const IngestSummary& summary, const std::vector<fs::path>& roots,
                 const RunOptions& options, const mhl::Now& now,
                 const std::vector<FileRecord>& found_here = {});

// The hash-list entries of one destination: the records that this ingest wrote there with a
// checksum, plus the files that were already there but that the destination's hash-list history
// does not know yet (hashed from the copy), so every verified copy is in some list. A file already
// there counts as listed only when the history's record of its path has its size and the checksum
// it was found by (`FileRecord::found_xxh64`, else the copy hashed now). A copy whose
// path below the root cannot be written in XML (mhl::xml_writable) is left out; those that this
// ingest wrote are named in `unlisted` (their targets, in record order).
struct ListEntries {
  std::vector<mhl::Entry> entries;
  std::vector<fs::path> unlisted;
  // Files already there under a path that a hash list records for other content: a new record
  // would change what the path held, so they go into no list.
  std::vector<fs::path> recorded_otherwise;
  // How many of `entries` are files already there that no list recorded, hashed in place.
  size_t hashed_in_place = 0;
};
ListEntries entries_for(const std::vector<FileRecord>& records, const fs::path& root);

// The files that lie in the folders this ingest writes into on a destination (the folders of
// `records`' targets and the folders `also`, the journal of an earlier move names, with
// everything below them) but that no hash list of the destination and no record of this ingest
// names as copied, moved or already there: a file moved off the card by an earlier ingest whose
// list was cut or failed, or by a failed move of this one that could not take it back. Each is
// hashed where it lies (no recorded file is read); the entries come sorted by path, those whose
// path XML cannot hold apart in `unholdable`. Partial copies (".part"), the sidecar beside a
// media file, ".DS_Store", the move journal and the destination's own `ascmhl` and "Transfer
// logs" folders are left out; a file that cannot be read is named in `unreadable` with the
// reason, and a folder that cannot be read whole (it will not open, a read error while listing)
// in `unlisted_folders`. A recorded file is stat'ed (its size tells whether the record is its own)
// but not read.
struct Found {
  std::vector<mhl::Entry> entries;
  std::vector<mhl::Entry> unholdable;
  std::vector<std::pair<fs::path, std::string>> unreadable;
  std::vector<std::pair<fs::path, std::string>> unlisted_folders;
  // Files whose path the trail records only with another size: another file's record, which a
  // new record of this file would contradict; they go into no list or log.
  std::vector<fs::path> recorded_otherwise;
};
Found unrecorded_files(const std::vector<FileRecord>& records, const fs::path& root,
                       const std::vector<fs::path>& also = {});

// One CSV field: quoted (inner quotes doubled) when it holds a comma, quote, CR or LF.
std::string csv_field(std::string_view text);
// Text safe inside a file name: letters, digits, space, '-', '_' and '.' stay, the rest becomes
// '_'; trimmed of white space, then of dots; "source" when nothing remains.
std::string safe(std::string_view text);
// The result column's word.
std::string result_word(const FileResult& r);
// The file name of this call's logs: "{%Y-%m-%d_%H%M%S local} {safe(source name)}.csv".
std::string csv_name(const mhl::Now& now, std::string_view source_name);

// Writes one CSV log (creating its folder); the destination column for the local log only.
// Writes again the transfer log of destination `dest` that `write_destinations` wrote at `now`
// (the same file), from the records as they ended: a move writes its log before the card's names
// go, with the linked files as copied, and then says which of them were moved.
Result<void> rewrite_destination_log(const IngestSummary& summary,
                                     const std::vector<fs::path>& roots, const RunOptions& options,
                                     const mhl::Now& now, uint32_t dest);

Result<void> write_csv(const fs::path& path, const std::vector<FileRecord>& records,
                       const std::vector<fs::path>& roots, bool with_destination,
                       const date::time_zone* zone = nullptr);

// Removes "*.csv" entries of `folder` modified more than 90 days before `now`.
void remove_old_logs(const fs::path& folder, std::chrono::system_clock::time_point now);

}  // namespace korvel::ingest::trail
