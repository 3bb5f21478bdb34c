// The loupe window's interface and frame on the real QML view (offscreen): defaults, callbacks
// without handlers, the status line, navigation, keys, region boxes and the filmstrip's range.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <tuple>
#include <vector>

#include "desktop/app/loupe_window.hpp"
#include "desktop/bridge/theme.hpp"
#include "main_window_harness.hpp"

// Drives LoupeWindow from both sides: tests set state and register handlers through the C++
// interface, then read the QML view's properties and item boxes, or click and type into the window
// and check what the handlers and signal spies recorded. Loupe owns one window per test on the
// shared engine, and cells builds filmstrip entries. Tests that send input or compare pixel boxes
// call Loupe::show first, since positions only hold once the window has its final size; the
// property checks also run on a window that was never shown. The on_go handlers only record the
// index, so a click does not move the current file unless the test sets it.
Q_IMPORT_QML_PLUGIN(KorvelPlugin)

using namespace korvel;

namespace {

using test::engine;
using test::find_item;
using test::in_window;

// The window lives exactly as long as this struct, so pointers from win() and item() must not
// outlive it. item() gives null for a name that is not in the view at that moment, which tests use
// to check that a control is absent; check that before asking box() for the same name.
struct Loupe {
  std::unique_ptr<app::LoupeWindow> api = app::LoupeWindow::create(engine());
  QQuickWindow* win() const { return api->window(); }
  QVariant view(const char* name) const { return win()->property(name); }
  QQuickItem* item(const char* name) const { return find_item(win(), name); }
  QRectF box(const char* name) const { return in_window(item(name)); }
  void show(int w, int h) {
    win()->resize(w, h);
    win()->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(win()));
    // Exposure alone does not prove that the resize has arrived. Without this wait, boxes read
    // right after show() could still belong to the 1440 × 900 default.
    EXPECT_TRUE(QTest::qWaitFor([&] { return win()->width() == w && win()->height() == h; }));
  }
};

// Both ends are included: cells(0, 8) gives nine cells, F0.JPG to F8.JPG, each carrying its own
// index in the whole list.
QList<bridge::CellData> cells(int first, int last) {
  QList<bridge::CellData> out;
  for (int i = first; i <= last; ++i) {
    bridge::CellData c;
    c.index = i;
    c.line1 = QStringLiteral("F%1.JPG").arg(i);
    out.append(c);
  }
  return out;
}

}  // namespace

TEST(LoupeWindow, DefaultsAndCallbacksWithoutHandlers) {
  Loupe l;
  ASSERT_TRUE(l.api);
  auto& a = *l.api;
  EXPECT_EQ(a.file_count(), 0);
  EXPECT_EQ(a.current_index(), 0);
  EXPECT_EQ(a.kind(), 0);
  EXPECT_EQ(a.wave_span(), 1);
  EXPECT_EQ(a.wave_width(), 1000);
  EXPECT_EQ(a.side_tab(), 0);
  EXPECT_EQ(a.zoom_step(), 3);
  EXPECT_EQ(a.zoom(), 1);
  EXPECT_EQ(a.zoom_cx(), 0.5);
  EXPECT_EQ(a.speed_index(), 1);
  EXPECT_TRUE(a.audio_on());
  EXPECT_DOUBLE_EQ(a.volume(), 0.8);
  EXPECT_EQ(a.wave_aspect(), 10);
  EXPECT_TRUE(a.playback_open() && a.waveform_open() && a.tracks_open() && a.zoom_open() &&
              a.clip_open());
  EXPECT_EQ(a.speed_choices(), QStringList({"½×", "1×", "2×", "4×"}));
  EXPECT_EQ(a.zoom_levels().size(), 10);
  // Step 9 is the last of the ten levels, while the default step 3 is the level 1, or 100 %.
  a.set_zoom_step(9);
  EXPECT_EQ(a.zoom(), 7);
  EXPECT_EQ(l.win()->title(), "");
  EXPECT_EQ(l.win()->minimumSize(), QSize(900, 560));
  EXPECT_EQ(l.win()->size(), QSize(1440, 900));
  a.set_file_name("A001.JPG");
  EXPECT_EQ(l.win()->title(), "A001.JPG");

  // Before the controller is wired: keys are not used, a field keeps what was typed.
  EXPECT_FALSE(a.key("left", false, false));
  EXPECT_EQ(a.meta_keep(2, "Ann"), "Ann");
  EXPECT_FALSE(a.meta_chip_typing(1, "a,b"));
  // From here the handler's return value replaces the typed text, instead of the text coming back
  // unchanged.
  a.on_meta_keep([](int, const QString& t) { return t.toUpper(); });
  EXPECT_EQ(a.meta_keep(2, "Ann"), "ANN");
}

