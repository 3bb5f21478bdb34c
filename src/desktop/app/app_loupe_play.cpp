// Loupe playback, the controller's side: the clip loaded for the shown video or recording, the
// commands to the loupe playback engine (its thread "loupe-playback" starts with the first one and
// runs for the rest of the program), the engine's frame hook, the engine's events on the UI
// thread, the transport's time text and playhead, its callbacks and the playback keys.
//
// Threads: the frame hook runs on the engine thread and hands every event to the frame stage,
// whose two threads ("frame-colours", "frame-colours-1") count histograms and make the frames'
// pictures side by side while the engine decodes the next, and send the events on in the order the
// engine sent them (the frames stay in sRGB, tagged so: the loupe's picture views convert them to
// the display's colours as they draw them); they share only the colour manager and the event
// channel with the UI thread; everything else here is UI thread only. Every load and close counts
// the clip generation up, and events of another generation are dropped, so a previous clip's late
// frames never reach the window. Failures: an engine error is logged and shown on the loupe's
// stage ("Can't play this clip: …"), with Play disabled and no time shown, until another item is
// shown; once the engine has ended, commands are dropped without a message; without an audio
// output device the engine plays silently.
#include <algorithm>
#include <array>
#include <mutex>
#include <system_error>

#include <fmt/format.h>
#include <QtGui/QColorSpace>

#include "desktop/app/app.hpp"
#include "desktop/app/app_window.hpp"
#include "desktop/app/play_time.hpp"
#include "desktop/app/rgb_picture.hpp"
#include "engine/media/frame_stage.hpp"
#include "engine/media/histogram.hpp"
#include "engine/media/output.hpp"
#include "engine/util/log.hpp"

