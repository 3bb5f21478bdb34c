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

// Failure of the source side of a copy. `offset` is the number of bytes read successfully before
// the failing read; absent when the failure is not a read at a known position.
struct ReadError {
  std::optional<uint64_t> offset;
  Error error;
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
struct Hooks {
  std::function<void(const fs::path& part)> before_read_back;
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

// The temporary name of a copy in the target's folder: "<target>.part"; for a name too long for
// that (above 250 bytes, as the usual limit is 255) the short hidden ".korvel-<XXH64 of the
// name, 16 hex digits>.part", so it depends on the target alone like the plain form.
fs::path part_path(const fs::path& target);

// How `hash_uncached` got its data past the page cache.
enum class ReadPath : uint8_t {
  Direct,        // O_DIRECT reads into page-aligned buffers
  DroppedCache,  // the file system refused O_DIRECT: fsync + POSIX_FADV_DONTNEED, then plain reads
};

// XXH64 (seed 0) of a file read without the page cache, 4 MiB at a time; each chunk's length is
// added to `counter`. Interrupted reads are repeated; other errors returned. `path_used` tells
// which path ran (the fallback is for tmpfs, FUSE exFAT/NTFS and other file systems without
// O_DIRECT).
Result<uint64_t> hash_uncached(const fs::path& path, std::atomic<uint64_t>& counter,
                               ReadPath* path_used = nullptr);

// XXH64 with seed 0 of a byte range.
using hash::xxh64;

}  // namespace korvel::ingest::copy
