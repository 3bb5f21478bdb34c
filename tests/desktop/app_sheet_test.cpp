// The contact-sheet controller on the real main window (offscreen) with real files: rows and
// cells, counts and empty texts, the request span, thumbnails arriving from the workers, eviction
// under a small budget, selection and targets, the filter masks, edits written through ExifTool
// (and a failing one), edits refused on a pulled drive or for a photo gone from disk, inline
// playback phases and a real clip's frames, and deleting to a private Trash or for good (a
// read-only mount, a symbolic link, pending writes).
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtQml/QQmlExtensionPlugin>

#include <fmt/format.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>

#include <QtGui/QAccessible>
#include <QtTest/QTest>

#include "app_harness.hpp"
#include "desktop/app/sheet_keys.hpp"
#include "engine/media/cache_folder.hpp"
#include "engine/system/mounts.hpp"
#include "main_window_harness.hpp"
#include "support/camera_fixture.hpp"
#include "support/child_process.hpp"
#include "support/fuse_mount.hpp"
#include "support/log_capture.hpp"
#include "support/media_fixtures.hpp"
#include "support/metadata_fixtures.hpp"
#include "support/offered_actions.hpp"
#include "support/power_cut_fs.hpp"
#include "support/scratch_mount.hpp"
#include "support/thread_refusal.hpp"
#include "support/volume_mounts.hpp"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

using namespace korvel;
using namespace korvel::test::app_harness;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> names(const std::string& pattern, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(fmt::format(fmt::runtime(pattern), i));
  return out;
}

// The cells of the sheet's rows, row by row.
std::vector<std::vector<bridge::CellData>> shown(bridge::SheetState& sheet) {
  std::vector<std::vector<bridge::CellData>> out;
  for (const auto& row : sheet.rows().rows())
    out.emplace_back(row.cells->rows().begin(), row.cells->rows().end());
  return out;
}

// The cells of the sheet in display order.
std::vector<bridge::CellData> cells(bridge::SheetState& sheet) {
  std::vector<bridge::CellData> out;
  for (const auto& row : shown(sheet)) out.insert(out.end(), row.begin(), row.end());
  return out;
}

std::string exiftool_value(const fs::path& file, const std::string& tag) {
  auto r = test::run_capture({"exiftool", "-n", "-s3", tag, file.string()});
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace

TEST(SheetRows, RowsCellsCountsAndEmptyTexts) {
  Harness h;
  app::Project& p = h.open_loaded(h.folder("ten", names("IMG_{:04}.JPG", 10)));
  emit h.sheet().layout_changed(4);
  auto rows = shown(h.sheet());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].size(), 4u);
  EXPECT_EQ(rows[1].size(), 4u);
  EXPECT_EQ(rows[2].size(), 2u);
  EXPECT_EQ(rows[2][1].index, 9);
  EXPECT_EQ(h.sheet().type_counts(), (QList<int>{10, 10, 0, 0}));

  // One cell changes in place: the third row's model is the same, its second entry new.
  auto* third = h.sheet().rows().at(2).cells.get();
  p.bundles[p.order[9]].rating = 4;
  p.bundles[p.order[9]].duration = 3725.9;
  h.app->update_cell(9);
  h.app->update_cell(10);  // beyond the visible cells: nothing
  EXPECT_EQ(h.sheet().rows().at(2).cells.get(), third);
  const auto cell = h.sheet().rows().at(2).cells->at(1);
  EXPECT_EQ(cell.rating, 4);
  EXPECT_EQ(cell.duration, "01:02:05");
  EXPECT_EQ(cell.kind, 0);
  EXPECT_FALSE(cell.has_peaks);

  // Caption lines past the preference are empty.
  h.settings.preferences.cell_lines = 1;
  h.app->rebuild_rows();
  EXPECT_FALSE(cells(h.sheet())[0].line1.isEmpty());
  EXPECT_TRUE(cells(h.sheet())[0].line2.isEmpty());

  // Hidden by the media type: the counts still show them.
  h.sheet().set_type_filter(2);
  emit h.sheet().view_changed();
  EXPECT_TRUE(shown(h.sheet()).empty());
  EXPECT_EQ(h.sheet().empty_text(), "Nothing matches the filter.");
  EXPECT_EQ(h.sheet().type_counts(), (QList<int>{10, 10, 0, 0}));

  h.open_loaded(h.folder("empty", {}));
  EXPECT_EQ(h.sheet().empty_text(), "Nothing in this folder.");
  h.app->close_tab(1);
  h.app->close_tab(0);
  EXPECT_EQ(h.sheet().empty_text(), "Nothing matches the filter.");
  EXPECT_EQ(h.sheet().type_counts(), (QList<int>{0, 0, 0, 0}));
}

TEST(SheetRows, RequestSpans) {
  using app::sheet_keys::rows_span;
  struct Case {
    int first, last, widen;
    size_t columns, count, from, to;
  };
  for (const Case& c : {Case{10, 14, 2, 5, 1000, 40, 85}, Case{10, 14, 2, 5, 60, 40, 60},
                        Case{0, -1, 2, 3, 100, 0, 6}, Case{20, 25, 6, 5, 300, 70, 160},
                        Case{0, 0, 2, 0, 2, 0, 2}, Case{50, 60, 2, 4, 10, 10, 10}}) {
    EXPECT_EQ(rows_span(c.first, c.last, c.widen, c.columns, c.count), std::pair(c.from, c.to))
        << c.first << ".." << c.last;
  }
}

TEST(SheetThumbs, ThumbnailsAndWaveformsLandInTheCells) {
  KORVEL_REQUIRE_TOOLS("convert", "ffmpeg");
  Harness h;
  const fs::path f = h.dir / "shoot";
  fs::create_directories(f);
  ASSERT_TRUE(
      test::run_tool({"convert", "-size", "600x400", "xc:rgb(200,30,30)", (f / "A.JPG").string()}));
  test::level_wav(f / "B.WAV", {0.5}, 8000, 1.0);
  app::Project& p = h.open_by_name(f);
  ASSERT_TRUE(wait_until([&] {
    const auto c = cells(h.sheet());
    return c.size() == 2 && c[0].has_thumbnail && c[1].has_peaks;
  }));
  const auto c = cells(h.sheet());
  EXPECT_EQ(c[0].thumbnail.width(), 480);
  EXPECT_EQ(c[0].thumbnail.height(), 320);
  EXPECT_EQ(c[1].peaks.size(), 64);
  EXPECT_EQ(c[1].kind, 2);
  EXPECT_TRUE(h.app->peaks_pending.empty());
  EXPECT_TRUE(fs::exists(h.dir / "cache" / "thumbs"));

  // A late result for a bundle that turned meanwhile is dropped.
  app::ThumbResult late;
  late.path = p.bundles[p.order[0]].files.front();
  late.bundle = p.order[0];
  late.tab = p.id;
  late.orientation = 6;
  late.image = media::Image{10, 10, media::PixelLayout::Rgb8, std::vector<uint8_t>(300, 0)};
  h.app->thumbnail_arrived(late);
  EXPECT_EQ(h.app->thumb_images.at({p.id, p.order[0]}).first.width(), 480);
}

