// The Uploader: the one upload queue of the process, shared between the UI thread (and the ingest
// controller) and the "cloud-upload" worker thread.
//
// `Uploader` is a cheap handle on one shared state (`Inner`, private to the cloud module: see
// uploader_inner.hpp for its fields, their locks and the lock order), which the worker thread
// also holds while it runs. Every operation may be called from any thread and blocks only for
// the state's locks and, where it saves, for writing uploads.json.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/cloud/s3.hpp"
#include "engine/cloud/upload.hpp"
#include "engine/settings/cloud_account.hpp"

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

// The state shared by every handle and the worker (uploader_inner.hpp).
struct Inner;

class Uploader {
 public:
  // Reads uploads.json (every job held), starts the "cloud-upload" worker and returns the
  // handle. When the thread cannot be started this is logged and the queue runs without a worker.
  // The worker runs until shut_down.
  static Uploader start(std::optional<fs::path> file, std::vector<settings::CloudAccount> accounts);
  static Uploader start_with(std::optional<fs::path> file,
                             std::vector<settings::CloudAccount> accounts, Lookup lookup,
                             Options options = {});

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
  void set_accounts(std::vector<settings::CloudAccount> accounts);
  Snapshot snapshot() const;
  BatchProgress batch_progress(uint64_t batch, const std::string& account) const;
  std::vector<JobResult> batch_results(uint64_t batch) const;
  std::vector<std::string> connected_ids() const;
  // Stops the worker at shut-down: a request in flight is given up within about a second (its job
  // stays queued as last saved, a multipart upload with the parts confirmed so far, and goes on
  // at the next start), and the thread is joined. The queue itself stays usable, without a
  // worker. Idempotent; any thread but the worker's.
  void shut_down();

  // Why the queue file of the last run could not be used, for a notice in the panel.
  const std::optional<std::string>& load_notice() const;

  // The shared state, for the cloud module's own files and its white-box tests.
  const std::shared_ptr<Inner>& inner() const { return inner_; }

 private:
  explicit Uploader(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<Inner> inner_;
};

}  // namespace korvel::cloud::upload
