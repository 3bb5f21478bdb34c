// The private state of the upload queue: what every `Uploader` handle and the upload threads
// share, and the steps of the worker. Included by the cloud module's own files (and its white-box
// tests and benchmark) only; everything else goes through `Uploader`.
//
// Threads: `kLanes` worker lanes ("cloud-upload", "cloud-upload-1" …) each work one job at a time,
// so up to eight files of one request each are in flight at once. Every lane takes the first
// eligible job in queue order that no lane has; a job above one request (a multipart upload) is
// taken only when no other job is in flight, and nothing after it is taken while it runs, so
// large files still go one at a time with their four part threads. One "cloud-save" thread writes
// uploads.json for the changes that may wait (see `note_change`).
//
// Lock order. The locks of `Inner` nest in one order only: `jobs_mu` first; while holding it an
// operation may take `accounts_mu`, `uploaded_mu`, `paused_mu`, `outage_mu`, `results_mu` or
// `cancelled_mu`; holding `jobs_mu` and `uploaded_mu` it may take `paused_mu`, and holding those
// three, `outage_mu` (snapshot). Nothing takes `jobs_mu` while holding another of these locks,
// except a part thread of a multipart upload, which holds its own shared-job lock (taken before
// `jobs_mu`) while it checkpoints. A save makes the queue's text under `jobs_mu`, releases it and
// writes the file under `file_mu` alone (`flush` reads the number of the text written under
// `file_mu` while holding `jobs_mu`). `secrets_mu` and `clients_mu` are never held with another
// lock and `lookup` runs with no lock held. `wake` and `save_due` are used with `jobs_mu` only and
// notified (all) after the lock is released. `worker_mu` is taken by shut_down alone, with no other
// lock, and held while it joins. `record_mu` is never held with another lock.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/cloud/cancel_record.hpp"
#include "engine/cloud/uploader.hpp"

namespace korvel::cloud::upload {

// Worker lanes: jobs in flight at once.
inline constexpr size_t kLanes = 8;
// How long a change that may wait stays unsaved at most.
inline constexpr std::chrono::milliseconds kSaveDelay{200};

// One lane's job in flight. Written by the lane's own thread only (relaxed atomics), read for
// display and for the cancel bookkeeping.
struct Flight {
  std::atomic<uint64_t> id{0};    // the job in flight; 0 when none
  std::atomic<uint64_t> sent{0};  // its bytes sent so far
  // Set by a cancel of the job in flight, or the removal of its account (under jobs_mu), cleared
  // as the lane takes a job: stops its single PUT, or the parts of its multipart upload, while
  // their bodies are still going out (s3::Client::send).
  std::atomic<bool> cancel{false};
  // Set with `cancel` by the removal of its account alone, cleared with it: stops them at any
  // point, their answers no longer awaited (`s3::Client::send`'s drop), so that the job ends at
  // once however long the provider takes to answer. A multipart upload is then aborted as after
  // a cancel.
  std::atomic<bool> drop{false};
};

struct Inner {
  // Set once at start, before any other thread sees the state; read without a lock.
  std::optional<fs::path> path;  // uploads.json; absent: nothing is read or saved
  Lookup lookup;
  Options options;
  std::optional<std::string> load_notice;
  // Set when no upload lane could be started ("spawn the upload thread: {system error}").
  std::optional<std::string> start_error;

  std::mutex jobs_mu;
  std::vector<Job> jobs;         // guarded by jobs_mu, which also orders every save of uploads.json
  std::condition_variable wake;  // waited on and notified with jobs_mu

  // Guarded by jobs_mu: how many jobs of `jobs` there are for each account and object key
  // (`queue_key`), so that `enqueue` looks through the queue only for a key that may be in it. It
  // may count too many (a removal it was not told of only costs `enqueue` that look, which then
  // puts the count right), never too few: whatever adds to `jobs` counts the job here
  // (`count_queued`), and whatever removes one should uncount it (`uncount_queued`).
  // Keyed by the XXH64 of the account and key (`queue_hash`), so that the count of a long queue
  // keeps no text: pairs of one hash share a count, which is then too high for each.
  std::unordered_map<uint64_t, size_t> queued_keys;

