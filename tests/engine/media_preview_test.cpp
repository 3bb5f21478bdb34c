#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/media/image.hpp"
#include "engine/media/image_codec.hpp"
#include "engine/media/preview.hpp"
#include "engine/media/qt_atoms.hpp"
#include "support/media_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace korvel::media::thumbs {
namespace {

using media::VideoError;
using test::TempDir;

bool ffmpeg(std::vector<std::string> args) {
  std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::run_tool(argv);
}

std::string be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string atom(std::string_view type, std::string_view payload) {
  return be32(static_cast<uint32_t>(payload.size() + 8)) + std::string(type) + std::string(payload);
}

std::vector<uint8_t> rgb_of(const Decoded& d) {
  return to_rgb8(d.image).pixels;
}

// A clip of the counting test pattern, so that neighbouring frames differ.
fs::path clip(const TempDir& dir, const std::string& name, double seconds,
              const std::vector<std::string>& extra = {}) {
  const fs::path out = dir / name;
  std::vector<std::string> args{
      "-f",       "lavfi",
      "-i",       fmt::format("testsrc=size=640x360:rate=24:duration={}", seconds),
      "-c:v",     "libx264",
      "-bf",      "0",
      "-pix_fmt", "yuv420p"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(out.string());
  EXPECT_TRUE(ffmpeg(args));
  return out;
}

// FFmpeg's own frame at `at`, scaled to 480 × 270 with area averaging.
std::vector<uint8_t> ffmpeg_frame(const TempDir& dir, const fs::path& clip, double at) {
  const fs::path png = dir / fmt::format("ff_{}.png", at);
  EXPECT_TRUE(ffmpeg({"-ss", fmt::format("{}", at), "-i", clip.string(), "-frames:v", "1", "-vf",
                      "scale=480:270:flags=area", png.string()}));
  return test::convert_rgb(png).pixels;
}

TEST(MediaPreview, VideoFrameAtOneSecondBetweenDistantKeyFrames) {
  KORVEL_REQUIRE_TOOLS("ffmpeg", "convert");
  TempDir dir;
  // Key frames every 2.5 s: the frame at 1 s is decoded forward from the one at 0.
  const fs::path p =
      clip(dir, "keys.mp4", 5, {"-g", "60", "-keyint_min", "60", "-sc_threshold", "0"});
  auto d = load_preview(p, std::nullopt, 1, nullptr);
  ASSERT_TRUE(d) << d.error().text();
  EXPECT_FALSE(d->icc);
  ASSERT_EQ(std::pair(d->image.width, d->image.height), std::pair(480u, 270u));
  const auto at1 = test::difference(rgb_of(*d), ffmpeg_frame(dir, p, 1.0));
  const auto before = test::difference(rgb_of(*d), ffmpeg_frame(dir, p, 23.0 / 24));
  const auto after = test::difference(rgb_of(*d), ffmpeg_frame(dir, p, 25.0 / 24));
  EXPECT_LE(at1.max, 2);
  EXPECT_GT(before.max, 20);
  EXPECT_GT(after.max, 20);

  // Orientation applies to frames too.
  auto turned = load_preview(p, std::nullopt, 6, nullptr);
  ASSERT_TRUE(turned);
  EXPECT_EQ(std::pair(turned->image.width, turned->image.height), std::pair(270u, 480u));
}

TEST(MediaPreview, ShortClipAtHalfItsDuration) {
  KORVEL_REQUIRE_TOOLS("ffmpeg", "convert");
  TempDir dir;
  const fs::path p = clip(dir, "short.mp4", 1.5);
  auto d = load_preview(p, std::nullopt, 1, nullptr);
  ASSERT_TRUE(d) << d.error().text();
  const auto at = test::difference(rgb_of(*d), ffmpeg_frame(dir, p, 0.75));
  const auto one = test::difference(rgb_of(*d), ffmpeg_frame(dir, p, 1.0));
  EXPECT_LE(at.max, 2);
  EXPECT_GT(one.max, 20);
}

TEST(MediaPreview, UnfinishedRecordings) {
  KORVEL_REQUIRE_TOOLS("ffmpeg", "cjpeg");
  TempDir dir;
  const fs::path whole = clip(dir, "whole.mp4", 0.5);
  uint64_t moov = 0;
  for (const auto& a : media::top_atoms(whole))
    if (a.type_text() == "moov") moov = a.offset;
  ASSERT_GT(moov, 0u);
  std::string bytes = test::read_file(whole).substr(0, moov);  // the camera stopped here
  const fs::path cut = dir.write("cut.mp4", bytes);
  auto d = load_preview(cut, std::nullopt, 1, nullptr);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().text(),
            "the recording was not finalized (no index): the camera stopped before closing the "
            "file");

  // The same file with a "jpeg" atom after its "ftyp" shows that picture, fitted to 480.
  const fs::path ppm = dir / "still.ppm";
  ASSERT_TRUE(test::run_tool({"convert", "-size", "640x480", "xc:#c08040", ppm.string()}));
  std::string jpeg;
  ASSERT_TRUE(test::run_tool({"cjpeg", "-quality", "95", ppm.string()}, &jpeg));
  const auto atoms = media::top_atoms(cut);
  ASSERT_EQ(atoms.front().type_text(), "ftyp");
  const size_t ftyp = atoms.front().size;
  const std::string with_jpeg = bytes.substr(0, ftyp) +
                                atom("jpeg", "camera junk" + jpeg + "\xFF\xD9 trailing") +
                                bytes.substr(ftyp);
  auto shown = load_preview(dir.write("thumb.mp4", with_jpeg), std::nullopt, 1, nullptr);
  ASSERT_TRUE(shown) << shown.error().text();
  EXPECT_EQ(std::pair(shown->image.width, shown->image.height), std::pair(480u, 360u));
  EXPECT_EQ(shown->image.layout, PixelLayout::Rgb8);
  EXPECT_NEAR(shown->image.pixels[0], 0xc0, 3);
  EXPECT_NEAR(shown->image.pixels[2], 0x40, 3);

  // A "jpeg" atom without a picture in it, and an end marker before the start: unfinalized.
  for (const std::string& junk :
       {std::string("no picture here"), std::string("\xFF\xD9...\xFF\xD8\xFF")}) {
    const std::string no_pic = bytes.substr(0, ftyp) + atom("jpeg", junk) + bytes.substr(ftyp);
    auto u = load_preview(dir.write("nopic.mp4", no_pic), std::nullopt, 1, nullptr);
    ASSERT_FALSE(u);
    EXPECT_EQ(u.error().video->kind, VideoError::Kind::Unfinalized);
  }

  // A Blackmagic RAW clip that cannot be decoded keeps its video error; atoms are not looked at.
  auto raw = load_preview(dir.write("A001.braw", with_jpeg), std::nullopt, 1, nullptr);
  ASSERT_FALSE(raw);
  EXPECT_EQ(raw.error().text(), "Blackmagic RAW: the SDK library could not be loaded");
}

TEST(MediaPreview, KindsWithoutAPicture) {
  KORVEL_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=duration=0.2", (dir / "take.wav").string()}));
  auto wav = load_preview(dir / "take.wav", std::nullopt, 1, nullptr);
  ASSERT_FALSE(wav);
  EXPECT_EQ(wav.error().text(), "no embedded preview found");
  auto opened = media::open_sized(dir / "take.wav", 480);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text(), "no video stream");
}

