// The Ingest controller against the window's interface (without its view): restoring choices,
// the volume list with a lister of the test's (pending card, vanished source, auto-pick, a card
// inserted while a tile menu is open), real folders as sources and destinations, the preview,
// drive health, the options round trip, the metadata template's save, and clock shifts read
// by the real ExifTool.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <sys/mount.h>
#include <unistd.h>
#include <QtTest/QTest>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "desktop/bridge/globals.hpp"
#include "desktop/ingest/ingest_paths.hpp"
#include "desktop/ingest/ingest_ui.hpp"
#include "desktop/shell/bg.hpp"
#include "engine/ingest/handover/dest_volume.hpp"
#include "engine/ingest/progress_text.hpp"
#include "engine/util/display_text.hpp"
#include "support/camera_fixture.hpp"
#include "support/metadata_fixtures.hpp"
#include "support/quick_engine.hpp"
#include "support/scratch_mount.hpp"
#include "support/temp_dir.hpp"
#include "support/thread_refusal.hpp"
#include "support/volume_mounts.hpp"

using namespace korvel;
using ingest::IngestDialog;
using ingest::IngestUi;
using ingest::Source;
using ingest::Volume;
using settings::Settings;
namespace fs = std::filesystem;
namespace health = system::health;

namespace {

// Polls for about 5 s (500 times 10 ms). qWait keeps the event loop running, which delivers
// results from worker threads to this one; a plain sleep would hold them back. `done` is called
// again for the return value, so it must be a question without side effects.
template <typename F>
bool wait_for(F done) {
  for (int i = 0; i < 500 && !done(); ++i) QTest::qWait(10);
  return done();
}

// A controller with fake services and a window without its view. The services hold `this`, so a
// fixture must stay where it was made. Tests that need other services replace `ui` with a
// controller of their own on the same settings.
struct Fixture {
  test::TempDir dir;
  // The "config" folder does not exist at first, so saving the settings has to make it.
  fs::path settings_path = dir / "config/settings.json";
  Settings settings = Settings::defaults();
  // What the fake lister answers; the listing runs on a worker thread.
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
  // Shared with the lister, which holds its own reference and so never depends on the fixture's
  // lifetime. Change it through list(), which takes the mutex.
  std::shared_ptr<std::vector<Volume>> listed = std::make_shared<std::vector<Volume>>();
  std::vector<fs::path> ejected;
  std::vector<fs::path> revealed;
  std::vector<std::pair<QString, QString>> alerts;
  std::optional<fs::path> picked;      // the folder picker's answer
  // Read by background checks without a lock, so set it before choosing the destination that is to
  // be checked.
  std::optional<health::Quick> quick;  // the quick check's answer; empty: a real check
  std::shared_ptr<IngestUi> ui;

  explicit Fixture(bool with_template = false) {
    (void)test::quick_engine();
    IngestUi::Services s;
    // Captures the two shared pointers by value and copies the list under the lock, so a listing
    // sees either the old set of volumes or the new one.
    s.list_volumes = [m = mutex, l = listed] {
      const std::lock_guard lock(*m);
      return *l;
    };
    s.eject = [this](const fs::path& p) -> Result<void> {
      ejected.push_back(p);
      return {};
    };
    s.reveal = [this](const fs::path& p) { revealed.push_back(p); };
    s.open_in_file_manager = [](const fs::path&) {};
    s.alert = [this](const QString& t, const QString& m) { alerts.emplace_back(t, m); };
    // Answers before it returns, so a test can look at the outcome right after emitting
    // choose_folder.
    s.pick_folder = [this](const QString&, const std::optional<fs::path>&,
                           std::function<void(std::optional<fs::path>)> answer) { answer(picked); };
    // Claims success without showing anything, as there is no view behind this window.
    s.show_window = [](QWindow*, bool) { return true; };
    s.quick_check = [this](const fs::path& p) { return quick ? *quick : health::quick_check(p); };
    // The drive of a faked check has the free space that check reports.
    s.free_space = [this](const fs::path& p) {
      return quick ? quick->free : ingest::progress::free_space(p);
    };
    // The template dialog is made without create(), so it has rows and signals but no QML window.
    // A null one stands for tests that never open it.
    ui = IngestUi::create(std::make_unique<IngestDialog>(),
                          with_template ? std::make_unique<ingest::TemplateDialog>() : nullptr,
                          settings, settings_path, metadata::ExifToolSlot(), nullptr, std::move(s));
  }

  // The controller's background jobs (health checks, free space, surveys) call the services
  // above, which read this fixture: none may outlive it.
  ~Fixture() {
    // The controller goes first, so that it starts no more jobs. Then those already running get up
    // to 10 s to finish with the fixture's members.
    ui.reset();
    bg::wait_for_jobs(std::chrono::seconds(10));
  }

  IngestDialog& w() { return ui->window(); }

  // Sets what the next listing will answer. The controller learns of it once refresh() has run.
  void list(std::vector<Volume> v) {
    const std::lock_guard lock(*mutex);
    *listed = std::move(v);
  }
  // One listing delivered.
  void refresh() {
    ui->refresh_volumes();
    ASSERT_TRUE(wait_for([&] { return !ui->refreshing(); }));
  }
  // Needs a source to have been set. It also returns after a survey that failed, since that too
  // leaves a result.
  void wait_survey() {
    ASSERT_TRUE(wait_for([&] { return ui->survey().survey.has_value(); }));
  }
  // Finds a tile by its mount path. The result is the index the window's signals use, which is not
  // the position in the list, and -1 stands for no such tile.
  int tile_of(const fs::path& mount) {
    for (const auto& t : w().volumes().rows()) {
      if (auto v = ui->tile_volume(t.index); v && v->path == mount) return t.index;
    }
    return -1;
  }
};

// Describes an ordinary folder as a mounted volume of 64 GB with 2 GB used. Nothing is mounted, so
// ejecting and health checks must come from the fakes or cope with a plain folder.
Volume card(const fs::path& path, std::string name, bool is_card = true) {
  fs::create_directories(path);
  Volume v;
  v.path = path;
  v.name = std::move(name);
  v.total = 64'000'000'000;
  v.used = 2'000'000'000;
  v.card = is_card;
  return v;
}

// Makes a file that is large by its size but takes next to no room: one byte is written and the
// rest is a hole. The stream is a temporary, closed at the end of its statement, so the resize
// finds the byte already in the file.
void sparse(const fs::path& p, uint64_t size) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << "x";
  fs::resize_file(p, size);
}

QString qs(const fs::path& p) {
  return QString::fromStdString(p.native());
}

}  // namespace

TEST(IngestUi, ThePendingCardComesFirstAndAVanishedSourceIsCleared) {
  Fixture f;
  const Volume a = card(f.dir / "media/A001", "A001");
  const Volume b = card(f.dir / "media/B001", "B001");
  f.list({a, b});
  f.ui->assign(0, f.dir.path());  // a folder source; no more picking by itself
  // The listing must leave the folder source alone, although two cards are there to be picked.
  f.refresh();
  EXPECT_EQ(f.ui->source()->path, f.dir.path());

  // Naming the card changes nothing by itself. The next listing has to find it mounted before it
  // can replace the folder source.
  f.ui->set_pending_card(b.path);
  f.refresh();
  ASSERT_TRUE(f.ui->source());
  EXPECT_EQ(f.ui->source()->path, b.path);
  ASSERT_TRUE(f.ui->source()->volume);
  EXPECT_EQ(f.ui->source()->volume->name, "B001");
  EXPECT_FALSE(f.ui->auto_pick());

  // B001 is missing from this listing, so the source that lies on it is dropped, in the controller
  // and in the window.
  f.list({a});
  f.refresh();
  EXPECT_FALSE(f.ui->source());
  EXPECT_FALSE(f.w().has_source());
}

TEST(IngestUi, AutoPickSkipsThePrimaryAndTakesOneCard) {
  Fixture f;
  const Volume a = card(f.dir / "media/A001", "A001");
  const Volume drive = card(f.dir / "media/Drive", "Drive", false);
  const Volume b = card(f.dir / "media/B001", "B001");
  f.list({a, drive, b});
  f.ui->open();  // Disks mode with nothing remembered: a card may be picked
  EXPECT_TRUE(f.ui->auto_pick());
  // With the Primary on A001, and Drive being no card, B001 is the one candidate left.
  f.ui->set_dest(a.path);
  f.refresh();
  ASSERT_TRUE(wait_for([&] { return f.ui->source().has_value(); }));
  EXPECT_EQ(f.ui->source()->path, b.path);
  // Picking ends with the first card, so one inserted later does not replace it.
  EXPECT_FALSE(f.ui->auto_pick());
  // Kind 1 is a card; a plain folder reads 2 in the drop test below.
  EXPECT_EQ(f.w().source_kind(), 1);
  EXPECT_EQ(f.w().whole_label(), "Whole card");
  EXPECT_TRUE(f.w().source_on_volume());
}

