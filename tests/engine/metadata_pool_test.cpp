// The ExifTool pool against a fake ExifTool that hangs, dies, floods or answers garbage on request.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include "engine/metadata/exiftool.hpp"
#include "engine/util/log.hpp"
#include "engine/util/process.hpp"
#include "support/child_process.hpp"
#include "support/metadata_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace korvel::metadata {
namespace {

using namespace std::chrono_literals;

// Log sink that keeps messages in memory. The base class holds mutex_ while it calls sink_it_, so
// lines() takes the same lock and returns a copy that later logging cannot change.
class Capture : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::string> lines() {
    std::lock_guard l(mutex_);
    return lines_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& m) override {
    // The payload is a view into the logger's buffer with no closing zero, so it is copied by
    // pointer and length.
    lines_.emplace_back(m.payload.data(), m.payload.size());
  }
  void flush_() override {}

 private:
  std::vector<std::string> lines_;
};

// The prefix holds arguments that stand before those of the pool; the tests use it to switch on
// the fake's misbehaviour for the life of a process.
ExifCmd fake(std::vector<std::filesystem::path> prefix = {}) {
  return ExifCmd{test::fake_exiftool(), std::move(prefix)};
}

std::shared_ptr<ExifTool> start_fake(std::chrono::milliseconds deadline = 2s,
                                     std::vector<std::filesystem::path> prefix = {}) {
  auto pool = ExifTool::start(fake(std::move(prefix)), ExifTool::Options{deadline});
  // The function returns a value and so cannot use ASSERT. An exception ends the calling test as a
  // failure instead.
  if (!pool) throw std::runtime_error(pool.error().text());
  return *pool;
}

bool alive(pid_t pid) {
  // Signal 0 delivers nothing and only checks that the process exists. A child that has died but
  // was not yet waited for still counts, so false means that it has also been reaped.
  return ::kill(pid, 0) == 0;
}

TEST(ExifToolPool, MarkersAreNumberedAcrossThePoolStartingAtOne) {
  auto pool = start_fake();
  EXPECT_EQ(pool->version_text(), "12.57");
  // -ver at start was {ready1}; the next commands get 2, 3, 4 whatever slot runs them.
  for (int k = 2; k <= 4; ++k) {
    auto r = pool->run({"-fake=seq"});
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->out, fmt::format("{}\n", k));
  }
}

TEST(ExifToolPool, ArgumentWithLineBreakFailsBeforeAnyProcessIsUsed) {
  auto pool = start_fake();
  // ExifTool reads its arguments from the pool one per line, so a line break inside a value would
  // turn into a second argument.
  auto r = pool->run({"-XMP-dc:Title=a\nb"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ExifError::Kind::Tool);
  EXPECT_EQ(r.error().text(), R"(exiftool: argument contains a line break: "-XMP-dc:Title=a\nb")");
  // No marker number was used up.
  EXPECT_EQ(pool->run({"-fake=seq"})->out, "2\n");
}

TEST(ExifToolPool, HangingProcessTimesOutIsKilledAndReplaced) {
  // The sink is installed before the pool exists, so the reset message cannot be missed.
  auto sink = std::make_shared<Capture>();
  log::set_extra_sink(sink);
  auto pool = start_fake(1s);

  std::set<std::string> before;
  // Three calls in a row reach three different processes, which shows that the pool takes its
  // slots in turn and gives the full set of ids to compare with later.
  for (int i = 0; i < 3; ++i) before.insert(pool->run({"-fake=pid"})->out);
  ASSERT_EQ(before.size(), 3u);

  auto r = pool->run({"-fake=hang"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ExifError::Kind::Timeout);
  EXPECT_EQ(r.error().text(), "exiftool did not answer within 1s");

  std::set<std::string> after;
  // Three more calls visit every slot again, the one that was reset included.
  for (int i = 0; i < 3; ++i) {
    auto p = pool->run({"-fake=pid"});
    ASSERT_TRUE(p) << p.error().text();
    after.insert(p->out);
  }
  ASSERT_EQ(after.size(), 3u);
  std::vector<std::string> gone;
  for (const auto& p : before)
    if (!after.count(p)) gone.push_back(p);
  // Two ids must appear in both sets; the one that is missing from the second belonged to the
  // process that hung.
  ASSERT_EQ(gone.size(), 1u);  // exactly the hanging process was replaced
  EXPECT_FALSE(alive(std::stoi(gone[0])));

  auto lines = sink->lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "exiftool worker reset: exiftool did not answer within 1s"),
            lines.end());
  log::set_extra_sink(nullptr);
}

