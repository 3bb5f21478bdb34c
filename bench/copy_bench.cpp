// The copy engine against standard tools doing the same work, in one run: large files streamed
// one at a time, small ones (up to 4 MiB) through a batch, as the ingest run does.
//
// A generated card (by default 20 files of 200 MiB and 2,000 of 100 KiB) is copied to two
// destinations in each verification mode. The peer, measured right before and right after each
// engine run: `cp -r` to each destination, `sync -f` of each destination (the engine flushes every
// file), then `xxhsum -H64` of the source and of each copy. Reported per mode: engine time / the
// mean of the two peer times (`ratio`; targets: Transfer at most 0.7, SourceAndDestination at most
// 1.0), how far the peer moved meanwhile (`peer_spread`, after / before) and the engine's peak
// resident memory (`peak_MiB`; target under 64 whatever the file sizes). `checks_share`: what the
// checks that each source file is the file scanned take of the large files' run, timed over the
// same files right after it.
//
// In Transfer, the large files' share of the engine run is also set against dd writing the same
// files (same sizes, random bytes from a cached file) with `dd bs=4M oflag=direct conv=fsync`, two
// at once, one into each destination's folder, as the engine has one writer per destination:
// `over_dd` (target at most 1.3) is the engine's time for the large files with the card in the
// page cache, so that the device only writes, over dd's. The benchmark's card shares its disk with
// the destinations (a real card does not), so the run that reads the card from the device is set
// against dd doing the same reads at once (a third dd with `iflag=direct`): `over_dd_read`. Each
// dd pass runs right before and right after the engine, on emptied destinations as the engine has
// them, and the mean of the two is used; `dd_spread` (after / before) shows how much the device's
// own speed moved meanwhile.
//
// KORVEL_BENCH_DIR picks the folder (a real disk; default the temporary folder);
// KORVEL_BENCH_LARGE (count:MiB, default 20:200) and KORVEL_BENCH_SMALL (count:KiB, default
// 2000:100) shrink the set for a quick run (the card and one set of copies are on the disk at
// once, about three times the card); KORVEL_BENCH_REPEATS (default 1) repeats every mode, with
// the mean, median and spread of each figure. Source pages are dropped from the cache before every
// run but the one for `over_dd`, so both sides read the card from the device.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/camera/media.hpp"
#include "engine/ingest/batch.hpp"
#include "engine/ingest/copy.hpp"
#include "engine/util/process.hpp"
#include "runs.hpp"
#include "source_checks.hpp"

