#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/media/audio_peaks.hpp"
#include "support/media_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace korvel::media::audio {
namespace {

namespace fs = std::filesystem;
using media::VideoError;
using test::TempDir;

constexpr uint64_t GiB = uint64_t{1} << 30;

bool ffmpeg(std::vector<std::string> args, std::string* out = nullptr) {
  std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::run_tool(argv, out);
}

// The largest magnitude of each channel of a 16-bit PCM WAV file, read here as a second opinion.
std::vector<double> wav_peaks(const fs::path& p) {
  const std::string d = test::read_file(p);
  size_t pos = 12, channels = 0;
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, d.data() + at, 4);
    return v;
  };
  while (pos + 8 <= d.size()) {
    const std::string id = d.substr(pos, 4);
    const uint32_t len = u32(pos + 4);
    if (id == "fmt ") channels = static_cast<uint8_t>(d[pos + 10]);
    if (id == "data") {
      std::vector<double> peak(channels, 0.0);
      const size_t n = std::min<size_t>(len, d.size() - pos - 8) / 2;
      for (size_t i = 0; i < n; ++i) {
        int16_t s;
        std::memcpy(&s, d.data() + pos + 8 + 2 * i, 2);
        peak[i % channels] = std::max(peak[i % channels], std::abs(double(s)) / 32768.0);
      }
      return peak;
    }
    pos += 8 + len + (len & 1);
  }
  return {};
}

TEST(MediaAudio, PeakBytes) {
  EXPECT_EQ(peak_byte(1.0f), 255);
  EXPECT_EQ(peak_byte(0.5f), 128);
  EXPECT_EQ(peak_byte(0.0f), 0);
  EXPECT_EQ(peak_byte(2.0f), 255);
  EXPECT_EQ(peak_byte(-1.0f), 0);
  EXPECT_EQ(peak_byte(std::nanf("")), 0);
}

TEST(MediaAudio, PiecesOfASixtySecondRecording) {
  // 60 s at 48 kHz for 4096 lanes: chunk ⌈2880000 / 32768⌉ = 88, 32728 pieces, the last of 24.
  Pieces p(2, 88, 4096);
  uint64_t left = 2880000, last_room = 0;
  while (left > 0) {
    const uint64_t n = std::min(left, p.room());
    p.running(0) = std::max(p.running(0), 0.25f);
    last_room = n;
    p.advance(n);
    left -= n;
  }
  EXPECT_EQ(last_room, 24u);
  p.finish();
  EXPECT_EQ(p.count(), 32728u);
  EXPECT_EQ(p.chunk(), 88u);
  const auto rows = p.reduce();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], std::vector<float>(4096, 0.25f));
}

TEST(MediaAudio, PiecesOfAnUnknownLengthStayBounded) {
  // Chunk 1 (no duration): pieces are folded pairwise past 16 × bins, so memory stays bounded,
  // and a peak still lands in its slice of the whole.
  const size_t bins = 8;
  Pieces p(1, 1, bins);
  const uint64_t total = 100000, loud = 62500;  // 5/8 of the way: the start of slice 5
  size_t most = 0;
  for (uint64_t s = 0; s < total;) {
    const uint64_t n = std::min<uint64_t>(p.room(), total - s);
    if (s <= loud && loud < s + n) p.running(0) = 1.0f;
    p.advance(n);
    s += n;
    most = std::max(most, p.count());
  }
  p.finish();
  EXPECT_LE(most, 16 * bins);
  EXPECT_GT(p.chunk(), 1u);
  const auto row = p.reduce()[0];
  EXPECT_EQ(row[5], 1.0f);
  for (size_t i : {0, 1, 2, 3, 7}) EXPECT_EQ(row[i], 0.0f) << i;
}

TEST(MediaAudio, SineLanesAndTheContactSheetRow) {
  KORVEL_REQUIRE_TOOLS("sox");
  TempDir dir;
  const fs::path wav = dir / "sine.wav";
  // 60 s, 48 kHz, 16 bits; left a −6 dBFS sine, right the same at a quarter.
  ASSERT_TRUE(
      test::run_tool({"sox", "-D", "-n", "-r", "48000", "-b", "16", "-c", "2", wav.string(),
                      "synth", "60", "sine", "1000", "gain", "-6", "remix", "1", "1v0.25"}));
  const auto peaks = wav_peaks(wav);
  ASSERT_EQ(peaks.size(), 2u);
  ASSERT_NEAR(peaks[0], 0.5, 0.01);

  auto lanes = scan(wav, 4096, GiB, 1024, true);
  ASSERT_TRUE(lanes) << lanes.error().text();
  ASSERT_EQ(lanes->size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_EQ((*lanes)[k], std::vector<uint8_t>(4096, peak_byte(float(peaks[k])))) << k;
  }
  auto sheet = scan(wav, 512, 256 << 20, 4096, false);
  ASSERT_TRUE(sheet) << sheet.error().text();
  ASSERT_EQ(sheet->size(), 1u);
  EXPECT_EQ((*sheet)[0], std::vector<uint8_t>(512, peak_byte(float(peaks[0]))));
}

