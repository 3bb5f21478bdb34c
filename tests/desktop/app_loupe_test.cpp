// The loupe controller through the App and the loupe window's interface (its view is there but
// not driven): the key table with both modifier flags, opening on a snapshot of the order, the
// filmstrip's fill range and visible-range reports, Escape closing and scrolling the sheet, the
// Info sections and their rules, the zoom view's full-size picture against the recorded size, and
// the clipping overlay with stale jobs dropped and cleared for an item without a picture.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtQml/QQmlExtensionPlugin>

#include <fmt/format.h>

#include <fstream>
#include <iterator>

#include <QtQuick/QQuickWindow>
#include "app_harness.hpp"

#include "desktop/app/loupe_info.hpp"
#include "desktop/app/loupe_keys.hpp"
#include "engine/project/metadata.hpp"
#include "engine/project/rows.hpp"
#include "support/child_process.hpp"
#include "support/media_fixtures.hpp"
#include "support/metadata_fixtures.hpp"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

using namespace korvel;
using namespace korvel::test::app_harness;
namespace fs = std::filesystem;
using korvel::app::loupe_keys::Action;
using korvel::app::loupe_keys::Command;

namespace {

std::vector<std::string> names(const std::string& pattern, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(fmt::format(fmt::runtime(pattern), i));
  return out;
}

std::vector<int> strip_positions(const app::LoupeWindow& w) {
  std::vector<int> out;
  for (const auto& c : w.strip_cells().rows()) out.push_back(c.index);
  return out;
}

std::vector<int> range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i < to; ++i) out.push_back(i);
  return out;
}

}  // namespace

TEST(LoupeKeys, EveryRowIsReachableWithItsModifiers) {
  struct Row {
    const char* key;
    bool command, shift, clip, playing;
    Command want;
  };
  const Row rows[] = {
      {"space", false, false, true, true, {Action::PlayPause, 0}},
      {"space", false, false, true, false, {Action::PlayPause, 0}},
      {"left", false, true, true, false, {Action::Step, -10}},
      {"right", false, true, true, true, {Action::Step, 10}},
      {"j", false, false, true, false, {Action::Back, 0}},
      {"J", false, true, true, false, {Action::Back, 0}},
      {"k", false, false, true, true, {Action::Pause, 0}},
      {"L", false, false, true, true, {Action::Faster, 0}},
      {"l", false, false, true, false, {Action::PlayAtOne, 0}},
      {"0", false, false, false, false, {Action::Rate, 0}},
      {"4", false, true, true, false, {Action::Rate, 4}},
      {"3", true, false, false, false, {Action::Label, 3}},
      {"0", true, true, true, false, {Action::Label, 0}},
      {"7", true, false, false, false, {}},
      {"7", false, false, false, false, {}},
      {"6", false, false, false, false, {}},
      {"left", false, false, true, true, {Action::Go, -1}},
      {"right", false, false, false, false, {Action::Go, 1}},
      {"left", false, true, false, false, {Action::Go, -1}},  // Shift steps only a loaded clip
      {"home", false, false, false, false, {Action::Go, app::loupe_keys::kFirst}},
      {"end", false, false, true, false, {Action::Go, app::loupe_keys::kLast}},
      {"space", false, false, false, false, {Action::Mark, 0}},
      {"escape", false, false, true, true, {Action::Close, 0}},
      {"escape", true, false, false, false, {}},
      {"right", true, false, false, false, {}},
      {"j", false, false, false, false, {}},
      {"x", false, false, false, false, {}},
  };
  for (const auto& r : rows)
    EXPECT_EQ(app::loupe_keys::action_for(r.key, r.command, r.shift, r.clip, r.playing), r.want)
        << r.key << " command " << r.command << " shift " << r.shift << " clip " << r.clip;
}

