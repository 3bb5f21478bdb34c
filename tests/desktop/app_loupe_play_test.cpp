// Loupe playback through the App and the loupe window's interface: the commands of a load in
// order and what re-showing a playing clip keeps, the time texts (timecode with and without a
// frame rate, drop-frame, clock), seeking, speed choices and the playback keys, events of an
// earlier clip dropped, the engine's error in the status line, the full-resolution still of a
// zoomed pause, a recording's audio lanes (tracks, peaks, the window following the playhead),
// the frame hook's histogram pace and colours, and a real clip made by FFmpeg played by the real
// engine.
#include <gtest/gtest.h>

#include <QtGui/QColorSpace>

#include <QtQml/QQmlExtensionPlugin>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app_harness.hpp"

#include "desktop/app/play_time.hpp"
#include "desktop/bridge/image_view.hpp"
#include "engine/media/color.hpp"
#include "engine/media/histogram.hpp"
#include "engine/media/qt_atoms.hpp"
#include "support/media_fixtures.hpp"
#include "support/playback_fakes.hpp"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

using namespace korvel;
using namespace korvel::test::app_harness;
namespace fs = std::filesystem;
using Cmd = media::playback::Cmd;

namespace {

// A command as a short text: its name and payload.
std::string text_of(const Cmd& cmd) {
  return std::visit(
      [](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, Cmd::Open>)
          return fmt::format("Open {} {} {} {} {}", c.path.filename().string(), c.gen, c.start,
                             c.max_size, c.play);
        else if constexpr (std::is_same_v<T, Cmd::Play>)
          return "Play";
        else if constexpr (std::is_same_v<T, Cmd::Pause>)
          return "Pause";
        else if constexpr (std::is_same_v<T, Cmd::Seek>)
          return fmt::format("Seek {}", c.time);
        else if constexpr (std::is_same_v<T, Cmd::Step>)
          return fmt::format("Step {}", c.count);
        else if constexpr (std::is_same_v<T, Cmd::Speed>)
          return fmt::format("Speed {}", c.factor);
        else if constexpr (std::is_same_v<T, Cmd::Loop>)
          return fmt::format("Loop {}", c.on);
        else if constexpr (std::is_same_v<T, Cmd::Audio>)
          return fmt::format("Audio {}", c.on);
        else if constexpr (std::is_same_v<T, Cmd::Volume>)
          return fmt::format("Volume {}", c.volume);
        else if constexpr (std::is_same_v<T, Cmd::Redraw>)
          return "Redraw";
        else if constexpr (std::is_same_v<T, Cmd::Gains>)
          return fmt::format("Gains {}", c.gains);
        else
          return "Close";
      },
      cmd.value);
}

using Texts = std::vector<std::string>;

// The App on a folder of two clips, a recording and a photo (shown by name), with a stand-in
// engine that keeps the commands as texts.
struct Loupe {
  Harness h;
  app::Project* p = nullptr;
  Texts sent;

  Loupe() {
    p = &h.open_by_name(h.folder("clips", {"a.mp4", "b.mp4", "c.wav", "d.jpg"}));
    h.app->lp_stand_in = [this](Cmd c) { sent.push_back(text_of(c)); };
  }
  app::LoupeWindow& w() { return *h.app->loupe_window; }
  project::Bundle& bundle(size_t pos) { return p->bundles[p->order[pos]]; }
  uint64_t gen() const { return h.app->lp_generation; }
  Texts take() { return std::exchange(sent, {}); }
  void event(auto e) { h.app->lp_event(app::LoupeEvent{std::move(e)}); }
  void frame(int width, double time, double duration, bool still = false,
             std::optional<uint64_t> g = std::nullopt) {
    QImage img(width, width / 2, QImage::Format_RGB888);
    img.fill(Qt::gray);
    event(app::LoupeEvent::Frame{img, g.value_or(gen()), time, duration, still});
  }
  void playing(bool on) { event(app::LoupeEvent::Playing{gen(), on}); }
  void position(double time, double duration = 0) {
    event(app::LoupeEvent::Position{gen(), time, duration});
  }
};

}  // namespace

