// The loupe's Metadata tab beyond the single save: "Save to all selected" (each target's own
// keywords kept, read-only targets and targets whose keywords cannot be read left out and named,
// the waits for earlier writes bounded), a folder seen read-only through a bind mount, failed
// writes coming back as unsaved values, paste keeping the production fields, digits-only fields,
// the tab's own keywords as suggestions, a raw clip's exposure merged into Info, and the whole road
// through the real main window: Enter opens the loupe, "4" rates, a Description is saved, and
// ExifTool reads both back.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickWindow>
#include <QtTest/QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app_harness.hpp"
#include "desktop/app/loupe_info.hpp"
#include "main_window_harness.hpp"
#include "support/child_process.hpp"
#include "support/media_fixtures.hpp"
#include "support/metadata_fixtures.hpp"
#include "support/scratch_mount.hpp"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

using namespace korvel;
using namespace korvel::test::app_harness;
namespace fs = std::filesystem;

namespace {

// Writes tags into a new or existing sidecar with ExifTool itself.
void exiftool_write(const fs::path& file, const std::vector<std::string>& assignments) {
  std::vector<std::string> argv{"exiftool", "-q", "-overwrite_original"};
  argv.insert(argv.end(), assignments.begin(), assignments.end());
  argv.push_back(file.string());
  ASSERT_TRUE(test::run_tool(argv)) << file;
}

// Types `text` into the window's focused item, one key at a time.
void type_text(QQuickWindow* w, const char* text) {
  for (const char* c = text; *c; ++c) QTest::keyClick(w, *c);
}

std::string notice_of(const app::App& a) {
  return a.notice.value_or("");
}

// The notice of a "Save to all selected" once its writes are done ("Saving metadata to {} files…"
// until then); empty when it never came.
std::string saved_notice(const app::App& a) {
  const auto done = [&] {
    return a.notice.has_value() && !a.notice->starts_with("Saving metadata to ");
  };
  return wait_until(done) ? *a.notice : std::string();
}

// A pool on the fake ExifTool with `options`; a hung command is given up after 1 s.
metadata::ExifToolSlot fake_slot(std::vector<fs::path> options) {
  auto started =
      metadata::ExifTool::start(metadata::ExifCmd{test::fake_exiftool(), std::move(options)},
                                metadata::ExifTool::Options{std::chrono::seconds(1)});
  EXPECT_TRUE(started) << started.error().text();
  metadata::ExifToolSlot slot;
  if (started) slot.set(std::move(*started));
  return slot;
}

class MetaReal : public test::RealExifToolTest {
 protected:
  fs::path photos(const std::string& name, std::initializer_list<const char*> files) {
    fs::create_directories(dir / name);
    for (const char* f : files) test::write_tiny_jpeg(dir / name / f);
    return dir / name;
  }
};

}  // namespace

