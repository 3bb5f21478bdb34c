// The private state of the upload queue: what every `Uploader` handle and the "cloud-upload"
// worker share, and the steps of the worker. Included by the cloud module's own files (and its
// white-box tests and benchmark) only; everything else goes through `Uploader`.
//
// Lock order. The locks of `Inner` nest in one order only: `jobs_mu` first; while holding it an
// operation may take `accounts_mu`, `uploaded_mu`, `paused_mu`, `outage_mu`, `results_mu` or
// `cancelled_mu`; holding `jobs_mu` and `uploaded_mu` it may take `paused_mu`, and holding those
// three, `outage_mu` (snapshot). Nothing takes `jobs_mu` while holding another of these locks,
// except a part thread of a multipart upload, which holds its own shared-job lock (taken before
// `jobs_mu`) while it checkpoints. `secrets_mu` is never held with another lock and `lookup` runs
// with no lock held. `wake` is used with `jobs_mu` only and notified (all) after the lock is
// released. `worker_mu` is taken by shut_down alone, with no other lock, and held while it joins.
#pragma once

#include <atomic>
#include <condition_variable>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/cloud/uploader.hpp"

namespace korvel::cloud::upload {

struct Inner {
  // Set once at start, before any other thread sees the state; read without a lock.
  std::optional<fs::path> path;  // uploads.json; absent: nothing is read or saved
  Lookup lookup;
  Options options;
  std::optional<std::string> load_notice;

  std::mutex jobs_mu;
  std::vector<Job> jobs;         // guarded by jobs_mu, which also guards every save of uploads.json
  std::condition_variable wake;  // waited on and notified with jobs_mu

  std::mutex accounts_mu;
  std::vector<settings::CloudAccount> accounts;  // guarded by accounts_mu

  // Atomics, no lock: `sent` and `current` are written by the worker only and read for display.
  std::atomic<uint64_t> sent{0};     // bytes of the job in flight sent so far
  std::atomic<uint64_t> current{0};  // id of the job in flight; 0 when none
  std::atomic<uint64_t> next_id{1};  // increased under jobs_mu only
  std::atomic<uint64_t> next_batch{1};

  std::mutex secrets_mu;
  std::map<std::string, std::string> secrets;  // guarded by secrets_mu

  std::mutex paused_mu;
  std::optional<Clock::time_point> paused;  // guarded by paused_mu

  std::mutex outage_mu;
  std::optional<std::pair<Clock::time_point, std::string>> outage;  // guarded by outage_mu

  std::mutex uploaded_mu;
  std::vector<Uploaded> uploaded;  // guarded by uploaded_mu

  std::mutex results_mu;
  std::map<uint64_t, std::vector<JobResult>> results;  // guarded by results_mu

  std::mutex cancelled_mu;
  // Jobs whose multipart upload the worker must abort; guarded by cancelled_mu.
  std::vector<Job> cancelled;

  // Shut-down: set once, under jobs_mu, then `wake` is notified; read with or without the lock
  // (the S3 clients' requests poll it to give up, see s3::Limits::give_up).
  std::atomic<bool> stopping{false};
  std::mutex worker_mu;
  std::thread worker;  // the "cloud-upload" thread; guarded by worker_mu, joined by shut_down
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

// The body of the "cloud-upload" thread; returns once `stopping` is set.
void work(std::shared_ptr<Inner> inner);
// The client for an account, looking its secret up once (cached until set_accounts).
std::expected<s3::Client, Failure> client_for(Inner& inner, const std::string& account_id);
// Nothing while the job may go on; Cancelled when it left the queue; Paused when paused or
// shutting down.
std::optional<Failure> stop(Inner& inner, uint64_t id);
// A multipart upload of the worker's copy of `job` (larger than one request); nothing when the
// upload was completed.
std::optional<Failure> upload_parts(Inner& inner, const s3::Client& client, Job& job,
                                    const std::pair<std::string, std::string>& meta);

// "Content-MD5" of a body: base64 of its MD5.
std::string content_md5(std::string_view body);
inline constexpr uint64_t kSingleLimit = 16ull * 1024 * 1024;

}  // namespace korvel::cloud::upload
