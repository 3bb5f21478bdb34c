#include "engine/cloud/uploader.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/cloud/secret.hpp"
#include "engine/cloud/uploader_inner.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"
#include "engine/util/thread.hpp"
#include "engine/util/xxh64.hpp"

namespace korvel::cloud::upload {

namespace {

constexpr std::string_view kTarget = "korvel::cloud::upload";

bool same_path(const fs::path& a, const fs::path& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// `record` of many jobs with one end, in one pass over each batch's results, so that a Cancel all
// of a long queue costs what the queue's length does, not its square: each batch keeps one result
// per account and key, the last job of a key winning as in `record`.
void record_all(Inner& in, const std::vector<Job>& jobs, const JobEnd& end) {
  std::map<uint64_t, std::unordered_map<std::string, const Job*>> by_batch;
  for (const Job& j : jobs) {
    if (j.batch != 0) by_batch[j.batch].insert_or_assign(queue_key(j), &j);
  }
  if (by_batch.empty()) return;
  {
    std::lock_guard lock(in.results_mu);
    for (auto& [batch, latest] : by_batch) {
      auto& list = in.results[batch];
      Job probe;  // the index of a result's account and key, as `queue_key` makes it
      std::erase_if(list, [&](const Inner::Recorded& r) {
        probe.account = r.result.account;
        probe.key = r.result.key;
        return latest.contains(queue_key(probe));
      });
      const uint64_t stamp = ++in.result_stamp;
      for (const Job& j : jobs) {
        auto it = latest.find(queue_key(j));
        if (j.batch != batch || it == latest.end() || it->second != &j) continue;
        list.push_back({{j.account, j.path, j.key, j.xxh64, end, j.size, j.stored_as}, stamp});
      }
    }
  }
  mark_change(in);
}

// The ends read back from the queue's file, recorded as `record` one after the other would leave
// them (each batch keeps the last end of each account and key, in the order of those last ends),
// in one pass: recorded one by one, each end would look through its batch's list, and the start
// with a file of 10,000s of ends would cost their square. At the start, before any other record.
void record_loaded(Inner& in) {
  std::map<uint64_t, std::unordered_map<std::string, size_t>> last;  // by batch: key → its last
  for (size_t i = 0; i < in.ended.size(); ++i) {
    const Job& j = in.ended[i].job;
    if (j.batch != 0) last[j.batch].insert_or_assign(queue_key(j), i);
  }
  if (last.empty()) return;
  {
    std::lock_guard lock(in.results_mu);
    for (size_t i = 0; i < in.ended.size(); ++i) {
      const Job& j = in.ended[i].job;
      if (j.batch == 0 || last[j.batch].at(queue_key(j)) != i) continue;
      in.results[j.batch].push_back(
          {{j.account, j.path, j.key, j.xxh64, in.ended[i].end, j.size, j.stored_as},
           ++in.result_stamp});
    }
  }
  mark_change(in);
}

// Stops the workers and joins them, then writes what the saver had not written yet. A worker
// thread that runs this itself (it held the last handle) is let go instead of joined.
void stop_workers(Inner& in) {
  {
    std::lock_guard lock(in.jobs_mu);
    in.stopping = true;
  }
  in.wake.notify_all();
  in.save_due.notify_all();
  {
    std::lock_guard lock(in.worker_mu);
    for (auto& t : in.workers) {
      if (!t.joinable()) continue;
      if (t.get_id() == std::this_thread::get_id()) {
        t.detach();
      } else {
        t.join();
      }
    }
    in.workers.clear();
  }
  {
    std::lock_guard lock(in.jobs_mu);
    in.saver_running = false;
  }
  // What the saver had not written yet (it writes once more as it ends; this covers a queue that
  // never had one).
  upload::flush(in);
}

// Writes the cancel record with the job numbers of the cancel `ticket` (a no-op when a settle has
// already written the file with its ends), before the cancel returns. The caller holds no lock.
// A record that cannot be written is logged and otherwise ignored: the cancel stands, and the
// saver writes its ends as it would without a record.
// The jobs cancelled in flight (`flying`) join the record until their lanes have settled them.
// The record's ranges: every unsaved cancel's and the jobs cancelled in flight; record_mu held.
IdRanges recorded_cancels(const Inner& in) {
  IdRanges all =
      ranges_of(std::vector<uint64_t>(in.flying_cancels.begin(), in.flying_cancels.end()));
  for (const auto& [t, r] : in.unsaved_cancels) all = merged(all, r);
  return all;
}

void record_cancel(Inner& in, uint64_t ticket, IdRanges ids, const std::vector<uint64_t>& flying) {
  if (!in.path || (ids.empty() && flying.empty())) return;
  std::lock_guard lock(in.record_mu);
  bool changed = false;
  if (!ids.empty() && ticket > in.saved_ticket) {
    in.unsaved_cancels.emplace_back(ticket, std::move(ids));
    changed = true;
  }
  for (uint64_t id : flying) {
    if (in.settled_early.erase(id) == 0) changed = in.flying_cancels.insert(id).second || changed;
  }
  if (!changed) return;
  // In place now, flushed to the device by the settle that follows (`settle_cancels`): the caller
  // is a press in a window, and a flush can wait long for a busy drive. Marked unflushed once it
  // is in place, so that a settle running meanwhile does not take the mark with a flush that
  // came before the record.
  if (auto w = write_cancel_record(*in.path, recorded_cancels(in), Flush::Later); !w) {
    log::get(kTarget)->warn(
        "cannot record the cancel in {}: {}; should Korvel stop before the upload queue is "
        "saved, the cancelled uploads are offered again at the next start: cancel them again "
        "there",
        files::path_lossy(cancel_record_path(*in.path)), w.error().text());
  }
  in.record_unflushed.store(true);
}

// The record written again with what is left in it, or removed when nothing is; record_mu held.
void rewrite_record(Inner& in) {
  Result<void> done;
  if (in.unsaved_cancels.empty() && in.flying_cancels.empty()) {
    done = remove_cancel_record(*in.path);
  } else {
    done = write_cancel_record(*in.path, recorded_cancels(in));
  }
  // A record left behind names only jobs that are gone from the file: harmless at the next start.
  if (!done) {
    log::get(kTarget)->warn("cannot update the cancel record {}: {}",
                            files::path_lossy(cancel_record_path(*in.path)), done.error().text());
  }
}

// After a save that wrote the ends of the cancels up to `ticket` to the file: they leave the
// cancel record, which goes when none is left. The caller holds no lock.
void saved_cancels(Inner& in, uint64_t ticket) {
  if (!in.path) return;
  std::lock_guard lock(in.record_mu);
  in.saved_ticket = std::max(in.saved_ticket, ticket);
  const size_t erased =
      std::erase_if(in.unsaved_cancels, [&](const auto& c) { return c.first <= in.saved_ticket; });
  if (erased == 0) return;
  rewrite_record(in);
}

}  // namespace

void settled_in_flight(Inner& in, uint64_t id) {
  if (!in.path) return;
  std::lock_guard lock(in.record_mu);
  if (in.flying_cancels.erase(id) == 0) {
    // Settled before its cancel wrote the record: the cancel leaves it out.
    in.settled_early.insert(id);
    return;
  }
  rewrite_record(in);
}

namespace {

// What the handles of one queue share: its end stops the workers (the last handle is gone).
struct Owner {
  std::shared_ptr<Inner> inner;
  explicit Owner(std::shared_ptr<Inner> state) : inner(std::move(state)) {}
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  ~Owner() {
    try {
      stop_workers(*inner);
    } catch (const std::exception& e) {
      log::get(kTarget)->error("stopping the upload threads failed: {}", e.what());
    }
  }
};

}  // namespace

Uploader::Uploader(std::shared_ptr<Inner> inner) {
  auto owner = std::make_shared<Owner>(std::move(inner));
  Inner* state = owner->inner.get();
  inner_ = std::shared_ptr<Inner>(std::move(owner), state);
}

std::string outage_text(std::string_view failure) {
  if (failure.starts_with("Stalled: ")) return fmt::format("{}; trying again", failure);
  // The proxy's own failure (s3::S3Error::proxy) names the proxy, not the provider.
  if (failure.starts_with("the proxy ")) {
    return fmt::format("The proxy {}: trying again every 30 seconds", failure.substr(10));
  }
  // S3Error::text of an answer: "{code} (HTTP {status}): …" or "HTTP {status}: …".
  std::string_view code, rest = failure;
  if (const size_t space = failure.find(" (HTTP ");
      space != std::string_view::npos &&
      failure.substr(0, space).find(' ') == std::string_view::npos) {
    code = failure.substr(0, space);
    rest = failure.substr(space + 2);
  }
  unsigned status = 0;
  if (rest.starts_with("HTTP ") && rest.size() >= 8) {
    auto [end, ec] = std::from_chars(rest.data() + 5, rest.data() + 8, status);
    if (ec != std::errc() || end != rest.data() + 8) status = 0;
  }
  if (status == 0) {
    return fmt::format("The provider can't be reached ({}). Trying again every 30 seconds.",
                       failure);
  }
  const std::string answer =
      code.empty() ? fmt::format("HTTP {}", status) : fmt::format("{}, HTTP {}", code, status);
  const bool busy =
      status == 503 || status == 429 || code == "SlowDown" || code == "ServiceUnavailable";
  return fmt::format("The provider {} ({}): trying again every 30 seconds",
                     busy ? "is busy" : "had an error", answer);
}

Uploader Uploader::start(std::optional<fs::path> file,
                         std::vector<settings::CloudAccount> accounts) {
  return start_with(std::move(file), std::move(accounts),
                    [](const std::string& id) { return cloud::secret(id); });
}

Uploader Uploader::start_with(std::optional<fs::path> file,
                              std::vector<settings::CloudAccount> accounts, Lookup lookup,
                              Options options) {
  auto inner = std::make_shared<Inner>();
  Loaded loaded = load(file);
  inner->path = std::move(file);
  inner->jobs = std::move(loaded.jobs);
  for (const auto& j : inner->jobs) {
    inner->look_first.insert(j.id);
    count_queued(*inner, j);
  }
  inner->ended = std::move(loaded.ended);
  record_loaded(*inner);
  for (const auto& e : inner->ended) {
    // A cancelled upload whose abort was never answered: it is asked again.
    if (e.job.upload_id) inner->cancelled.push_back(e.job);
  }
  inner->accounts = std::move(accounts);
  inner->next_id = loaded.next_id;
  inner->next_batch = loaded.next_batch;
  inner->lookup = std::move(lookup);
  inner->options = options;
  inner->load_notice = std::move(loaded.notice);
  inner->options.limits.give_up = &inner->stopping;
  if (loaded.cancel_record && inner->path) {
    // The ends of the jobs the record named go into the file before the record goes.
    std::unique_lock lock(inner->jobs_mu);
    const bool saved = save_now(*inner, lock);
    lock.unlock();
    if (saved) {
      if (auto r = remove_cancel_record(*inner->path); !r) {
        log::get(kTarget)->warn("cannot remove the cancel record {}: {}",
                                files::path_lossy(cancel_record_path(*inner->path)),
                                r.error().text());
      }
    }
  }
  if (!inner->options.start_worker) return Uploader(std::move(inner));
  std::lock_guard lock(inner->worker_mu);
  try {
    if (inner->path) {
      {
        std::lock_guard jobs(inner->jobs_mu);
        inner->saver_running = true;
      }
      inner->workers.emplace_back([inner] {
        thread::set_name("cloud-save");
        save_loop(inner);
      });
    }
    for (size_t lane = 0; lane < kLanes; ++lane) {
      inner->workers.emplace_back([inner, lane] {
        thread::set_name(lane == 0 ? std::string("cloud-upload")
                                   : fmt::format("cloud-upload-{}", lane));
        work(inner, inner->flights[lane]);
      });
    }
  } catch (const std::system_error& e) {
    // Fewer lanes still work the queue (and without the saver it is saved at every change); with
    // no lane at all nothing would ever be uploaded, and the caller stops start-up.
    const size_t saver = inner->path ? 1 : 0;
    const size_t lanes = inner->workers.size() > saver ? inner->workers.size() - saver : 0;
    if (inner->workers.empty()) {
      std::lock_guard jobs(inner->jobs_mu);
      inner->saver_running = false;
    }
    if (lanes == 0) {
      inner->start_error = fmt::format("spawn the upload thread: {}", e.code().message());
    } else {
      log::get(kTarget)->error("cannot start an upload thread: {}; uploads run on {} lanes",
                               e.code().message(), lanes);
    }
  }
  return Uploader(std::move(inner));
}

Result<void> Uploader::enqueue(std::vector<Job> jobs, bool new_batch) {
  if (inner_->options.before_enqueue) inner_->options.before_enqueue(jobs);
  std::vector<std::string> refused;
  std::erase_if(jobs, [&](const Job& j) {
    if (files::path_utf8(j.path)) return false;
    refused.push_back(files::path_lossy(j.path));
    return true;
  });
  if (!jobs.empty()) {
    Inner& in = *inner_;
    {
      std::unique_lock lock(in.jobs_mu);
      if (new_batch) new_batch_if_idle(in);
      end_backoff(in);
      // Made at the first new job whose account and key may be queued already: the positions in
      // `jobs` of the jobs of each `queue_hash` (so each key's, and those of any key sharing its
      // hash, which the looks below tell apart), in queue order. A replaced job is only marked
      // `gone` and the queue closed up once at the end, so that the positions hold meanwhile.
      std::optional<std::unordered_map<uint64_t, std::vector<size_t>>> at;
      std::vector<bool> gone;
      for (auto& job : jobs) {
        // The job's count, 0 when its key was not counted yet.
        auto counted = in.queued_keys.try_emplace(queue_hash(job), 0).first;
        const uint64_t k = counted->first;
        if (counted->second > 0) {
          if (!at) {
            at.emplace();
            for (size_t p = 0; p < in.jobs.size(); ++p) (*at)[queue_hash(in.jobs[p])].push_back(p);
            gone.assign(in.jobs.size(), false);
          }
          auto& here = (*at)[k];
          auto same = std::find_if(here.begin(), here.end(), [&](size_t p) {
            const Job& q = in.jobs[p];
            return q.account == job.account && q.key == job.key && same_path(q.path, job.path) &&
                   q.size == job.size && q.mtime_ms == job.mtime_ms;
          });
          if (same != here.end()) {
            Job& q = in.jobs[*same];
            if (!new_batch) q.log = true;
            q.held = false;
            q.error.reset();
            if (job.batch != 0) q.batch = job.batch;
            q.keep_existing = q.keep_existing || job.keep_existing;
            continue;
          }
          // A replaced job's unfinished multipart upload would be billed until aborted: hand it
          // to the worker (which ends a replaced job in flight itself).
          std::vector<Job> replaced;
          std::erase_if(here, [&](size_t p) {
            const Job& q = in.jobs[p];
            if (q.account != job.account || q.key != job.key) return false;
            if (q.upload_id && !in_flight(in, q.id)) replaced.push_back(q);
            in.look_first.erase(q.id);
            gone[p] = true;
            return true;
          });
          if (!replaced.empty()) {
            std::lock_guard c(in.cancelled_mu);
            for (auto& r : replaced) in.cancelled.push_back(std::move(r));
          }
          // The jobs of this key are all known here: the count is put right.
          counted->second = here.size();
        }
        job.id = in.next_id.fetch_add(1);
        if (!new_batch) job.log = true;
        if (at) {
          (*at)[k].push_back(in.jobs.size());
          gone.push_back(false);
        }
        in.jobs.push_back(std::move(job));
        ++counted->second;
      }
      if (std::find(gone.begin(), gone.end(), true) != gone.end()) {
        size_t kept = 0;
        for (size_t p = 0; p < in.jobs.size(); ++p) {
          if (gone[p]) continue;
          if (kept != p) in.jobs[kept] = std::move(in.jobs[p]);
          ++kept;
        }
        in.jobs.erase(in.jobs.begin() + static_cast<std::ptrdiff_t>(kept), in.jobs.end());
      }
      save_now(in, lock);
    }
    in.wake.notify_all();
  }
  if (!refused.empty()) {
    return fail("{} can't be queued for backup: the file name is not valid UTF-8 text.",
                fmt::join(refused, ", "));
  }
  return {};
}

void Uploader::shut_down() {
  stop_workers(*inner_);
}

void Uploader::flush() {
  upload::flush(*inner_);
}

const std::optional<std::string>& Uploader::load_notice() const {
  return inner_->load_notice;
}

const std::optional<std::string>& Uploader::start_error() const {
  return inner_->start_error;
}

void Uploader::count_as_log(const fs::path& path) {
  Inner& in = *inner_;
  std::unique_lock lock(in.jobs_mu);
  bool changed = false;
  for (auto& j : in.jobs) {
    if (j.log || !same_path(j.path, path)) continue;
    j.log = true;
    changed = true;
  }
  if (changed) note_change(in, lock);
}

uint64_t Uploader::begin_batch() {
  Inner& in = *inner_;
  uint64_t batch = in.next_batch.fetch_add(1);
  std::set<uint64_t> queued;
  {
    std::lock_guard lock(in.jobs_mu);
    for (const auto& j : in.jobs) queued.insert(j.batch);
  }
  std::set<uint64_t> dropped;
  {
    std::lock_guard lock(in.results_mu);
    std::erase_if(in.results, [&](const auto& entry) {
      const bool old = entry.first + 4 <= batch && !queued.contains(entry.first);
      if (old) dropped.insert(entry.first);
      return old;
    });
  }
  if (!dropped.empty()) mark_change(in);
  if (!dropped.empty()) {
    std::unique_lock lock(in.jobs_mu);
    if (std::erase_if(in.ended, [&](const Ended& e) { return dropped.contains(e.job.batch); }) >
        0) {
      note_change(in, lock);
    }
  }
  return batch;
}

void Uploader::reserve_batch(uint64_t batch) {
  uint64_t next = inner_->next_batch.load();
  while (next <= batch && !inner_->next_batch.compare_exchange_weak(next, batch + 1)) {
  }
}

void Uploader::retry_failed() {
  Inner& in = *inner_;
  {
    std::unique_lock lock(in.jobs_mu);
    std::set<std::string> known;
    {
      std::lock_guard a(in.accounts_mu);
      for (const auto& account : in.accounts) known.insert(account.id);
    }
    // A job of a removed account would only fail again: it stays failed.
    for (auto& j : in.jobs) {
      if (known.contains(j.account)) j.error.reset();
    }
    end_backoff(in);
    note_change(in, lock);
  }
  in.wake.notify_all();
}

void Uploader::cancel_where(const std::function<bool(const Job&)>& condition) {
  Inner& in = *inner_;
  bool settle_here = false;
  uint64_t ticket = 0;
  IdRanges recorded;
  std::vector<uint64_t> stopped;  // the jobs in flight it cancels
  {
    std::unique_lock lock(in.jobs_mu);
    // The lanes' jobs, read once: a lane takes a job only under jobs_mu, so none changes here.
    std::array<uint64_t, kLanes> flying{};
    for (size_t i = 0; i < kLanes; ++i)
      flying[i] = in.flights[i].id.load(std::memory_order_relaxed);
    std::vector<Job> kept, removed;
    uint64_t files = 0, bytes = 0;  // of the removed jobs that count as files (no transfer log)
    // A cancel that keeps nothing and stops no transfer (Cancel all while paused, or between two
    // jobs) takes the queue's vector whole instead of moving each job out of it.
    const bool whole = std::all_of(in.jobs.begin(), in.jobs.end(), [&](const Job& j) {
      return condition(j) && std::find(flying.begin(), flying.end(), j.id) == flying.end();
    });
    if (whole) {
      removed = std::move(in.jobs);
      for (const Job& j : removed) {
        if (j.log) continue;
        ++files;
        bytes += j.size;
      }
    }
    for (auto& j : in.jobs) {
      if (whole) break;
      if (!condition(j)) {
        kept.push_back(std::move(j));
        continue;
      }
      if (std::find(flying.begin(), flying.end(), j.id) != flying.end()) {
        // Told to stop its transfer; its lane records how it ended once the provider has
        // answered (a cancel that came after the file was sent leaves it uploaded), and until
        // then nothing says it is cancelled.
        for (auto& f : in.flights) {
          if (f.id.load(std::memory_order_relaxed) == j.id)
            f.cancel.store(true, std::memory_order_relaxed);
        }
        in.look_first.erase(j.id);
        uncount_queued(in, j);
        if (in.path) stopped.push_back(j.id);
        in.cancelled_in_flight.insert_or_assign(j.id, std::move(j));
        continue;
      }
      if (!j.log) {
        ++files;
        bytes += j.size;
      }
      removed.push_back(std::move(j));
    }
    const bool any = whole ? !removed.empty() : in.jobs.size() != kept.size();
    in.jobs = std::move(kept);
    if (!any) return;
    // The index of accounts and keys: made again from what is left when that is shorter than
    // what left (Cancel all), else each removed job uncounted.
    if (in.jobs.size() < removed.size()) {
      in.let_go.push_back(
          std::make_shared<decltype(in.queued_keys)>(std::exchange(in.queued_keys, {})));
      for (const Job& j : in.jobs) count_queued(in, j);
      if (auto pruned = prune_shown(in)) in.let_go.push_back(std::move(pruned));
    } else {
      for (const Job& j : removed) uncount_queued(in, j);
    }
    if (in.jobs.empty()) in.look_first.clear();
    {
      std::lock_guard u(in.uploaded_mu);
      in.cancelled_files += files;
      in.cancelled_bytes += bytes;
    }
    // Their ends, the file and the aborts of their multipart uploads are the saver's work
    // (`settle_cancels`); until then a batch's progress counts them as cancelling.
    if (!removed.empty()) {
      ticket = ++in.cancel_ticket;
      if (in.path) recorded = ranges_of(removed);
      if (in.cancels.empty()) {
        in.cancels = std::move(removed);
      } else {
        std::move(removed.begin(), removed.end(), std::back_inserter(in.cancels));
      }
    }
    end_backoff(in);
    mark_change(in);
    settle_here = !in.saver_running;
    if (!settle_here) {
      lock.unlock();
      in.save_due.notify_all();
    }
  }
  // The record is in place before the cancel returns (and before this thread settles it), the
  // jobs stopped in flight in it too: their lanes may wait long for the provider's answer.
  record_cancel(in, ticket, std::move(recorded), stopped);
  if (settle_here) {
    settle_cancels(in);
  } else if (!stopped.empty()) {
    // The saver flushes the record now: the lanes write the file with these jobs' ends only once
    // the provider has answered (or an abort has gone out), and a cancel of the uploads in flight
    // alone leaves the saver nothing else to settle. Told with jobs_mu taken, which its wait holds
    // while it looks, so that the call is not lost between its look and its wait. (The jobs the
    // cancel took out of the queue need no such call: the saver's settle of them writes the file
    // with their ends.)
    { std::lock_guard lock(in.jobs_mu); }
    in.save_due.notify_all();
  }
  in.wake.notify_all();
}

void settle_cancels(Inner& in) {
  // The records the cancels wrote in place reach the device first, on this thread, before their
  // ends are made and written.
  if (in.path && in.record_unflushed.exchange(false)) {
    if (auto f = flush_cancel_record(*in.path); !f) {
      log::get(kTarget)->warn("cannot flush the cancel record {}: {}",
                              files::path_lossy(cancel_record_path(*in.path)), f.error().text());
    }
  }
  std::shared_ptr<std::vector<Job>> batch;
  uint64_t ticket = 0;
  // Freed once the lock is released.
  std::vector<std::shared_ptr<void>> let_go;
  {
    std::lock_guard lock(in.jobs_mu);
    let_go = std::move(in.let_go);
    in.let_go.clear();
    if (in.cancels.empty()) return;
    if (in.before_settle) in.before_settle();
    ticket = in.cancel_ticket;
    batch = std::make_shared<std::vector<Job>>(std::move(in.cancels));
    in.cancels.clear();
    in.settling.push_back(batch);
  }
  let_go.clear();
  if (in.while_settling) in.while_settling();
  bool saved = false;
  // Nothing writes the jobs of `batch` from here on, and the readers that look at them (a
  // batch's progress) hold jobs_mu: the texts of their ends are made without it. The jobs
  // themselves move into the ended list once they have left `settling` (a copy of each would
  // cost a long queue's size again at once).
  std::vector<Result<std::string>> texts(batch->size());
  for (size_t i = 0; i < batch->size(); ++i) {
    const Job& j = (*batch)[i];
    if (j.batch != 0) texts[i] = SaveCache::element(j, JobEnd::Kind::Cancelled);
  }
  // Recorded before the jobs leave `settling`: a reader never finds a job neither cancelling nor
  // ended.
  record_all(in, *batch, JobEnd::cancelled());
  {
    std::unique_lock lock(in.jobs_mu);
    std::erase(in.settling, batch);
    in.ended.reserve(in.ended.size() + batch->size());
    {
      std::lock_guard c(in.cancelled_mu);
      for (size_t i = 0; i < batch->size(); ++i) {
        Job& j = (*batch)[i];
        in.look_first.erase(j.id);
        if (j.batch == 0) {
          if (j.upload_id) in.cancelled.push_back(std::move(j));
          continue;
        }
        if (j.upload_id) in.cancelled.push_back(j);
        Ended e{std::move(j), JobEnd::cancelled()};
        if (texts[i]) in.save_cache.seed_ended(e, std::move(*texts[i]));
        in.ended.push_back(std::move(e));
      }
    }
    // What was moved from goes before the file's text is made.
    batch.reset();
    texts = {};
    saved = save_now(in, lock);
  }
  if (saved) saved_cancels(in, ticket);
  in.wake.notify_all();
}

void Uploader::cancel(uint64_t id) {
  cancel_where([id](const Job& j) { return j.id == id; });
}

void Uploader::cancel_all() {
  cancel_where([](const Job&) { return true; });
}

void Uploader::pause() {
  Inner& in = *inner_;
  {
    std::lock_guard lock(in.paused_mu);
    if (!in.paused) in.paused = Clock::now();
  }
  mark_change(in);
  {
    std::lock_guard lock(in.jobs_mu);
    end_backoff(in);
  }
  in.wake.notify_all();
}

void Uploader::resume() {
  Inner& in = *inner_;
  {
    std::lock_guard lock(in.jobs_mu);
    if (std::any_of(in.jobs.begin(), in.jobs.end(), [](const Job& j) { return j.held; })) {
      // Nothing of this session queued yet: only the last session's jobs, held or failed, and
      // transfer logs, which are no files of a batch (one read back at start is not held).
      const bool fresh = std::all_of(in.jobs.begin(), in.jobs.end(),
                                     [](const Job& j) { return j.held || j.error || j.log; });
      new_batch_if_idle(in);
      std::set<uint64_t> batches;
      for (auto& j : in.jobs) {
        if (j.held && j.batch != 0) batches.insert(j.batch);
        j.held = false;
      }
      // The batches of the last session go on as the user started them: their files that ended
      // before the quit count in the panel beside those still to go.
      if (fresh && !batches.empty()) {
        std::lock_guard u(in.uploaded_mu);
        for (const auto& e : in.ended) {
          if (!batches.contains(e.job.batch)) continue;
          if (e.end.kind == JobEnd::Kind::Cancelled) {
            ++in.cancelled_files;
            in.cancelled_bytes += e.job.size;
          } else {
            in.uploaded.push_back({e.job.account, e.job.path, e.job.size});
          }
        }
      }
    }
    end_backoff(in);
  }
  {
    std::lock_guard lock(in.paused_mu);
    in.paused.reset();
  }
  {
    std::lock_guard lock(in.outage_mu);
    in.outage.reset();
  }
  mark_change(in);
  in.wake.notify_all();
}

void Uploader::set_accounts(std::vector<settings::CloudAccount> accounts) {
  Inner& in = *inner_;
  {
    std::unique_lock lock(in.jobs_mu);
    std::set<std::string> known;
    for (const auto& a : accounts) known.insert(a.id);
    {
      std::lock_guard a(in.accounts_mu);
      in.accounts = std::move(accounts);
    }
    // The jobs of a removed account fail at once, and one in flight is stopped at once, its
    // requests given up wherever they are (its lane aborts its multipart upload with the key it
    // still holds, as after a cancel, and records the failure).
    bool failed = false;
    for (auto& j : in.jobs) {
      if (known.contains(j.account) || j.error == Failure::removed().text) continue;
      if (in_flight(in, j.id)) {
        for (auto& f : in.flights) {
          if (f.id.load(std::memory_order_relaxed) != j.id) continue;
          f.drop.store(true, std::memory_order_relaxed);
          f.cancel.store(true, std::memory_order_relaxed);
        }
        continue;
      }
      j.error = Failure::removed().text;
      // No Resume uploads it now: it is failed, not waiting from the last session.
      j.held = false;
      record(in, j, JobEnd::failed(*j.error));
      failed = true;
    }
    if (failed) note_change(in, lock);
  }
  {
    std::lock_guard lock(in.secrets_mu);
    in.secrets.clear();
  }
  {
    std::lock_guard lock(in.clients_mu);
    in.clients.clear();
  }
  {
    std::lock_guard lock(in.jobs_mu);
    end_backoff(in);
  }
  // The accounts' connections decide which jobs wait.
  mark_change(in);
  in.wake.notify_all();
}

void new_batch_if_idle(Inner& in) {
  // Held jobs wait for a Resume, and a batch's transfer log is no file of any batch: a queue of
  // only those is idle, and the next batch's finished files start anew.
  if (std::all_of(in.jobs.begin(), in.jobs.end(), [](const Job& j) { return j.held || j.log; })) {
    std::lock_guard lock(in.uploaded_mu);
    in.uploaded.clear();
    in.cancelled_files = 0;
    in.cancelled_bytes = 0;
    in.late_cancels = 0;
  }
}

namespace {
// The snapshot of the queue; jobs_mu held.
Snapshot snapshot_of(Inner& in);
}  // namespace

Snapshot Uploader::snapshot() const {
  std::unique_lock lock(inner_->jobs_mu);
  return snapshot_of(*inner_);
}

std::optional<Snapshot> Uploader::try_snapshot() const {
  std::unique_lock lock(inner_->jobs_mu, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return snapshot_of(*inner_);
}

std::optional<Uploader::Tally> Uploader::tally(bool wait) const {
  Inner& in = *inner_;
  std::unique_lock lock(in.jobs_mu, std::defer_lock);
  if (wait) {
    lock.lock();
  } else if (!lock.try_lock()) {
    return std::nullopt;
  }
  Tally t;
  {
    std::lock_guard p(in.paused_mu);
    t.paused = in.paused.has_value();
  }
  const auto ids = upload::connected_ids(in);
  // Each job as a snapshot shows it (`JobView`), counted.
  auto count = [&](const Job& j, bool cancelling) {
    if (j.log) return;
    if (!cancelling) ++t.queued;
    if (j.error) {
      ++t.failed;
      return;
    }
    const auto in_flight = sent_of(in, j.id);
    const uint64_t part = j.part_size == 0 ? kSingleLimit : j.part_size;
    const uint64_t sent = in_flight ? std::min(*in_flight, j.size)
                                    : std::min<uint64_t>(j.size, j.parts.size() * part);
    if (j.held && !t.paused) {
      ++t.held;
      t.held_bytes += j.size;
      t.held_sent += sent;
      return;
    }
    ++t.active;
    t.bytes += j.size;
    if (in_flight && !cancelling) t.sent += sent;
    if (std::find(ids.begin(), ids.end(), j.account) == ids.end()) ++t.waiting;
  };
  for (const auto& j : in.jobs) count(j, false);
  for (const auto& [id, j] : in.cancelled_in_flight) count(j, true);
  return t;
}

namespace {
Snapshot snapshot_of(Inner& in) {
  Snapshot s;
  s.jobs.reserve(in.jobs.size() + in.cancelled_in_flight.size());
  // Freed here, with the lock held, when no cancel took the prune before.
  const std::shared_ptr<void> pruned = prune_shown(in);
  auto view = [&](const Job& j, bool cancelling) {
    auto sent = sent_of(in, j.id);
    JobView v{j.account, shown_path(in, j),
              j.error,   j.id,
              j.size,    0,
              j.held,    sent.has_value() && !cancelling};
    v.cancelling = cancelling;
    v.log = j.log;
    if (sent) {
      v.sent = std::min(*sent, j.size);
    } else {
      uint64_t part = j.part_size == 0 ? kSingleLimit : j.part_size;
      v.sent = std::min<uint64_t>(j.size, j.parts.size() * part);
    }
    s.jobs.push_back(std::move(v));
  };
  // The jobs cancelling go in by job number, each before the first queued job of a higher one.
  auto cancelling = in.cancelled_in_flight.begin();
  for (const auto& j : in.jobs) {
    for (; cancelling != in.cancelled_in_flight.end() && cancelling->first < j.id; ++cancelling) {
      view(cancelling->second, true);
    }
    view(j, false);
  }
  for (; cancelling != in.cancelled_in_flight.end(); ++cancelling) view(cancelling->second, true);
  std::lock_guard u(in.uploaded_mu);
  s.uploaded = in.uploaded;
  s.cancelled = in.cancelled_files;
  s.cancelled_bytes = in.cancelled_bytes;
  s.sent_before_cancel = in.late_cancels;
  std::lock_guard p(in.paused_mu);
  s.paused = in.paused;
  std::lock_guard o(in.outage_mu);
  s.outage = in.outage;
  return s;
}
}  // namespace

Generation Uploader::generation() const {
  const Inner& in = *inner_;
  Generation g;
  g.changes = in.changes.load(std::memory_order_acquire);
  for (size_t i = 0; i < kLanes; ++i) {
    g.flights[2 * i] = in.flights[i].id.load(std::memory_order_relaxed);
    g.flights[2 * i + 1] = in.flights[i].sent.load(std::memory_order_relaxed);
  }
  return g;
}

BatchProgress Uploader::batch_progress(uint64_t batch, const std::string& account) const {
  Inner& in = *inner_;
  if (in.options.before_batch_progress) in.options.before_batch_progress();
  BatchProgress b;
  {
    std::lock_guard lock(in.jobs_mu);
    auto ids = upload::connected_ids(in);
    b.connected = std::find(ids.begin(), ids.end(), account) != ids.end();
    {
      std::lock_guard a(in.accounts_mu);
      b.removed = std::none_of(in.accounts.begin(), in.accounts.end(),
                               [&](const settings::CloudAccount& x) { return x.id == account; });
    }
    {
      std::lock_guard p(in.paused_mu);
      b.paused = in.paused.has_value();
    }
    {
      std::lock_guard o(in.outage_mu);
      if (in.outage) b.outage = in.outage->second;
    }
    // The batch's jobs counted first: its map of files is made once at its size, not grown.
    b.files.reserve(
        static_cast<size_t>(std::count_if(in.jobs.begin(), in.jobs.end(), [&](const Job& j) {
          return j.batch == batch && j.account == account;
        })));
    for (const auto& j : in.jobs) {
      if (j.batch != batch || j.account != account) continue;
      b.held = b.held || j.held;
      FileState st;
      auto sent = j.error ? std::nullopt : sent_of(in, j.id);
      if (j.error) {
        st = {FileState::Kind::Failed, 0, *j.error};
        ++b.failed;
      } else if (!sent) {
        st = {FileState::Kind::Waiting, 0, {}};
        ++b.waiting;
        b.bytes_left += j.size;
      } else {
        uint64_t done = std::min(*sent, j.size);
        float fraction = j.size == 0 ? 1.0f : static_cast<float>(done) / static_cast<float>(j.size);
        st = {FileState::Kind::Uploading, fraction, {}};
        ++b.waiting;
        b.bytes_left += j.size - done;
      }
      b.files.put(shown_path(in, j), std::move(st));
    }
    // Cancelled, their ends not recorded yet (`settle_cancels`).
    auto pending = [&](const std::vector<Job>& jobs) {
      for (const Job& j : jobs) {
        if (j.batch != batch || j.account != account || b.files.contains(j.path)) continue;
        b.files.put(shown_path(in, j), {FileState::Kind::Cancelling, 0, {}});
        ++b.waiting;
        b.bytes_left += j.size;
      }
    };
    pending(in.cancels);
    for (const auto& s : in.settling) pending(*s);
    // A cancelled job whose transfer has not stopped yet may still end uploaded.
    for (const auto& [id, j] : in.cancelled_in_flight) {
      if (j.batch != batch || j.account != account || b.files.contains(j.path)) continue;
      const uint64_t done = std::min(sent_of(in, id).value_or(0), j.size);
      const float fraction =
          j.size == 0 ? 1.0f : static_cast<float>(done) / static_cast<float>(j.size);
      b.files.put(shown_path(in, j), {FileState::Kind::Cancelling, fraction, {}});
      ++b.waiting;
      b.bytes_left += j.size - done;
    }
  }
  std::lock_guard lock(in.results_mu);
  if (auto it = in.results.find(batch); it != in.results.end()) {
    for (const auto& [r, stamp] : it->second) {
      if (r.account != account) continue;
      if (r.end.kind == JobEnd::Kind::Uploaded || r.end.kind == JobEnd::Kind::AlreadyThere) {
        ++b.done;
      } else if (r.end.kind == JobEnd::Kind::Cancelled &&
                 !b.files.contains(std::string_view(r.path.native()))) {
        ++b.cancelled;
      }
    }
  }
  return b;
}

std::vector<JobResult> Uploader::batch_results(uint64_t batch) const {
  return batch_results_since(batch, 0).first;
}

std::pair<std::vector<JobResult>, uint64_t> Uploader::batch_results_since(uint64_t batch,
                                                                          uint64_t since) const {
  Inner& in = *inner_;
  std::lock_guard lock(in.results_mu);
  std::pair<std::vector<JobResult>, uint64_t> out{{}, in.result_stamp};
  auto it = in.results.find(batch);
  if (it == in.results.end()) return out;
  // The stamps increase along the list: the later ends are its tail.
  const auto& list = it->second;
  auto from = std::partition_point(list.begin(), list.end(),
                                   [since](const Inner::Recorded& r) { return r.stamp <= since; });
  out.first.reserve(static_cast<size_t>(list.end() - from));
  for (; from != list.end(); ++from) out.first.push_back(from->result);
  return out;
}

Uploader::Open Uploader::batch_open(uint64_t batch, const std::string& account) const {
  Inner& in = *inner_;
  if (in.options.before_batch_progress) in.options.before_batch_progress();
  Open o;
  std::lock_guard lock(in.jobs_mu);
  auto note = [&](const Job& j, bool failed) {
    if (j.batch != batch || j.account != account) return;
    o.queued = true;
    o.busy = o.busy || !failed;
  };
  for (const auto& j : in.jobs) note(j, j.error.has_value());
  // Cancelled, their ends not recorded yet, or their transfers not stopped yet.
  for (const Job& j : in.cancels) note(j, false);
  for (const auto& list : in.settling) {
    for (const Job& j : *list) note(j, false);
  }
  for (const auto& [id, j] : in.cancelled_in_flight) note(j, false);
  return o;
}

void Uploader::forget_ended(uint64_t batch, const std::string& account) {
  Inner& in = *inner_;
  // The ends let go of, freed once the lock is released: a batch's 100,000 jobs held the queue
  // for their frees, and the window's look at the queue with it.
  std::vector<Ended> gone;
  std::unique_lock lock(in.jobs_mu);
  std::vector<Ended> kept;
  for (Ended& e : in.ended) {
    // An entry whose upload's abort is not answered yet stays: it is the upload's only record.
    const bool forget = e.job.batch == batch && e.job.account == account && !e.job.upload_id;
    (forget ? gone : kept).push_back(std::move(e));
  }
  in.ended = std::move(kept);
  if (!gone.empty()) note_change(in, lock);
  lock.unlock();
}

std::vector<Job> Uploader::unfinished(const std::string& account) const {
  Inner& in = *inner_;
  std::vector<Job> out;
  std::lock_guard lock(in.jobs_mu);
  for (const auto& j : in.jobs) {
    if (j.account == account && j.upload_id) out.push_back(j);
  }
  return out;
}

std::vector<std::string> Uploader::connected_ids() const {
  return upload::connected_ids(*inner_);
}

std::vector<std::string> connected_ids(Inner& in) {
  std::lock_guard lock(in.accounts_mu);
  std::vector<std::string> ids;
  for (const auto& a : in.accounts) {
    if (a.connected) ids.push_back(a.id);
  }
  return ids;
}

void record(Inner& in, const Job& job, JobEnd end) {
  if (job.batch == 0) return;
  JobResult r{job.account, job.path, job.key, job.xxh64, std::move(end), job.size, job.stored_as};
  std::lock_guard lock(in.results_mu);
  auto& list = in.results[job.batch];
  std::erase_if(list, [&](const Inner::Recorded& o) {
    return o.result.account == r.account && o.result.key == r.key;
  });
  list.push_back({std::move(r), ++in.result_stamp});
  mark_change(in);
}

void checkpoint(Inner& in, const Job& job) {
  std::unique_lock lock(in.jobs_mu);
  bool opened = false;
  for (auto& q : in.jobs) {
    if (q.id != job.id) continue;
    // A newly opened multipart upload is saved at once: forgotten, it would stay unfinished (and
    // billed) at the provider. So is one completed or aborted: remembered, a restart would abort
    // an upload that no longer exists.
    opened = q.upload_id != job.upload_id;
    q.upload_id = job.upload_id;
    q.part_size = job.part_size;
    q.parts = job.parts;
    q.xxh64 = job.xxh64;
    q.stored_as = job.stored_as;
    break;
  }
  // A job cancelling is still in the file until its lane settles it.
  if (auto c = in.cancelled_in_flight.find(job.id); c != in.cancelled_in_flight.end()) {
    Job& q = c->second;
    opened = q.upload_id != job.upload_id;
    q.upload_id = job.upload_id;
    q.part_size = job.part_size;
    q.parts = job.parts;
    q.xxh64 = job.xxh64;
    q.stored_as = job.stored_as;
  }
  if (opened) {
    save_now(in, lock);
  } else {
    note_change(in, lock);
  }
}

std::string queue_key(const Job& job) {
  // Two pairs that join to the same text only share a count, which is then too high for each: a
  // look through the queue that finds nothing, never a job missed.
  std::string k;
  k.reserve(job.account.size() + 1 + job.key.size());
  k += job.account;
  k += '\n';
  k += job.key;
  return k;
}

uint64_t queue_hash(const Job& job) {
  const std::string k = queue_key(job);
  return hash::xxh64(k.data(), k.size());
}

void count_queued(Inner& in, const Job& job) {
  ++in.queued_keys[queue_hash(job)];
}

void uncount_queued(Inner& in, const Job& job) {
  auto it = in.queued_keys.find(queue_hash(job));
  if (it == in.queued_keys.end()) return;
  if (--it->second == 0) in.queued_keys.erase(it);
}

bool in_flight(const Inner& in, uint64_t id) {
  return sent_of(in, id).has_value();
}

std::shared_ptr<const std::string> shown_path(Inner& in, const Job& job) {
  // A job's number is its own (`load` renumbers a job that repeats one) and its path never
  // changes once queued, so the text is made once per number and never compared again: the
  // comparison read two paths per job at every look, most of a snapshot's time at 10,000 jobs.
  std::shared_ptr<const std::string>& shown = in.shown_paths[job.id];
  if (!shown) shown = std::make_shared<const std::string>(job.path.native());
  return shown;
}

std::shared_ptr<void> prune_shown(Inner& in) {
  using Paths = std::unordered_map<uint64_t, std::shared_ptr<const std::string>>;
  auto& shown = in.shown_paths;
  if (shown.size() <= 2 * in.jobs.size() + 1024) return nullptr;
  Paths kept;
  for (const auto& j : in.jobs) {
    if (auto it = shown.find(j.id); it != shown.end()) kept.insert(*it);
  }
  auto old = std::make_shared<Paths>(std::move(shown));
  shown = std::move(kept);
  return old;
}

std::optional<uint64_t> sent_of(const Inner& in, uint64_t id) {
  if (id == 0) return std::nullopt;
  for (const auto& f : in.flights) {
    if (f.id.load(std::memory_order_relaxed) == id) return f.sent.load(std::memory_order_relaxed);
  }
  return std::nullopt;
}

namespace {

// Makes the text of the queue (jobs_mu held) and writes it with jobs_mu released, unless a newer
// text was written meanwhile; `lock` is held again on return. Whether the file holds this text or
// a newer one.
bool write_queue(Inner& in, std::unique_lock<std::mutex>& lock) {
  in.dirty = false;
  if (!in.path) return false;
  // The jobs cancelling are kept as queued until their end is known; one whose upload is being
  // aborted has ended cancelled, and is kept as such with its upload id.
  std::vector<Job> with_cancelling;
  std::vector<Ended> aborting;
  if (!in.cancelled_in_flight.empty()) {
    with_cancelling = in.jobs;
    for (const auto& [id, j] : in.cancelled_in_flight) {
      if (j.aborting) {
        aborting.push_back({j, JobEnd::cancelled()});
      } else {
        with_cancelling.push_back(j);
      }
    }
  }
  if (!aborting.empty()) aborting.insert(aborting.begin(), in.ended.begin(), in.ended.end());
  auto text = in.save_cache.to_json(in.cancelled_in_flight.empty() ? in.jobs : with_cancelling,
                                    aborting.empty() ? in.ended : aborting);
  const uint64_t gen = ++in.made_gen;
  SaveCache::Stale stale = in.save_cache.take_stale();
  lock.unlock();
  // Freed with the lock released.
  stale = {};
  bool held;
  {
    std::lock_guard file(in.file_mu);
    if (gen > in.written_gen) {
      if (write_text(in.path, text)) in.held_gen = gen;
      in.written_gen = gen;
    }
    held = in.held_gen >= gen;
  }
  // A long queue's text is given back before the lock is taken again.
  { const auto written = std::move(text); }
  lock.lock();
  return held;
}

}  // namespace

bool save_now(Inner& in, std::unique_lock<std::mutex>& lock) {
  mark_change(in);
  return write_queue(in, lock);
}

void note_change(Inner& in, std::unique_lock<std::mutex>& lock) {
  mark_change(in);
  if (!in.saver_running) {
    write_queue(in, lock);
    return;
  }
  if (in.dirty) return;
  in.dirty = true;
  in.dirty_since = std::chrono::steady_clock::now();
  in.save_due.notify_all();
}

void flush(Inner& in) {
  settle_cancels(in);
  std::unique_lock lock(in.jobs_mu);
  // The saver may be settling a cancel's jobs it took before the call above: their ends are
  // recorded when it is done (it signals `wake` after).
  in.wake.wait(lock, [&] { return in.settling.empty(); });
  bool behind;
  {
    // A text made by the saver may not be in the file yet: a newer one is written in its place.
    std::lock_guard file(in.file_mu);
    behind = in.written_gen != in.made_gen;
  }
  if (in.dirty || behind) write_queue(in, lock);
}

void save_loop(std::shared_ptr<Inner> inner) {
  Inner& in = *inner;
  std::unique_lock lock(in.jobs_mu);
  for (;;) {
    in.save_due.wait(lock, [&] {
      return in.dirty || in.stopping || !in.cancels.empty() || in.record_unflushed.load();
    });
    if (!in.cancels.empty() || in.record_unflushed.load()) {
      // A cancel's record is flushed, and its ends and file written, at once.
      lock.unlock();
      settle_cancels(in);
      lock.lock();
      continue;
    }
    if (!in.stopping) {
      in.save_due.wait_until(lock, in.dirty_since + kSaveDelay, [&] {
        return in.stopping.load() || !in.cancels.empty() || in.record_unflushed.load();
      });
      if (!in.cancels.empty() || in.record_unflushed.load()) continue;
    }
    if (in.dirty) write_queue(in, lock);
    if (in.stopping) return;
  }
}

}  // namespace korvel::cloud::upload
