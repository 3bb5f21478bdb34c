// The main-window controller on the real main window (offscreen): folder tabs and their scans,
// late results, the session, favourites, notices, the contact sheet's keys and inline play,
// rotation written through ExifTool, the export's guards, and the bounded waits for metadata
// writes when ExifTool never answers.
#include <gtest/gtest.h>

#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickWindow>
#include <QtTest/QTest>

#include <spdlog/sinks/ostream_sink.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "app_harness.hpp"
#include "desktop/app/app.hpp"
#include "desktop/app/app_window.hpp"
#include "desktop/bridge/globals.hpp"
#include "desktop/shell/dialogs.hpp"
#include "engine/util/log.hpp"
#include "support/child_process.hpp"
#include "support/log_capture.hpp"
#include "support/metadata_fixtures.hpp"
#include "support/temp_dir.hpp"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

using namespace korvel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using namespace korvel::test::app_harness;

TEST(AppTabs, OpeningAnOpenFolderOnlyActivatesIt) {
  Harness h;
  const fs::path a = h.folder("a", {"DSC0001.ARW", "DSC0001.JPG", "C0001.MP4"});
  const fs::path b = h.folder("b", {"T1_Tr1.WAV", "T1_Tr2.WAV"});
  app::Project& pa = h.open_loaded(a);
  EXPECT_EQ(pa.bundles.size(), 2u);
  h.open_loaded(b);
  EXPECT_EQ(h.active_tab(), 1);
  EXPECT_EQ(h.app->projects[1].bundles.size(), 1u);

  // A file added meanwhile stays unseen: the same folder (written differently) is not scanned
  // again, only activated.
  h.dir.write("a/C0002.MP4", "x");
  h.app->open_project(h.dir.path() / "a" / "", false);
  h.app->open_project(h.dir.path().string() + "//a", true);
  settle();
  EXPECT_EQ(h.app->projects.size(), 2u);
  EXPECT_EQ(h.app->projects[0].bundles.size(), 2u);
  EXPECT_FALSE(h.app->projects[0].loading);
  EXPECT_EQ(h.active_tab(), 0);
  EXPECT_EQ(h.tab_titles(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(h.window->tabs().at(0).color, 1);
  EXPECT_EQ(h.window->tabs().at(1).color, 2);
  EXPECT_EQ(h.window->tabs().at(1).id, 2);
}

TEST(AppTabs, ABackgroundFolderBecomesActiveWhenNoneIs) {
  Harness h;
  h.app->open_project(h.folder("a", {}), true);
  EXPECT_EQ(h.active_tab(), 0);
  h.app->open_project(h.folder("b", {}), true);
  EXPECT_EQ(h.active_tab(), 0);
  EXPECT_EQ(h.window->status_text().toStdString(), "Loading " + (h.dir / "a").string() + "…");
  ASSERT_TRUE(wait_until([&] { return !h.app->projects[0].loading; }));
  EXPECT_EQ(h.window->status_text().toStdString(),
            "Selected: 0 of 0 (0.0 MB)  |  0 photos + 0 video + 0 audio  |  0 unknown");
}

TEST(AppTabs, ALateResultForAClosedTabChangesNothing) {
  // An empty slot keeps the scan waiting for ExifTool, so the tab is closed before it answers.
  metadata::ExifToolSlot waiting;
  Harness h(waiting);
  const fs::path a = h.folder("a", {"A.JPG"});
  h.app->open_project(a, false);
  const uint32_t id = h.app->projects[0].id;
  h.app->close_tab(0);
  EXPECT_EQ(h.active_tab(), -1);
  std::vector<project::Bundle> late(1);
  late[0].files = {a / "A.JPG"};
  h.app->listing_arrived(id, late);
  h.app->scan_finished(id, app::ScanResult(late));
  EXPECT_TRUE(h.app->projects.empty());
  EXPECT_EQ(h.window->tabs().count(), 0);
  EXPECT_EQ(h.window->status_text(), "No project open");
  EXPECT_FALSE(h.app->result_current(id, 0, a / "A.JPG", 1));
  // The real scan's result, once ExifTool gives up, is dropped too; the next tab gets a new id.
  waiting.mark_failed();
  const fs::path b = h.folder("b", {});
  h.open_loaded(b);
  settle();
  ASSERT_EQ(h.app->projects.size(), 1u);
  EXPECT_EQ(h.app->projects[0].id, id + 1);
}

// A scan whose worker died delivers an error like a folder that cannot be read: the tab stops
// loading, stays empty, and a notice says why.
TEST(AppTabs, AFailedScanEndsLoadingWithANotice) {
  Harness h;
  test::LogCapture log;
  const fs::path file = h.dir.write("not-a-folder", "x");
  app::Project& p = h.open_loaded(file);
  EXPECT_TRUE(p.bundles.empty());
  const std::string want = "Cannot open " + file.string() + ": Not a directory (os error 20)";
  EXPECT_NE(h.window->status_text().toStdString().find(want), std::string::npos)
      << h.window->status_text().toStdString();
  EXPECT_NE(log.text().find("cannot open " + file.string() + ": Not a directory"),
            std::string::npos);

  const fs::path b = h.folder("b", {"A.JPG"});
  h.app->open_project(b, false);
  const uint32_t id = h.app->projects.back().id;
  h.app->scan_finished(
      id, Result<app::ScanResult>(std::unexpect, Error("background task ended without a result")));
  EXPECT_FALSE(h.app->projects.back().loading);
  EXPECT_NE(h.window->status_text().toStdString().find("Cannot open " + b.string() +
                                                       ": background task ended without a result"),
            std::string::npos);
}

TEST(AppTabs, ClosingPicksTheNextTab) {
  Harness h;
  for (const char* n : {"a", "b", "c", "d"}) h.app->open_project(h.folder(n, {}), false);
  h.app->select_tab(1);  // b
  h.app->close_tab(1);   // the active middle tab: its right-hand neighbour c
  EXPECT_EQ(h.tab_titles(), (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_EQ(h.active_tab(), 1);
  h.app->select_tab(2);  // d, the last
  h.app->close_tab(2);   // the new last tab
  EXPECT_EQ(h.active_tab(), 1);
  h.app->close_tab(0);  // an inactive tab: the active one moves to its new position
  EXPECT_EQ(h.active_tab(), 0);
  EXPECT_EQ(h.tab_titles(), (std::vector<std::string>{"c"}));
  h.app->close_tab(5);
  h.app->close_tab(-1);
  h.app->select_tab(3);
  EXPECT_EQ(h.tab_titles().size(), 1u);
  h.app->close_tab(0);
  EXPECT_EQ(h.active_tab(), -1);
  EXPECT_EQ(h.window->status_text(), "No project open");
  // Colours are reused: all tabs are closed, so the next one starts at colour 0 again.
  h.app->open_project(h.folder("e", {}), false);
  EXPECT_EQ(h.window->tabs().at(0).color, 1);
}

TEST(AppSession, RestoreOpensTheExistingFoldersAndNamesTheMissingOne) {
  for (bool active_c : {false, true}) {
    Harness h;
    const fs::path a = h.folder("a", {}), b = h.folder("b", {}), c = h.folder("c", {});
    fs::remove(b);
    h.settings.session.folders = {a, b, c};
    if (active_c) h.settings.session.active = c;
    test::LogCapture log;
    h.app->restore_session();
    ASSERT_EQ(h.app->projects.size(), 2u);
    EXPECT_EQ(h.active_tab(), active_c ? 1 : 0);
    EXPECT_NE(
        h.window->status_text().toStdString().find("Not restored, folder not found: " + b.string()),
        std::string::npos);
    EXPECT_NE(log.text().find("not restored (folder not found): " + b.string()), std::string::npos);
    // Until tracking starts the stored session is left as it was; then the missing folder drops
    // out and the file is saved.
    EXPECT_EQ(h.settings.session.folders.size(), 3u);
    h.app->track_session();
    EXPECT_TRUE(settings::same_paths(h.settings.session.folders, {a, c}));
    const auto saved = settings::Settings::load(h.settings_file());
    EXPECT_TRUE(settings::same_paths(saved.session.folders, {a, c}));
    EXPECT_TRUE(settings::same_path(saved.session.active, active_c ? c : a));
    // Every later change of the tabs is saved at once.
    h.app->close_tab(0);
    EXPECT_EQ(settings::Settings::load(h.settings_file()).session.folders.size(), 1u);
  }
}

TEST(AppSession, AFolderTheSettingsCannotHoldStaysOutOfTheSession) {
  Harness h;
  const fs::path odd = h.dir / std::string("bad\xff");
  fs::create_directories(odd);
  h.app->open_project(odd, false);
  h.app->open_project(h.folder("ok", {}), false);
  h.app->track_session();
  ASSERT_TRUE(fs::exists(h.settings_file()));
  const auto saved = settings::Settings::load(h.settings_file());
  EXPECT_TRUE(settings::same_paths(saved.session.folders, {h.dir / "ok"}));
}

TEST(AppFavorites, AddSortOpenAndRemove) {
  Harness h;
  h.settings.favorites = {"/x/beta", "/y/Alpha", "/z/alpha"};
  h.app->refresh_favorites();
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& f : h.app->favorites_view) out.push_back(f.string());
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"/y/Alpha", "/z/alpha", "/x/beta"}));
  h.window->set_favorites_sort(1);
  emit h.window->favorites_sort_changed();
  EXPECT_EQ(names(), (std::vector<std::string>{"/x/beta", "/z/alpha", "/y/Alpha"}));

  // Opening one that is gone says so in the status line.
  emit h.window->open_favorite(0);
  EXPECT_EQ(h.window->status_text(), "/x/beta is not available.");
  emit h.window->open_favorite(7);

  // The active folder is added once, however often; removing takes every equal entry.
  const fs::path shoot = h.folder("shoot", {});
  h.app->open_project(shoot, false);
  emit h.window->add_favorite();
  emit h.window->add_favorite();
  h.settings.favorites.push_back(h.dir.path().string() + "/shoot/");
  h.app->refresh_favorites();
  EXPECT_EQ(h.settings.favorites.size(), 5u);
  EXPECT_EQ(settings::Settings::load(h.settings_file()).favorites.size(), 4u);
  const auto it = std::find_if(h.app->favorites_view.begin(), h.app->favorites_view.end(),
                               [&](const fs::path& f) { return settings::same_path(f, shoot); });
  ASSERT_NE(it, h.app->favorites_view.end());
  const int row = static_cast<int>(it - h.app->favorites_view.begin());
  EXPECT_EQ(h.window->favorites_model()->get(row).value<bridge::FavoriteInfo>().name, "shoot");
  emit h.window->remove_favorite(row);
  EXPECT_EQ(h.settings.favorites.size(), 3u);
  EXPECT_EQ(settings::Settings::load(h.settings_file()).favorites.size(), 3u);

  // Two favourites of one name show the parent folder in which they differ; others do not.
  h.settings.favorites = {"/Volumes/B Cam/100", "/Volumes/A/100", "/Volumes/A/200"};
  h.app->refresh_favorites();
  std::vector<std::string> shown;
  for (int i = 0; i < h.window->favorites_model()->rowCount(); ++i)
    shown.push_back(
        h.window->favorites_model()->get(i).value<bridge::FavoriteInfo>().name.toStdString());
  std::ranges::sort(shown);
  EXPECT_EQ(shown, (std::vector<std::string>{"100 \u00b7 A", "100 \u00b7 B Cam", "200"}));

  emit h.window->open_favorite(0);  // /x/beta again, then a real one opens as a tab
  h.settings.favorites.push_back(shoot);
  h.app->close_tab(0);
  h.app->refresh_favorites();
  emit h.window->open_favorite(0);  // descending: shoot comes first
  EXPECT_EQ(h.app->projects.size(), 1u);
}

