/*
 * Follows a clock survey from the job that reads tags to the one line shown about it. A job runs
 * through a runner passed in by the caller, and its result reaches the shared SurveyState in a
 * continuation, where the generation number decides whether it still counts. Delivery also turns
 * remembered shifts into active ones, by model and serial. The line is then derived from the
 * survey and the shifts alone, so its rules are checked without running a job.
 */
#include "engine/ingest/clock/survey.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "engine/util/text.hpp"
#include "support/clock_fixtures.hpp"

namespace korvel::ingest::clock {
namespace {

using test::at;
using test::scanned;
using test::zone;

// The key is taken from the name before the name is moved away. Times are added along with files
// so that both lists stay equally long.
Device device(std::string name, std::vector<Issue> issues = {}, const char* noun = "clip",
              size_t files = 1) {
  Device d;
  d.key = korvel::text::to_lower(name);
  d.name = std::move(name);
  d.issues = std::move(issues);
  d.noun = noun;
  for (size_t i = 0; i < files; ++i) {
    d.files.push_back(i);
    d.times.push_back(at(2024, 5, 1, 10));
  }
  return d;
}

// Every kind gets the same count, date and offset, so differences between the expected lines come
// from the kind and from the device.
Issue of(IssueKind kind) {
  Issue i;
  i.kind = kind;
  i.count = 1;
  i.first = at(2030, 1, 1, 10);
  i.offset = 3600;
  return i;
}

Survey with(std::vector<Device> devices) {
  Survey s;
  s.devices = std::move(devices);
  return s;
}

TEST(ClockLine, Rules) {
  EXPECT_EQ(clock_line(std::nullopt, {}), ClockLine{});
  EXPECT_EQ(clock_line(Survey{}, {}), ClockLine{});  // the clock job has not delivered yet

  // B has its timecode issue listed before the reset date, to show that the kind and not the list
  // order decides which one is named.
  const auto a = device("Cam A", {of(IssueKind::InFuture)});
  const auto b = device("Cam B", {of(IssueKind::TimecodeHours), of(IssueKind::ResetDate)});
  const auto c = device("Cam C", {of(IssueKind::OlderThan)});
  // Shifts come first, even over clock problems.
  EXPECT_EQ(clock_line(with({a, b}), {{"cam a", 7200}, {"cam b", -1800}, {"other", 60}}),
            (ClockLine{2, "Times shifted", "Cam A +2 h \u00b7 Cam B \u221230 min"}));
  // An entry of 0 is no shift, so the clock problem shows again.
  EXPECT_EQ(clock_line(with({a}), {{"cam a", 0}}).title, "Clock looks off");
  // The first device's first problem, and how many more devices have one.
  auto three = clock_line(with({device("Cam Z"), a, b, c}), {});
  EXPECT_EQ(three,
            (ClockLine{1, "Clock looks off",
                       "Cam A \u00b7 1 clip dated in the future (01-01-2030 10:00) (+2 more)"}));
  EXPECT_EQ(clock_line(with({b}), {}).text,
            "Cam B \u00b7 1 clip dated 01-01-2030 10:00, a reset clock's date");

  // Cam N comes first in the list, yet the timecode issue of Cam T outranks missing clock data.
  const auto tc = device("Cam T", {of(IssueKind::TimecodeHours), of(IssueKind::NoClockData)});
  EXPECT_EQ(clock_line(with({device("Cam N", {of(IssueKind::NoClockData)}), tc}), {}),
            (ClockLine{2, "Timecode off the clock",
                       "Cam T \u00b7 Timecode 1 h ahead of the clip times (the camera's zone "
                       "without summer time, or another zone?)"}));
  EXPECT_EQ(clock_line(with({device("Cam N", {of(IssueKind::NoClockData)}, "recording")}), {}),
            (ClockLine{2, "Times from file dates only",
                       "1 recording with no clock metadata \u00b7 check the device's clock"}));
  // The number comes from the device's three files; the issue's own count is 1.
  EXPECT_EQ(clock_line(with({device("Cam N", {of(IssueKind::NoClockData)}, "clip", 3)}), {}).text,
            "3 clips with no clock metadata \u00b7 check the device's clock");
  EXPECT_EQ(clock_line(with({device("Cam Z")}), {}), ClockLine{});
}

TEST(ClockSurvey, DeliverAppliesRememberedShiftsAndDropsStaleResults) {
  SurveyState state;
  state.generation = 2;
  state.survey = Survey{};
  // Memory is keyed by lower-case model and serial with a bar between them, and the bar stays when
  // the serial is empty. Active shifts are keyed by device key alone.
  state.memory = {{"ilce-7m4|12345", 3600}, {"fx3|", -60}};
  state.shifts = {{"ilce-7m4", 10}};

  ClockJobResult result;
  Device a = device("ILCE-7M4");
  a.serial = "12345";
  Device b = device("FX3");
  Device c = device("ILCE-7M4");
  c.serial = "99999";
  c.key = "other";
  result.devices = {a, b, c};

  // A result of an older generation leaves the survey and the active shifts untouched and returns
  // false.
  EXPECT_FALSE(deliver_clock_job(state, 1, result));  // another source was set meanwhile
  EXPECT_TRUE(state.survey->devices.empty());
  EXPECT_EQ(state.shifts, (ShiftMap{{"ilce-7m4", 10}}));

  // The remembered 3600 replaces the 10 that was active. The third device has the same model but
  // serial 99999, so no shift appears under its key.
  EXPECT_TRUE(deliver_clock_job(state, 2, result));
  EXPECT_EQ(state.survey->devices.size(), 3u);
  EXPECT_EQ(state.shifts, (ShiftMap{{"ilce-7m4", 3600}, {"fx3", -60}}));

  // Same model, other serial: nothing remembered for it.
  SurveyState other;
  other.survey = Survey{};
  other.memory = {{"ilce-7m4|12345", 3600}};
  Device d = device("ILCE-7M4");
  d.serial = "54321";
  EXPECT_TRUE(deliver_clock_job(other, 0, ClockJobResult{{}, {d}, {}}));
  EXPECT_TRUE(other.shifts.empty());

  // No survey: remembered shifts still apply, the result is dropped.
  SurveyState empty;
  empty.memory = {{"fx3|", 60}};
  // True means that the generation matched, not that a survey was filled.
  EXPECT_TRUE(deliver_clock_job(empty, 0, ClockJobResult{{}, {b}, {}}));
  EXPECT_FALSE(empty.survey);
  EXPECT_EQ(empty.shifts, (ShiftMap{{"fx3", 60}}));
  EXPECT_EQ(memory_key(a), "ilce-7m4|12345");
  EXPECT_EQ(memory_key(b), "fx3|");
}

// A runner with bg::run's contract, run inline: the job on a thread, the continuation after it
// on this thread (standing in for the UI thread).
struct InlineRunner {
  // Owned by the test, which runs the continuations by hand and so picks the moment and order of
  // delivery.
  std::vector<std::function<void()>>* pending;
  template <typename Job, typename Cont>
  void operator()(Job job, Cont cont) {
    Result<ClockJobResult> value;
    // The join ends the job before value is read, so no lock is needed.
    std::thread([&] { value = job(); }).join();
    // The lambda is mutable so that the result can be moved into the continuation; each entry is
    // therefore meant to run once.
    pending->push_back(
        [cont = std::move(cont), value = std::move(value)]() mutable { cont(std::move(value)); });
  }
};

TEST(ClockSurvey, JobReadsChecksAndDeliversOnlyTheLatestSource) {
  auto state = std::make_shared<SurveyState>();
  std::vector<std::function<void()>> pending;
  int refreshed = 0;
  auto clip = scanned("C0001.MP4");
  ClockSources sources;
  // The reader answers with one entry per path, in the order of the paths.
  sources.read = [](const auto& paths, const auto&) -> Result<std::vector<std::optional<TagMap>>> {
    std::vector<std::optional<TagMap>> out;
    for (size_t i = 0; i < paths.size(); ++i) {
      out.push_back(TagMap{{"Model", "FX3"}, {"CreationDate", "2024:05:01 10:00:00"}});
    }
    return out;
  };
  auto start = [&](uint64_t generation) {
    ClockJobInput input{{clip}, sources, generation, zone("Europe/Berlin")};
    start_clock_job(InlineRunner{&pending}, std::move(input), state, [&] { ++refreshed; });
  };
  state->generation = 1;
  state->survey = Survey{{clip}, {}, {}, {}};
  start(1);
  // Both jobs have finished reading by the time either continuation runs, so only the generation
  // can tell them apart: 1 no longer matches, 2 does.
  state->generation = 2;  // a second source set before the first job delivered
  start(2);
  ASSERT_EQ(pending.size(), 2u);
  pending[0]();
  EXPECT_EQ(refreshed, 0);
  EXPECT_TRUE(state->survey->devices.empty());
  pending[1]();
  EXPECT_EQ(refreshed, 1);
  ASSERT_EQ(state->survey->devices.size(), 1u);
  EXPECT_EQ(state->survey->devices[0].name, "FX3");
  EXPECT_EQ(state->survey->facts.at(clip.path).captured, at(2024, 5, 1, 10));
  // The whole read is kept with the files it read, for the preparation at Start; a read that
  // failed keeps none.
  ASSERT_TRUE(state->survey->known);
  EXPECT_EQ(state->survey->known->files, std::vector<camera::SourceFile>{clip});
  EXPECT_EQ(state->survey->known->facts, state->survey->facts);
  ClockSources failing;
  failing.read = [](const auto&, const auto&) -> Result<std::vector<std::optional<TagMap>>> {
    return std::unexpected(Error("exiftool did not answer within 30s"));
  };
  EXPECT_FALSE(run_clock_job({{clip}, failing, 3, zone("Europe/Berlin")}).known);

  // A job whose window state is gone, or whose worker died, changes nothing.
  pending.clear();
  start(2);
  // Generation 2 would still match, so the continuation can only stop because the state is gone.
  // It must not keep the state alive itself.
  state.reset();
  pending[0]();
  EXPECT_EQ(refreshed, 1);
  auto live = std::make_shared<SurveyState>();
  live->survey = Survey{};
  bool called = false;
  start_clock_job(
      [](auto, auto cont) { cont(Result<ClockJobResult>(std::unexpect, Error("died"))); },
      ClockJobInput{}, live, [&] { called = true; });
  EXPECT_FALSE(called);
  EXPECT_TRUE(live->survey->devices.empty());
}

}  // namespace
}  // namespace korvel::ingest::clock
