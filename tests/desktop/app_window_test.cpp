// The main window's interface, menus and shortcuts, on the real QML view (offscreen).
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include "desktop/app/app_window.hpp"
#include "desktop/bridge/globals.hpp"
#include "desktop/bridge/theme.hpp"
#include "desktop/shell/app_icon.hpp"
#include "main_window_harness.hpp"
#include "support/offered_actions.hpp"

// A statically linked plugin is dropped by the linker unless something refers to it. The macro
// makes that reference and has to stand at global scope, outside the namespaces below.
Q_IMPORT_QML_PLUGIN(KorvelPlugin)

using namespace korvel;

namespace {

using test::engine;
using test::find;
using test::global;
using test::in_window;

// Each test builds a window of its own, while SheetState, CloudState and Theme are fetched through
// global<>() and do not belong to it. A test that changes them therefore either puts the value
// back or sets what it needs first.
struct Window {
  std::unique_ptr<app::AppWindow> api = app::AppWindow::create(engine());
  // Finds any named object below the window, so it serves for menus and the menu bar as well as
  // for actions. The result is null when nothing has that name.
  QObject* action(const char* name) { return find(api->window(), name); }
  // Dereferences the lookup at once, so the name must exist in the QML view.
  bool enabled(const char* name) { return action(name)->property("enabled").toBool(); }
};

}  // namespace

// Checks the window before any tab or callback is set: icon, title, sizes, status text, and the
// empty-state view standing where a project would be.
TEST(AppWindow, AttributesAndFreshState) {
  Window w;
  // Everything below goes through the pointer, so a failed creation has to end the test here.
  ASSERT_TRUE(w.api);
  QQuickWindow* win = w.api->window();
  // The application icon, installed at start, is every window's icon.
  ASSERT_TRUE(app_icon::install());
  EXPECT_TRUE(win->icon().availableSizes().contains(QSize(256, 256)));
  const QImage icon = win->icon().pixmap(QSize(256, 256)).toImage();
  EXPECT_TRUE(icon.hasAlphaChannel());
  // The corner is fully transparent and a point well inside the 256-pixel square fully opaque, so
  // an icon that lost its alpha channel, or came out blank, fails one of the two.
  EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(icon.pixel(100, 128)), 255);
  // A QWindow without an icon of its own reports the application's, so a bare window created after
  // the install is enough to check this.
  QWindow later;
  EXPECT_FALSE(later.icon().isNull()) << "a window made later gets it too";
  EXPECT_EQ(win->title(), "Korvel");
  EXPECT_EQ(win->width(), 1520);
  EXPECT_EQ(win->height(), 900);
  EXPECT_EQ(win->minimumSize(), QSize(800, 500));
  EXPECT_EQ(w.api->status_text(), "No project open");
  EXPECT_NE(find(win, "empty_state"), nullptr);
  // The banner is absent, not just empty, until it has a text. That is why it is looked up again
  // after the text is set.
  EXPECT_EQ(find(win, "banner"), nullptr);
  w.api->set_banner_text("Metadata unavailable");
  EXPECT_NE(find(win, "banner"), nullptr);
}

// Walks the conditions one at a time: no tab, a tab with nothing selected, a selection, then a
// current item that is not a photo. Delete needs both a tab and a selection; the rotations need
// the current item to be a photo.
TEST(AppWindow, MenuItemsFollowTheOpenTabAndTheSheet) {
  Window w;
  auto* sheet = global<bridge::SheetState>("SheetState");
  ASSERT_NE(sheet, nullptr);
  const char* need_tab[] = {"menu_close_tab",      "menu_select_all", "menu_deselect_all",
                            "menu_export_resolve", "menu_show_all",   "menu_show_selected",
                            "menu_show_unselected"};
  const char* always[] = {"menu_ingest",   "menu_open_folder", "menu_quit", "menu_thumbnail_text",
                          "menu_settings", "menu_cloud",       "menu_about"};
  // No tab has been activated yet, so the first group must be off and the second on.
  for (auto* n : need_tab) EXPECT_FALSE(w.enabled(n)) << n;
  for (auto* n : always) EXPECT_TRUE(w.enabled(n)) << n;
  EXPECT_FALSE(w.enabled("menu_delete"));
  EXPECT_FALSE(w.enabled("menu_rotate_left"));

  // Zero is a real tab index. A condition that took it for false would leave the whole group
  // disabled.
  w.api->set_active_tab(0);
  for (auto* n : need_tab) EXPECT_TRUE(w.enabled(n)) << n;
  EXPECT_FALSE(w.enabled("menu_delete"));  // nothing selected
  sheet->set_selected_count(2);
  EXPECT_TRUE(w.enabled("menu_delete"));
  // The tab stays open and two items stay selected, so only the kind of the current item can
  // switch the rotation off here.
  sheet->set_current_is_photo(false);
  EXPECT_FALSE(w.enabled("menu_rotate_right"));
  sheet->set_current_is_photo(true);
  EXPECT_TRUE(w.enabled("menu_rotate_right"));
  // The menu text follows the caption held in SheetState, with no new window or menu needed.
  sheet->set_delete_caption("Move to Trash");
  EXPECT_EQ(w.action("menu_delete")->property("text").toString(), "Move to Trash");
  // The count lives in the global state, so it goes back to zero for the tests that follow.
  sheet->set_selected_count(0);
}

