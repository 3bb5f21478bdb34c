// The settings.json form: the factory file byte for byte, round trips, the reader's error texts
// and positions, the import's outcomes, and the particular reading rules of the sections.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/settings/json.hpp"
#include "engine/settings/settings.hpp"
#include "support/temp_dir.hpp"

namespace korvel::settings {
namespace {

// Without KORVEL_SOURCE_DIR the fixtures are looked up relative to the working directory, so the
// tests must then run from the top of the source tree.
std::string fixture(const char* name) {
  const char* root = std::getenv("KORVEL_SOURCE_DIR");
  std::filesystem::path dir = root ? std::filesystem::path(root) / "tests/engine/fixtures"
                                   : std::filesystem::path("tests/engine/fixtures");
  return test::read_file(dir / name);
}

// Reads text that must be valid and folds its legacy keys, which from_json_text leaves to its
// caller. The check is an EXPECT because ASSERT macros need a function returning void; after a
// failure the caller gets default settings and goes on to its own comparisons.
Settings read_ok(std::string_view text) {
  auto s = from_json_text(text);
  EXPECT_TRUE(s.has_value()) << text << " -> " << (s ? "" : s.error());
  if (!s) return {};
  fold_legacy(*s);
  return *s;
}

// The comparison covers key order, indentation and number forms as well as values, so a changed
// default or a new setting needs a new fixture. The fixture must end without a newline too, as the
// writer adds none.
TEST(SettingsJson, FactorySettingsMatchTheGoldenFileByteForByte) {
  auto text = to_json_text(Settings::defaults());
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, fixture("settings_factory.json"));
  EXPECT_NE(text->back(), '\n');
}

// A record may be written as an array holding its fields in order, and fields past the end of the
// array keep their defaults. The empty array is the shortest such form, so it reads like the empty
// object.
TEST(SettingsJson, EmptyObjectAndEmptyArrayReadAsFactorySettings) {
  EXPECT_EQ(read_ok("{}"), Settings::defaults());
  EXPECT_EQ(read_ok(" [ ] \n"), Settings::defaults());
  EXPECT_EQ(read_ok(fixture("settings_factory.json")), Settings::defaults());
}

// Sample record shared by the round-trip, damage and value-form tests. Its values exercise quotes,
// tabs, backslashes, a control byte, non-ASCII text, an empty list and the ends of integer ranges
// such as 4294967295 and 255. Keep the legacy ingest fields unset, because they are not written
// and the record would not come back equal. A NaN or infinite thumb_size would break the round
// trip as well.
Settings non_trivial() {
  Settings s;
  s.ingest.source_mode = SourceMode::Folders;
  s.ingest.last_folder_source = "/media/card/DCIM";
  s.ingest.dest_primary = "/mnt/raid/Shoot \"A\"";
  s.ingest.templates.video.rename = true;
  s.ingest.templates.video.counter = 4294967295u;
  s.ingest.templates.audio.structure = Structure::KeepCameraFolders;
  s.ingest.project = "Día 1\tunit\\b";
  s.ingest.verification = Verification::Source;
  s.ingest.types.video = false;
  s.ingest.filter = KindFilter::Raw;
  s.ingest.locked = LockFilter::Unlocked;
  s.ingest.open_mode = OpenMode::DontOpen;
  s.ingest.recent_dests = {"/mnt/a", "/mnt/b"};
  MediaTemplate docs;
  docs.folder = "{project}";
  docs.counter = 7;
  s.ingest.presets.video.push_back({"Docs", docs});
  s.ingest.primary_cloud = "acct-2";
  s.metadata_template.fields = {{"creator", "Ana"}, {"copyright", "© 2026\n"}};
  s.favorites = {"/home/u/Footage", "/srv/ü"};
  // Exactly three entries, since the reader refuses a cell_rows array of any other length.
  s.cell_rows = {"", "{iso}", "\x01"};
  s.recent_values = {{"keywords", {"b", "a"}}, {"city", {}}};
  s.preferences.startup = Startup::RestoreSession;
  s.preferences.on_mount = OnMount::Nothing;
  s.preferences.appearance = Appearance::Dark;
  s.preferences.cell_lines = 0;
  s.preferences.extension_case = ExtensionCase::Upper;
  s.preferences.thumb_size = 123.45f;
  // Given out of order on purpose of the ordered set: the write test expects "a" before "z" in the
  // file.
  s.preferences.suppressed_alerts = {"z", "a"};
  s.preferences.volume_double_click = VolumeDoubleClick::Source;
  s.cache.location = "/var/cache/k";
  s.cache.memory_percent = 255;
  s.color.default_profile_path = "/usr/share/color/icc/x.icc";
  s.transfers.log_format = LogFormat::Csv;
  s.transfers.override_mode = Verification::Transfer;
  s.transfers.override_names = "A*_*";
  s.cloud.accounts.push_back(
      {"acct-1", settings::Provider::CloudflareR2, "R2", "https://x", "b", "/p/", "KEY", true});
  s.cloud.accounts.push_back({});
  s.cloud.include_xmp = false;
  s.session.folders = {"/a", "/b"};
  s.session.active = "/b";
  return s;
}

// The round trip alone would miss a mistake that writer and reader share, so the searches below
// also pin the written bytes for the cases with special formatting.
TEST(SettingsJson, WriteThenReadGivesAnEqualRecord) {
  Settings s = non_trivial();
  auto text = to_json_text(s);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(read_ok(*text), s);
  // The written text is stable: writing what was read gives the same bytes.
  EXPECT_EQ(*to_json_text(read_ok(*text)), *text);
  // The comma after the number proves that no more digits follow. The value is a float, and
  // printing it widened to double would give 123.44999695 and further digits instead of 123.45.
  EXPECT_NE(text->find("\"thumb_size\": 123.45,"), std::string::npos);
  EXPECT_NE(text->find("\"suppressed_alerts\": [\n      \"a\",\n      \"z\"\n    ]"),
            std::string::npos);
  EXPECT_NE(text->find("\"copyright\": \"© 2026\\n\",\n      \"creator\""), std::string::npos);
  EXPECT_NE(text->find("\"\\u0001\""), std::string::npos);
  EXPECT_NE(text->find("\"Día 1\\tunit\\\\b\""), std::string::npos);
  EXPECT_NE(text->find("\"city\": [],"), std::string::npos);
}

// The first loop relies on the text ending at its closing brace. With a newline after it, the
// longest prefix would be a complete record and the test would fail. Since every length is tried,
// some cuts also fall inside multi-byte characters such as ©, so the reader must cope with broken
// UTF-8 at the end of its input.
TEST(SettingsJson, EveryCutOrDamagedFileFailsWithAPositionAndNeverCrashes) {
  const std::string full = *to_json_text(non_trivial());
  for (size_t n = 0; n < full.size(); ++n) {
    auto s = from_json_text(std::string_view(full).substr(0, n));
    ASSERT_FALSE(s.has_value()) << n;
    ASSERT_NE(s.error().find(" at line "), std::string::npos) << s.error();
  }
  // Dropping or replacing single bytes gives either an error or some valid record.
  for (size_t i = 0; i < full.size(); i += 3) {
    std::string dropped = full;
    dropped.erase(i, 1);
    (void)from_json_text(dropped);
    std::string changed = full;
    // Structural characters are put in place of ordinary bytes, which changes nesting, string ends
    // and numbers rather than just the content of a text. The damaged copy goes through both the
    // file reader and the import, as these report errors differently.
    changed[i] = "{}[],:\"0-en"[i % 12];
    (void)from_json_text(changed);
    (void)import_text(changed);
  }
}

// Checks the in-memory JSON value against the same record as the text form. Indexing a non-const
// nlohmann value inserts null for a missing key, so a missing section shows up here as a failed
// comparison and not as an exception. The final equality also shows that the float thumb_size
// survives its stay in the value as a double.
TEST(SettingsJson, TheValueFormMatchesTheFileForm) {
  Settings s = non_trivial();
  auto value = to_json_value(s);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ((*value)["ingest"]["project"], s.ingest.project);
  EXPECT_TRUE((*value)["preferences"]["thumb_size"].is_number_float());
  auto back = from_json_value(*value);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(*back, s);
}

// One input and the exact error expected for it. The text is a C string, so it ends at its first
// NUL byte and a row cannot test input that contains one.
struct Bad {
  const char* text;
  const char* message;
};

class MalformedSettings : public ::testing::TestWithParam<Bad> {};

TEST_P(MalformedSettings, FailsTheWholeReadWithTheReadersText) {
  auto s = from_json_text(GetParam().text);
  // This must stop the test, because error() may not be called on a result that holds a value.
  ASSERT_FALSE(s.has_value()) << GetParam().text;
  EXPECT_EQ(s.error(), GetParam().message) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MalformedSettings,
    ::testing::Values(
        Bad{"", "EOF while parsing a value at line 1 column 0"},
        Bad{" \n\t", "EOF while parsing a value at line 2 column 1"},
        Bad{"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        Bad{"{}{}", "trailing characters at line 1 column 3"},
        Bad{"{} x", "trailing characters at line 1 column 4"},
        Bad{"{\"ingest\": {},\n \"ingest\": {}}", "duplicate field `ingest` at line 2 column 9"},
        Bad{"{\"cache\": {\"size_mb\": 1, \"size_mb\": 2}}",
            "duplicate field `size_mb` at line 1 column 34"},
        Bad{"{\"ingest\": {\"verification\": \"sourceanddestination\"}}",
            "unknown variant `sourceanddestination`, expected one of `Transfer`, `Source`, "
            "`SourceAndDestination` at line 1 column 50"},
        Bad{"{\"transfers\": {\"log_format\": \"csv\"}}",
            "unknown variant `csv`, expected `AscMhl` or `Csv` at line 1 column 34"},
        Bad{"{\"preferences\": {\"on_mount\": \"ingest\"}}",
            "unknown variant `ingest`, expected one of `Nothing`, `Ingest`, `OpenContactSheets` "
            "at line 1 column 37"},
        Bad{"{\"cloud\": {\"accounts\": [{\"provider\": \"amazonS3\"}]}}",
            "unknown variant `amazonS3`, expected one of `AmazonS3`, `BackblazeB2`, `Wasabi`, "
            "`CloudflareR2`, `S3Compatible` at line 1 column 47"},
        Bad{"{\"cloud\": {\"accounts\": [{\"id\": \"a\", \"id\": \"a\"}]}}",
            "duplicate field `id` at line 1 column 40"},
        Bad{"{\"cloud\": {\"accounts\": [{\"connected\": \"yes\"}]}}",
            "invalid type: string \"yes\", expected a boolean at line 1 column 43"},
        Bad{"{\"cloud\": {\"accounts\": [{\"label\": null}]}}",
            "invalid type: null, expected a string at line 1 column 38"},
        Bad{"{\"cloud\": {\"accounts\": [7]}}",
            "invalid type: integer `7`, expected struct CloudAccount at line 1 column 25"},
        Bad{"{\"cloud\": {\"accounts\": [[\"a\",\"AmazonS3\",\"\",\"\",\"\",\"\",\"\",true,1]]}}",
            "trailing characters at line 1 column 61"},
        Bad{"{\"session\": null}",
            "invalid type: null, expected struct Session at line 1 column 16"},
        Bad{"{\"session\": {\"active\": 1}}",
            "invalid type: integer `1`, expected path string at line 1 column 24"},
        Bad{"{\"cell_rows\": [\"a\", \"b\"]}",
            "invalid length 2, expected an array of length 3 at line 1 column 24"},
        Bad{"{\"cell_rows\": [\"a\", \"b\", \"c\", \"d\"]}",
            "trailing characters at line 1 column 31"},
        Bad{"{\"video_rows\": \"x\"}",
            "invalid type: string \"x\", expected an array of length 3 at line 1 column 18"},
        Bad{"{\"preferences\": {\"cell_lines\": 256}}",
            "invalid value: integer `256`, expected u8 at line 1 column 34"},
        Bad{"{\"preferences\": {\"cell_lines\": 2.0}}",
            "invalid type: floating point `2.0`, expected u8 at line 1 column 34"},
        Bad{"{\"preferences\": {\"cell_lines\": -0}}",
            "invalid type: floating point `-0.0`, expected u8 at line 1 column 33"},
        Bad{"{\"preferences\": {\"appearance\": {\"Dark\": 1}}}",
            "invalid type: integer `1`, expected unit at line 1 column 41"},
        Bad{"{\"preferences\": {\"appearance\": null}}", "expected value at line 1 column 32"},
        Bad{"{\"preferences\": {\"thumb_size\": \"big\"}}",
            "invalid type: string \"big\", expected f32 at line 1 column 36"},
        Bad{"{\"preferences\": {\"suppressed_alerts\": null}}",
            "invalid type: null, expected a sequence at line 1 column 42"},
        Bad{"{\"preferences\": {\"histogram_rgb\": 1e400}}",
            "number out of range at line 1 column 39"},
        Bad{"{\"ingest\": {\"templates\": {\"photos\": 5}}}",
            "invalid type: integer `5`, expected struct MediaTemplate at line 1 column 37"},
        Bad{"{\"ingest\": {\"templates\": {\"photos\": {\"counter\": -1}}}}",
            "invalid value: integer `-1`, expected u32 at line 1 column 50"},
        Bad{"{\"ingest\": {\"templates\": {\"photos\": {\"counter\": 1.5}}}}",
            "invalid type: floating point `1.5`, expected u32 at line 1 column 51"},
        Bad{"{\"ingest\": {\"templates\": {\"photos\": {\"counter\": 4294967296}}}}",
            "invalid value: integer `4294967296`, expected u32 at line 1 column 58"},
        Bad{"{\"ingest\": {\"templates\": {\"photos\": {\"structure\": \"keepcamerafolders\"}}}}",
            "unknown variant `keepcamerafolders`, expected `Flatten` or `KeepCameraFolders` at "
            "line 1 column 69"},
        Bad{"{\"ingest\": {\"templates\": {\"photos\": [\"Flatten\", true, \"\", false, \"\", 1, "
            "3, true, \"\", \"\", \"extra\"]}}}",
            "trailing characters at line 1 column 90"},
        Bad{"{\"ingest\": {\"types\": [true, 1]}}",
            "invalid type: integer `1`, expected a boolean at line 1 column 29"},
        Bad{"{\"ingest\": {\"dest_primary\": false}}",
            "invalid type: boolean `false`, expected path string at line 1 column 33"},
        Bad{"{\"ingest\": {\"recent_dests\": {}}}",
            "invalid type: map, expected a sequence at line 1 column 28"},
        Bad{"{\"recent_values\": {\"city\": [1]}}",
            "invalid type: integer `1`, expected a string at line 1 column 29"},
        Bad{"{\"metadata_template\": []", "EOF while parsing an object at line 1 column 24"},
        Bad{"{\"favorites\": [\"a\",]}", "trailing comma at line 1 column 20"},
        Bad{"{\"favorites\": [\"a\" \"b\"]}", "expected `,` or `]` at line 1 column 20"},
        Bad{"{\"favorites\": [\"a\"", "EOF while parsing a list at line 1 column 18"},
        Bad{"{\"x\": 1,}", "trailing comma at line 1 column 9"},
        Bad{"{\"x\" 1}", "expected `:` at line 1 column 6"},
        Bad{"{\"x\": 1 \"y\": 2}", "expected `,` or `}` at line 1 column 9"},
        Bad{"{1: 2}", "key must be a string at line 1 column 2"},
        Bad{"{\"x\": [1, {\"a\": nul}]}", "expected ident at line 1 column 20"},
        Bad{"{\"x\": \"\\q\"}", "invalid escape at line 1 column 9"},
        Bad{"{\"x\": \"a", "EOF while parsing a string at line 1 column 8"},
        Bad{"{\"ingest\": {\"project\": \"\\udc00\"}}",
            "lone leading surrogate in hex escape at line 1 column 30"},
        Bad{"{\"ingest\": {\"project\": \"\\ud800x\"}}",
            "unexpected end of hex escape at line 1 column 31"},
        // A string that is read stops after the control character; one that is skipped before.
        Bad{"{\"ingest\": {\"project\": \"a\tb\"}}",
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 26"},
        Bad{"{\"project\": \"a\tb\"}",
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 14"},
        Bad{"{\"x\": 01}", "invalid number at line 1 column 8"},
        Bad{"{\"x\": -}", "invalid number at line 1 column 8"},
        Bad{"5", "invalid type: integer `5`, expected struct Settings at line 1 column 1"},
        Bad{"\"s\"", "invalid type: string \"s\", expected struct Settings at line 1 column 3"}));

// 127 open brackets are accepted and the 128th is refused. The limit counts brackets that are open
// at the same time, not the length of the text.
TEST(SettingsJson, NestingBeyond127LevelsIsRefused) {
  // The records themselves nest only a few levels; the limit shows in the in-memory value of
  // the import and in any record read from arrays nested that deep.
  auto nested = [](int levels) {
    // Builds balanced text, for example "[[[]]]" for 3 levels, so that depth is the one thing that
    // can make it fail.
    std::string s(static_cast<size_t>(levels), '[');
    s += std::string(static_cast<size_t>(levels), ']');
    return s;
  };
  nlohmann::json v;
  const std::string levels127 = nested(127), levels128 = nested(128);
  json::TextReader ok(levels127);
  EXPECT_TRUE(ok.read_value(v).has_value());
  json::TextReader deep(levels128);
  auto r = deep.read_value(v);
  ASSERT_FALSE(r.has_value());
  // Column 128 is the bracket that goes one level too deep; the reader stops there without looking
  // at the rest.
  EXPECT_EQ(r.error().text(), "recursion limit exceeded at line 1 column 128");
  // The object around the arrays is a level of its own, so 127 arrays inside it make 128. The
  // import reports this as NotJson, without the recursion text or a position.
  EXPECT_EQ(import_text("{\"x\": " + nested(127) + "}").error().kind, ImportError::Kind::NotJson);
}

TEST(SettingsJson, UnknownKeysAreSkippedAtEveryLevelWhateverTheirValue) {
  Settings s = read_ok(R"({"future": {"deep": [1, {"a": null}, "\ud800"]},
    "ingest": {"secret": 1, "templates": {"photos": {"x": []}}},
    "cloud": {"accounts": [{"id": "a", "secret": "s"}]}})");
  Settings want;
  // An object for photos, even one holding nothing but an unknown key, starts from a plain
  // MediaTemplate and not from the factory template of that media type. The expected record has to
  // be changed to match.
  want.ingest.templates.photos = MediaTemplate{};
  want.cloud.accounts.emplace_back().id = "a";
  EXPECT_EQ(s, want);
  // Unknown keys are not carried along in the record, so reading a file and writing it back drops
  // them.
  EXPECT_EQ(to_json_text(s)->find("secret"), std::string::npos);
}

// Covers how each section treats absent keys and which other spellings it accepts. The same text
// is then written again to show which of these values change on their way back to the file.
TEST(SettingsJson, SectionRulesForMissingKeysAndAlternativeForms) {
  Settings s = read_ok(R"({"ingest": {"types": {"photos": false},
      "templates": {"photos": {}}, "presets": {"video": [{"name": "A"}, {}]},
      "dest_primary": null},
    "preferences": {"on_mount": "OpenContactSheets", "appearance": {"Dark": null},
      "thumb_size": 1e39, "suppressed_alerts": ["b", "a", "b"]},
    "cloud": {"accounts": [{"id": "x", "provider": {"Wasabi": null}}, ["y", "BackblazeB2"]]}})");
  // Absent media types default to true, so naming photos alone switches off photos alone.
  EXPECT_EQ(s.ingest.types, (MediaTypes{false, true, true}));
  // An empty template and a missing one differ: photos is given as {} and gets a plain
  // MediaTemplate with an empty folder, while video is absent and keeps its factory template.
  EXPECT_EQ(s.ingest.templates.photos, MediaTemplate{});
  EXPECT_EQ(s.ingest.templates.photos.folder, "");
  EXPECT_EQ(s.ingest.templates.video, MediaTemplates::default_for(MediaType::Video));
  ASSERT_EQ(s.ingest.presets.video.size(), 2u);
  EXPECT_EQ(s.ingest.presets.video[0].name, "A");
  EXPECT_EQ(s.ingest.presets.video[0].template_, MediaTemplate{});
  EXPECT_TRUE(s.ingest.presets.photos.empty());
  EXPECT_FALSE(s.ingest.dest_primary.has_value());
  // OpenContactSheets is still accepted but becomes Ingest in the record, and the next save writes
  // "Ingest".
  EXPECT_EQ(s.preferences.on_mount, OnMount::Ingest);
  EXPECT_EQ(s.preferences.appearance, Appearance::Dark);
  ASSERT_TRUE(s.preferences.thumb_size.has_value());
  // 1e39 fits a double but is beyond the largest float, about 3.4e38, so it becomes infinity
  // without an error, unlike 1e400, which is out of range for the reader itself. The record keeps
  // the infinity, applied_thumb_size() answers 256 in its place, and the writer puts null because
  // JSON has no infinity.
  EXPECT_TRUE(std::isinf(*s.preferences.thumb_size));
  EXPECT_EQ(s.preferences.applied_thumb_size(), 256.0f);
  EXPECT_EQ(s.preferences.suppressed_alerts, (std::set<std::string>{"a", "b"}));
  ASSERT_EQ(s.cloud.accounts.size(), 2u);
  // An enum may also be an object with the variant as its single key and null as the value, so
  // {"Wasabi": null} equals "Wasabi".
  EXPECT_EQ(s.cloud.accounts[0].provider, settings::Provider::Wasabi);
  // The second account is an array of two values, which fill id and provider in that order; the
  // fields after them, such as connected, stay at their defaults.
  EXPECT_EQ(s.cloud.accounts[1].id, "y");
  EXPECT_EQ(s.cloud.accounts[1].provider, settings::Provider::BackblazeB2);
  EXPECT_FALSE(s.cloud.accounts[1].connected);

  std::string text = *to_json_text(s);
  EXPECT_NE(text.find("\"on_mount\": \"Ingest\""), std::string::npos);
  EXPECT_NE(text.find("\"thumb_size\": null"), std::string::npos);

  // A template in array form sets its first values and keeps the rest at their defaults.
  Settings a =
      read_ok(R"({"ingest": {"templates": {"audio": ["KeepCameraFolders", false, "x"]}}})");
  // The array's three values fill structure, into_folder and folder. The rest comes from a plain
  // MediaTemplate and not from the factory template for audio, so the order of the fields is part
  // of the file format.
  MediaTemplate want;
  want.structure = Structure::KeepCameraFolders;
  want.into_folder = false;
  want.folder = "x";
  EXPECT_EQ(a.ingest.templates.audio, want);
  // Integers at the edges of their range.
  Settings e = read_ok(R"({"ingest": {"templates": {"photos": {"counter": 0,
      "counter_digits": 4294967295}}}, "preferences": {"cell_lines": 0}})");
  // Both ends of the u32 range are accepted: 4294967295 is the largest value, and 4294967296 is
  // refused in the rows of malformed texts.
  EXPECT_EQ(e.ingest.templates.photos.counter, 0u);
  EXPECT_EQ(e.ingest.templates.photos.counter_digits, 4294967295u);
  // Zero cell lines are a valid stored value, and visible_rows() raises the result to 1 when it is
  // used.
  EXPECT_EQ(e.preferences.visible_rows(), 1);
}

