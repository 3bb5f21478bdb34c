// The page duties of the Preferences controller against the window's interface (without its
// view): the sort-cache job and the cache folder, adding ICC profiles made with LittleCMS, the
// Contact sheet page's chips and previews, and the Metadata page's facts.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "desktop/prefs/preferences_dialog.hpp"
#include "desktop/prefs/prefs_detail.hpp"
#include "desktop/prefs/prefs_ui.hpp"
#include "engine/util/files.hpp"
#include "support/child_process.hpp"
#include "support/icc_profiles.hpp"
#include "support/metadata_fixtures.hpp"
#include "support/quick_engine.hpp"
#include "support/temp_dir.hpp"

using namespace korvel;
using prefs::PrefsUi;
using settings::Settings;
namespace fs = std::filesystem;

namespace {

// Like a small installation in a temporary folder: settings under config, user data under data. ui
// is declared last so that it is released before the dialog and the settings it works on.
struct Page {
  test::TempDir dir;
  Settings settings = Settings::defaults();
  prefs::PreferencesDialog dialog;
  std::shared_ptr<PrefsUi> ui;

  explicit Page(bool with_path = true) {
    (void)test::quick_engine();
    // Only the folders of this test are scanned for profiles.
    setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    // This folder is never created, so the profiles installed on the machine can't change the
    // counts. The variables belong to the whole process, so every Page points them at its own
    // folder before the controller first looks for profiles.
    setenv("XDG_DATA_DIRS", (dir.path() / "none").c_str(), 1);
    setenv("HOME", dir.path().c_str(), 1);
    std::optional<fs::path> path;
    // Without a path the controller has no settings folder, and so no place to keep added
    // profiles.
    if (with_path) path = dir.path() / "config" / "settings.json";
    ui = PrefsUi::create(path, dialog, settings, nullptr);
    ui->set_alert([](const QString&, const QString&) {});
    ui->load();
  }
  // The folder beside the settings file into which add_profile copies.
  fs::path profiles() const { return dir.path() / "config" / "profiles"; }
};

// Creates the missing parent folders first, so a test can name a deep path in one step.
void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

TEST(PrefsPages, SortCacheCountsDocumentsAndEmptiesEverything) {
  Page p;
  const fs::path dir = p.dir.path() / "sort";
  // A leftover of an unfinished write. It isn't counted as a folder of the cache, but emptying has
  // to remove it too.
  write(dir / "00000000000000ab.json.tmp", "{");
  auto cache = std::make_shared<media::SortCache>(dir, 0);
  p.ui->set_sort_cache(cache);
  // False counts and true empties. The work finishes later, and the result is delivered while
  // qWaitFor runs the event loop.
  p.ui->sort_cache_job(false);
  EXPECT_TRUE(p.dialog.sort_cache_busy());
  p.ui->sort_cache_job(true);  // dropped while the count runs
  ASSERT_TRUE(QTest::qWaitFor([&] { return !p.dialog.sort_cache_busy(); }));
  EXPECT_EQ(p.dialog.sort_cache_status(), "The sort cache is empty.");
  // Shows that the second job was dropped: had it waited its turn, the file would be gone.
  EXPECT_TRUE(fs::exists(dir / "00000000000000ab.json.tmp"));

  emit p.dialog.empty_sort_cache();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !p.dialog.sort_cache_busy(); }));
  // The leftover is counted when it is removed, although the count before called the cache empty.
  EXPECT_EQ(p.dialog.sort_cache_status(), "Emptied: removed 1 folder.");
  emit p.dialog.empty_sort_cache();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !p.dialog.sort_cache_busy(); }));
  EXPECT_EQ(p.dialog.sort_cache_status(), "The sort cache was already empty.");

  write(dir / "0000000000000001.json", "{}");
  write(dir / "0000000000000002.json", "{}");
  // Filling the pages starts a count by itself, so the status has to be waited for here too.
  p.ui->load();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !p.dialog.sort_cache_busy(); }));
  // One document stands for one folder, so two .json files give 2.
  EXPECT_EQ(p.dialog.sort_cache_status(), "Holds 2 folders.");
}

