// The upload queue and its worker against the local S3 server (s3rver behind AWS's signature
// check), with faults injected by the server's front: 503 answers, connections dropped halfway
// through a request, stalled requests.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <xxhash.h>

#include "engine/cloud/uploader_inner.hpp"
#include "support/child_process.hpp"
#include "support/log_capture.hpp"
#include "support/peers.hpp"
#include "support/power_cut_fs.hpp"
#include "support/s3_peer.hpp"

using namespace korvel;
using namespace korvel::cloud;
using namespace korvel::cloud::upload;
using namespace std::chrono_literals;

namespace {

constexpr uint64_t MiB = 1024 * 1024;

// The child process of KilledMidUploadResumes: this same program started again with
// KORVEL_UPLOAD_CHILD naming a queue file. It works that queue until it is killed. It takes over
// before the test runner starts, so it is not a test of its own and never shows as skipped.
[[maybe_unused]] const bool kUploadChild = [] {
  const char* file = std::getenv("KORVEL_UPLOAD_CHILD");
  if (!file) return false;
  settings::CloudAccount a =
      test::s3_account(std::getenv("KORVEL_UPLOAD_ENDPOINT"), std::getenv("KORVEL_UPLOAD_KEY_ID"));
  a.connected = true;
  std::string secret = std::getenv("KORVEL_UPLOAD_SECRET");
  auto up = Uploader::start_with(
      fs::path(file), {a}, [secret](const std::string&) -> Result<std::string> { return secret; });
  // With KORVEL_UPLOAD_CHILD_CANCEL_HELD: Cancel all of the held queue, its saver kept from
  // settling the cancel, and "cancelled" on standard output once cancel_all has returned.
  if (std::getenv("KORVEL_UPLOAD_CHILD_CANCEL_HELD")) {
    {
      std::lock_guard lock(up.inner()->jobs_mu);
      up.inner()->before_settle = [] {
        for (;;) std::this_thread::sleep_for(1h);
      };
    }
    up.cancel_all();
    std::fputs("cancelled\n", stdout);
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(1s);
  }
  up.resume();
  // With KORVEL_UPLOAD_CHILD_CANCEL: once a multipart upload is open and the queue's file holds
  // it (a kill from then on leaves it to the next start), Cancel all ("1", "all") or the cancel of
  // that one job ("one", a row's ×), and "cancelled" on standard output once the cancel has
  // returned.
  if (const char* how = std::getenv("KORVEL_UPLOAD_CHILD_CANCEL")) {
    auto saved_open = [&] {
      auto queued = parse(test::read_file(file));
      return queued &&
             std::ranges::any_of(*queued, [](const Job& j) { return j.upload_id.has_value(); });
    };
    while (!saved_open()) std::this_thread::sleep_for(20ms);
    if (std::string_view(how) == "one") {
      up.cancel(up.snapshot().jobs.at(0).id);
    } else {
      up.cancel_all();
    }
    std::fputs("cancelled\n", stdout);
    std::fflush(stdout);
  }
  for (;;) std::this_thread::sleep_for(1s);
  return true;
}();

// An HTTP proxy on 127.0.0.1 that answers every request (a CONNECT too) with `status` and an
// empty body, or, with a `forward_to` port, passes each plain request on to 127.0.0.1 there and
// its answer back, one request per connection. Until it goes.
class TestProxy {
 public:
  explicit TestProxy(int status, uint16_t forward_to = 0) : status_(status), to_(forward_to) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      throw std::runtime_error("the test proxy can't listen");
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        serve(c);
        ::close(c);
      }
    });
  }
  ~TestProxy() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return fmt::format("http://127.0.0.1:{}", port_); }
  int requests() const { return requests_; }

 private:
  // The request's head and as much of its body as its Content-Length says.
  static std::optional<std::string> read_request(int c) {
    std::string in;
    char buf[65536];
    size_t end;
    while ((end = in.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      in.append(buf, static_cast<size_t>(n));
    }
    size_t length = 0;
    std::string lower = in.substr(0, end);
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    if (size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
      length = std::stoull(lower.substr(at + 17));
    }
    while (in.size() < end + 4 + length) {
      ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      in.append(buf, static_cast<size_t>(n));
    }
    return in;
  }
  static void write_all(int fd, std::string_view s) {
    while (!s.empty()) {
      ssize_t n = ::write(fd, s.data(), s.size());
      if (n <= 0) return;
      s.remove_prefix(static_cast<size_t>(n));
    }
  }
  void serve(int c) {
    auto request = read_request(c);
    if (!request) return;
    ++requests_;
    if (to_ == 0) {
      write_all(c, fmt::format("HTTP/1.1 {} Refused\r\nContent-Length: 0\r\nConnection: "
                               "close\r\n\r\n",
                               status_));
      return;
    }
    // "METHOD http://host:port/path HTTP/1.1" goes on as "METHOD /path HTTP/1.1".
    const size_t sp = request->find(' ');
    const size_t path = request->find('/', request->find("://", sp) + 3);
    std::string out = request->substr(0, sp + 1) + request->substr(path);
    const size_t head_end = out.find("\r\n");
    out.insert(head_end, "\r\nConnection: close");
    int up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(to_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      write_all(up, out);
      char buf[65536];
      for (ssize_t n; (n = ::read(up, buf, sizeof buf)) > 0;) {
        write_all(c, std::string_view(buf, static_cast<size_t>(n)));
      }
    }
    ::close(up);
  }

  int status_;
  uint16_t to_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// Sets the four proxy variables of the environment (or the one named) to `url` while it lives.
class ProxyEnvironment {
 public:
  explicit ProxyEnvironment(const std::string& url, const char* only = nullptr) {
    for (const char* name : kNames) {
      if (!only || std::string_view(name) == only) ::setenv(name, url.c_str(), 1);
    }
    // A machine's own exceptions (127.0.0.1 among them) would keep the proxy out of the test.
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
      if (const char* v = std::getenv(name)) kept_.emplace_back(name, v);
      ::unsetenv(name);
    }
  }
  ~ProxyEnvironment() {
    for (const char* name : kNames) ::unsetenv(name);
    for (const auto& [name, value] : kept_) ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::string>> kept_;
  static constexpr const char* kNames[] = {"https_proxy", "http_proxy", "HTTPS_PROXY",
                                           "HTTP_PROXY"};
};

class UploadTest : public test::S3PeerTest {
 protected:
  void TearDown() override {
    // The queues stop before their folder goes, so that no saver writes into a removed folder and
    // no lane works on into the next test.
    for (auto& up : started_) up.shut_down();
    if (peer_) {
      peer_->fault(0, 0);
      peer_->set_parts_root("ListPartsResult");
      peer_->opaque_etags(false);
    }
  }

  static settings::CloudAccount account() {
    settings::CloudAccount a = S3PeerTest::account();
    a.connected = true;
    return a;
  }
  static s3::Client client() { return s3::Client(account(), peer_->options().secret); }

  // A short wait after a failure. The request limit is far above what any request here takes, so
  // that a request slowed down by a busy machine is never given up and sent again (the tests
  // count requests); the test of a stalled request sets its own short limit.
  static Options quick() {
    Options o;
    o.outage_wait = 200ms;
    o.limits.timeout = 60s;
    return o;
  }
  Uploader start(Options o = quick()) {
    std::string secret = peer_->options().secret;
    started_.push_back(Uploader::start_with(
        dir_ / "uploads.json", {account()},
        [secret](const std::string&) -> Result<std::string> { return secret; }, o));
    return started_.back();
  }

  // A file of `size` pseudo-random letters (text, so that a GET gives the body back).
  fs::path make_file(const std::string& name, uint64_t size, uint32_t seed = 1) {
    std::string bytes(size, '\0');
    std::mt19937 rng(seed);
    for (auto& c : bytes) c = static_cast<char>('a' + rng() % 26);
    return dir_.write(name, bytes);
  }
  Job job_for(const fs::path& p, const std::string& key, bool with_checksum = true) {
    std::optional<uint64_t> sum;
    if (with_checksum) {
      std::string bytes = test::read_file(p);
      sum = XXH64(bytes.data(), bytes.size(), 0);
    }
    return Job::for_file("acct-1", p, key, sum).value();
  }

  static bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return done();
  }
  static bool idle(const Uploader& up) { return up.snapshot().jobs.empty(); }
  // The child process working the queue in uploads.json until it is killed.
  std::optional<test::Child> start_child(std::string* error, bool cancel = false,
                                         bool cancel_held = false, const char* how = "1") {
    std::vector<std::pair<std::string, std::string>> env = {
        {"KORVEL_UPLOAD_CHILD", (dir_ / "uploads.json").string()},
        {"KORVEL_UPLOAD_ENDPOINT", peer_->endpoint()},
        {"KORVEL_UPLOAD_KEY_ID", peer_->options().key_id},
        {"KORVEL_UPLOAD_SECRET", peer_->options().secret}};
    if (cancel) env.emplace_back("KORVEL_UPLOAD_CHILD_CANCEL", how);
    if (cancel_held) env.emplace_back("KORVEL_UPLOAD_CHILD_CANCEL_HELD", "1");
    return test::Child::start({"/proc/self/exe"}, {env, true}, error);
  }
  // Whether a worker lane has a job in flight.
  static bool busy(const Uploader& up) {
    return std::ranges::any_of(up.inner()->flights, [](const Flight& f) { return f.id != 0; });
  }

  // The object's checksum metadata, or nothing.
  static std::optional<std::string> stored_xxh64(const std::string& key) {
    auto h = client().head_object(key);
    if (!h || !h->has_value()) return std::nullopt;
    auto m = (*h)->meta.find("xxh64");
    if (m == (*h)->meta.end()) return std::nullopt;
    return m->second;
  }

  // uploads.json queues nothing and keeps the ends of `count` jobs of a batch.
  void expect_only_ended(size_t count) {
    std::vector<Ended> ended;
    auto queued = parse(test::read_file(dir_ / "uploads.json"), &ended);
    ASSERT_TRUE(queued) << queued.error().text();
    EXPECT_TRUE(queued->empty());
    EXPECT_EQ(ended.size(), count);
    for (const auto& e : ended) EXPECT_EQ(e.end, JobEnd::uploaded()) << e.job.key;
  }

  // Right after a cancel of the job in flight under `key`, while the provider has yet to answer:
  // the job is no longer queued but reads as cancelling, and no record says how it ended (the
  // queue's file keeps it as queued, the batch has no result for it).
  void expect_cancelling(const Uploader& up, uint64_t batch, const std::string& key) {
    const Snapshot snap = up.snapshot();
    ASSERT_EQ(snap.jobs.size(), 1u);
    EXPECT_TRUE(snap.jobs[0].cancelling);
    EXPECT_FALSE(snap.jobs[0].active) << "no cancel is offered for it again";
    EXPECT_EQ(snap.cancelled, 0u);
    EXPECT_TRUE(up.batch_results(batch).empty()) << "its end is still open";
    const BatchProgress p = up.batch_progress(batch, "acct-1");
    EXPECT_EQ(p.waiting, 1u);
    ASSERT_EQ(p.files.size(), 1u);
    EXPECT_EQ(p.files.begin()->second.kind, FileState::Kind::Cancelling);
    std::vector<Ended> ended;
    auto queued = parse(test::read_file(dir_ / "uploads.json"), &ended);
    ASSERT_TRUE(queued);
    ASSERT_EQ(queued->size(), 1u);
    EXPECT_EQ(queued->at(0).key, key);
    EXPECT_TRUE(ended.empty());
  }
  // Once a cancel of the batch's one job has settled: the batch's results, the queue's file and
  // the snapshot all end it as uploaded (a cancel that came too late) when `stored`, else as
  // cancelled.
  void expect_cancel_ended(const Uploader& up, uint64_t batch, bool stored) {
    const JobEnd end = stored ? JobEnd::uploaded() : JobEnd::cancelled();
    const auto results = up.batch_results(batch);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].end, end);
    std::vector<Ended> ended;
    ASSERT_TRUE(parse(test::read_file(dir_ / "uploads.json"), &ended));
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].end, end);
    const Snapshot snap = up.snapshot();
    EXPECT_EQ(snap.uploaded.size(), stored ? 1u : 0u);
    EXPECT_EQ(snap.cancelled, stored ? 0u : 1u);
    EXPECT_EQ(snap.sent_before_cancel, stored ? 1u : 0u);
  }
  // Whether the provider lists an unfinished multipart upload of `key`.
  static bool open_upload_of(const std::string& key) {
    auto list = client().send("GET", "", {{"uploads", ""}}, {}, {});
    return !list || list->body.find("<Key>" + key + "</Key>") != std::string::npos;
  }

  test::TempDir dir_;
  std::vector<Uploader> started_;
};

