/*
 * Builds small camera cards in temporary folders and checks which layout detect() names for them,
 * which folders that layout carries, and when has_atomos_tag() finds its tag in a QuickTime file.
 * The table tests make a new TempDir for each row, so no row sees another's files. The movies are
 * put together byte by byte from nested boxes, which lets a row give a box a wrong or extreme
 * size. The last test has ffmpeg write a real movie, as a check that does not rest on those
 * hand-made boxes.
 */
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/camera/layout.hpp"
#include "engine/camera/sony.hpp"
#include "support/camera_fixture.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace korvel::camera {
namespace {

namespace fs = std::filesystem;
using test::box;
using test::box64;
using test::mkdir;
using test::TempDir;
using test::touch;

const std::string kFtyp = box("ftyp", "qt  \0\0\0\0qt  ");

// The moov box comes last, so a search has to step over ftyp, wide and mdat by their sizes before
// it gets to the children given here.
std::string movie(std::string_view moov_children) {
  return kFtyp + box("wide", "") + box("mdat", std::string(64, '\0')) + box("moov", moov_children);
}
// A child of moov with nothing but zeros in it; put before udta or meta, it makes the walk pass an
// untagged box first.
std::string mvhd() {
  return box("mvhd", std::string(100, '\0'));
}

// A name passes with three digits and then five characters from A-Z, 0-9 and underscore. 1000ABCD
// passes as 100 plus 0ABCD, while 100MSDC is one character short and 100GOPRO1 one too long.
TEST(CameraDcfFolder, Names) {
  for (const char* n : {"100MSDCF", "101GOPRO", "000_TEST", "1000ABCD", "999_____"})
    EXPECT_TRUE(sony::is_dcf_folder(n)) << n;
  for (const char* n : {"100msdcf", "100GOPRO1", "10AMSDCF", "100MSDC", "", "100MS-CF"})
    EXPECT_FALSE(sony::is_dcf_folder(n)) << n;
}

struct LayoutCase {
  const char* what;
  std::function<void(const fs::path&)> build;
  // Empty when detect() should find no layout at all.
  std::optional<std::string> layout;
};

// A card can fit more than one layout, so the rows also fix which one wins: 100GOPRO is a valid
// DCF name too, yet the answer is GoPro.
TEST(CameraDetect, LayoutsInOrder) {
  const auto none = std::nullopt;
  const LayoutCase cases[] = {
      {"sony clip only", [](auto& r) { mkdir(r, "PRIVATE/M4ROOT/CLIP"); }, "Sony"},
      {"sony avf + dcim photos",
       [](auto& r) {
         mkdir(r, "AVF_INFO");
         mkdir(r, "DCIM/100MSDCF");
       },
       "Sony"},
      {"sony marker without media folders falls to dcf",
       [](auto& r) {
         // M4ROOT has no CLIP folder and misc is not a DCF name, so the Sony marker has no media
         // to go with it and the bare DCIM decides.
         mkdir(r, "PRIVATE/M4ROOT");
         mkdir(r, "DCIM/misc");
       },
       "Dcf"},
      {"sony marker only, nothing else", [](auto& r) { mkdir(r, "PRIVATE/M4ROOT"); }, none},
      {"gopro by folder", [](auto& r) { mkdir(r, "DCIM/100GOPRO"); }, "GoPro"},
      {"gopro lower case is not dcf", [](auto& r) { mkdir(r, "DCIM/100gopro"); }, "Dcf"},
      {"gopro by version.txt",
       [](auto& r) {
         mkdir(r, "DCIM");
         touch(r, "MISC/version.txt");
       },
       "GoPro"},
      {"version.txt without dcim", [](auto& r) { touch(r, "MISC/version.txt"); }, none},
      {"version.txt as a folder",
       [](auto& r) {
         // A folder called version.txt must not count as the GoPro file, which leaves just DCIM.
         mkdir(r, "DCIM");
         mkdir(r, "MISC/version.txt");
       },
       "Dcf"},
      {"canon", [](auto& r) { mkdir(r, "DCIM/100CANON"); }, "Dcf"},
      {"zcam by looks",
       [](auto& r) {
         mkdir(r, "DCIM/A001");
         mkdir(r, "MISC/looks");
       },
       "ZCam"},
      {"zcam by profile",
       [](auto& r) {
         mkdir(r, "DCIM");
         mkdir(r, "MISC/profile");
       },
       "ZCam"},
      {"zcam by proxy", [](auto& r) { mkdir(r, "DCIM/A001/proxy"); }, "ZCam"},
      {"hidden reel with proxy is no reel", [](auto& r) { mkdir(r, "DCIM/.Trash/proxy"); }, "Dcf"},
      {"zoom f6", [](auto& r) { mkdir(r, "F6_SETTINGS"); }, "ZoomF6"},
      {"f6_settings file", [](auto& r) { touch(r, "F6_SETTINGS"); }, none},
      {"braw", [](auto& r) { touch(r, "A001.BRAW"); }, "BlackmagicRaw"},
      {"braw with a folder",
       [](auto& r) {
         // One ordinary folder in the root is enough to rule out the loose-file layouts.
         touch(r, "A001.BRAW");
         mkdir(r, "Clips");
       },
       none},
      {"braw with skipped folders",
       [](auto& r) {
         // The recycle bin and dot folders are passed over, so unlike Clips above they do not
         // spoil the match. The lower-case extension counts as well.
         touch(r, "A001.braw");
         mkdir(r, "$RECYCLE.BIN");
         mkdir(r, ".Trashes");
       },
       "BlackmagicRaw"},
      {"wav alone", [](auto& r) { touch(r, "240101_0001.WAV"); }, "LooseMedia"},
      {"rode",
       [](auto& r) {
         touch(r, "240101_0001.WAV");
         touch(r, "REC.egg");
       },
       "Rode"},
      {"rode beside a lower-case f6_settings folder",
       [](auto& r) {
         // In lower case this folder is no ZoomF6 marker, but it does not block the match either;
         // f6_settings_old in the next row does.
         touch(r, "a.wav");
         touch(r, "b.EGG");
         mkdir(r, "f6_settings");
       },
       "Rode"},
      {"media beside another folder",
       [](auto& r) {
         touch(r, "a.wav");
         mkdir(r, "f6_settings_old");
       },
       none},
      {"jpeg only", [](auto& r) { touch(r, "a.jpg"); }, none},
      {"empty", [](auto&) {}, none},
      {"links neither count nor end the probe",
       [](auto& r) {
         // If links counted, link.braw would bring in a second kind of media and rootlink an
         // ordinary folder, which would give no layout.
         touch(r, "real.mp4");
         fs::create_symlink(r / "real.mp4", r / "link.braw");
         fs::create_directory_symlink("/", r / "rootlink");
       },
       "LooseMedia"},
      {"atomos udta",
       [](auto& r) { touch(r, "CLIP.MOV", movie(mvhd() + box("udta", "\xa9mak Atomos"))); },
       "Atomos"},
      {"atomos meta only",
       [](auto& r) {
         // A udta without the tag does not end the search; the meta box after it is still read.
         touch(r, "CLIP.MOV",
               movie(mvhd() + box("udta", "other") + box("meta", "hdlr mdta Atomos")));
       },
       "Atomos"},
      {"mov without tag", [](auto& r) { touch(r, "CLIP.mov", movie(mvhd())); }, "LooseMedia"},
      {"short mov", [](auto& r) { touch(r, "CLIP.MOV", "moov"); }, "LooseMedia"},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    c.build(tmp.path());
    auto got = detect(tmp.path());
    // The name is copied into an optional string so that "no layout" compares like any other
    // result, and what tells which row failed.
    EXPECT_EQ(got ? std::optional<std::string>(std::string(got->name())) : std::nullopt, c.layout)
        << c.what;
  }
}

// The folders are made out of order and next to ones that don't belong, so the exact comparisons
// check both sorting and filtering.
TEST(CameraDetect, FoldersCarried) {
  TempDir tmp;
  const fs::path r = tmp.path();
  mkdir(r, "PRIVATE/SONY");
  mkdir(r, "PRIVATE/AVCHD/BDMV/STREAM");
  mkdir(r, "PRIVATE/M4ROOT/CLIP");
  mkdir(r, "DCIM/101MSDCF");
  mkdir(r, "DCIM/100MSDCF");
  mkdir(r, "DCIM/junk");
  auto sony = detect(r);
  // This has to be an ASSERT: the next statement dereferences the result, and std::get throws if
  // another layout is held.
  ASSERT_TRUE(sony && sony->is<CardLayout::Sony>());
  // The DCIM folders come back sorted and without junk. The clip folders keep a fixed order
  // instead, with M4ROOT ahead of AVCHD although it sorts after it.
  EXPECT_EQ(std::get<CardLayout::Sony>(sony->value),
            (CardLayout::Sony{{r / "DCIM/100MSDCF", r / "DCIM/101MSDCF"},
                              {r / "PRIVATE/M4ROOT/CLIP", r / "PRIVATE/AVCHD/BDMV/STREAM"}}));

  TempDir g;
  mkdir(g.path(), "DCIM/101GOPRO");
  mkdir(g.path(), "DCIM/100GOPRO");
  // Once the card is known as GoPro, a folder with another DCF name is carried too; odd is
  // dropped.
  mkdir(g.path(), "DCIM/100MEDIA");
  mkdir(g.path(), "DCIM/odd");
  auto gopro = detect(g.path());
  ASSERT_TRUE(gopro && gopro->is<CardLayout::GoPro>());
  EXPECT_EQ(std::get<CardLayout::GoPro>(gopro->value).folders,
            (std::vector<fs::path>{g / "DCIM/100GOPRO", g / "DCIM/100MEDIA", g / "DCIM/101GOPRO"}));

  TempDir z;
  // A002 has no proxy folder but is still a reel, since the one in A001 settles the layout for the
  // card. The hidden folder is left out.
  mkdir(z.path(), "DCIM/A002");
  mkdir(z.path(), "DCIM/A001/proxy");
  mkdir(z.path(), "DCIM/.Trash");
  auto zcam = detect(z.path());
  ASSERT_TRUE(zcam && zcam->is<CardLayout::ZCam>());
  EXPECT_EQ(std::get<CardLayout::ZCam>(zcam->value).reels,
            (std::vector<fs::path>{z / "DCIM/A001", z / "DCIM/A002"}));
}

TEST(CameraAtomosTag, BoxWalk) {
  const std::string tagged = box("udta", "Atomos");
  // The tag takes the last 6 bytes, so the payload is exactly 262,144 bytes and the search has to
  // reach its very end. The next one is a single byte longer and is skipped whole.
  const std::string big_udta_in = box("udta", std::string(262'144 - 6, 'x') + "Atomos");
  const std::string big_udta_out = box("udta", std::string(262'145 - 6, 'x') + "Atomos");
  struct Case {
    const char* what;
    std::string bytes;
    bool want;
  };
  // Sizes are big-endian and include the header: 0 means up to the end of the file, 1 means a
  // 64-bit size follows, and 4 is less than the 8-byte header. In "udta past moov end" the size is
  // 256 while moov holds 14 bytes; the 300 zeros keep the box inside the file, so just the
  // parent's limit can reject it.
  const Case cases[] = {
      {"udta", movie(mvhd() + tagged), true},
      {"meta", movie(mvhd() + box("meta", "..Atomos..")), true},
      {"udta of 256 KiB is searched", movie(big_udta_in), true},
      {"udta of 256 KiB + 1 is not", movie(big_udta_out), false},
      {"too big udta, then meta", movie(big_udta_out + box("meta", "Atomos")), true},
      {"second udta is not looked at", movie(box("udta", "none") + tagged), false},
      {"tag outside moov", kFtyp + box("udta", "Atomos") + box("moov", mvhd()), false},
      {"tag split across boxes", movie(box("udta", "Ato") + box("free", "mos")), false},
      {"moov reaching the end (size 0)", kFtyp + std::string("\0\0\0\0moov", 8) + mvhd() + tagged,
       true},
      {"64-bit sizes", box64("mdat", "zz") + box64("moov", box64("udta", "Atomos")), true},
      {"64-bit size past the end",
       kFtyp + std::string("\0\0\0\1mdat\x7f\xff\xff\xff\xff\xff\xff\xff", 16) +
           box("moov", tagged),
       false},
      {"box smaller than its header", std::string("\0\0\0\4moov", 8) + tagged, false},
      {"truncated moov", movie(mvhd() + tagged).substr(0, movie(mvhd() + tagged).size() - 3),
       false},
      {"udta past moov end",
       kFtyp + box("moov", std::string("\0\0\1\0udtaAtomos", 14)) + std::string(300, '\0'), false},
      {"seven bytes", "\0\0\0\x08moo", false},
      {"empty", "", false},
      {"no moov", kFtyp + box("free", "Atomos"), false},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    EXPECT_EQ(has_atomos_tag(touch(tmp.path(), "c.mov", c.bytes)), c.want) << c.what;
  }
  TempDir tmp;
  // A path that can't be read as a file gives false, not an exception.
  EXPECT_FALSE(has_atomos_tag(tmp / "missing.mov"));
  EXPECT_FALSE(has_atomos_tag(tmp.path()));  // a folder
}

TEST(CameraAtomosTag, MovieWrittenByFfmpeg) {
  TempDir tmp;
  const fs::path out = tmp / "A001.MOV";
  // At the colour source's default 25 frames per second, 0.04 seconds is a single frame.
  const int rc = test::run_capture({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                    "color=c=black:s=16x16:d=0.04", "-c:v", "mpeg4", "-metadata",
                                    "make=Atomos", "-metadata", "model=NinjaV", "-y", out.string()})
                     .status;
  if (rc != 0) {
    // Without a working ffmpeg a developer's run skips this test, but with CI set to exactly
    // "true" it fails, so the check can't drop out there unnoticed.
    if (std::getenv("CI") && std::string_view(std::getenv("CI")) == "true")
      FAIL() << "ffmpeg missing";
    GTEST_SKIP() << "ffmpeg could not run (status " << rc << ")";
  }
  EXPECT_TRUE(has_atomos_tag(out));
  auto layout = detect(tmp.path());
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->name(), "Atomos");

  // The same movie without the metadata shows that the match comes from the make tag and not from
  // something ffmpeg writes into each file. It is created after detect() has run, so its folder
  // can't change that result.
  const fs::path plain = tmp / "plain" / "B001.MOV";
  fs::create_directories(plain.parent_path());
  ASSERT_EQ(
      test::run_capture({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                         "color=c=black:s=16x16:d=0.04", "-c:v", "mpeg4", "-y", plain.string()})
          .status,
      0);
  EXPECT_FALSE(has_atomos_tag(plain));
}

}  // namespace
}  // namespace korvel::camera
