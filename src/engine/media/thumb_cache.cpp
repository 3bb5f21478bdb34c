#include "engine/media/thumb_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "engine/media/cache_folder.hpp"
#include "engine/settings/preferences.hpp"
#include "engine/util/display_text.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"
#include "engine/util/text.hpp"

namespace korvel::media {

namespace {

using namespace std::chrono_literals;

auto logger() {
  return log::get("korvel::thumbs");
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool hex16(std::string_view name) {
  return name.size() >= 16 && std::all_of(name.begin(), name.begin() + 16, is_hex);
}

SystemTime mtime_of(const struct stat& st) {
  const auto d =
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  return SystemTime(std::chrono::duration_cast<SystemTime::duration>(d));
}

// Every name in the folder with its status (links not followed); unreadable entries skipped.
template <typename Fn>
void each_file(const fs::path& dir, Fn fn) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) continue;
    fn(p, st);
  }
}

bool remove_file(const fs::path& p) {
  return ::unlink(p.c_str()) == 0;
}

Result<void> write_file(const fs::path& path, std::string_view data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(Error::from_errno());
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      return std::unexpected(Error::from_errno(err));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return std::unexpected(Error::from_errno());
  return {};
}

std::atomic<uint64_t> temp_counter{0};

}  // namespace

namespace thumbs {

std::string cache_status_text(const CacheReport& report, bool emptied) {
  const std::string count =
      report.files == 1 ? "1 thumbnail" : fmt::format("{} thumbnails", report.files);
  const std::string size = display_text::human_bytes(report.bytes);
  if (emptied) {
    return report.files > 0 ? fmt::format("Emptied: removed {} ({}).", count, size)
                            : "The disk cache was already empty.";
  }
  return report.files > 0 ? fmt::format("In use: {} for {}.", size, count)
                          : "The disk cache is empty.";
}

}  // namespace thumbs

ThumbCache::ThumbCache(fs::path dir, CacheLimits limits, Hooks hooks)
    : dir_(std::move(dir)), hooks_(std::move(hooks)), limits_(limits) {}

fs::path ThumbCache::folder_for(const std::optional<fs::path>& chosen,
                                const std::optional<fs::path>& user_cache) {
  return cache_folder(chosen, user_cache, "thumbs", "korvel-thumbs");
}

CacheLimits ThumbCache::limits_for(const settings::CacheSettings& s) {
  CacheLimits l;
  l.budget = uint64_t{s.size_mb} << 20;
  l.reserve = uint64_t{s.reserve_mb} << 20;
  if (s.expire) l.expiry = std::chrono::seconds(int64_t{s.expire_days} * 86400);
  return l;
}

std::shared_ptr<ThumbCache> ThumbCache::create(const settings::CacheSettings& settings,
                                               const std::optional<fs::path>& user_cache,
                                               Hooks hooks) {
  return std::make_shared<ThumbCache>(folder_for(settings.location, user_cache),
                                      limits_for(settings), std::move(hooks));
}

CacheLimits ThumbCache::limits() const {
  std::lock_guard lock(mu_);
  return limits_;
}

void ThumbCache::set_limits(const CacheLimits& limits) {
  std::lock_guard lock(mu_);
  limits_ = limits;
}

SystemTime ThumbCache::now() const {
  return hooks_.now ? hooks_.now() : std::chrono::system_clock::now();
}

std::optional<uint64_t> ThumbCache::free_space() const {
  if (hooks_.free_space) return hooks_.free_space(dir_);
  struct statvfs v {};
  if (::statvfs(dir_.c_str(), &v) != 0) return std::nullopt;
  return uint64_t{v.f_bavail} * v.f_frsize;
}

bool ThumbCache::is_entry_name(std::string_view name) {
  if (!hex16(name)) return false;
  const std::string_view ext = name.substr(16);
  return ext == ".jpg" || ext == ".peaks";
}

bool ThumbCache::is_temp_name(std::string_view name) {
  return name.size() >= 22 && hex16(name) && name.ends_with(".tmp");
}

std::vector<thumbs::Entry> ThumbCache::entries(const fs::path& dir) {
  std::vector<thumbs::Entry> out;
  each_file(dir, [&](const fs::path& p, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return;
    if (!is_entry_name(text::lossy_utf8(p.filename().native()))) return;
    out.push_back({p, mtime_of(st), static_cast<uint64_t>(st.st_size)});
  });
  return out;
}

