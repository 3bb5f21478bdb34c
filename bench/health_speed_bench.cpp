// The destination speed test against dd doing the same transfers, in one run.
//
// Each iteration measures the peer, `dd bs=4M oflag=direct conv=fsync` writing the test size
// from a file of random data that sits in the page cache and then `dd bs=4M iflag=direct` reading
// the written file to /dev/null (each timed from start to exit), and the speed test on the same
// size in the same folder; each side goes first in every other iteration. Reported: our mean
// write speed / dd's (`write_ratio`) and our mean read speed / dd's (`read_ratio`), targets 0.8
// to 1.25 each, and the four mean speeds in MB/s.
//
// KORVEL_BENCH_DIR picks the folder (default: the build folder, where this program lies);
// KORVEL_BENCH_MIB the test size in MiB (default 256).
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/system/health.hpp"
#include "engine/util/process_capture.hpp"
#include "runs.hpp"

namespace {

namespace fs = std::filesystem;
namespace health = korvel::system::health;

fs::path bench_dir() {
  if (const char* d = std::getenv("KORVEL_BENCH_DIR"); d && *d) return d;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : exe.parent_path().parent_path();
}

uint64_t size_mib() {
  const char* v = std::getenv("KORVEL_BENCH_MIB");
  return v && *v ? std::stoull(v) : 256;
}

// Runs a peer program to its end; true when it exits with status 0.
bool run(const std::vector<std::string>& argv) {
  auto r = korvel::process::capture(argv[0], {argv.begin() + 1, argv.end()});
  return r && r->status.success();
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Folder {
  fs::path dir;
  fs::path source;  // random data for dd to write, kept in the page cache
  uint64_t mib = size_mib();

  Folder() : dir(bench_dir() / ("korvel-speed-bench-" + std::to_string(::getpid()))) {
    fs::create_directories(dir);
    source = dir / "source.bin";
    std::mt19937_64 rng(42);
    std::vector<uint64_t> block(1 << 17);  // 1 MiB
    std::ofstream out(source, std::ios::binary);
    for (uint64_t i = 0; i < mib; ++i) {
      for (auto& w : block) w = rng();
      out.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(block.size() * sizeof(uint64_t)));
    }
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void BM_SpeedTest(benchmark::State& state) {
  static Folder f;
  const double bytes = double(f.mib) * 1024 * 1024;
  const std::string count = "count=" + std::to_string(f.mib / 4);
  const fs::path peer_file = f.dir / "dd.bin";
  korvel::system::Places places;  // no volume roots: the folder is measured as it is
  std::atomic<bool> stop{false};
  double sums[4] = {};  // our write, our read, dd write, dd read (bytes/s)
  bool peer_first = true;
  for (auto _ : state) {
    // Each side goes first in every other iteration, so neither gains from the order.
    double dd_write = 0, dd_read = 0;
    bool peer_ok = true;
    std::expected<health::Measured, health::SpeedError> m;
    double ours_s = 0;
    const auto ours = [&] {
      const auto t0 = std::chrono::steady_clock::now();
      m = health::speed_test(f.dir, f.mib << 20, stop, nullptr, places);
      ours_s = seconds_since(t0);
    };
    const auto peer = [&] {
      std::error_code ec;
      fs::remove(peer_file, ec);
      auto t0 = std::chrono::steady_clock::now();
      peer_ok = run({"dd", "if=" + f.source.native(), "of=" + peer_file.native(), "bs=4M", count,
                     "oflag=direct", "conv=fsync"});
      dd_write = bytes / seconds_since(t0);
      t0 = std::chrono::steady_clock::now();
      peer_ok = peer_ok &&
                run({"dd", "if=" + peer_file.native(), "of=/dev/null", "bs=4M", "iflag=direct"});
      dd_read = bytes / seconds_since(t0);
      fs::remove(peer_file, ec);
    };
    if (peer_first) {
      peer();
      ours();
    } else {
      ours();
      peer();
    }
    peer_first = !peer_first;
    if (!peer_ok) {
      state.SkipWithError("dd failed");
      break;
    }
    if (!m) {
      state.SkipWithError(m.error().text().c_str());
      break;
    }
    state.SetIterationTime(ours_s);
    const double values[4] = {m->write, m->read, dd_write, dd_read};
    for (int i = 0; i < 4; ++i) sums[i] += values[i];
  }
  // Ratios of the mean speeds, so one disturbed iteration does not dominate.
  if (sums[2] > 0 && sums[3] > 0) {
    state.counters["write_ratio"] = sums[0] / sums[2];
    state.counters["read_ratio"] = sums[1] / sums[3];
  }
  const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1)) * 1e6;
  state.counters["write_MBps"] = sums[0] / n;
  state.counters["read_MBps"] = sums[1] / n;
  state.counters["dd_write_MBps"] = sums[2] / n;
  state.counters["dd_read_MBps"] = sums[3] / n;
}

BENCHMARK(BM_SpeedTest)
    ->UseManualTime()
    ->Iterations(korvel::bench::iterations(6))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
