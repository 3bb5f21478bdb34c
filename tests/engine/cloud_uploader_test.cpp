// The Uploader's queue operations without a worker (nothing is uploaded here).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/cloud/uploader_inner.hpp"
#include "support/temp_dir.hpp"

using namespace korvel;
using namespace korvel::cloud;
using namespace korvel::cloud::upload;

namespace {

struct Queue {
  test::TempDir dir;
  fs::path file = dir / "uploads.json";
  Uploader up = make();

  Uploader make() {
    Options o;
    o.start_worker = false;
    return Uploader::start_with(
        file, {}, [](const std::string&) { return fail("none"); }, o);
  }
  std::vector<Job> jobs() {
    std::lock_guard lock(up.inner()->jobs_mu);
    return up.inner()->jobs;
  }
};

Job job(std::string key, uint64_t size = 10, std::string account = "acct-1") {
  Job j;
  j.account = std::move(account);
  j.path = "/media/" + key;
  j.key = std::move(key);
  j.size = size;
  j.mtime_ms = 1000;
  return j;
}

// The first queued job.
Job q_front(const Uploader& up) {
  std::lock_guard lock(up.inner()->jobs_mu);
  return up.inner()->jobs.front();
}

}  // namespace

// A new multipart upload never needs more than 9000 parts, and no part is under 8 MiB.
TEST(Uploader, PartSizeKeepsAnUploadWithinNineThousandParts) {
  struct Case {
    uint64_t size, part, parts, last;
  };
  constexpr uint64_t MiB = 1024 * 1024;
  const Case cases[] = {
      {16 * MiB + 1, 8 * MiB, 3, 1},
      {75'497'472'000, 8 * MiB, 9000, 8 * MiB},
      {100'000'000'000, 11'111'112, 9000, 11'103'112},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const uint64_t part = part_size_for(c.size);
    EXPECT_EQ(part, c.part);
    const uint64_t parts = (c.size + part - 1) / part;
    EXPECT_EQ(parts, c.parts);
    EXPECT_EQ(c.size - (parts - 1) * part, c.last);
  }
}

// The words of a wait after a transient failure say what the provider answered, if it did.
TEST(Uploader, OutageTextSaysWhatTheProviderAnswered) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"SlowDown (HTTP 503): Please reduce your request rate.",
       "The provider is busy (SlowDown, HTTP 503): trying again every 30 seconds"},
      {"HTTP 503", "The provider is busy (HTTP 503): trying again every 30 seconds"},
      {"HTTP 429: Too Many Requests",
       "The provider is busy (HTTP 429): trying again every 30 seconds"},
      {"HTTP 500", "The provider had an error (HTTP 500): trying again every 30 seconds"},
      {"InternalError (HTTP 200): We encountered an internal error.",
       "The provider had an error (InternalError, HTTP 200): trying again every 30 seconds"},
      {"Stalled: no data moved for 60 s", "Stalled: no data moved for 60 s; trying again"},
      {"no answer from s3.example.com (Couldn't connect to server)",
       "The provider can't be reached (no answer from s3.example.com (Couldn't connect to "
       "server)). Trying again every 30 seconds."},
      {"the uploaded object isn't listed yet",
       "The provider can't be reached (the uploaded object isn't listed yet). Trying again every "
       "30 seconds."},
  };
  for (const auto& [failure, shown] : cases) EXPECT_EQ(outage_text(failure), shown) << failure;
}

// Another key for an object whose own key holds another file: numbered before the extension.
TEST(Uploader, NumberedKeys) {
  EXPECT_EQ(numbered_key("2026-12-29/Video/DUP00001.MOV", 1), "2026-12-29/Video/DUP00001_1.MOV");
  EXPECT_EQ(numbered_key("a.b/NOEXT", 2), "a.b/NOEXT_2");
  EXPECT_EQ(numbered_key("d/.hidden", 3), "d/.hidden_3");
  EXPECT_EQ(numbered_key("clip.tar.gz", 12), "clip.tar_12.gz");
}

