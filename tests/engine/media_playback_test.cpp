// The loupe playback engine, driven on the test's thread in fake time with scripted clips, real
// recordings made by FFmpeg and a fake sink whose device the fake clock plays: batching and the
// effect of every command, frame pacing at several speeds, late frames, seeking, the end of a
// clip, the audio clock and its switches to the wall clock, and the failures; and once on its own
// thread with a real clip and no sound device.
#include "engine/media/playback.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/util/thread.hpp"
#include "support/media_fixtures.hpp"
#include "support/playback_fakes.hpp"
#include "support/temp_dir.hpp"

namespace korvel::media::playback {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::string>;

Cmd open_cmd(double start = 0, bool play = false, fs::path path = "clip.mov", uint64_t gen = 1) {
  return Cmd{Cmd::Open{std::move(path), gen, start, 1920, play}};
}

// One engine on a fake clock; every event becomes a row "<fake time> g<gen> <what>".
struct Rig {
  std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
  test::FakeClips clips;
  std::shared_ptr<test::FakeDevice> device;  // none: the sink opener gives nothing
  int sink_opens = 0;
  Channel<Cmd> commands;
  Rows rows;
  std::vector<Event> events;
  double longest_wait = 0;
  std::unique_ptr<State> state;

  // `sound`: a fake output device; `real_clips`: open files with FFmpeg instead of the script.
  explicit Rig(test::ClipScript script = {}, bool sound = false, bool real_clips = false) {
    clips.script = std::move(script);
    clips.clock = clock.get();
    if (sound) device = std::make_shared<test::FakeDevice>();
    clock->on_pass = [this](double s) {
      if (state && state->playing()) longest_wait = std::max(longest_wait, s);
      if (device) device->play_for(s);
    };
    state = std::make_unique<State>(
        [this](Event e) { record(std::move(e)); },
        [this]() -> output::SinkPtr {
          ++sink_opens;
          if (!device) return nullptr;
          return std::make_unique<test::FakeSink>(device);
        },
        Deps{clock, real_clips ? media::ClipOpener(media::open_sized) : clips.opener()});
  }

  void record(Event e) {
    const double now = clock->at();
    if (auto* f = std::get_if<Event::Frame>(&e.value)) {
      rows.push_back(fmt::format("{:.3f} g{} frame {:.3f}{}", now, f->gen, f->pts,
                                 f->full_size ? " full" : ""));
    } else if (auto* p = std::get_if<Event::Playing>(&e.value)) {
      rows.push_back(fmt::format("{:.3f} g{} playing {}", now, p->gen, p->playing));
    } else if (auto* pos = std::get_if<Event::Position>(&e.value)) {
      rows.push_back(fmt::format("{:.3f} g{} position {:.3f}", now, pos->gen, pos->pos));
    } else {
      const auto& err = std::get<Event::Error>(e.value);
      rows.push_back(fmt::format("{:.3f} g{} error {}", now, err.gen, err.message));
    }
    events.push_back(std::move(e));
  }

  // Sends the commands together at `t`.
  void at(double t, std::vector<Cmd> cmds) {
    clock->schedule(t, [this, cmds] {
      for (const Cmd& c : cmds) commands.send(c);
    });
  }
  void at(double t, Cmd cmd) { at(t, std::vector<Cmd>{std::move(cmd)}); }
  void then(double t, std::function<void()> check) { clock->schedule(t, std::move(check)); }

