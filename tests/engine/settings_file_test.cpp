// Loading and saving settings.json on real files: factory values for a missing file, backups of
// corrupt and unreadable files, atomic saves that create their folders and leave no temporary
// file, and paths that the file cannot hold.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>

#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "engine/settings/settings.hpp"
#include "engine/util/log.hpp"
#include "support/temp_dir.hpp"

namespace korvel::settings {
namespace {

namespace fs = std::filesystem;

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines_);
    sink_->set_pattern("%l %v");
    log::set_extra_sink(sink_);
  }
  void TearDown() override { log::set_extra_sink(nullptr); }

  std::string logged() {
    log::get("korvel::settings")->flush();
    return lines_.str();
  }

  test::TempDir dir_;
  fs::path file_ = dir_ / "settings.json";
  std::ostringstream lines_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

TEST_F(SettingsFile, MissingFileGivesFactorySettingsSilently) {
  EXPECT_EQ(Settings::load(file_), Settings::defaults());
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_EQ(logged(), "");
}

TEST_F(SettingsFile, EmptyObjectGivesFactorySettingsAndMovesNothing) {
  dir_.write("settings.json", "{}");
  EXPECT_EQ(Settings::load(file_), Settings::defaults());
  EXPECT_TRUE(fs::exists(file_));
  EXPECT_FALSE(fs::exists(dir_ / "settings.json.bak"));
}

TEST_F(SettingsFile, CorruptFileIsMovedToTheBackupAndASecondReplacesTheFirst) {
  dir_.write("settings.json", "");
  EXPECT_EQ(Settings::load(file_), Settings::defaults());
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_EQ(test::read_file(dir_ / "settings.json.bak"), "");
  EXPECT_EQ(logged(), "warning corrupt settings " + file_.string() +
                          ": EOF while parsing a value at line 1 column 0; moved to " +
                          file_.string() + ".bak\n");

  dir_.write("settings.json", "{\"session\": null}");
  EXPECT_EQ(Settings::load(file_), Settings::defaults());
  EXPECT_EQ(test::read_file(dir_ / "settings.json.bak"), "{\"session\": null}");
}

TEST_F(SettingsFile, CorruptFileIsKeptUnderANumberedNameWhenTheBackupCannotBeMade) {
  dir_.write("settings.json", "{} x");
  dir_.write("settings.json.bak/keep", "");  // a non-empty folder cannot be replaced
  dir_.write("settings.json.1.bak", "an older one");
  EXPECT_EQ(Settings::load(file_), Settings::defaults());
  EXPECT_NE(logged().find("warning cannot back up corrupt settings: "), std::string::npos);
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_EQ(test::read_file(dir_ / "settings.json.2.bak"), "{} x");
  EXPECT_EQ(test::read_file(dir_ / "settings.json.1.bak"), "an older one");
  // The save at exit writes a fresh file and the user's old one survives.
  ASSERT_TRUE(Settings::save(Settings::defaults(), file_).has_value());
  EXPECT_EQ(test::read_file(dir_ / "settings.json.2.bak"), "{} x");
}

TEST_F(SettingsFile, FileThatIsNotUtf8IsMovedAsideNotOverwrittenLater) {
  dir_.write("settings.json", "{\"ingest\": {\"project\": \"caf\xe9\"}}");
  Settings s = Settings::load(file_);
  EXPECT_EQ(s, Settings::defaults());
  EXPECT_EQ(test::read_file(dir_ / "settings.json.bak"),
            "{\"ingest\": {\"project\": \"caf\xe9\"}}");
  EXPECT_NE(logged().find("warning cannot read " + file_.string() +
                          ": stream did not contain valid UTF-8; using defaults\n"),
            std::string::npos);
  // The save at exit no longer destroys the user's file.
  ASSERT_TRUE(Settings::save(s, file_).has_value());
  EXPECT_TRUE(fs::exists(dir_ / "settings.json.bak"));
}

