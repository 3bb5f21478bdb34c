// Runs the real korvel program with a private home folder and checks what start-up and shut-down
// leave behind: migrated folders, the log and its rotation, the settings saved at exit, what it
// says without a display and when the settings cannot be saved. Under a private X server (Xvfb)
// it checks what the window manager gets (the window icon and the colour scheme of the very first
// frame) and drives the program by clicks and keys sent to its windows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/media_fixtures.hpp"
#include "support/metadata_fixtures.hpp"
#include "support/power_cut_fs.hpp"
#include "support/scratch_mount.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

using namespace korvel;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

fs::path korvel_binary() {
  const char* build = std::getenv("KORVEL_BUILD_DIR");
  return fs::path(build ? build : ".") / "src" / "desktop" / "korvel";
}

// One run of korvel with exactly `env` as its environment and its standard error in a file.
// Every wait ends after 20 s at the latest; the program is then killed.
class Korvel {
 public:
  Korvel(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
         fs::path log, fs::path errors)
      : log_(std::move(log)), errors_(std::move(errors)) {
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
    // A log left by an earlier run may already hold a marker; wait for this run's own log.
    old_log_ = fs::exists(log_) ? test::read_file(log_) : std::string();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    output_ = errors_;
    output_.replace_extension(".out");
    posix_spawn_file_actions_addopen(&fa, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, cargv[0], &fa, nullptr, cargv.data(), cenv.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Korvel() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // True once this run's log holds `marker`; false when the program ended first or time ran out.
  bool wait_for_log(const std::string& marker) {
    return wait_until([&] {
      std::string now = fs::exists(log_) ? test::read_file(log_) : "";
      return now != old_log_ && now.find(marker) != std::string::npos;
    });
  }
  // Waits until `done` holds, polling; false when the program ended first or time ran out.
  template <typename F>
  bool wait_until(F done) {
    while (std::chrono::steady_clock::now() < deadline_) {
      if (done()) return true;
      if (!running()) return false;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  bool running() {
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -100 - WTERMSIG(status);
    return false;
  }
  void signal(int sig) {
    if (running()) ::kill(pid_, sig);
  }
  // The exit status, or -100 minus the signal that ended it; -3 when it had to be killed, -1
  // when it could not be started.
  int wait() {
    if (pid_ <= 0) return -1;
    while (running()) {
      if (std::chrono::steady_clock::now() > deadline_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        status_ = -3;
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    return *status_;
  }
  pid_t pid() const { return pid_; }
  std::string errors() const { return test::read_file(errors_); }
  std::string output() const { return test::read_file(output_); }

 private:
  fs::path log_, errors_, output_;
  std::string old_log_;
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + 20s;
};

// Runs korvel until it exits by itself or, once `quit_when` appears in its log, asks it to quit
// with SIGTERM. Returns what Korvel::wait() returns.
int run_korvel(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
               const fs::path& log, const std::string& quit_when = "") {
  Korvel k(args, env, log, fs::path(env.at("HOME")) / "stderr.txt");
  if (!quit_when.empty() && k.wait_for_log(quit_when)) k.signal(SIGTERM);
  return k.wait();
}

std::map<std::string, std::string> base_env(const fs::path& home) {
  return {{"HOME", home.string()},
          {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
          {"QT_QPA_PLATFORM", "offscreen"},
          {"KORVEL_LOG", "info"},
          {"XDG_RUNTIME_DIR", (home / "run").string()}};
}

fs::path log_of(const test::TempDir& home) {
  return home / ".local/share/Korvel/logs/korvel.log";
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

  // Only the argument itself counts: another case or anything appended is an unknown option.
  for (const char* arg : {"--Gallery", "--gallery=1"}) {
    Korvel k({arg}, base_env(home.path()), log, home / "stderr.txt");
    EXPECT_EQ(k.wait(), 2) << arg;
    EXPECT_NE(k.errors().find(std::string("unknown option ") + arg), std::string::npos)
        << k.errors();
  }
  EXPECT_FALSE(fs::exists(home / ".config/Korvel/settings.json"));
}

// --help and --version answer on standard output without a display and without touching the
// settings or the log folder; an unknown option prints the usage on standard error, status 2.
// The UI toolkit's own options still start the program.
TEST(Main, HelpVersionAndUnknownOptionsNeedNoDisplay) {
  test::TempDir home;
  fs::create_directories(home / "run");
  auto env = base_env(home.path());
  env.erase("QT_QPA_PLATFORM");  // no display of any kind
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> out, err;  // texts standard output / error must hold
  };
  const Case cases[] = {
      {{"--help"},
       0,
       {"--ingest", "--open FOLDER", "--gallery", "--about", "--version", "--help", "korvel.log",
        "~/.local/share/Korvel/logs", "CSV transfer log"},
       {}},
      {{"--open", "/x", "--version"}, 0, {"korvel 0."}, {}},
      {{"--ingest", "--bogus"}, 2, {}, {"unknown option --bogus", "Usage: korvel"}},
      {{"-x"}, 2, {}, {"unknown option -x"}},
  };
  for (const auto& c : cases) {
    const std::string name = c.args.back();
    Korvel k(c.args, env, log_of(home), home / "stderr.txt");
    EXPECT_EQ(k.wait(), c.status) << name;
    for (const auto& text : c.out) EXPECT_NE(k.output().find(text), std::string::npos) << text;
    for (const auto& text : c.err) EXPECT_NE(k.errors().find(text), std::string::npos) << text;
    if (c.status == 0) {
      EXPECT_EQ(k.errors(), "") << name;
    }
  }
  EXPECT_FALSE(fs::exists(home / ".config/Korvel")) << "no settings written";
  EXPECT_FALSE(fs::exists(home / ".local/share/Korvel")) << "no log folder made";

  // Qt's -platform with its value, and a folder after --open that looks like an option.
  ASSERT_EQ(run_korvel({"-platform", "offscreen", "--open", "-dash"}, env, log_of(home),
                       "main window open"),
            0)
      << test::read_file(home / "stderr.txt");
}

TEST(Main, QtMessagesGoToTheLogAndTheViewsLoadWithoutAnImportCycle) {
  test::TempDir home;
  // A runtime folder that others may read makes Qt warn at start.
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms(0755));
  ASSERT_EQ(run_korvel({}, base_env(home.path()), log_of(home), "main window open"), 0);
  std::string text = test::read_file(log_of(home));
  EXPECT_NE(
      text.find(" warning korvel::qt: QStandardPaths: wrong permissions on runtime directory"),
      std::string::npos)
      << text;
  EXPECT_EQ(text.find("Cyclic dependency"), std::string::npos) << text;
  std::string errors = test::read_file(home / "stderr.txt");
  EXPECT_EQ(errors.find("Cyclic dependency"), std::string::npos) << errors;
}

TEST(Main, WithoutADisplayItSaysSoAndEndsWithStatusOne) {
  test::TempDir home;
  fs::create_directories(home / "run");
  const std::string says =
      "Korvel needs a graphical session (neither DISPLAY nor WAYLAND_DISPLAY is set).";
  auto env = base_env(home.path());
  env.erase("QT_QPA_PLATFORM");  // the environment has no DISPLAY and no WAYLAND_DISPLAY
  for (bool empty_values : {false, true}) {
    if (empty_values) env["DISPLAY"] = env["WAYLAND_DISPLAY"] = "";
    Korvel k({}, env, log_of(home), home / "stderr.txt");
    EXPECT_EQ(k.wait(), 1) << "empty values: " << empty_values;
    EXPECT_NE(k.errors().find(says), std::string::npos) << k.errors();
    EXPECT_NE(test::read_file(log_of(home)).find(says), std::string::npos);
  }
}

// SIGTERM sent as soon as the log has its first line, while the program still builds its windows:
// the request waits for the event loop, which then takes the quit path, so the run ends with
// status 0 and its exit steps (the settings written) instead of being killed half-way.
TEST(Main, ASigtermDuringStartUpIsActedOnOnceTheLoopRuns) {
  test::TempDir home;
  fs::create_directories(home / "run");
  Korvel k({}, base_env(home.path()), log_of(home), home / "stderr.txt");
  ASSERT_TRUE(k.wait_for_log("settings: ")) << k.errors();
  k.signal(SIGTERM);
  EXPECT_EQ(k.wait(), 0) << k.errors();
  EXPECT_TRUE(fs::exists(home / ".config/Korvel/settings.json")) << "the exit steps ran";
  EXPECT_NE(test::read_file(log_of(home)).find("main window open"), std::string::npos);
}

TEST(Main, AFailedSaveAtExitIsShownUntilTheUserQuits) {
  test::TempDir home;
  fs::create_directories(home / "run");
  // A folder where settings.json belongs: nobody, root included, can save there.
  fs::create_directories(home / ".config/Korvel/settings.json");
  Korvel k({}, base_env(home.path()), log_of(home), home / "stderr.txt");
  ASSERT_TRUE(k.wait_for_log("main window open"));
  k.signal(SIGTERM);
  ASSERT_TRUE(k.wait_for_log("shown to the user: Korvel could not save its settings: "))
      << test::read_file(log_of(home));
  EXPECT_TRUE(k.running()) << "the program waits for the user's answer";
  // A further quit request answers the box, as when the session ends.
  k.signal(SIGTERM);
  EXPECT_EQ(k.wait(), 0);
  std::string text = test::read_file(log_of(home));
  EXPECT_NE(
      text.find("cannot save settings to " + (home / ".config/Korvel/settings.json").string()),
      std::string::npos)
      << text;
}

namespace {

using test::Xvfb;

// The environment of a run on the X server at `display`, drawn by the software renderer.
std::map<std::string, std::string> x11_env(const fs::path& home, const std::string& display) {
  auto env = base_env(home);
  env.erase("QT_QPA_PLATFORM");
  env["DISPLAY"] = display;
  env["QT_QUICK_BACKEND"] = "software";
  return env;
}

// What an X client sees of another client's top-level window.
class XClient {
 public:
  explicit XClient(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    if (!xcb_connection_has_error(c_))
      root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~XClient() { xcb_disconnect(c_); }
  bool ok() const { return root_ != 0; }

  // The mapped top-level window titled `title`; 0 when there is none (yet).
  xcb_window_t mapped_window(const std::string& title) {
    auto tree = reply(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
    if (!tree) return 0;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      auto attrs = reply(
          xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr));
      if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE) continue;
      auto bytes = property(children[i], XCB_ATOM_WM_NAME);
      if (std::string(bytes.begin(), bytes.end()) == title) return children[i];
    }
    return 0;
  }
  // Gives `w` the keyboard focus, as a window manager would when the user clicks it.
  void focus(xcb_window_t w) {
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, w, XCB_CURRENT_TIME);
    xcb_flush(c_);
  }
  // Presses and releases the key that types `keysym` (unshifted), sent to `w` with the modifier
  // keys `state` held (XCB_MOD_MASK_CONTROL …).
  bool press(xcb_window_t w, uint32_t keysym, uint16_t state = 0) {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    const uint8_t first = setup->min_keycode;
    const uint8_t count = setup->max_keycode - first + 1;
    auto map = reply(
        xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, first, count), nullptr));
    if (!map) return false;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int per = map->keysyms_per_keycode;
    for (int k = 0; k < count; ++k) {
      if (per == 0 || syms[k * per] != keysym) continue;
      for (uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
        xcb_key_press_event_t e{};
        e.response_type = type;
        e.detail = static_cast<xcb_keycode_t>(first + k);
        e.time = XCB_CURRENT_TIME;
        e.root = root_;
        e.event = w;
        e.child = XCB_NONE;
        e.state = state;
        e.same_screen = 1;
        xcb_send_event(c_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
      }
      xcb_flush(c_);
      return true;
    }
    return false;
  }
  // Asks `w` to close as a window manager does for its close box (WM_DELETE_WINDOW).
  void close(xcb_window_t w) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = w;
    e.type = atom("WM_PROTOCOLS");
    e.data.data32[0] = atom("WM_DELETE_WINDOW");
    e.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    xcb_flush(c_);
  }
  // A left click at (x, y) of `w`.
  void click(xcb_window_t w, int x, int y) {
    for (uint8_t type : {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE}) {
      xcb_button_press_event_t e{};
      e.response_type = type;
      e.detail = 1;
      e.time = XCB_CURRENT_TIME;
      e.root = root_;
      e.event = w;
      e.child = XCB_NONE;
      e.event_x = static_cast<int16_t>(x);
      e.event_y = static_cast<int16_t>(y);
      e.root_x = e.event_x;
      e.root_y = e.event_y;
      e.state = type == XCB_BUTTON_RELEASE ? XCB_BUTTON_MASK_1 : 0;
      e.same_screen = 1;
      xcb_send_event(c_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    }
    xcb_flush(c_);
  }
  std::pair<int, int> size(xcb_window_t w) {
    auto g = reply(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr));
    if (!g) return {0, 0};
    return {g->width, g->height};
  }
  // The colour of one pixel of the window, 0xRRGGBB.
  uint32_t pixel(xcb_window_t w, int x, int y) {
    auto image = reply(xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, x, y, 1, 1, ~0u), nullptr));
    if (!image || xcb_get_image_data_length(image.get()) < 4) return 0;
    const uint8_t* p = xcb_get_image_data(image.get());  // blue, green, red, unused
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  // The images of _NET_WM_ICON: width, height and ARGB pixels each.
  struct Icon {
    uint32_t width, height;
    std::vector<uint32_t> argb;
  };
  std::vector<Icon> icons(xcb_window_t w) {
    auto data = property(w, atom("_NET_WM_ICON"));
    std::vector<uint32_t> words(data.size() / 4);
    std::memcpy(words.data(), data.data(), words.size() * 4);
    std::vector<Icon> out;
    for (size_t i = 0; i + 2 <= words.size();) {
      Icon icon{words[i], words[i + 1], {}};
      const size_t n = size_t(icon.width) * icon.height;
      if (i + 2 + n > words.size()) break;
      icon.argb.assign(words.begin() + i + 2, words.begin() + i + 2 + n);
      out.push_back(std::move(icon));
      i += 2 + n;
    }
    return out;
  }

 private:
  template <typename T>
  static std::unique_ptr<T, decltype(&std::free)> reply(T* r) {
    return {r, &std::free};
  }
  xcb_atom_t atom(const char* name) {
    auto r =
        reply(xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  }
  std::vector<uint8_t> property(xcb_window_t w, xcb_atom_t name) {
    auto r = reply(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, w, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr));
    if (!r) return {};
    auto* v = static_cast<const uint8_t*>(xcb_get_property_value(r.get()));
    return {v, v + xcb_get_property_value_length(r.get())};
  }

  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
};

// Opens the loupe on the first cell of the main window's contact sheet (a click, then Return,
// again until the loupe's window titled `title` is mapped); that window, or 0.
xcb_window_t open_loupe(Korvel& k, XClient& client, xcb_window_t main,
                        const std::string& title = "IMG_0001.JPG") {
  xcb_window_t loupe = 0;
  k.wait_until([&] {
    client.focus(main);
    client.click(main, 338, 180);             // the first cell, which takes the keys
    EXPECT_TRUE(client.press(main, 0xff0d));  // Return
    std::this_thread::sleep_for(100ms);
    return (loupe = client.mapped_window(title)) != 0;
  });
  return loupe;
}

// Opens Preferences with Ctrl+, from the main window; its window (titled after its first
// page), or 0.
xcb_window_t open_preferences(Korvel& k, XClient& client, xcb_window_t main) {
  xcb_window_t prefs = 0;
  k.wait_until([&] {
    client.focus(main);
    EXPECT_TRUE(client.press(main, ',', XCB_MOD_MASK_CONTROL));
    std::this_thread::sleep_for(100ms);
    return (prefs = client.mapped_window("General")) != 0;
  });
  return prefs;
}

// The processes whose parent is `parent` and whose command line holds `word`.
std::vector<pid_t> children_of(pid_t parent, const std::string& word) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = test::read_file(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    pid_t ppid = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%*c %d", &ppid) != 1 || ppid != parent) continue;
    if (test::read_file(entry.path() / "cmdline").find(word) != std::string::npos)
      out.push_back(std::stoi(name));
  }
  return out;
}