TEST(IngestUi, ATileMenuActsOnItsVolumeAfterACardIsInserted) {
  Fixture f;
  const Volume b = card(f.dir / "media/B001", "B001");
  f.list({b});
  f.ui->assign(0, f.dir.path());
  f.refresh();
  f.ui->show_volumes();
  const int index = f.tile_of(b.path);
  ASSERT_GE(index, 0);
  // The payload carries the mount path and not the index, so a drag names the volume itself.
  EXPECT_EQ(f.w().volume_payload(index), "korvel-volume:" + qs(b.path));

  // A card sorted before B arrives while B's menu is open.
  const Volume a = card(f.dir / "media/A001", "A001");
  f.list({a, b});
  f.refresh();
  ASSERT_EQ(f.w().volumes().rows().size(), 2);
  EXPECT_EQ(f.tile_of(b.path), index) << "B keeps its index";
  EXPECT_NE(f.tile_of(a.path), index) << "A gets a new one";
  // B's menu still holds the old index. Were indexes mere positions, A001 sorted in front would
  // now be the volume ejected.
  emit f.w().volume_action(index, QStringLiteral("eject"));
  ASSERT_TRUE(wait_for([&] { return !f.w().busy(); }));
  EXPECT_EQ(f.ejected, std::vector<fs::path>{b.path});
  EXPECT_EQ(f.w().message(), "B001 was ejected.");

  // Once B is gone its index names nothing, and is never given to another volume.
  ASSERT_TRUE(wait_for([&] { return !f.ui->refreshing(); }));  // the listing after the eject
  f.list({a});
  f.refresh();
  f.ui->show_volumes();
  EXPECT_EQ(f.w().volume_payload(index).toStdString(), "");
  // The menu's signal may come after its volume has gone. It must do nothing, so the count of
  // ejected volumes stays at 1.
  emit f.w().volume_action(index, QStringLiteral("eject"));
  EXPECT_EQ(f.ejected.size(), 1u);
  EXPECT_NE(f.tile_of(a.path), index);
}

// Two accounts, one connected and one not, show which of them gets a tile and which roles it may
// take.
TEST(IngestUi, CloudTilesFollowTheConnectedAccounts) {
  Fixture f;
  settings::CloudAccount off, on;
  off.id = "off";
  on.id = "on";
  on.bucket = "media";
  on.connected = true;
  f.settings.cloud.accounts = {off, on};
  f.ui->show_volumes();
  ASSERT_EQ(f.w().volumes().rows().size(), 1);
  const auto tile = f.w().volumes().rows().front();
  // Account tiles are numbered from 10000, apart from the volumes' own indexes. 10001 names
  // nothing, because the unconnected account has no tile.
  EXPECT_EQ(tile.index, 10000);
  EXPECT_TRUE(tile.is_cloud);
  EXPECT_EQ(f.w().volume_payload(10000), "korvel-cloud:on");
  EXPECT_EQ(f.w().volume_payload(10001), QString());

  // Dropped on the source zone an account does nothing; on Backup it becomes the Backup.
  EXPECT_FALSE(f.w().accepts_drop(0, "korvel-cloud:on", {}));
  EXPECT_FALSE(f.w().accepts_drop(1, "korvel-cloud:off", {}));
  // Refusing in accepts_drop is not enough: a drop that arrives all the same must be ignored too.
  emit f.w().drop_on(0, "korvel-cloud:on", {});
  EXPECT_FALSE(f.ui->primary_cloud());
  emit f.w().drop_on(2, "korvel-cloud:on", {});
  EXPECT_EQ(f.ui->backup_cloud(), "on");
  EXPECT_TRUE(f.w().backup_is_cloud());
  EXPECT_EQ(f.w().backup_detail(), "Amazon S3 \u00b7 cloud");
  // One account can't hold both roles. The request is answered with a message and the Primary
  // stays unset.
  f.ui->set_primary_cloud("on");
  EXPECT_EQ(f.w().message(), "That account is already the Backup.");
  EXPECT_FALSE(f.ui->primary_cloud());
}

TEST(IngestUi, DropsTakeOnlyCheckedFoldersAndKeepTheRolesApart) {
  Fixture f;
  const fs::path src = f.dir / "shoot";
  fs::create_directories(src / "inner");
  const fs::path out = f.dir / "out";
  fs::create_directories(out);
  // A drop from a file manager carries local file URLs, which is what this makes of a path.
  const auto url = [](const fs::path& p) { return QList<QUrl>{QUrl::fromLocalFile(qs(p))}; };

  emit f.w().drop_on(0, {}, url(src));
  ASSERT_TRUE(f.ui->source());
  EXPECT_EQ(f.w().source_kind(), 2);
  EXPECT_FALSE(f.w().accepts_drop(1, {}, url(src))) << "the source is not the Primary";
  // A folder inside the source may be the Primary but not the Backup: shoot/inner is accepted for
  // role 1 and refused for role 2.
  EXPECT_TRUE(f.w().accepts_drop(1, {}, url(src / "inner")));
  EXPECT_FALSE(f.w().accepts_drop(2, {}, url(src / "inner")));
  // The folder exists and would do as a URL. As a volume payload it must match a listed volume,
  // and none is listed.
  EXPECT_FALSE(f.w().accepts_drop(1, "korvel-volume:" + qs(out), {})) << "not a listed volume";
  emit f.w().drop_on(1, {}, url(out));
  EXPECT_EQ(f.ui->primary(), out);

  // The chooser's folder passes the same role rules.
  f.picked = out;
  // The picker answers with `out`, which is the Primary already, so the Backup stays unset and the
  // message gives the rule.
  emit f.w().choose_folder(2);
  EXPECT_FALSE(f.ui->backup());
  EXPECT_EQ(f.w().message(),
            "That folder is already in use: the backup can't be the primary folder, inside it, or "
            "on the source.");
}

TEST(IngestUi, ASourceIsSurveyedAndPreviewed) {
  Fixture f;
  const fs::path src = f.dir / "shoot";
  f.dir.write("shoot/A.JPG", std::string(1500, 'j'));
  f.dir.write("shoot/B.JPG", std::string(1500, 'j'));
  f.dir.write("shoot/C0001.MOV", std::string(3000, 'v'));
  const fs::path out = f.dir / "Backups";
  fs::create_directories(out);

  EXPECT_EQ(f.w().preview_note(), "");
  f.ui->update_preview();
  EXPECT_EQ(f.w().preview_note(), "Choose a source: drag a card, drive or folder onto Sources.");

  f.ui->assign(0, src);
  // These texts are there as soon as assign returns, while the survey itself runs in the
  // background.
  EXPECT_EQ(f.w().source_status(), "Scanning\u2026");
  EXPECT_EQ(f.w().preview_note(), "Scanning shoot\u2026");
  f.wait_survey();
  // Sizes are decimal: 1500 + 1500 + 3000 = 6000 bytes, shown as 6 KB.
  EXPECT_EQ(f.w().source_status(), "6 KB \u00b7 3 files");
  EXPECT_EQ(f.w().photo_count(), 2);
  EXPECT_EQ(f.w().video_count(), 1);
  EXPECT_EQ(f.w().photos_label(), "Photos (2)");
  EXPECT_EQ(f.w().audio_label(), "Audio (0)");
  EXPECT_EQ(f.w().audio_files(), "0 files");

  f.ui->set_dest(out);
  const auto& rows = f.w().rows().rows();
  // Audio is switched on but has no files here, and a type without files gets no row.
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].title, "Photos");
  EXPECT_EQ(rows[0].summary, "2 \u00b7 3 KB");
  EXPECT_EQ(rows[1].title, "Video");
  EXPECT_EQ(f.w().preview_summary(), "2 media types \u00b7 3 files \u00b7 6 KB \u2192 Backups");
  // The total of 6000 is the sum of the three file sizes, which the last list holds one by one.
  EXPECT_EQ(f.ui->preview_totals(), (ingest::ui::Totals{6000, 3000, 3, {}, {1500, 1500, 3000}}));

  // Both destinations on no listed volume: one drive only.
  const fs::path second = f.dir / "Second";
  fs::create_directories(second);
  // Both folders lie in the same temporary folder and so on one file system, where a Backup is no
  // help if the drive fails.
  f.ui->set_backup(second);
  EXPECT_EQ(f.w().backup_warning(), "Doesn't protect against the drive failing or being lost.");
  EXPECT_EQ(f.w().preview_summary(),
            "2 media types \u00b7 3 files \u00b7 6 KB \u2192 Backups + Second");

  // Only photos; then nothing at all.
  emit f.w().set_types(QStringLiteral("photos"));
  EXPECT_EQ(f.w().rows().rows().size(), 1);
  f.w().set_photos_on(false);
  // The setter changes the window's value; the signal is what tells the controller to work out the
  // preview again.
  emit f.w().options_changed();
  EXPECT_EQ(f.w().preview_note(), "Nothing to copy with these Transfer options.");
  EXPECT_TRUE(f.w().preview_summary().isEmpty());
}

