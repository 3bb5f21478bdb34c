// Durable file operations: whole-file reads, atomic replacement, no-replace renames, flushes.
//
// Every file the program owns is replaced atomically: the bytes go to a temporary sibling that is
// flushed to the device, renamed over the target, and the folder is flushed so the rename itself
// survives a power loss. Any thread; no shared state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/util/error.hpp"

namespace korvel::files {

namespace fs = std::filesystem;

// Reads the whole file as bytes. A missing file is an Error with code ENOENT. Only a regular file
// is read: anything else (a folder, a FIFO, a device) fails at once with the sentence
// "{path} is not a regular file" (code EISDIR for a folder, else EINVAL).
Result<std::string> read_all(const fs::path& path);

// Writes `bytes` to `temp` (created or truncated, mode 0666 before umask), flushes it, renames it
// over `target` and flushes the folder. On failure the target is unchanged and the temporary file
// is removed (the caller still holds the bytes and reports the error). Without `flush`, the same
// but nothing waits for the device: a reader (and a restart after a kill) sees the old bytes or
// the new ones whole, and the caller flushes later (`fsync_file`, `fsync_dir`).
Result<void> replace_atomically(const fs::path& target, std::string_view bytes,
                                const fs::path& temp, bool flush = true);
// As above with the temporary sibling `<target>.tmp`.
Result<void> replace_atomically(const fs::path& target, std::string_view bytes);

// Renames `from` to `to` only when `to` does not exist (renameat2 RENAME_NOREPLACE). When the
// target appeared meanwhile the error says so and has code EEXIST; nothing is replaced, ever. On
// file systems without RENAME_NOREPLACE it falls back to link()+unlink(), which is equally safe;
// where there are no hard links either (FUSE exFAT and FAT) it takes the name with an empty
// placeholder created exclusively and renames over that placeholder only, then puts back the
// source's times where the rename changed them (fusefat). There a crash between the two steps can
// leave an empty file (for a folder, an empty folder) under the target name; and fusefat cannot
// rename a folder over the placeholder folder, so there a folder is not renamed (EPERM).
Result<void> rename_noreplace(const fs::path& from, const fs::path& to);

// Flushes a file's data and metadata to the device.
Result<void> fsync_file(const fs::path& path);
// Flushes a folder so that entries created or renamed in it are durable.
Result<void> fsync_dir(const fs::path& dir);

// Creates the folder and its missing ancestors (mode 0777 before umask).
Result<void> create_dirs(const fs::path& dir);
// The same, and each folder it found missing is made durable: a new folder is an entry of its
// parent, so the parent is flushed after it (a folder another thread created meanwhile too). For
// files that must survive a power loss under that folder; costs nothing when the folder is there.
Result<void> create_dirs_durable(const fs::path& dir);

// A folder's identity, as stat(2) gives it: another folder under the same path (a volume
// unmounted from under it, the folder moved away and another made in its place) has another.
struct FolderId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FolderId&) const = default;
};
// The identity of the folder at `path` now; none when nothing is there or it is not a folder.
std::optional<FolderId> folder_id(const fs::path& path);

// Creates `dir` and the folders missing between `root` and it, each made durable as by
// `create_dirs_durable`, but never `root` itself nor a folder above it: a destination whose folder
// is gone is not made again on whatever disk now holds its path. Fails with ENOENT (or ENOTDIR)
// when `root` is not a folder, with ENODEV when it is no longer the folder `id`, and with EINVAL
// when `dir` is not `root` or below it. The folders are made inside `root` as it was opened and
// checked, so none is made anywhere else.
Result<void> create_dirs_below(const fs::path& root, const std::optional<FolderId>& id,
                               const fs::path& dir);

// A path as UTF-8 text; an error "path contains invalid UTF-8 characters" when it is not valid.
Result<std::string> path_utf8(const fs::path& path);
// A path as text with invalid UTF-8 replaced by U+FFFD (for display and logs).
std::string path_lossy(const fs::path& path);

}  // namespace korvel::files