TEST(Uploader, EnqueueNumbersRevivesAndReplaces) {
  Queue q;
  ASSERT_TRUE(q.up.enqueue({}));
  EXPECT_FALSE(fs::exists(q.file));  // nothing saved for nothing

  Job a = job("a.mov");
  a.batch = 1;
  ASSERT_TRUE(q.up.enqueue({a, job("b.mov")}));
  auto js = q.jobs();
  ASSERT_EQ(js.size(), 2u);
  EXPECT_EQ(js[0].id, 1u);
  EXPECT_EQ(js[1].id, 2u);
  EXPECT_EQ(parse(test::read_file(q.file)).value().size(), 2u);

  // Identical: revived in place, keeps its id, takes the new batch and keep_existing.
  {
    std::lock_guard lock(q.up.inner()->jobs_mu);
    q.up.inner()->jobs[0].held = true;
    q.up.inner()->jobs[0].error = "HTTP 403";
  }
  Job again = job("a.mov");
  again.batch = 2;
  again.keep_existing = true;
  again.check_first = true;
  ASSERT_TRUE(q.up.enqueue({again}));
  js = q.jobs();
  ASSERT_EQ(js.size(), 2u);
  EXPECT_EQ(js[0].id, 1u);
  EXPECT_FALSE(js[0].held);
  EXPECT_FALSE(js[0].error);
  EXPECT_EQ(js[0].batch, 2u);
  EXPECT_TRUE(js[0].keep_existing);
  EXPECT_FALSE(js[0].check_first);

  // Same account and key, other size: replaced; an open multipart upload goes to be aborted.
  {
    std::lock_guard lock(q.up.inner()->jobs_mu);
    q.up.inner()->jobs[1].upload_id = "up-1";
  }
  ASSERT_TRUE(q.up.enqueue({job("b.mov", 20)}));
  js = q.jobs();
  ASSERT_EQ(js.size(), 2u);
  EXPECT_EQ(js[1].id, 3u);
  EXPECT_EQ(js[1].size, 20u);
  std::lock_guard lock(q.up.inner()->cancelled_mu);
  ASSERT_EQ(q.up.inner()->cancelled.size(), 1u);
  EXPECT_EQ(q.up.inner()->cancelled[0].upload_id, "up-1");
}

TEST(Uploader, RefusesPathsThatCannotBeSaved) {
  Queue q;
  Job bad = job("x.mov");
  bad.path = fs::path(std::string("/media/\xff.mov"));
  auto r = q.up.enqueue({bad, job("ok.mov")});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("not valid UTF-8"), std::string::npos);
  ASSERT_EQ(q.jobs().size(), 1u);
  EXPECT_EQ(q.jobs()[0].key, "ok.mov");
  // The queue still saves.
  EXPECT_EQ(parse(test::read_file(q.file)).value().size(), 1u);
}

TEST(Uploader, BatchesAndResults) {
  Queue q;
  for (uint64_t want = 1; want <= 4; ++want) {
    uint64_t b = q.up.begin_batch();
    EXPECT_EQ(b, want);
    Job j = job(fmt::format("{}.mov", b));
    j.batch = b;
    record(*q.up.inner(), j, JobEnd::uploaded());
  }
  EXPECT_EQ(q.up.begin_batch(), 5u);
  EXPECT_TRUE(q.up.batch_results(1).empty());
  EXPECT_EQ(q.up.batch_results(2).size(), 1u);

  Job j = job("x.mov");
  j.batch = 5;
  record(*q.up.inner(), j, JobEnd::failed("first"));
  record(*q.up.inner(), j, JobEnd::uploaded());
  ASSERT_EQ(q.up.batch_results(5).size(), 1u);
  EXPECT_EQ(q.up.batch_results(5)[0].end, JobEnd::uploaded());
  j.batch = 0;
  record(*q.up.inner(), j, JobEnd::uploaded());
  EXPECT_TRUE(q.up.batch_results(0).empty());
}

// A reader that keeps a batch's ends asks only for those recorded since its last look: each end
// once, a key recorded again (a retry) once more with its new end, in the order of the batch's
// results; a batch whose results were dropped gives nothing.
TEST(Uploader, ResultsSinceALookAreTheLaterEnds) {
  Queue q;
  const uint64_t b = q.up.begin_batch();
  auto in_batch = [b](std::string key) {
    Job j = job(std::move(key));
    j.batch = b;
    return j;
  };
  auto keys = [](const std::vector<JobResult>& rs) {
    std::vector<std::string> out;
    for (const auto& r : rs) out.push_back(r.key);
    return out;
  };
  record(*q.up.inner(), in_batch("a.mov"), JobEnd::failed("first"));
  record(*q.up.inner(), in_batch("b.mov"), JobEnd::uploaded());
  auto [all, seen] = q.up.batch_results_since(b, 0);
  EXPECT_EQ(keys(all), (std::vector<std::string>{"a.mov", "b.mov"}));
  EXPECT_TRUE(q.up.batch_results_since(b, seen).first.empty());

  record(*q.up.inner(), in_batch("a.mov"), JobEnd::uploaded());
  // A cancel of several jobs records their ends together.
  ASSERT_TRUE(q.up.enqueue({in_batch("c.mov"), in_batch("d.mov")}));
  q.up.cancel_all();
  auto [later, next] = q.up.batch_results_since(b, seen);
  EXPECT_EQ(keys(later), (std::vector<std::string>{"a.mov", "c.mov", "d.mov"}));
  ASSERT_FALSE(later.empty());
  EXPECT_EQ(later[0].end, JobEnd::uploaded());
  EXPECT_EQ(keys(q.up.batch_results(b)),
            (std::vector<std::string>{"b.mov", "a.mov", "c.mov", "d.mov"}));
  EXPECT_TRUE(q.up.batch_results_since(b, next).first.empty());

  for (int i = 0; i < 4; ++i) q.up.begin_batch();  // the batch's results are dropped
  EXPECT_TRUE(q.up.batch_results_since(b, 0).first.empty());
}

