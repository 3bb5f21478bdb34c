/*
 * Checks the disk cache for thumbnails and waveforms, first its upkeep of the folder and then the
 * bytes of its entries. The upkeep tests plant sparse files with chosen sizes and times, run a
 * prune, clear or write, and compare both the report and the names left in the folder. Hooks for
 * the clock and the free space make most of those results exact; the concurrent tests use real
 * threads and check only what holds in any interleaving. The entry tests call the free functions
 * in `thumbs` on real files and the system clock, so they backdate a file first to see whether
 * reading it moves its time.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/media/color.hpp"
#include "engine/media/image_codec.hpp"
#include "engine/media/sort_cache.hpp"
#include "engine/media/thumb_cache.hpp"
#include "engine/media/thumb_entry.hpp"
#include "engine/settings/preferences.hpp"
#include "engine/util/files.hpp"
#include "support/scratch_mount.hpp"
#include "support/temp_dir.hpp"

namespace korvel::media {
namespace {

using namespace std::chrono_literals;
using test::names_in;
using test::TempDir;

// The 64-bit type matters: products such as 5000 * MiB do not fit in 32 bits.
constexpr uint64_t MiB = 1 << 20;
const SystemTime T0 = SystemTime(std::chrono::seconds(1'700'000'000));

// Sets only the modification time; UTIME_OMIT leaves the access time alone, which the touch test
// compares. A time before 1970 must be a whole number of seconds, because the remainder would
// otherwise be negative and utimensat refuses that. The ASSERT leaves this helper only, not the
// calling test.
void set_mtime(const fs::path& p, SystemTime t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch());
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(ns.count() / 1000000000);
  times[1].tv_nsec = static_cast<long>(ns.count() % 1000000000);
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

// Keeps the nanoseconds, so a time written by set_mtime can be compared for equality once it is
// cast to the resolution of SystemTime.
SystemTime mtime(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return SystemTime(std::chrono::duration_cast<SystemTime::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// A sparse file of `size` bytes modified `age` before `now`.
fs::path plant(const fs::path& dir, const std::string& name, uint64_t size,
               std::chrono::seconds age, SystemTime now = T0) {
  fs::create_directories(dir);
  const fs::path p = dir / name;
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  // Sets the length without writing data, so files of 200 MiB take almost no disk space while
  // their reported size is the full one.
  EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
  // Must come after ftruncate, which itself changes the modification time. A negative age dates
  // the file after `now`.
  set_mtime(p, now - age);
  return p;
}

// A cache whose clock stands at T0 and whose free space is `avail` (none: the query fails).
struct Harness {
  // Declared first because `dir` is built from it, and so destroyed last, after the cache that
  // works inside it.
  TempDir tmp;
  fs::path dir = tmp / "thumbs";
  std::optional<uint64_t> avail;
  std::shared_ptr<ThumbCache> cache;

  // The default of 2^50 free bytes is far above the limits used here, so the reserve plays no part
  // unless a test passes its own figure.
  explicit Harness(CacheLimits limits, std::optional<uint64_t> free = uint64_t{1} << 50)
      : avail(free) {
    ThumbCache::Hooks hooks;
    hooks.now = [] { return T0; };
    // Reads the member at each query through `this`, so a Harness must stay where it was built: a
    // copy's cache would still ask the first one.
    hooks.free_space = [this](const fs::path&) { return avail; };
    cache = std::make_shared<ThumbCache>(dir, limits, hooks);
  }
};

// Two thumbnails and one waveform, so that the tests show both extensions sharing one budget. Most
// tests plant them with E1 the oldest.
const std::string E1 = "0000000000000001.jpg";
const std::string E2 = "0000000000000002.peaks";
const std::string E3 = "0000000000000003.jpg";

// An entry is 16 hexadecimal digits of either case and an extension matched exactly in lower case.
// One digit more or less, or a `g` among them, is enough to make the file foreign, and pruning
// then leaves it alone.
TEST(MediaThumbCache, EntryAndTemporaryNames) {
  EXPECT_TRUE(ThumbCache::is_entry_name("0123456789abcdef.jpg"));
  EXPECT_TRUE(ThumbCache::is_entry_name("0123456789ABCDEF.jpg"));
  EXPECT_TRUE(ThumbCache::is_entry_name("0123456789abcdef.peaks"));
  for (const char* not_entry :
       {"0123456789abcdef.JPG", "0123456789abcdef.jpeg", "0123456789abcdef.peak",
        "0123456789abcde.jpg", "0123456789abcdefa.jpg", "0123456789abcdeg.jpg",
        "0123456789abcdef.jpg.tmp", ""}) {
    EXPECT_FALSE(ThumbCache::is_entry_name(not_entry)) << not_entry;
  }
  EXPECT_TRUE(ThumbCache::is_temp_name("0123456789abcdef.4242-7.tmp"));
  EXPECT_TRUE(ThumbCache::is_temp_name("0123456789abcdef.42.tmp"));
  EXPECT_FALSE(ThumbCache::is_temp_name("0123456789abcdef.tmp"));  // 20 bytes
  // Long enough, but its first 16 characters are not hexadecimal, so another program's backup is
  // not taken for a temporary file.
  EXPECT_FALSE(ThumbCache::is_temp_name("settings-backup-x.42.tmp"));
}

TEST(MediaThumbCache, CreationFromTheSettings) {
  settings::CacheSettings s;
  EXPECT_EQ(ThumbCache::limits_for(s), (CacheLimits{1024 * MiB, 100 * MiB, 5 * 86400s}));
  s.size_mb = 5000;  // more than 32 bits of bytes
  // 4096 MiB is exactly 2^32 bytes, which would become 0 in 32-bit arithmetic.
  s.reserve_mb = 4096;
  s.expire = false;
  EXPECT_EQ(ThumbCache::limits_for(s), (CacheLimits{5000 * MiB, 4096 * MiB, std::nullopt}));
  EXPECT_EQ(ThumbCache::folder_for(fs::path("/chosen"), fs::path("/home/u/.cache/Korvel")),
            fs::path("/chosen/thumbs"));
  EXPECT_EQ(ThumbCache::folder_for(std::nullopt, fs::path("/home/u/.cache/Korvel")),
            fs::path("/home/u/.cache/Korvel/thumbs"));
  // With neither a chosen folder nor a cache folder there is still a usable answer; only its last
  // component is checked.
  EXPECT_EQ(ThumbCache::folder_for(std::nullopt, std::nullopt).filename(), "korvel-thumbs");
  s.location = "/chosen";
  auto c = ThumbCache::create(s, fs::path("/home/u/.cache/Korvel"));
  EXPECT_EQ(c->dir(), fs::path("/chosen/thumbs"));
  EXPECT_FALSE(fs::exists("/chosen"));  // created by the first write only
}

// Each case plants files, prunes once and checks what is left. In the budget case 60 + 30 + 20 =
// 110 MiB exceed 100, and dropping the oldest leaves 50, so one removal is enough. In the reserve
// case 50 MiB are missing: the oldest file frees 40, which is too little, so the next goes too and
// 70 are freed.
TEST(MediaThumbCache, PruneRules) {
  struct File {
    std::string name;
    uint64_t size;
    // The expiry is exclusive: an age of exactly five days stays, one second more goes. A file
    // dated in the future has not expired.
    std::chrono::seconds age;  // negative: dated in the future
  };
  struct Case {
    const char* what;
    // In order: the budget in bytes, the free space to keep in reserve, and the expiry, where
    // nullopt means that entries do not age out.
    CacheLimits limits;
    std::optional<uint64_t> avail;
    std::vector<File> files;
    // All names expected in the folder afterwards, including fresh temporaries and foreign files
    // that pruning must not remove.
    std::set<std::string> left;
    // Removed entries and their bytes. Stale temporaries are left out, which is why that case
    // expects {0, 0} although two files go.
    CacheReport report;
  } cases[] = {
      {"budget: oldest first, only as much as needed",
       {100 * MiB, 0, std::nullopt},
       uint64_t{1} << 50,
       {{E1, 60 * MiB, 300s}, {E2, 30 * MiB, 200s}, {E3, 20 * MiB, 100s}},
       {E2, E3},
       {1, 60 * MiB}},
      {"expiry: older than the expiry goes even within the budget",
       {1024 * MiB, 0, 5 * 86400s},
       uint64_t{1} << 50,
       {{E1, 10, 5 * 86400s + 1s}, {E2, 20, 5 * 86400s}, {E3, 30, -86400s}},
       {E2, E3},
       {1, 10}},
      {"stale temporaries: more than an hour old, hexadecimal names only, not counted",
       {1024 * MiB, 0, std::nullopt},
       uint64_t{1} << 50,
       {{"0123456789abcdef.4242-1.tmp", 5, 59min},
        {"0123456789abcdef.4242.tmp", 5, 61min},
        {"0123456789abcdef.jpg.tmp", 5, 2h},
        {"backup-of-settings.tmp", 5, 48h},
        {E1, 5, 48h}},
       {"0123456789abcdef.4242-1.tmp", "backup-of-settings.tmp", E1},
       {0, 0}},
      {"other names are never entries",
       {10 * MiB, 0, 86400s},
       uint64_t{1} << 50,
       {{"0123456789abcdef.JPG", 200 * MiB, 9 * 86400s},
        {"0123456789abcdef.jpeg", 200 * MiB, 9 * 86400s},
        {"0123456789abcdef.peak", 200 * MiB, 9 * 86400s},
        {"0123456789ABCDEF.jpg", 20 * MiB, 3600s}},
       {"0123456789abcdef.JPG", "0123456789abcdef.jpeg", "0123456789abcdef.peak"},
       {1, 20 * MiB}},
      {"reserve: free space short of the reserve frees the difference",
       {1024 * MiB, 100 * MiB, std::nullopt},
       50 * MiB,
       {{E1, 40 * MiB, 300s}, {E2, 30 * MiB, 200s}, {E3, 20 * MiB, 100s}},
       {E3},
       {2, 70 * MiB}},
      {"a failed free-space query enforces the budget alone",
       {1024 * MiB, 100 * MiB, std::nullopt},
       std::nullopt,
       {{E1, 40 * MiB, 300s}},
       {E1},
       {0, 0}},
  };
  for (const auto& c : cases) {
    // A new folder and cache for each case, so nothing left by one case counts in the next.
    Harness h(c.limits, c.avail);
    for (const auto& f : c.files) plant(h.dir, f.name, f.size, f.age);
    EXPECT_EQ(h.cache->prune(), c.report) << c.what;
    EXPECT_EQ(names_in(h.dir), c.left) << c.what;
  }
}

// Clearing ignores the one-hour age that pruning grants temporaries, but spares one dated more
// than an hour ahead of the clock.
TEST(MediaThumbCache, ClearRemovesEntriesAndEveryTemporaryNotFromTheFuture) {
  Harness h({1024 * MiB, 0, std::nullopt});
  plant(h.dir, E1, 100, 10s);
  plant(h.dir, E2, 512, 10s);
  plant(h.dir, "0123456789abcdef.1-1.tmp", 7, 59min);   // still being written, perhaps
  plant(h.dir, "0123456789abcdef.1-2.tmp", 7, -50min);  // within the hour ahead
  plant(h.dir, "0123456789abcdef.1-3.tmp", 7, -90min);  // later than that
  plant(h.dir, "0123456789abcdef.JPG", 7, 10s);
  // 100 + 512 bytes; the three temporaries and the .JPG file are not entries and do not count.
  EXPECT_EQ(h.cache->measure(), (CacheReport{2, 612}));
  EXPECT_EQ(h.cache->clear(), (CacheReport{2, 612}));
  EXPECT_EQ(names_in(h.dir),
            (std::set<std::string>{"0123456789abcdef.1-3.tmp", "0123456789abcdef.JPG"}));
  // Nothing is left to count, though two files remain in the folder.
  EXPECT_EQ(h.cache->clear(), (CacheReport{0, 0}));
}

// Limits set while the cache is in use hold from the next prune on: a smaller budget and an
// expiry that was off before.
TEST(MediaThumbCache, LimitsSetLaterHoldFromTheNextPrune) {
  Harness h({1024 * MiB, 0, std::nullopt});
  const std::string old = "0000000000000004.jpg";
  plant(h.dir, old, 10, 6 * 86400s);
  plant(h.dir, E1, 60 * MiB, 300s);
  plant(h.dir, E2, 30 * MiB, 200s);
  plant(h.dir, E3, 20 * MiB, 100s);
  // About 110 MiB lie well within 1 GiB and no expiry is set, so even the file six days old stays.
  EXPECT_EQ(h.cache->prune(), (CacheReport{0, 0}));
  const CacheLimits smaller{100 * MiB, 0, 5 * 86400s};
  h.cache->set_limits(smaller);
  EXPECT_EQ(h.cache->limits(), smaller);
  // The expiry takes the old file of 10 bytes; the other 110 MiB still exceed the new budget of
  // 100, so E1 goes with its 60 MiB.
  EXPECT_EQ(h.cache->prune(), (CacheReport{2, 60 * MiB + 10}));
  EXPECT_EQ(names_in(h.dir), (std::set<std::string>{E2, E3}));
}

// Once writing is stopped a write stores nothing and succeeds, so an emptying right after the stop
// stays empty while four writers go on. Stopping waits for a write in progress: the entry it was
// writing is there when the stop returns (that write is held inside its free-space query until
// later writes are seen refused).
TEST(MediaThumbCache, StoppedWritingStoresNothingAndWaitsForTheWriteInProgress) {
  {
    Harness h({1024 * MiB, 0, std::nullopt});
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
      writers.emplace_back([&, w] {
        for (int i = 0; i < 3000; ++i) {
          // The writer's number fills the first eight digits, so the four writers never share a
          // name.
          const fs::path p = h.cache->entry_path(fmt::format("{:08x}{:08x}.jpg", w, i));
          EXPECT_TRUE(h.cache->write_entry(p, std::string(512, 'x')));
        }
      });
    }
    while (h.cache->measure().files < 100) std::this_thread::yield();
    // The stop has to come before the clear; otherwise the writers, still running, would fill the
    // folder again.
    h.cache->stop_writing();
    EXPECT_GT(h.cache->clear().files, 0u);
    // Measured only after every writer has ended, so an entry stored late by any of them would
    // show up.
    for (auto& t : writers) t.join();
    EXPECT_EQ(h.cache->measure(), (CacheReport{0, 0}));
    EXPECT_TRUE(names_in(h.dir).empty());
  }

  TempDir tmp;
  std::atomic<bool> held{false}, release{false};
  ThumbCache::Hooks hooks;
  // The first query is the held write's; the probes' come after it.
  hooks.free_space = [&](const fs::path&) -> std::optional<uint64_t> {
    // exchange returns false to the first caller alone, so only the held write spins here and the
    // later probes pass straight through.
    if (!held.exchange(true)) {
      while (!release) std::this_thread::yield();
    }
    return uint64_t{1} << 50;
  };
  ThumbCache cache(tmp / "thumbs", {1024 * MiB, 0, std::nullopt}, hooks);
  std::thread writer([&] { EXPECT_TRUE(cache.write_entry(cache.entry_path(E1), "held")); });
  while (!held) std::this_thread::yield();
  std::atomic<bool> entry_there{false};
  std::thread stopper([&] {
    // Returns only once the held write has finished, so its entry must already exist on the next
    // line.
    cache.stop_writing();
    entry_there = fs::exists(cache.entry_path(E1));
  });
  // A probe write that stores nothing shows the stop has begun.
  bool refused = false;
  // The bound keeps the test from running forever if no write is ever refused.
  for (int i = 0; !refused && i < 100000; ++i) {
    const fs::path probe = cache.entry_path(fmt::format("{:016x}.peaks", i + 16));
    EXPECT_TRUE(cache.write_entry(probe, "probe"));
    // A refused write also reports success, so only the missing file tells the two apart.
    refused = !fs::exists(probe);
    fs::remove(probe);
  }
  EXPECT_TRUE(refused) << "writes went on after the stop";
  // Released only after a refusal was seen, which shows the stop was in force while the first
  // write was still in progress. It also runs when the check above fails, since the joins would
  // otherwise never return.
  release = true;
  writer.join();
  stopper.join();
  EXPECT_TRUE(entry_there);
}

TEST(MediaThumbCache, WritesPruneAfterATenthOfTheBudget) {
  Harness h({1000 * 1024, 0, std::nullopt});
  // Serves as a marker: it is stale from the start, so it disappears with the first prune and not
  // before.
  const fs::path stale = plant(h.dir, "0123456789abcdef.9-9.tmp", 1, 2h);
  std::vector<uint64_t> written;
  for (int i = 0; i < 8; ++i) {
    const fs::path p = h.cache->entry_path(fmt::format("{:016x}.jpg", i));
    ASSERT_TRUE(h.cache->write_entry(p, std::string(30 * 1024, 'x')));
    written.push_back(h.cache->written());
    if (i == 2) {
      EXPECT_TRUE(fs::exists(stale));
    }
  }
  // A tenth of the budget is 102400 bytes. Three writes of 30720 make 92160, still below it; the
  // fourth reaches 122880, which prunes and sets the counter back to 0.
  EXPECT_EQ(written, (std::vector<uint64_t>{30720, 61440, 92160, 0, 30720, 61440, 92160, 0}));
  EXPECT_FALSE(fs::exists(stale));
  // Eight entries make 245760 bytes, within the budget of 1024000, so the prunes removed none of
  // them.
  EXPECT_EQ(h.cache->measure().files, 8u);
}

TEST(MediaThumbCache, WriteWithoutRoomForTheReserveStoresNothing) {
  Harness h({1024 * MiB, 100 * MiB, std::nullopt}, 100 * MiB + 10);
  plant(h.dir, E1, 5, 300s);  // pruned: the reserve is short by nothing yet, so it stays
  const fs::path p = h.cache->entry_path(E3);
  // Storing 11 bytes would leave the free space one byte below the reserve, so the write is
  // skipped yet reports success. The 10 bytes further down leave exactly the reserve and are
  // stored.
  EXPECT_TRUE(h.cache->write_entry(p, std::string(11, 'x')));
  EXPECT_EQ(names_in(h.dir), (std::set<std::string>{E1}));
  EXPECT_TRUE(h.cache->write_entry(p, std::string(10, 'x')));
  EXPECT_EQ(names_in(h.dir), (std::set<std::string>{E1, E3}));
}

TEST(MediaThumbCache, AFullDiskLeavesNoTemporaryFile) {
  test::ScratchMount mount("tmpfs", "size=128k");
  KORVEL_REQUIRE_MOUNT(mount);
  const fs::path dir = mount.path() / "thumbs";
  {
    // The free-space answer is stale: the write itself runs out of room.
    ThumbCache::Hooks hooks;
    hooks.free_space = [](const fs::path&) { return std::optional<uint64_t>(uint64_t{1} << 40); };
    ThumbCache cache(dir, {1024 * MiB, 0, std::nullopt}, hooks);
    auto w = cache.write_entry(cache.entry_path(E1), std::string(MiB, 'x'));
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().kind, ThumbError::Kind::Io);
    EXPECT_EQ(w.error().code, ENOSPC);
    EXPECT_TRUE(names_in(dir).empty());
  }
  // With the real free-space query the write is skipped and reported as done.
  ThumbCache cache(dir, {1024 * MiB, 0, std::nullopt});
  // The real query sees at most 128 KiB free, so 1 MiB is turned away before anything is written.
  EXPECT_TRUE(cache.write_entry(cache.entry_path(E1), std::string(MiB, 'x')));
  EXPECT_TRUE(names_in(dir).empty());
  // A rename onto a folder fails too, and takes its temporary file with it.
  fs::create_directories(dir / E3 / "inside");
  auto r = cache.write_entry(cache.entry_path(E3), "small");
  ASSERT_FALSE(r);
  EXPECT_EQ(names_in(dir), std::set<std::string>{E3});
}

// Both writers replace the same path over and over while a reader checks that it sees one whole
// version or the other. The contents differ in letter and length, so a mixture or a shortened file
// matches neither.
TEST(MediaThumbCache, TwoWritersOfOneKeyNeverTearAnEntry) {
  TempDir tmp;
  ThumbCache cache(tmp / "thumbs", {uint64_t{1} << 40, 0, std::nullopt});
  const fs::path p = cache.entry_path(E1);
  const std::string a(64 * 1024, 'a'), b(80 * 1024, 'b');
  std::atomic<int> done{0}, torn{0}, failed{0};
  auto writer = [&](const std::string& data) {
    for (int i = 0; i < 1000; ++i) {
      if (!cache.write_entry(p, data)) ++failed;
    }
    ++done;
  };
  std::thread wa(writer, std::cref(a)), wb(writer, std::cref(b));
  std::thread reader([&] {
    while (done.load() < 2) {
      auto got = files::read_all(p);
      // A failed read is not counted, since the file may not exist before the first write
      // completes.
      if (got && *got != a && *got != b) ++torn;
    }
  });
  wa.join();
  wb.join();
  reader.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  // The single name also shows that 2000 writes left no temporary file behind.
  EXPECT_EQ(names_in(cache.dir()), std::set<std::string>{E1});
}

TEST(MediaThumbCache, KeysAndNames) {
  const thumbs::Stamp st{10, 20};
  EXPECT_EQ(thumbs::thumb_key("/Volumes/A/C0001.MP4", st, 6),
            "v2|/Volumes/A/C0001.MP4|10|20|6|480|t1");
  EXPECT_EQ(thumbs::thumb_key("/Volumes/A/DSC0001.ARW", st, 1),
            "v2|/Volumes/A/DSC0001.ARW|10|20|1|480");
  EXPECT_EQ(thumbs::peaks_key("/a/take.wav", st), "peaks1|/a/take.wav|10|20");
  EXPECT_EQ(thumbs::tracks_key("/a/take.wav", st), "tracks1|/a/take.wav|10|20");
  EXPECT_EQ(thumbs::thumb_name(""), "cbf29ce484222325.jpg");
  // The file name is the 64-bit FNV-1a hash of the key in hexadecimal, so a change of path, size
  // or time in the key leads to a different file.
  EXPECT_EQ(thumbs::peaks_name("peaks1|/a|1|2"), fnv1a64_hex("peaks1|/a|1|2") + ".peaks");

  TempDir dir;
  const fs::path f = dir.write("old.jpg", "12345");
  set_mtime(f, SystemTime(-10s));
  auto s = thumbs::stamp_of(f);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->size, 5u);
  // A time before 1970 is clamped to 0 instead of wrapping round to a huge unsigned number.
  EXPECT_EQ(s->mtime_ns, 0u);
  set_mtime(f, SystemTime(1s) + 5ns);
  EXPECT_EQ(thumbs::stamp_of(f)->mtime_ns, 1000000005u);
  EXPECT_FALSE(thumbs::stamp_of(dir / "missing.jpg"));
}

TEST(MediaThumbCache, WaveformAndLaneEntries) {
  TempDir dir;
  const auto old = std::chrono::system_clock::now() - 2h;
  auto put = [&](const std::string& name, const std::string& bytes) {
    const fs::path p = dir.write(name, bytes);
    set_mtime(p, old);
    return p;
  };
  // A waveform entry is exactly 512 bytes; one byte fewer or more is a miss.
  EXPECT_FALSE(thumbs::read_peaks(put("a.peaks", std::string(511, 'x'))));
  EXPECT_FALSE(thumbs::read_peaks(put("b.peaks", std::string(513, 'x'))));
  const fs::path good = put("c.peaks", std::string(512, '\x07'));
  auto hit = thumbs::read_peaks(good);
  ASSERT_TRUE(hit);
  EXPECT_EQ(*hit, std::vector<uint8_t>(512, 7));
  EXPECT_GT(mtime(good), old + 1h);  // touched

  audio::Rows rows{std::vector<uint8_t>(4096, 1), std::vector<uint8_t>(4096, 2)};
  auto lanes = thumbs::tracks_entry(rows);
  ASSERT_TRUE(lanes);
  // One byte for the number of rows, then the rows end to end: 1 + 2 * 4096 = 8193.
  EXPECT_EQ(lanes->size(), 1 + 2 * 4096u);
  EXPECT_EQ(thumbs::read_tracks(put("d.peaks", *lanes)), rows);
  // The count says two rows but the data holds three; the length must agree with the count.
  EXPECT_FALSE(thumbs::read_tracks(put("e.peaks", '\x02' + std::string(3 * 4096, 'x'))));
  EXPECT_FALSE(thumbs::read_tracks(put("f.peaks", std::string(1, '\0'))));
  // 256 rows do not fit in the single count byte, so no entry is made.
  EXPECT_FALSE(thumbs::tracks_entry(audio::Rows(256, std::vector<uint8_t>(4096))));
  EXPECT_FALSE(thumbs::tracks_entry(audio::Rows{std::vector<uint8_t>(4095)}));
  EXPECT_EQ(thumbs::peaks_entry(audio::Rows{std::vector<uint8_t>(512, 9)}), std::string(512, 9));
  EXPECT_FALSE(thumbs::peaks_entry(audio::Rows{std::vector<uint8_t>(4096)}));
}

TEST(MediaThumbCache, TouchMovesOnlyHourOldTimesAndCreatesNothing) {
  TempDir dir;
  const auto now = std::chrono::system_clock::now();
  const fs::path old = dir.write("old.jpg", "x"), recent = dir.write("recent.jpg", "x");
  set_mtime(old, now - 2h);
  set_mtime(recent, now - 30min);
  struct stat before {};
  ::stat(old.c_str(), &before);
  thumbs::touch(old);
  thumbs::touch(recent);
  thumbs::touch(dir / "missing.jpg");
  EXPECT_GT(mtime(old), now - 1min);
  // Exact equality shows the time was not moved at all: 30 minutes is under the hour.
  EXPECT_EQ(mtime(recent), std::chrono::time_point_cast<SystemTime::duration>(now - 30min));
  EXPECT_FALSE(fs::exists(dir / "missing.jpg"));
  struct stat after {};
  ::stat(old.c_str(), &after);
  // Touching must move the modification time only and leave the access time as it was.
  EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
  EXPECT_EQ(after.st_size, 1);
}

// Byte i holds i * 7 / 3 modulo 256, for example 700 mod 256 = 188 at i = 300, so the picture is
// not flat. Widening to size_t first keeps the size from overflowing 32 bits.
Image gradient(uint32_t w, uint32_t h, PixelLayout layout = PixelLayout::Rgb8) {
  Image im{w, h, layout, std::vector<uint8_t>(size_t{w} * h * bytes_per_pixel(layout))};
  for (size_t i = 0; i < im.pixels.size(); ++i) im.pixels[i] = static_cast<uint8_t>(i * 7 / 3);
  return im;
}

TEST(MediaThumbCache, ThumbnailEntries) {
  // The longer side becomes 480: 6000 shrinks by 0.08, and 4000 with it to 320. Smaller pictures
  // are enlarged the same way, so 100 x 50 below becomes 480 x 240.
  EXPECT_EQ(std::pair(thumbs::fit_thumbnail(gradient(6000, 4000, PixelLayout::Gray8)).width,
                      thumbs::fit_thumbnail(gradient(6000, 4000, PixelLayout::Gray8)).height),
            std::pair(480u, 320u));
  const Image small = thumbs::fit_thumbnail(gradient(100, 50));
  EXPECT_EQ(std::pair(small.width, small.height), std::pair(480u, 240u));

  const std::string icc = *color::space_icc(color::Space::AdobeRgb);
  auto entry = thumbs::encode_thumbnail(small, icc);
  ASSERT_TRUE(entry) << entry.error().text();
  const std::string& j = *entry;
  // FF D8, the encoder's JFIF APP0, then the profile.
  ASSERT_EQ(j.substr(0, 4), "\xFF\xD8\xFF\xE0");
  // The segment length is big-endian and counts its own two bytes but not the marker. It starts at
  // offset 4, so the next segment begins at 4 + app0.
  const size_t app0 = (size_t(uint8_t(j[4])) << 8) | uint8_t(j[5]);
  EXPECT_EQ(j.substr(4 + app0, 2), "\xFF\xE2");
  EXPECT_EQ(j.substr(4 + app0 + 4, 12), std::string("ICC_PROFILE\0", 12));
  // Baseline, every component sampled 1 × 1.
  const size_t sof = j.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  // Offset 9 from the frame marker holds the number of components. Three bytes follow for each,
  // the second being its sampling factors, hence 11 + 3 * c; 0x11 means the colour is not
  // subsampled.
  ASSERT_EQ(uint8_t(j[sof + 9]), 3);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(uint8_t(j[sof + 11 + 3 * c]), 0x11) << c;

  TempDir dir;
  const auto old = std::chrono::system_clock::now() - 2h;
  const fs::path whole = dir.write("0000000000000001.jpg", j);
  set_mtime(whole, old);
  auto hit = thumbs::read_thumbnail(whole);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->icc, icc);
  EXPECT_EQ(std::pair(hit->image.width, hit->image.height), std::pair(480u, 240u));
  EXPECT_GT(mtime(whole), old + 1h);

  // Cut short: libjpeg would still decode it, but without its end marker it is a miss, and it is
  // not touched.
  const fs::path cut = dir.write("0000000000000002.jpg", j.substr(0, j.size() - 40));
  set_mtime(cut, old);
  // Confirms the premise: the decoder accepts the shortened bytes, so the miss below comes from
  // the reader's own check.
  ASSERT_TRUE(codec::decode_jpeg(j.substr(0, j.size() - 40)));
  EXPECT_FALSE(thumbs::read_thumbnail(cut));
  EXPECT_EQ(mtime(cut), std::chrono::time_point_cast<SystemTime::duration>(old));

  // A profile too large for APP2 segments stores no entry.
  auto big = thumbs::encode_thumbnail(small, std::string(255 * 65519 + 1, 'p'));
  // A profile can span at most 255 segments, as their count is one byte, with 65519 profile bytes
  // in each. That makes 16707345 bytes, and this one is a single byte longer.
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().text(), "ICC profile too large");
  // No profile: the encoder's own bytes.
  auto plain = thumbs::encode_thumbnail(small, std::nullopt);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->find("ICC_PROFILE"), std::string::npos);
}

TEST(MediaThumbCache, ProfileInsertion) {
  // The explicit lengths keep the zero bytes inside the literals. The second literal is split
  // because \x04 followed by E would be read as one longer escape.
  const std::string app0("\xFF\xE0\x00\x04JF", 6), app1(
                                                       "\xFF\xE1\x00\x04"
                                                       "Ex",
                                                       6);
  const std::string com("\xFF\xFE\x00\x03z", 5), rest("\xFF\xDB\x00\x02\xFF\xD9", 6);
  const std::string segs = "<ICC>";
  auto out = thumbs::embed_profile("\xFF\xD8" + app0 + app1 + com + app0 + rest, segs);
  ASSERT_TRUE(out);
  // The profile goes after the leading run of APP0 and APP1 segments. The comment segment ends
  // that run, so the second APP0 after it does not move the insertion point.
  EXPECT_EQ(*out, "\xFF\xD8" + app0 + app1 + segs + com + app0 + rest);
  EXPECT_EQ(*thumbs::embed_profile("\xFF\xD8" + rest, segs), "\xFF\xD8" + segs + rest);
  // The length 0x0E is 14: two bytes for itself and 12 for the identifier with its zero. Finding
  // that identifier is enough to return the data unchanged.
  const std::string has =
      "\xFF\xD8" + app0 + std::string("\xFF\xE2\x00\x0EICC_PROFILE\0", 16) + rest;
  EXPECT_EQ(*thumbs::embed_profile(has, segs), has);
  auto not_jpeg = thumbs::embed_profile("GIF89a", segs);
  ASSERT_FALSE(not_jpeg);
  EXPECT_EQ(not_jpeg.error().text(), "not a JPEG");
  EXPECT_FALSE(thumbs::embed_profile("\xFF\xD8\xFF\xE0\x00\x01" + rest, segs));
  EXPECT_FALSE(thumbs::embed_profile("\xFF\xD8\xFF\xE0\x00\x40JF", segs));
}

TEST(MediaThumbCache, PreferencesTexts) {
  struct Case {
    CacheReport r;
    bool emptied;
    const char* text;
  } cases[] = {
      {{0, 0}, true, "The disk cache was already empty."},
      {{0, 0}, false, "The disk cache is empty."},
      {{1, 1500}, true, "Emptied: removed 1 thumbnail (2 KB)."},
      {{12, 2500000}, false, "In use: 2 MB for 12 thumbnails."},
  };
  // Sizes are in decimal units without a fraction. 1500 bytes are 1.5 KB and show as 2, while
  // 2500000 are 2.5 MB and also show as 2: a tie goes to the even number.
  for (const auto& c : cases) EXPECT_EQ(thumbs::cache_status_text(c.r, c.emptied), c.text);
}

}  // namespace
}  // namespace korvel::media
