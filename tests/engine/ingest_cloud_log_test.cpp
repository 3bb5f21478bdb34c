// The cloud transfer log: its CSV read back by Python's csv module, every end of a job (one
// without a result reads "not uploaded"), and two logs of one name in one second both kept.
#include "engine/ingest/handover/cloud_log.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace korvel::ingest::ui {
namespace {

namespace fs = std::filesystem;
using cloud::upload::Job;
using cloud::upload::JobEnd;
using cloud::upload::JobResult;

// Binary mode keeps line ends as they are on disk, so comparisons see the exact bytes.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Leaves xxh64 and stored_as unset; tests that need them set them afterwards.
Job job(std::string key, std::string path, uint64_t size) {
  Job j;
  j.account = "acc";
  j.key = std::move(key);
  j.path = std::move(path);
  j.size = size;
  return j;
}

TEST(CloudLog, TheCsvReadsBackWithPythonsCsvModule) {
  settings::CloudAccount account;
  account.id = "acc";
  account.bucket = "footage";
  account.path = "/shots/";
  std::vector<Job> jobs = {job("shots/day1/A001.mov", "/card/A001.mov", 1000),
                           job("shots/day1/A,002 \"b\".mov", "/card/A,002 \"b\".mov", 20),
                           job("shots/day1/A003.mov", "/card/A003.mov", 3),
                           job("shots/day1/A004.mov", "/card/A004.mov", 4),
                           job("shots/day1/A005.mov", "/card/A005.mov", 5)};
  // The result for A003 has no checksum of its own, so the log must fall back to the one held by
  // the job.
  jobs[2].xxh64 = "00000000000000ff";
  // Results are matched to jobs by account as well as by file: the last one belongs to another
  // account, so A005 reads "not uploaded" although its end says uploaded. A003 went under another
  // key, and the path column shows that key.
  const std::vector<JobResult> results = {
      {"acc", "/card/A001.mov", "shots/day1/A001.mov", "0123456789abcdef", JobEnd::uploaded(),
       1000},
      {"acc", "/card/A,002 \"b\".mov", "shots/day1/A,002 \"b\".mov", std::nullopt,
       JobEnd::failed("Access denied, says the bucket"), 20},
      {"acc", "/card/A003.mov", "shots/day1/A003.mov", std::nullopt, JobEnd::already_there(), 3,
       "shots/day1/A003_1.mov"},
      {"acc", "/card/A004.mov", "shots/day1/A004.mov", std::nullopt, JobEnd::cancelled(), 4},
      {"other", "/card/A005.mov", "shots/day1/A005.mov", std::nullopt, JobEnd::uploaded(), 5},
  };
  test::TempDir dir;
  const auto written = write_cloud_log(dir.path(), "log", cloud_log_csv(account, jobs, results));
  ASSERT_TRUE(written.has_value()) << written.error().text();
  // The script joins the cells with a bar and leaves out the column at index 3, which the expected
  // text therefore does not cover. Opening with newline='' leaves the line ends to the csv module.
  // The commas and quotes in A,002 "b".mov and in the error text only come back whole if the
  // quoting is right.
  const auto out = test::run_capture({"python3", "-c",
                                      "import csv,sys\n"
                                      "for r in csv.reader(open(sys.argv[1], newline='')):\n"
                                      "  print('|'.join(c for i, c in enumerate(r) if i != 3))\n",
                                      written->string()});
  ASSERT_EQ(out.status, 0);
  // The path column drops the account's own folder: shots/day1/A001.mov under /shots/ reads
  // day1/A001.mov.
  EXPECT_EQ(out.out,
            "destination|path|size|xxh64|result|source\n"
            "footage / /shots/|day1/A001.mov|1000|0123456789abcdef|uploaded|/card/A001.mov\n"
            "footage / /shots/|day1/A,002 \"b\".mov|20||failed: Access denied, says the "
            "bucket|/card/A,002 \"b\".mov\n"
            "footage / /shots/|day1/A003_1.mov|3|00000000000000ff|already there|/card/A003.mov\n"
            "footage / /shots/|day1/A004.mov|4||cancelled|/card/A004.mov\n"
            "footage / /shots/|day1/A005.mov|5||not uploaded|/card/A005.mov\n");
}

// Each end of a waiting log is laid out as json's own dump lays it out, byte for byte, and reads
// back as it was: plain texts, quotes, backslashes, other scripts, DEL, a control character, an
// optional field set or not.
TEST(CloudLog, AWaitingEndIsLaidOutAsJsonDoesAndReadsBack) {
  // The size in the fourth case is the largest uint64_t, which would be damaged by a detour
  // through a signed or floating-point number.
  const JobResult cases[] = {
      {"acc", "/card/A001.mov", "shots/A001.mov", "0123456789abcdef", JobEnd::uploaded(), 1000},
      {"acc", "/card/A \"b\"\\c.mov", "shots/A \"b\"\\c.mov", std::nullopt,
       JobEnd::failed("the \"bucket\" said \\no"), 20},
      {"compte-é", "/carte/été/Ω.mov", "plans/été/Ω.mov", std::nullopt, JobEnd::already_there(), 3,
       "plans/été/Ω_1.mov"},
      {"acc", "/card/del\x7f.mov", "del\x7f.mov", std::nullopt, JobEnd::cancelled(),
       18'446'744'073'709'551'615ull},
      {"acc", "/card/tab.mov", "tab.mov", std::nullopt, JobEnd::failed("a\tb\nc\x01"), 0},
  };
  for (const JobResult& r : cases) {
    SCOPED_TRACE(r.key);
    const auto text = pending_end_text(r);
    ASSERT_TRUE(text) << text.error().text();
    nlohmann::json e = nlohmann::json::parse(*text);
    // The parsed object dumps its keys in sorted order without spaces, so the text must write its
    // fields in that order too. A field added elsewhere in the sequence would still parse but fail
    // here.
    EXPECT_EQ(*text, e.dump());
    EXPECT_EQ(e.at("account"), r.account);
    EXPECT_EQ(e.at("path"), r.path.string());
    EXPECT_EQ(e.at("key"), r.key);
    EXPECT_EQ(e.at("text"), r.end.text);
    EXPECT_EQ(e.at("size"), r.size);
    // The two optional fields differ when unset: xxh64 is written as null, while stored_as is left
    // out altogether.
    EXPECT_EQ(e.at("xxh64").is_null(), !r.xxh64);
    EXPECT_EQ(e.contains("stored_as"), r.stored_as.has_value());
  }
  // Read back through the waiting logs' file.
  test::TempDir dir;
  PendingLog log;
  log.account_id = "acc";
  log.source_name = "CARD";
  log.batch = 1;
  log.results.assign(std::begin(cases), std::end(cases));
  // All the cases go through one log, which also checks that the separately laid out ends join
  // into a valid list and keep their order.
  ASSERT_TRUE(save_pending_logs(dir / "cloud-logs.json", {log}));
  const auto back = load_pending_logs(dir / "cloud-logs.json");
  ASSERT_EQ(back.size(), 1u);
  ASSERT_EQ(back[0].results.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(back[0].results[i].key, cases[i].key);
    EXPECT_EQ(back[0].results[i].path, cases[i].path);
    EXPECT_EQ(back[0].results[i].end, cases[i].end);
    EXPECT_EQ(back[0].results[i].stored_as, cases[i].stored_as);
    EXPECT_EQ(back[0].results[i].xxh64, cases[i].xxh64);
    EXPECT_EQ(back[0].results[i].size, cases[i].size);
  }
}

// The second write must neither replace the first log nor fail: it gets " (2)" before the
// extension, and both contents stay as written.
TEST(CloudLog, TwoLogsOfOneNameAreBothKept) {
  test::TempDir dir;
  const auto first =
      write_cloud_log(dir.path() / "logs", "2026-01-02_030405 A001 to Studio", "one\n");
  const auto second =
      write_cloud_log(dir.path() / "logs", "2026-01-02_030405 A001 to Studio", "two\n");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->filename(), "2026-01-02_030405 A001 to Studio.csv");
  EXPECT_EQ(second->filename(), "2026-01-02_030405 A001 to Studio (2).csv");
  EXPECT_EQ(read(*first), "one\n");
  EXPECT_EQ(read(*second), "two\n");
  // Counting all entries, not only the two logs, would reveal a helper file left by a write.
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir.path() / "logs")) entries += e.exists() ? 1 : 0;
  EXPECT_EQ(entries, 2u) << "no temporary file left behind";
}

