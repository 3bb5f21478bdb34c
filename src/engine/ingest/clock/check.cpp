/*
 * Looks for signs that a camera's clock was wrong by comparing the dates, names, zones and
 * timecodes of its files. `check` groups the files that are not sidecars by model and settles one
 * local time per file; `build_device` then sorts each group, fills in the ranks and runs the rules
 * that depend on them. One `Facts` carries these per-file values for all devices, indexed like the
 * input list. It points into the caller's files and facts, so both must stay alive and unmoved
 * during the call. `timecode_issues` runs the timecode rule alone, with times the caller supplies.
 */
#include "engine/ingest/clock/check.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <tuple>
#include <unordered_map>

#include "engine/util/text.hpp"

namespace korvel::ingest::clock {

namespace {

using camera::SourceFile;
using std::chrono::seconds;

constexpr auto kHour = seconds(3600);
constexpr int64_t kDay = 86400;

// A static object, because callers keep its address: `check` presets each file's info pointer to
// it, so `build_device` can dereference without a null test.
const ClockInfo& no_facts() {
  static const ClockInfo none;
  return none;
}

// Returns a reference into `facts` or to the static empty record, never to a temporary, so the
// caller may store its address.
const ClockInfo& facts_of(const ClockFacts& facts, const SourceFile& f) {
  auto it = facts.find(f.path);
  return it == facts.end() ? no_facts() : it->second;
}

// Both ends are inclusive: 1980 and 2037 pass, 1979 and 2038 do not.
bool plausible(int year) {
  return year >= 1980 && year <= 2037;
}

bool is_photo(MediaKind k) {
  return k == MediaKind::Raw || k == MediaKind::Jpeg;
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string lower(std::string_view s) {
  return is_ascii(s) ? text::ascii_lower(s) : text::to_lower(s);
}

// Wraps a number of seconds into one day: -43199 to 43200.
int64_t wrap_day(int64_t x) {
  // `%` keeps the sign of `x`, so a negative remainder is first lifted into 0 to 86399. Then 86390
  // becomes -10, while 43200 stays positive: -43200 also ends as 43200, giving the point opposite
  // zero a single form.
  int64_t r = x % kDay;
  if (r < 0) r += kDay;
  return r > kDay / 2 ? r - kDay : r;
}

// The time of a file: its capture time, else the wall-clock time of its recording or
// modification time.
LocalTime file_time(const SourceFile& f, const ClockInfo& info, ZoneRules& zone) {
  if (info.captured) return *info.captured;
  return zone.to_local(f.started ? *f.started : f.modified);
}

// What the check knows of each file of the input list, by index. A device's files are visited in
// input order (sequential memory); `rank` is a file's position in its device's check order, so
// "the first file in check order" is the one of lowest rank.
struct Facts {
  // `info`, `time` and `rank` are as long as `files`; an index from any device's list is valid in
  // all of them.
  const std::vector<SourceFile>& files;
  std::vector<const ClockInfo*> info;
  std::vector<LocalTime> time;
  std::vector<uint32_t> rank;
};

// A counting rule's count and its first file in check order.
struct Counted {
  uint64_t count = 0;
  // Starts above any real rank, so the first `add` sets `first`. Files may then be added in any
  // order and the one of lowest rank still wins.
  uint32_t rank = UINT32_MAX;
  LocalTime first{};
  void add(uint32_t r, LocalTime t) {
    ++count;
    if (r < rank) {
      rank = r;
      first = t;
    }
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

std::string_view name_of(const SourceFile& f) {
  return f.recording ? std::string_view(*f.recording) : std::string_view(f.stem);
}

// The sequence number of a numbered file and its pattern key "{folder}/{pattern}", written into
// `key`; none for a file without a run of 3 to 5 digits.
std::optional<uint64_t> sequence_of(const SourceFile& f, std::string& key, std::string& pattern) {
  // Example: "20240105_IMG_0042" gives number 42 and pattern "*_IMG_#", which becomes "*_img_#" in
  // the key. The views point into `f`, so no name is copied.
  const std::string_view name = name_of(f);
  // The last run of 3 to 5 digits.
  size_t seq_start = std::string_view::npos, seq_len = 0;
  for (size_t i = name.size(); i > 0;) {
    if (name[i - 1] < '0' || name[i - 1] > '9') {
      --i;
      continue;
    }
    size_t j = i;
    while (j > 0 && name[j - 1] >= '0' && name[j - 1] <= '9') --j;
    // The scan runs from the end, so "IMG_0042-12" skips the two-digit "12" and settles on "0042".
    if (i - j >= 3 && i - j <= 5) {
      seq_start = j;
      seq_len = i - j;
      break;
    }
    // Jumps over the whole rejected run; stepping one digit at a time would find a false 5-digit
    // run inside a longer one.
    i = j;
  }
  if (seq_start == std::string_view::npos) return std::nullopt;
  pattern.clear();
  for (size_t i = 0; i < name.size();) {
    if (name[i] < '0' || name[i] > '9') {
      pattern += name[i++];
      continue;
    }
    size_t j = i;
    while (j < name.size() && name[j] >= '0' && name[j] <= '9') ++j;
    if (i == seq_start) {
      pattern += '#';
    } else if (j - i >= 8) {
      // A run of 8 or more digits can differ from file to file, as a date does; masking it keeps
      // such files in one series. Other runs stay literal, so "A001_0042" and "A002_0043" belong
      // to different series.
      pattern += '*';
    } else {
      pattern.append(name.substr(i, j - i));
    }
    i = j;
  }
  uint64_t number = 0;
  // Cannot overflow: the run has at most 5 digits.
  for (char c : name.substr(seq_start, seq_len)) number = number * 10 + uint64_t(c - '0');
  // The folder keeps its case and just the pattern is folded: "IMG_0001" and "img_0002" in one
  // folder share a series, but folders "A" and "a" stay apart.
  key.assign(f.folder);
  key += '/';
  if (is_ascii(pattern)) {
    for (char& c : pattern) {
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    key += pattern;
  } else {
    key += text::to_lower(pattern);
  }
  return number;
}

std::optional<Issue> older_than(const std::vector<size_t>& indices, const Facts& facts) {
  struct Entry {
    uint32_t key;  // the pattern key's place in byte order
    uint64_t number;
    uint32_t rank;
    size_t index;
  };
  // Reports at most one issue: the first place, in key and number order, where a higher number
  // carries a clearly earlier time. The ranks in `facts` must already be set for these files.
  std::vector<Entry> entries;
  std::unordered_map<std::string, uint32_t> ids;
  std::string key, last_key, pattern;
  uint32_t last_id = 0;
  for (size_t idx : indices) {
    auto number = sequence_of(facts.files[idx], key, pattern);
    if (!number) continue;
    // Neighbouring files mostly share a pattern; look a key up only when it changes.
    if (entries.empty() || key != last_key) {
      // Ids follow first appearance and serve as provisional keys, so the entries need not hold
      // their own strings.
      last_id = ids.try_emplace(key, uint32_t(ids.size())).first->second;
      last_key = key;
    }
    entries.push_back({last_id, *number, facts.rank[idx], idx});
  }
  if (entries.size() < 2) return std::nullopt;
  // Number the distinct keys in byte order, then sort by (key, number, check order): the same as
  // a stable sort by (key, number) of the files in check order.
  std::vector<std::pair<std::string_view, uint32_t>> by_text;
  by_text.reserve(ids.size());
  for (const auto& [text, id] : ids) by_text.emplace_back(text, id);
  std::sort(by_text.begin(), by_text.end());
  std::vector<uint32_t> place(ids.size());
  for (uint32_t p = 0; p < by_text.size(); ++p) place[by_text[p].second] = p;
  // Swaps the provisional id for the key's place in byte order, so the sort below compares
  // integers and does not depend on the hash map's order.
  for (Entry& e : entries) e.key = place[e.key];
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.key, a.number, a.rank) < std::tie(b.key, b.number, b.rank);
  });
  for (size_t k = 1; k < entries.size(); ++k) {
    const Entry& a = entries[k - 1];
    const Entry& b = entries[k];
    // Ranks follow time, so where a number repeats, the latest file of the lower number meets the
    // earliest file of the higher one. With 0041 at 14:00, 0042 at 12:30 is reported, but 0042 at
    // 13:00 is not: the gap must exceed one hour. Equal numbers are never compared by time.
    if (a.key == b.key && b.number > a.number &&
        facts.time[b.index] < facts.time[a.index] - kHour) {
      Issue i;
      i.kind = IssueKind::OlderThan;
      i.file = file_name(facts.files[b.index]);
      i.predecessor = file_name(facts.files[a.index]);
      return i;
    }
  }
  return std::nullopt;
}

const char* noun_of(const std::vector<size_t>& indices, const std::vector<SourceFile>& files) {
  bool photos = false, videos = false, others = false;
  for (size_t i : indices) {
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
  // A mixed device, or one with no files, falls back to the neutral word.
  if (groups != 1) return "file";
  return photos ? "photo" : videos ? "clip" : "recording";
}

struct Clip {
  // The views and `text` borrow from the input files and facts, so sorting and copying clips moves
  // no strings.
  std::string_view folder;
  uint32_t folder_id = 0;  // place of `folder` in byte order among the device's folders
  std::string_view name;
  uint64_t prefix = 0;  // the first eight bytes of `name`, big-endian, zero-padded
  uint32_t rank = 0;
  int64_t tc = 0;
  int64_t offset = 0;
  LocalTime time{};
  size_t file = 0;
  const std::string* text = nullptr;
};

// Number of clip offsets within 30 s of `anchor` on the 24-hour circle; `sorted` holds every
// offset (each from -43199 to 43200) in ascending order.
size_t cluster_size(const std::vector<int64_t>& sorted, int64_t anchor) {
  // Counts offsets from `lo` to `hi`, both included, with two binary searches. For anchor 43190
  // the window shifted a day back is -43240 to -43180 and finds -43190, which is just 20 s away
  // across the seam.
  auto count = [&](int64_t lo, int64_t hi) {
    return static_cast<size_t>(std::upper_bound(sorted.begin(), sorted.end(), hi) -
                               std::lower_bound(sorted.begin(), sorted.end(), lo));
  };
  // The window [anchor-30, anchor+30] and its copies one day earlier and later; offsets span
  // less than a day, so the three windows never count one offset twice.
  return count(anchor - 30, anchor + 30) + count(anchor - 30 + kDay, anchor + 30 + kDay) +
         count(anchor - 30 - kDay, anchor + 30 - kDay);
}

// `indices`: the device's files in any order; `rank` orders them in check order.
std::vector<Issue> timecode_issues_of(const std::vector<size_t>& indices, const Facts& facts) {
  // Finds the offset between timecode and wall clock that most clips share, then reports clips far
  // from it and a shared offset of whole hours. A timecode of 00:10:00 on a clip timed 23:50:00
  // gives 600 - 85800 = -85200, wrapped to 1200: 20 minutes ahead.
  std::vector<Clip> all;
  for (size_t idx : indices) {
    const ClockInfo* ci = facts.info[idx];
    // Files without a readable timecode drop out here and do not count towards the majority below.
    if (!ci || !ci->timecode) continue;
    const auto tc = tc_seconds(*ci->timecode);
    if (!tc) continue;
    const SourceFile& f = facts.files[idx];
    Clip c;
    c.folder = f.folder;
    c.name = name_of(f);
    for (size_t k = 0; k < 8; ++k) {
      // The unsigned cast matters: bytes from 0x80 up must sort after ASCII, as they do when
      // `name` itself is compared. Names with equal prefixes are settled by the full comparison in
      // the sort.
      c.prefix = (c.prefix << 8) | (k < c.name.size() ? uint8_t(c.name[k]) : 0);
    }
    c.rank = facts.rank[idx];
    c.tc = *tc;
    c.time = facts.time[idx];
    c.file = idx;
    c.text = &*ci->timecode;
    all.push_back(c);
  }
  // Clips in key order, each represented by its first file in check order. The first eight
  // bytes of each name, read big-endian, order most pairs without comparing the texts.
  std::vector<std::string_view> folders;  // distinct folders; a clip holds its place here
  for (Clip& c : all) {
    // `folder_id` is still 0 here, so this shortcut serves clips in the first folder found; others
    // are searched for in the list.
    if (!folders.empty() && folders[c.folder_id] == c.folder) continue;
    auto it = std::find(folders.begin(), folders.end(), c.folder);
    c.folder_id = uint32_t(it - folders.begin());
    if (it == folders.end()) folders.push_back(c.folder);
  }
  std::vector<uint32_t> place(folders.size());
  {
    std::vector<uint32_t> order(folders.size());
    for (uint32_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return folders[a] < folders[b]; });
    // Inverts `order`: folders found as "B", "A" give order {1, 0}, so "B" gets place 1 and "A"
    // place 0.
    for (uint32_t k = 0; k < order.size(); ++k) place[order[k]] = k;
  }
  for (Clip& c : all) c.folder_id = place[c.folder_id];
  std::sort(all.begin(), all.end(), [](const Clip& a, const Clip& b) {
    if (a.folder_id != b.folder_id) return a.folder_id < b.folder_id;
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return std::tie(a.name, a.rank) < std::tie(b.name, b.rank);
  });
  std::vector<Clip> clips;
  clips.reserve(all.size());
  for (const Clip& c : all) {
    // Files of one recording, or with the same stem in one folder, are adjacent after the sort and
    // count as one clip; otherwise a recording split into many files would outvote the others. The
    // lowest rank comes first and is the one kept.
    if (!clips.empty() && clips.back().folder_id == c.folder_id && clips.back().name == c.name) {
      continue;
    }
    clips.push_back(c);
    clips.back().offset = wrap_day(c.tc - seconds_of_day(c.time));
  }
  const size_t n = clips.size();
  // One clip has nothing to agree with, so no consensus can be formed.
  if (n < 2) return {};
  std::vector<int64_t> sorted;
  sorted.reserve(n);
  for (const Clip& c : clips) sorted.push_back(c.offset);
  std::sort(sorted.begin(), sorted.end());
  size_t best = 0, m = 0;
  for (size_t j = 0; j < n; ++j) {
    const size_t size = cluster_size(sorted, clips[j].offset);
    // The count includes the anchor itself, so `m` is at least 1 after the first round and `best`
    // always names a real clip.
    if (size >= m) {  // ties go to the later anchor
      m = size;
      best = j;
    }
  }
  // A strict majority is required: 3 of 5 clips pass, 2 of 4 do not.
  if (m < 2 || 2 * m <= n) return {};
  const int64_t anchor = clips[best].offset;
  std::vector<int64_t> cluster;
  cluster.reserve(m);
  for (const Clip& c : clips) {
    // Distances are taken from the anchor so that offsets on both sides of the half-day seam, such
    // as 43190 and -43190, sort next to each other; a median of the raw values could land on the
    // wrong side.
    const int64_t w = wrap_day(c.offset - anchor);
    if (w >= -30 && w <= 30) cluster.push_back(w);
  }
  std::sort(cluster.begin(), cluster.end());
  // The cluster holds the same `m` clips that were counted, so it is not empty. An even size takes
  // the upper of the two middle values.
  const int64_t consensus = wrap_day(anchor + cluster[cluster.size() / 2]);
  int64_t r = consensus % 3600;
  if (r < 0) r += 3600;
  // The consensus must lie within 30 s of a whole hour, zero included. 7190 leaves 3590, 10 s
  // short of an hour, and passes; 5400 leaves 1800 and ends the check without issues, outliers
  // included.
  if (std::min(r, 3600 - r) > 30) return {};

  std::vector<Issue> issues;
  const Clip* first = nullptr;
  int64_t first_off = 0;
  uint64_t outliers = 0;
  for (const Clip& c : clips) {
    const int64_t x = wrap_day(c.offset - consensus);
    // Up to 5 minutes from the consensus is tolerated, a wider band than the 30 s used to form the
    // cluster.
    if (x >= -300 && x <= 300) continue;
    ++outliers;
    // The clips are in name order here, so the earliest one has to be searched for; equal times go
    // to the file that comes first in the input.
    if (!first || c.time < first->time || (c.time == first->time && c.file < first->file)) {
      first = &c;
      first_off = x;
    }
  }
  if (first) {
    Issue i;
    i.kind = IssueKind::TimecodeOff;
    i.file = file_name(facts.files[first->file]);
    i.timecode = *first->text;
    i.count = outliers;
    // Rounded to the nearest minute, sign dropped: 400 s off gives (430 / 60) * 60 = 420.
    i.offset = ((std::abs(first_off) + 30) / 60) * 60;
    i.first = first->time;
    issues.push_back(std::move(i));
  }
  // The consensus is within 30 s of a whole hour by now, so rounding just removes the remainder:
  // 7190 gives 2 and -3590 gives -1. A result of 0 means the timecode follows the wall clock and
  // adds no issue.
  const auto hours = static_cast<int64_t>(std::round(static_cast<double>(consensus) / 3600.0));
  if (hours != 0) {
    Issue i;
    i.kind = IssueKind::TimecodeHours;
    i.offset = hours * 3600;
    issues.push_back(std::move(i));
  }
  return issues;
}

// Builds one device from its files in input order.
Device build_device(std::string key, std::string name, std::optional<std::string> serial,
                    const std::vector<size_t>& indices, Facts& facts, LocalTime now,
                    ZoneRules& zone) {
  // The order of steps matters: sorting yields the ranks, and the counting rules, `older_than` and
  // `timecode_issues_of` all read them. Issues are appended in a fixed order, rule by rule.
  const auto& files = facts.files;
  Device d;
  d.key = std::move(key);
  d.name = std::move(name);
  d.serial = std::move(serial);
  d.files = indices;
  // Check order is time, then stem, then input order, which the stable sort preserves for files
  // equal in both.
  std::stable_sort(d.files.begin(), d.files.end(), [&](size_t a, size_t b) {
    if (facts.time[a] != facts.time[b]) return facts.time[a] < facts.time[b];
    return files[a].stem < files[b].stem;
  });
  d.times.reserve(d.files.size());
  for (uint32_t k = 0; k < d.files.size(); ++k) {
    d.times.push_back(facts.time[d.files[k]]);
    // `facts` is shared by all devices, but each file is in one group, so no device overwrites
    // another's ranks.
    facts.rank[d.files[k]] = k;
  }

  std::optional<int32_t> release;
  const std::string lowered_name = lower(d.name);
  for (const auto& row : model_release_dates()) {
    // A substring match where the first hit wins, which makes the order of the table's rows
    // significant.
    if (lowered_name.find(row.model) != std::string::npos) {
      release = row.year;
      break;
    }
  }
  Counted future, implausible, before, reset;
  Counted zone_first, name_first;  // ranks of the first differing zone and name date
  const ClockInfo* zone_info = nullptr;
  int32_t computer_zone = 0;
  const ClockInfo* name_info = nullptr;
  bool any_photo = false, any_captured = false;
  // One hour of slack, so a file dated slightly ahead of `now` is not reported.
  const LocalTime future_after = now + kHour;
  for (size_t idx : indices) {
    const ClockInfo& ci = *facts.info[idx];
    const LocalTime t = facts.time[idx];
    const uint32_t rank = facts.rank[idx];
    const date::local_days day = day_of(t);
    const auto ymd = date::year_month_day(day);
    const int year = static_cast<int>(ymd.year());
    any_photo = any_photo || is_photo(files[idx].kind);
    any_captured = any_captured || ci.captured.has_value();
    if (t > future_after) future.add(rank, t);
    const bool name_bad = ci.name_date && !plausible(year_of(*ci.name_date));
    // A file counts once even when both its time and its name date are implausible; the name date
    // is then the one shown.
    if (!plausible(year) || name_bad) implausible.add(rank, name_bad ? *ci.name_date : t);
    // Implausible years are left to the rule above, so a file from 1970 is not also counted as
    // older than its model.
    if (release && plausible(year) && year < *release) before.add(rank, t);
    // Matches 00:00:00 to 00:59:59 on 1 January of any year.
    if (ymd.month() == date::January && ymd.day() == date::day(1) && t - day < kHour) {
      reset.add(rank, t);
    }
    // Once a mismatch is known, files of higher rank skip the zone lookup. `zone_first.count` is
    // therefore not a total, and the issue below does not use it.
    if (ci.zone && rank < zone_first.rank) {
      const auto computer = static_cast<int32_t>(zone.local_zone(t) / 60);
      if (computer != *ci.zone) {
        zone_first.add(rank, t);
        zone_info = &ci;
        computer_zone = computer;
      }
    }
    if (ci.name_date && ci.captured) {
      // The cast truncates toward zero, so a difference of 24 h 59 min is still 24; the rule
      // starts at 25 full hours in either direction.
      const auto hours =
          std::chrono::duration_cast<std::chrono::hours>(*ci.name_date - *ci.captured);
      if (hours.count() > 24 || hours.count() < -24) {
        // Must run before `add`, which lowers `name_first.rank`; afterwards the test would fail
        // and `name_info` would stay unset.
        if (rank < name_first.rank) name_info = &ci;
        name_first.add(rank, t);
      }
    }
  }
  push_counted(d.issues, IssueKind::InFuture, future);
  push_counted(d.issues, IssueKind::ImplausibleYear, implausible);
  if (before.count > 0) {
    push_counted(d.issues, IssueKind::BeforeRelease, before);
    // `back()` is the issue just pushed, as the count is above zero, and `release` is set because
    // `before` counts nothing without it.
    d.issues.back().release_year = *release;
  }
  push_counted(d.issues, IssueKind::ResetDate, reset);
  if (zone_info) {
    Issue i;
    i.kind = IssueKind::ZoneMismatch;
    i.first = zone_first.first;
    i.camera_zone = *zone_info->zone;
    i.computer_zone = computer_zone;
    // Zones are in minutes and the shift in seconds: camera 60 and computer 120 give 3600.
    d.zone_shift = (int64_t{computer_zone} - int64_t{*zone_info->zone}) * 60;
    d.issues.push_back(std::move(i));
  }
  if (name_info) {
    Issue i;
    i.kind = IssueKind::NameDate;
    i.count = name_first.count;
    i.named = *name_info->name_date;
    i.dated = *name_info->captured;
    d.issues.push_back(std::move(i));
  }
  if (auto older = older_than(indices, facts)) d.issues.push_back(std::move(*older));
  for (Issue& i : timecode_issues_of(indices, facts)) d.issues.push_back(std::move(i));
  // A photo without a capture time is enough to suppress this issue; it needs a device with
  // neither photos nor capture times.
  if (!any_photo && !any_captured) {
    Issue i;
    i.kind = IssueKind::NoClockData;
    d.issues.push_back(std::move(i));
  }
  d.noun = noun_of(indices, files);
  return d;
}

}  // namespace

const std::vector<ReleaseYear>& model_release_dates() {
  // Rows are matched in order as substrings of the lower-cased device name. Keep them in lower
  // case, and put a longer model before any it contains: with "ursa mini pro" first, the 12k model
  // would get 2017 instead of 2020.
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
  ZoneRules rules(zone);
  struct Group {
    std::string name;
    std::optional<std::string> serial;
    std::vector<size_t> indices;
  };
  // Map nodes do not move on insertion, so the `Group` pointers held in `by_model` and `no_model`
  // stay valid as groups are added.
  std::map<std::string, Group> groups;                        // ordered by key bytes
  std::vector<std::pair<std::string_view, Group*>> by_model;  // model text → its group
  Facts known{files, std::vector<const ClockInfo*>(files.size(), &no_facts()),
              std::vector<LocalTime>(files.size()), std::vector<uint32_t>(files.size(), 0)};
  Group* no_model = nullptr;
  for (size_t i = 0; i < files.size(); ++i) {
    const SourceFile& f = files[i];
    if (f.sidecar) continue;
    const ClockInfo& ci = facts_of(facts, f);
    known.info[i] = &ci;
    known.time[i] = file_time(f, ci, rules);
    Group* g = nullptr;
    if (!ci.model) {
      if (!no_model) {
        no_model = &groups[std::string()];
        if (no_model->indices.empty()) no_model->name = std::string(kNoModelName);
      }
      g = no_model;
    } else {
      // A source holds few models: a short list beats hashing every file's model text.
      for (const auto& [text, group] : by_model) {
        if (text == *ci.model) {
          g = group;
          break;
        }
      }
      if (!g) {
        // `by_model` compares exact text, so a spelling that differs in case misses there but
        // reaches the same group through the folded key. The group keeps the first spelling as its
        // name.
        auto [slot, fresh] = groups.try_emplace(text::to_lower(*ci.model));
        if (fresh) slot->second.name = *ci.model;
        g = &slot->second;
        by_model.emplace_back(*ci.model, g);
      }
    }
    // The first serial in input order stands for the whole group; later, different ones are
    // ignored.
    if (!g->serial && ci.serial) g->serial = ci.serial;
    g->indices.push_back(i);
  }
  std::vector<Device> devices;
  devices.reserve(groups.size());
  for (auto& [key, g] : groups) {
    devices.push_back(
        build_device(key, std::move(g.name), std::move(g.serial), g.indices, known, now, rules));
  }
  return devices;
}

std::optional<int64_t> tc_seconds(std::string_view timecode) {
  // Example: "01:02:03;04" gives 3600 + 120 + 3 = 3723. Whatever follows the third separator is
  // neither read nor checked.
  timecode = text::trim(timecode);
  int64_t fields[3];
  const int64_t limits[3] = {23, 59, 59};
  for (int n = 0; n < 3; ++n) {
    const size_t cut = timecode.find_first_of(":;");
    std::string_view piece = timecode.substr(0, cut);
    // `from_chars` does not accept a leading plus sign, so it is removed first.
    if (!piece.empty() && piece[0] == '+') piece.remove_prefix(1);
    int64_t v = 0;
    const char* end = piece.data() + piece.size();
    auto [p, ec] = std::from_chars(piece.data(), end, v);
    // `p != end` refuses trailing characters, as in "03.04"; the limits refuse "24:00:00". Single
    // digits such as "1:2:3" are accepted.
    if (piece.empty() || ec != std::errc() || p != end || v < 0 || v > limits[n]) {
      return std::nullopt;
    }
    fields[n] = v;
    if (cut == std::string_view::npos) {
      // Running out of separators is fine after the third field, but "12:30" has too few fields
      // and is refused.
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
  // Info starts as null here, which `timecode_issues_of` skips: a file without facts, or beyond
  // the end of `times`, takes no part.
  Facts known{files, std::vector<const ClockInfo*>(files.size(), nullptr),
              std::vector<LocalTime>(files.size()), std::vector<uint32_t>(files.size(), 0)};
  for (uint32_t k = 0; k < device.size() && k < times.size(); ++k) {
    const size_t idx = device[k];
    auto it = facts.find(files[idx].path);
    if (it != facts.end()) known.info[idx] = &it->second;
    known.time[idx] = times[k];
    // The position in `device` becomes the rank, so the list must be in check order with `times`
    // parallel to it, as `files` and `times` of a `Device` are.
    known.rank[idx] = k;
  }
  return timecode_issues_of(device, known);
}

}  // namespace korvel::ingest::clock