  Rows run(double until) {
    clock->schedule(until, [this] { commands.close(); });
    state->run(commands);
    return rows;
  }
  // The rows from the first one starting with `at` on.
  Rows from(const std::string& at) const {
    auto it = std::find_if(rows.begin(), rows.end(),
                           [&](const std::string& r) { return r.starts_with(at); });
    return Rows(it, rows.end());
  }
};

std::string describe(const Cmd& c) {
  if (auto* s = std::get_if<Cmd::Seek>(&c.value)) return fmt::format("seek {}", s->time);
  if (std::holds_alternative<Cmd::Redraw>(c.value)) return "redraw";
  if (std::holds_alternative<Cmd::Play>(c.value)) return "play";
  if (auto* s = std::get_if<Cmd::Speed>(&c.value)) return fmt::format("speed {}", s->factor);
  return "other";
}

TEST(MediaPlayback, Batching) {
  const Cmd redraw{Cmd::Redraw{}}, play{Cmd::Play{}};
  auto seek = [](double t) { return Cmd{Cmd::Seek{t}}; };
  struct Case {
    std::vector<Cmd> in;
    Rows out;
  } cases[] = {
      {{seek(3), seek(4), seek(5)}, {"seek 5"}},
      {{redraw, seek(2), redraw}, {"seek 2", "redraw"}},
      {{seek(1), redraw, seek(2)}, {"seek 1", "seek 2", "redraw"}},
      {{seek(1), play, seek(2)}, {"seek 1", "play", "seek 2"}},
      {{Cmd{Cmd::Speed{2}}}, {"speed 2"}},
  };
  for (const auto& c : cases) {
    Channel<Cmd> ch;
    for (size_t i = 1; i < c.in.size(); ++i) ch.send(c.in[i]);
    Rows got;
    for (const Cmd& b : batch(c.in.front(), ch)) got.push_back(describe(b));
    EXPECT_EQ(got, c.out) << c.out.front();
    EXPECT_EQ(ch.size(), 0u);
  }
}

TEST(MediaPlayback, SeeksAndRedrawsArrivingTogether) {
  {
    Rig rig(test::ClipScript::regular(25, 250));
    rig.at(0, open_cmd());
    rig.at(1, {Cmd{Cmd::Seek{3}}, Cmd{Cmd::Seek{4}}, Cmd{Cmd::Seek{5}}});
    EXPECT_EQ(rig.run(2),
              (Rows{"0.000 g1 frame 0.000", "0.000 g1 playing false", "1.000 g1 frame 5.000"}));
    EXPECT_EQ(rig.clips.stats->seeks, (std::vector<double>{0, 5}));
  }
  {
    Rig rig(test::ClipScript::regular(25, 250));
    rig.at(0, open_cmd());
    rig.at(1, {Cmd{Cmd::Redraw{}}, Cmd{Cmd::Seek{2}}, Cmd{Cmd::Redraw{}}});
    EXPECT_EQ(rig.run(2), (Rows{"0.000 g1 frame 0.000", "0.000 g1 playing false",
                                "1.000 g1 frame 2.000", "1.000 g1 frame 2.000 full"}));
    const auto& opens = rig.clips.stats->opens;
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].second, 1920u);
    EXPECT_EQ(opens[1].second, media::native_size);
  }
}

TEST(MediaPlayback, SpeedIsClampedAndSettingsOutliveClips) {
  Rig rig(test::ClipScript::regular(25, 250), true);
  rig.state->handle(Cmd{Cmd::Speed{16}});
  EXPECT_EQ(rig.state->speed(), 8.0);
  rig.state->handle(Cmd{Cmd::Speed{0.1}});
  EXPECT_EQ(rig.state->speed(), 0.25);

  rig.state->handle(Cmd{Cmd::Speed{2}});
  rig.state->handle(Cmd{Cmd::Loop{true}});
  rig.state->handle(Cmd{Cmd::Volume{0.3f}});
  rig.state->handle(Cmd{Cmd::Gains{{1, 0}}});
  rig.state->handle(open_cmd());
  rig.state->handle(Cmd{Cmd::Close{}});
  rig.state->handle(Cmd{Cmd::Audio{false}});
  rig.state->handle(open_cmd(0, false, "other.mov", 2));
  rig.state->handle(Cmd{Cmd::Close{}});
  EXPECT_EQ(rig.state->speed(), 2.0);
  EXPECT_TRUE(rig.state->looping());
  EXPECT_EQ(rig.state->volume(), 0.3f);
  EXPECT_EQ(rig.state->gains(), (std::vector<float>{1, 0}));
  EXPECT_FALSE(rig.state->audio_on());
  EXPECT_FALSE(rig.state->open());
}

