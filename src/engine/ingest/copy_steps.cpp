/*
 * Takes a copy from an empty ".part" to a flushed file under its final name, with a function for
 * each step and failures returned rather than thrown. Data goes through `create_part`, `write_all`
 * and `seal_part`. `verify_copy` and `check_source_again` then compare checksums, and `finish`
 * renames. The steps keep no state of their own: `results` runs parallel to `copies`, and
 * `part_path` derives the temporary name from the target. `check_source_again` has to come before
 * `finish_all`, which renames whatever is still marked a success.
 */
#include "engine/ingest/copy_steps.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "engine/util/display_text.hpp"
#include "engine/util/files.hpp"

namespace korvel::ingest::copy {

namespace {

// The default argument is evaluated at each call, so call this before anything else that can
// overwrite errno.
Error errno_error(int code = errno) {
  return Error::from_errno(code);
}

// The unlink result is dropped: callers clean up on the way to a retry or to an error they already
// hold.
void remove_quietly(const fs::path& p) {
  ::unlink(p.c_str());
}

}  // namespace

Result<Fd> open_part(const fs::path& part) {
  // Create-new first: a stale .part of an interrupted ingest is rare, so it is removed only when
  // the name turns out to be taken, instead of probing with an unlink before every copy.
  for (int attempt = 0;; ++attempt) {
    Fd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() >= 0) return fd;
    // Only the first EEXIST leads to a removal; a second means the name was taken again in
    // between, and is returned instead of looping.
    if (errno != EEXIST || attempt > 0) return std::unexpected(errno_error());
    remove_quietly(part);
  }
}

Result<void> make_folder(const PlannedCopy& copy) {
  const fs::path dir = copy.target.parent_path();
  if (copy.below) return files::create_dirs_below(copy.below->first, copy.below->second, dir);
  return files::create_dirs_durable(dir);
}

Result<Fd> create_part(const PlannedCopy& copy, const fs::path& part) {
  if (auto r = make_folder(copy); !r) return std::unexpected(r.error());
  return open_part(part);
}

// `p` and `left` move together: if 4 of 10 bytes are taken, the next round writes 6 from `p + 4`.
// A length of 0 succeeds without a system call.
Result<void> write_all(int fd, const char* p, size_t left) {
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_error());
    }
    // Without this a write that takes nothing would repeat forever, as `left` would not shrink.
    if (n == 0) return std::unexpected(Error("failed to write whole buffer"));
    p += n;
    left -= static_cast<size_t>(n);
  }
  return {};
}

Result<void> set_modified(int fd, FileTime modified) {
  // futimens sets both times at once, so the current access time has to be read first.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(errno_error());
  // The access time is given as it stands, not as UTIME_OMIT: exfat-fuse silently ignores a
  // change of the modification time alone.
  const timespec times[2] = {
      st.st_atim, {static_cast<time_t>(modified.secs), static_cast<long>(modified.nanos)}};
  if (::futimens(fd, times) != 0) return std::unexpected(errno_error());
  return {};
}

Result<void> flush_and_check_size(int fd, uint64_t expected_size) {
  int r;
  do {
    r = ::fsync(fd);
  } while (r != 0 && errno == EINTR);
  if (r != 0) return std::unexpected(errno_error());
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(errno_error());
  const auto found = static_cast<uint64_t>(st.st_size);
  if (found != expected_size) {
    return fail("size mismatch: expected {} bytes, got {} bytes", expected_size, found);
  }
  return {};
}

Result<void> seal_part(int fd, FileTime modified, uint64_t expected_size) {
  // The time is set after the last write, which would move it again, and before the fsync, so that
  // the flush covers it too.
  if (auto t = set_modified(fd, modified); !t) return t;
  return flush_and_check_size(fd, expected_size);
}

namespace {

// sync_file_range, with "not supported here" (EINVAL, ESPIPE, ENOSYS, EOPNOTSUPP) as success.
Result<void> write_back(int fd, uint64_t offset, uint64_t len, unsigned flags) {
  int r;
  do {
    r = ::sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(len), flags);
  } while (r != 0 && errno == EINTR);
  // Starting write-back early is only a head start; the fsync in `flush_and_check_size` is what a
  // copy relies on, so an unsupported call loses nothing.
  if (r == 0 || errno == EINVAL || errno == ESPIPE || errno == ENOSYS || errno == EOPNOTSUPP) {
    return {};
  }
  return std::unexpected(errno_error());
}

}  // namespace

Result<void> start_write_back(int fd, uint64_t offset, uint64_t len) {
  return write_back(fd, offset, len, SYNC_FILE_RANGE_WRITE);
}

