// Copy of one source file to every live destination with one read of the source, and its XXH64
// verification.
//
// Two strategies: the streaming copy (the calling thread reads 4 MiB chunks, one writer thread per
// destination writes them), and the in-memory copy of JPEG files that receive a colour profile
// (jpeg_profile.hpp). Either way a copy exists only as its ".part" sibling until it has been fully
// written, given the source's modification time, flushed to the device, compared in size and
// checked by the verification mode; only then does a rename that never replaces anything give it
// its final name. So a final name on a destination always means a complete, checked copy, even
// after a crash, and a file already at the target is never touched.
//
// The run copies small files through a third strategy, the batch (batch.hpp): many small files in
// flight at once, their flushes made together by a pool of threads, then read back, renamed in
// file order and their folders flushed once per batch. The promise is the same: a final name is
// given only to a copy that was flushed and checked. A crash or power loss costs at most one batch:
// its copies stay ".part" files and the next incremental ingest copies those files again.
//
// The run streams large files through a `Pipeline` (below), in which a file's read-back runs
// while the next file is copied; its copies get their names only once their read-backs matched.
//
// The steps all strategies share (create, write, seal, read back, finish) are in copy_steps.hpp.
//
// `copy_file` runs on the caller's thread (the ingest run thread) and joins every thread it starts
// before it returns; its progress callback is only ever called on the caller's thread.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/ingest/records.hpp"
#include "engine/media/color.hpp"
#include "engine/settings/ingest_types.hpp"
#include "engine/util/error.hpp"
#include "engine/util/xxh64.hpp"