TEST(LoupePlay, ALoadSendsTheSettingsThenTheClipAndReshowingKeepsPlaying) {
  Loupe l;
  auto& w = l.w();
  w.set_speed_index(2);
  w.set_loop_on(true);
  w.set_audio_on(false);
  w.set_volume(0.5);
  l.h.app->open_loupe(0);
  ASSERT_TRUE(l.h.app->loupe_clip);
  EXPECT_EQ(l.take(), (Texts{"Speed 2", "Loop true", "Audio false", "Volume 0.5", "Gains []",
                             fmt::format("Open a.mp4 {} 0 1920 false", l.gen())}));
  EXPECT_FALSE(w.playing());

  // Showing the playing clip again (after an edit) reloads nothing and keeps it playing, so the
  // toggle pauses it.
  l.playing(true);
  l.h.app->loupe_show();
  EXPECT_TRUE(l.take().empty());
  EXPECT_TRUE(w.playing());
  w.video_toggle();
  EXPECT_EQ(l.take(), Texts{"Pause"});

  // The next clip replaces it, paused; a recording opens without a picture size; a photo closes.
  EXPECT_TRUE(w.key("right", false, false));
  EXPECT_FALSE(w.playing());
  EXPECT_EQ(l.take().back(), fmt::format("Open b.mp4 {} 0 1920 false", l.gen()));
  EXPECT_TRUE(w.key("right", false, false));
  Texts recording = l.take();
  ASSERT_GE(recording.size(), 2u);
  // A recording's lane gains follow its opening.
  EXPECT_EQ(recording[recording.size() - 2], fmt::format("Open c.wav {} 0 0 false", l.gen()));
  EXPECT_EQ(recording.back(), "Gains [1]");
  l.playing(true);
  EXPECT_TRUE(w.key("right", false, false));
  EXPECT_EQ(l.take(), Texts{"Close"});
  EXPECT_FALSE(l.h.app->loupe_clip);
  EXPECT_FALSE(w.playing());
  EXPECT_EQ(w.time_text(), "");
  // Space on a photo marks it instead of playing.
  EXPECT_TRUE(w.key("space", false, false));
  EXPECT_TRUE(l.take().empty());
  EXPECT_TRUE(l.bundle(3).selected);
  l.h.app->close_loupe(true);
  EXPECT_TRUE(l.take().empty());
}

TEST(LoupePlay, TimeTexts) {
  using app::play_time::timecode;
  const struct {
    const char* start;  // nullptr: no start timecode
    double fps, position;
    const char* want;
  } cases[] = {
      {"01:00:00:00", 25, 2.52, "01:00:02:13"},
      // Without a frame rate the position counts at 25 frames per second.
      {nullptr, 0, 3.6, "00:00:03:15"},
      {"01:00:00;00", 29.97, 600, "01:10:00;00"},
      // Drop-frame across a minute: 00:01:00;00 and ;01 do not exist.
      {"00:00:59;29", 29.97, 1 / 29.97, "00:01:00;02"},
      {nullptr, 29.97, 1.0, "00:00:01:00"},
      {"23:59:59:24", 25, 0.04, "00:00:00:00"},
      {" 01 : 00 : 00 : 00 ", 25, 0, "01:00:00:00"},
      {"10:00:00", 25, 1.0, "00:00:01:00"},
      {"10:0x:00:00", 25, 0, "00:00:00:00"},
      {"", 25, 0, "00:00:00:00"},
  };
  for (const auto& c : cases) {
    const auto start = c.start ? std::optional<std::string>(c.start) : std::nullopt;
    EXPECT_EQ(timecode(start, c.fps, c.position), c.want) << (c.start ? c.start : "none");
  }
  EXPECT_EQ(app::play_time::clock(65.9, 3600), "00:01:05 / 01:00:00");
  EXPECT_EQ(app::play_time::clock(-2, 100000), "00:00:00 / 27:46:40");
  EXPECT_EQ(app::play_time::playhead(30, 60), 0.5);
  EXPECT_EQ(app::play_time::playhead(3, 0), 0.0);
}