TEST(AppStatus, ASecondNoticeReplacesTheFirst) {
  Harness h;
  h.app->show_notice("first");
  h.app->show_notice("second");
  EXPECT_EQ(h.window->status_text(), "No project open  |  second");
  EXPECT_TRUE(h.app->notice_timer.isActive());
  EXPECT_EQ(h.app->notice_timer.interval(), 15000);
  // When the timer fires the notice goes (fired early here).
  h.app->notice_timer.start(0);
  EXPECT_TRUE(wait_until([&] { return h.window->status_text() == "No project open"; }));
}

TEST(AppLoupe, TheLoupeWindowIsMadeHiddenWithTheApp) {
  Harness h;
  ASSERT_TRUE(h.app->loupe_window);
  auto& loupe = *h.app->loupe_window;
  ASSERT_TRUE(loupe.window());
  EXPECT_FALSE(loupe.window()->isVisible());
  EXPECT_EQ(qmlEngine(loupe.window()), &engine()) << "one engine, one Theme for both windows";
  EXPECT_EQ(loupe.side_tab(), 0);
}

TEST(AppSheet, InitialValuesAndLayout) {
  Harness h;
  EXPECT_EQ(h.sheet().sort_options(),
            (QStringList{"Capture time", "Filename", "File size", "Rating"}));
  EXPECT_EQ(h.sheet().delete_caption(), "Move to Trash");
  // A new App reads the preferences when it is built: the size is clamped to 96–256.
  h.app.reset();
  h.settings.preferences.delete_to_bin = false;
  h.settings.preferences.thumb_size = 300;
  auto made = app::App::create(*h.window, h.settings, h.settings_file(), h.slot);
  ASSERT_TRUE(made);
  h.app = *made;
  auto& a = *h.app;
  EXPECT_EQ(a.sheet.delete_caption(), "Delete…");
  EXPECT_EQ(a.sheet.cell_size(), 256);

  emit a.sheet.layout_changed(0);
  EXPECT_EQ(a.columns, 1u);
  emit a.sheet.layout_changed(-3);
  EXPECT_EQ(a.columns, 1u);
  emit a.sheet.layout_changed(4);
  EXPECT_EQ(a.columns, 4u);

  // A size change is kept in the settings at once (unclamped) and saved after a pause.
  a.sheet.set_cell_size(80);
  emit a.sheet.cell_size_changed();
  EXPECT_EQ(h.settings.preferences.thumb_size, 80.0f);
  EXPECT_TRUE(a.size_save_timer.isActive());
  EXPECT_EQ(a.size_save_timer.interval(), 500);
  EXPECT_FALSE(fs::exists(h.settings_file()));
  ASSERT_TRUE(wait_until([&] { return fs::exists(h.settings_file()); }));
  EXPECT_EQ(settings::Settings::load(h.settings_file()).preferences.thumb_size, 80.0f);
}

