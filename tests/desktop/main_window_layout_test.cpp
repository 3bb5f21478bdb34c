// The main window's arrangement on the real QML view (offscreen), driven through AppWindow and
// CloudState as the controllers drive it: the frame's sizes, the banner, the favourites sidebar,
// the folder tab strip, the cloud pill, the empty state and the contact-sheet host.
#include <gtest/gtest.h>

#include <QtGui/QAccessible>
#include <QtGui/QWheelEvent>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest/QTest>

#include <cmath>
#include <string>
#include <vector>

#include "desktop/app/app_window.hpp"
#include "desktop/bridge/globals.hpp"
#include "desktop/bridge/theme.hpp"
#include "main_window_harness.hpp"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

using namespace korvel;
using test::find_item;
using test::in_window;

namespace {

bridge::TabInfo tab(const QString& title, int color, int id) {
  bridge::TabInfo t;
  t.title = title;
  t.path = QStringLiteral("/Volumes/Shoot/") + title;
  t.color = color;
  t.id = id;
  return t;
}

// `n` rows of `per_row` cells: photos, clips and recordings in turn, some with thumbnails.
QList<bridge::RowData> sheet_rows(int n, int per_row) {
  static const QColor tones[] = {QColor(0x7a, 0x8c, 0x6e), QColor(0x3d, 0x5a, 0x80),
                                 QColor(0xa0, 0x70, 0x5a), QColor(0x8a, 0x8f, 0x99)};
  QList<bridge::RowData> rows;
  for (int r = 0; r < n; ++r) {
    QList<bridge::CellData> cells;
    for (int i = 0; i < per_row; ++i) {
      const int index = r * per_row + i;
      bridge::CellData c;
      c.index = index;
      c.kind = index % 3;
      c.badge = c.kind == 0   ? QStringLiteral("JPG")
                : c.kind == 1 ? QStringLiteral("MP4")
                              : QStringLiteral("WAV");
      c.line1 = QStringLiteral("ITEM_%1.%2").arg(index, 4, 10, QLatin1Char('0')).arg(c.badge);
      c.line2 = QStringLiteral("2026-03-14  09:%1:00").arg(10 + index);
      c.rating = index % 6;
      c.label = index % 5;
      c.selected = index == 2;
      if (c.kind != 0) c.duration = QStringLiteral("00:0%1:15").arg(index % 10);
      if (c.kind == 2) {
        for (int k = 0; k < 64; ++k)
          c.peaks.append(0.2 + 0.8 * std::abs(std::sin(k * 0.4 + index)));
        c.has_peaks = true;
      } else if (index % 4 != 3) {
        QImage img(c.kind == 1 ? 320 : (index % 2 ? 200 : 300),
                   c.kind == 1 ? 180 : (index % 2 ? 300 : 200), QImage::Format_RGB32);
        img.fill(tones[index % 4]);
        c.thumbnail = img;
        c.has_thumbnail = true;
      }
      cells.append(c);
    }
    bridge::RowData row;
    row.cells = bridge::Nested<bridge::CellData>(std::move(cells));
    rows.append(row);
  }
  return rows;
}

QList<bridge::TabInfo> tabs(int n) {
  static const char* names[] = {"A001_cards", "Day 2", "Selects", "B-cam", "Sound", "Stills"};
  QList<bridge::TabInfo> out;
  for (int i = 0; i < n; ++i) out.append(tab(QString::fromUtf8(names[i % 6]), i % 6 + 1, i + 1));
  return out;
}

bridge::FavoriteInfo favorite(const QString& name) {
  bridge::FavoriteInfo f;
  f.name = name;
  f.path = QStringLiteral("/Volumes/") + name;
  return f;
}

// A shown main window at a given size, with the callbacks it raises recorded in order.
struct Shown {
  std::unique_ptr<app::AppWindow> api = app::AppWindow::create(test::engine());
  bridge::CloudState* cloud = test::global<bridge::CloudState>("CloudState");
  bridge::Theme* theme = test::global<bridge::Theme>("Theme");
  std::vector<std::string> calls;

