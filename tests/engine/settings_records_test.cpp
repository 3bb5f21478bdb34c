// The settings records' own rules: media templates and preset matching, recent destinations and
// values, card-name patterns, the Preferences window's value rules, applied limits, app folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/settings/app_folders.hpp"
#include "engine/settings/settings.hpp"

namespace korvel::settings {
namespace {

// Checks the settings records as plain values: most tests build a record, change its fields step
// by step and check what its methods return. Each expectation therefore depends on the assignments
// above it, and moving a line changes what is being proved. Stored fields may hold out-of-range
// values, and the limits show only in what the methods return. The app folder test is the
// exception, because it reads the process environment, which its fixture saves and puts back.
TEST(MediaTemplates, FactoryTemplatesDifferOnlyInTheirFolder) {
  MediaTemplate audio = MediaTemplates::default_for(MediaType::Audio);
  EXPECT_EQ(audio.folder, "{project}/{year4}-{month0}-{day0}/Audio");
  EXPECT_EQ(audio, Settings::defaults().ingest.templates.audio);
  EXPECT_EQ(MediaTemplates::default_for(MediaType::Photo).folder,
            "{year4}/{month0} {monthname}/{project}");
  MediaTemplate video = MediaTemplates::default_for(MediaType::Video);
  // With its folder emptied, the video template must equal a default-constructed one, so a factory
  // value added to any other field fails here.
  video.folder.clear();
  EXPECT_EQ(video, MediaTemplate{});
  EXPECT_EQ(MediaTemplate{}.name, "{year4}{month0}{day0}_{counter}");
}

TEST(MediaTemplates, PresetMatchingIgnoresTheCounterAndPrefersTheLastPreset) {
  MediaTemplate current = MediaTemplates::default_for(MediaType::Video);
  current.counter = 40;
  std::vector<TemplatePreset> presets;
  // Only the built-in Default matches.
  auto m = match_preset(presets, MediaType::Video, current);
  ASSERT_TRUE(m.has_value());
  // Two levels of optional: an empty result means nothing matched, while a result with an empty
  // preset means the built-in Default did.
  EXPECT_FALSE(m->preset.has_value());

  MediaTemplate renamed = current;
  renamed.rename = true;
  presets = {{"A", renamed}, {"B", current}, {"C", renamed}};
  // A equals the searched template even in its counter of 40, while C now starts at 1. Index 2
  // must still win, so position decides and an exact counter gives no advantage.
  presets[2].template_.counter = 1;
  m = match_preset(presets, MediaType::Video, renamed);
  ASSERT_TRUE(m && m->preset);
  EXPECT_EQ(*m->preset, 2u);

  renamed.counter_digits = 5;  // the width counts
  EXPECT_FALSE(match_preset(presets, MediaType::Video, renamed).has_value());
  // Equality proper does count the start number.
  MediaTemplate a, b;
  b.counter = 2;
  EXPECT_NE(a, b);
  EXPECT_TRUE(same_except_counter(a, b));

  TemplatePresets p1, p2;
  // The lists hold the same two presets in opposite order, so order is part of equality.
  p1.video = {{"A", a}, {"B", b}};
  p2.video = {{"B", b}, {"A", a}};
  EXPECT_NE(p1, p2);
}

TEST(IngestRecords, RecentDestinationsMoveToTheFrontAndStopAtThirty) {
  IngestSettings in;
  // Filling the list directly puts it over the limit with 35 entries, so a single call has to cut
  // it back.
  for (int i = 0; i < 35; ++i) in.recent_dests.push_back("/d" + std::to_string(i));
  // The trailing slash makes this the same path as the stored "/d4". That entry goes, the new
  // spelling goes in front and the tail is cut: /d0 to /d3 move to 1 to 4, while /d5 to /d29 keep
  // their index.
  ASSERT_TRUE(in.remember_dest("/d4/").has_value());
  EXPECT_EQ(in.recent_dests.size(), 30u);
  EXPECT_EQ(in.recent_dests[0], "/d4/");
  EXPECT_EQ(std::count_if(in.recent_dests.begin(), in.recent_dests.end(),
                          [](const auto& p) { return same_path(p, "/d4"); }),
            1);
  EXPECT_EQ(in.recent_dests[1], "/d0");
  EXPECT_EQ(in.recent_dests[29], "/d29");
  // The byte 0xFE never occurs in UTF-8. The refused path must leave the list as it was.
  EXPECT_FALSE(in.remember_dest("/mnt/\xfe").has_value());
  EXPECT_EQ(in.recent_dests[0], "/d4/");
}

TEST(IngestRecords, TransferKeysDecideOverrideLogsChecksumsAndMoves) {
  TransferSettings t;
  // Patterns are split at semicolons, trimmed and compared without regard to case, and blank
  // pieces are dropped. "A*_*" needs an underscore, so "A001" does not match.
  t.override_names = " EOS_DIGITAL ;; A*_* ";
  EXPECT_FALSE(t.override_matches("A001_C002"));  // the override is off
  t.override_verification = true;
  EXPECT_TRUE(t.override_matches("A001_C002"));
  EXPECT_TRUE(t.override_matches("eos_digital"));
  EXPECT_FALSE(t.override_matches("A001"));
  // With the override still on, an empty pattern list matches no card.
  t.override_names.clear();
  EXPECT_FALSE(t.override_matches("A001_C002"));

  t.include_logs = false;
  t.log_format = LogFormat::Csv;
  EXPECT_FALSE(t.log_to_write().has_value());
  t.include_logs = true;
  // With checksums off and a CSV log, the verification mode alone decides: Source needs them,
  // Transfer does not.
  t.checksums = false;
  EXPECT_FALSE(t.needs_checksums(Verification::Transfer));
  EXPECT_TRUE(t.needs_checksums(Verification::Source));
  // An ASC MHL log needs checksums even with the checksum setting off and Transfer verification.
  t.log_format = LogFormat::AscMhl;
  EXPECT_TRUE(t.needs_checksums(Verification::Transfer));

  // The switch alone is not enough: a move also needs the first argument false and the second
  // true.
  t.move_same_volume = true;
  EXPECT_TRUE(t.moves(false, true));
  EXPECT_FALSE(t.moves(true, true));
  EXPECT_FALSE(t.moves(false, false));
}

TEST(SettingsRecords, RecentValuesAreTrimmedUniqueNewestFirstAndLimited) {
  Settings s;
  // The padded and the later plain spelling must become one entry. The blank value is not stored,
  // and repeating Oslo moves it ahead of Bergen.
  s.remember_value("city", " Oslo ");
  s.remember_value("city", "  ");
  s.remember_value("city", "Bergen");
  s.remember_value("city", "Oslo");
  EXPECT_EQ(s.recent_values["city"], (std::vector<std::string>{"Oslo", "Bergen"}));
  // Eleven values, t0 to t10, against a limit of ten: the oldest, t0, drops out.
  for (int i = 0; i < 11; ++i) s.remember_value("title", "t" + std::to_string(i));
  ASSERT_EQ(s.recent_values["title"].size(), 10u);
  EXPECT_EQ(s.recent_values["title"].front(), "t10");
  EXPECT_EQ(s.recent_values["title"].back(), "t1");

  s.remember_value("keywords", "night; rain;; night");
  // Keywords are split at semicolons and stored one by one. Blanks and repeats are dropped, and
  // the typed order is kept within one entry.
  EXPECT_EQ(s.recent_values["keywords"], (std::vector<std::string>{"night", "rain"}));
  // Together with night and rain this makes 503 distinct keywords, so the larger limit of 500 is
  // reached.
  for (int i = 0; i < 501; ++i) s.remember_value("keywords", "k" + std::to_string(i));
  EXPECT_EQ(s.recent_values["keywords"].size(), 500u);
}

TEST(Preferences, CardNamePatterns) {
  struct Row {
    const char* patterns;
    const char* name;
    bool matches;
  };
  // Only the asterisk is a wildcard; a question mark stands for itself. Case is ignored for
  // accented letters too, an empty name matches nothing, and a pattern must cover the whole name:
  // "*a*b" fails on a name ending in c.
  const Row rows[] = {
      {"EOS_DIGITAL;UNTITLED;A*_*;B*_*", "eos_digital", true},
      {"EOS_DIGITAL;UNTITLED;A*_*;B*_*", "Untitled", true},
      {"EOS_DIGITAL;UNTITLED;A*_*;B*_*", "A001_C002", true},
      {"EOS_DIGITAL;UNTITLED;A*_*;B*_*", "A001", false},
      {"EOS_DIGITAL;UNTITLED;A*_*;B*_*", "CARD_A", false},
      {"  EOS_DIGITAL ; ; a*_*  ", "A001_C002", true},
      {"  EOS_DIGITAL ; ; a*_*  ", "eos_digital", true},
      {"  EOS_DIGITAL ; ; a*_*  ", "A001", false},
      {"", "anything", false},
      {"*", "", false},
      {"CARD?", "CARD1", false},
      {"CARD?", "card?", true},
      {"ÉTÉ*", "été 2026", true},
      {"*a*b*", "xxaxxbxx", true},
      {"*a*b", "xxaxxbxxc", false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(name_patterns_match(r.patterns, r.name), r.matches) << r.patterns << " / " << r.name;
  }
  Preferences p;
  EXPECT_TRUE(p.counts_as_card_by_name("EOS_DIGITAL"));
  p.auto_source = false;
  EXPECT_FALSE(p.counts_as_card_by_name("EOS_DIGITAL"));
}

TEST(Preferences, ValueRulesOfThePreferencesWindow) {
  // The second argument is the value to fall back on. Readable numbers are held between 100 and
  // 4194303, but one too large for 64 bits counts as unreadable and returns the fallback, not the
  // upper limit.
  EXPECT_EQ(prefs_input::size_mb(" +250 ", 1024), 250u);
  EXPECT_EQ(prefs_input::size_mb("50", 1024), 100u);
  EXPECT_EQ(prefs_input::size_mb("5000000", 1024), 4194303u);
  EXPECT_EQ(prefs_input::size_mb("99999999999999999999", 1024), 1024u);
  // The fallback 777 lies inside the limits, so a clamped result could not be mistaken for it.
  for (const char* bad : {"12a", "", "+", "-", "-5", "++1", "1 2"}) {
    EXPECT_EQ(prefs_input::size_mb(bad, 777), 777u) << bad;
  }
  EXPECT_EQ(prefs_input::days("0", 5), 1u);
  EXPECT_EQ(prefs_input::days("400", 5), 365u);
  EXPECT_EQ(prefs_input::memory_percent(150), 100);
  EXPECT_EQ(prefs_input::memory_percent(-1), 0);
  EXPECT_EQ(prefs_input::cell_lines(7), 3);
  EXPECT_EQ(prefs_input::cell_lines(-1), 1);
  EXPECT_EQ(prefs_input::startup(3), Startup::RestoreSession);
  // A choice without a setting of its own still gives a usable value, here Nothing, and System for
  // appearance 3.
  EXPECT_EQ(prefs_input::startup(4), Startup::Nothing);
  EXPECT_EQ(prefs_input::appearance(2), Appearance::Dark);
  EXPECT_EQ(prefs_input::appearance(3), Appearance::System);
  EXPECT_EQ(prefs_input::extension_case(1), ExtensionCase::Lower);
  EXPECT_EQ(prefs_input::volume_double_click(0), VolumeDoubleClick::FileManager);
  EXPECT_EQ(prefs_input::on_mount(2), OnMount::Ingest);
  EXPECT_EQ(prefs_input::on_mount(0), OnMount::Nothing);
  EXPECT_EQ(prefs_input::source_names("  A*;B* \n"), "A*;B*");
}

TEST(Preferences, LimitsApplyWhenValuesAreUsedNotWhenRead) {
  Preferences p;
  EXPECT_FALSE(p.applied_thumb_size().has_value());
  // The field keeps 1000; only the applied size is held between 96 and 256.
  p.thumb_size = 1000;
  EXPECT_EQ(p.applied_thumb_size(), 256.0f);
  p.thumb_size = 50;
  EXPECT_EQ(p.applied_thumb_size(), 96.0f);
  p.cell_lines = 2;
  EXPECT_EQ(p.visible_rows(), 2);
  p.cell_lines = 200;
  EXPECT_EQ(p.visible_rows(), 3);

  CacheSettings c;
  // With the machine's memory unknown, 8 GiB is assumed and the default share is 20 percent.
  // Dividing before multiplying matters for the exact value: 85899345 * 20 is 1717986900, while
  // the other order gives 1717986918.
  EXPECT_EQ(c.memory_budget(std::nullopt), uint64_t{8} * 1024 * 1024 * 1024 / 100 * 20);
  c.memory_percent = 150;
  // 150 percent counts as 100, so the budget is the whole 1000 MiB. At 0 percent a floor of 64 MiB
  // remains.
  EXPECT_EQ(c.memory_budget(uint64_t{1000} << 20), uint64_t{1000} << 20);
  c.memory_percent = 0;
  EXPECT_EQ(c.memory_budget(uint64_t{1000} << 20), uint64_t{64} << 20);
  c.sort_expire_days = 0;
  EXPECT_EQ(c.applied_sort_expire_days(), 1u);
}

// Environment variables belong to the whole process, so a test that changes them would affect
// later tests without this fixture.
class AppFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      const char* old = std::getenv(v);
      // The text is copied because a later setenv may invalidate the pointer from getenv. An empty
      // optional records that the variable was unset, which differs from set but empty.
      saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
    }
  }
  // GoogleTest also runs this after a failed ASSERT in the test body, so the environment is
  // restored then too.
  void TearDown() override {
    for (const auto& [k, v] : saved_) {
      if (v) {
        ::setenv(k.c_str(), v->c_str(), 1);
      } else {
        ::unsetenv(k.c_str());
      }
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(AppFoldersTest, XdgFoldersOfTheApplicationName) {
  ::setenv("HOME", "/home/ana", 1);
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("XDG_CACHE_HOME", "relative/ignored", 1);
  // Unset variables fall back to folders under HOME. The relative cache path is ignored as well,
  // since the XDG rules accept only absolute paths.
  auto f = AppFolders::of("Korvel");
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->config, "/home/ana/.config/Korvel");
  EXPECT_EQ(f->data, "/home/ana/.local/share/Korvel");
  EXPECT_EQ(f->cache, "/home/ana/.cache/Korvel");

  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  ::setenv("XDG_DATA_HOME", "/data", 1);
  ::setenv("XDG_CACHE_HOME", "/cache", 1);
  // Absolute XDG paths replace the HOME folders, and the space in the name becomes a hyphen.
  f = AppFolders::of("My App");
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->config, "/cfg/My-App");
  EXPECT_EQ(f->data, "/data/My-App");
  EXPECT_EQ(f->cache, "/cache/My-App");
}

}  // namespace
}  // namespace korvel::settings