// Triggers the actions directly, without opening a menu or pressing a key, and checks the argument
// each callback gets and the state or signal that follows.
TEST(AppWindow, MenuActionsRaiseTheirCallbacks) {
  Window w;
  // The index is what the close callback must hand back: 3 goes in here and {3} is expected below.
  w.api->set_active_tab(3);
  std::vector<int> pages, closed;
  w.api->on_open_preferences([&](int p) { pages.push_back(p); });
  w.api->on_close_tab([&](int i) { closed.push_back(i); });
  QMetaObject::invokeMethod(w.action("menu_settings"), "trigger");
  QMetaObject::invokeMethod(w.action("menu_thumbnail_text"), "trigger");
  QMetaObject::invokeMethod(w.action("menu_close_tab"), "trigger");
  // Both entries share one callback and differ only in the page passed: -1 from the settings
  // entry, 5 from the thumbnail text entry, in the order they were triggered.
  EXPECT_EQ(pages, (std::vector<int>{-1, 5}));
  EXPECT_EQ(closed, (std::vector<int>{3}));

  // A later installation replaces the earlier handler.
  int first = 0, second = 0;
  w.api->on_open_about([&] { ++first; });
  w.api->on_open_about([&] { ++second; });
  QMetaObject::invokeMethod(w.action("menu_about"), "trigger");
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);

  auto* sheet = global<bridge::SheetState>("SheetState");
  // A spy records only what is emitted after its construction, so it is made before the trigger.
  QSignalSpy changed(sheet, &bridge::SheetState::view_changed);
  QMetaObject::invokeMethod(w.action("menu_show_selected"), "trigger");
  EXPECT_EQ(changed.count(), 1);
  // The filter exists as a number and as three flags. After one trigger the number is 1, exactly
  // one flag is set, and the check marks in the menu agree with them.
  EXPECT_EQ(sheet->selection_filter(), 1);
  EXPECT_TRUE(sheet->selection_filter_selected());
  EXPECT_FALSE(sheet->selection_filter_all());
  EXPECT_FALSE(sheet->selection_filter_unselected());
  EXPECT_TRUE(w.action("menu_show_selected")->property("checked").toBool());
  EXPECT_FALSE(w.action("menu_show_all")->property("checked").toBool());

  auto* cloud = global<bridge::CloudState>("CloudState");
  QSignalSpy toggled(cloud, &bridge::CloudState::toggle_panel);
  EXPECT_EQ(w.action("menu_cloud")->property("text").toString(), "Show Cloud Backup");
  QMetaObject::invokeMethod(w.action("menu_cloud"), "trigger");
  EXPECT_EQ(toggled.count(), 1);
  EXPECT_FALSE(cloud->panel_open());  // only the controller flips it
  // Stands in for the controller, which is not part of this test; the menu text must then change
  // from Show to Hide.
  cloud->set_panel_open(true);
  EXPECT_EQ(w.action("menu_cloud")->property("text").toString(), "Hide Cloud Backup");
  cloud->set_panel_open(false);
}