// The cache location on a drive (a real ext4 image) mounted where drives are mounted: by hand
// below /mnt, straight under /media (as some systems mount them), below another user's or a
// made-up folder of /media. While the drive is there the thumbnails are cached on it; with the
// drive unmounted, the program started again makes nothing below its mount point, neither the
// folder nor its parents, whether an empty mount point is left, none, or not even the folder
// above it, and caches the thumbnails in the default location meanwhile; a cache whose drive goes
// while it runs makes no folder either.
TEST(SheetThumbs, ACacheLocationWhoseDriveIsNotThereIsNotMade) {
  test::TempDir home;
  const int pid = ::getpid();
  struct Place {
    fs::path point;  // the drive's mount point
    fs::path top;    // the folder the test makes below the place, removed last
  };
  const fs::path other = fs::path("/media") / fmt::format("korvel-someone-{}", pid);
  const Place places[] = {
      {fs::path("/mnt") / fmt::format("korvel-cache-test-{}", pid), {}},
      {fs::path("/media") / fmt::format("KORVEL-{}", pid), {}},
      {other / "CACHE", other},
  };
  // The default cache location is the test's own, and the folders go at the end, however the
  // test ends.
  const char* before = std::getenv("XDG_CACHE_HOME");
  struct Restore {
    std::vector<fs::path> folders;
    std::optional<std::string> saved;
    ~Restore() {
      std::error_code ec;
      for (const auto& f : folders) fs::remove_all(f, ec);
      if (saved) {
        ::setenv("XDG_CACHE_HOME", saved->c_str(), 1);
      } else {
        ::unsetenv("XDG_CACHE_HOME");
      }
    }
  } restore{{}, before ? std::optional<std::string>(before) : std::nullopt};
  for (const auto& p : places) restore.folders.push_back(p.top.empty() ? p.point : p.top);
  ::setenv("XDG_CACHE_HOME", home.path().c_str(), 1);
  const fs::path fallback = home / "Korvel" / "thumbs";
  const auto cached = [](const fs::path& dir) { return media::ThumbCache::entries(dir).size(); };
  const auto show = [](Harness& h) {
    const fs::path f = h.dir / "shoot";
    fs::create_directories(f);
    for (const char* n : {"IMG_0001.JPG", "IMG_0002.JPG"}) test::write_tiny_jpeg(f / n);
    h.open_by_name(f);
    emit h.sheet().layout_changed(4);
    return wait_until([&] {
      const auto c = cells(h.sheet());
      return c.size() == 2 && c[0].has_thumbnail && c[1].has_thumbnail;
    });
  };
  for (const auto& [point, top] : places) {
    SCOPED_TRACE(point.string());
    const fs::path location = point / "Korvel cache";
    // Larger than the cache's reserve (100 MB by default), which a write must leave free.
    test::ImageMount drive(test::ImageMount::Kind::Ext4, point, "CACHE", 256);
    KORVEL_REQUIRE_MOUNT(drive);
    {
      Harness h(std::nullopt, {}, location);
      EXPECT_EQ(h.app->cache_away, std::nullopt);
      EXPECT_EQ(h.app->thumbs_dir, location / "thumbs");
      ASSERT_TRUE(show(h));
      EXPECT_EQ(cached(location / "thumbs"), 2u);
    }
    ASSERT_EQ(::umount2(point.c_str(), 0), 0) << std::strerror(errno);
    ASSERT_TRUE(fs::is_empty(point));  // the empty mount point a manual unmount leaves
    // Removed one after the other: the mount point, then the folder above it.
    std::vector<fs::path> gone_in_turn{{}, point};
    if (!top.empty()) gone_in_turn.push_back(top);
    for (const fs::path& removed : gone_in_turn) {
      SCOPED_TRACE(removed.empty() ? "an empty mount point left" : removed.string() + " removed");
      if (!removed.empty()) fs::remove(removed);
      {
        Harness h(std::nullopt, {}, location);
        EXPECT_EQ(h.app->cache_away, location);
        EXPECT_EQ(h.app->thumbs_dir, fallback);
        ASSERT_TRUE(show(h));
        // Made by the writes (which leave the system disk's last 100 MB free, so the entries
        // themselves depend on the machine).
        EXPECT_TRUE(fs::is_directory(fallback));
        EXPECT_EQ(media::location_note(h.app->cache_away, h.app->thumb_cache->dir(),
                                       system::Places::here()),
                  "The cache folder's drive is not there: thumbnails are kept in " +
                      fallback.string() + " until it is back.");
        // The thumbnail workers may still be writing a later pass's pictures: their writing
        // ends (after any write in progress) before the folder is removed below.
        h.app->thumb_cache->stop_writing();
      }
      EXPECT_EQ(fs::exists(point), removed.empty());
      if (removed.empty()) {
        EXPECT_TRUE(fs::is_empty(point));
      }
      if (!top.empty()) {
        EXPECT_EQ(fs::exists(top), removed != top);
      }
      // A cache made while the drive was there, writing after it went.
      media::ThumbCache gone(location / "thumbs", {});
      EXPECT_FALSE(gone.write_entry(gone.entry_path("0123456789abcdef.jpg"), "x"));
      EXPECT_FALSE(fs::exists(location));
      fs::remove_all(fallback);
    }
  }
}

// Two requests in a row (as two layout passes make them): the second leaves out the waveform the
// first still has pending, so the first's job comes back skipped as stale; it is sent again with
// the newest request's generation, and the waveform still lands.
TEST(SheetThumbs, AWaveformSkippedForANewerRequestIsAskedAgain) {
  KORVEL_REQUIRE_TOOLS("convert");
  Harness h;
  const fs::path f = h.dir / "shoot";
  fs::create_directories(f);
  ASSERT_TRUE(test::run_tool(
      {"convert", "-size", "600x400", "xc:rgb(30,30,200)", (f / "IMG_0000.JPG").string()}));
  // Jobs ahead of the waveform's, so that no worker takes it before the second request.
  for (int i = 1; i < 40; ++i)
    fs::copy_file(f / "IMG_0000.JPG", f / fmt::format("IMG_{:04}.JPG", i));
  test::level_wav(f / "ZZ.WAV", {0.5}, 8000, 1.0);
  app::Project& p = h.open_loaded(f);
  size_t wav = 0;
  while (wav < p.bundles.size() && p.bundles[wav].files.front().filename() != "ZZ.WAV") ++wav;
  ASSERT_LT(wav, p.bundles.size());
  const app::ItemKey key{p.id, wav};
  h.app->request_visible(0, 20);
  h.app->request_visible(0, 20);
  ASSERT_TRUE(wait_until([&] { return h.app->peaks_cache.contains(key); }));
  EXPECT_TRUE(wait_until([&] { return h.app->peaks_pending.empty(); }));
}

TEST(SheetThumbs, EvictionDropsTheOldestOutsideTheSparedRows) {
  Harness h;
  app::Project& p = h.open_loaded(h.folder("many", names("IMG_{:04}.JPG", 300)));
  auto& a = *h.app;
  emit h.sheet().layout_changed(5);
  h.sheet().set_first_visible_row(20);
  h.sheet().set_last_visible_row(25);
  a.thumb_images.clear();
  QImage img(480, 320, QImage::Format_RGB888);
  img.fill(Qt::gray);
  for (size_t i = 0; i < p.order.size(); ++i) a.thumb_images[{p.id, p.order[i]}] = {img, i + 1};
  a.image_stamp = p.order.size();
  a.update_cell(0);
  ASSERT_TRUE(h.sheet().rows().at(0).cells->at(0).has_thumbnail);
  a.memory_budget = 67108864;
  a.evict();
  std::vector<size_t> kept;
  for (size_t i = 0; i < p.order.size(); ++i)
    if (a.thumb_images.contains({p.id, p.order[i]})) kept.push_back(i);
  std::vector<size_t> expected;
  for (size_t i = 70; i < 160; ++i) expected.push_back(i);   // rows 14 to 31: spared
  for (size_t i = 281; i < 300; ++i) expected.push_back(i);  // the newest of the rest
  EXPECT_EQ(kept, expected);
  EXPECT_LE(kept.size() * 614400, a.memory_budget);
  EXPECT_FALSE(h.sheet().rows().at(0).cells->at(0).has_thumbnail);  // released from its cell
  // The sheet's state is the one engine's: the next test starts at the top again.
  h.sheet().set_first_visible_row(0);
  h.sheet().set_last_visible_row(0);
}

TEST(SheetThumbs, AppliedPreferencesRecomputeTheBudgetAndEvict) {
  Harness h;
  app::Project& p = h.open_loaded(h.folder("many", names("IMG_{:04}.JPG", 200)));
  auto& a = *h.app;
  QImage img(480, 320, QImage::Format_RGB888);
  for (size_t i = 0; i < p.bundles.size(); ++i) a.thumb_images[{p.id, i}] = {img, i + 1};
  h.settings.cache.memory_percent = 0;  // the floor: 64 MiB
  h.settings.preferences.delete_to_bin = false;
  a.preferences_applied();
  EXPECT_EQ(a.memory_budget, 67108864u);
  EXPECT_LE(a.thumb_images.size() * 614400, a.memory_budget);
  EXPECT_EQ(h.sheet().delete_caption(), "Delete…");
}