namespace korvel::app {

namespace playback = media::playback;
using Cmd = playback::Cmd;

namespace {

auto logger() {
  return log::get("korvel::app::loupe_play");
}

// The transport's speed choices ("½×", "1×", "2×", "4×"); indices outside are clamped.
double speed_of(int index) {
  constexpr std::array<double, 4> kSpeeds = {0.5, 1.0, 2.0, 4.0};
  return kSpeeds[static_cast<size_t>(std::clamp(index, 0, 3))];
}

template <typename... F>
struct Visit : F... {
  using F::operator()...;
};

}  // namespace

// ---- Commands and the engine
// ----------------------------------------------------------------------

void App::lp_send(Cmd cmd) {
  if (lp_stand_in) {
    lp_stand_in(std::move(cmd));
    return;
  }
  if (!lp_engine) {
    auto hook = lp_engine_hook(
        colours, [sender = lp_events](LoupeEvent e) { return sender.send(std::move(e)); },
        Clock::steady(),
        std::make_shared<media::FrameStage>(media::FrameStage::player_depth,
                                            media::FrameStage::player_threads));
    try {
      lp_engine = playback::Engine::spawn_with(std::move(hook), [] {
        return media::output::SinkPtr(media::output::DeviceSink::open());
      });
    } catch (const std::system_error& e) {
      logger()->warn("playback failed: cannot start the playback thread: {}", e.what());
      return;
    }
  }
  lp_engine->send(std::move(cmd));
}

playback::Hook App::lp_engine_hook(std::shared_ptr<media::color::ColorManager> colours,
                                   std::function<bool(LoupeEvent)> send,
                                   std::shared_ptr<Clock> clock,
                                   std::shared_ptr<media::FrameStage> stage) {
  struct Last {
    std::mutex mu;
    Clock::time_point histogram;
  };
  auto last = std::make_shared<Last>();
  // As if the last histogram were a second old, so the first frame gets one.
  last->histogram = clock->now() - std::chrono::seconds(1);
  auto pass = [stage](media::FrameStage::Job job, bool frame) {
    if (stage) {
      stage->post(std::move(job), frame);
    } else {
      job();
    }
  };
  // A frame's histogram and conversion may run beside other frames' on the stage's threads; its
  // events are sent in the order the frames came.
  auto pass_frame = [stage](media::FrameStage::Work work) {
    if (stage) {
      stage->post_work(std::move(work));
    } else if (auto delivery = work()) {
      delivery();
    }
  };
  return [colours = std::move(colours), send = std::move(send), clock = std::move(clock), last,
          pass = std::move(pass), pass_frame = std::move(pass_frame)](playback::Event event) {
    std::visit(
        Visit{
            [&](playback::Event::Frame& f) {
              bool histogram = true;
              {
                const std::lock_guard lock(last->mu);
                const auto now = clock->now();
                if (!f.full_size && now - last->histogram < std::chrono::milliseconds(500))
                  histogram = false;
                else
                  last->histogram = now;
              }
              pass_frame([colours, send, histogram,
                          f = std::move(f)]() mutable -> media::FrameStage::Job {
                std::optional<LoupeEvent> counted;
                if (histogram)
                  counted = LoupeEvent{LoupeEvent::Histogram{
                      media::histogram::paths(media::histogram::count(f.image)), f.gen}};
                QImage image = image_of(f.image);
                // The frame stays in sRGB and is tagged so: the loupe's picture turns it into
                // display colours as it draws it (on the GPU), through the table made here once.
                if (colours && colours->table(std::nullopt, media::color::Space::Srgb, true))
                  image.setColorSpace(QColorSpace(QColorSpace::SRgb));
                LoupeEvent frame{
                    LoupeEvent::Frame{std::move(image), f.gen, f.pts, f.duration, f.full_size}};
                return [send, counted = std::move(counted), frame = std::move(frame)]() mutable {
                  if (counted) send(std::move(*counted));
                  send(std::move(frame));
                };
              });
            },
            [&](playback::Event::Playing& p) {
              pass([send, p] { send(LoupeEvent{LoupeEvent::Playing{p.gen, p.playing}}); }, false);
            },
            [&](playback::Event::Position& p) {
              pass(
                  [send, p] {
                    send(LoupeEvent{LoupeEvent::Position{p.gen, p.pos, p.duration}});
                  },
                  false);
            },
            [&](playback::Event::Error& e) {
              pass(
                  [send, e = std::move(e)] mutable {
                    send(LoupeEvent{LoupeEvent::Error{std::move(e.message), e.gen}});
                  },
                  false);
            },
        },
        event.value);
  };
}

// ---- Loading and closing
// --------------------------------------------------------------------------

bool App::loupe_clip_holds(uint32_t tab, size_t bundle) const {
  return loupe_clip && loupe_clip->tab == tab && loupe_clip->bundle == bundle;
}

void App::loupe_clip_show(uint32_t tab, size_t bundle) {
  const Project* p = project_by_id(tab);
  const project::Bundle* b = p && bundle < p->bundles.size() ? &p->bundles[bundle] : nullptr;
  const MediaType type = b ? media_type_of(b->kind) : MediaType::Photo;
  if (type != MediaType::Video && type != MediaType::Audio) {
    lp_close();
    la_refresh();
    return;
  }
  if (loupe_clip_holds(tab, bundle)) return;
  const uint64_t g = ++lp_generation;
  const LoupeWindow& w = *loupe_window;
  lp_send(Cmd{Cmd::Speed{speed_of(w.speed_index())}});
  lp_send(Cmd{Cmd::Loop{w.loop_on()}});
  lp_send(Cmd{Cmd::Audio{w.audio_on()}});
  lp_send(Cmd{Cmd::Volume{static_cast<float>(w.volume())}});
  lp_send(Cmd{Cmd::Gains{}});
  lp_send(Cmd{Cmd::Open{b->files.front(), g, 0.0, type == MediaType::Video ? 1920u : 0u, false}});
  LoupeClip clip;
  clip.start_timecode = b->media.start_timecode;
  clip.bundle = bundle;
  clip.tab = tab;
  clip.fps = b->media.fps.value_or(0);
  clip.duration = b->duration.value_or(0);
  loupe_clip = std::move(clip);
  loupe_window->set_playing(false);
  loupe_window->set_can_play(true);
  lp_update_time();
  if (type == MediaType::Audio) {
    loupe_clip->audio = loupe_audio::view_of(b->media);
    la_send_gains();
    la_refresh();
    la_load_peaks(b->files.front());
  }
}

void App::lp_close() {
  if (!loupe_clip) return;
  loupe_clip.reset();
  ++lp_generation;
  lp_send(Cmd{Cmd::Close{}});
  loupe_window->set_playing(false);
  loupe_window->set_can_play(true);
  lp_update_time();
}

// ---- The engine's events
// --------------------------------------------------------------------------

void App::lp_event(LoupeEvent event) {
  if (event.generation() != lp_generation) return;
  LoupeWindow& w = *loupe_window;
  auto follow = [this](double time, double duration) {
    if (!loupe_clip) return;
    loupe_clip->position = time;
    if (duration > 0) loupe_clip->duration = duration;
  };
  std::visit(Visit{
                 [&](LoupeEvent::Frame& f) {
                   follow(f.time, f.duration);
                   if (f.still) {
                     w.set_zoom_image(f.image);
                     w.set_zoom_from_preview(false);
                   } else {
                     w.set_frame_w(f.image.width());
                     w.set_frame_h(f.image.height());
                     w.set_preview(f.image);
                     w.set_zoom_image(QImage());
                   }
                   lp_update_time();
                   if (w.playing()) return;
                   clip_sync();
                   if (!f.still && w.zoomed()) lp_send(Cmd{Cmd::Redraw{}});
                 },
                 [&](LoupeEvent::Playing& p) {
                   w.set_playing(p.playing);
                   if (p.playing) {
                     w.set_zoom_image(QImage());
                     w.set_clip_overlay(QImage());
                   } else {
                     lp_zoom_sync();
                     clip_sync();
                   }
                 },
                 [&](LoupeEvent::Position& p) {
                   follow(p.time, p.duration);
                   lp_update_time();
                   la_follow();
                 },
                 [&](LoupeEvent::Histogram& h) {
                   loupe_set_histogram(HistogramPaths{QString::fromStdString(h.paths.luma),
                                                      QString::fromStdString(h.paths.red),
                                                      QString::fromStdString(h.paths.green),
                                                      QString::fromStdString(h.paths.blue)});
                   if (w.playing() && w.clip_mode() >= 1) clip_sync();
                 },
                 [&](LoupeEvent::Error& e) {
                   // Said where the clip is shown, not behind the loupe; nothing plays and no
                   // time is shown for a clip that does not open.
                   logger()->warn("playback failed: {}", e.message);
                   w.set_stage_text(
                       QString::fromStdString(fmt::format("Can't play this clip: {}", e.message)));
                   if (loupe_clip) loupe_clip->failed = true;
                   w.set_can_play(false);
                   w.set_playing(false);
                   lp_update_time();
                 },
             },
             event.value);
}

void App::lp_zoom_sync() {
  const LoupeWindow& w = *loupe_window;
  if (!w.zoomed())
    loupe_window->set_zoom_image(QImage());
  else if (!w.playing())
    lp_send(Cmd{Cmd::Redraw{}});
}

void App::lp_update_time() {
  LoupeWindow& w = *loupe_window;
  if (!loupe_clip || loupe_clip->failed) {
    w.set_time_text(QString());
    w.set_position(0);
    return;
  }
  const LoupeClip& c = *loupe_clip;
  const std::string text = w.tc_mode() ? play_time::timecode(c.start_timecode, c.fps, c.position)
                                       : play_time::clock(c.position, c.duration);
  w.set_time_text(QString::fromStdString(text));
  w.set_position(play_time::playhead(c.position, c.duration));
}

// ---- Keys and the transport's callbacks
// -----------------------------------------------------------

void App::lp_key(const loupe_keys::Command& command) {
  using loupe_keys::Action;
  LoupeWindow& w = *loupe_window;
  if (loupe_clip && loupe_clip->failed) return;  // nothing to play
  switch (command.action) {
    case Action::PlayPause:
      lp_send(w.playing() ? Cmd{Cmd::Pause{}} : Cmd{Cmd::Play{}});
      break;
    case Action::Step:
      lp_send(Cmd{Cmd::Step{command.value}});
      break;
    case Action::Back:
      lp_send(Cmd{Cmd::Seek{std::max((loupe_clip ? loupe_clip->position : 0.0) - 5.0, 0.0)}});
      break;
    case Action::Pause:
      lp_send(Cmd{Cmd::Pause{}});
      break;
    case Action::Faster: {
      const int index = w.speed_index() < 0 ? 1 : std::min(w.speed_index() + 1, 3);
      w.set_speed_index(index);
      lp_send(Cmd{Cmd::Speed{speed_of(index)}});
      break;
    }
    case Action::PlayAtOne:
      w.set_speed_index(1);
      lp_send(Cmd{Cmd::Speed{1.0}});
      lp_send(Cmd{Cmd::Play{}});
      break;
    default:
      break;
  }
}

void App::wire_loupe_play() {
  const std::weak_ptr<App> weak = weak_from_this();
  LoupeWindow& w = *loupe_window;
  // Sends a command built from the App when it is still there.
  auto sender = [weak](auto make) {
    return [weak, make](auto... args) {
      if (auto a = weak.lock()) a->lp_send(make(*a, args...));
    };
  };
  w.on_video_toggle([weak] {
    auto a = weak.lock();
    if (!a || (a->loupe_clip && a->loupe_clip->failed)) return;
    a->lp_send(a->loupe_window->playing() ? Cmd{Cmd::Pause{}} : Cmd{Cmd::Play{}});
  });
  w.on_video_seek(sender([](App& a, qreal fraction) {
    return Cmd{Cmd::Seek{(a.loupe_clip ? a.loupe_clip->duration : 0.0) * fraction}};
  }));
  w.on_video_start(sender([](App&) { return Cmd{Cmd::Seek{0.0}}; }));
  w.on_video_speed_changed(
      sender([](App&, int index) { return Cmd{Cmd::Speed{speed_of(index)}}; }));
  w.on_video_loop_changed(sender([](App&, bool on) { return Cmd{Cmd::Loop{on}}; }));
  w.on_video_audio_changed(sender([](App&, bool on) { return Cmd{Cmd::Audio{on}}; }));
  w.on_video_volume_changed(
      sender([](App&, qreal volume) { return Cmd{Cmd::Volume{static_cast<float>(volume)}}; }));
  w.on_video_next([weak] {
    auto a = weak.lock();
    if (a && a->loupe) a->loupe_go(static_cast<int>(a->loupe->pos + 1));
  });
  w.on_tc_mode_changed([weak](bool) {
    if (auto a = weak.lock()) a->lp_update_time();
  });
}

}  // namespace korvel::app