TEST_F(SettingsFile, FileThatCannotBeReadIsMovedAside) {
  // A read that fails with an I/O error, also for root: reading this process's memory from
  // address 0 answers EIO.
  fs::create_symlink("/proc/self/mem", file_);
  EXPECT_EQ(Settings::load(file_), Settings::defaults());
  EXPECT_FALSE(fs::exists(fs::symlink_status(file_)));
  EXPECT_TRUE(fs::is_symlink(dir_ / "settings.json.bak"));
  EXPECT_NE(logged().find("warning cannot read " + file_.string() + ": Input/output error"),
            std::string::npos);
  // The save at exit writes a fresh file beside the kept one.
  ASSERT_TRUE(Settings::save(Settings::defaults(), file_).has_value());
  EXPECT_TRUE(fs::is_symlink(dir_ / "settings.json.bak"));
}

TEST_F(SettingsFile, SaveCreatesFoldersWritesTheFileAndLeavesNoTemporary) {
  fs::path nested = dir_ / "a" / "b" / "settings.json";
  Settings s;
  s.ingest.project = "Night shoot";
  s.favorites = {"/media/Footage"};
  ASSERT_TRUE(Settings::save(s, nested).has_value());
  EXPECT_EQ(test::read_file(nested), *to_json_text(s));
  EXPECT_FALSE(fs::exists(dir_ / "a" / "b" / "settings.json.tmp"));
  EXPECT_EQ(Settings::load(nested), s);

  // An export file keeps its own name with the temporary sibling beside it, a new one for each
  // save of this process.
  const fs::path first = temp_path(dir_ / "Korvel settings.json");
  EXPECT_EQ(first.parent_path(), dir_.path());
  EXPECT_TRUE(
      first.filename().string().starts_with(fmt::format("Korvel settings.json.{}-", ::getpid())))
      << first;
  EXPECT_EQ(first.extension(), ".tmp");
  EXPECT_NE(temp_path(dir_ / "Korvel settings.json"), first);
  ASSERT_TRUE(Settings::save(s, dir_ / "Korvel settings.json").has_value());
  for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  }
}

TEST_F(SettingsFile, SavesAtOnceFromTwoProcessesAndTwoThreadsAllSucceed) {
  // Two Korvel processes quitting together, each with a thread saving too: every save writes and
  // renames a temporary of its own, so none fails and the file is always one whole save.
  Settings a, b;
  a.ingest.project = "From A";
  b.ingest.project = "From B";
  auto saves = [&](const Settings& s) {
    int failed = 0;
    std::thread other([&] {
      for (int i = 0; i < 150; ++i) failed += Settings::save(s, file_) ? 0 : 1;
    });
    int mine = 0;
    for (int i = 0; i < 150; ++i) mine += Settings::save(s, file_) ? 0 : 1;
    other.join();
    return failed + mine;
  };
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) ::_exit(saves(b) == 0 ? 0 : 1);
  const int failed_here = saves(a);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(failed_here, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "saves failed in the other process";
  const Settings now = Settings::load(file_);
  EXPECT_TRUE(now == a || now == b) << now.ingest.project;
  for (const auto& e : fs::directory_iterator(dir_.path())) {
    EXPECT_EQ(e.path().filename(), "settings.json") << "left behind";
  }
}

TEST_F(SettingsFile, LegacyFileIsSavedBackWithoutItsLegacyKeys) {
  dir_.write("settings.json",
             R"({"ingest": {"verify": true, "verification": "Transfer", "folder_template": "X"}})");
  Settings s = Settings::load(file_);
  EXPECT_EQ(s.ingest.verification, Verification::SourceAndDestination);
  EXPECT_EQ(s.ingest.templates.photos.folder, "X");
  ASSERT_TRUE(Settings::save(s, file_).has_value());
  std::string text = test::read_file(file_);
  EXPECT_EQ(text.find("\"verify\""), std::string::npos);
  EXPECT_EQ(text.find("folder_template"), std::string::npos);
  EXPECT_NE(text.find("\"folder\": \"X\""), std::string::npos);
}

TEST_F(SettingsFile, FailedSaveReportsTheErrorAndLeavesNoTemporary) {
  dir_.write("settings.json/occupied", "");  // the target is a non-empty folder
  auto r = Settings::save(Settings{}, file_);
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(r.error().text().empty());
  EXPECT_FALSE(fs::exists(dir_ / "settings.json.tmp"));
  EXPECT_TRUE(fs::exists(dir_ / "settings.json" / "occupied"));
}

