// The ExifTool process pool: every metadata read and write of the program is an ExifTool command
// sent to one of three long-running `exiftool -stay_open` processes.
//
// Threads: `ExifTool` is shared by reference count (std::shared_ptr) and may be used from any
// thread; `run` blocks its caller for the whole command. Each of the three slots has a mutex that
// one caller holds for one whole command (choice of the slot to the end of a reset), so a process
// never has two commands in flight. `next_` and `seq_` are atomics. Each live process has two
// reader threads that drain its standard output and standard error into unbounded line channels;
// they end with the process's output and are joined when its worker is dropped. When the last
// holder lets go, the destructor asks every process to leave batch mode and kills those that do
// not within 2 s. No kill is waited for without bound: a process that does not end within
// `exiftool::kill_grace` of its kill is let go with its reader threads.
//
// `ExifToolSlot` is the set-once holder through which the rest of the program finds the pool;
// `start_exiftool` (the starter thread's body) fills it, or reports a banner text when ExifTool
// cannot be used. Nothing here needs an event loop.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/util/channel.hpp"
#include "engine/util/process.hpp"

namespace korvel::metadata {

namespace fs = std::filesystem;

// ExifTool's JSON object for one file: tag name without group → raw value, plus `SourceFile`.
using TagMap = nlohmann::json;

// How to start ExifTool: `program` with the prefix arguments `args` before all others.
struct ExifCmd {
  fs::path program;
  std::vector<fs::path> args;

  // The last prefix argument (lossy text) when there is one, else `program`.
  std::string describe() const;
  bool operator==(const ExifCmd&) const = default;
};

// The one error of every ExifTool operation.
struct ExifError {
  enum class Kind { NotFound, Spawn, Timeout, Exited, Tool, Unexpected, Stopped };

  Kind kind = Kind::Exited;
  std::vector<std::string> tried;  // NotFound: the descriptions of the candidates tried
  std::string detail;              // Spawn: the system's error; Tool, Unexpected: the text
  int seconds = 30;                // Timeout: the deadline

  // "exiftool not found; looked in: …", "cannot start exiftool: …", "exiftool did not answer
  // within 30s", "exiftool exited unexpectedly", "exiftool: …", "unexpected exiftool output: …",
  // "exiftool read stopped" (its caller no longer wants it: the program is ending).
  std::string text() const;