  explicit Shown(QSize size = {1520, 900}) {
    EXPECT_TRUE(api);
    QQuickWindow* w = window();
    w->resize(size);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    auto note = [this](const char* what) { return [this, what] { calls.push_back(what); }; };
    auto note_i = [this](const char* what) {
      return [this, what](int i) {
        calls.push_back(what + std::string("(") + std::to_string(i) + ")");
      };
    };
    api->on_select_tab(note_i("select_tab"));
    api->on_close_tab(note_i("close_tab"));
    api->on_reveal_tab(note_i("reveal_tab"));
    api->on_open_favorite(note_i("open_favorite"));
    api->on_remove_favorite(note_i("remove_favorite"));
    api->on_add_favorite(note("add_favorite"));
    api->on_favorites_sort_changed([this] {
      calls.push_back("favorites_sort_changed, sort " + std::to_string(api->favorites_sort()));
    });
    QObject::connect(api.get(), &app::AppWindow::favorites_sort_written, api.get(), [this] {
      calls.push_back("favorites_sort_written, sort " + std::to_string(api->favorites_sort()));
    });
    QObject::connect(cloud, &bridge::CloudState::toggle_panel, api.get(),
                     [this] { calls.push_back("toggle_panel"); });
    settle();
  }
  ~Shown() {
    cloud->set_notice_shown(false);
    cloud->set_panel_open(false);
    theme->set_dark(false);
    window()->hide();
  }

  QQuickWindow* window() const { return api->window(); }
  // Lays the window out (a grab polishes every item first).
  void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    (void)window()->grabWindow();
  }
  QQuickItem* item(const char* name) const { return find_item(window(), name); }
  QRectF rect(const char* name) const {
    QQuickItem* i = item(name);
    EXPECT_NE(i, nullptr) << name;
    return i ? in_window(i) : QRectF();
  }
  QQuickItem* tab_item(int i) const { return item(("tab_" + std::to_string(i)).c_str()); }
  QQuickItem* part(QQuickItem* in, const char* name) const {
    QQuickItem* i = find_item(in, name);
    EXPECT_NE(i, nullptr) << name;
    return i;
  }
  void move_to(QQuickItem* i, QPointF at) {
    QTest::mouseMove(window(), i->mapToScene(at).toPoint());
    settle();
  }
  void click(QQuickItem* i, QPointF at) {
    const QPoint p = i->mapToScene(at).toPoint();
    QTest::mouseMove(window(), p);
    QTest::mouseClick(window(), Qt::LeftButton, {}, p);
    settle();
  }
  void click(QQuickItem* i) { click(i, QPointF(i->width() / 2, i->height() / 2)); }
  // Picks entry `index` of the sidebar's sort dropdown as the user does.
  void pick_sort(int index) {
    QQuickItem* d = item("sort");
    click(d, {10, 10});
    EXPECT_TRUE(QTest::qWaitFor([&] { return d->property("popup_open").toBool(); }));
    click(d, {20, 34 + 4 + 28.0 * index + 14});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !d->property("popup_open").toBool(); }));
  }
  void shot(const QString& name) { test::shot(window(), name); }
};

}  // namespace

TEST(MainWindowLayout, FrameSizesAtThePreferredAndTheMinimumSize) {
  struct Case {
    QSize size;
    double main_width;
  } cases[] = {{{1520, 900}, 1280}, {{800, 500}, 560}};
  for (const auto& c : cases) {
    Shown w(c.size);
    // More favourites than the sidebar can show: they run past its bottom, but the frame keeps
    // its sizes.
    QList<bridge::FavoriteInfo> many;
    for (int i = 0; i < 20; ++i) many.append(favorite(QStringLiteral("Card %1").arg(i)));
    w.api->set_favorites(many);
    w.settle();
    const QRectF content = w.rect("frame");
    const QRectF side = w.rect("sidebar"), main = w.rect("main_column");
    const QRectF bar = w.rect("tab_bar"), area = w.rect("content"), status = w.rect("status_bar");
    EXPECT_EQ(content.width(), c.size.width());
    EXPECT_EQ(side, QRectF(0, content.top(), 240, content.height() - 24)) << c.main_width;
    EXPECT_EQ(main, QRectF(240, content.top(), c.main_width, content.height() - 24));
    EXPECT_EQ(bar, QRectF(240, content.top(), c.main_width, 48));
    EXPECT_EQ(area, QRectF(240, content.top() + 48, c.main_width, content.height() - 72));
    EXPECT_EQ(status, QRectF(0, content.bottom() - 24, c.size.width(), 24));
    EXPECT_EQ(w.rect("empty_state"), area) << "the empty state fills the content area";
    EXPECT_EQ(w.item("sheet"), nullptr);
    EXPECT_EQ(w.item("banner"), nullptr);
    EXPECT_EQ(w.item("cloud_pill"), nullptr);
    EXPECT_EQ(w.item("cloud_panel"), nullptr);
  }
}

