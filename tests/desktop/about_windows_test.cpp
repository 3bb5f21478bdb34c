// The interfaces of the About and licences windows: their views, made hidden at their fixed
// sizes; the clipboard copy the controller uses; closing from the title bar only hides; one
// handler per callback.
#include <gtest/gtest.h>

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickWindow>

#include "desktop/bridge/icon_provider.hpp"
#include "desktop/prefs/about_dialog.hpp"
#include "desktop/prefs/licences_window.hpp"
#include "support/quick_engine.hpp"

// Refers to the statically linked QML plugin by its class name, so the linker keeps it and its
// types are registered. Without it the views' module might not be found when the windows are
// created.
Q_IMPORT_QML_PLUGIN(KorvelPlugin)

using namespace korvel;
using prefs::AboutDialog;
using prefs::LicencesWindow;

namespace {

QQmlEngine& engine() {
  return test::quick_engine();
}

}  // namespace

TEST(AboutWindows, AboutIsMadeHidden560WideAndAsTallAsItsContent) {
  auto made = AboutDialog::create(engine());
  ASSERT_TRUE(made.has_value()) << made.error();
  // The first star unwraps the result and the second follows the pointer in it; made must stay
  // alive while api is used.
  auto& api = **made;
  QQuickWindow* win = api.window();
  ASSERT_NE(win, nullptr);
  EXPECT_FALSE(win->isVisible());
  EXPECT_EQ(win->title(), "About Korvel");
  EXPECT_EQ(win->width(), 560);
  EXPECT_EQ(win->minimumWidth(), 560);
  // Equal minimum and maximum widths keep the user from resizing it sideways. The height is
  // checked only against a lower bound and its own minimum, since it follows the content.
  EXPECT_EQ(win->maximumWidth(), 560);
  EXPECT_GT(win->height(), 400);
  EXPECT_EQ(win->minimumHeight(), win->height());
  EXPECT_TRUE(api.toolkit_line().startsWith("Qt 6."));

  // Closing it from the title bar hides it; it can be shown again.
  win->show();
  ASSERT_TRUE(win->isVisible());
  win->close();
  EXPECT_FALSE(win->isVisible());
  // Showing it again proves that closing did not destroy the window.
  win->show();
  EXPECT_TRUE(win->isVisible());
  win->hide();
}

TEST(AboutWindows, LicencesIsMadeHiddenAtItsFixedSize) {
  auto made = LicencesWindow::create(engine());
  ASSERT_TRUE(made.has_value()) << made.error();
  QQuickWindow* win = (*made)->window();
  ASSERT_NE(win, nullptr);
  EXPECT_FALSE(win->isVisible());
  EXPECT_EQ(win->title(), "Licences");
  EXPECT_EQ(win->size(), QSize(960, 680));
  EXPECT_EQ(win->minimumSize(), QSize(960, 680));
  EXPECT_EQ(win->maximumSize(), QSize(960, 680));
  EXPECT_EQ((*made)->toolkit_terms_link(), "www.qt.io/licensing/open-source-lgpl-obligations");
}

TEST(AboutWindows, TheBuildLineGoesToTheClipboard) {
  // Called for its effect alone: the clipboard belongs to QGuiApplication, which must exist first.
  engine();
  const QString line = QString::fromUtf8("Korvel 2.1.1 (build v2.1.1 · 1a2b3c4 · 14-12-2026)");
  AboutDialog::copy_to_clipboard(line);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), line);
  // The second copy must replace the first; the first also checks that the non-ASCII dots survive.
  AboutDialog::copy_to_clipboard(QStringLiteral("Korvel 2.1.1 (build v2.1.1)"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Korvel 2.1.1 (build v2.1.1)");
}

TEST(AboutWindows, OneHandlerPerCallback) {
  LicencesWindow api;
  std::vector<QString> first, second;
  api.on_select([&](const QString& id) { first.push_back(id); });
  emit api.select("app");
  // Setting a handler replaces the earlier one, so "qt" reaches second and first keeps just "app".
  api.on_select([&](const QString& id) { second.push_back(id); });
  emit api.select("qt");
  // An empty handler disconnects the callback: the next emit reaches neither list and must not
  // call an empty function.
  api.on_select({});
  emit api.select("ffmpeg");
  EXPECT_EQ(first, std::vector<QString>{"app"});
  EXPECT_EQ(second, std::vector<QString>{"qt"});
}
