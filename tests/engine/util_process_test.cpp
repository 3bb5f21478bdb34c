// Child processes: start with an argument vector, pipes, exit status, kill (also of the process
// group), detached children, writes to a reader that is gone, and reaping of an abandoned child.
#include "engine/util/process.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace korvel::process {
namespace {

using namespace std::chrono_literals;

std::string read_all(Fd& fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return out;
    }
  }
}

// Gone or only a zombie waiting for another parent (a container's init may reap late).
bool dead(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool eventually_dead(pid_t pid) {
  for (int i = 0; i < 100; ++i) {
    if (dead(pid)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST(Process, ArgumentsAreNotInterpretedAndOutputIsPiped) {
  Options o;
  o.out = Stdio::Pipe;
  auto c = spawn("printf", {"%s|", "a b", "$HOME", "*"}, o);
  ASSERT_TRUE(c) << c.error().text();
  Fd out = c->take_stdout();
  EXPECT_EQ(read_all(out), "a b|$HOME|*|");
  auto st = c->wait();
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->success());
  EXPECT_TRUE(c->wait()->success());  // reaped once, same answer again
}

TEST(Process, EnvironmentVariablesReplaceOursAndTheRestIsInherited) {
  ASSERT_EQ(::setenv("KORVEL_PROCESS_KEPT", "ours", 1), 0);
  ASSERT_EQ(::setenv("KORVEL_PROCESS_REPLACED", "ours", 1), 0);
  Options o;
  o.out = Stdio::Pipe;
  o.env = {{"KORVEL_PROCESS_REPLACED", "the child's"}, {"KORVEL_PROCESS_ADDED", "a=b c"}};
  auto c = spawn("printenv",
                 {"KORVEL_PROCESS_KEPT", "KORVEL_PROCESS_REPLACED", "KORVEL_PROCESS_ADDED"}, o);
  ASSERT_TRUE(c) << c.error().text();
  Fd out = c->take_stdout();
  EXPECT_EQ(read_all(out), "ours\nthe child's\na=b c\n");
  EXPECT_TRUE(c->wait()->success());
  EXPECT_STREQ(::getenv("KORVEL_PROCESS_REPLACED"), "ours");  // ours stays as it was
  ::unsetenv("KORVEL_PROCESS_KEPT");
  ::unsetenv("KORVEL_PROCESS_REPLACED");
}

TEST(Process, ExitStatusAndMissingProgram) {
  auto f = spawn("false", {});
  ASSERT_TRUE(f);
  auto st = f->wait();
  ASSERT_TRUE(st);
  EXPECT_FALSE(st->success());
  EXPECT_EQ(st->text(), "exit status 1");

  auto missing = spawn("korvel-no-such-program", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
  auto missing_path = spawn("/nonexistent/tool", {});
  ASSERT_FALSE(missing_path);
  EXPECT_EQ(missing_path.error().code, ENOENT);
}

TEST(Process, TryWaitKillAndWaitFor) {
  auto c = spawn("sleep", {"100"});
  ASSERT_TRUE(c);
  auto early = c->try_wait();
  ASSERT_TRUE(early);
  EXPECT_FALSE(*early);
  auto timed = c->wait_for(50ms);
  ASSERT_TRUE(timed);
  EXPECT_FALSE(*timed);
  ASSERT_TRUE(c->kill());
  auto st = c->wait();
  ASSERT_TRUE(st);
  EXPECT_EQ(st->text(), "killed by signal 9");
  EXPECT_TRUE(c->kill());  // reaped: nothing to signal, no error
}

TEST(Process, KillingOwnGroupReachesHelpersOfTheChild) {
  Options o;
  o.out = Stdio::Pipe;
  o.own_group = true;
  // The test's child starts a helper and reports its pid; the helper would keep the pipe open.
  auto c = spawn("sh", {"-c", "sleep 100 & echo $!; wait"}, o);
  ASSERT_TRUE(c);
  Fd out = c->take_stdout();
  std::string line;
  char ch;
  while (::read(out.get(), &ch, 1) == 1 && ch != '\n') line += ch;
  const pid_t helper = std::stoi(line);
  ASSERT_TRUE(c->kill());
  ASSERT_TRUE(c->wait());
  EXPECT_TRUE(eventually_dead(helper));
  EXPECT_EQ(read_all(out), "");  // end of stream: nobody holds the pipe any more
}

TEST(Process, WriteToAReaderThatIsGoneFailsWithoutSigpipe) {
  Options o;
  o.in = Stdio::Pipe;
  auto c = spawn("true", {}, o);
  ASSERT_TRUE(c);
  Fd in = c->take_stdin();
  ASSERT_TRUE(c->wait());
  auto w = write_all(in.get(), std::string(1 << 20, 'x'));
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().code, EPIPE);
}

// Field `index` (1-based, as proc(5) counts) of /proc/<pid>/stat; -1 when it cannot be read.
long stat_field(pid_t pid, int index) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  for (int i = 3; i <= index && rest >> field; ++i) {
    if (i == index) return std::strtol(field.c_str(), nullptr, 10);
  }
  return -1;
}

// A detached child leads a session (and a process group) of its own, so no signal to our group
// or terminal reaches it; a plain one stays in ours. Both are ours to wait for.
TEST(Process, ADetachedChildRunsInASessionOfItsOwn) {
  Options detached;
  detached.detached = true;
  auto user = spawn("sleep", {"5"}, detached);
  auto worker = spawn("sleep", {"5"});
  ASSERT_TRUE(user && worker);
  EXPECT_EQ(stat_field(user->pid(), 6), user->pid());  // session
  EXPECT_EQ(stat_field(user->pid(), 5), user->pid());  // process group
  EXPECT_EQ(stat_field(worker->pid(), 6), ::getsid(0));
  for (auto* c : {&*user, &*worker}) {
    ASSERT_TRUE(c->kill());
    auto status = c->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, 9);
  }
}

TEST(Process, AbandonedChildIsReapedInTheBackground) {
  pid_t pid;
  {
    auto c = spawn("sleep", {"0.1"});
    ASSERT_TRUE(c);
    pid = c->pid();
  }
  EXPECT_TRUE(eventually_dead(pid));
  // Reaped by us, not left as our zombie: the pid is no longer our child.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));
}

}  // namespace
}  // namespace korvel::process