TEST(MainWindowLayout, FreshWindowShowsItsDefaults) {
  Shown w;
  EXPECT_EQ(find_item(w.item("sidebar"), "title")->property("text").toString(), "Favorites");
  EXPECT_EQ(w.item("sort")->property("current_value").toString(), "↑ Name");
  EXPECT_EQ(w.item("status_bar")->property("text").toString(), "No project open");
  QQuickItem* empty = w.item("empty_state");
  EXPECT_EQ(empty->property("title").toString(), "No project open");
  EXPECT_EQ(empty->property("message").toString(),
            "Ingest a card (File › Ingest…) or open a folder (File › Open Folder…).");
  EXPECT_EQ(w.item("tab_row")->childItems().size(), 1) << "only the repeater: no tabs";
  for (bool dark : {false, true}) {
    w.theme->set_dark(dark);
    EXPECT_EQ(w.window()->color(), w.theme->window());
    EXPECT_EQ(w.item("tab_bar")->property("color").value<QColor>(), w.theme->window());
    EXPECT_EQ(w.item("empty_state")->property("color").value<QColor>(), w.theme->canvas());
  }
  // The frame itself is not in the accessibility tree; the status text is, as text.
  QAccessibleInterface* status =
      QAccessible::queryAccessibleInterface(w.item("status_bar")->childItems().at(1));
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->role(), QAccessible::StaticText);
  EXPECT_EQ(status->text(QAccessible::Name), "No project open");
}

TEST(MainWindowLayout, BannerPushesTheBodyDownByItsWrappedHeight) {
  Shown w;
  const double top = w.rect("frame").top();
  // One line across 1520 px, two across 800.
  const QString text = QStringLiteral(
      "Metadata unavailable: exiftool not found (searched paths are in the log). In development, "
      "run scripts/fetch-exiftool, then start Korvel again to read capture dates.");
  w.api->set_banner_text(text);
  w.settle();
  QQuickItem* banner = w.item("banner");
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(banner->property("text").toString(), text);
  const QRectF wide = in_window(banner);
  EXPECT_EQ(banner->childItems().at(0)->property("lineCount").toInt(), 1);
  EXPECT_EQ(wide.topLeft(), QPointF(0, top));
  EXPECT_EQ(wide.width(), 1520);
  EXPECT_EQ(w.rect("sidebar").top(), wide.bottom());
  EXPECT_EQ(w.rect("tab_bar").top(), wide.bottom());
  EXPECT_EQ(w.rect("sidebar").bottom(), w.rect("status_bar").top());
  EXPECT_EQ(w.rect("status_bar").bottom(), w.rect("frame").bottom());

  // Narrower, the text wraps onto more lines: the banner grows and the body shrinks by as much.
  w.window()->resize(800, 900);
  w.settle();
  const QRectF narrow = in_window(banner);
  EXPECT_EQ(narrow.width(), 800);
  EXPECT_GT(narrow.height(), wide.height());
  auto* label = banner->childItems().at(0);
  EXPECT_EQ(label->property("lineCount").toInt(), 2);
  EXPECT_EQ(narrow.height(), label->height() + 16);
  EXPECT_EQ(w.rect("sidebar").top(), narrow.bottom());
  EXPECT_EQ(w.rect("sidebar").bottom(), w.rect("status_bar").top());

  // Blank text still shows it; "" removes it and gives its height back.
  w.api->set_banner_text(QStringLiteral("   "));
  w.settle();
  EXPECT_NE(w.item("banner"), nullptr);
  w.api->set_banner_text(QString());
  w.settle();
  EXPECT_EQ(w.item("banner"), nullptr);
  EXPECT_EQ(w.rect("sidebar").top(), top);
  EXPECT_EQ(w.rect("tab_bar").top(), top);
}

TEST(MainWindowLayout, SidebarFollowsTheWindowAndReportsThroughIt) {
  Shown w;
  QQuickItem* add = w.item("add");
  EXPECT_FALSE(w.item("sidebar")->property("can_add").toBool());
  w.click(add);
  EXPECT_TRUE(w.calls.empty()) << "the add button is disabled without an active tab";
  w.api->set_active_tab(0);
  EXPECT_TRUE(w.item("sidebar")->property("can_add").toBool());
  w.click(add);
  w.api->set_active_tab(-1);
  EXPECT_FALSE(w.item("sidebar")->property("can_add").toBool());

  w.api->set_favorites({favorite("Cards"), favorite("Day 3"), favorite("Selects")});
  w.settle();
  QQuickItem* column = w.item("header")->parentItem();
  std::vector<QQuickItem*> rows;
  for (QQuickItem* c : column->childItems()) {
    if (c->property("info").isValid()) rows.push_back(c);
  }
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(find_item(rows[1], "name")->property("text").toString(), "Day 3");
  w.click(rows[1], {60, 14});
  w.move_to(rows[2], {100, 14});
  w.click(find_item(rows[2], "remove"));
  EXPECT_EQ(w.calls,
            (std::vector<std::string>{"add_favorite", "open_favorite(1)", "remove_favorite(2)"}));
}