TEST(LoupeWindow, StatusLine) {
  Loupe l;
  auto& a = *l.api;
  struct Case {
    int kind, media_w, media_h, frame_w, frame_h, index, count;
    QString clip_info, expect;
  };
  // Indexes count from 0 and the text from 1, so index 2 of 12 reads "3 of 12". Parts with no
  // value drop out along with their separator. The third row has a frame size that must not
  // appear: for kind 1 the clip info stands in its place.
  const std::vector<Case> cases = {
      {0, 0, 0, 0, 0, 2, 12, "", "3 of 12"},
      {1, 0, 0, 0, 0, 0, 3, "", "1 of 3"},
      {1, 0, 0, 1920, 1080, 1, 10, "A · B", "A · B · 2 of 10"},
      {2, 0, 0, 0, 0, 0, 1, "48 kHz", "48 kHz · 1 of 1"},
  };
  for (const auto& c : cases) {
    a.set_kind(c.kind);
    a.set_media_w(c.media_w);
    a.set_media_h(c.media_h);
    a.set_frame_w(c.frame_w);
    a.set_frame_h(c.frame_h);
    a.set_current_index(c.index);
    a.set_file_count(c.count);
    a.set_clip_info(c.clip_info);
    EXPECT_EQ(l.view("status_text").toString(), c.expect) << c.expect.toStdString();
  }
  // A photo: metadata size wins over the preview's, with the fit percentage.
  a.set_kind(0);
  // The loop's last row left "48 kHz" here and a media size of 0 × 0, so the photo checks start
  // with the preview size as the only one known.
  a.set_clip_info("");
  a.set_frame_w(1500);
  a.set_frame_h(1000);
  a.set_current_index(4);
  a.set_file_count(120);
  // Read back from the view so that the next check covers only the wording; the exact percentage
  // is worked out further down.
  const int pct = l.view("zoom_percent").toInt();
  EXPECT_GT(pct, 0);
  EXPECT_EQ(l.view("status_text").toString(),
            QStringLiteral("1500 × 1000 · %1% · 5 of 120").arg(pct));
  // The preview stays at 1500 × 1000. Measured against it, the same 925.5 px would be about 62 %,
  // so 15 shows that the metadata width is the divisor.
  a.set_media_w(6000);
  a.set_media_h(4000);
  // Stage 1039 × 649: fit width min(1007, 617 × 1.5) = 925.5 → 925.5 / 6000 = 15.4 %.
  EXPECT_EQ(l.view("zoom_percent").toInt(), 15);
  EXPECT_EQ(l.view("status_text").toString(), "6000 × 4000 · 15% · 5 of 120");
  // Zoomed in, the percentage comes from the zoom step instead of the fit: the default step 3
  // gives 100.
  a.set_zoomed(true);
  EXPECT_EQ(l.view("zoom_percent").toInt(), 100);
}