namespace korvel::ingest::copy {

namespace fs = std::filesystem;

// Size of one read and one chunk.
inline constexpr size_t chunk_size = 4 * 1024 * 1024;
// Chunks queued per destination before the reader waits.
inline constexpr size_t queue_chunks = 2;

// Error kinds that callers test, carried in `Error::code`: the system's ENOSPC (no space left),
// `invalid_data` (checksum mismatches), EEXIST (the target appeared), 0 (other messages made here)
// and the system's own codes.
inline constexpr int invalid_data = EBADMSG;
inline bool is_invalid_data(const Error& e) {
  return e.code == invalid_data;
}
inline bool is_no_space(const Error& e) {
  return e.code == ENOSPC;
}
inline bool is_already_exists(const Error& e) {
  return e.code == EEXIST;
}

// How a source file differs from the one its scan listed (copy_source.hpp): not at all, another
// version of it (changed while it was read, or since the scan: refused at its open, before its
// first byte), or on another card.
enum class SourceChange : uint8_t { None, Changed, Stale, Replaced };

// Failure of the source side of a copy. `offset` is the number of bytes read successfully before
// the failing read; absent when the failure is not a read at a known position. `change` tells a
// source that is not the file scanned from one that cannot be read.
struct ReadError {
  std::optional<uint64_t> offset;
  Error error;
  SourceChange change = SourceChange::None;
};

struct Copied {
  // One per live destination, in the order of the copies passed in.
  std::vector<Result<void>> results;
  // The source's XXH64 (streaming copy with hashing) or the XXH64 of the bytes written (in-memory
  // copy, always).
  std::optional<uint64_t> xxh64;
  // Set when the bytes written differ from the source (a JPEG that received a profile): their
  // length, which is what the hash lists must state.
  std::optional<uint64_t> written_size;
};

using CopyResult = std::expected<Copied, ReadError>;

// (bytes of this file read so far, bytes written so far per live destination in copies order).
// Bytes read back by verification count as written.
using ProgressFn = std::function<void(uint64_t read, const std::vector<uint64_t>& written)>;

// The steps that decide what survives a power loss, as `Hooks::durable` reports them: a .part file
// flushed to the device (its path), a copy given its final name (the target), a folder flushed
// (its path), which makes the names given in it durable.
enum class Durable : uint8_t { FileFlushed, Named, FolderFlushed };

// Test seams. `before_read_back` runs on a writer or flush thread after a .part file has been
// flushed and before it is read back for verification. `before_rename` runs on the calling thread
// after the check that nothing is at a target and before the no-replace rename that gives the copy
// (or, in move mode, the moved file) that name. `durable` runs right after each step of `Durable`
// succeeded, on the thread that made it (several at once during a batch's flushes).
// `after_read` runs on the reading thread after each chunk of a streamed source is read, with
// the bytes read so far (a test changes the source there while it is read).
struct Hooks {
  std::function<void(const fs::path& part)> before_read_back;
  std::function<void(const fs::path& source, uint64_t read)> after_read;
  // After a source read whole (`read_whole`, `hash_source`) gave its last byte, before the check
  // that it did not change while it was read.
  std::function<void(const fs::path& source)> after_last_byte;
  std::function<void(const fs::path& target)> before_rename;
  std::function<void(Durable step, const fs::path& path)> durable;
};

// Copies one file to every destination of `copies` (at least one; all share the same `file`).
// The in-memory JPEG strategy is used when `profile` is present and the file is a JPEG. `hashing`
// asks for the source checksum while reading; the `Source` and `SourceAndDestination` modes always
// hash, since they cannot verify without it.
CopyResult copy_file(std::span<const PlannedCopy> copies,
                     const std::optional<media::color::DefaultProfile>& profile,
                     settings::Verification verification, bool hashing, const ProgressFn& progress,
                     const Hooks& hooks = {});

// Large files copied one after another, each one's read-back overlapping the next one's copy.
//
// In SourceAndDestination the streaming copy's read-back (every copy read back from the device
// and compared with the source's XXH64) would leave the source and the destinations' writes idle
// while it runs. `copy` streams a file as `copy_file` does, but returns as soon as the source is
// read and every .part file is written and flushed; the read-back of each .part then runs on a
// thread of its own while the caller copies the next file. `collect` waits for the read-backs of
// the oldest files and only then gives each checked copy its final name (`finish`), so the promise
// of `copy_file` holds: a final name is a flushed copy whose read-back matched. Other modes and the
// in-memory JPEG copy are complete when `copy` returns; their results wait in `collect` all the
// same, so the caller sees every file's results in order.
//
// Memory: at most the files the caller leaves in flight read back at once, each copy with
// `hash_uncached`'s bounded buffers, beside the streaming copy's own chunks.
//
// Threads: `copy`, `collect`, `written`, `earlier`, `later_file_started` and the destructor are
// called on one thread (the ingest run thread); the read-back threads are joined by `collect` and,
// for files never collected (the run stopped), by the destructor, which removes their .part files
// (they never got a name).
class Pipeline {
 public:
  // `dests`: the number of destinations of the run.
  explicit Pipeline(size_t dests, const Hooks& hooks = {});
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Copies one file to every entry of `copies` (run destination index, planned copy; at least one,
  // all of the same file). A source failure is returned here and nothing of the file is kept;
  // otherwise its results come from `collect`. `progress` is called on this thread with the bytes
  // read; the bytes written and read back are counted in `written`.
  std::expected<void, ReadError> copy(std::span<const std::pair<size_t, PlannedCopy>> copies,
                                      const std::optional<media::color::DefaultProfile>& profile,
                                      settings::Verification verification, bool hashing,
                                      const std::function<void(uint64_t read)>& progress);

  // Waits for the read-backs of every file but the `keep` most recent ones, names their checked
  // copies and returns their outcome in the order they were copied (results in the order of their
  // `copies`). `tick` is called about every 50 ms while it waits (for progress).
  std::vector<Copied> collect(size_t keep, const std::function<void()>& tick);

  // Files copied and not yet collected.
  size_t in_flight() const;

  // Bytes written to a destination so far by this pipeline, read-backs included.
  uint64_t written(size_t dest) const;

  // Of `written(dest)`, the bytes read back by files copied before the file the caller last
  // announced with `later_file_started`, counted after that call: the read-backs that overlap a
  // later file's copy, so that a figure of the later file can leave them out.
  uint64_t earlier(size_t dest) const;

  // A later file (streamed or not) begins: the read-back bytes of every file copied so far count
  // as `earlier` from now on.
  void later_file_started();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The temporary name of a copy in the target's folder: "<target>.part"; for a name too long for
// that (above 250 bytes, as the usual limit is 255) the short hidden ".korvel-<XXH64 of the
// name, 16 hex digits>.part", so it depends on the target alone like the plain form.
fs::path part_path(const fs::path& target);

// Reads of one O_DIRECT read-back in flight at once, and their size: 5 MiB of buffers per file
// (the reads in flight and the one being hashed) in one mapping of 6 MiB offered as huge pages
// (so that each read is one contiguous segment), beside the next file's streaming copy.
inline constexpr size_t uncached_reads = 4;
inline constexpr size_t uncached_read_size = 1024 * 1024;

// How `hash_uncached` got its data past the page cache.
enum class ReadPath : uint8_t {
  Direct,        // O_DIRECT reads into page-aligned buffers
  DroppedCache,  // the file system refused O_DIRECT: fsync + POSIX_FADV_DONTNEED, then plain reads
};

// XXH64 (seed 0) of a file read without the page cache; each chunk's length is added to `counter`
// as it is hashed. With O_DIRECT a file larger than one read has `uncached_reads` reads of
// `uncached_read_size` in flight at once (helper threads read ahead while the caller hashes, so
// the device never waits for the hash); the fallback reads one 4 MiB chunk at a time, the
// kernel's read-ahead keeping the device busy. Interrupted reads are repeated; other errors
// returned. `path_used` tells which path ran (the fallback is for tmpfs, FUSE exFAT/NTFS and other
// file systems without O_DIRECT).
Result<uint64_t> hash_uncached(const fs::path& path, std::atomic<uint64_t>& counter,
                               ReadPath* path_used = nullptr);

// `hash_uncached` of a source file, checked as the file scanned before its first byte and
// unchanged after its last (copy_source.hpp); a read past its scanned size is a change.
std::expected<uint64_t, ReadError> hash_source(const camera::SourceFile& file,
                                               std::atomic<uint64_t>& counter,
                                               const Hooks* hooks = nullptr);

// XXH64 with seed 0 of a byte range.
using hash::xxh64;

}  // namespace korvel::ingest::copy
