// The inline clip player: plays a video clip inside a contact-sheet cell. One long-lived thread,
// "video-player", owns at most one clip (opened at 480 pixels), takes `player::Cmd`s from the UI
// thread over an unbounded channel, paces the clip's frames by its clock at the clip's own speed
// and hands every frame, the end of the clip and errors (`player::Event`, tagged with the
// generation of the `Open` they belong to) to a hook that runs on the player thread. No sound.
//
// Waiting for a frame's due time is a wait on the channel: a command that comes meanwhile is
// applied at once and that frame is dropped. A frame more than 40 ms late is dropped unless
// 200 ms have passed since the last one shown, so a slow decoder plays at the clip's speed with
// fewer frames but never stands still. Failures become `Event::Error` (opening leaves no clip, a
// seek keeps the clip, decoding mid-way closes it); nothing is logged here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "engine/media/image.hpp"
#include "engine/media/video.hpp"
#include "engine/util/channel.hpp"
#include "engine/util/clock.hpp"
#include "engine/util/error.hpp"
#include "engine/util/sender.hpp"

namespace korvel::media::player {

namespace fs = std::filesystem;

// The longer side the player decodes at.
inline constexpr uint32_t player_size = 480;

struct Cmd {
  // Replaces the current clip and plays it from `start` (seconds).
  struct Open {
    fs::path path;
    uint64_t generation = 0;
    double start = 0;
  };
  // Stops advancing; the last frame stays.
  struct Pause {};
  // Advances again from the last delivered frame.
  struct Resume {};
  // Shows the frame at `time`; playing or paused stays as it was.
  struct Seek {
    double time = 0;
  };
  // Closes the clip.
  struct Stop {};

  std::variant<Open, Pause, Resume, Seek, Stop> value;
};

struct Event {
  // A frame to show: `time` is the frame's own time, `duration` the clip's.
  struct Frame {
    Image image;
    uint64_t generation = 0;
    double time = 0;
    double duration = 0;
  };
  // The clip has no more frames; the player has paused itself.
  struct Ended {
    uint64_t generation = 0;
  };
  // Opening, seeking or decoding failed; `message` is the `VideoError`'s text.
  struct Error {
    std::string message;
    uint64_t generation = 0;
  };

  std::variant<Frame, Ended, Error> value;
};

// Called on the player thread with every event, in order; it must only hand the event on.
using Hook = std::function<void(Event)>;

// The open clip. A frame of time t is due at anchor + max(t − base, 0).
struct Playing {
  Clock::time_point anchor;      // when `base` is due
  Clock::time_point last_shown;  // when the last frame went to the hook
  media::ClipPtr clip;
  uint64_t generation = 0;
  double duration = 0;  // `Clip::duration` at opening
  double base = 0;
  double position = 0;  // the last frame delivered, or the seek target without a frame there
  bool running = true;
};

// Its clock and how it opens clips.
using Deps = media::PlayerDeps;

// The player thread's state and steps; lives on that thread (a test may drive it on its own).
class Worker {
 public:
  Worker(Hook hook, Deps deps);

  // The thread's loop until the channel is closed (then the clip is closed).
  void run(Channel<Cmd>& commands);
  // Applies one command.
  void handle(Cmd cmd);
  // Shows the frame at `t` (clamped to the clip); nothing without a clip.
  void seek(double t);

  const std::optional<Playing>& playing() const { return playing_; }

 private:
  // One frame of a running clip; false when the channel closed during the wait.
  bool advance(Channel<Cmd>& commands);
  void seek_on(Playing& p, double t);
  void send(Event::Frame frame) const { hook_(Event{std::move(frame)}); }
  void send_error(const media::VideoError& e, uint64_t generation) const;

  Hook hook_;
  Deps deps_;
  std::optional<Playing> playing_;
};

// The UI thread's handle: the sending end of the command channel. Copies share it; the thread
// ends once the last copy is gone.
class Player {
 public:
  // Starts the thread "video-player"; fails with "spawn the video player thread" when the system
  // refuses a new thread.
  static Result<Player> spawn(Hook hook, Deps deps = {});

  // Queues a command; dropped without a word when the thread is gone.
  void send(Cmd cmd) const { sender_.send(std::move(cmd)); }

 private:
  explicit Player(Sender<Cmd> sender) : sender_(std::move(sender)) {}
  Sender<Cmd> sender_;
};

}  // namespace korvel::media::player