TEST(LoupePlay, TheWindowShowsTimecodeOrClockTime) {
  Loupe l;
  auto& w = l.w();
  l.bundle(0).media.fps = 25;
  l.bundle(0).media.start_timecode = "01:00:00:00";
  l.bundle(0).duration = 10;
  l.bundle(1).media.fps = 29.97;
  l.bundle(1).media.start_timecode = "01:00:00;00";
  l.h.app->open_loupe(0);
  EXPECT_EQ(w.time_text(), "00:00:00 / 00:00:10");
  w.set_tc_mode(true);
  w.tc_mode_changed(true);
  EXPECT_EQ(w.time_text(), "01:00:00:00");
  l.position(2.52);
  EXPECT_EQ(w.time_text(), "01:00:02:13");
  EXPECT_DOUBLE_EQ(w.position(), 0.252);
  w.set_tc_mode(false);
  w.tc_mode_changed(false);
  EXPECT_EQ(w.time_text(), "00:00:02 / 00:00:10");

  w.set_tc_mode(true);
  EXPECT_TRUE(w.key("right", false, false));
  EXPECT_EQ(w.time_text(), "01:00:00;00");
  l.position(600, 1200);
  EXPECT_EQ(w.time_text(), "01:10:00;00");
  EXPECT_DOUBLE_EQ(w.position(), 0.5);

  // A recording without a frame rate or start counts at 25 from zero.
  EXPECT_TRUE(w.key("right", false, false));
  l.position(3.6);
  EXPECT_EQ(w.time_text(), "00:00:03:15");
  EXPECT_EQ(w.position(), 0);
  EXPECT_TRUE(w.key("right", false, false));
  EXPECT_EQ(w.time_text(), "");
}

TEST(LoupePlay, SeekingSpeedsAndKeys) {
  Loupe l;
  auto& w = l.w();
  l.h.app->open_loupe(0);
  l.take();
  // No duration yet: seeking anywhere seeks to the start.
  w.video_seek(0.5);
  EXPECT_EQ(l.take(), Texts{"Seek 0"});
  l.frame(8, 1.0, 8.0);
  EXPECT_EQ(w.frame_w(), 8);
  EXPECT_EQ(w.preview().width(), 8);
  EXPECT_EQ(w.time_text(), "00:00:01 / 00:00:08");
  w.video_seek(0.5);
  w.video_start();
  w.video_speed_changed(7);
  w.video_speed_changed(-1);
  w.video_speed_changed(2);
  w.video_loop_changed(true);
  w.video_audio_changed(false);
  w.video_volume_changed(0.25);
  EXPECT_EQ(l.take(), (Texts{"Seek 4", "Seek 0", "Speed 4", "Speed 0.5", "Speed 2", "Loop true",
                             "Audio false", "Volume 0.25"}));

  // L while paused at 4×: back to 1× and playing.
  w.set_speed_index(3);
  EXPECT_TRUE(w.key("L", false, false));
  EXPECT_EQ(w.speed_index(), 1);
  EXPECT_EQ(l.take(), (Texts{"Speed 1", "Play"}));
  // Playing follows the engine's report, not the key.
  EXPECT_FALSE(w.playing());
  l.playing(true);
  EXPECT_TRUE(w.key("l", false, false));
  EXPECT_TRUE(w.key("l", false, false));
  EXPECT_TRUE(w.key("l", false, false));
  EXPECT_EQ(w.speed_index(), 3);
  w.set_speed_index(-1);
  EXPECT_TRUE(w.key("l", false, false));
  EXPECT_EQ(w.speed_index(), 1);
  EXPECT_EQ(l.take(), (Texts{"Speed 2", "Speed 4", "Speed 4", "Speed 1"}));

  EXPECT_TRUE(w.key("space", false, false));
  EXPECT_TRUE(w.key("k", false, false));
  EXPECT_TRUE(w.key("j", false, false));  // at 1 s
  l.position(12.5);
  EXPECT_TRUE(w.key("J", false, false));
  EXPECT_TRUE(w.key("right", false, true));
  EXPECT_TRUE(w.key("left", false, true));
  EXPECT_EQ(l.take(), (Texts{"Pause", "Pause", "Seek 0", "Seek 7.5", "Step 10", "Step -10"}));
  l.playing(false);
  EXPECT_TRUE(w.key("space", false, false));
  EXPECT_EQ(l.take(), Texts{"Play"});
  EXPECT_EQ(w.current_index(), 0);

  // The next-file button, and plain arrows, move on to the next item.
  w.video_next();
  EXPECT_EQ(w.current_index(), 1);
  EXPECT_EQ(l.take().back(), fmt::format("Open b.mp4 {} 0 1920 false", l.gen()));
  w.go(3);
  w.video_next();
  EXPECT_EQ(w.current_index(), 3);
}

