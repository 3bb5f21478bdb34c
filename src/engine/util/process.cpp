#include "engine/util/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <expected>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "engine/util/thread.hpp"

extern char** environ;

namespace korvel::process {

std::string ExitStatus::text() const {
  if (exited) return fmt::format("exit status {}", code);
  return fmt::format("killed by signal {}", signal);
}

namespace {

ExitStatus decode(int st) {
  ExitStatus s;
  if (WIFEXITED(st)) {
    s.exited = true;
    s.code = WEXITSTATUS(st);
  } else if (WIFSIGNALED(st)) {
    s.signal = WTERMSIG(st);
  }
  return s;
}

// What the child does between fork and exec, prepared by the parent: after fork only
// async-signal-safe calls are made (no allocation, no lock), since another thread may have held
// the allocator's lock at the moment of the fork.
struct Plan {
  std::vector<std::string> candidates;  // the paths tried with execve, in order
  std::vector<char*> argv;
  char** envp = nullptr;
  int stdio[3] = {-1, -1, -1};  // the descriptor each of 0, 1, 2 becomes; -1: keep ours
  bool own_group = false;
  bool detached = false;
  int report = -1;  // the write end of the close-on-exec pipe that carries exec's errno
};

// The child's side; never returns. Every signal is blocked on entry (fork_exec).
[[noreturn]] void run_child(const Plan& plan, pid_t parent) {
  // Ends with the process that started it, also when that one is killed with SIGKILL; a parent
  // that died before the request took effect is noticed by the changed parent id. A detached
  // child belongs to the user and outlives us.
  if (!plan.detached && (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent))
    ::_exit(127);
  // Our handlers are not the child's: every caught signal goes back to its default (an exec does
  // that too, but a signal may come first), and so do the ones we ignore for ourselves.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction now {};
    if (sig == SIGKILL || sig == SIGSTOP || ::sigaction(sig, nullptr, &now) != 0) continue;
    const bool caught = (now.sa_flags & SA_SIGINFO) != 0 ||
                        (now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN);
    if (caught || sig == SIGPIPE || sig == SIGINT || sig == SIGTERM)
      ::sigaction(sig, &dfl, nullptr);
  }
  sigset_t empty;
  sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);
  if (plan.detached) {
    ::setsid();
  } else if (plan.own_group) {
    ::setpgid(0, 0);
  }
  for (int i = 0; i < 3; ++i) {
    if (plan.stdio[i] < 0) continue;
    if (plan.stdio[i] == i) {
      // dup2 onto itself would keep close-on-exec set.
      ::fcntl(i, F_SETFD, 0);
    } else if (::dup2(plan.stdio[i], i) < 0) {
      int err = errno;
      (void)!::write(plan.report, &err, sizeof err);
      ::_exit(127);
    }
  }
  // Nothing else of ours leaks into the child, even descriptors another thread opened without
  // close-on-exec; the report pipe is close-on-exec and stays until the exec.
  auto close_between = [](unsigned low, unsigned high) {
    if (low > high) return;
    if (::syscall(SYS_close_range, low, high, 0U) == 0) return;
    for (unsigned fd = low; fd <= high && fd < 65536; ++fd) ::close(static_cast<int>(fd));
  };
  const auto report = static_cast<unsigned>(plan.report);
  close_between(3, report - 1);
  close_between(report + 1, ~0U);
  int err = ENOENT;
  for (const auto& path : plan.candidates) {
    ::execve(path.c_str(), plan.argv.data(), plan.envp);
    // As execvp: a directory of PATH without the program, or unreadable, is passed over; the
    // last other failure is reported.
    if (errno != ENOENT && errno != ENOTDIR) err = errno;
  }
  (void)!::write(plan.report, &err, sizeof err);
  ::_exit(127);
}

// Forks and executes `plan`: the child's pid, or the errno of the failure (the child reaped).
std::expected<pid_t, int> fork_exec(Plan& plan) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(errno);
  if (report[1] <= 2) {
    // Kept clear of the descriptors the child's dup2 calls write.
    const int moved = ::fcntl(report[1], F_DUPFD_CLOEXEC, 3);
    const int err = errno;
    ::close(report[1]);
    if (moved < 0) {
      ::close(report[0]);
      return std::unexpected(err);
    }
    report[1] = moved;
  }
  plan.report = report[1];
  const pid_t parent = ::getpid();
  // Every signal blocked across the fork: the child unblocks them once its handlers are reset.
  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t pid = ::fork();
  if (pid == 0) run_child(plan, parent);
  const int fork_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return std::unexpected(fork_errno);
  }
  int err = 0;
  ssize_t n;
  while ((n = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n <= 0) return pid;  // closed by the exec
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return std::unexpected(err);
}

