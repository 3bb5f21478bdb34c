// Cloud uploads against `aws s3 cp` on the same local S3 server (s3rver behind the signature
// check of the integration tests, on loopback), in one run:
//
// - `big`: one file of 1 GiB (KORVEL_BENCH_BIG_MIB), Korvel's Uploader (multipart, four part
//   threads, checksum check) against `aws s3 cp`; `ratio` = Korvel time / aws time, target 1.0.
// - `small`: 2,000 files of 100 KiB (KORVEL_BENCH_SMALL as count:KiB) queued at once against
//   `aws s3 cp --recursive` of their folder; `ratio` target 1.0.
// - `checkpoint`: a confirmed part's checkpoint with 5,000 jobs queued against the same with 10:
//   `ratio` for the call as a part thread makes it (the saver writes in the background), target 2;
//   `save_ratio` for one durable save of the whole queue.
// - `enqueue`: 20,000 new jobs queued in one call against 10 calls of 2,000 into an empty queue
//   each (no queue file, so the check of each new job against the queue alone is measured);
//   `ratio` near 1 when that check does not grow with the queue. `again_ratio`: the same with
//   every job queued a second time (each one found queued and revived). `grown_ratio`: ten calls
//   of 2,000 into one queue, the last one (18,000 queued) against the first.
// - `cancel_all`: Cancel all of 100,000 paused jobs of a batch, the call alone (`ms_100k`,
//   target at most 100 ms; its cancel record written and flushed before it returns) against the
//   same with 1,000 (`ratio`); `done_s_100k`: until uploads.json holds their ends.
//
// KORVEL_BENCH_DIR picks the folder for the files and uploads.json (default: the temporary
// folder). Needs node with the peer's modules (scripts/setup) and `aws` on PATH.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "engine/cloud/uploader_inner.hpp"
#include "runs.hpp"
#include "support/child_process.hpp"
#include "support/s3_peer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace korvel;
using namespace korvel::cloud;
using namespace korvel::cloud::upload;
using Steady = std::chrono::steady_clock;

constexpr uint64_t MiB = 1024 * 1024;

fs::path bench_dir() {
  const char* v = std::getenv("KORVEL_BENCH_DIR");
  fs::path base = v && *v ? fs::path(v) : fs::temp_directory_path();
  fs::path dir = base / fmt::format("korvel-upload-bench-{}", ::getpid());
  fs::create_directories(dir);
  return dir;
}

test::S3Peer& peer() {
  static std::optional<test::S3Peer> p = [] {
    std::string why;
    auto started = test::S3Peer::start({}, &why);
    if (!started) fmt::print(stderr, "cannot start the local S3 server: {}\n", why);
    return started;
  }();
  if (!p) std::exit(1);
  return *p;
}

settings::CloudAccount account() {
  settings::CloudAccount a;
  a.id = "acct-1";
  a.provider = settings::Provider::S3Compatible;
  a.endpoint = peer().endpoint();
  a.bucket = "media";
  a.key_id = peer().options().key_id;
  a.connected = true;
  return a;
}

void write_file(const fs::path& p, uint64_t size, uint32_t seed) {
  std::string chunk(std::min<uint64_t>(size, 8 * MiB), '\0');
  std::mt19937_64 rng(seed);
  for (size_t i = 0; i + 8 <= chunk.size(); i += 8) {
    uint64_t v = rng();
    std::memcpy(chunk.data() + i, &v, 8);
  }
  FILE* f = std::fopen(p.c_str(), "wb");
  for (uint64_t left = size; left > 0;) {
    size_t n = std::min<uint64_t>(left, chunk.size());
    std::fwrite(chunk.data(), 1, n, f);
    left -= n;
  }
  std::fclose(f);
}

// The time of one side's upload, and whether every file went up.
struct Upload {
  double seconds = 0;
  bool ok = true;
};

