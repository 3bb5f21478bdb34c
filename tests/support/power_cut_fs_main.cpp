// korvel_power_cut_fs: an in-memory FUSE file system that keeps only what was flushed, for tests
// that cut the power under a running ingest and look at what a real disk would have kept.
//
//   korvel_power_cut_fs MOUNT_POINT [--ignore-locks]
//
// With --ignore-locks every flock(2) on the disk succeeds at once and locks nothing, as on the
// network shares that do not honour locks: two processes both "hold" one lock. Without it the
// kernel keeps the locks itself, as on a local disk.
//
// Every file and folder has two states: the live one, which every operation reads and changes
// (the page cache of a real disk), and the durable one (the platters). The durable state changes
// only through a flush:
//   - fsync or fdatasync of a file makes its data and size durable (fsync also its time and mode);
//     never its name;
//   - fsync of a folder makes its entries durable: the names created, renamed into it, renamed out
//     of it and removed since its last flush; never the contents of the files they name.
// A power cut throws every live state away: from then on every operation fails with EIO, as on a
// drive that lost its power, until the test resets the mount, which then shows the durable state:
// the folders reachable from the root through durable entries, each file with its durable data.
// This is ext4 without auto_da_alloc at its most forgetful, and what POSIX promises:
//   - a file created and never flushed whose name became durable (its folder was flushed for
//     another name) comes back empty;
//   - a rename across folders is two changes, one per folder: after a cut the file may be under
//     both names or under neither, depending on which folders were flushed;
//   - a new folder is a name in its parent: it survives only once the parent was flushed;
//   - renameat2 flags: RENAME_NOREPLACE is honoured (EEXIST when the live name is taken),
//     RENAME_EXCHANGE and others are refused with EINVAL;
//   - O_DIRECT opens are accepted and, as every read here, read the live data (a device returns
//     what was written to it); they never flush anything, so a read-back cannot stand in for a
//     flush the copy engine left out. sync_file_range and close flush nothing either.
// A hard link is one more entry naming the same file; symbolic links and special files are not
// supported (EPERM).
//
// The file system runs on one thread (fuse_loop), so each operation is whole before the next one
// starts and a cut always lands between two operations. A second thread reads commands, one per
// line, from standard input and answers each with one line on standard output:
//   arm N    cut the power right after the N-th flush from now (fsync of a file or a folder); the
//            N-th flush itself still reaches the disk                      -> "armed N"
//   cut      cut the power now                                            -> "cut"
//   status   flushes since the last arm or reset, whether the power is cut and the flush it was
//            cut after                        -> "flushes K cut yes|no [after: fsync /path]"
//   sync     make every live state durable (a clean unmount)               -> "synced"
//   reset    cut (if not yet) and come back with the durable state         -> "reset"
//   format   an empty file system, live and durable, with the power on     -> "formatted"
//   fail-flush PATH  every fsync of the folder PATH ("/A/B") fails with EIO and changes nothing,
//            the rest of the disk working on, until the next reset or format -> "failing PATH"
//   fail-read PATH [EIO|ESTALE [N]]  every read of the file PATH, or every listing of the
//            folder PATH, fails with EIO (or ESTALE, as a network share answers a reader whose
//            file another client renamed over), or only the next N of them, the rest of the disk
//            working on, until the next reset or format           -> "failing reads of PATH"
//   end-reads PATH N  reads of the file PATH (one of several) end at byte N while its status still
//   gives its whole
//            size (a card that reads short), until the next reset or format
//                                                                  -> "reads of PATH end at N"
//   fail-status PATH EIO|ENOENT [N]  every status read of the file or folder PATH (the lookup of
//            its name, a stat of it) fails with that error, or only the next N of them, while its
//            folder's listing still names it (a failing card; with ENOENT, a file deleted since
//            the listing), until the next reset or format        -> "failing status of PATH"
//   links off|on     link(2) answers EPERM (off), as on exFAT and FAT, or makes links (on, the
//            start); kept through a reset, until the next format      -> "links off|on"
//   types off|on     listings give no entry types (off), as some file systems do, so that each
//            entry's type takes a status read, or give them (on, the start); kept through a
//            reset, until the next format                             -> "types off|on"
//   stall [PATH]     the disk stops answering, as a card whose reader hangs: every operation
//            from now, or from the first open or read of the file PATH on, waits without end
//            (the file system's one thread with it, so every later request waits in the kernel
//            behind it; a request taken already cannot be interrupted, not even by SIGKILL)
//                                              -> "stalled" or "stalling at PATH"
//   waiting  whether the disk has stopped answering (stalled, or its stall file reached)
//                                                           -> "waiting yes|no"
//   answer   the disk answers again: the waiting operations go on as if nothing had happened
//                                                                       -> "answering"
// The disk answers again by itself when the commands end (the test is gone), so that it can be
// unmounted.
// It prints "ready" once mounted, or "refused: WHY" and ends with status 1. It ends when its
// standard input closes, on SIGTERM or when it is unmounted, and with the process that started it.
#define FUSE_USE_VERSION 35

