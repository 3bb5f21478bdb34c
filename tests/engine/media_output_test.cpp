// Audio output: the render step over one device buffer (pairs, lone samples, silence, mono and
// many-channel devices, the four sample formats), the queue ring, the shared counters, and the
// device sink, which on a machine without sound (CI) gives nothing.
#include "engine/media/output.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace korvel::media::output {
namespace {

// Renders `queued` at `volume` into a float device buffer of `frames` × `channels`.
struct Rendered {
  std::vector<float> out;
  uint64_t played = 0;
  size_t left = 0;  // samples still queued
};
Rendered render_f32(const std::vector<float>& queued, float volume, unsigned channels,
                    size_t samples) {
  SampleQueue q;
  q.push(queued);
  Rendered r;
  r.out.assign(samples, 99.0f);
  r.played = render(q, volume, channels, SampleFormat::F32, r.out.data(), samples);
  r.left = q.size();
  return r;
}

TEST(MediaOutput, RenderStep) {
  struct Case {
    const char* name;
    std::vector<float> queued;
    float volume;
    unsigned channels;
    size_t samples;
    std::vector<float> out;
    uint64_t played;
  } cases[] = {
      {"empty queue: silence, nothing played", {}, 1.0f, 2, 4, {0, 0, 0, 0}, 0},
      {"three samples in two frames: a pair, then the lone sample is dropped",
       {0.25f, -0.5f, 0.75f},
       1.0f,
       2,
       4,
       {0.25f, -0.5f, 0, 0},
       1},
      {"mono device: (0.5, -0.5) is 0", {0.5f, -0.5f}, 1.0f, 1, 1, {0.0f}, 1},
      {"mono device: (0.8, 0.4) at volume 0.5 is 0.3", {0.8f, 0.4f}, 0.5f, 1, 1, {0.3f}, 1},
      {"six channels: left, right, then silence",
       {0.5f, -0.25f, 0.125f, 1.0f},
       1.0f,
       6,
       12,
       {0.5f, -0.25f, 0, 0, 0, 0, 0.125f, 1.0f, 0, 0, 0, 0},
       2},
      {"a short last frame takes the left sample",
       {0.5f, 0.25f, 0.1f, 0.2f},
       1.0f,
       2,
       3,
       {0.5f, 0.25f, 0.1f},
       2},
  };
  for (const auto& c : cases) {
    const Rendered r = render_f32(c.queued, c.volume, c.channels, c.samples);
    ASSERT_EQ(r.out.size(), c.out.size()) << c.name;
    for (size_t i = 0; i < c.out.size(); ++i) EXPECT_FLOAT_EQ(r.out[i], c.out[i]) << c.name << i;
    EXPECT_EQ(r.played, c.played) << c.name;
  }
  EXPECT_EQ(render_f32({0.25f, -0.5f, 0.75f}, 1.0f, 2, 4).left, 0u);
}

TEST(MediaOutput, SampleFormats) {
  // +1.0, -1.0 and silence (an empty queue) in each format.
  SampleQueue q;
  const std::vector<float> full = {1.0f, -1.0f};
  {
    float out[4];
    q.push(full);
    render(q, 1.0f, 2, SampleFormat::F32, out, 4);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{1.0f, -1.0f, 0.0f, 0.0f}));
  }
  {
    int16_t out[4];
    q.push(full);
    render(q, 1.0f, 2, SampleFormat::I16, out, 4);
    EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{32767, -32768, 0, 0}));
  }
  {
    int32_t out[4];
    q.push(full);
    render(q, 1.0f, 2, SampleFormat::I32, out, 4);
    EXPECT_EQ(std::vector<int32_t>(out, out + 4),
              (std::vector<int32_t>{2147483647, std::numeric_limits<int32_t>::min(), 0, 0}));
  }
  {
    uint16_t out[4];
    q.push(full);
    render(q, 1.0f, 2, SampleFormat::U16, out, 4);
    EXPECT_EQ(std::vector<uint16_t>(out, out + 4), (std::vector<uint16_t>{65535, 0, 32768, 32768}));
  }
  // Truncation toward zero, and values beyond full scale saturate.
  EXPECT_EQ(to_i16(0.99999f), 32767);
  EXPECT_EQ(to_i16(-0.00002f), 0);
  EXPECT_EQ(to_i16(3.0f), 32767);
  EXPECT_EQ(to_i32(-4.0f), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(to_u16(0.5f), 16384 + 32768);
}