TEST(AppSheet, KeysMoveTheCurrentCellAndScroll) {
  Harness h;
  std::vector<std::string> files;
  for (int i = 0; i < 10; ++i) files.push_back("IMG_000" + std::to_string(i) + ".JPG");
  app::Project& p = h.open_loaded(h.folder("ten", files));
  ASSERT_EQ(p.order.size(), 10u);
  emit h.sheet().layout_changed(4);
  auto& sheet = h.sheet();
  const int serial = sheet.scroll_serial();

  // No current cell: an arrow goes to position 0.
  EXPECT_TRUE(sheet.key("down", false, false));
  EXPECT_EQ(sheet.scroll_row(), 0);
  EXPECT_EQ(sheet.scroll_serial(), serial + 1);

  p.current = p.order[7];
  EXPECT_TRUE(sheet.key("down", true, false));  // to 9, the last cell, on row 2
  EXPECT_EQ(sheet.scroll_row(), 2);
  EXPECT_EQ(sheet.scroll_serial(), serial + 2);
  p.current = p.order[0];
  EXPECT_TRUE(sheet.key("left", false, false));
  EXPECT_EQ(sheet.scroll_row(), 0);

  EXPECT_FALSE(sheet.key("6", false, false));
  EXPECT_FALSE(sheet.key("a", false, false));
  EXPECT_TRUE(sheet.key("a", false, true));
  EXPECT_TRUE(sheet.key("5", false, false));
  EXPECT_FALSE(sheet.key("space", false, true));
  // The moves marked their cells: Escape clears the marks once, then has nothing to clear.
  EXPECT_TRUE(sheet.key("escape", false, false));
  EXPECT_FALSE(sheet.key("escape", false, false));

  // With no tab an arrow is still consumed and nothing moves.
  h.app->close_tab(0);
  const int before = sheet.scroll_serial();
  EXPECT_TRUE(sheet.key("right", false, false));
  EXPECT_EQ(sheet.scroll_serial(), before);
}