// Legacy keys win over their current counterparts in the same file. Here verify false turns
// "Source" into Transfer, and folder_template replaces the folder "ignored". The old folder and
// structure apply to the photos template alone, so video keeps its factory template.
TEST(SettingsJson, LegacyKeysAreFoldedAndNeverWritten) {
  Settings s = read_ok(R"({"ingest": {"verify": false, "verification": "Source",
      "folder_template": "{year4}", "structure": "KeepCameraFolders",
      "templates": {"photos": {"folder": "ignored"}}}})");
  EXPECT_EQ(s.ingest.verification, Verification::Transfer);
  EXPECT_EQ(s.ingest.templates.photos.folder, "{year4}");
  EXPECT_EQ(s.ingest.templates.photos.structure, Structure::KeepCameraFolders);
  EXPECT_EQ(s.ingest.templates.video, MediaTemplates::default_for(MediaType::Video));
  // This tests whether the optionals hold anything, not what they hold: a verify still set to
  // false would count as present and fail the check.
  EXPECT_FALSE(s.ingest.verify || s.ingest.folder_template || s.ingest.structure);
  std::string text = *to_json_text(s);
  EXPECT_EQ(text.find("\"verify\""), std::string::npos);
  EXPECT_EQ(text.find("folder_template"), std::string::npos);

  // With verify true the result is SourceAndDestination, even though the file also asks for the
  // weaker Transfer.
  EXPECT_EQ(
      read_ok(R"({"ingest": {"verify": true, "verification": "Transfer"}})").ingest.verification,
      Verification::SourceAndDestination);
  // null legacy values change nothing.
  Settings n = read_ok(R"({"ingest": {"verify": null, "folder_template": null,
      "structure": null, "verification": "Source"}})");
  EXPECT_EQ(n.ingest.verification, Verification::Source);
  // A null must neither clear the photos folder nor create an empty template, so all templates
  // stay as they are by default.
  EXPECT_EQ(n.ingest.templates, MediaTemplates{});
}