// Counts the calls, since a key sequence bound in two places could run its handler twice or, being
// ambiguous, not at all.
TEST(AppWindow, ShortcutsRaiseTheirCallbackOnce) {
  Window w;
  int ingest = 0, open = 0, quit = 0;
  std::vector<int> prefs;
  w.api->on_open_ingest([&] { ++ingest; });
  w.api->on_open_folder([&] { ++open; });
  w.api->on_open_preferences([&](int p) { prefs.push_back(p); });
  w.api->on_quit([&] { ++quit; });
  QQuickWindow* win = w.api->window();
  win->show();
  // Key events for shortcuts are matched against the active window, so it is shown, activated and
  // exposed before the first key.
  win->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
  QTest::keyClick(win, Qt::Key_I, Qt::ControlModifier);
  QTest::keyClick(win, Qt::Key_O, Qt::ControlModifier);
  QTest::keyClick(win, Qt::Key_Comma, Qt::ControlModifier);
  QTest::keyClick(win, Qt::Key_Q, Qt::ControlModifier);  // the Quit role's shortcut on Linux
  EXPECT_EQ(ingest, 1);
  EXPECT_EQ(open, 1);
  // The shortcut passes -1, the same argument as the settings entry of the menu.
  EXPECT_EQ(prefs, (std::vector<int>{-1}));
  EXPECT_EQ(quit, 1);
  win->hide();
}

namespace {

// The drawn menus of the menu bar, opened one after the other in a shown window.
struct Menus {
  Window w;
  // In the order of the bar: entry i names the menu under the bar's item i. The accessibility test
  // below relies on this when it pairs the two, so a new menu must be inserted at its place.
  static constexpr const char* kNames[] = {"menubar_file",        "menubar_edit", "menubar_image",
                                           "menubar_audio_video", "menubar_view", "menubar_tools",
                                           "menubar_window",      "menubar_help"};
  // An ASSERT macro returns from the function and cannot be used in a constructor, hence EXPECT
  // for the exposure.
  Menus() {
    w.api->window()->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.api->window()));
  }
  ~Menus() { w.api->window()->hide(); }
  QObject* menu(const char* name) { return w.action(name); }
  // Waits for "opened", which turns true only after the enter transition has finished, so that
  // callers measure items at rest.
  QQuickItem* open(const char* name) {
    QObject* m = menu(name);
    QMetaObject::invokeMethod(m, "open");
    EXPECT_TRUE(QTest::qWaitFor([&] { return m->property("opened").toBool(); }));
    return m->property("contentItem").value<QQuickItem*>();
  }
  // Waits on "visible" instead of "opened": the latter is already false while the exit transition
  // runs, when the menu is still on screen.
  void close(const char* name) {
    QObject* m = menu(name);
    QMetaObject::invokeMethod(m, "close");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m->property("visible").toBool(); }));
  }
  // Goes through the meta-object, as the test has no C++ header for the menu type. Separators are
  // included, and a null from itemAt stays in the list, so positions match the menu and callers
  // check for null.
  static QList<QQuickItem*> items(QObject* menu) {
    QList<QQuickItem*> out;
    const int n = menu->property("count").toInt();
    for (int i = 0; i < n; ++i) {
      QQuickItem* item = nullptr;
      QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
      out.push_back(item);
    }
    return out;
  }
  // The title of the item with `title`, or nullptr.
  static QQuickItem* item_titled(QObject* menu, const QString& title) {
    // Exact match, first hit wins. An item without a text property reads as an empty string and so
    // cannot match a real title.
    for (auto* item : items(menu)) {
      if (item && item->property("text").toString() == title) return item;
    }
    return nullptr;
  }
  // The placeholder keeps a missing label apart from an empty one: the rows below that expect ""
  // still require the label to exist.
  static std::string shortcut_of(QQuickItem* item) {
    QObject* label = find(item, "shortcut");
    return label ? label->property("text").toString().toStdString() : "(no shortcut label)";
  }
  void shot(const QString& name) { test::shot(w.api->window(), name); }
};

}  // namespace