// The thread every child is forked from. The parent-death signal follows the thread that forked,
// not the process: forked from a short-lived thread (the ExifTool starter), the child would be
// killed as that thread ends. This one is never joined: it waits for requests for the whole life
// of the process and is ended with it, which is exactly when its children must end.
class Spawner {
 public:
  static Spawner* get() {
    // Left to the end of the process on purpose (never destroyed): the thread may wait on it
    // while static objects are being destroyed.
    static Spawner* const one = [] {
      auto* s = new Spawner;
      try {
        std::thread([s] { s->serve(); }).detach();
        return s;
      } catch (const std::system_error&) {
        delete s;
        return static_cast<Spawner*>(nullptr);
      }
    }();
    return one;
  }

  std::expected<pid_t, int> run(Plan& plan) {
    Request r{&plan, {}, false};
    std::unique_lock lock(mu_);
    queue_.push_back(&r);
    wake_.notify_all();
    done_.wait(lock, [&] { return r.done; });
    return r.result;
  }

 private:
  struct Request {
    Plan* plan;
    std::expected<pid_t, int> result;
    bool done;
  };

  void serve() {
    thread::set_name("process-spawn");
    std::unique_lock lock(mu_);
    for (;;) {
      wake_.wait(lock, [&] { return !queue_.empty(); });
      Request* r = queue_.front();
      queue_.erase(queue_.begin());
      lock.unlock();
      r->result = fork_exec(*r->plan);
      lock.lock();
      r->done = true;
      done_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable wake_, done_;
  std::vector<Request*> queue_;
};

}  // namespace

Child::~Child() {
  abandon();
}

Child::Child(Child&& o) noexcept
    : pid_(o.pid_),
      group_(o.group_),
      status_(o.status_),
      in_(std::move(o.in_)),
      out_(std::move(o.out_)),
      err_(std::move(o.err_)) {
  o.pid_ = -1;
}

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    abandon();
    pid_ = o.pid_;
    group_ = o.group_;
    status_ = o.status_;
    in_ = std::move(o.in_);
    out_ = std::move(o.out_);
    err_ = std::move(o.err_);
    o.pid_ = -1;
  }
  return *this;
}

// Leaves a still-running process to a detached reaper thread so it never stays a zombie.
void Child::abandon() {
  in_.reset();
  out_.reset();
  err_.reset();
  if (pid_ > 0 && !status_) {
    pid_t pid = pid_;
    int st = 0;
    pid_t r = ::waitpid(pid, &st, WNOHANG);
    if (r == 0) {
      try {
        // Detached by contract (process.hpp): it owns nothing but the pid and ends with the
        // process it waits for.
        std::thread([pid] {
          int s = 0;
          while (::waitpid(pid, &s, 0) < 0 && errno == EINTR) {
          }
        }).detach();
      } catch (...) {
        // No thread: the zombie is reaped by nobody; nothing else to do.
      }
    }
  }
  pid_ = -1;
  status_.reset();
}

Result<void> Child::kill(int sig) {
  if (pid_ <= 0 || status_) return {};
  // With its own group, signal every process of it; the group id is the child's pid.
  pid_t target = group_ ? -pid_ : pid_;
  if (::kill(target, sig) != 0) {
    if (errno == ESRCH) return {};
    return std::unexpected(Error::from_errno("cannot signal process", errno));
  }
  return {};
}

Result<ExitStatus> Child::wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return std::unexpected(Error("no process to wait for"));
  int st = 0;
  for (;;) {
    pid_t r = ::waitpid(pid_, &st, 0);
    if (r == pid_) break;
    if (r < 0 && errno == EINTR) continue;
    return std::unexpected(Error::from_errno("cannot wait for process", errno));
  }
  status_ = decode(st);
  return *status_;
}

Result<std::optional<ExitStatus>> Child::try_wait() {
  if (status_) return status_;
  if (pid_ <= 0) return std::unexpected(Error("no process to wait for"));
  int st = 0;
  for (;;) {
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == 0) return std::optional<ExitStatus>{};
    if (r == pid_) break;
    if (r < 0 && errno == EINTR) continue;
    return std::unexpected(Error::from_errno("cannot wait for process", errno));
  }
  status_ = decode(st);
  return status_;
}

bool Child::end(std::chrono::milliseconds grace) {
  if (status_) return true;
  if (pid_ <= 0) return false;
  (void)kill();
  if (auto st = wait_for(grace); st && *st) return true;
  abandon();
  return false;
}

Result<std::optional<ExitStatus>> Child::wait_for(std::chrono::milliseconds timeout,
                                                  std::chrono::milliseconds step) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto r = try_wait();
    if (!r || *r) return r;
    if (std::chrono::steady_clock::now() >= until) return std::optional<ExitStatus>{};
    std::this_thread::sleep_for(step);
  }
}

