// A tab's rows shown from its folder's listing before the metadata is read, through the real
// ExifTool: by name while ExifTool is still starting and while it reads (held by a stalled disk),
// not in an order that needs the tags; the read's bundles replacing the listing in place with the
// marks and pictures kept; the edits, the loupe, deletion, turns, play and export held back until
// the read is back; and a failed scan leaving no listing behind.
#include <gtest/gtest.h>

#include <QtQml/QQmlExtensionPlugin>

#include <optional>
#include <string>
#include <vector>

#include "app_harness.hpp"
#include "support/child_process.hpp"
#include "support/metadata_fixtures.hpp"
#include "support/power_cut_fs.hpp"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

using namespace korvel;
using namespace korvel::test::app_harness;
namespace fs = std::filesystem;

namespace {

// A small JPEG at `path` with the tags `args` (ExifTool's own command line).
void photo(const fs::path& path, std::vector<std::string> args) {
  test::write_tiny_jpeg(path, 60, 40);
  std::vector<std::string> argv{"exiftool", "-q", "-overwrite_original"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(path.string());
  const auto r = test::run_capture(argv);
  ASSERT_EQ(r.status, 0) << r.out;
}

void show_by_name(Harness& h) {
  h.sheet().set_sort_key(static_cast<int>(app::SortKey::Filename));
  emit h.sheet().view_changed();
}

}  // namespace

class SheetListing : public test::RealExifToolTest {};

// Opened while ExifTool is still starting, the folder's rows come from its listing: not while the
// tab sorts by capture time (still "Loading…"), at once by name, with the fields of the tags
// empty and the pictures made. Marks, the current item and the order chosen stay when the read's
// bundles replace them in place (no row goes in between), and so do the pictures, but for the one
// the read turned, which is shown until its turned picture comes. Ratings, turns, the loupe,
// deletion, play and export do nothing until then, as for a tab with nothing shown yet.
TEST_F(SheetListing, RowsByNameShowBeforeTheReadAndKeepWhatWasDoneOnThem) {
  const fs::path f = dir / "shoot";
  fs::create_directories(f);
  photo(f / "IMG_0001.JPG", {"-DateTimeOriginal=2024:05:01 12:00:00"});
  photo(f / "IMG_0002.JPG",
        {"-DateTimeOriginal=2024:05:01 10:00:00", "-Orientation#=6", "-Rating=2"});
  photo(f / "IMG_0003.JPG", {"-DateTimeOriginal=2024:05:01 11:00:00", "-ColorSpace#=1"});
  dir.write("shoot/IMG_0004.MP4", "not a clip");

  metadata::ExifToolSlot starting;  // filled below: the scan waits for it once it has listed
  Harness h(starting);
  h.settings.preferences.delete_to_bin = false;  // a deletion would ask first
  emit h.sheet().layout_changed(4);
  h.app->open_project(f, false);
  app::Project& p = h.app->projects.at(0);
  ASSERT_TRUE(wait_until([&] { return p.bundles.size() == 4; }));
  EXPECT_TRUE(p.loading);
  EXPECT_EQ(h.sheet().rows().count(), 0) << "a new tab sorts by capture time";
  EXPECT_TRUE(h.sheet().loading());
  EXPECT_EQ(h.sheet().type_counts(), (QList<int>{0, 0, 0, 0}));

  show_by_name(h);
  const std::vector<std::string> by_name = {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG",
                                            "IMG_0004.MP4"};
  ASSERT_EQ(cell_names(h.sheet()), by_name);
  EXPECT_TRUE(p.loading);
  EXPECT_EQ(h.sheet().type_counts(), (QList<int>{4, 3, 1, 0}));
  for (const auto& b : p.bundles) EXPECT_FALSE(b.captured);
  const QString undated = sheet_cells(h.sheet())[1].line2;
  ASSERT_TRUE(wait_until([&] {
    const auto c = sheet_cells(h.sheet());
    return c[0].has_thumbnail && c[1].has_thumbnail && c[2].has_thumbnail;
  }));
  std::vector<qint64> pictures;
  for (size_t i = 0; i < 3; ++i)
    pictures.push_back(h.app->thumb_images.at({p.id, p.order[i]}).first.cacheKey());
  const app::ItemKey turned{p.id, p.order[1]};
  const app::ItemKey tagged{p.id, p.order[2]};  // its colour space is in its tags
  EXPECT_GT(h.app->thumb_images.at(turned).first.width(),
            h.app->thumb_images.at(turned).first.height());

  int rows_gone = 0;
  QObject::connect(&h.sheet().rows(), &QAbstractItemModel::rowsRemoved, [&] { ++rows_gone; });

  // What the user does meanwhile: marks and the current item stay; the rest waits for the read.
  h.app->click(1, false, false);
  h.app->click(2, false, true);
  emit h.sheet().set_rating(1, 4);
  EXPECT_TRUE(h.sheet().key("5", false, false));
  emit h.window->rotate_current(1);
  emit h.sheet().cycle_label(1);
  h.app->open_loupe(1);
  EXPECT_FALSE(h.app->loupe);
  EXPECT_EQ(h.sheet().selected_count(), 0) << "deletion is not offered";
  EXPECT_FALSE(h.sheet().current_is_photo()) << "a turn is not offered";
  emit h.sheet().delete_selected();
  EXPECT_EQ(dialogs::current_dialog(), nullptr);
  EXPECT_FALSE(h.app->clip_at(3));
  emit h.window->export_resolve();
  ASSERT_EQ(shown_title(), "Nothing to export");
  answer_ok(dialogs::current_dialog());
  h.app->open_project(f, false);  // opened again while loading: the same tab
  ASSERT_EQ(h.app->projects.size(), 1u);
  ASSERT_TRUE(h.app->xmp->flush_for(20s));
  for (const char* n : {"IMG_0002.xmp", "IMG_0003.xmp"}) EXPECT_FALSE(fs::exists(f / n)) << n;
  for (const auto& n : by_name) EXPECT_TRUE(fs::exists(f / n)) << n;
  for (const auto& b : p.bundles) {
    EXPECT_EQ(b.rating, 0);
    EXPECT_EQ(b.label, 0);
    EXPECT_EQ(b.orientation, 1);
  }
  EXPECT_EQ(cell_names(h.sheet()), by_name);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(h.app->thumb_images.at({p.id, p.order[i]}).first.cacheKey(), pictures[i]);

  // The pictures the moment the read's bundles replace the listing: those it changed are made
  // again behind it (their results may come in the same turn of the event loop as the read's),
  // so they are looked at here, while the read is being taken.
  struct AtRead {
    std::vector<qint64> pictures;
    std::vector<bool> redone;
  };
  std::optional<AtRead> at_read;
  QObject taken;  // declared after `at_read`: the connection goes first
  QObject::connect(&h.sheet(), &bridge::SheetState::loading_changed, &taken, [&] {
    if (p.loading || at_read) return;
    AtRead now;
    for (size_t i = 0; i < 3; ++i) {
      const app::ItemKey key{p.id, p.order[i]};
      now.pictures.push_back(h.app->thumb_images.at(key).first.cacheKey());
      now.redone.push_back(h.app->thumb_redo.contains(key));
    }
    at_read = std::move(now);
  });
  ASSERT_TRUE(starting.set(pool));
  ASSERT_TRUE(wait_until([&] { return !p.loading; }));
  ASSERT_TRUE(at_read) << "the sheet was told that the tab no longer loads";
  EXPECT_EQ(rows_gone, 0);
  EXPECT_FALSE(h.sheet().loading());
  ASSERT_EQ(cell_names(h.sheet()), by_name);
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(p.bundles[p.order[i]].captured) << i;
  EXPECT_NE(sheet_cells(h.sheet())[1].line2, undated);
  EXPECT_EQ(sheet_cells(h.sheet())[1].rating, 2);  // the file's own
  std::vector<bool> marked;
  for (size_t b : p.order) marked.push_back(p.bundles[b].selected);
  EXPECT_EQ(marked, (std::vector<bool>{false, true, true, false}));
  EXPECT_EQ(p.current, p.order[2]);
  EXPECT_EQ(h.sheet().selected_count(), 2);
  EXPECT_TRUE(h.app->clip_at(3));
  // The picture the read did not change stays; the turned one and the one made without its
  // colour space are shown until they are made again.
  EXPECT_EQ(at_read->pictures, pictures);
  EXPECT_EQ(at_read->redone, (std::vector<bool>{false, true, true}));
  ASSERT_TRUE(wait_until(
      [&] { return !h.app->thumb_redo.contains(turned) && !h.app->thumb_redo.contains(tagged); }));
  const QImage& upright = h.app->thumb_images.at(turned).first;
  EXPECT_GT(upright.height(), upright.width());
  EXPECT_NE(h.app->thumb_images.at(tagged).first.cacheKey(), pictures[2]);
  EXPECT_EQ(h.app->thumb_images.at({p.id, p.order[0]}).first.cacheKey(), pictures[0]);

  // A late picture made with another colour hint than the read gave is not kept.
  app::ThumbResult late;
  late.path = f / "IMG_0001.JPG";
  late.bundle = p.order[0];
  late.tab = p.id;
  late.colour_space = 1;
  late.image = media::Image{10, 10, media::PixelLayout::Rgb8, std::vector<uint8_t>(300, 0)};
  h.app->thumbnail_arrived(late);
  EXPECT_EQ(h.app->thumb_images.at({p.id, p.order[0]}).first.cacheKey(), pictures[0]);

  // Now the edits go through.
  emit h.sheet().set_rating(0, 4);
  ASSERT_TRUE(h.app->xmp->flush_for(20s));
  EXPECT_EQ(p.bundles[p.order[0]].rating, 4);
  EXPECT_TRUE(fs::exists(f / "IMG_0001.xmp"));
}

// While ExifTool reads the folder (held by a disk that stops answering at its first photo), the
// rows by name are there; when the disk answers, the read's fields fill them.
TEST_F(SheetListing, RowsShowWhileTheReadIsHeld) {
  metadata::ExifToolSlot slot;
  slot.set(pool);
  Harness h(slot);
  // Made after the App, so that the disk answers (its destructor does) before the App's
  // thumbnail workers, waiting on it, are joined.
  test::PowerCutDisk disk;
  KORVEL_REQUIRE_MOUNT(disk);
  photo(disk.path() / "A_0001.JPG", {"-Rating=4"});
  photo(disk.path() / "A_0002.JPG", {"-DateTimeOriginal=2024:05:01 10:00:00"});
  // Without write permission the listing reads each photo's status alone (a writable one is opened
  // for its inode flags), so the first to open it is ExifTool.
  for (const char* name : {"A_0001.JPG", "A_0002.JPG"})
    fs::permissions(disk.path() / name, fs::perms::owner_read | fs::perms::group_read);
  disk.stall_at("A_0001.JPG");
  h.app->open_project(disk.path(), false);
  app::Project& p = h.app->projects.at(0);
  ASSERT_TRUE(wait_until([&] { return disk.waiting() && p.bundles.size() == 2; }));
  show_by_name(h);
  ASSERT_EQ(cell_names(h.sheet()), (std::vector<std::string>{"A_0001.JPG", "A_0002.JPG"}));
  EXPECT_TRUE(p.loading);
  EXPECT_EQ(sheet_cells(h.sheet())[0].rating, 0);
  EXPECT_TRUE(disk.waiting()) << "the read is still held";

  disk.answer();
  ASSERT_TRUE(wait_until([&] { return !p.loading; }));
  ASSERT_EQ(cell_names(h.sheet()), (std::vector<std::string>{"A_0001.JPG", "A_0002.JPG"}));
  EXPECT_EQ(sheet_cells(h.sheet())[0].rating, 4);
  EXPECT_TRUE(p.bundles[p.order[1]].captured);
}

// A scan that fails after its listing was shown (a worker that died) leaves the tab empty with its
// notice, as if nothing had been shown: no row, mark or picture of the listing stays.
TEST(SheetListingFailed, AFailedScanDropsTheListingShown) {
  metadata::ExifToolSlot starting;  // never filled: the scan waits after listing
  Harness h(starting);
  const fs::path f = h.folder("two", {"A.JPG", "B.JPG"});
  h.app->open_project(f, false);
  app::Project& p = h.app->projects.at(0);
  ASSERT_TRUE(wait_until([&] { return p.bundles.size() == 2; }));
  show_by_name(h);
  h.app->click(1, false, false);
  QImage img(48, 32, QImage::Format_RGB888);
  h.app->thumb_images[{p.id, 0}] = {img, 1};
  h.app->scan_finished(p.id, Result<app::ScanResult>(
                                 std::unexpect, Error("background task ended without a result")));
  EXPECT_FALSE(p.loading);
  EXPECT_TRUE(p.bundles.empty());
  EXPECT_FALSE(p.current);
  EXPECT_EQ(h.sheet().rows().count(), 0);
  EXPECT_EQ(h.sheet().empty_text(), "Nothing in this folder.");
  EXPECT_FALSE(h.app->thumb_images.contains({p.id, 0}));
  EXPECT_TRUE(h.window->status_text().contains("Cannot open"));
  // A listing after the scan has ended (the event queue never brings one so) is not taken.
  std::vector<project::Bundle> older(1);
  older[0].files = {f / "A.JPG"};
  h.app->listing_arrived(p.id, older);
  EXPECT_TRUE(p.bundles.empty());
  starting.mark_failed();
}