TEST_F(MetaReal, SaveToAllSelectedKeepsEachTargetsKeywordsAndNamesWhatItLeftOut) {
  const fs::path f = photos("shoot", {"A.JPG", "B.JPG", "C.JPG", "D.JPG"});
  exiftool_write(f / "A.xmp", {"-XMP-dc:Subject=x"});
  exiftool_write(f / "B.xmp", {"-XMP-dc:Subject=x", "-XMP-dc:Subject=z", "-XMP-dc:Title=keep"});
  exiftool_write(f / "C.xmp", {"-XMP-dc:Title=locked"});
  fs::permissions(f / "C.xmp", fs::perms::owner_read | fs::perms::group_read |
                                   fs::perms::others_read);  // no write bit: read-only also to root
  Harness h(slot());
  app::Project& p = h.open_by_name(f);
  ASSERT_EQ(p.order.size(), 4u);
  auto& w = h.open_metadata(0);
  ASSERT_TRUE(h.app->meta_edit);
  EXPECT_FALSE(w.meta_read_only());
  const int kw = meta_row_of(*h.app, "keywords");
  const int desc = meta_row_of(*h.app, "description");
  EXPECT_EQ(w.meta_rows().rows()[kw].keywords, QStringList{"x"});

  // The keywords of the tab's own sidecars are suggested; the item's own are not.
  ASSERT_TRUE(wait_until([&] { return h.app->folder_keywords.keywords.size() == 2; }));
  EXPECT_FALSE(w.meta_chip_typing(kw, QStringLiteral("z")));
  EXPECT_EQ(w.meta_suggestions(), QStringList{"z"});
  EXPECT_FALSE(w.meta_chip_typing(kw, QStringLiteral("x")));
  EXPECT_TRUE(w.meta_suggestions().isEmpty());

  // Remove x, add y, describe; then save to A and the selected B, C (read-only) and D.
  w.meta_chip_remove(kw, 0);
  w.meta_chip_add(kw, QStringLiteral("y"));
  w.meta_edited(desc, QStringLiteral("Pier"));
  for (size_t i = 1; i < 4; ++i) p.bundles[p.order[i]].selected = true;
  w.meta_save_all();
  EXPECT_EQ(notice_of(*h.app), "Saving metadata to 3 files…");
  EXPECT_EQ(saved_notice(*h.app),
            "Metadata saved to 3 files; 1 couldn't be written (read-only): C.JPG.");
  EXPECT_EQ(w.meta_unsaved(), 0);
  ASSERT_TRUE(h.app->xmp->flush_for(20s));
  EXPECT_EQ(tag(f / "A.xmp", "-XMP-dc:Subject"), "y");
  EXPECT_EQ(tag(f / "B.xmp", "-XMP-dc:Subject"), "z, y");
  EXPECT_EQ(tag(f / "B.xmp", "-XMP-dc:Title"), "keep");  // not changed here: kept
  EXPECT_EQ(tag(f / "B.xmp", "-XMP-dc:Description"), "Pier");
  EXPECT_EQ(tag(f / "D.xmp", "-XMP-dc:Subject"), "y");
  EXPECT_EQ(tag(f / "D.xmp", "-XMP-dc:Description"), "Pier");
  EXPECT_EQ(tag(f / "C.xmp", "-XMP-dc:Description"), "");
  for (const auto& e : fs::directory_iterator(f))
    EXPECT_FALSE(e.path().filename().string().starts_with(".korvel-write-test-")) << e.path();

  // With only the shown item selected the notice counts it alone; nothing changed, nothing shown.
  for (auto& b : p.bundles) b.selected = false;
  h.app->notice.reset();
  w.meta_save_all();
  EXPECT_FALSE(h.app->notice);
  w.meta_edited(desc, QStringLiteral("Pier at dusk"));
  w.meta_save_all();
  EXPECT_EQ(saved_notice(*h.app), "Metadata saved to 1 file.");

  // A folder that already holds this process's probe file counts as not writable.
  const fs::path probe = f / fmt::format(".korvel-write-test-{}", ::getpid());
  test::write_tiny_jpeg(probe);
  EXPECT_TRUE(w.key("right", false, false));
  EXPECT_TRUE(w.meta_read_only());
  fs::remove(probe);
  h.app->close_loupe(true);
}

TEST_F(MetaReal, AFolderOnAReadOnlyMountOpensReadOnlyAndNothingIsWritten) {
  const fs::path f = photos("card", {"A.JPG", "B.JPG"});
  exiftool_write(f / "A.xmp", {"-XMP-dc:Description=Old"});
  test::ReadOnlyBind ro(f);
  KORVEL_REQUIRE_MOUNT(ro);
  Harness h(slot());
  app::Project& p = h.open_by_name(ro.path());
  ASSERT_EQ(p.order.size(), 2u);
  auto& w = h.open_metadata(0);
  ASSERT_TRUE(h.app->meta_edit);
  EXPECT_TRUE(w.meta_read_only());
  const int desc = meta_row_of(*h.app, "description");
  EXPECT_EQ(w.meta_rows().rows()[desc].value, "Old");  // the values are read all the same

  // Save writes nothing and keeps the change unsaved; saving to all selected names both items.
  w.meta_edited(desc, QStringLiteral("New"));
  w.meta_save();
  EXPECT_EQ(w.meta_unsaved(), 1);
  p.bundles[p.order[1]].selected = true;
  w.meta_save_all();
  EXPECT_EQ(notice_of(*h.app),
            "No metadata saved; 2 couldn't be written (read-only): A.JPG, B.JPG.");
  ASSERT_TRUE(h.app->xmp->flush_for(20s));
  EXPECT_EQ(tag(f / "A.xmp", "-XMP-dc:Description"), "Old");
  EXPECT_FALSE(fs::exists(f / "B.xmp"));
  h.app->close_loupe(true);
}

