// The steps every copy strategy of the copy engine shares: making a ".part" file, writing it
// whole, sealing it (time, flush, size), reading it back, checking the source again and giving it
// its final name with a rename that never replaces anything. The streaming copy (copy.cpp), the
// in-memory JPEG copy (jpeg_profile.cpp) and the batched copy of small files (batch.cpp) are
// built from them; nothing outside the copy engine calls them.
//
// Each step runs on its caller's thread and blocks on the file system; each failure is returned as
// an `Error` with the kinds of copy.hpp, and a step that fails after creating a file removes it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "engine/ingest/copy.hpp"
#include "engine/util/fd.hpp"

namespace korvel::ingest::copy {

using korvel::Fd;

// Creates the copy's target folder (below its destination, see `PlannedCopy::below`).
Result<void> make_folder(const PlannedCopy& copy);
// `make_folder`, then `part` with `open_part`.
Result<Fd> create_part(const PlannedCopy& copy, const fs::path& part);

// Creates `part` anew for writing (create-new semantics, mode 0666 before umask); a stale file of
// that name (an interrupted earlier ingest) is removed and the creation tried once more.
Result<Fd> open_part(const fs::path& part);

// Writes all of `bytes`, repeating interrupted and short writes.
Result<void> write_all(int fd, const char* bytes, size_t len);

// Finishes an open, fully written .part: sets its modification time to `modified` (access time
// unchanged), flushes it to the device (fsync, the Linux form of a full sync) and checks its size.
// Leaves the descriptor open.
Result<void> seal_part(int fd, FileTime modified, uint64_t expected_size);

// The parts of `seal_part`: the modification time (access time unchanged); the flush (fsync,
// repeated when interrupted) and the size check ("size mismatch: expected {} bytes, got {} bytes").
Result<void> set_modified(int fd, FileTime modified);
Result<void> flush_and_check_size(int fd, uint64_t expected_size);

// Hands bytes [offset, offset + len) of an open file to write-back now, without waiting
// (sync_file_range). File systems without it (FUSE, tmpfs) are not an error. Only ever without
// waiting: a write-back error found by a waiting call is reported to the descriptor once, and the
// flush after it would no longer see it.
Result<void> start_write_back(int fd, uint64_t offset, uint64_t len);

// "{target} appeared during ingest", kind EEXIST.
Error appeared_error(const fs::path& target);

// The card's fault when a source file did not read as `planned` bytes: "the card's file ends
// after {read} of its {planned} bytes", or "the file grew past its {planned} bytes while it was
// read" (kind EIO).
Error short_read(uint64_t read, uint64_t planned);

// Calls the `before_rename` hook, then renames `part` to the copy's target without ever replacing
// anything there (`appeared_error` when something is). On failure `part` is removed. The folder
// is not flushed: the caller does that (once per folder for a batch).
Result<void> name_part(const PlannedCopy& copy, const fs::path& part, const Hooks& hooks);

// Gives a checked .part its final name: fails with "{} appeared during ingest" (kind EEXIST)
// when anything is at the target, renames without ever replacing (so a file that appears
// between the check and the rename is still left alone), then flushes the folder.
// On any failure the .part is removed; an existing target is never touched.
Result<void> finish(const PlannedCopy& copy, const fs::path& part, const Hooks& hooks = {});

// `finish` for every copy whose result is a success; a failed rename fails that destination only.
void finish_all(std::span<const PlannedCopy> copies, std::vector<Result<void>>& results,
                const Hooks& hooks = {});

// Reads `file` back with `hash_uncached` and compares with `expected`: a difference is "Checksum
// mismatch: XXH64 {copy:016x}, the source has {expected:016x}" (kind invalid_data). On any error
// the file is removed.
Result<void> verify_copy(const fs::path& file, uint64_t expected, std::atomic<uint64_t>& counter);

// Reads the source a second time without cache (`hash_source`: still the file scanned, and
// unchanged while read) and compares with the first read's checksum: a difference is the error
// of `check_source_again`; nothing is removed.
std::expected<void, ReadError> read_source_again(const camera::SourceFile& source, uint64_t first,
                                                 const Hooks* hooks = nullptr);

// Reads the source a second time as `read_source_again` does: a difference is "the source gave
// another checksum when read again (XXH64 {new:016x}, first {first:016x})" (kind invalid_data).
// On any error the .part of every copy whose result is a success is removed, and that result
// becomes the error.
std::expected<void, ReadError> check_source_again(const camera::SourceFile& source, uint64_t first,
                                                  std::span<const PlannedCopy> copies,
                                                  std::vector<Result<void>>& results,
                                                  const Hooks* hooks = nullptr);

// Waits until `done` holds (checked under `mu`), calling `tick` without the lock every 50 ms (for
// progress while other threads flush and read back).
template <typename Done>
void wait_ticking(std::mutex& mu, std::condition_variable& cv, Done done,
                  const std::function<void()>& tick) {
  for (;;) {
    std::unique_lock lock(mu);
    if (cv.wait_for(lock, std::chrono::milliseconds(50), done)) return;
    lock.unlock();
    if (tick) tick();
  }
}

}  // namespace korvel::ingest::copy
