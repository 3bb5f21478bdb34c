// The Preferences controller against the window's interface (without its view): filling and
// reading the pages, the dirty flag, Apply, resets and the saves that bypass Apply.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>

#include "desktop/bridge/globals.hpp"
#include "desktop/prefs/preferences_dialog.hpp"
#include "desktop/prefs/prefs_ui.hpp"
#include "desktop/shell/templates_ui.hpp"
#include "support/quick_engine.hpp"
#include "support/temp_dir.hpp"

using namespace korvel;
using prefs::PrefsUi;
using settings::Settings;
namespace fs = std::filesystem;

namespace {

// Fills a file with n bytes, so that a test knows the size on disk. The folder has to exist
// already, since an output stream creates none.
void write_bytes(const fs::path& path, size_t n) {
  std::ofstream(path, std::ios::binary) << std::string(n, 'x');
}

// Stands in for the application around the controller. The order of the members matters: path is
// built from dir, and ui is declared last, so it lets go of the controller before the dialog, the
// settings and the logic that the controller was created with are destroyed.
struct Fixture {
  test::TempDir dir;
  // Only a name at this point: the fixture writes no file, so a test can take its existence as
  // proof that something was saved.
  fs::path path = dir.path() / "settings.json";
  Settings settings = Settings::defaults();
  prefs::PreferencesDialog dialog;
  bridge::TemplateLogic logic;
  std::vector<QString> alerts;
  // Counts the runs of the applied callback, which tells an Apply that took values from one that
  // had nothing to do.
  int applied = 0;
  std::shared_ptr<PrefsUi> ui;

  // Takes the stored settings that the pages open with. They go into the member first, because the
  // controller works on that very object and the tests look there for what Apply changed.
  explicit Fixture(Settings s = Settings::defaults()) : settings(std::move(s)) {
    (void)test::quick_engine();
    ui = PrefsUi::create(path, dialog, settings, &logic);
    ui->set_alert([this](const QString&, const QString& m) { alerts.push_back(m); });
    ui->set_on_applied([this] { ++applied; });
    // Fills the pages from the settings. The callbacks are in place before it, so an alert raised
    // during the fill would be recorded as well.
    ui->load();
  }
};

}  // namespace

// A size that reads as a whole number is held between 100 and 4194303, so "99" gives 100 and
// "5000000" gives 4194303. Text that doesn't read as one gives the default 1024; a minus sign and
// a number of twenty digits count as such text, not as too small or too large.
TEST(PrefsUi, NumberRuleOfTheTypedSizes) {
  struct Case {
    const char* text;
    uint32_t want;
  };
  const Case sizes[] = {
      {" +250 ", 250}, {"5000000", 4194303}, {"99", 100},   {"0", 100},
      {"-1", 1024},    {"", 1024},           {"2.5", 1024}, {"99999999999999999999", 1024}};
  for (const auto& c : sizes) {
    // A fresh fixture for each text, so every case starts from the default settings and not from
    // the text before it.
    Fixture f;
    f.dialog.set_cache_size_mb(c.text);
    // read() gives back what the pages hold as a Settings value, built on the settings passed in.
    // That lets the number rule be checked without an Apply or a file.
    EXPECT_EQ(f.ui->read(f.settings).cache.size_mb, c.want) << c.text;
  }
  // The days follow the same pattern with other bounds: 0 is raised to 1, 400 is lowered to 365,
  // and text that is no number gives 5.
  const Case days[] = {{"0", 1}, {"400", 365}, {"abc", 5}};
  for (const auto& c : days) {
    Fixture f;
    f.dialog.set_cache_expire_days(c.text);
    EXPECT_EQ(f.ui->read(f.settings).cache.expire_days, c.want) << c.text;
  }
}

TEST(PrefsUi, ApplyWithoutEditsWritesNothing) {
  Fixture f;
  // The file has to exist beforehand, or there would be no write time to compare with.
  ASSERT_TRUE(Settings::save(f.settings, f.path));
  const auto before = fs::last_write_time(f.path);
  EXPECT_FALSE(f.dialog.dirty());
  // Emitting the signal runs the controller's handler before the next line, so the results can be
  // checked without an event loop.
  emit f.dialog.apply();
  EXPECT_EQ(fs::last_write_time(f.path), before);
  // The callback stays silent too: an Apply that finds no difference isn't reported as applied.
  EXPECT_EQ(f.applied, 0);
  EXPECT_FALSE(f.dialog.dirty());
}