TEST(LoupePlay, EventsOfAnEarlierClipAreDropped) {
  Loupe l;
  auto& w = l.w();
  l.h.app->open_loupe(0);
  const uint64_t first = l.gen();
  EXPECT_TRUE(w.key("right", false, false));
  ASSERT_NE(l.gen(), first);
  const QString status = l.h.window->status_text();
  l.frame(8, 1.0, 8.0, false, first);
  l.event(app::LoupeEvent::Playing{first, true});
  l.event(app::LoupeEvent::Position{first, 5.0, 8.0});
  l.event(app::LoupeEvent::Error{"late", first});
  EXPECT_EQ(w.frame_w(), 0);
  EXPECT_FALSE(w.playing());
  EXPECT_EQ(w.time_text(), "00:00:00 / 00:00:00");
  EXPECT_EQ(l.h.window->status_text(), status);
  l.frame(8, 1.0, 8.0);
  EXPECT_EQ(w.frame_w(), 8);

  // Closing counts the generation up too: the closed clip's frames are dropped.
  const uint64_t last = l.gen();
  l.h.app->close_loupe(true);
  l.frame(16, 2.0, 8.0, false, last);
  EXPECT_TRUE(w.preview().isNull());
  EXPECT_EQ(w.time_text(), "");
}

// The engine's error is said on the loupe's stage, not behind the loupe; Play is disabled (the
// button, the window's toggle and the keys) and no time is shown, until another item is shown.
TEST(LoupePlay, TheEnginesErrorIsSaidOnTheStageWithPlayDisabled) {
  Loupe l;
  auto& w = l.w();
  const QString status = l.h.window->status_text();
  l.h.app->open_loupe(0);
  l.frame(16, 0.0, 8.0);
  EXPECT_EQ(w.time_text(), "00:00:00 / 00:00:08");
  l.take();
  l.event(app::LoupeEvent::Error{"cannot open the clip", l.gen()});
  EXPECT_EQ(w.stage_text(), "Can't play this clip: cannot open the clip");
  EXPECT_EQ(l.h.window->status_text(), status);
  EXPECT_FALSE(w.can_play());
  EXPECT_EQ(w.time_text(), "");
  w.video_toggle();
  EXPECT_TRUE(w.key("space", false, false));
  EXPECT_TRUE(w.key("l", false, false));
  EXPECT_EQ(l.take(), Texts{});
  EXPECT_TRUE(w.key("right", false, false));  // the next clip
  EXPECT_EQ(w.stage_text(), "");
  EXPECT_TRUE(w.can_play());
  EXPECT_TRUE(w.key("left", false, false));  // the failed one again: loaded afresh
  EXPECT_EQ(w.stage_text(), "");
  EXPECT_TRUE(w.can_play());
}

TEST(LoupePlay, AFrameWhileZoomedAndPausedAsksForTheStill) {
  Loupe l;
  auto& w = l.w();
  l.h.app->open_loupe(0);
  l.take();
  w.set_zoomed(true);
  w.zoom_changed();
  EXPECT_EQ(l.take(), Texts{"Redraw"});
  l.frame(8, 1.0, 8.0);
  EXPECT_EQ(l.take(), Texts{"Redraw"});
  EXPECT_TRUE(w.zoom_image().isNull());
  w.set_zoom_from_preview(true);
  l.frame(32, 1.0, 8.0, true);
  EXPECT_TRUE(l.take().empty());
  EXPECT_EQ(w.zoom_image().width(), 32);
  EXPECT_FALSE(w.zoom_from_preview());
  EXPECT_EQ(w.frame_w(), 8);

  // Playing drops the still and asks for none; pausing asks again.
  l.playing(true);
  EXPECT_TRUE(w.zoom_image().isNull());
  l.frame(8, 1.5, 8.0);
  EXPECT_TRUE(l.take().empty());
  l.playing(false);
  EXPECT_EQ(l.take(), Texts{"Redraw"});
  w.set_zoomed(false);
  w.zoom_changed();
  l.frame(8, 1.5, 8.0);
  EXPECT_TRUE(l.take().empty());
  EXPECT_TRUE(w.zoom_image().isNull());
}

