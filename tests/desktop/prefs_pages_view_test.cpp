// The Contact sheet, Files and cache and Color Profiles pages end to end: the real Preferences
// window driven by pointer and keys, its controller, a settings file in a temporary folder, a
// real sort-cache folder and ICC profiles made with LittleCMS, picked through the real file
// dialog.
#include <gtest/gtest.h>

#include <QtCore/QUrl>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtTest/QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <vector>

#include "desktop/prefs/preferences_dialog.hpp"
#include "desktop/prefs/prefs_ui.hpp"
#include "desktop/shell/dialogs.hpp"
#include "engine/util/files.hpp"
#include "support/icc_profiles.hpp"
#include "support/quick_engine.hpp"
#include "support/temp_dir.hpp"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

using namespace korvel;
using prefs::PrefsUi;
using settings::Settings;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Types `text` (ASCII) into the window's focused item, key by key.
void type_keys(QWindow* win, std::string_view text) {
  for (char c : text) QTest::keyClick(win, c);
}

// The Preferences window with its controller, shown and active, on a settings file in a
// temporary folder; only this test's folders are scanned for profiles.
struct View {
  test::TempDir dir;
  fs::path path = dir.path() / "config" / "settings.json";
  Settings settings = Settings::defaults();
  std::unique_ptr<prefs::PreferencesDialog> dialog;
  std::shared_ptr<PrefsUi> ui;
  QQuickWindow* win = nullptr;

  explicit View(int tab) {
    QQmlEngine& engine = test::quick_engine();
    dialogs::set_engine(&engine);
    setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (dir.path() / "none").c_str(), 1);
    setenv("HOME", dir.path().c_str(), 1);
    fs::create_directories(path.parent_path());
    auto made = prefs::PreferencesDialog::create(engine);
    if (!made) {
      ADD_FAILURE() << made.error();
      return;
    }
    dialog = std::move(*made);
    win = dialog->window();
    ui = PrefsUi::create(path, *dialog, settings, nullptr);
    ui->set_alert([](const QString& t, const QString& m) {
      ADD_FAILURE() << t.toStdString() << m.toStdString();
    });
    ui->open(tab);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(win));
    win->requestActivate();
    EXPECT_TRUE(QTest::qWaitForWindowActive(win));
  }

  QQuickItem* item(const QString& name, QObject* under = nullptr) const {
    auto* found =
        qobject_cast<QQuickItem*>(test::find_object(under ? under : win->contentItem(), name));
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
  }
  // A click at (x, y) of the item, at its centre when not given.
  void click(QQuickItem* it, std::optional<QPointF> at = std::nullopt) const {
    ASSERT_NE(it, nullptr);
    const QPointF local = at.value_or(QPointF(it->width() / 2, it->height() / 2));
    QTest::mouseClick(win, Qt::LeftButton, {}, it->mapToScene(local).toPoint());
  }
  // Picks entry `index` of a dropdown's popup.
  void pick(QQuickItem* dropdown, int index) const {
    click(dropdown);
    click(dropdown, QPointF(20, 34 + 4 + 28 * index + 14));
  }
  // Replaces a field's text by typing, as the user does.
  void type(QQuickItem* field, const char* text) const {
    click(field);
    QTest::keyClick(win, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(win, Qt::Key_Delete);
    type_keys(win, text);
  }
  // Answers the file dialog shown now with `file`.
  static void answer(const fs::path& file) {
    QObject* d = dialogs::current_dialog();
    ASSERT_NE(d, nullptr);
    const QVariant url = QUrl::fromLocalFile(QString::fromStdString(file.string())).toString();
    QMetaObject::invokeMethod(d, "answered", Q_ARG(QVariant, url));
  }
};

}  // namespace

// General › Export… through the real save panel: it opens in the home folder with the default
// name as a whole path, and accepting it writes the file there.
TEST(PrefsPagesView, ExportThroughTheSavePanelWritesTheFile) {
  View v(0);
  ASSERT_TRUE(v.dialog);
  v.click(v.item("export"));
  QObject* d = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (d = dialogs::current_dialog()) != nullptr; }));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->property("acceptLabel").toString(), "Save");
  QMetaObject::invokeMethod(d, "accept");
  const fs::path written = v.dir.path() / "Korvel settings.json";
  EXPECT_TRUE(QTest::qWaitFor([&] { return fs::is_regular_file(written); })) << written;
}