TEST(PrefsUi, ApplyTakesTrimmedAndClampedValues) {
  Fixture f;
  f.dialog.set_cache_size_mb(" 250 ");
  f.dialog.set_source_names(QStringLiteral("\u00a0 CARD* \u3000"));  // Unicode spaces too
  // Blanks alone mean that no folder is chosen. They are stored as an absent location, not as an
  // empty path.
  f.dialog.set_cache_location("   ");
  // Beyond the range of a percentage; it is stored as 100.
  f.dialog.set_memory_percent(140);
  // Emitted by hand because no view is attached to report the edits. The handler compares the
  // pages with the settings and sets the dirty flag.
  emit f.dialog.changed();
  EXPECT_TRUE(f.dialog.dirty());
  emit f.dialog.apply();
  EXPECT_EQ(f.applied, 1);
  EXPECT_FALSE(f.dialog.dirty());
  // Apply writes the cleaned values back into the fields, so " 250 " now shows as "250". Otherwise
  // the page would go on showing text that differs from what was stored.
  EXPECT_EQ(f.dialog.cache_size_mb(), "250");
  EXPECT_EQ(f.dialog.source_names(), "CARD*");
  // Reads the file again and compares it whole with the settings in memory: Apply has to change
  // both alike.
  const Settings saved = Settings::load(f.path);
  EXPECT_EQ(saved, f.settings);
  EXPECT_EQ(saved.cache.size_mb, 250u);
  EXPECT_EQ(saved.cache.memory_percent, 100);
  EXPECT_FALSE(saved.cache.location.has_value());

  // Editing a field back to its saved value clears the flag again.
  f.dialog.set_cache_size_mb("300");
  emit f.dialog.changed();
  EXPECT_TRUE(f.dialog.dirty());
  f.dialog.set_cache_size_mb("250");
  emit f.dialog.changed();
  EXPECT_FALSE(f.dialog.dirty());
}

// The dirty flag comes from comparing what the pages read as with what is stored. A stored size of
// 50 reads back as 100, so the window opens dirty without an edit, and Apply can then store the
// corrected value.
TEST(PrefsUi, StoredValuesOutsideTheRulesOpenDirty) {
  Settings s;
  s.cache.size_mb = 50;
  Fixture a(s);
  EXPECT_TRUE(a.dialog.dirty());
  Settings t;
  // The lowest number of lines is 1, so a stored 0 reads as 1 and differs from the settings at
  // once.
  t.preferences.cell_lines = 0;
  Fixture b(t);
  EXPECT_TRUE(b.dialog.dirty());
  EXPECT_EQ(b.ui->read(b.settings).preferences.cell_lines, 1);
}

TEST(PrefsUi, AnInvalidTemplateIsNotApplied) {
  Fixture f;
  auto row = f.dialog.media_template(0);
  // This folder pattern is one the controller refuses. Row 0 holds the photo template, which is
  // why the photo settings are checked below.
  row.folder = "{counter}";
  f.dialog.set_media_template(0, QVariant::fromValue(row));
  emit f.dialog.apply();
  EXPECT_EQ(f.settings.ingest.templates.photos,
            settings::MediaTemplates::default_for(MediaType::Photo));
  // The row goes back to the stored template as well, so the refused text doesn't stay on the
  // page.
  EXPECT_EQ(f.dialog.media_template(0).folder, "{year4}/{month0} {monthname}/{project}");
}

TEST(PrefsUi, ResetTemplatesResetsOnlyTheKindEdited) {
  Fixture f;
  // All three kinds are edited, so a reset that reached too far would show in rows 0 and 1.
  for (int k = 0; k < 3; ++k) {
    auto row = f.dialog.media_template(k);
    row.folder = "edited";
    f.dialog.set_media_template(k, QVariant::fromValue(row));
  }
  // The kind being edited decides which row the reset touches. With kind 2 chosen, rows 0 and 1
  // keep "edited" and row 2 gets the audio default.
  f.dialog.set_template_kind(2);
  // Kept to show that a reset of the page leaves the revision of the shared template logic as it
  // was.
  const int revision = f.logic.revision();
  emit f.dialog.reset_tab(1);
  EXPECT_EQ(f.dialog.media_template(0).folder, "edited");
  EXPECT_EQ(f.dialog.media_template(1).folder, "edited");
  EXPECT_EQ(f.dialog.media_template(2).folder, "{project}/{year4}-{month0}-{day0}/Audio");
  EXPECT_EQ(f.logic.revision(), revision);
  EXPECT_TRUE(f.dialog.dirty());

  // Metadata has nothing to reset; nothing is saved by a reset.
  emit f.dialog.reset_tab(4);
  // The fixture never creates the file, so its absence shows that neither reset saved anything.
  EXPECT_FALSE(fs::exists(f.path));
}

