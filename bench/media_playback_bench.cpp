// The loupe playback engine against FFmpeg's own command, in one run, on H.264 clips of FFmpeg's
// test pattern: 30 seconds of 1080p at 25 fps (`lines:1080`) and 10 seconds of 2160p at 50 fps
// (`lines:2160`).
//
// BM_LoupeFreeRunning: the engine opens the clip at 1920 pixels (as the loupe does) and plays it
// to the end on a clock that jumps over every wait, so it presents frames as fast as it decodes
// them; its hook hands each frame to a frame stage, the clock stopping once the stage has passed
// on the last. The peer, measured right after: `ffmpeg -i clip.mp4 -vf format=rgb24 -f null -`,
// for 2160p with `scale=1920:-2` first (the same picture the engine makes). Reported: both frame
// rates and ours / the peer's (`ratio`, target at least 0.8). `colours` is what the stage does
// for the display's colours (source sRGB, display Display P3):
//   1  as the loupe's hook does: the frame is left in sRGB and tagged for the picture view, which
//      applies the colour manager's table on the GPU as it draws it; the stage only asks the
//      manager for the table (made once);
//   0  nothing (what the engine itself costs);
//   2  the frame converted on the stage's thread through the same table on the processor (what
//      a machine without a GPU scene graph pays, where the picture view converts each frame).
//
// BM_LoupeRealTime: each clip played once at 1× on the real clock, no sound device; reported:
// the frames shown and the frames decoded but dropped as late.
//
// KORVEL_BENCH_DIR picks the folder for the clip (default: the temporary folder);
// KORVEL_BENCH_SECONDS the length of both clips.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/media/color_manager.hpp"
#include "engine/media/color_table.hpp"
#include "engine/media/frame_stage.hpp"
#include "engine/media/playback.hpp"
#include "media_peers.hpp"
#include "runs.hpp"

namespace {

using namespace korvel;
using bench::Clock;
using media::playback::Cmd;
using media::playback::Event;

struct Clip {
  bench::fs::path path;
  double frames = 0;
  std::string peer_filter;  // the peer's -vf
};

struct Fixture {
  bench::Scratch dir{"korvel-playback-bench"};
  std::map<int64_t, Clip> clips;

  // The clip of `lines` (1080 or 2160), made on first use.
  const Clip& clip(int64_t lines) {
    auto it = clips.find(lines);
    if (it != clips.end()) return it->second;
    const bool uhd = lines == 2160;
    const char* env = std::getenv("KORVEL_BENCH_SECONDS");
    const int seconds = env && *env ? std::stoi(env) : uhd ? 10 : 30;
    const int rate = uhd ? 50 : 25;
    Clip c{dir / (uhd ? "A001C002.MP4" : "A001C001.MP4"), double(seconds) * rate,
           uhd ? "scale=1920:-2,format=rgb24" : "format=rgb24"};
    bench::run_peer("ffmpeg", {"-v", "error", "-f", "lavfi", "-i",
                               fmt::format("testsrc2=size={}:rate={}:duration={}",
                                           uhd ? "3840x2160" : "1920x1080", rate, seconds),
                               "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                               c.path.string()});
    return clips.emplace(lines, std::move(c)).first->second;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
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

// What the stage does for a frame's colours (`colours` of BM_LoupeFreeRunning).
enum class Colours : int64_t { None = 0, OnGpu = 1, OnProcessor = 2 };

// Plays the clip once from the start to its end on `clock`.
Played play(const Clip& clip, std::shared_ptr<korvel::Clock> clock,
            Colours colours = Colours::OnGpu) {
  auto display = media::color::space_icc(media::color::Space::DisplayP3);
  if (!display) throw std::runtime_error(display.error().text());
  media::color::ColorManager colors(
      media::color::State{media::color::DefaultProfile::builtin(media::color::Space::ProPhotoRgb),
                          *display, true, true});
  auto decoded = std::make_shared<std::atomic<uint64_t>>(0);
  Channel<Cmd> commands;
  Played out;
  // As the loupe's hook does: frames go to the stage's threads, which convert them side by side
  // while the engine decodes the next ones.
  media::FrameStage stage(media::FrameStage::player_depth, media::FrameStage::player_threads);
  std::atomic<uint64_t> shown{0};
  media::playback::State engine(
      [&](Event e) {
        if (auto* frame = std::get_if<Event::Frame>(&e.value)) {
          stage.post_work([&, f = std::move(*frame)]() mutable -> media::FrameStage::Job {
            if (colours != Colours::None) {
              const auto table = colors.table(std::nullopt, media::color::Space::Srgb, true);
              if (colours == Colours::OnProcessor && table)
                table->apply(f.image.pixels.data(), uint64_t{f.image.width} * f.image.height);
              benchmark::DoNotOptimize(table.get());
            }
            benchmark::DoNotOptimize(f.image.pixels.data());
            return [&] { ++shown; };
          });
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
  commands.send(Cmd{Cmd::Open{clip.path, 1, 0.0, 1920, true}});
  engine.run(commands);
  stage.drain();
  out.seconds = bench::seconds_since(t0);
  out.decoded = decoded->load();
  out.shown = shown.load();
  return out;
}

void BM_LoupeFreeRunning(benchmark::State& state) {
  const Clip& clip = fixture().clip(state.range(1));
  double ours = 0, peer = 0, frames = 0;
  for (auto _ : state) {
    const Played p =
        play(clip, std::make_shared<FreeRunning>(), static_cast<Colours>(state.range(0)));
    state.SetIterationTime(p.seconds);
    ours += p.seconds;
    frames += double(p.shown);
    const auto t0 = Clock::now();
    bench::run_peer("ffmpeg", {"-v", "error", "-i", clip.path.string(), "-vf", clip.peer_filter,
                               "-f", "null", "-"});
    peer += bench::seconds_since(t0);
  }
  const double n = double(state.iterations());
  const double our_fps = frames / ours, peer_fps = clip.frames * n / peer;
  state.counters["frames"] = frames / n;
  state.counters["ours_fps"] = our_fps;
  state.counters["ffmpeg_fps"] = peer_fps;
  state.counters["ratio"] = our_fps / peer_fps;
  state.SetLabel(bench::loadavg());
}
BENCHMARK(BM_LoupeFreeRunning)
    ->ArgNames({"colours", "lines"})
    ->Args({1, 1080})
    ->Args({0, 1080})
    ->Args({2, 1080})
    ->Args({1, 2160})
    ->Args({0, 2160})
    ->Args({2, 2160})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(korvel::bench::iterations(3));

void BM_LoupeRealTime(benchmark::State& state) {
  const Clip& clip = fixture().clip(state.range(0));
  for (auto _ : state) {
    const Played p = play(clip, korvel::Clock::steady());
    state.SetIterationTime(p.seconds);
    state.counters["shown"] = double(p.shown);
    state.counters["dropped"] = double(p.decoded - p.shown);
  }
  state.SetLabel(bench::loadavg());
}
BENCHMARK(BM_LoupeRealTime)
    ->ArgName("lines")
    ->Arg(1080)
    ->Arg(2160)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