// A text the import must refuse, with the kind of error and the full message for the user. Unlike
// the messages of the file reader, these name the setting and give no line or column.
struct ImportCase {
  const char* text;
  ImportError::Kind kind;
  const char* message;
};

class ImportOutcomes : public ::testing::TestWithParam<ImportCase> {};

TEST_P(ImportOutcomes, ReportTheirKindAndText) {
  auto s = import_text(GetParam().text);
  ASSERT_FALSE(s.has_value()) << GetParam().text;
  EXPECT_EQ(s.error().kind, GetParam().kind);
  EXPECT_EQ(s.error().text(), GetParam().message);
}

// The import parses the whole text first, then looks for a known section, then reads the values.
// That is why {} and [] are refused here although the file reader takes both as factory settings.
// List entries in the setting's path count from 1, so "accounts › 2" is the second account. Too
// long an array is reported by its full length, 4 for the cell_rows row, where the file reader
// says "trailing characters". The ingest array has 26 entries, one too many, so a new field in
// that record means extending this row.
INSTANTIATE_TEST_SUITE_P(
    Rows, ImportOutcomes,
    ::testing::Values(
        ImportCase{"{\"ingest\": ", ImportError::Kind::NotJson, "the file is not JSON"},
        ImportCase{"{} {}", ImportError::Kind::NotJson, "the file is not JSON"},
        ImportCase{"[]", ImportError::Kind::NotSettings, "the file is not a Korvel settings file"},
        ImportCase{"{\"other\": 1}", ImportError::Kind::NotSettings,
                   "the file is not a Korvel settings file"},
        ImportCase{"{}", ImportError::Kind::NotSettings, "the file is not a Korvel settings file"},
        ImportCase{"{\"cell_rows\": [\"a\", \"b\", \"c\", \"d\"]}",
                   ImportError::Kind::UnusableValue,
                   "the file has a value Korvel can't use in cell_rows: invalid length 4, "
                   "expected fewer elements in array"},
        ImportCase{"{\"cell_rows\": [\"a\"]}", ImportError::Kind::UnusableValue,
                   "the file has a value Korvel can't use in cell_rows: invalid length 1, "
                   "expected an array of length 3"},
        ImportCase{"{\"ingest\": [\"Disks\", null, null, null, {}, {}, {}, {}, null, null, \"\", "
                   "true, \"Source\", null, {}, \"Both\", \"Both\", false, \"AfterIngest\", "
                   "false, true, [], {}, null, null, 1]}",
                   ImportError::Kind::UnusableValue,
                   "the file has a value Korvel can't use in ingest: invalid length 26, "
                   "expected fewer elements in array"},
        ImportCase{"{\"session\": null}", ImportError::Kind::UnusableValue,
                   "the file has a value Korvel can't use in session: invalid type: null, "
                   "expected struct Session"},
        // A setting written as an array holds its fields in order, and is named as an object's.
        ImportCase{"{\"preferences\": [3]}", ImportError::Kind::UnusableValue,
                   "the file has a value Korvel can't use in preferences › startup: invalid "
                   "type: integer `3`, expected string or map"},
        ImportCase{"{\"preferences\": {\"appearance\": 3}}", ImportError::Kind::UnusableValue,
                   "the file has a value Korvel can't use in preferences › appearance: "
                   "invalid type: integer `3`, expected string or map"},
        ImportCase{"{\"preferences\": {\"appearance\": {\"Dark\": null, \"Light\": null}}}",
                   ImportError::Kind::UnusableValue,
                   "the file has a value Korvel can't use in preferences › appearance: "
                   "invalid value: map, expected map with a single key"},
        ImportCase{"{\"preferences\": {\"cell_lines\": -3}}", ImportError::Kind::UnusableValue,
                   "the file has a value Korvel can't use in preferences › cell_lines: "
                   "invalid value: integer `-3`, expected u8"},
        ImportCase{"{\"cloud\": {\"accounts\": [{\"provider\": \"S3Compatible\"}, "
                   "{\"provider\": \"R2\"}]}}",
                   ImportError::Kind::UnusableValue,
                   "the file has a value Korvel can't use in cloud › accounts › 2 › "
                   "provider: unknown variant `R2`, expected one of `AmazonS3`, `BackblazeB2`, "
                   "`Wasabi`, `CloudflareR2`, `S3Compatible`"},
        ImportCase{"{\"ingest\": {\"verification\": \"Quantum\"}}",
                   ImportError::Kind::UnusableValue,
                   "the file has a value Korvel can't use in ingest › verification: unknown "
                   "variant `Quantum`, expected one of `Transfer`, `Source`, "
                   "`SourceAndDestination`"},
        ImportCase{"{\"recent_values\": {\"Creator\": 5}}", ImportError::Kind::UnusableValue,
                   "the file has a value Korvel can't use in recent_values › Creator: "
                   "invalid type: integer `5`, expected a sequence"}));