TEST(LoupeView, OpensOnASnapshotFillsTheStripAndStepsByKeys) {
  Harness h;
  auto& p = h.open_by_name(h.folder("hundred", names("p{:03}.jpg", 100)));
  ASSERT_EQ(p.order.size(), 100u);
  auto& w = *h.app->loupe_window;
  h.app->open_loupe(3);
  ASSERT_TRUE(h.app->loupe);
  EXPECT_EQ(w.file_count(), 100);
  EXPECT_EQ(w.current_index(), 3);
  EXPECT_EQ(w.file_name(), "p003.jpg");
  EXPECT_EQ(w.size_kib(), 0);  // four bytes
  EXPECT_EQ(strip_positions(w), range(0, 20));
  EXPECT_EQ(h.app->loupe->strip_offset, 0u);
  EXPECT_EQ(p.current, p.order[3]);

  // The reported visible range is stored clamped, and a repeated pair does nothing.
  h.app->strip_visible(-5, 2);
  EXPECT_EQ(h.app->loupe->strip_first, 0u);
  EXPECT_EQ(h.app->loupe->strip_last, 2u);
  EXPECT_EQ(strip_positions(w), range(0, 11));
  h.app->strip_visible(10, 4);
  EXPECT_EQ(h.app->loupe->strip_first, 10u);
  EXPECT_EQ(h.app->loupe->strip_last, 10u);
  EXPECT_EQ(strip_positions(w), range(2, 19));
  EXPECT_EQ(h.app->loupe->strip_offset, 2u);
  w.set_strip_cells({});
  h.app->strip_visible(10, 10);
  EXPECT_TRUE(w.strip_cells().rows().isEmpty());
  h.app->loupe_fill_strip();

  // Filtering the sheet does not change what the loupe steps through.
  p.bundles[p.order[4]].rating = 0;
  p.rating_filter = app::Mask{false, true, true, true, true, true};
  p.recompute_order();
  EXPECT_TRUE(p.order.empty());
  EXPECT_TRUE(w.key("right", false, false));
  EXPECT_EQ(w.current_index(), 4);
  EXPECT_EQ(w.file_name(), "p004.jpg");
  p.rating_filter.reset();
  p.recompute_order();
  h.app->rebuild_rows();

  // The loupe's rating and label reach the shown item alone, also when others are marked.
  p.bundles[p.order[10]].selected = true;
  EXPECT_TRUE(w.key("4", false, false));
  EXPECT_TRUE(w.key("3", true, false));  // Control+3: Green
  EXPECT_FALSE(w.key("7", true, false));
  EXPECT_FALSE(w.key("7", false, false));
  const size_t b4 = p.order[4];
  EXPECT_EQ(p.bundles[b4].rating, 4);
  EXPECT_EQ(p.bundles[b4].label, 3);
  EXPECT_EQ(p.bundles[p.order[10]].rating, 0);
  const auto cell = w.strip_cells().rows()[4 - static_cast<int>(h.app->loupe->strip_offset)];
  EXPECT_EQ(cell.rating, 4);
  EXPECT_EQ(cell.label, 3);
  EXPECT_EQ(cell.line1, "p004.jpg");

  // The strip's label cycle wraps from Purple to none.
  w.cycle_label(4);
  w.cycle_label(4);
  w.cycle_label(4);
  EXPECT_EQ(p.bundles[b4].label, 0);
  w.set_rating(4, 9);
  EXPECT_EQ(p.bundles[b4].rating, 5);

  // Space flips the mark of the shown item and anchors there.
  EXPECT_TRUE(w.key("space", false, false));
  EXPECT_TRUE(p.bundles[b4].selected);
  EXPECT_EQ(p.anchor, b4);

  EXPECT_TRUE(w.key("home", false, false));
  EXPECT_EQ(w.current_index(), 0);
  EXPECT_TRUE(w.key("left", false, false));  // consumed at the first position
  EXPECT_EQ(w.current_index(), 0);
  EXPECT_TRUE(w.key("end", false, false));
  EXPECT_EQ(w.current_index(), 99);
  EXPECT_TRUE(w.key("right", false, false));
  EXPECT_EQ(w.current_index(), 99);
  w.go(37);
  EXPECT_EQ(w.current_index(), 37);
  EXPECT_FALSE(w.key("x", false, false));

  // Escape closes, hides and scrolls the sheet to the row of the shown item.
  h.sheet().set_columns(1);
  h.app->layout_changed(4);
  const int serial = h.sheet().scroll_serial();
  EXPECT_TRUE(w.key("escape", false, false));
  EXPECT_FALSE(h.app->loupe);
  EXPECT_EQ(h.sheet().scroll_row(), 37 / 4);
  EXPECT_EQ(h.sheet().scroll_serial(), serial + 1);
  EXPECT_FALSE(w.key("right", false, false));
  ASSERT_TRUE(w.window());
  EXPECT_FALSE(w.window()->isVisible());

  // Opening beyond the visible items does nothing; −1 opens on the current item.
  h.app->open_loupe(500);
  EXPECT_FALSE(h.app->loupe);
  h.app->open_loupe(-1);
  ASSERT_TRUE(h.app->loupe);
  EXPECT_EQ(w.current_index(), 37);
  h.app->close_loupe(true);
}