// Whether a batch still waits for an upload of an account: a queued file waiting, failed or
// cancelling; other batches' and other accounts' files do not count.
TEST(Uploader, BatchOpenSaysWhetherAnUploadIsPendingOrQueued) {
  enum class Where { Queued, Failed, Cancels, Settling, InFlight };
  struct Case {
    const char* name;
    Where where;
    uint64_t batch;
    std::string account;
    bool busy, queued;
  };
  const Case cases[] = {
      {"waiting", Where::Queued, 7, "acct-1", true, true},
      {"failed", Where::Failed, 7, "acct-1", false, true},
      {"cancel not settled", Where::Cancels, 7, "acct-1", true, true},
      {"cancel being settled", Where::Settling, 7, "acct-1", true, true},
      {"cancelled in flight", Where::InFlight, 7, "acct-1", true, true},
      {"another batch", Where::Queued, 8, "acct-1", false, false},
      {"another account", Where::Queued, 7, "acct-2", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Queue q;
    Job j = job("a.mov", 10, c.account);
    j.batch = c.batch;
    j.id = 40;
    {
      Inner& in = *q.up.inner();
      std::lock_guard lock(in.jobs_mu);
      switch (c.where) {
        case Where::Failed:
          j.error = "Access denied";
          [[fallthrough]];
        case Where::Queued:
          in.jobs.push_back(j);
          break;
        case Where::Cancels:
          in.cancels.push_back(j);
          break;
        case Where::Settling:
          in.settling.push_back(std::make_shared<std::vector<Job>>(std::vector<Job>{j}));
          break;
        case Where::InFlight:
          in.cancelled_in_flight.emplace(j.id, j);
          break;
      }
    }
    const Uploader::Open open = q.up.batch_open(7, "acct-1");
    EXPECT_EQ(open.busy, c.busy);
    EXPECT_EQ(open.queued, c.queued);
    // As the batch's progress says it.
    const BatchProgress p = q.up.batch_progress(7, "acct-1");
    EXPECT_EQ(open.busy, p.waiting > 0);
    EXPECT_EQ(open.queued, !p.files.empty());
    std::lock_guard lock(q.up.inner()->jobs_mu);
    q.up.inner()->cancels.clear();
    q.up.inner()->settling.clear();
  }
}

TEST(Uploader, CancelPauseResume) {
  Queue q;
  Job a = job("a.mov");
  a.batch = 3;
  a.upload_id = "up-a";
  ASSERT_TRUE(q.up.enqueue({a, job("b.mov")}));
  auto before = test::read_file(q.file);
  q.up.cancel(99);  // not queued: nothing saved
  EXPECT_EQ(test::read_file(q.file), before);

  q.up.cancel(1);
  ASSERT_EQ(q.jobs().size(), 1u);
  ASSERT_EQ(q.up.batch_results(3).size(), 1u);
  EXPECT_EQ(q.up.batch_results(3)[0].end, JobEnd::cancelled());
  {
    std::lock_guard lock(q.up.inner()->cancelled_mu);
    ASSERT_EQ(q.up.inner()->cancelled.size(), 1u);
  }
  // A cancelled result whose path is queued again in the batch is not counted.
  EXPECT_EQ(q.up.batch_progress(3, "acct-1").cancelled, 1u);
  Job back = job("a.mov", 11);
  back.batch = 3;
  ASSERT_TRUE(q.up.enqueue({back}));
  EXPECT_EQ(q.up.batch_progress(3, "acct-1").cancelled, 0u);

  q.up.pause();
  auto first = q.up.snapshot().paused;
  ASSERT_TRUE(first);
  q.up.pause();
  EXPECT_EQ(q.up.snapshot().paused, first);
  {
    std::lock_guard lock(q.up.inner()->outage_mu);
    q.up.inner()->outage.emplace(Clock::now(), "HTTP 503");
  }
  q.up.resume();
  EXPECT_FALSE(q.up.snapshot().paused);
  EXPECT_FALSE(q.up.snapshot().outage);

  q.up.cancel_all();
  EXPECT_TRUE(q.jobs().empty());
  // Nothing is queued in the file; the jobs of a batch stay in it with their end, so that a
  // restart knows they were cancelled.
  std::vector<cloud::upload::Ended> ended;
  auto parsed = cloud::upload::parse(test::read_file(q.file), &ended);
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->empty());
  ASSERT_EQ(ended.size(), 2u);
  for (const auto& e : ended) EXPECT_EQ(e.end, JobEnd::cancelled());
  q.up.forget_ended(3, "acct-1");
  q.up.flush();
  // Without a worker no abort is answered: the open upload's record stays, its upload id with it.
  ended.clear();
  parsed = cloud::upload::parse(test::read_file(q.file), &ended);
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->empty());
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].job.upload_id, "up-a");
}