// The private home's runtime folder and its folder "Shoot" of `names`, gradient photos of `size`
// made by ImageMagick.
void make_shoot(const test::TempDir& home, std::initializer_list<const char*> names,
                const char* size) {
  fs::create_directories(home / "run");
  fs::create_directories(home / "Shoot");
  for (const char* name : names) {
    ASSERT_TRUE(test::run_tool(
        {"convert", "-size", size, "gradient:red-blue", (home / "Shoot" / name).string()}))
        << name;
  }
}

// Running, and not a zombie waiting to be reaped.
bool alive(pid_t pid) {
  const std::string stat = test::read_file(fs::path("/proc") / std::to_string(pid) / "stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

}  // namespace

TEST(Main, UnderX11TheWindowHasItsIconAndTheFirstFrameTheForcedScheme) {
  Xvfb x;
  KORVEL_REQUIRE_XVFB(x);
  test::TempDir home;
  fs::create_directories(home / "run");
  home.write(".config/Korvel/settings.json", R"({"preferences": {"appearance": "Dark"}})");
  const auto env = x11_env(home.path(), x.display);
  Korvel k({}, env, log_of(home), home / "stderr.txt");
  XClient client(x.display);
  ASSERT_TRUE(client.ok());
  xcb_window_t win = 0;
  ASSERT_TRUE(k.wait_until([&] { return (win = client.mapped_window("Korvel")) != 0; }))
      << k.errors();
  const auto [width, height] = client.size(win);
  ASSERT_GT(width, 100);

  // The first frame drawn already has the dark canvas (0xFF141414) below the empty state's text,
  // not the light one (0xFFE3E3E3) of the scheme applied too late.
  uint32_t canvas = 0;
  ASSERT_TRUE(k.wait_until([&] {
    canvas = client.pixel(win, width / 2, height * 3 / 4);
    return canvas == 0x141414 || canvas == 0xE3E3E3;
  })) << std::hex
      << "never drawn; last seen " << canvas;
  EXPECT_EQ(canvas, 0x141414u) << std::hex << canvas;
  // The menu bar is drawn in Theme's dark surface colour too.
  EXPECT_EQ(client.pixel(win, width - 10, 4), 0x242426u);

  // Korvel's own icon, 256 × 256 with alpha: clear corners, an opaque middle.
  bool found = false;
  for (const auto& icon : client.icons(win)) {
    if (icon.width != 256 || icon.height != 256) continue;
    found = true;
    EXPECT_EQ(icon.argb[0] >> 24, 0u);
    EXPECT_EQ(icon.argb[128 * 256 + 100] >> 24, 0xFFu);
  }
  EXPECT_TRUE(found) << "no 256 × 256 image in _NET_WM_ICON";

  k.signal(SIGTERM);
  EXPECT_EQ(k.wait(), 0);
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

// Starts and SIGTERMs, in a loop, with a restored session of a folder tab whose scan is still
// reading when the quit comes (the main window has just opened): every run ends with status 0,
// after its exit steps, with no background task left running past them.
TEST(Main, StartsAndSigtermsWithARestoredSessionEndWithStatusZeroEveryTime) {
  KORVEL_REQUIRE_TOOLS("exiftool");
  test::TempDir home;
  fs::create_directories(home / "run");
  const fs::path folder = home / "Tab";
  fs::create_directories(folder);
  for (int i = 1; i <= 300; ++i) test::write_tiny_jpeg(folder / fmt::format("IMG_{:04}.JPG", i));
  const auto log = log_of(home);
  ASSERT_EQ(run_korvel({"--open", folder.string()}, base_env(home.path()), log, "main window open"),
            0);
  std::string settings = test::read_file(home / ".config/Korvel/settings.json");
  const std::string from = "\"startup\": \"Nothing\"";
  ASSERT_NE(settings.find(from), std::string::npos) << settings;
  settings.replace(settings.find(from), from.size(), "\"startup\": \"RestoreSession\"");
  home.write(".config/Korvel/settings.json", settings);
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE(run);
    Korvel k({}, base_env(home.path()), log, home / "stderr.txt");
    ASSERT_TRUE(k.wait_for_log("main window open")) << k.errors();
    k.signal(SIGTERM);
    ASSERT_EQ(k.wait(), 0) << k.errors();
    const std::string text = test::read_file(log);
    EXPECT_NE(text.find("folder " + folder.string() + " opened as tab 1"), std::string::npos);
    EXPECT_EQ(text.find("still running after"), std::string::npos) << text;
    EXPECT_EQ(text.find("background task ended without a result"), std::string::npos) << text;
  }
}

// A SIGTERM while the folder scan waits on a disk that stopped answering: after the exit steps
// the program waits for the scan (the log says so) and ends with status 0 once it is done; when
// the disk does not answer within the bound, the log says the task was still running and the
// program ends with status 0 all the same, the settings saved. That end runs no static object's
// destructor, so that the task never finds the log (or anything else) destroyed under it: 20
// times the disk answers the very moment the log says the task is still running, so that the
// task goes on while the process ends, and every time the status is 0 without "pure virtual
// method called".
TEST(Main, AtTheEndTheProgramWaitsForAScanOnAStalledDiskAndThenEnds) {
  KORVEL_REQUIRE_TOOLS("exiftool");
  const std::string given_up = "1 background task still running after 5 s";
  for (int run = 0; run <= 20; ++run) {
    const bool answers = run == 0;
    SCOPED_TRACE(answers ? std::string("the disk answers")
                         : fmt::format("the disk answers as the program gives up, run {}", run));
    test::PowerCutDisk disk;
    KORVEL_REQUIRE_MOUNT(disk);
    test::TempDir home;
    fs::create_directories(home / "run");
    const fs::path folder = disk.path() / "Shoot";
    fs::create_directories(folder);
    test::write_tiny_jpeg(folder / "A.JPG");
    test::write_tiny_jpeg(folder / "B.JPG");
    disk.stall_at("Shoot/A.JPG");  // ExifTool's read of it for the scan stalls the disk
    const auto log = log_of(home);
    Korvel k({"--open", folder.string()}, base_env(home.path()), log, home / "stderr.txt");
    // Whatever fails, the disk answers before the program is killed and reaped: a process whose
    // thread waits on it cannot end before.
    struct AnswerFirst {
      test::PowerCutDisk& disk;
      ~AnswerFirst() { disk.answer(); }
    } answer_first{disk};
    ASSERT_TRUE(k.wait_until([&] { return disk.waiting(); })) << k.errors();
    k.signal(SIGTERM);
    ASSERT_TRUE(k.wait_for_log("waiting for 1 background task to end")) << test::read_file(log);
    ASSERT_TRUE(fs::exists(home / ".config/Korvel/settings.json"));
    if (answers) {
      disk.answer();
    } else {
      // The line is looked for without a pause between the looks, so that the answer comes
      // while the program is at its last steps.
      bool said = false;
      const auto until = std::chrono::steady_clock::now() + 60s;
      while (!said && k.running() && std::chrono::steady_clock::now() < until) {
        said = test::read_file(log).find(given_up) != std::string::npos;
      }
      ASSERT_TRUE(said) << test::read_file(log);
      disk.answer();  // lets the stalled ExifTool process, and the scan, go on
    }
    EXPECT_EQ(k.wait(), 0) << k.errors();
    EXPECT_EQ(k.errors().find("pure virtual method called"), std::string::npos) << k.errors();
    const std::string text = test::read_file(log);
    EXPECT_EQ(text.find("still running after") == std::string::npos, answers) << text;
  }
}

// The real program on a folder of real pictures: the contact sheet asks its workers for the
// visible cells' thumbnails, which end up in the thumbnail cache of the private home.
TEST(Main, OpenMakesTheThumbnailsOfTheVisibleCells) {
  KORVEL_REQUIRE_TOOLS("convert");
  test::TempDir home;
  ASSERT_NO_FATAL_FAILURE(make_shoot(home, {"IMG_0001.JPG", "IMG_0002.JPG"}, "900x600"));
  const fs::path folder = home / "Shoot";
  auto log = home / ".local/share/Korvel/logs/korvel.log";
  Korvel k({"--open", folder.string()}, base_env(home.path()), log, home / "stderr.txt");
  const fs::path thumbs = home / ".cache/Korvel/thumbs";
  auto entries = [&] {
    size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(thumbs, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".jpg") ++n;
    return n;
  };
  EXPECT_TRUE(k.wait_until([&] { return entries() == 2; })) << entries();
  k.signal(SIGTERM);
  EXPECT_EQ(k.wait(), 0);
  EXPECT_EQ(test::read_file(log).find("thumbnail failed"), std::string::npos);
}

// The real program on a folder made by FFmpeg, ImageMagick and ExifTool, driven through X by
// clicks and keys: Enter on the contact sheet opens the loupe, "4" rates the photo, a Description
// typed into the Metadata tab is saved, and ExifTool reads both back from the sidecar next to the
// title it wrote itself.
TEST(Main, UnderX11EnterOpensTheLoupeWhereARatingAndADescriptionAreSaved) {
  KORVEL_REQUIRE_TOOLS("convert", "exiftool", "ffmpeg");
  Xvfb x;
  KORVEL_REQUIRE_XVFB(x);
  test::TempDir home;
  ASSERT_NO_FATAL_FAILURE(make_shoot(home, {"IMG_0001.JPG"}, "900x600"));
  const fs::path folder = home / "Shoot";
  // The photo was taken before the clip, so it is the first cell.
  ASSERT_TRUE(test::run_tool({"exiftool", "-q", "-overwrite_original",
                              "-DateTimeOriginal=2020:01:01 10:00:00",
                              (folder / "IMG_0001.JPG").string()}));
  ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1",
                            "-pix_fmt", "yuv420p", "-metadata",
                            "creation_time=2024-05-01T10:00:00Z", (folder / "CLIP.MOV").string()}));
  ASSERT_TRUE(test::run_tool(
      {"exiftool", "-q", "-XMP-dc:Title=Harbour", (folder / "IMG_0001.xmp").string()}));
  const auto env = x11_env(home.path(), x.display);
  Korvel k({"--open", folder.string()}, env, log_of(home), home / "stderr.txt");
  XClient client(x.display);
  ASSERT_TRUE(client.ok());
  xcb_window_t main = 0;
  ASSERT_TRUE(k.wait_until([&] { return (main = client.mapped_window("Korvel")) != 0; }))
      << k.errors();
  ASSERT_TRUE(k.wait_for_log("opened as tab 1"));

  // Enter until the loupe's window, titled after the item, is there (the first may come before
  // the sheet has its rows).
  const xcb_window_t loupe = open_loupe(k, client, main);
  ASSERT_NE(loupe, 0u) << k.errors();

  const auto tag = [&](const std::string& name) {
    auto r = test::run_capture({"exiftool", "-s3", name, (folder / "IMG_0001.xmp").string()});
    return r.out.substr(0, r.out.find('\n'));
  };
  ASSERT_TRUE(k.wait_until([&] {
    client.focus(loupe);
    EXPECT_TRUE(client.press(loupe, '4'));
    std::this_thread::sleep_for(200ms);
    return tag("-XMP-xmp:Rating") == "4";
  })) << tag("-XMP-xmp:Rating");

  // The Metadata tab, its Description field and Save, where the loupe's layout puts them in a
  // window of its own size (1440 × 900).
  ASSERT_EQ(client.size(loupe), (std::pair{1440, 900}));
  client.click(loupe, 1237, 66);
  std::this_thread::sleep_for(300ms);  // the tab's form is built
  client.click(loupe, 1226, 204);
  for (char c : std::string("pier")) EXPECT_TRUE(client.press(loupe, static_cast<uint8_t>(c)));
  client.click(loupe, 1363, 872);
  EXPECT_TRUE(k.wait_until([&] { return tag("-XMP-dc:Description") == "pier"; }))
      << tag("-XMP-dc:Description");
  k.signal(SIGTERM);
  EXPECT_EQ(k.wait(), 0);
  EXPECT_EQ(tag("-XMP-dc:Title"), "Harbour");
}

