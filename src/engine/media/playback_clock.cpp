// The time keeping of the loupe playback engine: the playback clock (the sound the device has
// played, else the wall clock), restarting it after every change, seeking, feeding the sink,
// showing each frame when its time comes and the end of a clip. Engine thread only.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "engine/media/playback.hpp"
#include "engine/util/log.hpp"

namespace korvel::media::playback {

namespace {

using namespace std::chrono_literals;

std::shared_ptr<spdlog::logger> logger() {
  return log::get("korvel::video::playback");
}

constexpr uint32_t fallback_rate = 48000;
constexpr double late_limit = 0.06;
constexpr auto stand_still_limit = 200ms;
constexpr auto stall_limit = 500ms;
constexpr auto position_interval = 40ms;

bool normal_speed(double speed) {
  return std::abs(speed - 1.0) < 0.000000001;
}

}  // namespace

bool State::audio_wanted() const {
  return audio_on_ && (normal_speed(speed_) || (open_ && !open_->clip));
}

bool State::audio_clock_usable() const {
  return audio_wanted() && sink_ && open_ && open_->audio && !open_->audio_clock_off;
}

double State::rate_factor() const {
  return open_ && !open_->clip ? speed_ : 1.0;
}

double State::half_frame() const {
  return open_ && open_->fps > 0 ? 0.5 / open_->fps : 0.02;
}

double State::position_now() {
  if (!open_) return 0;
  const Open& o = *open_;
  if (audio_clock_usable()) {
    const double rate = std::max<double>(sink_->rate(), 1.0);
    return o.clock_base + rate_factor() * double(sink_->played()) / rate;
  }
  const double elapsed = std::max(seconds_between(o.clock_start, clock_->now()), 0.0);
  return o.clock_base + elapsed * speed_;
}

void State::restart_clock(bool seek, double pos) {
  if (seek) {
    seek_to(pos);
    return;
  }
  if (audio_wanted()) open_sink();
  uint32_t rate = fallback_rate;
  if (sink_) {
    rate = sink_->rate();
    sink_->clear();
  }
  if (!open_) return;
  Open& o = *open_;
  const Clock::time_point now = clock_->now();
  o.clock_base = pos;
  o.clock_start = o.last_shown = o.played_changed_at = now;
  o.audio_done = o.audio_clock_off = false;
  o.last_played = 0;
  if (o.audio && audio_wanted()) {
    const auto r = std::max<long long>(std::llround(double(rate) / rate_factor()), 1);
    o.audio->seek(pos, static_cast<uint32_t>(r));
  }
}

void State::seek_to(double t) {
  if (!open_) return;
  Open& o = *open_;
  const double duration = o.duration > 0 ? o.duration : 0.0;
  t = std::isnan(t) ? 0.0 : std::clamp(t, 0.0, duration);
  if (!o.clip) {
    o.pos = t;
    o.ended = false;
    emit_position(o.gen, t, o.duration);
    restart_clock(false, t);
    return;
  }
  if (auto r = o.clip->seek(t); !r) {
    emit_error(r.error(), o.gen);
    return;  // position, held frame and clock stay
  }
  o.held.reset();
  o.ended = false;
  const double half = half_frame();
  for (;;) {
    auto next = o.clip->next_frame();
    if (!next || !*next) break;  // the end or an error: nothing is shown, t stays
    if ((*next)->time + half >= t) {
      t = (*next)->time;
      emit_frame(Event::Frame{media::rgb_image(std::move(**next)), o.gen, t, o.duration, false});
      break;
    }
  }
  o.pos = t;
  restart_clock(false, t);
}

void State::feed_audio() {
  if (!audio_clock_usable()) return;
  Open& o = *open_;
  sound::AudioReader& reader = *o.audio;
  const auto target = static_cast<uint64_t>(double(sink_->rate()) * 0.3);
  while (!o.audio_done && sink_->queued() < target) {
    auto block = reader.next_block();
    if (!block) {
      logger()->warn("audio decoding stopped: {}", block.error().text());
      o.audio_done = true;
      break;
    }
    if (!*block) {
      o.audio_done = true;
      break;
    }
    if (!sound::skip_block(**block, reader.skip(), reader.out_rate())) continue;
    const std::vector<float> mixed = sound::stereo_mix(**block, gains_);
    sink_->push(mixed);
  }
}

void State::switch_to_wall_clock() {
  Open& o = *open_;
  const double reading = position_now();  // still by the sound
  o.audio_clock_off = true;
  o.clock_base = reading;
  o.clock_start = clock_->now();
}

State::StepResult State::step() {
  feed_audio();
  if (open_ && audio_clock_usable()) {
    Open& o = *open_;
    const Clock::time_point now = clock_->now();
    if (const uint64_t played = sink_->played(); played != o.last_played) {
      o.last_played = played;
      o.played_changed_at = now;
    }
    if (now - o.played_changed_at > stall_limit && sink_->queued() > 0) {
      switch_to_wall_clock();  // the device stopped taking sound
    } else if (o.clip && normal_speed(speed_) && o.audio_done && sink_->queued() == 0) {
      switch_to_wall_clock();  // the sound ran out before the picture
    }
  }
  if (!open_) {
    playing_ = false;
    return {StepEnd::Poll, 0};
  }
  return open_->clip ? present_video() : present_audio_only();
}

State::StepResult State::present_audio_only() {
  Open& o = *open_;
  const bool by_sound = audio_clock_usable();
  const double reading = position_now();
  bool ended = false;
  if (by_sound) {
    o.pos = o.duration > 0 ? std::min(reading, o.duration) : reading;
    ended = sink_->queued() == 0 && o.audio_done;
  } else if (o.duration > 0) {
    o.pos = std::min(reading, o.duration);
    ended = reading >= o.duration;
  } else {
    o.pos = reading;  // an unknown length does not end by time
  }
  if (ended) {
    emit_position(o.gen, std::max(o.duration, reading), o.duration);
    end_of_clip();
    return {StepEnd::Poll, 0};
  }
  const Clock::time_point now = clock_->now();
  if (now - o.last_position_event >= position_interval) {
    o.last_position_event = now;
    emit_position(o.gen, o.pos, o.duration);
  }
  return {StepEnd::Wait, 0.010};
}

State::StepResult State::present_video() {
  Open& o = *open_;
  const double c = position_now();
  if (!o.held) {
    // An all-intra clip that fell behind jumps to the clock instead of decoding every frame.
    if (o.clip->intra_only() && c - o.pos > 0.25) (void)o.clip->seek(c);
    auto next = o.clip->next_frame();
    if (!next) {
      const uint64_t gen = o.gen;
      emit_error(next.error(), gen);
      open_.reset();
      playing_ = false;  // the queued sound plays out
      emit_playing(gen, false);
      return {StepEnd::Poll, 0};
    }
    if (!*next) {
      end_of_clip();
      return {StepEnd::Poll, 0};
    }
    o.held = std::move(**next);
  }
  const double p = o.held->time;
  if (p > c + half_frame()) {
    return {StepEnd::Wait, std::min((p - c) / std::max(speed_, 0.01), 0.02)};
  }
  media::VideoFrame frame = std::move(*o.held);
  o.held.reset();
  const Clock::time_point now = clock_->now();
  if (p < c - late_limit && now - o.last_shown < stand_still_limit) {
    logger()->debug("dropped late frame {:.3f} (clock {:.3f})", p, c);
    return {StepEnd::Poll, 0};
  }
  o.pos = p;
  o.last_shown = now;
  emit_frame(Event::Frame{media::rgb_image(std::move(frame)), o.gen, p, o.duration, false});
  return {StepEnd::Poll, 0};
}

void State::end_of_clip() {
  Open& o = *open_;
  o.ended = true;
  if (looping_) {
    seek_to(0);  // playing goes on, no event
    // A clip that cannot seek back stops here instead of failing again at every step.
    if (!open_->ended) return;
  }
  if (!playing_) return;
  playing_ = false;
  if (sink_) sink_->clear();
  emit_playing(o.gen, false);
}

}  // namespace korvel::media::playback