TEST(CloudLog, AFolderWhereTheLogFolderShouldBeFails) {
  test::TempDir dir;
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // write below meets it.
  std::ofstream(dir.path() / "logs") << "a file";
  EXPECT_FALSE(write_cloud_log(dir.path() / "logs", "x", "y").has_value());
}

TEST(CloudLog, PendingLogsRoundTripAndAnUnreadableFileIsKeptAside) {
  test::TempDir dir;
  const fs::path file = pending_logs_file(dir / "config/uploads.json");
  EXPECT_EQ(file, dir / "config/cloud-logs.json");
  // A missing file means that nothing waits and is not an error.
  EXPECT_TRUE(load_pending_logs(file).empty());

  // The two logs are opposites: this one has a folder to write to and no written file, the next
  // has a written file and no folder. Each optional field thus makes the trip both set and unset.
  // The values are positional, so they depend on the order of the members.
  PendingLog waiting{"acc", "A001 \"day\" 1", {job("day/a,b.mov", "/card/a,b.mov", 5)},
                     {},    dir / "logs",     7,
                     true,  std::nullopt};
  waiting.jobs[0].xxh64 = "00000000000000ff";
  waiting.results.push_back({"acc", "/card/a,b.mov", "day/a,b.mov", "00000000000000ff",
                             JobEnd::failed("HTTP 403: no"), 5});
  PendingLog written{
      "acc", "B", {job("b.wav", "/card/b.wav", 1)}, {}, std::nullopt, 8, false, dir / "logs/x.csv"};
  // An upload that went up under another key (its own held another file's object), and a job
  // moved there in the queue.
  written.results.push_back(
      {"acc", "/card/b.wav", "b.wav", std::nullopt, JobEnd::uploaded(), 1, "b_1.wav"});
  // The new key is stored on the job as well as on its result, and both must survive: jobs are
  // compared as a whole below, results field by field.
  written.jobs[0].stored_as = "b_1.wav";
  ASSERT_TRUE(save_pending_logs(file, {waiting, written}));
  auto back = load_pending_logs(file);
  ASSERT_EQ(back.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const PendingLog& want = i == 0 ? waiting : written;
    EXPECT_EQ(back[i].account_id, want.account_id);
    EXPECT_EQ(back[i].source_name, want.source_name);
    EXPECT_EQ(back[i].jobs, want.jobs);
    EXPECT_EQ(back[i].log_dir, want.log_dir);
    EXPECT_EQ(back[i].batch, want.batch);
    EXPECT_EQ(back[i].upload_log, want.upload_log);
    EXPECT_EQ(back[i].written, want.written);
    ASSERT_EQ(back[i].results.size(), 1u);
    EXPECT_EQ(back[i].results[0].end, want.results[0].end);
    EXPECT_EQ(back[i].results[0].key, want.results[0].key);
    EXPECT_EQ(back[i].results[0].path, want.results[0].path);
    EXPECT_EQ(back[i].results[0].xxh64, want.results[0].xxh64);
    EXPECT_EQ(back[i].results[0].stored_as, want.results[0].stored_as);
  }
  // Nothing waits: no file.
  ASSERT_TRUE(save_pending_logs(file, {}));
  EXPECT_FALSE(fs::exists(file));

  // Cut off in the middle, so it cannot be parsed. Loading gives an empty list and moves the file
  // to .bak with its bytes unchanged, so a later save does not write over it.
  dir.write("config/cloud-logs.json", "[{\"account\": ");
  EXPECT_TRUE(load_pending_logs(file).empty());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(read(dir / "config/cloud-logs.json.bak"), "[{\"account\": ");
}

TEST(CloudLog, TheNameIsSafe) {
  settings::CloudAccount account;
  account.label = "Studio/Main";
  // The slash in either name becomes an underscore; left in, it would turn part of the file name
  // into a folder. Only the tail is compared, so the test does not depend on how time 0 is written
  // at the front.
  const std::string stem = cloud_log_stem(0, "A001/DCIM", account);
  EXPECT_TRUE(stem.ends_with(" A001_DCIM to Studio_Main")) << stem;
  EXPECT_EQ(stem.find('/'), std::string::npos) << stem;
}

}  // namespace
}  // namespace korvel::ingest::ui
