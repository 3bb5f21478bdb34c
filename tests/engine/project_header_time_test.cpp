// Capture times read from the photos' own headers, checked against the real ExifTool through the
// open-project job: every header time the scan hands over is the capture time its metadata read
// then sets, over a corpus of every kind of file the tests make; files whose header cannot tell
// for certain get none.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/ingest/clock/time.hpp"
#include "engine/media/sort_cache.hpp"
#include "engine/project/header_time.hpp"
#include "engine/project/jobs.hpp"
#include "support/media_fixtures.hpp"
#include "support/metadata_fixtures.hpp"

namespace korvel::project {
namespace {

namespace fs = std::filesystem;
using ingest::clock::LocalTime;

class HeaderTime : public test::RealExifToolTest {
 protected:
  // Runs ExifTool's own command line on `path` (written in place).
  void tag(const fs::path& path, std::vector<std::string> args) {
    std::vector<std::string> argv{"exiftool", "-q", "-overwrite_original"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(path.string());
    ASSERT_TRUE(test::run_tool(argv)) << path;
  }
  void jpeg(const fs::path& path, std::vector<std::string> args) {
    test::write_tiny_jpeg(path, 24, 16);
    if (!args.empty()) tag(path, std::move(args));
  }
  // A TIFF picture by ImageMagick in the given byte order, under a raw file's name.
  void tiff(const fs::path& path, const char* endian, std::vector<std::string> args) {
    const fs::path made = path.parent_path() / (path.stem().string() + ".tif");
    ASSERT_TRUE(test::run_tool({"convert", "-size", "24x16", "xc:gray", "-endian", endian,
                                "-compress", "none", made.string()}));
    fs::rename(made, path);
    tag(path, std::move(args));
  }
};

const std::string kDate = "-DateTimeOriginal=2024:05:01 10:20:30";

// Each kind of file, made by the real tools: whether its header gives its capture time, and in
// every case that what it gives is what ExifTool's read sets.
TEST_F(HeaderTime, EveryHeaderTimeIsTheReadsCaptureTime) {
  KORVEL_REQUIRE_TOOLS("convert", "ffmpeg");
  const fs::path f = dir / "corpus";
  fs::create_directories(f);
  struct Case {
    std::string name;
    bool known;
  };
  std::vector<Case> cases;
  auto add = [&](std::string name, bool known) { cases.push_back({std::move(name), known}); };

  jpeg(f / "plain.JPG", {kDate});
  add("plain.JPG", true);
  jpeg(f / "subsec.JPG", {kDate, "-SubSecTimeOriginal=123", "-OffsetTimeOriginal=+02:00"});
  add("subsec.JPG", true);
  jpeg(f / "thumb.JPG", {});
  jpeg(f / "small.jpg", {});
  tag(f / "thumb.JPG",
      {kDate, "-Make=Canon", "-Orientation#=6", "-ThumbnailImage<=" + (f / "small.jpg").string()});
  fs::remove(f / "small.jpg");
  add("thumb.JPG", true);
  jpeg(f / "undated.JPG", {"-Make=Sony"});
  add("undated.JPG", false);
  jpeg(f / "bare.JPG", {});
  add("bare.JPG", false);
  jpeg(f / "xmponly.JPG", {"-XMP-exif:DateTimeOriginal=2023:01:02 08:00:00"});
  add("xmponly.JPG", false);
  jpeg(f / "both.JPG", {kDate, "-XMP-exif:DateTimeOriginal=2020:01:01 00:00:00"});
  add("both.JPG", false);
  tiff(f / "little.ARW", "LSB", {"-DateTimeOriginal=2023:12:31 23:59:59", "-Make=SONY"});
  add("little.ARW", true);
  tiff(f / "big.NEF", "MSB", {"-DateTimeOriginal=2022:02:03 04:05:06", "-Make=NIKON"});
  add("big.NEF", true);
  tiff(f / "nodate.CR2", "LSB", {"-Make=Canon"});
  add("nodate.CR2", false);
  {
    std::ifstream in(f / "plain.JPG", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(f / "cut.JPG", std::ios::binary) << bytes.substr(0, 60);
  }
  add("cut.JPG", false);
  std::ofstream(f / "text.JPG") << "not a picture";
  add("text.JPG", false);
  ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x32:duration=0.2", "-metadata",
                            "creation_time=2024-05-01T10:20:30Z", (f / "clip.MP4").string()}));
  add("clip.MP4", false);
  ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", "sine=duration=0.2", (f / "take.WAV").string()}));
  add("take.WAV", false);

