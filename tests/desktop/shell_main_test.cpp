// Runs the real korvel program with a private home folder and checks what start-up and shut-down
// leave behind: migrated folders, the log and its rotation, the settings saved at exit.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

using namespace korvel;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

fs::path korvel_binary() {
  const char* build = std::getenv("KORVEL_BUILD_DIR");
  return fs::path(build ? build : ".") / "src" / "desktop" / "korvel";
}

// Starts korvel with exactly `env` as its environment, waits until it exits by itself or, once
// `quit_when` appears in its log, asks it to quit with SIGTERM. Returns the exit status, or
// -100 minus the signal that ended it.
int run_korvel(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
               const fs::path& log, const std::string& quit_when = "") {
  std::vector<std::string> argv{korvel_binary().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::vector<std::string> envs;
  for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
  std::vector<char*> cenv;
  for (auto& e : envs) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  // A log left by an earlier run may already hold the marker; wait for this run's own log.
  const std::string old_log = fs::exists(log) ? test::read_file(log) : std::string();
  pid_t pid;
  if (posix_spawn(&pid, cargv[0], nullptr, nullptr, cargv.data(), cenv.data()) != 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + 20s;
  bool asked = false;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -100 - WTERMSIG(status);
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -3;
    }
    std::string now = !asked && !quit_when.empty() && fs::exists(log) ? test::read_file(log) : "";
    if (!asked && now != old_log && now.find(quit_when) != std::string::npos) {
      kill(pid, SIGTERM);
      asked = true;
    }
    std::this_thread::sleep_for(20ms);
  }
}

std::map<std::string, std::string> base_env(const fs::path& home) {
  return {{"HOME", home.string()},
          {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
          {"QT_QPA_PLATFORM", "offscreen"},
          {"KORVEL_LOG", "info"},
          {"XDG_RUNTIME_DIR", (home / "run").string()}};
}

}  // namespace

TEST(Main, MigratesTheFormerFoldersLogsAndSavesTheSettings) {
  test::TempDir home;
  fs::create_directories(home / "run");
  home.write(".config/Brisane/settings.json", R"({"favorites": ["/media/CARD"]})");
  home.write(".cache/Brisane/thumbs/old", "x");
  home.write(".local/share/Korvel/logs/korvel.log", "the previous run");
  auto log = home / ".local/share/Korvel/logs/korvel.log";
  ASSERT_EQ(run_korvel({}, base_env(home.path()), log, "main window open"), 0);
  EXPECT_TRUE(fs::exists(home / ".config/Korvel/settings.json"));
  EXPECT_FALSE(fs::exists(home / ".config/Brisane"));
  EXPECT_TRUE(fs::exists(home / ".cache/Korvel/thumbs/old"));
  EXPECT_EQ(test::read_file(home / ".local/share/Korvel/logs/korvel.1.log"), "the previous run");
  std::string text = test::read_file(log);
  EXPECT_NE(text.find("renamed app: moved " + (home / ".config/Brisane").string() + " to " +
                      (home / ".config/Korvel").string()),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("settings: " + (home / ".config/Korvel/settings.json").string()),
            std::string::npos);
  // The settings were saved at exit in the current layout, keeping the user's favourite.
  std::string saved = test::read_file(home / ".config/Korvel/settings.json");
  EXPECT_NE(saved.find("\"session\""), std::string::npos);
  EXPECT_NE(saved.find("/media/CARD"), std::string::npos);
}

TEST(Main, ConfigDirOverrideSkipsTheMigrationAndHoldsTheSettings) {
  test::TempDir home;
  fs::create_directories(home / "run");
  home.write(".config/Brisane/settings.json", "{}");
  home.write("cfg/uploads.json", "not json");  // the upload queue starts beside settings.json
  auto env = base_env(home.path());
  env["KORVEL_CONFIG_DIR"] = (home / "cfg").string();
  auto log = home / ".local/share/Korvel/logs/korvel.log";
  ASSERT_EQ(run_korvel({}, env, log, "main window open"), 0);
  EXPECT_TRUE(fs::exists(home / ".config/Brisane/settings.json"));
  EXPECT_FALSE(fs::exists(home / ".config/Korvel"));
  EXPECT_TRUE(fs::exists(home / "cfg/settings.json"));
  EXPECT_TRUE(fs::exists(home / "cfg/uploads.json.bak"));  // read, found corrupt, kept aside
  EXPECT_TRUE(fs::exists(log));                            // the log stays in the data folder

  // Set but empty counts as not set: the migration runs.
  env["KORVEL_CONFIG_DIR"] = "";
  ASSERT_EQ(run_korvel({}, env, log, "main window open"), 0);
  EXPECT_TRUE(fs::exists(home / ".config/Korvel/settings.json"));
}

TEST(Main, GalleryShowsOnlyTheGalleryAndSavesNothing) {
  test::TempDir home;
  fs::create_directories(home / "run");
  auto log = home / ".local/share/Korvel/logs/korvel.log";
  ASSERT_EQ(run_korvel({"--about", "--gallery"}, base_env(home.path()), log, "widget gallery open"),
            0);
  std::string text = test::read_file(log);
  EXPECT_EQ(text.find("main window open"), std::string::npos);
  EXPECT_FALSE(fs::exists(home / ".config/Korvel/settings.json"));
}

// A folder after --open becomes a tab at once; the open folders are the session saved at exit.
TEST(Main, OpenShowsATabAndTheSessionIsSavedAtExit) {
  test::TempDir home;
  fs::create_directories(home / "run");
  home.write("Shoot Day 1/A001.JPG", "x");
  const fs::path folder = home / "Shoot Day 1";
  auto log = home / ".local/share/Korvel/logs/korvel.log";
  ASSERT_EQ(run_korvel({"--open", folder.string(), "--open", "/elsewhere"}, base_env(home.path()),
                       log, "main window open"),
            0);
  const std::string text = test::read_file(log);
  EXPECT_NE(text.find("folder " + folder.string() + " opened as tab 1"), std::string::npos) << text;
  EXPECT_EQ(text.find("/elsewhere"), std::string::npos);
  const std::string saved = test::read_file(home / ".config/Korvel/settings.json");
  EXPECT_NE(saved.find("\"folders\": [\n      \"" + folder.string() + "\"\n    ]"),
            std::string::npos)
      << saved;
  EXPECT_NE(saved.find("\"active\": \"" + folder.string() + "\""), std::string::npos) << saved;

  // The next start restores it when the preference says so.
  std::string settings = saved;
  const std::string from = "\"startup\": \"Nothing\"";
  ASSERT_NE(settings.find(from), std::string::npos) << settings;
  settings.replace(settings.find(from), from.size(), "\"startup\": \"RestoreSession\"");
  home.write(".config/Korvel/settings.json", settings);
  ASSERT_EQ(run_korvel({}, base_env(home.path()), log, "main window open"), 0);
  EXPECT_NE(test::read_file(log).find("folder " + folder.string() + " opened as tab 1"),
            std::string::npos);
}
