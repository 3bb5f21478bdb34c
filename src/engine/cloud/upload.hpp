// The upload queue's records and its file `uploads.json`.
//
// A `Job` is one upload of one local file to one cloud account; the queue of jobs is kept in
// `uploads.json` beside settings.json so that uploads survive a quit or a crash and an unfinished
// multipart upload can be resumed. The view records (`Snapshot`, `JobView`, `Uploaded`,
// `BatchProgress`, `FileState`, `JobResult`, `JobEnd`) are read-only copies that the Uploader
// hands to the windows.
//
// Plain values without locks. `save` touches nothing shared but the file; its callers hold the
// queue's lock (uploader.hpp), which serialises every write of the file within the process.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "engine/util/error.hpp"
#include "engine/util/path_text.hpp"
#include "engine/util/xxh64.hpp"

namespace korvel::cloud::upload {

namespace fs = std::filesystem;

struct Job {
  uint64_t id = 0;                       // job number, given by Uploader::enqueue
  std::string account;                   // CloudAccount::id
  fs::path path;                         // local file, absolute
  std::string key;                       // object key in the account's bucket
  uint64_t size = 0;                     // file size when the job was made
  int64_t mtime_ms = 0;                  // modification time then, ms since 1970 (0 before)
  std::optional<std::string> xxh64;      // 16 lower-case hex digits
  std::optional<std::string> upload_id;  // the open multipart upload
  uint64_t part_size = 0;                // bytes per part; 0 until one is opened
  std::vector<std::pair<uint32_t, std::string>> parts;  // confirmed parts, ascending numbers
  std::optional<std::string> error;                     // last permanent failure
  bool check_first = false;    // look for an object under `key` before uploading
  bool keep_existing = false;  // fail rather than overwrite a different object
  uint64_t batch = 0;          // ingest batch; 0 = none
  // A batch's own transfer log (`Uploader::enqueue(…, false)`), no file of any batch. Stored as
  // `"log": true` after the other fields, only when set (a file without it reads false).
  bool log = false;
  // The key the object goes up under when `key` already holds another file's object (another
  // station's, or another Primary's): the first free one of "NAME_1.EXT", "NAME_2.EXT" …, chosen
  // by the worker before the first byte goes up. Stored as `"stored_as"` after the other fields,
  // only when set. `key` stays the job's identity in the queue and in its batch's results.
  std::optional<std::string> stored_as{};
  // Read at start, unless failed or a transfer log: waits for resume. Never stored.
  bool held = false;
  // Cancelled while in flight, its transfer stopped and its multipart upload's abort sent: its end
  // is known (cancelled), so the queue's file keeps it as a cancelled job with its upload id,
  // never as a queued one, and a start after a crash sends the abort again. Never stored.
  bool aborting = false;

  // A job for the file at `path` with its size and modification time; `checksum` is the XXH64
  // the ingest computed, when it did. The file system's error when the file cannot be examined.
  static Result<Job> for_file(std::string account, const fs::path& path, std::string key,
                              std::optional<uint64_t> checksum);

  bool operator==(const Job&) const = default;
};

// The key an upload writes: `stored_as` when set, else `key`.
inline const std::string& object_key(const Job& job) {
  return job.stored_as ? *job.stored_as : job.key;
}
// The `n`-th other key for `key` (n ≥ 1): "_{n}" before the last dot of its last segment
// ("a/DUP00001.MOV" → "a/DUP00001_1.MOV"), or at its end when that segment has no extension.
std::string numbered_key(std::string_view key, unsigned n);

// 16 lower-case hex digits, leading zeros kept.
std::string hex64(uint64_t value);
// A file's modification time in ms since 1970 (0 for a time before 1970).
int64_t mtime_ms_of(const struct timespec& mtime);
// The failure of an upload whose file does not read as the checksum its job carries (the
// checksum of the transfer that made the copy): "{path} reads differently from the transfer's
// checksum". Stored as the job's error, so that the windows can tell it from other failures.
std::string reads_differently(const fs::path& path);
// Whether a failure's text is that one.
bool is_reads_differently(std::string_view failure);

struct JobView {
  std::string account;
  // The local file's path, as its text (`fs::path::native`): shared with the queue's earlier
  // snapshots (a job's path never changes), so that a snapshot of a long queue copies no path,
  // and kept as text, as the parts an `fs::path` keeps beside its text cost several times what
  // the text does and the queue keeps one for every job it has shown. Never null.
  std::shared_ptr<const std::string> path;
  std::optional<std::string> error;
  uint64_t id = 0;
  uint64_t size = 0;
  uint64_t sent = 0;  // bytes counted as uploaded
  bool held = false;
  bool active = false;  // the job in flight
  // Cancelled while in flight, its end not known yet: the provider's answer decides whether it
  // ends cancelled or uploaded. It is no longer queued (and cannot be cancelled again).
  bool cancelling = false;
  // A batch's own transfer log (`Uploader::enqueue(…, false)`), no file of the batch.
  bool log = false;
};

struct Uploaded {
  Uploaded(std::string account, const fs::path& path, uint64_t size)
      : account(std::move(account)),
        path(std::make_shared<const std::string>(path.native())),
        size(size) {}