// The General and Transfers pages hold enumerations as numbers: a stored value comes back as its
// position, and a number the page cannot mean reads as the documented fallback.
TEST(PrefsUi, GeneralAndTransfersNumbersReadBack) {
  using settings::Verification;
  // Most of these values sit away from position 0, so a field that was left unfilled or mixed up
  // with another would show in the list of numbers below.
  Settings s;
  s.preferences.startup = settings::Startup::RestoreSession;
  s.preferences.on_mount = settings::OnMount::Nothing;
  s.preferences.appearance = settings::Appearance::Light;
  s.preferences.volume_double_click = settings::VolumeDoubleClick::ContactSheet;
  s.transfers.log_format = settings::LogFormat::Csv;
  s.ingest.verification = Verification::Source;
  s.transfers.override_mode = Verification::Transfer;
  Fixture f(s);
  EXPECT_EQ((std::vector{f.dialog.startup(), f.dialog.on_mount(), f.dialog.appearance(),
                         f.dialog.volume_double_click(), f.dialog.log_format(),
                         f.dialog.verification(), f.dialog.override_mode()}),
            (std::vector{3, 0, 1, 1, 1, 1, 0}));
  // Each stored value survives the way to its number and back. If one didn't, the comparison after
  // the fill would open the window dirty.
  EXPECT_FALSE(f.dialog.dirty());

  struct Case {
    int number;
    settings::Startup startup;
    settings::OnMount on_mount;
    settings::Appearance appearance;
    settings::VolumeDoubleClick double_click;
    settings::LogFormat format;
    Verification verification;
  };
  using settings::Appearance;
  using settings::LogFormat;
  using settings::OnMount;
  using settings::Startup;
  using settings::VolumeDoubleClick;
  // The fields have ranges of different length, so one number can be valid for some and not for
  // others: 3 is RestoreSession for the start-up choice but falls back everywhere else. The
  // fallback isn't always position 0: verification falls back to SourceAndDestination, position 2,
  // and the mount choice to Ingest, position 1.
  const Case cases[] = {
      {-1, Startup::Nothing, OnMount::Ingest, Appearance::System, VolumeDoubleClick::FileManager,
       LogFormat::AscMhl, Verification::SourceAndDestination},
      {0, Startup::Nothing, OnMount::Nothing, Appearance::System, VolumeDoubleClick::FileManager,
       LogFormat::AscMhl, Verification::Transfer},
      {1, Startup::OpenFolder, OnMount::Ingest, Appearance::Light, VolumeDoubleClick::ContactSheet,
       LogFormat::Csv, Verification::Source},
      {2, Startup::Ingest, OnMount::Ingest, Appearance::Dark, VolumeDoubleClick::Source,
       LogFormat::AscMhl, Verification::SourceAndDestination},
      {3, Startup::RestoreSession, OnMount::Ingest, Appearance::System,
       VolumeDoubleClick::FileManager, LogFormat::AscMhl, Verification::SourceAndDestination},
      {4, Startup::Nothing, OnMount::Ingest, Appearance::System, VolumeDoubleClick::FileManager,
       LogFormat::AscMhl, Verification::SourceAndDestination},
  };
  // Every pass writes all seven fields, so nothing from the number before remains even though the
  // fixture is shared.
  for (const auto& c : cases) {
    f.dialog.set_startup(c.number);
    f.dialog.set_on_mount(c.number);
    f.dialog.set_appearance(c.number);
    f.dialog.set_volume_double_click(c.number);
    f.dialog.set_log_format(c.number);
    f.dialog.set_verification(c.number);
    f.dialog.set_override_mode(c.number);
    const Settings r = f.ui->read(f.settings);
    EXPECT_EQ(r.preferences.startup, c.startup) << c.number;
    EXPECT_EQ(r.preferences.on_mount, c.on_mount) << c.number;
    EXPECT_EQ(r.preferences.appearance, c.appearance) << c.number;
    EXPECT_EQ(r.preferences.volume_double_click, c.double_click) << c.number;
    EXPECT_EQ(r.transfers.log_format, c.format) << c.number;
    EXPECT_EQ(r.ingest.verification, c.verification) << c.number;
    EXPECT_EQ(r.transfers.override_mode, c.verification) << c.number;
  }
}