TEST(PrefsPages, ChoosingTheCacheFolder) {
  Page p;
  const QString before = p.dialog.cache_location();
  // An empty choice means the folder picker was cancelled: the field and the dirty flag stay as
  // they are.
  p.ui->cache_folder_chosen(std::nullopt);
  EXPECT_EQ(p.dialog.cache_location(), before);
  EXPECT_FALSE(p.dialog.dirty());
  // The folder doesn't exist, and that is no obstacle. The controller updates the dirty flag
  // itself here, so no changed signal is emitted by hand.
  p.ui->cache_folder_chosen(p.dir.path() / "elsewhere");
  EXPECT_EQ(p.dialog.cache_location().toStdString(), (p.dir.path() / "elsewhere").string());
  EXPECT_TRUE(p.dialog.dirty());
}

TEST(PrefsPages, AddingProfilesNeverReplacesOne) {
  Page p;
  // The number of entries before one is added. As positions start at 0, it is also the place of
  // "Other…" now and of the first added profile later.
  const auto builtin = p.ui->profiles().size();
  const int start = p.dialog.default_profile();

  // Cancelled: the entry selected before "Other…" comes back.
  p.dialog.set_default_profile(static_cast<int>(builtin));
  p.ui->add_profile(std::nullopt);
  // "Other…" isn't a profile, so it can't stay selected when no file was chosen.
  EXPECT_EQ(p.dialog.default_profile(), start);
  EXPECT_FALSE(p.dialog.dirty());

  const fs::path outside = p.dir.path() / "outside";
  write(outside / "Studio.icc", test::icc_profile("Studio Monitor"));
  p.ui->add_profile(outside / "Studio.icc");
  ASSERT_EQ(p.ui->profiles().size(), builtin + 1);
  // The entry is named after the description inside the profile and not after its file,
  // Studio.icc.
  EXPECT_EQ(p.ui->profiles().back().name, "Studio Monitor");
  EXPECT_EQ(p.dialog.default_profile(), static_cast<int>(builtin));
  EXPECT_EQ(p.dialog.profile_names().last(), QString::fromUtf8("Other…"));
  EXPECT_TRUE(p.dialog.profile_message().isEmpty());
  EXPECT_TRUE(p.dialog.dirty());
  // The profile is copied byte for byte into the settings folder, so it remains usable when the
  // chosen file goes away.
  EXPECT_EQ(files::read_all(p.profiles() / "Studio.icc").value(),
            test::icc_profile("Studio Monitor"));

  // The same name with other bytes is kept beside it; the first profile stays as it was.
  write(p.dir.path() / "other" / "Studio.icc", test::icc_profile("Studio Monitor 2"));
  p.ui->add_profile(p.dir.path() / "other" / "Studio.icc");
  EXPECT_EQ(files::read_all(p.profiles() / "Studio.icc").value(),
            test::icc_profile("Studio Monitor"));
  // Saved settings may refer to the first Studio.icc, so a file with other content gets a number
  // in its name instead of taking its place.
  EXPECT_EQ(files::read_all(p.profiles() / "Studio-2.icc").value(),
            test::icc_profile("Studio Monitor 2"));
  ASSERT_EQ(p.ui->profiles().size(), builtin + 2);
  EXPECT_EQ(p.dialog.default_profile(), static_cast<int>(builtin + 1));

  // The same bytes again, and a file already in the folder, add nothing.
  p.ui->add_profile(outside / "Studio.icc");
  EXPECT_EQ(p.ui->profiles().size(), builtin + 2);
  // The content is known already, so the existing entry is selected: the first added one, at
  // position builtin.
  EXPECT_EQ(p.dialog.default_profile(), static_cast<int>(builtin));
  // Choosing a file in the profiles folder itself must select it and not make a copy of it.
  p.ui->add_profile(p.profiles() / "Studio-2.icc");
  EXPECT_EQ(p.ui->profiles().size(), builtin + 2);
  EXPECT_EQ(p.dialog.default_profile(), static_cast<int>(builtin + 1));
  size_t files_there = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(p.profiles())) ++files_there;
  // Four accepted choices have led to two files: Studio.icc and Studio-2.icc.
  EXPECT_EQ(files_there, 2u);

  // A CMYK profile is refused and the selection goes back.
  write(outside / "press.icc", test::icc_profile("Press", true));
  p.ui->add_profile(outside / "press.icc");
  EXPECT_EQ(p.dialog.profile_message(),
            QString::fromUtf8("\u201Cpress.icc\u201D can't be used: not an RGB profile."));
  // After a refusal the selection is the profile that was in use before, here Studio-2.icc, and
  // the list hasn't grown.
  EXPECT_EQ(p.dialog.default_profile(), static_cast<int>(builtin + 1));
  EXPECT_EQ(p.ui->profiles().size(), builtin + 2);

  // Applied, the added profile is the default and is found again on the next load.
  emit p.dialog.apply();
  EXPECT_EQ(p.settings.color.default_profile, "Studio Monitor 2");
  // Unchanged after the Apply: the applied default is matched with its entry in the list and not
  // added a second time.
  EXPECT_EQ(p.ui->profiles().size(), builtin + 2);
}

