#include "support/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace korvel::test {

namespace {

// The exit code, or 128 + the signal that killed it.
int code_of(const process::ExitStatus& s) {
  return s.exited ? s.code : 128 + s.signal;
}

// Everything until the other end closes.
std::string read_to_end(const Fd& fd) {
  std::string all;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    all.append(buf, static_cast<size_t>(n));
  }
  return all;
}

}  // namespace

RunOutput run_capture(const std::vector<std::string>& argv) {
  RunOutput r;
  if (argv.empty()) return r;
  process::Options o;
  o.out = process::Stdio::Pipe;
  auto child = process::spawn(argv[0], {argv.begin() + 1, argv.end()}, o);
  if (!child) return r;
  r.out = read_to_end(child->take_stdout());
  auto status = child->wait();
  r.status = status && status->exited ? status->code : -1;
  return r;
}

// The one start that the engine's child processes do not offer: streams to a file.
int run_logged(const std::vector<std::string>& argv, const std::filesystem::path& log) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::optional<Child> Child::start(const std::vector<std::string>& argv, const Options& options,
                                  std::string* error) {
  if (argv.empty()) {
    if (error) *error = "no program to start";
    return std::nullopt;
  }
  process::Options o;
  o.in = process::Stdio::Pipe;
  o.out = process::Stdio::Pipe;
  o.err = options.quiet_stderr ? process::Stdio::Null : process::Stdio::Inherit;
  o.env = options.env;
  auto child = process::spawn(argv[0], {argv.begin() + 1, argv.end()}, o);
  if (!child) {
    if (error) *error = argv[0] + ": " + child.error().text();
    return std::nullopt;
  }
  Child c;
  c.in_ = child->take_stdin();
  c.out_ = child->take_stdout();
  c.child_ = std::move(*child);
  return c;
}

int Child::run(const std::vector<std::string>& argv, const Options& options, std::string_view input,
               std::string* output) {
  auto c = start(argv, options, nullptr);
  if (!c) return -1;
  c->write(input);
  c->close_stdin();
  std::string all = read_to_end(c->out_);
  if (output) *output = std::move(all);
  return c->wait();
}

Child::~Child() {
  stop();
}

std::optional<std::string> Child::read_line(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (size_t nl = buffered_.find('\n'); nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    if (!out_) return std::nullopt;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{out_.get(), POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    char buf[4096];
    ssize_t n = ::read(out_.get(), buf, sizeof buf);
    if (n <= 0) {
      out_.reset();
      continue;
    }
    buffered_.append(buf, static_cast<size_t>(n));
  }
}

bool Child::write(std::string_view bytes) {
  if (bytes.empty()) return true;
  return in_ && process::write_all(in_.get(), bytes).has_value();
}

void Child::close_stdin() {
  in_.reset();
}

void Child::kill(int signal) {
  if (running()) (void)child_.kill(signal);
}

int Child::wait() {
  if (child_.pid() <= 0) return -1;
  auto status = child_.wait();
  return status ? code_of(*status) : -1;
}

void Child::stop() {
  if (running()) {
    (void)child_.kill(SIGTERM);
    auto ended = child_.wait_for(std::chrono::seconds(5), std::chrono::milliseconds(50));
    if (!ended || !*ended) {
      (void)child_.kill(SIGKILL);
      (void)child_.wait();
    }
  }
  close_stdin();
  out_.reset();
}

}  // namespace korvel::test
