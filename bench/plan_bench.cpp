// Planning an incremental, renaming ingest of 50,000 files into a destination folder that holds
// 20,000 entries, against the baseline of listing both folders with `ls -f` in the same run.
// Target: planning takes at most 10 times the listing ("ratio_to_listing" <= 10).
//
// Each repeat lists both folders right before it plans, so both sides of one ratio meet the same
// load on the machine; `ratio_to_listing` is the median of the repeats' ratios (a single slow
// repeat, when a busy machine takes the processor away from one side, moves it little), with the
// lowest and highest beside it and the median times of both sides.
//
// KORVEL_BENCH_FILES changes the numbers of files as sources:existing (the benchmark's test runs
// it small, so that making the folders on a busy disk stays short).
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/ingest/plan/plan.hpp"
#include "runs.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using korvel::MediaKind;
using korvel::camera::SourceFile;
namespace plan = korvel::ingest::plan;

// The numbers of card files and of entries already in the destination.
struct Counts {
  int sources = 50000;
  int existing = 20000;
};

Counts counts() {
  Counts c;
  if (const char* v = std::getenv("KORVEL_BENCH_FILES"); v && *v) {
    const std::string s(v);
    c.sources = std::stoi(s.substr(0, s.find(':')));
    if (s.find(':') != std::string::npos) c.existing = std::stoi(s.substr(s.find(':') + 1));
  }
  return c;
}
constexpr int64_t kT = 1715940000;

// The card and destination folders, made once per run and removed at exit.
struct Fixture {
  fs::path top;
  fs::path card;
  fs::path dest;
  Counts n = counts();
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
    // Taken names of the first `existing` counter values, all of the sources' size but of other
    // times, so the content search finds candidates by size and none by time.
    for (int i = 1; i <= n.existing; ++i) {
      touch(dest / fmt::format("20240517_{:05}.MP4", i), "clip", kT - 86400 - i);
    }
    for (int i = 0; i < n.sources; ++i) {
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

// Runs `ls -f -- <dir>` with its output thrown away. Empty when it ran and exited with status 0,
// else what went wrong: a peer that failed is the benchmark's error, never half of a ratio.
std::string list(const fs::path& dir) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string path = dir.string();
  char* argv[] = {const_cast<char*>("ls"), const_cast<char*>("-f"), const_cast<char*>("--"),
                  path.data(), nullptr};
  pid_t pid;
  const int rc = posix_spawnp(&pid, "ls", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return fmt::format("cannot run ls: {}", std::strerror(rc));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fmt::format("cannot wait for ls: {}", std::strerror(errno));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFSIGNALED(status)) return fmt::format("ls {} ended by signal {}", path, WTERMSIG(status));
  return fmt::format("ls {} ended with exit status {}", path, WEXITSTATUS(status));
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_Plan50kInto20k(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<double> ratios, plans, listings;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::string failed = list(f.card);
    if (failed.empty()) failed = list(f.dest);
    const double listing = seconds_since(start);
    if (!failed.empty()) {
      state.SkipWithError(failed.c_str());
      return;
    }
    // Only the planning call is timed; freeing the finished plan is the caller's business.
    start = std::chrono::steady_clock::now();
    auto p = plan::plan(f.files, f.captures, f.options);
    const double took = seconds_since(start);
    state.SetIterationTime(took);
    if (!p || p->primary.size() != static_cast<size_t>(f.n.sources))
      state.SkipWithError("planning failed");
    benchmark::DoNotOptimize(p);
    ratios.push_back(took / listing);
    plans.push_back(took);
    listings.push_back(listing);
  }
  state.counters["ratio_to_listing"] = median(ratios);
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["plan_ms"] = median(plans) * 1e3;
  state.counters["listing_ms"] = median(listings) * 1e3;
}
BENCHMARK(BM_Plan50kInto20k)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(korvel::bench::iterations(11));

}  // namespace

BENCHMARK_MAIN();
