// The Uploader: the one upload queue of the process, shared between the UI thread (and the ingest
// controller) and the upload threads (eight worker lanes, "cloud-upload" and "cloud-upload-N", and
// the saver "cloud-save").
//
// `Uploader` is a cheap handle on one shared state (`Inner`, private to the cloud module: see
// uploader_inner.hpp for its fields, their locks and the lock order), which the upload threads
// also hold while they run. Every operation may be called from any thread and blocks only for
// the state's locks and, where it saves, for writing uploads.json. When the last handle goes, the
// workers are stopped and joined and the pending changes saved, as `shut_down` does, so that no
// upload thread writes uploads.json once its owner is gone (the queue's folder may then be
// removed at once).
//
// Saving. New jobs are in uploads.json before enqueue returns, and so is a newly opened multipart
// upload. A cancel returns at once whatever the queue's length: the saver records the cancelled
// jobs' ends and writes the file right after; the cancel record written before it returns
// (cancel_record.hpp) makes a start after a crash in between load them as cancelled. Other changes
// (a computed checksum, a confirmed part, a job uploaded or failed) are written together by the
// saver within 200 ms. So a crash loses at most those notes: a job confirmed as uploaded may still
// be in the file, and is then looked for in the bucket first at the next start (found with the same
// size and checksum, it is done without being sent again); a job is never missing from the file
// unless the provider confirmed it or the user cancelled it. A job of a batch leaves the queue in
// the same write that records its end (`Ended`), which a restart reads back as the batch's result.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/cloud/s3.hpp"
#include "engine/cloud/upload.hpp"
#include "engine/settings/cloud_account.hpp"

namespace korvel::cloud::upload {

using Clock = std::chrono::system_clock;
// Account id in, secret key or the error text for the user out. Called with no lock held.
using Lookup = std::function<Result<std::string>(const std::string& account_id)>;

// What the windows say while the queue waits out a transient failure, from the failure's text
// (`Snapshot::outage`, `BatchProgress::outage`): "Stalled: no data moved for 60 s; trying again"
// for a stall; for an answer, "The provider is busy (SlowDown, HTTP 503): trying again every 30
// seconds" (503, 429 and the busy codes) or "The provider had an error (HTTP 500): trying again
// every 30 seconds" (any other); otherwise "The provider can't be reached ({text}). Trying again
// every 30 seconds.".
std::string outage_text(std::string_view failure);

// Knobs for tests; the defaults are the product's.
struct Options {
  std::chrono::milliseconds outage_wait{30'000};  // wait after a transient failure
  s3::Limits limits;                              // of the clients the worker makes
  bool start_worker = true;                       // false: the queue alone, for unit tests
  // Called at the start of every `batch_progress` and `batch_open`, on the caller's thread
  // (tests: an upload that ends between a reader's two looks at the queue).
  std::function<void()> before_batch_progress;
  // Called at the start of every `enqueue`, on the caller's thread, with the jobs given (tests:
  // what the caller has saved by the time it queues them).
  std::function<void(const std::vector<Job>&)> before_enqueue;
};

// The state shared by every handle and the worker (uploader_inner.hpp).
struct Inner;

// A mark of the queue's state, for a reader that polls it: equal to the mark of an earlier look,
// nothing a snapshot, a batch's progress or its results show has changed since. `changes` counts
// the changes of the queue, its results, the pause and the outage (each counted after it is made,
// so a reader that takes its mark first and reads after never misses one); `flights` are the
// lanes' jobs in flight and their bytes sent, which the lanes write without a lock.
struct Generation {
  uint64_t changes = 0;
  std::array<uint64_t, 16> flights{};  // job id and bytes sent of each lane
  bool operator==(const Generation&) const = default;
};

class Uploader {
 public:
  // Reads uploads.json (every job held), starts the "cloud-upload" workers and returns the
  // handle. A lane that cannot be started is logged and the queue is worked by fewer lanes; when
  // not even the first one starts, `start_error` says so and start-up stops with it. The workers
  // run until shut_down.
  static Uploader start(std::optional<fs::path> file, std::vector<settings::CloudAccount> accounts);
  static Uploader start_with(std::optional<fs::path> file,
                             std::vector<settings::CloudAccount> accounts, Lookup lookup,
                             Options options = {});

