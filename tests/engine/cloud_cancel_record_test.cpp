// The cancel record beside uploads.json: what a cancel writes before it returns, how the next
// start reads it (a damaged one takes no job for cancelled), and a record that cannot be written.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "engine/cloud/cancel_record.hpp"
#include "engine/cloud/uploader_inner.hpp"
#include "engine/util/files.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

using namespace korvel;
using namespace korvel::cloud;
using namespace korvel::cloud::upload;

namespace {

Job job(uint64_t id, uint64_t batch = 1) {
  Job j;
  j.id = id;
  j.account = "acct-1";
  j.path = fmt::format("/media/f{}.mov", id);
  j.key = fmt::format("f{}.mov", id);
  j.size = 10;
  j.batch = batch;
  return j;
}

std::vector<uint64_t> ids_of(const std::vector<Job>& jobs) {
  std::vector<uint64_t> out;
  for (const auto& j : jobs) out.push_back(j.id);
  return out;
}

// A queue without a worker: a cancel settles on the caller's thread, right after its record.
Uploader queue_at(const fs::path& file) {
  Options o;
  o.start_worker = false;
  return Uploader::start_with(
      file, {}, [](const std::string&) { return fail("none"); }, o);
}

}  // namespace

// What the next start makes of a record beside a queue of jobs 1 to 6 (jobs 5 and 6 of no batch,
// job 6 with an open multipart upload): the jobs it names end cancelled, the others wait; a
// damaged record names none, and says so.
TEST(CancelRecord, TheNextStartLoadsTheNamedJobsAsCancelled) {
  const std::string good = cancel_record_text({{2, 3}, {5, 6}});
  std::string wrong_sum = good;
  wrong_sum[wrong_sum.size() - 2] = wrong_sum[wrong_sum.size() - 2] == '0' ? '1' : '0';
  std::string other_range = good;
  other_range.replace(other_range.find("2-3"), 3, "1-3");  // the checksum no longer matches
  const std::string cut = good.substr(0, good.size() - 5);
  struct Case {
    std::string text;
    std::vector<uint64_t> queued;  // the jobs still queued
    std::vector<uint64_t> ended;   // the jobs kept as ended cancelled
    bool notice;
  };
  const Case cases[] = {
      {good, {1, 4}, {2, 3, 6}, false},
      {cancel_record_text({}), {1, 2, 3, 4, 5, 6}, {}, false},
      {wrong_sum, {1, 2, 3, 4, 5, 6}, {}, true},
      {other_range, {1, 2, 3, 4, 5, 6}, {}, true},
      {cut, {1, 2, 3, 4, 5, 6}, {}, true},
      {"", {1, 2, 3, 4, 5, 6}, {}, true},
      {cancel_record_text({{3, 3}, {2, 2}}), {1, 2, 3, 4, 5, 6}, {}, true},  // out of order
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    const fs::path file = dir / "uploads.json";
    std::vector<Job> jobs;
    for (uint64_t id = 1; id <= 6; ++id) jobs.push_back(job(id, id >= 5 ? 0 : 1));
    jobs[5].upload_id = "up-6";
    save(file, jobs);
    dir.write("uploads.cancels", c.text);
    test::LogCapture log;
    Loaded loaded = load(file);
    EXPECT_EQ(ids_of(loaded.jobs), c.queued) << c.text;
    for (const auto& j : loaded.jobs) EXPECT_TRUE(j.held) << j.id;
    std::vector<Job> ended;
    for (const auto& e : loaded.ended) {
      EXPECT_EQ(e.end, JobEnd::cancelled());
      ended.push_back(e.job);
    }
    EXPECT_EQ(ids_of(ended), c.ended) << c.text;
    EXPECT_TRUE(loaded.cancel_record);
    EXPECT_EQ(loaded.notice.has_value(), c.notice) << c.text;
    EXPECT_EQ(log.text().find("cannot read the cancel record") != std::string::npos, c.notice)
        << log.text();
    // Numbers go on above the record's, whatever the file still holds.
    EXPECT_EQ(loaded.next_id, 7u);
  }
  test::TempDir dir;
  save(dir / "uploads.json", {job(1)});
  dir.write("uploads.cancels", cancel_record_text({{1, 40}}));
  EXPECT_EQ(load(dir / "uploads.json").next_id, 41u);
}