TEST(AppWindow, MenusShowTheirShortcutsAtTheRight) {
  Menus m;
  struct Row {
    const char* menu;
    const char* item;
    const char* shortcut;
  } rows[] = {
      {"menubar_file", "Ingest…", "Ctrl+I"},   {"menubar_file", "Open Folder…", "Ctrl+O"},
      {"menubar_file", "Close Tab", ""},       {"menubar_file", "Quit", "Ctrl+Q"},
      {"menubar_tools", "Options…", "Ctrl+,"}, {"menubar_view", "Show All", ""},
  };
  for (const auto& r : rows) {
    m.open(r.menu);
    QQuickItem* item = Menus::item_titled(m.menu(r.menu), r.item);
    ASSERT_NE(item, nullptr) << r.item;
    EXPECT_EQ(Menus::shortcut_of(item), r.shortcut) << r.item;
    // An entry without a shortcut has nothing to place, so only its empty text is checked.
    if (*r.shortcut) {
      auto* title = qobject_cast<QQuickItem*>(find(item, "title"));
      auto* keys = qobject_cast<QQuickItem*>(find(item, "shortcut"));
      ASSERT_TRUE(title && keys);
      // All three rectangles are taken in window coordinates, as the items have different parents
      // and their own positions could not be compared.
      const QRectF t = in_window(title), k = in_window(keys), row = in_window(item);
      EXPECT_GT(k.left(), t.right()) << r.item << ": the shortcut stands right of the title";
      EXPECT_LE(k.right(), row.right()) << r.item;
      // With a row ending at 200, the keys must end after 176 and no later than 200.
      EXPECT_GT(k.right(), row.right() - 24) << r.item << ": at the right edge";
    }
    // Several rows share the File menu, so it has to be closed before the next round opens it
    // again.
    m.close(r.menu);
  }
}

// Compares the width each item got with the width it asks for, in every menu, then checks the
// opposite bound on the Help menu.
TEST(AppWindow, EachMenuIsAsWideAsItsWidestItem) {
  Menus m;
  auto* sheet = global<bridge::SheetState>("SheetState");
  // A longer title given later widens its menu as well.
  sheet->set_delete_caption("Move to Trash and forget the selected clips");
  for (const char* name : Menus::kNames) {
    m.open(name);
    QObject* menu = m.menu(name);
    for (QQuickItem* item : Menus::items(menu)) {
      ASSERT_NE(item, nullptr);
      // Half a pixel of slack absorbs fractional layout: a wish of 120.4 passes at a width of 120,
      // a wish of 121 does not.
      EXPECT_GE(item->width() + 0.5, item->implicitWidth())
          << name << " › " << item->property("text").toString().toStdString() << " is cut";
      // Entries without a title child, such as separators, skip this second check.
      if (auto* title = qobject_cast<QQuickItem*>(find(item, "title"))) {
        EXPECT_GE(title->width() + 0.5, title->implicitWidth())
            << name << " › " << item->property("text").toString().toStdString();
      }
    }
    m.close(name);
  }
  // Puts back the short caption, which is global state.
  sheet->set_delete_caption("Delete…");
  // And the menu is no wider than it needs to be.
  m.open("menubar_help");
  QObject* help = m.menu("menubar_help");
  QQuickItem* about = Menus::item_titled(help, "About Korvel");
  ASSERT_NE(about, nullptr);
  // Without this upper bound, menus that were all far too wide would pass the loop above.
  EXPECT_LE(help->property("width").toReal(), about->implicitWidth() + 4);
  m.close("menubar_help");
}

TEST(AppWindow, MenuBarAndMenusFollowTheTheme) {
  Menus m;
  auto* theme = global<bridge::Theme>("Theme");
  ASSERT_NE(theme, nullptr);
  QObject* bar = m.w.action("menu_bar");
  ASSERT_NE(bar, nullptr);
  // Ends with light, so that is the scheme left in the global theme afterwards.
  for (bool dark : {true, false}) {
    theme->set_dark(dark);
    const char* scheme = dark ? "dark" : "light";
    auto* bar_back = bar->property("background").value<QQuickItem*>();
    ASSERT_NE(bar_back, nullptr);
    EXPECT_EQ(bar_back->property("color").value<QColor>(), theme->surface()) << scheme;
    m.open("menubar_file");
    QObject* file = m.menu("menubar_file");
    auto* back = file->property("background").value<QQuickItem*>();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->property("color").value<QColor>(), theme->popup()) << scheme;
    // This entry is enabled without an open tab, so its title has the normal text colour and not a
    // disabled one.
    QQuickItem* ingest = Menus::item_titled(file, "Ingest…");
    ASSERT_NE(ingest, nullptr);
    EXPECT_EQ(find(ingest, "title")->property("color").value<QColor>(), theme->text()) << scheme;
    m.shot(QStringLiteral("menu_file_") + scheme);
    m.close("menubar_file");
  }
}