// The photo's Dimensions, from its tags as ExifTool gives them: ImageSize, else ImageWidth ×
// ImageHeight, else "–"; the embedded preview's size is never the photo's.
TEST(LoupeInfo, DimensionsAreTheImagesNeverItsPreviews) {
  const struct {
    nlohmann::json tags;
    const char* shown;
  } cases[] = {
      {{{"ImageSize", "6000x4000"},
        {"ImageWidth", 10},
        {"ImageHeight", 20},
        {"PreviewImageSize", "1616x1080"}},
       "6000 \u00d7 4000"},
      {{{"ImageWidth", 6000}, {"ImageHeight", 4000}, {"PreviewImageSize", "1616x1080"}},
       "6000 \u00d7 4000"},
      {{{"PreviewImageSize", "1616x1080"}}, "\u2013"},
      {{{"ImageWidth", 6000}, {"PreviewImageSize", "1616x1080"}}, "\u2013"},
      {nlohmann::json::object(), "\u2013"},
  };
  for (const auto& c : cases) {
    project::Bundle photo = project::sample_bundle();
    photo.kind = MediaKind::Jpeg;
    photo.files = {"/x/a.jpg"};
    photo.exif = {};
    project::apply_tags(photo, c.tags);
    const auto sections = app::loupe_info::sections(photo);
    ASSERT_EQ(sections.size(), 5u);
    EXPECT_EQ(sections[4].rows[0], (std::pair<std::string, std::string>{"Dimensions", c.shown}))
        << c.tags.dump();
  }
  // The shown picture keeps the preview's size, for what is drawn from the preview.
  project::Bundle photo = project::sample_bundle();
  photo.kind = MediaKind::Jpeg;
  project::apply_tags(photo, {{"PreviewImageSize", "1616x1080"}});
  EXPECT_EQ(photo.exif.preview_size, (std::pair<uint32_t, uint32_t>{1616, 1080}));
}

// A photo that cannot be decoded (an empty file, text named .jpg) says why on the loupe's stage;
// the next photo, which can, shows its picture and no text.
TEST(LoupeView, APhotoThatCannotBeShownSaysWhyOnTheStage) {
  Harness h;
  h.dir.write("bad/a.jpg", "");
  h.dir.write("bad/b.jpg", "not a picture at all");
  test::write_tiny_jpeg(h.dir / "bad" / "c.jpg", 32, 24);
  h.open_by_name(h.dir / "bad");
  auto& w = *h.app->loupe_window;
  struct Case {
    int index;
    const char* text;
  };
  for (const Case& c :
       {Case{0, "Can't show this photo: cannot decode image: Empty input file"},
        Case{1,
             "Can't show this photo: cannot decode image: Not a JPEG file: starts with 0x6e 0x6f"},
        Case{2, ""}}) {
    SCOPED_TRACE(c.index);
    h.app->open_loupe(c.index);
    if (*c.text) {
      ASSERT_TRUE(wait_until([&] { return !w.stage_text().isEmpty(); }));
    } else {
      ASSERT_TRUE(wait_until([&] { return w.preview_width() == 32; }));
    }
    EXPECT_EQ(w.stage_text().toStdString(), c.text);
  }
  h.app->close_loupe(true);
}