TEST(ExifToolPool, BothStreamsShareOneDeadline) {
  auto pool = start_fake(2s);
  const auto t0 = std::chrono::steady_clock::now();
  auto r = pool->run({"-fake=no-err-marker"});
  const auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ExifError::Kind::Timeout);
  // One deadline for standard output and standard error together, not one each.
  EXPECT_LT(took, 3500ms);
}

TEST(ExifToolPool, DyingProcessGivesExitedAndTheSlotRestarts) {
  auto pool = start_fake();
  auto r = pool->run({"-fake=die"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ExifError::Kind::Exited);
  EXPECT_EQ(r.error().text(), "exiftool exited unexpectedly");
  // Four calls go once round the three slots and reach the first one again, so the slot whose
  // process died must have a working one.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(pool->run({"-ver"})) << i;
}

TEST(ExifToolPool, StreamsAreDrainedAndLineEndsStripped) {
  auto pool = start_fake();
  auto flood = pool->run({"-fake=flood"});
  ASSERT_TRUE(flood) << flood.error().text();
  // That many lines do not fit into a pipe's buffer. If the pool did not read standard error while
  // it waits on standard output, the process would block while writing and the call would time
  // out.
  EXPECT_EQ(std::count(flood->err.begin(), flood->err.end(), '\n'), 200000);
  auto crlf = pool->run({"-fake=crlf"});
  ASSERT_TRUE(crlf);
  EXPECT_EQ(crlf->out, "line one\n");
}

TEST(ExifToolPool, ConcurrentCallersUseSeparateProcesses) {
  auto pool = start_fake(10s);
  // The vector is not resized once the threads run and each thread writes its own element, so no
  // lock is needed.
  std::vector<std::string> pids(6);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < pids.size(); ++i)
    threads.emplace_back([&, i] {
      // The sleep keeps a process busy for 200 ms so that the calls overlap. An error is stored as
      // text and checked after the threads are joined.
      auto r = pool->run({"-fake=sleep=200", "-fake=pid"});
      pids[i] = r ? r->out : "error: " + r.error().text();
    });
  for (auto& t : threads) t.join();
  std::set<std::string> distinct(pids.begin(), pids.end());
  // Six calls share three processes: the later callers wait for a free slot, and no extra process
  // is started for them.
  EXPECT_EQ(distinct.size(), 3u);
  for (const auto& p : pids) EXPECT_EQ(p.find("error"), std::string::npos) << p;
}

TEST(ExifToolPool, ReleaseStopsEveryProcessEvenOneThatIgnoresTheRequest) {
  // The second round uses processes that ignore the request to end, so the pool has to kill them.
  for (bool stubborn : {false, true}) {
    std::vector<std::filesystem::path> prefix;
    if (stubborn) prefix.push_back("--ignore-stay-open");
    auto pool = start_fake(2s, prefix);
    std::vector<pid_t> pids;
    for (int i = 0; i < 3; ++i) pids.push_back(std::stoi(pool->run({"-fake=pid"})->out));
    // This is the last reference, so the pool is destroyed here. Its destructor must have waited
    // for the processes when it returns, or alive() would still find them.
    pool.reset();
    for (pid_t p : pids) EXPECT_FALSE(alive(p)) << "stubborn=" << stubborn;
  }
}

TEST(ExifToolPool, StartFailures) {
  // The process exits before answering -ver.
  auto a = ExifTool::start(fake({"--exit-at-start"}));
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().kind, ExifError::Kind::Exited);
  // The program cannot be started.
  auto b = ExifTool::start(ExifCmd{"/nonexistent/perl", {"/nonexistent/exiftool"}});
  ASSERT_FALSE(b);
  // Spawn means that no process came into being, whereas the first case had one that ended before
  // it answered.
  EXPECT_EQ(b.error().kind, ExifError::Kind::Spawn);
  EXPECT_TRUE(b.error().text().starts_with("cannot start exiftool: ")) << b.error().text();
}