// The file reader refuses a repeated key, but the import keeps the last one. The later session
// replaces the earlier one entirely: folders ends up as "/b" alone, not as both entries.
TEST(SettingsImport, AcceptsRepeatedKeysKeepingTheLastAndFoldsLegacyKeys) {
  auto s = import_text(R"({"session": {"folders": ["/a"]}, "session": {"folders": ["/b"]},
      "ingest": {"verify": false}})");
  ASSERT_TRUE(s.has_value());
  Settings want;
  want.session.folders = {"/b"};
  want.ingest.verification = Verification::Transfer;
  EXPECT_EQ(*s, want);
}

TEST(SettingsImport, ReadFailuresCarryTheSystemText) {
  test::TempDir dir;
  auto missing = import_file(dir / "nope.json");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, ImportError::Kind::ReadFailure);
  EXPECT_EQ(missing.error().text(), "cannot read the file: No such file or directory (os error 2)");
  // The bytes are checked for UTF-8 before any JSON is read, so this counts as a failed read and
  // not as an unusable value in ingest.
  auto bad = import_file(dir.write("bad.json", "{\"ingest\": \"\xff\"}"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), "cannot read the file: stream did not contain valid UTF-8");
  // A single known section is enough for the import to accept the file, even an empty one, and
  // everything it leaves out takes factory values.
  auto ok = import_file(dir.write("Korvel settings.json", "{\"session\": {}}"));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, Settings::defaults());
}