TEST(PrefsPages, ProfilesOfOneDescriptionAreToldApart) {
  Page p;
  // An installed profile, and one of the same description added from elsewhere.
  write(p.dir.path() / "data" / "icc" / "studio.icc", test::icc_profile("Studio Monitor"));
  p.ui->load();
  const auto before = p.ui->profiles().size();
  write(p.dir.path() / "outside" / "studio-calibrated.icc", test::icc_profile("Studio Monitor"));
  p.ui->add_profile(p.dir.path() / "outside" / "studio-calibrated.icc");
  ASSERT_EQ(p.ui->profiles().size(), before + 1);
  const QStringList names = p.dialog.profile_names();
  // As soon as two entries share a description, both get their file name. If one kept the bare
  // name, the user couldn't tell which it is.
  EXPECT_EQ(names.count("Studio Monitor (studio.icc)"), 1) << names.join(", ").toStdString();
  EXPECT_EQ(names.count("Studio Monitor (studio-calibrated.icc)"), 1);
  EXPECT_EQ(names.count("Studio Monitor"), 0);
  EXPECT_EQ(names.last(), QString::fromUtf8("Other…"));

  // Files of one name in two folders are told apart by their paths.
  std::vector<media::color::ProfileChoice> list{{"sRGB IEC61966-2.1", std::nullopt},
                                                {"P3", fs::path("/a/p3.icc")},
                                                {"P3", fs::path("/b/p3.icc")},
                                                {"Other", fs::path("/a/other.icc")}};
  EXPECT_EQ(
      prefs::detail::profile_labels(list),
      (std::vector<std::string>{"sRGB IEC61966-2.1", "P3 (/a/p3.icc)", "P3 (/b/p3.icc)", "Other"}));
}

TEST(PrefsPages, NoSettingsFolderNoProfiles) {
  // Without a settings path there is nowhere to copy the profile, so even a valid one is refused,
  // with the reason in the message.
  Page p(false);
  write(p.dir.path() / "Studio.icc", test::icc_profile("Studio Monitor"));
  p.ui->add_profile(p.dir.path() / "Studio.icc");
  EXPECT_EQ(p.dialog.profile_message(),
            QString::fromUtf8("\u201CStudio.icc\u201D can't be used: no settings folder."));
}

