/*
 * Checks the startup helpers on temporary folders and literal arguments, then counts the frames of
 * a real QML window. The migration tests lay out former and current folders, move them once and
 * compare both the result and the disk. The argument, settings and display tests go through tables
 * or single calls; those that read environment variables set them for the whole process and clear
 * or restore them afterwards. The last test needs the shared QML engine and a running event loop,
 * because its window draws only while events are pumped.
 */
#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickWindow>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/shell/startup.hpp"
#include "support/event_loop.hpp"
#include "support/quick_engine.hpp"
#include "support/temp_dir.hpp"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

using namespace korvel;
namespace fs = std::filesystem;

namespace {
// Builds the config, data and cache paths, in that order, without creating them, so a test decides
// which exist by writing files below them.
startup::Folders folders(const test::TempDir& home, const std::string& name) {
  return {home / (".config/" + name), home / (".local/share/" + name), home / (".cache/" + name)};
}
}  // namespace

TEST(Migration, MovesEachPairWhoseFormerExistsAndCurrentDoesNot) {
  test::TempDir home;
  auto former = folders(home, "Brisane"), current = folders(home, "Korvel");
  home.write(".config/Brisane/settings.json", "{}");
  home.write(".cache/Brisane/thumbs/x", "t");
  home.write(".local/share/Korvel/keep", "k");  // current data exists: that pair stays
  home.write(".local/share/Brisane/old", "o");
  // Config and cache have no current folder and move; data has one and stays. That makes two moves
  // and two messages, in the order of the pairs, with nothing reported for the data pair.
  auto m = startup::migrate_folders(former, current, "Brisane");
  ASSERT_EQ(m.moved.size(), 2u);
  EXPECT_EQ(m.moved[0].second, current.config);
  EXPECT_EQ(m.moved[1].second, current.cache);
  EXPECT_TRUE(fs::exists(current.config / "settings.json"));
  EXPECT_TRUE(fs::exists(current.cache / "thumbs/x"));
  EXPECT_TRUE(fs::exists(former.data / "old"));
  ASSERT_EQ(m.messages.size(), 2u);
  EXPECT_EQ(m.messages[0], "moved " + former.config.string() + " to " + current.config.string());
}

TEST(Migration, AFormerFileOrNothingMovesNothing) {
  test::TempDir home;
  auto former = folders(home, "Brisane"), current = folders(home, "Korvel");
  // The former config path exists here, but as a plain file, and the other two paths do not exist
  // at all.
  home.write(".config/Brisane", "not a folder");
  auto m = startup::migrate_folders(former, current, "Brisane");
  EXPECT_TRUE(m.moved.empty());
  EXPECT_TRUE(m.messages.empty());
  EXPECT_FALSE(fs::exists(current.config));
}

TEST(Migration, RemovesAnEmptyParentNamedAfterTheFormerProduct) {
  test::TempDir home;
  // All three former folders share one parent. Only config is written, so once it has moved the
  // parent holds nothing and can go.
  startup::Folders former{home / "Brisane/config", home / "Brisane/data", home / "Brisane/cache"};
  startup::Folders current{home / "Korvel/config", home / "Korvel/data", home / "Korvel/cache"};
  home.write("Brisane/config/settings.json", "{}");
  auto m = startup::migrate_folders(former, current, "Brisane");
  EXPECT_EQ(m.moved.size(), 1u);
  EXPECT_FALSE(fs::exists(home / "Brisane"));
}

TEST(Migration, RebasesPathsThatPointIntoAMovedFolder) {
  std::vector<std::pair<fs::path, fs::path>> moved{{"/h/.cache/Brisane", "/h/.cache/Korvel"}};
  EXPECT_EQ(startup::rebase("/h/.cache/Brisane/thumbs", moved),
            fs::path("/h/.cache/Korvel/thumbs"));
  // A doubled and a trailing slash still match, and the result has neither.
  EXPECT_EQ(startup::rebase("/h/.cache//Brisane/", moved), fs::path("/h/.cache/Korvel"));
  // The match is by whole path components: BrisaneX begins with the same letters but is another
  // folder, so there is nothing to rebase.
  EXPECT_EQ(startup::rebase("/h/.cache/BrisaneX/thumbs", moved), std::nullopt);
  EXPECT_EQ(startup::rebase("/elsewhere", moved), std::nullopt);
}