TEST(LoupePlay, ARecordingsLanesFollowItsTracksItsPeaksAndThePlayhead) {
  Loupe l;
  auto& w = l.w();
  // A real two-channel recording whose metadata names one track and gives no channel count: one
  // lane at first, two once the peaks scan has read the file.
  test::level_wav(l.bundle(2).files.front(), {0.5, 0.1}, 8000, 1.0);
  l.bundle(2).media.track_names = {"Boom"};
  l.bundle(2).duration = 10;
  auto names = [&](const auto& model) {
    Texts out;
    for (const auto& row : model.rows()) out.push_back(row.name.toStdString());
    return out;
  };
  l.h.app->open_loupe(2);
  EXPECT_EQ(l.take(), (Texts{"Speed 1", "Loop false", "Audio true", "Volume 0.8", "Gains []",
                             fmt::format("Open c.wav {} 0 0 false", l.gen()), "Gains [1]"}));
  EXPECT_EQ(names(w.all_lanes()), Texts{"Boom"});
  ASSERT_TRUE(wait_until([&] { return w.all_lanes().rows().size() == 2; }));
  EXPECT_EQ(names(w.all_lanes()), (Texts{"Boom", "Track 2"}));
  EXPECT_EQ(l.take(), Texts{"Gains [1, 1]"});
  for (const auto& row : w.all_lanes().rows()) EXPECT_FALSE(row.wave_path.isEmpty());

  // The track switches reach the engine as gains and the take view as its shown lanes; a lane
  // outside the list changes nothing but still sends the gains.
  w.track_mute(0);
  w.track_on(1, false);
  w.track_solo(7);
  EXPECT_EQ(l.take(), (Texts{"Gains [0, 1]", "Gains [0, 0]", "Gains [0, 0]"}));
  EXPECT_TRUE(w.all_lanes().rows()[0].muted);
  EXPECT_EQ(names(w.lanes()), Texts{"Boom"});
  w.track_on(1, true);
  w.track_solo(1);
  EXPECT_EQ(l.take(), (Texts{"Gains [0, 1]", "Gains [0, 1]"}));
  EXPECT_TRUE(w.all_lanes().rows()[1].solo);

  // Zoomed 4×, the window follows the playhead and the ruler covers the window shown.
  w.set_wave_zoom(2);
  w.wave_changed();
  EXPECT_DOUBLE_EQ(w.wave_span(), 0.25);
  l.position(5, 10);
  EXPECT_DOUBLE_EQ(w.wave_start(), 0.4875);
  ASSERT_FALSE(w.ruler().rows().empty());
  EXPECT_EQ(w.ruler().rows().front().label, "0:05");

  // A photo has no lanes.
  EXPECT_TRUE(w.key("right", false, false));
  EXPECT_TRUE(w.all_lanes().rows().empty());
  EXPECT_TRUE(w.lanes().rows().empty());
  EXPECT_TRUE(w.ruler().rows().empty());
}

namespace {

media::playback::Event frame_event(uint64_t gen, bool still) {
  media::playback::Event::Frame f;
  f.image = media::Image{2, 1, media::PixelLayout::Rgb8, {255, 0, 0, 10, 200, 30}};
  f.gen = gen;
  f.full_size = still;
  return media::playback::Event{std::move(f)};
}

}  // namespace

TEST(LoupePlay, TheFrameHookPacesHistogramsAndTagsColours) {
  auto clock = std::make_shared<test::FakeClock>();
  std::vector<app::LoupeEvent> got;
  auto hook = app::App::lp_engine_hook(
      nullptr, [&](app::LoupeEvent e) { return got.push_back(std::move(e)), true; }, clock);
  auto kinds = [&] {
    Texts out;
    for (const auto& e : got)
      out.push_back(fmt::format("{}{}", "FPOHE"[e.value.index()], e.generation()));
    got.clear();
    return out;
  };
  hook(frame_event(1, false));
  EXPECT_EQ(kinds(), (Texts{"H1", "F1"}));
  clock->advance(0.3);
  hook(frame_event(1, false));
  EXPECT_EQ(kinds(), Texts{"F1"});
  clock->advance(0.2);
  hook(frame_event(2, false));
  EXPECT_EQ(kinds(), (Texts{"H2", "F2"}));
  clock->advance(0.1);
  hook(frame_event(2, true));
  EXPECT_EQ(kinds(), (Texts{"H2", "F2"}));
  clock->advance(0.1);
  hook(frame_event(2, false));
  EXPECT_EQ(kinds(), Texts{"F2"});
  hook(media::playback::Event{media::playback::Event::Playing{3, true}});
  hook(media::playback::Event{media::playback::Event::Position{3, 1.5, 2.0}});
  hook(media::playback::Event{media::playback::Event::Error{"bad", 3}});
  EXPECT_EQ(kinds(), (Texts{"P3", "O3", "E3"}));

  // Pictures stay as decoded, tagged as sRGB only while previews are colour-managed (the picture
  // views convert them to the display profile as they draw them); the histogram counts the pixels
  // as decoded either way.
  const auto decoded = std::get<media::playback::Event::Frame>(frame_event(1, false).value).image;
  const auto want = media::histogram::paths(media::histogram::count(decoded));
  auto display = media::color::space_icc(media::color::Space::ProPhotoRgb);
  ASSERT_TRUE(display);
  for (bool managed : {false, true}) {
    auto colours = std::make_shared<media::color::ColorManager>(media::color::State{
        media::color::DefaultProfile::builtin(media::color::Space::Srgb), *display, true, managed});
    auto h = app::App::lp_engine_hook(
        colours, [&](app::LoupeEvent e) { return got.push_back(std::move(e)), true; },
        std::make_shared<test::FakeClock>());
    h(frame_event(1, false));
    ASSERT_EQ(got.size(), 2u);
    const auto& hist = std::get<app::LoupeEvent::Histogram>(got[0].value).paths;
    EXPECT_EQ(hist.red, want.red);
    EXPECT_EQ(hist.luma, want.luma);
    const QImage shown = std::get<app::LoupeEvent::Frame>(got[1].value).image;
    EXPECT_EQ(shown.width(), 2);
    EXPECT_EQ(shown.pixel(0, 0), qRgb(255, 0, 0)) << managed;
    EXPECT_EQ(shown.colorSpace() == QColorSpace(QColorSpace::SRgb), managed) << managed;
    got.clear();
  }
}