TEST_F(MetaReal, PasteKeepsTheProductionFieldsOfTheItem) {
  const fs::path f = photos("paste", {"A.JPG", "B.JPG"});
  exiftool_write(f / "A.xmp", {"-XMP-dc:Description=From A", "-XMP-xmpDM:Scene=S1"});
  exiftool_write(f / "B.xmp",
                 {"-XMP-dc:Description=From B", "-XMP-dc:Title=B only", "-XMP-xmpDM:Scene=S2"});
  Harness h(slot());
  h.open_by_name(f);
  auto& w = h.open_metadata(0);
  w.meta_copy();
  EXPECT_TRUE(w.key("right", false, false));
  ASSERT_TRUE(h.app->meta_edit);
  w.meta_paste();
  // Description takes A's value, Title (absent on A) becomes empty, Scene stays B's.
  EXPECT_EQ(w.meta_unsaved(), 2);
  EXPECT_EQ(h.app->meta_edit->values["slate_scene"], "S2");
  w.meta_save();
  ASSERT_TRUE(h.app->xmp->flush_for(20s));
  EXPECT_EQ(tag(f / "B.xmp", "-XMP-dc:Description"), "From A");
  EXPECT_EQ(tag(f / "B.xmp", "-XMP-dc:Title"), "");
  EXPECT_EQ(tag(f / "B.xmp", "-XMP-xmpDM:Scene"), "S2");
  h.app->close_loupe(true);
}

// ExifTool fails on one target's sidecar and on every write: that target is left out and named
// (its keywords would otherwise be replaced by the edited ones), the notice counts no file as
// saved and names the failed writes, and each failed write comes back as unsaved values, on the
// shown item at once and on another item when its tab loads.
TEST(MetaFake, ATargetWhoseKeywordsCannotBeReadIsSkippedAndFailedWritesAreUnsavedAgain) {
  Harness h(fake_slot({"--fail-reads=B.xmp", "--fail-writes"}));
  const fs::path f = h.folder("shoot", {"A.JPG", "B.JPG", "C.JPG"});
  h.dir.write("shoot/B.xmp", "<x/>");
  h.dir.write("shoot/C.xmp", "<x/>");
  app::Project& p = h.open_by_name(f);
  ASSERT_EQ(p.order.size(), 3u);
  auto& w = h.open_metadata(0);
  ASSERT_TRUE(h.app->meta_edit);
  ASSERT_FALSE(w.meta_read_only());
  const int kw = meta_row_of(*h.app, "keywords");
  w.meta_chip_add(kw, QStringLiteral("k"));
  p.bundles[p.order[1]].selected = true;
  p.bundles[p.order[2]].selected = true;
  // Each failed write is said in the status line as it fails; the save's notice follows it.
  std::vector<std::string> shown;
  QObject::connect(h.window.get(), &app::AppWindow::status_text_changed, h.window.get(),
                   [&] { shown.push_back(h.window->status_text().toStdString()); });
  w.meta_save_all();
  EXPECT_EQ(saved_notice(*h.app),
            "No metadata saved; 3 couldn't be written (the write failed, keywords unreadable): "
            "A.JPG, C.JPG, B.JPG.");
  ASSERT_TRUE(wait_until([&] { return w.meta_unsaved() == 1; }));
  const fs::path c = p.bundles[p.order[2]].xmp;
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const std::string& t) {
    return t.starts_with("Couldn't save metadata to " + c.string() + ": ");
  })) << fmt::format("{}", fmt::join(shown, "\n"));
  ASSERT_TRUE(wait_until([&] { return h.app->meta_failed_holds(c); }));
  EXPECT_FALSE(h.app->meta_failed_holds(p.bundles[p.order[1]].xmp));

  w.go(2);
  ASSERT_TRUE(h.app->meta_edit);
  EXPECT_EQ(w.meta_unsaved(), 1);
  EXPECT_EQ(w.meta_rows().rows()[kw].keywords, QStringList{"k"});
  EXPECT_FALSE(h.app->meta_failed_holds(c));
  h.app->close_loupe(true);
}

// Coming back to an item at once, before the UI thread has heard that the write made on leaving
// it failed: the load still finds the change and shows it as unsaved.
TEST(MetaFake, AFailureReportedAfterTheReloadIsNotLost) {
  Harness h(fake_slot({"--fail-writes"}));
  h.open_by_name(h.folder("shoot", {"A.JPG", "B.JPG"}));
  auto& w = h.open_metadata(0);
  const int desc = meta_row_of(*h.app, "description");
  w.meta_edited(desc, QStringLiteral("kept"));
  EXPECT_TRUE(w.key("right", false, false));  // saves A; its write fails on the writer thread
  EXPECT_TRUE(w.key("left", false, false));   // no events run in between
  EXPECT_EQ(w.meta_unsaved(), 1);
  EXPECT_EQ(w.meta_rows().rows()[desc].value, "kept");
  settle();  // the failure's report arrives for an edit that is gone
  EXPECT_EQ(w.meta_unsaved(), 1);
  EXPECT_EQ(w.meta_rows().rows()[desc].value, "kept");
  EXPECT_FALSE(h.app->meta_failed_holds(h.app->meta_edit->path));
  h.app->close_loupe(true);
}