// A flush while the saver is settling a cancel (the jobs taken, their ends not recorded yet)
// returns once their ends are recorded: what the quit relies on to write the batch's transfer log.
TEST(Uploader, AFlushWaitsForTheCancelTheSaverIsSettling) {
  test::TempDir dir;
  auto up = Uploader::start_with(dir / "uploads.json", {},
                                 [](const std::string&) { return fail("none"); });
  up.pause();
  std::vector<Job> jobs;
  for (int i = 0; i < 50; ++i) {
    jobs.push_back(job(fmt::format("c{}.mov", i)));
    jobs.back().batch = 2;
  }
  ASSERT_TRUE(up.enqueue(std::move(jobs)));
  std::mutex m;
  std::condition_variable cv;
  bool settling = false, flushed = false;
  size_t recorded = 0;
  {
    std::lock_guard lock(up.inner()->jobs_mu);
    // The saver holds its settle until the flush has returned, or for 2 s: a flush that waits
    // for it returns only after.
    up.inner()->while_settling = [&] {
      std::unique_lock l(m);
      settling = true;
      cv.notify_all();
      cv.wait_for(l, std::chrono::seconds(2), [&] { return flushed; });
    };
  }
  up.cancel_all();
  {
    std::unique_lock l(m);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(60), [&] { return settling; }));
  }
  std::thread flush([&] {
    up.flush();
    const size_t n = up.batch_results(2).size();
    std::lock_guard l(m);
    recorded = n;
    flushed = true;
    cv.notify_all();
  });
  flush.join();
  EXPECT_EQ(recorded, 50u) << "the flush returned before the cancel's ends were recorded";
  up.shut_down();
}

TEST(Uploader, SnapshotAndProgressFigures) {
  Queue q;
  Job a = job("a.mov", 100ull << 20);
  a.parts = {{1, "e"}, {2, "e"}, {3, "e"}};
  a.part_size = 8ull << 20;
  Job b = job("b.mov", 20ull << 20);
  b.parts = {{1, "e"}, {2, "e"}};  // part_size 0 counts 16 MiB a part
  Job c = job("c.mov", 0);
  c.batch = 7;
  ASSERT_TRUE(q.up.enqueue({a, b, c}));
  q.up.inner()->flights[2].id = 3;
  auto s = q.up.snapshot();
  ASSERT_EQ(s.jobs.size(), 3u);
  EXPECT_EQ(s.jobs[0].sent, 24ull << 20);
  EXPECT_EQ(s.jobs[1].sent, 20ull << 20);
  EXPECT_TRUE(s.jobs[2].active);
  auto p = q.up.batch_progress(7, "acct-1");
  ASSERT_EQ(p.files.size(), 1u);
  EXPECT_EQ(p.files.begin()->second.kind, FileState::Kind::Uploading);
  EXPECT_EQ(p.files.begin()->second.fraction, 1.0f);
  EXPECT_EQ(p.waiting, 1u);
  EXPECT_FALSE(p.connected);
  q.up.inner()->flights[2].id = 0;
}

