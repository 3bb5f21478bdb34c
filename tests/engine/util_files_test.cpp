#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "engine/util/files.hpp"
#include "engine/util/text.hpp"
#include "support/temp_dir.hpp"

using namespace korvel;
namespace fs = std::filesystem;

TEST(ReplaceAtomically, CreatesAndReplacesLeavingNoTemporary) {
  test::TempDir dir;
  auto target = dir / "settings.json";
  ASSERT_TRUE(files::replace_atomically(target, "old"));
  ASSERT_TRUE(files::replace_atomically(target, "new"));
  EXPECT_EQ(test::read_file(target), "new");
  EXPECT_FALSE(fs::exists(dir / "settings.json.tmp"));
}

TEST(ReplaceAtomically, FailedWriteLeavesTheOldFile) {
  test::TempDir dir;
  auto target = dir / "a.json";
  ASSERT_TRUE(files::replace_atomically(target, "old"));
  // A temporary path in a folder that does not exist cannot be written.
  auto r = files::replace_atomically(target, "new", dir / "missing" / "a.json.tmp");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ENOENT);
  EXPECT_EQ(test::read_file(target), "old");
}

TEST(ReplaceAtomically, ReadersSeeOldOrNewNeverAMixture) {
  test::TempDir dir;
  auto target = dir / "f";
  const std::string a(1 << 16, 'a'), b(1 << 16, 'b');
  ASSERT_TRUE(files::replace_atomically(target, a));
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop) {
      auto s = files::read_all(target);
      if (!s || (*s != a && *s != b)) ++bad;
    }
  });
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(files::replace_atomically(target, i % 2 ? a : b));
  stop = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST(RenameNoReplace, NeverReplacesAnExistingFile) {
  test::TempDir dir;
  auto from = dir.write("clip.mov.part", "new bytes");
  auto to = dir.write("clip.mov", "precious");
  auto r = files::rename_noreplace(from, to);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, EEXIST);
  EXPECT_NE(r.error().text().find("already exists"), std::string::npos);
  EXPECT_EQ(test::read_file(to), "precious");
  EXPECT_TRUE(fs::exists(from));

  fs::remove(to);
  ASSERT_TRUE(files::rename_noreplace(from, to));
  EXPECT_EQ(test::read_file(to), "new bytes");
  EXPECT_FALSE(fs::exists(from));
}

TEST(RenameNoReplace, MissingSourceIsAnError) {
  test::TempDir dir;
  auto r = files::rename_noreplace(dir / "nope", dir / "target");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ENOENT);
}

TEST(ReadAll, MissingFileIsNotFound) {
  test::TempDir dir;
  auto r = files::read_all(dir / "missing");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_not_found());
}

TEST(ReadAll, OnlyRegularFilesAreRead) {
  // A FIFO with no writer would hold a blocking open for ever; /dev/zero would never end.
  test::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  struct Row {
    fs::path path;
    int code;
  } rows[] = {{dir / "fifo", EINVAL}, {"/dev/zero", EINVAL}, {dir / "folder", EISDIR}};
  for (const auto& row : rows) {
    auto r = files::read_all(row.path);
    ASSERT_FALSE(r) << row.path;
    EXPECT_EQ(r.error().text(), row.path.string() + " is not a regular file");
    EXPECT_EQ(r.error().code, row.code) << row.path;
  }
  EXPECT_EQ(files::read_all(dir.write("plain", "bytes")), "bytes");
}

TEST(PathUtf8, RefusesInvalidBytes) {
  EXPECT_TRUE(files::path_utf8("/media/CARD/Ünïcode"));
  auto r = files::path_utf8(fs::path(std::string("/tmp/bad\xff name")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(files::path_lossy(fs::path(std::string("a\xff"))), "a\xEF\xBF\xBD");
}

TEST(Text, Utf8AndCase) {
  struct Row {
    std::string in;
    bool valid;
    std::string lossy;
  } rows[] = {
      {"plain", true, "plain"},
      {"caf\xC3\xA9", true, "caf\xC3\xA9"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xE2\x82", false, "\xEF\xBF\xBD"},                              // truncated sequence
  };
  for (const auto& r : rows) {
    EXPECT_EQ(text::is_valid_utf8(r.in), r.valid) << r.in;
    EXPECT_EQ(text::lossy_utf8(r.in), r.lossy) << r.in;
  }
  EXPECT_EQ(text::to_lower("ÄRGER Straße"), "ärger straße");
  EXPECT_EQ(text::to_upper("straße"), "STRASSE");
  EXPECT_EQ(text::ascii_lower("ÄB"), "Äb");
}

TEST(Text, QuotedEscapesForErrorMessages) {
  EXPECT_EQ(text::quoted("plain"), "\"plain\"");
  EXPECT_EQ(text::quoted(std::string("a\"b\\c\nd\re\tf\0g\x7f\x01", 15)),
            "\"a\\\"b\\\\c\\nd\\re\\tf\\0g\\u{7f}\\u{1}\"");
}