// ExifTool that never answers a write: the next item's tab opens read-only after the bounded
// wait, and "Save to all selected" writes no other item and says why.
TEST(MetaFake, WaitsForEarlierWritesAreBounded) {
  app::AppLimits limits;
  limits.flush = 300ms;
  Harness h(fake_slot({"--hang-writes"}), limits);
  const fs::path f = h.folder("shoot", {"A.JPG", "B.JPG", "C.JPG"});
  app::Project& p = h.open_by_name(f);
  auto& w = h.open_metadata(0);
  const int desc = meta_row_of(*h.app, "description");
  w.meta_edited(desc, QStringLiteral("hangs"));
  EXPECT_TRUE(w.key("right", false, false));  // leaving saves: the write hangs
  ASSERT_TRUE(h.app->meta_edit);
  EXPECT_EQ(h.app->meta_edit->bundle, p.order[1]);
  EXPECT_TRUE(w.meta_read_only());
  EXPECT_TRUE(
      h.window->status_text().startsWith("Earlier metadata changes are still being written"));

  w.meta_edited(desc, QStringLiteral("also"));
  p.bundles[p.order[2]].selected = true;
  w.meta_save_all();
  EXPECT_EQ(notice_of(*h.app),
            "No metadata saved; 2 couldn't be written (read-only, earlier changes still being "
            "written): B.JPG, C.JPG.");
  EXPECT_TRUE(h.window->status_text().contains("earlier changes still being written"));
  h.app->close_loupe(true);
}

// Without ExifTool nothing can be written, and the notice says so for every item.
TEST(MetaSaveAll, WithoutExifToolTheNoticeNamesEveryItem) {
  Harness h;
  app::Project& p = h.open_by_name(h.folder("shoot", {"A.JPG", "B.JPG"}));
  auto& w = h.open_metadata(0);
  ASSERT_TRUE(h.app->meta_edit);
  EXPECT_TRUE(w.meta_read_only());
  w.meta_edited(meta_row_of(*h.app, "description"), QStringLiteral("x"));
  p.bundles[p.order[1]].selected = true;
  w.meta_save_all();
  EXPECT_EQ(notice_of(*h.app),
            "No metadata saved; 2 couldn't be written (ExifTool isn't running): A.JPG, B.JPG.");
  h.app->close_loupe(true);
}

TEST(MetaBraw, AReadExposureIsMergedAndShown) {
  Harness h;
  app::Project& p = h.open_by_name(h.folder("raw", {"A001.BRAW"}));
  ASSERT_EQ(p.order.size(), 1u);
  int reads = 0;
  h.app->exposure_reader =
      [&reads](const fs::path&) -> std::expected<media::BrawExposure, std::string> {
    ++reads;
    media::BrawExposure x;
    x.iso = 800;
    x.aperture = "f2.8";
    x.focal_length = "35mm";
    x.shutter = "180°";
    x.white_balance = std::pair{5600u, 3};
    return x;
  };
  p.bundles[0].exif.iso = 1600;  // a value the clip already has is kept
  h.app->open_loupe(0);
  ASSERT_TRUE(wait_until([&] { return p.bundles[0].media.exposure_loaded; }));
  const auto& b = p.bundles[0];
  EXPECT_EQ(b.exif.iso, 1600u);
  EXPECT_FLOAT_EQ(b.exif.aperture.value_or(0), 2.8f);
  EXPECT_FLOAT_EQ(b.exif.focal_length.value_or(0), 35.0f);
  EXPECT_EQ(b.media.white_balance, (std::pair{5600u, 3}));
  // Info shows the merged values, and the clip is not read again.
  std::vector<std::string> values;
  for (const auto& s : app::loupe_info::sections(b))
    for (const auto& r : s.rows) values.push_back(r.second);
  EXPECT_NE(std::find(values.begin(), values.end(), "5600 K"), values.end());
  EXPECT_NE(std::find(values.begin(), values.end(), "+3"), values.end());
  h.app->loupe_show();
  settle();
  EXPECT_EQ(reads, 1);
  h.app->close_loupe(true);
}