TEST(Uploader, StartsHeldFromTheFileAndTellsOfACorruptOne) {
  test::TempDir dir;
  auto file = dir / "uploads.json";
  Job a = job("a.mov");
  a.id = 41;
  a.batch = 6;
  save(file, {a});
  Options o;
  o.start_worker = false;
  auto up = Uploader::start_with(
      file, {}, [](const std::string&) { return fail("x"); }, o);
  ASSERT_EQ(up.snapshot().jobs.size(), 1u);
  EXPECT_TRUE(up.snapshot().jobs[0].held);
  EXPECT_EQ(up.begin_batch(), 7u);
  ASSERT_TRUE(up.enqueue({job("b.mov")}));
  EXPECT_EQ(up.snapshot().jobs[1].id, 42u);
  EXPECT_FALSE(up.load_notice());

  dir.write("uploads.json", "[{");
  auto broken = Uploader::start_with(
      file, {}, [](const std::string&) { return fail("x"); }, o);
  EXPECT_TRUE(broken.load_notice());
  EXPECT_TRUE(broken.snapshot().jobs.empty());
  EXPECT_TRUE(fs::exists(dir / "uploads.json.bak"));
}

// A file edited by hand can give two jobs one number: each is still its own job, shown with its
// own path, and numbers given later follow both.
TEST(Uploader, TwoJobsOfOneNumberInTheFileAreToldApart) {
  test::TempDir dir;
  auto file = dir / "uploads.json";
  Job a = job("a.mov");
  a.id = 7;
  Job b = job("b.mov");
  b.id = 7;
  save(file, {a, b});
  Options o;
  o.start_worker = false;
  auto up = Uploader::start_with(
      file, {}, [](const std::string&) { return fail("x"); }, o);
  for (int look = 0; look < 2; ++look) {
    auto s = up.snapshot();
    ASSERT_EQ(s.jobs.size(), 2u);
    EXPECT_NE(s.jobs[0].id, s.jobs[1].id);
    EXPECT_EQ(*s.jobs[0].path, a.path.native());
    EXPECT_EQ(*s.jobs[1].path, b.path.native());
  }
  ASSERT_TRUE(up.enqueue({job("c.mov")}));
  auto s = up.snapshot();
  ASSERT_EQ(s.jobs.size(), 3u);
  EXPECT_GT(s.jobs[2].id, std::max(s.jobs[0].id, s.jobs[1].id));
}

