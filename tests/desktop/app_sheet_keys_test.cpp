// The contact sheet's key table, the moves of the current cell, the colour-label cycle and the
// quarter turns of an EXIF orientation, and the texts of the status line and the favourites.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/app/sheet_keys.hpp"
#include "desktop/app/status_line.hpp"

using namespace korvel;
using namespace korvel::app;
using sheet_keys::Action;

TEST(SheetKeys, EveryRowOfTheTable) {
  struct Case {
    const char* key;
    bool command;
    Action action;
    // The rating or label number for Rate and Label, the signed step for Move and MoveRows, and 0
    // for the other actions.
    int value;
  };
  // Command turns a digit from a rating into a label, leaves the arrows unchanged, and is required
  // for delete and the letters, which match in either case. It also stops space, enter and escape
  // from acting. "55" must give None, so a key text is not judged by its first digit alone.
  const std::vector<Case> cases = {
      {"0", false, Action::Rate, 0},
      {"5", false, Action::Rate, 5},
      {"3", true, Action::Label, 3},
      {"0", true, Action::Label, 0},
      {"6", false, Action::None, 0},
      {"9", true, Action::None, 0},
      {"left", false, Action::Move, -1},
      {"right", true, Action::Move, 1},
      {"up", false, Action::MoveRows, -1},
      {"down", true, Action::MoveRows, 1},
      {"space", false, Action::Toggle, 0},
      {"space", true, Action::None, 0},
      {"enter", false, Action::Open, 0},
      {"enter", true, Action::None, 0},
      {"escape", false, Action::ClearRing, 0},
      {"escape", true, Action::None, 0},
      {"delete", true, Action::Delete, 0},
      {"delete", false, Action::None, 0},
      {"a", true, Action::SelectAll, 0},
      {"A", true, Action::SelectAll, 0},
      {"a", false, Action::None, 0},
      {"d", true, Action::DeselectAll, 0},
      {"D", true, Action::DeselectAll, 0},
      {"D", false, Action::None, 0},
      {"55", false, Action::None, 0},
      {"x", false, Action::None, 0},
      {"", false, Action::None, 0},
  };
  for (const auto& c : cases) {
    const auto got = sheet_keys::command_for(c.key, c.command);
    EXPECT_EQ(got.action, c.action) << c.key << " command " << c.command;
    EXPECT_EQ(got.value, c.value) << c.key << " command " << c.command;
  }
}

// With 10 cells and 4 columns: "down" from 7 lands on 9, "left" on 0 stays, an arrow without a
// current cell lands on 0 whatever its step.
TEST(SheetKeys, MovesStayWithinTheVisibleCells) {
  EXPECT_EQ(sheet_keys::moved(7, 4, 10), 9u);
  EXPECT_EQ(sheet_keys::moved(0, -1, 10), 0u);
  // One row up with four columns: 5 - 4 = 1, inside the range, so nothing is clamped.
  EXPECT_EQ(sheet_keys::moved(5, -4, 10), 1u);
  EXPECT_EQ(sheet_keys::moved(std::nullopt, 4, 10), 0u);
  EXPECT_EQ(sheet_keys::moved(std::nullopt, -1, 10), 0u);
  // With a single cell the first index is also the last, so 0 + 1 is held at 0.
  EXPECT_EQ(sheet_keys::moved(0, 1, 1), 0u);
}

TEST(SheetKeys, LabelsCycleThroughNone) {
  std::vector<int> seen;
  uint8_t label = 0;
  // Each result is stored back in label and becomes the next input; seven calls run one step past
  // the wrap from 5 to 0.
  for (int i = 0; i < 7; ++i) seen.push_back(label = sheet_keys::next_label(label));
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 0, 1}));
  // A label outside 0–5 restarts at none instead of counting on to 10.
  EXPECT_EQ(sheet_keys::next_label(9), 0);
}

TEST(SheetKeys, FourQuarterTurnsComeBack) {
  // All eight EXIF orientations are tried, so the mirrored ones (2, 4, 5, 7) must close their
  // cycle too.
  for (uint8_t start = 1; start <= 8; ++start) {
    for (bool right : {true, false}) {
      uint8_t o = start;
      std::vector<uint8_t> path;
      for (int i = 0; i < 4; ++i) path.push_back(o = sheet_keys::turned(o, right));
      // The cast prints the number; a uint8_t would be streamed as a character.
      EXPECT_EQ(o, start) << int(start) << (right ? " right" : " left");
      // Every step is a different orientation, and a left turn undoes a right one.
      EXPECT_NE(path[0], start);
      EXPECT_EQ(sheet_keys::turned(sheet_keys::turned(start, right), !right), start);
    }
  }
  EXPECT_EQ(sheet_keys::turned(1, true), 6);
  EXPECT_EQ(sheet_keys::turned(1, false), 8);
  // Orientation 5 is a mirrored picture needing a 270° clockwise turn; another 90° completes the
  // circle and leaves the plain mirror, 2.
  EXPECT_EQ(sheet_keys::turned(5, true), 2);
  EXPECT_EQ(sheet_keys::turned(0, true), 6);  // outside 1–8 counts as 1
  EXPECT_EQ(sheet_keys::turned(200, false), 8);
}

