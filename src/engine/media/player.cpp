#include "engine/media/player.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>

#include "engine/util/thread.hpp"

namespace korvel::media::player {

namespace {

using namespace std::chrono_literals;

constexpr auto late_limit = 40ms;
constexpr auto stand_still_limit = 200ms;

// Half a frame period: the tolerance of a seek.
double tolerance(double fps) {
  return fps > 0 ? 0.5 / fps : 0.02;
}

}  // namespace

Worker::Worker(Hook hook, Deps deps) : hook_(std::move(hook)), deps_(std::move(deps)) {}

void Worker::send_error(const media::VideoError& e, uint64_t generation) const {
  hook_(Event{Event::Error{e.text(), generation}});
}

void Worker::run(Channel<Cmd>& commands) {
  for (;;) {
    const bool running = playing_ && playing_->running;
    std::optional<Cmd> cmd =
        running ? commands.try_recv() : deps_.clock->recv_until(commands, std::nullopt);
    if (cmd) {
      handle(std::move(*cmd));
      continue;
    }
    if (commands.closed()) break;  // closed and drained
    if (!running) continue;
    if (!advance(commands)) break;
  }
  playing_.reset();
}

bool Worker::advance(Channel<Cmd>& commands) {
  Playing& p = *playing_;
  auto next = p.clip->next_frame();
  if (!next) {
    const uint64_t gen = p.generation;
    playing_.reset();
    send_error(next.error(), gen);
    return true;
  }
  if (!*next) {
    p.running = false;
    hook_(Event{Event::Ended{p.generation}});
    return true;
  }
  media::VideoFrame frame = std::move(**next);
  const Clock::time_point due = p.anchor + seconds(std::max(frame.time - p.base, 0.0));
  const Clock::time_point now = deps_.clock->now();
  if (now > due + late_limit && now - p.last_shown < stand_still_limit) return true;
  if (due > now) {
    if (auto cmd = deps_.clock->recv_until(commands, due)) {
      handle(std::move(*cmd));  // the waiting frame is dropped
      return true;
    }
    if (commands.closed()) return false;
  }
  p.last_shown = deps_.clock->now();
  p.position = frame.time;
  const double time = frame.time;
  send(Event::Frame{media::rgb_image(std::move(frame)), p.generation, time, p.duration});
  return true;
}

void Worker::handle(Cmd cmd) {
  if (auto* open = std::get_if<Cmd::Open>(&cmd.value)) {
    auto clip = deps_.open_clip(open->path, player_size);
    if (!clip) {
      playing_.reset();
      send_error(clip.error(), open->generation);
      return;
    }
    const Clock::time_point now = deps_.clock->now();
    Playing next;
    next.anchor = next.last_shown = now;
    next.clip = std::move(*clip);
    next.generation = open->generation;
    next.duration = next.clip->duration();
    seek_on(next, open->start);
    playing_ = std::move(next);  // closes the previous clip
    return;
  }
  if (!playing_) return;
  Playing& p = *playing_;
  if (std::holds_alternative<Cmd::Pause>(cmd.value)) {
    p.running = false;
  } else if (std::holds_alternative<Cmd::Resume>(cmd.value)) {
    if (p.running) return;
    p.running = true;
    p.base = p.position;
    p.anchor = p.last_shown = deps_.clock->now();
  } else if (auto* s = std::get_if<Cmd::Seek>(&cmd.value)) {
    seek_on(p, s->time);
  } else if (std::holds_alternative<Cmd::Stop>(cmd.value)) {
    playing_.reset();
  }
}

void Worker::seek(double t) {
  if (playing_) seek_on(*playing_, t);
}

void Worker::seek_on(Playing& p, double t) {
  const double duration = std::isnan(p.duration) || p.duration < 0 ? 0.0 : p.duration;
  t = std::isnan(t) ? 0.0 : std::clamp(t, 0.0, duration);
  if (auto r = p.clip->seek(t); !r) {
    send_error(r.error(), p.generation);
    return;
  }
  const double tol = tolerance(p.clip->fps());
  for (;;) {
    auto next = p.clip->next_frame();
    if (!next) {
      send_error(next.error(), p.generation);
      return;  // the clock stays as it was
    }
    if (!*next) {
      p.position = p.base = t;
      break;
    }
    if ((*next)->time + tol < t) continue;
    media::VideoFrame frame = std::move(**next);
    p.position = p.base = frame.time;
    const double time = frame.time;
    send(Event::Frame{media::rgb_image(std::move(frame)), p.generation, time, p.duration});
    break;
  }
  p.anchor = p.last_shown = deps_.clock->now();
}

Result<Player> Player::spawn(Hook hook, Deps deps) {
  auto channel = std::make_shared<Channel<Cmd>>();
  try {
    // Detached: it owns its channel and state, and ends once the last Sender closes the channel.
    std::thread([channel, hook = std::move(hook), deps = std::move(deps)]() mutable {
      thread::set_name("video-player");
      Worker worker(std::move(hook), std::move(deps));
      worker.run(*channel);
    }).detach();
  } catch (const std::system_error&) {
    return fail("spawn the video player thread");
  }
  return Player(Sender<Cmd>(channel));
}

}  // namespace korvel::media::player
