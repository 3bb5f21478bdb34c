// read_clock against the real ExifTool, on files whose tags ExifTool wrote at test time.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/ingest/clock/facts.hpp"
#include "engine/metadata/exiftool.hpp"
#include "support/clock_fixtures.hpp"
#include "support/metadata_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace korvel::ingest {
namespace {

using test::at;
using test::zone;

// Appends the value big-endian, as both QuickTime atoms and the "MM" TIFF headers below need. The
// shift is a signed int so that the loop can end at -8; an unsigned one would wrap and never go
// below zero.
void put32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += char((v >> shift) & 0xff);
}
void put16(std::string& s, uint16_t v) {
  s += char(v >> 8);
  s += char(v & 0xff);
}
// The size field counts its own four bytes and the four of the type, so the 100-byte mvhd payload
// gives 108. The type must be exactly four characters, as nothing here pads or checks it.
std::string atom(const char* type, const std::string& payload) {
  std::string s;
  put32(s, uint32_t(8 + payload.size()));
  return s + type + payload;
}

// A QuickTime movie with only a movie header, created 2024-05-01 10:00:00 UTC.
void write_movie(const std::filesystem::path& path) {
  std::string mvhd(4, '\0');               // version 0, flags
  // The sum is 3797402400, which fits an unsigned 32-bit field but not a signed one, hence the u
  // suffixes.
  put32(mvhd, 1714557600u + 2082844800u);  // creation time, seconds since 1904
  put32(mvhd, 1714557600u + 2082844800u);  // modification time
  put32(mvhd, 1000);                       // time scale
  put32(mvhd, 5000);                       // duration
  put32(mvhd, 0x10000);                    // rate 1.0
  put16(mvhd, 0x100);                      // volume 1.0
  mvhd += std::string(10, '\0');
  for (uint32_t m : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) put32(mvhd, m);
  mvhd += std::string(24, '\0');
  put32(mvhd, 2);  // next track id
  std::ofstream(path, std::ios::binary)
      << atom("ftyp", std::string("qt  \0\0\0\0qt  ", 12)) << atom("moov", atom("mvhd", mvhd));
}

// Builds one 12-byte TIFF directory entry. The value must already be four bytes long: either the
// data itself, when it fits, or the offset of the data. A different length would shift everything
// after it.
std::string ifd_entry(uint16_t tag, uint16_t type, uint32_t count, const std::string& value) {
  std::string s;
  put16(s, tag);
  put16(s, type);
  put32(s, count);
  return s + value;
}
std::string be32(uint32_t v) {
  std::string s;
  put32(s, v);
  return s;
}

// A JPEG whose EXIF block holds the make NIKON CORPORATION and a Nikon maker note with an empty
// world-time record, so that ExifTool can write the Nikon zone and summer-time tags into it.
void write_nikon_jpeg(const std::filesystem::path& path) {
  test::write_tiny_jpeg(path);
  // The maker note carries its own TIFF header, so its directory offset of 8 counts from the inner
  // "MM", not from the outer one. Explicit lengths keep the embedded zero bytes, which would
  // otherwise end the string.
  std::string note = std::string("Nikon\0\x02\x10\0\0", 10) + std::string("MM\0*\0\0\0\x08", 8);
  put16(note, 1);
  note += ifd_entry(0x0024, 7, 4, std::string(4, '\0')) + std::string(4, '\0');
  const std::string make("NIKON CORPORATION\0", 18);
  std::string tiff("MM\0*\0\0\0\x08", 8);
  put16(tiff, 2);
  // Offsets count from the start of tiff. The 8-byte header, the entry count (2), two entries (24)
  // and the next-directory link (4) end at 38, where make goes. Changing the number of entries or
  // the length of make means recomputing 38, 56 and 74.
  tiff += ifd_entry(0x010f, 2, uint32_t(make.size()), be32(38));
  // The make takes 18 bytes, so the EXIF directory begins at 38 + 18 = 56.
  tiff += ifd_entry(0x8769, 4, 1, be32(56)) + std::string(4, '\0');
  tiff += make;
  put16(tiff, 1);
  // This directory has one entry and takes 2 + 12 + 4 = 18 bytes, so the note begins at 56 + 18 =
  // 74.
  tiff += ifd_entry(0x927c, 7, uint32_t(note.size()), be32(74)) + std::string(4, '\0');
  tiff += note;
  const std::string app1 = std::string("Exif\0\0", 6) + tiff;
  std::string segment("\xff\xe1", 2);
  // A JPEG segment length includes its own two bytes but not the marker.
  put16(segment, uint16_t(app1.size() + 2));
  segment += app1;
  std::string jpeg = test::read_file(path);
  // Offset 2 is just after the start-of-image marker, which has to stay first in the file.
  jpeg.insert(2, segment);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << jpeg;
}

// Needs a path with an extension: substr(1) drops the dot and throws on an empty string. The file
// itself is not touched, so it may be absent.
camera::SourceFile source(const std::filesystem::path& path, MediaKind kind) {
  camera::SourceFile f;
  f.path = path;
  f.stem = path.stem().string();
  f.ext = path.extension().string().substr(1);
  f.kind = kind;
  return f;
}

class ReadClockWithExifTool : public ::testing::Test {
 protected:
  void SetUp() override {
    KORVEL_REQUIRE_EXIFTOOL();
    // A failed assertion here ends SetUp, and GoogleTest then skips the test body, so tests can
    // use pool without checking it.
    auto p = metadata::ExifTool::start(metadata::ExifCmd{"exiftool", {}});
    ASSERT_TRUE(p) << p.error().text();
    pool = *p;
  }
  // A failed assertion returns only from this helper; the calling test carries on.
  void write(const std::filesystem::path& file, std::vector<metadata::TagWrite> tags) {
    auto w = pool->write(file, tags, false);
    ASSERT_TRUE(w) << w.error().text();
  }

