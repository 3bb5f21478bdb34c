// The loupe playback engine: plays one video clip or audio recording at a time, with sound, at
// ¼× to 8×, looping, frame by frame, with per-track gains, and answers a zoom into a paused
// picture with a full-resolution still. One worker thread, "loupe-playback", owns the loaded clip
// and takes `playback::Cmd`s from the UI thread over an unbounded channel; it decodes video
// through the `Clip` interface and audio through an `AudioReader` into a `Sink`, paces both by its
// playback clock and hands `playback::Event`s (each tagged with its clip's generation) to a hook
// that runs on its own thread.
//
// The clock follows the sound the device has played when it can: at normal speed for clips with
// video, at every speed (the reader producing rate ÷ speed) for recordings without video. It falls
// back to the wall clock when there is no sink, when the device stalls for 0.5 s with sound
// queued, and when a video's sound has run out. Frames come one at a time with no queue: an early
// frame is waited for in steps of at most 20 ms, a frame more than 60 ms late is dropped unless
// 200 ms have passed since the last one shown.
//
// Everything in `State` belongs to the engine thread. Commands that arrive together are handled as
// one batch: a seek right after a seek replaces it, and every redraw goes to the end as one.
// Failures: a clip that opens neither as video nor as audio, a failed seek and a decoding error are
// `Event::Error` (a decoding error also stops playback with `Event::Playing` false); audio
// decoding failures are logged ("audio decoding stopped: {}", target korvel::video::playback) and
// leave the picture playing on the wall clock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/media/image.hpp"
#include "engine/media/output.hpp"
#include "engine/media/sound.hpp"
#include "engine/media/video.hpp"
#include "engine/util/channel.hpp"
#include "engine/util/clock.hpp"
#include "engine/util/sender.hpp"

namespace korvel::media::playback {

namespace fs = std::filesystem;

struct Cmd {
  // Loads a clip, replacing any loaded one; `max_size` bounds the frames' longer side (0 for an
  // audio recording), `play` starts it at once.
  struct Open {
    fs::path path;
    uint64_t gen = 0;
    double start = 0;
    uint32_t max_size = 1920;
    bool play = false;
  };
  struct Play {};
  struct Pause {};
  struct Seek {
    double time = 0;
  };
  // Pauses and moves one frame (one second without video); only the sign counts.
  struct Step {
    int32_t count = 0;
  };
  // The speed factor, clamped to 0.25–8.
  struct Speed {
    double factor = 1.0;
  };
  struct Loop {
    bool on = false;
  };
  struct Audio {
    bool on = true;
  };
  struct Volume {
    float volume = 1.0f;
  };
  // Sends the current frame again at full resolution.
  struct Redraw {};
  // Per-track gains of the audio mix.
  struct Gains {
    std::vector<float> gains;
  };
  // Stops and unloads the clip.
  struct Close {};

  std::variant<Open, Play, Pause, Seek, Step, Speed, Loop, Audio, Volume, Redraw, Gains, Close>
      value;
};

struct Event {
  // A frame to show; `full_size` only for the answer to `Cmd::Redraw`.
  struct Frame {
    Image image;
    uint64_t gen = 0;
    double pts = 0;
    double duration = 0;
    bool full_size = false;
  };
  struct Playing {
    uint64_t gen = 0;
    bool playing = false;
  };
  // The position of a clip without video.
  struct Position {
    uint64_t gen = 0;
    double pos = 0;
    double duration = 0;
  };
  // Opening, seeking or decoding failed; `message` is the `VideoError`'s text.
  struct Error {
    std::string message;
    uint64_t gen = 0;
  };