TEST(PrefsPagesView, EditedLinesOfAKindSurviveAKindSwitch) {
  View v(5);
  ASSERT_TRUE(v.dialog);
  QQuickItem* kinds = v.item("kind");
  v.click(kinds, QPointF(kinds->width() / 2, 16));  // Video
  ASSERT_EQ(v.dialog->sheet_kind(), 1);
  const QString before = v.dialog->sheet_line2();
  EXPECT_EQ(before.toStdString(), v.settings.video_rows[1]);

  v.click(v.item("line_2"));
  QTest::keyClick(v.win, Qt::Key_End);
  type_keys(v.win, " {fps}");
  EXPECT_EQ(v.dialog->sheet_active_line(), 2);
  EXPECT_TRUE(v.dialog->dirty());

  v.click(kinds, QPointF(kinds->width() * 5 / 6, 16));  // Audio
  EXPECT_EQ(v.dialog->sheet_line2().toStdString(), v.settings.audio_rows[1]);
  v.click(kinds, QPointF(kinds->width() / 2, 16));  // Video again
  EXPECT_EQ(v.dialog->sheet_line2(), before + " {fps}");
  EXPECT_EQ(v.item("preview_2")->property("text").toString().toStdString().find("{fps}"),
            std::string::npos)
      << "the preview fills the token from the video sample";

  v.click(v.item("apply"));
  EXPECT_EQ(v.settings.video_rows[1], before.toStdString() + " {fps}");
  EXPECT_EQ(Settings::load(v.path).video_rows[1], before.toStdString() + " {fps}");
  EXPECT_FALSE(v.dialog->dirty());
}

TEST(PrefsPagesView, TypedCacheNumbersAreReadTrimmedAndClamped) {
  View v(6);
  ASSERT_TRUE(v.dialog);
  QQuickItem* size = v.item("number", v.item("size_row"));
  QQuickItem* reserve = v.item("number", v.item("reserve_row"));
  v.type(size->childItems().at(0), " 250 ");
  EXPECT_EQ(v.dialog->cache_size_mb(), " 250 ");
  v.type(reserve->childItems().at(0), "12x");
  v.click(v.item("apply"));
  EXPECT_EQ(v.settings.cache.size_mb, 250u);
  EXPECT_EQ(v.settings.cache.reserve_mb, Settings::defaults().cache.reserve_mb)
      << "a text that is no number keeps the saved value";
  EXPECT_EQ(v.dialog->cache_size_mb(), "250") << "the page shows the number as stored";
  EXPECT_EQ(Settings::load(v.path).cache.size_mb, 250u);
}

TEST(PrefsPagesView, EmptyingTheSortCacheLeavesForeignFiles) {
  View v(6);
  ASSERT_TRUE(v.dialog);
  const fs::path folder = v.dir.path() / "sort";
  write(folder / "00000000000000a1.json", "{}");
  write(folder / "notes.txt", "mine");
  v.ui->set_sort_cache(std::make_shared<media::SortCache>(folder, 0));
  v.ui->load();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !v.dialog->sort_cache_busy(); }));
  QQuickItem* row = v.item("sort_status_row");
  EXPECT_EQ(v.item("status", row)->property("text").toString(), "Holds 1 folder.");

  v.click(v.item("empty_now", row));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !v.dialog->sort_cache_busy(); }));
  EXPECT_EQ(v.item("status", row)->property("text").toString(), "Emptied: removed 1 folder.");
  EXPECT_FALSE(fs::exists(folder / "00000000000000a1.json"));
  EXPECT_EQ(files::read_all(folder / "notes.txt").value(), "mine");
  EXPECT_FALSE(v.dialog->dirty()) << "emptying a cache is no edit";
}