void ThumbCache::remove_stale_tmp(const fs::path& dir, SystemTime threshold) {
  each_file(dir, [&](const fs::path& p, const struct stat& st) {
    if (threshold - mtime_of(st) <= 3600s) return;
    if (!is_temp_name(text::lossy_utf8(p.filename().native()))) return;
    remove_file(p);
  });
}

ThumbResult<void> ThumbCache::write_entry(const fs::path& path, std::string data) {
  {
    std::lock_guard gate(gate_mu_);
    if (stopped_) return {};
    ++writing_;
  }
  auto result = store(path, std::move(data));
  {
    std::lock_guard gate(gate_mu_);
    if (--writing_ == 0) gate_cv_.notify_all();
  }
  return result;
}

void ThumbCache::stop_writing() {
  std::unique_lock gate(gate_mu_);
  stopped_ = true;
  gate_cv_.wait(gate, [this] { return writing_ == 0; });
}

ThumbResult<void> ThumbCache::store(const fs::path& path, std::string data) {
  if (auto made = create_cache_dir(dir_); !made)
    return std::unexpected(ThumbError::io(made.error()));
  const CacheLimits l = limits();
  const uint64_t need = l.reserve + data.size();
  if (auto avail = free_space(); avail && *avail < need) {
    prune();
    if (auto again = free_space(); again && *again < need) return {};
  }
  const std::string stem = path.filename().native().substr(0, 16);
  const fs::path temp =
      path.parent_path() / fmt::format("{}.{}-{}.tmp", stem, ::getpid(), temp_counter.fetch_add(1));
  if (auto w = write_file(temp, data); !w) {
    remove_file(temp);
    return std::unexpected(ThumbError::io(w.error()));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const Error e = Error::from_errno();
    remove_file(temp);
    return std::unexpected(ThumbError::io(e));
  }
  const uint64_t total = written_.fetch_add(data.size()) + data.size();
  if (total > l.budget / 10) prune();
  return {};
}

CacheReport ThumbCache::prune() {
  const SystemTime t = now();
  written_.store(0);
  const CacheLimits l = limits();
  remove_stale_tmp(dir_, t);

  std::vector<thumbs::Entry> list = entries(dir_);
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a.modified < b.modified; });
  CacheReport report;
  std::vector<thumbs::Entry> kept;
  for (auto& e : list) {
    const auto age = e.modified > t ? SystemTime::duration::zero() : t - e.modified;
    if (l.expiry && age > *l.expiry) {
      if (remove_file(e.path)) {
        ++report.files;
        report.bytes += e.size;
      }
      continue;
    }
    kept.push_back(std::move(e));
  }

  uint64_t total = 0;
  for (const auto& e : kept) total += e.size;
  uint64_t excess = total > l.budget ? total - l.budget : 0;
  if (auto avail = free_space()) {
    const uint64_t short_by = l.reserve > *avail ? l.reserve - *avail : 0;
    excess = std::max(excess, short_by);
  }
  for (size_t i = 0; excess > 0 && i < kept.size(); ++i) {
    const thumbs::Entry& e = kept[i];
    if (remove_file(e.path)) {
      ++report.files;
      report.bytes += e.size;
    }
    total -= std::min(total, e.size);
    if (e.size >= excess) break;
    excess -= e.size;
  }
  if (report.files > 0) {
    logger()->info("thumbnail cache: removed {} files ({} KB), {} KB left", report.files,
                   report.bytes / 1024, total / 1024);
  }
  return report;
}

CacheReport ThumbCache::clear() {
  CacheReport report;
  for (const auto& e : entries(dir_)) {
    if (remove_file(e.path)) {
      ++report.files;
      report.bytes += e.size;
    }
  }
  remove_stale_tmp(dir_, now() + 7200s);
  written_.store(0);
  return report;
}

CacheReport ThumbCache::measure() const {
  CacheReport report;
  for (const auto& e : entries(dir_)) {
    ++report.files;
    report.bytes += e.size;
  }
  return report;
}

}  // namespace korvel::media
