/*
 * Reads the clock facts of a source in portions on a worker while other threads look up, wait for
 * or reprioritise single files, then turns the outcome into devices, shifts and a one-line notice.
 * Each file moves from state 0 to 1 to 2 under one mutex, and the slow read itself runs with that
 * mutex free. The job runs the shared read and checks the devices; its result is then delivered
 * into the window's state, from which the notice is built.
 */
#include "engine/ingest/clock/survey.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "engine/metadata/exiftool.hpp"
#include "engine/util/log.hpp"

namespace korvel::ingest::clock {

namespace {

// The two kinds left out get information notices of their own in `clock_line`; a newly added kind
// counts as a problem unless it is listed here.
bool is_problem(IssueKind k) {
  return k != IssueKind::TimecodeHours && k != IssueKind::NoClockData;
}

const Issue* find_issue(const Device& d, IssueKind kind) {
  for (const Issue& i : d.issues) {
    if (i.kind == kind) return &i;
  }
  return nullptr;
}

// Files read through ExifTool at a time: one read command for each of the pool's processes, so
// that a preparation's wanted files wait at most for one portion before theirs; behind a transfer,
// one command's.
constexpr size_t kPortion = metadata::ExifTool::worker_count * metadata::ExifTool::read_batch;
constexpr size_t kBehind = metadata::ExifTool::read_batch;

}  // namespace

// `files_` is declared before `facts_` and `state_`, so it is already filled when their sizes are
// taken from it.
SurveyRead::SurveyRead(std::vector<camera::SourceFile> files)
    : files_(std::move(files)),
      facts_(files_.size()),
      state_(files_.size(), 0),
      portion_(kPortion) {
  index_.reserve(files_.size());
  for (size_t i = 0; i < files_.size(); ++i) {
    index_.emplace(files_[i].path, i);
    if (files_[i].sidecar) {
      // A sidecar starts as read: `run` passes over it and `wait_for` counts it as done.
      state_[i] = 2;
    } else {
      ++media_;
    }
  }
}

// Needs no lock, since the index is filled in the constructor and not changed afterwards.
std::optional<size_t> SurveyRead::index_of(const std::filesystem::path& path) const {
  if (auto it = index_.find(path); it != index_.end()) return it->second;
  return std::nullopt;
}

size_t SurveyRead::read_count() const {
  std::lock_guard lock(mu_);
  return read_;
}

void SurveyRead::cancel() {
  std::lock_guard lock(mu_);
  cancelled_ = true;
  changed_.notify_all();
}

void SurveyRead::read_behind() {
  std::lock_guard lock(mu_);
  portion_ = kBehind;
}

std::optional<ClockFacts> SurveyRead::whole() const {
  std::lock_guard lock(mu_);
  if (!whole_) return std::nullopt;
  ClockFacts out;
  out.reserve(media_);
  for (size_t i = 0; i < files_.size(); ++i) {
    // Files ExifTool gave nothing for are left out here, whereas `facts_of` returns an empty
    // record for them.
    if (facts_[i]) out.emplace(files_[i].path, *facts_[i]);
  }
  return out;
}

std::optional<ClockInfo> SurveyRead::facts_of(size_t index) const {
  std::lock_guard lock(mu_);
  if (index >= files_.size() || state_[index] != 2) return std::nullopt;
  return facts_[index].value_or(ClockInfo{});
}

bool SurveyRead::run(const ClockSources& sources, const date::time_zone* zone,
                     const std::function<bool()>& stop) {
  zone = zone_or_system(zone);
  std::vector<size_t> portion;
  std::vector<camera::SourceFile> files;
  auto end = [&](bool whole) {
    std::lock_guard lock(mu_);
    // The files not read stay so: the waiters learn from `ended_` that they will not come.
    ended_ = true;
    whole_ = whole;
    changed_.notify_all();
    return whole;
  };
  // Ends the read even with nothing to read through, so that waiters return instead of waiting on.
  if (!sources.read) return end(false);
  for (;;) {
    portion.clear();
    {
      std::lock_guard lock(mu_);
      if (cancelled_) break;
      while (!wanted_.empty() && portion.size() < portion_) {
        const size_t i = wanted_.front();
        wanted_.pop_front();
        // An index can be queued twice, or be claimed by the scan cursor after it was queued; the
        // mark keeps it from being read again.
        if (state_[i] == 0) {
          state_[i] = 1;
          portion.push_back(i);
        }
      }
      for (; next_ < files_.size() && portion.size() < portion_; ++next_) {
        if (state_[next_] != 0) continue;
        state_[next_] = 1;
        portion.push_back(next_);
      }
    }
    // Each portion is stored before the next is claimed, so finding nothing in state 0 means that
    // all files are read.
    if (portion.empty()) return end(true);
    if (stop && stop()) break;
    files.clear();
    for (size_t i : portion) files.push_back(files_[i]);
    // Called without the mutex because it blocks on ExifTool; lookups and new wishes go on
    // meanwhile.
    auto read = read_clock_whole(sources, files, zone);
    if (!read) break;
    std::lock_guard lock(mu_);
    for (size_t i : portion) {
      if (auto it = read->find(files_[i].path); it != read->end())
        facts_[i] = std::move(it->second);
      // Marked read even when ExifTool gave no facts, or a waiter for this file would not be
      // released.
      state_[i] = 2;
    }
    read_ += portion.size();
    changed_.notify_all();
  }
  // Every `break` above leaves with the mutex free, which `end` needs because it locks the mutex
  // itself.
  return end(false);
}

bool SurveyRead::wait_for(const std::vector<size_t>& indices, const std::function<bool()>& stop,
                          const std::function<void(size_t)>& progress) {
  std::unique_lock lock(mu_);
  for (size_t i : indices) {
    // A file already in state 1 is not queued, as its portion is under way. Indices out of range
    // are ignored here and counted as done below.
    if (i < state_.size() && state_[i] == 0) wanted_.push_back(i);
  }
  size_t told = 0;
  for (;;) {
    const size_t done = static_cast<size_t>(std::ranges::count_if(
        indices, [&](size_t i) { return i >= state_.size() || state_[i] == 2; }));
    // Tested before `ended_`, so a read that stopped early still satisfies a caller whose own
    // files were all read. The final count is returned as true without a call to `progress`.
    if (done == indices.size()) return true;
    if (progress && done != told) {
      told = done;
      // The callback runs unlocked, so it may call the locking methods. A portion can arrive in
      // that time and its wake-up be missed, hence the recount before any wait.
      lock.unlock();
      progress(done);
      lock.lock();
      continue;
    }
    if (ended_ || cancelled_) return false;
    if (stop && stop()) return false;
    // The timeout lets `stop` be asked while no portion arrives; waking early merely repeats the
    // count.
    changed_.wait_for(lock, std::chrono::milliseconds(50));
  }
}

std::string memory_key(const Device& device) {
  return fmt::format("{}|{}", device.key, device.serial.value_or(""));
}

ClockJobResult run_clock_job(ClockJobInput input) {
  const date::time_zone* zone = zone_or_system(input.zone);
  ClockJobResult out;
  if (!input.read) input.read = std::make_shared<SurveyRead>(std::move(input.files));
  const std::vector<camera::SourceFile>& files = input.read->files();
  std::optional<ClockFacts> whole;
  // After an incomplete read the facts stay empty, partial ones included, and the check below
  // still runs on the file list.
  if (input.read->run(input.sources, zone, input.stop)) whole = input.read->whole();
  if (whole) out.facts = std::move(*whole);
  const LocalTime now = local_now(zone);
  out.devices = check(files, out.facts, now, zone);
  if (whole) out.known = std::make_shared<const KnownClocks>(KnownClocks{files, out.facts});
  return out;
}

bool deliver_clock_job(SurveyState& state, uint64_t generation, ClockJobResult result) {
  if (state.generation != generation) return false;
  // Must come before the devices are moved into the survey. A remembered shift replaces the
  // current one; devices without one keep what the map holds.
  for (const Device& d : result.devices) {
    if (auto it = state.memory.find(memory_key(d)); it != state.memory.end()) {
      state.shifts.insert_or_assign(d.key, it->second);
    }
  }
  if (state.survey) {
    state.survey->devices = std::move(result.devices);
    state.survey->facts = std::move(result.facts);
    state.survey->known = std::move(result.known);
  }
  return true;
}

// The first match wins: active shifts, then problems, then timecode hours, then missing clock
// data. A shifted device therefore hides the problem notice, even for other devices.
ClockLine clock_line(const std::optional<Survey>& survey, const ShiftMap& shifts) {
  if (!survey) return {};
  const auto& devices = survey->devices;
  std::string items;
  for (const Device& d : devices) {
    auto s = shifts.find(d.key);
    if (s == shifts.end() || s->second == 0) continue;
    if (!items.empty()) items += " \u00b7 ";
    items +=
        fmt::format("{} {}{}", d.name, s->second > 0 ? "+" : "\u2212", duration_text(s->second));
  }
  if (!items.empty()) return {2, "Times shifted", items};

  const Device* first = nullptr;
  const Issue* first_issue = nullptr;
  size_t more = 0;
  for (const Device& d : devices) {
    for (const Issue& i : d.issues) {
      if (!is_problem(i.kind)) continue;
      if (first) {
        ++more;
      } else {
        first = &d;
        first_issue = &i;
      }
      // One problem per device is enough, so `more` counts further devices, not issues: three
      // devices with two problems each give "(+2 more)".
      break;
    }
  }
  if (first) {
    return {1, "Clock looks off",
            fmt::format("{} \u00b7 {}{}", first->name, first_issue->text(first->noun),
                        more ? fmt::format(" (+{} more)", more) : std::string())};
  }
  for (const Device& d : devices) {
    if (const Issue* i = find_issue(d, IssueKind::TimecodeHours)) {
      return {2, "Timecode off the clock", fmt::format("{} \u00b7 {}", d.name, i->text(d.noun))};
    }
  }
  for (const Device& d : devices) {
    if (find_issue(d, IssueKind::NoClockData)) {
      return {2, "Times from file dates only",
              fmt::format("{} with no clock metadata \u00b7 check the device's clock",
                          count_phrase(d.files.size(), d.noun))};
    }
  }
  return {};
}

}  // namespace korvel::ingest::clock
