/*
 * Measures the room on a destination, estimates what an ingest will write there and words the
 * refusal when the two don't fit, beside the small formatters of the transfer window. `dest_need`
 * builds its figures from `allocated` and `trail_bytes`; `check_free_space` takes such figures,
 * measures with `free_space` and leaves the verdict to `space_refusal`. An absent number means
 * that it could not be measured, while an absent refusal means that nothing stands in the way. No
 * measurement is kept between calls, so a result holds just for the moment it was taken.
 */
#include "engine/ingest/progress_text.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <limits>
#include <system_error>

#include "engine/system/health.hpp"
#include "engine/system/mounts.hpp"
#include "engine/util/display_text.hpp"
#include "engine/util/files.hpp"

namespace korvel::ingest::progress {

namespace fs = std::filesystem;

namespace {

// The volume folder `<root>/<name>` that `path` lies in (or is), for the first root it lies under.
std::optional<fs::path> volume_folder(const fs::path& path, const std::vector<fs::path>& roots) {
  // Whole components are compared, not text: with the root `/media/u`, `/media/u/CARD/DCIM` gives
  // `/media/u/CARD`, while `/media/u2/CARD` does not match.
  const auto parts = display_text::path_parts(path);
  for (const auto& root : roots) {
    const auto root_parts = display_text::path_parts(root);
    // The path needs a component beyond the root, since `parts[root_parts.size()]` is read below;
    // the root itself names no volume. An empty root would match every path.
    if (root_parts.empty() || parts.size() <= root_parts.size()) continue;
    bool under = true;
    for (size_t i = 0; i < root_parts.size() && under; ++i) under = parts[i] == root_parts[i];
    if (under) return root / parts[root_parts.size()];
  }
  return std::nullopt;
}

// The device of the nearest existing folder at or above `p`.
std::optional<dev_t> device_of(fs::path p) {
  // Whatever the reason `stat` fails, the search goes one level up. `stat` follows links, so a
  // linked folder counts as the device it leads to.
  while (true) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) return st.st_dev;
    if (!p.has_relative_path() && p.has_root_path()) return std::nullopt;
    fs::path parent = p.parent_path();
    if (parent.empty() || parent == p) return std::nullopt;
    p = std::move(parent);
  }
}

// Without `/mnt` in the list, a plain folder `/mnt/<name>` is measured on the disk it lies on
// instead of being reported as unreachable for want of a mount.
std::vector<fs::path> udisks_roots() {
  std::vector<fs::path> roots;
  for (auto& root : system::Places::here().roots) {
    if (display_text::path_parts(root) != display_text::path_parts("/mnt"))
      roots.push_back(std::move(root));
  }
  return roots;
}

}  // namespace

std::optional<uint64_t> free_space(const fs::path& path,
                                   const std::vector<fs::path>& volume_roots) {
  // This has to come before the climb below: with a card gone, the climb would pass from its
  // missing folder to an existing one above and report the room of the system disk.
  if (auto folder = volume_folder(path, volume_roots)) {
    if (!system::mount_at(system::read_mounts(system::Places{}.mountinfo), *folder))
      return std::nullopt;
  }
  fs::path p = path;
  while (true) {
    // The link itself is looked at, not its target. A dangling link therefore ends the climb and
    // makes `statvfs` fail, so the result is none rather than the room of the folder that holds
    // the link.
    std::error_code ec;
    (void)fs::symlink_status(p, ec);
    if (!ec) break;
    fs::path parent = p.parent_path();
    if (parent.empty() || parent == p) return std::nullopt;
    p = std::move(parent);
  }
  struct statvfs v {};
  if (::statvfs(p.c_str(), &v) != 0) return std::nullopt;
  // `f_bavail` counts in units of `f_frsize`, not `f_bsize`. Both are widened first so that the
  // product is taken in 64 bits.
  return uint64_t(v.f_bavail) * uint64_t(v.f_frsize);
}

