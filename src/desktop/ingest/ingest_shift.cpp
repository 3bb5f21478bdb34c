/*
 * Turns one device of the clock survey and the shift maps into the text of its row, and reads a
 * typed date and time back. shift_row brings the rest together: it looks up the device's shift,
 * takes the overlap lines and suggestion from shift_hint, the three fields from split_shift and
 * the first file's folder from the planner. No state is kept here between calls.
 */
#include "desktop/ingest/ingest_shift.hpp"

#include <fmt/format.h>

#include <cctype>

#include "desktop/ingest/ingest_paths.hpp"

namespace korvel::ingest::ui {

namespace {

// parse_first_time expects this same layout, so the two must change together.
constexpr const char* kStamp = "%d-%m-%Y %H:%M";

// The other device's range: "{}–{} on {}" within one day, else both ends in full.
std::string range_of(const clock::TimeRange& r) {
  if (clock::day_of(r.start) == clock::day_of(r.end)) {
    return fmt::format("{}\u2013{} on {}", clock::format_time(r.start, "%H:%M"),
                       clock::format_time(r.end, "%H:%M"), clock::format_time(r.start, "%d-%m-%Y"));
  }
  return fmt::format("{}\u2013{}", clock::format_time(r.start, kStamp),
                     clock::format_time(r.end, kStamp));
}

// A device without an entry counts as unshifted, 0 s.
int64_t shift_of(const clock::ShiftMap& shifts, const std::string& key) {
  const auto it = shifts.find(key);
  return it == shifts.end() ? 0 : it->second;
}

}  // namespace

// Hours come from the minutes left after whole days, so the parts share one sign: −90000 s is
// −1500 min, giving days −1, hours (−1500 + 1440) / 60 = −1, minutes 0. Seconds short of a minute
// are dropped.
ShiftParts split_shift(int64_t seconds) {
  const int64_t m = seconds / 60;
  return {seconds / 86400, (m - (m / 1440) * 1440) / 60, m % 60};
}

std::string signed_duration(int64_t seconds) {
  return fmt::format("{}{}", seconds < 0 ? "\u2212" : "+", clock::duration_text(seconds));
}

ShiftHint shift_hint(const clock::Survey& survey, const clock::Device& device,
                     const clock::ShiftMap& shifts) {
  ShiftHint out;
  const auto& devices = survey.devices;
  size_t pos = devices.size();
  for (size_t i = 0; i < devices.size(); ++i) {
    if (devices[i].key == device.key) {
      pos = i;
      break;
    }
  }
  // A device that is not in the survey has no pairs to compare, so it gets its zone shift at most
  // and no text.
  if (pos == devices.size()) {
    out.suggested = device.zone_shift;
    return out;
  }
  std::optional<int64_t> first_diff;
  for (const clock::Overlap& o : clock::overlaps(devices, shifts)) {
    if (o.earlier_device != pos && o.later_device != pos) continue;
    const bool first = o.earlier_device == pos;
    const size_t other = first ? o.later_device : o.earlier_device;
    // The pair's suggestion is taken as the earlier device's change; for the later one it is
    // negated, so 3600 becomes −3600.
    const int64_t diff = first ? o.suggested : -o.suggested;
    if (!first_diff) first_diff = diff;
    if (!out.text.empty()) out.text += '\n';
    out.text += fmt::format("Doesn't overlap {} ({})", devices[other].name,
                            range_of(first ? o.later : o.earlier));
  }
  // A zone shift is the whole suggestion and is not added to the present shift.
  if (device.zone_shift) {
    out.suggested = device.zone_shift;
  } else if (first_diff) {
    // The difference was found with `shifts` applied, so it comes on top: a shift of 3600 and a
    // difference of 1800 suggest 5400.
    out.suggested = shift_of(shifts, device.key) + *first_diff;
  }
  return out;
}

ShiftRowText shift_row(const clock::Survey& survey, const clock::Device& device,
                       const clock::ShiftMap& edits, const clock::ShiftMap& committed,
                       const plan::IngestOptions& options) {
  ShiftRowText row;
  const int64_t shift = shift_of(edits, device.key);
  row.label =
      device.serial ? fmt::format("{} \u00b7 {}", device.name, *device.serial) : device.name;
  for (const clock::Issue& issue : device.issues) {
    if (!row.issues.empty()) row.issues += '\n';
    row.issues += issue.text(device.noun);
  }
  // The hint uses the committed shifts, while the fields and preview follow the edits.
  const ShiftHint hint = shift_hint(survey, device, committed);
  row.hint = hint.text;
  if (hint.suggested) row.suggested = signed_duration(*hint.suggested);
  const ShiftParts parts = split_shift(shift);
  row.days = fmt::format("{}", parts.days);
  row.hours = fmt::format("{}", parts.hours);
  row.minutes = fmt::format("{}", parts.minutes);
  // files.front() is an index into survey.scanned, so its range is checked before it is used
  // below.
  if (!device.times.empty() && !device.files.empty() &&
      device.files.front() < survey.scanned.size()) {
    const clock::LocalTime before = device.times.front();
    const clock::LocalTime after = before + std::chrono::seconds(shift);
    row.preview = shift == 0
                      ? fmt::format("First file {}", clock::format_time(before, kStamp))
                      : fmt::format("First file {} \u2192 {}", clock::format_time(before, kStamp),
                                    clock::format_time(after, kStamp));
    const camera::SourceFile& file = survey.scanned[device.files.front()];
    plan::Captures captures;
    // The planner gets the shifted time, so the folder shown is the one after the shift.
    captures.emplace(file.path, after);
    auto dirs = plan::dest_dirs({file}, captures, options);
    // When planning fails or names no folder, the preview keeps its times alone.
    if (dirs && !dirs->empty()) {
      row.preview =
          fmt::format("{} \u00b7 {}", row.preview, short_dest(dirs->front(), options.primary));
    }
  }
  return row;
}

std::optional<clock::LocalTime> parse_first_time(std::string_view text) {
  // The cast matters: isspace is undefined for negative char values, which bytes of non-ASCII text
  // can be.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  // dd-mm-yyyy HH:MM
  if (text.size() != 16 || text[2] != '-' || text[5] != '-' || text[10] != ' ' || text[13] != ':') {
    return std::nullopt;
  }
  auto num = [&](size_t at, size_t n) -> std::optional<unsigned> {
    unsigned v = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
      v = v * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return v;
  };
  const auto d = num(0, 2), mo = num(3, 2), y = num(6, 4), h = num(11, 2), mi = num(14, 2);
  if (!d || !mo || !y || !h || !mi) return std::nullopt;
  return clock::make_time(*y, *mo, *d, *h, *mi, 0);
}

}  // namespace korvel::ingest::ui