// Opening a FIFO that has no writer blocks, and /dev/zero has no end. If the import tried to read
// either, this test would hang rather than fail, so the file type has to be checked before
// reading.
TEST(SettingsImport, AFileThatIsNotARegularFileIsRefusedAtOnce) {
  test::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "settings.json").c_str(), 0600), 0);
  for (const std::filesystem::path& p :
       {dir / "settings.json", std::filesystem::path("/dev/zero")}) {
    auto r = import_file(p);
    ASSERT_FALSE(r.has_value()) << p;
    EXPECT_EQ(r.error().kind, ImportError::Kind::ReadFailure);
    EXPECT_EQ(r.error().text(), "cannot read the file: " + p.string() + " is not a regular file");
  }
}

// Each result is the shortest text that reads back as the same number, and it keeps a ".0" or an
// exponent so that it still looks like a floating point value. Floats need their own function:
// 0.1f widened to double would print as 0.10000000149011612.
TEST(SettingsJson, NumbersInErrorTextsAndTheWriterUseTheShortestForm) {
  EXPECT_EQ(json::format_f64(1.5), "1.5");
  EXPECT_EQ(json::format_f64(2.0), "2.0");
  EXPECT_EQ(json::format_f64(1e39), "1e39");
  EXPECT_EQ(json::format_f64(1.25e-7), "1.25e-7");
  EXPECT_EQ(json::format_f64(0.001), "0.001");
  EXPECT_EQ(json::format_f64(1e16), "1e16");
  EXPECT_EQ(json::format_f64(1234567.0), "1234567.0");
  EXPECT_EQ(json::format_f32(160.0f), "160.0");
  EXPECT_EQ(json::format_f32(0.1f), "0.1");
}