TEST(LoupeInfo, SectionsAndTheirRules) {
  const struct {
    const char* model;
    const char* shown;
  } models[] = {{"ILCE-7M3", "Alpha 7 Mk.3"},      {"ILCE-7SM3", "Alpha 7S Mk.3"},
                {"ILCE-6400", "Alpha 6400"},       {"ILCE-7RM4A", "Alpha 7RM4A"},
                {"ILCE-QX1", "ILCE-QX1"},          {"DSC-RX100", "DSC-RX100"},
                {"  ILCA-99M2 ", "Alpha 99 Mk.2"}, {"   ", "\u2013"}};
  for (const auto& m : models) {
    const std::string model = m.model;
    EXPECT_EQ(app::loupe_info::model_name(&model), m.shown) << m.model;
  }
  EXPECT_EQ(app::loupe_info::model_name(nullptr), "\u2013");

  project::Bundle photo = project::sample_bundle();
  photo.kind = MediaKind::Jpeg;
  photo.files = {"/x/a.jpg"};
  photo.orientation = 6;
  photo.exif.image_size = std::pair{6000u, 4000u};
  photo.exif.lens_make.reset();
  EXPECT_EQ(app::loupe_info::recorded_size(photo), (std::pair{4000, 6000}));
  const auto ps = app::loupe_info::sections(photo);
  ASSERT_EQ(ps.size(), 5u);
  EXPECT_EQ(ps[2].title, "Lens");
  EXPECT_EQ(ps[2].rows.size(), 2u);
  EXPECT_EQ(ps[4].rows[0], (std::pair<std::string, std::string>{"Dimensions", "6000 \u00d7 4000"}));
  EXPECT_EQ(app::loupe_info::clip_info(photo), "");

  project::Bundle clip = photo;
  clip.kind = MediaKind::Video;
  clip.files = {"/x/c.mp4"};
  clip.orientation = 1;
  clip.media.white_balance = std::pair{5600u, 0};
  auto vs = app::loupe_info::sections(clip);
  ASSERT_EQ(vs.size(), 3u);
  EXPECT_EQ(vs[2].rows[4].second, "5600 K");
  EXPECT_EQ(vs[2].rows[5].second, "+0");
  clip.media.white_balance = std::pair{5600u, -3};
  EXPECT_EQ(app::loupe_info::sections(clip)[2].rows[5].second, "-3");
  clip.media.white_balance.reset();
  vs = app::loupe_info::sections(clip);
  EXPECT_EQ(vs[2].rows[4].second, "\u2013");
  EXPECT_EQ(vs[2].rows[5].second, "\u2013");

  project::Bundle rec = photo;
  rec.kind = MediaKind::Audio;
  rec.files = {"/x/r.wav"};
  rec.media.channels = 2;
  rec.media.track_names = {"Boom", ""};
  auto as = app::loupe_info::sections(rec);
  ASSERT_EQ(as.size(), 3u);
  EXPECT_EQ(as[2].rows,
            (std::vector<std::pair<std::string, std::string>>{{"1", "Boom"}, {"2", "Track 2"}}));
  rec.media.channels = 40;
  EXPECT_EQ(app::loupe_info::sections(rec)[2].rows.size(), 32u);
  rec.media.channels = 0;
  EXPECT_TRUE(app::loupe_info::sections(rec)[2].rows.empty());
}

TEST(LoupeInfo, StripRangesAndOverlayPixels) {
  EXPECT_EQ(app::loupe_info::strip_range(0, 11, 100), (std::pair<size_t, size_t>{0, 20}));
  EXPECT_EQ(app::loupe_info::strip_range(0, 0, 1), (std::pair<size_t, size_t>{0, 1}));
  EXPECT_EQ(app::loupe_info::strip_range(200, 210, 100), (std::pair<size_t, size_t>{100, 100}));

  const uint8_t px[] = {254, 10, 10, 253, 253, 253, 2, 2, 2, 3, 0, 0, 10, 10, 255};
  const auto hi = app::loupe_info::overlay(px, 5, false);
  const auto lo = app::loupe_info::overlay(px, 5, true);
  const std::vector<bool> hi_marked = {true, false, false, false, true};
  const std::vector<bool> lo_marked = {false, false, true, false, false};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(hi[i * 4 + 3] != 0, hi_marked[i]) << i;
    EXPECT_EQ(lo[i * 4 + 3] != 0, lo_marked[i]) << i;
  }
  EXPECT_EQ((std::vector<uint8_t>(hi.begin(), hi.begin() + 4)),
            (std::vector<uint8_t>{255, 0, 0, 220}));
  EXPECT_EQ((std::vector<uint8_t>(lo.begin() + 8, lo.begin() + 12)),
            (std::vector<uint8_t>{0, 110, 255, 220}));
}