// Korvel's Uploader uploading `files` under `prefix`, until every job has gone or failed.
Upload korvel_upload(const fs::path& dir, const std::vector<fs::path>& files,
                     const std::string& prefix) {
  std::string secret = peer().options().secret;
  fs::remove(dir / "uploads.json");
  auto up =
      Uploader::start_with(dir / "uploads.json", {account()},
                           [secret](const std::string&) -> Result<std::string> { return secret; });
  std::vector<Job> jobs;
  for (const auto& f : files) {
    jobs.push_back(
        Job::for_file("acct-1", f, prefix + f.filename().string(), std::nullopt).value());
  }
  auto start = Steady::now();
  (void)up.enqueue(std::move(jobs));
  // A failed job stays queued with its reason.
  auto waiting = [&up] {
    const auto jobs = up.snapshot().jobs;
    return std::any_of(jobs.begin(), jobs.end(), [](const auto& j) { return !j.error; });
  };
  while (waiting()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Upload out{std::chrono::duration<double>(Steady::now() - start).count()};
  for (const auto& j : up.snapshot().jobs) {
    fmt::print(stderr, "upload failed: {}\n", *j.error);
    out.ok = false;
  }
  // The workers and the saver end here, before anything removes the queue's folder.
  up.shut_down();
  return out;
}

// `aws s3 cp` with `args`.
Upload aws_upload(std::vector<std::string> args) {
  std::vector<std::string> argv = {"aws", "s3", "cp"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"--endpoint-url", peer().endpoint(), "--only-show-errors"});
  test::Child::Options o;
  o.env = {{"AWS_ACCESS_KEY_ID", peer().options().key_id},
           {"AWS_SECRET_ACCESS_KEY", peer().options().secret},
           {"AWS_DEFAULT_REGION", "us-east-1"},
           {"AWS_REQUEST_CHECKSUM_CALCULATION", "when_required"},
           {"AWS_RESPONSE_CHECKSUM_VALIDATION", "when_required"},
           {"AWS_CONFIG_FILE", "/dev/null"},
           {"AWS_SHARED_CREDENTIALS_FILE", "/dev/null"}};
  auto start = Steady::now();
  int rc = test::Child::run(argv, o);
  Upload out{std::chrono::duration<double>(Steady::now() - start).count(), rc == 0};
  if (rc != 0) fmt::print(stderr, "aws s3 cp ended with {}\n", rc);
  return out;
}

// Both sides' times and ratio, or the error when either side failed.
void report(benchmark::State& state, const Upload& aws, const Upload& korvel) {
  if (!aws.ok || !korvel.ok) {
    state.SkipWithError(!korvel.ok ? "an upload failed" : "aws s3 cp failed");
    return;
  }
  state.SetIterationTime(korvel.seconds);
  state.counters["korvel_s"] = korvel.seconds;
  state.counters["aws_s"] = aws.seconds;
  state.counters["ratio"] = korvel.seconds / aws.seconds;
}

void BM_Big(benchmark::State& state) {
  const char* v = std::getenv("KORVEL_BENCH_BIG_MIB");
  uint64_t size = (v ? std::stoull(v) : 1024) * MiB;
  fs::path dir = bench_dir();
  fs::path file = dir / "big.mov";
  write_file(file, size, 1);
  for (auto _ : state) {
    const Upload aws = aws_upload({file.string(), "s3://media/aws/big.mov"});
    report(state, aws, korvel_upload(dir, {file}, "korvel/"));
  }
  bench::remove_scratch(dir);
}

void BM_Small(benchmark::State& state) {
  size_t count = 2000, kib = 100;
  if (const char* v = std::getenv("KORVEL_BENCH_SMALL")) {
    std::string s(v);
    count = std::stoul(s.substr(0, s.find(':')));
    kib = std::stoul(s.substr(s.find(':') + 1));
  }
  fs::path dir = bench_dir();
  fs::create_directories(dir / "small");
  std::vector<fs::path> files;
  for (size_t i = 0; i < count; ++i) {
    files.push_back(dir / "small" / fmt::format("f{:05}.jpg", i));
    write_file(files.back(), kib * 1024, static_cast<uint32_t>(i));
  }
  for (auto _ : state) {
    const Upload aws =
        aws_upload({(dir / "small").string(), "s3://media/aws/small/", "--recursive"});
    report(state, aws, korvel_upload(dir, files, "korvel/small/"));
  }
  bench::remove_scratch(dir);
}

