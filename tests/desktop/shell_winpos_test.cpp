#include <gtest/gtest.h>

#include <QGuiApplication>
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
