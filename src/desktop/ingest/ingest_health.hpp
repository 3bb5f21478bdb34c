// What the Ingest window says about a drive destination: the warning rows under the transfer
// preview, the lines of the drive-health sheet, and the size of the speed test's file. Built
// from a finished quick check, the totals of the last transfer preview and a measured speed.
//
// Pure functions; the Ingest controller calls them on the UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/camera/media.hpp"
#include "engine/ingest/progress_text.hpp"
#include "engine/system/health.hpp"

namespace korvel::ingest::ui {

// Total bytes, the largest file and the number of files (sidecars too) of the last preview that
// showed rows, with what the space estimate needs of them.
struct Totals {
  uint64_t total = 0;
  uint64_t largest = 0;
  uint64_t files = 0;
  // The card names kept for the copies that hold a character FAT and exFAT cannot store
  // (`pathtpl::fat_reserved`), in the order of the scan.
  std::vector<std::string> unstorable = {};
  std::vector<uint64_t> sizes = {};    // every file's size, media type by media type
  bool sidecars = false;               // a template or shifted dates fill an XMP sidecar per file
  bool backup_shares_primary = false;  // the Backup lies on the Primary's file system
  bool operator==(const Totals&) const = default;
};

using Need = progress::Need;

// What the transfer asks of the Primary (`backup` false) or the Backup on a file system with
// allocation units of `unit` bytes (0: unknown), as Start's preparation estimates it
// (progress::dest_need, without the files that turn out to be there already): a copy writes the
// files rounded up to the unit and their paper trail and keeps the 64 MiB margin, and a Backup on
// the Primary's volume holds the Primary's copies too; a move by renames on the Primary's volume
// writes its paper trail alone.
Need need_of(const Totals& totals, bool backup, uint64_t unit, bool moves);

inline constexpr uint64_t kMinTestFree = 32ull * 1024 * 1024;
inline constexpr uint64_t kMaxTestSize = 256ull * 1024 * 1024;

// The warnings of one destination (`label` "Primary" or "Backup"): USB 2 link, 4 GB file limit,
// card names the file system cannot store (of `unstorable`, on FAT and exFAT), not enough space
// for `need` (its figures and the margin kept), very slow share.
std::vector<system::health::Warning> dest_warnings(const system::health::Quick& quick,
                                                   std::string_view label, const Need& need,
                                                   uint64_t largest,
                                                   const std::vector<std::string>& unstorable = {});

// What the Ingest window says of card names that FAT and exFAT cannot store: the first three
// names, each with its characters ("IMG:0001.JPG (:)"; a control character shown as its picture,
// U+2400 on, and named "U+0007"), and how many more.
std::string unstorable_names(const std::vector<std::string>& names);

// The sheet's lines: Connection, Latency (shares), File system, File names (FAT and exFAT, when the
// totals hold names they cannot store), Free space, Measured speed, and first a Source line for
// each source folder that could not be read (`unreadable`: whatever this drive is, those files
// will not reach it). The transfer's need on this drive is `need` (need_of).
std::vector<system::health::Line> health_lines(
    const system::health::Quick& quick, const std::optional<Totals>& totals, const Need& need,
    const std::optional<system::health::Measured>& m,
    const std::vector<camera::UnreadableFolder>& unreadable = {});

// The warning that names a source folder the scan could not list: "{folder} can't be read
// ({reason}): its files are not in this ingest", as the title "{folder} can't be read
// ({reason}):" and the detail "its files are not in this ingest".
system::health::Warning unreadable_warning(const camera::UnreadableFolder& folder);

// The speed test's file size for the destination's free space: half of it, at most 256 MiB, or
// 256 MiB when unknown; nothing (no test) under 32 MiB free.
std::optional<uint64_t> speed_test_size(std::optional<uint64_t> free);

// "{} MB/s" of bytes per second: no decimals from 100 MB/s, else one.
std::string rate_text(double bytes_per_second);
// "10 Gb/s", "1.5 Gb/s" above 999,999,999 bit/s, else "{} Mb/s" rounded down.
std::string link_text(uint64_t bits_per_second);
// "{} ms": no decimals from 10 ms, else one.
std::string latency_text(std::chrono::nanoseconds latency);
// What a link of this speed carries in practice, bytes per second.
double practical_rate(uint64_t bits_per_second);
// "under a minute", "about {} min", "about {} h {} min" for `bytes` at `write` bytes per second.
std::string write_time(uint64_t bytes, double write);

}  // namespace korvel::ingest::ui
