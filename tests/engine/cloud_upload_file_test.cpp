#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <sstream>

#include <fmt/format.h>
#include <spdlog/sinks/ostream_sink.h>
#include <nlohmann/json.hpp>

#include "engine/cloud/upload.hpp"
#include "engine/util/log.hpp"
#include "support/temp_dir.hpp"

using namespace korvel;
using namespace korvel::cloud::upload;

namespace {

// Captures log lines for the life of the object.
struct LogCapture {
  std::ostringstream out;
  LogCapture() {
    log::set_extra_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
    log::init(std::nullopt, log::Filter::parse("off,korvel::cloud=trace"), log::Style::Never);
  }
  ~LogCapture() {
    log::set_extra_sink(nullptr);
    log::init(std::nullopt, {}, log::Style::Never);
  }
};

}  // namespace

TEST(UploadFile, GoldenBytes) {
  EXPECT_EQ(to_json({}).value(), "[]");

  Job single;
  single.id = 1;
  single.account = "acct-1";
  single.path = "/Volumes/Shoot/A001 \"x\".mov";
  single.key = "day1/A001.mov";
  single.size = 1234;
  single.mtime_ms = -5;
  EXPECT_EQ(to_json({single}).value(),
            "[\n"
            "  {\n"
            "    \"id\": 1,\n"
            "    \"account\": \"acct-1\",\n"
            "    \"path\": \"/Volumes/Shoot/A001 \\\"x\\\".mov\",\n"
            "    \"key\": \"day1/A001.mov\",\n"
            "    \"size\": 1234,\n"
            "    \"mtime_ms\": -5,\n"
            "    \"xxh64\": null,\n"
            "    \"upload_id\": null,\n"
            "    \"part_size\": 0,\n"
            "    \"parts\": [],\n"
            "    \"error\": null,\n"
            "    \"check_first\": false,\n"
            "    \"keep_existing\": false,\n"
            "    \"batch\": 0\n"
            "  }\n"
            "]");

  Job multi = single;
  multi.id = 2;
  multi.path = "/m/é\tb.mov";
  multi.xxh64 = "000000000000001f";
  multi.upload_id = "up-1";
  multi.part_size = 8388608;
  multi.parts = {{1, "\"e1\""}, {2, "\"e2\""}};
  multi.error = "HTTP 403";
  multi.check_first = true;
  multi.keep_existing = true;
  multi.batch = 9;
  multi.held = true;  // never written
  EXPECT_EQ(to_json({single, multi}).value().substr(to_json({single}).value().size() - 5),
            "  },\n"
            "  {\n"
            "    \"id\": 2,\n"
            "    \"account\": \"acct-1\",\n"
            "    \"path\": \"/m/é\\tb.mov\",\n"
            "    \"key\": \"day1/A001.mov\",\n"
            "    \"size\": 1234,\n"
            "    \"mtime_ms\": -5,\n"
            "    \"xxh64\": \"000000000000001f\",\n"
            "    \"upload_id\": \"up-1\",\n"
            "    \"part_size\": 8388608,\n"
            "    \"parts\": [\n"
            "      [\n"
            "        1,\n"
            "        \"\\\"e1\\\"\"\n"
            "      ],\n"
            "      [\n"
            "        2,\n"
            "        \"\\\"e2\\\"\"\n"
            "      ]\n"
            "    ],\n"
            "    \"error\": \"HTTP 403\",\n"
            "    \"check_first\": true,\n"
            "    \"keep_existing\": true,\n"
            "    \"batch\": 9\n"
            "  }\n"
            "]");

  // Written and read back, every stored field survives.
  auto back = parse(to_json({single, multi}).value());
  ASSERT_TRUE(back) << back.error().text();
  multi.held = false;
  EXPECT_EQ(back->at(0), single);
  EXPECT_EQ(back->at(1), multi);

  // A batch's transfer log says so after the other keys; no other job has the key.
  Job log = single;
  log.log = true;
  const std::string log_text = to_json({log}).value();
  const std::string single_text = to_json({single}).value();
  EXPECT_EQ(log_text, single_text.substr(0, single_text.size() - 6) +
                          ",\n"
                          "    \"log\": true\n"
                          "  }\n"
                          "]");
  EXPECT_EQ(parse(log_text).value().at(0), log);

  Job odd = single;
  odd.key = "a\x01\x1f\"\\b\n\x7f";
  odd.account = "caf\xc3\xa9";
  EXPECT_NE(to_json({odd}).value().find(R"("key": "a\u0001\u001f\"\\b\n")"), std::string::npos);
  EXPECT_EQ(parse(to_json({odd}).value()).value().at(0), odd);
}

TEST(UploadFile, ReaderAcceptsAndRejects) {
  struct Row {
    const char* text;
    bool ok;
  } rows[] = {
      {" [ ] ", true},
      {R"([{"id": 5, "path": "/a"}])", true},
      {R"([{"id": 1, "extra": {"x": [1, {"y": 2}]}}])", true},
      {R"([[3, "acct", "/p", "k", 10, -1, null, null, 0, [[1, "e"]], null, true, false, 2]])",
       true},
      {R"([[3, "acct"]])", true},
      {R"([{"id": 3, "log": true}])", true},
      {R"([{"log": 1}])", false},
      {R"([{"log": true, "log": false}])", false},
      {R"([{"size": 1, "size": 2}])", false},
      {R"([[true]])", false},
      {R"([[1,"a","/p","k",1,1,null,null,0,[],null,false,false,0,"15th"]])", false},
      {R"([{"size": "1"}])", false},
      {R"([{"size": -1}])", false},
      {R"([{"size": 1.5}])", false},
      {R"([{"path": 3}])", false},
      {R"([{"account": null}])", false},
      {R"([{"xxh64": 7}])", false},
      {R"([{"parts": [[4294967296, "e"]]}])", false},
      {R"([{"parts": [[1]]}])", false},
      {R"([{"check_first": 1}])", false},
      {R"([] [])", false},
      {R"({"id": 1})", false},
      {R"([1])", false},
      {"", false},
  };
  for (const auto& r : rows) EXPECT_EQ(parse(r.text).has_value(), r.ok) << r.text;
  auto only = parse(R"([{"id": 5, "path": "/a"}])").value();
  Job want;
  want.id = 5;
  want.path = "/a";
  EXPECT_EQ(only.at(0), want);
  EXPECT_FALSE(only.at(0).log) << "a file written before the key reads every job as no log";
}

TEST(UploadFile, LoadHoldsJobsKeepsFailuresAndNumbersOn) {
  test::TempDir dir;
  auto file = dir / "uploads.json";
  Job a;
  a.id = 5;
  a.batch = 9;
  a.error = "HTTP 403";
  a.path = "/a";
  Job b;
  b.id = 2;
  b.batch = 3;
  b.path = "/b";
  Job log;
  log.id = 4;
  log.path = "/logs/b.csv";
  log.log = true;
  save(file, {a, b, log});
  auto loaded = load(file);
  ASSERT_EQ(loaded.jobs.size(), 3u);
  // The failed job stays failed with its reason; it waits for a Retry, not for Resume.
  EXPECT_EQ(loaded.jobs[0].error, "HTTP 403");
  EXPECT_FALSE(loaded.jobs[0].held);
  EXPECT_TRUE(loaded.jobs[1].held);
  EXPECT_FALSE(loaded.jobs[1].error);
  // A batch's transfer log is still one, and goes up without a Resume.
  EXPECT_TRUE(loaded.jobs[2].log);
  EXPECT_FALSE(loaded.jobs[2].held);
  EXPECT_FALSE(loaded.jobs[1].log);
  EXPECT_EQ(loaded.next_id, 6u);
  EXPECT_EQ(loaded.next_batch, 10u);
  EXPECT_FALSE(loaded.notice);

  auto none = load(dir / "missing.json");
  EXPECT_TRUE(none.jobs.empty());
  EXPECT_EQ(none.next_id, 1u);
  EXPECT_EQ(none.next_batch, 1u);
  EXPECT_FALSE(none.notice);
  EXPECT_TRUE(load(std::nullopt).jobs.empty());
}

TEST(UploadFile, CorruptFileIsMovedAsideAndTold) {
  test::TempDir dir;
  auto file = dir / "uploads.json";
  for (const char* bad : {R"([{"size": 1, "size": 2}])", "[\xff]"}) {
    dir.write("uploads.json", bad);
    LogCapture log;
    auto loaded = load(file);
    EXPECT_TRUE(loaded.jobs.empty());
    EXPECT_EQ(loaded.next_id, 1u);
    ASSERT_TRUE(loaded.notice) << bad;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_NE(log.out.str().find("corrupt upload queue"), std::string::npos) << log.out.str();
  }
  // The first copy went to uploads.json.bak, the second to a free numbered name.
  EXPECT_EQ(test::read_file(dir / "uploads.json.bak"), R"([{"size": 1, "size": 2}])");
  EXPECT_EQ(test::read_file(dir / "uploads.json.1.bak"), "[\xff]");
  // A save now writes a fresh file without touching the copies.
  save(file, {});
  EXPECT_EQ(test::read_file(file), "[]");
  EXPECT_TRUE(fs::exists(dir / "uploads.json.bak"));
}

TEST(UploadFile, FailedSavesAreLoggedAndLeaveTheFile) {
  test::TempDir dir;
  auto file = dir / "sub" / "uploads.json";
  save(file, {});  // creates the folder
  EXPECT_EQ(test::read_file(file), "[]");

  Job bad;
  bad.path = fs::path(std::string("/media/\xff.mov"));
  {
    LogCapture log;
    save(file, {bad});
    EXPECT_NE(log.out.str().find(fmt::format("cannot save the upload queue to {}: path contains "
                                             "invalid UTF-8 characters",
                                             file.string())),
              std::string::npos)
        << log.out.str();
  }
  EXPECT_EQ(test::read_file(file), "[]");

  if (geteuid() != 0) {
    chmod((dir / "sub").c_str(), 0500);
    LogCapture log;
    save(file, {Job{}});
    EXPECT_NE(log.out.str().find("cannot save the upload queue"), std::string::npos);
    chmod((dir / "sub").c_str(), 0700);
  }
}

TEST(UploadFile, JobForFile) {
  test::TempDir dir;
  auto p = dir.write("clip.mov", "12345");
  struct timespec times[2] = {{0, 0}, {1700000000, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  auto job = Job::for_file("acct-1", p, "day1/clip.mov", 0).value();
  EXPECT_EQ(job.size, 5u);
  EXPECT_EQ(job.mtime_ms, 1700000000987);
  EXPECT_EQ(job.xxh64, "0000000000000000");
  EXPECT_EQ(job.key, "day1/clip.mov");
  EXPECT_EQ(job.id, 0u);
  EXPECT_FALSE(job.held);
  EXPECT_EQ(Job::for_file("a", p, "k", 31).value().xxh64, "000000000000001f");
  EXPECT_FALSE(Job::for_file("a", p, "k", std::nullopt).value().xxh64);

  struct timespec old[2] = {{0, 0}, {-86400, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), old, 0), 0);
  EXPECT_EQ(Job::for_file("a", p, "k", std::nullopt).value().mtime_ms, 0);

  auto missing = Job::for_file("a", dir / "nope", "k", std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_not_found());
}

TEST(UploadFile, ReaderNamesWhatIsWrong) {
  struct Row {
    const char* text;
    const char* error;
  } rows[] = {
      {R"([{"size": "1"}])", "`size` is not an unsigned integer"},
      {R"([{"account": 1}])", "`account` is not a string"},
      {R"([{"error": false}])", "`error` is not a string"},
      {R"([{"keep_existing": 0}])", "`keep_existing` is not a boolean"},
      {R"([{"mtime_ms": 1.5}])", "`mtime_ms` is not an integer"},
      {R"([{"mtime_ms": 9223372036854775808}])", "`mtime_ms` is out of range"},
      {R"([{"parts": {}}])", "`parts` is not an array"},
      {R"([{"parts": [[1, 2]]}])", "a part is not [number, ETag]"},
      {R"([[1,"a","/p","k",1,1,null,null,0,[],null,false,false,0,7]])",
       "a job array has more than 14 values"},
      {R"([[1, "a", 3]])", "`path` is not a string"},
      {R"(["job"])", "a job is neither an object nor an array"},
      {R"([{"batch": 1, "batch": 2}])", "duplicate field `batch`"},
      // The first wrong job is named, but a repeated key further on comes before it.
      {R"([{"id": 1}, {"size": "1"}, {"account": 1}])", "`size` is not an unsigned integer"},
      {R"([{"size": "1"}, {"id": 2}, {"batch": 1, "batch": 2}])", "duplicate field `batch`"},
  };
  for (const auto& r : rows) {
    auto parsed = parse(r.text);
    ASSERT_FALSE(parsed) << r.text;
    EXPECT_EQ(parsed.error().text(), r.error) << r.text;
  }
  // So does a parse error further on: nlohmann's own error for the text.
  const std::string cut = R"([{"size": "1"}, {"id": 2}, {"id": )";
  std::string want;
  try {
    [[maybe_unused]] const auto doc = nlohmann::json::parse(cut);
  } catch (const nlohmann::json::exception& e) {
    want = e.what();
  }
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(parse(cut).error().text(), want);
}

TEST(UploadFile, SaveCacheWritesWhatToJsonWrites) {
  auto job = [](uint64_t id) {
    Job j;
    j.id = id;
    j.account = "acct-1";
    j.path = fmt::format("/Volumes/CARD/DCIM/DSC{:05}.ARW", id);
    j.key = fmt::format("day1/DSC{:05}.ARW", id);
    j.size = 1000 + id;
    return j;
  };
  std::vector<Job> q;
  for (uint64_t i = 1; i <= 6; ++i) q.push_back(job(i));
  std::vector<Ended> ended;
  SaveCache cache;
  // Each step changes the queue or its ended jobs the way the uploader does, every stored field
  // of a job among them; the cached text must stay exact.
  std::vector<std::function<void()>> steps = {
      [] {},
      [&] { q.erase(q.begin() + 2); },
      [&] { q.push_back(job(7)); },
      [&] { q[0].parts.emplace_back(1, "\"e1\""); },
      [&] { q[0].parts[0].second = "\"e2\""; },
      [&] { q[1].error = "HTTP 403"; },
      [&] { q[1].error.reset(); },
      [&] { q[3].held = true; },
      [&] { q[3].log = true; },
      [&] { q[2].path = "/Volumes/CARD/other.ARW"; },  // same id, other bytes
      [&] { q[2].account = "acct-2"; },
      [&] { q[2].key = "day1/other.ARW"; },
      [&] { q[2].size = 7; },
      [&] { q[2].mtime_ms = -5; },
      [&] { q[2].xxh64 = "00000000000000ff"; },
      [&] { q[2].upload_id = "u-1"; },
      [&] { q[2].part_size = 8 << 20; },
      [&] { q[2].check_first = true; },
      [&] { q[2].keep_existing = true; },
      [&] { q[2].batch = 3; },
      [&] { q[2].stored_as = "day1/other_1.ARW"; },
      [&] { std::swap(q[0], q[4]); },
      [&] { q.push_back(q[1]); },  // two jobs with one number
      [&] {
        Ended e{job(20), JobEnd::uploaded()};
        cache.seed_ended(e, SaveCache::element(e).value());
        ended.push_back(e);
      },
      [&] {
        ended.push_back({job(21), JobEnd::cancelled()});
      },
      [&] { ended[0].end = JobEnd::already_there(); },
      [&] { ended[1].job.stored_as = "day1/DSC00021_1.ARW"; },
      [&] { ended.erase(ended.begin()); },
      [&] { q.erase(q.begin()); },
      [&] { q.clear(); },
      [&] { ended.clear(); },
      [&] { q.push_back(job(9)); },
  };
  for (size_t n = 0; n < steps.size(); ++n) {
    steps[n]();
    EXPECT_EQ(cache.to_json(q, ended).value(), with_ended(to_json(q).value(), ended).value())
        << "step " << n;
  }
  EXPECT_EQ(cache.to_json(q).value(), to_json(q).value());
  q.back().path = fs::path(std::string("/media/\xff.mov"));
  EXPECT_FALSE(cache.to_json(q));
}