TEST(MainWindowLayout, SortPickIsWrittenBeforeItIsReported) {
  Shown w;
  w.pick_sort(1);
  EXPECT_EQ(w.calls, (std::vector<std::string>{"favorites_sort_written, sort 1",
                                               "favorites_sort_changed, sort 1"}));
  // Picking the current entry again reports it again, with nothing to write.
  w.calls.clear();
  w.pick_sort(1);
  EXPECT_EQ(w.calls, (std::vector<std::string>{"favorites_sort_changed, sort 1"}));
  // The controller may set the order too (a restored session): the dropdown follows, also
  // after a pick.
  w.api->set_favorites_sort(0);
  EXPECT_EQ(w.item("sort")->property("current_value").toString(), "↑ Name");
  w.api->set_favorites_sort(1);
  EXPECT_EQ(w.item("sort")->property("current_value").toString(), "↓ Name");
}

TEST(MainWindowLayout, TabsArePackedLeftWithTheirRowsAndTints) {
  Shown w;
  w.api->set_tabs(tabs(3));
  w.api->set_active_tab(1);
  w.settle();
  const QRectF bar = w.rect("tab_bar");
  double x = bar.left() + 12;
  for (int i = 0; i < 3; ++i) {
    QQuickItem* t = w.tab_item(i);
    ASSERT_NE(t, nullptr) << i;
    const QRectF r = in_window(t);
    EXPECT_EQ(r.left(), x) << i;
    EXPECT_EQ(r.top(), bar.top() + 8) << i;
    EXPECT_EQ(r.height(), 32) << i;
    EXPECT_EQ(r.width(), std::ceil(t->implicitWidth())) << i << ": at its preferred width";
    EXPECT_EQ(t->property("title").toString(), tabs(3)[i].title);
    EXPECT_EQ(t->property("path").toString(), tabs(3)[i].path);
    EXPECT_EQ(t->property("color_slot").toInt(), i + 1);
    EXPECT_EQ(t->property("active").toBool(), i == 1) << i;
    x = r.right() + 4;
  }
  EXPECT_EQ(w.tab_item(3), nullptr);
  // A changed row updates its tab in place; an active index past the rows marks none.
  QQuickItem* second = w.tab_item(1);
  auto rows = tabs(3);
  rows[1].title = QStringLiteral("Day 2 (Shoot)");
  w.api->set_tabs(rows);
  EXPECT_EQ(w.tab_item(1), second);
  EXPECT_EQ(second->property("title").toString(), "Day 2 (Shoot)");
  w.api->set_active_tab(7);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(w.tab_item(i)->property("active").toBool()) << i;
  w.api->set_tabs({});
  w.settle();
  EXPECT_EQ(w.tab_item(0), nullptr);
}

TEST(MainWindowLayout, TabClicksRaiseTheirCallbacksWithTheRowIndex) {
  Shown w;
  w.api->set_tabs(tabs(3));
  w.api->set_active_tab(0);
  w.settle();
  w.click(w.tab_item(1), {14, 16});
  w.click(w.tab_item(0), {30, 16});  // the active one too
  w.click(w.part(w.tab_item(1), "info"));
  EXPECT_EQ(w.calls, (std::vector<std::string>{"select_tab(1)", "select_tab(0)"}));
  QObject* popup = w.tab_item(1)->property("popup").value<QObject*>();
  ASSERT_NE(popup, nullptr) << "the info button opens the folder popup";
  QMetaObject::invokeMethod(popup, "close");
  w.settle();
  w.calls.clear();

  w.click(w.part(w.tab_item(0), "close"));
  EXPECT_EQ(w.calls, (std::vector<std::string>{"close_tab(0)"}));
  w.calls.clear();

  // "Show in File Manager" in the third tab's popup: reveal_tab(2) only, the popup closed.
  QQuickItem* third = w.tab_item(2);
  w.click(w.part(third, "info"));
  popup = third->property("popup").value<QObject*>();
  ASSERT_NE(popup, nullptr);
  QQuickItem* reveal = find_item(popup, "reveal");
  ASSERT_NE(reveal, nullptr);
  EXPECT_EQ(reveal->property("text").toString(), "Show in File Manager");
  EXPECT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }));
  w.click(reveal);
  EXPECT_EQ(w.calls, (std::vector<std::string>{"reveal_tab(2)"}));
  EXPECT_EQ(third->property("popup").value<QObject*>(), nullptr);
}