TEST(MediaPlayback, TheSinkOpensOnFirstUseOnceWithTheVolumeSetBefore) {
  {
    Rig rig(test::ClipScript::regular(25, 250), true);
    rig.state->handle(Cmd{Cmd::Volume{0.5f}});
    EXPECT_EQ(rig.sink_opens, 0);
    rig.state->handle(open_cmd());
    rig.state->handle(open_cmd(0, true, "b.mov", 2));
    EXPECT_EQ(rig.sink_opens, 1);
    EXPECT_EQ(rig.device->shared.volume(), 0.5f);
    rig.state->handle(Cmd{Cmd::Volume{0.25f}});
    EXPECT_EQ(rig.device->shared.volume(), 0.25f);
  }
  {
    // An opener that gives nothing is not asked again; everything works without sound.
    Rig rig(test::ClipScript::regular(25, 250));
    rig.at(0, open_cmd(0, true));
    rig.at(0.5, open_cmd(0, true, "b.mov", 2));
    rig.at(1, Cmd{Cmd::Pause{}});
    const Rows rows = rig.run(2);
    EXPECT_EQ(rig.sink_opens, 1);
    EXPECT_EQ(rows.back(), "1.000 g2 playing false");
  }
}

TEST(MediaPlayback, StepsByAFrameOrASecond) {
  struct Case {
    const char* name;
    double start;
    int32_t count;
    Rows rows;
  } video_cases[] = {
      {"back ten at 2.0 s: one frame",
       2.0,
       -10,
       {"frame 2.000", "playing true", "playing false", "frame 1.960"}},
      {"forward ten: the next frame only",
       2.0,
       10,
       {"frame 2.000", "playing true", "playing false", "frame 2.040"}},
      {"back from the first frame stays",
       0.0,
       -1,
       {"frame 0.000", "playing true", "playing false", "frame 0.000"}},
  };
  auto strip = [](const Rows& rows) {
    Rows out;
    for (const auto& r : rows) out.push_back(r.substr(r.find(' ', r.find(' ') + 1) + 1));
    return out;
  };
  for (const auto& c : video_cases) {
    Rig rig(test::ClipScript::regular(25, 250));
    rig.state->handle(open_cmd(c.start, true));
    rig.state->handle(Cmd{Cmd::Step{c.count}});
    EXPECT_EQ(strip(rig.rows), c.rows) << c.name;
    EXPECT_FALSE(rig.state->playing());
  }

  // A recording without video steps by a second.
  KORVEL_REQUIRE_TOOLS("ffmpeg");
  test::TempDir dir;
  const auto wav = test::level_wav(dir / "ZOOM0001.WAV", {0.25, 0.25}, 48000, 10.0);
  struct AudioCase {
    double start;
    int32_t count;
    const char* after;
  } audio_cases[] = {
      {2.4, 1, "position 3.400"}, {0.5, -1, "position 0.000"}, {9.5, 5, "position 10.000"}};
  for (const auto& c : audio_cases) {
    Rig rig({}, false, true);
    rig.state->handle(open_cmd(c.start, false, wav));
    rig.state->handle(Cmd{Cmd::Step{c.count}});
    ASSERT_EQ(rig.rows.size(), 3u);
    EXPECT_EQ(strip(rig.rows)[2], c.after) << c.start;
  }
}

TEST(MediaPlayback, PlayNearTheEndStartsAgain) {
  Rig rig(test::ClipScript::regular(25, 250));
  rig.state->handle(open_cmd(9.95));
  rig.state->handle(Cmd{Cmd::Play{}});
  EXPECT_EQ(rig.rows, (Rows{"0.000 g1 frame 9.960", "0.000 g1 playing false",
                            "0.000 g1 frame 0.000", "0.000 g1 playing true"}));
}

TEST(MediaPlayback, PacesFramesAtEverySpeed) {
  // Each frame is shown once the clock is within half a frame of it, at the first step of at most
  // 20 ms after that; nothing is dropped and, at other speeds than 1×, a video plays silently.
  for (const double speed : {1.0, 0.5, 2.0}) {
    Rig rig(test::ClipScript::regular(25, 50), true);
    rig.state->handle(Cmd{Cmd::Speed{speed}});
    rig.at(0, open_cmd(0, true));
    rig.run(10);
    size_t frames = 0;
    for (const Event& e : rig.events) {
      const auto* f = std::get_if<Event::Frame>(&e.value);
      if (!f) continue;
      ++frames;
    }
    EXPECT_EQ(frames, 50u) << speed;
    EXPECT_LE(rig.longest_wait, 0.02 + 1e-9) << speed;
    for (const std::string& row : rig.rows) {
      double at = 0, pts = 0;
      if (std::sscanf(row.c_str(), "%lf g1 frame %lf", &at, &pts) != 2 || pts == 0) continue;
      const double clock = at * speed;
      EXPECT_GE(clock, pts - 0.02 - 1e-6) << speed << ": " << row;
      EXPECT_LE(clock, pts - 0.02 + 0.02 * speed + 1e-6) << speed << ": " << row;
    }
    if (speed != 1.0) {
      EXPECT_TRUE(std::all_of(rig.device->heard.begin(), rig.device->heard.end(), [](float s) {
        return s == 0.0f;
      })) << speed;
    }
    EXPECT_EQ(rig.rows.back().substr(rig.rows.back().find(' ')), " g1 playing false");
  }
}