TEST(AppSheet, ViewSettingsGoToTheActiveTabAndBack) {
  Harness h;
  app::Project& a = h.open_loaded(h.folder("a", {"A.JPG", "B.MP4", "C.WAV"}));
  auto& sheet = h.sheet();
  sheet.set_type_filter(2);
  sheet.set_sort_key(9);  // out of range: capture time
  sheet.set_reverse(true);
  sheet.set_selection_filter(2);
  emit sheet.view_changed();
  EXPECT_EQ(a.media_filter, MediaType::Video);
  EXPECT_EQ(a.sort_key, app::SortKey::CaptureTime);
  EXPECT_EQ(a.show, app::ShowFilter::Unselected);
  ASSERT_EQ(a.order.size(), 1u);

  h.open_loaded(h.folder("b", {}));  // a new tab shows its own (default) view
  EXPECT_EQ(sheet.type_filter(), 0);
  EXPECT_TRUE(sheet.selection_filter_all());
  h.app->select_tab(0);
  EXPECT_EQ(sheet.type_filter(), 2);
  EXPECT_EQ(sheet.selection_filter(), 2);
  EXPECT_TRUE(sheet.selection_filter_unselected());
  EXPECT_FALSE(sheet.selection_filter_all());
  EXPECT_TRUE(sheet.reverse());
  EXPECT_EQ(sheet.sort_key(), 0);
}