namespace {

project::Bundle bundle(MediaKind kind, uint64_t size, bool selected, bool dated) {
  project::Bundle b;
  b.files = {"/x/f"};
  b.kind = kind;
  b.size = size;
  b.selected = selected;
  // Only the presence of a capture time matters here: a bundle without one is counted as
  // "unknown".
  if (dated) b.captured = ingest::clock::LocalTime{};
  return b;
}

}  // namespace

TEST(StatusLine, SizesAndCounts) {
  EXPECT_EQ(status_line::size_text(0), "0.0 MB");
  // The unit is chosen from the byte count before rounding: 999.999999 MB rounds to 1000.0 but
  // stays in MB, and GB starts at exactly 1,000,000,000 bytes.
  EXPECT_EQ(status_line::size_text(999'999'999), "1000.0 MB");
  EXPECT_EQ(status_line::size_text(1'000'000'000), "1.00 GB");
  EXPECT_EQ(status_line::size_text(1'500'000'000), "1.50 GB");

  EXPECT_EQ(status_line::of(nullptr, std::nullopt).text, "No project open");
  Project p;
  p.path = "/Volumes/A001";
  // A new Project starts out loading, so its path is shown in place of any counts.
  EXPECT_EQ(status_line::of(&p, std::nullopt).text, "Loading /Volumes/A001…");

  // 12 visible items, 2 of them selected with 1.5 GB; 10 photos, 1 video, 1 audio; 3 undated.
  p.loading = false;
  // Raw and Jpeg alternate and both count as photos; i = 0, 1 and 2 get no date, which makes the 3
  // unknown.
  for (int i = 0; i < 10; ++i)
    p.bundles.push_back(bundle(i % 2 ? MediaKind::Raw : MediaKind::Jpeg, 1000, false, i >= 3));
  p.bundles[0].selected = p.bundles[1].selected = true;
  // Two marked items of 750,000,000 bytes add up to the 1.50 GB expected below.
  p.bundles[0].size = p.bundles[1].size = 750'000'000;
  p.bundles.push_back(bundle(MediaKind::Video, 5, false, true));
  p.bundles.push_back(bundle(MediaKind::Audio, 5, true, true));
  // Clears the mark the helper has just set, so that two items stay selected.
  p.bundles.back().selected = false;
  p.sort_key = SortKey::FileSize;
  p.recompute_order();
  auto s = status_line::of(&p, std::nullopt);
  EXPECT_EQ(s.text, "Selected: 2 of 12 (1.50 GB)  |  10 photos + 1 video + 1 audio  |  3 unknown");
  EXPECT_EQ(s.selected, 2);
  EXPECT_FALSE(s.current_is_photo);
  // An index into bundles, not a display position: bundle 0 is a Jpeg.
  p.current = 0;
  EXPECT_TRUE(status_line::of(&p, std::nullopt).current_is_photo);
  // While loading, the listing's marks and current item offer neither a deletion nor a turn.
  p.loading = true;
  s = status_line::of(&p, std::nullopt);
  EXPECT_EQ(s.text, "Loading /Volumes/A001…");
  // Bundles 0 and 1 are still marked; the count is withheld only while loading is set.
  EXPECT_EQ(s.selected, 0);
  EXPECT_FALSE(s.current_is_photo);
  p.loading = false;
  // Bundle 10 is the video, added right after the ten photos.
  p.current = 10;
  EXPECT_FALSE(status_line::of(&p, std::nullopt).current_is_photo);

  // Selected items hidden by a filter do not count; the kinds are counted over the whole tab.
  p.media_filter = MediaType::Video;
  // Only the video stays visible, so the marked bundles 0 and 1 drop out of both the count and the
  // size.
  p.recompute_order();
  EXPECT_EQ(status_line::of(&p, std::string("Exported metadata of 1 file for Resolve")).text,
            "Selected: 0 of 1 (0.0 MB)  |  10 photos + 1 video + 1 audio  |  3 unknown  |  "
            "Exported metadata of 1 file for Resolve");

  Project one;
  one.loading = false;
  one.bundles.push_back(bundle(MediaKind::Jpeg, 1, false, false));
  one.recompute_order();
  // "photo" loses its plural for one item, and kinds with a count of 0 are still listed.
  EXPECT_EQ(status_line::of(&one, std::nullopt).text,
            "Selected: 0 of 1 (0.0 MB)  |  1 photo + 0 video + 0 audio  |  1 unknown");
}

TEST(StatusLine, FavouritesSortByNameKeepingTheOrderOfAdding) {
  const std::vector<fs::path> added = {"/x/beta", "/y/Alpha", "/z/alpha", "/", "/w/Été/"};
  // Case is ignored, so "Alpha" and "alpha" tie and keep the order they were added in. "/" comes
  // first, and the trailing slash of "/w/Été/" does not hide its name, which sorts after "beta".
  EXPECT_EQ(status_line::sorted_favorites(added, false),
            (std::vector<fs::path>{"/", "/y/Alpha", "/z/alpha", "/x/beta", "/w/Été/"}));
  // Descending is the exact reverse of the ascending list, ties included: "/z/alpha" now comes
  // before "/y/Alpha".
  EXPECT_EQ(status_line::sorted_favorites(added, true),
            (std::vector<fs::path>{"/w/Été/", "/x/beta", "/z/alpha", "/y/Alpha", "/"}));
}
