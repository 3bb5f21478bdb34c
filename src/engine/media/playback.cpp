// The engine's thread, its main loop, the batching of commands and the effect of each command.
// The clock, seeking and frame pacing are in playback_clock.cpp.
#include "engine/media/playback.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include "engine/media/ff.hpp"
#include "engine/util/thread.hpp"

namespace korvel::media::playback {

namespace {

template <typename T>
bool is(const Cmd& c) {
  return std::holds_alternative<T>(c.value);
}

}  // namespace

State::State(Hook hook, output::SinkOpener sink_opener, Deps deps)
    : hook_(std::move(hook)),
      open_clip_(std::move(deps.open_clip)),
      sink_opener_(std::move(sink_opener)),
      clock_(std::move(deps.clock)) {}

std::vector<Cmd> batch(Cmd first, Channel<Cmd>& commands) {
  std::vector<Cmd> raw;
  raw.push_back(std::move(first));
  while (auto c = commands.try_recv()) raw.push_back(std::move(*c));

  std::vector<Cmd> out;
  bool after_seek = false;
  for (Cmd& c : raw) {
    const bool seek = is<Cmd::Seek>(c);
    if (seek && after_seek) {
      out.back() = std::move(c);  // the later target replaces the earlier one
    } else {
      out.push_back(std::move(c));
    }
    after_seek = seek;
  }
  const auto redraws = std::erase_if(out, [](const Cmd& c) { return is<Cmd::Redraw>(c); });
  if (redraws > 0) out.push_back(Cmd{Cmd::Redraw{}});
  return out;
}

void State::run(Channel<Cmd>& commands) {
  for (;;) {
    std::optional<Cmd> first;
    if (playing_) {
      const StepResult r = step();
      first = r.end == StepEnd::Wait ? clock_->recv_until(commands, clock_->now() + seconds(r.wait))
                                     : commands.try_recv();
    } else {
      first = clock_->recv_until(commands, std::nullopt);
    }
    if (!first) {
      if (commands.closed() && commands.size() == 0) return;
      continue;
    }
    for (Cmd& c : batch(std::move(*first), commands)) handle(std::move(c));
  }
}

void State::open_sink() {
  if (sink_ || !sink_opener_) return;
  output::SinkOpener opener = std::move(sink_opener_);
  sink_opener_ = nullptr;
  sink_ = opener();
  if (sink_) sink_->set_volume(volume_);
}

void State::pause() {
  if (!playing_) return;
  playing_ = false;
  if (sink_) sink_->clear();
  if (open_) emit_playing(open_->gen, false);
}

void State::handle(Cmd cmd) {
  if (auto* o = std::get_if<Cmd::Open>(&cmd.value)) {
    do_open(std::move(*o));
  } else if (is<Cmd::Play>(cmd)) {
    do_play();
  } else if (is<Cmd::Pause>(cmd)) {
    pause();
  } else if (auto* s = std::get_if<Cmd::Seek>(&cmd.value)) {
    seek_to(s->time);
  } else if (auto* st = std::get_if<Cmd::Step>(&cmd.value)) {
    do_step(st->count);
  } else if (auto* sp = std::get_if<Cmd::Speed>(&cmd.value)) {
    const double now = position_now();
    speed_ = std::clamp(sp->factor, 0.25, 8.0);
    if (playing_) restart_clock(false, now);
  } else if (auto* l = std::get_if<Cmd::Loop>(&cmd.value)) {
    looping_ = l->on;
  } else if (auto* a = std::get_if<Cmd::Audio>(&cmd.value)) {
    const double now = position_now();
    audio_on_ = a->on;
    if (playing_) restart_clock(false, now);
  } else if (auto* v = std::get_if<Cmd::Volume>(&cmd.value)) {
    volume_ = v->volume;
    if (sink_) sink_->set_volume(volume_);
  } else if (is<Cmd::Redraw>(cmd)) {
    do_redraw();
  } else if (auto* g = std::get_if<Cmd::Gains>(&cmd.value)) {
    const double now = position_now();
    gains_ = std::move(g->gains);
    if (playing_) restart_clock(false, now);
  } else if (is<Cmd::Close>(cmd)) {
    pause();
    open_.reset();
  }
}

void State::do_open(Cmd::Open cmd) {
  if (sink_) sink_->clear();
  playing_ = false;
  if (audio_on_) open_sink();
  const uint32_t rate = sink_ ? sink_->rate() : 48000;
  ff::init();
  auto audio = sound::AudioReader::open(cmd.path, rate);
  auto clip = open_clip_(cmd.path, cmd.max_size);

  Open next;
  if (clip) {
    next.clip = std::move(*clip);
    next.duration = next.clip->duration();
    next.fps = next.clip->fps();
  } else if (audio) {
    next.duration = audio->duration;  // audio only; the video error is dropped
    next.fps = 0;
  } else {
    open_.reset();
    emit_error(clip.error(), cmd.gen);
    return;
  }
  if (audio) next.audio.emplace(std::move(audio->reader));
  next.path = std::move(cmd.path);
  next.gen = cmd.gen;
  const Clock::time_point now = clock_->now();
  next.last_position_event = next.clock_start = next.last_shown = next.played_changed_at = now;
  open_ = std::move(next);  // closes the previous clip

  seek_to(cmd.start);
  if (cmd.play) {
    do_play();
  } else if (open_) {
    emit_playing(open_->gen, false);
  }
}

void State::do_play() {
  if (playing_) return;
  playing_ = true;
  if (!open_) {
    restart_clock(false, 0);
  } else if (open_->ended) {
    restart_clock(true, 0);
  } else if (open_->duration > 0 && open_->pos >= open_->duration - 0.1) {
    restart_clock(true, 0);
  } else {
    restart_clock(false, open_->pos);
  }
  if (open_) emit_playing(open_->gen, true);
}

void State::do_step(int32_t count) {
  pause();
  if (!open_) return;
  Open& o = *open_;
  if (!o.clip) {
    const double s = count < 0 ? -1.0 : count > 0 ? 1.0 : 0.0;
    seek_to(std::max(o.pos + s, 0.0));
    return;
  }
  if (count < 1) {
    const double period = o.fps > 0 ? 1.0 / o.fps : 0.04;
    seek_to(std::max(o.pos - period, 0.0));
    return;
  }
  std::optional<media::VideoFrame> frame = std::move(o.held);
  o.held.reset();
  if (!frame) {
    auto next = o.clip->next_frame();
    if (!next || !*next) return;  // an error or the end: nothing changes
    frame = std::move(**next);
  }
  o.pos = frame->time;
  const double pts = frame->time;
  emit_frame(Event::Frame{media::rgb_image(std::move(*frame)), o.gen, pts, o.duration, false});
}

void State::do_redraw() {
  if (!open_ || !open_->clip) return;
  const Open& o = *open_;
  auto clip = open_clip_(o.path, media::native_size);
  if (!clip) return;
  if (!(*clip)->seek(o.pos)) return;
  const double half = half_frame();
  for (;;) {
    auto next = (*clip)->next_frame();
    if (!next || !*next) return;
    if ((*next)->time + half >= o.pos) {
      const double pts = (*next)->time;
      emit_frame(Event::Frame{media::rgb_image(std::move(**next)), o.gen, pts, o.duration, true});
      return;
    }
  }
}

Engine Engine::spawn_with(Hook hook, output::SinkOpener sink_opener, Deps deps) {
  auto channel = std::make_shared<Channel<Cmd>>();
  // Detached: it owns its channel and state, and ends once the last Sender closes the channel.
  std::thread([channel, hook = std::move(hook), opener = std::move(sink_opener),
               deps = std::move(deps)]() mutable {
    thread::set_name("loupe-playback");
    State state(std::move(hook), std::move(opener), std::move(deps));
    state.run(*channel);
  }).detach();
  return Engine(Sender<Cmd>(channel));
}

}  // namespace korvel::media::playback
