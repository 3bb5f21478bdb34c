// The loupe playback engine against FFmpeg's own command, in one run, on a 30-second 1080p H.264
// clip (FFmpeg's test pattern at 25 fps).
//
// BM_LoupeFreeRunning: the engine opens the clip at 1920 pixels and plays it to the end on a
// clock that jumps over every wait, so it presents frames as fast as it decodes them; its hook
// converts each frame to the display's colours with the colour manager (source sRGB, display
// Display P3) as the loupe's hook does. The peer, measured right after:
// `ffmpeg -i clip.mp4 -vf format=rgb24 -f null -`. Reported: both frame rates and ours / the
// peer's (`ratio`, target at least 0.8). `colours:0` runs the same without the conversion, to show
// what the engine itself costs.
//
// BM_LoupeRealTime: the same clip played once at 1× on the real clock, no sound device; reported:
// the frames shown and the frames decoded but dropped as late.
//
// KORVEL_BENCH_DIR picks the folder for the clip (default: the temporary folder).
#include <benchmark/benchmark.h>

#include <atomic>
#include <fstream>
#include <string>

#include "engine/media/color_manager.hpp"
#include "engine/media/playback.hpp"
#include "media_peers.hpp"

namespace {

using namespace korvel;
using bench::Clock;
using media::playback::Cmd;
using media::playback::Event;

constexpr double clip_frames = 30 * 25;

struct Fixture {
  bench::Scratch dir{"korvel-playback-bench"};
  bench::fs::path clip = dir / "A001C001.MP4";

  Fixture() {
    bench::run_peer("ffmpeg", {"-v", "error", "-f", "lavfi", "-i",
                               "testsrc2=size=1920x1080:rate=25:duration=30", "-c:v", "libx264",
                               "-preset", "veryfast", "-pix_fmt", "yuv420p", clip.string()});
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

std::string loadavg() {
  std::ifstream in("/proc/loadavg");
  std::string line;
  std::getline(in, line);
  return "load " + line;
}

// A clock whose time moves only when the engine waits, straight to the deadline.
class FreeRunning final : public korvel::Clock {
 public:
  time_point now() override { return now_; }

 protected:
  bool keeps_own_time() const override { return true; }
  void pass(std::optional<time_point> deadline, const std::function<bool()>& ready) override {
    if (deadline) {
      now_ = std::max(now_, *deadline);
    } else if (!ready()) {
      throw std::logic_error("the engine waits for a command and none can come");
    }
  }

 private:
  time_point now_{};
};

// Counts the frames the engine decodes.
class Counted final : public media::Clip {
 public:
  Counted(media::ClipPtr inner, std::shared_ptr<std::atomic<uint64_t>> decoded)
      : inner_(std::move(inner)), decoded_(std::move(decoded)) {}
  double duration() const override { return inner_->duration(); }
  double fps() const override { return inner_->fps(); }
  bool intra_only() const override { return inner_->intra_only(); }
  media::VideoResult<void> seek(double t) override { return inner_->seek(t); }
  media::VideoResult<std::optional<media::VideoFrame>> next_frame() override {
    auto f = inner_->next_frame();
    if (f && *f) ++*decoded_;
    return f;
  }

 private:
  media::ClipPtr inner_;
  std::shared_ptr<std::atomic<uint64_t>> decoded_;
};

struct Played {
  uint64_t shown = 0;
  uint64_t decoded = 0;
  double seconds = 0;
};

// Plays the clip once from the start to its end on `clock`; `convert` makes the hook convert
// every frame to the display's colours.
Played play(std::shared_ptr<korvel::Clock> clock, bool convert = true) {
  auto& f = fixture();
  auto display = media::color::space_icc(media::color::Space::DisplayP3);
  if (!display) throw std::runtime_error(display.error().text());
  media::color::ColorManager colors(
      media::color::State{media::color::DefaultProfile::builtin(media::color::Space::ProPhotoRgb),
                          *display, true, true});
  auto decoded = std::make_shared<std::atomic<uint64_t>>(0);
  Channel<Cmd> commands;
  Played out;
  media::playback::State engine(
      [&](Event e) {
        if (auto* frame = std::get_if<Event::Frame>(&e.value)) {
          if (convert) {
            colors.to_display(frame->image, std::nullopt, media::color::Space::Srgb, true);
          }
          benchmark::DoNotOptimize(frame->image.pixels.data());
          ++out.shown;
        } else if (auto* p = std::get_if<Event::Playing>(&e.value); p && !p->playing) {
          commands.close();
        } else if (auto* err = std::get_if<Event::Error>(&e.value)) {
          throw std::runtime_error(err->message);
        }
      },
      [] { return media::output::SinkPtr(); },
      media::playback::Deps{
          std::move(clock),
          [decoded](const bench::fs::path& p, uint32_t size) -> media::VideoResult<media::ClipPtr> {
            auto clip = media::open_sized(p, size);
            if (!clip) return std::unexpected(clip.error());
            return std::make_unique<Counted>(std::move(*clip), decoded);
          }});
  const auto t0 = Clock::now();
  commands.send(Cmd{Cmd::Open{f.clip, 1, 0.0, 1920, true}});
  engine.run(commands);
  out.seconds = bench::seconds_since(t0);
  out.decoded = decoded->load();
  return out;
}

void BM_LoupeFreeRunning(benchmark::State& state) {
  auto& f = fixture();
  double ours = 0, peer = 0, frames = 0;
  for (auto _ : state) {
    const Played p = play(std::make_shared<FreeRunning>(), state.range(0) == 1);
    state.SetIterationTime(p.seconds);
    ours += p.seconds;
    frames += double(p.shown);
    const auto t0 = Clock::now();
    bench::run_peer(
        "ffmpeg", {"-v", "error", "-i", f.clip.string(), "-vf", "format=rgb24", "-f", "null", "-"});
    peer += bench::seconds_since(t0);
  }
  const double n = double(state.iterations());
  const double our_fps = frames / ours, peer_fps = clip_frames * n / peer;
  state.counters["frames"] = frames / n;
  state.counters["ours_fps"] = our_fps;
  state.counters["ffmpeg_fps"] = peer_fps;
  state.counters["ratio"] = our_fps / peer_fps;
  state.SetLabel(loadavg());
}
BENCHMARK(BM_LoupeFreeRunning)
    ->ArgName("colours")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_LoupeRealTime(benchmark::State& state) {
  for (auto _ : state) {
    const Played p = play(korvel::Clock::steady());
    state.SetIterationTime(p.seconds);
    state.counters["shown"] = double(p.shown);
    state.counters["dropped"] = double(p.decoded - p.shown);
  }
  state.SetLabel(loadavg());
}
BENCHMARK(BM_LoupeRealTime)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
