// What a screen reader is offered in the real windows: the main window with a folder open (each
// menu of its menu bar and each filter popup of its toolbar open in turn) and its loupe (through
// the App), the Ingest window, About and every page of Preferences, each shown. No element lists
// an action twice, every button has a name, every clickable element offers its press alone, no
// Increase or Decrease is offered with nothing to step, and every one a slider offers changes its
// value.
#include <gtest/gtest.h>

#include <QtGui/QAccessible>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickWindow>
#include <QtTest/QTest>

#include "app_harness.hpp"
#include "desktop/app/loupe_window.hpp"
#include "desktop/ingest/ingest_dialog.hpp"
#include "desktop/prefs/about_dialog.hpp"
#include "desktop/prefs/preferences_dialog.hpp"
#include "support/offered_actions.hpp"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

using namespace korvel;
using test::app_harness::Harness;
using test::app_harness::settle;

namespace {

// The faults, one a line; empty when there are none.
std::string faults_of(QQuickWindow* win) {
  if (!win) return "no window";
  win->show();
  if (!QTest::qWaitForWindowExposed(win)) return "window not exposed";
  settle();
  return test::accessibility_faults(win, [] { settle(); }).join(QLatin1Char('\n')).toStdString();
}

// Assistive technology is listening, as over the accessibility bus: the controls then connect
// their own accessible actions.
void listen() {
  QAccessible::setActive(true);
}

}  // namespace

TEST(AccessActions, MainWindowWithAFolderAndItsLoupe) {
  listen();
  Harness h;
  ASSERT_TRUE(h.show_window());
  h.open_by_name(h.folder("set", {"a.jpg", "b.jpg", "c.mov", "d.wav"}));
  settle();
  QQuickWindow* win = h.window->window();
  EXPECT_EQ(faults_of(win), "");

  // The sheet's scroll bar offers nothing while all four items are in view, and scrolls once
  // cells of the largest size need more rows than the view holds.
  QObject* bar = test::find_object(win, "sheet_scroll_bar");
  ASSERT_NE(bar, nullptr);
  auto* bar_access = QAccessible::queryAccessibleInterface(bar);
  EXPECT_EQ(test::offered_actions(bar_access), QStringList{});
  const qreal cell_size = h.sheet().cell_size();
  h.sheet().set_cell_size(400);
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->property("size").toReal() < 1; }));
  EXPECT_EQ(test::offered_actions(bar_access), (QStringList{"Increase", "Decrease"}));
  EXPECT_EQ(faults_of(win), "");
  h.sheet().set_cell_size(cell_size);
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->property("size").toReal() >= 1; }));

  // Each menu of the menu bar open, its items in the tree.
  for (const char* name : {"menubar_file", "menubar_edit", "menubar_image", "menubar_audio_video",
                           "menubar_view", "menubar_tools", "menubar_window", "menubar_help"}) {
    QObject* menu = test::find_object(win, name);
    ASSERT_NE(menu, nullptr) << name;
    QMetaObject::invokeMethod(menu, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); })) << name;
    EXPECT_EQ(faults_of(win), "") << name;
    QMetaObject::invokeMethod(menu, "close");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); })) << name;
  }
  // Each filter popup of the contact sheet's toolbar open.
  for (const char* name : {"rating_filter", "label_filter"}) {
    QObject* filter = test::find_object(win, name);
    ASSERT_NE(filter, nullptr) << name;
    QMetaObject::invokeMethod(filter, "open_popup");
    ASSERT_TRUE(QTest::qWaitFor([&] { return filter->property("popup_open").toBool(); })) << name;
    EXPECT_EQ(faults_of(win), "") << name;
    QMetaObject::invokeMethod(filter->property("popup").value<QObject*>(), "close");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !filter->property("popup_open").toBool(); })) << name;
  }

  h.app->open_loupe(0);
  ASSERT_TRUE(h.app->loupe);
  // Its Info, Metadata and View tabs.
  for (int tab = 0; tab < 3; ++tab) {
    h.app->loupe_window->set_side_tab(tab);
    h.app->loupe_window->side_tab_changed(tab);
    EXPECT_EQ(faults_of(h.app->loupe_window->window()), "") << "loupe tab " << tab;
  }
  h.app->loupe_window->window()->hide();
}

TEST(AccessActions, IngestAboutAndPreferences) {
  listen();
  auto ingest = ingest::IngestDialog::create(test::app_harness::engine());
  ASSERT_TRUE(ingest);
  EXPECT_EQ(faults_of(ingest->window()), "") << "Ingest";
  ingest->window()->hide();

  auto about = prefs::AboutDialog::create(test::app_harness::engine());
  ASSERT_TRUE(about.has_value()) << about.error();
  EXPECT_EQ(faults_of((*about)->window()), "") << "About";
  (*about)->window()->hide();

  auto made = prefs::PreferencesDialog::create(test::app_harness::engine());
  ASSERT_TRUE(made.has_value()) << made.error();
  auto& api = **made;
  for (int tab = 0; tab < 8; ++tab) {
    api.set_current_tab(tab);
    EXPECT_EQ(faults_of(api.window()), "") << "Preferences tab " << tab;
  }
  api.window()->hide();
}