Error appeared_error(const fs::path& target) {
  return Error(fmt::format("{} appeared during ingest", files::path_lossy(target)), EEXIST);
}

Error short_read(uint64_t read, uint64_t planned) {
  // With 500 planned, 501 read gives the "grew" text and 300 read gives "ends after 300 of its 500
  // bytes". Equal counts would give the second text too, so call this only when they differ.
  if (read > planned) {
    return Error(fmt::format("the file grew past its {} bytes while it was read",
                             display_text::thousands(planned)),
                 EIO);
  }
  return Error(fmt::format("the card's file ends after {} of its {} bytes",
                           display_text::thousands(read), display_text::thousands(planned)),
               EIO);
}

Result<void> name_part(const PlannedCopy& copy, const fs::path& part, const Hooks& hooks) {
  // The hook runs before the rename, so a target that appears during it is still caught by the
  // no-replace rename.
  if (hooks.before_rename) hooks.before_rename(copy.target);
  if (auto r = files::rename_noreplace(part, copy.target); !r) {
    remove_quietly(part);
    if (r.error().code == EEXIST) return std::unexpected(appeared_error(copy.target));
    return r;
  }
  // `Named` is reported before the folder is flushed, so at this point the new name may still be
  // lost with the power.
  if (hooks.durable) hooks.durable(Durable::Named, copy.target);
  return {};
}

Result<void> finish(const PlannedCopy& copy, const fs::path& part, const Hooks& hooks) {
  struct stat st {};
  // lstat also sees a dangling symlink as a taken name. If lstat fails for whatever reason, the
  // rename decides.
  if (::lstat(copy.target.c_str(), &st) == 0) {
    remove_quietly(part);
    return std::unexpected(appeared_error(copy.target));
  }
  if (auto r = name_part(copy, part, hooks); !r) return r;
  fs::path dir = copy.target.parent_path();
  // A bare file name such as "a.jpg" has an empty parent path, which stands for the current
  // folder.
  if (auto r = files::fsync_dir(dir.empty() ? fs::path(".") : dir); !r) {
    // The rename may not survive a power loss; the file under the final name is ours (the
    // no-replace rename just made it), so take it back rather than report a copy we can't promise.
    remove_quietly(copy.target);
    return r;
  }
  if (hooks.durable) hooks.durable(Durable::FolderFlushed, dir);
  return {};
}

void finish_all(std::span<const PlannedCopy> copies, std::vector<Result<void>>& results,
                const Hooks& hooks) {
  for (size_t i = 0; i < copies.size(); ++i) {
    // `results` needs an entry for each copy; one that already failed keeps its error and is not
    // renamed.
    if (results[i]) results[i] = finish(copies[i], part_path(copies[i].target), hooks);
  }
}

Result<void> verify_copy(const fs::path& file, uint64_t expected, std::atomic<uint64_t>& counter) {
  auto h = hash_uncached(file, counter);
  if (!h) {
    remove_quietly(file);
    return std::unexpected(h.error());
  }
  if (*h != expected) {
    remove_quietly(file);
    return std::unexpected(
        Error(fmt::format("Checksum mismatch: XXH64 {:016x}, the source has {:016x}", *h, expected),
              invalid_data));
  }
  return {};
}

std::expected<void, ReadError> read_source_again(const camera::SourceFile& source, uint64_t first,
                                                 const Hooks* hooks) {
  // The second read counts into its own counter, so its bytes are not added to a caller's
  // progress.
  std::atomic<uint64_t> own{0};
  auto h = hash_source(source, own, hooks);
  if (!h) return std::unexpected(std::move(h.error()));
  if (*h != first) {
    // No offset is given: two whole-file checksums show that the reads differ, not where.
    return std::unexpected(ReadError{
        std::nullopt,
        Error(fmt::format("the source gave another checksum when read again (XXH64 {:016x}, "
                          "first {:016x})",
                          *h, first),
              invalid_data)});
  }
  return {};
}

std::expected<void, ReadError> check_source_again(const camera::SourceFile& source, uint64_t first,
                                                  std::span<const PlannedCopy> copies,
                                                  std::vector<Result<void>>& results,
                                                  const Hooks* hooks) {
  auto again = read_source_again(source, first, hooks);
  if (again) return {};
  // When the two reads disagree, neither is known to be right, so every copy made from the first
  // is given up. Destinations that failed earlier keep their own error.
  for (size_t i = 0; i < copies.size() && i < results.size(); ++i) {
    if (results[i]) {
      remove_quietly(part_path(copies[i].target));
      results[i] = std::unexpected(again.error().error);
    }
  }
  // The full `ReadError` goes back to the caller with its offset and kind of change; `results`
  // received only the inner `Error`.
  return again;
}

}  // namespace korvel::ingest::copy