TEST(SheetSelection, ClicksTogglesRangesAndTargets) {
  Harness h;
  app::Project& p = h.open_loaded(h.folder("six", names("IMG_{:04}.JPG", 6)));
  auto& a = *h.app;
  auto marked = [&] {
    std::vector<size_t> out;
    for (size_t k = 0; k < p.order.size(); ++k)
      if (p.bundles[p.order[k]].selected) out.push_back(k);
    return out;
  };
  a.click(1, true, false);  // a range without an anchor is a plain click
  EXPECT_EQ(marked(), (std::vector<size_t>{1}));
  a.click(4, true, false);
  EXPECT_EQ(marked(), (std::vector<size_t>{1, 2, 3, 4}));
  a.click(0, true, false);  // the anchor stays at 1
  EXPECT_EQ(marked(), (std::vector<size_t>{0, 1}));
  a.click(5, true, true);  // toggle wins and moves the anchor
  EXPECT_EQ(marked(), (std::vector<size_t>{0, 1, 5}));
  EXPECT_EQ(p.anchor, p.order[5]);
  EXPECT_EQ(h.sheet().selected_count(), 3);
  a.click(-1, false, false);
  a.click(6, false, false);
  EXPECT_EQ(marked(), (std::vector<size_t>{0, 1, 5}));

  // A marked item hidden by a filter: still a target of a marked cell, never of an unmarked one.
  const size_t hidden = p.order[5];
  p.bundles[hidden].rating = 2;
  p.rating_filter = app::Mask{true, false, false, false, false, false};
  p.recompute_order();
  ASSERT_EQ(p.order.size(), 5u);
  EXPECT_EQ(a.targets(0), (std::vector<size_t>{p.order[0], p.order[1], hidden}));
  EXPECT_EQ(a.targets(3), (std::vector<size_t>{p.order[3]}));
  EXPECT_TRUE(a.targets(9).empty());
  // Select None keeps the hidden mark; Escape clears it too.
  a.select_all(false);
  EXPECT_TRUE(p.bundles[hidden].selected);
  EXPECT_TRUE(a.clear_ring());
  EXPECT_FALSE(p.bundles[hidden].selected);
  EXPECT_FALSE(a.clear_ring());

  // With only marked items shown, unmarking a cell makes it leave at once.
  a.select_all(true);
  h.sheet().set_selection_filter(1);
  emit h.sheet().view_changed();
  ASSERT_EQ(p.order.size(), 5u);
  a.click(0, false, true);
  EXPECT_EQ(p.order.size(), 4u);
}

TEST(SheetFilters, MaskTransitions) {
  Harness h;
  app::Project& p = h.open_loaded(h.folder("r", names("IMG_{:04}.JPG", 4)));
  for (size_t i = 0; i < 4; ++i) p.bundles[i].rating = static_cast<uint8_t>(i == 3 ? 9 : i + 2);
  auto& a = *h.app;
  auto& s = h.sheet();
  a.toggle_mask(true, 3);
  EXPECT_EQ(s.rating_caption(), "Rating · 1");
  ASSERT_EQ(p.order.size(), 1u);
  EXPECT_EQ(p.bundles[p.order[0]].rating, 3);
  a.toggle_mask(true, 5);  // a rating above 5 counts as 5
  EXPECT_EQ(s.rating_caption(), "Rating · 2");
  EXPECT_EQ(p.order.size(), 2u);
  a.toggle_mask(true, 3);
  a.toggle_mask(true, 5);  // nothing left: back to Any
  EXPECT_EQ(s.rating_caption(), "Rating");
  EXPECT_FALSE(p.rating_filter);
  EXPECT_EQ(p.rating_mask, app::kAllPass);
  EXPECT_EQ(p.order.size(), 4u);
  a.toggle_mask(true, 6);  // no entry flips; from Any that is all false, so Any again
  EXPECT_FALSE(p.rating_filter);
  for (int e = 0; e < 5; ++e) a.toggle_mask(false, e);
  EXPECT_EQ(s.label_caption(), "Label · 5");
  a.toggle_mask(false, 5);  // all six: Any
  EXPECT_EQ(s.label_caption(), "Label");
  EXPECT_FALSE(p.label_filter);
  a.toggle_mask(false, 0);
  a.reset_mask(false);
  EXPECT_FALSE(p.label_filter);
  EXPECT_EQ(s.label_mask(), QList<bool>(6, true));
}

// The toolbar's Rating and Label filter popups in the real main window: Escape closes each,
// whether a click or assistive technology's press opened it, and leaves the sheet's selection
// alone (the open popup holds the keys; with none open, Escape clears the selection); opening
// one closes the other, by either way.
TEST(SheetFilters, EscapeClosesAPopupAndOpeningOneClosesTheOther) {
  QAccessible::setActive(true);
  Harness h;
  ASSERT_TRUE(h.show_window());
  QQuickWindow* win = h.window->window();
  win->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(win));
  app::Project& p = h.open_by_name(h.folder("f", {"a.jpg", "b.jpg"}));
  settle();
  h.app->select_all(true);
  auto selected = [&] {
    return std::ranges::count_if(p.bundles, [](const auto& b) { return b.selected; });
  };
  ASSERT_EQ(selected(), 2);
  // The keys are the sheet's, as after a click on its background.
  QQuickItem* grid = test::find_item(win->contentItem(), "grid");
  ASSERT_NE(grid, nullptr);
  QMetaObject::invokeMethod(grid, "take_focus");
  ASSERT_TRUE(grid->hasActiveFocus());
  QQuickItem* rating = test::find_item(win->contentItem(), "rating_filter");
  QQuickItem* label = test::find_item(win->contentItem(), "label_filter");
  ASSERT_NE(rating, nullptr);
  ASSERT_NE(label, nullptr);
  auto open = [](QQuickItem* f) { return f->property("popup_open").toBool(); };
  auto press = [](QQuickItem* f) {
    return test::run_offered_action(QAccessible::queryAccessibleInterface(f),
                                    QAccessibleActionInterface::pressAction());
  };
  for (QQuickItem* f : {rating, label}) {
    const std::string name = f->objectName().toStdString();
    click(win, f);
    ASSERT_TRUE(wait_until([&] { return open(f); })) << name;
    QTest::keyClick(win, Qt::Key_Escape);
    EXPECT_TRUE(wait_until([&] { return !open(f); })) << name << ": Escape after a click";
    ASSERT_TRUE(press(f)) << name;
    ASSERT_TRUE(wait_until([&] { return open(f); })) << name;
    QTest::keyClick(win, Qt::Key_Escape);
    EXPECT_TRUE(wait_until([&] { return !open(f); })) << name << ": Escape after a press";
  }
  EXPECT_EQ(selected(), 2) << "the sheet got no Escape";

  click(win, rating);
  ASSERT_TRUE(wait_until([&] { return open(rating); }));
  ASSERT_TRUE(press(label));
  ASSERT_TRUE(wait_until([&] { return open(label); }));
  EXPECT_TRUE(wait_until([&] { return !open(rating); })) << "the label's press closes the rating's";
  ASSERT_TRUE(press(rating));
  ASSERT_TRUE(wait_until([&] { return open(rating); }));
  EXPECT_TRUE(wait_until([&] { return !open(label); })) << "the rating's press closes the label's";
  click(win, label);
  ASSERT_TRUE(wait_until([&] { return open(label); }));
  EXPECT_TRUE(wait_until([&] { return !open(rating); })) << "a click on the label's button";
  QTest::keyClick(win, Qt::Key_Escape);
  EXPECT_TRUE(wait_until([&] { return !open(label) && !open(rating); }));
  EXPECT_EQ(selected(), 2);
  QTest::keyClick(win, Qt::Key_Escape);
  EXPECT_EQ(selected(), 0) << "the keys are back with the sheet";
  QAccessible::setActive(false);
}

class SheetEdits : public test::RealExifToolTest {};

TEST_F(SheetEdits, RatingsLabelsAndTurnsReachTheSidecar) {
  fs::create_directories(dir / "shoot");
  test::write_tiny_jpeg(dir / "shoot" / "IMG_0001.JPG");
  test::write_tiny_jpeg(dir / "shoot" / "IMG_0002.JPG");
  metadata::ExifToolSlot slot;
  slot.set(pool);
  Harness h(slot);
  app::Project& p = h.open_loaded(dir / "shoot");
  const size_t first = p.order[0];
  h.app->click(0, false, false);
  EXPECT_TRUE(h.sheet().key("3", false, false));
  EXPECT_TRUE(h.sheet().key("2", false, true));  // Command-2: Yellow
  ASSERT_TRUE(h.app->xmp->flush_for(20s));
  EXPECT_EQ(exiftool_value(p.bundles[first].xmp, "-XMP-xmp:Rating"), "3");
  EXPECT_EQ(exiftool_value(p.bundles[first].xmp, "-XMP-xmp:Label"), "Yellow");
  EXPECT_EQ(cells(h.sheet())[0].rating, 3);

  // Cycling the label of a marked cell gives every marked item the next label of that cell.
  h.app->click(1, false, true);
  emit h.sheet().cycle_label(0);
  ASSERT_TRUE(h.app->xmp->flush_for(20s));
  EXPECT_EQ(p.bundles[p.order[1]].label, 3);
  EXPECT_EQ(exiftool_value(p.bundles[p.order[1]].xmp, "-XMP-xmp:Label"), "Green");

  // Four clockwise turns of every marked photo bring them back.
  const std::vector<uint8_t> seen = [&] {
    std::vector<uint8_t> out;
    for (int i = 0; i < 4; ++i) {
      emit h.window->rotate_current(1);
      out.push_back(p.bundles[first].orientation);
    }
    return out;
  }();
  EXPECT_EQ(seen, (std::vector<uint8_t>{6, 3, 8, 1}));
  ASSERT_TRUE(h.app->xmp->flush_for(20s));
  EXPECT_EQ(exiftool_value(p.bundles[p.order[1]].xmp, "-XMP-tiff:Orientation"), "1");
}