TEST(IngestUi, ASurveyThatFailsSaysSo) {
  Fixture f;
  // "gone" was never created. The failed survey must still end with a result, or the window would
  // say "Scanning…" for good.
  f.ui->set_source(Source{f.dir / "gone", std::nullopt, std::nullopt});
  f.wait_survey();
  EXPECT_TRUE(f.w().message().startsWith("Can't read ")) << f.w().message().toStdString();
  EXPECT_NE(f.w().source_status(), "Scanning\u2026");
  EXPECT_EQ(f.w().preview_note(), "No photos, video or audio on this source.");
}

TEST(IngestUi, SubfoldersAreChosenByTheirRealNames) {
  Fixture f;
  const fs::path root = f.dir / "card";
  // The byte 0xff can't occur in UTF-8, so the text shown for this folder can't be turned back
  // into its name.
  const std::string odd = "Take\xff";  // not valid UTF-8
  fs::create_directories(root / odd);
  fs::create_directories(root / "B");
  fs::create_directories(root / ".hidden");
  f.ui->assign(0, root);
  // Two of the three folders are offered: the one starting with a dot is left out.
  ASSERT_TRUE(wait_for([&] { return f.w().subfolders().size() == 2; }));
  const QString shown = f.w().subfolders().at(1);
  EXPECT_EQ(f.w().subfolders().at(0), "B");
  // The window sends back the text it shows. The controller has to look up the folder it stands
  // for, since converting the text would give a path that does not exist.
  emit f.w().choose_subfolder(shown);
  ASSERT_TRUE(f.ui->source()->subfolder);
  EXPECT_EQ(f.ui->source()->subfolder->native(), odd);
  EXPECT_EQ(f.ui->source()->folder(), root / odd);
  EXPECT_EQ(f.w().subfolders().size(), 2) << "a sub-folder change keeps the list";

  // Names are matched against the list and never joined to the path, so this one can't lead out of
  // the source.
  emit f.w().choose_subfolder(QStringLiteral("../../etc"));
  EXPECT_EQ(f.ui->source()->subfolder->native(), odd) << "a name not in the list does nothing";
  emit f.w().choose_subfolder(QString());
  EXPECT_FALSE(f.ui->source()->subfolder);
}

// Both a folder and an account are remembered for the Primary. The folder wins, and the account is
// left for the Backup, where no folder is stored.
TEST(IngestUi, OpeningRestoresOnceAndAFolderBeatsAnAccount) {
  Fixture f;
  const fs::path out = f.dir / "out";
  fs::create_directories(out);
  settings::CloudAccount on;
  on.id = "on";
  on.connected = true;
  f.settings.cloud.accounts = {on};
  f.settings.ingest.dest_primary = out;
  f.settings.ingest.primary_cloud = "on";
  f.settings.ingest.cloud_account = "on";
  f.settings.ingest.project = "Feature";
  f.ui->open();
  EXPECT_EQ(f.ui->primary(), out);
  EXPECT_FALSE(f.ui->primary_cloud());
  EXPECT_EQ(f.ui->backup_cloud(), "on") << "no Backup folder: the account is the Backup";
  EXPECT_EQ(f.w().project(), "Feature");

  f.w().set_project("Changed");
  // A second opening while the window is open must not overwrite what the user has changed since.
  f.ui->open();  // already open: nothing restored
  EXPECT_EQ(f.w().project(), "Changed");
}

TEST(IngestUi, TheTransferOptionsRoundTrip) {
  Fixture f;
  f.ui->open();
  // A toggled type and Escape: the choices are saved, the stored types are not.
  f.w().set_project("  Shoot  ");
  // Type 1 is video. The switch is for this session, so the file read below still has video on,
  // while the project name is saved, trimmed of its spaces.
  emit f.w().toggle_type(1);
  EXPECT_FALSE(f.w().video_on());
  emit f.w().escape();
  Settings saved = Settings::load(f.settings_path);
  EXPECT_TRUE(saved.ingest.types.video);
  EXPECT_EQ(saved.ingest.project, "Shoot");

  // Cancel after Reset restores the options the sheet opened with.
  f.ui->open();
  EXPECT_TRUE(f.w().video_on()) << "reopened from hidden: the stored defaults";
  // Must come before open_options, which remembers the choices that Cancel goes back to. 0 differs
  // from the default of 2.
  f.w().set_verification(0);
  emit f.w().open_options();
  EXPECT_FALSE(f.w().options_are_defaults());
  emit f.w().reset_options();
  EXPECT_EQ(f.w().verification(), 2);
  EXPECT_TRUE(f.w().options_are_defaults());
  // `false` is Cancel: the verification returns to 0, the value at opening, and not to the 2 that
  // Reset had put there.
  emit f.w().close_options(false);
  EXPECT_EQ(f.w().verification(), 0);
  EXPECT_FALSE(f.w().options_open());

  // Save as defaults stores them.
  emit f.w().save_default_options();
  EXPECT_EQ(Settings::load(f.settings_path).ingest.verification, settings::Verification::Transfer);
  // The comparison is with the stored defaults. Now that 0 has been saved as one, the unchanged
  // options count as defaults.
  EXPECT_TRUE(f.w().options_are_defaults());

  // An invalid folder template on Done stores nothing.
  const auto before = f.settings.ingest.templates.video;
  emit f.w().open_folders(1);
  EXPECT_TRUE(f.w().folders_open());
  auto t = f.w().folders_template();
  // The brace is never closed, which makes the template invalid.
  t.folder = QStringLiteral("{nope");
  f.w().set_folders_template(t);
  // With the file removed, any write at all would show by the file being there again.
  fs::remove(f.settings_path);
  // `true` is Done. The sheet closes even though its template is refused.
  emit f.w().close_folders(true);
  EXPECT_FALSE(f.w().folders_open());
  EXPECT_EQ(f.settings.ingest.templates.video, before);
  EXPECT_FALSE(fs::exists(f.settings_path));
}

TEST(IngestUi, AMetadataTemplateThatCannotBeWrittenSaysSo) {
  Fixture f(true);
  fs::create_directories(f.settings_path.parent_path());
  // Puts a file under a folder named settings.json. A folder with something in it can't be
  // replaced by a file, so saving has to fail whichever user runs the test.
  f.dir.write("config/settings.json/blocked", "a folder where the file should be");
  int saved = 0;
  f.ui->set_on_template_saved([&] { ++saved; });
  f.ui->open_template();
  auto* t = f.ui->template_window();
  ASSERT_EQ(t->fields().size(), 6);
  EXPECT_EQ(t->fields().at(0).label, "Creator");
  t->set_value(0, QStringLiteral("  Ana  "));
  emit t->save();
  // The settings in memory take the new value although the file could not be written, so it holds
  // for this session.
  EXPECT_EQ(f.settings.metadata_template.fields.at("creator"), "Ana");
  ASSERT_EQ(f.alerts.size(), 1u);
  EXPECT_EQ(f.alerts[0].first, "Metadata template not saved");
  EXPECT_FALSE(f.alerts[0].second.isEmpty());
  // The callback reports the change in memory, so it is called in spite of the alert.
  EXPECT_EQ(saved, 1);
}