// A key that holds another file's object (another station's, or another Primary's, of the same
// name) is never written over: the file goes up under the first numbered key that is free or
// holds this very file, and its end says which; a job that keeps existing objects fails instead.
TEST_F(UploadTest, AnotherFilesObjectIsNeverReplaced) {
  const std::string theirs = "theirs: the same size, other bytes";
  const std::string theirs_too = "theirs too: same size, other bytes";
  ASSERT_EQ(theirs.size(), theirs_too.size());
  ASSERT_TRUE(client().send("PUT", "dup/DUP00001.MOV", {},
                            {{"x-amz-meta-xxh64", "0123456789abcdef"}}, theirs));
  ASSERT_TRUE(client().send("PUT", "dup/DUP00001_1.MOV", {}, {}, theirs_too));
  auto up = start();
  const uint64_t batch = up.begin_batch();
  const fs::path ours = dir_.write("ours/DUP00001.MOV", std::string(theirs.size(), 'o'));
  Job job = job_for(ours, "dup/DUP00001.MOV");
  job.batch = batch;
  Job kept =
      job_for(dir_.write("kept/DUP00001.MOV", std::string(theirs.size(), 'k')), "dup/DUP00001.MOV");
  kept.key = "dup/kept/DUP00001.MOV";
  ASSERT_TRUE(client().send("PUT", kept.key, {}, {}, theirs));
  kept.keep_existing = true;
  kept.batch = batch;
  ASSERT_TRUE(up.enqueue({job, kept}));
  ASSERT_TRUE(wait_until([&] {
    const auto jobs = up.snapshot().jobs;
    return jobs.size() == 1 && jobs[0].error;
  }));
  EXPECT_EQ(up.snapshot().jobs.at(0).error,
            "a different file is already in the bucket under this name");
  const auto get = [](const std::string& key) {
    auto r = client().send("GET", key, {}, {}, {});
    return r ? r->body : std::string("(missing)");
  };
  EXPECT_EQ(get("dup/DUP00001.MOV"), theirs);
  EXPECT_EQ(get("dup/DUP00001_1.MOV"), theirs_too);
  EXPECT_EQ(get("dup/DUP00001_2.MOV"), test::read_file(ours));
  EXPECT_EQ(get(kept.key), theirs);
  const auto results = up.batch_results(batch);
  const auto mine = std::ranges::find(results, job.key, &JobResult::key);
  ASSERT_NE(mine, results.end());
  EXPECT_EQ(mine->end, JobEnd::uploaded());
  EXPECT_EQ(mine->stored_as, "dup/DUP00001_2.MOV");

  // The same file queued again is found where it went: already there, nothing sent.
  up.cancel_all();
  const int puts = peer_->requests("PUT /media/dup/");
  const uint64_t again = up.begin_batch();
  job.batch = again;
  ASSERT_TRUE(up.enqueue({job}));
  ASSERT_TRUE(wait_until([&] { return idle(up); }));
  const auto found = up.batch_results(again);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].end, JobEnd::already_there());
  EXPECT_EQ(found[0].stored_as, "dup/DUP00001_2.MOV");
  EXPECT_EQ(peer_->requests("PUT /media/dup/"), puts);
}

// A conditional write refused for its key sends the worker to look at the key again, and that
// look decides. Taken meanwhile by this very file (another station uploading the same file), it
// is already there; refused with 409 (another write of the key under way at that moment), the key
// holds nothing and the file goes up under it after all: the one PUT sent again, or, for a
// multipart upload whose completion was refused, a new upload after the refused one is aborted.
TEST_F(UploadTest, ARefusedConditionalWriteLooksAtTheKeyAgain) {
  struct Case {
    const char* key;
    uint64_t size;
    const char* refused;  // the "METHOD url" of the request refused
    bool same_file;       // the key taken by this file; else the request answered 409
    JobEnd end;
    int sent;    // requests like the refused one, itself included
    int opened;  // multipart uploads opened
  };
  const Case cases[] = {
      {"refused/same.mov", 1000, "PUT /media/refused/same.mov", true, JobEnd::already_there(), 1,
       0},
      {"refused/one.mov", 1000, "PUT /media/refused/one.mov", false, JobEnd::uploaded(), 2, 0},
      {"refused/parts.mov", 16 * MiB + 1, "POST /media/refused/parts.mov?uploadId=", false,
       JobEnd::uploaded(), 2, 2},
  };
  auto up = start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const fs::path file = make_file(fmt::format("{}.src", c.key + 8), c.size, 11);
    const std::string bytes = test::read_file(file);
    const std::string sum = hex64(XXH64(bytes.data(), bytes.size(), 0));
    if (c.same_file) {
      ASSERT_TRUE(peer_->take_key("PUT", c.refused + 4, bytes, sum));
    } else {
      ASSERT_TRUE(peer_->answer(409,
                                "<Error><Code>ConditionalRequestConflict</Code><Message>A "
                                "conflicting operation occurred</Message></Error>",
                                1, c.refused));
    }
    const uint64_t batch = up.begin_batch();
    Job job = job_for(file, c.key);
    job.batch = batch;
    ASSERT_TRUE(up.enqueue({job}));
    ASSERT_TRUE(wait_until([&] { return idle(up); }));
    const auto results = up.batch_results(batch);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].end, c.end) << results[0].end.text;
    EXPECT_FALSE(results[0].stored_as);
    EXPECT_EQ(stored_xxh64(c.key), sum);
    EXPECT_EQ(peer_->requests(c.refused), c.sent);
    EXPECT_EQ(peer_->requests(fmt::format("POST /media/{}?uploads", c.key)), c.opened);
    EXPECT_FALSE(open_upload_of(c.key)) << "an unfinished upload was left at the provider";
    ASSERT_TRUE(peer_->fault(0, 0));
  }
}

// The check after an upload reads the checksum of the bytes: an object replaced in the bucket
// between the upload and its check, by other bytes of the same size with the same metadata,
// fails the check with its reason (one PUT: its ETag against the MD5 sent; multipart: against
// the ETag the completion answered).
TEST_F(UploadTest, AnObjectReplacedBeforeItsCheckFailsIt) {
  struct Case {
    const char* key;
    uint64_t size;
    const char* confirmed;  // the request that stores the object
  };
  const Case cases[] = {
      {"replaced/one.mov", 1000, "PUT /media/replaced/one.mov"},
      {"replaced/parts.mov", 16 * MiB + 1, "POST /media/replaced/parts.mov?uploadId="}};
  auto up = start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // The look before the upload passes; the check is held while the bytes are replaced.
    ASSERT_TRUE(peer_->fault(0, 1, std::string("HEAD /media/") + c.key));
    ASSERT_TRUE(peer_->add_fault(0, 1, std::string("HEAD /media/") + c.key, "stall", 8'000));
    const fs::path file = make_file(fmt::format("{}.src", c.size), c.size, 5);
    ASSERT_TRUE(up.enqueue({job_for(file, c.key)}));
    ASSERT_TRUE(wait_until([&] { return peer_->confirmed(c.confirmed) == 1; }));
    std::string other = test::read_file(file);
    other[0] = other[0] == 'x' ? 'y' : 'x';
    ASSERT_TRUE(peer_->replace_bytes(c.key, other));
    ASSERT_TRUE(peer_->fault(0, 0));  // the held check goes on
    std::optional<std::string> error;
    ASSERT_TRUE(wait_until([&] {
      for (const auto& j : up.snapshot().jobs) error = j.error;
      return error.has_value();
    }));
    EXPECT_TRUE(error->starts_with("the object in the bucket isn't the one uploaded: its ETag is "))
        << *error;
    up.cancel_all();
  }
}

// A request the provider stops reading (the connection held open, no error) ends once no byte
// has moved for the stall limit and is tried again after the wait, as a dropped one is; the
// outage says so meanwhile.
TEST_F(UploadTest, AStalledRequestEndsAndIsTriedAgain) {
  Options o = quick();
  o.limits.stall = 1s;
  o.outage_wait = 1500ms;
  auto up = start(o);
  // Held far past the stall limit (not so long that the server still counts it open when later
  // tests count what is open at once): without the limit it would go through once, late.
  ASSERT_TRUE(peer_->fault(0, 1, "PUT /media/stalled/", "hold", 15'000));
  ASSERT_TRUE(up.enqueue({job_for(make_file("stalled.mov", 4 * MiB, 6), "stalled/s.mov")}));
  std::optional<std::string> outage;
  ASSERT_TRUE(wait_until([&] {
    if (auto o = up.snapshot().outage) outage = o->second;
    return outage.has_value();
  }));
  EXPECT_EQ(*outage, "Stalled: no data moved for 1 s");
  EXPECT_EQ(outage_text(*outage), "Stalled: no data moved for 1 s; trying again");
  ASSERT_TRUE(wait_until([&] { return idle(up); }));
  EXPECT_TRUE(stored_xxh64("stalled/s.mov"));
  EXPECT_EQ(peer_->requests("PUT /media/stalled/"), 2);
}

}  // namespace

TEST_F(UploadTest, SingleAndMultipartUploadsEndVerified) {
  auto up = start();
  uint64_t batch = up.begin_batch();
  auto small = make_file("small.mov", 1000);
  auto exact = make_file("exact.mov", 16 * MiB, 2);
  auto big = make_file("big.mov", 16 * MiB + 1, 3);
  std::vector<Job> jobs = {job_for(small, "up/small.mov", false), job_for(exact, "up/exact.mov"),
                           job_for(big, "up/big.mov")};
  for (auto& j : jobs) j.batch = batch;
  int parts_before = peer_->requests("partNumber=");
  ASSERT_TRUE(up.enqueue(jobs));
  ASSERT_TRUE(wait_until([&] { return idle(up); })) << up.snapshot().jobs.size();

  auto results = up.batch_results(batch);
  ASSERT_EQ(results.size(), 3u);
  for (const auto& r : results) EXPECT_EQ(r.end, JobEnd::uploaded()) << r.key << r.end.text;
  EXPECT_EQ(up.snapshot().uploaded.size(), 3u);
  EXPECT_EQ(peer_->requests("partNumber=") - parts_before, 3);  // 8 MiB, 8 MiB and 1 byte
  for (const auto& j : jobs) {
    std::string bytes = test::read_file(j.path);
    EXPECT_EQ(stored_xxh64(j.key), hex64(XXH64(bytes.data(), bytes.size(), 0))) << j.key;
  }
  auto got = client().send("GET", "up/small.mov", {}, {}, {});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->body, test::read_file(small));
  // The last removals wait for the saver. The jobs of the batch stay in the file with their
  // ends only, until its transfer log has taken them.
  up.flush();
  expect_only_ended(jobs.size());
  up.forget_ended(batch, "acct-1");
  up.flush();
  EXPECT_EQ(test::read_file(dir_ / "uploads.json"), "[]");
}

TEST_F(UploadTest, ContentMd5LetsTheProviderRefuseAChangedBody) {
  auto r = client().send("PUT", "md5/x.mov", {}, {{"Content-MD5", content_md5("other bytes")}},
                         "the bytes");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "BadDigest");
  EXPECT_FALSE(Failure::from(r.error()).kind == Failure::Kind::Transient);
  EXPECT_TRUE(client().send("PUT", "md5/x.mov", {}, {{"Content-MD5", content_md5("the bytes")}},
                            "the bytes"));
}

