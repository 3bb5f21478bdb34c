#include "engine/ingest/plan/names.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <xxhash.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "engine/ingest/plan/names_content.hpp"
#include "support/temp_dir.hpp"

namespace korvel::ingest::plan {
namespace {

using camera::SourceFile;

constexpr int64_t kT = 1715900000;  // a modification time in seconds

void set_mtime(const fs::path& p, int64_t secs, int64_t nanos = 0) {
  timespec ts[2] = {{secs, nanos}, {secs, nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, 0), 0) << p;
}

SourceFile source(const fs::path& path, uint64_t size, MediaKind kind = MediaKind::Video,
                  int64_t secs = kT, uint32_t nanos = 0) {
  SourceFile f;
  f.path = path;
  f.stem = path.stem().string();
  f.ext = path.has_extension() ? path.extension().string().substr(1) : "";
  f.size = size;
  f.kind = kind;
  f.modified = {secs, nanos};
  return f;
}

TEST(IdenticalFile, SizeAndTimeRules) {
  struct Case {
    const char* what;
    MediaKind kind;
    uint64_t entry_size;
    int64_t dsecs;
    int64_t dnanos;
    bool regular;
    bool expected;
  };
  const uint64_t s = 1000;
  const Case cases[] = {
      {"same size and time", MediaKind::Video, s, 0, 0, true, true},
      {"2 s later", MediaKind::Video, s, 2, 0, true, true},
      {"2 s earlier", MediaKind::Video, s, -2, 0, true, true},
      {"2 s and 1 ns later", MediaKind::Video, s, 2, 1, true, false},
      {"2 s and 1 ns earlier", MediaKind::Video, s, -3, 999999999, true, false},
      {"one byte more", MediaKind::Video, s + 1, 0, 0, true, false},
      {"one byte less", MediaKind::Video, s - 1, 0, 0, true, false},
      {"JPEG with a profile of 4 MiB", MediaKind::Jpeg, s + 4194304, 0, 0, true, true},
      {"JPEG 4 MiB and one byte larger", MediaKind::Jpeg, s + 4194305, 0, 0, true, false},
      {"JPEG smaller", MediaKind::Jpeg, s - 1, 0, 0, true, false},
      {"RAW larger", MediaKind::Raw, s + 10, 0, 0, true, false},
      {"not a regular file", MediaKind::Video, s, 0, 0, false, false},
  };
  for (const auto& c : cases) {
    SourceFile f = source("/card/A.MOV", s, c.kind, kT, 500);
    EntryMeta e{c.regular, c.entry_size, kT + c.dsecs, 500 + c.dnanos};
    EXPECT_EQ(identical(e, f), c.expected) << c.what;
  }
  EXPECT_FALSE(identical(EntryMeta{true, s, kT, 1'000'000'000}, source("/c/A", s)));
  EXPECT_FALSE(identical(EntryMeta{true, s, kT, -1}, source("/c/A", s)));
}

TEST(DirListing, NamesIgnoreCaseAndKeepTheirOwn) {
  test::TempDir tmp;
  tmp.write("d/C0012.MOV", "x");
  tmp.write("d/IMG.JPG", "x");
  tmp.write("d/img.jpg", "x");
  tmp.write("d/ÄRGER.wav", "x");
  tmp.write("d/a.b.mov", "x");
  tmp.write("d/sub/inner.txt", "x");
  const fs::path d = tmp / "d";

  DirListing listing;
  EXPECT_EQ(listing.existing(d, "c0012.mov"), "C0012.MOV");
  EXPECT_EQ(listing.existing(d, "ärger.WAV"), "ÄRGER.wav");
  EXPECT_EQ(listing.existing(d, "sub"), "sub");  // folders are entries too
  EXPECT_EQ(listing.existing(d, "C0012"), std::nullopt);
  // Two names that differ only in case: one is kept in the map, both lookups find it.
  ASSERT_TRUE(listing.existing(d, "img.jpg"));
  EXPECT_EQ(listing.names(d).size(), 5u);
  EXPECT_TRUE(listing.names(tmp / "missing").empty());

  PlannedSet planned;
  struct Case {
    const char* stem;
    bool taken;
  };
  const Case cases[] = {
      {"C0012", true},  {"c0012", true}, {"C001", false}, {"IMG", true},
      {"ärger", true},  {"a", true},     {"a.b", true},   {"a.b.mov", true},
      {"a.b.m", false}, {"b", false},    {"sub", true},   {"inner", false},
  };
  for (const auto& c : cases) EXPECT_EQ(listing.has_stem(d, c.stem, planned), c.taken) << c.stem;

  // Planned files count in their own folder only.
  planned.insert(d / "NEW_1.MOV");
  planned.insert(d / "other" / "ELSE.MOV");
  EXPECT_TRUE(planned.contains(d / "new_1.mov"));
  EXPECT_TRUE(listing.has_stem(d, "new_1", planned));
  EXPECT_FALSE(listing.has_stem(d, "new", planned));
  EXPECT_FALSE(listing.has_stem(d, "ELSE", planned));
  EXPECT_TRUE(listing.has_stem(d / "other", "else", planned));
  EXPECT_TRUE(listing.has_stem(fs::path(d.native() + "/") / "other", "else", planned));

  // The listing is taken once: entries created later are not seen.
  tmp.write("d/LATER.MOV", "x");
  EXPECT_FALSE(listing.has_stem(d, "LATER", planned));
}

// Which entries count as numbered copies of a name: its stem, "_" and a number from 1 without
// leading zeros, then its extension (none for a name without one), ignoring case.
TEST(DirListing, NumberedCopiesOfAName) {
  test::TempDir tmp;
  for (const char* name : {"C0012_1.MOV", "c0012_12.mov", "C0012_2.MOV", "C0012_02.MOV",
                           "C0012_0.MOV", "C0012_1.MP4", "C0012_1", "C0012_1x.MOV", "C0012__.MOV",
                           "_1.MOV", "a.b_1.mov", "a_1.b.mov", "README_3", "C0012_3.MOV.part"}) {
    tmp.write(fmt::format("d/{}", name), "x");
  }
  // A folder counts by its name; the identical-file test that follows never passes it.
  tmp.write("d/C0012_4.MOV/inner", "x");
  const fs::path d = tmp / "d";
  DirListing listing;
  auto names = [&](std::string_view lower, bool has_ext) {
    std::vector<std::string> out;
    for (const auto& n : listing.numbered(d, lower, has_ext)) {
      out.push_back(fmt::format("{} {} {}", n.name, n.stem, n.number));
    }
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(names("c0012.mov", true), (V{"C0012_1.MOV C0012_1 1", "C0012_2.MOV C0012_2 2",
                                         "C0012_4.MOV C0012_4 4", "c0012_12.mov c0012_12 12"}));
  EXPECT_EQ(names("c0012.mp4", true), (V{"C0012_1.MP4 C0012_1 1"}));
  EXPECT_EQ(names("c0012", false), (V{"C0012_1 C0012_1 1"}));
  EXPECT_EQ(names("readme", false), (V{"README_3 README_3 3"}));
  EXPECT_EQ(names("a.b.mov", true), (V{"a.b_1.mov a.b_1 1"}));
  EXPECT_TRUE(names(".mov", true).empty());
  EXPECT_TRUE(names("c0012.mov", false).empty());
  EXPECT_TRUE(listing.numbered(tmp / "missing", "c0012.mov", true).empty());
}

TEST(DirListing, SameContentConfirmsByHashingAndSkipsClaimed) {
  test::TempDir tmp;
  const auto src = tmp.write("card/C0001.MOV", "the clip");
  set_mtime(src, kT);
  // Listing order is the system's; each entry differs in one respect only.
  const auto other = tmp.write("dest/OTHER.mov", "a fake!!");  // same size and time, other bytes
  set_mtime(other, kT);
  const auto late = tmp.write("dest/LATE.MOV", "the clip");  // 3 s later
  set_mtime(late, kT + 3);
  const auto good = tmp.write("dest/KEEP.MOV", "the clip");
  set_mtime(good, kT + 1);
  const auto ext = tmp.write("dest/KEEP.MP4", "the clip");
  set_mtime(ext, kT);
  const fs::path root = tmp / "dest";
  const SourceFile f = source(src, 8);

  DirListing listing;
  ContentCheck check;
  std::unordered_set<std::string> claimed;
  EXPECT_EQ(listing.same_content(root, root, f, claimed, check), "KEEP.MOV");
  claimed.insert(path_key(root / "keep.mov"));
  EXPECT_EQ(listing.same_content(root, root, f, claimed, check), std::nullopt);
}

// The history lists of a destination root, written as the paper trail writes them.
void write_list(const test::TempDir& tmp, std::string_view name,
                const std::vector<std::tuple<std::string, uint64_t, std::string>>& entries) {
  std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\">\n  <hashes>\n";
  for (const auto& [path, size, hash] : entries) {
    doc += fmt::format(
        "    <hash>\n      <path size=\"{}\" "
        "lastmodificationdate=\"2024-05-17T10:00:00+02:00\">{}</path>\n"
        "      <xxh64 action=\"original\" hashdate=\"2024-05-17T10:00:00.000000+02:00\">{}"
        "</xxh64>\n    </hash>\n",
        size, path, hash);
  }
  doc += "  </hashes>\n</hashlist>\n";
  tmp.write(fmt::format("dest/ascmhl/{}", name), doc);
}

std::string hex(std::string_view bytes) {
  return fmt::format("{:016x}", XXH64(bytes.data(), bytes.size(), 0));
}

TEST(ContentCheck, ReadsTheHistoryInSequenceOrder) {
  test::TempDir tmp;
  write_list(tmp, "9999_dest_2024-05-17_080000Z.mhl",
             {{"Clips/A &amp; B.MOV", 5, hex("old")}, {"Clips/C.MOV", 7, hex("c")}});
  write_list(tmp, "12345_dest_2024-05-18_080000Z.mhl", {{"Clips/A &amp; B.MOV", 6, hex("new")}});
  write_list(tmp, "0001_dest_2024-05-16_080000Z.mhl", {{"Clips/C.MOV", 9, hex("first")}});
  tmp.write("dest/ascmhl/0002_dest_broken.mhl", "<hashlist><hashes><hash>");
  tmp.write("dest/ascmhl/ascmhl_chain.xml", "<ascmhldirectory/>");

  auto h = read_history(tmp / "dest");
  EXPECT_EQ(h.size(), 2u);
  EXPECT_EQ(h["Clips/A & B.MOV"], (Recorded{6, XXH64("new", 3, 0)}));
  EXPECT_EQ(h["Clips/C.MOV"], (Recorded{7, XXH64("c", 1, 0)}));
  EXPECT_TRUE(read_history(tmp / "nowhere").empty());
}

TEST(ContentCheck, HistoryDecidesElseTheFileIsHashed) {
  test::TempDir tmp;
  const fs::path root = tmp / "dest";
  const auto src = tmp.write("card/A.MOV", "source bytes");
  const SourceFile f = source(src, 12);
  // The copy on the destination was altered after the history recorded it: the history, which
  // holds the source's hash for this path and size, still confirms it (the entry is not read).
  const auto recorded = tmp.write("dest/Day1/A.MOV", "altered!!!!!");
  // No history for this one: hashing decides.
  const auto same = tmp.write("dest/Day1/B.MOV", "source bytes");
  const auto differs = tmp.write("dest/Day1/C.MOV", "other  bytes");
  // A record of another size does not describe this file: hashing decides.
  const auto resized = tmp.write("dest/Day1/D.MOV", "other  bytes");
  // A failed record is no record.
  const auto failed = tmp.write("dest/Day1/E.MOV", "source bytes");
  write_list(tmp, "0001_dest_x.mhl",
             {{"Day1/A.MOV", 12, hex("source bytes")}, {"Day1/D.MOV", 99, hex("source bytes")}});
  tmp.write("dest/ascmhl/0002_dest_y.mhl",
            fmt::format("<hashlist><hashes><hash><path size=\"12\">Day1/E.MOV</path>"
                        "<xxh64 action=\"failed\">{}</xxh64></hash></hashes></hashlist>",
                        hex("nope")));

  ContentCheck check;
  EXPECT_TRUE(check.confirms(root, recorded, 12, f));
  EXPECT_TRUE(check.confirms(root, same, 12, f));
  EXPECT_FALSE(check.confirms(root, differs, 12, f));
  EXPECT_FALSE(check.confirms(root, resized, 12, f));
  EXPECT_TRUE(check.confirms(root, failed, 12, f));
  // A record whose hash differs from the source's refuses even an entry that hashes equal.
  write_list(tmp, "0003_dest_z.mhl", {{"Day1/B.MOV", 12, hex("something else")}});
  ContentCheck fresh;
  EXPECT_FALSE(fresh.confirms(root, same, 12, f));
  // An unreadable source confirms nothing.
  EXPECT_FALSE(fresh.confirms(root, same, 12, source(tmp / "card/GONE.MOV", 12)));
}

}  // namespace
}  // namespace korvel::ingest::plan