TEST(AppPlay, ToggleScrubAndLeave) {
  Harness h;
  auto& a = *h.app;
  std::vector<app::PlayerCmd> log;
  a.player_tap = [&](const app::PlayerCmd& c) { log.push_back(c); };
  auto sent = [&] {
    std::vector<app::PlayerCmd::Kind> out;
    for (const auto& c : log) out.push_back(c.kind);
    log.clear();
    return out;
  };
  using K = app::PlayerCmd::Kind;
  a.inline_play = {7, 10.0, 3, app::InlinePlay::State::Loaded};
  a.play.set_playing(true);
  emit a.play.toggle(3);
  EXPECT_EQ(sent(), (std::vector<K>{K::Pause}));
  EXPECT_FALSE(a.play.playing());
  emit a.play.toggle(3);
  EXPECT_EQ(sent(), (std::vector<K>{K::Resume}));
  EXPECT_TRUE(a.play.playing());

  // An ended clip plays again from its start.
  a.inline_play.state = app::InlinePlay::State::Ended;
  a.play.set_playing(false);
  emit a.play.toggle(3);
  EXPECT_EQ(sent(), (std::vector<K>{K::Seek, K::Resume}));
  EXPECT_EQ(a.inline_play.state, app::InlinePlay::State::Loaded);

  a.inline_play.state = app::InlinePlay::State::Ended;
  emit a.play.scrub(3, 0.5);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].kind, K::Seek);
  EXPECT_EQ(log[0].seconds, 5.0);
  log.clear();
  EXPECT_EQ(a.inline_play.state, app::InlinePlay::State::Loaded);

  emit a.play.leave(2);  // another cell: nothing
  EXPECT_TRUE(sent().empty());
  emit a.play.leave(3);
  EXPECT_EQ(sent(), (std::vector<K>{K::Stop}));
  EXPECT_EQ(a.inline_play.state, app::InlinePlay::State::None);
  EXPECT_EQ(a.play.index(), -1);
  EXPECT_FALSE(a.play.playing());
}

