// Stand-ins for the players' peers, so their loops run on the test's own thread in fake time:
// - FakeClock keeps its own time: a wait moves it to the deadline (or to the next scheduled
//   action), running the actions the test scheduled on the way (sending commands, closing the
//   channel) and telling `on_pass` how far time moved (to play sound on a fake device).
// - FakeClips opens scripted clips: frame times, key-frame spacing, decoding costs in fake time,
//   a failing frame or seek, the end; it counts what was decoded.
// - FakeDevice is a sink's device played by the test: the engine owns a FakeSink over it, the test
//   keeps the device and advances its played count.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/media/output.hpp"
#include "engine/media/video.hpp"
#include "engine/util/clock.hpp"

namespace korvel::test {

class FakeClock final : public Clock {
 public:
  time_point now() override { return now_; }
  // Seconds since the clock was made.
  double at() const { return seconds_between(start_, now_); }

  // Runs `action` when the clock reaches `seconds` (counted from the clock's making).
  void schedule(double seconds, std::function<void()> action) {
    actions_.emplace(start_ + korvel::seconds(seconds), std::move(action));
  }
  // Moves time forward by `s` seconds (a decoder at work), running what falls due on the way.
  void advance(double s) {
    const time_point target = now_ + korvel::seconds(s);
    while (!actions_.empty() && actions_.begin()->first <= target) run_next();
    move_to(target);
  }

  // Told how far each move of time went, in seconds.
  std::function<void(double)> on_pass;

 protected:
  bool keeps_own_time() const override { return true; }
  void pass(std::optional<time_point> deadline, const std::function<bool()>& ready) override {
    while (!ready()) {
      const bool action_first =
          !actions_.empty() && (!deadline || actions_.begin()->first <= *deadline);
      if (action_first) {
        run_next();
        continue;
      }
      if (!deadline) throw std::logic_error("the loop waits for a command and none is scheduled");
      move_to(*deadline);
      return;
    }
  }

 private:
  void run_next() {
    auto node = actions_.extract(actions_.begin());
    move_to(node.key());
    node.mapped()();
  }
  void move_to(time_point t) {
    if (t <= now_) return;
    const double s = seconds_between(now_, t);
    now_ = t;
    if (on_pass) on_pass(s);
  }

  time_point start_ = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  time_point now_ = start_;
  std::multimap<time_point, std::function<void()>> actions_;
};

// A scripted clip: frame i has time `times[i]`; a seek lands on the last key frame at or before
// the target (key frames every `key_every` frames); `cost[i]` seconds of fake time pass while frame
// i decodes; frame `fail_at` fails once; `seek_fails` fails every seek.
struct ClipScript {
  std::vector<double> times;
  double duration = 0;
  double fps = 0;
  int key_every = 1;
  std::map<size_t, double> cost;
  std::optional<size_t> fail_at;
  bool seek_fails = false;
  uint32_t width = 4, height = 2;

  // `count` frames at `fps`, the duration count / fps.
  static ClipScript regular(double fps, size_t count, int key_every = 1) {
    ClipScript s;
    s.fps = fps;
    s.key_every = key_every;
    for (size_t i = 0; i < count; ++i) s.times.push_back(double(i) / fps);
    s.duration = double(count) / fps;
    return s;
  }
};

struct ClipStats {
  std::vector<std::pair<std::string, uint32_t>> opens;  // path and size of every opening
  std::vector<double> decoded;                          // times of every decoded frame
  std::vector<double> seeks;
};

class FakeClip final : public media::Clip {
 public:
  FakeClip(ClipScript script, std::shared_ptr<ClipStats> stats, FakeClock* clock)
      : s_(std::move(script)), stats_(std::move(stats)), clock_(clock) {}

  double duration() const override { return s_.duration; }
  double fps() const override { return s_.fps; }
  bool intra_only() const override { return s_.key_every == 1; }

  media::VideoResult<void> seek(double t) override {
    stats_->seeks.push_back(t);
    if (s_.seek_fails) return std::unexpected(media::VideoError::ffmpeg(-5));
    size_t i = 0;
    while (i + 1 < s_.times.size() && s_.times[i + 1] <= t + 1e-9) ++i;
    next_ = i - i % size_t(std::max(s_.key_every, 1));
    return {};
  }

  media::VideoResult<std::optional<media::VideoFrame>> next_frame() override {
    if (next_ >= s_.times.size()) return std::nullopt;
    const size_t i = next_++;
    if (auto c = s_.cost.find(i); c != s_.cost.end() && clock_) clock_->advance(c->second);
    if (s_.fail_at == i) {
      s_.fail_at.reset();
      return std::unexpected(media::VideoError::ffmpeg(-5));
    }
    stats_->decoded.push_back(s_.times[i]);
    media::VideoFrame f;
    f.time = s_.times[i];
    f.width = s_.width;
    f.height = s_.height;
    f.pixels.assign(size_t(f.width) * f.height * 3, static_cast<uint8_t>(i));
    return f;
  }

 private:
  ClipScript s_;
  std::shared_ptr<ClipStats> stats_;
  FakeClock* clock_;
  size_t next_ = 0;
};

// Opens every path as a clip of `script` (or fails with `fail` when set), counting in `stats`.
struct FakeClips {
  ClipScript script;
  std::optional<media::VideoError> fail;
  std::shared_ptr<ClipStats> stats = std::make_shared<ClipStats>();
  FakeClock* clock = nullptr;

  media::ClipOpener opener() {
    return [this](const std::filesystem::path& path,
                  uint32_t size) -> media::VideoResult<media::ClipPtr> {
      stats->opens.emplace_back(path.string(), size);
      if (fail) return std::unexpected(*fail);
      return std::make_unique<FakeClip>(script, stats, clock);
    };
  }
};

// The device side of a fake sink: `play` takes frames out as a stereo float device would.
struct FakeDevice {
  uint32_t rate = 48000;
  media::output::Shared shared;
  bool stalled = false;  // a device that stopped taking sound
  std::vector<float> heard;
  double owed = 0;  // fractions of a frame not yet played

  void play(size_t frames) {
    if (stalled || frames == 0) return;
    std::vector<float> buf(frames * 2);
    shared.render(2, media::output::SampleFormat::F32, buf.data(), buf.size());
    heard.insert(heard.end(), buf.begin(), buf.end());
  }
  // Plays what `seconds` of real time would.
  void play_for(double seconds) {
    owed += seconds * rate;
    const auto n = static_cast<size_t>(owed);
    owed -= double(n);
    play(n);
  }
};

class FakeSink final : public media::output::Sink {
 public:
  explicit FakeSink(std::shared_ptr<FakeDevice> d) : d_(std::move(d)) {}
  uint32_t rate() const override { return d_->rate; }
  void push(std::span<const float> samples) override { d_->shared.push(samples); }
  void clear() override { d_->shared.clear(); }
  uint64_t played() const override { return d_->shared.played(); }
  uint64_t queued() const override { return d_->shared.queued(); }
  void set_volume(float v) override { d_->shared.set_volume(v); }

 private:
  std::shared_ptr<FakeDevice> d_;
};

}  // namespace korvel::test