#include <fuse.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

struct Attrs {
  mode_t mode = 0;
  timespec atime{}, mtime{}, ctime{};
};

struct Node {
  explicit Node(bool is_dir, mode_t perm, ino_t number) : dir(is_dir), ino(number) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    live.mode = (is_dir ? S_IFDIR : S_IFREG) | (perm & 07777);
    live.atime = live.mtime = live.ctime = now;
    durable = live;
  }
  const bool dir;
  const ino_t ino;
  Attrs live, durable;
  std::string data, durable_data;                                         // files
  std::map<std::string, std::shared_ptr<Node>> entries, durable_entries;  // folders
};
using NodePtr = std::shared_ptr<Node>;

// The whole file system; every member is guarded by `mu`.
struct State {
  std::mutex mu;
  NodePtr root;
  ino_t next_ino = 1;
  // Open files and folders by handle, with the path they were opened under.
  std::unordered_map<uint64_t, std::pair<NodePtr, std::string>> open;
  uint64_t next_fh = 1;
  bool cut = false;
  uint64_t flushes = 0;  // since the last arm or reset
  uint64_t cut_at = 0;   // the flush to cut after; 0 = not armed
  std::string cut_after;
  std::string failing_folder;                   // a folder whose flushes fail; empty = none
  std::string failing_reads;                    // a file whose reads fail; empty = none
  int read_error = EIO;                         // the error they fail with
  uint64_t read_failures = 0;                   // how many more fail; UINT64_MAX = every one
  std::map<std::string, uint64_t> short_reads;  // files whose reads end early, where they end
  std::string failing_status;    // a file or folder whose status reads fail; empty = none
  int status_error = EIO;        // the error they fail with
  uint64_t status_failures = 0;  // how many more fail; UINT64_MAX = every one
  bool links = true;             // whether link(2) makes links (else EPERM)
  bool types = true;             // whether listings give the entries' types
  bool stalled = false;          // every operation waits until `answer`
  std::string stall_at;          // a file whose first open or read stalls the disk; empty = none
  std::condition_variable answered;

  // Waits while the disk is stalled; `lock` holds `mu` (released while waiting).
  void hold(std::unique_lock<std::mutex>& lock) {
    answered.wait(lock, [&] { return !stalled; });
  }
  // The error a read or listing of `path` fails with now (counting it), or 0 when it works.
  int read_fails(const std::string& path) {
    if (failing_reads.empty() || path != failing_reads || read_failures == 0) return 0;
    if (read_failures != UINT64_MAX) --read_failures;
    return -read_error;
  }
  // Stalls the disk when `path` is the file to stall at, then waits.
  void hold_at(std::unique_lock<std::mutex>& lock, const std::string& path) {
    if (!stall_at.empty() && path == stall_at) stalled = true;
    hold(lock);
  }

  NodePtr make(bool dir, mode_t perm) { return std::make_shared<Node>(dir, perm, next_ino++); }

  // Power back on: nothing cut or armed, no flush counted, nothing failing.
  void power_on() {
    cut = false;
    cut_at = 0;
    flushes = 0;
    cut_after.clear();
    failing_folder.clear();
    failing_reads.clear();
    read_failures = 0;
    short_reads.clear();
    failing_status.clear();
    status_failures = 0;
  }

  // Counts a flush that has just taken effect and cuts the power when it is the armed one.
  void flushed(const char* what, const std::string& path) {
    ++flushes;
    if (cut_at != 0 && flushes == cut_at) {
      cut = true;
      cut_after = std::string(what) + " " + path;
    }
  }