TEST_F(UploadTest, TransientFailuresAreRetried) {
  // The wait after a failure outlasts the test: the outage stays in the snapshot until the test
  // has seen it and ends the wait, however late it looks on a busy machine.
  Options brief = quick();
  brief.limits.timeout = 2s;
  brief.outage_wait = 3600s;
  auto up = start(brief);
  auto file = make_file("retry.mov", 5000);
  // A connection dropped while reused is tried once more by the client itself on a new one, so
  // two drops make sure the queue sees one.
  struct Case {
    const char* mode;
    int status;
    int count;
  } cases[] = {{"", 503, 1}, {"drop", 0, 2}, {"stall", 0, 1}};
  int n = 0;
  for (const auto& c : cases) {
    std::string key = fmt::format("retry/{}.mov", n++);
    // "stall" outlasts the client's 2 s limit once.
    ASSERT_TRUE(peer_->fault(c.status, c.count, "PUT /media/retry", c.mode, 4000));
    ASSERT_TRUE(up.enqueue({job_for(file, key)}));
    bool saw_outage = false;
    ASSERT_TRUE(wait_until([&] {
      if (up.snapshot().outage) {
        saw_outage = true;
        up.retry_failed();  // ends the wait: the job goes again now
      }
      return idle(up);
    })) << c.mode;
    EXPECT_TRUE(saw_outage) << c.mode;
    EXPECT_FALSE(up.snapshot().outage) << c.mode;  // cleared by the success
    EXPECT_TRUE(stored_xxh64(key)) << c.mode;
  }
}

TEST_F(UploadTest, PermanentFailureKeepsTheJobWithItsError) {
  auto up = start();
  auto file = make_file("refused.mov", 100);
  ASSERT_TRUE(peer_->fault(403, 1, "PUT /media/refused"));
  ASSERT_TRUE(up.enqueue({job_for(file, "refused/a.mov")}));
  ASSERT_TRUE(wait_until([&] {
    auto s = up.snapshot();
    return s.jobs.size() == 1 && s.jobs[0].error;
  }));
  const std::string refused =
      "the keys don't give access to this bucket: check the account in Preferences › Cloud "
      "(HTTP 403)";
  EXPECT_EQ(*up.snapshot().jobs[0].error, refused);
  up.flush();  // the failure is a change that may wait for the saver
  EXPECT_EQ(parse(test::read_file(dir_ / "uploads.json")).value().at(0).error, refused);
  up.retry_failed();
  ASSERT_TRUE(wait_until([&] { return idle(up); }));
  EXPECT_TRUE(stored_xxh64("refused/a.mov"));
}

// A 403 with the provider's own code: a refusal of the keys says first where to mend them, the
// code after; a clock too far off is told as the provider tells it.
TEST_F(UploadTest, RefusalsSayWhatToDo) {
  auto up = start();
  struct Case {
    const char* key;
    const char* code;
    const char* message;
    const char* error;
  };
  const Case cases[] = {
      {"refusals/denied.mov", "AccessDenied", "Access Denied",
       "the keys don't give access to this bucket: check the account in Preferences › Cloud "
       "(AccessDenied, HTTP 403)"},
      {"refusals/skewed.mov", "RequestTimeTooSkewed",
       "The difference between the request time and the current time is too large.",
       "This computer's clock is off by more than 15 minutes from the provider's: set the clock, "
       "then Retry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(peer_->answer(
        403, fmt::format("<Error><Code>{}</Code><Message>{}</Message></Error>", c.code, c.message),
        1, std::string("PUT /media/") + c.key));
    ASSERT_TRUE(up.enqueue({job_for(make_file("refusal.mov", 100), c.key)}));
    std::optional<std::string> error;
    ASSERT_TRUE(wait_until([&] {
      for (const auto& j : up.snapshot().jobs) {
        if (j.error && fs::path(*j.path).filename() == "refusal.mov") error = j.error;
      }
      return error.has_value();
    }));
    EXPECT_EQ(*error, c.error);
    up.cancel_all();
  }
}