  std::string account;
  // The local file's path as its text, shared by the snapshots that list it, so that the panel's
  // look at a batch of 10,000 finished files copies no path (as `JobView::path`). Never null.
  std::shared_ptr<const std::string> path;
  uint64_t size = 0;
};

struct Snapshot {
  // The queued jobs in queue order, with the jobs cancelled in flight whose end is not known yet
  // (`JobView::cancelling`) among them by job number.
  std::vector<JobView> jobs;
  // The files of the current batch that went up (a batch's own transfer log left out).
  std::vector<Uploaded> uploaded;
  std::optional<std::pair<std::chrono::system_clock::time_point, std::string>> outage;
  std::optional<std::chrono::system_clock::time_point> paused;
  // Jobs of the current batch (since `uploaded` was last emptied) that the user cancelled.
  uint64_t cancelled = 0;
  uint64_t cancelled_bytes = 0;  // their sizes
  // Jobs of the current batch whose cancel came after the provider had confirmed them: they are
  // in `uploaded`, not in `cancelled`.
  uint64_t sent_before_cancel = 0;
};

// How one job of a batch ended.
struct JobEnd {
  enum class Kind { Uploaded, AlreadyThere, Failed, Cancelled };
  Kind kind = Kind::Uploaded;
  std::string text;  // the failure's text for `Failed`

  static JobEnd uploaded() { return {Kind::Uploaded, {}}; }
  static JobEnd already_there() { return {Kind::AlreadyThere, {}}; }
  static JobEnd failed(std::string t) { return {Kind::Failed, std::move(t)}; }
  static JobEnd cancelled() { return {Kind::Cancelled, {}}; }
  bool operator==(const JobEnd&) const = default;
};

struct JobResult {
  std::string account;
  // Its text alone: a batch's ends are kept and copied by the hundred thousand.
  files::PathText path;
  std::string key;
  std::optional<std::string> xxh64;
  JobEnd end;
  uint64_t size = 0;
  // The key the object was stored under when it is not `key` (Job::stored_as).
  std::optional<std::string> stored_as{};
};

struct FileState {
  // `Cancelling`: cancelled while in flight, until the provider's answer says how it ended.
  enum class Kind { Waiting, Uploading, Failed, Cancelling };
  Kind kind = Kind::Waiting;
  float fraction = 0;  // for `Uploading`: 0 to 1
  std::string text;    // for `Failed`: the job's error
};

// The queue's states of a batch's files, by the text of each file's path (`fs::path::native`).
// The queue lends the texts it shares with its snapshots (`put`), so that a look at a batch of
// 10,000 files copies no path; a path given as an `fs::path` is kept as a text of its own. A copy
// shares the texts with the original. One state per text: a later `put` of a text replaces it.
class FileStates {
 public:
  using Map = std::unordered_map<std::string_view, FileState, hash::TextHash>;
  using const_iterator = Map::const_iterator;

  FileStates() = default;
  FileStates(std::initializer_list<std::pair<fs::path, FileState>> states);

  void put(std::shared_ptr<const std::string> text, FileState state);
  FileState& operator[](const fs::path& path);
  const_iterator find(std::string_view text) const { return states_.find(text); }
  const_iterator find(const fs::path& path) const { return find(std::string_view(path.native())); }
  bool contains(std::string_view text) const { return states_.contains(text); }
  bool contains(const fs::path& path) const { return contains(std::string_view(path.native())); }
  const_iterator begin() const { return states_.begin(); }
  const_iterator end() const { return states_.end(); }
  size_t size() const { return states_.size(); }
  bool empty() const { return states_.empty(); }
  void reserve(size_t n) { states_.reserve(n); }

