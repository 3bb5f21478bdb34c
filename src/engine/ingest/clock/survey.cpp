#include "engine/ingest/clock/survey.hpp"

#include <fmt/format.h>

namespace korvel::ingest::clock {

namespace {

bool is_problem(IssueKind k) {
  return k != IssueKind::TimecodeHours && k != IssueKind::NoClockData;
}

const Issue* find_issue(const Device& d, IssueKind kind) {
  for (const Issue& i : d.issues) {
    if (i.kind == kind) return &i;
  }
  return nullptr;
}

}  // namespace

std::string memory_key(const Device& device) {
  return fmt::format("{}|{}", device.key, device.serial.value_or(""));
}

ClockJobResult run_clock_job(ClockJobInput input) {
  const date::time_zone* zone = zone_or_system(input.zone);
  ClockJobResult out;
  auto whole = read_clock_whole(input.sources, input.files, zone);
  if (whole) out.facts = std::move(*whole);
  const LocalTime now = local_now(zone);
  out.devices = check(input.files, out.facts, now, zone);
  if (whole) {
    out.known = std::make_shared<const KnownClocks>(KnownClocks{std::move(input.files), out.facts});
  }
  return out;
}

bool deliver_clock_job(SurveyState& state, uint64_t generation, ClockJobResult result) {
  if (state.generation != generation) return false;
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