TEST(MediaAudio, SampleFormats) {
  KORVEL_REQUIRE_TOOLS("ffmpeg", "sox");
  TempDir dir;
  struct Case {
    const char* codec;
    const char* value;
    uint8_t byte;
  } cases[] = {
      {"pcm_u8", "0.5", 128},     {"pcm_s16le", "-1", 255},  {"pcm_s16le", "0", 0},
      {"pcm_s32le", "0.5", 128},  {"pcm_f32le", "0.5", 128}, {"pcm_f64le", "0.25", 64},
      {"pcm_s24le", "-0.5", 128},
  };
  for (const auto& c : cases) {
    const fs::path wav = dir / fmt::format("{}_{}.wav", c.codec, c.value);
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", fmt::format("aevalsrc={}:d=1:s=8000", c.value), "-c:a",
                        c.codec, wav.string()}));
    auto rows = scan(wav, 64, GiB, 1024, false);
    ASSERT_TRUE(rows) << c.codec << ": " << rows.error().text();
    EXPECT_EQ((*rows)[0], std::vector<uint8_t>(64, c.byte)) << c.codec << " " << c.value;
  }
  // Unsigned 8-bit at rest (every sample 128) is silence.
  const fs::path quiet = dir / "quiet.wav";
  ASSERT_TRUE(test::run_tool({"sox", "-D", "-n", "-r", "8000", "-b", "8", "-e", "unsigned-integer",
                              "-c", "1", quiet.string(), "trim", "0", "2"}));
  auto rows = scan(quiet, 512, GiB, 1024, false);
  ASSERT_TRUE(rows) << rows.error().text();
  EXPECT_EQ((*rows)[0], std::vector<uint8_t>(512, 0));
}

TEST(MediaAudio, TenPlanarChannels) {
  KORVEL_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  const fs::path nut = dir / "ten.nut";
  ASSERT_TRUE(
      ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.1|0.2|0.3|0.4|0.5|0.6|0.7|0.8|0.9|1.0:d=1:s=8000",
              "-c:a", "pcm_s16le_planar", nut.string()}));
  auto rows = scan(nut, 32, GiB, 1024, true);
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_EQ(rows->size(), 10u);
  for (size_t k = 0; k < 10; ++k) {
    const double s = std::min(std::lrint((k + 1) / 10.0 * 32768), 32767L) / 32768.0;
    const int want = peak_byte(float(s));
    for (uint8_t b : (*rows)[k]) EXPECT_NEAR(b, want, 1) << "channel " << k;
  }
  auto folded = scan(nut, 32, GiB, 1024, false);
  ASSERT_TRUE(folded);
  ASSERT_EQ(folded->size(), 1u);
  EXPECT_EQ((*folded)[0], (*rows)[9]);
}

TEST(MediaAudio, LargeFilesAreSampled) {
  KORVEL_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  const fs::path ramp = dir / "ramp.wav";
  // Rises from 0 to 1 over 10 s.
  ASSERT_TRUE(ffmpeg(
      {"-f", "lavfi", "-i", "aevalsrc=t/10:d=10:s=48000", "-c:a", "pcm_s16le", ramp.string()}));
  auto whole = scan(ramp, 10, GiB, 1024, false);
  auto sampled = scan(ramp, 10, 1000, 1024, false);
  ASSERT_TRUE(whole) << whole.error().text();
  ASSERT_TRUE(sampled) << sampled.error().text();
  for (int i = 0; i < 10; ++i) {
    // Whole: the loudest sample of slice i, at its end; sampled: a little after its start.
    EXPECT_NEAR((*whole)[0][i], peak_byte((i + 1) / 10.0f), 1) << i;
    EXPECT_GE((*sampled)[0][i], peak_byte(i / 10.0f)) << i;
    EXPECT_LE((*sampled)[0][i], peak_byte(i / 10.0f) + 5) << i;
  }
}

TEST(MediaAudio, UnknownDurationIsDecodedWhole) {
  KORVEL_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  // Written to a pipe, FLAC carries no sample count: neither stream nor container has a duration.
  std::string flac;
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "aevalsrc='if(between(t,2,2.1),0.8,0.1)':d=4:s=8000",
                      "-f", "flac", "-"},
                     &flac));
  const fs::path p = dir.write("piped.flac", flac);
  auto rows = scan(p, 64, GiB, 1024, false);
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_EQ((*rows)[0].size(), 64u);
  const auto& r = (*rows)[0];
  EXPECT_NEAR(r[32], 204, 1);
  EXPECT_NEAR(r[33], 204, 1);
  for (size_t i = 0; i < 64; ++i) {
    if (i < 31 || i > 34) {
      EXPECT_NEAR(r[i], 26, 1) << i;
    }
  }
}

TEST(MediaAudio, Failures) {
  KORVEL_REQUIRE_TOOLS("ffmpeg");
  TempDir dir;
  auto missing = scan(dir / "gone.wav", 512, GiB, 1024, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, VideoError::Kind::Io);
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");

  const fs::path silent = dir / "silent.mp4";
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:duration=0.2", silent.string()}));
  auto none = scan(silent, 512, GiB, 1024, false);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "no audio stream");

  auto junk = scan(dir.write("junk.wav", "RIFF nonsense"), 512, GiB, 1024, false);
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error().kind, VideoError::Kind::Ffmpeg);
}

}  // namespace
}  // namespace korvel::media::audio