  // Adds jobs (reviving an identical queued job, replacing one for the same account and key) and
  // saves. A job whose path is not valid UTF-8 could never be saved: it is refused, the others are
  // queued, and the error names the refused files. Jobs queued into an idle queue start a new
  // batch in the list of finished uploads, unless `new_batch` is false (a batch's own transfer
  // log, which belongs to the batch that just ended).
  Result<void> enqueue(std::vector<Job> jobs, bool new_batch = true);
  // The queued jobs of the local file `path` are a batch's own transfer log (as if queued with
  // `enqueue(…, false)`, and saved so): for a log queued in an earlier run whose queue file was
  // written before jobs carried `Job::log`.
  void count_as_log(const fs::path& path);
  uint64_t begin_batch();
  // Later batches get numbers above `batch`: one of an earlier run that is still named elsewhere
  // (a transfer log that waits for its uploads).
  void reserve_batch(uint64_t batch);
  void retry_failed();
  // Takes the matching jobs out of the queue, recorded as cancelled: out of every snapshot and
  // counted as cancelled at once (a batch's progress counts them as cancelling until the saver
  // has recorded their ends and written the file, `settle_cancels`). A job in flight is told to
  // stop (its single PUT, or the parts of its multipart upload, end while their bodies are still
  // going out; a multipart upload is aborted) and reads as cancelling, with no end recorded, until
  // its lane knows how it ended: one the provider confirmed anyway ends uploaded in every record
  // (`Snapshot::sent_before_cancel`), any other cancelled.
  void cancel_where(const std::function<bool(const Job&)>& condition);
  void cancel(uint64_t id);
  void cancel_all();
  void pause();
  void resume();
  // The accounts the queue uploads to. The queued jobs of an account no longer among them fail
  // at once ("the cloud account was removed"; `retry_failed` leaves them failed) and one in flight
  // is stopped at once, its requests given up even once their bodies are out (the provider's
  // answer is not awaited), its multipart upload aborted as after a cancel, and it fails too.
  void set_accounts(std::vector<settings::CloudAccount> accounts);
  Snapshot snapshot() const;
  // The same, or nothing when another thread holds the queue right now (a save of a long queue,
  // a batch's look): for a reader on the window's thread that looks again on its next tick
  // instead of waiting.
  std::optional<Snapshot> try_snapshot() const;
  // The queued files (a batch's transfer log left out), counted under the queue's lock without
  // copying a job, as the Ingest window's job line shows them; nothing when `wait` is false and
  // another thread holds the queue.
  struct Tally {
    bool paused = false;
    uint64_t failed = 0;
    // Jobs of the last session that wait for a Resume (while the queue is not paused).
    uint64_t held = 0, held_bytes = 0, held_sent = 0;
    // The others: queued, in flight or cancelling; `sent` counts the ones in flight.
    uint64_t active = 0, bytes = 0, sent = 0;
    uint64_t waiting = 0;  // of `active`, those for an account not connected
    // Every file still queued, failed and held ones too (not those cancelling in flight): what a
    // Cancel all takes out.
    uint64_t queued = 0;
  };
  std::optional<Tally> tally(bool wait) const;
  // The mark of the queue's state now: a few atomic reads, no lock. A reader takes it before the
  // snapshot (or the results) it goes with.
  Generation generation() const;
  BatchProgress batch_progress(uint64_t batch, const std::string& account) const;
  std::vector<JobResult> batch_results(uint64_t batch) const;
  // The batch's ends recorded since the look that returned `since` (0: all of them), in the
  // order `batch_results` lists them, and the stamp for the next look: a reader that keeps the
  // ends (one per account and key, a later one replacing an earlier) copies only what changed.
  // A batch's results that were dropped (`begin_batch`) give nothing.
  std::pair<std::vector<JobResult>, uint64_t> batch_results_since(uint64_t batch,
                                                                  uint64_t since) const;
  // Whether any upload of the batch for `account` is waiting, uploading or cancelling (`busy`),
  // and whether any is still queued or cancelling at all, failed ones included (`queued`): what
  // `batch_progress` says of that without its list of files, for a reader that only waits for
  // the batch's end. One pass over the queue under its lock; nothing is copied.
  struct Open {
    bool busy = false;
    bool queued = false;
  };
  Open batch_open(uint64_t batch, const std::string& account) const;
  // The ends of the batch's jobs for `account` are kept elsewhere now (its transfer log's own
  // file): uploads.json stops carrying them. The results stay readable meanwhile.
  void forget_ended(uint64_t batch, const std::string& account);
  std::vector<std::string> connected_ids() const;
  // The queued jobs of `account` with a multipart upload open at the provider, in queue order
  // (their parts are billed until the upload is completed or aborted).
  std::vector<Job> unfinished(const std::string& account) const;
  // Stops the worker at shut-down: the requests in flight are given up within about a second
  // (their jobs stay queued, a multipart upload with the parts confirmed so far, and go on at the
  // next start), the threads are joined and the pending changes saved. The queue itself stays
  // usable, without a worker (saving at every change). Idempotent; any thread but the workers'.
  // The end of the last handle does the same.
  void shut_down();
  // Writes the changes that wait for the saver now, the ends of every cancel made before the call
  // recorded first (a batch's progress and results hold them on return, with those the saver was
  // settling meanwhile).
  void flush();

  // Why the queue file of the last run could not be used, for a notice in the panel.
  const std::optional<std::string>& load_notice() const;
  // "spawn the upload thread: {system error}" when no upload worker could be started.
  const std::optional<std::string>& start_error() const;

  // The shared state, for the cloud module's own files and its white-box tests. A copy of it
  // counts as a handle: the workers run while it is held.
  const std::shared_ptr<Inner>& inner() const { return inner_; }

 private:
  explicit Uploader(std::shared_ptr<Inner> inner);
  // Shares the ownership of the handles' end (which stops the workers), not of the state itself,
  // which the workers hold too.
  std::shared_ptr<Inner> inner_;
};

}  // namespace korvel::cloud::upload