TEST(MainWindowLayout, PillSitsAtTheRightEndWithoutMovingTheTabs) {
  Shown w;
  w.api->set_tabs(tabs(2));
  w.settle();
  const QRectF first = in_window(w.tab_item(0)), second = in_window(w.tab_item(1));
  w.cloud->set_notice_tone(bridge::tone::Success);
  w.cloud->set_notice_title(QStringLiteral("Backing up to cloud"));
  w.cloud->set_notice_text(QStringLiteral("42%"));
  w.cloud->set_notice_shown(true);
  w.settle();
  QQuickItem* pill = w.item("cloud_pill");
  ASSERT_NE(pill, nullptr);
  const QRectF bar = w.rect("tab_bar"), p = in_window(pill);
  EXPECT_EQ(p.right(), bar.right() - 12);
  EXPECT_EQ(p.top(), bar.top() + 8);
  EXPECT_EQ(p.height(), 32);
  EXPECT_EQ(p.width(), std::ceil(pill->implicitWidth())) << "its own width, never stretched";
  EXPECT_EQ(in_window(w.tab_item(0)), first);
  EXPECT_EQ(in_window(w.tab_item(1)), second);
  w.click(pill);
  w.click(pill);
  EXPECT_EQ(w.calls, (std::vector<std::string>{"toggle_panel", "toggle_panel"}));
  // Empty texts: still there, at its minimum width.
  w.cloud->set_notice_title(QString());
  w.cloud->set_notice_text(QString());
  w.settle();
  EXPECT_EQ(in_window(pill).width(), 84);
  EXPECT_EQ(in_window(pill).right(), bar.right() - 12);
  w.cloud->set_notice_shown(false);
  w.settle();
  EXPECT_EQ(w.item("cloud_pill"), nullptr);
  // Without folders the pill stays in the bar above the empty state.
  w.api->set_tabs({});
  w.cloud->set_notice_shown(true);
  w.settle();
  EXPECT_NE(w.item("cloud_pill"), nullptr);
  EXPECT_NE(w.item("empty_state"), nullptr);
}

TEST(MainWindowLayout, TabsWiderThanTheBarAreClippedBeforeThePill) {
  Shown w({800, 500});
  w.cloud->set_notice_tone(bridge::tone::Accent);
  w.cloud->set_notice_title(QStringLiteral("Backing up to cloud"));
  w.cloud->set_notice_text(QStringLiteral("7%"));
  w.cloud->set_notice_shown(true);
  w.api->set_tabs(tabs(6));
  w.settle();
  const QRectF bar = w.rect("tab_bar"), p = w.rect("cloud_pill"), strip = w.rect("tab_strip");
  EXPECT_EQ(p.right(), bar.right() - 12) << "the pill stays whole at the right end";
  EXPECT_EQ(strip.left(), bar.left() + 12);
  EXPECT_EQ(strip.right(), p.left() - 4) << "the tabs end at the spacing before the pill";
  EXPECT_TRUE(w.item("tab_strip")->clip());
  EXPECT_GT(in_window(w.tab_item(5)).right(), p.right()) << "the tabs are not squeezed";
  // A click on the pill where a tab lies beneath it is the pill's.
  w.click(w.item("cloud_pill"), {20, 16});
  EXPECT_EQ(w.calls, (std::vector<std::string>{"toggle_panel"}));
  w.shot(QStringLiteral("main_tabs_clipped_light"));
}

// At the smallest width with the pill shown, every tab can be reached: the active tab is scrolled
// into view when it changes or opens, and the strip scrolls with the wheel and by dragging.
TEST(MainWindowLayout, TabsPastTheStripAreReachedByScrolling) {
  Shown w({800, 500});
  w.cloud->set_notice_tone(bridge::tone::Accent);
  w.cloud->set_notice_title(QStringLiteral("Backing up to cloud"));
  w.cloud->set_notice_text(QStringLiteral("7%"));
  w.cloud->set_notice_shown(true);
  w.api->set_tabs(tabs(4));
  w.api->set_active_tab(0);
  w.settle();
  const QRectF strip = w.rect("tab_strip");
  auto inside = [&](int i) {
    const QRectF t = in_window(w.tab_item(i));
    return t.left() >= strip.left() && t.right() <= strip.right();
  };
  auto flick = w.item("tab_flick");
  ASSERT_NE(flick, nullptr);
  ASSERT_FALSE(inside(3)) << "four tabs are wider than the strip at 800 px";
  // Makes tab `i` the active one and waits until the strip shows it whole.
  auto select = [&](int i) {
    w.api->set_active_tab(i);
    return QTest::qWaitFor([&] {
      w.settle();
      return inside(i);
    });
  };

  // Selecting the last tab scrolls it into view, whole; the first one back again.
  ASSERT_TRUE(select(3));
  ASSERT_TRUE(select(0));
  EXPECT_EQ(flick->property("contentX").toReal(), 0);

  // A newly opened tab that becomes the active one is scrolled into view.
  w.api->set_tabs(tabs(5));
  ASSERT_TRUE(select(4));

  // The wheel (either direction) scrolls sideways, up to the ends and no further.
  ASSERT_TRUE(select(0));
  const QPointF at = w.tab_item(0)->mapToScene({40, 16});
  auto wheel = [&](QPoint angle) {
    QWheelEvent e(at, w.window()->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w.window(), &e);
    w.settle();
  };
  for (int i = 0; i < 40; ++i) wheel({0, -120});
  EXPECT_TRUE(inside(4)) << "scrolled to the end";
  const qreal end = flick->property("contentX").toReal();
  EXPECT_GT(end, 0);
  wheel({120, 0});
  EXPECT_LT(flick->property("contentX").toReal(), end);
  for (int i = 0; i < 40; ++i) wheel({0, 120});
  EXPECT_EQ(flick->property("contentX").toReal(), 0);
  EXPECT_TRUE(inside(0));

  // Dragging the strip to the left brings the last tabs in; a click still selects a tab.
  const QPoint from = w.tab_item(1)->mapToScene({40, 16}).toPoint();
  QTest::mousePress(w.window(), Qt::LeftButton, {}, from);
  for (int dx = 10; dx <= 600; dx += 10) QTest::mouseMove(w.window(), from - QPoint(dx, 0), 5);
  QTest::mouseRelease(w.window(), Qt::LeftButton, {}, from - QPoint(600, 0));
  ASSERT_TRUE(QTest::qWaitFor([&] {
    w.settle();
    return !flick->property("moving").toBool();
  }));
  EXPECT_GT(flick->property("contentX").toReal(), 0);
  EXPECT_TRUE(w.calls.empty()) << "a drag selects nothing";
  w.click(w.tab_item(4), {30, 16});
  EXPECT_EQ(w.calls, (std::vector<std::string>{"select_tab(4)"}));
  w.shot(QStringLiteral("main_tabs_scrolled_light"));
}