  test::TempDir dir;
  // Declared after dir, so this reference is released before the directory object is destroyed.
  std::shared_ptr<metadata::ExifTool> pool;
};

TEST_F(ReadClockWithExifTool, PhotosVideosAndNikonSummerTime) {
  const auto photo = dir / "DSCF0001.JPG";
  test::write_tiny_jpeg(photo);
  write(photo, {{"EXIF:Make", "FUJIFILM"},
                {"EXIF:Model", "X-T5"},
                {"EXIF:DateTimeOriginal", "2024:05:01 10:00:00"},
                {"EXIF:OffsetTimeOriginal", "+02:00"},
                {"EXIF:SerialNumber", "5CA01234"}});

  const auto nikon = dir / "DSC_0001.JPG";
  write_nikon_jpeg(nikon);
  // The make is already in the file from write_nikon_jpeg, so only the model is added beside the
  // date and zone tags.
  write(nikon, {{"EXIF:Model", "NIKON D610"},
                {"EXIF:DateTimeOriginal", "2024:07:01 10:00:00"},
                {"Nikon:TimeZone", "+01:00"},
                {"Nikon:DaylightSavings", "Yes"}});

  const auto movie = dir / "C0001.MOV";
  write_movie(movie);
  const auto gopro = dir / "GX010001.MP4";
  write_movie(gopro);
  write(gopro, {{"UserData:Model", "HERO11 Black"}});

  auto sidecar = source(dir / "C0001M01.XML", MediaKind::Video);
  sidecar.sidecar = true;
  // Neither this path nor the sidecar's is created on disk. They sit among real files in the call,
  // so the test also shows that they don't keep the others from being read.
  const auto missing = source(dir / "GONE.JPG", MediaKind::Jpeg);

  const ClockFacts facts = read_clock(
      pool,
      {source(photo, MediaKind::Jpeg), source(nikon, MediaKind::Jpeg),
       source(movie, MediaKind::Video), sidecar, source(gopro, MediaKind::Video), missing},
      zone("Europe/Berlin"));
  EXPECT_FALSE(facts.contains(sidecar.path));
  EXPECT_FALSE(facts.contains(missing.path));

  ASSERT_TRUE(facts.contains(photo));
  const ClockInfo& p = facts.at(photo);
  EXPECT_EQ(p.model, "X-T5");
  EXPECT_EQ(p.serial, "5CA01234");
  // Zones are in minutes east of UTC: +02:00 is 2 * 60.
  EXPECT_EQ(p.zone, 120);
  // The captured time stays the camera's wall-clock reading; the zone is reported beside it and
  // not applied.
  EXPECT_EQ(p.captured, at(2024, 5, 1, 10));

  ASSERT_TRUE(facts.contains(nikon));
  const ClockInfo& n = facts.at(nikon);
  EXPECT_EQ(n.model, "NIKON D610");
  EXPECT_EQ(n.zone, 120);  // +01:00 with summer time on
  EXPECT_EQ(n.captured, at(2024, 7, 1, 10));

  // A QuickTime CreateDate is UTC: 10:00 UTC is 12:00 in Berlin in May. A GoPro's is local.
  ASSERT_TRUE(facts.contains(movie));
  EXPECT_EQ(facts.at(movie).captured, at(2024, 5, 1, 12));
  EXPECT_EQ(facts.at(movie).model, std::nullopt);
  ASSERT_TRUE(facts.contains(gopro));
  EXPECT_EQ(facts.at(gopro).model, "HERO11 Black");
  // Both movies hold the same header bytes, so the model tag alone accounts for 10:00 here against
  // 12:00 above.
  EXPECT_EQ(facts.at(gopro).captured, at(2024, 5, 1, 10));

  // The same files under New York time.
  const ClockFacts ny =
      read_clock(pool, {source(movie, MediaKind::Video)}, zone("America/New_York"));
  // New York is four hours behind UTC in May, so 10:00 UTC becomes 06:00.
  EXPECT_EQ(ny.at(movie).captured, at(2024, 5, 1, 6));
}

TEST_F(ReadClockWithExifTool, AClipsTimecodeTrackGivesItsTimecode) {
  if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) {
    const char* ci = std::getenv("CI");
    // FAIL returns from the test, so a CI run without ffmpeg can't end up as a skip.
    if (ci && std::string(ci) == "true") FAIL() << "ffmpeg is required in CI";
    GTEST_SKIP() << "ffmpeg not available";
  }
  const auto clip = dir / "A001C001.MOV";
  const std::string cmd =
      "ffmpeg -v error -y -f lavfi -i color=c=black:s=64x36:r=25 -t 1 "
      "-timecode 01:02:03:04 -c:v mpeg4 '" +
      clip.string() + "'";
  // The clip has 25 frames a second, so the last field of the timecode, 04, is a frame number
  // below 25.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const ClockFacts facts = read_clock(pool, {source(clip, MediaKind::Video)}, zone("UTC"));
  ASSERT_TRUE(facts.contains(clip));
  EXPECT_EQ(facts.at(clip).timecode, "01:02:03:04");
}

// A plain TEST without the fixture, so it runs even where ExifTool is not installed. The null pool
// must give an empty result, and the path need not exist.
TEST(ReadClockWithoutExifTool, NoPoolGivesNoFacts) {
  EXPECT_TRUE(read_clock(std::shared_ptr<metadata::ExifTool>(),
                         {source("/card/C0001.MOV", MediaKind::Video)})
                  .empty());
}

}  // namespace
}  // namespace korvel::ingest