std::optional<uint64_t> free_space(const fs::path& path) {
  return free_space(path, udisks_roots());
}

uint64_t allocated(uint64_t size, uint64_t unit) {
  // Also keeps a unit of 0 away from the division. An empty file stays at 0 bytes.
  if (unit <= 1 || size % unit == 0) return size;
  // 10,000 bytes in units of 4,096 give 2 + 1 = 3 units, 12,288 bytes. The limit is checked by
  // division because the product itself could wrap.
  const uint64_t up = size / unit + 1;
  return up > std::numeric_limits<uint64_t>::max() / unit ? std::numeric_limits<uint64_t>::max()
                                                          : up * unit;
}

// Unlike `free_space`, this does not climb to an existing ancestor: a path not made yet gives
// none.
std::optional<uint64_t> allocation_unit(const fs::path& path) {
  struct statvfs v {};
  if (::statvfs(path.c_str(), &v) != 0) return std::nullopt;
  const uint64_t unit = v.f_frsize != 0 ? v.f_frsize : v.f_bsize;
  if (unit == 0) return std::nullopt;
  return unit;
}

namespace {
// The fixed parts of a paper trail (the lists' headers, the chain), one hash-list entry or log
// line of a file with room for a long path, an XMP sidecar, and the files and folders of a trail
// that each take at least one allocation unit: the hash list, the chain and its temporary, the
// `ascmhl` folder, a list of files found in place, the transfer log, its temporary and folder,
// the journal and its temporary.
constexpr uint64_t kTrailFixed = 64ull * 1024;
constexpr uint64_t kTrailEntry = 2ull * 1024;
constexpr uint64_t kSidecar = 16ull * 1024;
constexpr uint64_t kTrailFiles = 10;
}  // namespace

// For 100 files with sidecars and a unit of 1 MiB, each file takes 2,048 + 1,048,576 bytes,
// 105,062,400 together; 65,536 fixed and ten units of 1,048,576 bring the estimate to 115,613,696.
uint64_t trail_bytes(uint64_t files, uint64_t unit, bool sidecars) {
  if (files == 0) return 0;
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  const uint64_t per_file = kTrailEntry + (sidecars ? allocated(kSidecar, unit) : 0);
  if (files > max / per_file) return max;
  const uint64_t units = unit > max / kTrailFiles ? max : kTrailFiles * unit;
  return with_margin(with_margin(kTrailFixed, files * per_file), units);
}

uint64_t with_margin(uint64_t needed, uint64_t margin) {
  // The margin is subtracted from the limit instead of added to `needed`, as the sum could wrap
  // and make a huge need look small.
  return needed > std::numeric_limits<uint64_t>::max() - margin
             ? std::numeric_limits<uint64_t>::max()
             : needed + margin;
}

Need dest_need(const std::vector<uint64_t>& sizes, uint64_t planned, uint64_t unit, bool sidecars,
               bool moves) {
  // `planned` plays no part in a move. The margin of 0 also selects the shorter wording in
  // `space_figures`.
  if (moves) return {trail_bytes(sizes.size(), unit, sidecars), 0};
  uint64_t bytes = 0;
  // Rounding is done per file, before adding: three files of 1 byte take three units, not one.
  for (const uint64_t size : sizes) bytes = with_margin(bytes, allocated(size, unit));
  return {with_margin(bytes, trail_bytes(planned, unit, sidecars)), kFreeMargin};
}

std::string space_figures(uint64_t needed, uint64_t margin, uint64_t free) {
  using display_text::human_bytes;
  if (margin == 0)
    return fmt::format("{} needed, {} free.", human_bytes(needed), human_bytes(free));
  return fmt::format("{} needed and {} kept free; {} free.", human_bytes(needed),
                     human_bytes(margin), human_bytes(free));
}