TEST(LoupeZoom, FullSizeAgainstTheRecordedSizeAndTheOverlay) {
  Harness h;
  const fs::path folder = h.dir / "zoom";
  fs::create_directories(folder);
  ASSERT_TRUE(
      test::run_tool({"convert", "-size", "500x300", "xc:white", (folder / "a.jpg").string()}));
  ASSERT_TRUE(
      test::run_tool({"convert", "-size", "600x400", "xc:gray", (folder / "b.jpg").string()}));
  auto& p = h.open_by_name(folder);
  ASSERT_EQ(p.order.size(), 2u);
  for (auto& b : p.bundles) b.exif.image_size = std::pair{600u, 400u};
  auto& w = *h.app->loupe_window;
  h.app->open_loupe(0);
  w.set_zoomed(true);
  w.zoom_changed();
  // 600 × 0.9 = 540 > 500: the full-size picture is smaller than the recorded one.
  ASSERT_TRUE(wait_until([&] { return !w.zoom_image().isNull(); }));
  EXPECT_EQ(w.zoom_image().width(), 500);
  EXPECT_TRUE(w.zoom_from_preview());

  // The overlay follows the zoom picture: white clips everywhere.
  w.set_clip_mode(1);
  w.clip_mode_changed(1);
  ASSERT_TRUE(wait_until([&] { return !w.clip_overlay().isNull(); }));
  EXPECT_EQ(w.clip_overlay().width(), 500);
  EXPECT_EQ(qAlpha(w.clip_overlay().pixel(10, 10)), 220);
  // Switching the mode off clears it at once, and a job still running is dropped.
  w.set_clip_mode(2);
  w.clip_mode_changed(2);
  w.set_clip_mode(0);
  w.clip_mode_changed(0);
  EXPECT_TRUE(w.clip_overlay().isNull());
  settle();
  EXPECT_TRUE(w.clip_overlay().isNull());

  EXPECT_TRUE(w.key("right", false, false));
  EXPECT_TRUE(w.zoom_image().isNull());
  ASSERT_TRUE(wait_until([&] { return !w.zoom_image().isNull(); }));
  EXPECT_EQ(w.zoom_image().width(), 600);
  EXPECT_FALSE(w.zoom_from_preview());
  w.set_zoomed(false);
  w.zoom_changed();
  EXPECT_TRUE(w.zoom_image().isNull());
  h.app->close_loupe(true);
}

// With a marking chosen, stepping to an item that has no picture yet (its preview not there; here
// a file that never gives one) clears the previous item's marks at once; stepping back marks the
// picture shown again.
TEST(LoupeClipping, AnItemWithoutAPictureShowsNoMarks) {
  Harness h;
  const fs::path folder = h.dir / "clip";
  fs::create_directories(folder);
  ASSERT_TRUE(
      test::run_tool({"convert", "-size", "300x200", "xc:white", (folder / "a.jpg").string()}));
  std::ofstream(folder / "b.jpg", std::ios::binary) << "not a picture";
  auto& p = h.open_by_name(folder);
  ASSERT_EQ(p.order.size(), 2u);
  auto& w = *h.app->loupe_window;
  h.app->open_loupe(0);
  ASSERT_TRUE(wait_until([&] { return !w.preview().isNull(); }));
  w.set_clip_mode(1);
  w.clip_mode_changed(1);
  ASSERT_TRUE(wait_until([&] { return !w.clip_overlay().isNull(); }));
  EXPECT_EQ(w.clip_overlay().width(), 300);

  EXPECT_TRUE(w.key("right", false, false));
  EXPECT_TRUE(w.preview().isNull());
  EXPECT_TRUE(w.clip_overlay().isNull()) << "the first item's marks over the second's box";
  settle();
  EXPECT_TRUE(w.clip_overlay().isNull());

  EXPECT_TRUE(w.key("left", false, false));
  ASSERT_TRUE(wait_until([&] { return !w.clip_overlay().isNull(); }));
  EXPECT_EQ(w.clip_overlay().width(), 300);
  h.app->close_loupe(true);
}

