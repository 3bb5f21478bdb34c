// The Uploader: the one upload queue of the process, shared between the UI thread (and the ingest
// controller) and the "cloud-upload" worker thread.
//
// `Uploader` is a cheap handle on one `Inner`, which the worker thread also holds for the rest of
// the process. Locks of `Inner`, in the one order in which they may nest: `jobs_mu` first; while
// holding it an operation may take `accounts_mu`, `uploaded_mu`, `paused_mu`, `outage_mu`,
// `results_mu` or `cancelled_mu`; holding `jobs_mu` and `uploaded_mu` it may take `paused_mu`, and
// holding those three, `outage_mu` (snapshot). Nothing takes `jobs_mu` while holding another of
// these locks, except a part thread of a multipart upload, which holds its own shared-job lock
// (taken before `jobs_mu`) while it checkpoints. `secrets_mu` is never held with another lock and
// `lookup` runs with no lock held. `wake` is used with `jobs_mu` only and notified (all) after the
// lock is released. `sent` and `current` are written by the worker only and read for display.
// Every operation may be called from any thread and blocks only for its locks and, where it saves,
// for writing uploads.json.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/cloud/account.hpp"
#include "engine/cloud/s3.hpp"
#include "engine/cloud/upload.hpp"

namespace korvel::cloud::upload {

using Clock = std::chrono::system_clock;
// Account id in, secret key or the error text for the user out. Called with no lock held.
using Lookup = std::function<Result<std::string>(const std::string& account_id)>;

// Knobs for tests; the defaults are the product's.
struct Options {
  std::chrono::milliseconds outage_wait{30'000};  // wait after a transient failure
  s3::Limits limits;                              // of the clients the worker makes
  bool start_worker = true;                       // false: the queue alone, for unit tests
};

struct Inner {
  std::optional<fs::path> path;  // uploads.json; absent: nothing is read or saved

  std::mutex jobs_mu;
  std::vector<Job> jobs;  // the queue, in order of arrival; the lock also guards every save
  std::condition_variable wake;

  std::mutex accounts_mu;
  std::vector<CloudAccount> accounts;

  std::atomic<uint64_t> sent{0};     // bytes of the job in flight sent so far
  std::atomic<uint64_t> current{0};  // id of the job in flight; 0 when none
  std::atomic<uint64_t> next_id{1};  // increased under jobs_mu only
  std::atomic<uint64_t> next_batch{1};

  std::mutex secrets_mu;
  std::map<std::string, std::string> secrets;

  std::mutex paused_mu;
  std::optional<Clock::time_point> paused;

  std::mutex outage_mu;
  std::optional<std::pair<Clock::time_point, std::string>> outage;

  std::mutex uploaded_mu;
  std::vector<Uploaded> uploaded;

  std::mutex results_mu;
  std::map<uint64_t, std::vector<JobResult>> results;

  std::mutex cancelled_mu;
  std::vector<Job> cancelled;  // jobs whose multipart upload the worker must abort

  Lookup lookup;
  Options options;
  std::optional<std::string> load_notice;  // set at start, never changed
};

class Uploader {
 public:
  // Reads uploads.json (every job held), starts the "cloud-upload" worker and returns the
  // handle. When the thread cannot be started this is logged and the queue runs without a worker.
  static Uploader start(std::optional<fs::path> file, std::vector<CloudAccount> accounts);
  static Uploader start_with(std::optional<fs::path> file, std::vector<CloudAccount> accounts,
                             Lookup lookup, Options options = {});

  // Adds jobs (reviving an identical queued job, replacing one for the same account and key) and
  // saves. A job whose path is not valid UTF-8 could never be saved: it is refused, the others are
  // queued, and the error names the refused files.
  Result<void> enqueue(std::vector<Job> jobs);
  uint64_t begin_batch();
  void retry_failed();
  void cancel_where(const std::function<bool(const Job&)>& condition);
  void cancel(uint64_t id);
  void cancel_all();
  void pause();
  void resume();
  void set_accounts(std::vector<CloudAccount> accounts);
  Snapshot snapshot() const;
  BatchProgress batch_progress(uint64_t batch, const std::string& account) const;
  std::vector<JobResult> batch_results(uint64_t batch) const;
  std::vector<std::string> connected_ids() const;
  // Why the queue file of the last run could not be used, for a notice in the panel.
  const std::optional<std::string>& load_notice() const { return inner_->load_notice; }

  const std::shared_ptr<Inner>& inner() const { return inner_; }

 private:
  explicit Uploader(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<Inner> inner_;
};

// Empties the list of finished uploads when nothing is being uploaded (the queue is empty or
// only held). The caller holds jobs_mu.
void new_batch_if_idle(Inner& inner);
std::vector<std::string> connected_ids(Inner& inner);
// Records how a job of a batch ended (one result per account and key in a batch).
void record(Inner& inner, const Job& job, JobEnd end);
// Copies the job's checksum and multipart state into the queued job of the same id, and saves.
void checkpoint(Inner& inner, const Job& job);

// Why a job did not end as uploaded.
struct Failure {
  enum class Kind { Transient, Permanent, Paused, Cancelled };
  Kind kind = Kind::Permanent;
  std::string text;

  static Failure transient(std::string t) { return {Kind::Transient, std::move(t)}; }
  static Failure permanent(std::string t) { return {Kind::Permanent, std::move(t)}; }
  static Failure paused() { return {Kind::Paused, {}}; }
  static Failure cancelled() { return {Kind::Cancelled, {}}; }
  // Transient without a status, for 408, 429 and 500 and above; permanent otherwise.
  static Failure from(const s3::S3Error& e);
};

// The body of the "cloud-upload" thread; never returns.
[[noreturn]] void work(std::shared_ptr<Inner> inner);
// The client for an account, looking its secret up once (cached until set_accounts).
std::expected<s3::Client, Failure> client_for(Inner& inner, const std::string& account_id);
// Nothing while the job may go on; Cancelled when it left the queue; Paused when paused.
std::optional<Failure> stop(Inner& inner, uint64_t id);
// A multipart upload of the worker's copy of `job` (larger than one request); nothing when the
// upload was completed.
std::optional<Failure> upload_parts(Inner& inner, const s3::Client& client, Job& job,
                                    const std::pair<std::string, std::string>& meta);

// "Content-MD5" of a body: base64 of its MD5.
std::string content_md5(std::string_view body);
inline constexpr uint64_t kSingleLimit = 16ull * 1024 * 1024;

}  // namespace korvel::cloud::upload