TEST(MediaPlayback, ResumingAMinuteLaterHasNoLongWait) {
  Rig rig(test::ClipScript::regular(25, 250));
  rig.at(0, open_cmd(0, true));
  rig.at(5, Cmd{Cmd::Pause{}});
  rig.at(65, Cmd{Cmd::Play{}});
  rig.at(65.1, Cmd{Cmd::Pause{}});
  rig.run(70);
  const Rows before = rig.from("4.98");
  ASSERT_GE(before.size(), 2u);
  EXPECT_EQ(before[0], "4.980 g1 frame 5.000");
  EXPECT_EQ(before[1], "5.000 g1 playing false");
  // Right after the resume comes the frame that followed 5.0 s, within a frame's time.
  const Rows after = rig.from("65.000");
  ASSERT_GE(after.size(), 2u);
  EXPECT_EQ(after[0], "65.000 g1 playing true");
  double at = 0, pts = 0;
  ASSERT_EQ(std::sscanf(after[1].c_str(), "%lf g1 frame %lf", &at, &pts), 2) << after[1];
  EXPECT_DOUBLE_EQ(pts, 5.04);
  EXPECT_LE(at, 65.04 + 1e-6);
}

TEST(MediaPlayback, DropsALateFrameUnlessNoneWasShownFor200Ms) {
  // Frame 1 decodes for 0.21 s and is shown late (nothing was shown for 200 ms); frame 2 is 0.1 s
  // behind the clock and comes 50 ms or 250 ms after frame 1 was shown.
  struct Case {
    double cost2;
    Rows rows;
  } cases[] = {
      {0.05,
       {"0.000 g1 frame 0.000", "0.000 g1 playing true", "0.230 g1 frame 0.040",
        "0.280 g1 playing false"}},
      {0.25,
       {"0.000 g1 frame 0.000", "0.000 g1 playing true", "0.230 g1 frame 0.040",
        "0.480 g1 frame 0.130", "0.480 g1 playing false"}},
  };
  for (const auto& c : cases) {
    test::ClipScript s;
    s.times = {0, 0.04, 0.13};
    s.duration = 1;
    s.key_every = 2;
    s.cost = {{1, 0.21}, {2, c.cost2}};
    Rig rig(s);
    rig.at(0, open_cmd(0, true));
    EXPECT_EQ(rig.run(2), c.rows) << c.cost2;
  }
}

TEST(MediaPlayback, SeekTargets) {
  {
    // 12.33 s at 25 fps shows 12.32 (12.32 + 0.02 ≥ 12.33) and restarts the clock there.
    Rig rig(test::ClipScript::regular(25, 500));
    rig.state->handle(open_cmd());
    rig.state->handle(Cmd{Cmd::Seek{12.33}});
    rig.state->handle(Cmd{Cmd::Seek{-3}});
    EXPECT_EQ(rig.rows, (Rows{"0.000 g1 frame 0.000", "0.000 g1 playing false",
                              "0.000 g1 frame 12.320", "0.000 g1 frame 0.000"}));
    rig.state->handle(Cmd{Cmd::Seek{12.33}});
    EXPECT_DOUBLE_EQ(rig.state->open()->pos, 308 / 25.0);
    EXPECT_DOUBLE_EQ(rig.state->open()->clock_base, 308 / 25.0);
  }
  {
    // 99 s in a 10 s clip goes to 10 s; while playing, the end comes at the next step.
    Rig rig(test::ClipScript::regular(25, 250));
    rig.at(0, open_cmd(0, true));
    rig.at(1, Cmd{Cmd::Seek{99}});
    rig.run(3);
    EXPECT_EQ(rig.from("1.000"), (Rows{"1.000 g1 playing false"}));
    EXPECT_DOUBLE_EQ(rig.state->open()->pos, 10.0);
    EXPECT_TRUE(rig.state->open()->ended);
  }
}