// After an ingest to two folders (the transfer window showing its result), Ctrl+Q and SIGTERM
// each end the program with status 0, the exit steps run and settings.json is written. The
// Ingest window opens with --ingest on the folder source and destinations of the settings and is
// started by a click on "Start ingest".
TEST(Main, UnderX11QuitAndSigtermEndTheProgramAfterAnIngest) {
  Xvfb x;
  KORVEL_REQUIRE_XVFB(x);
  for (const bool by_key : {true, false}) {
    SCOPED_TRACE(by_key ? "Ctrl+Q" : "SIGTERM");
    test::TempDir home;
    fs::create_directories(home / "run");
    for (const char* name : {"A001.JPG", "A002.JPG"})
      home.write(std::string("CARD/DCIM/100TEST/") + name, std::string(5000, 'k'));
    fs::create_directories(home / "Primary");
    fs::create_directories(home / "Backup");
    home.write(".config/Korvel/settings.json",
               "{\"ingest\": {\"source_mode\": \"Folders\", \"last_folder_source\": \"" +
                   (home / "CARD").string() + "\", \"dest_primary\": \"" +
                   (home / "Primary").string() + "\", \"dest_backup\": \"" +
                   (home / "Backup").string() + "\"}}");
    Korvel k({"--ingest"}, x11_env(home.path(), x.display), log_of(home), home / "stderr.txt");
    XClient client(x.display);
    ASSERT_TRUE(client.ok());
    xcb_window_t ingest = 0;
    ASSERT_TRUE(k.wait_until([&] { return (ingest = client.mapped_window("Ingest")) != 0; }))
        << k.errors();
    // "Start ingest", the last button of the footer.
    const auto [width, height] = client.size(ingest);
    ASSERT_TRUE(k.wait_until([&] {
      client.click(ingest, width - 24 - 50, height - 32);
      std::this_thread::sleep_for(200ms);
      return test::read_file(log_of(home)).find("ingest done:") != std::string::npos;
    })) << test::read_file(log_of(home));
    for (const char* dest : {"Primary", "Backup"}) {
      size_t copies = 0;
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(home / dest, ec);
           !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->path().extension() == ".JPG") ++copies;
      EXPECT_EQ(copies, 2u) << dest;
    }
    const fs::path settings = home / ".config/Korvel/settings.json";
    fs::remove(settings);
    if (by_key) {
      xcb_window_t main = client.mapped_window("Korvel");
      ASSERT_NE(main, 0u);
      client.focus(main);
      EXPECT_TRUE(client.press(main, 'q', XCB_MOD_MASK_CONTROL));
    } else {
      k.signal(SIGTERM);
    }
    EXPECT_EQ(k.wait(), 0) << test::read_file(log_of(home));
    EXPECT_TRUE(fs::exists(settings)) << "the exit steps ran";
  }
}

