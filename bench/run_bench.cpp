// The whole ingest run against standard tools doing the same copying, in one run.
//
// Cards of 5,000, 10,000 and 50,000 files of 100 KiB (KORVEL_BENCH_FILES=count,count,...:KiB to
// change) are ingested to two destinations with checksums and ASC MHL lists. The peer, measured
// right before: `cp -r` to each destination, `sync -f` of each, and `xxhsum -H64` of the source
// files. Reported: run time / peer time (`ratio`, target at most 1.0 for 10,000 files), which shows
// the cost of the per-file flushes, read-backs and renames, events, records and the paper trail.
//
// `Job/<count>x100KiB` is the whole small-file ingest measured from outside: one process (this
// program started again with `--whole-job`) that scans the card, plans the copies and runs the
// ingest to two destinations with SourceAndDestination verification, the ASC MHL lists on both
// and the CSV log on this computer, from its start to its exit; against `cp -r` to both
// destinations, `sync -f` of each and `xxhsum -H64` of both copies (their pages dropped first, as
// the engine reads its copies back from the device). The card's pages are dropped before either
// side. Reported: the median of the per-repeat ratios (`ratio`, target at most 1.0 for 5,000
// files) and the median times (`job_s`, `peer_s`); KORVEL_BENCH_REPEATS sets the repeats
// (default 5). `checks_share`: what the checks that each source file is the file scanned (on its
// open descriptor before the first byte, and after the last) take of the median job, timed over
// the same card in the same run. KORVEL_BENCH_DIR picks the folder (default the temporary folder).
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/ingest/run.hpp"
#include "engine/util/process.hpp"
#include "runs.hpp"
#include "source_checks.hpp"
#include "whole_job.hpp"

namespace {

namespace fs = std::filesystem;
using namespace korvel;

// Runs a peer program with its output thrown away; true when it exits with status 0.
bool spawn_wait(std::vector<std::string> argv) {
  korvel::process::Options options;
  options.out = korvel::process::Stdio::Null;
  auto child = korvel::process::spawn(argv[0], {argv.begin() + 1, argv.end()}, options);
  if (!child) return false;
  auto status = child->wait();
  return status && status->success();
}

struct Card {
  fs::path root, src;
  std::vector<camera::SourceFile> files;
};

std::pair<std::vector<size_t>, size_t> sizes() {
  std::vector<size_t> counts{5000, 10000, 50000};
  size_t kib = 100;
  if (const char* v = std::getenv("KORVEL_BENCH_FILES")) {
    std::string s(v);
    const auto colon = s.find(':');
    counts.clear();
    for (size_t at = 0; at < colon;) {
      const size_t comma = std::min(s.find(',', at), colon);
      counts.push_back(std::stoul(s.substr(at, comma - at)));
      at = comma + 1;
    }
    if (colon != std::string::npos) kib = std::stoul(s.substr(colon + 1));
  }
  return {counts, kib};
}

Card make_card(size_t count, size_t kib) {
  Card c;
  const char* dir = std::getenv("KORVEL_BENCH_DIR");
  c.root = fs::path(dir && *dir ? dir : fs::temp_directory_path().string()) /
           ("korvel-run-bench-" + std::to_string(::getpid()));
  c.src = c.root / "card";
  fs::create_directories(c.src);
  std::mt19937_64 rng(7);
  std::vector<uint64_t> block(kib * 128);
  for (size_t i = 0; i < count; ++i) {
    for (auto& w : block) w = rng();
    auto p = c.src / ("IMG_" + std::to_string(10000 + i) + ".ARW");
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(block.data()),
               static_cast<std::streamsize>(block.size() * sizeof(uint64_t)));
    camera::SourceFile f;
    f.path = p;
    f.stem = p.stem().string();
    f.ext = "ARW";
    f.size = kib << 10;
    f.modified = {1700000000, 0};
    f.kind = MediaKind::Raw;
    c.files.push_back(f);
  }
  ::sync();
  return c;
}