// One click on a menu title opens its menu in every state: after Escape closed the same menu
// with the pointer still on its title, and after Escape closed another one.
TEST(AppWindow, OneClickOpensAMenuAfterEscape) {
  Menus m;
  QQuickWindow* win = m.w.api->window();
  QObject* bar = m.w.action("menu_bar");
  ASSERT_NE(bar, nullptr);
  // Centre of a bar item in scene coordinates, which are what the mouse events on the window take.
  // The index is the position in Menus::kNames: 1 is Edit, 3 is Audio-Video.
  auto title = [&](int index) {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
    EXPECT_NE(item, nullptr);
    return item ? item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint()
                : QPoint();
  };
  // Both waits return the result instead of asserting, so the caller decides whether a timeout
  // ends the test.
  auto opened = [&](const char* name) {
    return QTest::qWaitFor([&] { return m.menu(name)->property("opened").toBool(); });
  };
  auto closed = [&](const char* name) {
    return QTest::qWaitFor([&] { return !m.menu(name)->property("visible").toBool(); });
  };
  // Hover as on a desktop (the offscreen platform turns the controls' hover effects off).
  for (int i = 0; i < 8; ++i) {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
    if (item) item->setProperty("hoverEnabled", true);
  }
  const QPoint edit = title(1), audio_video = title(3);
  // The second round is the case of interest: it clicks Edit again after Escape closed it, with
  // the pointer never having left the title.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    QTest::mouseMove(win, edit);
    QTest::mouseClick(win, Qt::LeftButton, {}, edit);
    ASSERT_TRUE(opened("menubar_edit"));
    // The pointer rests on the title while Escape is pressed.
    QTest::mouseMove(win, edit + QPoint(1, 0));
    QTest::keyClick(win, Qt::Key_Escape);
    ASSERT_TRUE(closed("menubar_edit"));
  }
  // The other case: Escape closed Edit, and the next click goes to a different title.
  QTest::mouseMove(win, audio_video);
  QTest::mouseClick(win, Qt::LeftButton, {}, audio_video);
  EXPECT_TRUE(opened("menubar_audio_video"));
  QTest::keyClick(win, Qt::Key_Escape);
  EXPECT_TRUE(closed("menubar_audio_video"));

  // A click on the title closes its menu; the title is lit under the pointer, and drawn plain
  // once the pointer moves on along the bar.
  QTest::mouseClick(win, Qt::LeftButton, {}, audio_video);
  ASSERT_TRUE(opened("menubar_audio_video"));
  QTest::mouseClick(win, Qt::LeftButton, {}, audio_video);
  ASSERT_TRUE(closed("menubar_audio_video"));
  QQuickItem* item = nullptr;
  QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, 3));
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->property("lit").toBool());
  // Same height, far right end: the pointer leaves the title but stays on the level of the bar.
  QTest::mouseMove(win, QPoint(win->width() - 8, audio_video.y()));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !item->property("lit").toBool(); }));
  QTest::mouseMove(win, QPoint(600, 600));
}

namespace {

// Lets a failed lookup pass through as null.
QAccessibleInterface* access(QObject* item) {
  return item ? QAccessible::queryAccessibleInterface(item) : nullptr;
}

// What assistive technology meets on one entry: its name and the actions it is offered, a
// separator as "—", a check mark as "[x]" or "[ ]" after the name.
std::string heard(QQuickItem* item) {
  // Matched by class name through the meta-object, which also covers QML types derived from it,
  // and done first because a separator is reported by its mark alone.
  if (item && item->inherits("QQuickMenuSeparator")) return "—";
  QAccessibleInterface* iface = access(item);
  if (!iface) return "(none)";
  QString out = iface->text(QAccessible::Name);
  // The role is added only when it is not a menu item, so an entry with a wrong role shows up in
  // the plain string comparison.
  if (iface->role() != QAccessible::MenuItem)
    out += QStringLiteral(" (role %1)").arg(iface->role());
  // For example, a checked view entry reads "Show All [x]: Press"; an entry that is not checkable
  // gets no brackets.
  if (iface->state().checkable) out += iface->state().checked ? " [x]" : " [ ]";
  out += QStringLiteral(": ") + test::offered_actions(iface).join(QLatin1Char(','));
  return out.toStdString();
}

// True does not mean that the entry did anything: the disabled Close Tab below also returns true,
// so callers check the effect itself.
bool press(QObject* item) {
  return test::run_offered_action(access(item), QAccessibleActionInterface::pressAction());
}

}  // namespace