// Ctrl+Q in the Ingest window, in the loupe and in Preferences, and the main window's close box
// while Preferences is open, each end the program with status 0 after its exit steps
// (settings.json written).
TEST(Main, UnderX11CtrlQFromEveryWindowAndTheCloseBoxEndTheProgram) {
  KORVEL_REQUIRE_TOOLS("convert");
  Xvfb x;
  KORVEL_REQUIRE_XVFB(x);
  for (const std::string how : {"Ingest", "loupe", "Preferences", "close box"}) {
    SCOPED_TRACE(how);
    test::TempDir home;
    ASSERT_NO_FATAL_FAILURE(make_shoot(home, {"IMG_0001.JPG"}, "600x400"));
    const fs::path folder = home / "Shoot";
    std::vector<std::string> args{"--open", folder.string()};
    if (how == "Ingest") args.push_back("--ingest");
    Korvel k(args, x11_env(home.path(), x.display), log_of(home), home / "stderr.txt");
    XClient client(x.display);
    ASSERT_TRUE(client.ok());
    xcb_window_t main = 0, target = 0;
    ASSERT_TRUE(k.wait_until([&] { return (main = client.mapped_window("Korvel")) != 0; }))
        << k.errors();
    ASSERT_TRUE(k.wait_for_log("opened as tab 1"));
    if (how == "Ingest") {
      ASSERT_TRUE(k.wait_until([&] { return (target = client.mapped_window("Ingest")) != 0; }));
    } else if (how == "loupe") {
      ASSERT_NE(target = open_loupe(k, client, main), 0u);
    } else {
      ASSERT_NE(target = open_preferences(k, client, main), 0u);
    }
    std::this_thread::sleep_for(300ms);  // the window has taken its focus and laid out
    const fs::path settings = home / ".config/Korvel/settings.json";
    fs::remove(settings);
    if (how == "close box") {
      client.close(main);
    } else {
      client.focus(target);
      EXPECT_TRUE(client.press(target, 'q', XCB_MOD_MASK_CONTROL));
    }
    EXPECT_EQ(k.wait(), 0) << test::read_file(log_of(home));
    EXPECT_TRUE(fs::exists(settings)) << "the exit steps ran";
  }
}