  // Guarded by jobs_mu and saved with the queue, in the same write: the jobs of batches that left
  // the queue with their ends, until their batch's transfer log took them (`forget_ended`) or the
  // batch's results are dropped. A restart reads them back into `results`.
  std::vector<Ended> ended;

  // Guarded by jobs_mu. Jobs read from the file at start, until they end: a previous run may have
  // uploaded one without its removal reaching the file, so the worker looks for the object first.
  std::set<uint64_t> look_first;
  // Guarded by jobs_mu: after a transient failure no lane takes a job before this time; any
  // operation that signals `wake` ends the wait.
  std::optional<std::chrono::steady_clock::time_point> backoff;
  // Guarded by jobs_mu: the large job in flight (0 when none); no lane takes another job meanwhile.
  uint64_t exclusive = 0;
  // Guarded by jobs_mu: jobs cancelled while a lane had them in flight, until that lane settles
  // them. Nothing records their end meanwhile: uploads.json keeps them as queued (a crash leaves
  // them to be looked for in the bucket at the next start), their batch counts them as cancelling
  // (`batch_progress`), so that its transfer log waits, and the snapshot shows them as
  // cancelling. The lane records how they really ended: stopped in time (cancelled) or confirmed
  // by the provider before the cancel took effect (uploaded). `checkpoint` keeps the copy here
  // current.
  std::map<uint64_t, Job> cancelled_in_flight;
  // Guarded by jobs_mu: jobs a cancel took out of the queue (none in flight) whose ends are not
  // recorded yet, so that a cancel of any size returns at once. The saver settles them
  // (`settle_cancels`: their ends in the batches' results and in `ended`, the aborts of their
  // multipart uploads, the file written at once); `flush` does before it writes. `settling`: the
  // lists the saver is settling, which nothing writes meanwhile. A batch's progress counts both
  // as cancelling, so that its transfer log waits for their ends.
  std::vector<Job> cancels;
  std::vector<std::shared_ptr<std::vector<Job>>> settling;
  // Guarded by jobs_mu: the number of the latest cancel that put jobs into `cancels`.
  uint64_t cancel_ticket = 0;
  // Called by `settle_cancels` before it takes the cancelled jobs, on the settling thread (tests:
  // a crash before the saver has written the cancel's ends). Set before any cancel, under jobs_mu.
  std::function<void()> before_settle;
  // Called by `settle_cancels` once it has taken them, with no lock held, on the settling thread
  // (tests: a flush while the saver settles). Set before any cancel, under jobs_mu.
  std::function<void()> while_settling;

  // The cancel record beside uploads.json (cancel_record.hpp), guarded by record_mu: the job
  // numbers of each cancel (by its ticket) whose ends the file may not hold yet, and the ticket up
  // to which the file is known to hold them (`settle_cancels` sets it after a save that wrote
  // the file). A cancel writes the record in place before it returns (`record_unflushed` set
  // then), and the next `settle_cancels` flushes it to the device before it makes the ends (the
  // saver runs one as soon as it is set, a cancel of the uploads in flight alone included); a
  // settle that has written the file drops the cancels it covered from it, and removes it when
  // none is left.
  std::mutex record_mu;
  std::vector<std::pair<uint64_t, IdRanges>> unsaved_cancels;
  uint64_t saved_ticket = 0;
  std::atomic<bool> record_unflushed{false};
  // Also guarded by record_mu: the jobs cancelled in flight (`cancelled_in_flight`) that the
  // record names until their lane has settled them and written the file with their ends, so that
  // a crash while the provider's answer (or an abort) is awaited does not bring them back as
  // queued. `settled_early`: those a lane settled before their cancel had written the record.
  std::set<uint64_t> flying_cancels;
  std::set<uint64_t> settled_early;

