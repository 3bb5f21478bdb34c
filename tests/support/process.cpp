/*
 * Spawns programs through PATH lookup and waits for them, with one path that reads output through
 * a pipe and one that sends it to a log file. Both set up file actions, share the same start and
 * wait helpers, and report -1 for a failed start.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korvel::test {

namespace {

// Starts `argv` with the file actions `fa`; the child's pid, or -1.
pid_t start(const std::vector<std::string>& argv, const posix_spawn_file_actions_t* fa) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // posix_spawnp finds the end of the arguments by this null pointer.
  args.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, args[0], fa, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

int wait_exit(pid_t pid) {
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal has no exit code, so it becomes -1.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace

RunOutput run_capture(const std::vector<std::string>& argv) {
  RunOutput r;
  int fds[2];
  if (argv.empty() || ::pipe(fds) != 0) return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  // The child keeps only its descriptor 1; the parent closes its own write end after the spawn,
  // since read would otherwise never see end of file.
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_addclose(&fa, fds[1]);
  const pid_t pid = start(argv, &fa);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return r;
  }
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    r.out.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  // Waiting comes after draining, because a child blocked on a full pipe would never exit.
  r.status = wait_exit(pid);
  return r;
}

int run_logged(const std::vector<std::string>& argv, const std::filesystem::path& log) {
  if (argv.empty()) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Must follow the open, so that descriptor 2 copies the log and not the old output.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  const pid_t pid = start(argv, &fa);
  posix_spawn_file_actions_destroy(&fa);
  return pid < 0 ? -1 : wait_exit(pid);
}

}  // namespace korvel::test
