// The export for Resolve: rows from clip metadata and sidecar values, the kept columns, quoting,
// the UTF-16LE bytes with BOM and CR LF, read back by iconv and Python's csv module; and the files
// of an item to delete with their removal (permanent here; the Trash is the desktop's).
#include <gtest/gtest.h>

#include <fstream>

#include "engine/sheet/deletion.hpp"
#include "engine/sheet/resolve.hpp"
#include "support/media_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace korvel::sheet {
namespace {

namespace fs = std::filesystem;

// Checks the metadata export from single rows to the file on disk, then the listing and removal of
// an item's files. Clip fields and sidecar values become a map from column name to text, the CSV
// step chooses the columns from all rows together, and the encoder turns the text into bytes. The
// helper here only composes paths, naming a sidecar with the same stem beside the first file. It
// creates nothing, so tests that need real files write them into a temporary folder first.
project::Bundle bundle(const fs::path& folder, const std::string& name, MediaKind kind) {
  project::Bundle b;
  b.folder = folder;
  b.files = {folder / name};
  b.kind = kind;
  b.xmp = folder / (name.substr(0, name.rfind('.')) + ".xmp");
  return b;
}

TEST(ResolveCsv, RowsColumnsAndQuoting) {
  auto clip = bundle("/m/Day 1", "A001.mov", MediaKind::Video);
  // The reel is trimmed, and the kind of clip picks its column: Reel Number for video, Sound Roll
  // # for audio.
  clip.media.reel = std::string(" R1 ");
  clip.label = 3;
  clip.circled = true;
  auto take = bundle("/m/Day 1", "T1.wav", MediaKind::Audio);
  take.media.reel = std::string("S7");
  // Each keyword is a path with levels separated by bars, and only its last level is exported.
  // "a|b|c" and "x|c" both give c, which is written once.
  const auto a = resolve::row_of(clip, {{"keywords", "a|b|c; x|c"},
                                        {"note", "one, two"},
                                        {"description", "say \"hi\"\nthen go"},
                                        {"persons", "Ann, Bob"}});
  const auto b = resolve::row_of(take, {{"good_take", "true"}, {"note", "   "}});
  EXPECT_EQ(a.at("Keywords"), "c");
  EXPECT_EQ(a.at("Reel Number"), "R1");
  EXPECT_FALSE(a.contains("Sound Roll #"));
  EXPECT_EQ(b.at("Sound Roll #"), "S7");
  // No good_take value was passed for this clip; the 1 comes from its circled flag.
  EXPECT_EQ(a.at("Good Take"), "1");
  EXPECT_FALSE(b.contains("Good Take"));  // "true" is not "True"
  EXPECT_FALSE(b.contains("Comments"));   // blank after trimming
  EXPECT_EQ(a.at("Flags"), "Green");
  EXPECT_EQ(a.at("People"), "Ann, Bob");

  // A column is written when at least one row has a value for it, in a fixed order, and a row
  // without that value gets an empty cell. Commas, quotes and line breaks force quoting. The break
  // inside the description stays a bare LF, while rows end in CR LF.
  EXPECT_EQ(
      resolve::csv({a, b}),
      "File Name,Clip Directory,Description,People,Flags,Reel Number,Sound Roll #,"
      "Keywords,Comments,Good Take\r\n"
      "A001.mov,/m/Day 1,\"say \"\"hi\"\"\nthen go\",\"Ann, Bob\",Green,R1,,c,\"one, two\",1\r\n"
      "T1.wav,/m/Day 1,,,,,S7,,,\r\n");
  // Without any values only the two fixed columns are written.
  auto bare = bundle("/m", "C.mp4", MediaKind::Video);
  EXPECT_EQ(resolve::csv({resolve::row_of(bare, {})}), "File Name,Clip Directory\r\nC.mp4,/m\r\n");
  // This counts the columns the export knows, not those a given file contains.
  EXPECT_EQ(resolve::columns().size(), 70u);
  EXPECT_EQ(resolve::proposed_name("/m/Day 1"), "Day 1 metadata.csv");
  // The root has no folder name to use, so a fixed word takes its place.
  EXPECT_EQ(resolve::proposed_name("/"), "Resolve metadata.csv");
}

TEST(ResolveCsv, Utf16WithByteOrderMark) {
  // The length is explicit because the text contains zero bytes: 2 for the mark and 2 for each of
  // three characters. The literal is split after \xFE because a hex escape would otherwise swallow
  // the A as another digit.
  EXPECT_EQ(resolve::utf16le("A\r\n"), std::string("\xFF\xFE"
                                                   "A\0\r\0\n\0",
                                                   8));
  // U+00E9 and U+1F3AC (a surrogate pair).
  EXPECT_EQ(resolve::utf16le("\xC3\xA9\xF0\x9F\x8E\xAC"),
            std::string("\xFF\xFE\xE9\x00\x3C\xD8\xAC\xDF", 8));
}

TEST(ResolveCsv, WrittenThroughATemporarySiblingAndReadBackByPython) {
  KORVEL_REQUIRE_TOOLS("python3");
  test::TempDir dir;
  auto clip = bundle(dir.path(), "A001.mov", MediaKind::Video);
  // No sidecar is written in this test, so the Comments cell must come from the clip's own
  // metadata.
  clip.media.note = std::string("caf\xC3\xA9, \"best\"");
  const fs::path target = dir / "Day metadata.csv";
  // An existing target must be replaced completely, and no temporary sibling may remain
  // afterwards.
  dir.write("Day metadata.csv", "old");
  auto n = resolve::write_export({clip}, target, nullptr);
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 1u);
  EXPECT_FALSE(fs::exists(dir / "Day metadata.csv.tmp"));
  const std::string bytes = test::read_file(target);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  std::string utf8;
  // Naming the byte order makes iconv treat the mark as an ordinary character, so it reappears as
  // EF BB BF at the start of the UTF-8 text.
  ASSERT_TRUE(test::run_tool({"iconv", "-f", "UTF-16LE", "-t", "UTF-8", target.string()}, &utf8));
  EXPECT_EQ(utf8,
            "\xEF\xBB\xBF"
            "File Name,Clip Directory,Comments\r\nA001.mov," +
                dir.path().string() + ",\"caf\xC3\xA9, \"\"best\"\"\"\r\n");
  std::string parsed;
  // Python's utf-16 codec consumes the mark and takes the byte order from it. The empty newline
  // argument leaves CR LF for the csv module to interpret.
  ASSERT_TRUE(
      test::run_tool({"python3", "-c",
                      "import csv,sys\n"
                      "rows=list(csv.reader(open(sys.argv[1],encoding='utf-16',newline='')))\n"
                      "print(rows[1][2]); print(len(rows), len(rows[0]))",
                      target.string()},
                     &parsed));
  // The second line counts two rows, header included, and three columns.
  EXPECT_EQ(parsed, "caf\xC3\xA9, \"best\"\n2 3\n");