TEST(Uploader, SavesNewCancelledAndOpenedAtOnceAndProgressByTheSaver) {
  test::TempDir dir;
  auto file = dir / "uploads.json";
  // With the worker lanes and the saver running; paused, so that no lane takes the made-up jobs.
  auto up = Uploader::start_with(file, {}, [](const std::string&) { return fail("none"); });
  up.pause();
  ASSERT_TRUE(up.enqueue({job("a.mov"), job("b.mov"), job("c.mov")}));
  EXPECT_EQ(parse(test::read_file(file)).value().size(), 3u);  // before enqueue returned

  Job a = q_front(up);
  a.upload_id = "up-a";
  a.part_size = 8ull << 20;
  checkpoint(*up.inner(), a);  // an opened multipart upload: at once
  EXPECT_EQ(parse(test::read_file(file)).value().at(0).upload_id, "up-a");

  a.parts = {{1, "\"e1\""}};
  a.xxh64 = "0123456789abcdef";
  checkpoint(*up.inner(), a);  // progress: the saver writes it, flush makes sure
  up.flush();
  auto saved = parse(test::read_file(file)).value();
  EXPECT_EQ(saved.at(0).parts.size(), 1u);
  EXPECT_EQ(saved.at(0).xxh64, "0123456789abcdef");

  // A removal returns at once and is written by the saver, without waiting for a flush.
  up.cancel(saved.at(1).id);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (parse(test::read_file(file)).value().size() != 2u &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(parse(test::read_file(file)).value().size(), 2u);

  a.parts.emplace_back(2, "\"e2\"");
  checkpoint(*up.inner(), a);
  up.shut_down();  // writes what waits
  EXPECT_EQ(parse(test::read_file(file)).value().at(0).parts.size(), 2u);
  // Without the saver every change is written before the call returns.
  a.parts.emplace_back(3, "\"e3\"");
  checkpoint(*up.inner(), a);
  EXPECT_EQ(parse(test::read_file(file)).value().at(0).parts.size(), 3u);
}

// A new job is checked against the queue as it stands after every way jobs come and go: a job
// cancelled, the queue read back at a restart (duplicates of one key from a hand-edited file
// included), a job replaced earlier in the same call.
TEST(Uploader, EnqueueSeesTheQueueAsItIsAfterCancelRestartAndReplace) {
  test::TempDir dir;
  auto file = dir / "uploads.json";
  Options o;
  o.start_worker = false;
  auto start = [&] {
    return Uploader::start_with(
        file, {}, [](const std::string&) { return fail("none"); }, o);
  };
  auto ids = [](const Uploader& up) {
    std::vector<std::pair<std::string, uint64_t>> out;
    for (const auto& j : up.snapshot().jobs)
      out.emplace_back(fs::path(*j.path).filename().string(), j.id);
    return out;
  };
  using Ids = std::vector<std::pair<std::string, uint64_t>>;
  {
    auto up = start();
    ASSERT_TRUE(up.enqueue({job("a.mov"), job("b.mov")}));
    up.cancel(1);
    ASSERT_TRUE(up.enqueue({job("a.mov")}));  // queued again, not taken for the cancelled one
    EXPECT_EQ(ids(up), (Ids{{"b.mov", 2}, {"a.mov", 3}}));
  }
  {
    // Read back: an identical job revives the held one, another file for a key replaces it.
    auto up = start();
    Job b2 = job("b.mov", 20);
    b2.path = "/media/b2.mov";
    ASSERT_TRUE(up.enqueue({job("a.mov"), b2}));
    EXPECT_EQ(ids(up), (Ids{{"a.mov", 3}, {"b2.mov", 4}}));
    EXPECT_FALSE(up.snapshot().jobs[0].held);
    // In one call: c, then another file for c (replaces it), then c again (replaces that).
    Job c2 = job("c.mov", 30);
    c2.path = "/media/c2.mov";
    ASSERT_TRUE(up.enqueue({job("c.mov"), c2, job("c.mov"), job("b.mov", 20)}));
    EXPECT_EQ(ids(up), (Ids{{"a.mov", 3}, {"c.mov", 7}, {"b.mov", 8}}));
    EXPECT_EQ(parse(test::read_file(file)).value().size(), 3u);
  }
  {
    // Two jobs of one key, as only a file edited by hand has them: cancelling one leaves the
    // other to be found.
    Job d1 = job("d.mov");
    d1.id = 20;
    Job d2 = job("d.mov", 40);
    d2.path = "/media/d2.mov";
    d2.id = 21;
    save(file, {d1, d2});
    auto up = start();
    up.cancel(20);
    Job again = d2;
    again.id = 0;
    ASSERT_TRUE(up.enqueue({again}));
    EXPECT_EQ(ids(up), (Ids{{"d2.mov", 21}}));
    up.cancel(21);
    ASSERT_TRUE(up.enqueue({again}));
    EXPECT_EQ(ids(up), (Ids{{"d2.mov", 22}}));
  }
}

// The queue's mark stays while nothing changes and moves with every operation that changes what
// a snapshot, a batch's progress or its results show, and with a lane's bytes.
TEST(Uploader, GenerationMovesWithEveryChange) {
  Queue q;
  Job a = job("a.mov");
  a.batch = 1;
  ASSERT_TRUE(q.up.enqueue({a, job("b.mov")}));
  struct Case {
    const char* what;
    std::function<void(Uploader&)> change;
  };
  const Case cases[] = {
      {"enqueue", [](Uploader& u) { ASSERT_TRUE(u.enqueue({job("c.mov")})); }},
      {"pause", [](Uploader& u) { u.pause(); }},
      {"resume", [](Uploader& u) { u.resume(); }},
      {"account disconnected",
       [](Uploader& u) {
         settings::CloudAccount a;
         a.id = "acct-1";
         a.connected = false;
         u.set_accounts({a});
       }},
      {"account removed", [](Uploader& u) { u.set_accounts({}); }},
      {"retry", [](Uploader& u) { u.retry_failed(); }},
      {"a result", [](Uploader& u) { record(*u.inner(), q_front(u), JobEnd::uploaded()); }},
      {"cancel", [](Uploader& u) { u.cancel(q_front(u).id); }},
      {"bytes sent",
       [](Uploader& u) { u.inner()->flights[3].sent.store(5, std::memory_order_relaxed); }},
      {"job in flight",
       [](Uploader& u) { u.inner()->flights[0].id.store(7, std::memory_order_relaxed); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Generation before = q.up.generation();
    (void)q.up.snapshot();
    (void)q.up.batch_results(1);
    EXPECT_EQ(q.up.generation(), before) << "reading changes nothing";
    c.change(q.up);
    EXPECT_NE(q.up.generation(), before);
  }
}