TEST(AppExport, GuardsBeforeTheFileIsChosen) {
  Harness h;
  emit h.window->export_resolve();  // no tab: nothing
  EXPECT_EQ(dialogs::current_dialog(), nullptr);

  h.open_loaded(h.folder("photos", {"A.JPG", "B.ARW"}));
  emit h.window->export_resolve();
  QObject* box = dialogs::current_dialog();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->property("title").toString(), "Nothing to export");
  EXPECT_EQ(box->property("message").toString(), "This folder has no video or audio files.");
  answer_ok(box);
  settle();

  // Clips hidden by the filters are still exported; the file name comes from the folder.
  app::Project& day = h.open_loaded(h.folder("Day 1", {"A.JPG", "C0001.MP4"}));
  day.media_filter = MediaType::Photo;
  day.recompute_order();
  emit h.window->export_resolve();
  QObject* save = dialogs::current_dialog();
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->property("title").toString(), "Export Metadata for Resolve");
  EXPECT_TRUE(
      save->property("selectedFile").toUrl().toLocalFile().endsWith("/Day 1/Day 1 metadata.csv"));
  answer_file(save, h.dir / "out.csv");
  ASSERT_TRUE(wait_until(
      [&] { return h.window->status_text().contains("Exported metadata of 1 file for Resolve"); }));
  EXPECT_TRUE(fs::exists(h.dir / "out.csv"));
}

// ExifTool that takes every write and never answers: an export in the meantime says its writes
// are pending instead of hanging; quitting waits only until no write has finished for the stall
// limit, then names the files in the log and says how many changes were not saved, in the status
// line and in a message whose answer ends the wait; the settings are saved after it.
TEST(AppMetadata, AHungExifToolEndsTheQuitWaitWithAWord) {
  // Each hung write is given up after 1 s by the pool, so the writer thread left behind at the end
  // finishes soon after.
  auto started =
      metadata::ExifTool::start(metadata::ExifCmd{test::fake_exiftool(), {"--hang-writes"}},
                                metadata::ExifTool::Options{std::chrono::seconds(1)});
  ASSERT_TRUE(started) << started.error().text();
  const std::weak_ptr<metadata::ExifTool> pool = *started;
  metadata::ExifToolSlot slot;
  slot.set(std::move(*started));
  app::AppLimits limits;
  limits.flush = 300ms;
  limits.stall = 300ms;
  test::LogCapture log;
  std::vector<std::string> sidecars;
  {
    Harness h(slot, limits);
    app::Project& p = h.open_loaded(h.folder("shoot", {"A.JPG", "B.JPG", "C.MP4"}));
    p.sort_key = app::SortKey::Filename;
    p.recompute_order();
    p.current = p.order[0];
    emit h.window->rotate_current(1);
    p.current = p.order[1];
    emit h.window->rotate_current(-1);
    EXPECT_EQ(p.bundles[p.order[0]].orientation, 6);
    EXPECT_EQ(p.bundles[p.order[1]].orientation, 8);
    for (size_t i : {0, 1}) sidecars.push_back(p.bundles[p.order[i]].xmp.string());

    p.current = p.order[2];  // the clip: exported, but the writes are still pending
    emit h.window->export_resolve();
    QObject* save = dialogs::current_dialog();
    ASSERT_NE(save, nullptr);
    answer_file(save, h.dir / "o.csv");
    ASSERT_TRUE(wait_until([&] { return shown_title() == "Metadata not exported"; }));
    EXPECT_TRUE(dialogs::current_dialog()->property("message").toString().contains("pending"));
    answer_ok(dialogs::current_dialog());
    settle();

    // Quit asked in the loupe, which covers the main window: its wait is said there too.
    h.app->open_loupe(0);
    ASSERT_TRUE(h.app->loupe);
    int ended = 0;
    h.app->save_before_quit([&] { ++ended; });
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(h.app->loupe_window->notice(), QStringLiteral("Saving metadata\u2026 2 left"));
    ASSERT_TRUE(wait_until([&] { return shown_title() == "Korvel"; }));
    const QString text =
        QStringLiteral("2 metadata changes could not be saved: ExifTool stopped answering");
    EXPECT_EQ(dialogs::current_dialog()->property("message").toString(), text);
    EXPECT_TRUE(h.window->status_text().endsWith(text)) << h.window->status_text().toStdString();
    EXPECT_EQ(h.app->loupe_window->notice(), text);
    EXPECT_EQ(ended, 0);
    answer_custom(dialogs::current_dialog(), QStringLiteral("Quit anyway"));
    EXPECT_TRUE(wait_until([&] { return ended == 1; }));
    // The exit steps' wait ends at once after that.
    EXPECT_FALSE(h.app->save_pending());
    EXPECT_EQ(ended, 1);
    h.app->remember_session();
    ASSERT_TRUE(settings::Settings::save(h.settings, h.settings_file()));
    EXPECT_TRUE(settings::same_paths(settings::Settings::load(h.settings_file()).session.folders,
                                     {h.dir / "shoot"}));
  }
  const std::string text = log.text();
  EXPECT_NE(text.find(fmt::format("metadata writes not finished after 300 ms without progress "
                                  "(ExifTool stopped answering); 2 changes not saved: {}, {}",
                                  sidecars[0], sidecars[1])),
            std::string::npos)
      << text;
  // The writer thread left running gives up its writes and releases the pool, which ends the
  // ExifTool processes; none is left behind.
  slot = metadata::ExifToolSlot();
  EXPECT_TRUE(wait_until([&] { return pool.expired(); }, 60s));
}