TEST(SheetEditsFailing, AFailedWriteShowsInTheStatusLine) {
  auto started =
      metadata::ExifTool::start(metadata::ExifCmd{test::fake_exiftool(), {"--fail-writes"}}, {});
  ASSERT_TRUE(started) << started.error().text();
  metadata::ExifToolSlot slot;
  slot.set(std::move(*started));
  Harness h(slot);
  app::Project& p = h.open_loaded(h.folder("f", {"IMG_0001.JPG"}));
  emit h.sheet().set_rating(0, 9);  // clamped to 5
  EXPECT_EQ(p.bundles[0].rating, 5);
  ASSERT_TRUE(wait_until([&] { return h.app->notice.has_value(); }))
      << h.window->status_text().toStdString();
  const std::string status = *h.app->notice;
  EXPECT_TRUE(h.window->status_text().endsWith(QString::fromStdString("  |  " + status)));
  EXPECT_TRUE(status.starts_with("IMG_0001.JPG: ")) << status;
  EXPECT_TRUE(status.ends_with("; the rating is not saved")) << status;  // one line
  EXPECT_EQ(status.find('\n'), std::string::npos) << status;
  EXPECT_EQ(p.bundles[0].rating, 5);  // the change in memory stays
}

TEST(SheetPlay, InlinePhases) {
  Harness h;
  app::Project& p = h.open_loaded(h.folder("clips", {"A.JPG", "C0001.MP4"}));
  p.sort_key = app::SortKey::Filename;
  p.recompute_order();
  p.bundles[p.order[1]].duration = 10.0;
  auto& a = *h.app;
  std::vector<app::PlayerCmd> sent;
  a.player_tap = [&](const app::PlayerCmd& c) { sent.push_back(c); };
  using K = app::PlayerCmd::Kind;

  emit a.play.toggle(0);  // a photo: nothing
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(a.play.index(), -1);

  emit a.play.scrub(1, 0.5);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].kind, K::Open);
  EXPECT_EQ(sent[0].seconds, 5.0);
  EXPECT_EQ(sent[1].kind, K::Pause);
  EXPECT_FALSE(a.play.playing());
  EXPECT_EQ(a.play.time_text(), "00:00:05");
  EXPECT_EQ(a.play.position(), 0.5);
  EXPECT_FALSE(a.play.has_frame());
  sent.clear();

  // The end of the clip, then a toggle: from 0 again.
  a.play_event({media::player::Event::Ended{a.inline_play.generation}});
  EXPECT_EQ(a.inline_play.state, app::InlinePlay::State::Ended);
  emit a.play.toggle(1);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].kind, K::Seek);
  EXPECT_EQ(sent[0].seconds, 0.0);
  EXPECT_EQ(sent[1].kind, K::Resume);
  EXPECT_TRUE(a.play.playing());

  // Events of an older request are dropped; an error stops.
  a.play_event({media::player::Event::Frame{
      media::Image{2, 2, media::PixelLayout::Rgb8, std::vector<uint8_t>(12, 9)},
      a.inline_play.generation - 1, 1.0, 10.0}});
  EXPECT_FALSE(a.play.has_frame());
  a.play_event({media::player::Event::Frame{
      media::Image{2, 2, media::PixelLayout::Rgb8, std::vector<uint8_t>(12, 9)},
      a.inline_play.generation, 3725.9, 7200.0}});
  EXPECT_TRUE(a.play.has_frame());
  EXPECT_EQ(a.play.time_text(), "01:02:05");
  test::LogCapture log;
  a.play_event({media::player::Event::Error{"broken", a.inline_play.generation}});
  EXPECT_EQ(a.play.index(), -1);
  EXPECT_NE(log.text().find("playback failed: broken"), std::string::npos);

  // Scrolling the playing cell's row out of view stops it.
  emit a.play.toggle(1);
  a.request_visible(0, 1);
  EXPECT_EQ(a.play.index(), 1);
  a.request_visible(2, 5);
  EXPECT_EQ(a.play.index(), -1);
}

TEST(SheetPlay, ARealClipDeliversFrames) {
  KORVEL_REQUIRE_TOOLS("ffmpeg");
  Harness h;
  const fs::path f = h.dir / "clip";
  fs::create_directories(f);
  ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x180:rate=24:duration=2",
                            "-pix_fmt", "yuv420p", (f / "C0001.MP4").string()}));
  h.open_loaded(f);
  emit h.app->play.scrub(0, 0.25);
  ASSERT_TRUE(wait_until([&] { return h.app->play.has_frame(); }));
  EXPECT_EQ(h.app->play.frame().width(), 320);
  EXPECT_FALSE(h.app->play.playing());
}

namespace {

// A private Trash: XDG_DATA_HOME in the test's folder, on the same file system as its files.
struct PrivateTrash {
  std::string old;
  bool had = false;
  explicit PrivateTrash(const fs::path& data) {
    if (const char* v = std::getenv("XDG_DATA_HOME")) {
      old = v;
      had = true;
    }
    fs::create_directories(data);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
  }
  ~PrivateTrash() {
    if (had) {
      setenv("XDG_DATA_HOME", old.c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
  }
};

// A read-only bind mount of `source` on `target`; unmounted at the end.
struct ReadOnlyBind {
  fs::path target;
  bool mounted = false;
  std::string why;
  ReadOnlyBind(const fs::path& source, const fs::path& t) : target(t) {
    fs::create_directories(target);
    auto bind = test::run_capture({"mount", "--bind", source.string(), target.string()});
    if (bind.status != 0) {
      why = "mount --bind failed";
      return;
    }
    auto ro = test::run_capture({"mount", "-o", "remount,bind,ro", target.string()});
    mounted = true;
    if (ro.status != 0) why = "remount read-only failed";
  }
  bool ready() const { return mounted && why.empty(); }
  ~ReadOnlyBind() {
    if (mounted) (void)test::run_capture({"umount", target.string()});
  }
};

bool under_ci() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

}  // namespace

TEST(SheetDelete, ToThePrivateTrashWithALinkTrashedAsALink) {
  Harness h;
  PrivateTrash trash(h.dir / "data");
  const fs::path f = h.folder("shoot", {"A001.JPG", "B001.JPG", "L001.JPG"});
  h.dir.write("shoot/a001.xmp", "sidecar");
  // L001's sidecar is a link to a file elsewhere: the link goes, the file stays.
  const fs::path target = h.dir.write("elsewhere/T.xmp", "the link's target");
  fs::create_symlink(target, f / "L001.xmp");
  app::Project& p = h.open_by_name(f);
  ASSERT_EQ(p.order.size(), 3u);
  h.app->click(0, false, false);                      // A001
  h.app->click(2, false, true);                       // L001
  ASSERT_TRUE(h.sheet().key("delete", false, true));  // Command-Delete
  EXPECT_EQ(p.bundles.size(), 1u);                    // gone from the sheet at once
  ASSERT_TRUE(wait_until([&] {
    return h.window->status_text().contains("Moved 2 photos to the Trash");
  })) << h.window->status_text().toStdString();
  const fs::path files = h.dir / "data" / "Trash" / "files";
  EXPECT_TRUE(fs::exists(files / "A001.JPG"));
  EXPECT_TRUE(fs::exists(files / "a001.xmp"));
  EXPECT_TRUE(fs::exists(files / "L001.JPG"));
  EXPECT_TRUE(fs::is_symlink(files / "L001.xmp"));
  EXPECT_TRUE(fs::exists(h.dir / "data" / "Trash" / "info" / "A001.JPG.trashinfo"));
  EXPECT_EQ(test::read_file(target), "the link's target");
  EXPECT_FALSE(fs::exists(fs::symlink_status(f / "L001.xmp")));
  EXPECT_TRUE(fs::exists(f / "B001.JPG"));
}

TEST(SheetDelete, AskedPermanentDeletesAndFailuresOnAReadOnlyMountComeBack) {
  Harness h;
  h.settings.preferences.delete_to_bin = false;
  const fs::path src = h.folder("src", names("IMG_{:04}.JPG", 9));
  h.dir.write("src/img_0000.XMP", "x");
  ReadOnlyBind ro(src, h.dir / "ro");
  if (!ro.ready()) {
    if (under_ci()) FAIL() << ro.why;
    GTEST_SKIP() << ro.why;
  }
  const fs::path ok = h.folder("ok", {"GOOD.JPG"});
  app::Project& good = h.open_loaded(ok);
  h.app->select_all(true);
  h.app->delete_asking();
  QObject* box = dialogs::current_dialog();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->property("title").toString(), "Delete");
  EXPECT_EQ(box->property("message").toString(),
            "Permanently delete this item?\n\nThis can't be undone. To use the Trash instead, "
            "turn it on in Preferences › Files.");
  answer_custom(box, "Delete");
  ASSERT_TRUE(wait_until([&] { return h.window->status_text().contains("Deleted 1 photo"); }));
  EXPECT_FALSE(fs::exists(ok / "GOOD.JPG"));
  EXPECT_TRUE(good.bundles.empty());