// "Show in File Manager" of a folder tab, with no file manager on the session bus, starts
// xdg-open (here a stand-in on PATH that stays as the file manager would). That program is the
// user's: it is still running after Korvel quits with Ctrl+Q and after Korvel is killed, while
// Korvel's ExifTool workers end with Korvel either way.
TEST(Main, UnderX11AProgramStartedForTheUserOutlivesKorvelAndItsWorkersDoNot) {
  KORVEL_REQUIRE_TOOLS("convert", "exiftool");
  Xvfb x;
  KORVEL_REQUIRE_XVFB(x);
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "SIGKILL" : "Ctrl+Q");
    test::TempDir home;
    ASSERT_NO_FATAL_FAILURE(make_shoot(home, {"IMG_0001.JPG"}, "600x400"));
    const fs::path folder = home / "Shoot";
    home.write("bin/xdg-open", "#!/bin/sh\necho $$ > \"$HOME/opener.pid\"\nexec sleep 60\n");
    fs::permissions(home / "bin/xdg-open", fs::perms::owner_all);
    auto env = x11_env(home.path(), x.display);
    env["PATH"] = (home / "bin").string() + ":" + env["PATH"];
    Korvel k({"--open", folder.string()}, env, log_of(home), home / "stderr.txt");
    XClient client(x.display);
    ASSERT_TRUE(client.ok());
    xcb_window_t main = 0;
    ASSERT_TRUE(k.wait_until([&] { return (main = client.mapped_window("Korvel")) != 0; }))
        << k.errors();
    ASSERT_TRUE(k.wait_for_log("opened as tab 1"));
    std::vector<pid_t> workers;
    ASSERT_TRUE(k.wait_until([&] { return !(workers = children_of(k.pid(), "exiftool")).empty(); }))
        << "ExifTool's workers";
    // The tab's info button, then the popup's "Show in File Manager".
    const fs::path pid_file = home / "opener.pid";
    ASSERT_TRUE(k.wait_until([&] {
      client.click(main, 348, 51);
      std::this_thread::sleep_for(300ms);
      client.click(main, 348, 145);
      for (int i = 0; i < 20 && !fs::exists(pid_file); ++i) std::this_thread::sleep_for(100ms);
      return fs::exists(pid_file) && !test::read_file(pid_file).empty();
    })) << test::read_file(log_of(home));
    const pid_t opener = std::stoi(test::read_file(pid_file));
    ASSERT_TRUE(alive(opener));
    if (killed) {
      k.signal(SIGKILL);
      EXPECT_EQ(k.wait(), -100 - SIGKILL);
    } else {
      client.focus(main);
      EXPECT_TRUE(client.press(main, 'q', XCB_MOD_MASK_CONTROL));
      EXPECT_EQ(k.wait(), 0) << test::read_file(log_of(home));
    }
    for (pid_t w : workers) {
      bool gone = false;
      for (int i = 0; i < 100 && !gone; ++i) {
        gone = !alive(w);
        if (!gone) std::this_thread::sleep_for(20ms);
      }
      EXPECT_TRUE(gone) << "ExifTool worker " << w;
    }
    std::this_thread::sleep_for(300ms);  // as long as a parent-death signal takes to arrive
    EXPECT_TRUE(alive(opener)) << "the user's program";
    ::kill(opener, SIGKILL);
  }
}

