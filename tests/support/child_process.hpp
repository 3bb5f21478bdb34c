// Child processes for tests, on the engine's own (util/process.hpp): programs started from an
// argument vector (never through a shell), run to their end with their output captured, or kept
// running with pipes to their standard input and from their standard output, ended (SIGTERM, then
// SIGKILL) and reaped when the object goes away. One thread at a time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/util/fd.hpp"
#include "engine/util/process.hpp"

namespace korvel::test {

struct RunOutput {
  int status = -1;  // exit code, or -1 when the program could not be run or was killed
  std::string out;
};

// Runs a program to its end and captures its standard output (standard error is ours).
RunOutput run_capture(const std::vector<std::string>& argv);

// Runs a program with its standard output and standard error appended to the file `log`, not a
// pipe, so that a daemon it leaves running (a FUSE file system) cannot keep the caller waiting.
// Its exit code, or -1 when it could not be run or was killed.
int run_logged(const std::vector<std::string>& argv, const std::filesystem::path& log);

class Child {
 public:
  struct Options {
    std::vector<std::pair<std::string, std::string>> env;  // set or replaced in the child
    bool quiet_stderr = false;                             // standard error to /dev/null
  };

  // Starts `argv[0]` (looked up on PATH). Returns nothing and sets `error` when it cannot start.
  static std::optional<Child> start(const std::vector<std::string>& argv, const Options& options,
                                    std::string* error);
  // Runs `argv` to its end, feeding `input` to its standard input; returns its exit status (or
  // -1 when it cannot start) and, when `output` is given, its standard output.
  static int run(const std::vector<std::string>& argv, const Options& options,
                 std::string_view input = {}, std::string* output = nullptr);

  Child(Child&& other) noexcept = default;
  Child& operator=(Child&&) = delete;
  ~Child();

  pid_t pid() const { return child_.pid(); }
  // One line of standard output (without the line break), or nothing when the child closed it or
  // `timeout` passed first.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  bool write(std::string_view bytes);
  void close_stdin();
  // SIGTERM, up to 5 s of grace, then SIGKILL; reaps the child. Idempotent.
  void stop();
  // Sends `signal` without waiting.
  void kill(int signal);
  // Waits for the child to end; its exit status (128 + signal when killed).
  int wait();

 private:
  Child() = default;
  bool running() const { return child_.pid() > 0 && !child_.reaped(); }

  process::Child child_;
  Fd in_, out_;
  std::string buffered_;
};

}  // namespace korvel::test