// The survey comes before the destination, because both warnings weigh the drive against the
// files: the largest one for the limit of the file system, and all of them for the space.
TEST(IngestUi, DriveHealthOfTheDestinationsAndTheSpeedTest) {
  Fixture f;
  const fs::path src = f.dir / "shoot";
  // 1 << 32 is 4 GiB, one byte more than a FAT32 file can have.
  sparse(src / "CLIPS/C0001.MOV", 1ull << 32);
  const fs::path out = f.dir / "out";
  fs::create_directories(out);
  health::Quick q;
  q.fs = "FAT32";
  // 31 MiB is too little for the 4 GiB file, and later too little for the speed test's own file.
  q.free = 31ull * 1024 * 1024;
  f.quick = q;
  f.ui->assign(0, src);
  f.wait_survey();
  f.ui->set_dest(out);
  ASSERT_TRUE(wait_for([&] { return f.w().dest_warnings().rows().size() == 2; }));
  EXPECT_EQ(f.w().dest_warnings().rows().at(0).title, "Primary is FAT32");
  EXPECT_EQ(f.w().dest_warnings().rows().at(1).title, "Not enough space on Primary");

  emit f.w().open_health(0);
  EXPECT_TRUE(f.w().health_open());
  EXPECT_EQ(f.w().health_name(), "out");
  ASSERT_EQ(f.w().health_lines().rows().size(), 4);
  emit f.w().measure_health();
  // The test is refused before it starts, so the reason is there at once and the measuring flag
  // never stays set.
  EXPECT_EQ(f.w().health_phase(), "Too little free space for a test file.");
  EXPECT_FALSE(f.w().health_measuring());

  // A cloud Primary closes the sheet at its next refresh.
  settings::CloudAccount on;
  on.id = "on";
  on.connected = true;
  f.settings.cloud.accounts = {on};
  f.ui->set_primary_cloud("on");
  // An account has no drive to check, so the result for the former folder is dropped with it.
  EXPECT_FALSE(f.ui->quick(0));
  f.ui->show_health();
  EXPECT_FALSE(f.w().health_open());
  EXPECT_TRUE(f.w().dest_warnings().rows().isEmpty());
}

