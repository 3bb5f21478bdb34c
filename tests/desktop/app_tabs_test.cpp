// Folder tabs without a window: the visible order of a tab, tab colours, the tab chosen after a
// close, and the titles of tabs with equal folder names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/app/project.hpp"
#include "desktop/app/tab_titles.hpp"

using namespace korvel;
using namespace korvel::app;
using std::chrono::hours;

namespace {

project::Bundle bundle(std::string name, MediaKind kind, uint64_t size, uint8_t rating,
                       std::optional<int> hour, bool selected = false, uint8_t label = 0) {
  project::Bundle b;
  b.stem = name;
  b.files = {fs::path("/shoot") / name};
  b.kind = kind;
  b.size = size;
  b.rating = rating;
  b.selected = selected;
  b.label = label;
  if (hour)
    b.captured =
        ingest::clock::LocalTime(date::local_days(date::year(2024) / 5 / 1) + hours(*hour));
  return b;
}

std::vector<std::string> names(const Project& p) {
  std::vector<std::string> out;
  for (size_t i : p.order) out.push_back(p.bundles[i].files.front().filename().string());
  return out;
}

Project sample() {
  Project p;
  p.loading = false;
  p.bundles = {
      bundle("b.ARW", MediaKind::Raw, 300, 5, 10, true, 1),
      bundle("A.JPG", MediaKind::Jpeg, 100, 2, std::nullopt),
      bundle("c.MP4", MediaKind::Video, 200, 5, 9),
      bundle("D.WAV", MediaKind::Audio, 100, 0, std::nullopt, true, 3),
      bundle("a2.ARW", MediaKind::Raw, 50, 2, 10),
  };
  return p;
}

}  // namespace

// Each sort key, forward and reversed; ties fall to the lower-cased file names, and bundles
// without a capture time go last (first when reversed).
TEST(ProjectOrder, SortKeys) {
  struct Case {
    SortKey key;
    bool reverse;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {SortKey::CaptureTime, false, {"c.MP4", "a2.ARW", "b.ARW", "A.JPG", "D.WAV"}},
      {SortKey::CaptureTime, true, {"D.WAV", "A.JPG", "b.ARW", "a2.ARW", "c.MP4"}},
      {SortKey::Filename, false, {"A.JPG", "a2.ARW", "b.ARW", "c.MP4", "D.WAV"}},
      {SortKey::Filename, true, {"D.WAV", "c.MP4", "b.ARW", "a2.ARW", "A.JPG"}},
      {SortKey::FileSize, false, {"a2.ARW", "A.JPG", "D.WAV", "c.MP4", "b.ARW"}},
      {SortKey::FileSize, true, {"b.ARW", "c.MP4", "D.WAV", "A.JPG", "a2.ARW"}},
      {SortKey::Rating, false, {"D.WAV", "A.JPG", "a2.ARW", "b.ARW", "c.MP4"}},
      {SortKey::Rating, true, {"c.MP4", "b.ARW", "a2.ARW", "A.JPG", "D.WAV"}},
  };
  for (const auto& c : cases) {
    Project p = sample();
    p.sort_key = c.key;
    p.reverse = c.reverse;
    p.recompute_order();
    EXPECT_EQ(names(p), c.want) << static_cast<int>(c.key) << " reverse " << c.reverse;
  }
}

// Names compare by their full Unicode lower case, then byte by byte; a prefix comes first.
TEST(ProjectOrder, NamesCompareLowerCasedAndPrefixFirst) {
  Project p;
  for (const char* n : {"ÉTÉ.JPG", "été1.JPG", "Ab.JPG", "a.JPG", "ab.JPG", "Z1", "z"})
    p.bundles.push_back(bundle(n, MediaKind::Jpeg, 1, 0, std::nullopt));
  p.sort_key = SortKey::Filename;
  p.recompute_order();
  // "a.jpg" < "ab.jpg" = "ab.jpg" (scan order kept) < "z" < "z1" < "été.jpg" < "été1.jpg".
  EXPECT_EQ(names(p), (std::vector<std::string>{"a.JPG", "Ab.JPG", "ab.JPG", "z", "Z1", "ÉTÉ.JPG",
                                                "été1.JPG"}));
}

TEST(ProjectOrder, FiltersCombine) {
  Project p = sample();
  p.sort_key = SortKey::Filename;
  p.media_filter = MediaType::Photo;
  p.recompute_order();
  EXPECT_EQ(names(p), (std::vector<std::string>{"A.JPG", "a2.ARW", "b.ARW"}));

  p.media_filter.reset();
  p.show = ShowFilter::Selected;
  p.recompute_order();
  EXPECT_EQ(names(p), (std::vector<std::string>{"b.ARW", "D.WAV"}));
  p.show = ShowFilter::Unselected;
  Mask only_two = {false, false, true, false, false, false};
  p.rating_filter = only_two;
  p.recompute_order();
  EXPECT_EQ(names(p), (std::vector<std::string>{"A.JPG", "a2.ARW"}));

  p.show = ShowFilter::All;
  p.rating_filter.reset();
  Mask no_label = {true, false, false, false, false, false};
  p.label_filter = no_label;
  p.recompute_order();
  EXPECT_EQ(names(p), (std::vector<std::string>{"A.JPG", "a2.ARW", "c.MP4"}));

  p.label_filter = Mask{};  // nothing passes
  p.recompute_order();
  EXPECT_TRUE(p.order.empty());
  EXPECT_FALSE(p.current_cell());
}