TEST(ExifToolPool, ReadMatchesBySourceFileInBatchesOf200) {
  auto pool = start_fake(10s);
  std::vector<std::filesystem::path> paths;
  // 450 paths make batches of 200, 200 and 50.
  for (int i = 0; i < 450; ++i) paths.push_back(fmt::format("/cards/A{:03}.JPG", i));
  auto r = pool->read(paths, {"XMP-dc:Creator"});
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->size(), 450u);
  for (size_t i = 0; i < 450; ++i) {
    ASSERT_TRUE((*r)[i].tags) << i;
    EXPECT_EQ((*r)[i].tags->at("SourceFile"), paths[i].string());  // despite reversed output
    // The fake reports how many files its command held: indexes 0 to 399 lie in the two full
    // batches, the rest in the batch of 50.
    EXPECT_EQ((*r)[i].tags->at("Batch"), i < 400 ? 200 : 50);
  }
  EXPECT_TRUE(pool->read({}, {"XMP-dc:Creator"})->empty());
}

TEST(ExifToolPool, ReadSendsItsBatchesToEveryProcessAtOnce) {
  test::TempDir meeting;
  auto pool = start_fake(30s);
  std::vector<std::filesystem::path> paths;
  // 600 paths make three full batches, one for each process. Sent one after another, the first
  // would wait for partners that never come and run into the deadline.
  for (int i = 0; i < 600; ++i) paths.push_back(fmt::format("/cards/B{:03}.JPG", i));
  // Each of the three commands answers only once all three are in flight ("Met").
  auto r = pool->read(paths, {fmt::format("fake=meet={}=3", meeting.path().string())});
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->size(), 600u);
  for (size_t i = 0; i < 600; ++i) {
    ASSERT_TRUE((*r)[i].tags) << i;
    EXPECT_EQ((*r)[i].tags->at("SourceFile"), paths[i].string());
    EXPECT_EQ((*r)[i].tags->at("Met"), true) << i;
  }

  // One failing command among them fails the whole read.
  auto failing = start_fake(10s, {"--fail-reads=BAD"});
  // Index 450 falls into the third batch, 400 to 599, so two commands can succeed and their
  // answers are still given up.
  paths[450] = "/cards/BAD.JPG";
  auto f = failing->read(paths, {"XMP-dc:Creator"});
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().kind, ExifError::Kind::Unexpected);
}

size_t files_in(const std::filesystem::path& dir) {
  size_t n = 0;
  // Counts the held commands by the files they leave. "go" is the test's own release signal and is
  // left out.
  for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.path().filename() != "go";
  return n;
}

// A read its caller stops (the program is ending): the commands in flight end without their
// answers, the read is Stopped, no command of it starts after the stop, and the pool reads on.
TEST(ExifToolPool, AStoppedReadEndsItsCommandsInFlightAndThePoolReadsOn) {
  test::TempDir held;
  // The long deadline makes sure that the stop ends the commands and not a timeout; the error kind
  // checked below tells the two apart.
  auto pool = start_fake(60s, {"--hold-reads=" + held.path().string()});
  std::vector<std::filesystem::path> paths;
  for (int i = 0; i < 1000; ++i) paths.push_back(fmt::format("/cards/C{:04}.JPG", i));
  // Atomic because one thread sets it while the read polls it through the callback.
  std::atomic<bool> stop{false};
  // Stopped once all three processes hold a command of it (five batches: two never start).
  std::thread stopper([&] {
    // The wait has its own end, so a pool that never starts three commands makes the test fail
    // instead of hang.
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (files_in(held.path()) < 3 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(10ms);
    stop = true;
  });
  auto r = pool->read(paths, {"XMP-dc:Creator"}, [&] { return stop.load(); });
  stopper.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ExifError::Kind::Stopped);
  EXPECT_EQ(r.error().text(), "exiftool read stopped");
  // Still three files after the read came back, so the last two of the five batches were never
  // sent.
  EXPECT_EQ(files_in(held.path()), 3u);

  // The release file lets later reads be answered, since replacement processes start with the same
  // hold option.
  held.write("go", "");
  auto again = pool->read({"/cards/D.JPG"}, {"XMP-dc:Creator"}, [] { return false; });
  ASSERT_TRUE(again) << again.error().text();
  ASSERT_EQ(again->size(), 1u);
  EXPECT_TRUE((*again)[0].tags);
  // A read stopped before it starts sends nothing.
  EXPECT_FALSE(pool->read({"/cards/E.JPG"}, {"XMP-dc:Creator"}, [] { return true; }));
  // One more than before: the read of D left a file, and the read of E did not.
  EXPECT_EQ(files_in(held.path()), 4u);
}

