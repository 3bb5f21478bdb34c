// The inline clip player, driven on the test's thread in fake time with scripted clips: frame
// pacing, pausing and resuming, late frames, seeking with its tolerance, the end of a clip,
// failures and generations; and once on its own thread with a real clip.
#include "engine/media/player.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/util/thread.hpp"
#include "support/media_fixtures.hpp"
#include "support/playback_fakes.hpp"
#include "support/temp_dir.hpp"

namespace korvel::media::player {
namespace {

using Rows = std::vector<std::string>;

// One player on a fake clock; every event becomes a row "<fake time> g<generation> <what>".
struct Rig {
  std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
  test::FakeClips clips;
  Channel<Cmd> commands;
  Rows rows;

  explicit Rig(test::ClipScript script) {
    clips.script = std::move(script);
    clips.clock = clock.get();
  }

  void at(double t, Cmd cmd) {
    clock->schedule(t, [this, cmd] { commands.send(cmd); });
  }
  static Cmd open(double start, uint64_t gen = 1) { return Cmd{Cmd::Open{"clip.mov", gen, start}}; }

  Rows run(double until) {
    clock->schedule(until, [this] { commands.close(); });
    Worker worker(
        [this](Event e) {
          const double now = clock->at();
          if (auto* f = std::get_if<Event::Frame>(&e.value)) {
            rows.push_back(fmt::format("{:.3f} g{} frame {:.3f}", now, f->generation, f->time));
          } else if (auto* end = std::get_if<Event::Ended>(&e.value)) {
            rows.push_back(fmt::format("{:.3f} g{} ended", now, end->generation));
          } else {
            const auto& err = std::get<Event::Error>(e.value);
            rows.push_back(fmt::format("{:.3f} g{} error {}", now, err.generation, err.message));
          }
        },
        Deps{clock, clips.opener()});
    worker.run(commands);
    return rows;
  }
};

TEST(MediaPlayer, PacesFramesByTheirTimes) {
  Rig rig(test::ClipScript::regular(25, 5));
  rig.at(0, Rig::open(0));
  EXPECT_EQ(rig.run(1),
            (Rows{"0.000 g1 frame 0.000", "0.040 g1 frame 0.040", "0.080 g1 frame 0.080",
                  "0.120 g1 frame 0.120", "0.160 g1 frame 0.160", "0.160 g1 ended"}));
  EXPECT_EQ(rig.clips.stats->opens.front(), std::pair(std::string("clip.mov"), 480u));
}

TEST(MediaPlayer, ResumingAMinuteLaterGoesOnRightAfterThePausedFrame) {
  Rig rig(test::ClipScript::regular(25, 250));
  rig.at(0, Rig::open(0));
  rig.at(5.01, Cmd{Cmd::Pause{}});  // the frame at 5.04 is waiting for its time
  rig.at(65.01, Cmd{Cmd::Resume{}});
  rig.at(65.1, Cmd{Cmd::Stop{}});
  const Rows rows = rig.run(70);
  const auto paused = std::find(rows.begin(), rows.end(), "5.000 g1 frame 5.000");
  ASSERT_NE(paused, rows.end());
  EXPECT_EQ(Rows(paused, rows.end()), (Rows{"5.000 g1 frame 5.000", "65.090 g1 frame 5.080"}));
}

TEST(MediaPlayer, DropsALateFrameUnlessNoneWasShownFor200Ms) {
  // Frame 1 takes 0.21 s to decode and is shown late (nothing was shown for 200 ms); frame 2 then
  // comes 0.1 s after its time, 50 ms or 250 ms after frame 1 was shown.
  struct Case {
    double time2, cost2;
    Rows rows;
  } cases[] = {
      {0.16, 0.05, {"0.000 g1 frame 0.000", "0.210 g1 frame 0.040", "0.260 g1 ended"}},
      {0.36,
       0.25,
       {"0.000 g1 frame 0.000", "0.210 g1 frame 0.040", "0.460 g1 frame 0.360", "0.460 g1 ended"}},
  };
  for (const auto& c : cases) {
    test::ClipScript s;
    s.times = {0, 0.04, c.time2};
    s.duration = 1;
    s.cost = {{1, 0.21}, {2, c.cost2}};
    Rig rig(s);
    rig.at(0, Rig::open(0));
    EXPECT_EQ(rig.run(2), c.rows) << c.cost2;
  }
}

TEST(MediaPlayer, OpensAtAStartFromTheKeyFrameBeforeIt) {
  // 24 fps, a key frame every second: decoding starts at 12.0 and the first frame whose time +
  // 1/48 s reaches 12.5 is shown, then playing goes on.
  Rig rig(test::ClipScript::regular(24, 24 * 20, 24));
  rig.at(0, Rig::open(12.5));
  rig.at(0.05, Cmd{Cmd::Pause{}});
  EXPECT_EQ(rig.run(1), (Rows{"0.000 g1 frame 12.500", "0.042 g1 frame 12.542"}));
  const auto& decoded = rig.clips.stats->decoded;
  ASSERT_GE(decoded.size(), 13u);
  EXPECT_DOUBLE_EQ(decoded.front(), 12.0);
  EXPECT_DOUBLE_EQ(decoded[12], 12.5);
}

TEST(MediaPlayer, CommandsAndTheEnd) {
  struct Case {
    const char* name;
    test::ClipScript script;
    std::vector<std::pair<double, Cmd>> commands;
    Rows rows;
  };
  const auto ten_seconds = test::ClipScript::regular(25, 250);
  const auto three_frames = test::ClipScript::regular(25, 3);
  const Case cases[] = {
      {"a start beyond the end shows nothing and ends",
       ten_seconds,
       {{0, Rig::open(99)}},
       {"0.000 g1 ended"}},
      {"pause right after opening shows the start and stays",
       ten_seconds,
       {{0, Rig::open(2)}, {0, Cmd{Cmd::Pause{}}}},
       {"0.000 g1 frame 2.000"}},
      {"after the end resume ends again; seek 0 then resume plays from the start",
       three_frames,
       {{0, Rig::open(0)},
        {1, Cmd{Cmd::Resume{}}},
        {2, Cmd{Cmd::Seek{0}}},
        {2, Cmd{Cmd::Resume{}}}},
       {"0.000 g1 frame 0.000", "0.040 g1 frame 0.040", "0.080 g1 frame 0.080", "0.080 g1 ended",
        "1.000 g1 ended", "2.000 g1 frame 0.000", "2.040 g1 frame 0.040", "2.080 g1 frame 0.080",
        "2.080 g1 ended"}},
      {"a seek while waiting drops that frame and shows the new time",
       ten_seconds,
       {{0, Rig::open(0)}, {0.02, Cmd{Cmd::Seek{3}}}, {0.07, Cmd{Cmd::Pause{}}}},
       {"0.000 g1 frame 0.000", "0.020 g1 frame 3.000", "0.060 g1 frame 3.040"}},
      {"a seek is clamped and keeps a paused clip paused",
       ten_seconds,
       {{0, Rig::open(0)}, {0, Cmd{Cmd::Pause{}}}, {1, Cmd{Cmd::Seek{-3}}}},
       {"0.000 g1 frame 0.000", "1.000 g1 frame 0.000"}},
      {"two opens in a row: each carries its generation",
       ten_seconds,
       {{0, Rig::open(0, 1)}, {0, Rig::open(1, 2)}, {0.05, Cmd{Cmd::Stop{}}}},
       {"0.000 g1 frame 0.000", "0.000 g2 frame 1.000", "0.040 g2 frame 1.040"}},
      {"stop closes the clip; later commands find none",
       ten_seconds,
       {{0, Rig::open(0)}, {0.01, Cmd{Cmd::Stop{}}}, {1, Cmd{Cmd::Resume{}}}},
       {"0.000 g1 frame 0.000"}},
  };
  for (const auto& c : cases) {
    Rig rig(c.script);
    for (const auto& [t, cmd] : c.commands) rig.at(t, cmd);
    EXPECT_EQ(rig.run(5), c.rows) << c.name;
  }
}

TEST(MediaPlayer, Failures) {
  {
    // Decoding fails mid-way: one error, the clip is closed and the player goes idle.
    auto s = test::ClipScript::regular(25, 10);
    s.fail_at = 2;
    Rig rig(s);
    rig.at(0, Rig::open(0));
    rig.at(1, Cmd{Cmd::Resume{}});
    EXPECT_EQ(rig.run(2), (Rows{"0.000 g1 frame 0.000", "0.040 g1 frame 0.040",
                                "0.040 g1 error FFmpeg: Input/output error"}));
  }
  {
    // Opening fails: the error carries the command's generation and there is no clip.
    Rig rig(test::ClipScript::regular(25, 10));
    rig.clips.fail = media::VideoError::of(media::VideoError::Kind::NoVideoStream);
    rig.at(0, Rig::open(0, 7));
    rig.at(1, Cmd{Cmd::Resume{}});
    EXPECT_EQ(rig.run(2), (Rows{"0.000 g7 error no video stream"}));
  }
  {
    // A seek that fails keeps the clip: it plays on from where it was.
    auto s = test::ClipScript::regular(25, 3);
    s.seek_fails = true;
    Rig rig(s);
    rig.at(0, Rig::open(0));
    EXPECT_EQ(rig.run(1), (Rows{"0.000 g1 error FFmpeg: Input/output error", "0.000 g1 frame 0.000",
                                "0.040 g1 frame 0.040", "0.080 g1 frame 0.080", "0.080 g1 ended"}));
  }
}

TEST(MediaPlayer, PlaysARealClipOnItsOwnThread) {
  KORVEL_REQUIRE_TOOLS("ffmpeg");
  test::TempDir dir;
  const auto clip = dir / "C0001.MP4";
  ASSERT_TRUE(test::run_tool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                              "testsrc=size=640x360:rate=25:duration=2", "-c:v", "libx264", "-g",
                              "25", "-pix_fmt", "yuv420p", clip.string()}));
  struct Seen {
    Event event;
    std::string thread;
  };
  auto seen = std::make_shared<Channel<Seen>>();
  {
    const auto spawned = Player::spawn([seen](Event e) {
      seen->send(Seen{std::move(e), thread::name()});
    });
    ASSERT_TRUE(spawned) << spawned.error().text();
    const Player& player = *spawned;
    player.send(Cmd{Cmd::Open{clip, 3, 1.0}});
    player.send(Cmd{Cmd::Pause{}});
    auto first = seen->recv_for(std::chrono::seconds(60));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->thread, "video-player");
    const auto* frame = std::get_if<Event::Frame>(&first->event.value);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->generation, 3u);
    EXPECT_NEAR(frame->time, 1.0, 1e-9);
    EXPECT_NEAR(frame->duration, 2.0, 0.05);
    EXPECT_EQ(frame->image.width, 480u);
    EXPECT_EQ(frame->image.height, 270u);
    EXPECT_EQ(frame->image.pixels.size(), 480u * 270u * 3u);
  }
}

}  // namespace
}  // namespace korvel::media::player