TEST(LogFile, PreviousRunsLogBecomesKorvel1) {
  test::TempDir data;
  data.write("logs/korvel.log", "run 1");
  data.write("logs/korvel.1.log", "run 0");
  // One older log is kept: "run 1" takes the place of "run 0" under korvel.1.log, and the returned
  // path is a fresh empty file.
  auto log = startup::prepare_log_file(data.path());
  ASSERT_TRUE(log);
  EXPECT_EQ(test::read_file(data / "logs/korvel.1.log"), "run 1");
  EXPECT_EQ(test::read_file(*log), "");
  // A plain file stands where the folder would be, so logs cannot be created below it and the call
  // returns nothing.
  data.write("blocked", "a file where the data folder should be");
  EXPECT_FALSE(startup::prepare_log_file(data / "blocked"));
}

TEST(Args, SwitchesCountOnlyAsWholeArguments) {
  // The value of --open is the argument after it. Given twice, the first one counts (/a and not
  // /b); given last, it has no value and open stays empty. Other case, a single dash or an "="
  // form sets nothing.
  struct Row {
    std::vector<std::string> args;
    bool gallery, about, ingest;
    std::optional<std::string> open;
  } rows[] = {
      {{}, false, false, false, std::nullopt},
      {{"--about"}, false, true, false, std::nullopt},
      {{"--open"}, false, false, false, std::nullopt},
      {{"--open", "/a", "--open", "/b", "--ingest"}, false, false, true, "/a"},
      {{"--gallery", "--about"}, true, true, false, std::nullopt},
      {{"--About", "-about", "--open=/x", "--ingest=1"}, false, false, false, std::nullopt},
  };
  for (const auto& r : rows) {
    auto a = startup::parse_args(r.args);
    EXPECT_EQ(a.gallery, r.gallery);
    EXPECT_EQ(a.about, r.about);
    EXPECT_EQ(a.ingest, r.ingest);
    EXPECT_EQ(a.open, r.open);
  }
}

TEST(Args, HelpVersionAndUnknownOptionsKeepTheToolkitsOwn) {
  using Kind = startup::Check::Kind;
  struct Case {
    std::vector<std::string> args;
    Kind kind;
    std::string argument;
  };
  // The rows fix the precedence. Help wins even after an unknown option, as in --version --nope
  // --help. An unknown option wins over --version, and the first unknown one is named. A word
  // taken as the value of --open is not looked at as an option.
  const Case cases[] = {
      {{}, Kind::Run, ""},
      {{"--ingest", "--about", "--gallery", "--open", "/a", "folder"}, Kind::Run, ""},
      {{"--open", "--help"}, Kind::Run, ""},  // a folder named like an option
      {{"-platform", "offscreen", "--platform", "xcb", "-style", "Basic"}, Kind::Run, ""},
      {{"-reverse", "--nograb", "-qmljsdebugger=port:1234"}, Kind::Run, ""},
      {{"--about", "--help"}, Kind::Help, "--help"},
      {{"--version"}, Kind::Version, ""},
      {{"--Gallery"}, Kind::Unknown, "--Gallery"},
      {{"--open=/a", "-x"}, Kind::Unknown, "--open=/a"},
      {{"-x", "--version"}, Kind::Unknown, "-x"},
      {{"--version", "--nope", "--help"}, Kind::Help, "--help"},
  };
  for (const auto& c : cases) {
    const auto got = startup::check_args(c.args);
    EXPECT_EQ(got.kind, c.kind) << (c.args.empty() ? "" : c.args.front());
    EXPECT_EQ(got.argument, c.argument);
  }
}

TEST(SettingsPath, OverrideSetAndNotEmptyWins) {
  startup::Folders korvel{"/h/.config/Korvel", "/h/.local/share/Korvel", "/h/.cache/Korvel"};
  // An empty override counts as unset, so the path comes from the config folder.
  setenv("KORVEL_CONFIG_DIR", "", 1);
  EXPECT_EQ(startup::settings_path(korvel), fs::path("/h/.config/Korvel/settings.json"));
  setenv("KORVEL_CONFIG_DIR", "/tmp/cfg", 1);
  // With the override set no folders are needed; without it and without folders there is no path
  // to give.
  EXPECT_EQ(startup::settings_path(std::nullopt), fs::path("/tmp/cfg/settings.json"));
  unsetenv("KORVEL_CONFIG_DIR");
  EXPECT_EQ(startup::settings_path(std::nullopt), std::nullopt);
}