double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double peer(const Card& c) {
  fs::remove_all(c.root / "d1");
  fs::remove_all(c.root / "d2");
  const auto t0 = std::chrono::steady_clock::now();
  for (const char* d : {"d1", "d2"}) {
    fs::create_directories(c.root / d);
    spawn_wait({"cp", "-r", "--", c.src.string(), (c.root / d).string()});
    spawn_wait({"sync", "-f", (c.root / d).string()});
  }
  std::vector<std::string> argv{"xxhsum", "-q", "-H64", "--"};
  for (const auto& f : c.files) argv.push_back(f.path.string());
  spawn_wait(argv);
  return since(t0);
}

// Empty when the run copied every one of `files` to both destinations and reported no problem;
// else what fell short.
std::string shortfall(const ingest::IngestSummary& summary, size_t files) {
  size_t copied = 0, problems = summary.log.size();
  for (const auto& d : summary.dests) {
    copied += d.copied;
    problems += d.failed.size() + d.warnings.size();
  }
  if (copied == 2 * files && problems == 0) return {};
  return fmt::format("{} of {} copies made, {} problems", copied, 2 * files, problems);
}

// The engine's time; `failed` receives what fell short, if anything did.
double engine(const Card& c, std::string& failed) {
  // Empty destination folders, as the peer has them (a run never makes its destination folder).
  for (const char* d : {"d1", "d2"}) {
    fs::remove_all(c.root / d);
    fs::create_directories(c.root / d);
  }
  ingest::Plan plan;
  plan.roots = {c.root / "d1", c.root / "d2"};
  for (const auto& f : c.files) {
    const ingest::SharedFile record(f);  // one record for both copies, as the planner shares it
    for (size_t d = 0; d < 2; ++d) {
      ingest::PlannedCopy copy{record, plan.roots[d] / "card" / (f.stem + ".ARW"),
                               plan.roots[d] / "card" / (f.stem + ".xmp"), false};
      (d == 0 ? plan.primary : plan.backup).push_back(copy);
    }
  }
  ingest::RunOptions options;
  options.source = c.src;
  options.source_name = "card";
  options.checksums = true;
  options.log = settings::LogFormat::AscMhl;
  std::atomic<bool> cancel{false};
  size_t events = 0;
  const auto t0 = std::chrono::steady_clock::now();
  const auto summary = ingest::run::run(plan, options, std::nullopt, nullptr, cancel,
                                        [&](ingest::IngestEvent) { ++events; });
  const double took = since(t0);
  failed = shortfall(summary, c.files.size());
  return took;
}

void BM_RunAgainstCpAndXxhsum(benchmark::State& state, size_t count, size_t kib) {
  const Card c = make_card(count, kib);
  double ratio_sum = 0;
  for (auto _ : state) {
    const double p = peer(c);
    std::string failed;
    const double e = engine(c, failed);
    if (!failed.empty()) {
      state.SkipWithError(failed.c_str());
      break;
    }
    state.SetIterationTime(e);
    ratio_sum += e / p;
  }
  state.counters["ratio"] = ratio_sum / static_cast<double>(state.iterations());
  state.counters["files"] = static_cast<double>(c.files.size());
  std::error_code ec;
  fs::remove_all(c.root, ec);
}

