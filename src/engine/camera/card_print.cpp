#include "engine/camera/card_print.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <mutex>
#include <optional>

#include "engine/util/fd.hpp"
#include "engine/util/xxh64.hpp"

namespace korvel::camera {

namespace {

constexpr unsigned kMountId = 0x1000;        // STATX_MNT_ID (Linux 5.8)
constexpr unsigned kMountIdUnique = 0x4000;  // STATX_MNT_ID_UNIQUE (Linux 6.8)
constexpr size_t kHead = 64 * 1024;          // the bytes of a printed file that count
constexpr size_t kPrinted = 4;               // files in a print
constexpr size_t kKept = 64;                 // scanned mounts whose print is kept

// How many times the mount table has changed since the first call: the kernel flags an open
// /proc/self/mountinfo on every mount and unmount. Without it every call is a new count, so that
// every mount number counts as new.
uint64_t table_changes() {
  static std::mutex mu;
  static int fd = -2;
  static uint64_t changes = 0;
  std::lock_guard lock(mu);
  if (fd == -2) fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ++changes;
  pollfd p{fd, POLLPRI, 0};
  if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLPRI)) != 0) ++changes;
  return changes;
}

struct Entry {
  std::filesystem::path path;
  uint64_t size = 0;
  uint64_t head = 0;  // XXH64 of its first kHead bytes (all of a smaller file)
};

struct Print {
  uint64_t mount = 0;
  std::vector<Entry> files;
  std::vector<std::pair<uint64_t, SameCard>> verdicts;  // later mounts, judged
};

std::mutex table_mu;
std::deque<Print>& table() {
  static std::deque<Print> prints;
  return prints;
}

Print* print_of(uint64_t mount) {
  for (Print& p : table()) {
    if (p.mount == mount) return &p;
  }
  return nullptr;
}

// What `path` holds now, when it is a regular file on mount `mount`: its size and the XXH64 of
// its head; none when it is not there (`*gone`), on another mount or cannot be read.
std::optional<Entry> read_entry(const std::filesystem::path& path, uint64_t mount, bool* gone,
                                const SourceFile* as_scanned = nullptr) {
  if (gone) *gone = false;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!fd) {
    if (gone) *gone = errno == ENOENT || errno == ENOTDIR;
    return std::nullopt;
  }
  struct statx sx {};
  if (::statx(fd.get(), "", AT_EMPTY_PATH, STATX_BASIC_STATS | mount_key_mask(), &sx) != 0 ||
      !S_ISREG(sx.stx_mode) || mount_key(sx) != mount) {
    return std::nullopt;
  }
  if (as_scanned &&
      (sx.stx_size != as_scanned->size || sx.stx_mtime.tv_sec != as_scanned->modified.secs ||
       sx.stx_mtime.tv_nsec != as_scanned->modified.nanos)) {
    return std::nullopt;
  }
  std::vector<char> buf(std::min<uint64_t>(sx.stx_size, kHead));
  size_t got = 0;
  while (got < buf.size()) {
    const ssize_t n = ::pread(fd.get(), buf.data() + got, buf.size() - got, off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    got += size_t(n);
  }
  return Entry{path, sx.stx_size, hash::xxh64(buf.data(), buf.size())};
}

}  // namespace

unsigned mount_key_mask() {
  return kMountId | kMountIdUnique;
}

uint64_t mount_key(const struct statx& sx) {
  if ((sx.stx_mask & kMountIdUnique) != 0 && sx.stx_mnt_id != 0) return sx.stx_mnt_id;
  if ((sx.stx_mask & kMountId) != 0) {
    // Mount numbers are given again once freed: with the count of table changes, a key is never
    // one of an earlier mount (the high bit keeps these apart from unique numbers).
    return (uint64_t{1} << 63) | (table_changes() << 32) | (sx.stx_mnt_id & 0xFFFFFFFFu);
  }
  return 0;
}

uint64_t mount_key(int fd) {
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH, mount_key_mask(), &sx) != 0) return 0;
  return mount_key(sx);
}

void remember_card(const std::vector<SourceFile>& files) {
  uint64_t mount = 0;
  for (const SourceFile& f : files) {
    if (f.mount != 0) {
      mount = f.mount;
      break;
    }
  }
  if (mount == 0) return;
  {
    std::lock_guard lock(table_mu);
    if (print_of(mount)) return;
  }
  // Files spread over the card, the last ones first: a move takes the files off the card in
  // their order, and a print must outlast it as long as it can.
  std::vector<Entry> entries;
  const size_t n = files.size();
  constexpr size_t kTried = 12;
  for (size_t k = 0; k < kTried && k < n && entries.size() < kPrinted; ++k) {
    const size_t at = n - 1 - (k * (n - 1)) / (kTried - 1);
    const SourceFile& f = files[at];
    if (f.mount != mount || f.size == 0) continue;
    const bool taken =
        std::ranges::any_of(entries, [&](const Entry& e) { return e.path == f.path; });
    if (taken) continue;
    if (auto e = read_entry(f.path, mount, nullptr, &f)) entries.push_back(std::move(*e));
  }
  if (entries.empty()) return;
  std::lock_guard lock(table_mu);
  if (print_of(mount)) return;
  auto& prints = table();
  if (prints.size() >= kKept) prints.pop_front();
  prints.push_back(Print{mount, std::move(entries), {}});
}

SameCard same_card(uint64_t scanned, uint64_t scanned_volume, uint64_t now, uint64_t now_volume) {
  if (scanned == now && scanned != 0) return SameCard::Yes;
  if (scanned_volume != 0 && now_volume != 0 && scanned_volume != now_volume) return SameCard::No;
  const bool same_serial = scanned_volume != 0 && scanned_volume == now_volume;
  std::vector<Entry> entries;
  {
    std::lock_guard lock(table_mu);
    const Print* p = print_of(scanned);
    if (p) {
      for (const auto& [mount, verdict] : p->verdicts) {
        if (mount == now) return verdict;
      }
      entries = p->files;
    }
  }
  if (entries.empty() || now == 0) return same_serial ? SameCard::Yes : SameCard::Unknown;
  size_t matched = 0;
  SameCard verdict = SameCard::Unknown;
  for (const Entry& e : entries) {
    bool gone = false;
    const auto found = read_entry(e.path, now, &gone);
    if (gone) continue;  // taken off the card (a move), or never on this one
    if (!found || found->size != e.size || found->head != e.head) {
      verdict = SameCard::No;
      break;
    }
    ++matched;
  }
  if (verdict != SameCard::No) {
    verdict = matched > 0 || same_serial ? SameCard::Yes : SameCard::Unknown;
  }
  std::lock_guard lock(table_mu);
  if (Print* p = print_of(scanned)) p->verdicts.emplace_back(now, verdict);
  return verdict;
}

}  // namespace korvel::camera
