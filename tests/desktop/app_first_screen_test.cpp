// A freshly opened tab sorted by capture time shows its rows before ExifTool has read the folder,
// in capture order from the photos' own headers, through the real scan and the real ExifTool;
// what the order still waits for is said on the status line; when the read is back its values
// replace the rows in place, in the same order, with the marks and the current item kept.
#include <gtest/gtest.h>

#include <QtQml/QQmlExtensionPlugin>

#include <string>
#include <vector>

#include "app_harness.hpp"
#include "support/child_process.hpp"
#include "support/metadata_fixtures.hpp"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

using namespace korvel;
using namespace korvel::test::app_harness;
namespace fs = std::filesystem;

namespace {

void photo(const fs::path& path, const std::string& date) {
  test::write_tiny_jpeg(path, 60, 40);
  const auto r = test::run_capture(
      {"exiftool", "-q", "-overwrite_original", "-DateTimeOriginal=" + date, path.string()});
  ASSERT_EQ(r.status, 0) << r.out;
}

void view(Harness& h, app::SortKey key, int type_filter) {
  h.sheet().set_sort_key(static_cast<int>(key));
  h.sheet().set_type_filter(type_filter);
  emit h.sheet().view_changed();
}

}  // namespace

class FirstScreen : public test::RealExifToolTest {};

TEST_F(FirstScreen, RowsInCaptureOrderBeforeTheReadAndTheSameAfterIt) {
  const fs::path f = dir / "card";
  fs::create_directories(f);
  photo(f / "IMG_0001.JPG", "2024:05:01 12:00:00");
  photo(f / "IMG_0002.JPG", "2024:05:01 10:00:00");
  photo(f / "IMG_0003.JPG", "2024:05:01 11:00:00");
  dir.write("card/IMG_0004.MP4", "not a clip");  // only ExifTool can tell its time

  metadata::ExifToolSlot starting;  // filled below: the scan waits for it once it has listed
  Harness h(starting);
  emit h.sheet().layout_changed(4);
  h.app->open_project(f, false);
  app::Project& p = h.app->projects.at(0);
  ASSERT_TRUE(wait_until([&] { return p.bundles.size() == 4 && p.header_times.size() == 4; }));
  ASSERT_TRUE(p.loading);
  const std::string loading = "Loading " + f.string() + "\u2026";

  // The clip's place in the order is not known yet: nothing is shown, and the status says why.
  EXPECT_EQ(h.sheet().rows().count(), 0);
  EXPECT_TRUE(h.sheet().loading());
  EXPECT_EQ(h.window->status_text().toStdString(),
            loading + "  |  Sorting by capture time waits for the metadata of 1 file");

  // The photos alone are in capture order at once, their pictures made, no field of the tags set.
  view(h, app::SortKey::CaptureTime, 1);
  const std::vector<std::string> by_time = {"IMG_0002.JPG", "IMG_0003.JPG", "IMG_0001.JPG"};
  ASSERT_EQ(cell_names(h.sheet()), by_time);
  EXPECT_EQ(h.window->status_text().toStdString(), loading);
  for (const auto& b : p.bundles) EXPECT_FALSE(b.captured);
  const QString undated = sheet_cells(h.sheet())[0].line2;
  ASSERT_TRUE(wait_until([&] {
    const auto c = sheet_cells(h.sheet());
    return c[0].has_thumbnail && c[1].has_thumbnail && c[2].has_thumbnail;
  }));

  // Orders and filters that need the tags wait, and say what for.
  struct Wait {
    app::SortKey key;
    bool rating, label;
    std::string text;
  };
  for (const auto& w : std::vector<Wait>{
           {app::SortKey::Rating, false, false, "Sorting by rating waits for the ratings"},
           {app::SortKey::Filename, true, false, "The rating filter waits for the ratings"},
           {app::SortKey::CaptureTime, false, true, "The label filter waits for the labels"}}) {
    h.sheet().set_rating_filter_on(w.rating);
    h.sheet().set_label_filter_on(w.label);
    view(h, w.key, 1);
    EXPECT_EQ(h.sheet().rows().count(), 0) << w.text;
    EXPECT_EQ(h.window->status_text().toStdString(), loading + "  |  " + w.text);
  }
  h.sheet().set_rating_filter_on(false);
  h.sheet().set_label_filter_on(false);
  view(h, app::SortKey::CaptureTime, 1);
  ASSERT_EQ(cell_names(h.sheet()), by_time);

  int rows_gone = 0;
  // The sheet's state outlives this test's window: the connection goes with the test.
  const auto counting =
      QObject::connect(&h.sheet().rows(), &QAbstractItemModel::rowsRemoved, [&] { ++rows_gone; });
  h.app->click(1, false, false);
  h.app->click(2, false, true);
  const size_t current = *p.current;

  ASSERT_TRUE(starting.set(pool));
  ASSERT_TRUE(wait_until([&] { return !p.loading; }));
  EXPECT_TRUE(p.header_times.empty());
  EXPECT_EQ(rows_gone, 0);
  QObject::disconnect(counting);
  ASSERT_EQ(cell_names(h.sheet()), by_time);
  for (size_t b : p.order) EXPECT_TRUE(p.bundles[b].captured);
  EXPECT_NE(sheet_cells(h.sheet())[0].line2, undated);
  std::vector<bool> marked;
  for (size_t b : p.order) marked.push_back(p.bundles[b].selected);
  EXPECT_EQ(marked, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(p.current, current);
  EXPECT_EQ(p.current, p.order[2]);
  EXPECT_EQ(h.window->status_text().toStdString().rfind("Selected: 2 of 3", 0), 0u);

  // All kinds again: the clip, with no capture time, comes last, as it always did.
  view(h, app::SortKey::CaptureTime, 0);
  EXPECT_EQ(cell_names(h.sheet()), (std::vector<std::string>{"IMG_0002.JPG", "IMG_0003.JPG",
                                                             "IMG_0001.JPG", "IMG_0004.MP4"}));
}

// A folder of photos only, sorted by capture time as a new tab is, shows its rows before the
// read with nothing to wait for; the header times of a closed tab's scan change nothing.
TEST_F(FirstScreen, APhotoFolderShowsAtOnceAndLateTimesForAClosedTabAreDropped) {
  const fs::path f = dir / "photos";
  fs::create_directories(f);
  photo(f / "B.JPG", "2024:05:01 09:00:00");
  photo(f / "A.JPG", "2024:05:01 09:30:00");
  metadata::ExifToolSlot starting;
  Harness h(starting);
  emit h.sheet().layout_changed(4);
  h.app->open_project(f, false);
  app::Project& p = h.app->projects.at(0);
  ASSERT_TRUE(wait_until([&] { return h.sheet().rows().count() > 0; }));
  EXPECT_TRUE(p.loading);
  EXPECT_EQ(cell_names(h.sheet()), (std::vector<std::string>{"B.JPG", "A.JPG"}));
  EXPECT_EQ(h.window->status_text().toStdString(), "Loading " + f.string() + "\u2026");

  const uint32_t id = p.id;
  h.app->close_tab(0);
  ASSERT_TRUE(h.app->projects.empty());
  h.app->header_times_arrived(id, {std::nullopt, std::nullopt});  // changes nothing, no crash
  starting.mark_failed();
}
