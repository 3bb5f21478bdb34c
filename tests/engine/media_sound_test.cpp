// The loupe's sound path: the stereo mix with per-track gains, dropping the sound before a seek
// position, and the audio reader on real files made by FFmpeg (four tracks, resampling, seeking,
// and a seek that fails on a file that cannot seek).
#include "engine/media/sound.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "support/media_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace korvel::media::sound {
namespace {

namespace fs = std::filesystem;

using test::ffmpeg;

fs::path level_wav(const test::TempDir& dir, const std::string& name,
                   const std::vector<double>& levels, int rate, double seconds) {
  return test::level_wav(dir / name, levels, rate, seconds);
}

Block block(std::vector<std::vector<float>> channels, double start = 0) {
  return Block{start, std::move(channels)};
}

TEST(MediaSound, StereoMixGains) {
  const std::vector<float> x0{0.4f, -0.2f}, x1{0.1f, 0.3f}, x2{0.2f, 0.2f}, x3{-0.6f, 0.6f};
  struct Case {
    const char* name;
    Block in;
    std::vector<float> gains;
    std::vector<float> out;
  } cases[] = {
      {"mono on both sides", block({x0}), {}, {0.4f, 0.4f, -0.2f, -0.2f}},
      {"mono with its gain", block({x0}), {0.5f}, {0.2f, 0.2f, -0.1f, -0.1f}},
      {"stereo keeps its sides", block({x0, x1}), {}, {0.4f, 0.1f, -0.2f, 0.3f}},
      {"stereo [1, 0]: left only", block({x0, x1}), {1, 0}, {0.4f, 0.0f, -0.2f, 0.0f}},
      {"four tracks [1, 0, 1, 0]: (x0 + x2) / 2",
       block({x0, x1, x2, x3}),
       {1, 0, 1, 0},
       {0.3f, 0.3f, 0.0f, 0.0f}},
      {"four tracks [0, 0, 0, 0]: silence", block({x0, x1, x2, x3}), {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"four tracks without gains: the mean",
       block({x0, x1, x2, x3}),
       {},
       {0.025f, 0.025f, 0.225f, 0.225f}},
      {"gains past the list count as 1", block({x0, x1, x2}), {0}, {0.15f, 0.15f, 0.25f, 0.25f}},
      {"the shortest channel sets the length", block({x0, {0.5f}}), {}, {0.4f, 0.5f}},
  };
  for (const auto& c : cases) {
    const auto mixed = stereo_mix(c.in, c.gains);
    ASSERT_EQ(mixed.size(), c.out.size()) << c.name;
    for (size_t i = 0; i < mixed.size(); ++i) EXPECT_NEAR(mixed[i], c.out[i], 1e-6) << c.name;
  }
}

TEST(MediaSound, SkipsTheSoundBeforeTheSeekPosition) {
  // 48 kHz, a seek to 10.0 s, a block starting 1/128 s earlier: 375 samples go.
  std::optional<double> skip = 10.0;
  Block b = block({std::vector<float>(1024, 0.1f), std::vector<float>(1024, 0.2f)}, 9.9921875);
  b.channels[0][375] = 0.9f;
  ASSERT_TRUE(skip_block(b, skip, 48000));
  EXPECT_FALSE(skip);
  EXPECT_EQ(b.length(), 1024u - 375u);
  EXPECT_EQ(b.channels[1].size(), 1024u - 375u);
  EXPECT_EQ(b.channels[0][0], 0.9f);

  // A block that ends before the position is thrown away whole; the position stays.
  skip = 10.0;
  Block early = block({std::vector<float>(480, 0.1f)}, 9.0);
  EXPECT_FALSE(skip_block(early, skip, 48000));
  EXPECT_EQ(skip, 10.0);
  // A block after the position is kept whole.
  Block late = block({std::vector<float>(480, 0.1f)}, 10.5);
  EXPECT_TRUE(skip_block(late, skip, 48000));
  EXPECT_EQ(late.length(), 480u);
  // Without a skip position nothing is dropped.
  EXPECT_TRUE(skip_block(late, skip, 48000));
  EXPECT_EQ(late.length(), 480u);
}

TEST(MediaSound, ReadsFourTracksAtTheSinkRate) {
  KORVEL_REQUIRE_TOOLS("ffmpeg");
  test::TempDir dir;
  const auto wav = level_wav(dir, "ZOOM0001.WAV", {0.1, 0.2, 0.3, -0.4}, 44100, 2.0);
  auto opened = AudioReader::open(wav, 48000);
  ASSERT_TRUE(opened);
  EXPECT_NEAR(opened->duration, 2.0, 0.01);
  AudioReader& r = opened->reader;
  size_t total = 0;
  for (;;) {
    auto b = r.next_block();
    ASSERT_TRUE(b) << b.error().text();
    if (!*b) break;
    ASSERT_EQ((*b)->channels.size(), 4u);
    const size_t n = (*b)->length();
    for (size_t c = 0; c < 4; ++c) {
      ASSERT_EQ((*b)->channels[c].size(), n);
      if (n > 200) {
        const double expect = std::vector<double>{0.1, 0.2, 0.3, -0.4}[c];
        EXPECT_NEAR((*b)->channels[c][n / 2], expect, 0.002) << c;
      }
    }
    total += n;
  }
  // Two seconds at 48 kHz (the resampler keeps a few samples of delay).
  EXPECT_NEAR(double(total), 96000.0, 300.0);

  // A seek to 1.5 s at 24 kHz: the kept sound starts at 1.5 s.
  ASSERT_TRUE(r.seek(1.5, 24000));
  EXPECT_EQ(r.out_rate(), 24000u);
  auto b = r.next_block();
  ASSERT_TRUE(b && *b);
  while (!skip_block(**b, r.skip(), r.out_rate())) {
    b = r.next_block();
    ASSERT_TRUE(b && *b);
  }
  size_t rest = (*b)->length();
  for (;;) {
    auto n = r.next_block();
    ASSERT_TRUE(n);
    if (!*n) break;
    rest += (*n)->length();
  }
  EXPECT_NEAR(double(rest), 0.5 * 24000, 200.0);
}

TEST(MediaSound, NoUsableAudioGivesNoReader) {
  KORVEL_REQUIRE_TOOLS("ffmpeg");
  test::TempDir dir;
  const auto clip = dir / "silent.mp4";
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x64:rate=5:duration=1", "-c:v", "mpeg4",
                      clip.string()}));
  EXPECT_FALSE(AudioReader::open(clip, 48000));
  EXPECT_FALSE(AudioReader::open(dir / "missing.wav", 48000));
  EXPECT_FALSE(AudioReader::open(dir.write("text.wav", "not a recording at all"), 48000));
}