TEST(PrefsPages, ContactSheetChipsAndPreviews) {
  Page p;
  ASSERT_GT(p.dialog.sheet_tokens().count(), 0);
  EXPECT_EQ(p.dialog.sheet_tokens().at(0).token, "filename");
  EXPECT_EQ(p.dialog.sheet_tokens().at(0).label, "Filename");
  // The page opens with the photo kind, which has 10 chips; the audio kind chosen next has 13,
  // with positions 0 to 12.
  EXPECT_EQ(p.dialog.sheet_tokens().count(), 10);
  emit p.dialog.sheet_type_selected(2);
  EXPECT_EQ(p.dialog.sheet_tokens().count(), 13);
  EXPECT_EQ(p.dialog.sheet_tokens().at(12).label, "Circled");

  struct Case {
    const char* line;
    int kind;
    const char* want;
  };
  // Each kind has a sample file of its own from which the tokens are filled. A kind outside 0 to 2
  // still gets a sample: -1 shows the photo and 7 the audio recording.
  const Case cases[] = {
      {"{filename}", -1, "_QRT9011.ARW"},
      {"{filename}", 7, "ZOOM0042.WAV"},
      {"{model} ISO{iso}", 0, "ILCE-7M3 ISO4000"},
      {"{filename} Sc {scene} Tk {take}", 1, "A001_11201624_C003.braw Sc 12A Tk 3"},
      {"{tc_start} {shutter_angle}", 1, "16:24:08:12 180°"},
      {"{circled} {channels}ch {tc_start}", 2, "Circled 6ch 16:24:05:00"},
      {"{model}", 2, "\u2013"},
  };
  // The dialog passes the line on to the handler that the controller installed. The last case
  // shows that a token without a value gives an en dash, so the gap remains visible in the
  // preview.
  for (const auto& c : cases) {
    EXPECT_EQ(p.dialog.preview_line(QString::fromUtf8(c.line), c.kind).toStdString(), c.want)
        << c.line << " " << c.kind;
  }
}

TEST(PrefsPages, MetadataFacts) {
  Page p;
  EXPECT_EQ(p.dialog.template_summary(), "No fields set");
  EXPECT_EQ(p.dialog.history_summary(), "No recent values");
  EXPECT_FALSE(p.dialog.has_history());
  EXPECT_TRUE(p.dialog.exiftool_location().isEmpty());
  // No ExifTool slot was handed to the controller, so the location is empty and the version field
  // says why.
  EXPECT_EQ(p.dialog.exiftool_version(), "not running (see the banner in the main window)");

  p.settings.metadata_template.fields["creator"] = "  ";
  // Not among the fields that the summary counts, so it leaves the number alone even though it has
  // a value.
  p.settings.metadata_template.fields["headline"] = "Not counted";
  // The settings were changed from outside the page, so the summaries have to be refreshed by
  // hand. A creator made of blanks counts as not set.
  p.ui->refresh_info();
  EXPECT_EQ(p.dialog.template_summary(), "No fields set");
  p.settings.metadata_template.fields["creator"] = "Ana";
  p.ui->refresh_info();
  EXPECT_EQ(p.dialog.template_summary(), "1 field set");
  p.settings.metadata_template.fields["url"] = "https://example.com";
  p.settings.recent_values["city"] = {"Lisbon", "Porto"};
  p.ui->refresh_info();
  EXPECT_EQ(p.dialog.template_summary(), "2 fields set");
  // Values and fields are counted separately: two cities are 2 values in 1 field. With the creator
  // added below it becomes 3 values in 2 fields.
  EXPECT_EQ(p.dialog.history_summary(), "2 recent values across 1 field");
  p.settings.recent_values["creator"] = {"Ana"};
  p.ui->refresh_info();
  EXPECT_EQ(p.dialog.history_summary(), "3 recent values across 2 fields");
  EXPECT_TRUE(p.dialog.has_history());
  emit p.dialog.clear_history();
  EXPECT_EQ(p.dialog.history_summary(), "No recent values");
}

