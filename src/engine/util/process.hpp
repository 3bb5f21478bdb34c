// Child processes: start a program with an argument vector (never through a shell), connect its
// standard streams to pipes, the null device or ours, kill it and wait for it with and without
// blocking.
//
// A `Child` belongs to one thread at a time (move it to hand it over); `wait`/`try_wait` reap the
// process exactly once. A `Child` destroyed while its process still runs does not kill it: a
// detached reaper thread waits for it, so no zombie is left behind. Writes to a pipe whose reader
// is gone fail with EPIPE instead of raising SIGPIPE in the calling process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/util/error.hpp"
#include "engine/util/fd.hpp"

namespace korvel::process {

// The pipes' ends are owned descriptors.
using korvel::Fd;

// What one standard stream of the child is connected to.
enum class Stdio { Inherit, Null, Pipe };

struct Options {
  Stdio in = Stdio::Inherit;
  Stdio out = Stdio::Inherit;
  Stdio err = Stdio::Inherit;
  // Run the child in a process group of its own; `kill` then signals the whole group, so helpers
  // that the child started die with it and cannot keep its pipes open.
  bool own_group = false;
  // A program that belongs to the user (a file manager, an opener): not ended with this process
  // (no parent-death signal) and started in a session of its own (setsid), so it outlives us and
  // no terminal or group signal of ours reaches it. It is still a `Child`: waited for, or reaped
  // by the reaper thread when the `Child` is dropped, so no zombie stays while we run.
  bool detached = false;
  // Variables set in the child's environment, replacing ours of the same name; the rest of the
  // environment is ours.
  std::vector<std::pair<std::string, std::string>> env;
};

// How a reaped process ended.
struct ExitStatus {
  bool exited = false;  // ended through exit(); otherwise killed by `signal`
  int code = 0;         // exit status when `exited`
  int signal = 0;       // the terminating signal otherwise

  bool success() const { return exited && code == 0; }
  std::string text() const;  // "exit status 3", "killed by signal 9"
};

class Child {
 public:
  Child() = default;
  ~Child();
  Child(Child&& o) noexcept;
  Child& operator=(Child&& o) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // The parent's ends of the pipes chosen in `Options` (empty when not a pipe or taken already).
  Fd take_stdin() { return std::move(in_); }
  Fd take_stdout() { return std::move(out_); }
  Fd take_stderr() { return std::move(err_); }

  // Sends a signal (SIGKILL by default) unless the process has been reaped already.
  Result<void> kill(int sig = 9);
  // Blocks until the process has ended and reaps it (EINTR is retried). Once reaped, returns the
  // same status again.
  Result<ExitStatus> wait();
  // Reaps the process if it has ended; nothing while it still runs.
  Result<std::optional<ExitStatus>> try_wait();
  // Polls every `step` until the process ended or `timeout` passed; nothing on timeout.
  Result<std::optional<ExitStatus>> wait_for(
      std::chrono::milliseconds timeout,
      std::chrono::milliseconds step = std::chrono::milliseconds(20));
  bool reaped() const { return status_.has_value(); }
  // Kills the process (SIGKILL, its group too) and waits at most `grace` for it to end. One that
  // does not end in that time (asleep in the kernel on a device that stopped answering, where no
  // signal reaches it) is not waited for any longer: it is handed to the reaper thread as a
  // dropped `Child` is, and this `Child` is left empty (no pid, not reaped). True when the process
  // was reaped (also earlier).
  bool end(std::chrono::milliseconds grace);

 private:
  friend Result<Child> spawn(const std::filesystem::path&, const std::vector<std::string>&,
                             const Options&);
  void abandon();

  pid_t pid_ = -1;
  bool group_ = false;
  std::optional<ExitStatus> status_;
  Fd in_, out_, err_;
};

// Starts `program` with `args` (argv[1..]; argv[0] is the program text). A program without a "/"
// is looked up on PATH. The environment is inherited, with `options.env` set over it. Every other
// descriptor of ours is closed in the child (pipes are created close-on-exec). A program that
// cannot be started gives the errno of the failure (ENOENT for a missing program).
//
// The child ends with this process unless `options.detached`: it is forked from one thread that
// lives as long as the process ("process-spawn", started by the first call), and asks the kernel
// for SIGKILL when that thread ends (PR_SET_PDEATHSIG, set before the exec), so a crash or a
// kill -9 of ours leaves no child running. A helper the child starts in turn is not covered;
// `own_group` kills reach it. Every signal is blocked in the spawning thread around the fork and
// unblocked in the child only after its handlers are reset to the defaults, so a signal that
// arrives before the exec never runs one of our handlers in the child. The calling thread waits
// until the exec has happened or failed.
Result<Child> spawn(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const Options& options = {});

// The places a program without a "/" is looked for, in order: each directory of PATH (or
// /bin:/usr/bin without one) joined with the program, the program itself for an empty entry. A
// program with a "/" is its own one place.
std::vector<std::string> program_places(const std::string& program);

// The file that `spawn` would start for `program`: the first of its places that is a regular file
// this process may execute, made absolute; nothing when there is none.
std::optional<std::filesystem::path> find_program(const std::string& program);

// Writes all of `bytes` to `fd`, retrying interrupted and partial writes. A reader that is gone
// gives EPIPE (SIGPIPE is blocked for the calling thread during the write and a pending one
// consumed). A write that makes no progress fails.
Result<void> write_all(int fd, std::string_view bytes);

}  // namespace korvel::process