// A single cancel and Cancel all go the same way: the record names the jobs taken out (in ranges)
// before their ends are settled, and goes once uploads.json holds them.
TEST(CancelRecord, ACancelIsRecordedUntilTheFileHoldsItsEnds) {
  struct Case {
    const char* what;
    std::function<void(Uploader&)> cancel;
    IdRanges recorded;
    size_t left;  // queued after a restart
  };
  const Case cases[] = {
      {"one", [](Uploader& up) { up.cancel(3); }, {{3, 3}}, 6},
      {"all", [](Uploader& up) { up.cancel_all(); }, {{1, 7}}, 0},
      {"some",
       [](Uploader& up) { up.cancel_where([](const Job& j) { return j.id % 3 != 0; }); },
       {{1, 2}, {4, 5}, {7, 7}},
       2},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    const fs::path file = dir / "uploads.json";
    std::vector<Job> jobs;
    for (uint64_t id = 1; id <= 7; ++id) jobs.push_back(job(id));
    save(file, jobs);
    Uploader up = queue_at(file);
    std::optional<std::string> at_settle;
    {
      std::lock_guard lock(up.inner()->jobs_mu);
      up.inner()->before_settle = [&] {
        auto r = files::read_all(dir / "uploads.cancels");
        at_settle = r ? *r : r.error().text();
      };
    }
    c.cancel(up);
    EXPECT_EQ(at_settle, cancel_record_text(c.recorded)) << c.what;
    EXPECT_FALSE(fs::exists(dir / "uploads.cancels")) << c.what;
    // Started again, the queue is what the saved file says.
    up.shut_down();
    Uploader again = queue_at(file);
    EXPECT_EQ(again.snapshot().jobs.size(), c.left) << c.what;
  }
}

// A record that cannot be written is logged; the cancel stands and its ends reach the file.
TEST(CancelRecord, ARecordThatCannotBeWrittenIsLoggedAndTheCancelStands) {
  test::TempDir dir;
  const fs::path file = dir / "uploads.json";
  save(file, {job(1), job(2)});
  // A folder where the record's temporary file goes: the write fails, as root too.
  fs::create_directories(dir / "uploads.cancels.tmp" / "x");
  Uploader up = queue_at(file);
  test::LogCapture log;
  up.cancel_all();
  EXPECT_NE(log.text().find("cannot record the cancel in"), std::string::npos) << log.text();
  EXPECT_TRUE(up.snapshot().jobs.empty());
  std::vector<Ended> ended;
  EXPECT_TRUE(parse(test::read_file(file), &ended).value().empty());
  EXPECT_EQ(ended.size(), 2u);
  EXPECT_FALSE(fs::exists(dir / "uploads.cancels"));
}

// While uploads.json cannot be written, the record stays: a start after the cancel still loads
// its jobs as cancelled.
TEST(CancelRecord, ACancelWhoseQueueCannotBeSavedKeepsItsRecord) {
  test::TempDir dir;
  const fs::path file = dir / "uploads.json";
  save(file, {job(1), job(2), job(3)});
  fs::create_directories(dir / "uploads.json.tmp" / "x");
  Uploader up = queue_at(file);
  up.cancel(2);
  EXPECT_EQ(parse(test::read_file(file)).value().size(), 3u);
  EXPECT_EQ(test::read_file(dir / "uploads.cancels"), cancel_record_text({{2, 2}}));
  up.shut_down();
  // Started again while the file still cannot be written: the record is still the only one.
  for (bool writable : {false, true}) {
    if (writable) fs::remove_all(dir / "uploads.json.tmp");
    Uploader again = queue_at(file);
    std::vector<uint64_t> queued;
    for (const auto& j : again.snapshot().jobs) queued.push_back(j.id);
    EXPECT_EQ(queued, (std::vector<uint64_t>{1, 3}));
    EXPECT_EQ(again.batch_results(1).size(), 1u);
    EXPECT_EQ(fs::exists(dir / "uploads.cancels"), !writable);
    again.shut_down();
  }
}