  app::Project& p = h.open_loaded(h.dir / "ro");
  h.app->select_all(true);
  h.app->delete_asking();
  box = dialogs::current_dialog();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->property("message").toString().startsWith(
      "Permanently delete these 9 items? That is 10 files, sidecars included.\n\n"));
  answer_custom(box, "Delete");
  ASSERT_TRUE(wait_until([&] { return shown_title() == "Some photos were not deleted"; }));
  const QString message = dialogs::current_dialog()->property("message").toString();
  EXPECT_TRUE(message.startsWith(
      "9 photos could not be deleted and are back in the contact sheet.\n\nIMG_0000.JPG: the "
      "volume is read-only: nothing can be moved to the Trash or deleted there; unlock the card "
      "or copy it first\n"))
      << message.toStdString();
  EXPECT_TRUE(message.endsWith("\n…and 2 more (see the log).")) << message.toStdString();
  EXPECT_EQ(message.count('\n'), 2 + 7 + 1);  // eight failures, one line each
  answer_ok(dialogs::current_dialog());
  EXPECT_EQ(p.bundles.size(), 9u);
  EXPECT_EQ(cells(h.sheet()).size(), 9u);
  EXPECT_TRUE(p.bundles[0].selected);  // marks stay
}

TEST(SheetDelete, AKeptItemWhoseIndexMovedStillGetsItsWaveform) {
  KORVEL_REQUIRE_TOOLS("ffmpeg");
  Harness h;
  PrivateTrash trash(h.dir / "data");
  const fs::path f = h.dir / "takes";
  fs::create_directories(f);
  test::level_wav(f / "A.WAV", {0.5}, 8000, 1.0);
  test::level_wav(f / "B.WAV", {0.5}, 8000, 1.0);
  app::Project& p = h.open_by_name(f);
  ASSERT_TRUE(wait_until([&] {
    const auto c = cells(h.sheet());
    return c.size() == 2 && c[0].has_peaks && c[1].has_peaks;
  })) << cells(h.sheet()).size()
      << " " << p.bundles.size() << " " << h.app->peaks_cache.size() << " "
      << h.app->peaks_failed.size() << " " << h.app->peaks_pending.size();
  // B's waveform is asked for again and still on its way (with B's old index) when A goes.
  const app::ItemKey b{p.id, p.order[1]};
  h.app->peaks_cache.erase(b);
  h.app->peaks_pending.insert(b);
  h.app->click(0, false, false);
  h.app->delete_asking();
  ASSERT_EQ(p.bundles.size(), 1u);
  ASSERT_TRUE(wait_until([&] {
    const auto c = cells(h.sheet());
    return c.size() == 1 && c[0].has_peaks;
  }));
  EXPECT_TRUE(h.app->peaks_pending.empty());
}

TEST(SheetDelete, NothingIsDeletedWhileWritesArePending) {
  auto started =
      metadata::ExifTool::start(metadata::ExifCmd{test::fake_exiftool(), {"--hang-writes"}},
                                metadata::ExifTool::Options{std::chrono::seconds(1)});
  ASSERT_TRUE(started) << started.error().text();
  metadata::ExifToolSlot slot;
  slot.set(std::move(*started));
  app::AppLimits limits;
  limits.flush = 200ms;
  Harness h(slot, limits);
  PrivateTrash trash(h.dir / "data");
  const fs::path f = h.folder("f", {"A.JPG"});
  h.open_loaded(f);
  emit h.sheet().set_rating(0, 2);
  h.app->click(0, false, false);
  h.app->delete_asking();
  ASSERT_TRUE(wait_until([&] { return dialogs::current_dialog() != nullptr; }));
  EXPECT_EQ(dialogs::current_dialog()->property("message").toString(),
            "Not deleted: metadata writes are still pending.");
  answer_ok(dialogs::current_dialog());
  EXPECT_TRUE(fs::exists(f / "A.JPG"));
  EXPECT_EQ(h.app->projects[0].bundles.size(), 1u);
}

namespace {

// Deletes every item of the tab `p` (answering the question when one is asked) and returns the
// alert's message when one comes, else "notice: " and the status line.
std::string delete_all(Harness& h, app::Project& p) {
  (void)p;
  h.app->select_all(true);
  h.app->delete_asking();
  if (QObject* box = dialogs::current_dialog(); box && shown_title() == "Delete")
    answer_custom(box, "Delete");
  std::string out;
  EXPECT_TRUE(wait_until([&] {
    if (shown_title() == "Some photos were not deleted") {
      out = dialogs::current_dialog()->property("message").toString().toStdString();
      answer_ok(dialogs::current_dialog());
      return true;
    }
    const QString status = h.window->status_text();
    if (h.app->notice) {
      out = "notice: " + *h.app->notice;
      return true;
    }
    return false;
  })) << "no answer; status: "
      << h.window->status_text().toStdString() << "; dialog: " << shown_title().toStdString();
  return out;
}

}  // namespace

// A name the Trash cannot hold (its info file's name would pass the folder's 255 bytes) is
// refused at once, with the items back in the sheet and every file still on disk; a name at the
// limit goes to the Trash.
TEST(SheetDelete, ANameTooLongForTheTrashIsRefusedInABoundedTime) {
  Harness h;
  PrivateTrash trash(h.dir / "data");
  const std::string long_stem(247, 'L');  // "<stem>.JPG" is 251 bytes
  const std::string at_limit(236, 'K');   // "<stem>.JPG" is 240 bytes
  const fs::path f = h.folder("long", {long_stem + ".JPG", long_stem + ".xmp", at_limit + ".JPG"});
  app::Project& p = h.open_by_name(f);
  ASSERT_EQ(p.order.size(), 2u);
  const std::string alert = delete_all(h, p);
  EXPECT_EQ(alert, "1 of 2 photos could not be deleted and is back in the contact sheet.\n\n" +
                       long_stem + ".JPG: name too long for the Trash: delete it instead\n" +
                       long_stem + ".xmp: name too long for the Trash: delete it instead");
  EXPECT_TRUE(fs::exists(f / (long_stem + ".JPG")));
  EXPECT_TRUE(fs::exists(f / (long_stem + ".xmp")));
  EXPECT_FALSE(fs::exists(f / (at_limit + ".JPG")));
  EXPECT_TRUE(fs::exists(h.dir / "data" / "Trash" / "files" / (at_limit + ".JPG")));
  ASSERT_EQ(p.bundles.size(), 1u);
  EXPECT_EQ(p.bundles[0].primary_name(), long_stem + ".JPG");
  EXPECT_EQ(cells(h.sheet()).size(), 1u);

  // Deleted for good instead, it goes.
  h.settings.preferences.delete_to_bin = false;
  EXPECT_EQ(delete_all(h, p), "notice: Deleted 1 photo");
  EXPECT_FALSE(fs::exists(f / (long_stem + ".JPG")));
  EXPECT_FALSE(fs::exists(f / (long_stem + ".xmp")));
}