// The windows open without a single warning or error of the QML engine or the UI toolkit in
// korvel.log: the main window with a contact sheet, the Ingest window, Preferences and the loupe.
TEST(Main, UnderX11TheWindowsOpenWithoutAQmlWarning) {
  KORVEL_REQUIRE_TOOLS("convert");
  Xvfb x;
  KORVEL_REQUIRE_XVFB(x);
  test::TempDir home;
  ASSERT_NO_FATAL_FAILURE(make_shoot(home, {"IMG_0001.JPG", "IMG_0002.JPG"}, "600x400"));
  fs::permissions(home / "run", fs::perms::owner_all);  // as a session's runtime folder is
  const fs::path folder = home / "Shoot";
  Korvel k({"--ingest", "--open", folder.string()}, x11_env(home.path(), x.display), log_of(home),
           home / "stderr.txt");
  XClient client(x.display);
  ASSERT_TRUE(client.ok());
  xcb_window_t main = 0;
  ASSERT_TRUE(k.wait_until([&] { return (main = client.mapped_window("Korvel")) != 0; }))
      << k.errors();
  ASSERT_TRUE(k.wait_for_log("opened as tab 1"));
  ASSERT_TRUE(k.wait_until([&] { return client.mapped_window("Ingest") != 0; }));
  ASSERT_NE(open_preferences(k, client, main), 0u) << "Preferences";
  ASSERT_NE(open_loupe(k, client, main), 0u) << "the loupe";
  std::this_thread::sleep_for(500ms);  // the loupe's first picture and tabs are laid out
  k.signal(SIGTERM);
  EXPECT_EQ(k.wait(), 0);
  std::string text = test::read_file(log_of(home));
  std::vector<std::string> complaints;
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const bool toolkit = line.find(" korvel::qt: ") != std::string::npos;
    const bool serious = line.find(" warning ") != std::string::npos ||
                         line.find(" error ") != std::string::npos ||
                         line.find(" critical ") != std::string::npos;
    if ((toolkit && serious) || line.find("qrc:/") != std::string::npos) complaints.push_back(line);
  }
  EXPECT_TRUE(complaints.empty()) << fmt::format("{}", fmt::join(complaints, "\n"));
}