void drop_cache(const Card& c, const fs::path& base) {
  for (const auto& f : c.files) {
    const int fd = ::open((base / f.path.filename()).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// The whole job inside the child process (bench::whole_job). Exit status 0 when every file was
// copied and verified to both destinations and the paper trail reported no problem.
int whole_job(const fs::path& card, const fs::path& d1, const fs::path& d2, const fs::path& logs) {
  const auto job = bench::whole_job(card, d1, d2, logs);
  if (!job) {
    std::fprintf(stderr, "run_bench: %s\n", job.error().c_str());
    return 1;
  }
  if (const std::string failed = shortfall(job->summary, job->files); !failed.empty()) {
    std::fprintf(stderr, "run_bench: %s\n", failed.c_str());
    return 1;
  }
  return 0;
}

double job_peer(const Card& c) {
  fs::remove_all(c.root / "d1");
  fs::remove_all(c.root / "d2");
  ::sync();
  drop_cache(c, c.src);
  const auto t0 = std::chrono::steady_clock::now();
  for (const char* d : {"d1", "d2"}) {
    fs::create_directories(c.root / d);
    spawn_wait({"cp", "-r", "--", c.src.string(), (c.root / d).string()});
    spawn_wait({"sync", "-f", (c.root / d).string()});
  }
  drop_cache(c, c.root / "d1/card");
  drop_cache(c, c.root / "d2/card");
  std::vector<std::string> argv{"xxhsum", "-q", "-H64", "--"};
  for (const char* d : {"d1", "d2"}) {
    for (const auto& f : c.files)
      argv.push_back((c.root / d / "card" / f.path.filename()).string());
  }
  spawn_wait(argv);
  return since(t0);
}

double job(const Card& c, bool& ok) {
  for (const char* d : {"d1", "d2", "logs"}) fs::remove_all(c.root / d);
  for (const char* d : {"d1", "d2", "logs"}) fs::create_directories(c.root / d);
  ::sync();
  drop_cache(c, c.src);
  const auto t0 = std::chrono::steady_clock::now();
  ok = spawn_wait({fs::read_symlink("/proc/self/exe").string(), "--whole-job", c.src.string(),
                   (c.root / "d1").string(), (c.root / "d2").string(), (c.root / "logs").string()});
  return since(t0);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_WholeJob(benchmark::State& state, size_t count, size_t kib) {
  const Card c = make_card(count, kib);
  size_t repeats = 5;
  if (const char* v = std::getenv("KORVEL_BENCH_REPEATS")) repeats = std::max(1ul, std::stoul(v));
  std::vector<double> ratios, jobs, peers;
  for (auto _ : state) {
    for (size_t i = 0; i < repeats; ++i) {
      const double p = job_peer(c);
      bool ok = false;
      const double e = job(c, ok);
      if (!ok) {
        state.SkipWithError("the whole job failed");
        break;
      }
      ratios.push_back(e / p);
      jobs.push_back(e);
      peers.push_back(p);
    }
    state.SetIterationTime(median(jobs));
  }
  state.counters["ratio"] = median(ratios);
  state.counters["ratio_min"] =
      ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_max"] =
      ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end());
  state.counters["job_s"] = median(jobs);
  state.counters["peer_s"] = median(peers);
  // What the source checks take of the whole job in the same run: the median of five passes
  // over the card, over the median job.
  std::vector<double> checks;
  std::vector<fs::path> paths;
  for (const auto& f : c.files) paths.push_back(f.path);
  for (int pass = 0; pass < 5; ++pass) checks.push_back(bench::source_checks(paths));
  if (*std::min_element(checks.begin(), checks.end()) < 0) {
    state.SkipWithError("a source check failed on the unchanged card");
  }
  state.counters["checks_s"] = median(checks);
  state.counters["checks_share"] = median(jobs) > 0 ? median(checks) / median(jobs) : 0;
  state.counters["files"] = static_cast<double>(c.files.size());
  std::error_code ec;
  fs::remove_all(c.root, ec);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--whole-job") {
    return whole_job(argv[2], argv[3], argv[4], argv[5]);
  }
  benchmark::Initialize(&argc, argv);
  const auto [counts, kib] = sizes();
  for (size_t count : counts) {
    benchmark::RegisterBenchmark(fmt::format("Run/{}x{}KiB", count, kib).c_str(),
                                 BM_RunAgainstCpAndXxhsum, count, kib)
        ->UseManualTime()
        ->Iterations(korvel::bench::iterations(count > 20000 ? 1 : 2))
        ->Unit(benchmark::kSecond);
  }
  // The whole job on the first card size (5,000 files unless KORVEL_BENCH_FILES says otherwise).
  benchmark::RegisterBenchmark(fmt::format("Job/{}x{}KiB", counts.front(), kib).c_str(),
                               BM_WholeJob, counts.front(), kib)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kSecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
