// The Preferences window's interface: its view, computed properties, handlers and rows.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickWindow>
#include <QtTest/QSignalSpy>

#include "desktop/bridge/icon_provider.hpp"
#include "desktop/prefs/preferences_dialog.hpp"
#include "support/quick_engine.hpp"

// With a static plugin nothing else refers to its class, so the linker could leave it out and the
// engine wouldn't find the window's module.
Q_IMPORT_QML_PLUGIN(KorvelPlugin)

using namespace korvel;
using prefs::PreferencesDialog;

namespace {

QQmlEngine& engine() {
  return test::quick_engine();
}

bridge::MediaTemplateData with_folder(const QString& folder) {
  bridge::MediaTemplateData t;
  t.folder = folder;
  return t;
}

}  // namespace

TEST(PreferencesDialog, CreatesItsFixedHiddenWindow) {
  auto made = PreferencesDialog::create(engine());
  // A view that fails to load gives an error text instead of a window; the text is printed, since
  // the test can't go on without the window.
  ASSERT_TRUE(made.has_value()) << made.error();
  auto& api = **made;
  QQuickWindow* win = api.window();
  ASSERT_NE(win, nullptr);
  EXPECT_FALSE(win->isVisible());
  EXPECT_EQ(win->size(), QSize(1040, 780));
  // Equal minimum and maximum sizes are what keeps the user from resizing the window.
  EXPECT_EQ(win->minimumSize(), QSize(1040, 780));
  EXPECT_EQ(win->maximumSize(), QSize(1040, 780));
  EXPECT_EQ(win->title(), "General");
  // The title is bound to the tab, so it changes on a window that exists already and is still
  // hidden.
  api.set_current_tab(6);
  EXPECT_EQ(win->title(), "Files and cache");
  // One past the last tab, which is 7: the title is empty and no other tab's title remains.
  api.set_current_tab(8);
  EXPECT_EQ(win->title(), "");
}

TEST(PreferencesDialog, TitleFollowsTheTab) {
  PreferencesDialog api;
  QSignalSpy titles(&api, &PreferencesDialog::current_tab_changed);
  const std::pair<int, QString> cases[] = {
      {0, "General"},
      {1, "Templates"},
      {2, "Transfers"},
      {3, "Cloud"},
      {4, "Metadata"},
      {5, "Contact sheet"},
      {6, "Files and cache"},
      {7, "Color Profiles"},
      {8, ""},
      {-1, ""},
  };
  for (const auto& [tab, title] : cases) {
    api.set_current_tab(tab);
    EXPECT_EQ(api.current_tab_title(), title) << tab;
  }
  EXPECT_EQ(titles.count(), 9);  // the first case writes the value already held
  // The label in the tab bar is worded differently from the title of the same tab, so one can't be
  // derived from the other.
  EXPECT_EQ(api.tab_labels()[6], "Files & cache");
  // Labels and icons are matched by position, so both lists need one entry for each of the eight
  // tabs.
  EXPECT_EQ(api.tab_labels().size(), 8);
  EXPECT_EQ(api.tab_icons().size(), 8);
}

TEST(PreferencesDialog, ChecksumsRequiredByVerificationOrMhlLogs) {
  struct Case {
    int verification;
    bool logs;
    int format;
    bool required;
  };
  // Checksums are needed when verification is 1 or 2, or when logs are written in format 0. So {0,
  // true, 0} needs them through the logs and {2, false, 1} through the verification, while {-1,
  // true, 1} meets neither condition.
  const Case cases[] = {
      {0, false, 0, false}, {0, false, 1, false}, {0, true, 1, false},
      {0, true, 0, true},   {1, false, 1, true},  {2, false, 1, true},
      {2, true, 0, true},   {-1, true, 1, false}, {0, true, 2, false},
  };
  PreferencesDialog api;
  EXPECT_TRUE(api.checksums_required());  // Source and destination before the first fill
  for (const auto& c : cases) {
    api.set_verification(c.verification);
    api.set_include_logs(c.logs);
    api.set_log_format(c.format);
    EXPECT_EQ(api.checksums_required(), c.required)
        << c.verification << " " << c.logs << " " << c.format;
  }
  // The notification comes only when the value turns.
  api.set_verification(0);
  api.set_include_logs(false);
  // The spy starts after the value was brought to false, so it counts only the turns made below.
  QSignalSpy turns(&api, &PreferencesDialog::checksums_required_changed);
  // With logs off the format has no say: both changes leave the requirement at false and nothing
  // is reported.
  api.set_log_format(1);
  api.set_log_format(0);
  EXPECT_EQ(turns.count(), 0);
  api.set_include_logs(true);
  EXPECT_EQ(turns.count(), 1);
  // The logs require checksums already. A second reason leaves the value at true, so the count
  // stays at 1.
  api.set_verification(2);
  EXPECT_EQ(turns.count(), 1);
  // The user's own choice is kept apart from the requirement, so it is still there when the
  // requirement ends.
  EXPECT_FALSE(api.checksums());  // never touched by the requirement
}

