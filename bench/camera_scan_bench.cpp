// Source scanning against the floor for walking a tree, in one run.
//
// A generated Sony-style card of 20,000 files (by default: 100 DCF photo folders of 190 ARW/JPG
// photos, and a clip folder of 500 MP4 clips with their M01.XML files) is scanned with
// `camera::scan`; the peer, measured right after each scan, is `find <card> -type f` with its
// output lines counted (what `find <card> -type f | wc -l` does). Reported: scan time / find time
// (`ratio`, target at most 3) and the number of records and lines found. As a second reference,
// `find <card> -type f -printf "%s %T@\n"` reads the status of every file as the scan must (size,
// modification time, permission bits); `ratio_stat` is scan time / that time.
//
// KORVEL_BENCH_DIR picks the folder for the card (default: the temporary folder);
// KORVEL_BENCH_FILES changes the number of files.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/camera/scan.hpp"
#include "runs.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace camera = korvel::camera;

struct Card {
  fs::path root;
  size_t files = 0;
};

void write_file(const fs::path& p) {
  std::ofstream(p, std::ios::binary) << "x";
}

Card make_card() {
  const char* dir = std::getenv("KORVEL_BENCH_DIR");
  const fs::path base = dir ? fs::path(dir) : fs::temp_directory_path();
  std::string tmpl = (base / "korvel-scan-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot create " + tmpl);
  Card c{tmpl, 0};
  const char* n = std::getenv("KORVEL_BENCH_FILES");
  const size_t total = n ? std::stoul(n) : 20'000;
  const size_t clips = total / 40;  // each clip brings its XML
  fs::create_directories(c.root / "PRIVATE/M4ROOT/CLIP");
  for (size_t i = 0; i < clips; ++i) {
    write_file(c.root / fmt::format("PRIVATE/M4ROOT/CLIP/C{:04}.MP4", i));
    write_file(c.root / fmt::format("PRIVATE/M4ROOT/CLIP/C{:04}M01.XML", i));
    c.files += 2;
  }
  for (size_t folder = 100; c.files < total; ++folder) {
    const fs::path f = c.root / fmt::format("DCIM/{}MSDCF", folder);
    fs::create_directories(f);
    for (size_t i = 0; i < 190 && c.files < total; ++i, ++c.files)
      write_file(f / fmt::format("DSC{:05}.{}", i, i % 2 ? "JPG" : "ARW"));
  }
  return c;
}

Card& card() {
  static Card c = make_card();
  return c;
}

// `find <root> -type f [extra...]`, counting the lines it writes; or why it failed (it could not
// run, or did not exit with status 0): a peer that failed is the benchmark's error, never half
// of a ratio.
std::expected<size_t, std::string> find_files(const fs::path& root,
                                              const std::vector<std::string>& extra = {}) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return std::unexpected(fmt::format("pipe: {}", std::strerror(errno)));
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  std::vector<std::string> argv = {"find", root.string(), "-type", "f"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, "find", &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return std::unexpected(fmt::format("cannot run find: {}", std::strerror(rc)));
  }
  size_t lines = 0;
  char buf[65536];
  for (;;) {
    const ssize_t r = ::read(fds[0], buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    for (ssize_t i = 0; i < r; ++i) lines += buf[i] == '\n';
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return std::unexpected(fmt::format("cannot wait for find: {}", std::strerror(errno)));
  }
  if (WIFSIGNALED(status))
    return std::unexpected(fmt::format("find ended by signal {}", WTERMSIG(status)));
  if (WEXITSTATUS(status) != 0) {
    return std::unexpected(fmt::format("find ended with exit status {}", WEXITSTATUS(status)));
  }
  return lines;
}

void BM_ScanAgainstFind(benchmark::State& state) {
  const Card& c = card();
  double scan_s = 0, find_s = 0, stat_s = 0;
  size_t records = 0, lines = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto list = camera::scan(c.root, camera::Selection::all());
    const auto t1 = std::chrono::steady_clock::now();
    const auto found = find_files(c.root);
    const auto t2 = std::chrono::steady_clock::now();
    const auto stated = find_files(c.root, {"-printf", "%s %T@\n"});
    const auto t3 = std::chrono::steady_clock::now();
    if (!list) {
      state.SkipWithError(list.error().text().c_str());
      return;
    }
    if (!found || !stated) {
      state.SkipWithError((found ? stated : found).error().c_str());
      return;
    }
    lines = *found;
    records = list->files.size();
    benchmark::DoNotOptimize(list);
    const double s = std::chrono::duration<double>(t1 - t0).count();
    scan_s += s;
    find_s += std::chrono::duration<double>(t2 - t1).count();
    stat_s += std::chrono::duration<double>(t3 - t2).count();
    state.SetIterationTime(s);
  }
  state.counters["ratio"] = find_s > 0 ? scan_s / find_s : 0;
  state.counters["ratio_stat"] = stat_s > 0 ? scan_s / stat_s : 0;
  state.counters["records"] = static_cast<double>(records);
  state.counters["find_lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_ScanAgainstFind)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(korvel::bench::min_time(2.0));

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  korvel::bench::remove_scratch(card().root);
  return 0;
}