  std::variant<Frame, Playing, Position, Error> value;
};

// Called on the engine thread once per event, in order; the engine waits for it.
using Hook = std::function<void(Event)>;

// The loaded clip.
struct Open {
  std::optional<sound::AudioReader> audio;  // absent without a usable audio stream
  fs::path path;                            // kept for `Cmd::Redraw`
  std::optional<media::VideoFrame> held;    // decoded, not yet shown
  Clock::time_point last_position_event;
  Clock::time_point clock_start;  // the wall-clock anchor of the playback clock
  Clock::time_point last_shown;
  Clock::time_point played_changed_at;
  uint64_t gen = 0;
  media::ClipPtr clip;  // absent for a file without video
  double duration = 0;
  double fps = 0;
  double pos = 0;         // the position last shown or reported
  double clock_base = 0;  // the position at the clock's anchor
  uint64_t last_played = 0;
  bool audio_done = false;       // the audio input is exhausted or failed
  bool audio_clock_off = false;  // the clock left the sound for the wall clock
  bool ended = false;
};

// Its clock and how it opens clips.
using Deps = media::PlayerDeps;

class State {
 public:
  State(Hook hook, output::SinkOpener sink_opener, Deps deps = {});

  // The main loop until the channel is closed.
  void run(Channel<Cmd>& commands);
  // Applies one command.
  void handle(Cmd cmd);

  // The clock's reading in seconds (0 without a clip).
  double position_now();
  // Re-anchors the clock at `pos`; with `seek`, seeks there instead.
  void restart_clock(bool seek, double pos);
  // Moves the loaded clip to `t`, shows or reports the position there and restarts the clock.
  void seek_to(double t);

  const std::optional<Open>& open() const { return open_; }
  bool playing() const { return playing_; }
  double speed() const { return speed_; }
  float volume() const { return volume_; }
  bool looping() const { return looping_; }
  bool audio_on() const { return audio_on_; }
  const std::vector<float>& gains() const { return gains_; }
  const output::Sink* sink() const { return sink_.get(); }

 private:
  // How a playing step ends: a look for commands without blocking, or a wait for one.
  enum class StepEnd { Poll, Wait };
  struct StepResult {
    StepEnd end = StepEnd::Poll;
    double wait = 0;  // seconds, for Wait
  };

  StepResult step();
  void feed_audio();
  StepResult present_audio_only();
  StepResult present_video();
  void end_of_clip();
  void pause();
  void open_sink();
  bool audio_wanted() const;
  bool audio_clock_usable() const;
  double rate_factor() const;
  double half_frame() const;
  void switch_to_wall_clock();

  void do_open(Cmd::Open cmd);
  void do_play();
  void do_step(int32_t count);
  void do_redraw();

  void emit_frame(Event::Frame frame) { hook_(Event{std::move(frame)}); }
  void emit_playing(uint64_t gen, bool playing) { hook_(Event{Event::Playing{gen, playing}}); }
  void emit_position(uint64_t gen, double pos, double duration) {
    hook_(Event{Event::Position{gen, pos, duration}});
  }
  void emit_error(const media::VideoError& e, uint64_t gen) {
    hook_(Event{Event::Error{e.text(), gen}});
  }

  std::optional<Open> open_;
  std::vector<float> gains_;
  Hook hook_;
  media::ClipOpener open_clip_;
  output::SinkOpener sink_opener_;  // empty once taken
  output::SinkPtr sink_;
  std::shared_ptr<Clock> clock_;
  double speed_ = 1.0;
  float volume_ = 1.0f;
  bool playing_ = false;
  bool looping_ = false;
  bool audio_on_ = true;
};

// Takes every command already waiting after `first` and simplifies the batch: a seek right after a
// seek replaces its target, and the redraws are taken out and one is put at the end.
std::vector<Cmd> batch(Cmd first, Channel<Cmd>& commands);

// The controller's handle: the sending side of the engine's channel. The thread is detached and
// ends when the last copy of the handle is gone.
class Engine {
 public:
  // Starts the thread "loupe-playback"; `sink_opener` is called at most once, on that thread.
  static Engine spawn_with(Hook hook, output::SinkOpener sink_opener, Deps deps = {});

  // Queues a command; dropped without notice once the engine has ended.
  void send(Cmd cmd) const { sender_.send(std::move(cmd)); }

 private:
  explicit Engine(Sender<Cmd> sender) : sender_(std::move(sender)) {}
  Sender<Cmd> sender_;
};

}  // namespace korvel::media::playback
