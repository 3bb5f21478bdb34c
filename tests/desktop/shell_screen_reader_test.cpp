// Runs the real korvel program on a private X server and a session bus of its own, with an
// assistive-technology client on the accessibility bus that listens to every event and reads
// each event's source as a screen reader does (support/atspi_every_event.py, Debian's pyatspi):
// the bus says a screen reader runs, so Korvel turns its accessibility on, and every window's
// items then tell the bus when they are shown and hidden, the end of the run included.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/util/process.hpp"
#include "support/child_process.hpp"
#include "support/metadata_fixtures.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

using namespace korvel;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

fs::path korvel_binary() {
  return test::build_dir() / "src" / "desktop" / "korvel";
}

using Env = std::vector<std::pair<std::string, std::string>>;

// Polls `done` every 20 ms for at most `limit`.
template <typename F>
bool wait_until(F done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The lines of the listener's output up to one that starts with `prefix` (read for at most
// `limit`); nothing when it never came.
std::optional<std::string> line_starting(test::Child& listener, const std::string& prefix,
                                         std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    auto line = listener.read_line(200ms);
    if (line && line->starts_with(prefix)) return line;
  }
  return std::nullopt;
}

// The X window of a shown top-level titled exactly `title`, as xdotool finds it; empty when none.
std::string shown_window(const Env& x, const std::string& title) {
  std::string out;
  test::Child::run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"},
                   {.env = x, .quiet_stderr = true}, {}, &out);
  return out.substr(0, out.find('\n'));
}

}  // namespace

// Ctrl+Q, pressed as a user presses it (a key event through the X server's test extension, taken
// by the program's own quit key), ends Korvel with status 0 every time while the client listens,
// a folder open in the main window: the exit steps ran (settings.json written, with the open
// folder as the session) and the windows were released without a crash. Without the client the
// same run quits cleanly; with it, an item torn down with its window was asked its role through
// its component's destroyed context.
TEST(ScreenReader, CtrlQEndsKorvelCleanlyEveryTimeWhileAClientListensToEveryEvent) {
  // The peers scripts/setup installs: the key presser, the session bus, the accessibility bus
  // and its Python client.
  for (const auto& [program, package] :
       {std::pair{"xdotool", "xdotool"}, std::pair{"dbus-daemon", "dbus"},
        std::pair{"/usr/libexec/at-spi-bus-launcher", "at-spi2-core"}}) {
    if (!process::find_program(program))
      KORVEL_PEER_MISSING(std::string(program) + " is missing (package " + package + ")");
  }
  if (test::Child::run({"/usr/bin/python3", "-c", "import pyatspi"},
                       {.env = {}, .quiet_stderr = true}) != 0)
    KORVEL_PEER_MISSING("/usr/bin/python3 cannot import pyatspi (package python3-pyatspi)");
  test::Xvfb x;
  KORVEL_REQUIRE_XVFB(x);
  test::TempDir home;
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  fs::create_directories(home / "Shoot");
  for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"})
    test::write_tiny_jpeg(home / "Shoot" / name, 64, 48);

  // The session bus, with the system's service files: it starts the accessibility bus when asked.
  const Env session = {{"HOME", home.path().string()},
                       {"XDG_RUNTIME_DIR", (home / "run").string()},
                       {"DISPLAY", x.display}};
  std::string error;
  auto bus = test::Child::start({"dbus-daemon", "--session", "--nofork", "--print-address=1"},
                                {.env = session, .quiet_stderr = true}, &error);
  ASSERT_TRUE(bus) << error;
  const auto address = bus->read_line(10s);
  ASSERT_TRUE(address && !address->empty()) << "the session bus gave no address";
  Env env = session;
  env.emplace_back("DBUS_SESSION_BUS_ADDRESS", *address);

  auto listener = test::Child::start(
      {"/usr/bin/python3", (test::source_dir() / "tests/support/atspi_every_event.py").string(),
       "Korvel"},
      {.env = env, .quiet_stderr = false}, &error);
  ASSERT_TRUE(listener) << error;
  ASSERT_TRUE(line_starting(*listener, "listening", 30s)) << "the client did not start";

  Env run_env = env;
  run_env.emplace_back("QT_QUICK_BACKEND", "software");
  run_env.emplace_back("KORVEL_LOG", "info");
  const fs::path settings = home / ".config/Korvel/settings.json";
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::error_code ec;
    fs::remove(settings, ec);
    auto korvel = process::spawn(korvel_binary(), {"--open", (home / "Shoot").string()},
                                 {.in = process::Stdio::Null,
                                  .out = process::Stdio::Null,
                                  .err = process::Stdio::Null,
                                  .env = run_env});
    ASSERT_TRUE(korvel) << korvel.error().text();
    std::string main;
    ASSERT_TRUE(wait_until([&] { return !(main = shown_window(env, "Korvel")).empty(); }, 60s))
        << "no main window";
    // The main window takes the focus as a user's click gives it; its activation reaches the
    // client, so Korvel's accessibility is on and the client hears it.
    ASSERT_TRUE(wait_until(
        [&] {
          test::Child::run({"xdotool", "windowfocus", "--sync", main},
                           {.env = env, .quiet_stderr = true});
          return line_starting(*listener, "event window:activate", 1s).has_value();
        },
        30s))
        << "Korvel's main window was never heard on the accessibility bus";
    ASSERT_TRUE(wait_until(
        [&] {
          const fs::path log = home / ".local/share/Korvel/logs/korvel.log";
          return fs::exists(log) && test::read_file(log).find("opened as tab") != std::string::npos;
        },
        30s));
    EXPECT_EQ(test::Child::run({"xdotool", "key", "--clearmodifiers", "ctrl+q"},
                               {.env = env, .quiet_stderr = true}),
              0);
    auto ended = korvel->wait_for(60s);
    ASSERT_TRUE(ended && *ended) << "Korvel did not end after Ctrl+Q";
    EXPECT_TRUE((*ended)->success()) << (*ended)->text();
    ASSERT_TRUE(fs::exists(settings)) << "the exit steps ran";
    EXPECT_NE(test::read_file(settings).find((home / "Shoot").string()), std::string::npos)
        << "the open folder is the session";
  }
}
