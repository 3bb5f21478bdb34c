/*
 * Groups source files into devices by lower-cased camera model and looks for signs that a device's
 * clock was wrong. `check` gives every file except sidecars one time and hands each group to
 * `build_device`, which orders the files by time, tests them one by one in a single pass, and then
 * runs the tests that need the whole device: sequence numbers and timecodes. Indices refer to the
 * one `files` list throughout, and pointers into the facts are held meanwhile, so both must stay
 * unchanged during a call. Issues are listed in a fixed order of kinds, not by time.
 */
#include "engine/ingest/clock_check.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <unordered_map>

#include "engine/util/text.hpp"

namespace korvel::ingest::clock {

namespace {

using camera::MediaKind;
using camera::SourceFile;
using std::chrono::seconds;

// The slack of the future and sequence tests. Both compare strictly, so a difference of exactly
// one hour, as a change to or from summer time makes, raises no issue.
constexpr auto kHour = seconds(3600);
constexpr int64_t kDay = 86400;

// One lasting empty object, so that its address can stand for "no facts" and `build_device` can
// dereference every entry without a null test.
const ClockInfo& no_facts() {
  static const ClockInfo none;
  return none;
}

const ClockInfo& facts_of(const ClockFacts& facts, const SourceFile& f) {
  auto it = facts.find(f.path);
  return it == facts.end() ? no_facts() : it->second;
}

// Both end years count as plausible.
bool plausible(int year) {
  return year >= 1980 && year <= 2037;
}

bool is_photo(MediaKind k) {
  return k == MediaKind::Raw || k == MediaKind::Jpeg;
}

// The cast matters: where `char` is signed, bytes from 0x80 up are negative and would pass the
// comparison.
bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string lower(std::string_view s) {
  return is_ascii(s) ? text::ascii_lower(s) : text::to_lower(s);
}

// Wraps a number of seconds into one day: -43199 to 43200.
int64_t wrap_day(int64_t x) {
  // `%` keeps the sign of its left side, hence the correction. 82800 (23 hours ahead) becomes
  // -3600, and -43200 becomes 43200, so the half day has one form only.
  int64_t r = x % kDay;
  if (r < 0) r += kDay;
  return r > kDay / 2 ? r - kDay : r;
}

// The time of a file: its capture time, else the wall-clock time of its recording or
// modification time.
LocalTime file_time(const SourceFile& f, const ClockInfo& info, const date::time_zone* zone) {
  // A capture time is already a wall-clock time; the zone plays a part only in the fallback.
  if (info.captured) return *info.captured;
  return to_local(f.started ? *f.started : f.modified, zone);
}

// Keeps the first time added, not the smallest. `build_device` adds in time order, so it is the
// earliest match, except that an implausible name date may be stored in place of the file's time.
struct Counted {
  uint64_t count = 0;
  LocalTime first{};
  void add(LocalTime t) {
    if (count++ == 0) first = t;
  }
};

void push_counted(std::vector<Issue>& issues, IssueKind kind, const Counted& c) {
  if (c.count == 0) return;
  Issue i;
  i.kind = kind;
  i.count = c.count;
  i.first = c.first;
  issues.push_back(std::move(i));
}

// The sequence number of a numbered file and the key of its numbering pattern.
struct Sequenced {
  std::string key;
  uint64_t number;
  LocalTime time;
  size_t index;
};

// Takes the last run of 3 to 5 digits as the sequence number and replaces it by '#'. Other runs of
// 8 or more digits become '*', so that a long number that differs from file to file does not split
// a series; shorter runs stay as text. "A001_08151230_C003" gives number 3 and the pattern
// "a001_*_c#". The folder is part of the key, so numbers are compared within one folder only.
std::optional<Sequenced> sequence_of(const SourceFile& f) {
  const std::string_view name = f.recording ? std::string_view(*f.recording) : f.stem;
  struct Run {
    size_t start, len;
  };
  std::vector<Run> runs;
  for (size_t i = 0; i < name.size();) {
    if (name[i] >= '0' && name[i] <= '9') {
      size_t j = i;
      while (j < name.size() && name[j] >= '0' && name[j] <= '9') ++j;
      runs.push_back({i, j - i});
      i = j;
    } else {
      ++i;
    }
  }
  // The size of `runs` stands for "not found"; a name without a suitable run has no sequence
  // number.
  size_t seq = runs.size();
  for (size_t r = runs.size(); r-- > 0;) {
    if (runs[r].len >= 3 && runs[r].len <= 5) {
      seq = r;
      break;
    }
  }
  if (seq == runs.size()) return std::nullopt;
  std::string pattern;
  size_t pos = 0;
  for (size_t r = 0; r < runs.size(); ++r) {
    // A skipped run is not lost: `pos` stays where it was, so the next `append` copies the run
    // with the text around it.
    if (r != seq && runs[r].len < 8) continue;
    pattern.append(name.substr(pos, runs[r].start - pos));
    pattern += r == seq ? '#' : '*';
    pos = runs[r].start + runs[r].len;
  }
  pattern.append(name.substr(pos));
  uint64_t number = 0;
  for (char c : name.substr(runs[seq].start, runs[seq].len)) number = number * 10 + (c - '0');
  Sequenced s;
  s.key = f.folder;
  s.key += '/';
  s.key += lower(pattern);
  s.number = number;
  return s;
}

// `order` and `times` run in parallel. Reports only the first pair found, and none with fewer than
// two numbered files.
std::optional<Issue> older_than(const std::vector<size_t>& order,
                                const std::vector<LocalTime>& times,
                                const std::vector<SourceFile>& files) {
  std::vector<Sequenced> entries;
  for (size_t k = 0; k < order.size(); ++k) {
    if (auto s = sequence_of(files[order[k]])) {
      s->time = times[k];
      s->index = order[k];
      entries.push_back(std::move(*s));
    }
  }
  if (entries.size() < 2) return std::nullopt;
  // Sorting by number within a key makes neighbours successive files of a series. The sort is
  // stable and the entries arrive in time order, so files that share a number stay in time order.
  std::stable_sort(entries.begin(), entries.end(), [](const Sequenced& a, const Sequenced& b) {
    if (a.key != b.key) return a.key < b.key;
    return a.number < b.number;
  });
  for (size_t k = 1; k < entries.size(); ++k) {
    const Sequenced& a = entries[k - 1];
    const Sequenced& b = entries[k];
    // With shared numbers this compares the latest file of one number with the earliest of the
    // next. Number 100 at 12:00 followed by 101 at 10:30 is reported; 101 at 11:00 is not.
    if (a.key == b.key && b.number > a.number && b.time < a.time - kHour) {
      Issue i;
      i.kind = IssueKind::OlderThan;
      i.file = file_name(files[b.index]);
      i.predecessor = file_name(files[a.index]);
      return i;
    }
  }
  return std::nullopt;
}

const char* noun_of(const std::vector<size_t>& order, const std::vector<SourceFile>& files) {
  bool photos = false, videos = false, others = false;
  for (size_t i : order) {
    const MediaKind k = files[i].kind;
    if (is_photo(k)) {
      photos = true;
    } else if (k == MediaKind::Video) {
      videos = true;
    } else {
      others = true;
    }
  }
  const int groups = int(photos) + int(videos) + int(others);
  // A mixture of groups, or no file at all, gets the neutral noun.
  if (groups != 1) return "file";
  return photos ? "photo" : videos ? "clip" : "recording";
}

// `offset` is the timecode minus the time of day, wrapped into one day. `text` points into the
// facts and does not own the string.
struct Clip {
  int64_t tc = 0;
  int64_t offset = 0;
  LocalTime time{};
  size_t file = 0;
  const std::string* text = nullptr;
};

// Number of clip offsets within 30 s of `anchor` on the 24-hour circle; `sorted` holds every
// offset (each from -43199 to 43200) in ascending order.
size_t cluster_size(const std::vector<int64_t>& sorted, int64_t anchor) {
  // Two binary searches count the values from `lo` to `hi`, both included. Why copies of the
  // window are needed: with anchor 43190, the offset -43195 is only 15 s away on the circle, and
  // just the window shifted back by a day, -43240 to -43180, finds it.
  auto count = [&](int64_t lo, int64_t hi) {
    return static_cast<size_t>(std::upper_bound(sorted.begin(), sorted.end(), hi) -
                               std::lower_bound(sorted.begin(), sorted.end(), lo));
  };
  // The window [anchor-30, anchor+30] and its copies one day earlier and later; offsets span
  // less than a day, so the three windows never count one offset twice.
  return count(anchor - 30, anchor + 30) + count(anchor - 30 + kDay, anchor + 30 + kDay) +
         count(anchor - 30 - kDay, anchor + 30 - kDay);
}

// Looks for an offset between timecode and file time that more than half of the clips share, and
// goes on only if it lies near a whole hour. Clips far from it are reported as outliers, and a
// shared offset of one or more hours as an issue of its own. `info` is indexed by file and may
// hold null.
std::vector<Issue> timecode_issues_of(const std::vector<size_t>& device,
                                      const std::vector<LocalTime>& times,
                                      const std::vector<SourceFile>& files,
                                      const std::vector<const ClockInfo*>& info) {
  std::map<std::pair<std::string_view, std::string_view>, Clip> by_key;
  for (size_t k = 0; k < device.size(); ++k) {
    const size_t idx = device[k];
    const ClockInfo* ci = info[idx];
    if (!ci || !ci->timecode) continue;
    const auto tc = tc_seconds(*ci->timecode);
    if (!tc) continue;
    const SourceFile& f = files[idx];
    const std::string_view name = f.recording ? std::string_view(*f.recording) : f.stem;
    // Files of one folder with the same recording name, or stem, count as one clip, so they cannot
    // outvote others. The first one in device order with a readable timecode is used. The keys are
    // views into `files`.
    auto [it, fresh] = by_key.try_emplace({f.folder, name});
    if (!fresh) continue;
    it->second.tc = *tc;
    it->second.time = times[k];
    it->second.file = idx;
    it->second.text = &*ci->timecode;
  }
  std::vector<Clip> clips;
  clips.reserve(by_key.size());
  for (auto& [key, clip] : by_key) {
    // Wrapping handles clips around midnight: timecode 00:10:00 against a time of 23:10:00 is
    // -82800 s, which becomes 3600, one hour ahead.
    clip.offset = wrap_day(clip.tc - seconds_of_day(clip.time));
    clips.push_back(clip);
  }
  const size_t n = clips.size();
  if (n < 2) return {};
  std::vector<int64_t> sorted;
  sorted.reserve(n);
  for (const Clip& c : clips) sorted.push_back(c.offset);
  std::sort(sorted.begin(), sorted.end());
  size_t best = 0, m = 0;
  for (size_t j = 0; j < n; ++j) {
    const size_t size = cluster_size(sorted, clips[j].offset);
    if (size >= m) {
      m = size;
      best = j;
    }
  }
  // Needs at least two clips and a strict majority: 2 of 3 will do, 2 of 4 will not.
  if (m < 2 || 2 * m <= n) return {};
  const int64_t anchor = clips[best].offset;
  std::vector<int64_t> cluster;
  cluster.reserve(m);
  for (const Clip& c : clips) {
    // Distances from the anchor are collected instead of the offsets, so a cluster lying across
    // the half-day seam still sorts properly and has a meaningful median. The anchor contributes a
    // 0, so the cluster is never empty.
    const int64_t w = wrap_day(c.offset - anchor);
    if (w >= -30 && w <= 30) cluster.push_back(w);
  }
  std::sort(cluster.begin(), cluster.end());
  const int64_t consensus = wrap_day(anchor + cluster[cluster.size() / 2]);
  // The distance to the nearest whole hour, on either side. 7190 leaves 3590 and is 10 s away, so
  // it passes; an agreed offset of 50 minutes is 600 s away and ends the check without an issue.
  int64_t r = consensus % 3600;
  if (r < 0) r += 3600;
  if (std::min(r, 3600 - r) > 30) return {};

  std::vector<Issue> issues;
  const Clip* first = nullptr;
  int64_t first_off = 0;
  uint64_t outliers = 0;
  for (const Clip& c : clips) {
    const int64_t x = wrap_day(c.offset - consensus);
    // Wider than the 30 s of the cluster: a clip between the two limits neither supports the
    // consensus nor counts as an outlier.
    if (x >= -300 && x <= 300) continue;
    ++outliers;
    // The clips are in key order, not time order, so the earliest outlier has to be searched for;
    // the lower file index settles equal times.
    if (!first || c.time < first->time || (c.time == first->time && c.file < first->file)) {
      first = &c;
      first_off = x;
    }
  }
  if (first) {
    Issue i;
    i.kind = IssueKind::TimecodeOff;
    i.file = file_name(files[first->file]);
    i.timecode = *first->text;
    i.count = outliers;
    // Rounded to the nearest minute with the sign dropped: 329 gives 300, and 330 gives 360. As
    // outliers are more than 300 s off, this is never zero.
    i.offset = ((std::abs(first_off) + 30) / 60) * 60;
    i.first = first->time;
    issues.push_back(std::move(i));
  }
  // The consensus is within 30 s of a whole hour, so rounding only removes those seconds: -3590
  // gives -1. Zero means that timecode and clock agree, which is no issue.
  const auto hours = static_cast<int64_t>(std::round(static_cast<double>(consensus) / 3600.0));
  if (hours != 0) {
    Issue i;
    i.kind = IssueKind::TimecodeHours;
    i.offset = hours * 3600;
    issues.push_back(std::move(i));
  }
  return issues;
}

Device build_device(std::string key, std::string name, std::optional<std::string> serial,
                    std::vector<size_t> indices, const std::vector<SourceFile>& files,
                    const std::vector<const ClockInfo*>& info, const std::vector<LocalTime>& time,
                    LocalTime now, const date::time_zone* zone) {
  Device d;
  d.key = std::move(key);
  d.name = std::move(name);
  d.serial = std::move(serial);
  // Every later step relies on this order, as "first" below means first in time. Equal times are
  // ordered by stem, and files that match in both keep their source order.
  std::stable_sort(indices.begin(), indices.end(), [&](size_t a, size_t b) {
    if (time[a] != time[b]) return time[a] < time[b];
    return files[a].stem < files[b].stem;
  });
  d.files = std::move(indices);
  d.times.reserve(d.files.size());
  for (size_t i : d.files) d.times.push_back(time[i]);

  Counted future, implausible, before, reset, name_date;
  std::optional<Issue> zone_issue;
  std::optional<Issue> name_issue;
  std::optional<int32_t> release;
  const std::string lowered_name = lower(d.name);
  for (const auto& row : model_release_dates()) {
    // The first row whose text occurs in the name wins, so the order of the table decides.
    if (lowered_name.find(row.model) != std::string::npos) {
      release = row.year;
      break;
    }
  }
  bool any_photo = false, any_captured = false;
  for (size_t k = 0; k < d.files.size(); ++k) {
    const size_t idx = d.files[k];
    const ClockInfo& ci = *info[idx];
    const LocalTime t = d.times[k];
    const int year = year_of(t);
    any_photo = any_photo || is_photo(files[idx].kind);
    any_captured = any_captured || ci.captured.has_value();
    if (t > now + kHour) future.add(t);
    const bool name_bad = ci.name_date && !plausible(year_of(*ci.name_date));
    // A file counts once even if both its time and its name date are implausible, and the name
    // date is then the one shown.
    if (!plausible(year) || name_bad) implausible.add(name_bad ? *ci.name_date : t);
    // An implausible year is already reported above and is not counted again here. A file from the
    // release year itself passes.
    if (release && plausible(year) && year < *release) before.add(t);
    const auto ymd = date::year_month_day(day_of(t));
    // The first hour of 1 January, in any year. This test is independent of the others: midnight
    // on 01-01-1970 counts as implausible and as a reset date.
    if (ymd.month() == date::January && ymd.day() == date::day(1) && seconds_of_day(t) < 3600) {
      reset.add(t);
    }
    // Files whose zone agrees are passed over until the first mismatch. The computer's offset is
    // taken at the file's own time, so summer time is judged by that date and not by today's.
    if (!zone_issue && ci.zone) {
      const auto computer = static_cast<int32_t>(local_zone(t, zone) / 60);
      if (computer != *ci.zone) {
        Issue i;
        i.kind = IssueKind::ZoneMismatch;
        i.first = t;
        i.camera_zone = *ci.zone;
        i.computer_zone = computer;
        // Seconds to add to the camera's times to reach the computer's zone, thus the opposite
        // sign of the difference in the issue's text: camera 120 and computer 60 give -3600.
        d.zone_shift = (int64_t{computer} - int64_t{*ci.zone}) * 60;
        zone_issue = std::move(i);
      }
    }
    if (ci.name_date && ci.captured) {
      const auto hours =
          std::chrono::duration_cast<std::chrono::hours>(*ci.name_date - *ci.captured);
      // The cast cuts towards zero, so a gap of 24 h 59 min still counts as 24; it takes 25 full
      // hours in either direction.
      if (hours.count() > 24 || hours.count() < -24) {
        if (name_date.count == 0) {
          name_issue.emplace();
          name_issue->named = *ci.name_date;
          name_issue->dated = *ci.captured;
        }
        ++name_date.count;
      }
    }
  }
  push_counted(d.issues, IssueKind::InFuture, future);
  push_counted(d.issues, IssueKind::ImplausibleYear, implausible);
  if (before.count > 0) {
    push_counted(d.issues, IssueKind::BeforeRelease, before);
    // `back()` is the issue just pushed, because the count is not zero, and `release` is set,
    // because only files of a model with a known year were counted.
    d.issues.back().release_year = *release;
  }
  push_counted(d.issues, IssueKind::ResetDate, reset);
  if (zone_issue) d.issues.push_back(std::move(*zone_issue));
  if (name_issue) {
    name_issue->kind = IssueKind::NameDate;
    name_issue->count = name_date.count;
    d.issues.push_back(std::move(*name_issue));
  }
  if (auto older = older_than(d.files, d.times, files)) d.issues.push_back(std::move(*older));
  for (Issue& i : timecode_issues_of(d.files, d.times, files, info))
    d.issues.push_back(std::move(i));
  // One photo is enough to prevent this issue, even if it has no capture time.
  if (!any_photo && !any_captured) {
    Issue i;
    i.kind = IssueKind::NoClockData;
    d.issues.push_back(std::move(i));
  }
  d.noun = noun_of(d.files, files);
  return d;
}

}  // namespace

// Texts must be lower case, as they are searched for in the lowered name, and a text that contains
// another must come before it: "6k pro" ahead of plain "6k", or the shorter row would match first.
const std::vector<ReleaseYear>& model_release_dates() {
  static const std::vector<ReleaseYear> rows = {
      {"pocket cinema camera 6k pro", 2021},
      {"pocket cinema camera 6k g2", 2022},
      {"pocket cinema camera 6k", 2019},
      {"pocket cinema camera 4k", 2018},
      {"ursa mini pro 12k", 2020},
      {"ursa mini pro", 2017},
      {"eos 5d mark iv", 2016},
      {"nikon d5100", 2011},
      {"nikon d610", 2013},
      {"ilce-7m3", 2018},
      {"ilce-7m4", 2021},
      {"ilce-7sm3", 2020},
      {"ilce-7rm4", 2019},
      {"ilce-7rm5", 2022},
      {"hero13", 2024},
      {"hero12", 2023},
      {"hero11", 2022},
      {"hero10", 2021},
      {"hero9", 2020},
      {"hero8", 2019},
      {"hero7", 2018},
      {"e2-m4", 2019},
      {"e2-s6", 2019},
      {"e2-f6", 2019},
      {"ninjav", 2018},
      {"ninja v", 2018},
  };
  return rows;
}

std::string file_name(const SourceFile& file) {
  return file.ext.empty() ? file.stem : file.stem + "." + file.ext;
}

std::vector<Device> check(const std::vector<SourceFile>& files, const ClockFacts& facts,
                          LocalTime now, const date::time_zone* zone) {
  // Resolved once, so every file is judged by the same zone even if the computer's changes
  // meanwhile.
  zone = zone_or_system(zone);
  struct Group {
    std::string name;
    std::optional<std::string> serial;
    std::vector<size_t> indices;
  };
  // The ordered map gives the devices a repeatable order. Files without a model share the empty
  // key, which sorts first.
  std::map<std::string, Group> groups;                // ordered by key bytes
  std::unordered_map<std::string, std::string> keys;  // model text → lower-cased key
  std::vector<const ClockInfo*> info(files.size(), &no_facts());
  std::vector<LocalTime> time(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    const SourceFile& f = files[i];
    // Skipped files keep the default time and the empty facts, but enter no group, so neither is
    // used.
    if (f.sidecar) continue;
    const ClockInfo& ci = facts_of(facts, f);
    info[i] = &ci;
    time[i] = file_time(f, ci, zone);
    std::string key;
    if (ci.model) {
      auto it = keys.find(*ci.model);
      // Each distinct spelling is lowered once. Spellings that differ only in case meet in one
      // group, named after its first file.
      if (it == keys.end()) it = keys.emplace(*ci.model, text::to_lower(*ci.model)).first;
      key = it->second;
    }
    auto [g, fresh] = groups.try_emplace(std::move(key));
    if (fresh) g->second.name = ci.model ? *ci.model : std::string(kNoModelName);
    // The first serial found is kept, even from a later file. It is not part of the key, so two
    // cameras of one model form a single device.
    if (!g->second.serial && ci.serial) g->second.serial = ci.serial;
    g->second.indices.push_back(i);
  }
  std::vector<Device> devices;
  devices.reserve(groups.size());
  for (auto& [key, g] : groups) {
    devices.push_back(build_device(key, std::move(g.name), std::move(g.serial),
                                   std::move(g.indices), files, info, time, now, zone));
  }
  return devices;
}

// Reads hours, minutes and seconds and ignores whatever follows a third separator: "01:02:03:12"
// gives 3723. Fewer than three fields give none.
std::optional<int64_t> tc_seconds(std::string_view timecode) {
  timecode = text::trim(timecode);
  int64_t fields[3];
  const int64_t limits[3] = {23, 59, 59};
  for (int n = 0; n < 3; ++n) {
    const size_t cut = timecode.find_first_of(":;");
    std::string_view piece = timecode.substr(0, cut);
    // `from_chars` does not accept a plus sign, so one is removed. It does accept a minus, hence
    // the test for negative values below.
    if (!piece.empty() && piece[0] == '+') piece.remove_prefix(1);
    int64_t v = 0;
    const char* end = piece.data() + piece.size();
    auto [p, ec] = std::from_chars(piece.data(), end, v);
    // `p != end` refuses a field with trailing characters, such as "12a". The limits refuse
    // 24:00:00.
    if (piece.empty() || ec != std::errc() || p != end || v < 0 || v > limits[n]) {
      return std::nullopt;
    }
    fields[n] = v;
    if (cut == std::string_view::npos) {
      if (n < 2) return std::nullopt;
      timecode = {};
    } else {
      timecode.remove_prefix(cut + 1);
    }
  }
  return fields[0] * 3600 + fields[1] * 60 + fields[2];
}

std::vector<Issue> timecode_issues(const std::vector<size_t>& device,
                                   const std::vector<LocalTime>& times,
                                   const std::vector<SourceFile>& files, const ClockFacts& facts) {
  // Files outside `device` or without facts stay null, and the shared function passes over them.
  std::vector<const ClockInfo*> info(files.size(), nullptr);
  for (size_t idx : device) {
    auto it = facts.find(files[idx].path);
    if (it != facts.end()) info[idx] = &it->second;
  }
  return timecode_issues_of(device, times, files, info);
}

}  // namespace korvel::ingest::clock