  // One state copied onto the other, from `node` down: every live state made durable ("sync"),
  // or the durable state made live again for everything reachable through durable entries
  // ("reset").
  enum class Toward : uint8_t { Durable, Live };
  static void settle(const NodePtr& node, Toward way) {
    const bool down = way == Toward::Durable;
    (down ? node->durable : node->live) = down ? node->live : node->durable;
    if (!node->dir) {
      (down ? node->durable_data : node->data) = down ? node->data : node->durable_data;
      return;
    }
    (down ? node->durable_entries : node->entries) = down ? node->entries : node->durable_entries;
    for (auto& entry : node->entries) settle(entry.second, way);
  }
};

State* g_state = nullptr;

timespec now() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return t;
}

// Splits "/a/b/c" into its names.
std::vector<std::string> names_of(const char* path) {
  std::vector<std::string> out;
  std::string cur;
  for (const char* p = path; *p; ++p) {
    if (*p == '/') {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += *p;
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

NodePtr find(State& s, const char* path) {
  if (!path) return nullptr;
  NodePtr n = s.root;
  for (const std::string& name : names_of(path)) {
    if (!n->dir) return nullptr;
    auto it = n->entries.find(name);
    if (it == n->entries.end()) return nullptr;
    n = it->second;
  }
  return n;
}

// The folder that holds `path` and the last name of it; no folder when a step is missing.
std::pair<NodePtr, std::string> parent_of(State& s, const char* path) {
  std::vector<std::string> names = names_of(path);
  if (names.empty()) return {nullptr, {}};
  std::string last = names.back();
  NodePtr n = s.root;
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    auto it = n->entries.find(names[i]);
    if (it == n->entries.end() || !it->second->dir) return {nullptr, {}};
    n = it->second;
  }
  return {n, last};
}

// The node an operation is about: its open handle when it has one, else its path.
NodePtr node_for(State& s, const char* path, const fuse_file_info* fi) {
  if (fi && fi->fh != 0) {
    auto it = s.open.find(fi->fh);
    if (it != s.open.end()) return it->second.first;
  }
  return find(s, path);
}

// The file a read, write or truncation is about, in `out`; or the error: no such node, a folder.
int file_for(State& s, const char* path, const fuse_file_info* fi, NodePtr& out) {
  out = node_for(s, path, fi);
  if (!out) return -ENOENT;
  return out->dir ? -EISDIR : 0;
}

// The path an operation is about, for the status line: as given, else as its handle was opened.
std::string path_for(State& s, const char* path, const fuse_file_info* fi) {
  if (path) return path;
  if (fi) {
    auto it = s.open.find(fi->fh);
    if (it != s.open.end()) return it->second.second;
  }
  return "?";
}

// Whether `dir` is `folder` or lies below it.
bool holds(const NodePtr& folder, const NodePtr& dir) {
  if (folder == dir) return true;
  for (const auto& entry : folder->entries) {
    if (entry.second->dir && holds(entry.second, dir)) return true;
  }
  return false;
}

void touch(Node& n) {
  n.live.mtime = n.live.ctime = now();
}

// Locks the state; every operation starts here, waits while the disk is stalled and fails with EIO
// once the power is cut.
#define GUARD()                       \
  std::unique_lock lock(g_state->mu); \
  State& s = *g_state;                \
  s.hold(lock);                       \
  if (s.cut) return -EIO

void* fs_init(fuse_conn_info* conn, fuse_config* cfg) {
  // No cache in the kernel: every read, write and lookup reaches this file system, which is the
  // cache being modelled, and a reset is seen at once.
  conn->want &= ~FUSE_CAP_WRITEBACK_CACHE;
  // Fewer round trips for the large copies: up to 1 MiB per write request.
  conn->max_write = 1u << 20;
  cfg->entry_timeout = 0;
  cfg->attr_timeout = 0;
  cfg->negative_timeout = 0;
  cfg->direct_io = 1;
  cfg->kernel_cache = 0;
  cfg->auto_cache = 0;
  cfg->use_ino = 1;
  // Unlinked while open: removed at once (no ".fuse_hidden" names), the open handle goes on.
  cfg->hard_remove = 1;
  cfg->nullpath_ok = 1;
  return nullptr;
}

int fs_getattr(const char* path, struct stat* st, fuse_file_info* fi) {
  GUARD();
  NodePtr n = node_for(s, path, fi);
  if (!n) return -ENOENT;
  if (s.status_failures > 0 && path_for(s, path, fi) == s.failing_status) {
    if (s.status_failures != UINT64_MAX) --s.status_failures;
    return -s.status_error;
  }
  std::memset(st, 0, sizeof *st);
  st->st_ino = n->ino;
  st->st_mode = n->live.mode;
  st->st_nlink = n->dir ? 2 : 1;
  st->st_uid = ::getuid();
  st->st_gid = ::getgid();
  st->st_size = n->dir ? 4096 : static_cast<off_t>(n->data.size());
  st->st_blksize = 4096;
  st->st_blocks = (st->st_size + 511) / 512;
  st->st_atim = n->live.atime;
  st->st_mtim = n->live.mtime;
  st->st_ctim = n->live.ctime;
  return 0;
}

// Folders are opened too: with `nullpath_ok` the operations on an open folder get its handle and
// no path.
int fs_opendir(const char* path, fuse_file_info* fi) {
  GUARD();
  NodePtr n = find(s, path);
  if (!n) return -ENOENT;
  if (!n->dir) return -ENOTDIR;
  fi->fh = s.next_fh++;
  s.open[fi->fh] = {n, path};
  return 0;
}

int fs_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info* fi,
               fuse_readdir_flags) {
  GUARD();
  NodePtr n = node_for(s, path, fi);
  if (!n) return -ENOENT;
  if (!n->dir) return -ENOTDIR;
  if (int r = s.read_fails(path_for(s, path, fi)); r != 0) return r;
  fill(buf, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buf, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  for (const auto& [name, child] : n->entries) {
    struct stat st {};
    st.st_ino = child->ino;
    st.st_mode = child->live.mode;
    const struct stat* typed = s.types ? &st : nullptr;  // no stat: the type is unknown
    if (fill(buf, name.c_str(), typed, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  return 0;
}

int add_entry(State& s, const char* path, bool dir, mode_t mode, NodePtr* made) {
  auto [parent, name] = parent_of(s, path);
  if (!parent) return -ENOENT;
  if (parent->entries.contains(name)) return -EEXIST;
  NodePtr n = s.make(dir, mode);
  parent->entries[name] = n;
  touch(*parent);
  if (made) *made = n;
  return 0;
}

int fs_mkdir(const char* path, mode_t mode) {
  GUARD();
  return add_entry(s, path, true, mode, nullptr);
}

int fs_create(const char* path, mode_t mode, fuse_file_info* fi) {
  GUARD();
  NodePtr n;
  if (int r = add_entry(s, path, false, mode, &n); r != 0) return r;
  fi->fh = s.next_fh++;
  fi->direct_io = 1;
  s.open[fi->fh] = {n, path};
  return 0;
}

int fs_open(const char* path, fuse_file_info* fi) {
  GUARD();
  s.hold_at(lock, path);
  NodePtr n = find(s, path);
  if (!n) return -ENOENT;
  if (n->dir) return -EISDIR;
  if (fi->flags & O_TRUNC) {
    n->data.clear();
    touch(*n);
  }
  fi->fh = s.next_fh++;
  fi->direct_io = 1;
  s.open[fi->fh] = {n, path};
  return 0;
}

int fs_release(const char*, fuse_file_info* fi) {
  std::lock_guard lock(g_state->mu);
  g_state->open.erase(fi->fh);
  return 0;
}

int fs_read(const char* path, char* buf, size_t size, off_t off, fuse_file_info* fi) {
  GUARD();
  NodePtr n;
  if (int r = file_for(s, path, fi, n); r != 0) return r;
  if (off < 0) return -EINVAL;
  s.hold_at(lock, path_for(s, path, fi));
  if (int r = s.read_fails(path_for(s, path, fi)); r != 0) return r;
  const auto at = static_cast<size_t>(off);
  size_t end = n->data.size();
  if (!s.short_reads.empty()) {
    if (auto it = s.short_reads.find(path_for(s, path, fi)); it != s.short_reads.end()) {
      end = std::min<size_t>(end, it->second);
    }
  }
  if (at >= end) return 0;
  const size_t len = std::min(size, end - at);
  std::memcpy(buf, n->data.data() + at, len);
  return static_cast<int>(len);
}

int fs_write(const char* path, const char* buf, size_t size, off_t off, fuse_file_info* fi) {
  GUARD();
  NodePtr n;
  if (int r = file_for(s, path, fi, n); r != 0) return r;
  if (off < 0) return -EINVAL;
  const auto at = static_cast<size_t>(off);
  if (n->data.size() < at + size) n->data.resize(at + size, '\0');
  std::memcpy(n->data.data() + at, buf, size);
  touch(*n);
  return static_cast<int>(size);
}

int fs_truncate(const char* path, off_t size, fuse_file_info* fi) {
  GUARD();
  NodePtr n;
  if (int r = file_for(s, path, fi, n); r != 0) return r;
  if (size < 0) return -EINVAL;
  n->data.resize(static_cast<size_t>(size), '\0');
  touch(*n);
  return 0;
}

int fs_utimens(const char* path, const timespec tv[2], fuse_file_info* fi) {
  GUARD();
  NodePtr n = node_for(s, path, fi);
  if (!n) return -ENOENT;
  const timespec t = now();
  auto pick = [&](const timespec& given, timespec& into) {
    if (given.tv_nsec == UTIME_OMIT) return;
    into = given.tv_nsec == UTIME_NOW ? t : given;
  };
  pick(tv[0], n->live.atime);
  pick(tv[1], n->live.mtime);
  n->live.ctime = t;
  return 0;
}

int fs_chmod(const char* path, mode_t mode, fuse_file_info* fi) {
  GUARD();
  NodePtr n = node_for(s, path, fi);
  if (!n) return -ENOENT;
  n->live.mode = (n->live.mode & S_IFMT) | (mode & 07777);
  n->live.ctime = now();
  return 0;
}

int fs_chown(const char* path, uid_t, gid_t, fuse_file_info* fi) {
  GUARD();
  return node_for(s, path, fi) ? 0 : -ENOENT;
}

int remove_entry(const char* path, bool dir) {
  GUARD();
  auto [parent, name] = parent_of(s, path);
  if (!parent) return -ENOENT;
  auto it = parent->entries.find(name);
  if (it == parent->entries.end()) return -ENOENT;
  if (it->second->dir != dir) return dir ? -ENOTDIR : -EISDIR;
  if (dir && !it->second->entries.empty()) return -ENOTEMPTY;
  parent->entries.erase(it);
  touch(*parent);
  return 0;
}

int fs_unlink(const char* path) {
  return remove_entry(path, false);
}

int fs_rmdir(const char* path) {
  return remove_entry(path, true);
}

int fs_rename(const char* from, const char* to, unsigned int flags) {
  GUARD();
  if (flags & ~static_cast<unsigned>(RENAME_NOREPLACE)) return -EINVAL;
  auto [src_dir, src_name] = parent_of(s, from);
  auto [dst_dir, dst_name] = parent_of(s, to);
  if (!src_dir || !dst_dir) return -ENOENT;
  auto it = src_dir->entries.find(src_name);
  if (it == src_dir->entries.end()) return -ENOENT;
  NodePtr moving = it->second;
  if (auto there = dst_dir->entries.find(dst_name); there != dst_dir->entries.end()) {
    if (there->second == moving) return 0;
    if (flags & RENAME_NOREPLACE) return -EEXIST;
    if (there->second->dir != moving->dir) return moving->dir ? -ENOTDIR : -EISDIR;
    if (there->second->dir && !there->second->entries.empty()) return -ENOTEMPTY;
  }
  if (moving->dir && holds(moving, dst_dir)) return -EINVAL;  // a folder cannot go below itself
  src_dir->entries.erase(it);
  dst_dir->entries[dst_name] = moving;
  touch(*src_dir);
  touch(*dst_dir);
  moving->live.ctime = now();
  return 0;
}

// A second name for a file: an entry of its new folder, durable once that folder is flushed.
int fs_link(const char* from, const char* to) {
  GUARD();
  if (!s.links) return -EPERM;
  NodePtr n = find(s, from);
  if (!n) return -ENOENT;
  if (n->dir) return -EPERM;
  auto [parent, name] = parent_of(s, to);
  if (!parent) return -ENOENT;
  if (parent->entries.contains(name)) return -EEXIST;
  parent->entries[name] = n;
  touch(*parent);
  n->live.ctime = now();
  return 0;
}

int fs_symlink(const char*, const char*) {
  return -EPERM;
}

int fs_mknod(const char*, mode_t, dev_t) {
  return -EPERM;
}

int fs_fsync(const char* path, int datasync, fuse_file_info* fi) {
  GUARD();
  NodePtr n = node_for(s, path, fi);
  if (!n) return -ENOENT;
  n->durable_data = n->data;
  if (!datasync) n->durable = n->live;
  s.flushed(datasync ? "fdatasync" : "fsync", path_for(s, path, fi));
  return 0;
}

int fs_fsyncdir(const char* path, int, fuse_file_info* fi) {
  GUARD();
  NodePtr n = node_for(s, path, fi);
  if (!n) return -ENOENT;
  if (!s.failing_folder.empty() && path_for(s, path, fi) == s.failing_folder) return -EIO;
  n->durable_entries = n->entries;
  n->durable = n->live;
  s.flushed("fsync folder", path_for(s, path, fi));
  return 0;
}

int fs_flush(const char*, fuse_file_info*) {
  GUARD();
  return 0;
}

// flock with --ignore-locks: granted, and nothing is held.
int fs_flock(const char*, fuse_file_info*, int) {
  GUARD();
  return 0;
}

int fs_statfs(const char*, struct statvfs* st) {
  GUARD();
  std::memset(st, 0, sizeof *st);
  st->f_bsize = st->f_frsize = 4096;
  st->f_blocks = st->f_bfree = st->f_bavail = 1u << 20;  // 4 GiB, as far as anyone asks
  st->f_files = st->f_ffree = 1u << 20;
  st->f_namemax = 255;
  return 0;
}

fuse* g_fuse = nullptr;

// Reads and answers the commands on standard input; ends the file system when it closes.
void control_loop() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string cmd;
    words >> cmd;
    std::string reply;
    {
      std::lock_guard lock(g_state->mu);
      State& s = *g_state;
      if (cmd == "arm") {
        uint64_t n = 0;
        words >> n;
        s.flushes = 0;
        s.cut_at = n;
        reply = "armed " + std::to_string(n);
      } else if (cmd == "cut") {
        s.cut = true;
        s.cut_after = "(by command)";
        reply = "cut";
      } else if (cmd == "status") {
        reply = "flushes " + std::to_string(s.flushes) + " cut " + (s.cut ? "yes" : "no");
        if (s.cut) reply += " after: " + s.cut_after;
      } else if (cmd == "sync") {
        if (!s.cut) State::settle(s.root, State::Toward::Durable);
        reply = s.cut ? "refused: the power is cut" : "synced";
      } else if (cmd == "reset") {
        State::settle(s.root, State::Toward::Live);
        s.power_on();
        reply = "reset";
      } else if (cmd == "format") {
        s.root = s.make(true, 0755);
        s.power_on();
        s.links = true;
        s.types = true;
        reply = "formatted";
      } else if (cmd == "fail-flush") {
        words >> s.failing_folder;
        reply = "failing " + s.failing_folder;
      } else if (cmd == "fail-read") {
        std::string path, error = "EIO";
        uint64_t times = UINT64_MAX;
        words >> path;
        if (!(words >> error)) error = "EIO";
        if (!(words >> times)) times = UINT64_MAX;
        if (error != "EIO" && error != "ESTALE") {
          reply = "refused: unknown error " + error;
        } else {
          s.failing_reads = path;
          s.read_error = error == "EIO" ? EIO : ESTALE;
          s.read_failures = times;
          reply = "failing reads of " + path;
        }
      } else if (cmd == "end-reads") {
        std::string file;
        uint64_t at = 0;
        words >> file >> at;
        s.short_reads[file] = at;
        reply = "reads of " + file + " end at " + std::to_string(at);
      } else if (cmd == "fail-status") {
        std::string path, error;
        uint64_t times = UINT64_MAX;
        words >> path >> error;
        if (!(words >> times)) times = UINT64_MAX;
        if (error != "EIO" && error != "ENOENT") {
          reply = "refused: unknown error " + error;
        } else {
          s.failing_status = path;
          s.status_error = error == "EIO" ? EIO : ENOENT;
          s.status_failures = times;
          reply = "failing status of " + path;
        }
      } else if (cmd == "types") {
        std::string how;
        words >> how;
        s.types = how != "off";
        reply = "types " + std::string(s.types ? "on" : "off");
      } else if (cmd == "stall") {
        std::string path;
        if (words >> path) {
          s.stall_at = path;
          reply = "stalling at " + path;
        } else {
          s.stalled = true;
          reply = "stalled";
        }
      } else if (cmd == "waiting") {
        reply = std::string("waiting ") + (s.stalled ? "yes" : "no");
      } else if (cmd == "answer") {
        s.stalled = false;
        s.stall_at.clear();
        s.answered.notify_all();
        reply = "answering";
      } else if (cmd == "links") {
        std::string how;
        words >> how;
        s.links = how != "off";
        reply = "links " + std::string(s.links ? "on" : "off");
      } else {
        reply = "refused: unknown command " + cmd;
      }
    }
    std::cout << reply << std::endl;
  }
  // The test is gone: answer what waits, stop serving (the loop wakes on the signal) and unmount.
  {
    std::lock_guard lock(g_state->mu);
    g_state->stalled = false;
    g_state->stall_at.clear();
    g_state->answered.notify_all();
  }
  ::kill(::getpid(), SIGTERM);
}

}  // namespace

int main(int argc, char** argv) {
  // End with the test that started this: a crashed test must not leave the mount behind.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  const bool ignore_locks = argc == 3 && std::string(argv[2]) == "--ignore-locks";
  if (argc != 2 && !ignore_locks) {
    std::cout << "refused: usage: korvel_power_cut_fs MOUNT_POINT [--ignore-locks]" << std::endl;
    return 1;
  }
  static State state;
  state.root = state.make(true, 0755);
  g_state = &state;

  fuse_operations ops{};
  ops.init = fs_init;
  ops.getattr = fs_getattr;
  ops.opendir = fs_opendir;
  ops.readdir = fs_readdir;
  ops.releasedir = fs_release;
  ops.mkdir = fs_mkdir;
  ops.create = fs_create;
  ops.open = fs_open;
  ops.release = fs_release;
  ops.read = fs_read;
  ops.write = fs_write;
  ops.truncate = fs_truncate;
  ops.utimens = fs_utimens;
  ops.chmod = fs_chmod;
  ops.chown = fs_chown;
  ops.unlink = fs_unlink;
  ops.rmdir = fs_rmdir;
  ops.rename = fs_rename;
  ops.link = fs_link;
  ops.symlink = fs_symlink;
  ops.mknod = fs_mknod;
  ops.fsync = fs_fsync;
  ops.fsyncdir = fs_fsyncdir;
  ops.flush = fs_flush;
  ops.statfs = fs_statfs;
  // Given a flock operation, the kernel leaves the locks to the file system instead of keeping
  // them itself.
  if (ignore_locks) ops.flock = fs_flock;

  char prog[] = "korvel_power_cut_fs";
  char opt[] = "-o";
  char opts[] = "fsname=korvel_power_cut,subtype=korvel_power_cut";
  char* fargv[] = {prog, opt, opts, nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, fargv);
  g_fuse = fuse_new(&args, &ops, sizeof ops, nullptr);
  if (!g_fuse) {
    std::cout << "refused: fuse_new failed" << std::endl;
    return 1;
  }
  if (fuse_mount(g_fuse, argv[1]) != 0) {
    std::cout << "refused: cannot mount on " << argv[1]
              << " (needs /dev/fuse and root or fusermount3)" << std::endl;
    fuse_destroy(g_fuse);
    return 1;
  }
  if (fuse_set_signal_handlers(fuse_get_session(g_fuse)) != 0) {
    std::cout << "refused: cannot set the signal handlers" << std::endl;
    fuse_unmount(g_fuse);
    fuse_destroy(g_fuse);
    return 1;
  }
  std::cout << "ready" << std::endl;
  // The command thread never takes the signals, so that SIGTERM reaches the loop's thread and
  // wakes it from its read. It is detached: it ends with the process and only touches `state`.
  sigset_t all, was;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &was);
  std::thread(control_loop).detach();
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
  const int rc = fuse_loop(g_fuse);
  fuse_remove_signal_handlers(fuse_get_session(g_fuse));
  fuse_unmount(g_fuse);
  fuse_destroy(g_fuse);
  std::_Exit(rc == 0 ? 0 : 1);
}