  // Saving. Guarded by jobs_mu: changes not yet in the file, since when; the texts of the jobs as
  // last written (`SaveCache`); the number of the latest text made. `file_mu` guards
  // `written_gen`, the number of the text in the file, so that an older text is never written
  // over a newer one.
  bool dirty = false;
  std::chrono::steady_clock::time_point dirty_since{};
  SaveCache save_cache;
  uint64_t made_gen = 0;
  std::condition_variable save_due;  // with jobs_mu: the saver waits on it
  bool saver_running = false;        // guarded by jobs_mu; set before the saver starts
  std::mutex file_mu;
  uint64_t written_gen = 0;  // guarded by file_mu
  uint64_t held_gen = 0;     // guarded by file_mu: the number of the text the file holds

  // Guarded by jobs_mu: the paths the snapshots and the batches' progress hand out, by job id
  // (`shown_path`); dropped for jobs that left the queue when it has grown to twice the queue.
  std::unordered_map<uint64_t, std::shared_ptr<const std::string>> shown_paths;
  // Guarded by jobs_mu: the indexes a cancel of a long queue let go of (`queued_keys`,
  // `shown_paths`), freed by whoever settles the cancel (the saver), so that a Cancel all of
  // 100,000 jobs does not spend their frees on the caller's (the window's) thread.
  std::vector<std::shared_ptr<void>> let_go;

  std::mutex accounts_mu;
  std::vector<settings::CloudAccount> accounts;  // guarded by accounts_mu

  // The lanes' jobs in flight; each written by its own lane only.
  std::array<Flight, kLanes> flights;
  // `Generation::changes`: increased (release) after every change a snapshot, a batch's progress
  // or its results show, with the change's lock still held or after it was released
  // (`mark_change`).
  std::atomic<uint64_t> changes{0};
  std::atomic<uint64_t> next_id{1};  // increased under jobs_mu only
  std::atomic<uint64_t> next_batch{1};

  std::mutex secrets_mu;
  std::map<std::string, std::string> secrets;  // guarded by secrets_mu

  // One client per account, shared by the lanes so that connections are reused; guarded by
  // clients_mu, emptied with the secrets.
  std::mutex clients_mu;
  std::map<std::string, std::shared_ptr<const s3::Client>> clients;
  // Guarded by clients_mu: the accounts whose provider refused the header of a conditional write
  // (`send_write`) in this session. Their writes go without it until the program quits; kept
  // through set_accounts, which empties `clients`.
  std::set<std::string> unconditional;

  std::mutex paused_mu;
  std::optional<Clock::time_point> paused;  // guarded by paused_mu

  std::mutex outage_mu;
  std::optional<std::pair<Clock::time_point, std::string>> outage;  // guarded by outage_mu

  std::mutex uploaded_mu;
  std::vector<Uploaded> uploaded;  // guarded by uploaded_mu
  // The files cancelled since `uploaded` was last emptied, and their bytes (one the provider
  // confirmed before its cancel took effect counts as uploaded instead, and in `late_cancels`);
  // guarded by uploaded_mu.
  uint64_t cancelled_files = 0;
  uint64_t cancelled_bytes = 0;
  uint64_t late_cancels = 0;  // guarded by uploaded_mu

  std::mutex results_mu;
  // Guarded by results_mu: each batch's recorded ends (one per account and key, in the order
  // recorded), each with its stamp, a number of `result_stamp` increasing along the list, so that
  // a reader that keeps the ends reads only those recorded since its last look
  // (`Uploader::batch_results_since`).
  struct Recorded {
    JobResult result;
    uint64_t stamp = 0;
  };
  std::map<uint64_t, std::vector<Recorded>> results;
  uint64_t result_stamp = 0;  // guarded by results_mu: the stamp of the latest end recorded

  std::mutex cancelled_mu;
  // Jobs whose multipart upload the worker must abort; guarded by cancelled_mu.
  std::vector<Job> cancelled;