// Resetting b to a before each change leaves the two records different in one field at a time, so
// a field that the comparison skips makes its own check fail.
TEST(SettingsEquality, ComparesEveryFieldAndPathsByComponents) {
  Settings a, b;
  EXPECT_EQ(a, b);
  b.video_rows[1] = "x";
  EXPECT_NE(a, b);
  b = a;
  b.recent_values["city"] = {"Oslo"};
  EXPECT_NE(a, b);
  b = a;
  b.ingest.templates.photos.counter = 2;
  EXPECT_NE(a, b);
  b = a;
  b.cloud.accounts.push_back({});
  EXPECT_NE(a, b);

  // The trailing slash and the doubled slash make no difference here. The equality of
  // std::filesystem::path would see a trailing slash as an extra empty component and call these
  // two different. The path starting with "./" is relative, so it stays unequal.
  a.favorites = {"/media/Footage/"};
  b = Settings{};
  b.favorites = {"/media//Footage"};
  EXPECT_EQ(a, b);
  b.favorites = {"./media/Footage"};
  EXPECT_NE(a, b);

  // The order of the session's folders is part of its value, so the same two folders swapped are a
  // different session.
  Session s1{{"/a", "/b"}, std::nullopt}, s2{{"/b", "/a"}, std::nullopt};
  EXPECT_NE(s1, s2);
  a = Settings{};
  b = Settings{};
  b.preferences.thumb_size = 100.0f;
  EXPECT_NE(a, b);
  // NaN is not equal to itself, so two records with a NaN thumb_size differ even when all else
  // matches. Code that compares settings to detect a change would see one every time.
  a.preferences.thumb_size = std::nanf("");
  b.preferences.thumb_size = std::nanf("");
  EXPECT_NE(a, b);

  IngestSettings stored;
  // The clone must own its lists: adding a destination to the copy may not show up in the stored
  // settings.
  IngestSettings copy = stored.clone();
  copy.recent_dests.push_back("/x");
  EXPECT_TRUE(stored.recent_dests.empty());
}

}  // namespace
}  // namespace korvel::settings
