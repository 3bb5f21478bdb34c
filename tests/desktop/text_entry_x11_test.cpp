// Text entered by a middle click (X11's primary selection) into TextField and TextArea: the Qt
// Quick Test tests/ui/x11/tst_middle_click_paste.qml run by the Qt Quick Test runner on the xcb
// platform of an X server of its own, since the offscreen platform has no primary selection.
#include <gtest/gtest.h>

#include <string>

#include "support/child_process.hpp"
#include "support/peers.hpp"
#include "support/xvfb.hpp"

namespace {

TEST(TextEntryX11, MiddleClickPastesThePrimarySelectionAsAnEdit) {
  korvel::test::Xvfb x;
  KORVEL_REQUIRE_XVFB(x);
  const std::string qml =
      (korvel::test::source_dir() / "tests" / "ui" / "x11" / "tst_middle_click_paste.qml").string();
  std::string printed;
  const int status =
      korvel::test::Child::run({KORVEL_QUICK_TEST, "-input", qml},
                               {.env = {{"DISPLAY", x.display},
                                        {"QT_QPA_PLATFORM", "xcb"},
                                        {"QT_QUICK_BACKEND", "software"},
                                        {"QML_IMPORT_PATH", korvel::test::build_dir().string()}},
                                .quiet_stderr = false},
                               {}, &printed);
  EXPECT_EQ(status, 0) << printed;
  // Every case ran: none failed, none skipped, and some passed.
  EXPECT_NE(printed.find(" passed, 0 failed, 0 skipped"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("Totals: 0 passed"), std::string::npos) << printed;
  EXPECT_NE(printed.find("PASS   : korvel_ui::MiddleClickPaste::test_middle_click_pastes_the_"
                         "selection(area)"),
            std::string::npos)
      << printed;
}

}  // namespace