TEST(ExifToolPool, ReadOfGarbageFailsAsAWhole) {
  auto pool = start_fake();
  // Tag names are passed with a dash in front, so this one reaches the fake as its -fake=garbage
  // switch.
  auto r = pool->read({"/a.jpg"}, {"fake=garbage"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ExifError::Kind::Unexpected);
  EXPECT_TRUE(r.error().text().starts_with("unexpected exiftool output: ")) << r.error().text();
}

TEST(ExifToolPool, NamesThatCannotBePassedAreReportedPerFile) {
  test::TempDir dir;
  const std::string log = (dir / "args.log").string();
  auto pool = start_fake(2s, {"--log=" + log});
  const std::filesystem::path bad = std::string("/cards/bad\xff.jpg");
  const std::filesystem::path nl = "/cards/two\nlines.jpg";
  // The results keep the order of the paths. A name that cannot be sent gets its own error, while
  // the others in the same batch are still read.
  auto r = pool->read({"/cards/ok.jpg", bad, nl, "-dash.jpg"}, {"XMP-dc:Title"});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE((*r)[0].tags);
  ASSERT_TRUE((*r)[1].error);
  EXPECT_NE((*r)[1].error->text().find("not valid UTF-8"), std::string::npos);
  ASSERT_TRUE((*r)[2].error);
  // A leading "-" is passed as "./-dash.jpg", and that answer still matches the path.
  EXPECT_TRUE((*r)[3].tags);
  const std::string args = test::read_file(log);
  // The line breaks around the name show that it was sent as a whole argument. With a bare leading
  // dash ExifTool would take it for an option.
  EXPECT_NE(args.find("\n./-dash.jpg\n"), std::string::npos) << args;

  // A write to a name that is not UTF-8 fails; it never writes to a lossy name.
  auto w = pool->write(bad, {{"XMP-dc:Title", "x"}}, false);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().kind, ExifError::Kind::Tool);
  // The name was not sent by the read or by the write, not even in an altered form.
  EXPECT_EQ(test::read_file(log).find("bad"), std::string::npos);
}