TEST(LoupeWindow, PreviousAndNext) {
  Loupe l;
  auto& a = *l.api;
  std::vector<int> went;
  a.on_go([&](int p) { went.push_back(p); });
  struct Case {
    int index, count;
    bool prev, next;
  };
  // The order matters: the last case leaves index 2 of 5 with both buttons enabled, and the clicks
  // below rely on it.
  for (const Case c : {Case{0, 5, false, true}, Case{4, 5, true, false}, Case{0, 1, false, false},
                       Case{2, 5, true, true}}) {
    a.set_file_count(c.count);
    a.set_current_index(c.index);
    EXPECT_EQ(l.item("previous")->isEnabled(), c.prev) << c.index << "/" << c.count;
    EXPECT_EQ(l.item("next")->isEnabled(), c.next) << c.index << "/" << c.count;
  }
  l.show(1440, 900);
  QTest::mouseClick(l.win(), Qt::LeftButton, {}, l.box("next").center().toPoint());
  QTest::mouseClick(l.win(), Qt::LeftButton, {}, l.box("previous").center().toPoint());
  // Both clicks count from index 2, giving 3 and then 1, because the handler does not change the
  // current index.
  EXPECT_EQ(went, (std::vector<int>{3, 1}));
  // Clicking a button must not take the focus away from the key handler, or the keyboard shortcuts
  // would stop after the first click.
  EXPECT_TRUE(l.item("key_handler")->hasActiveFocus());
}

TEST(LoupeWindow, LongTitleIsElidedBeforeTheButtons) {
  Loupe l;
  auto& a = *l.api;
  l.show(900, 560);
  // At the minimum width of 900 px, 120 wide letters cannot fit, so the title has to be cut and
  // the subtitle gives up all its width.
  a.set_file_name("A001_C002_" + QString(120, QLatin1Char('W')) + ".MOV");
  a.set_file_count(3);
  const QRectF title = l.box("title");
  EXPECT_LE(title.right(), l.box("previous").left() - 24);
  EXPECT_TRUE(l.item("title")->property("truncated").toBool());
  EXPECT_EQ(l.box("subtitle").width(), 0);
  a.set_file_name("A001.JPG");
  EXPECT_FALSE(l.item("title")->property("truncated").toBool());
  EXPECT_EQ(l.box("subtitle").left(), l.box("title").right() + 12);
}