TEST(LoupeHistogram, TheSwitchIsSavedAtOnce) {
  Harness h;
  auto& w = *h.app->loupe_window;
  w.set_histogram_rgb(true);
  w.histogram_rgb_changed(true);
  EXPECT_TRUE(h.settings.preferences.histogram_rgb);
  ASSERT_TRUE(fs::exists(h.settings_file()));
  w.set_histogram_rgb(false);
  w.histogram_rgb_changed(false);
  EXPECT_FALSE(h.settings.preferences.histogram_rgb);
  std::ifstream in(h.settings_file());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\"histogram_rgb\": false"), std::string::npos) << text;
}

namespace {

class LoupeMeta : public test::RealExifToolTest {
 protected:
  // Two tiny photos opened by name, the loupe on the first with its Metadata tab shown.
  Harness& open_two_photos() {
    fs::create_directories(dir / "shoot");
    for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG"})
      test::write_tiny_jpeg(dir / "shoot" / name);
    harness = std::make_unique<Harness>(slot());
    shown = &harness->open_by_name(dir / "shoot");
    harness->open_metadata(0);
    return *harness;
  }
  void TearDown() override { harness.reset(); }
  std::unique_ptr<Harness> harness;
  app::Project* shown = nullptr;
};

}  // namespace

TEST_F(LoupeMeta, EditsAreSavedReadBackAndAFailedWriteIsUnsavedAgain) {
  Harness& h = open_two_photos();
  auto& p = *shown;
  auto& w = *h.app->loupe_window;
  ASSERT_TRUE(h.app->meta_edit);
  EXPECT_FALSE(w.meta_read_only());
  // A photo has no production section; Content is open, the others show their headers only.
  const auto rows = w.meta_rows().rows();
  ASSERT_FALSE(rows.isEmpty());
  EXPECT_EQ(rows[0].section_title, "Image content");
  EXPECT_TRUE(rows[0].open);
  const int desc = meta_row_of(*h.app, "description");
  ASSERT_GE(desc, 0);
  EXPECT_EQ(rows[desc].lines, 4);
  EXPECT_TRUE(rows[desc].shown);

  // A full history of ten: the new value goes to the front and the oldest goes.
  std::vector<std::string> history;
  for (int i = 0; i < 10; ++i) history.push_back(fmt::format("v{}", i));
  h.settings.recent_values["description"] = history;
  w.meta_edited(desc, QStringLiteral("  Harbour at dawn "));
  EXPECT_EQ(w.meta_unsaved(), 1);
  // Leaving the Metadata tab and coming back keeps the unsaved edit.
  w.set_side_tab(0);
  w.side_tab_changed(0);
  w.set_side_tab(1);
  w.side_tab_changed(1);
  EXPECT_EQ(w.meta_unsaved(), 1);
  w.meta_save();
  EXPECT_EQ(w.meta_unsaved(), 0);
  ASSERT_TRUE(h.app->xmp->flush_for(20s));
  const fs::path first = p.bundles[p.order[0]].xmp;
  EXPECT_EQ(tag(first, "-XMP-dc:Description"), "Harbour at dawn");
  EXPECT_EQ(h.settings.recent_values["description"],
            (std::vector<std::string>{"Harbour at dawn", "v0", "v1", "v2", "v3", "v4", "v5", "v6",
                                      "v7", "v8"}));

  // Revert returns to the saved values.
  w.meta_edited(desc, QStringLiteral("other"));
  w.meta_revert();
  EXPECT_EQ(w.meta_unsaved(), 0);
  EXPECT_EQ(w.meta_rows().rows()[desc].value, "  Harbour at dawn ");

  // Copy here, paste on the next item: its description follows.
  w.meta_copy();
  EXPECT_TRUE(w.meta_can_paste());
  EXPECT_TRUE(w.key("right", false, false));
  ASSERT_TRUE(h.app->meta_edit);
  EXPECT_EQ(h.app->meta_edit->bundle, p.order[1]);
  w.meta_paste();
  EXPECT_EQ(w.meta_unsaved(), 1);
  EXPECT_EQ(w.meta_rows().rows()[desc].value, "  Harbour at dawn ");

  // A write that fails while the item is shown makes its change unsaved again.
  const fs::path second = p.bundles[p.order[1]].xmp;
  fs::create_directories(second);  // a folder where the sidecar should be
  w.meta_save();
  EXPECT_EQ(w.meta_unsaved(), 0);
  ASSERT_TRUE(wait_until([&] { return w.meta_unsaved() == 1; }));
  EXPECT_TRUE(h.window->status_text().startsWith("Couldn't save metadata to "));

  // One that fails after the item was left comes back when its tab loads again.
  w.meta_edited(desc, QStringLiteral("Second try"));
  EXPECT_TRUE(w.key("left", false, false));  // leaving saves
  ASSERT_TRUE(h.app->xmp->flush_for(20s));
  settle();
  ASSERT_TRUE(wait_until([&] { return h.app->meta_failed_holds(second); }));
  fs::remove(second);
  EXPECT_TRUE(w.key("right", false, false));
  EXPECT_EQ(w.meta_unsaved(), 1);
  EXPECT_EQ(w.meta_rows().rows()[desc].value, "Second try");
  w.meta_save();
  ASSERT_TRUE(h.app->xmp->flush_for(20s));
  EXPECT_EQ(tag(second, "-XMP-dc:Description"), "Second try");
  h.app->close_loupe(true);
}