  // A target in a missing folder: the sentence names the file.
  auto bad = resolve::write_export({clip}, dir / "nope" / "x.csv", nullptr);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("Cannot write " + (dir / "nope" / "x.csv").string() + ": "))
      << bad.error();
}

TEST(Deleting, FilesOfAnItemTakeItsSidecarsInAnyCase) {
  test::TempDir dir;
  auto b = bundle(dir.path(), "a001.mov", MediaKind::Video);
  b.files.push_back(dir / "a001.wav");
  dir.write("a001.mov", "v");
  dir.write("a001.wav", "a");
  // The helper named the sidecar a001.xmp, so this file is found only if the folder is searched
  // without regard to case.
  dir.write("A001.XMP", "x");
  dir.write("a001.mov.xmp", "not this one");
  dir.write("b001.xmp", "nor this");
  dir.write(".xmp", "nor this");
  auto files = deletion::files_of(b);
  // The bundle's own files come first in their given order. Only the sidecars after them are
  // sorted, because a folder listing has no guaranteed order.
  std::sort(files.begin() + 2, files.end());
  EXPECT_EQ(files, (std::vector<fs::path>{dir / "a001.mov", dir / "a001.wav", dir / "A001.XMP"}));

  // The sidecar the bundle names is listed once, whatever the folder also holds.
  b.xmp = dir / "A001.XMP";
  EXPECT_EQ(deletion::files_of(b).size(), 3u);
}

TEST(Deleting, PermanentRemovalReportsOnlyFilesStillThere) {
  test::TempDir dir;
  const fs::path a = dir.write("a.jpg", "x");
  // A directory with something inside cannot be removed like a file, which gives a dependable
  // failure without changing permissions.
  fs::create_directories(dir / "folder.jpg" / "inside");
  const auto failures =
      deletion::remove({a, dir / "vanished.jpg", dir / "folder.jpg"}, false, nullptr);
  EXPECT_FALSE(fs::exists(a));
  // The vanished file is not reported, since being gone is the result that was wanted.
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].first, dir / "folder.jpg");
  EXPECT_FALSE(failures[0].second.empty());

  // The Trash gets the link itself: its folder made canonical, its own name kept.
  fs::create_directories(dir / "real");
  fs::create_symlink(dir / "real", dir / "alias");
  const fs::path target = dir.write("t.jpg", "t");
  fs::create_symlink(target, dir / "alias" / "link.jpg");
  // Resolving the whole path would follow the link to t.jpg and put the picture in the Trash
  // instead of the link.
  EXPECT_EQ(deletion::trash_path(dir / "alias" / "link.jpg"),
            fs::canonical(dir / "real") / "link.jpg");
  std::vector<fs::path> given;
  const auto trashed = deletion::remove({dir / "alias" / "link.jpg"}, true,
                                        [&](const fs::path& p) -> std::expected<void, std::string> {
                                          given.push_back(p);
                                          return std::unexpected(std::string("refused"));
                                        });
  ASSERT_EQ(trashed.size(), 1u);
  EXPECT_EQ(trashed[0].second, "Error during a `trash` operation: refused");
  // Exactly one call is expected, with the path already resolved.
  EXPECT_EQ(given, (std::vector<fs::path>{fs::canonical(dir / "real") / "link.jpg"}));
}

}  // namespace
}  // namespace korvel::sheet
