#include "engine/util/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <linux/fs.h>
#include <sys/syscall.h>
#include <cstdio>
#include <vector>

#include "engine/util/fd.hpp"
#include "engine/util/text.hpp"

namespace korvel::files {

namespace {

Result<void> write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::from_errno());
    }
    if (n == 0) return fail("the write made no progress");
    p += n;
    left -= static_cast<size_t>(n);
  }
  return {};
}

fs::path parent_or_dot(const fs::path& p) {
  fs::path parent = p.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

Result<std::string> read_all(const fs::path& path) {
  // Opened without blocking, so that a FIFO or a terminal given as a file cannot hold the thread
  // before fstat says what it is.
  Fd f(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (f.get() < 0) return std::unexpected(Error::from_errno());
  std::string out;
  struct stat st {};
  if (::fstat(f.get(), &st) != 0) return std::unexpected(Error::from_errno());
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(Error(fmt::format("{} is not a regular file", path_lossy(path)),
                                 S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  }
  // A regular file: reads block as usual (a network file system may honour the flag).
  int flags = ::fcntl(f.get(), F_GETFL);
  if (flags >= 0) (void)::fcntl(f.get(), F_SETFL, flags & ~O_NONBLOCK);
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(f.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::from_errno());
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

Result<void> fsync_file(const fs::path& path) {
  Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.get() < 0) return std::unexpected(Error::from_errno());
  if (::fsync(f.get()) != 0) return std::unexpected(Error::from_errno());
  return {};
}

Result<void> fsync_dir(const fs::path& dir) {
  Fd f(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (f.get() < 0) return std::unexpected(Error::from_errno());
  // Some file systems (e.g. certain FUSE mounts) refuse fsync on folders; that is not a failure
  // of the write itself.
  if (::fsync(f.get()) != 0 && errno != EINVAL && errno != ENOTSUP) {
    return std::unexpected(Error::from_errno());
  }
  return {};
}

Result<void> create_dirs(const fs::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(Error(Error::system_text(ec.value()), ec.value()));
  return {};
}

Result<void> create_dirs_durable(const fs::path& dir) {
  fs::path want = dir.has_filename() ? dir : dir.parent_path();
  std::vector<fs::path> missing;  // deepest first
  struct stat st {};
  for (fs::path p = want; !p.empty(); p = p.parent_path()) {
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return std::unexpected(Error::from_errno(ENOTDIR));
      break;
    }
    if (errno != ENOENT) return std::unexpected(Error::from_errno());
    missing.push_back(p);
    if (p.parent_path() == p) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0777) != 0) {
      const int err = errno;
      if (err != EEXIST) return std::unexpected(Error::from_errno(err));
      if (::stat(it->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return std::unexpected(Error::from_errno(err));
      }
    }
    if (auto r = fsync_dir(parent_or_dot(*it)); !r) return r;
  }
  return {};
}

std::optional<FolderId> folder_id(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return FolderId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

Result<void> create_dirs_below(const fs::path& root, const std::optional<FolderId>& id,
                               const fs::path& dir) {
  fs::path base = root.lexically_normal();
  if (!base.has_filename() && base.has_relative_path()) base = base.parent_path();
  const fs::path rel = dir.lexically_normal().lexically_relative(base);
  if (rel.empty() || *rel.begin() == "..") {
    return std::unexpected(
        Error(fmt::format("{} is not below {}", path_lossy(dir), path_lossy(root)), EINVAL));
  }
  Fd at(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (at.get() < 0) return std::unexpected(Error::from_errno());
  struct stat st {};
  if (::fstat(at.get(), &st) != 0) return std::unexpected(Error::from_errno());
  if (id && (static_cast<uint64_t>(st.st_dev) != id->device ||
             static_cast<uint64_t>(st.st_ino) != id->inode)) {
    return std::unexpected(Error::from_errno(ENODEV));
  }
  for (const auto& part : rel) {
    if (part.empty() || part == ".") continue;
    const bool made = ::mkdirat(at.get(), part.c_str(), 0777) == 0;
    if (!made && errno != EEXIST) return std::unexpected(Error::from_errno());
    Fd next(::openat(at.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (next.get() < 0) return std::unexpected(Error::from_errno());
    // A new folder is an entry of its parent: the parent is flushed after it.
    if (made && ::fsync(at.get()) != 0 && errno != EINVAL && errno != ENOTSUP) {
      return std::unexpected(Error::from_errno());
    }
    at = std::move(next);
  }
  return {};
}

Result<void> replace_atomically(const fs::path& target, std::string_view bytes,
                                const fs::path& temp, bool flush) {
  {
    Fd f(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (f.get() < 0) return std::unexpected(Error::from_errno());
    // On a failure the temporary is closed before it is removed: a file removed while open is
    // kept under a hidden name by FUSE file systems (".fuse_hidden…") until it is closed.
    if (auto w = write_all(f.get(), bytes); !w) {
      f.reset();
      ::unlink(temp.c_str());
      return w;
    }
    if (flush && ::fsync(f.get()) != 0) {
      Error e = Error::from_errno();
      f.reset();
      ::unlink(temp.c_str());
      return std::unexpected(e);
    }
    if (::close(f.release()) != 0) {
      Error e = Error::from_errno();
      ::unlink(temp.c_str());
      return std::unexpected(e);
    }
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    // The target is untouched; a temporary left behind would only confuse the user.
    Error e = Error::from_errno();
    ::unlink(temp.c_str());
    return std::unexpected(e);
  }
  if (!flush) return {};
  return fsync_dir(parent_or_dot(target));
}

Result<void> replace_atomically(const fs::path& target, std::string_view bytes) {
  fs::path temp = target;
  temp += ".tmp";
  return replace_atomically(target, bytes, temp);
}

namespace {

Error exists_error(const fs::path& to) {
  return Error(fmt::format("{} already exists; it was not replaced", path_lossy(to)), EEXIST);
}

// Creates the empty placeholder file `to` exclusively (fails with EEXIST when anything holds the
// name). mknod makes it without ever opening it: a FUSE file system is told of a close only after
// close() has returned, and one that still counts the placeholder as open when the rename comes
// keeps it under a hidden name (".fuse_hidden…") instead of replacing it. Where mknod is refused,
// an exclusive open and close.
Result<void> make_placeholder_file(const fs::path& to) {
  if (::mknod(to.c_str(), S_IFREG | 0666, 0) == 0) return {};
  if (errno == EEXIST) return std::unexpected(exists_error(to));
  if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) {
    return std::unexpected(Error::from_errno());
  }
  Fd f(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (f.get() < 0) {
    if (errno == EEXIST) return std::unexpected(exists_error(to));
    return std::unexpected(Error::from_errno());
  }
  return {};
}

// The last way to rename without replacing, for file systems that have neither RENAME_NOREPLACE
// nor hard links (FUSE exFAT and FAT): the target name is first taken by an empty placeholder
// created exclusively (`make_placeholder_file`, or mkdir for a folder), which fails when anything
// holds the name; then the plain rename replaces only that placeholder, which is our own. A crash
// between the two steps leaves an empty file (or folder) under the target name and the source
// untouched.
Result<void> rename_over_placeholder(const fs::path& from, const fs::path& to) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return std::unexpected(Error::from_errno());
  const bool dir = S_ISDIR(st.st_mode);
  if (dir) {
    if (::mkdir(to.c_str(), 0777) != 0) {
      if (errno == EEXIST) return std::unexpected(exists_error(to));
      return std::unexpected(Error::from_errno());
    }
  } else if (auto made = make_placeholder_file(to); !made) {
    return made;
  }
  if (::rename(from.c_str(), to.c_str()) == 0) {
    // fusefat gives a renamed entry the current time; put the source's times back, as a rename
    // keeps them everywhere else (the planner recognises earlier copies by them). Best effort:
    // the rename itself has happened and must not be reported as failed.
    struct stat now {};
    if (::lstat(to.c_str(), &now) == 0 &&
        (now.st_mtim.tv_sec != st.st_mtim.tv_sec || now.st_mtim.tv_nsec != st.st_mtim.tv_nsec)) {
      const timespec times[2] = {st.st_atim, st.st_mtim};
      ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    return {};
  }
  const int err = errno;
  // Take the placeholder back, but only while the source is still where it was (the rename did
  // not happen) and the target is still an empty entry of the placeholder's kind.
  struct stat src {
  }, dst{};
  if (::lstat(from.c_str(), &src) == 0 && ::lstat(to.c_str(), &dst) == 0) {
    if (dir && S_ISDIR(dst.st_mode)) {
      ::rmdir(to.c_str());  // fails, harmlessly, unless the folder is empty
    } else if (!dir && S_ISREG(dst.st_mode) && dst.st_size == 0) {
      ::unlink(to.c_str());
    }
  }
  return std::unexpected(Error::from_errno(err));
}

}  // namespace

Result<void> rename_noreplace(const fs::path& from, const fs::path& to) {
  long r = ::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (r == 0) return {};
  int err = errno;
  if (err == EEXIST) return std::unexpected(exists_error(to));
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) {
    return std::unexpected(Error::from_errno(err));
  }
  // No RENAME_NOREPLACE on this file system: link() fails with EEXIST when the target exists,
  // so the target is never replaced; then the source name is removed.
  if (::link(from.c_str(), to.c_str()) != 0) {
    err = errno;
    if (err == EEXIST) return std::unexpected(exists_error(to));
    // No hard links either (EPERM is also the answer for a folder).
    if (err == EPERM || err == ENOTSUP || err == ENOSYS) {
      return rename_over_placeholder(from, to);
    }
    return std::unexpected(Error::from_errno(err));
  }
  if (::unlink(from.c_str()) != 0) return std::unexpected(Error::from_errno());
  return {};
}

Result<std::string> path_utf8(const fs::path& path) {
  const std::string& s = path.native();
  if (!text::is_valid_utf8(s))
    return std::unexpected(Error("path contains invalid UTF-8 characters"));
  return s;
}

std::string path_lossy(const fs::path& path) {
  return text::lossy_utf8(path.native());
}

}  // namespace korvel::files