// A 245-byte name whose twin is already in the Trash: the Trash would have to add "-NNNN" to a
// name it cannot lengthen. It is refused at once, the item is back and the file stays.
TEST(SheetDelete, ANameNearTheTrashLimitWithItsTwinInTheTrashIsRefused) {
  Harness h;
  PrivateTrash trash(h.dir / "data");
  const std::string name = std::string(241, 'N') + ".JPG";  // 245 bytes
  const fs::path f = h.folder("near", {name});
  const fs::path bin = h.dir / "data" / "Trash";
  fs::create_directories(bin / "files");
  fs::create_directories(bin / "info");
  std::ofstream(bin / "files" / name) << "twin";
  std::ofstream(bin / "info" / (name + ".trashinfo"))
      << "[Trash Info]\nPath=" << (f / name).string() << "\nDeletionDate=2026-12-01T10:00:00\n";
  app::Project& p = h.open_by_name(f);
  ASSERT_EQ(p.order.size(), 1u);
  EXPECT_EQ(delete_all(h, p), "1 photo could not be deleted and is back in the contact sheet.\n\n" +
                                  name + ": name too long for the Trash: delete it instead");
  EXPECT_TRUE(fs::exists(f / name));
  EXPECT_EQ(p.bundles.size(), 1u);
  EXPECT_EQ(cells(h.sheet()).size(), 1u);
}

// The deletion job that cannot run (its thread refused, as at the system's thread limit) deletes
// nothing and says so: the items come back to the sheet and the alert names every file.
TEST(SheetDelete, ADeletionJobThatCannotRunPutsTheItemsBackAndSaysSo) {
  for (const bool to_trash : {false, true}) {
    SCOPED_TRACE(to_trash ? "to the Trash" : "for good");
    Harness h;
    PrivateTrash trash(h.dir / "data");
    h.settings.preferences.delete_to_bin = to_trash;
    const fs::path f = h.folder("job", {"A.JPG", "B.JPG"});
    app::Project& p = h.open_by_name(f);
    ASSERT_EQ(p.order.size(), 2u);
    std::string alert;
    {
      const test::ThreadRefusal refusal("korvel::app::App::delete_now(");
      alert = delete_all(h, p);
      EXPECT_GE(refusal.refused(), 1);
    }
    EXPECT_TRUE(
        alert.starts_with("2 photos could not be deleted and are back in the contact sheet.\n\n"
                          "A.JPG: the deletion stopped: "))
        << alert;
    EXPECT_NE(alert.find("\nB.JPG: the deletion stopped: "), std::string::npos) << alert;
    EXPECT_TRUE(fs::exists(f / "A.JPG"));
    EXPECT_TRUE(fs::exists(f / "B.JPG"));
    EXPECT_EQ(p.bundles.size(), 2u);
    EXPECT_EQ(cells(h.sheet()).size(), 2u);
  }
}

// Two sidecars whose names differ only in case are two files on a case-sensitive drive: both
// are counted and both go, to the Trash or for good.
TEST(SheetDelete, ACaseVariantSidecarIsCountedAndDeletedWithItsItem) {
  for (const bool to_trash : {false, true}) {
    SCOPED_TRACE(to_trash ? "to the Trash" : "for good");
    Harness h;
    PrivateTrash trash(h.dir / "data");
    h.settings.preferences.delete_to_bin = to_trash;
    const fs::path f = h.folder("case", {"IMG_0001.JPG", "IMG_0001.xmp", "IMG_0001.XMP"});
    app::Project& p = h.open_by_name(f);
    ASSERT_EQ(p.order.size(), 1u);
    if (!to_trash) {
      h.app->select_all(true);
      h.app->delete_asking();
      QObject* box = dialogs::current_dialog();
      ASSERT_NE(box, nullptr);
      EXPECT_TRUE(box->property("message").toString().startsWith(
          "Permanently delete this item? That is 3 files, sidecars included."))
          << box->property("message").toString().toStdString();
      answer_ok(box);  // not answered Delete: nothing happens
      ASSERT_TRUE(wait_until([] { return dialogs::current_dialog() == nullptr; }));
    }
    EXPECT_EQ(delete_all(h, p),
              to_trash ? "notice: Moved 1 photo to the Trash" : "notice: Deleted 1 photo");
    for (const char* name : {"IMG_0001.JPG", "IMG_0001.xmp", "IMG_0001.XMP"})
      EXPECT_FALSE(fs::exists(f / name)) << name;
  }
}

// Move to Trash on a read-only volume says so, in agreeing number.
TEST(SheetDelete, MoveToTrashOnAReadOnlyVolumeSaysTheVolumeIsReadOnly) {
  Harness h;
  PrivateTrash trash(h.dir / "data");
  const fs::path src = h.folder("card", {"IMG_0201.JPG"});
  ReadOnlyBind ro(src, h.dir / "ro");
  if (!ro.ready()) {
    if (under_ci()) FAIL() << ro.why;
    GTEST_SKIP() << ro.why;
  }
  app::Project& p = h.open_loaded(h.dir / "ro");
  EXPECT_EQ(delete_all(h, p),
            "1 photo could not be deleted and is back in the contact sheet.\n\nIMG_0201.JPG: the "
            "volume is read-only: nothing can be moved to the Trash or deleted there; unlock the "
            "card or copy it first");
  EXPECT_TRUE(fs::exists(src / "IMG_0201.JPG"));
  EXPECT_EQ(p.bundles.size(), 1u);
}

// A file whose status cannot be read after its removal failed is not gone: the alert names it
// and "Deleted" never shows (only "not found" counts as gone).
TEST(SheetDelete, AFileWhoseStatusCannotBeReadIsAFailureNotGone) {
  test::PowerCutDisk disk;
  KORVEL_REQUIRE_MOUNT(disk);
  for (const bool to_trash : {false, true}) {
    SCOPED_TRACE(to_trash ? "to the Trash" : "for good");
    disk.format();
    Harness h;
    PrivateTrash trash(h.dir / "data");
    h.settings.preferences.delete_to_bin = to_trash;
    const fs::path f = disk.path() / "card";
    fs::create_directories(f);
    for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"})
      std::ofstream(f / name) << "data";
    app::Project& p = h.open_by_name(f);
    ASSERT_EQ(p.order.size(), 3u);
    disk.fail_status("card/IMG_0002.JPG", EIO);
    const std::string alert = delete_all(h, p);
    EXPECT_TRUE(alert.starts_with(
        "1 of 3 photos could not be deleted and is back in the contact sheet.\n\nIMG_0002.JPG: "))
        << alert;
    EXPECT_EQ(alert.find('\n', alert.find("IMG_0002.JPG")), std::string::npos) << alert;
    ASSERT_EQ(p.bundles.size(), 1u);
    EXPECT_EQ(p.bundles[0].primary_name(), "IMG_0002.JPG");
    EXPECT_FALSE(fs::exists(f / "IMG_0001.JPG"));
  }
}

// A rating on a read-only volume, through the real ExifTool: one line naming the file and the
// cause, in the main window's status line, or in the loupe when it was set there.
TEST(SheetEditsFailing, ARatingOnAReadOnlyVolumeSaysSoInOneLine) {
  KORVEL_REQUIRE_EXIFTOOL();
  auto started = metadata::ExifTool::start(metadata::ExifCmd{"exiftool", {}}, {});
  ASSERT_TRUE(started) << started.error().text();
  metadata::ExifToolSlot slot;
  slot.set(std::move(*started));
  Harness h(slot);
  const fs::path src = h.dir / "card";
  fs::create_directories(src);
  for (const char* name : {"IMG_0201.JPG", "IMG_0202.JPG"}) test::write_tiny_jpeg(src / name);
  ReadOnlyBind ro(src, h.dir / "ro");
  if (!ro.ready()) {
    if (under_ci()) FAIL() << ro.why;
    GTEST_SKIP() << ro.why;
  }
  app::Project& p = h.open_by_name(h.dir / "ro");
  ASSERT_EQ(p.order.size(), 2u);
  emit h.sheet().set_rating(0, 3);
  ASSERT_TRUE(wait_until([&] { return h.app->notice.has_value(); }));
  EXPECT_EQ(*h.app->notice, "IMG_0201.JPG: the folder is read-only; the rating is not saved");
  EXPECT_EQ(p.bundles[p.order[0]].rating, 3);  // the change in memory stays

  // In the loupe, the loupe says it, until it shows another item.
  auto& w = h.open_metadata(1);
  ASSERT_EQ(w.current_index(), 1);
  EXPECT_TRUE(w.key("4", false, false));
  h.app->notice.reset();
  ASSERT_TRUE(wait_until([&] {
    return w.notice() == "IMG_0202.JPG: the folder is read-only; the rating is not saved";
  })) << w.notice().toStdString();
  EXPECT_FALSE(h.app->notice);  // not behind the loupe in the main window
  EXPECT_TRUE(w.key("left", false, false));
  EXPECT_EQ(w.notice(), "");
  h.app->close_loupe(true);
  EXPECT_FALSE(fs::exists(src / "IMG_0201.xmp"));
  EXPECT_FALSE(fs::exists(src / "IMG_0202.xmp"));
}