  static ExifError not_found(std::vector<std::string> tried);
  static ExifError spawn(std::string system_error);
  static ExifError timeout(int seconds);
  static ExifError exited();
  static ExifError tool(std::string text);
  static ExifError unexpected(std::string text);
  static ExifError stopped();
};

// Asked while a read waits: true once its caller no longer wants the answer. Any thread.
using StopFn = std::function<bool()>;

template <typename T>
using ExifResult = std::expected<T, ExifError>;

// Everything one command printed: the lines of each stream, each followed by a line feed.
struct ExifOutput {
  std::string out;
  std::string err;
};

// One entry of a read: ExifTool's object for the file, nothing when it printed none, or the
// reason the file could not be asked for at all (a name that is not valid UTF-8 or holds a line
// break cannot be passed to ExifTool; it is reported instead of silently finding nothing).
struct ReadEntry {
  std::optional<TagMap> tags;
  std::optional<ExifError> error;
};

// One (tag, value) assignment of a write; the tag carries its group ("XMP-xmp:Rating"); an empty
// value deletes the tag.
using TagWrite = std::pair<std::string, std::string>;

namespace exiftool {

using Lines = Channel<std::string>;

// Reader thread body: reads `fd` line by line (8 KiB buffer) into `lines`, each line as lossy
// UTF-8 without its trailing carriage returns and line feeds; closes `lines` at end of stream or
// on a read error, and stops early when `lines` was closed by its receiver.
void pump(process::Fd fd, std::shared_ptr<Lines> lines);

// Gathers lines until one equals `marker`; the text holds every earlier line followed by a line
// feed. Timeout when no line arrives before `deadline` (a waiting line is still taken after it),
// Exited when the channel is closed and drained, Stopped when `stop` (asked every 100 ms while
// no line comes) says so.
ExifResult<std::string> collect_until(Lines& lines, const std::string& marker,
                                      std::chrono::steady_clock::time_point deadline,
                                      int deadline_seconds, const StopFn& stop = {});

// The key under which a tag comes back in ExifTool's JSON: the part after its last ":", without
// trailing "#" ("XMP-photoshop:Urgency#" → "Urgency").
std::string json_key(std::string_view tag);

// The major/minor number of a `-ver` answer ("12.57" → {12, 57}; "12.4" counts as 12.40);
// nothing when the text is not a version number.
std::optional<std::pair<int, int>> parse_version(std::string_view text);

// How long a killed process is waited for before it is let go (`process::Child::end`): one asleep
// in the kernel on a card that stopped answering may never end.
inline constexpr std::chrono::milliseconds kill_grace{2000};

// The oldest ExifTool accepted: earlier versions open a file name ending in "|" as a command.
inline constexpr std::pair<int, int> min_version{12, 38};

}  // namespace exiftool

// One running `exiftool -stay_open` process with the receiving ends of its two line channels and
// the two reader threads that fill them. Destroying it closes its standard input and both
// channels, kills the process (with its group) if it has not been reaped yet, and joins the
// reader threads, which end once the process's pipes are closed; a process that does not end
// within `exiftool::kill_grace` of the kill is let go, and so are its reader threads. The pool
// reaps a process before it drops its worker (a reset kills it, the pool's destructor lets it leave
// batch mode first).
struct Worker {
  std::shared_ptr<exiftool::Lines> stdout_lines;
  std::shared_ptr<exiftool::Lines> stderr_lines;
  process::Child child;
  process::Fd stdin_fd;
  std::thread stdout_pump;
  std::thread stderr_pump;

  Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker();

  static ExifResult<std::unique_ptr<Worker>> spawn(const ExifCmd& cmd);
};

class ExifTool {
 public:
  struct Options {
    // How long one command may take before its process is killed and reset.
    std::chrono::milliseconds deadline{std::chrono::seconds(30)};
  };
  static constexpr size_t worker_count = 3;
  static constexpr size_t read_batch = 200;

  // Starts the three processes and asks for the version (the pool's first command); any failure
  // releases what was started and is returned.
  static ExifResult<std::shared_ptr<ExifTool>> start(ExifCmd cmd, Options options);
  static ExifResult<std::shared_ptr<ExifTool>> start(ExifCmd cmd) { return start(cmd, Options{}); }

  ExifTool(const ExifTool&) = delete;
  ExifTool& operator=(const ExifTool&) = delete;
  // Releases the pool: every process is asked to leave batch mode, and killed after 2 s.
  ~ExifTool();

  const ExifCmd& cmd() const { return cmd_; }
  // The version text found at start ("12.57").
  const std::string& version_text() const { return version_; }

  // Runs one command on one process and returns both output streams. An argument holding a line
  // break fails with Tool before any process is used. Timeout, an ended stream or a failed write
  // kill and reset the process ("exiftool worker reset: {}"); the next command on the slot starts
  // a new one.
  ExifResult<ExifOutput> run(const std::vector<std::string>& args) { return run(args, {}); }
  // The same, ended early with Stopped once `stop` says so: the process answering is killed and
  // reset, as after a timeout. Only for commands that change nothing (reads).
  ExifResult<ExifOutput> run(const std::vector<std::string>& args, const StopFn& stop);