TEST(ExifToolPool, WriteArgumentsAndOutcome) {
  test::TempDir dir;
  const std::string log = (dir / "args.log").string();
  auto pool = start_fake(2s, {"--log=" + log});
  const auto file = dir.write("a.xmp", "x");

  // Cuts the newest command out of the fake's log, where "--" on a line of its own closes each
  // command. The log must already hold a command, which the version query at start provides.
  auto last_command = [&] {
    std::string all = test::read_file(log);
    all.resize(all.size() - 4);  // the final "\n--\n"
    auto start = all.rfind("--\n");
    return start == std::string::npos ? all : all.substr(start + 3);
  };

  // A line break anywhere switches on -E and escapes every value of the command.
  ASSERT_TRUE(pool->write(file, {{"XMP-dc:Description", "one\r\ntwo"}, {"XMP-dc:Title", "A & <B>"}},
                          false));
  // The pair \r\n becomes a single &#xa;. The title has no line break, but -E applies to the whole
  // command, so its & and brackets must be escaped too or they would be decoded wrongly. The
  // marker is 2 because -ver took 1.
  EXPECT_EQ(last_command(),
            "-overwrite_original\n-E\n-XMP-dc:Description=one&#xa;two\n"
            "-XMP-dc:Title=A &amp; &lt;B&gt;\n" +
                file.string() + "\n-echo4\n{ready2}");
  // Without line breaks the values go as they are.
  ASSERT_TRUE(pool->write(file, {{"XMP-dc:Title", "A & B"}}, false));
  EXPECT_NE(last_command().find("\n-XMP-dc:Title=A & B\n"), std::string::npos);

  // The fake chooses its answer by the tag. A warning or a newly created file counts as success,
  // while output that reports no written file is a failure even without an error line.
  struct Case {
    const char* tag;
    bool ok;
    const char* error;
  } cases[] = {
      {"XMP-fake:Warn", true, ""},
      {"XMP-fake:Created", true, ""},
      {"XMP-fake:Error", false, "exiftool: 0 image files updated Error: bad thing - "},
      {"XMP-fake:Nothing", false, "exiftool: Nothing to do."},
  };
  for (const auto& c : cases) {
    auto r = pool->write(file, {{c.tag, "1"}}, false);
    EXPECT_EQ(bool(r), c.ok) << c.tag;
    if (!r) {
      // Only the start is compared, because the message goes on after the part that is fixed here.
      EXPECT_TRUE(r.error().text().starts_with(c.error)) << r.error().text();
    }
  }

  // Only deletions on a missing file: nothing runs, nothing is created.
  const auto missing = dir / "missing.xmp";
  const auto before = test::read_file(log);
  EXPECT_TRUE(pool->write(missing, {{"XMP-dc:Title", ""}}, false));
  EXPECT_TRUE(pool->write(file, {}, false));
  // An unchanged log proves that neither call sent a command: an empty value is a deletion, and an
  // empty list has nothing to write.
  EXPECT_EQ(test::read_file(log), before);
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(ExifToolStart, Candidates) {
  auto with = exiftool_candidates(std::filesystem::path("/opt/korvel/bin/korvel"),
                                  std::filesystem::path("/src/korvel"));
  ASSERT_EQ(with.size(), 4u);
  // The list runs from the copies shipped with the program, in Resources next to bin and then
  // beside the executable, to the source tree and last the search path. The scripts are run
  // through perl; the last entry is started directly.
  EXPECT_EQ(with[0], (ExifCmd{"/usr/bin/perl", {"/opt/korvel/Resources/exiftool/exiftool"}}));
  EXPECT_EQ(with[1], (ExifCmd{"/usr/bin/perl", {"/opt/korvel/bin/exiftool/exiftool"}}));
  EXPECT_EQ(with[2], (ExifCmd{"/usr/bin/perl", {"/src/korvel/vendor/exiftool/exiftool"}}));
  EXPECT_EQ(with[3], (ExifCmd{"exiftool", {}}));

  // Without the executable's path: the development checkout and the search path remain.
  auto without = exiftool_candidates(std::nullopt, std::filesystem::path("/nowhere"));
  ASSERT_EQ(without.size(), 2u);
  // The name is swapped for one that no machine should have, so the result does not depend on an
  // installed ExifTool.
  without[1].program = "korvel-no-such-exiftool";
  auto r = find_exiftool(without);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "exiftool not found; looked in: /nowhere/vendor/exiftool/exiftool, "
            "korvel-no-such-exiftool");
}

// ExifTool found on the search path is kept as the file found there, the one the shell names.
TEST(ExifToolStart, AProgramOnTheSearchPathIsKeptAsItsFile) {
  KORVEL_REQUIRE_EXIFTOOL();
  auto r = find_exiftool({ExifCmd{"exiftool", {}}});
  ASSERT_TRUE(r) << r.error().text();
  // The shell resolves the name through the same search path, which gives an independent answer to
  // compare with.
  const auto shell = test::run_capture({"/bin/sh", "-c", "command -v exiftool"});
  ASSERT_EQ(shell.status, 0);
  const std::string where = shell.out.substr(0, shell.out.find('\n'));
  EXPECT_EQ(r->program, std::filesystem::path(where));
  EXPECT_TRUE(r->program.is_absolute());
  EXPECT_EQ(r->describe(), where);
  // A script path stays as given.
  auto script = find_exiftool({ExifCmd{"/usr/bin/perl", {test::fake_exiftool()}}});
  ASSERT_TRUE(script) << script.error().text();
  EXPECT_EQ(script->program, "/usr/bin/perl");
  // For a script, describe() names the script and not the interpreter, since that is the file a
  // reader of the log would look for.
  EXPECT_EQ(script->describe(), test::fake_exiftool().string());
}

TEST(ExifToolStart, ProbeThatNeverAnswersIsNotAccepted) {
  const auto t0 = std::chrono::steady_clock::now();
  // The closing "--" ends perl's own options, so that arguments added by the probe go to the
  // one-line script and it really sleeps.
  auto r = find_exiftool({ExifCmd{"perl", {"-e", "sleep 100", "--"}}}, 300ms);
  ASSERT_FALSE(r);
  // A probe that runs out of time only rules out its candidate. With none left the result is
  // NotFound, not Timeout.
  EXPECT_EQ(r.error().kind, ExifError::Kind::NotFound);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
}