// Through the real main window and loupe window (their markup, keys and clicks): a folder made by
// FFmpeg, ImageMagick and ExifTool; Enter on the sheet opens the loupe, "4" rates the shown photo,
// a Description is typed and saved, and ExifTool reads both back next to the title it wrote
// itself. The clip's Take keeps the digits typed.
TEST_F(MetaReal, EnterOpensTheLoupeAndTheRatingAndDescriptionReachTheSidecar) {
  KORVEL_REQUIRE_TOOLS("convert", "ffmpeg");
  const fs::path f = dir / "day";
  fs::create_directories(f);
  ASSERT_TRUE(
      test::run_tool({"convert", "-size", "640x400", "gradient:red-blue", (f / "B.JPG").string()}));
  ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1",
                            "-pix_fmt", "yuv420p", (f / "A.MOV").string()}));
  exiftool_write(f / "B.xmp", {"-XMP-dc:Title=Harbour"});

  Harness h(slot());
  ASSERT_TRUE(h.show_window());
  QQuickWindow* win = h.window->window();
  app::Project& p = h.open_by_name(f);
  ASSERT_EQ(p.order.size(), 2u);
  QQuickItem* cell = nullptr;
  ASSERT_TRUE(wait_until([&] { return (cell = test::find_item(win->contentItem(), "cell_1")); }));
  const QPointF centre = cell->mapToScene(QPointF(cell->width() / 2, cell->height() / 3));
  QTest::mouseClick(win, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  ASSERT_TRUE(wait_until([&] { return p.current == p.order[1]; }));
  QTest::keyClick(win, Qt::Key_Return);
  ASSERT_TRUE(wait_until([&] { return h.app->loupe.has_value(); }));
  auto& w = *h.app->loupe_window;
  EXPECT_EQ(w.file_name(), "B.JPG");
  QQuickWindow* lw = w.window();
  ASSERT_NE(lw, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(lw));
  QTest::keyClick(lw, Qt::Key_4);
  EXPECT_EQ(p.bundles[p.order[1]].rating, 4);

  // The Metadata tab: the title ExifTool wrote is there; a Description is typed and saved.
  click(lw, test::find_item(lw->contentItem(), "side_tab_1"));
  ASSERT_TRUE(wait_until([&] { return h.app->meta_edit.has_value(); }));
  EXPECT_EQ(w.meta_rows().rows()[meta_row_of(*h.app, "title")].value, "Harbour");
  QQuickItem* desc = nullptr;
  ASSERT_TRUE(
      wait_until([&] { return (desc = editor_of(lw, meta_row_of(*h.app, "description"))); }));
  click(lw, desc);
  type_text(lw, "Pier at dusk");
  EXPECT_EQ(h.app->meta_edit->values["description"], "Pier at dusk");
  EXPECT_EQ(w.meta_unsaved(), 1);
  click(lw, test::find_item(lw->contentItem(), "meta_save"));
  EXPECT_EQ(w.meta_unsaved(), 0);

  // The clip: its Take keeps the digits typed, its Scene takes any text.
  click(lw, test::find_item(lw->contentItem(), "previous"));
  ASSERT_TRUE(wait_until([&] { return w.file_name() == "A.MOV"; }));
  const int scene = meta_row_of(*h.app, "slate_scene");
  ASSERT_GE(scene, 0);
  EXPECT_EQ(w.meta_keep(scene, QStringLiteral("12a3")), "12a3");
  QQuickItem* take = nullptr;
  ASSERT_TRUE(
      wait_until([&] { return (take = editor_of(lw, meta_row_of(*h.app, "slate_take"))); }));
  click(lw, take);
  type_text(lw, "12a3");
  EXPECT_EQ(take->property("text").toString(), "123");
  EXPECT_EQ(h.app->meta_edit->values["slate_take"], "123");

  ASSERT_TRUE(h.app->xmp->flush_for(20s));
  EXPECT_EQ(tag(f / "B.xmp", "-XMP-xmp:Rating"), "4");
  EXPECT_EQ(tag(f / "B.xmp", "-XMP-dc:Description"), "Pier at dusk");
  EXPECT_EQ(tag(f / "B.xmp", "-XMP-dc:Title"), "Harbour");
  h.app->close_loupe(true);
}