  // Reads `tags` of `paths` as JSON with raw values ("-json -n"), one command per 200 paths;
  // exactly one entry per path in request order, matched by `SourceFile`. The commands run on up
  // to all three processes at once (the caller and two helper threads, joined before it returns);
  // the first failing command's error, in path order, fails the whole read. With `stop`, no
  // command starts once it says so, and the commands running end (Stopped) within about 100 ms
  // and their processes' kill: a folder's read that the program's end no longer wants.
  ExifResult<std::vector<ReadEntry>> read(const std::vector<fs::path>& paths,
                                          const std::vector<std::string>& tags,
                                          const StopFn& stop = {});
  // Writes `writes` into `path` (created when missing, e.g. a sidecar) with -overwrite_original;
  // values with line breaks go through -E escaping. With `only_missing`, tags that already have a
  // non-blank value in the file are left alone.
  ExifResult<void> write(const fs::path& path, const std::vector<TagWrite>& writes,
                         bool only_missing);
  // ExifTool's version text ("-ver"), trimmed.
  ExifResult<std::string> version();

 private:
  struct Slot {
    std::mutex mu;
    std::unique_ptr<Worker> worker;  // guarded by mu; empty after a reset
  };

  ExifTool(ExifCmd cmd, Options options) : cmd_(std::move(cmd)), options_(options) {}
  // Kills and drops the worker of a slot whose lock the caller holds.
  void reset(Slot& slot, const ExifError& why);

  ExifCmd cmd_;
  Options options_;
  std::string version_;
  std::array<Slot, worker_count> slots_;
  std::atomic<uint64_t> next_{0};
  std::atomic<uint64_t> seq_{1};
};

// The shared, set-once holder of the running pool. Copies share one state. Empty until the starter
// thread fills it, or marked failed when ExifTool could not be started, so that nobody waits for
// it any longer; never emptied. Any thread; one mutex guards the pointer and the flag.
class ExifToolSlot {
 public:
  ExifToolSlot() : state_(std::make_shared<State>()) {}

  // The pool, or nullptr while ExifTool is not (yet) available.
  std::shared_ptr<ExifTool> get() const;
  // Fills the slot; false (and nothing changes) when it was filled or marked failed already.
  bool set(std::shared_ptr<ExifTool> pool) const;
  // Marks the slot failed (ExifTool will never run); false when it was filled already.
  bool mark_failed() const;
  // True once the slot was marked failed: waiting for the pool is pointless.
  bool failed() const;

 private:
  struct State {
    std::mutex mu;
    std::shared_ptr<ExifTool> pool;
    bool failed = false;
  };
  std::shared_ptr<State> state_;
};

// Called once with the banner text when ExifTool cannot be used. It runs on the starter thread;
// the desktop layer posts it to the UI thread and drops it when the window is gone.
using BannerFn = std::function<void(std::string)>;

// The running executable's path (/proc/self/exe), nothing when it cannot be determined.
std::optional<fs::path> running_executable();
// The development checkout chosen at build time (its vendor/exiftool may hold the script).
std::optional<fs::path> dev_checkout();

// The candidates in probing order: the bundled resources beside the executable (its folder's
// parent/Resources/exiftool/exiftool, then its folder/exiftool/exiftool), the development checkout
// (vendor/exiftool/exiftool), all run by /usr/bin/perl, then `exiftool` on the search path.
std::vector<ExifCmd> exiftool_candidates(const std::optional<fs::path>& exe,
                                         const std::optional<fs::path>& dev);
// The first accepted candidate: a bare program name must run "-ver" with exit status 0 (and is
// given back as the file of the search path it names); a script path must be an existing regular
// file. NotFound lists every candidate's description. A probe
// that does not end within `deadline` is killed and not accepted.
ExifResult<ExifCmd> find_exiftool(const std::vector<ExifCmd>& candidates,
                                  std::chrono::milliseconds deadline = std::chrono::seconds(30));

struct StartConfig {
  std::vector<ExifCmd> candidates = exiftool_candidates(running_executable(), dev_checkout());
  ExifTool::Options options{};
};

// The starter thread's body: finds ExifTool, starts the pool, checks its version (12.38 or later)
// and fills `slot`; on failure logs the error, marks `slot` failed and hands the banner text to
// `banner` (may be empty). Never retried.
void start_exiftool(ExifToolSlot slot, BannerFn banner, StartConfig config = {});

}  // namespace korvel::metadata