TEST(MediaPlayback, TheEndLoopsOrStops) {
  {
    Rig rig(test::ClipScript::regular(25, 5));
    rig.state->handle(Cmd{Cmd::Loop{true}});
    rig.at(0, open_cmd(0, true));
    rig.at(0.5, Cmd{Cmd::Close{}});
    const Rows rows = rig.run(1);
    EXPECT_GE(std::count_if(rows.begin(), rows.end(),
                            [](const std::string& r) { return r.ends_with("frame 0.000"); }),
              3);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const std::string& r) { return r.find("playing") != r.npos; }),
              2);  // started, and closed at 0.5
    EXPECT_EQ(rows.back(), "0.500 g1 playing false");
  }
  {
    Rig rig(test::ClipScript::regular(25, 5));
    rig.at(0, open_cmd(0, true));
    const Rows rows = rig.run(1);
    EXPECT_EQ(rows.back(), "0.140 g1 playing false");
    EXPECT_TRUE(rig.state->open()->ended);
    // Play on an ended clip starts from the start.
    rig.state->handle(Cmd{Cmd::Play{}});
    EXPECT_EQ(rig.rows.back(), "1.000 g1 playing true");
    EXPECT_EQ(rig.rows[rig.rows.size() - 2], "1.000 g1 frame 0.000");
  }
}

TEST(MediaPlayback, ALoopThatCannotSeekBackStops) {
  auto s = test::ClipScript::regular(25, 3);
  s.seek_fails = true;
  Rig rig(s);
  rig.state->handle(Cmd{Cmd::Loop{true}});
  rig.at(0, open_cmd(0, true));
  EXPECT_EQ(rig.run(1),
            (Rows{"0.000 g1 error FFmpeg: Input/output error", "0.000 g1 playing true",
                  "0.000 g1 frame 0.000", "0.020 g1 frame 0.040", "0.060 g1 frame 0.080",
                  "0.060 g1 error FFmpeg: Input/output error", "0.060 g1 playing false"}));
}

TEST(MediaPlayback, ADecodingErrorStopsPlaybackWithPlayingFalse) {
  auto s = test::ClipScript::regular(25, 10);
  s.fail_at = 3;
  Rig rig(s);
  rig.at(0, open_cmd(0, true));
  rig.at(1, Cmd{Cmd::Play{}});
  EXPECT_EQ(rig.run(2),
            (Rows{"0.000 g1 frame 0.000", "0.000 g1 playing true", "0.020 g1 frame 0.040",
                  "0.060 g1 frame 0.080", "0.060 g1 error FFmpeg: Input/output error",
                  "0.060 g1 playing false"}));
  EXPECT_FALSE(rig.state->open());
  EXPECT_FALSE(rig.state->playing());
}

TEST(MediaPlayback, FailuresOnOpen) {
  KORVEL_REQUIRE_TOOLS("ffmpeg");
  test::TempDir dir;
  {
    // Neither video nor audio: one error, nothing loaded; Play then says nothing.
    Rig rig({}, false, true);
    rig.state->handle(open_cmd(0, false, dir.write("notes.mov", "plain text"), 4));
    rig.state->handle(Cmd{Cmd::Play{}});
    rig.run(1);
    ASSERT_EQ(rig.rows.size(), 1u);
    EXPECT_TRUE(rig.rows[0].starts_with("0.000 g4 error FFmpeg: ")) << rig.rows[0];
    EXPECT_FALSE(rig.state->open());
  }
  {
    // A seek that fails keeps the clip where it was.
    auto s = test::ClipScript::regular(25, 10);
    s.seek_fails = true;
    Rig rig(s);
    rig.state->handle(open_cmd(0, false));
    EXPECT_EQ(rig.rows,
              (Rows{"0.000 g1 error FFmpeg: Input/output error", "0.000 g1 playing false"}));
    ASSERT_TRUE(rig.state->open());
  }
}

TEST(MediaPlayback, CloseWhilePlaying) {
  Rig rig(test::ClipScript::regular(25, 250));
  rig.at(0, open_cmd(0, true));
  rig.at(0.5, Cmd{Cmd::Close{}});
  const Rows rows = rig.run(2);
  EXPECT_EQ(rows.back(), "0.500 g1 playing false");
  EXPECT_FALSE(rig.state->open());
}