// A refusal by an HTTP proxy is said as the proxy's, with its address and status, and never
// blamed on the account's keys: its answer to a CONNECT (an https endpoint) or to a plain request
// (an http one) without the provider's marks. A proxy that can't be reached says so while the
// queue waits to try again. The keys are named only when the provider itself refuses them, also
// through a proxy that passes the requests on.
TEST_F(UploadTest, AProxysRefusalNamesTheProxyAndNotTheKeys) {
  const TestProxy refusing(403);
  const TestProxy passing(0, peer_->port());
  // A port bound without listening: a connection to it is refused.
  const int closed = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(closed, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::getsockname(closed, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const std::string closed_url = fmt::format("http://127.0.0.1:{}", ntohs(a.sin_port));
  // An https endpoint no request reaches but through the proxy's tunnel.
  const std::string tunnelled = "https://127.0.0.1:9";

  struct Case {
    const char* what;
    std::string proxy;
    const char* variable;  // the one variable set; all four when null
    std::string endpoint;
    bool provider_refuses;  // the provider answers the upload's PUT 403 AccessDenied
    std::string error;      // the job's failure; empty: the outage's words
    std::string outage;
  };
  const std::string peer = peer_->endpoint();
  const std::string peer_host = peer.substr(7);
  const Case cases[] = {
      {"a CONNECT refused", refusing.url(), nullptr, tunnelled, false,
       fmt::format("the proxy {} (set by https_proxy) refused the connection to 127.0.0.1:9 (HTTP "
                   "403): check the proxy setting Korvel was started with, or ask whoever runs "
                   "the proxy",
                   refusing.url()),
       ""},
      {"a CONNECT refused, HTTPS_PROXY", refusing.url(), "HTTPS_PROXY", tunnelled, false,
       fmt::format("the proxy {} (set by HTTPS_PROXY) refused the connection to 127.0.0.1:9 (HTTP "
                   "403): check the proxy setting Korvel was started with, or ask whoever runs "
                   "the proxy",
                   refusing.url()),
       ""},
      {"a plain request refused", refusing.url(), nullptr, peer, false,
       fmt::format("the proxy {} (set by http_proxy) refused the request to {} (HTTP 403): check "
                   "the proxy setting Korvel was started with, or ask whoever runs the proxy",
                   refusing.url(), peer_host),
       ""},
      {"a proxy that can't be reached", closed_url, nullptr, tunnelled, false, "",
       fmt::format("The proxy {} (set by https_proxy) can't be reached", closed_url)},
      {"the provider refusing the keys through a proxy", passing.url(), nullptr, peer, true,
       "the keys don't give access to this bucket: check the account in Preferences › Cloud "
       "(AccessDenied, HTTP 403)",
       ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string key = fmt::format("proxy/p{}.mov", n);
    if (c.provider_refuses) {
      ASSERT_TRUE(peer_->answer(
          403, "<Error><Code>AccessDenied</Code><Message>Access Denied</Message></Error>", 1,
          "PUT /media/" + key));
    }
    const fs::path file = make_file(fmt::format("p{}.mov", n), 100, 60 + n);
    std::optional<Uploader> up;
    {
      const ProxyEnvironment env(c.proxy, c.variable);
      settings::CloudAccount account = UploadTest::account();
      account.endpoint = c.endpoint;
      std::string secret = peer_->options().secret;
      up = Uploader::start_with(
          dir_ / fmt::format("uploads{}.json", n), {account},
          [secret](const std::string&) -> Result<std::string> { return secret; }, quick());
      ASSERT_TRUE(up->enqueue({job_for(file, key)}));
      // The client is made with the environment as it is now, at the job's first request.
      ASSERT_TRUE(wait_until([&] {
        const Snapshot snap = up->snapshot();
        return snap.outage || (!snap.jobs.empty() && snap.jobs[0].error);
      }));
    }
    const Snapshot snap = up->snapshot();
    ASSERT_EQ(snap.jobs.size(), 1u);
    if (!c.error.empty()) {
      EXPECT_EQ(snap.jobs[0].error.value_or(""), c.error);
    } else {
      ASSERT_TRUE(snap.outage);
      EXPECT_TRUE(outage_text(snap.outage->second).starts_with(c.outage))
          << outage_text(snap.outage->second);
      EXPECT_EQ(outage_text(snap.outage->second).find("keys"), std::string::npos);
    }
    up->shut_down();
    ++n;
  }
  EXPECT_GE(refusing.requests(), 3);
  EXPECT_GE(passing.requests(), 2) << "the provider's refusal came through the proxy";
  ::close(closed);
}

// A HEAD refused without a body: the GET of one byte that follows says which refusal it was. A
// refusal with a code fails the job with it; a GET that finds no object under the key shows the
// key free, and the file goes up.
TEST_F(UploadTest, ARefusedLookIsToldByTheGetThatFollows) {
  auto up = start();
  struct Case {
    const char* key;
    const char* get_code;  // nullptr: the GET reaches the store, which holds nothing there
    const char* error;     // nullptr: uploaded
  };
  const Case cases[] = {
      {"look/denied.mov", "AccessDenied",
       "the keys don't give access to this bucket: check the account in Preferences › Cloud "
       "(AccessDenied, HTTP 403)"},
      {"look/free.mov", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(peer_->fault(403, 1, std::string("HEAD /media/") + c.key));
    if (c.get_code) {
      ASSERT_TRUE(peer_->answer(
          403, fmt::format("<Error><Code>{}</Code><Message>Denied</Message></Error>", c.get_code),
          1, std::string("GET /media/") + c.key));
    }
    ASSERT_TRUE(up.enqueue({job_for(make_file("look.mov", 100), c.key)}));
    ASSERT_TRUE(wait_until([&] {
      auto s = up.snapshot();
      return idle(up) || (s.jobs.size() == 1 && s.jobs[0].error);
    }));
    EXPECT_EQ(peer_->requests(std::string("GET /media/") + c.key), 1);
    if (c.error) {
      ASSERT_EQ(up.snapshot().jobs.size(), 1u);
      EXPECT_EQ(up.snapshot().jobs[0].error, c.error);
      EXPECT_FALSE(stored_xxh64(c.key));
    } else {
      EXPECT_TRUE(stored_xxh64(c.key));
    }
    up.cancel_all();
    ASSERT_TRUE(wait_until([&] { return idle(up); }));
  }
}

TEST_F(UploadTest, PauseHoldsTheQueueAndResumeGoesOn) {
  auto up = start();
  up.pause();
  int before = peer_->requests("paused/");
  ASSERT_TRUE(up.enqueue({job_for(make_file("p.mov", 100), "paused/p.mov")}));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(peer_->requests("paused/"), before);
  EXPECT_EQ(up.snapshot().jobs.size(), 1u);
  up.resume();
  ASSERT_TRUE(wait_until([&] { return idle(up); }));
  EXPECT_TRUE(stored_xxh64("paused/p.mov"));
}

TEST_F(UploadTest, ShutDownGivesUpTheRequestInFlightAndTheJobGoesOnAtTheNextStart) {
  // The provider holds the PUT for an hour and the request limit is longer still: shut_down
  // returns only because the worker gives the request up.
  Options slow = quick();
  slow.limits.timeout = 7200s;
  auto up = start(slow);
  ASSERT_TRUE(peer_->fault(0, 1, "PUT /media/shut/", "stall", 3'600'000));
  int before = peer_->requests("PUT /media/shut/");
  auto file = make_file("shut.mov", 1000);
  ASSERT_TRUE(up.enqueue({job_for(file, "shut/s.mov")}));
  ASSERT_TRUE(wait_until([&] { return peer_->requests("PUT /media/shut/") > before; }));
  up.shut_down();
  up.shut_down();  // a second call finds nothing to stop

  auto jobs = up.snapshot().jobs;
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_FALSE(jobs[0].error) << *jobs[0].error;
  EXPECT_FALSE(jobs[0].active);
  EXPECT_FALSE(in_flight(*up.inner(), jobs[0].id));
  EXPECT_EQ(parse(test::read_file(dir_ / "uploads.json")).value().size(), 1u);
  // The queue still takes jobs; nothing works them any more.
  ASSERT_TRUE(up.enqueue({job_for(make_file("later.mov", 10), "shut/later.mov")}));
  EXPECT_EQ(up.snapshot().jobs.size(), 2u);

  ASSERT_TRUE(peer_->fault(0, 0));
  auto next = start();
  next.resume();
  ASSERT_TRUE(wait_until([&] { return idle(next); }));
  EXPECT_TRUE(stored_xxh64("shut/s.mov"));
  EXPECT_TRUE(stored_xxh64("shut/later.mov"));
  next.shut_down();
}

TEST_F(UploadTest, CancelAbortsTheMultipartUpload) {
  auto up = start();
  // Slow parts, so that the cancel comes while the upload is open; and the request that would
  // complete it refused, so that it is still open however late the cancel comes.
  ASSERT_TRUE(peer_->fault(0, 100, "partNumber=", "stall", 300));
  ASSERT_TRUE(peer_->add_fault(503, 1000, "POST /media/cancel/c.mov?uploadId="));
  auto file = make_file("cancel.mov", 40 * MiB + 1, 4);
  ASSERT_TRUE(up.enqueue({job_for(file, "cancel/c.mov")}));
  ASSERT_TRUE(wait_until([&] {
    auto js = parse(test::read_file(dir_ / "uploads.json"));
    return js && !js->empty() && js->at(0).upload_id;
  }));
  up.cancel_all();
  ASSERT_TRUE(wait_until([&] { return up.snapshot().jobs.empty() && !busy(up); }));
  ASSERT_TRUE(wait_until([&] {
    auto list = client().send("GET", "", {{"uploads", ""}}, {}, {});
    return list && list->body.find("<Upload>") == std::string::npos;
  })) << "an unfinished upload was left at the provider";
  EXPECT_FALSE(client().head_object("cancel/c.mov").value().has_value());
}

// A cancelled multipart upload keeps its upload id in the queue's file until the provider has
// answered its abort: an abort refused leaves it recorded (as the job's end), and the next start
// asks again, which clears it.
TEST_F(UploadTest, AnUnansweredAbortKeepsTheUploadIdForTheNextStart) {
  std::optional<Uploader> up = start();
  const uint64_t batch = up->begin_batch();
  ASSERT_TRUE(peer_->fault(0, 100, "partNumber=", "stall", 300));
  ASSERT_TRUE(peer_->add_fault(503, 1000, "POST /media/unanswered/u.mov?uploadId="));
  ASSERT_TRUE(peer_->add_fault(503, 2, "DELETE /media/unanswered/u.mov?uploadId="));
  Job job = job_for(make_file("unanswered.mov", 40 * MiB + 1, 7), "unanswered/u.mov");
  job.batch = batch;
  ASSERT_TRUE(up->enqueue({job}));
  const auto ended = [&] {
    std::vector<Ended> e;
    auto queued = parse(test::read_file(dir_ / "uploads.json"), &e);
    return queued && queued->empty() && e.size() == 1 ? std::optional<Job>(e[0].job) : std::nullopt;
  };
  ASSERT_TRUE(wait_until([&] {
    auto js = parse(test::read_file(dir_ / "uploads.json"));
    return js && !js->empty() && js->at(0).upload_id;
  }));
  up->cancel_all();
  ASSERT_TRUE(wait_until([&] { return peer_->requests("DELETE /media/unanswered/") == 2; }));
  ASSERT_TRUE(wait_until([&] { return up->snapshot().jobs.empty() && !busy(*up); }));
  up->flush();
  ASSERT_TRUE(ended());
  EXPECT_TRUE(ended()->upload_id) << "the upload is open at the provider but recorded nowhere";
  up->shut_down();
  up.reset();

  up = start();
  ASSERT_TRUE(wait_until([&] {
    up->flush();
    const auto e = ended();
    return e && !e->upload_id;
  }));
  EXPECT_EQ(peer_->requests("DELETE /media/unanswered/"), 3);
  auto list = client().send("GET", "", {{"uploads", ""}}, {}, {});
  ASSERT_TRUE(list);
  EXPECT_EQ(list->body.find("unanswered/u.mov"), std::string::npos);
}

// A cancel of a single PUT in flight: while its body is still going out (a slow link) the
// transfer stops and the bucket gets nothing; once the body is out (the provider slow to answer)
// the provider's answer decides, and a confirmed upload is uploaded in every record (the queue's
// file, the batch's results, the finished list) and counted as a cancel that came too late.
// Until its lane settles it, the batch counts the file as uploading, so that its transfer log
// waits for the real end.
TEST_F(UploadTest, ACancelStopsASinglePutOrComesAfterTheFileWasSent) {
  struct Case {
    const char* what;
    const char* mode;
    int ms;
    uint64_t size;
    bool stored;
  } cases[] = {
      {"the body still going out", "hold", 10'000, 16 * MiB, false},
      {"the body sent, the answer awaited", "stall", 5'000, 100'000, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto up = start();
    const uint64_t batch = up.begin_batch();
    const std::string key = "put-cancel/" + std::to_string(++n) + ".mov";
    ASSERT_TRUE(peer_->fault(0, 1, "PUT /media/" + key, c.mode, c.ms));
    Job job = job_for(make_file(std::to_string(n) + ".mov", c.size, 20 + n), key);
    job.batch = batch;
    ASSERT_TRUE(up.enqueue({job}));
    ASSERT_TRUE(wait_until([&] { return peer_->requests("PUT /media/" + key) == 1; }));
    if (c.stored) {
      // The whole body is read: only the answer is awaited now.
      ASSERT_TRUE(wait_until([&] { return peer_->received("PUT /media/" + key) == 1; }));
    } else {
      // As far out as the held connection lets it.
      std::this_thread::sleep_for(300ms);
    }
    ASSERT_TRUE(busy(up));
    up.cancel_all();
    if (c.stored) expect_cancelling(up, batch, key);
    // Stopped by the cancel, or answered (after the hold, on a transfer that went on).
    ASSERT_TRUE(wait_until([&] { return !busy(up); }, 20s));
    up.flush();

    EXPECT_EQ(client().head_object(key).value().has_value(), c.stored);
    ASSERT_NO_FATAL_FAILURE(expect_cancel_ended(up, batch, c.stored));
    EXPECT_EQ(up.batch_progress(batch, "acct-1").waiting, 0u);
    // The next case starts on an empty file.
    up.forget_ended(batch, "acct-1");
    up.shut_down();
    peer_->fault(0, 0);
  }
}

// A cancel of a multipart upload of three parts: while the parts' bodies are going out (a slow
// link) they are stopped and the provider stores none; once they are out, their answers are
// awaited and the cancel is looked at once more before the completion, which is then never sent;
// either way the upload is aborted and nothing is in the bucket. Only a completion already sent
// when the cancel came, and confirmed, leaves the file uploaded (a cancel that came too late).
// Until the lane knows, no record says how the job ended.
TEST_F(UploadTest, ACancelledMultipartUploadIsAbortedUnlessItsCompletionWasSent) {
  enum Slowed { kParts, kCompletion };
  struct Case {
    const char* what;
    Slowed slowed;  // the requests held (parts: all three), and the cancel comes once they are
    const char* mode;
    int ms;
    bool stored;
    int parts_stored;
  } cases[] = {
      {"the parts' bodies going out", kParts, "hold", 10'000, false, 0},
      {"the parts sent, their answers awaited", kParts, "stall", 5'000, false, 3},
      {"the completion sent", kCompletion, "stall", 5'000, true, 3},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto up = start();
    const uint64_t batch = up.begin_batch();
    const std::string key = "mp-cancel/" + std::to_string(++n) + ".mov";
    const std::string parts = "PUT /media/" + key + "?partNumber=";
    const std::string completion = "POST /media/" + key + "?uploadId=";
    ASSERT_TRUE(peer_->fault(0, 10, c.slowed == kParts ? parts : completion, c.mode, c.ms));
    // 22 MB: parts of 8 MiB, 8 MiB and 5 MiB.
    Job job = job_for(make_file("mp" + std::to_string(n) + ".mov", 22'000'000, 40 + n), key);
    job.batch = batch;
    ASSERT_TRUE(up.enqueue({job}));
    ASSERT_TRUE(wait_until([&] {
      return c.slowed == kParts ? peer_->requests(parts) == 3 : peer_->requests(completion) == 1;
    }));
    if (std::string_view(c.mode) == "stall") {
      // Every held body is out: only the answers are awaited.
      ASSERT_TRUE(wait_until([&] {
        return c.slowed == kParts ? peer_->received(parts) == 3 : peer_->received(completion) == 1;
      }));
    }
    // The held bodies are as far out as the connections let them.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(busy(up));
    up.cancel_all();
    expect_cancelling(up, batch, key);
    ASSERT_TRUE(wait_until([&] { return !busy(up); }, 20s));
    up.flush();

    EXPECT_EQ(client().head_object(key).value().has_value(), c.stored);
    EXPECT_FALSE(open_upload_of(key)) << "an unfinished upload was left at the provider";
    EXPECT_EQ(peer_->confirmed(parts), c.parts_stored);
    EXPECT_EQ(peer_->requests(completion), c.stored ? 1 : 0)
        << "a completion is sent only before the cancel";
    ASSERT_NO_FATAL_FAILURE(expect_cancel_ended(up, batch, c.stored));
    auto queued = parse(test::read_file(dir_ / "uploads.json"));
    ASSERT_TRUE(queued);
    EXPECT_TRUE(queued->empty());
    EXPECT_TRUE(up.snapshot().jobs.empty());
    up.forget_ended(batch, "acct-1");
    up.shut_down();
    peer_->fault(0, 0);
  }
}

// The account removed while a multipart upload's parts are sent and their answers awaited stops
// it at once, the provider still holding the answers: no completion goes into the removed
// account's bucket, the upload is aborted as after a cancel, and the job reads failed with the
// removal, not uploaded.
TEST_F(UploadTest, AnAccountRemovedWhileThePartsAnswersAreAwaitedStopsTheUpload) {
  auto up = start();
  const std::string key = "mp-removed/r.mov";
  const std::string parts = "PUT /media/" + key + "?partNumber=";
  const std::string completion = "POST /media/" + key + "?uploadId=";
  // Answers held for longer than the test runs (the requests' own limits are a minute).
  ASSERT_TRUE(peer_->fault(0, 10, parts, "stall", 3'600'000));
  ASSERT_TRUE(up.enqueue({job_for(make_file("removed.mov", 22'000'000, 50), key)}));
  // Every part's body is out: only the answers are awaited.
  ASSERT_TRUE(wait_until([&] { return peer_->received(parts) == 3; }));
  ASSERT_TRUE(busy(up));
  up.set_accounts({});
  ASSERT_TRUE(wait_until([&] { return !busy(up); }, 30s));
  EXPECT_FALSE(client().head_object(key).value().has_value());
  EXPECT_FALSE(open_upload_of(key)) << "an unfinished upload was left at the provider";
  EXPECT_EQ(peer_->requests(completion), 0);
  const auto jobs = up.snapshot().jobs;
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].error, "the cloud account was removed");
  EXPECT_TRUE(up.snapshot().uploaded.empty());
  peer_->fault(0, 0);
}

// Once a multipart upload is completed, the queue's file forgets its upload id before anything
// else happens to the job (here its check stalls), not at the saver's next save: a restart must
// not take a completed upload for an unfinished one and abort it. The completion is slowed down
// so that the parts' own notes are written well before it.
TEST_F(UploadTest, ACompletedMultipartUploadLeavesNoUploadIdInTheQueueFile) {
  auto up = start();
  // The first HEAD looks at the key before the upload; the second, the check, is held.
  ASSERT_TRUE(peer_->fault(0, 1, "HEAD /media/completed/"));
  ASSERT_TRUE(peer_->add_fault(0, 1, "HEAD /media/completed/", "stall", 30'000));
  ASSERT_TRUE(peer_->add_fault(0, 1, "POST /media/completed/c.mov?uploadId=", "stall", 600));
  ASSERT_TRUE(
      up.enqueue({job_for(make_file("completed.mov", 16 * MiB + 1, 9), "completed/c.mov")}));
  const auto queued = [&] {
    auto js = parse(test::read_file(dir_ / "uploads.json"));
    return js && js->size() == 1 ? std::optional<Job>(js->at(0)) : std::nullopt;
  };
  ASSERT_TRUE(wait_until([&] {
    const auto j = queued();
    return j && j->upload_id;
  })) << "the opened upload is saved";
  ASSERT_TRUE(
      wait_until([&] { return peer_->confirmed("POST /media/completed/c.mov?uploadId=") == 1; }));
  // The check follows the answer to the completion at once: by then the file is written.
  ASSERT_TRUE(wait_until([&] { return peer_->requests("HEAD /media/completed/") == 2; }));
  const auto j = queued();
  ASSERT_TRUE(j);
  EXPECT_FALSE(j->upload_id) << "the completed upload is still in the queue's file";
  EXPECT_TRUE(j->parts.empty());
  EXPECT_TRUE(busy(up)) << "the job's check is still held";
}

TEST_F(UploadTest, CancelDuringAFailingTransferStillAbortsTheUpload) {
  auto up = start();
  // Every part is held a while and then answered 503, so the transfer ends with a transient
  // failure although the job was cancelled while its parts were under way.
  ASSERT_TRUE(peer_->fault(503, 100, "partNumber=", "stall", 1000));
  auto file = make_file("cancel-fail.mov", 40 * MiB + 1, 7);
  int before = peer_->requests("partNumber=");
  ASSERT_TRUE(up.enqueue({job_for(file, "cancel/f.mov")}));
  ASSERT_TRUE(wait_until([&] { return peer_->requests("partNumber=") - before >= 4; }));
  up.cancel_all();
  ASSERT_TRUE(wait_until([&] {
    auto list = client().send("GET", "", {{"uploads", ""}}, {}, {});
    return list && list->body.find("<Upload>") == std::string::npos;
  })) << "an unfinished upload was left at the provider";
}

TEST_F(UploadTest, ReplacedJobsMultipartUploadIsAborted) {
  // A job with an open upload, as a previous run left it, replaced by a newer job for the key.
  auto file = make_file("replaced.mov", 20 * MiB, 5);
  auto start_upload = client().send("POST", "replaced/r.mov", {{"uploads", ""}}, {}, {});
  ASSERT_TRUE(start_upload);
  Job old = job_for(file, "replaced/r.mov");
  old.id = 1;
  old.size += 1;  // another version of the file
  old.upload_id = s3::upload_id(start_upload->body).value();
  old.part_size = 8 * MiB;
  save(dir_ / "uploads.json", {old});
  auto up = start();
  ASSERT_TRUE(up.enqueue({job_for(file, "replaced/r.mov")}));
  ASSERT_TRUE(wait_until([&] { return idle(up); }));
  auto list = client().send("GET", "", {{"uploads", ""}}, {}, {});
  ASSERT_TRUE(list);
  EXPECT_EQ(list->body.find(*old.upload_id), std::string::npos) << list->body;
  EXPECT_TRUE(stored_xxh64("replaced/r.mov"));
}

TEST_F(UploadTest, ResumesFromStoredPartsAcrossPagesOfTheList) {
  // A previous run confirmed parts 1 to 3 of 5; the provider lists two parts per page.
  auto file = make_file("resume.mov", 36 * MiB, 6);
  Job job = job_for(file, "resume/r.mov");
  auto c = client();
  auto open = c.send("POST", job.key, {{"uploads", ""}}, {{"x-amz-meta-xxh64", *job.xxh64}}, {});
  ASSERT_TRUE(open);
  job.id = 1;
  job.upload_id = s3::upload_id(open->body).value();
  job.part_size = 8 * MiB;
  std::string bytes = test::read_file(file);
  for (uint32_t n = 1; n <= 3; ++n) {
    std::string part = bytes.substr((n - 1) * 8 * MiB, 8 * MiB);
    auto r = c.send("PUT", job.key,
                    {{"partNumber", std::to_string(n)}, {"uploadId", *job.upload_id}}, {}, part);
    ASSERT_TRUE(r);
    job.parts.emplace_back(n, r->headers["etag"]);
  }
  job.parts[1].second = "\"not-the-etag\"";  // part 2 goes again
  save(dir_ / "uploads.json", {job});
  ASSERT_TRUE(peer_->set_max_parts(2));
  int before = peer_->requests("partNumber=");
  auto up = start();
  up.resume();
  ASSERT_TRUE(wait_until([&] { return idle(up); }));
  ASSERT_TRUE(peer_->set_max_parts(1000));
  EXPECT_EQ(peer_->requests("partNumber=") - before, 3);  // parts 2, 4 and 5
  EXPECT_EQ(stored_xxh64(job.key), job.xxh64);
  auto head = c.head_object(job.key).value();
  ASSERT_TRUE(head);
  EXPECT_EQ(head->size, 36 * MiB);
}

TEST_F(UploadTest, OddKeyResumesOverTwoListPagesAndALateCompletionErrorIsNoSuccess) {
  // A key holding ' & < a control character and non-ASCII text; a previous run confirmed parts 1
  // and 2 of 4, and the provider lists one part per page.
  const std::string key = "odd/it's & <1>\x1f Z\xc3\xbcrich \xe6\x97\xa5.mov";
  auto file = make_file("odd.mov", 24 * MiB + 5, 8);
  Job job = job_for(file, key);
  auto c = client();
  auto open = c.send("POST", key, {{"uploads", ""}}, {{"x-amz-meta-xxh64", *job.xxh64}}, {});
  ASSERT_TRUE(open) << open.error().text();
  job.id = 1;
  job.upload_id = s3::upload_id(open->body).value();
  job.part_size = 8 * MiB;
  std::string bytes = test::read_file(file);
  for (uint32_t n = 1; n <= 2; ++n) {
    auto r = c.send("PUT", key, {{"partNumber", std::to_string(n)}, {"uploadId", *job.upload_id}},
                    {}, bytes.substr((n - 1) * 8 * MiB, 8 * MiB));
    ASSERT_TRUE(r) << r.error().text();
    job.parts.emplace_back(n, r->headers["etag"]);
  }
  save(dir_ / "uploads.json", {job});
  ASSERT_TRUE(peer_->set_max_parts(1));
  // The first completion is answered 200 with an <Error>, as S3 does when it fails late.
  ASSERT_TRUE(peer_->answer(200,
                            "<Error><Code>InternalError</Code><Message>We encountered an internal "
                            "error. Please try again.</Message></Error>",
                            1, "POST /media/odd/"));
  int parts_before = peer_->requests("partNumber=");
  int posts_before = peer_->requests("POST /media/odd/");
  auto up = start();
  up.resume();
  ASSERT_TRUE(wait_until([&] { return idle(up); })) << up.snapshot().jobs.at(0).error.value_or("");
  ASSERT_TRUE(peer_->set_max_parts(1000));
  EXPECT_EQ(peer_->requests("partNumber=") - parts_before, 2);  // parts 3 and 4
  EXPECT_EQ(peer_->requests("POST /media/odd/") - posts_before, 2);
  EXPECT_EQ(stored_xxh64(key), job.xxh64);
  auto head = c.head_object(key).value();
  ASSERT_TRUE(head);
  EXPECT_EQ(head->size, bytes.size());
}

// A completion answered 200 without a CompleteMultipartUploadResult (an empty body, or one that
// is no result) says nothing of the upload: the provider is asked whether it is still open, it is
// completed again, and after the last attempt aborted. Either way no upload is left open at the
// provider, and the job's end says which: uploaded with the object there, or failed saying the
// upload was aborted with nothing of the file in the bucket. A completion the provider carried
// out and answered with an empty 200 leaves no upload to list: the object in the bucket says the
// file is uploaded, with no second upload of it.
TEST_F(UploadTest, ACompletionAnsweredWithoutAResultLeavesNoUploadOpen) {
  struct Case {
    const char* what;
    int unanswered;    // completions answered 200 without a result
    const char* body;  // their body: empty, or this XML
    bool uploaded;
    bool carried_out = false;  // the first completion reached the store before its empty answer
  };
  const Case cases[] = {
      {"one empty answer", 1, "", true},
      {"one unreadable answer", 1, "<Nothing/>", true},
      {"every answer empty", 100, "", false},
      {"carried out, answered empty", 1, "", true, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string key = fmt::format("unclear/u{}.mov", n);
    const std::string completion = fmt::format("POST /media/{}?uploadId=", key);
    const std::string parts = fmt::format("PUT /media/{}?partNumber=", key);
    ASSERT_TRUE(c.carried_out ? peer_->fault(200, c.unanswered, completion, "pass")
                : *c.body     ? peer_->answer(200, c.body, c.unanswered, completion)
                              : peer_->fault(200, c.unanswered, completion));
    auto up = start();
    const uint64_t batch = up.begin_batch();
    Job job = job_for(make_file(fmt::format("unclear{}.mov", n), 16 * MiB + 3, 20 + n), key);
    job.batch = batch;
    ASSERT_TRUE(up.enqueue({job}));
    ASSERT_TRUE(wait_until([&] { return up.batch_results(batch).size() == 1 && !busy(up); }));
    EXPECT_TRUE(wait_until([&] { return !open_upload_of(key); }))
        << "an unfinished upload was left at the provider";
    const auto results = up.batch_results(batch);
    if (c.carried_out) {
      EXPECT_EQ(results[0].end, JobEnd::uploaded()) << results[0].end.text;
      EXPECT_EQ(stored_xxh64(key), job.xxh64);
      EXPECT_EQ(peer_->requests(completion), 1);
      EXPECT_EQ(peer_->requests(parts), 3) << "the file was uploaded a second time";
      EXPECT_EQ(peer_->requests(fmt::format("POST /media/{}?uploads", key)), 1);
    } else if (c.uploaded) {
      EXPECT_EQ(results[0].end, JobEnd::uploaded()) << results[0].end.text;
      EXPECT_EQ(stored_xxh64(key), job.xxh64);
      EXPECT_EQ(peer_->requests(completion), c.unanswered + 1);
    } else {
      EXPECT_EQ(results[0].end.kind, JobEnd::Kind::Failed);
      EXPECT_NE(results[0].end.text.find("the unfinished upload was aborted and nothing of the "
                                         "file is in the bucket"),
                std::string::npos)
          << results[0].end.text;
      EXPECT_FALSE(client().head_object(key).value().has_value());
      EXPECT_EQ(peer_->requests(completion), 3);
      const Snapshot snap = up.snapshot();
      ASSERT_EQ(snap.jobs.size(), 1u);
      EXPECT_FALSE(parse(test::read_file(dir_ / "uploads.json")).value().at(0).upload_id)
          << "the aborted upload is still recorded";
    }
    up.shut_down();
    ASSERT_TRUE(peer_->fault(0, 0));
    fs::remove(dir_ / "uploads.json");
    ++n;
  }
}

TEST_F(UploadTest, SmallFilesGoSeveralAtOnceThroughFaults) {
  auto up = start();
  uint64_t batch = up.begin_batch();
  std::vector<Job> jobs;
  for (int i = 0; i < 24; ++i) {
    auto f = make_file(fmt::format("par{:02}.jpg", i), 1000 + i, 100 + i);
    jobs.push_back(job_for(f, fmt::format("par/f{:02}.jpg", i), i % 2 == 0));
    jobs.back().batch = batch;
  }
  // One PUT answered 503, one whose connections drop halfway, and every PUT held a second, so
  // that the lanes fill up.
  ASSERT_TRUE(peer_->fault(503, 1, "PUT /media/par/f03.jpg"));
  ASSERT_TRUE(peer_->add_fault(0, 2, "PUT /media/par/f05.jpg", "drop"));
  ASSERT_TRUE(peer_->add_fault(0, 1000, "PUT /media/par/", "stall", 1000));
  peer_->peak(true);
  ASSERT_TRUE(up.enqueue(jobs));
  size_t most_active = 0;
  ASSERT_TRUE(wait_until([&] {
    auto s = up.snapshot();
    size_t active = 0;
    for (const auto& j : s.jobs) active += j.active ? 1 : 0;
    most_active = std::max(most_active, active);
    return s.jobs.empty();
  })) << up.snapshot().jobs.size();
  EXPECT_EQ(most_active, kLanes);
  EXPECT_EQ(peer_->peak(), static_cast<int>(kLanes));
  EXPECT_FALSE(up.snapshot().outage);

  auto results = up.batch_results(batch);
  ASSERT_EQ(results.size(), jobs.size());
  for (const auto& r : results) EXPECT_EQ(r.end, JobEnd::uploaded()) << r.key << r.end.text;
  for (const auto& j : jobs) {
    std::string bytes = test::read_file(j.path);
    EXPECT_EQ(stored_xxh64(j.key), hex64(XXH64(bytes.data(), bytes.size(), 0))) << j.key;
    EXPECT_EQ(peer_->confirmed("PUT /media/" + j.key), 1) << j.key;
  }
  EXPECT_GE(peer_->requests("PUT /media/par/f03.jpg"), 2);
  EXPECT_GE(peer_->requests("PUT /media/par/f05.jpg"), 3);
  up.flush();
  expect_only_ended(jobs.size());
}

TEST_F(UploadTest, PauseWithSeveralInFlightLetsThemEndAndTakesNoMore) {
  auto up = start();
  std::vector<Job> jobs;
  for (int i = 0; i < 20; ++i) {
    jobs.push_back(job_for(make_file(fmt::format("pp{:02}.jpg", i), 500, 200 + i),
                           fmt::format("pp/f{:02}.jpg", i)));
  }
  ASSERT_TRUE(peer_->fault(0, 1000, "PUT /media/pp/", "stall", 1500));
  ASSERT_TRUE(up.enqueue(jobs));
  auto active = [&] {
    size_t n = 0;
    for (const auto& j : up.snapshot().jobs) n += j.active ? 1 : 0;
    return n;
  };
  // Every lane has its PUT under way (held by the server) when the queue is paused.
  ASSERT_TRUE(wait_until([&] { return peer_->requests("PUT /media/pp/") >= int(kLanes); }));
  up.pause();
  // The PUTs under way end and count as uploaded (a single request is not interrupted); no lane
  // takes another job.
  ASSERT_TRUE(wait_until([&] { return active() == 0; }));
  int puts = peer_->requests("PUT /media/pp/");
  EXPECT_GE(puts, static_cast<int>(kLanes));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(peer_->requests("PUT /media/pp/"), puts);
  EXPECT_EQ(up.snapshot().jobs.size(), jobs.size() - static_cast<size_t>(puts));
  up.resume();
  ASSERT_TRUE(wait_until([&] { return idle(up); }));
  for (const auto& j : jobs) EXPECT_EQ(stored_xxh64(j.key), j.xxh64) << j.key;
}

TEST_F(UploadTest, KilledMidQueueNeitherRepeatsNorClaimsUploads) {
  // Small files, several in flight, every PUT held a while: the child is killed with some jobs
  // done, some in flight and some waiting. The PUTs of the last ten files are held for longer
  // than the test runs, so that however late the kill comes, they are still in flight or waiting.
  std::vector<Job> jobs;
  for (int i = 0; i < 40; ++i) {
    Job j = job_for(make_file(fmt::format("kq{:02}.jpg", i), 800 + i, 300 + i),
                    fmt::format("kq/f{:02}.jpg", i), i % 3 != 0);
    j.id = static_cast<uint64_t>(i + 1);
    jobs.push_back(std::move(j));
  }
  save(dir_ / "uploads.json", jobs);
  ASSERT_TRUE(peer_->fault(0, 1000, "PUT /media/kq/f3", "stall", 3'600'000));
  ASSERT_TRUE(peer_->add_fault(0, 1000, "PUT /media/kq/", "stall", 250));
  std::string error;
  auto child = start_child(&error);
  ASSERT_TRUE(child) << error;
  // The kill comes once the store holds a dozen objects and the child's file shows at least one
  // of them done: a finished job reaches the file some time after the store's answer (the saver
  // waits a moment to write several changes at once), so the count at the store alone may run
  // ahead of anything the child saved.
  ASSERT_TRUE(wait_until([&] {
    if (peer_->confirmed("PUT /media/kq/") < 12) return false;
    auto saved = parse(test::read_file(dir_ / "uploads.json"));
    return saved && saved->size() < jobs.size();
  }));
  child->kill(SIGKILL);
  child->wait();
  ASSERT_TRUE(peer_->fault(0, 0));

  // Nothing left the file that the store does not hold, checksum and all.
  auto left = parse(test::read_file(dir_ / "uploads.json")).value();
  ASSERT_LT(left.size(), jobs.size());
  ASSERT_GT(left.size(), 0u);
  std::set<std::string> queued;
  for (const auto& j : left) queued.insert(j.key);
  for (const auto& j : jobs) {
    if (queued.contains(j.key)) continue;
    std::string bytes = test::read_file(j.path);
    EXPECT_EQ(stored_xxh64(j.key), hex64(XXH64(bytes.data(), bytes.size(), 0))) << j.key;
  }

  auto up = start();
  up.resume();
  ASSERT_TRUE(wait_until([&] { return idle(up); })) << up.snapshot().jobs.size();
  for (const auto& j : jobs) {
    std::string bytes = test::read_file(j.path);
    EXPECT_EQ(stored_xxh64(j.key), hex64(XXH64(bytes.data(), bytes.size(), 0))) << j.key;
    // What the store took once is never sent again, found by its checksum after the restart.
    EXPECT_EQ(peer_->confirmed("PUT /media/" + j.key), 1) << j.key;
  }
}

TEST_F(UploadTest, KilledMidUploadResumes) {
  auto file = make_file("killed.mov", 48 * MiB, 7);  // 6 parts of 8 MiB
  save(dir_ / "uploads.json", {[&] {
         Job j = job_for(file, "killed/k.mov");
         j.id = 1;
         return j;
       }()});
  // Every part is held a while, and the last one past the test's end, so that the child cannot
  // finish the upload before it is killed, however late the kill comes.
  ASSERT_TRUE(peer_->fault(0, 1000, "partNumber=6&", "stall", 3'600'000));
  ASSERT_TRUE(peer_->add_fault(0, 1000, "partNumber=", "stall", 400));
  int before = peer_->requests("partNumber=");
  std::string error;
  auto child = start_child(&error);
  ASSERT_TRUE(child) << error;
  ASSERT_TRUE(wait_until([&] {
    auto js = parse(test::read_file(dir_ / "uploads.json"));
    return js && !js->empty() && js->at(0).parts.size() >= 2;
  }));
  child->kill(SIGKILL);
  child->wait();
  auto stored = parse(test::read_file(dir_ / "uploads.json")).value().at(0);
  ASSERT_TRUE(stored.upload_id);
  size_t confirmed = stored.parts.size();
  ASSERT_LT(confirmed, 6u);
  ASSERT_TRUE(peer_->fault(0, 0));

  int at_restart = peer_->requests("partNumber=");
  auto up = start();
  EXPECT_TRUE(up.snapshot().jobs.at(0).held);
  up.resume();
  ASSERT_TRUE(wait_until([&] { return idle(up); }));
  EXPECT_EQ(peer_->requests("partNumber=") - at_restart, static_cast<int>(6 - confirmed));
  EXPECT_GT(at_restart - before, 0);
  EXPECT_EQ(stored_xxh64("killed/k.mov"), stored.xxh64);
}

// A Retry after a failed check looks at the key as any upload does, and an object of the same
// size and checksum metadata whose ETag is not the file's bytes is no file already there: the
// file goes up under the next free key, and the object of other bytes stays. Queued again, the
// file is found where it went by its ETag (one PUT: its MD5; multipart: its parts' MD5s).
TEST_F(UploadTest, ARetryAfterAFailedCheckIsNeverAlreadyThereOverOtherBytes) {
  struct Case {
    const char* key;
    const char* moved_to;
    uint64_t size;
    const char* confirmed;  // the request that stores the object
  };
  const Case cases[] = {
      {"retried/one.mov", "retried/one_1.mov", 1000, "PUT /media/retried/one.mov"},
      {"retried/parts.mov", "retried/parts_1.mov", 16 * MiB + 1,
       "POST /media/retried/parts.mov?uploadId="}};
  auto up = start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(peer_->fault(0, 1, std::string("HEAD /media/") + c.key));
    ASSERT_TRUE(peer_->add_fault(0, 1, std::string("HEAD /media/") + c.key, "stall", 8'000));
    const fs::path file = make_file(fmt::format("retried{}.src", c.size), c.size, 9);
    Job job = job_for(file, c.key);
    job.batch = up.begin_batch();
    ASSERT_TRUE(up.enqueue({job}));
    ASSERT_TRUE(wait_until([&] { return peer_->confirmed(c.confirmed) == 1; }));
    std::string other = test::read_file(file);
    other[0] = other[0] == 'x' ? 'y' : 'x';
    ASSERT_TRUE(peer_->replace_bytes(c.key, other));
    ASSERT_TRUE(peer_->fault(0, 0));
    ASSERT_TRUE(wait_until([&] {
      const auto jobs = up.snapshot().jobs;
      return jobs.size() == 1 && jobs[0].error;
    }));

    up.retry_failed();
    ASSERT_TRUE(wait_until([&] { return idle(up); }));
    auto results = up.batch_results(job.batch);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].end, JobEnd::uploaded()) << results[0].end.text;
    EXPECT_EQ(results[0].stored_as, c.moved_to);
    // The other bytes stay under the key (its ETag still theirs), and the file is where it went.
    EXPECT_EQ(client().head_object(c.key).value().value().etag, md5_hex(other)) << "replaced";
    EXPECT_EQ(stored_xxh64(c.moved_to), job.xxh64);

    const int writes = peer_->requests(std::string("PUT /media/") + c.moved_to) +
                       peer_->requests(std::string("POST /media/") + c.moved_to);
    job.batch = up.begin_batch();
    ASSERT_TRUE(up.enqueue({job}));
    ASSERT_TRUE(wait_until([&] { return idle(up); }));
    results = up.batch_results(job.batch);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].end, JobEnd::already_there()) << results[0].end.text;
    EXPECT_EQ(results[0].stored_as, c.moved_to);
    EXPECT_EQ(peer_->requests(std::string("PUT /media/") + c.moved_to) +
                  peer_->requests(std::string("POST /media/") + c.moved_to),
              writes);
  }
}

// A cancel of a multipart upload whose abort the provider has not answered when the process is
// killed: the queue's file already records the file as cancelled, with its upload id, so the next
// start offers nothing to resume, sends the abort again and ends it cancelled.
TEST_F(UploadTest, ACancelWhoseAbortIsUnansweredAtACrashIsAbortedAtTheNextStart) {
  const std::string key = "crash/cancelled.mov";
  Job job = job_for(make_file("crash.mov", 40 * MiB + 1, 12), key);
  job.id = 1;
  job.batch = 1;
  save(dir_ / "uploads.json", {job});
  ASSERT_TRUE(peer_->fault(0, 100, "partNumber=", "stall", 300));
  ASSERT_TRUE(peer_->add_fault(0, 1, "DELETE /media/crash/", "stall", 3'600'000));
  std::string error;
  auto child = start_child(&error, true);
  ASSERT_TRUE(child) << error;
  ASSERT_TRUE(wait_until([&] { return peer_->requests("DELETE /media/crash/") == 1; }));
  child->kill(SIGKILL);
  child->wait();
  ASSERT_TRUE(peer_->fault(0, 0));
  ASSERT_TRUE(open_upload_of(key));
  std::vector<Ended> ended;
  auto queued = parse(test::read_file(dir_ / "uploads.json"), &ended);
  ASSERT_TRUE(queued);
  EXPECT_TRUE(queued->empty()) << "the cancelled file is kept as queued";
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].end, JobEnd::cancelled());
  EXPECT_TRUE(ended[0].job.upload_id);

  auto up = start();
  EXPECT_TRUE(up.snapshot().jobs.empty()) << "the cancelled file is offered to Resume";
  ASSERT_TRUE(wait_until([&] { return !open_upload_of(key); }));
  EXPECT_EQ(peer_->requests("DELETE /media/crash/"), 2);
  const auto results = up.batch_results(1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].end, JobEnd::cancelled());
  up.resume();
  EXPECT_TRUE(up.snapshot().jobs.empty());
  EXPECT_FALSE(client().head_object(key).value().has_value());
}

// A cancel of the upload in flight (Cancel all, or the cancel of its row) is recorded before it
// returns, not when its lane has the provider's answer: the process killed right after the
// cancel, its parts and its abort still held by the provider, the next start loads the job as
// cancelled, offers nothing to Resume, aborts the unfinished upload and uploads nothing of it.
TEST_F(UploadTest, ACancelOfTheUploadInFlightKilledRightAfterStaysCancelled) {
  for (const char* how : {"all", "one"}) {
    SCOPED_TRACE(how);
    const std::string key = fmt::format("killed-cancel/{}.mov", how);
    Job job = job_for(make_file(fmt::format("kc-{}.mov", how), 40 * MiB + 1, 13), key);
    job.id = 1;
    job.batch = 1;
    save(dir_ / "uploads.json", {job});
    ASSERT_TRUE(peer_->fault(0, 1000, "partNumber=", "stall", 30'000));
    ASSERT_TRUE(peer_->add_fault(0, 100, "DELETE /media/killed-cancel/", "stall", 3'600'000));
    std::string error;
    auto child = start_child(&error, true, false, how);
    ASSERT_TRUE(child) << error;
    ASSERT_EQ(child->read_line(60s), "cancelled");
    child->kill(SIGKILL);
    child->wait();
    ASSERT_TRUE(peer_->fault(0, 0));

    const int parts_before = peer_->requests("partNumber=");
    auto up = start();
    EXPECT_TRUE(up.snapshot().jobs.empty()) << "the cancelled file is offered to Resume";
    const auto results = up.batch_results(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].end, JobEnd::cancelled());
    ASSERT_TRUE(wait_until([&] { return !open_upload_of(key); }));
    up.resume();
    up.flush();
    EXPECT_TRUE(up.snapshot().jobs.empty());
    EXPECT_EQ(peer_->requests("partNumber=") - parts_before, 0);
    EXPECT_FALSE(client().head_object(key).value().has_value());
    EXPECT_FALSE(fs::exists(dir_ / "uploads.cancels"));
    up.shut_down();
    fs::remove(dir_ / "uploads.json");
  }
}

// Stop backup (Cancel all) of the upload in flight, its parts held by the provider, and the power
// cut right after the cancel record's flush reached the queue's disk (or, if no flush comes,
// within seconds anyway): the disk keeps the record, so the next start loads the job as cancelled,
// offers nothing to Resume and uploads nothing of it.
TEST_F(UploadTest, ACancelOfTheUploadInFlightSurvivesAPowerCutRightAfterIt) {
  test::PowerCutDisk disk;
  KORVEL_REQUIRE_MOUNT(disk);
  const fs::path queue = disk.path() / "queue" / "uploads.json";
  const std::string key = "power-cut/p.mov";
  const std::string parts = "PUT /media/" + key + "?partNumber=";
  Job job = job_for(make_file("pc.mov", 40 * MiB + 1, 17), key);
  job.batch = 1;
  ASSERT_TRUE(peer_->fault(0, 1000, parts, "stall", 3'600'000));
  const std::string secret = peer_->options().secret;
  const Lookup lookup = [secret](const std::string&) -> Result<std::string> { return secret; };
  // Requests that wait for the held parts for as long as the test runs.
  Options o = quick();
  o.limits.timeout = 600s;
  o.limits.stall = 600s;
  {
    auto up = Uploader::start_with(queue, {account()}, lookup, o);
    ASSERT_TRUE(up.enqueue({job}));
    ASSERT_TRUE(wait_until([&] { return !up.unfinished("acct-1").empty(); }));
    // The four parts in flight are out: only their answers are awaited, which no cancel stops.
    ASSERT_TRUE(wait_until([&] { return peer_->received(parts) == 4; }));
    // The queued job and its open upload are on the disk whatever the queue flushed itself.
    disk.sync();
    disk.cut_after_flush(2);  // the record and its folder
    up.cancel_all();
    if (!wait_until([&] { return disk.status().find("cut yes") != std::string::npos; }, 30s)) {
      disk.cut();
    }
    up.shut_down();
  }
  disk.reset();
  ASSERT_TRUE(peer_->fault(0, 0));

  const int parts_before = peer_->requests(parts);
  auto up = Uploader::start_with(queue, {account()}, lookup, quick());
  EXPECT_TRUE(up.snapshot().jobs.empty()) << "the cancelled file is offered to Resume";
  const auto results = up.batch_results(1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].end, JobEnd::cancelled());
  up.resume();
  EXPECT_TRUE(wait_until([&] { return !open_upload_of(key); }));
  up.flush();
  EXPECT_TRUE(up.snapshot().jobs.empty());
  EXPECT_EQ(peer_->requests(parts) - parts_before, 0);
  EXPECT_FALSE(client().head_object(key).value().has_value());
  up.shut_down();
}

// An unfinished upload is resumed from the parts its provider lists, whether the list is rooted
// as AWS roots it or at <ListPartsResponse> as other S3-compatible servers answer. A list that
// can't be read is said as such in the log and the upload starts afresh, its old one aborted,
// rather than asking for the same answer again and again.
TEST_F(UploadTest, APartListAsOtherProvidersRootItResumesAndAnUnreadableOneStartsAfresh) {
  struct Case {
    const char* key;
    const char* root;  // of the part list; nothing: the answer is no part list
    int parts;         // parts sent
    int opened;        // uploads opened
  };
  const Case cases[] = {
      {"rooted/aws.mov", "ListPartsResult", 1, 0},
      {"rooted/other.mov", "ListPartsResponse", 1, 0},
      {"rooted/unreadable.mov", nullptr, 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto file = make_file(fmt::format("{}.src", c.key + 7), 24 * MiB, 13);
    Job job = job_for(file, c.key);
    auto cl = client();
    auto open = cl.send("POST", job.key, {{"uploads", ""}}, {{"x-amz-meta-xxh64", *job.xxh64}}, {});
    ASSERT_TRUE(open);
    job.id = 1;
    job.upload_id = s3::upload_id(open->body).value();
    job.part_size = 8 * MiB;
    const std::string bytes = test::read_file(file);
    for (uint32_t n = 1; n <= 2; ++n) {
      auto r =
          cl.send("PUT", job.key, {{"partNumber", std::to_string(n)}, {"uploadId", *job.upload_id}},
                  {}, bytes.substr((n - 1) * 8 * MiB, 8 * MiB));
      ASSERT_TRUE(r);
      job.parts.emplace_back(n, r->headers["etag"]);
    }
    save(dir_ / "uploads.json", {job});
    if (c.root) {
      ASSERT_TRUE(peer_->set_parts_root(c.root));
    } else {
      ASSERT_TRUE(peer_->answer(200, "<html><body>Sign in first</body></html>", 1,
                                fmt::format("GET /media/{}?uploadId=", c.key)));
    }
    const std::string part_of = fmt::format("PUT /media/{}?partNumber=", c.key);
    const std::string opening = fmt::format("POST /media/{}?uploads", c.key);
    const int parts = peer_->requests(part_of);
    test::LogCapture log;
    {
      auto up = start();
      up.resume();
      ASSERT_TRUE(wait_until([&] { return idle(up); }))
          << up.snapshot().jobs.at(0).error.value_or("");
      up.shut_down();
    }
    ASSERT_TRUE(peer_->set_parts_root("ListPartsResult"));
    ASSERT_TRUE(peer_->fault(0, 0));
    EXPECT_EQ(peer_->requests(part_of) - parts, c.parts);
    EXPECT_EQ(peer_->requests(opening) - 1, c.opened);
    EXPECT_EQ(stored_xxh64(job.key), job.xxh64);
    EXPECT_FALSE(open_upload_of(c.key)) << "an unfinished upload was left at the provider";
    const bool said = log.text().find(fmt::format(
                          "The provider's answer to the list of stored parts of {} couldn't be "
                          "read: its root element is <html>, not a list of parts",
                          c.key)) != std::string::npos;
    EXPECT_EQ(said, !c.root) << log.text();
  }
}

// The log names the key a file went up as, and an abort the provider answers 404 (the upload was
// gone already) is no abort.
TEST_F(UploadTest, TheLogSaysWhatTheProviderDid) {
  ASSERT_TRUE(client().send("PUT", "logged/DUP00001.MOV", {}, {}, "theirs"));
  Job job = job_for(dir_.write("logged/DUP00001.MOV", "ours!!"), "logged/DUP00001.MOV");
  // A cancelled upload whose abort was never answered, and which the provider no longer has.
  Job gone = job_for(make_file("gone.mov", 100, 3), "logged/gone.mov");
  gone.id = 7;
  gone.batch = 3;
  auto open = client().send("POST", gone.key, {{"uploads", ""}}, {}, {});
  ASSERT_TRUE(open);
  gone.upload_id = s3::upload_id(open->body).value();
  ASSERT_TRUE(client().send("DELETE", gone.key, {{"uploadId", *gone.upload_id}}, {}, {}));
  write_text(dir_ / "uploads.json", with_ended("[]", {{gone, JobEnd::cancelled()}}));
  test::LogCapture log;
  auto up = start();
  ASSERT_TRUE(up.enqueue({job}));
  ASSERT_TRUE(wait_until([&] {
    up.flush();
    std::vector<Ended> ended;
    auto queued = parse(test::read_file(dir_ / "uploads.json"), &ended);
    return queued && queued->empty() && ended.size() == 1 && !ended[0].job.upload_id;
  }));
  // The same file again under the key it went up as: found there, and not said as uploaded.
  ASSERT_TRUE(up.enqueue({job_for(dir_ / "logged/DUP00001.MOV", "logged/DUP00001_1.MOV")}));
  ASSERT_TRUE(wait_until([&] { return idle(up); }));
  const std::string text = log.text();
  EXPECT_NE(text.find("logged/DUP00001_1.MOV is already in the bucket with the same bytes: not "
                      "uploaded again"),
            std::string::npos)
      << text;
  const auto first = text.find("uploaded logged/DUP00001_1.MOV");
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find("uploaded logged/DUP00001_1.MOV", first + 1), std::string::npos) << text;
  EXPECT_EQ(text.find("uploaded logged/DUP00001.MOV"), std::string::npos) << text;
  EXPECT_NE(text.find("no unfinished upload of logged/gone.mov left to abort"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("aborted the unfinished upload of logged/gone.mov"), std::string::npos)
      << text;
}

// A provider that keeps refusing a write as taken while the look at the key finds it free: the
// upload fails after eight refusals in a row, saying so, instead of asking forever.
TEST_F(UploadTest, EightRefusalsInARowFailTheUpload) {
  ASSERT_TRUE(peer_->fault(412, 1000, "PUT /media/refusals/r.mov"));
  auto up = start();
  ASSERT_TRUE(up.enqueue({job_for(make_file("refusals.mov", 500, 4), "refusals/r.mov")}));
  std::optional<std::string> error;
  ASSERT_TRUE(wait_until([&] {
    for (const auto& j : up.snapshot().jobs) error = j.error;
    return error.has_value();
  }));
  EXPECT_EQ(*error, "the provider kept refusing to write refusals/r.mov as taken: HTTP 412");
  EXPECT_EQ(peer_->requests("PUT /media/refusals/r.mov"), 8);
}

// The queue's readers (the panel's tick, the transfer window's watch) look again only when the
// queue's change mark moved: a lane that settles a job marks it, so that the provider's first
// refusal shows at once rather than after the wait that follows it.
TEST_F(UploadTest, ALaneThatSettlesAJobMovesTheChangeMark) {
  Options o = quick();
  o.outage_wait = 10min;
  auto up = start(o);
  ASSERT_TRUE(peer_->fault(503, 1, "PUT /media/mark/", "stall", 3'000));
  ASSERT_TRUE(up.enqueue({job_for(make_file("mark.mov", 500, 5), "mark/m.mov")}));
  ASSERT_TRUE(wait_until([&] { return busy(up); }));
  const uint64_t in_flight = up.generation().changes;
  ASSERT_TRUE(wait_until([&] { return up.snapshot().outage.has_value(); }));
  ASSERT_TRUE(wait_until([&] { return !busy(up); }));
  EXPECT_GT(up.generation().changes, in_flight);
}

// Where the bucket's ETags are no MD5 (an encrypted bucket), an object of the same size and
// checksum metadata can't be shown to hold the file's bytes: the file is not taken for already
// there but goes up under the next free key, and a job that keeps existing objects fails saying
// why.
TEST_F(UploadTest, AnObjectWhoseETagCantBeComparedIsNotAlreadyThere) {
  ASSERT_TRUE(peer_->opaque_etags(true));
  auto up = start();
  const fs::path file = make_file("opaque.mov", 700, 21);
  Job job = job_for(file, "opaque/o.mov");
  job.batch = up.begin_batch();
  ASSERT_TRUE(up.enqueue({job}));
  ASSERT_TRUE(wait_until([&] { return idle(up); }));
  ASSERT_EQ(up.batch_results(job.batch).at(0).end, JobEnd::uploaded());

  job.batch = up.begin_batch();
  Job kept = job_for(file, "opaque/kept.mov");
  ASSERT_TRUE(client().send("PUT", kept.key, {{"x-amz-meta-xxh64", *kept.xxh64}}, {},
                            test::read_file(file)));
  kept.keep_existing = true;
  kept.batch = job.batch;
  ASSERT_TRUE(up.enqueue({job, kept}));
  ASSERT_TRUE(wait_until([&] {
    const auto jobs = up.snapshot().jobs;
    return jobs.size() == 1 && jobs[0].error;
  }));
  EXPECT_EQ(up.snapshot().jobs.at(0).error,
            "a file of the same size and checksum is already in the bucket under this name, but "
            "its ETag (kms-" +
                md5_hex(test::read_file(file)) + ") can't show that it holds the same bytes");
  const auto results = up.batch_results(job.batch);
  const auto mine = std::ranges::find(results, job.key, &JobResult::key);
  ASSERT_NE(mine, results.end());
  EXPECT_EQ(mine->end, JobEnd::uploaded());
  EXPECT_EQ(mine->stored_as, "opaque/o_1.mov");
}

namespace {

// The threads of this process named as the upload queue's workers and saver.
size_t upload_threads() {
  size_t n = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    const std::string name = test::read_file(task.path() / "comm");
    n += name.starts_with("cloud-upload") || name.starts_with("cloud-save") ? 1 : 0;
  }
  return n;
}

}  // namespace

// A queue whose handles all go without shut_down stops as shut_down stops it: the request in
// flight is given up, the threads are joined before the last handle's end returns and what was
// pending is saved, so that the queue's folder can be removed at once and nothing writes into it
// afterwards. A handle that goes while another is held stops nothing.
TEST_F(UploadTest, TheLastHandleToGoStopsTheWorkersAndSavesWhatIsPending) {
  const fs::path folder = dir_ / "queue";
  fs::create_directories(folder);
  Options slow = quick();
  slow.limits.timeout = 7200s;  // only the stop ends the stalled request
  ASSERT_TRUE(peer_->fault(0, 1, "PUT /media/dropped/", "stall", 3'600'000));
  const int before = peer_->requests("PUT /media/dropped/");
  ASSERT_EQ(upload_threads(), 0u);
  {
    std::string secret = peer_->options().secret;
    std::optional<Uploader> first = Uploader::start_with(
        folder / "uploads.json", {account()},
        [secret](const std::string&) -> Result<std::string> { return secret; }, slow);
    Uploader second = *first;
    // No checksum given: the lane computes it before the request, a change left to the saver.
    ASSERT_TRUE(second.enqueue({job_for(make_file("dropped.mov", 1000), "dropped/d.mov", false)}));
    ASSERT_TRUE(wait_until([&] { return peer_->requests("PUT /media/dropped/") > before; }));
    first.reset();
    EXPECT_EQ(upload_threads(), kLanes + 1) << "the other handle still holds the queue";
  }
  EXPECT_EQ(upload_threads(), 0u);
  auto queued = parse(test::read_file(folder / "uploads.json"));
  ASSERT_TRUE(queued) << queued.error().text();
  ASSERT_EQ(queued->size(), 1u) << "the job given up stays queued for the next start";
  EXPECT_EQ(queued->at(0).key, "dropped/d.mov");
  EXPECT_TRUE(queued->at(0).xxh64) << "the checksum computed before the request was saved";
  fs::remove_all(folder);  // the throwing form: nothing may write into the folder meanwhile
  EXPECT_FALSE(fs::exists(folder));
}

// Cancel all returns before the saver has written the cancel's ends to uploads.json. The child is
// killed right after cancel_all returned, its saver held before it took the cancelled jobs, so
// uploads.json still queues every job: the cancel record beside it makes the next start load them
// as cancelled (none offered to Resume, each in its batch's results), send the abort of the
// multipart upload one of them had open, and fold the record into uploads.json.
TEST_F(UploadTest, FilesCancelledJustBeforeACrashAreNotOfferedAgain) {
  const std::string open_key = "cancel-crash/open.mov";
  auto opened = client().send("POST", open_key, {{"uploads", ""}}, {}, {});
  ASSERT_TRUE(opened);
  const size_t from = opened->body.find("<UploadId>") + 10;
  const std::string upload_id = opened->body.substr(from, opened->body.find("</UploadId>") - from);
  ASSERT_FALSE(upload_id.empty()) << opened->body;
  std::vector<Job> jobs;
  Job open = job_for(make_file("open.mov", 16 * MiB + 1, 3), open_key);
  open.upload_id = upload_id;
  open.part_size = 8 * MiB;
  jobs.push_back(std::move(open));
  for (int i = 0; i < 12; ++i) {
    jobs.push_back(job_for(make_file(fmt::format("cc{:02}.jpg", i), 300 + i, 40 + i),
                           fmt::format("cancel-crash/f{:02}.jpg", i)));
  }
  for (size_t i = 0; i < jobs.size(); ++i) {
    jobs[i].id = i + 1;
    jobs[i].batch = i % 4 == 3 ? 0 : 5;  // some of no batch, which leave no end behind
  }
  save(dir_ / "uploads.json", jobs);
  ASSERT_TRUE(open_upload_of(open_key));

  std::string error;
  auto child = start_child(&error, false, true);
  ASSERT_TRUE(child) << error;
  ASSERT_EQ(child->read_line(60s), "cancelled");
  child->kill(SIGKILL);
  child->wait();
  // The crash came before the cancel's ends reached the file.
  ASSERT_EQ(parse(test::read_file(dir_ / "uploads.json")).value().size(), jobs.size());

  const int parts_before = peer_->requests("partNumber=");
  auto up = start();
  EXPECT_TRUE(up.snapshot().jobs.empty()) << "cancelled files are offered to Resume";
  const auto results = up.batch_results(5);
  EXPECT_EQ(results.size(), 10u);
  for (const auto& r : results) EXPECT_EQ(r.end, JobEnd::cancelled()) << r.key;
  ASSERT_TRUE(wait_until([&] { return !open_upload_of(open_key); }));
  // Folded: uploads.json holds the ends, and the record is gone.
  std::vector<Ended> ended;
  EXPECT_TRUE(parse(test::read_file(dir_ / "uploads.json"), &ended).value().empty());
  EXPECT_FALSE(fs::exists(dir_ / "uploads.cancels"));
  up.resume();
  // A file queued now is numbered after the cancelled ones and goes up; they do not.
  Job next = job_for(make_file("after.jpg", 200, 99), "cancel-crash/after.jpg");
  ASSERT_TRUE(up.enqueue({next}));
  ASSERT_TRUE(wait_until([&] { return idle(up); }));
  EXPECT_TRUE(stored_xxh64("cancel-crash/after.jpg"));
  EXPECT_EQ(peer_->requests("PUT /media/cancel-crash/f"), 0);
  EXPECT_EQ(peer_->requests("partNumber=") - parts_before, 0);
}