// While the tab loads, its bundles are the folder's listing without the fields read from tags:
// only an order by name or size, without a rating or label filter, follows from it; any other is
// empty until the read is back.
TEST(ProjectOrder, AListingAloneIsOrderedOnlyByNameOrSize) {
  const Mask five = {false, false, false, false, false, true};
  struct Case {
    SortKey key;
    std::optional<Mask> rating, label;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {SortKey::Filename, {}, {}, {"A.JPG", "a2.ARW", "b.ARW", "c.MP4", "D.WAV"}},
      {SortKey::FileSize, {}, {}, {"a2.ARW", "A.JPG", "D.WAV", "c.MP4", "b.ARW"}},
      {SortKey::CaptureTime, {}, {}, {}},
      {SortKey::Rating, {}, {}, {}},
      {SortKey::Filename, five, {}, {}},
      {SortKey::FileSize, {}, five, {}},
  };
  for (const auto& c : cases) {
    Project p = sample();
    p.loading = true;
    p.sort_key = c.key;
    p.rating_filter = c.rating;
    p.label_filter = c.label;
    p.recompute_order();
    EXPECT_EQ(names(p), c.want) << static_cast<int>(c.key);
    EXPECT_EQ(p.order_known(), !c.want.empty());
    p.loading = false;  // the read is back: every order is known
    p.recompute_order();
    EXPECT_TRUE(p.order_known());
    EXPECT_FALSE(p.order.empty() && !c.rating && !c.label) << static_cast<int>(c.key);
  }
}

TEST(ProjectOrder, CurrentCellIsItsDisplayIndex) {
  Project p = sample();
  p.sort_key = SortKey::Filename;
  p.recompute_order();
  p.current = 2;  // c.MP4
  EXPECT_EQ(p.current_cell(), 3u);
  p.media_filter = MediaType::Photo;
  p.recompute_order();
  EXPECT_FALSE(p.current_cell());  // hidden by the filter
}

// The first three tabs get colours 0, 1, 2; closing the one with colour 1 and opening another
// gives it colour 1; the seventh tab starts again at 0.
TEST(ProjectTabs, ColoursAreTheLeastUsed) {
  std::vector<Project> open;
  for (int i = 0; i < 3; ++i) {
    Project p;
    p.color = least_used_color(open);
    open.push_back(p);
  }
  EXPECT_EQ(open[0].color, 0);
  EXPECT_EQ(open[1].color, 1);
  EXPECT_EQ(open[2].color, 2);
  open.erase(open.begin() + 1);
  EXPECT_EQ(least_used_color(open), 1);
  open.clear();
  for (int i = 0; i < 6; ++i) {
    Project p;
    p.color = least_used_color(open);
    open.push_back(p);
  }
  EXPECT_EQ(least_used_color(open), 0);
}

TEST(ProjectTabs, NextAfterClose) {
  struct Case {
    size_t closed, remaining;
    std::optional<size_t> want;
  };
  for (const Case& c : std::vector<Case>{
           {1, 2, 1},             // the middle one of three: its right-hand neighbour
           {2, 2, 1},             // the last one: the new last tab
           {0, 0, std::nullopt},  // the only one
           {0, 3, 0},
       }) {
    EXPECT_EQ(next_after_close(c.closed, c.remaining), c.want) << c.closed << "/" << c.remaining;
  }
}

TEST(TabTitles, EqualNamesGetTheFirstParentWhereTheyDiffer) {
  using tab_titles::titles;
  EXPECT_EQ(titles({"/Volumes/A/DCIM/100", "/Volumes/B/DCIM/100"}),
            (std::vector<std::string>{"100 · A", "100 · B"}));
  EXPECT_EQ(titles({"/Volumes/A/DCIM/100", "/Volumes/B/DCIM/100", "/Volumes/A/X/100"}),
            (std::vector<std::string>{"100 · A", "100 · B", "100 · X"}));
  EXPECT_EQ(titles({"/", "/data/shoot/", "/x/unique"}),
            (std::vector<std::string>{"/", "shoot", "unique"}));
  // A path with fewer parents forms a group of its own; its suffix is empty, so no suffix. The
  // root counts as a parent name.
  EXPECT_EQ(titles({"x/100", "/x/100"}), (std::vector<std::string>{"100", "100 · /"}));
  // The same path twice cannot be told apart: both keep the plain name.
  EXPECT_EQ(titles({"/a/b", "/a/b"}), (std::vector<std::string>{"b", "b"}));
  EXPECT_EQ(tab_titles::parents_of("/Volumes/A/DCIM/100"),
            (std::vector<std::string>{"DCIM", "A", "Volumes", "/"}));
}
