// The real korvel program driven over the accessibility bus as a screen reader drives it: each
// case runs tests/support/access_bus.py (pyatspi, AT-SPI's own calls) inside a D-Bus session of
// its own (dbus-run-session, which also brings up the accessibility bus) on a private X server,
// with a private home folder; the script starts korvel, plays the case and says PASSED or why
// it failed. Pointer clicks and typing are real X events (xdotool). Every wait in the script is
// on what it asserts, with a deadline, so load slows a case and never fails it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/peers.hpp"
#include "support/scratch_mount.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

namespace fs = std::filesystem;

namespace {

struct Case {
  const char* name;
  bool photos;  // korvel opens a folder of three photos
  // The photos' folder is seen read-only (a read-only bind mount), and red.jpg has a sidecar
  // with a caption, its writer and a headline.
  bool read_only = false;
};

class AccessBus : public testing::TestWithParam<Case> {};

bool tool_runs(const std::vector<std::string>& argv) {
  return korvel::test::Child::run(argv, {.env = {}, .quiet_stderr = true}) == 0;
}

TEST_P(AccessBus, Case) {
  const Case& c = GetParam();
  if (!tool_runs(
          {"/usr/bin/python3", "-c",
           "import gi; gi.require_version('Atspi', '2.0'); from gi.repository import Atspi"}))
    KORVEL_PEER_MISSING("AT-SPI for the system's Python (python3-pyatspi) is not installed");
  if (!tool_runs({"dbus-run-session", "--", "true"}))
    KORVEL_PEER_MISSING("dbus-run-session (package dbus) does not run");
  if (!fs::exists("/usr/libexec/at-spi-bus-launcher"))
    KORVEL_PEER_MISSING("the accessibility bus (package at-spi2-core) is not installed");
  if (!fs::exists("/usr/bin/xdotool")) KORVEL_PEER_MISSING("xdotool is not installed");
  korvel::test::Xvfb x;
  KORVEL_REQUIRE_XVFB(x);

  korvel::test::TempDir home;
  const fs::path runtime = home / "run";
  fs::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);
  std::optional<korvel::test::ReadOnlyBind> seen_read_only;
  std::vector<std::string> argv{
      "dbus-run-session", "--", "/usr/bin/python3",
      (korvel::test::source_dir() / "tests/support/access_bus.py").string(), c.name};
  if (c.photos) {
    const fs::path photos = home / "photos";
    fs::create_directories(photos);
    for (const char* colour : {"red", "green", "blue"}) {
      ASSERT_EQ(
          korvel::test::Child::run({"convert", "-size", "640x480", std::string("xc:") + colour,
                                    (photos / (std::string(colour) + ".jpg")).string()},
                                   {.env = {}, .quiet_stderr = false}),
          0);
    }
    if (c.read_only) {
      ASSERT_EQ(korvel::test::Child::run(
                    {"exiftool", "-q", "-XMP-dc:Description=Pier at dawn",
                     "-XMP-photoshop:CaptionWriter=Ana Ruiz",
                     "-XMP-photoshop:Headline=Harbour wall", (photos / "red.xmp").string()},
                    {.env = {}, .quiet_stderr = false}),
                0);
      seen_read_only.emplace(photos);
      KORVEL_REQUIRE_MOUNT(*seen_read_only);
      argv.insert(argv.end(), {"--open", seen_read_only->path().string()});
    } else {
      argv.insert(argv.end(), {"--open", photos.string()});
    }
  }
  std::string printed;
  const int status =
      korvel::test::Child::run(argv,
                               {.env = {{"DISPLAY", x.display},
                                        {"HOME", home.path().string()},
                                        {"XDG_RUNTIME_DIR", runtime.string()},
                                        {"XDG_CONFIG_HOME", (home / ".config").string()},
                                        {"XDG_DATA_HOME", (home / ".local/share").string()},
                                        {"XDG_CACHE_HOME", (home / ".cache").string()},
                                        {"KORVEL_BINARY", KORVEL_BINARY}},
                                .quiet_stderr = false},
                               {}, &printed);
  EXPECT_EQ(status, 0) << printed;
  EXPECT_NE(printed.find(std::string("PASSED ") + c.name), std::string::npos) << printed;
}

INSTANTIATE_TEST_SUITE_P(
    Korvel, AccessBus,
    testing::Values(Case{"card_names", false}, Case{"tab_reaches_fields", false},
                    Case{"typing_is_echoed", false}, Case{"account_sheet", false},
                    Case{"licences_search", false}, Case{"rated_cell", true},
                    Case{"save_menu", true}, Case{"extents_where_drawn", true},
                    Case{"disabled_field_read", false}, Case{"disabled_template_fields", true},
                    Case{"read_only_sidecar", true, true}, Case{"secret_placeholder", false},
                    Case{"tab_goes_round", false}, Case{"tab_leaves_description", true},
                    Case{"typed_over_selection", false}, Case{"select_all_told", false}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
