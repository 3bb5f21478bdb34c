// The clock survey: while the Ingest window shows a source, the clock facts of its files and the
// camera-clock check are computed in the background and handed to the window's state, which
// turns them into the one-line clock notice of the transfer preview.
//
// Threads: `run_clock_job` runs on a worker thread and touches only its input. `SurveyState`,
// `deliver_clock_job` and `clock_line` belong to the UI thread (single-threaded, unlocked); the
// continuation reaches the state only through a weak handle, so a pending job never keeps a
// closed window's state alive. Results are told stale by the source generation.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/camera/media.hpp"
#include "engine/ingest/clock/check.hpp"
#include "engine/ingest/clock/facts.hpp"
#include "engine/ingest/clock/shift.hpp"
#include "engine/util/error.hpp"

namespace korvel::ingest::clock {

// The clock survey's read of one source's files through ExifTool, shared between the survey's
// worker, which reads them in portions of a few hundred files, and a preparation started before
// the read ended, which takes what is read so far, asks for the files it still needs to be read
// next and waits for them: the files are read once, never a second time beside the survey.
//
// Threads: any; one mutex guards the facts and the marks, and a condition variable wakes the
// waiters on every portion delivered and when the read ends. `files()` never changes.
class SurveyRead {
 public:
  explicit SurveyRead(std::vector<camera::SourceFile> files);
  SurveyRead(const SurveyRead&) = delete;
  SurveyRead& operator=(const SurveyRead&) = delete;

  // The files read, as the source scan found them (sidecars are not read).
  const std::vector<camera::SourceFile>& files() const { return files_; }
  // The index in `files()` of the file at `path`, when the scan found it.
  std::optional<size_t> index_of(const std::filesystem::path& path) const;
  // How many of the non-sidecar files are read (those ExifTool gave nothing for included), of
  // how many.
  size_t read_count() const;
  size_t media_count() const { return media_; }

  // Worker side: reads every file not read yet through `sources`, the wanted ones first, until
  // all are read, a portion fails (logged as "cannot read capture dates: {}"), `stop` gives true
  // or `cancel` was called; false unless every file was read.
  bool run(const ClockSources& sources, const date::time_zone* zone,
           const std::function<bool()>& stop = {});
  // Ends the read after the portion under way (another source was chosen).
  void cancel();
  // From the next portion on, reads one ExifTool command's files at a time instead of one for
  // each pool process: a transfer started meanwhile keeps the processor.
  void read_behind();
  // The facts read of every file once `run` read them all; none before, or when it did not.
  std::optional<ClockFacts> whole() const;

  // Preparation side. The facts read of file `index` (an empty record where ExifTool gave none);
  // none while it is not read.
  std::optional<ClockInfo> facts_of(size_t index) const;
  // Has the files at `indices` read before any other, then waits until each is read; `progress`
  // (on the caller's thread, after each portion) gets how many of them are read. False when the
  // read ended before all of them were read (failed, cancelled, stopped) or `stop` (asked every 50
  // ms) gave true.
  bool wait_for(const std::vector<size_t>& indices, const std::function<bool()>& stop,
                const std::function<void(size_t)>& progress);

 private:
  std::vector<camera::SourceFile> files_;
  std::unordered_map<std::filesystem::path, size_t, PathHash, PathEq> index_;
  size_t media_ = 0;

  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::optional<ClockInfo>> facts_;  // per file; guarded
  std::vector<uint8_t> state_;                   // per file: 0 to read, 1 being read, 2 read
  std::deque<size_t> wanted_;                    // asked for first
  size_t next_ = 0;                              // the scan-order cursor
  size_t read_ = 0;
  size_t portion_;  // files read at a time
  bool ended_ = false, whole_ = false, cancelled_ = false;
};

struct Survey {
  std::vector<camera::SourceFile> scanned;  // what the source scan found, in scan order
  std::vector<Device> devices;              // empty until the clock job has delivered
  ClockFacts facts;                         // empty until the clock job has delivered
  // The same facts with the files they were read of, once a whole read delivered (none when
  // ExifTool was missing or failed): handed to the preparation at Start.
  std::shared_ptr<const KnownClocks> known;
  // The folders the source scan could not list, whose files are not in `scanned`.
  std::vector<camera::UnreadableFolder> unreadable = {};
  // The clock job's read under way of `scanned` (none before the job starts): handed to a
  // preparation started before `known` is there.
  std::shared_ptr<SurveyRead> reading = {};
};

// "{key}|{serial}" → seconds: shifts the user chose, remembered across surveys.
using ShiftMemory = std::map<std::string, int64_t>;

// The survey part of the Ingest window's state. UI thread only.
struct SurveyState {
  uint64_t generation = 0;       // incremented whenever a source is set
  std::optional<Survey> survey;  // none: no source, or its scan has not finished
  ShiftMap shifts;               // device key → seconds
  ShiftMemory memory;            // remembered shifts
};

// "{key}|{serial}", nothing after the '|' without a serial.
std::string memory_key(const Device& device);

struct ClockJobInput {
  std::vector<camera::SourceFile> files;  // a copy of the survey's scanned list (unless `read`)
  ClockSources sources;                   // the ExifTool pool (empty without one)
  uint64_t generation = 0;                // the source generation the job was started for
  const date::time_zone* zone = nullptr;  // this computer's zone when null
  // The shared read of the survey's files, which the job runs; made from `files` when none.
  std::shared_ptr<SurveyRead> read = {};
  std::function<bool()> stop = {};  // asked between portions: the program is ending
};

struct ClockJobResult {
  ClockFacts facts;
  std::vector<Device> devices;
  std::shared_ptr<const KnownClocks> known;  // none when the read was not whole
};

// Worker side: reads the clock facts and runs the check against the current local time.
// Blocking (ExifTool); never on the UI thread.
ClockJobResult run_clock_job(ClockJobInput input);

// UI side: unless the result is stale (another source was set since), applies the remembered
// shifts of its devices to the shift map and stores the devices and facts in the survey (dropped
// when there is no survey). True when the result was not stale: the preview is to be refreshed.
bool deliver_clock_job(SurveyState& state, uint64_t generation, ClockJobResult result);

// Starts the clock job through `run(job, continuation)`, a background runner with the contract of
// bg::run: the job runs on a new thread and the continuation on the UI thread with a
// Result<ClockJobResult> (an error when the job died, which the runner logs). `refresh` runs on the
// UI thread after a fresh result was delivered. Call on the UI thread. The desktop passes
// `[](auto job, auto cont) { bg::run(std::move(job), std::move(cont)); }`.
template <typename Runner>
void start_clock_job(Runner&& run, ClockJobInput input, std::weak_ptr<SurveyState> state,
                     std::function<void()> refresh) {
  const uint64_t generation = input.generation;
  run([input = std::move(input)]() mutable { return run_clock_job(std::move(input)); },
      [state = std::move(state), generation,
       refresh = std::move(refresh)](Result<ClockJobResult> result) mutable {
        if (!result) return;
        auto live = state.lock();
        if (!live) return;
        if (deliver_clock_job(*live, generation, std::move(*result)) && refresh) refresh();
      });
}

struct ClockLine {
  int level = 0;  // 0 no notice, 1 a clock problem, 2 information
  std::string title;
  std::string text;
  bool operator==(const ClockLine&) const = default;
};

// The clock notice of the transfer preview. UI thread (reads the window's state).
ClockLine clock_line(const std::optional<Survey>& survey, const ShiftMap& shifts);

}  // namespace korvel::ingest::clock