TEST(MainWindowLayout, SheetHostLivesFromTheFirstTabToTheLastClose) {
  Shown w;
  EXPECT_EQ(w.item("sheet"), nullptr);
  w.api->set_tabs(tabs(1));
  w.api->set_active_tab(0);
  w.settle();
  QQuickItem* sheet = w.item("sheet");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(w.item("empty_state"), nullptr);
  EXPECT_EQ(in_window(sheet), w.rect("content"));
  EXPECT_NE(find_item(sheet, "toolbar"), nullptr) << "the contact sheet, not a placeholder";
  QPointer<QQuickItem> kept(sheet);
  w.api->set_tabs(tabs(2));
  w.api->set_active_tab(1);
  w.settle();
  EXPECT_EQ(w.item("sheet"), kept.data()) << "a second tab keeps the host";
  w.api->set_active_tab(0);
  w.api->set_tabs(tabs(1));
  w.settle();
  EXPECT_EQ(w.item("sheet"), kept.data()) << "switching and closing a tab keep it";
  w.api->set_tabs({});
  w.api->set_active_tab(-1);
  w.settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return kept.isNull(); })) << "the last close destroys it";
  EXPECT_NE(w.item("empty_state"), nullptr);
  EXPECT_EQ(w.item("sheet"), nullptr);
  w.api->set_tabs(tabs(1));
  w.settle();
  EXPECT_NE(w.item("sheet"), nullptr) << "the next first tab makes a new one";
}

// The host gives the sheet its place only; the sheet, once laid out there, tells SheetState its
// columns and visible rows by itself, and reads its rows from it.
TEST(MainWindowLayout, SheetInTheHostReportsItsColumnsAndRows) {
  Shown w;
  bridge::SheetState* state = test::global<bridge::SheetState>("SheetState");
  std::vector<int> layouts;
  std::vector<std::pair<int, int>> visible;
  QObject ctx;
  QObject::connect(state, &bridge::SheetState::layout_changed, &ctx,
                   [&](int n) { layouts.push_back(n); });
  QObject::connect(state, &bridge::SheetState::visible_rows, &ctx,
                   [&](int first, int last) { visible.emplace_back(first, last); });
  state->rows().replace_all(sheet_rows(3, 7));
  w.api->set_tabs(tabs(1));
  w.api->set_active_tab(0);
  w.settle();
  const QRectF area = w.rect("content");
  ASSERT_EQ(area.width(), 1280);
  // Visible width 1276: floor((1276 - 20) / 172) = 7 columns.
  EXPECT_EQ(layouts, std::vector<int>{7});
  EXPECT_EQ(state->columns(), 7);
  const double hv = area.height() - 48 - 4;
  const int last = static_cast<int>(std::ceil(static_cast<float>(hv / 242)));
  ASSERT_FALSE(visible.empty());
  EXPECT_EQ(visible.back(), std::make_pair(0, last));
  EXPECT_EQ(state->first_visible_row(), 0);
  EXPECT_EQ(state->last_visible_row(), last);
  QQuickItem* cell = find_item(find_item(w.item("sheet"), "row_2"), "cell_6");
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(in_window(cell).topLeft(),
            area.topLeft() + QPointF(2 + 16 + 6 * 172, 48 + 2 + 2 * 242 + 6));
  // Narrower: the column count follows at once.
  const size_t before = layouts.size();
  w.window()->resize(1000, 900);
  w.settle();
  EXPECT_EQ(layouts.size(), before + 1);
  EXPECT_EQ(layouts.back(), 4) << "main column 760: floor((756 - 20) / 172)";
  state->rows().replace_all({});
  w.api->set_tabs({});
  w.api->set_active_tab(-1);
  w.settle();
}