TEST(MediaPlayback, AnIntraClipThatFallsBehindJumps) {
  auto s = test::ClipScript::regular(25, 250, 1);
  s.cost = {{10, 0.4}};
  Rig rig(s);
  rig.at(0, open_cmd(0, true));
  rig.at(1.5, Cmd{Cmd::Pause{}});
  rig.run(2);
  const auto& seeks = rig.clips.stats->seeks;
  ASSERT_GE(seeks.size(), 2u);
  EXPECT_NEAR(seeks[1], 0.76, 0.03);
  const auto& decoded = rig.clips.stats->decoded;
  EXPECT_TRUE(std::none_of(decoded.begin(), decoded.end(),
                           [&](double t) { return t > 0.41 && t < seeks[1] - 0.05; }));
}

class MediaPlaybackSound : public ::testing::Test {
 protected:
  void SetUp() override { KORVEL_REQUIRE_TOOLS("ffmpeg"); }
  test::TempDir dir;
};

// The Position rows as (fake time, position).
std::vector<std::pair<double, double>> positions(const Rows& rows) {
  std::vector<std::pair<double, double>> out;
  for (const auto& r : rows) {
    double at = 0, pos = 0;
    if (std::sscanf(r.c_str(), "%lf g1 position %lf", &at, &pos) == 2) out.emplace_back(at, pos);
  }
  return out;
}

TEST_F(MediaPlaybackSound, ARecordingReportsItsPosition) {
  const auto wav = test::level_wav(dir / "ZOOM0001.WAV", {0.25, -0.25}, 48000, 3.0);
  for (const bool sound : {true, false}) {
    Rig rig({}, sound, true);
    rig.state->handle(open_cmd(0, false, wav));
    EXPECT_EQ(rig.rows, (Rows{"0.000 g1 position 0.000", "0.000 g1 playing false"})) << sound;
    rig.at(0, Cmd{Cmd::Play{}});
    rig.run(4);
    const auto pos = positions(rig.rows);
    ASSERT_GT(pos.size(), 60u) << sound;
    for (size_t i = 2; i + 1 < pos.size(); ++i) {
      const double gap = pos[i].first - pos[i - 1].first;
      EXPECT_GE(gap, 0.04 - 1e-6) << sound << " at " << pos[i].first;
      EXPECT_LE(gap, 0.05 + 1e-6) << sound << " at " << pos[i].first;
      EXPECT_NEAR(pos[i].second, pos[i].first, 0.02) << sound;
    }
    EXPECT_EQ(rig.rows.back(), rig.rows.back().substr(0, 6) + "g1 playing false") << sound;
    EXPECT_NEAR(pos.back().second, 3.0, 0.01) << sound;
    EXPECT_NEAR(pos.back().first, 3.0, 0.06) << sound;
  }
}

TEST_F(MediaPlaybackSound, ARecordingAtHalfSpeedPlaysSlower) {
  const auto wav = test::level_wav(dir / "ZOOM0001.WAV", {0.25, -0.25}, 48000, 3.0);
  Rig rig({}, true, true);
  rig.state->handle(Cmd{Cmd::Speed{0.5}});
  rig.at(0, open_cmd(0, true, wav));
  rig.at(2, Cmd{Cmd::Pause{}});
  rig.run(3);
  const auto pos = positions(rig.rows);
  ASSERT_GT(pos.size(), 30u);
  for (size_t i = 1; i < pos.size(); ++i) EXPECT_NEAR(pos[i].second, pos[i].first * 0.5, 0.02);
  // Two seconds of sound played one second of the recording: the reader made twice the samples.
  const auto& heard = rig.device->heard;
  const size_t sounding = static_cast<size_t>(
      std::count_if(heard.begin(), heard.end(), [](float s) { return s != 0.0f; }));
  EXPECT_NEAR(double(sounding) / 2 / 48000, 2.0, 0.05);
}

TEST_F(MediaPlaybackSound, GainsAreHeardAtOnce) {
  const auto wav = test::level_wav(dir / "ZOOM0001.WAV", {0.5, 0.25}, 48000, 3.0);
  Rig rig({}, true, true);
  rig.at(0, open_cmd(0, true, wav));
  rig.at(1, Cmd{Cmd::Gains{{1, 0}}});
  rig.run(2);
  const auto& heard = rig.device->heard;
  auto frame_at = [&](double t) {
    const size_t i = static_cast<size_t>(t * 48000) * 2;
    return std::pair(heard.at(i), heard.at(i + 1));
  };
  EXPECT_NEAR(frame_at(0.5).first, 0.5, 0.001);
  EXPECT_NEAR(frame_at(0.5).second, 0.25, 0.001);
  EXPECT_NEAR(frame_at(1.05).first, 0.5, 0.001);
  EXPECT_EQ(frame_at(1.05).second, 0.0f);
}