// Both destinations are measured again when either is set and at Start. A Start refused for want
// of space on the Backup keeps its figures, the margin among them, when the Backup is measured
// again, and stops being said once another Backup is chosen.
TEST(IngestUi, FreeSpaceIsMeasuredAgainAndARefusalGoesWithItsDestination) {
  test::ScratchMount small("tmpfs", "size=1m");
  KORVEL_REQUIRE_MOUNT(small);
  Fixture f;
  // Ends the fixture's controller before another one is made on the same settings.
  f.ui = nullptr;
  // Atomic because workers read it while the test changes it, and shared because the service keeps
  // its own reference.
  auto free = std::make_shared<std::atomic<uint64_t>>(71'400'000'000);
  IngestUi::Services s;
  s.list_volumes = [] { return std::vector<Volume>{}; };
  s.show_window = [](QWindow*, bool) { return true; };
  s.quick_check = [](const fs::path&) { return health::Quick{}; };
  // The small drive answers for itself, as the preparation asks it.
  s.free_space = [free, drive = small.path()](const fs::path& p) {
    if (p.native().starts_with(drive.native())) return ingest::progress::free_space(p, {});
    return std::optional<uint64_t>(free->load());
  };
  f.ui = IngestUi::create(std::make_unique<IngestDialog>(), nullptr, f.settings, f.settings_path,
                          metadata::ExifToolSlot(), nullptr, std::move(s));
  // Formats a figure as the window does, so the waits below compare whole texts.
  const auto shown = [](uint64_t bytes) {
    return QString::fromStdString(fmt::format("{} free", display_text::human_bytes(bytes)));
  };
  const fs::path card = f.dir / "CARD";
  test::touch(card, "DCIM/100CANON/IMG_0001.JPG", std::string(4000, 'a'));
  for (const fs::path& folder : {f.dir / "Primary", small.path() / "Backup", f.dir / "Backup"}) {
    fs::create_directories(folder);
  }
  f.ui->set_source(Source{card, std::nullopt, std::nullopt});
  f.ui->set_dest(f.dir / "Primary");
  // The first measurement has to arrive before the figure changes, or the next check could not
  // tell a new one from the first.
  ASSERT_TRUE(wait_for([&] { return f.w().dest_detail() == shown(71'400'000'000); }));

  const uint64_t small_free = *ingest::progress::free_space(small.path(), {});
  free->store(67'800'000'000);  // another ingest wrote to the drive meanwhile
  // Only the Backup is set here, yet the Primary must change to 67.8 GB as well: both are measured
  // again.
  f.ui->set_backup(small.path() / "Backup");
  EXPECT_TRUE(wait_for([&] {
    return f.w().dest_detail() == shown(67'800'000'000) &&
           f.w().backup_detail() == shown(small_free);
  })) << f.w().dest_detail().toStdString()
      << " / " << f.w().backup_detail().toStdString();

  // Changed once more just before Start, so that 60 GB can appear only if Start measures the
  // Primary itself.
  free->store(60'000'000'000);
  emit f.w().start_ingest();
  // "Preparing" is a passing message, so wait for the one that replaces it.
  ASSERT_TRUE(wait_for([&] { return !f.w().busy() && !f.w().message().startsWith("Preparing"); }));
  // The one file of 4000 bytes would fit into the 1 MiB drive by itself. It is the 67 MB to be
  // kept free that can't be had there, so the refusal is certain. Its figures come from the same
  // functions the preparation uses, counting 4096-byte blocks.
  const QString refusal = QString::fromStdString(
      fmt::format("Not enough space on the backup: {} needed and 67 MB kept free; {} free.",
                  display_text::human_bytes(ingest::progress::allocated(4000, 4096) +
                                            ingest::progress::trail_bytes(1, 4096, false)),
                  display_text::human_bytes(small_free)));
  EXPECT_EQ(f.w().message(), refusal);
  EXPECT_TRUE(wait_for([&] { return f.w().dest_detail() == shown(60'000'000'000); }));
  // Gives a late result of the new measurement time to arrive. It must not replace the refusal
  // with a shorter message.
  QTest::qWait(100);
  EXPECT_EQ(f.w().message(), refusal) << "measured again, the Backup has no more room";

  // The refusal was about the former Backup, so it goes at once with that folder.
  f.ui->set_backup(f.dir / "Backup");
  EXPECT_TRUE(f.w().message().isEmpty()) << f.w().message().toStdString();
}

TEST(IngestUi, ASpeedTestThatFailsSaysWhyAndClearsItsFlag) {
  // The drive-health layer answers a destination whose drive is gone with this error; the
  // controller shows it and is ready for the next test.
  Fixture f;
  health::Quick q;
  q.free = 1'000'000'000;
  f.quick = q;
  f.ui = nullptr;
  IngestUi::Services s;
  s.list_volumes = [] { return std::vector<Volume>{}; };
  s.show_window = [](QWindow*, bool) { return true; };
  s.quick_check = [q](const fs::path&) { return q; };
  // Takes the size the controller asks for out of the worker. It is read once the measuring flag
  // is down.
  std::shared_ptr<uint64_t> size = std::make_shared<uint64_t>(0);
  s.speed_test =
      [size](const fs::path&, uint64_t n, const std::atomic<bool>&,
             const health::Progress&) -> std::expected<health::Measured, health::SpeedError> {
    *size = n;
    return std::unexpected(health::SpeedError::io(Error("The destination isn't there.", ENOENT)));
  };
  f.ui = IngestUi::create(std::make_unique<IngestDialog>(), nullptr, f.settings, f.settings_path,
                          metadata::ExifToolSlot(), nullptr, std::move(s));
  // "out" is never created. The faked quick check answers for it all the same, so the health sheet
  // can be opened.
  f.ui->set_dest(f.dir / "out");
  ASSERT_TRUE(wait_for([&] { return f.ui->quick(0).has_value(); }));
  emit f.w().open_health(0);
  emit f.w().measure_health();
  // The flag goes up within the emit, before the worker has answered, so a second press finds a
  // test under way.
  EXPECT_TRUE(f.w().health_measuring());
  ASSERT_TRUE(wait_for([&] { return !f.w().health_measuring(); }));
  EXPECT_EQ(f.w().health_phase().toStdString(), "The test failed: The destination isn't there.");
  // With 1 GB free the controller asks for a test file of 256 MiB.
  EXPECT_EQ(*size, 256u * 1024 * 1024);
  emit f.w().measure_health();
  EXPECT_TRUE(f.w().health_measuring()) << "a new test may start";
  ASSERT_TRUE(wait_for([&] { return !f.w().health_measuring(); }));
}

namespace {

// A tiny JPEG at `file` (its folders made) carrying `tags`, written by ExifTool.
bool tagged_jpeg(metadata::ExifTool& pool, const fs::path& file,
                 const std::vector<metadata::TagWrite>& tags) {
  fs::create_directories(file.parent_path());
  test::write_tiny_jpeg(file);
  // False when ExifTool could not write the tags. The tests assert it, since a file without its
  // tags would fail later and less clearly.
  return pool.write(file, tags, false).has_value();
}

}  // namespace

TEST(IngestUi, ClockShiftsOfTwoCamerasReadByExifTool) {
  KORVEL_REQUIRE_EXIFTOOL();
  auto pool = metadata::ExifTool::start(metadata::ExifCmd{"exiftool", {}});
  ASSERT_TRUE(pool) << pool.error().text();
  Fixture f;
  const fs::path src = f.dir / "shoot";
  const fs::path a = src / "DCIM/100/DSCF0001.JPG";
  const fs::path b = src / "DCIM/101/DSC_0001.JPG";
  // This camera has a serial number and a capture time with seconds. Both matter below: the serial
  // is part of the label, and the seconds must not disturb a shift typed in minutes.
  ASSERT_TRUE(tagged_jpeg(**pool, a,
                          {{"EXIF:Make", "FUJIFILM"},
                           {"EXIF:Model", "X-T5"},
                           {"EXIF:DateTimeOriginal", "2024:05:01 10:00:42"},
                           {"EXIF:SerialNumber", "5CA01234"}}));
  // No serial number here, so the camera is known by its make and model. It is the second device
  // that the sheet must keep apart.
  ASSERT_TRUE(tagged_jpeg(**pool, b,
                          {{"EXIF:Make", "NIKON"},
                           {"EXIF:Model", "NIKON D610"},
                           {"EXIF:DateTimeOriginal", "2024:05:01 16:00:00"}}));
  metadata::ExifToolSlot slot;
  slot.set(*pool);
  // A controller with ExifTool in its slot.
  f.ui = IngestUi::create(std::make_unique<IngestDialog>(), nullptr, f.settings, f.settings_path,
                          slot, nullptr, {});

  // Without a source no dates have been read, so the sheet stays closed and a message says why.
  emit f.w().open_shift();
  EXPECT_EQ(f.w().message(), "Reading the capture dates\u2026 try again in a moment.");
  f.ui->assign(0, src);
  ASSERT_TRUE(wait_for([&] { return f.ui->clocks_read(); }));
  emit f.w().open_shift();
  ASSERT_TRUE(f.w().shift_open());
  const auto& rows = f.w().shift_rows().rows();
  ASSERT_EQ(rows.size(), 2);
  // The order of the cameras is not taken for granted. The index found here serves for the rows
  // and for the survey's devices, which are in the same order.
  int fuji = rows[0].label.startsWith("X-T5") ? 0 : 1;
  EXPECT_EQ(rows[fuji].label, "X-T5 \u00b7 5CA01234");
  EXPECT_TRUE(rows[fuji].preview.startsWith("First file 01-05-2024 10:00"))
      << rows[fuji].preview.toStdString();
  EXPECT_EQ(rows[fuji].days, "0");

  // One hour after the first capture (whose seconds are 42): 3600 s.
  emit f.w().shift_first_edited(fuji, QStringLiteral("01-05-2024 11:00"));
  const auto& device = f.ui->survey().survey->devices[static_cast<size_t>(fuji)];
  EXPECT_EQ(f.ui->shift_edits().at(device.key), 3600);
  EXPECT_EQ(f.w().shift_rows().at(fuji).hours, "1");
  EXPECT_EQ(f.w().shift_rows().at(fuji).first_file, "01-05-2024 11:00");

  // Text that is no number sets an error on the row and leaves the working shift as it was, at
  // 3600 s.
  emit f.w().shift_edited(fuji, QStringLiteral("x"), QString(), QString());
  EXPECT_EQ(f.w().shift_rows().at(fuji).error, "Whole numbers only, e.g. -1");
  EXPECT_EQ(f.ui->shift_edits().at(device.key), 3600);

  // With 1 d 12 h set, "-30" is typed into the minutes one key at a time: each field keeps its
  // text, and the working shift is 1 d 11 h 30 min.
  emit f.w().shift_edited(fuji, QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("0"));
  for (const char* minutes : {"-", "-3", "-30"}) {
    // Each key sends the texts of all three fields. A lone "-" is the start of a number and must
    // not count as an error, nor may the fields be written back in another form while the user
    // types.
    emit f.w().shift_edited(fuji, QStringLiteral("1"), QStringLiteral("12"),
                            QString::fromLatin1(minutes));
    const auto& row = f.w().shift_rows().at(fuji);
    EXPECT_EQ(row.days, "1") << minutes;
    EXPECT_EQ(row.hours, "12") << minutes;
    EXPECT_EQ(row.minutes, minutes);
    EXPECT_TRUE(row.error.isEmpty()) << minutes;
    EXPECT_TRUE(row.first_file.isEmpty()) << minutes;
  }
  // 1 d 12 h less 30 min is 129600 - 1800 = 127800 s, the same as 1 d 11 h 30 min. From 10:00 that
  // leads to 21:30 on the next day.
  EXPECT_EQ(f.ui->shift_edits().at(device.key), 86400 + 11 * 3600 + 30 * 60);
  EXPECT_TRUE(f.w().shift_rows().at(fuji).preview.startsWith(
      "First file 01-05-2024 10:00 \u2192 02-05-2024 21:30"))
      << f.w().shift_rows().at(fuji).preview.toStdString();
  // Back to one hour, so that closing the sheet has 3600 s to store.
  emit f.w().shift_first_edited(fuji, QStringLiteral("01-05-2024 11:00"));

  // `true` is Done: the working edits become the survey's shifts and are also remembered under the
  // camera's key, so that the camera can be known again.
  emit f.w().close_shift(true);
  EXPECT_FALSE(f.w().shift_open());
  EXPECT_EQ(f.ui->survey().shifts.at(device.key), 3600);
  EXPECT_EQ(f.w().clock_title(), "Times shifted");
  EXPECT_EQ(f.ui->survey().memory.at(ingest::clock::memory_key(device)), 3600);
}

// A clock job that cannot run (no thread for it) leaves the dates unread: "Shift times…" says
// they could not be read and reads them again, and once read the sheet opens.
TEST(IngestUi, CaptureDatesThatCouldNotBeReadAreSaidAndReadAgain) {
  KORVEL_REQUIRE_EXIFTOOL();
  auto pool = metadata::ExifTool::start(metadata::ExifCmd{"exiftool", {}});
  ASSERT_TRUE(pool) << pool.error().text();
  Fixture f;
  const fs::path src = f.dir / "shoot";
  ASSERT_TRUE(tagged_jpeg(**pool, src / "DCIM/100/DSCF0001.JPG",
                          {{"EXIF:Make", "FUJIFILM"},
                           {"EXIF:Model", "X-T5"},
                           {"EXIF:DateTimeOriginal", "2024:05:01 10:00:42"}}));
  metadata::ExifToolSlot slot;
  slot.set(*pool);
  f.ui = IngestUi::create(std::make_unique<IngestDialog>(), nullptr, f.settings, f.settings_path,
                          slot, nullptr, {});
  {
    // Refuses a thread to this one function for as long as the block lasts. The retry below comes
    // after its end and gets its thread.
    const test::ThreadRefusal refusal("IngestUi::start_clock_survey(");
    f.ui->assign(0, src);
    ASSERT_TRUE(wait_for([&] { return f.ui->clocks_failed(); }));
    // Shows that the failure came from the refusal and not from something else on the way.
    EXPECT_GE(refusal.refused(), 1);
  }
  // Failed and read are separate states: a failed job must not pass for one that found no dates.
  EXPECT_FALSE(f.ui->clocks_read());
  emit f.w().open_shift();
  EXPECT_FALSE(f.w().shift_open());
  EXPECT_EQ(f.w().message(),
            "The capture dates could not be read. Reading them again\u2026 try again in a "
            "moment.");
  // No new source is assigned in between. The request to open the sheet is what started the second
  // reading.
  ASSERT_TRUE(wait_for([&] { return f.ui->clocks_read(); })) << "trying again read them";
  EXPECT_FALSE(f.ui->clocks_failed());
  emit f.w().open_shift();
  ASSERT_TRUE(f.w().shift_open());
  ASSERT_EQ(f.w().shift_rows().rows().size(), 1);
  EXPECT_TRUE(f.w().shift_rows().rows()[0].label.startsWith("X-T5"));
}

TEST(IngestUi, TheJobLineCountsTheUploadQueue) {
  Fixture f;
  f.ui->update_jobs();
  EXPECT_EQ(f.w().job_line(), "No jobs running");
  EXPECT_FALSE(f.w().jobs_active());
  bool running = true;
  // Asked on each update, so changing `running` later is enough, as long as update_jobs is called
  // again.
  f.ui->set_transfer_running([&] { return running; });
  f.ui->update_jobs();
  EXPECT_EQ(f.w().job_line(), "Transfer running");
  EXPECT_TRUE(f.w().jobs_active());

  settings::CloudAccount on, off;
  on.id = "on";
  on.connected = true;
  off.id = "off";
  cloud::upload::Options o;
  // Without a worker nothing is sent, so the queue stays as it is filled and the counts can be
  // compared exactly.
  o.start_worker = false;
  auto up = cloud::upload::Uploader::start_with(
      std::nullopt, {on, off}, [](const std::string&) { return fail("no secrets"); }, o);
  const auto job = [](std::string account, std::string name, uint64_t size) {
    cloud::upload::Job j;
    j.account = std::move(account);
    j.path = "/shoot/" + name;
    j.key = name;
    j.size = size;
    return j;
  };
  // A and B belong to the connected account and are the 2 files uploading. C belongs to the other
  // one and is counted apart as waiting.
  ASSERT_TRUE(up.enqueue({job("on", "A", 1000), job("on", "B", 2000), job("off", "C", 500)}));
  // The batch's transfer log, queued after its files, is no file of the line.
  ASSERT_TRUE(up.enqueue({job("on", "card.csv", 300)}, false));
  f.ui->set_uploader(up);
  // The transfer has to be over for the line to tell of the queue.
  running = false;
  f.ui->update_jobs();
  EXPECT_EQ(f.w().job_line(),
            "Uploading 2 files \u00b7 4 KB left \u00b7 1 file waiting for a cloud connection");
  EXPECT_TRUE(f.w().jobs_active());
  EXPECT_FALSE(f.w().uploads_failed());
  up.shut_down();
}

// Jobs of the last session wait for Resume (the pill says "Resume cloud backup"): the job line
// says they are paused, not uploading.
TEST(IngestUi, TheJobLineSaysHeldUploadsArePaused) {
  Fixture f;
  settings::CloudAccount on;
  on.id = "on";
  on.connected = true;
  cloud::upload::Options o;
  o.start_worker = false;
  const fs::path queue = f.dir / "uploads.json";
  const auto no_secret = [](const std::string&) -> Result<std::string> { return fail("none"); };
  {
    // The first uploader plays the last session: it is given a queue file, takes two jobs and
    // shuts down without sending them. The second one starts from the same file.
    auto last = cloud::upload::Uploader::start_with(queue, {on}, no_secret, o);
    cloud::upload::Job a, b;
    a.account = b.account = "on";
    a.path = "/shoot/A";
    b.path = "/shoot/B";
    a.key = "A";
    b.key = "B";
    a.size = 1000;
    b.size = 2000;
    ASSERT_TRUE(last.enqueue({a, b}));
    last.shut_down();
  }
  auto up = cloud::upload::Uploader::start_with(queue, {on}, no_secret, o);
  f.ui->set_uploader(up);
  f.ui->update_jobs();
  // Both jobs come back from the file with their sizes: 1000 + 2000 bytes is 3 KB.
  EXPECT_EQ(f.w().job_line(), "Uploads paused \u00b7 2 files \u00b7 3 KB left");
  up.shut_down();
}

// The same menu works on a card and on a folder, but ejecting needs a volume as the source.
TEST(IngestUi, SourceMenuAndHidingKeepWhatTheyShould) {
  Fixture f;
  const Volume a = card(f.dir / "media/A001", "A001");
  f.list({a});
  f.refresh();
  f.ui->assign(0, a.path);
  ASSERT_TRUE(f.ui->source()->volume);
  emit f.w().source_action(QStringLiteral("reveal"));
  EXPECT_EQ(f.revealed, std::vector<fs::path>{a.path});
  emit f.w().source_action(QStringLiteral("eject"));
  ASSERT_TRUE(wait_for([&] { return !f.w().busy(); }));
  EXPECT_EQ(f.ejected, std::vector<fs::path>{a.path});

  // A folder source is not ejected; "remove" clears it and stops picking by itself.
  f.ui->assign(0, f.dir / "media");
  // The folder holds the mount point of A001 but is no volume itself, so the count stays at 1.
  emit f.w().source_action(QStringLiteral("eject"));
  EXPECT_EQ(f.ejected.size(), 1u);
  emit f.w().source_action(QStringLiteral("remove"));
  EXPECT_FALSE(f.ui->source());
  EXPECT_FALSE(f.ui->auto_pick());

  // Hiding closes the health, options and folders sheets but not the Shift times sheet.
  f.w().set_shift_open(true);
  f.w().set_options_open(true);
  // Escape hides the window. The shifts being edited stay open for the next time, while the
  // options sheet is closed.
  emit f.w().escape();
  EXPECT_TRUE(f.w().shift_open());
  EXPECT_FALSE(f.w().options_open());
}

// The pattern "A0*" is tried on each source as it is assigned. B001 does not match and leaves the
// chosen 2; A007 matches and brings the override's Transfer, which is 0.
TEST(IngestUi, TheVerificationOverrideFollowsTheSourceName) {
  Fixture f;
  f.settings.transfers.override_verification = true;
  f.settings.transfers.override_mode = settings::Verification::Transfer;
  f.settings.transfers.override_names = "A0*";
  f.w().set_verification(2);
  const fs::path folder = f.dir / "B001";
  fs::create_directories(folder);
  f.ui->assign(0, folder);
  EXPECT_EQ(f.w().verification(), 2);
  const fs::path match = f.dir / "A007";
  fs::create_directories(match);
  f.ui->assign(0, match);
  EXPECT_EQ(f.w().verification(), 0) << "a folder is tested by its last component";
}

// The remembered folders are one list for all drives. The window shows those on the Primary's
// volume, in the stored order, and clearing must touch no more than it shows.
TEST(IngestUi, ClearingRecentsRemovesOnlyThoseOnThePrimarysVolume) {
  Fixture f;
  const Volume raid = card(f.dir / "media/RAID", "RAID", false);
  f.list({raid});
  f.refresh();
  f.settings.ingest.recent_dests = {raid.path / "2024", f.dir / "home/x", raid.path / "2023"};
  f.ui->set_dest(raid.path / "new");
  EXPECT_EQ(f.w().recent_dests(), (QStringList{qs(raid.path / "2024"), qs(raid.path / "2023")}));
  EXPECT_TRUE(f.w().dest_on_volume());
  EXPECT_EQ(f.w().dest_volume(), "RAID");
  emit f.w().choose_recent_dest(qs(raid.path / "2023"));
  EXPECT_EQ(f.ui->primary(), raid.path / "2023");
  // The folder exists, but the signal carries plain text, so it is checked against the remembered
  // folders before it becomes the Primary.
  emit f.w().choose_recent_dest(QStringLiteral("/etc"));
  EXPECT_EQ(f.ui->primary(), raid.path / "2023") << "only a remembered folder";
  emit f.w().dest_action(QStringLiteral("clear-recents"));
  // home/x lies on another volume. It was not shown, so it is kept.
  EXPECT_EQ(f.settings.ingest.recent_dests, std::vector<fs::path>{f.dir / "home/x"});
  EXPECT_TRUE(f.w().recent_dests().isEmpty());
  EXPECT_TRUE(fs::exists(f.settings_path));
}

TEST(IngestUi, ADoubleClickOpensAVolumesPhotoFoldersAsContactSheets) {
  Fixture f;
  f.settings.preferences.volume_double_click = settings::VolumeDoubleClick::ContactSheet;
  const Volume a = card(f.dir / "media/A001", "A001");
  f.dir.write("media/A001/DCIM/100/A.JPG", "j");
  f.dir.write("media/A001/DCIM/100/B.JPG", "j");
  f.dir.write("media/A001/DCIM/101/C.JPG", "j");
  std::vector<fs::path> opened;
  // The callback takes all folders in one call, so a card opens as one set and not folder by
  // folder.
  f.ui->set_open_folders([&](std::vector<fs::path> folders, bool background) {
    EXPECT_FALSE(background);
    opened = std::move(folders);
  });
  f.ui->open_volume(a);
  ASSERT_TRUE(wait_for([&] { return !opened.empty(); }));
  // One entry for each folder that holds photos itself: 100 once in spite of its two files, and
  // DCIM not at all.
  EXPECT_EQ(opened, (std::vector<fs::path>{a.path / "DCIM/100", a.path / "DCIM/101"}));
}

TEST(IngestUi, ANewCardIsOneThatWasNotMountedAtStart) {
  Fixture f;  // its start-up listing saw nothing
  // The first listing records what was mounted at the start. The card must come after it, or it
  // would be among the known ones and not count as new. The record is written by a worker, hence
  // the lock.
  ASSERT_TRUE(wait_for([&] {
    const std::lock_guard lock(f.ui->shared()->mutex);
    return f.ui->shared()->known.has_value();
  }));
  const Volume a = card(f.dir / "media/A001", "A001");
  f.list({a});
  f.ui->set_pending_card(a.path);
  f.refresh();
  EXPECT_TRUE(f.w().source_is_new());
}

TEST(IngestUi, AFatVolumeAsPrimaryWarnsOfTheFileSizeLimit) {
  test::TempDir mounts;
  // A real FAT32 file system in an image, so the type and the free space come from the system and
  // not from a fake.
  test::ImageMount fat(test::ImageMount::Kind::Fat32, mounts / "FATCARD", "FATCARD", 64);
  KORVEL_REQUIRE_MOUNT(fat);
  Fixture f;  // the real quick check
  const fs::path src = f.dir / "shoot";
  // The file is one byte over FAT32's limit and far larger than the image, which gives both
  // warnings below.
  sparse(src / "C0001.MOV", 1ull << 32);
  f.ui->assign(0, src);
  f.wait_survey();
  fs::create_directories(fat.point() / "Day1");
  f.ui->set_dest(fat.point() / "Day1");
  ASSERT_TRUE(wait_for([&] { return f.ui->quick(0).has_value(); }));
  const auto& rows = f.w().dest_warnings().rows();
  ASSERT_GE(rows.size(), 2);
  EXPECT_EQ(rows.at(0).title, "Primary is FAT32");
  EXPECT_EQ(rows.at(1).title, "Not enough space on Primary");
  EXPECT_FALSE(ingest::ui::same_volume(fat.point() / "Day1", src));
  // Day2 was never made. It still counts as on the image, because the path leads there.
  EXPECT_TRUE(ingest::ui::same_volume(fat.point() / "Day1", fat.point() / "Day2"));
}

// Card names an exFAT Primary cannot store are named before Start, under the preview and on the
// drive-health sheet, with their characters and the name they are stored under.
TEST(IngestUi, AnExfatPrimaryNamesTheCardNamesItCannotStore) {
  test::TempDir mounts;
  // exFAT is needed for its rules on names. The source stays on the temporary folder's file
  // system, which has to accept the odd names.
  test::ImageMount exfat(test::ImageMount::Kind::Exfat, mounts / "SHUTTLE", "SHUTTLE", 128);
  KORVEL_REQUIRE_MOUNT(exfat);
  Fixture f;  // the real quick check
  const fs::path src = f.dir / "shoot";
  // Four of the five names can't be stored; IMG_0002.JPG is fine. The literal with \x07 is split
  // because a hex escape takes all the hex digits that follow it and would swallow the 0004.
  for (const char* name : {"IMG:0001.JPG", "IMG_0002.JPG", "IMG?0003.JPG",
                           "IMG\x07"
                           "0004.JPG",
                           "IMG<0005>.JPG"}) {
    test::touch(src / "DCIM", name, "photo");
  }
  f.ui->assign(0, src);
  f.wait_survey();
  fs::create_directories(exfat.point() / "Day1");
  f.ui->set_dest(exfat.point() / "Day1");
  ASSERT_TRUE(wait_for([&] { return f.ui->quick(0).has_value(); }));
  const auto& rows = f.w().dest_warnings().rows();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows.at(0).title, "Primary can't store 4 card names");
  // Three names are written out and the fourth is counted. They are in byte order: 0x07, then ":",
  // "<" and "?". The control character has no shape of its own, so U+2407 stands in its place.
  EXPECT_EQ(rows.at(0).detail,
            "exFAT can't hold : ? * \\ < > | \" or control characters in a name: "
            "IMG\u24070004.JPG (U+0007), IMG:0001.JPG (:), IMG<0005>.JPG (< >) and 1 more will be "
            "stored with \"_\" in their place.");

  emit f.w().open_health(0);
  ASSERT_TRUE(f.w().health_open());
  const auto& lines = f.w().health_lines().rows();
  // Looks the line up by its label, so the test does not depend on where it stands on the sheet.
  const auto names =
      std::ranges::find(lines, QStringLiteral("File names"), &bridge::HealthLine::label);
  ASSERT_NE(names, lines.end());
  EXPECT_EQ(names->value, "4 can't be stored");
  EXPECT_EQ(names->detail,
            "IMG\u24070004.JPG (U+0007), IMG:0001.JPG (:), IMG<0005>.JPG (< >) and 1 more will be "
            "stored with \"_\" in place of what exFAT can't hold.");
  EXPECT_EQ(names->level, 1);

  // A drive that stores every name says nothing of them.
  fs::create_directories(f.dir / "home");
  f.ui->set_dest(f.dir / "home");
  ASSERT_TRUE(wait_for([&] { return f.ui->quick(0).has_value(); }));
  EXPECT_TRUE(f.w().dest_warnings().rows().isEmpty());
}

TEST(IngestUi, FoldersOnNoListedVolumeShareADriveOnlyWhenTheirFileSystemsDo) {
  test::TempDir mounts;
  test::ImageMount fat(test::ImageMount::Kind::Fat32, mounts / "USB", "USB", 64);
  KORVEL_REQUIRE_MOUNT(fat);
  Fixture f;  // lists no volume: the image is mounted outside the volume roots
  const fs::path home = f.dir / "Backups";
  fs::create_directories(home);
  f.ui->set_dest(home);
  fs::create_directories(fat.point() / "Copy");
  f.ui->set_backup(fat.point() / "Copy");
  // Neither folder is on a listed volume, so the file systems decide: the image is one of its own
  // and no warning is due.
  EXPECT_EQ(f.w().backup_warning(), "");
  // A Backup folder that is not there is on no drive: nothing is said of sharing one.
  f.ui->set_backup(f.dir / "Second");
  EXPECT_EQ(f.w().backup_warning(), "");
  fs::create_directories(f.dir / "Second");
  // Second was chosen while it was missing. Choosing another folder in between makes it a new
  // choice now that it exists.
  f.ui->set_backup(f.dir / "Elsewhere");
  f.ui->set_backup(f.dir / "Second");
  EXPECT_EQ(f.w().backup_warning(), "Doesn't protect against the drive failing or being lost.");
  // Nor is it of a Primary that is not there.
  f.ui->set_dest(f.dir / "Gone");
  // The Backup still exists, but without a Primary folder there is no drive to compare it with.
  EXPECT_EQ(f.w().backup_warning(), "");
}

// A Primary on a drive mounted at a folder of its own, then unplugged: the empty mount point left
// on the system disk, where the Backup folder is too, is no drive that the Backup shares. A folder
// of the system disk chosen as the Primary instead does share it.
TEST(IngestUi, APrimaryWhoseDriveIsGoneSharesNoDriveWithTheBackup) {
  test::TempDir mounts;
  Fixture f;  // lists no volume: the image is mounted outside the volume roots
  const fs::path point = mounts / "E";
  const fs::path second = f.dir / "Second";
  fs::create_directories(second);
  std::optional<settings::DestVolume> chosen;
  {
    test::ImageMount vol(test::ImageMount::Kind::Ext4, point, "E", 160);
    KORVEL_REQUIRE_MOUNT(vol);
    // Records which drive this is while it is mounted. Later the path alone could not tell the
    // drive from the empty folder it was mounted on.
    chosen = ingest::ui::dest_volume(point);
    ASSERT_TRUE(chosen);
    f.ui->set_dest(point, *chosen);
    f.ui->set_backup(second);
    ASSERT_TRUE(wait_for([&] { return f.w().dest_detail().endsWith(QStringLiteral("free")); }));
    EXPECT_EQ(f.w().backup_warning(), "");
    // MNT_DETACH takes the mount off the path at once, even if a background check still has
    // something open on it.
    ASSERT_EQ(::umount2(point.c_str(), MNT_DETACH), 0) << std::strerror(errno);
  }
  // The window opened again on the remembered Primary.
  ASSERT_TRUE(fs::is_directory(point));
  f.ui->set_dest(point, *chosen);
  // The remembered drive is not the one behind the path now, so the Primary counts as missing
  // although its folder is there.
  ASSERT_TRUE(wait_for([&] { return f.w().dest_detail() == QStringLiteral("Not there"); }));
  EXPECT_EQ(f.w().backup_warning(), "");

  fs::create_directories(f.dir / "Home");
  // The counterpart: a folder that is really meant to be on the system disk shares it with the
  // Backup.
  f.ui->set_dest(f.dir / "Home");
  EXPECT_EQ(f.w().backup_warning(), "Doesn't protect against the drive failing or being lost.");
}

TEST(IngestUi, TheFoldersSheetEditsTheKindsStoredTemplate) {
  test::TempDir dir;
  Settings settings = Settings::defaults();
  bridge::TemplateLogic logic;
  (void)test::quick_engine();
  IngestUi::Services s;
  s.list_volumes = [] { return std::vector<Volume>{}; };
  s.show_window = [](QWindow*, bool) { return true; };
  // The controller keeps pointers to `settings` and `logic`; both are declared before it and so
  // outlive it.
  auto ui = IngestUi::create(std::make_unique<IngestDialog>(), nullptr, settings,
                             dir / "settings.json", metadata::ExifToolSlot(), &logic, s);
  const int revision = logic.revision();
  // Kind 5 is audio, as the template changed below shows. Opening the sheet also raises the
  // revision once, so what depends on the template logic is worked out again.
  emit ui->window().open_folders(5);
  EXPECT_EQ(ui->window().folders_type(), 5);
  EXPECT_EQ(logic.revision(), revision + 1);
  auto t = ui->window().folders_template();
  t.folder = QStringLiteral("{year4}/Sound");
  ui->window().set_folders_template(t);
  // Done stores the template twice, in the settings in memory and in the file, and both are
  // checked.
  emit ui->window().close_folders(true);
  EXPECT_EQ(settings.ingest.templates.audio.folder, "{year4}/Sound");
  EXPECT_EQ(Settings::load(dir / "settings.json").ingest.templates.audio.folder, "{year4}/Sound");
  emit ui->window().reset_template();
  EXPECT_EQ(ui->window().folders_template().folder,
            QString::fromStdString(settings::MediaTemplates::default_for(MediaType::Audio).folder));
}

// Folder names in the preview depend on the project and the stored templates. Each of them is
// changed in turn, and the first row, the photos, shows whether the names were made again.
TEST(IngestUi, ThePreviewNamesFoldersAgainWhenTheProjectOrATemplateChanges) {
  Fixture f;
  f.settings.ingest.templates.photos.into_folder = true;
  f.settings.ingest.templates.photos.folder = "{project}";
  f.dir.write("shoot/A.JPG", "j");
  f.dir.write("shoot/B.MOV", "v");
  const fs::path out = f.dir / "out";
  fs::create_directories(out);
  f.ui->set_dest(out);
  f.w().set_project("Alpha");
  f.ui->assign(0, f.dir / "shoot");
  f.wait_survey();
  ASSERT_EQ(f.w().rows().rows().size(), 2);
  EXPECT_EQ(f.w().rows().rows().at(0).folder, qs(out / "Alpha"));

  // Typing: the preview follows after a pause, with the new name.
  f.w().set_project("Beta");
  emit f.w().project_edited();
  // Typing does not rename at each key, so the new name has to be waited for. The other changes in
  // this test act at once.
  ASSERT_TRUE(wait_for([&] { return f.w().rows().rows().at(0).folder == qs(out / "Beta"); }));

  // Switching video off and on keeps the names; a new stored template renames.
  emit f.w().toggle_type(1);
  EXPECT_EQ(f.w().rows().rows().size(), 1);
  emit f.w().toggle_type(1);
  // Beta and not Alpha: the rows that come back must not carry names made before the edit.
  EXPECT_EQ(f.w().rows().rows().at(0).folder, qs(out / "Beta"));
  emit f.w().open_folders(0);
  auto t = f.w().folders_template();
  t.folder = QStringLiteral("Stills/{project}");
  f.w().set_folders_template(t);
  emit f.w().close_folders(true);
  EXPECT_EQ(f.w().rows().rows().at(0).folder, qs(out / "Stills/Beta"));

  // A broken template of a type that is switched off does not stop the preview.
  f.settings.ingest.templates.audio.folder = "{nope";
  f.w().set_audio_on(false);
  f.ui->update_preview();
  EXPECT_EQ(f.w().rows().rows().size(), 2);
  EXPECT_EQ(f.w().template_note().toStdString(), "");
  f.w().set_audio_on(true);
  f.ui->update_preview();
  // The source has no audio files. It is enough that the type is switched on for its template to
  // be checked.
  EXPECT_TRUE(f.w().template_note().startsWith("Audio folder template: "));
}

TEST(IngestUi, AStoppedSpeedTestSaysWhenItsFileStayedBehind) {
  Fixture f;
  const fs::path out = f.dir / "out";
  fs::create_directories(out);
  // Has the form of the speed test's own file, with this process's id in it, so that the
  // controller can recognise it as left by its own test.
  const fs::path left = out / fmt::format(".korvel-speed-test-{}-0000abcd.tmp", ::getpid());
  health::Quick q;
  q.free = 1'000'000'000;
  IngestUi::Services s;
  s.list_volumes = [] { return std::vector<Volume>{}; };
  s.show_window = [](QWindow*, bool) { return true; };
  s.quick_check = [q](const fs::path&) { return q; };
  bool leave = false;
  s.speed_test =
      [&](const fs::path&, uint64_t, const std::atomic<bool>&,
          const health::Progress&) -> std::expected<health::Measured, health::SpeedError> {
    // Stands for a test file that could not be deleted. The error returned names no file, so the
    // controller has to look in the destination folder to find it.
    if (leave) std::ofstream(left) << "x";  // a removal that failed
    return std::unexpected(health::SpeedError::cancelled());
  };
  f.ui = IngestUi::create(std::make_unique<IngestDialog>(), nullptr, f.settings, f.settings_path,
                          metadata::ExifToolSlot(), nullptr, std::move(s));
  f.ui->set_dest(out);
  ASSERT_TRUE(wait_for([&] { return f.ui->quick(0).has_value(); }));
  emit f.w().open_health(0);
  emit f.w().measure_health();
  ASSERT_TRUE(wait_for([&] { return !f.w().health_measuring(); }));
  // No such file is in the folder, so the controller may say it was removed.
  EXPECT_EQ(f.w().health_phase(), "Stopped. The test file was removed.");
  // Set while no test is running, since the worker reads it without a lock.
  leave = true;
  emit f.w().measure_health();
  ASSERT_TRUE(wait_for([&] { return !f.w().health_measuring(); }));
  EXPECT_EQ(f.w().health_phase().toStdString(),
            fmt::format("Stopped. The test file {} could not be removed.", left.native()));
}

// A source without media has no camera to shift: once it is read, the sheet opens with its title
// and buttons only instead of asking to try again.
TEST(IngestUi, ShiftTimesOnASourceWithoutMediaOpensAnEmptySheet) {
  Fixture f;
  test::touch(f.dir / "NOTES", "readme.txt", "no media here");
  f.ui->assign(0, f.dir / "NOTES");
  // There is nothing to read and no ExifTool in the slot, yet the dates must count as read.
  // Otherwise the sheet would ask to try again for ever.
  ASSERT_TRUE(wait_for([&] { return f.ui->clocks_read(); }));
  ASSERT_TRUE(f.ui->survey().survey->devices.empty());
  emit f.w().open_shift();
  EXPECT_TRUE(f.w().shift_open());
  EXPECT_TRUE(f.w().shift_rows().rows().isEmpty());
  EXPECT_TRUE(f.w().message().isEmpty()) << f.w().message().toStdString();
}
