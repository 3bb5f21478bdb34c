// The cancel record: a small file beside uploads.json ("uploads.cancels") naming, by ranges of
// job numbers, the jobs a cancel took out of the queue whose ends uploads.json does not hold yet.
//
// A cancel returns before the saver has written uploads.json (a Cancel all of a long queue would
// otherwise write the whole file on the caller's thread); the record, a few lines whatever the
// queue's length, is written in place before the cancel returns, so that a crash or a kill in
// between does not bring the cancelled jobs back as queued; the saver flushes it to the device as
// it starts settling the cancel (a flush can wait long for a busy drive, and the cancel is a
// press in a window: only a power cut before that flush can lose it). The next start reads it and
// loads the jobs it names as cancelled (`load`), and it is removed once uploads.json holds their
// ends. A job number is never given twice for one uploads.json (the next start numbers its jobs
// above every number in the file and in the record), so a record left behind names no other job.
//
// Plain functions on the file; no shared state. Their callers serialise writes (Inner::record_mu).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/cloud/upload.hpp"
#include "engine/util/error.hpp"

namespace korvel::cloud::upload {

namespace fs = std::filesystem;

// Ascending, disjoint, non-adjacent ranges of job numbers, both ends included.
using IdRanges = std::vector<std::pair<uint64_t, uint64_t>>;

// The ranges that cover exactly `ids` (any order, repeats allowed).
IdRanges ranges_of(std::vector<uint64_t> ids);
// The ranges of the jobs' numbers: one pass when they ascend, as a queue's do.
IdRanges ranges_of(const std::vector<Job>& jobs);
// The ranges of both, merged.
IdRanges merged(const IdRanges& a, const IdRanges& b);
// Whether `id` lies in one of the ranges.
bool covers(const IdRanges& ranges, uint64_t id);

// The record beside the queue file: "uploads.json" → "uploads.cancels".
fs::path cancel_record_path(const fs::path& queue_file);

// The exact text of a record of `ranges`: a first line naming the format, a line per range
// ("7" or "7-19"), and a last line with the XXH64 of everything before it.
std::string cancel_record_text(const IdRanges& ranges);
// The ranges a record's text names; an error saying what is wrong with a damaged one (it then
// names nothing, so that no job is taken for cancelled on its word).
Result<IdRanges> parse_cancel_record(std::string_view text);

// Replaces the record with one of `ranges` atomically: `Now` flushed with its folder to the
// device before it returns; `Later` only in place (a restart after the process was killed finds
// it), `flush_cancel_record` then flushing it.
enum class Flush { Now, Later };
Result<void> write_cancel_record(const fs::path& queue_file, const IdRanges& ranges,
                                 Flush flush = Flush::Now);
// Flushes the record as it is now (none is no error) and its folder to the device.
Result<void> flush_cancel_record(const fs::path& queue_file);
// Removes the record; a missing one is no error.
Result<void> remove_cancel_record(const fs::path& queue_file);

// The record as read at start: nothing when there is none; its ranges, or why it could not be
// read (`problem`, with no ranges).
struct CancelRecord {
  IdRanges ranges;
  std::optional<std::string> problem;
};
std::optional<CancelRecord> read_cancel_record(const fs::path& queue_file);

}  // namespace korvel::cloud::upload