std::optional<std::string> space_refusal(const fs::path& path, uint64_t needed, uint64_t margin,
                                         std::optional<uint64_t> free) {
  // Asked before `free` is looked at, so a destination that can't be measured is no obstacle when
  // nothing is to be written there.
  if (needed == 0) return std::nullopt;
  if (!free) return fmt::format("Can't reach the destination {}.", files::path_lossy(path));
  // An exact fit passes: 100 bytes needed with a margin of 20 are accepted at 120 free and refused
  // at 119.
  if (*free >= with_margin(needed, margin)) return std::nullopt;
  return fmt::format("Not enough space on the destination: {}",
                     space_figures(needed, margin, *free));
}

std::optional<std::string> check_free_space(const fs::path& path, uint64_t needed, uint64_t margin,
                                            const std::vector<fs::path>& volume_roots) {
  // Returns before `free_space` is called, which spares the file system calls that `space_refusal`
  // would make pointless.
  if (needed == 0) return std::nullopt;
  return space_refusal(path, needed, margin, free_space(path, volume_roots));
}

std::optional<std::string> check_free_space(const fs::path& path, uint64_t needed,
                                            uint64_t margin) {
  if (needed == 0) return std::nullopt;
  return check_free_space(path, needed, margin, udisks_roots());
}

bool same_volume(const fs::path& a, const fs::path& b) {
  const auto da = device_of(a), db = device_of(b);
  // An unknown device on either side counts as different volumes, even when both are unknown.
  return da && db && *da == *db;
}

