#include "engine/cloud/uploader.hpp"

#include <algorithm>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/cloud/secret.hpp"
#include "engine/cloud/uploader_inner.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"
#include "engine/util/thread.hpp"

namespace korvel::cloud::upload {

namespace {

constexpr std::string_view kTarget = "korvel::cloud::upload";

bool same_path(const fs::path& a, const fs::path& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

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
  inner->accounts = std::move(accounts);
  inner->next_id = loaded.next_id;
  inner->next_batch = loaded.next_batch;
  inner->lookup = std::move(lookup);
  inner->options = options;
  inner->load_notice = std::move(loaded.notice);
  inner->options.limits.give_up = &inner->stopping;
  if (!inner->options.start_worker) return Uploader(std::move(inner));
  try {
    std::lock_guard lock(inner->worker_mu);
    inner->worker = std::thread([inner] {
      thread::set_name("cloud-upload");
      work(inner);
    });
  } catch (const std::system_error& e) {
    // No failure ends the program: the queue is kept and saved, it is only not worked.
    log::get(kTarget)->error("cannot start the upload thread: {}; uploads will not run", e.what());
  }
  return Uploader(std::move(inner));
}

Result<void> Uploader::enqueue(std::vector<Job> jobs) {
  std::vector<std::string> refused;
  std::erase_if(jobs, [&](const Job& j) {
    if (files::path_utf8(j.path)) return false;
    refused.push_back(files::path_lossy(j.path));
    return true;
  });
  if (!jobs.empty()) {
    Inner& in = *inner_;
    {
      std::lock_guard lock(in.jobs_mu);
      new_batch_if_idle(in);
      uint64_t current = in.current.load(std::memory_order_relaxed);
      for (auto& job : jobs) {
        auto same = std::find_if(in.jobs.begin(), in.jobs.end(), [&](const Job& q) {
          return q.account == job.account && q.key == job.key && same_path(q.path, job.path) &&
                 q.size == job.size && q.mtime_ms == job.mtime_ms;
        });
        if (same != in.jobs.end()) {
          same->held = false;
          same->error.reset();
          if (job.batch != 0) same->batch = job.batch;
          same->keep_existing = same->keep_existing || job.keep_existing;
          continue;
        }
        // A replaced job's unfinished multipart upload would be billed until aborted: hand it
        // to the worker (which ends a replaced job in flight itself).
        std::vector<Job> replaced;
        std::erase_if(in.jobs, [&](const Job& q) {
          if (q.account != job.account || q.key != job.key) return false;
          if (q.upload_id && q.id != current) replaced.push_back(q);
          return true;
        });
        if (!replaced.empty()) {
          std::lock_guard c(in.cancelled_mu);
          for (auto& r : replaced) in.cancelled.push_back(std::move(r));
        }
        job.id = in.next_id.fetch_add(1);
        in.jobs.push_back(std::move(job));
      }
      save(in.path, in.jobs);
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
  Inner& in = *inner_;
  {
    std::lock_guard lock(in.jobs_mu);
    in.stopping = true;
  }
  in.wake.notify_all();
  std::lock_guard lock(in.worker_mu);
  if (in.worker.joinable()) in.worker.join();
}

const std::optional<std::string>& Uploader::load_notice() const {
  return inner_->load_notice;
}

uint64_t Uploader::begin_batch() {
  Inner& in = *inner_;
  uint64_t batch = in.next_batch.fetch_add(1);
  std::set<uint64_t> queued;
  {
    std::lock_guard lock(in.jobs_mu);
    for (const auto& j : in.jobs) queued.insert(j.batch);
  }
  std::lock_guard lock(in.results_mu);
  std::erase_if(in.results, [&](const auto& entry) {
    return entry.first + 4 <= batch && !queued.contains(entry.first);
  });
  return batch;
}

void Uploader::retry_failed() {
  Inner& in = *inner_;
  {
    std::lock_guard lock(in.jobs_mu);
    for (auto& j : in.jobs) j.error.reset();
    save(in.path, in.jobs);
  }
  in.wake.notify_all();
}

void Uploader::cancel_where(const std::function<bool(const Job&)>& condition) {
  Inner& in = *inner_;
  std::vector<Job> removed;
  {
    std::lock_guard lock(in.jobs_mu);
    std::vector<Job> kept;
    for (auto& j : in.jobs) (condition(j) ? removed : kept).push_back(std::move(j));
    in.jobs = std::move(kept);
    if (removed.empty()) return;
    save(in.path, in.jobs);
  }
  for (const auto& j : removed) record(in, j, JobEnd::cancelled());
  uint64_t current = in.current.load(std::memory_order_relaxed);
  {
    std::lock_guard lock(in.cancelled_mu);
    for (auto& j : removed) {
      if (j.upload_id && j.id != current) in.cancelled.push_back(std::move(j));
    }
  }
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
  in.wake.notify_all();
}

void Uploader::resume() {
  Inner& in = *inner_;
  {
    std::lock_guard lock(in.jobs_mu);
    if (std::any_of(in.jobs.begin(), in.jobs.end(), [](const Job& j) { return j.held; })) {
      new_batch_if_idle(in);
      for (auto& j : in.jobs) j.held = false;
    }
  }
  {
    std::lock_guard lock(in.paused_mu);
    in.paused.reset();
  }
  {
    std::lock_guard lock(in.outage_mu);
    in.outage.reset();
  }
  in.wake.notify_all();
}

void Uploader::set_accounts(std::vector<settings::CloudAccount> accounts) {
  Inner& in = *inner_;
  {
    std::lock_guard lock(in.accounts_mu);
    in.accounts = std::move(accounts);
  }
  {
    std::lock_guard lock(in.secrets_mu);
    in.secrets.clear();
  }
  in.wake.notify_all();
}

void new_batch_if_idle(Inner& in) {
  if (std::all_of(in.jobs.begin(), in.jobs.end(), [](const Job& j) { return j.held; })) {
    std::lock_guard lock(in.uploaded_mu);
    in.uploaded.clear();
  }
}

Snapshot Uploader::snapshot() const {
  Inner& in = *inner_;
  Snapshot s;
  std::lock_guard lock(in.jobs_mu);
  uint64_t current = in.current.load(std::memory_order_relaxed);
  uint64_t sent = in.sent.load(std::memory_order_relaxed);
  for (const auto& j : in.jobs) {
    JobView v{j.account, j.path, j.error, j.id, j.size, 0, j.held, j.id == current};
    if (v.active) {
      v.sent = std::min(sent, j.size);
    } else {
      uint64_t part = j.part_size == 0 ? kSingleLimit : j.part_size;
      v.sent = std::min<uint64_t>(j.size, j.parts.size() * part);
    }
    s.jobs.push_back(std::move(v));
  }
  std::lock_guard u(in.uploaded_mu);
  s.uploaded = in.uploaded;
  std::lock_guard p(in.paused_mu);
  s.paused = in.paused;
  std::lock_guard o(in.outage_mu);
  s.outage = in.outage;
  return s;
}

BatchProgress Uploader::batch_progress(uint64_t batch, const std::string& account) const {
  Inner& in = *inner_;
  BatchProgress b;
  {
    std::lock_guard lock(in.jobs_mu);
    uint64_t current = in.current.load(std::memory_order_relaxed);
    uint64_t sent = in.sent.load(std::memory_order_relaxed);
    auto ids = upload::connected_ids(in);
    b.connected = std::find(ids.begin(), ids.end(), account) != ids.end();
    {
      std::lock_guard p(in.paused_mu);
      b.paused = in.paused.has_value();
    }
    for (const auto& j : in.jobs) {
      if (j.batch != batch || j.account != account) continue;
      b.held = b.held || j.held;
      FileState st;
      if (j.error) {
        st = {FileState::Kind::Failed, 0, *j.error};
        ++b.failed;
      } else if (j.id != current) {
        st = {FileState::Kind::Waiting, 0, {}};
        ++b.waiting;
        b.bytes_left += j.size;
      } else {
        uint64_t done = std::min(sent, j.size);
        float fraction = j.size == 0 ? 1.0f : static_cast<float>(done) / static_cast<float>(j.size);
        st = {FileState::Kind::Uploading, fraction, {}};
        ++b.waiting;
        b.bytes_left += j.size - done;
      }
      b.files[j.path] = std::move(st);
    }
  }
  std::lock_guard lock(in.results_mu);
  if (auto it = in.results.find(batch); it != in.results.end()) {
    for (const auto& r : it->second) {
      if (r.account != account) continue;
      if (r.end.kind == JobEnd::Kind::Uploaded || r.end.kind == JobEnd::Kind::AlreadyThere) {
        ++b.done;
      } else if (r.end.kind == JobEnd::Kind::Cancelled && !b.files.contains(r.path)) {
        ++b.cancelled;
      }
    }
  }
  return b;
}

std::vector<JobResult> Uploader::batch_results(uint64_t batch) const {
  Inner& in = *inner_;
  std::lock_guard lock(in.results_mu);
  auto it = in.results.find(batch);
  return it == in.results.end() ? std::vector<JobResult>{} : it->second;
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
  JobResult r{job.account, job.path, job.key, job.xxh64, std::move(end), job.size};
  std::lock_guard lock(in.results_mu);
  auto& list = in.results[job.batch];
  std::erase_if(list, [&](const JobResult& o) { return o.account == r.account && o.key == r.key; });
  list.push_back(std::move(r));
}

void checkpoint(Inner& in, const Job& job) {
  std::lock_guard lock(in.jobs_mu);
  for (auto& q : in.jobs) {
    if (q.id != job.id) continue;
    q.upload_id = job.upload_id;
    q.part_size = job.part_size;
    q.parts = job.parts;
    q.xxh64 = job.xxh64;
    break;
  }
  save(in.path, in.jobs);
}

}  // namespace korvel::cloud::upload