TEST(LoupePlay, TheRealEnginePlaysAClipAndReportsABrokenOne) {
  KORVEL_REQUIRE_TOOLS("ffmpeg");
  Harness h;
  const fs::path f = h.dir / "real";
  fs::create_directories(f);
  ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=3",
                            "-pix_fmt", "yuv420p", (f / "b.mp4").string()}));
  h.dir.write("real/a.mp4", "not a clip");
  // A recording whose camera stopped before it wrote the index (the "moov" atom at its end).
  ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1",
                            "-pix_fmt", "yuv420p", (h.dir / "whole.mov").string()}));
  uint64_t moov = 0;
  for (const auto& a : media::top_atoms(h.dir / "whole.mov"))
    if (a.type_text() == "moov") moov = a.offset;
  ASSERT_GT(moov, 0u);
  h.dir.write("real/c.mov", test::read_file(h.dir / "whole.mov").substr(0, moov));
  h.open_by_name(f);
  auto& w = *h.app->loupe_window;
  w.set_audio_on(false);
  h.app->open_loupe(2);
  ASSERT_TRUE(wait_until([&] { return !w.stage_text().isEmpty(); }));
  EXPECT_EQ(w.stage_text(),
            "Can't play this clip: the recording was not finalized (no index): the camera stopped "
            "before closing the file");
  EXPECT_FALSE(w.can_play());
  EXPECT_EQ(w.time_text(), "");
  EXPECT_FALSE(h.window->status_text().contains("Can't play")) << "not behind the loupe";
  h.app->loupe_go(0);
  ASSERT_TRUE(wait_until([&] { return w.stage_text().startsWith("Can't play this clip: "); }))
      << w.stage_text().toStdString();

  EXPECT_TRUE(w.key("right", false, false));
  ASSERT_TRUE(wait_until([&] { return w.frame_w() == 64 && !w.histogram_luma().isEmpty(); }));
  EXPECT_EQ(w.frame_h(), 48);
  // In sRGB, and the picture views find the table start-up wired for it.
  EXPECT_NE(bridge::ImageView::table_for(w.preview()), nullptr);
  EXPECT_FALSE(w.playing());
  ASSERT_TRUE(wait_until([&] { return w.time_text() == "00:00:00 / 00:00:03"; }))
      << w.time_text().toStdString();
  w.video_toggle();
  ASSERT_TRUE(wait_until([&] { return w.playing(); }));
  EXPECT_TRUE(w.key("k", false, false));
  ASSERT_TRUE(wait_until([&] { return !w.playing(); }));
  // Paused and zoomed: the engine answers with the full-resolution still.
  w.set_zoomed(true);
  w.zoom_changed();
  ASSERT_TRUE(wait_until([&] { return w.zoom_image().width() == 64; }));
  h.app->close_loupe(true);
  EXPECT_FALSE(w.playing());
}