std::string small_jpeg(const TempDir& dir, const std::string& spec, const std::string& size) {
  const fs::path ppm = dir / "src.ppm";
  EXPECT_TRUE(test::run_tool({"convert", "-size", size, spec, ppm.string()}));
  std::string jpeg;
  EXPECT_TRUE(test::run_tool({"cjpeg", "-quality", "90", ppm.string()}, &jpeg));
  return jpeg;
}

TEST(MediaPreview, RawFilesAtAKnownLocation) {
  KORVEL_REQUIRE_TOOLS("convert", "cjpeg");
  TempDir dir;
  const std::string jpeg = small_jpeg(dir, "gradient:red-blue", "120x80");
  const std::string raw = std::string(1000, 'r') + jpeg + std::string(500, 'r');
  const fs::path nef = dir.write("DSC_0001.NEF", raw);
  auto d = load_preview(nef, PreviewLocation{1000, jpeg.size()}, 8, nullptr);
  ASSERT_TRUE(d) << d.error().text();
  EXPECT_EQ(std::pair(d->image.width, d->image.height), std::pair(80u, 120u));

  struct Case {
    PreviewLocation at;
    const char* text;
  } cases[] = {
      {{0, 0}, "no embedded preview found"},
      {{0, (64u << 20) + 1}, "no embedded preview found"},
      {{raw.size() - 10, 20}, ""},  // past the end: the system's kind of error
  };
  for (const auto& c : cases) {
    auto e = load_preview(nef, c.at, 1, nullptr);
    ASSERT_FALSE(e);
    if (*c.text) {
      EXPECT_EQ(e.error().text(), c.text);
    } else {
      EXPECT_EQ(e.error().kind, ThumbError::Kind::Io);
    }
  }
  // A known location too large is refused before the file is read at all.
  auto gone = load_preview(dir / "gone.arw", PreviewLocation{0, (64u << 20) + 1}, 1, nullptr);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, ThumbError::Kind::NoPreview);
  // Without a known location and without ExifTool there is nothing to go on.
  auto no_pool = load_preview(nef, std::nullopt, 1, nullptr);
  ASSERT_FALSE(no_pool);
  EXPECT_EQ(no_pool.error().text(), "no embedded preview found");
  // Bytes that are no JPEG.
  auto bad = load_preview(nef, PreviewLocation{0, 500}, 1, nullptr);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ThumbError::Kind::Image);
}

