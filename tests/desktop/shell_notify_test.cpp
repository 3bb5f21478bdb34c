// Notifications against a real D-Bus notification server (python-dbusmock's notification
// template) on a private session bus started by the test.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spdlog/sinks/ostream_sink.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/shell/notify.hpp"
#include "engine/util/log.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

using namespace korvel;
using namespace std::chrono_literals;

namespace {

// Starts a program found through PATH and returns its pid, or -1 if it could not be started. With
// an out_file, the child's standard output goes there, replacing old content; otherwise it is
// inherited.
pid_t spawn(const std::vector<std::string>& args, const std::string& out_file = "") {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!out_file.empty()) {
    posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

void stop(pid_t pid) {
  // The guard matters because kill() with 0 signals the caller's whole process group, and with -1
  // every process it may signal.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

bool ci() {
  const char* v = std::getenv("CI");
  return v && std::string(v) == "true";
}

// A private session bus with a notification server on it, for the lifetime of the object.
struct PrivateBus {
  test::TempDir dir;
  // -1 means not started, which stop() ignores, so the destructor also works after an early return
  // from the constructor.
  pid_t bus = -1, server = -1;
  std::string log_path;
  // Stays empty when startup succeeded; otherwise it holds the reason, which the test turns into a
  // failure on CI and a skip elsewhere.
  std::string skip;

  PrivateBus() {
    auto addr_file = (dir / "address").string();
    // With --nofork the pid is that of the daemon itself, so stop() ends the right process.
    bus = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, addr_file);
    if (bus <= 0) {
      skip = "dbus-daemon cannot be started";
      return;
    }
    std::string address;
    // Up to 100 tries 20 ms apart, about 2 seconds. The file is reopened each time because the
    // daemon writes it at its own pace.
    for (int i = 0; i < 100 && address.empty(); ++i) {
      std::this_thread::sleep_for(20ms);
      std::ifstream in(addr_file);
      std::getline(in, address);
    }
    if (address.empty()) {
      skip = "dbus-daemon printed no address";
      return;
    }
    // Must come before the server is spawned, since the child gets its bus address from the
    // environ passed to posix_spawnp.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    log_path = (dir / "calls.log").string();
    server = spawn({"/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon",
                    "--logfile", log_path});
    // Wait until the server has claimed its name (the log file appears when it is up).
    for (int i = 0; i < 250 && !std::filesystem::exists(log_path); ++i) {
      std::this_thread::sleep_for(20ms);
    }
    if (!std::filesystem::exists(log_path)) skip = "python3-dbusmock did not start";
    std::this_thread::sleep_for(200ms);
  }
  ~PrivateBus() {
    stop(server);
    stop(bus);
  }
  std::string calls() const { return test::read_file(log_path); }
};

QCoreApplication& app() {
  // Static because QCoreApplication keeps referring to argc and argv for as long as it lives.
  static int argc = 1;
  static char name[] = "shell_notify_test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt's teardown must not run among the exit handlers of static objects.
  static auto* a = new QCoreApplication(argc, argv);
  return *a;
}

}  // namespace

TEST(Notify, TitleAndBodyArriveLiterallyAndAutoHideClosesIt) {
  PrivateBus bus;
  if (!bus.skip.empty()) {
    if (ci()) FAIL() << bus.skip;
    GTEST_SKIP() << bus.skip;
  }
  app();
  const std::string title = "Ingest of \"A001\"; rm -rf ~ finished";
  // A shell given this text would expand the $(...) and create /tmp/pwned, which the last check
  // looks for.
  const std::string body = "$(touch /tmp/pwned) `id` 'quoted' <b>text</b>";
  notify::send_blocking(title, body, true, 100ms);
  std::string calls;
  // Another process writes the log, so it is polled for up to about 2 seconds, ending early at the
  // close call.
  for (int i = 0; i < 100; ++i) {
    calls = bus.calls();
    if (calls.find("CloseNotification") != std::string::npos) break;
    std::this_thread::sleep_for(20ms);
  }
  // "CloseNotification" does not contain "Notify", so the close call's name alone cannot satisfy
  // this check.
  EXPECT_NE(calls.find("Notify"), std::string::npos) << calls;
  EXPECT_NE(calls.find("rm -rf ~ finished"), std::string::npos) << calls;
  EXPECT_NE(calls.find("$(touch /tmp/pwned) `id`"), std::string::npos) << calls;
  EXPECT_NE(calls.find("CloseNotification"), std::string::npos) << calls;
  EXPECT_FALSE(std::filesystem::exists("/tmp/pwned"));
}

TEST(Notify, WithoutANotificationServerOneInfoLine) {
  test::TempDir dir;
  app();
  // A bus address where nothing listens: no server answers.
  auto missing = "unix:path=" + (dir / "no-bus").string();
  setenv("DBUS_SESSION_BUS_ADDRESS", missing.c_str(), 1);
  std::ostringstream lines;
  log::set_extra_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(lines));
  notify::send_blocking("t", "b", false);
  // Detached while lines still exists, since the sink holds a reference to it.
  log::set_extra_sink(nullptr);
  EXPECT_NE(lines.str().find("notifications are not allowed for this app"), std::string::npos)
      << lines.str();
}