TEST_F(LoupeMeta, DeletingTheEditedItemDiscardsItsEdit) {
  Harness& h = open_two_photos();
  auto& p = *shown;
  auto& w = *h.app->loupe_window;
  const int desc = meta_row_of(*h.app, "description");
  w.meta_edited(desc, QStringLiteral("gone"));
  const size_t b = p.order[0];
  const fs::path sidecar = p.bundles[b].xmp;
  h.app->delete_now(p.id, {b}, {p.bundles[b].files.front()}, false);
  EXPECT_FALSE(h.app->meta_edit);
  EXPECT_FALSE(h.app->loupe);
  ASSERT_TRUE(h.app->xmp->flush_for(20s));
  ASSERT_TRUE(wait_until([&] { return p.bundles.size() == 1; }));
  EXPECT_FALSE(fs::exists(sidecar));
}

TEST_F(LoupeMeta, KeywordChipsAndSuggestions) {
  Harness& h = open_two_photos();
  auto& w = *h.app->loupe_window;
  // A history of 500 keywords, the most that is kept.
  auto& known = h.settings.recent_values["keywords"];
  known = {"Places|France|Paris", "Spain", "boat, small"};
  for (int i = 0; known.size() < 500; ++i) known.push_back(fmt::format("zz{}", i));
  const int row = meta_row_of(*h.app, "keywords");
  ASSERT_GE(row, 0);
  EXPECT_FALSE(w.meta_chip_typing(row, QStringLiteral("pa")));
  // Paris starts a level; Spain only contains the letters and comes second.
  EXPECT_EQ(w.meta_suggestions(), (QStringList{"Places \u203a France \u203a Paris", "Spain"}));
  EXPECT_FALSE(w.meta_chip_typing(row, QStringLiteral("ain")));
  EXPECT_EQ(w.meta_suggestions(), QStringList{"Spain"});
  EXPECT_FALSE(w.meta_chip_typing(row, QStringLiteral("  ")));
  EXPECT_TRUE(w.meta_suggestions().isEmpty());

  EXPECT_TRUE(w.meta_chip_typing(row, QStringLiteral("red, blue")));
  EXPECT_EQ(w.meta_rows().rows()[row].keywords, (QStringList{"red", "blue"}));
  EXPECT_EQ(w.meta_unsaved(), 1);
  // A picked suggestion holding "," stays one keyword; a chosen one is not offered again.
  w.meta_chip_typing(row, QStringLiteral("boa"));
  ASSERT_EQ(w.meta_suggestions().size(), 1);
  w.meta_chip_pick(row, 0);
  EXPECT_EQ(w.meta_rows().rows()[row].keywords, (QStringList{"red", "blue", "boat, small"}));
  w.meta_chip_typing(row, QStringLiteral("boa"));
  EXPECT_TRUE(w.meta_suggestions().isEmpty());
  w.meta_chip_remove(row, 1);
  EXPECT_EQ(w.meta_rows().rows()[row].keywords, (QStringList{"red", "boat, small"}));
  w.meta_save();
  ASSERT_TRUE(h.app->xmp->flush_for(20s));
  const auto& history = h.settings.recent_values["keywords"];
  ASSERT_EQ(history.size(), 500u) << "one new keyword, one moved to the front, the oldest gone";
  EXPECT_EQ(history[0], "red");
  EXPECT_EQ(history[1], "boat, small");
  EXPECT_EQ(history.back(), "zz495");
}