struct CheckpointCost {
  double call = 0;  // mean seconds a checkpoint holds up its caller, the saver running
  double save = 0;  // mean seconds of one save of the whole queue to uploads.json
};

// `count` jobs for the photos of a card from number `first` on, none of them uploaded.
std::vector<Job> made_up_jobs(size_t count, size_t first = 0) {
  std::vector<Job> jobs;
  for (size_t i = first; i < first + count; ++i) {
    Job j;
    j.account = "acct-1";
    j.path = fmt::format("/Volumes/CARD/DCIM/100MSDCF/DSC{:05}.ARW", i);
    j.key = fmt::format("shoot/day1/DSC{:05}.ARW", i);
    j.size = 25 * MiB;
    j.mtime_ms = 1700000000000;
    j.xxh64 = "0123456789abcdef";
    jobs.push_back(std::move(j));
  }
  return jobs;
}

// What a confirmed part's checkpoint costs with `queued` jobs in the queue: the call as the part
// threads make it (the queue paused, so that no lane works the made-up jobs, and the saver
// writing the changes in the background), and one durable save of the queue, as the saver or a
// new job makes it.
CheckpointCost checkpoint_cost(size_t queued, int rounds) {
  fs::path dir = bench_dir();
  auto up = Uploader::start_with(dir / "uploads.json", {account()},
                                 [](const std::string&) { return fail("unused"); });
  up.pause();
  (void)up.enqueue(made_up_jobs(queued));
  Job first;
  {
    std::lock_guard lock(up.inner()->jobs_mu);
    first = up.inner()->jobs.front();
  }
  first.upload_id = "2f0d8c6e4a1b4c3d9e7f";
  first.part_size = 8 * MiB;
  checkpoint(*up.inner(), first);  // the upload opened: saved at once
  CheckpointCost cost;
  double calls = 0, saves = 0;
  for (int r = 0; r < rounds; ++r) {
    first.parts.emplace_back(static_cast<uint32_t>(r + 1), "\"9b2cf535f27731c974343645a3985328\"");
    auto t0 = Steady::now();
    checkpoint(*up.inner(), first);
    calls += std::chrono::duration<double>(Steady::now() - t0).count();
    // A part every few milliseconds, as four part threads confirm them.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  up.shut_down();
  for (int r = 0; r < rounds; ++r) {
    first.parts.emplace_back(static_cast<uint32_t>(rounds + r + 1), "\"9b2cf535f27731c9\"");
    auto t0 = Steady::now();
    checkpoint(*up.inner(), first);  // no saver any more: saved before it returns
    saves += std::chrono::duration<double>(Steady::now() - t0).count();
  }
  cost.call = calls / rounds;
  cost.save = saves / rounds;
  bench::remove_scratch(dir);
  return cost;
}

void BM_Checkpoint(benchmark::State& state) {
  for (auto _ : state) {
    CheckpointCost few = checkpoint_cost(10, 200);
    CheckpointCost many = checkpoint_cost(5000, 50);
    state.SetIterationTime(many.call);
    state.counters["us_10"] = few.call * 1e6;
    state.counters["us_5000"] = many.call * 1e6;
    state.counters["ratio"] = many.call / few.call;
    state.counters["save_ms_10"] = few.save * 1000;
    state.counters["save_ms_5000"] = many.save * 1000;
    state.counters["save_ratio"] = many.save / few.save;
  }
}

// Seconds to enqueue `count` new jobs in one call into an empty queue without a file, and then
// the same jobs again (all found queued).
std::pair<double, double> enqueue_cost(size_t count) {
  Options o;
  o.start_worker = false;
  auto up = Uploader::start_with(
      std::nullopt, {}, [](const std::string&) { return fail("unused"); }, o);
  auto jobs = made_up_jobs(count);
  auto again = jobs;
  auto t0 = Steady::now();
  (void)up.enqueue(std::move(jobs));
  const double first = std::chrono::duration<double>(Steady::now() - t0).count();
  t0 = Steady::now();
  (void)up.enqueue(std::move(again));
  return {first, std::chrono::duration<double>(Steady::now() - t0).count()};
}

void BM_Enqueue(benchmark::State& state) {
  for (auto _ : state) {
    // Once before, so that both sides find the allocator's memory taken from the system already.
    (void)enqueue_cost(20000);
    const auto [one, one_again] = enqueue_cost(20000);
    double ten = 0, ten_again = 0;
    for (int i = 0; i < 10; ++i) {
      const auto [t, t_again] = enqueue_cost(2000);
      ten += t;
      ten_again += t_again;
    }
    state.SetIterationTime(one);
    state.counters["ms_20000"] = one * 1000;
    state.counters["ms_10x2000"] = ten * 1000;
    state.counters["ratio"] = one / ten;
    state.counters["again_ratio"] = one_again / ten_again;
    // Ten calls of 2,000 into one queue: the last (18,000 queued) against the first (none).
    Options o;
    o.start_worker = false;
    auto up = Uploader::start_with(
        std::nullopt, {}, [](const std::string&) { return fail("unused"); }, o);
    std::vector<double> calls;
    for (size_t i = 0; i < 10; ++i) {
      auto jobs = made_up_jobs(2000, i * 2000);
      auto t0 = Steady::now();
      (void)up.enqueue(std::move(jobs));
      calls.push_back(std::chrono::duration<double>(Steady::now() - t0).count());
    }
    state.counters["grown_ratio"] = calls.back() / calls.front();
  }
}

// What Cancel all costs its caller with `queued` jobs of one batch in the queue, paused as the
// panel's queue is when the user cancels it: the call (the jobs taken out and the cancel record
// written and flushed before it returns), and from there until uploads.json holds the ends (the
// saver's work).
std::pair<double, double> cancel_all_cost(size_t queued) {
  fs::path dir = bench_dir();
  auto up = Uploader::start_with(dir / "uploads.json", {account()},
                                 [](const std::string&) { return fail("unused"); });
  up.pause();
  auto jobs = made_up_jobs(queued);
  for (auto& j : jobs) j.batch = 1;
  (void)up.enqueue(std::move(jobs));
  auto t0 = Steady::now();
  up.cancel_all();
  const double call = std::chrono::duration<double>(Steady::now() - t0).count();
  // The saver removes the record once the file holds the ends (`flush` would not wait for a
  // settle the saver has begun).
  while (fs::exists(cancel_record_path(dir / "uploads.json")))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const double done = std::chrono::duration<double>(Steady::now() - t0).count();
  if (!up.snapshot().jobs.empty()) throw std::runtime_error("Cancel all left jobs queued");
  up.shut_down();
  bench::remove_scratch(dir);
  return {call, done};
}

void BM_CancelAll(benchmark::State& state) {
  for (auto _ : state) {
    (void)cancel_all_cost(1000);  // the allocator's memory taken from the system first
    const auto [few, few_done] = cancel_all_cost(1000);
    const auto [many, many_done] = cancel_all_cost(100'000);
    state.SetIterationTime(many);
    state.counters["ms_1000"] = few * 1000;
    state.counters["ms_100k"] = many * 1000;
    state.counters["ratio"] = many / few;
    state.counters["done_s_100k"] = many_done;
  }
}

}  // namespace

BENCHMARK(BM_Big)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Small)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Checkpoint)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Enqueue)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CancelAll)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
