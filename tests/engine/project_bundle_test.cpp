/*
 * Groups lists of paths into bundles and checks their order, fields, sidecars and slate values.
 * The paths are made up and no file is created for them, so the expected results follow from names
 * and sizes alone. Most tests go through group() first and then inspect the bundles or change them
 * in place; the rest call the name and track parsers directly.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/project/bundle.hpp"

namespace korvel::project {
namespace {

std::vector<AcceptedFile> in(const std::vector<std::string>& names, const fs::path& dir = "/f") {
  std::vector<AcceptedFile> out;
  for (const auto& n : names) out.push_back({dir / n, 10});
  return out;
}

// Keeps the bundle's own file order, so the comparisons also check which file comes first.
std::vector<std::string> names_of(const Bundle& b) {
  std::vector<std::string> out;
  for (const auto& f : b.files) out.push_back(f.filename().string());
  return out;
}

using Groups = std::vector<std::vector<std::string>>;

Groups groups_of(const std::vector<std::string>& names) {
  Groups out;
  for (const auto& b : group(in(names))) out.push_back(names_of(b));
  return out;
}

// Inputs are often listed out of order to show that the result doesn't depend on it: the raw file
// precedes its JPEG. GX010123 and GX020123 join as chapters, but GH010123 stays apart. Numbered
// clips join only in the dated form. Group names match without regard to case, yet the track
// suffix does not: "_tR1" forms its own group. Companions with no clip to join produce no bundle.
TEST(ProjectGroup, Table) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    Groups want;
  };
  const Case cases[] = {
      {"raw and jpeg", {"DSC01234.JPG", "DSC01234.ARW"}, {{"DSC01234.ARW", "DSC01234.JPG"}}},
      {"sony clip with xml", {"C0001M01.XML", "C0001.MP4"}, {{"C0001.MP4", "C0001M01.XML"}}},
      {"photo before video", {"C0001.MP4", "C0001.ARW"}, {{"C0001.ARW"}, {"C0001.MP4"}}},
      {"gopro chapters",
       {"GX020123.MP4", "GH010123.MP4", "GX010123.MP4"},
       {{"GH010123.MP4"}, {"GX010123.MP4", "GX020123.MP4"}}},
      {"dated z cam chapters",
       {"A001_C001_20230101123456_0002.MOV", "A001_C001_20230101123456_0001.MOV"},
       {{"A001_C001_20230101123456_0001.MOV", "A001_C001_20230101123456_0002.MOV"}}},
      {"undated chapters stay apart",
       {"CLIP_0001.MOV", "CLIP_0002.MOV"},
       {{"CLIP_0001.MOV"}, {"CLIP_0002.MOV"}}},
      {"f6 tracks",
       {"221231_001_TrLR.WAV", "221231_001_Tr2.WAV", "221231_001.WAV", "221231_001_Tr1.WAV",
        "221231_001_tR1.WAV"},
       {{"221231_001.WAV", "221231_001_Tr1.WAV", "221231_001_Tr2.WAV", "221231_001_TrLR.WAV"},
        {"221231_001_tR1.WAV"}}},
      {"lone companions", {"C0002M01.XML", "CLIP.AMF"}, {}},
      {"amf joins its clip", {"A.AMF", "A.MOV"}, {{"A.MOV", "A.AMF"}}},
      {"case of the group name", {"ab.mov", "AB.MOV"}, {{"AB.MOV", "ab.mov"}}},
      {"empty", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(groups_of(c.files), c.want) << c.what;
}

TEST(ProjectGroup, BundleFields) {
  auto files = in({"DSC01234.JPG", "DSC01234.ARW"});
  // Unequal sizes show that the bundle adds up its files: 3 + 40 = 43.
  files[0].size = 3;
  files[1].size = 40;
  auto b = group(files);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].stem, "DSC01234");
  EXPECT_EQ(b[0].folder, fs::path("/f"));
  EXPECT_EQ(b[0].xmp, fs::path("/f/DSC01234.xmp"));
  EXPECT_EQ(b[0].size, 43u);
  EXPECT_EQ(b[0].kind, MediaKind::Raw);
  EXPECT_EQ(b[0].badge(), "ARW+JPG");
  EXPECT_EQ(b[0].exif.frame_number, 1234u);
  EXPECT_EQ(b[0].primary_name(), "DSC01234.ARW");
  EXPECT_EQ(b[0].orientation, 1);
  EXPECT_FALSE(b[0].captured);

  auto clip = group(in({"C0001.MP4", "C0001M01.XML"}));
  ASSERT_EQ(clip.size(), 1u);
  // The companion is missing from the badge but still listed by exts().
  EXPECT_EQ(clip[0].badge(), "MP4");
  EXPECT_EQ(clip[0].exts(), (std::vector<std::string>{"MP4", "XML"}));

  auto gopro = group(in({"GX020123.MP4", "GX010123.MP4"}));
  ASSERT_EQ(gopro.size(), 1u);
  // The stem comes from the first chapter, not from the first file given, and the badge shows the
  // shared extension once.
  EXPECT_EQ(gopro[0].stem, "GX010123");
  EXPECT_EQ(gopro[0].badge(), "MP4");

  // Folders are keys of their own, in component order.
  auto two = group({{"/b/X.MOV", 1}, {"/a/X.MOV", 1}, {"/a/b/X.MOV", 1}});
  ASSERT_EQ(two.size(), 3u);
  EXPECT_EQ(two[0].folder, fs::path("/a"));
  EXPECT_EQ(two[1].folder, fs::path("/a/b"));
  EXPECT_EQ(two[2].folder, fs::path("/b"));
}

// An XML file counts only with the "M01" style ending, so NOTES.XML is refused. "/f/.amf" is
// refused too: a leading dot belongs to the stem, which leaves no extension. For "M01.XML" nothing
// remains once the ending is removed, hence the empty group name.
TEST(ProjectGroup, Companions) {
  EXPECT_TRUE(is_companion("/f/C0001M01.XML"));
  EXPECT_TRUE(is_companion("/f/c0001m01.xml"));
  EXPECT_TRUE(is_companion("/f/clip.Sidecar"));
  EXPECT_TRUE(is_companion("/f/clip.amf"));
  EXPECT_FALSE(is_companion("/f/NOTES.XML"));
  EXPECT_FALSE(is_companion("/f/.amf"));
  EXPECT_FALSE(is_companion("/f/clip.a\xffmf"));
  EXPECT_FALSE(is_companion("/f/C0001.MP4"));
  EXPECT_EQ(group_name("/f/M01.XML"), "");
}

// Only the digits at the very end count, so "C0001_01" gives 1. A number too large for 32 bits
// gives no value instead of a wrapped one.
TEST(ProjectGroup, FrameNumbers) {
  const std::pair<const char*, std::optional<uint32_t>> cases[] = {
      {"DSC01234", 1234},          {"C0001_01", 1},          {"IMG_1234", 1234},
      {"A001_C002_123", 123},      {"CLIP_A", std::nullopt}, {"12345678901", std::nullopt},
      {"4294967295", 4294967295u}, {"ABC_", std::nullopt},   {"_12", 12},
      {"", std::nullopt},
  };
  for (const auto& [stem, want] : cases) EXPECT_EQ(frame_number(stem), want) << stem;
}

TEST(ProjectSidecars, Matching) {
  auto b = group(in({"C0001.MP4", "C0001.ARW", "DSC1.JPG"}));
  // Stems are compared without regard to case, and one sidecar can serve several bundles. DSC1 has
  // no match and keeps its default path.
  match_sidecars(b, {"/f/c0001.XMP", "/f/other.xmp"});
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].xmp, fs::path("/f/c0001.XMP"));  // the photo
  EXPECT_EQ(b[1].xmp, fs::path("/f/c0001.XMP"));  // the clip of the same stem
  EXPECT_EQ(b[2].xmp, fs::path("/f/DSC1.xmp"));
  // Of two sidecars whose stems differ only in case the later one wins.
  match_sidecars(b, {"/f/C0001.xmp", "/f/c0001.xmp"});
  EXPECT_EQ(b[0].xmp, fs::path("/f/c0001.xmp"));
}

// Names are ordered by track number, not as text, so 2 comes before 10. In the mixed input only
// tracks 3 and 4 count: a blank before "=", a capital Z, a letter or a minus sign rules a line
// out. An empty name is kept as an entry.
TEST(ProjectF6, TrackNames) {
  EXPECT_EQ(f6_track_names("zTRK2=Boom\r\nzTRK1=Lav\n"), (std::vector<std::string>{"Lav", "Boom"}));
  EXPECT_EQ(f6_track_names("zTRK10=Mix\nzTRK2=Boom"), (std::vector<std::string>{"Boom", "Mix"}));
  EXPECT_EQ(f6_track_names("zTRK1 =A\nZTRK2=B\nzTRK3=\n  zTRK+4= D \nzTRKx=E\nzTRK-1=F"),
            (std::vector<std::string>{"", "D"}));
  EXPECT_TRUE(f6_track_names("").empty());
}

TEST(ProjectBundle, SlateAndDefaults) {
  Bundle b = group(in({"A.MOV"}))[0];
  // The good take has three states: "TRUE" in any case and with blanks around it is true, other
  // text such as "yes" is false, and empty text leaves it unset. Blank scene text also counts as
  // unset.
  b.set_slate({{"good_take", "  TRUE "}, {"slate_scene", " 12A "}, {"slate_take", "3"}});
  EXPECT_EQ(b.slate.good_take, true);
  EXPECT_EQ(b.slate.scene, "12A");
  EXPECT_EQ(b.take(), "3");
  b.set_slate({{"good_take", "yes"}, {"slate_scene", "   "}, {"other", "x"}});
  EXPECT_EQ(b.slate.good_take, false);
  EXPECT_FALSE(b.slate.scene);
  b.set_slate({{"good_take", ""}, {"slate_take", ""}});
  EXPECT_FALSE(b.slate.good_take);
  EXPECT_FALSE(b.take());
  // With no take on the slate, the one from the media is used.
  b.media.take = "7";
  EXPECT_EQ(b.take(), "7");

  // The circled mark alone yields "True" here, since the slate's good take is unset. A blank media
  // scene is left out, and the slate's scene does not replace it.
  b.circled = true;
  b.media.scene = "  ";
  b.media.production = " Film ";
  b.media.reel = "A001";
  b.slate.scene = "ignored";
  const std::map<std::string, std::string> want = {
      {"good_take", "True"}, {"production", "Film"}, {"reel", "A001"}, {"slate_take", "7"}};
  EXPECT_EQ(b.production_defaults(), want);
}

}  // namespace
}  // namespace korvel::project