// The override names are compared trimmed, so blanks alone are no change; the mode and names are
// stored while "Always use" is off.
TEST(PrefsUi, OverrideNamesAreReadTrimmedWhateverTheOverride) {
  Fixture f;
  f.dialog.set_override_names("   ");
  emit f.dialog.changed();
  EXPECT_FALSE(f.dialog.dirty());
  f.dialog.set_override_names(" A*_*;CARD ");
  f.dialog.set_override_mode(1);
  emit f.dialog.changed();
  EXPECT_TRUE(f.dialog.dirty());
  emit f.dialog.apply();
  // The switch is still off, yet the mode and the names were stored. Turning it on later therefore
  // finds the choices made here.
  EXPECT_FALSE(f.settings.transfers.override_verification);
  EXPECT_EQ(f.settings.transfers.override_names, "A*_*;CARD");
  EXPECT_EQ(f.settings.transfers.override_mode, settings::Verification::Source);
  EXPECT_EQ(f.dialog.override_names(), "A*_*;CARD");
}

// "Reset to defaults" on General and on Transfers brings back that tab's defaults only, saves
// nothing and leaves the turned-off alerts alone.
TEST(PrefsUi, ResetGeneralAndTransfersToTheirDefaults) {
  Settings s;
  // The values of both tabs are set away from the defaults expected below, so a field that a reset
  // forgets would show.
  auto& p = s.preferences;
  p.startup = settings::Startup::Ingest;
  p.on_mount = settings::OnMount::Nothing;
  p.appearance = settings::Appearance::Dark;
  p.notify_finished = p.notify_auto_hide = p.auto_source = p.remember_dests = false;
  p.source_names = "CARD";
  p.volume_double_click = settings::VolumeDoubleClick::Source;
  p.suppressed_alerts = {"eject"};
  // Shown on the General page although it is stored with the ingest settings. The reset of a tab
  // follows the page, not the structure the value is stored in.
  s.ingest.unmount_after = false;
  auto& t = s.transfers;
  t.move_same_volume = t.override_verification = true;
  t.checksums = t.include_logs = false;
  t.log_format = settings::LogFormat::Csv;
  t.override_mode = settings::Verification::Transfer;
  t.override_names = "A*";
  // The verification is the same case for Transfers: stored with the ingest settings, reset with
  // tab 2.
  s.ingest.verification = settings::Verification::Transfer;
  Fixture f(s);
  auto& d = f.dialog;

  emit d.reset_tab(0);
  EXPECT_EQ((std::vector{d.startup(), d.on_mount(), d.appearance(), d.volume_double_click()}),
            (std::vector{0, 1, 0, 0}));
  EXPECT_EQ((std::vector{d.notify_finished(), d.notify_auto_hide(), d.auto_source(),
                         d.unmount_after(), d.remember_dests()}),
            std::vector<bool>(5, true));
  EXPECT_EQ(d.source_names(), "EOS_DIGITAL;UNTITLED;A*_*;B*_*");
  // The turned-off alerts have a reset of their own, through reset_alerts, so this one must not
  // bring them back.
  EXPECT_TRUE(d.has_suppressed_alerts());
  EXPECT_TRUE(d.dirty());
  EXPECT_TRUE(d.move_same_volume()) << "Transfers keeps its values";

  emit d.reset_tab(2);
  EXPECT_EQ((std::vector{d.move_same_volume(), d.checksums(), d.include_logs(),
                         d.override_verification()}),
            (std::vector{false, true, true, false}));
  EXPECT_EQ((std::vector{d.log_format(), d.verification(), d.override_mode()}),
            (std::vector{0, 2, 2}));
  EXPECT_EQ(d.override_names(), "");
  // Follows from the reset: verification is back at position 2, which needs checksums.
  EXPECT_TRUE(d.checksums_required());

  // What the two tabs don't own has to pass through read() untouched, here the turned-off alerts
  // and the naming templates.
  const Settings r = f.ui->read(f.settings);
  EXPECT_EQ(r.preferences.suppressed_alerts, std::set<std::string>{"eject"});
  EXPECT_EQ(r.ingest.templates, s.ingest.templates);
  EXPECT_FALSE(fs::exists(f.path));
}