TEST(MediaSound, AFailedSeekLeavesAHealthyReaderReading) {
  // Read through a FIFO the file cannot seek back; the failed seek must not stop the sound.
  KORVEL_REQUIRE_TOOLS("ffmpeg");
  test::TempDir dir;
  const auto wav = level_wav(dir, "long.wav", {0.25, -0.25}, 48000, 4.0);
  const std::string bytes = test::read_file(wav);
  const fs::path fifo = dir / "pipe.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    ::close(fd);
  });
  {
    auto opened = AudioReader::open(fifo, 48000);
    ASSERT_TRUE(opened);
    AudioReader& r = opened->reader;
    size_t read = 0;
    while (read < 48000) {  // a second in, far past what the input buffer holds
      auto b = r.next_block();
      ASSERT_TRUE(b && *b);
      read += (*b)->length();
    }
    EXPECT_FALSE(r.seek(0.0, 48000));
    EXPECT_FALSE(r.skip());
    size_t after = 0;
    for (;;) {
      auto b = r.next_block();
      ASSERT_TRUE(b) << b.error().text();
      if (!*b) break;
      after += (*b)->length();
    }
    // It reads on to the end (FFmpeg drops the packets it had queued when the seek failed).
    EXPECT_GT(double(read + after), 3.9 * 48000);
  }
  writer.join();
}

}  // namespace
}  // namespace korvel::media::sound
