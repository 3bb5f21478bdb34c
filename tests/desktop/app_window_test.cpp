// The main window's interface, menus and shortcuts, on the real QML view (offscreen).
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include "desktop/app/app_window.hpp"
#include "desktop/bridge/globals.hpp"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

using namespace korvel;

namespace {

QQmlEngine& engine() {
  static int argc = 3;
  static char a0[] = "app_window_test", a1[] = "-platform", a2[] = "offscreen";
  static char* argv[] = {a0, a1, a2, nullptr};
  // Never destroyed: Qt's teardown must not run among the exit handlers of static objects.
  static auto* app = new QGuiApplication(argc, argv);
  static auto* e = new QQmlEngine;
  e->addImportPath(QStringLiteral("qrc:/"));
  (void)app;
  return *e;
}

QObject* find(QObject* root, const QString& name) {
  if (!root) return nullptr;
  if (root->objectName() == name) return root;
  for (QObject* c : root->children()) {
    if (auto* hit = find(c, name)) return hit;
  }
  if (auto* item = qobject_cast<QQuickItem*>(root)) {
    for (QQuickItem* c : item->childItems()) {
      if (auto* hit = find(c, name)) return hit;
    }
  }
  return nullptr;
}

template <typename T>
T* global(const char* name) {
  return engine().singletonInstance<T*>(qmlTypeId("Korvel", 1, 0, name));
}

struct Window {
  std::unique_ptr<app::AppWindow> api = app::AppWindow::create(engine());
  QObject* action(const char* name) { return find(api->window(), name); }
  bool enabled(const char* name) { return action(name)->property("enabled").toBool(); }
};

}  // namespace

TEST(AppWindow, AttributesAndFreshState) {
  Window w;
  ASSERT_TRUE(w.api);
  QQuickWindow* win = w.api->window();
  EXPECT_EQ(win->title(), "Korvel");
  EXPECT_EQ(win->width(), 1520);
  EXPECT_EQ(win->height(), 900);
  EXPECT_EQ(win->minimumSize(), QSize(800, 500));
  EXPECT_EQ(w.api->status_text(), "No project open");
  EXPECT_TRUE(find(win, "empty_state")->property("visible").toBool());
  EXPECT_FALSE(find(win, "banner")->property("visible").toBool());
  w.api->set_banner_text("Metadata unavailable");
  EXPECT_TRUE(find(win, "banner")->property("visible").toBool());
}

TEST(AppWindow, MenuItemsFollowTheOpenTabAndTheSheet) {
  Window w;
  auto* sheet = global<bridge::SheetState>("SheetState");
  ASSERT_NE(sheet, nullptr);
  const char* need_tab[] = {"menu_close_tab",      "menu_select_all", "menu_deselect_all",
                            "menu_export_resolve", "menu_show_all",   "menu_show_selected",
                            "menu_show_unselected"};
  const char* always[] = {"menu_ingest",   "menu_open_folder", "menu_quit", "menu_thumbnail_text",
                          "menu_settings", "menu_cloud",       "menu_about"};
  for (auto* n : need_tab) EXPECT_FALSE(w.enabled(n)) << n;
  for (auto* n : always) EXPECT_TRUE(w.enabled(n)) << n;
  EXPECT_FALSE(w.enabled("menu_delete"));
  EXPECT_FALSE(w.enabled("menu_rotate_left"));

  w.api->set_active_tab(0);
  for (auto* n : need_tab) EXPECT_TRUE(w.enabled(n)) << n;
  EXPECT_FALSE(w.enabled("menu_delete"));  // nothing selected
  sheet->set_selected_count(2);
  EXPECT_TRUE(w.enabled("menu_delete"));
  sheet->set_current_is_photo(false);
  EXPECT_FALSE(w.enabled("menu_rotate_right"));
  sheet->set_current_is_photo(true);
  EXPECT_TRUE(w.enabled("menu_rotate_right"));
  sheet->set_delete_caption("Move to Trash");
  EXPECT_EQ(w.action("menu_delete")->property("text").toString(), "Move to Trash");
  sheet->set_selected_count(0);
}

TEST(AppWindow, MenuActionsRaiseTheirCallbacks) {
  Window w;
  w.api->set_active_tab(3);
  std::vector<int> pages, closed;
  w.api->on_open_preferences([&](int p) { pages.push_back(p); });
  w.api->on_close_tab([&](int i) { closed.push_back(i); });
  QMetaObject::invokeMethod(w.action("menu_settings"), "trigger");
  QMetaObject::invokeMethod(w.action("menu_thumbnail_text"), "trigger");
  QMetaObject::invokeMethod(w.action("menu_close_tab"), "trigger");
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
  QSignalSpy changed(sheet, &bridge::SheetState::view_changed);
  QMetaObject::invokeMethod(w.action("menu_show_selected"), "trigger");
  EXPECT_EQ(changed.count(), 1);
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
  cloud->set_panel_open(true);
  EXPECT_EQ(w.action("menu_cloud")->property("text").toString(), "Hide Cloud Backup");
  cloud->set_panel_open(false);
}

TEST(AppWindow, ShortcutsRaiseTheirCallbackOnce) {
  Window w;
  int ingest = 0, open = 0;
  std::vector<int> prefs;
  w.api->on_open_ingest([&] { ++ingest; });
  w.api->on_open_folder([&] { ++open; });
  w.api->on_open_preferences([&](int p) { prefs.push_back(p); });
  QQuickWindow* win = w.api->window();
  win->show();
  win->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
  QTest::keyClick(win, Qt::Key_I, Qt::ControlModifier);
  QTest::keyClick(win, Qt::Key_O, Qt::ControlModifier);
  QTest::keyClick(win, Qt::Key_Comma, Qt::ControlModifier);
  EXPECT_EQ(ingest, 1);
  EXPECT_EQ(open, 1);
  EXPECT_EQ(prefs, (std::vector<int>{-1}));
  win->hide();
}
