// Reading the program's own JSON files as they grow: a folder's sort cache document of 5,000 and
// of 20,000 photos (SortCache::read_folder, then write_folder with the same entries as a reopened
// folder does), and an upload queue of 2,500 and of 10,000 jobs (upload::parse). Reading must be
// linear: `ratio` = t(large) / t(small), target at most 4.5 for four times the entries.
//
// Each repeat times the small and the large document back to back, so both sides of one ratio
// meet the same load on the machine; the counters are medians over the repeats. `plain_ratio` is
// the strict reader's time against nlohmann::json::parse of the same large text without checks,
// `plain_scale` that parse's own t(large) / t(small).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "engine/cloud/upload.hpp"
#include "engine/media/sort_cache.hpp"
#include "engine/util/files.hpp"
#include "runs.hpp"

namespace {

namespace fs = std::filesystem;
using korvel::media::SortCache;
namespace sort_cache = korvel::media::sort_cache;
namespace upload = korvel::cloud::upload;
using nlohmann::json;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Takes its own copy because sorting reorders the values: {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5 and
// {3, 1, 2} gives 2. The empty case is tested first, since `n / 2 - 1` would wrap around for n =
// 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs `f` exactly once. Temporaries made inside `f` are destroyed before it returns, so the time
// includes freeing a parsed document as well as building it.
template <class F>
double timed(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return seconds_since(t0);
}

struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "korvel-json-bench-XXXXXX").string();
    // mkdtemp writes the unique suffix over the X's in `tmpl` itself, so the name is only final,
    // and copied to `path`, after this call.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
  }
  ~TempDir() {
    // With an error code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// The tags the catalogue keeps of a photo, as ExifTool gives them with -n.
json photo_tags(int i) {
  // The values vary with `i` while their lengths hardly change, so the document grows in step with
  // the number of photos. For i = 3661 the time is 10:01:01, the fraction 661, the ISO 561, the
  // focal length 51 and the rating 1.
  return json{{"SourceFile", fmt::format("/photos/IMG_{:05}.JPG", i)},
              {"Make", "SONY"},
              {"Model", "ILCE-7M4"},
              {"LensModel", "FE 24-70mm F2.8 GM II"},
              {"DateTimeOriginal", fmt::format("2026:05:17 10:{:02}:{:02}", i / 60 % 60, i % 60)},
              {"SubSecTimeOriginal", fmt::format("{:03}", i % 1000)},
              {"OffsetTimeOriginal", "+02:00"},
              {"ExposureTime", 0.004},
              {"FNumber", 2.8},
              {"ISO", 100 + i % 3200},
              {"FocalLength", 24 + i % 46},
              {"ImageWidth", 7008},
              {"ImageHeight", 4672},
              {"Orientation", 1},
              {"Rating", i % 6},
              {"FileSize", 12000000 + i}};
}

std::vector<std::pair<std::string, sort_cache::Entry>> photo_entries(int n) {
  std::vector<std::pair<std::string, sort_cache::Entry>> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    out.emplace_back(fmt::format("IMG_{:05}.JPG", i),
                     sort_cache::Entry{static_cast<uint64_t>(12000000 + i),
                                       static_cast<uint64_t>(1779000000 + i), photo_tags(i)});
  return out;
}

void BM_SortCache(benchmark::State& state) {
  constexpr int kSmall = 5000, kLarge = 20000;
  // Declared before `cache`, so the folder is removed only after the cache has been destroyed.
  TempDir dir;
  SortCache cache(dir.path / "sort", 0);
  const fs::path small_folder = dir.path / "small", large_folder = dir.path / "large";
  const auto small_entries = photo_entries(kSmall), large_entries = photo_entries(kLarge);
  // Both documents must exist before the loop, whose first step reads one. The texts for the plain
  // parser are then taken from these same files, so both readers work on the same content.
  cache.write_folder(small_folder, small_entries);
  cache.write_folder(large_folder, large_entries);
  const std::string small_text = *korvel::files::read_all(cache.file_for(small_folder));
  const std::string large_text = *korvel::files::read_all(cache.file_for(large_folder));

  std::vector<double> ratios, smalls, larges, write_ratios, plain, plain_scale;
  for (auto _ : state) {
    // Starts at zero in each repeat. The sum checked below must be 5,000 + 20,000 = 25,000, so a
    // reader that drops entries cannot pass as a fast one.
    size_t read = 0;
    // A reopened folder: its document read, then written back unchanged (only touched).
    const double s = timed([&] { read += cache.read_folder(small_folder).files.size(); });
    const double sw = timed([&] { cache.write_folder(small_folder, small_entries); });
    const double l = timed([&] { read += cache.read_folder(large_folder).files.size(); });
    const double lw = timed([&] { cache.write_folder(large_folder, large_entries); });
    // DoNotOptimize keeps the compiler from discarding a parse whose result nobody uses.
    const double ps = timed([&] { benchmark::DoNotOptimize(json::parse(small_text)); });
    const double p = timed([&] { benchmark::DoNotOptimize(json::parse(large_text)); });
    if (read != kSmall + kLarge) state.SkipWithError("the documents did not read back whole");
    plain_scale.push_back(p / ps);
    // Only the two reads count as the repeat's time; the writes and plain parses show up in the
    // counters alone.
    state.SetIterationTime(s + l);
    // Reads of 20 ms and 84 ms give 4.2, within the target of 4.5.
    ratios.push_back(l / s);
    write_ratios.push_back(lw / sw);
    smalls.push_back(s);
    larges.push_back(l);
    plain.push_back(l / p);
  }
  state.counters["ratio"] = median(ratios);
  // Dereferencing the smallest and largest element needs at least one repeat, as an empty vector
  // has neither.
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["write_ratio"] = median(write_ratios);
  // Medians of the times themselves, so dividing `ms_20000` by `ms_5000` need not give exactly
  // `ratio`, the median of the quotients.
  state.counters["ms_5000"] = median(smalls) * 1e3;
  state.counters["ms_20000"] = median(larges) * 1e3;
  state.counters["plain_ratio"] = median(plain);
  state.counters["plain_scale"] = median(plain_scale);
  state.counters["mb_20000"] = static_cast<double>(large_text.size()) / 1e6;
}
BENCHMARK(BM_SortCache)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(korvel::bench::iterations(7));

std::vector<upload::Job> jobs(int n) {
  std::vector<upload::Job> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    upload::Job j;
    j.id = static_cast<uint64_t>(i + 1);
    j.account = "backup";
    // A hundred jobs share a folder: job 1234 goes to CARD_012/C01234.MP4. The key is the same
    // path without its /media/dest/ prefix.
    j.path = fmt::format("/media/dest/2026-05-17/CARD_{:03}/C{:05}.MP4", i / 100, i);
    j.key = fmt::format("2026-05-17/CARD_{:03}/C{:05}.MP4", i / 100, i);
    j.size = 180000000 + static_cast<uint64_t>(i);
    j.mtime_ms = 1779000000000 + i;
    // The unsigned product wraps modulo 2^64, and as the factor is odd, different jobs get
    // different hashes.
    j.xxh64 = upload::hex64(0x9e3779b97f4a7c15ull * static_cast<uint64_t>(i + 1));
    j.check_first = true;
    j.batch = 7;
    // Every tenth job carries an upload in progress with four parts: 250 of 2,500 jobs and 1,000
    // of 10,000. The equal share keeps the two sizes comparable. The etags contain quotation
    // marks, so the parser also meets escaped strings.
    if (i % 10 == 0) {
      j.upload_id = fmt::format("upload-{:08}", i);
      j.part_size = 16 << 20;
      for (uint32_t p = 1; p <= 4; ++p)
        j.parts.emplace_back(p, fmt::format("\"etag-{}-{}\"", i, p));
    }
    out.push_back(std::move(j));
  }
  return out;
}