TEST(PrefsPagesView, EmptyingTheDiskCacheShowsItsProgressAndResult) {
  View v(6);
  ASSERT_TRUE(v.dialog);
  const fs::path folder = v.dir.path() / "cache" / "thumbs";
  write(folder / "0000000000000001.jpg", std::string(1500, 'j'));
  v.ui->set_cache(std::make_shared<media::ThumbCache>(
      folder, media::CacheLimits{.budget = 1 << 20, .reserve = 0, .expiry = std::nullopt}));
  v.ui->load();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !v.dialog->cache_busy(); }));
  QQuickItem* row = v.item("cache_status_row");
  QQuickItem* button = v.item("empty_now", row);
  QQuickItem* hint = v.item("status", row);
  QQuickItem* other = v.item("empty_now", v.item("sort_status_row"));
  // What the row shows while the job runs, seen when the job starts.
  std::vector<std::tuple<QString, bool, bool>> running;
  QObject::connect(v.dialog.get(), &prefs::PreferencesDialog::cache_status_changed, [&] {
    if (v.dialog->cache_busy()) {
      running.emplace_back(hint->property("text").toString(), button->isEnabled(),
                           other->isEnabled());
    }
  });
  v.click(button);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !v.dialog->cache_busy(); }));
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(std::get<0>(running[0]), QString::fromUtf8("Emptying…"));
  EXPECT_FALSE(std::get<1>(running[0])) << "one job at a time";
  EXPECT_TRUE(std::get<2>(running[0])) << "the sort cache's button is independent";
  EXPECT_TRUE(button->isEnabled());
  const QString status = v.item("status", row)->property("text").toString();
  EXPECT_TRUE(status.startsWith("Emptied: removed 1 thumbnail (")) << status.toStdString();
  EXPECT_FALSE(fs::exists(folder / "0000000000000001.jpg"));
}

TEST(PrefsPagesView, OtherProfileIsCopiedSelectedAndApplied) {
  View v(7);
  ASSERT_TRUE(v.dialog);
  QQuickItem* dropdown = v.item("default_profile");
  const int before = v.dialog->default_profile();
  const int other = static_cast<int>(v.dialog->profile_names().size()) - 1;
  const fs::path outside = v.dir.path() / "outside";
  write(outside / "Studio.icc", test::icc_profile("Studio Monitor"));
  write(outside / "cmyk.icc", test::icc_profile("Press", true));

  // A CMYK profile is refused and the selection goes back.
  v.pick(dropdown, other);
  EXPECT_EQ(v.dialog->default_profile(), other);
  View::answer(outside / "cmyk.icc");
  ASSERT_TRUE(QTest::qWaitFor([&] { return v.dialog->default_profile() != other; }));
  EXPECT_EQ(v.dialog->default_profile(), before);
  EXPECT_EQ(v.dialog->profile_message(),
            QString::fromUtf8("\u201Ccmyk.icc\u201D can't be used: not an RGB profile."));
  EXPECT_EQ(v.item("profile_message")->property("text").toString(), v.dialog->profile_message());
  EXPECT_FALSE(fs::exists(v.path.parent_path() / "profiles" / "cmyk.icc"));

  // An sRGB profile is copied beside the settings and selected; Apply stores its path.
  v.pick(dropdown, other);
  View::answer(outside / "Studio.icc");
  ASSERT_TRUE(QTest::qWaitFor([&] { return v.dialog->profile_names().size() > other + 1; }));
  EXPECT_EQ(v.dialog->default_profile(), other) << "the new entry takes the place of Other…";
  const fs::path copy = v.path.parent_path() / "profiles" / "Studio.icc";
  EXPECT_EQ(files::read_all(copy).value(), test::icc_profile("Studio Monitor"));
  EXPECT_EQ(v.dialog->profile_names().at(v.dialog->default_profile()), "Studio Monitor");
  EXPECT_TRUE(v.dialog->profile_message().isEmpty());
  EXPECT_EQ(test::find_object(v.win->contentItem(), "profile_message"), nullptr);
  EXPECT_EQ(dropdown->property("current_value").toString(), "Studio Monitor");
  EXPECT_TRUE(v.dialog->dirty());
  v.click(v.item("apply"));
  ASSERT_TRUE(v.settings.color.default_profile_path);
  EXPECT_TRUE(settings::same_path(*v.settings.color.default_profile_path, copy));
  EXPECT_EQ(v.settings.color.default_profile, "Studio Monitor");
}