void patch16(std::string& s, size_t at, uint16_t v) {
  s[at] = char(v >> 8);
  s[at + 1] = char(v);
}

TEST(MediaPreview, DecompressionBombsAreRefusedFromTheHeader) {
  KORVEL_REQUIRE_TOOLS("convert", "cjpeg");
  TempDir dir;
  std::string jpeg = small_jpeg(dir, "xc:gray", "64x64");
  const size_t sof = jpeg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  patch16(jpeg, sof + 5, 65000);
  patch16(jpeg, sof + 7, 65000);
  const std::string want =
      "cannot decode image: 65000 × 65000 pixels is more than the 268435456 pixels a picture may "
      "have";
  auto j = load_preview(dir.write("bomb.jpg", jpeg), std::nullopt, 1, nullptr);
  ASSERT_FALSE(j);
  EXPECT_EQ(j.error().text(), want);

  ASSERT_TRUE(test::run_tool({"convert", "-size", "64x64", "xc:gray", (dir / "s.png").string()}));
  std::string png = test::read_file(dir / "s.png");
  ASSERT_EQ(png.substr(12, 4), "IHDR");
  png.replace(16, 8, be32(65000) + be32(65000));
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
  png.replace(29, 4, be32(static_cast<uint32_t>(crc)));
  for (uint32_t at_least : {0u, 480u}) {
    auto p = load_preview(dir.write("bomb.png", png), std::nullopt, 1, nullptr, at_least);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().text(), want);
  }
}

TEST(MediaPreview, StillsAndTheirLayouts) {
  KORVEL_REQUIRE_TOOLS("convert");
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* format;
    PixelLayout layout;
  } cases[] = {
      {"rgba.png", {"-size", "8x4", "xc:rgba(255,0,0,0.5)"}, "PNG32:", PixelLayout::Rgba8},
      {"palette.png", {"-size", "8x4", "xc:gray50"}, "PNG8:", PixelLayout::Rgb8},
      {"grey8.png", {"-size", "8x4", "xc:gray50", "-colorspace", "Gray"}, "", PixelLayout::Gray8},
      {"grey16.png",
       {"-size", "8x4", "gradient:", "-depth", "16", "-define", "png:bit-depth=16", "-define",
        "png:color-type=0"},
       "",
       PixelLayout::Gray16},
      {"rgb16.png", {"-size", "8x4", "gradient:red-blue"}, "PNG48:", PixelLayout::Rgb16},
      {"rgba16.png", {"-size", "8x4", "xc:rgba(0,0,255,0.5)"}, "PNG64:", PixelLayout::Rgba16},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{"convert"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back(c.format + (dir / c.name).string());
    ASSERT_TRUE(test::run_tool(argv)) << c.name;
    auto d = load_preview(dir / c.name, std::nullopt, 1, nullptr);
    ASSERT_TRUE(d) << c.name << ": " << d.error().text();
    EXPECT_EQ(d->image.layout, c.layout) << c.name;
    EXPECT_EQ(std::pair(d->image.width, d->image.height), std::pair(8u, 4u)) << c.name;
  }
  // A PNG named .tif is recognised by its bytes; a named-PNG that is not one fails in libpng.
  fs::copy_file(dir / "rgba.png", dir / "looks.tif");
  EXPECT_TRUE(load_preview(dir / "looks.tif", std::nullopt, 1, nullptr));
  auto fake = load_preview(dir.write("fake.png", "not a png at all"), std::nullopt, 1, nullptr);
  ASSERT_FALSE(fake);
  EXPECT_EQ(fake.error().kind, ThumbError::Kind::Image);
  auto unknown = load_preview(dir.write("x.tif", "II*\0 tiff"), std::nullopt, 1, nullptr);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), "cannot decode image: unknown image format");
  fs::create_directories(dir / "folder.png");
  auto folder = load_preview(dir / "folder.png", std::nullopt, 1, nullptr);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind, ThumbError::Kind::Io);
  auto missing = load_preview(dir / "missing.jpg", std::nullopt, 1, nullptr);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
}