// At the smallest window the contact sheet is 560 px wide: its toolbar wraps to two rows and
// every control lies inside the sheet, the rating and label filters included.
TEST(MainWindowLayout, SheetToolbarControlsStayInsideTheSmallestWindow) {
  Shown w({800, 500});
  w.api->set_tabs(tabs(1));
  w.api->set_active_tab(0);
  w.settle();
  const QRectF sheet = w.rect("sheet");
  ASSERT_EQ(sheet.width(), 560);
  QQuickItem* bar = find_item(w.item("sheet"), "toolbar");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->height(), 88);
  for (const char* name : {"sort", "reverse", "type_filter", "rating_filter", "label_filter",
                           "size_slider", "loupe", "delete"}) {
    QQuickItem* control = find_item(bar, name);
    ASSERT_NE(control, nullptr) << name;
    const QRectF r = in_window(control);
    EXPECT_TRUE(sheet.contains(r))
        << name << " at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
  }
  EXPECT_EQ(in_window(find_item(w.item("sheet"), "grid")).top(), sheet.top() + 88);
  w.shot(QStringLiteral("main_sheet_narrow_light"));
  w.api->set_tabs({});
  w.api->set_active_tab(-1);
  w.settle();
}

TEST(MainWindowLayout, CloudPanelFloatsOverTheMainColumn) {
  Shown w;
  w.api->set_tabs(tabs(1));
  w.settle();
  const QRectF area = w.rect("content");
  w.cloud->set_panel_open(true);
  w.settle();
  const QRectF main = w.rect("main_column");
  EXPECT_EQ(w.rect("cloud_panel"),
            QRectF(main.right() - 380, main.top() + 48, 380, main.height() - 48));
  EXPECT_EQ(w.rect("content"), area) << "nothing else moves";
  w.cloud->set_panel_open(false);
  w.settle();
  EXPECT_EQ(w.item("cloud_panel"), nullptr);

  // A main column of 1000 × 700 (the frame's top is the drawn menu bar's height).
  const double top = w.rect("frame").top();
  w.window()->resize(240 + 1000, static_cast<int>(top) + 700 + 24);
  w.cloud->set_panel_open(true);
  w.settle();
  const QRectF column = w.rect("main_column");
  ASSERT_EQ(column.size(), QSizeF(1000, 700));
  EXPECT_EQ(w.rect("cloud_panel").translated(-column.topLeft()), QRectF(620, 48, 380, 652));
  EXPECT_EQ(w.rect("panel"), w.rect("cloud_panel"));
  w.cloud->set_panel_open(false);
}