 private:
  std::vector<std::shared_ptr<const std::string>> texts_;  // what the keys view
  Map states_;
};

struct BatchProgress {
  FileStates files;
  uint64_t waiting = 0;
  uint64_t failed = 0;
  uint64_t done = 0;
  uint64_t cancelled = 0;
  uint64_t bytes_left = 0;
  bool held = false;
  bool paused = false;
  bool connected = false;
  // The account is no longer among the queue's accounts: its files won't be uploaded.
  bool removed = false;
  // The queue waits out an outage: the provider's last transient failure.
  std::optional<std::string> outage;
};

// A job of a batch that left the queue (uploaded, found already there, or cancelled) with its
// end, kept in uploads.json beside the queue until its batch's transfer log has taken it, so that
// a restart knows how it ended. Written as the job's object with one more key, "ended".
struct Ended {
  Job job;
  JobEnd end;
  bool operator==(const Ended&) const = default;
};

// The text of uploads.json: `queue_text` (the queue's array as `to_json` makes it) with the ended
// jobs after the queued ones.
Result<std::string> with_ended(std::string queue_text, const std::vector<Ended>& ended);

// The exact text `save` writes ("[]" for an empty queue). Fails with "path contains invalid
// UTF-8 characters" for a job whose path cannot be written.
Result<std::string> to_json(const std::vector<Job>& jobs);

// The text of uploads.json made from the texts of the jobs as last written: a job unchanged since
// the previous text (the same number, end and fingerprint of its stored fields) is not laid out
// again, so saving a long queue costs little more than copying its bytes. The result is byte for
// byte `to_json`'s (with the ended jobs: `with_ended`'s). A plain value; its owner serialises use.
class SaveCache {
 public:
  Result<std::string> to_json(const std::vector<Job>& jobs);
  // The queue with the ended jobs after it.
  Result<std::string> to_json(const std::vector<Job>& jobs, const std::vector<Ended>& ended);
  // The text of one ended job, made where no lock is held; `seed_ended` hands it to the cache
  // for the ended job that joins the end of the list, so that the next text does not lay it out.
  static Result<std::string> element(const Ended& ended);
  // The same for the job that ends so, without an `Ended` made for it.
  static Result<std::string> element(const Job& job, JobEnd::Kind end);
  void seed_ended(const Ended& ended, std::string text);
  // The texts of the jobs the last `to_json` no longer listed (a Cancel all's 100,000 queued
  // jobs, a forgotten batch's ends), handed over to be freed where no lock is held.
  struct Stale {
    std::vector<std::string> texts;
  };
  Stale take_stale() { return std::exchange(stale_, {}); }

 private:
  // One job's element of the last text. The job itself is not kept: its fingerprint (the XXH64
  // of its stored fields) tells whether it changed, as the cache keeps an entry for every queued
  // job and a copy of each would cost more than its text.
  struct Entry {
    uint64_t id = 0;
    uint64_t fingerprint = 0;
    std::string text;  // its element of the array, from the line break before "{" to "}"
    std::optional<JobEnd::Kind> kind{};  // the end of an ended job
  };
  // The entries of `items` in their order, made from `entries` where a job is unchanged; the
  // bytes of their texts with a separator each.
  template <typename Item, typename JobOf, typename KindOf>
  Result<size_t> lay_out(std::vector<Entry>& entries, const std::vector<Item>& items, JobOf job_of,
                         KindOf kind_of);
  std::vector<Entry> entries_;  // the queued jobs, in the order of the last text
  std::vector<Entry> ended_;    // the ended jobs, likewise
  std::string scratch_;         // where a job's fields are laid out for its fingerprint
  Stale stale_;
};

// Writes `text` to `file` through the sibling "uploads.json.tmp" and a rename, creating the
// folder; a failure is logged as `save` logs it. Nothing without a location. Whether the file
// now holds the text.
bool write_text(const std::optional<fs::path>& file, const Result<std::string>& text);

// Writes the queue to `file` through the sibling "uploads.json.tmp" and a rename, creating the
// folder. Nothing without a location. A failure is logged (warning, korvel::cloud::upload,
// "cannot save the upload queue to {}: {}") and otherwise ignored: the previous file stays.
void save(const std::optional<fs::path>& file, const std::vector<Job>& jobs);

// The queue as read at start: every job held, except a failed one, which keeps its error.
struct Loaded {
  std::vector<Job> jobs;
  std::vector<Ended> ended;
  uint64_t next_id = 1;
  uint64_t next_batch = 1;
  // Set when a file that exists could not be read or parsed: it was moved aside (or could not be
  // moved), so nothing queued in it is overwritten by the next save; or when the cancel record
  // beside it could not be read. The text is for the user.
  std::optional<std::string> notice;
  // A cancel record (cancel_record.hpp) was there and has been applied: the jobs it names left
  // `jobs` as cancelled. The queue is to be written with their ends, and the record removed.
  bool cancel_record = false;
};

// Parses the text of uploads.json; the error says where it is malformed. Ended jobs are left
// out, or go to `ended` when it is given.
Result<std::vector<Job>> parse(std::string_view text, std::vector<Ended>* ended = nullptr);

// Reads `file` at start. A missing file gives an empty queue silently; a file that cannot be read
// or parsed gives an empty queue, is renamed to "uploads.json.bak" (or a free numbered name) and
// logged, and `notice` says so. The jobs the cancel record beside it names load as ended
// cancelled (in `ended` when of a batch or with a multipart upload to abort, else left out); a
// record that cannot be read is logged, `notice` says so, and every job loads as without one.
Loaded load(const std::optional<fs::path>& file);

}  // namespace korvel::cloud::upload