  std::vector<std::optional<LocalTime>> headers;
  std::vector<Bundle> listed;
  auto cache = std::make_shared<media::SortCache>(dir / "sort-cache", 86400);
  auto scan = scan_folder(
      f, slot(), cache, {}, {}, [&](const std::vector<Bundle>& l) { listed = l; },
      [&](std::vector<std::optional<LocalTime>> t) { headers = std::move(t); });
  ASSERT_TRUE(scan) << scan.error();
  ASSERT_EQ(scan->size(), cases.size());
  ASSERT_EQ(headers.size(), scan->size());
  for (const auto& b : listed) EXPECT_FALSE(b.captured) << "the listing carries no capture time";
  for (const auto& c : cases) {
    size_t i = 0;
    while (i < scan->size() && (*scan)[i].primary_name() != c.name) ++i;
    ASSERT_LT(i, scan->size()) << c.name;
    const Bundle& b = (*scan)[i];
    EXPECT_EQ(headers[i].has_value(), c.known) << c.name;
    if (c.known) {
      EXPECT_TRUE(b.captured) << c.name << ": ExifTool reads a capture time";
    }
    if (headers[i]) {
      EXPECT_EQ(headers[i], b.captured) << c.name;
    }
    // The function the scan uses gives the same for the file alone.
    EXPECT_EQ(header_capture_time(b.files.front(), b.kind), headers[i]) << c.name;
  }
}

// Two different DateTimeOriginal values in one photo, one in IFD0 and one in the EXIF IFD that
// IFD0 links to: ExifTool gives the IFD0 one, which the walk of IFD0 meets after the linked EXIF
// IFD's. The header gives none, so the file waits for ExifTool instead of showing the other date
// and jumping when ExifTool's value arrives.
TEST_F(HeaderTime, TwoDifferentDatesInOnePhotoGiveNone) {
  const fs::path photo = dir / "two.JPG";
  jpeg(photo, {"-ExifIFD:DateTimeOriginal=2024:05:01 10:20:30",
               "-IFD0:DateTimeOriginal=2023:01:02 03:04:05"});
  std::string listed;
  ASSERT_TRUE(test::run_tool({"exiftool", "-a", "-G1", "-s", "-DateTimeOriginal", photo.string()},
                             &listed));
  EXPECT_NE(listed.find("[ExifIFD]"), std::string::npos) << listed;
  EXPECT_NE(listed.find("[IFD0]"), std::string::npos) << listed;
  EXPECT_EQ(test::RealExifToolTest::tag(photo, "-DateTimeOriginal"), "2023:01:02 03:04:05");
  EXPECT_EQ(header_capture_time(photo, MediaKind::Jpeg), std::nullopt);
  // The same value twice is one value, and certain.
  const fs::path same = dir / "same.JPG";
  jpeg(same, {"-ExifIFD:DateTimeOriginal=2024:05:01 10:20:30",
              "-IFD0:DateTimeOriginal=2024:05:01 10:20:30"});
  EXPECT_EQ(header_capture_time(same, MediaKind::Jpeg),
            ingest::clock::make_time(2024, 5, 1, 10, 20, 30));
}

// Many files are read on several threads, each file's time landing at its own bundle's index.
TEST_F(HeaderTime, ManyFilesOnSeveralThreads) {
  const fs::path f = dir / "many";
  fs::create_directories(f);
  // Four dated sources a minute apart and a bare one; file i is a copy of source i % 5.
  std::vector<fs::path> sources;
  for (int m = 0; m < 5; ++m) {
    sources.push_back(dir / ("source" + std::to_string(m) + ".JPG"));
    jpeg(sources.back(), m < 4 ? std::vector<std::string>{"-DateTimeOriginal=2024:05:01 10:0" +
                                                          std::to_string(m) + ":00"}
                               : std::vector<std::string>{});
  }
  std::vector<Bundle> bundles(300);
  for (size_t i = 0; i < bundles.size(); ++i) {
    const fs::path p = f / ("IMG_" + std::to_string(1000 + i) + ".JPG");
    fs::copy_file(sources[i % 5], p);
    bundles[i].files = {p};
    bundles[i].kind = MediaKind::Jpeg;
  }
  const auto times = header_capture_times(bundles, 8);
  ASSERT_EQ(times.size(), bundles.size());
  for (size_t i = 0; i < bundles.size(); ++i) {
    const auto want = i % 5 < 4 ? ingest::clock::make_time(2024, 5, 1, 10, i % 5, 0) : std::nullopt;
    ASSERT_TRUE(i % 5 == 4 || want);
    EXPECT_EQ(times[i], want) << i;
  }
  // Asked to stop before the first file, nothing is read.
  const auto stopped = header_capture_times(bundles, 8, [] { return true; });
  for (const auto& t : stopped) EXPECT_FALSE(t);
}

}  // namespace
}  // namespace korvel::project