TEST(LoupeBraw, WithoutTheSdkTheExposureReadFailsOnceAndMarksTheClipMerged) {
  Harness h;
  auto& p = h.open_by_name(h.folder("raw", {"A001.BRAW"}));
  ASSERT_EQ(p.order.size(), 1u);
  ASSERT_FALSE(p.bundles[0].media.exposure_loaded);
  h.app->open_loupe(0);
  EXPECT_EQ(h.app->braw_reads.size(), 1u);
  h.app->loupe_show();  // a second showing while the read runs starts none
  EXPECT_EQ(h.app->braw_reads.size(), 1u);
  ASSERT_TRUE(wait_until([&] { return p.bundles[0].media.exposure_loaded; }));
  EXPECT_TRUE(h.app->braw_reads.empty());
  EXPECT_FALSE(p.bundles[0].exif.iso);
  h.app->close_loupe(true);
}

// A clip whose display matrix turns it by 90°: FFmpeg writes it, ExifTool reads its rotation, and
// the loupe shows its displayed size (240 × 320) in Info and divides the fit scale by its displayed
// width.
TEST_F(LoupeMeta, ARotatedClipShowsItsDisplayedSize) {
  KORVEL_REQUIRE_TOOLS("ffmpeg");
  fs::create_directories(dir / "clips");
  // FFmpeg writes the display matrix of "rotate" only when it copies the stream.
  ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1",
                            "-pix_fmt", "yuv420p", (dir / "coded.mov").string()}));
  ASSERT_TRUE(test::ffmpeg({"-i", (dir / "coded.mov").string(), "-c", "copy", "-metadata:s:v",
                            "rotate=90", (dir / "clips" / "C001.MOV").string()}));
  harness = std::make_unique<Harness>(slot());
  app::Project& p = harness->open_by_name(dir / "clips");
  ASSERT_EQ(p.order.size(), 1u);
  const project::Bundle& b = p.bundles[p.order[0]];
  ASSERT_TRUE(b.media.resolution.has_value());
  EXPECT_EQ(*b.media.resolution, std::make_pair(320u, 240u)) << "the coded size";
  EXPECT_EQ(b.media.rotation, 270u) << "ExifTool's reading of the matrix, clockwise";
  EXPECT_EQ(app::loupe_info::recorded_size(b), std::make_pair(240, 320));

  harness->app->open_loupe(0);
  auto& w = *harness->app->loupe_window;
  EXPECT_EQ(w.media_w(), 240);
  EXPECT_EQ(w.media_h(), 320);
  std::string resolution;
  for (const auto& s : app::loupe_info::sections(b))
    for (const auto& [label, value] : s.rows)
      if (label == "Resolution") resolution = value;
  EXPECT_EQ(resolution, "240 \u00d7 320");

  QQuickWindow* lw = w.window();
  ASSERT_NE(lw, nullptr);
  lw->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(lw));
  ASSERT_TRUE(wait_until([&] { return w.frame_w() > 0; }));
  EXPECT_LT(w.frame_w(), w.frame_h()) << "the decoded picture stands upright";
  const double fit_w = lw->property("fit_w").toDouble();
  const double scale = lw->property("scale_factor").toDouble();
  EXPECT_EQ(lw->property("zoom_percent").toInt(), std::lround(fit_w * 100 / 240 * scale));
  harness->app->close_loupe(true);
}
