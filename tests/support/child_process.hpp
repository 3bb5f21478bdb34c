// A child process for tests: started from an argument vector (never through a shell), with pipes
// to its standard input and from its standard output, ended (SIGTERM, then SIGKILL) and reaped
// when the object goes away. One thread at a time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel::test {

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

  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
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
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffered_;
  std::optional<int> status_;
};

}  // namespace korvel::test