class AppRotation : public test::RealExifToolTest {};

// Rotation is written to the photo's sidecar as the numeric orientation; four quarter turns come
// back to the start, a video is never turned, and a mixed selection turns only its photos.
TEST_F(AppRotation, WrittenToTheSidecarAndReadBack) {
  fs::create_directories(dir / "shoot");
  test::write_tiny_jpeg(dir / "shoot" / "IMG_0001.JPG");
  test::write_tiny_jpeg(dir / "shoot" / "IMG_0002.JPG");
  dir.write("shoot/CLIP.MP4", "not really a clip");
  metadata::ExifToolSlot slot;
  slot.set(pool);
  Harness h(slot);
  app::Project& p = h.open_loaded(dir / "shoot");
  p.sort_key = app::SortKey::Filename;
  p.recompute_order();
  ASSERT_EQ(p.order.size(), 3u);
  auto read_back = [&](const fs::path& sidecar) {
    auto r =
        test::run_capture({"exiftool", "-n", "-s3", "-XMP-tiff:Orientation", sidecar.string()});
    std::string out = r.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  };
  const size_t photo = p.order[1];  // IMG_0001
  p.current = photo;
  emit h.window->rotate_current(1);
  ASSERT_TRUE(h.app->save_pending());
  EXPECT_EQ(p.bundles[photo].orientation, 6);
  EXPECT_EQ(read_back(p.bundles[photo].xmp), "6");
  for (int i = 0; i < 3; ++i) emit h.window->rotate_current(1);
  ASSERT_TRUE(h.app->xmp->flush_for(20s));
  EXPECT_EQ(p.bundles[photo].orientation, 1);
  EXPECT_EQ(read_back(p.bundles[photo].xmp), "1");

  // The clip alone as current cell: nothing turns, no sidecar is written.
  const size_t clip = p.order[0];
  p.current = clip;
  emit h.window->rotate_current(-1);
  ASSERT_TRUE(h.app->xmp->flush_for(20s));
  EXPECT_EQ(p.bundles[clip].orientation, 1);
  EXPECT_FALSE(fs::exists(p.bundles[clip].xmp));

  // A selection of a photo and the clip: only the photo turns.
  const size_t other = p.order[2];
  p.bundles[clip].selected = p.bundles[other].selected = true;
  emit h.window->rotate_current(-1);
  ASSERT_TRUE(h.app->xmp->flush_for(20s));
  EXPECT_EQ(p.bundles[other].orientation, 8);
  EXPECT_EQ(p.bundles[clip].orientation, 1);
  EXPECT_EQ(read_back(p.bundles[other].xmp), "8");
}