TEST(Display, NeededUnlessASessionOrAChosenPlatformIsThere) {
  struct Row {
    const char* display;
    const char* wayland;
    const char* platform;
    std::vector<std::string> args;
    bool refused;
  } rows[] = {
      {nullptr, nullptr, nullptr, {}, true},
      {"", "", "", {}, true},  // empty values count as unset
      {":0", nullptr, nullptr, {}, false},
      {nullptr, "wayland-0", nullptr, {}, false},
      {nullptr, nullptr, "offscreen", {}, false},
      {nullptr, nullptr, nullptr, {"-platform", "offscreen"}, false},
      {nullptr, nullptr, nullptr, {"--platform", "offscreen"}, false},
      {nullptr, nullptr, nullptr, {"--open", "-platform"}, true},  // no value: no choice
  };
  // The order has to match the values array in the loop, as both are read with the same index.
  const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  std::vector<std::optional<std::string>> saved;
  // The rows overwrite variables of the whole process, which later tests with a window may need.
  // An unset variable is saved as nullopt, so it is unset again and not left empty.
  for (const char* n : names) {
    const char* v = std::getenv(n);
    saved.push_back(v ? std::optional<std::string>(v) : std::nullopt);
  }
  for (const auto& r : rows) {
    const char* values[] = {r.display, r.wayland, r.platform};
    // Each row sets or unsets all three, so no value is carried over from the row before.
    for (int i = 0; i < 3; ++i) {
      if (values[i]) {
        ::setenv(names[i], values[i], 1);
      } else {
        ::unsetenv(names[i]);
      }
    }
    auto why = startup::missing_display(r.args);
    EXPECT_EQ(why.has_value(), r.refused)
        << (r.display ? r.display : "-") << " " << (r.wayland ? r.wayland : "-") << " "
        << (r.platform ? r.platform : "-");
    if (why) {
      EXPECT_EQ(*why, startup::kNoDisplay);
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (saved[i]) {
      ::setenv(names[i], saved[i]->c_str(), 1);
    } else {
      ::unsetenv(names[i]);
    }
  }
}

// Running spinners turn at the steps of their one clock, 25 a second: a window with two of them
// draws at most once a step, not at the platform's 5 ms nor once for each spinner, whatever the
// machine's load (a loaded machine only draws less often). Once none is shown (hidden, or
// destroyed as a state icon's is when its job ends) the clock stops.
TEST(WindowUpdates, RunningSpinnersDrawOnceAStepOfTheirClock) {
  QQmlEngine& engine = test::quick_engine();  // started as the program starts
  QQmlComponent component(&engine);
  component.setData(R"(import QtQuick
import Korvel
Window {
    width: 100; height: 100; visible: true
    property alias shown: row.visible
    property alias made: loaded.active
    readonly property int turning: SpinnerClock.users
    Row { id: row; anchors.centerIn: parent; Spinner {} Loader { id: loaded; sourceComponent: Spinner {} } }
})",
                    QUrl());
  std::unique_ptr<QObject> made(component.create());
  auto* window = qobject_cast<QQuickWindow*>(made.get());
  ASSERT_TRUE(window) << component.errorString().toStdString();
  int frames = 0;
  QObject::connect(window, &QQuickWindow::afterRendering, [&frames] { ++frames; });
  // Waits for the first frame, so the time the window takes to appear is not part of the
  // measurement.
  test::pump_until([&] { return frames > 0; });
  ASSERT_GT(frames, 0) << "the window never drew";
  frames = 0;
  QElapsedTimer clock;
  clock.start();
  // The condition is never true, so events are pumped for the whole 1.5 seconds.
  test::pump_until([] { return false; }, 1500);
  const qint64 ms = clock.elapsed();
  EXPECT_GT(frames, 10) << "the spinners stopped turning";
  // A step lasts 40 ms. For 1,500 ms that is 37 steps and 2 spare frames, so at most 39; drawing
  // every 5 ms would give about 300. The measured time is used because a loaded machine may pump
  // for longer.
  EXPECT_LE(frames, ms / 40 + 2) << frames << " frames in " << ms << " ms";
  EXPECT_EQ(window->property("turning").toInt(), 2);

  // Unloading destroys the second spinner, which has to leave the clock's users; hiding the row
  // then takes the first one off without destroying it.
  window->setProperty("made", false);
  EXPECT_EQ(window->property("turning").toInt(), 1);
  window->setProperty("shown", false);
  EXPECT_EQ(window->property("turning").toInt(), 0);
  // Hiding may itself cause a last frame, so 200 ms pass before the count starts from zero.
  test::pump_until([] { return false; }, 200);
  frames = 0;
  test::pump_until([] { return false; }, 500);
  EXPECT_EQ(frames, 0) << "hidden spinners still turn";
}