// The open panel over a folder tab with a scripted state, in both appearances (saved with
// KORVEL_UI_SHOTS): uploading with rows of every state, and paused with the failed list.
TEST(MainWindowLayout, CloudPanelScreenshots) {
  Shown w;
  w.api->set_tabs(tabs(2));
  w.api->set_active_tab(0);
  auto row = [](const char* name, const char* size, const char* status, int state, double progress,
                int kind, const char* detail = "", bool active = false) {
    bridge::UploadRow r;
    r.name = QString::fromUtf8(name);
    r.size = QString::fromUtf8(size);
    r.status = QString::fromUtf8(status);
    r.state = state;
    r.progress = progress;
    r.kind = kind;
    r.detail = QString::fromUtf8(detail);
    r.active = active;
    r.id = state + 1;
    return r;
  };
  bridge::CloudState& c = *w.cloud;
  for (bool dark : {false, true}) {
    const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    w.theme->set_dark(dark);
    c.set_notice_tone(bridge::tone::Accent);
    c.set_notice_title(QStringLiteral("Backing up to cloud"));
    c.set_notice_text(QStringLiteral("42%"));
    c.set_notice_shown(true);
    c.set_accounts_text(QStringLiteral("Amazon S3 · footage / day 2"));
    c.set_status(QStringLiteral("Uploading"));
    c.set_status_detail(QStringLiteral("48 MB/s"));
    c.set_status_tone(bridge::tone::Accent);
    c.set_explanation(QStringLiteral(
        "Each file is checked against its checksum before it is marked as uploaded."));
    c.set_progress_text(QStringLiteral("12 of 40 files · 18.4 GB of 43.6 GB"));
    c.set_time_left(QStringLiteral("about 9 min left"));
    c.set_progress(0.42);
    c.set_has_jobs(true);
    c.set_counters({QStringLiteral("Remaining 28"), QStringLiteral("Failed 1"),
                    QStringLiteral("Uploaded 12")});
    c.set_shown_list(0);
    c.set_can_cancel(true);
    c.set_can_retry(true);
    c.set_can_pause(true);
    c.set_paused(false);
    c.rows().replace_all(
        {row("A001C003_230915_R2C4.MP4", "3.1 GB", "Uploading 42%", 1, 0.42, 1, "", true),
         row("ZOOM0001_Tr1.WAV", "212 MB", "Paused at 17%", 2, 0.17, 2),
         row("_QRT8984.ARW", "25 MB", "Failed", 3, 0, 0,
             "The file can't be read: Input/output error"),
         row("_QRT8985.ARW", "25 MB", "Waiting", 0, 0, 0, "account disconnected"),
         row("A001C004_230915_R2C4.MP4", "2.8 GB", "Waiting", 0, 0, 1)});
    c.set_panel_open(true);
    w.settle();
    w.shot("cloud_panel_uploading_" + scheme);

    c.set_status(QStringLiteral("Paused"));
    c.set_status_detail(QStringLiteral("since 14:05"));
    c.set_status_tone(bridge::tone::Warning);
    c.set_explanation(QStringLiteral("Paused with Pause. Resume to upload the remaining files."));
    c.set_time_left(QStringLiteral("28 files left"));
    c.set_paused(true);
    c.set_can_pause(false);
    c.set_shown_list(1);
    c.rows().replace_all({});
    c.set_empty_text(QStringLiteral("No failed uploads."));
    w.settle();
    w.shot("cloud_panel_paused_empty_" + scheme);
    c.set_panel_open(false);
    c.rows().replace_all({});
  }
}

// Renderings to look at (saved with KORVEL_UI_SHOTS): no tabs, one tab, three tinted tabs with
// one active and its folder popup, the banner and the pill, in both appearances.
TEST(MainWindowLayout, Screenshots) {
  Shown w;
  for (bool dark : {false, true}) {
    const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    w.theme->set_dark(dark);
    w.api->set_tabs({});
    w.api->set_active_tab(-1);
    w.api->set_favorites({});
    w.api->set_banner_text(QString());
    w.cloud->set_notice_shown(false);
    w.settle();
    w.shot("main_empty_" + scheme);
    w.api->set_favorites({favorite("Cards"), favorite("Day 3"), favorite("Selects")});
    w.api->set_tabs(tabs(1));
    w.api->set_active_tab(0);
    w.api->set_status_text(QStringLiteral("1 item"));
    w.settle();
    w.shot("main_one_tab_" + scheme);
    w.api->set_tabs(tabs(3));
    w.api->set_active_tab(1);
    w.settle();
    w.shot("main_three_tabs_" + scheme);
    w.click(w.part(w.tab_item(2), "info"));
    w.shot("main_folder_popup_" + scheme);
    QMetaObject::invokeMethod(w.tab_item(2)->property("popup").value<QObject*>(), "close");
    w.settle();
    w.api->set_banner_text(QStringLiteral(
        "Metadata unavailable: exiftool not found (searched paths are in the log). In "
        "development, run scripts/fetch-exiftool."));
    w.cloud->set_notice_tone(bridge::tone::Accent);
    w.cloud->set_notice_title(QStringLiteral("Backing up to cloud"));
    w.cloud->set_notice_text(QStringLiteral("42%"));
    w.cloud->set_notice_shown(true);
    w.settle();
    w.shot("main_banner_pill_" + scheme);
    w.cloud->set_notice_tone(bridge::tone::Danger);
    w.cloud->set_notice_title(QStringLiteral("Cloud backup failed"));
    w.cloud->set_notice_text(QStringLiteral("3 files"));
    w.move_to(w.tab_item(2), {40, 16});
    w.shot("main_pill_failed_hover_" + scheme);
    w.move_to(w.item("status_bar"), {600, 12});
    w.cloud->set_notice_shown(false);
    w.api->set_banner_text(QString());
    bridge::SheetState* state = test::global<bridge::SheetState>("SheetState");
    state->set_sort_options({QStringLiteral("Capture time"), QStringLiteral("Filename"),
                             QStringLiteral("File size"), QStringLiteral("Rating")});
    state->set_type_counts({21, 7, 7, 7});
    state->rows().replace_all(sheet_rows(3, 7));
    w.settle();
    w.shot("main_sheet_" + scheme);
    state->rows().replace_all({});
    state->set_loading(true);
    w.settle();
    w.shot("main_sheet_loading_" + scheme);
    state->set_loading(false);
  }
}