namespace {

namespace fs = std::filesystem;
using korvel::settings::Verification;
namespace copy = korvel::ingest::copy;

std::pair<size_t, size_t> env_pair(const char* name, size_t a, size_t b) {
  const char* v = std::getenv(name);
  if (!v) return {a, b};
  std::string s(v);
  const auto colon = s.find(':');
  if (colon == std::string::npos) return {a, b};
  return {std::stoul(s.substr(0, colon)), std::stoul(s.substr(colon + 1))};
}

struct Card {
  fs::path root;
  fs::path src;
  std::vector<fs::path> files;
  uint64_t bytes = 0;
  std::vector<fs::path> large;  // the streamed files (CLIPS), for the dd passes
  std::vector<fs::path> small;  // the batched files (DCIM)
  fs::path dd_input;            // random bytes of the largest size, dd's input
};

bool card_made = false;

Card& card() {
  static Card c = [] {
    card_made = true;
    Card c;
    const char* dir = std::getenv("KORVEL_BENCH_DIR");
    c.root = fs::path(dir && *dir ? dir : fs::temp_directory_path().string()) /
             ("korvel-copy-bench-" + std::to_string(::getpid()));
    c.src = c.root / "card";
    fs::create_directories(c.src / "CLIPS");
    fs::create_directories(c.src / "DCIM");
    const auto [large_n, large_mib] = env_pair("KORVEL_BENCH_LARGE", 20, 200);
    const auto [small_n, small_kib] = env_pair("KORVEL_BENCH_SMALL", 2000, 100);
    std::mt19937_64 rng(42);
    std::vector<uint64_t> block(1 << 17);  // 1 MiB of random data, varied per file
    auto write = [&](const fs::path& p, size_t size) {
      for (auto& w : block) w = rng();
      std::ofstream out(p, std::ios::binary);
      size_t left = size;
      while (left > 0) {
        const size_t n = std::min(left, block.size() * sizeof(uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        block[left % block.size()] ^= rng();
        left -= n;
      }
      c.files.push_back(p);
      c.bytes += size;
    };
    for (size_t i = 0; i < large_n; ++i) {
      write(c.src / "CLIPS" / ("A" + std::to_string(1000 + i) + ".MOV"), large_mib << 20);
      c.large.push_back(c.files.back());
    }
    for (size_t i = 0; i < small_n; ++i) {
      write(c.src / "DCIM" / ("IMG_" + std::to_string(10000 + i) + ".ARW"), small_kib << 10);
      c.small.push_back(c.files.back());
    }
    if (large_n > 0) {
      c.dd_input = c.root / "dd-input.bin";
      write(c.dd_input, large_mib << 20);
      c.files.pop_back();
      c.bytes -= large_mib << 20;
    }
    ::sync();
    return c;
  }();
  return c;
}

void drop_cache(const Card& c, const fs::path& base) {
  for (const auto& f : c.files) {
    const fs::path p = base / fs::relative(f, c.src);
    int fd = ::open(p.c_str(), O_RDONLY);
    if (fd < 0) continue;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

void read_into_cache(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<char> sink(1 << 20);
  while (in.read(sink.data(), static_cast<std::streamsize>(sink.size()))) {
  }
}

void clean_dests(const Card& c) {
  fs::remove_all(c.root / "d1");
  fs::remove_all(c.root / "d2");
  ::sync();
}

// Starts a peer program with its output thrown away.
auto start(std::vector<std::string> argv) {
  korvel::process::Options options;
  options.out = korvel::process::Stdio::Null;
  options.err = korvel::process::Stdio::Null;
  return korvel::process::spawn(argv[0], {argv.begin() + 1, argv.end()}, options);
}

// Runs a peer program with its output thrown away; true when it exits with status 0.
bool run(std::vector<std::string> argv) {
  auto child = start(std::move(argv));
  if (!child) return false;
  auto status = child->wait();
  return status && status->success();
}

// With KORVEL_BENCH_TRACE set, each phase's start is written to stderr with the wall clock, so
// that a device log taken meanwhile (iostat -t) can be split by phase.
void mark(const char* phase) {
  static const bool on = std::getenv("KORVEL_BENCH_TRACE") != nullptr;
  if (!on) return;
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  std::fprintf(stderr, "copy_bench: %s at %lld.%03ld\n", phase, static_cast<long long>(ts.tv_sec),
               ts.tv_nsec / 1000000);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The peer's time, and its share in the large files (the card's CLIPS folder), to set against
// the engine's `large_s`.
struct PeerTimes {
  double total = 0;
  double large = 0;
  bool ok = true;  // every command exited with status 0
};

// cp to each destination, flush them, then xxhsum of the source and of each copy. The large
// files' folder and the small files' folder are copied and hashed by commands of their own, so
// that each share can be timed.
PeerTimes peer(const Card& c) {
  clean_dests(c);
  drop_cache(c, c.src);
  PeerTimes t;
  auto timed = [&](bool large, const auto& work) {
    const auto s0 = std::chrono::steady_clock::now();
    work();
    if (large) t.large += seconds_since(s0);
  };
  mark("peer cp");
  const auto t0 = std::chrono::steady_clock::now();
  for (const char* d : {"d1", "d2"}) {
    const fs::path dest = c.root / d / "card";
    fs::create_directories(dest);
    for (const auto& [folder, large] : {std::pair{"CLIPS", true}, std::pair{"DCIM", false}}) {
      if (!fs::exists(c.src / folder)) continue;
      timed(large, [&] {
        t.ok = run({"cp", "-r", "--", (c.src / folder).string(), dest.string()}) && t.ok;
        t.ok = run({"sync", "-f", dest.string()}) && t.ok;
      });
    }
  }
  // The copies are read from the device, as the engine's read-back does.
  drop_cache(c, c.root / "d1/card");
  drop_cache(c, c.root / "d2/card");
  mark("peer xxhsum");
  for (const fs::path& base : {c.src, c.root / "d1/card", c.root / "d2/card"}) {
    for (const auto* group : {&c.large, &c.small}) {
      if (group->empty()) continue;  // no files: xxhsum would read its standard input
      std::vector<std::string> argv{"xxhsum", "-q", "-H64", "--"};
      for (const auto& f : *group) argv.push_back((base / fs::relative(f, c.src)).string());
      timed(group == &c.large, [&] { t.ok = run(argv) && t.ok; });
    }
  }
  mark("peer end");
  t.total = seconds_since(t0);
  return t;
}

// Resets the peak-memory mark of this process (Linux 4.0+) and reads it back.
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}
double peak_mib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// The engine as the ingest run drives it: large files one after another through a
// `copy::Pipeline` (each one's read-back in flight while the next is copied), small ones through a
// batch (read whole, written by the destinations' writers, committed when the batch is due and at
// the end, when the pipeline's last file is collected too).
// `large_s` receives the time spent streaming the large files alone. With `cached_source` the
// source is read into the page cache first instead of dropped from it, so that only the writes
// (and read-backs) go to the device.
double engine(const Card& c, Verification mode, bool& ok, double& large_s,
              bool cached_source = false) {
  clean_dests(c);
  if (cached_source) {
    for (const auto& f : c.files) read_into_cache(f);
  } else {
    drop_cache(c, c.src);
  }
  reset_peak();
  ok = true;
  large_s = 0;
  mark(cached_source ? "engine cached" : "engine");
  const auto t0 = std::chrono::steady_clock::now();
  copy::Batch batch(2, mode == Verification::SourceAndDestination, {});
  copy::Pipeline pipeline(2);
  auto failed = [&](const std::string& what) {
    if (ok) std::fprintf(stderr, "copy_bench: %s\n", what.c_str());
    ok = false;
  };
  auto collect = [&](size_t keep) {
    for (const auto& done : pipeline.collect(keep, {})) {
      for (const auto& res : done.results) {
        if (!res) failed(res.error().text());
      }
    }
  };
  bool batched = false;  // small files were added since the pipeline was last emptied
  auto commit = [&] {
    for (const auto& done : batch.commit({}, {}, {})) {
      for (const auto& res : done.results) {
        if (!res) failed("a batched copy was not tried");
        if (res && !*res) failed(res->error().text());
      }
    }
    collect(0);
    batched = false;
  };
  for (const auto& f : c.files) {
    korvel::camera::SourceFile sf;
    sf.path = f;
    sf.size = fs::file_size(f);
    sf.kind = korvel::MediaKind::Video;
    // As the scan records it, so that each copy checks its source as the run does.
    if (struct stat st{}; ::stat(f.c_str(), &st) == 0) {
      sf.modified = {st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec)};
      sf.device = st.st_dev;
      sf.inode = st.st_ino;
      if (const int fd = ::open(f.c_str(), O_PATH | O_CLOEXEC); fd >= 0) {
        sf.volume = korvel::camera::volume_identity(fd);
        ::close(fd);
      }
    }
    const fs::path rel = fs::relative(f, c.src);
    std::vector<korvel::ingest::PlannedCopy> copies{
        {sf, c.root / "d1/card" / rel, {}, false},
        {sf, c.root / "d2/card" / rel, {}, false},
    };
    if (sf.size <= copy::batch_file_max) {
      auto whole = copy::read_whole(sf);
      if (!whole) {
        failed(whole.error().error.text());
        continue;
      }
      if (mode == Verification::Source) {
        std::atomic<uint64_t> ignored{0};
        if (auto h = copy::hash_uncached(f, ignored); !h) failed(h.error().text());
      }
      copy::BatchFile file;
      file.checksum = copy::xxh64(whole->bytes.data(), whole->bytes.size());
      file.bytes = std::make_shared<const std::string>(std::move(whole->bytes));
      for (size_t d = 0; d < 2; ++d) file.copies.emplace_back(d, copies[d]);
      batch.add(std::move(file));
      batched = true;
      if (batch.due()) commit();
      continue;
    }
    if (batched) {
      commit();
    } else {
      collect(1);
    }
    const auto large_t0 = std::chrono::steady_clock::now();
    std::vector<std::pair<size_t, korvel::ingest::PlannedCopy>> pairs{{0, copies[0]},
                                                                      {1, copies[1]}};
    auto r = pipeline.copy(pairs, std::nullopt, mode, true, {});
    if (!r) failed(r.error().error.text());
    collect(1);
    large_s += seconds_since(large_t0);
  }
  commit();
  mark("engine end");
  return seconds_since(t0);
}

// The time dd takes to write the large files past the page cache into the destinations' folders:
// per file, two `dd bs=4M oflag=direct conv=fsync` at once (one per destination, as the engine
// has one writer each), their input a file of random bytes read into the cache first. With
// `read_card`, a third dd reads the card's file past the cache at the same time (`iflag=direct`),
// as the engine reads it. The destinations are emptied before (as for the engine) and the copies
// removed after.
double dd_pass(const Card& c, bool read_card, bool& ok) {
  clean_dests(c);
  read_into_cache(c.dd_input);
  const fs::path dirs[2] = {c.root / "d1/dd", c.root / "d2/dd"};
  for (const auto& d : dirs) fs::create_directories(d);
  const auto t0 = std::chrono::steady_clock::now();
  for (size_t i = 0; i < c.large.size(); ++i) {
    const uint64_t blocks = (fs::file_size(c.large[i]) + (4 << 20) - 1) >> 22;
    std::vector<std::vector<std::string>> argvs;
    for (const auto& d : dirs) {
      argvs.push_back({"dd", "if=" + c.dd_input.string(),
                       "of=" + (d / ("f" + std::to_string(i))).string(), "bs=4M",
                       "count=" + std::to_string(blocks), "oflag=direct", "conv=fsync"});
    }
    if (read_card) {
      argvs.push_back({"dd", "if=" + c.large[i].string(), "of=/dev/null", "bs=4M", "iflag=direct"});
    }
    std::vector<korvel::process::Child> children;
    for (auto& argv : argvs) {
      auto child = start(std::move(argv));
      if (child) {
        children.push_back(std::move(*child));
      } else {
        ok = false;
      }
    }
    for (auto& child : children) {
      auto status = child.wait();
      ok = ok && status && status->success();
    }
  }
  const double took = seconds_since(t0);
  clean_dests(c);
  return took;
}

void BM_Copy(benchmark::State& state, Verification mode) {
  Card& c = card();
  for (auto _ : state) {
    const PeerTimes p = peer(c);
    bool ok = false;
    bool dd_ok = true;
    // Against dd in Transfer only (the target's mode), each dd pass before and after the engine.
    const bool against_dd = mode == Verification::Transfer && !c.large.empty();
    double dd_w = 0, dd_rw = 0;
    if (against_dd) {
      dd_w += dd_pass(c, false, dd_ok);
      dd_rw += dd_pass(c, true, dd_ok);
    }
    double large_s = 0;
    const double e = engine(c, mode, ok, large_s);
    const double peak = peak_mib();
    // The peer once more right after the engine: the shared disk's speed drifts by tens of
    // percent within minutes, so the engine is set against the mean of the peer's runs on
    // either side of it.
    const PeerTimes p_after = peer(c);
    // Once more with the card in the page cache: the engine's writing alone.
    double cached_large_s = 0;
    if (against_dd) {
      bool cached_ok = false;
      engine(c, mode, cached_ok, cached_large_s, true);
      ok = ok && cached_ok;
      const double rw_after = dd_pass(c, true, dd_ok);
      const double w_after = dd_pass(c, false, dd_ok);
      state.counters["dd_spread"] = w_after / dd_w;
      dd_w = (dd_w + w_after) / 2;
      dd_rw = (dd_rw + rw_after) / 2;
    }
    if (!ok) state.SkipWithError("a copy failed");
    if (!dd_ok) state.SkipWithError("dd failed");
    if (!p.ok || !p_after.ok) state.SkipWithError("the peer failed");
    state.SetIterationTime(e);
    const double p_mean = (p.total + p_after.total) / 2;
    state.counters["peer_s"] = p_mean;
    state.counters["peer_spread"] = p_after.total / p.total;
    state.counters["engine_s"] = e;
    state.counters["ratio"] = e / p_mean;
    if (!c.large.empty()) {
      // The large files alone: the part of the run that grows with the card.
      const double p_large = (p.large + p_after.large) / 2;
      state.counters["peer_large_s"] = p_large;
      state.counters["large_ratio"] = large_s / p_large;
    }
    state.counters["peak_MiB"] = peak;
    state.counters["large_s"] = large_s;
    if (!c.large.empty() && large_s > 0) {
      // What the checks that each source file is the file scanned take of the large files' run.
      const double checks = korvel::bench::source_checks(c.large);
      if (checks < 0) state.SkipWithError("a source check failed on the unchanged card");
      state.counters["checks_share"] = checks / large_s;
    }
    if (against_dd) {
      state.counters["large_cached_s"] = cached_large_s;
      state.counters["dd_s"] = dd_w;
      state.counters["dd_read_s"] = dd_rw;
      // The large files written from the cached card / dd writing them.
      state.counters["over_dd"] = cached_large_s / dd_w;
      // The large files read from the device and written / dd doing both at once.
      state.counters["over_dd_read"] = large_s / dd_rw;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes * 2));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const char* r = std::getenv("KORVEL_BENCH_REPEATS");
  const int repeats = std::max(1, r ? std::atoi(r) : 1);
  for (auto [name, mode] :
       {std::pair{"Transfer", Verification::Transfer}, std::pair{"Source", Verification::Source},
        std::pair{"SourceAndDestination", Verification::SourceAndDestination}}) {
    benchmark::RegisterBenchmark((std::string("Copy/") + name).c_str(), BM_Copy, mode)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(repeats)
        ->Unit(benchmark::kSecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (card_made) korvel::bench::remove_scratch(card().root);
  return 0;
}
