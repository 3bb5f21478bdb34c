/*
 * Builds small clips with the ffmpeg command line in a temporary directory, opens them with
 * open_sized and checks the frames, times and errors that come back. pattern_clip makes the input,
 * first_frame takes one decoded picture from it, and the tests compare sizes, times or raw RGB
 * bytes with worked values or with what ffmpeg renders from the same file. A clip hands out frames
 * in time order until next_frame gives an empty value, and a seek makes it deliver frames again.
 * Other tests need no clip and cover the size and rotation rules, the error texts and the log
 * level.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "engine/media/ff.hpp"
#include "engine/media/ff_clip.hpp"
#include "engine/media/video.hpp"
#include "support/media_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace korvel::media {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

bool ffmpeg(std::vector<std::string> args) {
  // -nostdin keeps the tool from waiting on or eating the terminal's input, and -y lets it replace
  // an existing file instead of asking.
  std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::run_tool(argv);
}

// A test pattern clip (not symmetric, so turns and mirrors show) without B-frames.
fs::path pattern_clip(const TempDir& dir, const std::string& name, const std::string& size,
                      double seconds, int rate, const std::vector<std::string>& codec = {}) {
  const fs::path out = dir / name;
  std::vector<std::string> args{
      "-f", "lavfi", "-i", fmt::format("testsrc=size={}:rate={}:duration={}", size, rate, seconds)};
  // A codec list from the caller replaces the whole default set, pixel format included, so it has
  // to name everything it needs.
  if (codec.empty()) {
    args.insert(args.end(), {"-c:v", "libx264", "-bf", "0", "-pix_fmt", "yuv420p"});
  } else {
    args.insert(args.end(), codec.begin(), codec.end());
  }
  args.push_back(out.string());
  // EXPECT rather than ASSERT, because ASSERT can only leave a function that returns void. The
  // path comes back even after a failure.
  EXPECT_TRUE(ffmpeg(args)) << name;
  return out;
}

// next_frame has two layers: the outer one holds an error, the inner one is empty at the end of
// the clip. Both cases give an empty frame here, but only the error is reported as a failure, so
// callers must still check the size or pixels.
VideoFrame first_frame(Clip& clip) {
  auto f = clip.next_frame();
  EXPECT_TRUE(f) << f.error().text();
  if (!f || !*f) return {};
  return std::move(**f);
}

TEST(MediaVideo, FitRule) {
  // The longer side is brought down to 480 and the other follows: 1920x1080 is scaled by 0.25 to
  // 480x270, and upright 1080x1920 gives 270x480. No side goes below 2: for 4000x3 the height
  // would be 3 * 480 / 4000 = 0.36 and is raised to 2.
  struct Case {
    uint32_t w, h, ew, eh;
  } cases[] = {
      {1920, 1080, 480, 270}, {480, 270, 480, 270},   {1, 1, 2, 2},
      {4000, 3, 480, 2},      {1080, 1920, 270, 480},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit(c.w, c.h), std::pair(c.ew, c.eh)) << c.w << "x" << c.h;
  }
  EXPECT_EQ(fit_to(320, 240, native_size), std::pair(320u, 240u));
}

TEST(MediaVideo, QuarterTurnsOfDisplayMatrices) {
  // The matrix angle counts counterclockwise and the result counts clockwise quarter turns, so the
  // sign flips and the count wraps at 4: 90 gives -1, which becomes 3, while 180 and -180 both end
  // at 2.
  EXPECT_EQ(quarter_turns(-90), 1u);
  EXPECT_EQ(quarter_turns(180), 2u);
  EXPECT_EQ(quarter_turns(-180), 2u);
  EXPECT_EQ(quarter_turns(90), 3u);
  EXPECT_EQ(quarter_turns(0), 0u);
  EXPECT_EQ(quarter_turns(-45), 1u);   // 45 / 90 = 0.5 rounds away from zero
  EXPECT_EQ(quarter_turns(-315), 0u);  // 315 / 90 = 3.5 → 4 → 0
  // Turning NaN into an integer is undefined in C++, so it has to be caught before the rounding
  // result is converted.
  EXPECT_EQ(quarter_turns(std::nan("")), 0u);
}

TEST(MediaVideo, ErrorTexts) {
  EXPECT_EQ(VideoError::braw("x failed").text(), "Blackmagic RAW: x failed");
  EXPECT_EQ(VideoError::of(VideoError::Kind::NoVideoStream).text(), "no video stream");
  EXPECT_EQ(VideoError::of(VideoError::Kind::NoAudioStream).text(), "no audio stream");
  EXPECT_EQ(VideoError::of(VideoError::Kind::NoFrame).text(), "no frame decoded");
  EXPECT_EQ(VideoError::of(VideoError::Kind::Unfinalized).text(),
            "the recording was not finalized (no index): the camera stopped before closing the "
            "file");
  // FFmpeg passes system errors as negated errno values, hence the minus sign here and the plain
  // positive ENOENT for io below.
  EXPECT_EQ(VideoError::ffmpeg(-5).text(), "FFmpeg: Input/output error");
  EXPECT_EQ(VideoError::io(ENOENT).text(), "No such file or directory (os error 2)");
}

TEST(MediaVideo, InitSetsFatalLoggingOnceFromAnyThread) {
  // Two threads call init at about the same time, and both are joined before the level is read, so
  // neither can still be changing it.
  std::thread a([] { ff::init(); });
  std::thread b([] { ff::init(); });
  a.join();
  b.join();
  EXPECT_EQ(av_log_get_level(), AV_LOG_FATAL);
}

TEST(MediaVideo, BrawExtensionChoosesTheRawDecoder) {
  TempDir dir;
  for (const char* name : {"A001.BRAW", "a001.Braw"}) {
    const fs::path p = dir.write(name, "not really raw");
    EXPECT_TRUE(is_braw(p)) << name;
    // The extension alone picks the decoder: the content is plain text, yet the error comes from
    // loading the SDK and not from FFmpeg. The expected text holds on a machine where that library
    // cannot be loaded.
    auto clip = open_sized(p, 480);
    ASSERT_FALSE(clip) << name;
    EXPECT_EQ(clip.error().text(), "Blackmagic RAW: the SDK library could not be loaded") << name;
  }
  // std::filesystem sees no extension in a name that is just ".braw", nor in one without a dot, so
  // both go to FFmpeg, which cannot read the text as media.
  for (const char* name : {".braw", "braw"}) {
    const fs::path p = dir.write(name, "not really raw");
    EXPECT_FALSE(is_braw(p)) << name;
    auto clip = open_sized(p, 480);
    ASSERT_FALSE(clip) << name;
    EXPECT_EQ(clip.error().kind, VideoError::Kind::Ffmpeg) << name;
  }
  // A directory with the right extension is turned down with a different text than the files
  // above, so the path is checked before the SDK is loaded.
  fs::create_directories(dir / "folder.braw");
  auto folder = open_sized(dir / "folder.braw", 480);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text(),
            "Blackmagic RAW: " + (dir / "folder.braw").string() + " not found");
}

TEST(MediaVideo, AudioOnlyFileHasNoVideoStream) {
  KORVEL_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=duration=0.5", (dir / "take.wav").string()}));
  auto clip = open_sized(dir / "take.wav", 480);
  ASSERT_FALSE(clip);
  EXPECT_EQ(clip.error().text(), "no video stream");
}

TEST(MediaVideo, DisplayMatrixTurnsFramesLikeFfmpeg) {
  KORVEL_REQUIRE_TOOLS("ffmpeg", "convert");
  TempDir dir;
  const fs::path in = pattern_clip(dir, "in.mp4", "96x64", 1, 10);
  for (const char* deg : {"0", "90", "180", "270"}) {
    const fs::path turned = dir / fmt::format("r{}.mp4", deg);
    // The stream is copied, so the coded pixels stay the same for the four angles and only the
    // rotation stored in the container differs.
    ASSERT_TRUE(ffmpeg({"-i", in.string(), "-c", "copy", "-metadata:s:v:0",
                        fmt::format("rotate={}", deg), turned.string()}));
    const fs::path png = dir / fmt::format("r{}.png", deg);
    // ffmpeg applies the stored rotation itself when it decodes, which makes this PNG the turned
    // reference picture.
    ASSERT_TRUE(ffmpeg({"-i", turned.string(), "-frames:v", "1", png.string()}));
    const test::Rgb expected = test::convert_rgb(png);
    ASSERT_FALSE(expected.pixels.empty());

    auto clip = open_sized(turned, native_size);
    ASSERT_TRUE(clip) << clip.error().text();
    const VideoFrame f = first_frame(**clip);
    EXPECT_EQ(f.width, expected.width) << deg;
    EXPECT_EQ(f.height, expected.height) << deg;
    const auto d = test::difference(f.pixels, expected.pixels);
    EXPECT_LE(d.max, 2) << "rotate=" << deg;
  }
}

// Frames as large as the loupe's are scaled on several threads; whatever the width, the result is
// what FFmpeg's own scaler makes of the same frame (rows of 1080 pixels are not a whole number of
// 64-byte blocks, the case where a slice's vector stores can spill into a row another thread has
// written), as the command line makes it.
TEST(MediaVideo, LargeFramesAreScaledInSlicesAsFfmpegScalesThem) {
  KORVEL_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  // The upright clip keeps its size and has rows of 1080 * 3 = 3240 bytes, 40 more than 50 blocks
  // of 64. The wide one is halved to 1920x1080, whose 5760-byte rows are exactly 90 blocks.
  for (const char* size : {"1080x1920", "3840x2160"}) {
    const fs::path clip = pattern_clip(dir, fmt::format("{}.mp4", size), size, 0.2, 10);
    std::string expected;
    // The width expression leaves 1080 alone and brings 3840 down to 1920, and -2 picks an even
    // height that keeps the shape. Raw rgb24 has no header or row padding, so the output can be
    // compared byte for byte.
    ASSERT_TRUE(test::run_tool({"ffmpeg", "-nostdin", "-v", "error", "-i", clip.string(), "-vf",
                                "scale=w='min(iw,1920)':h=-2", "-sws_flags", "area", "-frames:v",
                                "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                               &expected));
    auto opened = open_sized(clip, 1920);
    ASSERT_TRUE(opened) << opened.error().text();
    const VideoFrame f = first_frame(**opened);
    // The sizes must match before the comparison below, because std::equal reads as many bytes
    // from expected as the frame has.
    ASSERT_EQ(f.pixels.size(), expected.size()) << size;
    EXPECT_TRUE(std::equal(f.pixels.begin(), f.pixels.end(),
                           reinterpret_cast<const uint8_t*>(expected.data())))
        << size;
  }
}

TEST(MediaVideo, ScalesToTheTargetAndTurnsAfterScaling) {
  KORVEL_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  const fs::path wide = pattern_clip(dir, "wide.mp4", "1920x1080", 0.2, 10);
  auto at480 = open_sized(wide, 480);
  ASSERT_TRUE(at480) << at480.error().text();
  const VideoFrame f = first_frame(**at480);
  EXPECT_EQ(f.width, 480u);
  EXPECT_EQ(f.height, 270u);
  EXPECT_EQ(f.pixels.size(), 480u * 270 * 3);

  // Rotation 1: 270 × 480, and the source's top row is the rightmost column.
  const fs::path turned = dir / "turned.mp4";
  ASSERT_TRUE(ffmpeg(
      {"-i", wide.string(), "-c", "copy", "-metadata:s:v:0", "rotate=270", turned.string()}));
  auto t = open_sized(turned, 480);
  ASSERT_TRUE(t) << t.error().text();
  const VideoFrame g = first_frame(**t);
  ASSERT_EQ(g.width, 270u);
  ASSERT_EQ(g.height, 480u);
  std::vector<uint8_t> top_row(f.pixels.begin(), f.pixels.begin() + 480 * 3), right_column;
  for (uint32_t y = 0; y < 480; ++y) {
    // Byte offset of the last pixel in row y of a picture 270 wide: row 0 starts at 269 * 3 = 807,
    // row 1 at 539 * 3 = 1617.
    const size_t at = (size_t{y} * 270 + 269) * 3;
    right_column.insert(right_column.end(), g.pixels.begin() + at, g.pixels.begin() + at + 3);
  }
  EXPECT_LT(test::difference(top_row, right_column).mean, 1.0);

  const fs::path small = pattern_clip(dir, "small.mp4", "320x240", 0.2, 10);
  // A picture smaller than the target is not enlarged, so 480 and native_size give the same
  // result.
  for (uint32_t target : {480u, native_size}) {
    auto s = open_sized(small, target);
    ASSERT_TRUE(s);
    const VideoFrame h = first_frame(**s);
    EXPECT_EQ(std::pair(h.width, h.height), std::pair(320u, 240u));
  }
}

TEST(MediaVideo, SeekingAndTheEndOfTheClip) {
  KORVEL_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  const fs::path p = pattern_clip(dir, "c.mp4", "64x48", 1, 24);
  auto opened = open_sized(p, 480);
  ASSERT_TRUE(opened) << opened.error().text();
  Clip& clip = **opened;
  EXPECT_NEAR(clip.duration(), 1.0, 1e-6);
  EXPECT_NEAR(clip.fps(), 24.0, 1e-9);
  EXPECT_FALSE(clip.intra_only());

  int frames = 0;
  double last = -1;
  for (;;) {
    auto f = clip.next_frame();
    ASSERT_TRUE(f) << f.error().text();
    if (!*f) break;
    // Times must rise strictly. last starts at -1 so that a first frame at time 0 passes.
    EXPECT_GT((*f)->time, last);
    last = (*f)->time;
    ++frames;
  }
  EXPECT_EQ(frames, 24);
  // Frames count from zero, so the last of 24 starts at 23 / 24 of a second, not at 1.0.
  EXPECT_NEAR(last, 23.0 / 24, 1e-6);
  // Reading past the end is not an error and can be repeated: the answer stays an empty frame.
  for (int i = 0; i < 3; ++i) {
    auto again = clip.next_frame();
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
  }
  // The clip has been read to its end here, so these seeks also show that it can be used again.
  // Negative and NaN times count as the start.
  for (double to : {0.0, -5.0, std::nan("")}) {
    ASSERT_TRUE(clip.seek(to));
    const VideoFrame f = first_frame(clip);
    EXPECT_EQ(f.time, 0.0) << to;
  }
  // The frame after a seek may lie before the time asked for, so a caller that wants an exact time
  // has to decode onwards from it.
  ASSERT_TRUE(clip.seek(0.5));
  const VideoFrame mid = first_frame(clip);
  EXPECT_LE(mid.time, 0.5);
}

TEST(MediaVideo, ANewScalerWhenTheFrameSizeChanges) {
  KORVEL_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  const fs::path a = pattern_clip(dir, "a.ts", "320x240", 0.5, 10);
  const fs::path b = pattern_clip(dir, "b.ts", "640x480", 0.5, 10);
  // MPEG transport streams can be joined byte for byte, which gives one stream whose picture size
  // changes halfway.
  const fs::path both = dir.write("both.ts", test::read_file(a) + test::read_file(b));
  auto clip = open_sized(both, 480);
  ASSERT_TRUE(clip) << clip.error().text();
  std::set<std::pair<uint32_t, uint32_t>> sizes;
  for (;;) {
    auto f = (*clip)->next_frame();
    ASSERT_TRUE(f) << f.error().text();
    if (!*f) break;
    sizes.insert({(*f)->width, (*f)->height});
    EXPECT_EQ((*f)->pixels.size(), size_t{(*f)->width} * (*f)->height * 3);
  }
  // The first part fits within 480 and stays as it is; the second is scaled by 480 / 640 = 0.75 to
  // 480x360. A scaler kept from the first part would not suit the second.
  EXPECT_EQ(sizes, (std::set<std::pair<uint32_t, uint32_t>>{{320, 240}, {480, 360}}));
}

TEST(MediaVideo, StickyExitRequestIsPutBackOnlyWhenItWasCleared) {
  KORVEL_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", (dir / "s.wav").string()}));
  auto input = ff::open_input(dir / "s.wav");
  ASSERT_TRUE(input);
  AVIOContext* pb = (*input)->pb;
  // A seek that works clears the sticky state for good.
  pb->error = ff::exit_requested;
  pb->eof_reached = 1;
  // 500000 microseconds is half a second, inside the one-second file, so the seek can succeed.
  EXPECT_EQ(ff::seek_micros(input->get(), 500000), 0);
  EXPECT_EQ(pb->error, 0);
  // A seek that fails (the I/O layer can no longer seek) puts it back, and leaves an input
  // without it alone.
  auto* const seek_fn = pb->seek;
  pb->seek = nullptr;
  // The failing seek runs with and without the request set, to show that it neither loses the
  // state nor invents it.
  for (int before : {ff::exit_requested, 0}) {
    pb->error = before;
    pb->eof_reached = before ? 1 : 0;
    EXPECT_LT(ff::seek_micros(input->get(), 0), 0);
    EXPECT_EQ(pb->error, before);
    EXPECT_EQ(pb->eof_reached, before ? 1 : 0);
  }
  pb->seek = seek_fn;
}

TEST(MediaVideo, IntraOnlyCodecs) {
  KORVEL_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  // ProRes codes each picture by itself, unlike the H.264 clip in the seeking test, for which
  // intra_only is false.
  const fs::path prores =
      pattern_clip(dir, "p.mov", "64x48", 0.2, 10, {"-c:v", "prores_ks", "-profile:v", "0"});
  auto clip = open_sized(prores, 480);
  ASSERT_TRUE(clip) << clip.error().text();
  EXPECT_TRUE((*clip)->intra_only());
  const VideoFrame f = first_frame(**clip);
  EXPECT_EQ(std::pair(f.width, f.height), std::pair(64u, 48u));
}

}  // namespace
}  // namespace korvel::media