TEST(PrefsUi, ContactSheetLinesFollowTheKindShown) {
  Fixture f;
  f.dialog.set_sheet_line1("photo line");
  // On a switch the controller first keeps the lines shown under the kind they belong to, then
  // shows those of the new kind. "photo line" therefore isn't lost when the video lines appear.
  emit f.dialog.sheet_type_selected(1);
  EXPECT_EQ(f.dialog.sheet_line1(), "{filename}");
  f.dialog.set_sheet_line2("video line");
  const Settings s = f.ui->read(f.settings);
  // The first line of the page is index 0 of the rows and the second is index 1; photos use
  // cell_rows.
  EXPECT_EQ(s.cell_rows[0], "photo line");
  EXPECT_EQ(s.video_rows[1], "video line");
  emit f.dialog.reset_tab(5);
  // The settings still hold the defaults, so equality shows that the reset dropped the edits of
  // both kinds, not only of the one on display.
  EXPECT_EQ(f.ui->read(f.settings), f.settings);
}

TEST(PrefsUi, AKindSwitchKeepsTheLinesOfBothKinds) {
  // The page writes the new kind before it reports the switch; the lines shown still belong to
  // the kind shown before.
  Fixture f;
  // A copy of the stored lines, to tell them from lines that are edited but not applied.
  const Settings saved = f.settings;
  f.dialog.set_sheet_line2("photo line");
  f.dialog.set_sheet_kind(1);
  emit f.dialog.sheet_type_selected(1);
  // Had the controller trusted the kind already written to the page, it would have kept "photo
  // line" as a video line and shown it here.
  EXPECT_EQ(f.dialog.sheet_line2().toStdString(), saved.video_rows[1]);
  f.dialog.set_sheet_line2("video line");
  f.dialog.set_sheet_kind(2);
  emit f.dialog.sheet_type_selected(2);
  EXPECT_EQ(f.dialog.sheet_line2().toStdString(), saved.audio_rows[1]);
  f.dialog.set_sheet_kind(1);
  emit f.dialog.sheet_type_selected(1);
  // Coming back to video shows the unapplied edit and not the stored line: the edits of each kind
  // are held until Apply or a reset.
  EXPECT_EQ(f.dialog.sheet_line2(), "video line");
  const Settings s = f.ui->read(f.settings);
  EXPECT_EQ(s.cell_rows[1], "photo line");
  EXPECT_EQ(s.video_rows[1], "video line");
  // The audio lines were shown but never edited, so passing through that kind must leave them as
  // stored.
  EXPECT_EQ(s.audio_rows, saved.audio_rows);
}

TEST(PrefsUi, TurningAlertsBackOnSavesWithoutTheUnappliedEdits) {
  Settings s;
  s.preferences.suppressed_alerts = {"a", "b"};
  s.recent_values["title"] = {"x"};
  Fixture f(s);
  EXPECT_TRUE(f.dialog.has_suppressed_alerts());
  // An edit that is waiting for Apply while the alerts are reset. It must neither reach the file
  // nor vanish from the page.
  f.dialog.set_cache_size_mb("777");
  emit f.dialog.changed();
  emit f.dialog.reset_alerts();
  EXPECT_FALSE(f.dialog.has_suppressed_alerts());
  Settings saved = Settings::load(f.path);
  EXPECT_TRUE(saved.preferences.suppressed_alerts.empty());
  // The save is made from the stored settings and not from the pages, so the file has 1024 while
  // the field still shows 777.
  EXPECT_EQ(saved.cache.size_mb, 1024u);
  EXPECT_EQ(f.dialog.cache_size_mb(), "777");

  // Clearing the history is saved at once in the same way, without waiting for Apply.
  emit f.dialog.clear_history();
  EXPECT_TRUE(Settings::load(f.path).recent_values.empty());
  EXPECT_FALSE(f.dialog.has_history());
}

TEST(PrefsUi, AnApplyThatCannotBeWrittenSaysSoOnce) {
  Fixture f;
  // A directory can't be opened as a file for writing, so each save to this path fails whatever
  // rights the user has.
  fs::create_directory(f.path);  // a folder where the file belongs
  f.dialog.set_cache_size_mb("300");
  emit f.dialog.apply();
  ASSERT_EQ(f.alerts.size(), 1u);
  // The path and the wording up to the colon are compared; what follows the colon is left open.
  EXPECT_TRUE(
      f.alerts[0].startsWith(QString::fromStdString("Cannot write " + f.path.string() + ": ")))
      << f.alerts[0].toStdString();
  // The failed write doesn't undo the Apply: the new size is in force in memory and the callback
  // has run.
  EXPECT_EQ(f.settings.cache.size_mb, 300u);
  EXPECT_EQ(f.applied, 1);

  // A preset save through the shared naming-template logic reports the same way.
  emit f.logic.save_preset(QVariant::fromValue(f.dialog.media_template(0)), 0, "Mine");
  EXPECT_EQ(f.alerts.size(), 2u);
}

