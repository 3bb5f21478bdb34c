// Planning an incremental, renaming ingest of 50,000 files into a destination folder that holds
// 20,000 entries, against the baseline of listing both folders with `ls -f` in the same run.
// Target: planning takes at most 10 times the listing ("ratio_to_listing" <= 10).
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "engine/ingest/plan/plan.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using korvel::MediaKind;
using korvel::camera::SourceFile;
namespace plan = korvel::ingest::plan;

constexpr int kSources = 50000;
constexpr int kExisting = 20000;
constexpr int64_t kT = 1715940000;

// The card and destination folders, made once per run and removed at exit.
struct Fixture {
  fs::path top;
  fs::path card;
  fs::path dest;
  std::vector<SourceFile> files;
  plan::Captures captures;
  plan::IngestOptions options;

  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "korvel-plan-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    top = tmpl;
    card = top / "card" / "CLIP";
    dest = top / "dest";
    fs::create_directories(card);
    fs::create_directories(dest);
    auto touch = [](const fs::path& p, std::string_view bytes, int64_t secs) {
      std::ofstream(p, std::ios::binary) << bytes;
      timespec ts[2] = {{secs, 0}, {secs, 0}};
      ::utimensat(AT_FDCWD, p.c_str(), ts, 0);
    };
    // Taken names of the first 20,000 counter values, all of the sources' size but of other
    // times, so the content search finds candidates by size and none by time.
    for (int i = 1; i <= kExisting; ++i) {
      touch(dest / fmt::format("20240517_{:05}.MP4", i), "clip", kT - 86400 - i);
    }
    for (int i = 0; i < kSources; ++i) {
      const fs::path p = card / fmt::format("C{:05}.MP4", i);
      touch(p, "clip", kT + i);
      SourceFile f;
      f.path = p;
      f.folder = "CLIP";
      f.stem = p.stem().string();
      f.ext = "MP4";
      f.size = 4;
      f.modified = {kT + i, 0};
      f.kind = MediaKind::Video;
      captures[p] = *korvel::ingest::clock::make_time(
          2024, 5, 17, 10, static_cast<unsigned>(i / 60 % 60), static_cast<unsigned>(i % 60));
      files.push_back(std::move(f));
    }
    options.primary = dest;
    options.incremental = true;
    auto& video = options.templates.video;
    video.into_folder = false;
    video.rename = true;
    video.name = "{year4}{month0}{day0}_{counter}";
    video.counter = 1;
    video.counter_digits = 5;
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(top, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Runs `ls -f -- <dir>` with its output thrown away.
void list(const fs::path& dir) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string path = dir.string();
  char* argv[] = {const_cast<char*>("ls"), const_cast<char*>("-f"), const_cast<char*>("--"),
                  path.data(), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "ls", &actions, nullptr, argv, environ) != 0) {
    throw std::runtime_error("cannot run ls");
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

double g_listing_seconds = 0;

void BM_ListBothFolders(benchmark::State& state) {
  Fixture& f = fixture();
  double total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    list(f.card);
    list(f.dest);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  g_listing_seconds = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ListBothFolders)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Plan50kInto20k(benchmark::State& state) {
  Fixture& f = fixture();
  double total = 0;
  for (auto _ : state) {
    // Only the planning call is timed; freeing the finished plan is the caller's business.
    auto start = std::chrono::steady_clock::now();
    auto p = plan::plan(f.files, f.captures, f.options);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(took);
    total += took;
    if (!p || p->primary.size() != kSources) state.SkipWithError("planning failed");
    benchmark::DoNotOptimize(p);
  }
  const double mean = total / static_cast<double>(state.iterations());
  if (g_listing_seconds > 0) state.counters["ratio_to_listing"] = mean / g_listing_seconds;
}
BENCHMARK(BM_Plan50kInto20k)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