TEST(PreferencesDialog, CellLinesFollowTheChoice) {
  PreferencesDialog api;
  EXPECT_EQ(api.cell_lines(), 3);
  QSignalSpy changes(&api, &PreferencesDialog::cell_lines_index_changed);
  // The page holds the position in a list; position 0 means one line for each cell.
  api.set_cell_lines_index(0);
  EXPECT_EQ(api.cell_lines(), 1);
  EXPECT_EQ(changes.count(), 1);
}

TEST(PreferencesDialog, ResultCallbacksAnswerEmptyUntilAHandlerIsInstalled) {
  PreferencesDialog api;
  EXPECT_EQ(api.preview_line("{filename}", 0), "");
  EXPECT_EQ(api.insert_token("ab", 1, "date"), "");
  api.on_preview_line([](const QString& text, int kind) { return text + QString::number(kind); });
  // The handler's result is handed back to the caller: "ab" at position 1 becomes "a", "{date}"
  // and "b".
  api.on_insert_token([](const QString& text, int at, const QString& token) {
    return text.left(at) + "{" + token + "}" + text.mid(at);
  });
  EXPECT_EQ(api.preview_line("x", 2), "x2");
  EXPECT_EQ(api.insert_token("ab", 1, "date"), "a{date}b");
  api.on_preview_line([](const QString&, int) { return QStringLiteral("second"); });
  EXPECT_EQ(api.preview_line("x", 2), "second");
}

TEST(PreferencesDialog, OneHandlerPerCallback) {
  PreferencesDialog api;
  std::vector<int> first, second;
  api.on_reset_tab([&](int tab) { first.push_back(tab); });
  emit api.reset_tab(1);
  // Installing a handler replaces the one before. If both stayed connected, first would also
  // receive the 2.
  api.on_reset_tab([&](int tab) { second.push_back(tab); });
  emit api.reset_tab(2);
  EXPECT_EQ(first, std::vector<int>{1});
  EXPECT_EQ(second, std::vector<int>{2});
  api.on_reset_tab(nullptr);
  emit api.reset_tab(3);  // no handler: nothing happens
  EXPECT_EQ(second, std::vector<int>{2});
}

TEST(PreferencesDialog, MediaTemplateRows) {
  PreferencesDialog api;
  api.set_media_templates({with_folder("a"), with_folder("b"), with_folder("c")});
  EXPECT_EQ(api.media_template(1).folder, "b");
  // An index outside the rows, on either side, gives an empty template instead of reading past the
  // list.
  EXPECT_EQ(api.media_template(3), bridge::MediaTemplateData{});
  EXPECT_EQ(api.media_template(-1), bridge::MediaTemplateData{});

  QSignalSpy rows(api.media_templates_model(), &QAbstractItemModel::dataChanged);
  api.set_media_template(2, QVariant::fromValue(with_folder("z")));
  EXPECT_EQ(api.media_template(2).folder, "z");
  api.set_media_template(3, QVariant::fromValue(with_folder("y")));  // no such row
  api.set_media_template(0, QVariant(QStringLiteral("not a template")));
  api.set_media_template(1, QVariant());
  // Four writes, one change: the missing row, the value of another type and the empty value are
  // ignored without a notification, so rows 0 and 1 keep their folders.
  EXPECT_EQ(rows.count(), 1);
  EXPECT_EQ(api.media_template(0).folder, "a");
  EXPECT_EQ(api.media_template(1).folder, "b");
  EXPECT_EQ(api.media_templates().rows().size(), 3);
}

TEST(PreferencesDialog, EveryIconOfTheWindowIsDrawn) {
  engine();
  QStringList names = PreferencesDialog::tab_icons();
  // Icons that the window uses beside those of its tabs.
  names << "kind_photos"
        << "kind_video"
        << "kind_audio"
        << "note_info";
  for (const QString& name : names) {
    const QImage image = bridge::IconProvider::render(name, Qt::black, QSize(22, 22));
    // Counts the pixels that aren't fully transparent. An image that came back empty has no
    // pixels, so it fails here with the icon's name.
    int covered = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) covered += qAlpha(image.pixel(x, y)) > 0;
    }
    EXPECT_GT(covered, 10) << name.toStdString();
  }
}