// With the Description field of the Metadata tab focused, moving on (the Next button, a strip
// click, the → key after a click on the stage) gives the keys back to the window: "2" rates the
// next photo and types nothing into its Description; a click on the stage does the same without
// moving on. ExifTool reads the ratings back and finds no stray Description.
TEST_F(MetaReal, MovingOnGivesTheKeysBackToTheWindow) {
  const fs::path f = photos("walk", {"A.JPG", "B.JPG", "C.JPG", "D.JPG", "E.JPG"});
  Harness h(slot());
  app::Project& p = h.open_by_name(f);
  ASSERT_EQ(p.order.size(), 5u);
  auto& w = h.open_metadata(0);
  QQuickWindow* lw = w.window();
  ASSERT_NE(lw, nullptr);
  lw->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(lw));
  const int desc = meta_row_of(*h.app, "description");
  ASSERT_GE(desc, 0);
  QQuickItem* keys = test::find_item(lw->contentItem(), "key_handler");
  ASSERT_NE(keys, nullptr);
  auto holds_focus = [&](QQuickItem* item) {
    for (QQuickItem* a = lw->activeFocusItem(); a; a = a->parentItem())
      if (a == item) return true;
    return false;
  };
  // Focuses the shown item's Description editor by a click, as the user does.
  auto focus_description = [&] {
    QQuickItem* editor = nullptr;
    EXPECT_TRUE(wait_until([&] { return (editor = editor_of(lw, desc)); }));
    click(lw, editor);
    EXPECT_TRUE(holds_focus(editor));
    return editor;
  };
  auto description_shown = [&] {
    QQuickItem* editor = editor_of(lw, desc);
    return editor ? editor->property("text").toString() : QStringLiteral("(no editor)");
  };

  struct Move {
    const char* how;
    std::function<void()> go;
  };
  const std::vector<Move> moves = {
      {"Next", [&] { click(lw, test::find_item(lw->contentItem(), "next")); }},
      {"strip click", [&] { click(lw, test::find_item(lw->contentItem(), "strip_cell_2")); }},
      {"stage click, then →",
       [&] {
         QQuickItem* stage = test::find_item(lw->contentItem(), "stage");
         ASSERT_NE(stage, nullptr);
         QTest::mouseClick(lw, Qt::LeftButton, {}, stage->mapToScene(QPointF(4, 4)).toPoint());
         QTest::keyClick(lw, Qt::Key_Right);
       }},
  };
  for (size_t i = 0; i < moves.size(); ++i) {
    SCOPED_TRACE(moves[i].how);
    focus_description();
    moves[i].go();
    ASSERT_TRUE(wait_until([&] { return w.current_index() == static_cast<int>(i) + 1; }));
    EXPECT_EQ(lw->activeFocusItem(), keys);
    QTest::keyClick(lw, '2');
    EXPECT_EQ(p.bundles[p.order[i + 1]].rating, 2);
    EXPECT_EQ(description_shown(), "");
    EXPECT_EQ(h.app->meta_edit->values["description"], "");
  }

  // A click on the stage takes the focus from a field the user typed into.
  QQuickItem* editor = focus_description();
  type_text(lw, "Line two");
  QQuickItem* stage = test::find_item(lw->contentItem(), "stage");
  QTest::mouseClick(lw, Qt::LeftButton, {}, stage->mapToScene(QPointF(4, 4)).toPoint());
  EXPECT_FALSE(holds_focus(editor));
  EXPECT_EQ(lw->activeFocusItem(), keys);
  QTest::keyClick(lw, '4');
  EXPECT_EQ(p.bundles[p.order[3]].rating, 4);
  EXPECT_EQ(description_shown(), "Line two");
  click(lw, test::find_item(lw->contentItem(), "meta_save"));

  ASSERT_TRUE(h.app->xmp->flush_for(20s));
  for (const char* name : {"B", "C"}) {
    EXPECT_EQ(tag(f / (std::string(name) + ".xmp"), "-XMP-xmp:Rating"), "2") << name;
    EXPECT_EQ(tag(f / (std::string(name) + ".xmp"), "-XMP-dc:Description"), "") << name;
  }
  EXPECT_EQ(tag(f / "D.xmp", "-XMP-xmp:Rating"), "4");
  EXPECT_EQ(tag(f / "D.xmp", "-XMP-dc:Description"), "Line two");
  h.app->close_loupe(true);
}