void BM_UploadQueue(benchmark::State& state) {
  constexpr int kSmall = 2500, kLarge = 10000;
  // The queues are built and serialised once, ahead of the loop, so the timings cover parsing from
  // memory only.
  const std::string small_text = *upload::to_json(jobs(kSmall));
  const std::string large_text = *upload::to_json(jobs(kLarge));
  std::vector<double> ratios, smalls, larges, plain, plain_scale;
  for (auto _ : state) {
    size_t read = 0;
    const double s = timed([&] { read += upload::parse(small_text)->size(); });
    const double l = timed([&] { read += upload::parse(large_text)->size(); });
    const double ps = timed([&] { benchmark::DoNotOptimize(json::parse(small_text)); });
    const double p = timed([&] { benchmark::DoNotOptimize(json::parse(large_text)); });
    // 2,500 + 10,000 = 12,500 jobs must come back. SkipWithError does not leave the loop body, so
    // the rest of this repeat still runs.
    if (read != kSmall + kLarge) state.SkipWithError("the queues did not read back whole");
    plain_scale.push_back(p / ps);
    state.SetIterationTime(s + l);
    ratios.push_back(l / s);
    smalls.push_back(s);
    larges.push_back(l);
    // Large against large: the strict reader's time over the plain parse of the same text, where
    // 1.0 would mean that its checks cost nothing.
    plain.push_back(l / p);
  }
  state.counters["ratio"] = median(ratios);
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["ms_2500"] = median(smalls) * 1e3;
  state.counters["ms_10000"] = median(larges) * 1e3;
  state.counters["plain_ratio"] = median(plain);
  state.counters["plain_scale"] = median(plain_scale);
  state.counters["mb_10000"] = static_cast<double>(large_text.size()) / 1e6;
}
// Manual time makes the library report what SetIterationTime was given, leaving out the plain
// parses; the fixed count sets how many samples each median has.
BENCHMARK(BM_UploadQueue)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(korvel::bench::iterations(7));

}  // namespace

BENCHMARK_MAIN();
