#include "engine/util/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include <fmt/format.h>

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

// RAII for the spawn attribute objects.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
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
  SpawnSetup setup;
  Fd parent_ends[3];
  Fd child_ends[3];
  const Stdio modes[3] = {options.in, options.out, options.err};

  for (int i = 0; i < 3; ++i) {
    switch (modes[i]) {
      case Stdio::Inherit:
        break;
      case Stdio::Null:
        if (posix_spawn_file_actions_addopen(&setup.actions, i, "/dev/null",
                                             i == 0 ? O_RDONLY : O_WRONLY, 0) != 0)
          return std::unexpected(Error::from_errno("cannot prepare process", errno));
        break;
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
        // dup2 clears close-on-exec on the target, so only 0/1/2 survive the exec.
        posix_spawn_file_actions_adddup2(&setup.actions, child_ends[i].get(), i);
        break;
      }
    }
  }
  // Nothing else of ours leaks into the child, even descriptors another thread opened without
  // close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&setup.attr, &empty);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  if (options.own_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&setup.attr, 0);
  }
  posix_spawnattr_setflags(&setup.attr, flags);

  const std::string prog = program.string();
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(prog.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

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
  char** const env = options.env.empty() ? environ : envp.data();

  pid_t pid = -1;
  const bool search = prog.find('/') == std::string::npos;
  int rc = search
               ? ::posix_spawnp(&pid, prog.c_str(), &setup.actions, &setup.attr, argv.data(), env)
               : ::posix_spawn(&pid, prog.c_str(), &setup.actions, &setup.attr, argv.data(), env);
  if (rc != 0) return std::unexpected(Error(Error::system_text(rc), rc));

  Child c;
  c.pid_ = pid;
  c.group_ = options.own_group;
  c.in_ = std::move(parent_ends[0]);
  c.out_ = std::move(parent_ends[1]);
  c.err_ = std::move(parent_ends[2]);
  return c;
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