class SheetEditsChecked : public test::RealExifToolTest {};

// A drive pulled under an open tab: a clean end of its FUSE process leaves the empty mount point
// (opened at the drive's root, the folder is still there, on the system disk; below it, the
// folder is gone), a killed one leaves a mount that answers "Transport endpoint is not connected".
// A rating, a metadata save and "Save to all selected" write nothing anywhere, the sheet keeps
// what is on disk, and the status line (the loupe, for its item) says the drive is gone. Opening
// the folder again reads it as it is now.
TEST_F(SheetEditsChecked, NothingIsWrittenIntoTheFolderOfAPulledDrive) {
  struct Case {
    const char* name;
    bool killed;
    const char* below;  // the tab's folder below the drive's root ("" the root itself)
  };
  for (const Case& c :
       {Case{"exFAT root, clean end", false, ""}, Case{"exFAT folder, clean end", false, "DCIM"},
        Case{"FUSE killed", true, "DCIM"}}) {
    SCOPED_TRACE(c.name);
    std::optional<test::ScratchFuseMount> exfat;
    std::optional<test::PowerCutDisk> killed;
    fs::path root;
    if (c.killed) {
      killed.emplace();
      KORVEL_REQUIRE_MOUNT(*killed);
      root = killed->path();
    } else {
      exfat.emplace(test::FuseKind::ExFat);
      KORVEL_REQUIRE_MOUNT(*exfat);
      root = exfat->path();
    }
    const fs::path folder = root / c.below;
    fs::create_directories(folder);
    for (const char* name : {"C_0290.JPG", "C_0291.JPG", "C_0292.JPG"})
      test::write_tiny_jpeg(folder / name);
    metadata::ExifToolSlot slot;
    slot.set(pool);
    Harness h(slot);
    app::Project& p = h.open_by_name(folder);
    ASSERT_EQ(p.order.size(), 3u);
    const uint32_t id = p.id;
    h.app->click(0, false, false);
    h.app->select_all(true);
    // An edit typed in the loupe before the drive goes, not saved yet.
    auto& w = h.open_metadata(2);
    ASSERT_TRUE(h.app->meta_edit);
    const int desc = meta_row_of(*h.app, "description");
    w.meta_edited(desc, QStringLiteral("Typed before the drive went"));
    ASSERT_TRUE(h.app->xmp->flush_for(20s));

    if (c.killed) {
      killed->disconnect();
    } else {
      exfat->unmount();
    }
    auto tab = [&] { return h.app->project_by_id(id); };
    emit h.sheet().set_rating(0, 4);
    EXPECT_EQ(h.app->notice.value_or(""), app::App::kDriveGone);
    EXPECT_EQ(tab()->bundles[tab()->order[0]].rating, 0) << "the sheet shows what is on disk";
    h.app->notice.reset();
    emit h.sheet().key("2", false, false);  // the three marked items
    EXPECT_EQ(h.app->notice.value_or(""), app::App::kDriveGone);
    emit h.window->rotate_current(1);
    for (size_t b : tab()->order) EXPECT_EQ(tab()->bundles[b].orientation, 1);

    // The loupe's own save and "Save to all selected", of the edit typed before.
    EXPECT_FALSE(h.app->meta_save());
    EXPECT_EQ(w.notice(), app::App::kDriveGone);
    w.set_notice({});
    h.app->meta_save_all();
    EXPECT_EQ(w.notice(), app::App::kDriveGone);
    w.set_notice({});
    EXPECT_TRUE(w.key("4", false, false));
    EXPECT_EQ(w.notice(), app::App::kDriveGone);
    h.app->notice.reset();
    h.app->close_loupe(true);
    ASSERT_TRUE(h.app->xmp->flush_for(20s));
    if (!c.killed) {
      std::vector<std::string> left;
      for (const auto& e : fs::recursive_directory_iterator(root)) left.push_back(e.path());
      EXPECT_EQ(left, std::vector<std::string>{}) << "nothing written where the drive was";
    }
    EXPECT_EQ(h.app->notice.value_or(""), app::App::kDriveGone);  // the loupe's leaving save

    // Opened again, the folder is read as it is now (the empty mount point: nothing in it).
    if (c.killed || *c.below) continue;
    h.app->open_project(folder, false);
    ASSERT_EQ(h.app->projects.size(), 1u);
    app::Project& again = h.app->projects[0];
    EXPECT_NE(again.id, id);
    ASSERT_TRUE(wait_until([&] { return !again.loading; }));
    EXPECT_TRUE(again.bundles.empty());
    EXPECT_EQ(h.sheet().empty_text(), "Nothing in this folder.");
  }
}

// Writes queued while the drive was there and run after it went (the writer busy with earlier
// ones) are not made either: the folder is checked again just before each runs.
TEST_F(SheetEditsChecked, AWriteQueuedBeforeTheDriveWentIsNotMade) {
  test::ScratchFuseMount exfat(test::FuseKind::ExFat);
  KORVEL_REQUIRE_MOUNT(exfat);
  for (const char* name : {"C_0290.JPG", "C_0291.JPG"}) test::write_tiny_jpeg(exfat.path() / name);
  metadata::ExifToolSlot slot;
  slot.set(pool);
  Harness h(slot);
  app::Project& p = h.open_by_name(exfat.path());
  ASSERT_EQ(p.order.size(), 2u);
  // The writer is held by a job of its own until the drive has gone.
  std::promise<void> gone;
  std::shared_future<void> held = gone.get_future().share();
  h.app->xmp->write_checked(
      h.dir / "elsewhere.xmp", {},
      [held]() -> std::optional<std::string> {
        held.wait();
        return "held";
      },
      nullptr);
  h.app->click(0, false, false);
  h.app->select_all(true);
  EXPECT_TRUE(h.sheet().key("5", false, false));
  EXPECT_FALSE(h.app->notice) << *h.app->notice;  // queued: the drive was there
  exfat.unmount();
  gone.set_value();
  ASSERT_TRUE(h.app->xmp->flush_for(20s));
  ASSERT_TRUE(wait_until([&] { return h.app->notice.has_value(); }));
  EXPECT_EQ(*h.app->notice, app::App::kDriveGone);
  EXPECT_TRUE(fs::is_empty(exfat.path())) << "nothing written where the drive was";
}