TEST(ExifToolStart, TheScriptTheBannerNamesExistsAndReportsTheInstalledExifTool) {
  const char* source = std::getenv("KORVEL_SOURCE_DIR");
  ASSERT_TRUE(source);
  const fs::path script = fs::path(source) / "scripts" / "fetch-exiftool";
  ASSERT_EQ(::access(script.c_str(), X_OK), 0) << script;
  // On a machine with ExifTool (every test machine) the script only says so and changes nothing.
  auto child = process::spawn("/bin/bash", {script.string()}, [] {
    process::Options o;
    // With the three streams on the null device the script can neither wait for input nor write
    // into the test output.
    o.in = o.out = o.err = process::Stdio::Null;
    return o;
  }());
  ASSERT_TRUE(child);
  auto st = child->wait();
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->success());
}

TEST(ExifToolStart, BannerAndSlot) {
  test::TempDir dir;
  // This script exists while its interpreter in the second case does not, so the candidate passes
  // the search and fails only when it is started.
  const auto script = dir.write("exiftool", "#!/bin/false\n");
  // Start-up ends in one of two ways: one banner and an empty slot, or a filled slot and no
  // banner. 12.10 is refused and 12.38 accepted, so the minimum version itself is allowed.
  struct Case {
    std::vector<ExifCmd> candidates;
    std::string banner;  // empty: the pool starts and fills the slot
  } cases[] = {
      {{ExifCmd{"korvel-no-such-exiftool", {}}},
       "Metadata unavailable: exiftool not found (searched paths are in the log). In "
       "development, run scripts/fetch-exiftool."},
      {{ExifCmd{"/nonexistent/perl", {script}}},
       "Metadata unavailable: cannot start exiftool: No such file or directory (os error 2)"},
      {{fake({"--ver=12.10"})},
       "Metadata unavailable: ExifTool 12.10 is too old; Korvel needs 12.38 or later."},
      {{fake({"--ver=banana"})},
       "Metadata unavailable: unexpected exiftool output: version \"banana\""},
      {{fake({"--ver=12.38"})}, ""},
  };
  for (auto& c : cases) {
    // A new slot for each case, because a slot can be filled only once.
    ExifToolSlot slot;
    std::vector<std::string> banners;
    start_exiftool(
        slot, [&](std::string t) { banners.push_back(std::move(t)); },
        StartConfig{c.candidates, ExifTool::Options{}});
    if (c.banner.empty()) {
      EXPECT_TRUE(banners.empty());
      ASSERT_TRUE(slot.get());
      EXPECT_EQ(slot.get()->version_text(), "12.38");
      EXPECT_FALSE(slot.set(nullptr));  // set once
    } else {
      ASSERT_EQ(banners.size(), 1u);
      EXPECT_EQ(banners[0], c.banner);
      EXPECT_FALSE(slot.get());
    }
  }
}

TEST(ExifToolStart, ParseVersion) {
  using V = std::optional<std::pair<int, int>>;
  EXPECT_EQ(exiftool::parse_version("12.57\n"), (V{{12, 57}}));
  // The digits after the dot are read as a two-digit fraction: "12.4" is filled up to 40 and
  // "12.385" is cut to 38. Read as a plain number, 4 would rank below 38 and a newer version would
  // be refused.
  EXPECT_EQ(exiftool::parse_version("12.4"), (V{{12, 40}}));
  EXPECT_EQ(exiftool::parse_version("13.0"), (V{{13, 0}}));
  EXPECT_EQ(exiftool::parse_version("12.385"), (V{{12, 38}}));
  EXPECT_EQ(exiftool::parse_version("12"), V{});
  EXPECT_EQ(exiftool::parse_version("x.12"), V{});
  EXPECT_EQ(exiftool::parse_version(""), V{});
  // Pairs compare the first number and then the second, so (12, 37) is below the minimum and (13,
  // 0) above it.
  EXPECT_LT(*exiftool::parse_version("12.37"), exiftool::min_version);
}

}  // namespace
}  // namespace korvel::metadata