// Each title of the drawn menu bar and each item of its menus offers one action, the press,
// named by its title (a View item heard checked while it is): the title's press opens its menu,
// an item's runs it and closes the menu, as their clicks do.
TEST(AppWindow, MenusOfferTheirPressToAssistiveTechnology) {
  // Set before the window is built, so that its items are created with accessibility already on.
  QAccessible::setActive(true);
  Menus m;
  m.w.api->set_active_tab(0);
  auto* sheet = global<bridge::SheetState>("SheetState");
  ASSERT_NE(sheet, nullptr);
  // The controller's view of a freshly opened folder.
  sheet->set_selection_filter(0);
  sheet->set_selection_filter_all(true);
  sheet->set_selection_filter_selected(false);
  sheet->set_selection_filter_unselected(false);
  sheet->set_delete_caption("Delete…");
  QObject* bar = m.w.action("menu_bar");
  ASSERT_NE(bar, nullptr);
  // Each list starts with the bar title, then has the menu's entries from top to bottom. A
  // disabled entry looks like an enabled one here, as heard() does not report that state.
  const std::vector<std::string> expected[] = {
      {"File: Press", "Ingest…: Press", "Open Folder…: Press", "—", "Close Tab: Press", "—",
       "Quit: Press"},
      {"Edit: Press", "Select All: Press", "Deselect All: Press", "—", "Delete…: Press"},
      {"Image: Press", "Rotate Left: Press", "Rotate Right: Press"},
      {"Audio-Video: Press", "Export Metadata for Resolve…: Press"},
      {"View: Press", "Show All [x]: Press", "Show Selected [ ]: Press",
       "Show Unselected [ ]: Press", "—", "Thumbnail Text…: Press"},
      {"Tools: Press", "Options…: Press"},
      {"Window: Press", "Show Cloud Backup: Press"},
      {"Help: Press", "About Korvel: Press"},
  };
  for (int i = 0; i < 8; ++i) {
    QQuickItem* title = nullptr;
    QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem*, title), Q_ARG(int, i));
    ASSERT_NE(title, nullptr);
    QObject* menu = m.menu(Menus::kNames[i]);
    ASSERT_TRUE(press(title)) << Menus::kNames[i];
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }))
        << Menus::kNames[i] << ": the title's press opens its menu";
    std::vector<std::string> got{heard(title)};
    for (QQuickItem* item : Menus::items(menu)) got.push_back(heard(item));
    EXPECT_EQ(got, expected[i]);
    // Closes the menu by the title and not by m.close(), so the next round starts with no menu
    // open.
    ASSERT_TRUE(press(title));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }))
        << Menus::kNames[i] << ": and a second press closes it, as a second click does";
    EXPECT_FALSE(title->property("lit").toBool())
        << Menus::kNames[i] << ": the title away from the pointer is drawn plain again";
  }

  // An item's press runs it and closes its menu.
  int ingest = 0;
  m.w.api->on_open_ingest([&] { ++ingest; });
  m.open("menubar_file");
  ASSERT_TRUE(press(Menus::item_titled(m.menu("menubar_file"), "Ingest…")));
  // The callback has run by the time press() returns, so no wait is needed; only the closing of
  // the menu takes time.
  EXPECT_EQ(ingest, 1);
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return !m.menu("menubar_file")->property("visible").toBool(); }));

  QSignalSpy changed(sheet, &bridge::SheetState::view_changed);
  m.open("menubar_view");
  QQuickItem* selected = Menus::item_titled(m.menu("menubar_view"), "Show Selected");
  ASSERT_TRUE(press(selected));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(sheet->selection_filter(), 1);
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return !m.menu("menubar_view")->property("visible").toBool(); }));
  // The item pointer from before is used again: closing hides the menu's items without destroying
  // them. The check mark must have moved from Show All to Show Selected.
  m.open("menubar_view");
  EXPECT_EQ(heard(selected), "Show Selected [x]: Press");
  EXPECT_EQ(heard(Menus::item_titled(m.menu("menubar_view"), "Show All")), "Show All [ ]: Press");
  ASSERT_TRUE(press(Menus::item_titled(m.menu("menubar_view"), "Show All")));
  EXPECT_EQ(sheet->selection_filter(), 0);

  // A disabled item does nothing and leaves its menu open.
  m.w.api->set_active_tab(-1);
  int closed = 0;
  m.w.api->on_close_tab([&](int) { ++closed; });
  m.open("menubar_file");
  ASSERT_TRUE(press(Menus::item_titled(m.menu("menubar_file"), "Close Tab")));
  EXPECT_EQ(closed, 0);
  // Read without waiting, because "opened" would turn false as soon as a closing began.
  EXPECT_TRUE(m.menu("menubar_file")->property("opened").toBool());
  m.close("menubar_file");
}