// A save writes only for the file the edit was loaded for: a photo gone, or another picture at its
// path, leaves every file as it is and says so in the loupe; a changed photo is read again.
TEST_F(MetaReal, ASaveForAPhotoGoneOrReplacedWritesNothingAndSaysSo) {
  const fs::path f = photos("shoot", {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"});
  exiftool_write(f / "IMG_0001.xmp", {"-XMP-dc:Description=Pier", "-XMP-dc:Subject=x"});
  test::write_tiny_jpeg(f / "IMG_0002.JPG", 64, 48);
  Harness h(slot());
  app::Project& p = h.open_by_name(f);
  ASSERT_EQ(p.order.size(), 3u);
  auto& w = h.open_metadata(0);
  ASSERT_TRUE(h.app->meta_edit);
  const int alt = meta_row_of(*h.app, "alt_text");
  const int desc = meta_row_of(*h.app, "description");
  EXPECT_EQ(w.meta_rows().rows()[desc].value, "Pier");

  // Removed outside Korvel with its sidecar: no orphan sidecar holding only the new value.
  fs::remove(f / "IMG_0001.JPG");
  fs::remove(f / "IMG_0001.xmp");
  w.meta_edited(alt, QStringLiteral("A pier at dusk"));
  EXPECT_FALSE(h.app->meta_save());
  EXPECT_EQ(w.notice(), "IMG_0001.JPG is no longer on disk");
  EXPECT_EQ(w.meta_unsaved(), 1);
  ASSERT_TRUE(h.app->xmp->flush_for(20s));
  EXPECT_FALSE(fs::exists(f / "IMG_0001.xmp"));

  // Leaving the item tries once more and says it in the main window; the next item starts clear.
  EXPECT_TRUE(w.key("right", false, false));
  ASSERT_EQ(w.current_index(), 1);
  EXPECT_EQ(notice_of(*h.app), "IMG_0001.JPG is no longer on disk");
  EXPECT_EQ(w.notice(), "");
  EXPECT_EQ(w.meta_rows().rows()[alt].value, "");  // the typed text stays with its item
  ASSERT_TRUE(h.app->xmp->flush_for(20s));
  EXPECT_FALSE(fs::exists(f / "IMG_0001.xmp"));

  // Replaced by another picture (a new file moved over it): nothing written, the item read again.
  ASSERT_TRUE(wait_until([&] { return w.preview_width() == 64; }));
  test::write_tiny_jpeg(f / "other.tmp", 80, 60);
  fs::rename(f / "other.tmp", f / "IMG_0002.JPG");
  w.meta_edited(desc, QStringLiteral("Meant for the old picture"));
  // The row holds what its editor shows, so that reading the item again reaches the editor.
  EXPECT_EQ(w.meta_rows().rows()[desc].value, "Meant for the old picture");
  EXPECT_FALSE(h.app->meta_save());
  EXPECT_EQ(w.notice(), "IMG_0002.JPG changed on disk: it was read again");
  ASSERT_TRUE(h.app->xmp->flush_for(20s));
  EXPECT_FALSE(fs::exists(f / "IMG_0002.xmp"));
  EXPECT_EQ(w.meta_unsaved(), 0);
  EXPECT_EQ(w.meta_rows().rows()[desc].value, "");
  ASSERT_TRUE(wait_until([&] { return w.preview_width() == 80; })) << w.preview_width();
  EXPECT_EQ(w.media_w(), 80);  // the new file's own size, read again
  EXPECT_EQ(w.media_h(), 60);
  const app::ItemKey second{p.id, p.order[1]};
  ASSERT_TRUE(wait_until([&] { return h.app->thumb_images.contains(second); }));  // made again
  EXPECT_EQ(h.app->thumb_images.at(second).first.width() * 60,
            h.app->thumb_images.at(second).first.height() * 80);

  // Read again, the new picture saves as any other.
  w.meta_edited(desc, QStringLiteral("The new picture"));
  EXPECT_TRUE(h.app->meta_save());
  EXPECT_EQ(w.notice(), "IMG_0002.JPG changed on disk: it was read again");
  ASSERT_TRUE(h.app->xmp->flush_for(20s));
  EXPECT_EQ(tag(f / "IMG_0002.xmp", "-XMP-dc:Description"), "The new picture");

  // Another picture copied over the photo in place (the same inode): one of another size, and
  // one of the same size with the old modification time put back.
  EXPECT_TRUE(w.key("right", false, false));
  ASSERT_EQ(w.current_index(), 2);
  const fs::path third = f / "IMG_0003.JPG";
  for (const bool same_size : {false, true}) {
    SCOPED_TRACE(same_size ? "same size and time" : "another size");
    ASSERT_TRUE(h.app->meta_edit);
    struct stat before {};
    ASSERT_EQ(::stat(third.c_str(), &before), 0);
    std::string bytes = test::read_file(third);
    if (same_size) {
      bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
    } else {
      test::write_tiny_jpeg(f / "other.tmp", 40, 30);
      bytes = test::read_file(f / "other.tmp");
      fs::remove(f / "other.tmp");
    }
    {
      std::ofstream out(third, std::ios::binary | std::ios::trunc);
      out << bytes;
    }
    if (same_size) {
      const struct timespec times[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, third.c_str(), times, 0), 0);
    }
    struct stat after {};
    ASSERT_EQ(::stat(third.c_str(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_size == before.st_size, same_size);
    w.meta_edited(desc, QStringLiteral("Meant for the old picture"));
    EXPECT_FALSE(h.app->meta_save());
    EXPECT_EQ(w.notice(), "IMG_0003.JPG changed on disk: it was read again");
    ASSERT_TRUE(h.app->xmp->flush_for(20s));
    EXPECT_FALSE(fs::exists(f / "IMG_0003.xmp"));
    w.set_notice({});
  }
  h.app->close_loupe(true);
  EXPECT_EQ(w.notice(), "");
}

// "Save to all selected" with a selected photo removed outside Korvel and another replaced: no
// sidecar for either, the notice names them with why, the removed one leaves the sheet and the
// replaced one is read again; the others are written.
TEST_F(MetaReal, SaveToAllSelectedWritesNoSidecarForAPhotoGoneOrReplaced) {
  const fs::path f = photos("shoot", {"A.JPG", "B.JPG", "C.JPG", "D.JPG"});
  Harness h(slot());
  app::Project& p = h.open_by_name(f);
  ASSERT_EQ(p.order.size(), 4u);
  auto& w = h.open_metadata(0);
  ASSERT_TRUE(h.app->meta_edit);
  for (size_t i = 1; i < 4; ++i) p.bundles[p.order[i]].selected = true;
  fs::remove(f / "B.JPG");
  test::write_tiny_jpeg(f / "other.tmp", 40, 30);
  fs::rename(f / "other.tmp", f / "C.JPG");
  w.meta_edited(meta_row_of(*h.app, "description"), QStringLiteral("Pier"));
  w.meta_save_all();
  EXPECT_EQ(saved_notice(*h.app),
            "Metadata saved to 2 files; 2 couldn't be written (no longer on disk, changed on "
            "disk): B.JPG, C.JPG.");
  ASSERT_TRUE(h.app->xmp->flush_for(20s));
  EXPECT_EQ(tag(f / "A.xmp", "-XMP-dc:Description"), "Pier");
  EXPECT_EQ(tag(f / "D.xmp", "-XMP-dc:Description"), "Pier");
  EXPECT_FALSE(fs::exists(f / "B.xmp"));
  EXPECT_FALSE(fs::exists(f / "C.xmp"));
  std::vector<std::string> names;
  for (size_t b : p.order) names.push_back(p.bundles[b].primary_name());
  EXPECT_EQ(names, (std::vector<std::string>{"A.JPG", "C.JPG", "D.JPG"}));
  EXPECT_EQ(w.file_count(), 3);
  EXPECT_EQ(w.file_name(), "A.JPG");
  h.app->close_loupe(true);
}

// Another program (or another Korvel) saving the same sidecar after the load: what it changed
// stays, and the keywords added or removed on both sides merge.
TEST_F(MetaReal, ASaveKeepsWhatAnotherProgramSavedSinceTheLoad) {
  const fs::path f = photos("two", {"A.JPG", "B.JPG"});
  struct Case {
    const char* name;
    std::vector<std::string> first;  // the sidecar when loaded
    std::vector<std::string> other;  // what the other program writes then
    std::function<void(app::LoupeWindow&, int)> edit;
    std::string keywords;  // in the sidecar after the save
    std::string headline;
  };
  const std::vector<Case> cases = {
      {"a keyword added on each side",
       {"-XMP-dc:Subject=x"},
       {"-XMP-dc:Subject+=y"},
       [](app::LoupeWindow& w, int kw) { w.meta_chip_add(kw, QStringLiteral("z")); },
       "x, y, z",
       ""},
      {"one removed here, one added there",
       {"-XMP-dc:Subject=x", "-XMP-dc:Subject=w"},
       {"-XMP-dc:Subject+=y", "-XMP-photoshop:Headline=Theirs"},
       [](app::LoupeWindow& w, int kw) {
         w.meta_chip_remove(kw, 0);
         w.meta_chip_add(kw, QStringLiteral("z"));
       },
       "w, y, z",
       "Theirs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(f / "A.xmp");
    exiftool_write(f / "A.xmp", c.first);
    Harness h(slot());
    h.open_by_name(f);
    auto& w = h.open_metadata(0);
    ASSERT_TRUE(h.app->meta_edit);
    const int kw = meta_row_of(*h.app, "keywords");
    exiftool_write(f / "A.xmp", c.other);
    c.edit(w, kw);
    EXPECT_TRUE(h.app->meta_save());
    ASSERT_TRUE(h.app->xmp->flush_for(20s));
    EXPECT_EQ(tag(f / "A.xmp", "-XMP-dc:Subject"), c.keywords);
    EXPECT_EQ(tag(f / "A.xmp", "-XMP-photoshop:Headline"), c.headline);
    // The window shows what the sidecar now holds, with nothing left unsaved.
    EXPECT_EQ(w.meta_rows().rows()[kw].keywords.join(", ").toStdString(), c.keywords);
    EXPECT_EQ(w.meta_unsaved(), 0);
    h.app->close_loupe(true);
  }
}
