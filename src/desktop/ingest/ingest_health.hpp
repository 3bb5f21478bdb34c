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

#include "engine/system/health.hpp"

namespace korvel::ingest::ui {

// Total bytes and the largest file of the last preview that showed rows.
struct Totals {
  uint64_t total = 0;
  uint64_t largest = 0;
  bool operator==(const Totals&) const = default;
};

inline constexpr uint64_t kSpaceMargin = 64ull * 1024 * 1024;
inline constexpr uint64_t kMinTestFree = 32ull * 1024 * 1024;
inline constexpr uint64_t kMaxTestSize = 256ull * 1024 * 1024;

// The warnings of one destination (`label` "Primary" or "Backup"): USB 2 link, 4 GB file limit,
// not enough space (with a 64 MiB margin), very slow share.
std::vector<system::health::Warning> dest_warnings(const system::health::Quick& quick,
                                                   std::string_view label, uint64_t needed,
                                                   uint64_t largest);

// The sheet's lines: Connection, Latency (shares), File system, Free space, Measured speed.
std::vector<system::health::Line> health_lines(const system::health::Quick& quick,
                                               const std::optional<Totals>& totals,
                                               const std::optional<system::health::Measured>& m);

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