// A photo removed (or replaced) outside Korvel after the folder was read: a rating, a label or a
// turn from the sheet or the loupe writes no sidecar for it, the status line says so (one name,
// or how many of how many), and a gone photo leaves the sheet and the loupe's strip; the others
// are written. A replaced one is read again and takes the next edit.
TEST_F(SheetEditsChecked, AnEditOfAPhotoGoneFromDiskWritesNoSidecarAndSaysSo) {
  const fs::path f = dir / "shoot";
  fs::create_directories(f);
  for (int i = 1; i <= 6; ++i) test::write_tiny_jpeg(f / fmt::format("IMG_000{}.JPG", i));
  metadata::ExifToolSlot slot;
  slot.set(pool);
  Harness h(slot);
  app::Project& p = h.open_by_name(f);
  ASSERT_EQ(p.order.size(), 6u);
  auto names = [&] {
    std::vector<std::string> out;
    for (size_t b : p.order) out.push_back(p.bundles[b].primary_name());
    return out;
  };

  // One item: its name.
  fs::remove(f / "IMG_0002.JPG");
  h.app->click(1, false, false);
  EXPECT_TRUE(h.sheet().key("4", false, false));
  EXPECT_EQ(h.app->notice.value_or(""), "IMG_0002.JPG is no longer on disk");
  EXPECT_EQ(names(), (std::vector<std::string>{"IMG_0001.JPG", "IMG_0003.JPG", "IMG_0004.JPG",
                                               "IMG_0005.JPG", "IMG_0006.JPG"}));
  EXPECT_EQ(cells(h.sheet()).size(), 5u);

  // Several of the marked ones: how many of how many; the others get their label.
  fs::remove(f / "IMG_0003.JPG");
  fs::remove(f / "IMG_0005.JPG");
  h.app->click(0, false, false);
  h.app->select_all(true);
  EXPECT_TRUE(h.sheet().key("2", false, true));  // Command-2: Yellow, on the five marked
  EXPECT_EQ(h.app->notice.value_or(""),
            "2 of 5 photos are no longer on disk: their changes are not saved");
  EXPECT_EQ(names(), (std::vector<std::string>{"IMG_0001.JPG", "IMG_0004.JPG", "IMG_0006.JPG"}));
  ASSERT_TRUE(h.app->xmp->flush_for(20s));
  for (const char* name : {"IMG_0001", "IMG_0004", "IMG_0006"})
    EXPECT_EQ(exiftool_value(f / (std::string(name) + ".xmp"), "-XMP-xmp:Label"), "Yellow") << name;

  // Replaced by another picture (moved over it): not written, read again, then written.
  h.app->select_all(false);
  test::write_tiny_jpeg(f / "other.tmp", 80, 60);
  fs::rename(f / "other.tmp", f / "IMG_0004.JPG");
  h.app->click(1, false, false);
  ASSERT_EQ(names()[1], "IMG_0004.JPG");
  emit h.window->rotate_current(1);
  EXPECT_EQ(h.app->notice.value_or(""), "IMG_0004.JPG changed on disk: it was read again");
  EXPECT_EQ(p.bundles[p.order[1]].orientation, 1);
  ASSERT_TRUE(h.app->xmp->flush_for(20s));
  EXPECT_EQ(exiftool_value(f / "IMG_0004.xmp", "-XMP-tiff:Orientation"), "");
  emit h.window->rotate_current(1);
  ASSERT_TRUE(h.app->xmp->flush_for(20s));
  EXPECT_EQ(exiftool_value(f / "IMG_0004.xmp", "-XMP-tiff:Orientation"), "6");

  // In the loupe: the loupe says it, and shows the next item of a shorter strip.
  auto& w = h.open_metadata(0);
  ASSERT_EQ(w.file_count(), 3);
  fs::remove(f / "IMG_0001.JPG");
  fs::remove(f / "IMG_0001.xmp");
  h.app->notice.reset();
  EXPECT_TRUE(w.key("5", false, false));
  EXPECT_EQ(w.notice(), "IMG_0001.JPG is no longer on disk");
  EXPECT_FALSE(h.app->notice);
  EXPECT_EQ(w.file_count(), 2);
  EXPECT_EQ(w.file_name(), "IMG_0004.JPG");
  EXPECT_EQ(names(), (std::vector<std::string>{"IMG_0004.JPG", "IMG_0006.JPG"}));
  h.app->close_loupe(true);
  ASSERT_TRUE(h.app->xmp->flush_for(20s));
  for (const char* name : {"IMG_0001", "IMG_0002", "IMG_0003", "IMG_0005"})
    EXPECT_FALSE(fs::exists(f / (std::string(name) + ".xmp"))) << name;
}

// Why a sidecar cannot be written, by the real cause of the probe's failure.
TEST(SheetEditsFailing, TheProbeNamesTheRealCause) {
  test::TempDir dir;
  const fs::path plain = dir / "plain";
  fs::create_directories(plain);
  auto cause = [](const fs::path& folder) {
    return app::App::sidecar_refusal(folder, folder / "IMG_0001.xmp").value_or("(writable)");
  };
  EXPECT_EQ(cause(plain), "(writable)");

  ReadOnlyBind ro(plain, dir / "ro");
  if (!ro.ready()) {
    if (under_ci()) FAIL() << ro.why;
    GTEST_SKIP() << ro.why;
  }
  EXPECT_EQ(cause(dir / "ro"), "the folder is read-only");

  const fs::path locked = dir / "locked";
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  std::string answer;
  test::without_permission_bypass([&] { answer = cause(locked); });
  EXPECT_EQ(answer, "no permission to write in the folder");

  // A drive with no room for one more file (every inode taken).
  test::ScratchMount full("tmpfs", "size=1m,nr_inodes=2");
  KORVEL_REQUIRE_MOUNT(full);
  for (int i = 0; i < 4; ++i) {
    std::ofstream(full.path() / fmt::format("f{}", i)) << "x";
  }
  EXPECT_EQ(cause(full.path()), "the drive is full");

  test::PowerCutDisk disk;
  KORVEL_REQUIRE_MOUNT(disk);
  fs::create_directories(disk.path() / "DCIM");
  disk.disconnect();
  EXPECT_EQ(cause(disk.path() / "DCIM"), "the folder is gone");
}

class SheetInTheWindow : public test::RealExifToolTest {};

// The whole road in the main window: the folder opens, the workers' thumbnails land in the cells
// the view draws, a click makes a cell current and the key "3" on it rates it, which ExifTool
// reads back from the sidecar.
TEST_F(SheetInTheWindow, ThumbnailsLandAndAKeyRatesTheCurrentCell) {
  KORVEL_REQUIRE_TOOLS("convert");
  const fs::path f = dir / "shoot";
  fs::create_directories(f);
  for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG"})
    ASSERT_TRUE(
        test::run_tool({"convert", "-size", "900x600", "gradient:red-blue", (f / name).string()}));
  metadata::ExifToolSlot slot;
  slot.set(pool);
  Harness h(slot);
  ASSERT_TRUE(h.show_window());
  QQuickWindow* win = h.window->window();
  app::Project& p = h.open_by_name(f);
  ASSERT_EQ(p.order.size(), 2u);
  QQuickItem* cell = nullptr;
  ASSERT_TRUE(wait_until([&] {
    cell = test::find_item(win->contentItem(), "cell_0");
    QQuickItem* thumb = cell ? test::find_item(cell, "thumbnail") : nullptr;
    return thumb && thumb->property("active").toBool() && thumb->isVisible();
  }));
  auto* second = test::find_item(win->contentItem(), "cell_1");
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(test::find_item(second, "thumbnail")->property("active").toBool() || wait_until([&] {
                return test::find_item(second, "thumbnail")->property("active").toBool();
              }));

  const QPointF centre = cell->mapToScene(QPointF(cell->width() / 2, cell->height() / 3));
  QTest::mouseClick(win, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  ASSERT_TRUE(wait_until([&] { return p.current == p.order[0]; }));
  QTest::keyClick(win, Qt::Key_3);
  EXPECT_EQ(p.bundles[p.order[0]].rating, 3);
  ASSERT_TRUE(h.app->xmp->flush_for(20s));
  EXPECT_EQ(exiftool_value(p.bundles[p.order[0]].xmp, "-XMP-xmp:Rating"), "3");
  EXPECT_FALSE(fs::exists(p.bundles[p.order[1]].xmp));
}

class SheetExport : public test::RealExifToolTest {};

// The export reads each clip's sidecar through ExifTool: its keywords (last levels, repeats
// dropped) and reel, beside the photo that is left out.
TEST_F(SheetExport, SidecarValuesReachTheCsv) {
  KORVEL_REQUIRE_TOOLS("iconv");
  const fs::path f = dir / "Day 2";
  fs::create_directories(f);
  dir.write("Day 2/A001.MP4", "not really a clip");
  dir.write("Day 2/T001.WAV", "not really a take");
  test::write_tiny_jpeg(f / "IMG_0001.JPG");
  ASSERT_TRUE(test::run_tool({"exiftool", "-q", "-o", (f / "A001.xmp").string(),
                              "-XMP-dc:Subject=a|b|c", "-XMP-dc:Subject=x|c",
                              "-XMP-xmpDM:TapeName=R7", (f / "IMG_0001.JPG").string()}));
  ASSERT_TRUE(test::run_tool({"exiftool", "-q", "-o", (f / "T001.xmp").string(),
                              "-XMP-xmpDM:TapeName=S3", (f / "IMG_0001.JPG").string()}));
  metadata::ExifToolSlot slot;
  slot.set(pool);
  Harness h(slot);
  h.open_by_name(f);
  emit h.window->export_resolve();
  QObject* save = dialogs::current_dialog();
  ASSERT_NE(save, nullptr);
  answer_file(save, dir / "out.csv");
  ASSERT_TRUE(wait_until([&] {
    return h.window->status_text().contains("Exported metadata of 2 files for Resolve");
  })) << h.window->status_text().toStdString();
  std::string text;
  ASSERT_TRUE(test::run_tool({"iconv", "-f", "UTF-16LE", "-t", "UTF-8", (dir / "out.csv").string()},
                             &text));
  EXPECT_EQ(text,
            "\xEF\xBB\xBF"
            "File Name,Clip Directory,Reel Number,Sound Roll #,Keywords\r\n"
            "A001.MP4," +
                f.string() + ",R7,,c\r\nT001.WAV," + f.string() + ",,S3,\r\n");
}