TEST(LoupeWindow, KeysCarryControlAndShift) {
  Loupe l;
  auto& a = *l.api;
  l.show(1440, 900);
  std::vector<std::tuple<QString, bool, bool>> got;
  bool used = true;
  a.on_key([&](const QString& n, bool ctrl, bool shift) {
    got.emplace_back(n, ctrl, shift);
    return used;
  });
  QTest::keyClick(l.win(), Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClick(l.win(), Qt::Key_Left, Qt::ControlModifier);
  QTest::keyClick(l.win(), Qt::Key_3, Qt::ControlModifier);
  QTest::keyClick(l.win(), Qt::Key_Escape);
  QTest::keyClick(l.win(), Qt::Key_Space);
  QTest::keyClick(l.win(), Qt::Key_J);
  // Up has no name of its own here, yet it still reaches the handler, with an empty string.
  QTest::keyClick(l.win(), Qt::Key_Up);
  using T = std::tuple<QString, bool, bool>;
  EXPECT_EQ(got,
            (std::vector<T>{T{"right", false, true}, T{"left", true, false}, T{"3", true, false},
                            T{"escape", false, false}, T{"space", false, false},
                            T{"j", false, false}, T{"", false, false}}));
}

TEST(LoupeWindow, ShowTabAlwaysReports) {
  Loupe l;
  auto& a = *l.api;
  // The second click picks the tab that is already open. A signal sent only on a change of value
  // would give a count of 1, so the 2 below proves that each click reports.
  QSignalSpy tabs(&a, &app::LoupeWindow::side_tab_changed);
  l.show(1440, 900);
  QTest::mouseClick(l.win(), Qt::LeftButton, {}, l.box("side_tab_2").center().toPoint());
  QTest::mouseClick(l.win(), Qt::LeftButton, {}, l.box("side_tab_2").center().toPoint());
  ASSERT_EQ(tabs.size(), 2);
  EXPECT_EQ(tabs.at(1).at(0).toInt(), 2);
  EXPECT_EQ(a.side_tab(), 2);
  double sum = 0;
  for (const char* n : {"side_tab_0", "side_tab_1", "side_tab_2"}) sum += l.box(n).width();
  // The three tabs together fill the 400 px side column; the tolerance allows for fractional
  // widths.
  EXPECT_NEAR(sum, 400, 0.5);
}

TEST(LoupeWindow, RegionBoxes) {
  struct Case {
    int w, h, kind;
    bool list;
    QRectF stage;
  };
  // The stage is what the other regions leave. For 1440 × 900 and kind 0, the height is 900 − 44 −
  // 206 (strip) − 1 = 649 and the width 1440 − 400 − 1 = 1039. Kind 1 takes another 84 for the
  // transport bar, giving 565, and the list strip, 108 instead of 206, gives 98 back, making 663.
  // In the smallest window, 560 − 44 − 206 − 1 − 132 = 177.
  for (const Case c :
       {Case{1440, 900, 0, false, {0, 44, 1039, 649}},
        Case{1440, 900, 1, false, {0, 44, 1039, 565}}, Case{1440, 900, 1, true, {0, 44, 1039, 663}},
        // At the smallest width the transport bar takes two lines (132 px).
        Case{900, 560, 1, false, {0, 44, 499, 177}}}) {
    Loupe l;  // a fresh window for each size: the view settles its size when first shown
    auto& a = *l.api;
    l.show(c.w, c.h);
    a.set_kind(c.kind);
    a.set_strip_list(c.list);
    EXPECT_EQ(l.box("stage"), c.stage) << c.w << " kind " << c.kind << " list " << c.list;
    EXPECT_EQ(l.box("side_column"), QRectF(c.w - 400, 44, 400, c.h - 44));
    EXPECT_EQ(l.box("strip_section").height(), c.list ? 108 : 206);
    // Each window starts at kind 0, so the bar is only ever created here, never removed, and no
    // wait for a deferred deletion is needed.
    EXPECT_EQ(l.item("transport_bar") != nullptr, c.kind != 0);
  }
}

TEST(LoupeWindow, FilmstripRangeAndReveal) {
  {
    // An empty list reports (0, −1) at creation; the spy is made from the first signal on.
    Loupe l;
    EXPECT_EQ(l.view("strip_first").toInt(), 0);
    EXPECT_EQ(l.view("strip_last").toInt(), -1);
    EXPECT_EQ(l.view("strip_content_w").toDouble(), 24);
  }
  Loupe l;
  auto& a = *l.api;
  std::vector<std::pair<int, int>> ranges;
  a.on_strip_visible([&](int f, int t) { ranges.emplace_back(f, t); });
  l.show(1250, 900);  // strip viewport 800 px wide
  ASSERT_EQ(l.view("strip_view_w").toDouble(), 800);
  a.set_file_count(40);
  // Only nine of the 40 files get cell data; the ranges below still run past them, because they
  // follow the file count.
  a.set_strip_cells(cells(0, 8));
  EXPECT_EQ(l.view("strip_first").toInt(), 0);
  // Cells start at 12 + 158 × index, so cell 4 starts at 644 and cell 5 at 802, just outside the
  // 800 px viewport.
  EXPECT_EQ(l.view("strip_last").toInt(), 4);
  ASSERT_NE(l.item("strip_cell_3"), nullptr);
  EXPECT_EQ(l.item("strip_cell_3")->x(), 3 * 158 + 12);
  a.set_current_index(20);
  // Scrolls just far enough to bring cell 20 in at the right: the view now spans 2534 to 3334 and
  // the cell starts at 3172. Cell 21 starts at 3330 and still counts as visible, as does 15, whose
  // 158 px slot ends at 2540.
  EXPECT_EQ(l.view("scroll_x").toDouble(), -2534);
  EXPECT_EQ(ranges.back(), std::make_pair(15, 21));
  a.set_current_index(3);
  // Going back, the cell comes in at the left instead: cell 3 starts at 486, and 12 px of margin
  // before it gives 474.
  EXPECT_EQ(l.view("scroll_x").toDouble(), -474);
  std::vector<int> went;
  a.on_go([&](int p) { went.push_back(p); });
  QTest::mouseClick(l.win(), Qt::LeftButton, {}, l.box("strip_cell_4").center().toPoint());
  EXPECT_EQ(went, std::vector<int>{4});
}

TEST(LoupeWindow, ZoomControlOpensAtTheCurrentStepThenSteps) {
  Loupe l;
  auto& a = *l.api;
  QSignalSpy changed(&a, &app::LoupeWindow::zoom_changed);
  l.show(1440, 900);
  EXPECT_EQ(l.item("zoom_control"), nullptr) << "hidden before the preview size is known";
  a.set_frame_w(1500);
  a.set_frame_h(1000);
  a.set_media_w(6000);
  ASSERT_NE(l.item("zoom_control"), nullptr);
  // The control sits 16 px inside the stage's top right corner: 120 px wide plus the margin makes
  // 136, and the stage starts at y = 44.
  EXPECT_EQ(l.box("zoom_control"), QRectF(1039 - 136, 44 + 16, 120, 28));
  auto click = [&](const char* name) {
    QTest::mouseClick(l.win(), Qt::LeftButton, {}, l.box(name).center().toPoint());
  };
  // The first click only switches from fit to the current step, so the step stays at 3. The second
  // one moves on to the next level, 200 %.
  click("zoom_plus");
  EXPECT_TRUE(a.zoomed());
  EXPECT_EQ(a.zoom_step(), 3);
  EXPECT_EQ(l.view("zoom_percent").toInt(), 100);
  click("zoom_plus");
  EXPECT_EQ(l.view("zoom_percent").toInt(), 200);
  a.set_zoom_step(0);
  click("zoom_minus");
  EXPECT_EQ(a.zoom_step(), 0);
  // Three signals for three clicks: the set_zoom_step(0) call in between is not counted.
  EXPECT_EQ(changed.size(), 3) << "a click at the end of the list still reports";
  EXPECT_TRUE(l.item("key_handler")->hasActiveFocus());
  a.set_kind(2);
  // The Loader deletes its item later, in the event loop.
  EXPECT_TRUE(QTest::qWaitFor([&] { return l.item("zoom_control") == nullptr; }))
      << "no zoom for a recording";
  // Past the last of the ten levels, the zoom reads 0 instead of staying at the last level.
  a.set_zoom_step(12);
  EXPECT_EQ(a.zoom(), 0);
}

TEST(LoupeWindow, Shots) {
  for (const bool dark : {true, false}) {
    // The theme object is shared through the engine and is not restored, so it stays light after
    // this test.
    bridge::Theme* theme = test::global<bridge::Theme>("Theme");
    theme->set_dark(dark);
    Loupe l;
    auto& a = *l.api;
    QImage photo(1500, 1000, QImage::Format_RGB32);
    photo.fill(QColor(90, 120, 160));
    a.set_file_count(12);
    a.set_file_name("A001_C002.JPG");
    a.set_preview(photo);
    a.set_frame_w(1500);
    a.set_frame_h(1000);
    a.set_media_w(6000);
    a.set_media_h(4000);
    a.set_current_index(2);
    a.set_strip_cells(cells(0, 8));
    l.show(1440, 900);
    test::shot(l.win(), dark ? "loupe_photo_dark" : "loupe_photo_light");
    // The same window is switched while on screen, so the second picture also depends on the photo
    // state set above, such as the preview and the file name.
    a.set_kind(1);
    a.set_strip_list(true);
    test::shot(l.win(), dark ? "loupe_clip_list_dark" : "loupe_clip_list_light");
  }
}