TEST_F(MediaPlaybackSound, AStalledDeviceHandsTheClockToTheWall) {
  const auto wav = test::level_wav(dir / "A001.WAV", {0.25, 0.25}, 48000, 10.0);
  Rig rig(test::ClipScript::regular(25, 250), true);
  rig.at(0, open_cmd(0, true, wav));
  rig.then(2.0, [&] { rig.device->stalled = true; });
  rig.then(2.4, [&] { EXPECT_FALSE(rig.state->open()->audio_clock_off); });
  rig.at(4.5, Cmd{Cmd::Pause{}});
  rig.run(5);
  EXPECT_TRUE(rig.state->open()->audio_clock_off);
  // The clock stood still for about half a second, then went on with the wall.
  double at = 0, pts = 0;
  for (const auto& r : rig.rows) {
    double a = 0, p = 0;
    if (std::sscanf(r.c_str(), "%lf g1 frame %lf", &a, &p) == 2 && a <= 4.0) at = a, pts = p;
  }
  EXPECT_GT(at, 3.9);
  EXPECT_NEAR(pts, at - 0.5, 0.1);
}

TEST_F(MediaPlaybackSound, AShortSoundTrackLeavesThePictureOnTheWallClock) {
  const auto wav = test::level_wav(dir / "A001.WAV", {0.25, 0.25}, 48000, 1.0);
  Rig rig(test::ClipScript::regular(25, 75), true);
  rig.at(0, open_cmd(0, true, wav));
  const Rows rows = rig.run(5);
  EXPECT_TRUE(rig.state->open()->audio_clock_off);
  EXPECT_NE(std::find_if(rows.begin(), rows.end(),
                         [](const std::string& r) { return r.ends_with("frame 2.960"); }),
            rows.end());
  double end = 0;
  ASSERT_EQ(std::sscanf(rows.back().c_str(), "%lf g1 playing false", &end), 1) << rows.back();
  EXPECT_NEAR(end, 3.0, 0.1);
}

TEST(MediaPlaybackThread, PlaysARealClipWithoutASoundDevice) {
  KORVEL_REQUIRE_TOOLS("ffmpeg");
  test::TempDir dir;
  const auto clip = dir / "C0001.MP4";
  ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=2", "-c:v",
                            "libx264", "-pix_fmt", "yuv420p", clip.string()}));
  struct Seen {
    Event event;
    std::string thread;
  };
  auto seen = std::make_shared<Channel<Seen>>();
  auto opened = std::make_shared<std::atomic<int>>(0);
  const Engine engine = Engine::spawn_with(
      [seen](Event e) {
        seen->send(Seen{std::move(e), thread::name()});
      },
      [opened]() -> output::SinkPtr {
        ++*opened;
        return nullptr;
      });
  engine.send(open_cmd(0, false, clip, 9));
  engine.send(Cmd{Cmd::Redraw{}});
  auto next = [&] {
    auto s = seen->recv_for(std::chrono::seconds(60));
    if (!s) throw std::runtime_error("no event from the engine");
    return std::move(*s);
  };
  const Seen first = next();
  EXPECT_EQ(first.thread, "loupe-playback");
  const auto* frame = std::get_if<Event::Frame>(&first.event.value);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->gen, 9u);
  EXPECT_EQ(frame->pts, 0.0);
  EXPECT_EQ(frame->image.width, 640u);
  EXPECT_FALSE(frame->full_size);
  const Seen second = next();
  const auto* playing = std::get_if<Event::Playing>(&second.event.value);
  ASSERT_NE(playing, nullptr);
  EXPECT_FALSE(playing->playing);
  const Seen third = next();
  const auto* still = std::get_if<Event::Frame>(&third.event.value);
  ASSERT_NE(still, nullptr);
  EXPECT_TRUE(still->full_size);
  EXPECT_EQ(still->image.width, 640u);
  EXPECT_EQ(*opened, 1);
}

}  // namespace
}  // namespace korvel::media::playback
