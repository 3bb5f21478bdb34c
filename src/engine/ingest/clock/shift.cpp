/*
 * Compares the recording ranges of devices and moves capture times by per-device offsets. The
 * overlap search and the applied shifts both look a device up in the shift map by its key, so a
 * pair is judged with the same offset that its files get. Typed offsets are parsed field by field
 * and summed into seconds, the unit that map holds. No state is kept between calls.
 */
#include "engine/ingest/clock/shift.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/util/text.hpp"

namespace korvel::ingest::clock {

namespace {

using std::chrono::microseconds;
using std::chrono::seconds;

int64_t whole_seconds(microseconds d) {
  return std::chrono::duration_cast<seconds>(d).count();  // truncates toward zero
}

LocalTime middle(const TimeRange& r) {
  return r.start + (r.end - r.start) / 2;
}

std::optional<int64_t> parse_field(std::string_view field) {
  std::string t(text::trim(field));
  for (size_t at; (at = t.find("\u2212")) != std::string::npos;) t.replace(at, 3, "-");
  // A lone sign counts as 0 like an empty field, so a half-typed value does not reject the row.
  if (t.empty() || t == "+" || t == "-") return int64_t{0};
  std::string_view digits(t);
  const bool negative = digits[0] == '-';
  // The sign is taken off by hand because `std::from_chars` does not accept '+'. The digit check
  // below then turns away a second sign, as in "--5".
  if (digits[0] == '+' || digits[0] == '-') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int64_t v = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || p != digits.data() + digits.size()) return std::nullopt;
  if (negative) v = -v;
  if (v < -100000 || v > 100000) return std::nullopt;
  return v;
}

}  // namespace

std::vector<Overlap> overlaps(const std::vector<Device>& devices, const ShiftMap& shifts) {
  std::vector<std::optional<TimeRange>> ranges(devices.size());
  for (size_t i = 0; i < devices.size(); ++i) {
    const Device& d = devices[i];
    if (d.key.empty() || d.times.empty()) continue;
    const auto [lo, hi] = std::minmax_element(d.times.begin(), d.times.end());
    // Seconds are truncated, so a span of 23:59:59.9 stays in and exactly 24 hours drops out.
    if (whole_seconds(*hi - *lo) >= 86400) continue;
    TimeRange r{*lo, *hi};
    if (auto s = shifts.find(d.key); s != shifts.end()) {
      r.start += seconds(s->second);
      r.end += seconds(s->second);
    }
    ranges[i] = r;
  }
  std::vector<Overlap> out;
  for (size_t i = 0; i < devices.size(); ++i) {
    if (!ranges[i]) continue;
    for (size_t j = i + 1; j < devices.size(); ++j) {
      if (!ranges[j]) continue;
      const bool i_first = ranges[i]->start <= ranges[j]->start;
      const TimeRange& a = i_first ? *ranges[i] : *ranges[j];
      const TimeRange& b = i_first ? *ranges[j] : *ranges[i];
      const int64_t gap = whole_seconds(b.start - a.end);
      // Overlapping ranges give a negative gap and are dropped here too.
      if (gap <= 3600 || gap > 172800) continue;
      const double hours = static_cast<double>(whole_seconds(middle(b) - middle(a))) / 3600.0;
      Overlap o;
      o.earlier = a;
      o.later = b;
      o.earlier_device = i_first ? i : j;
      o.later_device = i_first ? j : i;
      // Example: 09:00–11:00 and 15:00–17:30 lie 4 h apart; their middles, 10:00 and 16:15, differ
      // by 6.25 h, which rounds to 6 h, so 21600.
      o.suggested = static_cast<int64_t>(std::round(hours)) * 3600;
      out.push_back(o);
    }
  }
  return out;
}

Applied apply(const std::vector<camera::SourceFile>& files, const ClockFacts& facts,
              const std::vector<Device>& devices, const ShiftMap& shifts) {
  Applied out;
  out.capture_times.reserve(facts.size());
  for (const auto& [path, info] : facts) {
    if (info.captured) out.capture_times.emplace(path, *info.captured);
  }
  for (const Device& d : devices) {
    auto s = shifts.find(d.key);
    if (s == shifts.end() || s->second == 0) continue;
    const auto shift = seconds(s->second);
    const size_t n = std::min(d.files.size(), d.times.size());
    for (size_t k = 0; k < n; ++k) {
      if (d.files[k] >= files.size()) continue;
      const auto& path = files[d.files[k]].path;
      const LocalTime t = d.times[k] + shift;
      // Replaces the unshifted time stored above. The new time comes from the device's list, so a
      // file without a capture time in `facts` gains an entry as well.
      out.capture_times.insert_or_assign(path, t);
      out.shifted.insert_or_assign(path, t);
    }
  }
  return out;
}

std::optional<int64_t> parse_offset(std::string_view days, std::string_view hours,
                                    std::string_view minutes) {
  const auto d = parse_field(days);
  const auto h = parse_field(hours);
  const auto m = parse_field(minutes);
  if (!d || !h || !m) return std::nullopt;
  // Each field carries its own sign: "1", "-2", "30" gives 86400 - 7200 + 1800 = 81000.
  return *d * 86400 + *h * 3600 + *m * 60;
}

}  // namespace korvel::ingest::clock