TEST_F(SettingsFile, PathsThatAreNotUtf8AreRefusedBeforeTheyEnterTheSettings) {
  const fs::path bad = dir_ / "Card \xff";
  Settings s;
  auto added = s.add_favorite(bad);
  ASSERT_FALSE(added.has_value());
  EXPECT_NE(added.error().text().find("not valid UTF-8"), std::string::npos);
  EXPECT_NE(added.error().text().find("Card \xEF\xBF\xBD"), std::string::npos);
  EXPECT_TRUE(s.favorites.empty());
  EXPECT_FALSE(check_storable_path(bad).has_value());
  EXPECT_TRUE(check_storable_path(dir_ / "Card ü").has_value());

  // Should one get in anyway, the save refuses it and the previous file stays intact.
  dir_.write("settings.json", "{}");
  s.favorites.push_back(bad);
  auto saved = Settings::save(s, file_);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().text(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(test::read_file(file_), "{}");
  EXPECT_FALSE(fs::exists(dir_ / "settings.json.tmp"));
}

TEST_F(SettingsFile, PathSettersRefuseWhatTheFileCannotHoldAndSavesKeepWorking) {
  const fs::path bad = dir_ / "Card \xff";
  const fs::path good = dir_ / "Card ü";
  Settings s;
  using Setter = Result<void> (IngestSettings::*)(std::optional<fs::path>);
  struct Case {
    Setter set;
    std::optional<fs::path> IngestSettings::*field;
  };
  for (auto [set, field] :
       {Case{&IngestSettings::set_last_folder_source, &IngestSettings::last_folder_source},
        Case{&IngestSettings::set_dest_primary, &IngestSettings::dest_primary},
        Case{&IngestSettings::set_dest_backup, &IngestSettings::dest_backup}}) {
    ASSERT_TRUE((s.ingest.*set)(good).has_value());
    auto refused = (s.ingest.*set)(bad);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().text().find("not valid UTF-8"), std::string::npos);
    EXPECT_EQ(s.ingest.*field, good);
    ASSERT_TRUE(Settings::save(s, file_).has_value());
    EXPECT_EQ(Settings::load(file_).ingest.*field, good);
    ASSERT_TRUE((s.ingest.*set)(std::nullopt).has_value());
    EXPECT_FALSE(s.ingest.*field);
  }
}

TEST_F(SettingsFile, TextsThatAreNotUtf8AreSavedRepairedSoTheNextLoadKeepsEverything) {
  // A saved file that is not valid UTF-8 would be moved aside at the next start, with every
  // setting in it.
  Settings s;
  s.favorites = {"/media/Footage"};
  s.ingest.project = "caf\xe9";
  s.recent_values["keywords"] = {"ok", "\xff\xfe"};
  s.metadata_template.fields["creator"] = "Jos\xe9 \xc3";
  ASSERT_TRUE(Settings::save(s, file_).has_value());

  Settings back = Settings::load(file_);
  EXPECT_FALSE(fs::exists(dir_ / "settings.json.bak"));
  EXPECT_EQ(back.favorites, s.favorites);
  EXPECT_EQ(back.ingest.project, "caf\uFFFD");
  EXPECT_EQ(back.recent_values["keywords"], (std::vector<std::string>{"ok", "\uFFFD\uFFFD"}));
  EXPECT_EQ(back.metadata_template.fields["creator"], "Jos\uFFFD \uFFFD");
}

TEST(SettingsRecords, FavouritesKeepOneEntryPerFolder) {
  Settings s;
  ASSERT_TRUE(s.add_favorite("/media/Footage").has_value());
  ASSERT_TRUE(s.add_favorite("/media/Footage/").has_value());
  ASSERT_TRUE(s.add_favorite("/media/Other").has_value());
  EXPECT_EQ(s.favorites, (std::vector<fs::path>{"/media/Footage", "/media/Other"}));
  s.remove_favorite(0);
  s.remove_favorite(5);
  EXPECT_EQ(s.favorites, (std::vector<fs::path>{"/media/Other"}));
}

}  // namespace
}  // namespace korvel::settings
