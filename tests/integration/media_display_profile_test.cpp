// The display profile from a real X server: a private Xvfb, whose root window gets an
// _ICC_PROFILE property the way colour daemons set it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "engine/media/color.hpp"
#include "engine/system/display_profile.hpp"

extern char** environ;

namespace korvel {
namespace {

// A private X server on a display number it picks itself (-displayfd), stopped at the end. It
// keeps its state between clients (-noreset), as a desktop session does.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 9);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::string prog = "Xvfb";
    std::vector<std::string> args{prog,       "-displayfd", "9", "-nolisten", "tcp",
                                  "-noreset", "-screen",    "0", "320x240x24"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawnp(&pid_, "Xvfb", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
      pid_ = -1;
      ::close(fds[0]);
      return;
    }
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

void set_root_property(const std::string& display, const std::string& bytes) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  static constexpr char name[] = "_ICC_PROFILE";
  auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
  ASSERT_NE(atom, nullptr);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_CARDINAL, 8,
                      static_cast<uint32_t>(bytes.size()), bytes.data());
  std::free(atom);
  xcb_flush(c);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // round trip
  xcb_disconnect(c);
}

TEST(DisplayProfile, ReadsTheRootWindowProfile) {
  Xvfb x;
  if (x.display().empty()) {
    const char* ci = std::getenv("CI");
    if (ci && std::string_view(ci) == "true") FAIL() << "Xvfb (package xvfb) did not start";
    GTEST_SKIP() << "Xvfb is not available";
  }
  const char* old = std::getenv("DISPLAY");
  const std::string saved = old ? old : "";
  ::setenv("DISPLAY", x.display().c_str(), 1);

  EXPECT_FALSE(system::x11_root_icc().has_value()) << "no profile set yet";

  auto icc = media::color::space_icc(media::color::Space::DisplayP3);
  ASSERT_TRUE(icc.has_value());
  set_root_property(x.display(), *icc);
  EXPECT_TRUE(system::x11_root_icc() == *icc);
  EXPECT_TRUE(media::color::display_icc() == *icc);

  ::unsetenv("DISPLAY");
  EXPECT_FALSE(system::x11_root_icc().has_value());
  if (old) ::setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
}  // namespace korvel