// The Location is where the running ExifTool is: started as start-up starts it, from the search
// path, it names the file the shell finds there, not the bare command name.
TEST(PrefsPages, TheLocationIsThePathOfTheRunningExifTool) {
  KORVEL_REQUIRE_EXIFTOOL();
  Page p;
  metadata::ExifToolSlot slot;
  metadata::StartConfig config;
  // The bare command name, so the program is looked up through the search path and the full path
  // has to be found out.
  config.candidates = {metadata::ExifCmd{"exiftool", {}}};
  metadata::start_exiftool(slot, nullptr, config);
  ASSERT_TRUE(slot.get()) << "ExifTool did not start";
  p.ui->set_exiftool(slot);
  p.ui->refresh_info();
  // The shell's own lookup serves as an independent answer to compare with.
  const auto shell = test::run_capture({"/bin/sh", "-c", "command -v exiftool"});
  ASSERT_EQ(shell.status, 0);
  // Cuts off the line end; otherwise the path would never equal the one on the page.
  const std::string where = shell.out.substr(0, shell.out.find('\n'));
  ASSERT_TRUE(fs::path(where).is_absolute());
  // The page shows the shortened form, so the expected path goes through the same function.
  EXPECT_EQ(p.dialog.exiftool_location().toStdString(), prefs::shorten_location(where));
  EXPECT_NE(p.dialog.exiftool_location(), "exiftool");
  EXPECT_FALSE(p.dialog.exiftool_version().isEmpty());
}

TEST(PrefsPages, LongLocationsAreShortened) {
  // Just at the limit: 5 characters before the row of x, 50 of them and 5 after it make 60, and a
  // text of 60 is still shown whole.
  const std::string sixty = "/opt/" + std::string(50, 'x') + "/exif";  // 60 characters
  ASSERT_EQ(sixty.size(), 60u);
  struct Case {
    std::string text, want;
  };
  // Beyond 60 characters the first two folders and the file name stay and the middle becomes "…".
  // With backslashes the drive is kept in front of the two folders. A path with a single folder
  // has no middle to leave out and stays long.
  const Case cases[] = {
      {sixty, sixty},
      {"/Applications/Korvel.app/Contents/Resources/exiftool/" + std::string(8, 'e') + "/exiftool",
       "/Applications/Korvel.app/…/exiftool"},
      {"/usr/local/share/" + std::string(40, 'k') + "/exiftool/exiftool", "/usr/local/…/exiftool"},
      {"C:\\Program Files\\Korvel\\" + std::string(40, 'w') + "\\exiftool.pl",
       "C:\\Program Files\\Korvel\\…\\exiftool.pl"},
      {"/" + std::string(70, 'a') + "/b", "/" + std::string(70, 'a') + "/b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(prefs::shorten_location(c.text), c.want) << c.text;
  }
  // 61 characters, but only two folders and a name: leaving out the middle would remove nothing.
  EXPECT_EQ(prefs::shorten_location(sixty + "x").size(), 61u) << "too few components";
  // Characters, not bytes: 60 characters in 88 bytes stay whole, 61 are shortened.
  std::string folder;
  // Each "ö" takes two bytes in UTF-8. 28 of them and 32 plain characters are 60 characters but 56
  // + 32 = 88 bytes, so a limit counted in bytes would shorten this path.
  for (int i = 0; i < 28; ++i) folder += "ö";
  const std::string wide = "/home/" + folder + "/bin/exiftool/lib/exiftool";
  ASSERT_EQ(wide.size(), 88u);
  EXPECT_EQ(prefs::shorten_location(wide), wide);
  // One more "ö" makes 61 characters. The cut falls between path parts, so no character is split.
  EXPECT_EQ(prefs::shorten_location("/home/" + folder + "ö/bin/exiftool/lib/exiftool"),
            "/home/" + folder + "ö/…/exiftool");
}