  // Shut-down: set once, under jobs_mu, then `wake` is notified; read with or without the lock
  // (the S3 clients' requests poll it to give up, see s3::Limits::give_up).
  std::atomic<bool> stopping{false};
  std::mutex worker_mu;
  std::vector<std::thread> workers;  // the lanes and the saver; guarded by worker_mu
};

static_assert(2 * kLanes == std::tuple_size_v<decltype(Generation::flights)>);

// Counts a change for `Uploader::generation`; called after the change is made.
inline void mark_change(Inner& inner) {
  inner.changes.fetch_add(1, std::memory_order_release);
}

// A job's account and key as one text; the index of `Inner::queued_keys` is its XXH64
// (`queue_hash`). The caller holds jobs_mu.
std::string queue_key(const Job& job);
uint64_t queue_hash(const Job& job);
void count_queued(Inner& inner, const Job& job);
void uncount_queued(Inner& inner, const Job& job);

// Whether a lane has the job in flight, and the bytes it has sent of it.
bool in_flight(const Inner& inner, uint64_t id);
std::optional<uint64_t> sent_of(const Inner& inner, uint64_t id);
// The text of the job's path that the snapshots and the batches' progress share (jobs_mu held):
// made once per job number.
std::shared_ptr<const std::string> shown_path(Inner& inner, const Job& job);
// Drops the shown paths of jobs that left the queue once they are more than twice the queue
// (jobs_mu held). The map let go of is handed back, to be freed where the caller chooses; null
// when nothing was dropped.
std::shared_ptr<void> prune_shown(Inner& inner);

// Saving uploads.json; the caller holds jobs_mu. `save_now` writes the queue before it returns
// (new jobs, removed jobs, a multipart upload opened: what a crash must not lose); `note_change`
// leaves it to the saver within kSaveDelay (progress: checksums, parts, finished and failed
// jobs), or saves at once when no saver runs. Losing a noted change costs a repeated upload at
// most: a job is left out of the file only when it was confirmed or cancelled.
// `save_now` says whether the file holds the queue as it was (or a newer text) on return.
bool save_now(Inner& inner, std::unique_lock<std::mutex>& jobs_lock);
void note_change(Inner& inner, std::unique_lock<std::mutex>& jobs_lock);
// Writes the pending changes, if any, after settling the cancels (and waiting for those the saver
// is settling); the caller holds no lock.
void flush(Inner& inner);
// Settles the jobs of `Inner::cancels`: records their ends (results, `ended`) and writes the
// file at once, then hands their multipart uploads to the lanes to abort. Takes jobs_mu only for
// short steps and then for the save; the caller holds no lock. The saver's work, or the
// caller's of a queue without a saver.
void settle_cancels(Inner& in);
// The body of the "cloud-save" thread; returns once `stopping` is set, after a last save.
void save_loop(std::shared_ptr<Inner> inner);
// Ends a transient failure's wait (the caller holds jobs_mu).
inline void end_backoff(Inner& inner) {
  inner.backoff.reset();
}

// Empties the list of finished uploads when nothing is being uploaded (the queue is empty, or
// holds only held jobs and batches' transfer logs). The caller holds jobs_mu.
void new_batch_if_idle(Inner& inner);
std::vector<std::string> connected_ids(Inner& inner);
// Records how a job of a batch ended (one result per account and key in a batch).
void record(Inner& inner, const Job& job, JobEnd end);
// Copies the job's checksum and multipart state into the queued job of the same id, and saves.
void checkpoint(Inner& inner, const Job& job);

// Why a job did not end as uploaded.
struct Failure {
  // `Removed`: the job's account was removed; a permanent failure whose multipart upload is
  // aborted by the transfer that noticed it (nothing else holds the account's key any more).
  // `Taken`: the provider refused a conditional write because the key holds an object by now
  // (`key_was_taken`), written by another between the look at the key and the write; the worker
  // looks at the key again and writes where that look says (`process`), so it never records one.
  enum class Kind { Transient, Permanent, Paused, Cancelled, Removed, Taken };
  Kind kind = Kind::Permanent;
  std::string text;