Result<Child> spawn(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const Options& options) {
  Plan plan;
  Fd parent_ends[3];
  Fd child_ends[3];
  const Stdio modes[3] = {options.in, options.out, options.err};

  for (int i = 0; i < 3; ++i) {
    switch (modes[i]) {
      case Stdio::Inherit:
        break;
      case Stdio::Null: {
        Fd null(::open("/dev/null", (i == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC));
        if (!null) return std::unexpected(Error::from_errno("cannot prepare process", errno));
        child_ends[i] = std::move(null);
        break;
      }
      case Stdio::Pipe: {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0)
          return std::unexpected(Error::from_errno("cannot create pipe", errno));
        // stdin: the child reads p[0]; stdout/stderr: the child writes p[1].
        Fd rd(p[0]), wr(p[1]);
        if (i == 0) {
          child_ends[i] = std::move(rd);
          parent_ends[i] = std::move(wr);
        } else {
          child_ends[i] = std::move(wr);
          parent_ends[i] = std::move(rd);
        }
        break;
      }
    }
  }
  // A child's end that is itself 0, 1 or 2 (ours were closed) would be overwritten by an earlier
  // dup2: every end is moved above 2 first.
  for (int i = 0; i < 3; ++i) {
    if (!child_ends[i] || child_ends[i].get() > 2) continue;
    Fd moved(::fcntl(child_ends[i].get(), F_DUPFD_CLOEXEC, 3));
    if (!moved) return std::unexpected(Error::from_errno("cannot prepare process", errno));
    child_ends[i] = std::move(moved);
  }
  for (int i = 0; i < 3; ++i) plan.stdio[i] = child_ends[i] ? child_ends[i].get() : -1;
  plan.own_group = options.own_group;
  plan.detached = options.detached;

  const std::string prog = program.string();
  plan.argv.reserve(args.size() + 2);
  plan.argv.push_back(const_cast<char*>(prog.c_str()));
  for (const auto& a : args) plan.argv.push_back(const_cast<char*>(a.c_str()));
  plan.argv.push_back(nullptr);

  // A program without a "/" is looked up on PATH (the default path of execvp without one).
  plan.candidates = program_places(prog);

  // Our environment, with the variables of `options.env` replaced or added.
  std::vector<std::string> vars;
  std::vector<char*> envp;
  if (!options.env.empty()) {
    for (char** e = environ; *e; ++e) {
      const std::string_view kv(*e);
      const std::string_view name = kv.substr(0, kv.find('='));
      const bool replaced =
          std::ranges::any_of(options.env, [&](const auto& v) { return v.first == name; });
      if (!replaced) envp.push_back(*e);
    }
    for (const auto& [name, value] : options.env) vars.push_back(name + "=" + value);
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
  }
  plan.envp = options.env.empty() ? environ : envp.data();

  Spawner* spawner = Spawner::get();
  // Without the spawner thread (none could be started) the child is forked here; it then ends
  // with this thread.
  auto pid = spawner ? spawner->run(plan) : fork_exec(plan);
  if (!pid) return std::unexpected(Error(Error::system_text(pid.error()), pid.error()));

  Child c;
  c.pid_ = *pid;
  c.group_ = options.own_group || options.detached;
  c.in_ = std::move(parent_ends[0]);
  c.out_ = std::move(parent_ends[1]);
  c.err_ = std::move(parent_ends[2]);
  return c;
}

std::vector<std::string> program_places(const std::string& program) {
  std::vector<std::string> out;
  if (program.find('/') != std::string::npos) {
    out.push_back(program);
  } else if (!program.empty()) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/bin:/usr/bin";
    for (;;) {
      const size_t colon = dirs.find(':');
      std::string_view dir = dirs.substr(0, colon);
      out.push_back(dir.empty() ? program : fmt::format("{}/{}", dir, program));
      if (colon == std::string_view::npos) break;
      dirs.remove_prefix(colon + 1);
    }
  }
  return out;
}

std::optional<std::filesystem::path> find_program(const std::string& program) {
  for (const auto& place : program_places(program)) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(place, ec) || ::access(place.c_str(), X_OK) != 0)
      continue;
    auto absolute = std::filesystem::absolute(place, ec);
    return ec ? std::filesystem::path(place) : absolute.lexically_normal();
  }
  return std::nullopt;
}

Result<void> write_all(int fd, std::string_view bytes) {
  sigset_t pipe_set, old, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);

  int err = 0;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    err = n < 0 ? errno : EIO;  // zero bytes written: no progress
    break;
  }
  if (err == EPIPE && !was_pending) {
    // Take the SIGPIPE our write raised before unblocking, so it cannot end the process.
    struct timespec zero {};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (err != 0) return std::unexpected(Error::from_errno("cannot write to process", err));
  return {};
}

}  // namespace korvel::process