std::string read_position(uint64_t bytes) {
  if (bytes < 1'000) return fmt::format("{} B", bytes);
  static constexpr std::pair<uint64_t, const char*> kUnits[] = {
      {1'000'000'000'000, "TB"}, {1'000'000'000, "GB"}, {1'000'000, "MB"}, {1'000, "KB"}};
  // Relies on the units being listed from largest to smallest: the first one that fits is taken.
  for (const auto& [unit, name] : kUnits) {
    if (bytes < unit) continue;
    // 1,999,999 bytes are divided by 100,000 into 19 tenths, "1.9 MB"; 2,000,000 give 20 tenths,
    // whose last digit 0 is dropped.
    const uint64_t tenths = bytes / (unit / 10);  // cut off, never rounded up
    if (tenths % 10 == 0) return fmt::format("{} {}", tenths / 10, name);
    return fmt::format("{}.{} {}", tenths / 10, tenths % 10, name);
  }
  return {};
}

std::string duration(uint64_t seconds) {
  if (seconds < 60) return fmt::format("{} s", seconds);
  if (seconds < 3600) return fmt::format("{} min {} s", seconds / 60, seconds % 60);
  // 3,661 s leave 61 s past the hour, which make 1 whole minute: "1 h 1 min".
  return fmt::format("{} h {} min", seconds / 3600, seconds % 3600 / 60);
}

// Just an "s" is appended, so `word` must be a singular that forms its plural that way.
std::string plural(uint64_t count, const std::string& word) {
  if (count == 1) return fmt::format("1 {}", word);
  return fmt::format("{} {}s", display_text::thousands(count), word);
}

std::string and_list(const std::vector<std::string>& items) {
  if (items.empty()) return {};
  std::string out = items.front();
  for (size_t i = 1; i < items.size(); ++i) {
    // The last item is joined by " and ", the ones before it by a comma.
    out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

std::string three_named(const std::vector<std::string>& names) {
  if (names.size() <= 3) return and_list(names);
  return fmt::format("{}, {}, {} and {} more", names[0], names[1], names[2], names.size() - 3);
}

std::string files_could(uint64_t count) {
  if (count == 1) return "One file could";
  return fmt::format("{} files could", display_text::thousands(count));
}

std::string preparing(const std::string& name, uint64_t read, uint64_t total) {
  const std::string head =
      name.empty() ? "Preparing\u2026" : fmt::format("Preparing {}\u2026", name);
  if (total == 0) return head;
  // `read` is capped so that the text can't claim more files read than there are.
  return fmt::format("{} {} of {} files read", head, display_text::thousands(std::min(read, total)),
                     display_text::thousands(total));
}

namespace {
// Below this much time of transfer no speed is known yet.
constexpr double kSpeedAfter = 0.5;
}  // namespace

std::string file_percent(double progress, uint64_t bytes_read, double elapsed) {
  // The percent is cut off, not rounded: 0.999 shows as 99%.
  const int percent = static_cast<int>(std::clamp(progress, 0.0, 1.0) * 100);
  // Written as a negation so that a NaN `elapsed` also ends here.
  if (!(elapsed > kSpeedAfter)) return fmt::format("{}%", percent);
  const double speed = static_cast<double>(bytes_read) / elapsed;
  const uint64_t per_second =
      speed < 0x1p64 ? static_cast<uint64_t>(speed) : std::numeric_limits<uint64_t>::max();
  return fmt::format("{}% \u00b7 {}/s", percent, display_text::human_bytes(per_second));
}

std::string time_left(uint64_t bytes_total, uint64_t bytes_read, double elapsed) {
  if (!(elapsed > kSpeedAfter) || bytes_read == 0) return {};
  const double speed = static_cast<double>(bytes_read) / elapsed;
  if (!(speed > 0)) return {};
  // Must precede the subtraction below, which would wrap for unsigned counts.
  if (bytes_read >= bytes_total) return {};
  // With 5 GB of 23 GB read in 50 s, the speed is 100 MB/s and the 18 GB left take 180 s: "about 3
  // min 0 s left".
  const double seconds = static_cast<double>(bytes_total - bytes_read) / speed;
  // An estimate beyond what a 64-bit count of seconds holds is no estimate.
  if (!(seconds < 0x1p64)) return {};
  // Something left to read is never "0 s" away.
  return fmt::format("about {} left",
                     duration(std::max<uint64_t>(1, static_cast<uint64_t>(seconds))));
}

std::string finishing(bool files_done, std::optional<settings::LogFormat> trail) {
  if (!files_done) return "Finishing the copies\u2026";
  if (!trail) return "Writing the transfer log\u2026";
  return *trail == settings::LogFormat::Csv ? "Writing the transfer logs\u2026"
                                            : "Writing the hash lists\u2026";
}

// Tests the same conditions in the same order as `finishing`; a change to the stages there belongs
// here too.
std::string quit_wait(bool files_done, std::optional<settings::LogFormat> trail) {
  if (!files_done) return "Quitting once the file being copied is finished\u2026";
  if (!trail) return "Quitting once the transfer log is written\u2026";
  return *trail == settings::LogFormat::Csv ? "Quitting once the transfer logs are written\u2026"
                                            : "Quitting once the hash lists are written\u2026";
}

std::string route_note(const std::vector<std::string>& live, const std::vector<std::string>& lost) {
  if (live.empty()) return {};
  // A loss takes precedence over the count of live destinations; `live` is known to hold a name by
  // now.
  if (!lost.empty()) {
    return fmt::format("{} is offline. Writing to {} only.", lost.front(), fmt::join(live, ", "));
  }
  if (live.size() == 1) return fmt::format("Written to {}.", live.front());
  if (live.size() == 2) {
    return fmt::format("Read once, written to {} and {} at the same time.", live[0], live[1]);
  }
  return {};
}

Error size_limit(Error e, uint64_t size, const std::optional<std::string>& fs_name) {
  // A file of exactly 4,294,967,296 bytes is already too large, so the test below lets through
  // just sizes under it.
  constexpr uint64_t k4GB = 1ull << 32;  // FAT's largest file is one byte less
  if (size < k4GB || !fs_name || !system::health::max_file(*fs_name)) return e;
  return Error(fmt::format("{} can't store files over 4 GB; this one is {}", *fs_name,
                           display_text::human_bytes(size)),
               e.code);
}

}  // namespace korvel::ingest::progress