  static Failure transient(std::string t) { return {Kind::Transient, std::move(t)}; }
  static Failure permanent(std::string t) { return {Kind::Permanent, std::move(t)}; }
  static Failure paused() { return {Kind::Paused, {}}; }
  static Failure cancelled() { return {Kind::Cancelled, {}}; }
  static Failure removed() { return {Kind::Removed, "the cloud account was removed"}; }
  static Failure taken(std::string t) { return {Kind::Taken, std::move(t)}; }
  // The transfer stops and its multipart upload is aborted.
  bool aborts() const { return kind == Kind::Cancelled || kind == Kind::Removed; }
  // Transient without a status, for 408, 429 and 500 and above; permanent otherwise.
  static Failure from(const s3::S3Error& e);
};

// A job cancelled in flight has been settled by its lane and the file written with its end: it
// leaves the cancel record. The caller holds no lock.
void settled_in_flight(Inner& inner, uint64_t id);

// The body of one worker lane, which owns `flight`; returns once `stopping` is set.
void work(std::shared_ptr<Inner> inner, Flight& flight);
// The client for an account, looking its secret up once (cached until set_accounts).
std::expected<std::shared_ptr<const s3::Client>, Failure> client_for(Inner& inner,
                                                                     const std::string& account_id);
// Nothing while the job may go on; Cancelled when it left the queue; Removed when its account
// was removed; Paused when paused or shutting down.
std::optional<Failure> stop(Inner& inner, uint64_t id);
// Why a transfer that `flight.cancel` stopped was stopped: Removed or Cancelled.
Failure stopped(Inner& inner, uint64_t id);
// A multipart upload of the worker's copy of `job` (larger than one request) on the lane that
// owns `flight`; nothing when the upload was completed. A cancel (or the account's removal) stops
// the parts in flight, is checked once more before the completion is sent, and aborts the upload:
// only a completion sent before it can still end the job uploaded. Uploads to `object_key(job)`;
// `etag` gets the ETag the completion answered with, when it has one. The completion is a
// conditional write (`send_write`): refused for a key taken meanwhile it fails `Taken`, the
// upload left open after a 412 (the worker aborts it when it moves the job to another key, or
// completes it when the key is free again) and aborted and forgotten after a 409.
std::optional<Failure> upload_parts(Inner& inner, const s3::Client& client, Job& job,
                                    const std::pair<std::string, std::string>& meta, Flight& flight,
                                    std::optional<std::string>& etag);
// A request that makes the job's object at `object_key(job)` (its single PUT, the completion of
// its multipart upload), sent with `If-None-Match: *` so that the provider refuses it (412) when
// the key holds an object by now, whoever wrote it after the look before the upload. Sent without
// the header when the job replaces its own object (a batch's transfer log written again) or when
// the account's provider refused the header before in this session (`Inner::unconditional`). A
// refusal of the header itself (`refuses_condition`) marks the account, is logged once per account
// and session (warning, korvel::cloud::upload), and the request is sent again without it. Blocks
// the calling thread as `s3::Client::send` does; takes clients_mu alone.
std::expected<s3::Reply, s3::S3Error> send_write(Inner& inner, const s3::Client& client,
                                                 const Job& job, std::string_view method,
                                                 const s3::Pairs& query, const s3::Pairs& headers,
                                                 std::string_view body,
                                                 const std::atomic<bool>* cancel = nullptr,
                                                 const std::atomic<bool>* drop = nullptr);
// Whether a conditional write was refused because its key holds an object: 412 (or its code,
// also inside a 200 answer), or 409 ConditionalRequestConflict (another write of the key was
// under way at the same moment).
bool key_was_taken(const s3::S3Error& error);
// Whether a provider refused the `If-None-Match` header itself: 501, or a 400 whose code is
// NotImplemented or whose message names the header.
bool refuses_condition(const s3::S3Error& error);

// Sends the abort of the job's open multipart upload (to `object_key(job)`) and logs how it went;
// whether the provider answered it (a 404 too: it has no such upload). True without one.
bool abort_upload(const s3::Client& client, const Job& job);
// The part size of a newly opened multipart upload of `size` bytes: the file in at most 9000
// parts (the provider's limit is 10,000), none smaller than 8 MiB.
uint64_t part_size_for(uint64_t size);

// "Content-MD5" of a body: base64 of its MD5.
std::string content_md5(std::string_view body);
// The MD5 of a body in 32 lower-case hex digits: the ETag a provider gives an object stored by
// one PUT of that body.
std::string md5_hex(std::string_view body);
inline constexpr uint64_t kSingleLimit = 16ull * 1024 * 1024;

}  // namespace korvel::cloud::upload
