#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "desktop/shell/winpos.hpp"
#include "support/quick_engine.hpp"

using namespace korvel;

namespace {
void app() {
  test::quick_engine();
}
}  // namespace

TEST(Winpos, CenteredRoundsTowardZero) {
  struct Row {
    winpos::Rect main;
    int w, h, x, y;
  } rows[] = {
      {{100, 50, 800, 600}, 400, 300, 300, 200},
      {{0, 0, 805, 600}, 800, 605, 2, -2},       // odd differences: 5 gives 2, -5 gives -2
      {{100, 100, 400, 300}, 600, 300, 0, 100},  // wider than the main window
  };
  for (const auto& r : rows) {
    auto got = winpos::centered(r.main, r.w, r.h);
    EXPECT_EQ(got.x, r.x);
    EXPECT_EQ(got.y, r.y);
  }
}

TEST(Winpos, PlacedStaysInsideTheScreen) {
  struct Row {
    winpos::Rect main;
    int w, h;
    winpos::Rect screen;
    int x, y;
  } rows[] = {
      // A main window at its minimum in the top-left corner: Preferences and Ingest would start
      // at (-120, -140) and (-240, -170).
      {{0, 0, 800, 500}, 1040, 780, {0, 0, 1920, 1200}, 0, 0},
      {{0, 0, 800, 500}, 1280, 840, {0, 0, 1920, 1200}, 0, 0},
      // The same under a 28-px top panel, and on a second screen to the right.
      {{0, 28, 800, 500}, 1280, 840, {0, 28, 1920, 1172}, 0, 28},
      {{1920, 0, 800, 500}, 1040, 780, {1920, 0, 1920, 1200}, 1920, 0},
      // In the bottom-right corner the window is pushed back left and up.
      {{1120, 700, 800, 500}, 1040, 780, {0, 0, 1920, 1200}, 880, 420},
      // Room enough: the centred place stands.
      {{400, 300, 800, 600}, 600, 400, {0, 0, 1920, 1200}, 500, 400},
      // Larger than the screen: its top-left corner, on each axis separately.
      {{0, 0, 800, 500}, 2000, 400, {0, 0, 1920, 1200}, 0, 50},
      {{500, 500, 800, 500}, 600, 1300, {0, 0, 1920, 1200}, 600, 0},
  };
  for (const auto& r : rows) {
    auto got = winpos::placed(r.main, r.w, r.h, r.screen);
    EXPECT_EQ(got.x, r.x) << r.main.x << "," << r.main.y << " " << r.w << "x" << r.h;
    EXPECT_EQ(got.y, r.y) << r.main.x << "," << r.main.y << " " << r.w << "x" << r.h;
    EXPECT_EQ(got.width, r.w);
    EXPECT_EQ(got.height, r.h);
  }
}

TEST(Winpos, CenterClampsToTheMainWindowsScreen) {
  app();
  QWindow main, other, huge;
  const QRect avail = main.screen()->availableGeometry();
  ASSERT_GE(avail.width(), 400);
  ASSERT_GE(avail.height(), 300);
  // A small main window in the screen's top-left corner, a larger window over it.
  main.setGeometry(avail.x(), avail.y(), 200, 100);
  winpos::set_main(&main);
  other.resize(400, 300);
  ASSERT_TRUE(winpos::center(&other));
  EXPECT_EQ(other.position(), avail.topLeft());
  // The same in the bottom-right corner.
  main.setGeometry(avail.right() - 199, avail.bottom() - 99, 200, 100);
  ASSERT_TRUE(winpos::center(&other));
  EXPECT_EQ(other.position(), QPoint(avail.right() - 399, avail.bottom() - 299));
  // Larger than the screen: at its top-left corner.
  huge.resize(avail.width() + 300, avail.height() + 200);
  ASSERT_TRUE(winpos::center(&huge));
  EXPECT_EQ(huge.position(), avail.topLeft());
  winpos::set_main(nullptr);
}

TEST(Winpos, CenterNeedsASizeAndARecordedMainWindow) {
  app();
  QWindow main, other;
  other.resize(200, 100);
  EXPECT_FALSE(winpos::center(&other));  // nothing recorded yet
  main.setGeometry(100, 100, 800, 600);
  winpos::set_main(&main);
  QWindow sizeless;
  sizeless.resize(0, 0);
  EXPECT_FALSE(winpos::center(&sizeless));
  ASSERT_TRUE(winpos::center(&other));
  EXPECT_EQ(other.position(), QPoint(400, 350));
  {
    auto* gone = new QWindow;
    gone->resize(10, 10);
    winpos::set_main(gone);
    delete gone;
  }
  EXPECT_FALSE(winpos::center(&other));
}