TEST(PrefsUi, HandlersDoNothingOnceTheControllerIsGone) {
  Fixture f;
  // The dialog outlives the controller and its signals can still be emitted. A handler that kept
  // the controller alive would save the 300 below.
  f.ui.reset();
  f.dialog.set_cache_size_mb("300");
  emit f.dialog.apply();
  emit f.dialog.changed();
  EXPECT_FALSE(fs::exists(f.path));
}

TEST(PrefsUi, DefaultProfileChoices) {
  // A saved profile file that no folder holds is offered at the end and selected.
  Settings s;
  s.color.default_profile = "Studio";
  s.color.default_profile_path = "/nowhere/studio.icc";
  Fixture a(s);
  ASSERT_FALSE(a.ui->profiles().empty());
  EXPECT_EQ(a.ui->profiles().back().name, "Studio");
  // The saved profile is the last entry of the list. "Other…" comes after it and isn't part of
  // profiles(), hence size minus one.
  EXPECT_EQ(a.dialog.default_profile(), static_cast<int>(a.ui->profiles().size()) - 1);
  EXPECT_EQ(a.dialog.profile_names().back(), QString::fromUtf8("Other…"));
  // The page tells the user that something is wrong with the saved file, while read() still
  // returns the stored name and path unchanged.
  EXPECT_FALSE(a.dialog.profile_message().isEmpty());
  EXPECT_EQ(a.ui->read(a.settings).color, a.settings.color);

  // A name that is not a built-in selects the first built-in, and Apply saves it.
  Settings t;
  t.color.default_profile = "Nothing like it";
  Fixture b(t);
  EXPECT_EQ(b.dialog.default_profile(), 0);
  // Entry 0 now stands for a name that differs from the stored one, so the window opens dirty and
  // Apply has something to store.
  EXPECT_TRUE(b.dialog.dirty());
  emit b.dialog.apply();
  EXPECT_EQ(b.settings.color.default_profile, "ProPhoto RGB");

  // Picking "Other…" (after the list) keeps the saved profile.
  Fixture c;
  // An index equal to the size is one past the last profile, which is the place of "Other…". It
  // opens a choice and is no profile, so read() must not index the list with it.
  c.dialog.set_default_profile(static_cast<int>(c.ui->profiles().size()));
  emit c.dialog.changed();
  EXPECT_FALSE(c.dialog.dirty());
}

TEST(PrefsUi, CacheJobsClearTheBusyFlagWithTheirResult) {
  Fixture f;
  const fs::path dir = f.dir.path() / "thumbs";
  fs::create_directories(dir);
  write_bytes(dir / "0000000000000001.jpg", 1500);
  write_bytes(dir / "0000000000000002.peaks", 500);
  // The budget of 1048576 bytes is far above the 2000 bytes written, and no expiry is set, so the
  // limits give no reason to drop a file.
  f.ui->set_cache(std::make_shared<media::ThumbCache>(
      dir, media::CacheLimits{.budget = 1 << 20, .reserve = 0, .expiry = std::nullopt}));

  // False asks for a count and true for emptying. The busy flag is set before the call returns;
  // the result arrives later through the event loop, which is why the test waits with qWaitFor.
  f.ui->cache_job(false);
  EXPECT_TRUE(f.dialog.cache_busy());
  f.ui->cache_job(true);  // dropped while the first job runs
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.dialog.cache_busy(); }));
  EXPECT_TRUE(f.dialog.cache_status().startsWith("In use: "))
      << f.dialog.cache_status().toStdString();
  // The file is still there, so the emptying asked for during the count was really dropped and not
  // queued.
  EXPECT_TRUE(fs::exists(dir / "0000000000000001.jpg"));

  emit f.dialog.empty_cache();
  EXPECT_EQ(f.dialog.cache_status(), QString::fromUtf8("Emptying…"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.dialog.cache_busy(); }));
  // The .jpg and the .peaks file both count as thumbnails, which makes 2.
  EXPECT_TRUE(f.dialog.cache_status().startsWith("Emptied: removed 2 thumbnails"))
      << f.dialog.cache_status().toStdString();
  EXPECT_FALSE(fs::exists(dir / "0000000000000001.jpg"));
}