TEST(MediaPreview, CmykJpegsLikeImageMagick) {
  KORVEL_REQUIRE_TOOLS("convert");
  TempDir dir;
  const fs::path cmyk = dir / "cmyk.jpg";
  ASSERT_TRUE(test::run_tool({"convert", "-size", "64x48", "gradient:orange-navy", "-colorspace",
                              "CMYK", "-quality", "95", cmyk.string()}));
  auto d = load_preview(cmyk, std::nullopt, 1, nullptr);
  ASSERT_TRUE(d) << d.error().text();
  EXPECT_EQ(d->image.layout, PixelLayout::Rgb8);
  const auto want = test::convert_rgb(cmyk, {"-colorspace", "sRGB"});
  const auto diff = test::difference(d->image.pixels, want.pixels);
  EXPECT_LE(diff.max, 2);
}

TEST(MediaPreview, DctScalingKeepsTheLongerSideAboveTheTarget) {
  KORVEL_REQUIRE_TOOLS("convert", "cjpeg");
  TempDir dir;
  const fs::path p = dir.write("big.jpg", small_jpeg(dir, "gradient:white-black", "2000x1000"));
  auto full = load_preview(p, std::nullopt, 1, nullptr);
  auto scaled = load_preview(p, std::nullopt, 1, nullptr, 480);
  ASSERT_TRUE(full);
  ASSERT_TRUE(scaled);
  EXPECT_EQ(std::pair(full->image.width, full->image.height), std::pair(2000u, 1000u));
  EXPECT_EQ(std::pair(scaled->image.width, scaled->image.height), std::pair(500u, 250u));
}

TEST(MediaPreview, Orientations) {
  // A 3 × 2 picture whose pixels are their own numbers.
  Image im{3, 2, PixelLayout::Gray8, {1, 2, 3, 4, 5, 6}};
  struct Case {
    uint8_t orientation;
    uint32_t w, h;
    std::vector<uint8_t> pixels;
  } cases[] = {
      {0, 3, 2, {1, 2, 3, 4, 5, 6}}, {1, 3, 2, {1, 2, 3, 4, 5, 6}}, {2, 3, 2, {3, 2, 1, 6, 5, 4}},
      {3, 3, 2, {6, 5, 4, 3, 2, 1}}, {4, 3, 2, {4, 5, 6, 1, 2, 3}}, {5, 2, 3, {1, 4, 2, 5, 3, 6}},
      {6, 2, 3, {4, 1, 5, 2, 6, 3}}, {7, 2, 3, {6, 3, 5, 2, 4, 1}}, {8, 2, 3, {3, 6, 2, 5, 1, 4}},
      {9, 3, 2, {1, 2, 3, 4, 5, 6}},
  };
  for (const auto& c : cases) {
    const Image o = oriented(im, c.orientation);
    EXPECT_EQ(std::pair(o.width, o.height), std::pair(c.w, c.h)) << int(c.orientation);
    EXPECT_EQ(o.pixels, c.pixels) << int(c.orientation);
  }
  Image wide{600, 400, PixelLayout::Rgb16, std::vector<uint8_t>(600 * 400 * 6)};
  const Image turned = oriented(wide, 6);
  EXPECT_EQ(std::pair(turned.width, turned.height), std::pair(400u, 600u));
}

}  // namespace
}  // namespace korvel::media::thumbs