TEST(MediaOutput, QueueKeepsOrderAcrossWrapAndGrowth) {
  SampleQueue q;
  std::vector<float> in(4096);
  for (size_t i = 0; i < in.size(); ++i) in[i] = float(i);
  q.push(in);
  for (int i = 0; i < 4000; ++i) EXPECT_EQ(q.pop(), float(i));
  // The next push wraps around the end of the ring, the one after makes it grow.
  std::vector<float> more(3000), most(5000);
  for (size_t i = 0; i < more.size(); ++i) more[i] = float(4096 + i);
  for (size_t i = 0; i < most.size(); ++i) most[i] = float(7096 + i);
  q.push(more);
  q.push(most);
  ASSERT_EQ(q.size(), 96u + 3000u + 5000u);
  for (float expect = 4000; q.size() > 0; ++expect) ASSERT_EQ(q.pop(), expect);
}

TEST(MediaOutput, SharedCounters) {
  Shared s;
  s.push(std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f});
  EXPECT_EQ(s.queued(), 2u);
  float out[2];
  s.render(2, SampleFormat::F32, out, 2);
  EXPECT_EQ(s.played(), 1u);
  s.set_volume(1.5f);
  EXPECT_EQ(s.volume(), 1.0f);
  s.set_volume(-0.2f);
  EXPECT_EQ(s.volume(), 0.0f);
  s.set_volume(0.5f);
  s.render(2, SampleFormat::F32, out, 2);
  EXPECT_FLOAT_EQ(out[0], 0.15f);
  EXPECT_FLOAT_EQ(out[1], 0.2f);
  s.clear();
  EXPECT_EQ(s.queued(), 0u);
  EXPECT_EQ(s.played(), 0u);
}

// The first opening probes the sound stack (ALSA's plugins and cards, a JACK server): whatever
// it has to say goes to the program log at debug level, never to standard error by itself. Runs
// before any other test opens the device, since the probe happens once per process.
TEST(MediaOutput, TheSoundStacksProbeWritesNothingToStandardError) {
  char name[] = "/tmp/korvel-stderr-XXXXXX";
  const int capture = ::mkstemp(name);
  ASSERT_GE(capture, 0);
  ::unlink(name);
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  ::dup2(capture, STDERR_FILENO);
  auto sink = DeviceSink::open();
  sink.reset();
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  const off_t size = ::lseek(capture, 0, SEEK_END);
  std::string written(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  const ssize_t n = ::pread(capture, written.data(), written.size(), 0);
  ::close(capture);
  written.resize(n > 0 ? static_cast<size_t>(n) : 0);
  // Only Korvel's own log lines (none at the default level; the probe's at debug with
  // KORVEL_LOG=debug) may be there.
  size_t start = 0;
  while (start < written.size()) {
    size_t end = written.find('\n', start);
    if (end == std::string::npos) end = written.size();
    const std::string line = written.substr(start, end - start);
    EXPECT_NE(line.find(" korvel::"), std::string::npos) << line;
    start = end + 1;
  }
}

TEST(MediaOutput, DeviceSinkOpensOrGivesNothing) {
  // Without a sound device (CI) there is no sink; with one, it takes and clears sound.
  auto sink = DeviceSink::open();
  if (!sink) return;
  EXPECT_GT(sink->rate(), 0u);
  sink->set_volume(0.0f);
  sink->push(std::vector<float>(2 * 480, 0.0f));
  EXPECT_LE(sink->queued(), 480u);
  sink->clear();
  EXPECT_EQ(sink->queued(), 0u);
}

}  // namespace
}  // namespace korvel::media::output
