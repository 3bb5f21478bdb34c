/*
 * Turns a snapshot of the upload queue into the strings, tones and rows that the cloud panel
 * shows, and measures the transfer rate. rows() picks the jobs of the chosen list and builds each
 * row with job_row, taking the name, size text and kind from a RowParts cache that the caller
 * keeps between refreshes. That cache is walked in step with the snapshot: begin() first, then
 * of() for each listed job, then trim().
 */
#include "desktop/shell/uploads_view.hpp"

#include <algorithm>
#include <unordered_set>

#include "desktop/shell/bg.hpp"
#include "engine/util/display_text.hpp"
#include "engine/util/media_kind.hpp"
#include "engine/util/text.hpp"

namespace korvel::uploads_ui {

namespace {

using cloud::upload::JobView;
using settings::CloudAccount;

QString q(const std::string& s) {
  return QString::fromStdString(s);
}

// Null when no account has that id. The pointer leads into `accounts` and holds only as long as
// that vector is unchanged.
const CloudAccount* find_account(const Accounts& accounts, const std::string& id) {
  for (const auto& a : accounts) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

// The media kind of a row: 0 photo (RAW or JPEG), 1 video, 2 audio, 3 any other file.
int kind_of(const std::filesystem::path& path) {
  const auto kind = kind_from_path(path);
  if (!kind) return 3;
  return static_cast<int>(media_type_of(*kind));
}

QString name_of(const std::filesystem::path& path) {
  // File names on disk need not be valid UTF-8, so the native bytes are converted leniently before
  // they become a QString.
  return q(text::lossy_utf8(path.filename().native()));
}

// The whole percent of a fraction, truncated.
int percent(float fraction) {
  // Truncating keeps a nearly finished file from reading as done: 0.999 shows as 99, not 100.
  return static_cast<int>(fraction * 100.0f);
}

}  // namespace

std::optional<double> RateWindow::add(Instant now, uint64_t done) {
  using namespace std::chrono;
  // The counts are unsigned, so a drop would make the subtraction below wrap to a huge rate.
  if (!samples_.empty() && done < samples_.back().second) samples_.clear();
  // Added before the old samples are removed: the newest has age 0, so the loop stops there at the
  // latest and front() always exists.
  samples_.emplace_back(now, done);
  while (now - samples_.front().first > seconds(8)) samples_.pop_front();
  const double age = duration<double>(now - samples_.front().first).count();
  // Also keeps the division away from an age of zero. With 0 bytes at 0 s and 6,000,000 at 2 s the
  // rate is 3,000,000 bytes per second.
  if (age < 1.5) return std::nullopt;
  return static_cast<double>(done - samples_.front().second) / age;
}

Summary summarize(const Snapshot& snap, const Counts& counts, const Accounts& accounts, int shown,
                  std::optional<double> rate) {
  const cloud::panel::Summary w = cloud::panel::summary(snap, counts, accounts, shown, rate);
  // The engine's tones are the bridge's values.
  Summary s;
  s.pill = w.pill;
  s.pill_tone = static_cast<int>(w.pill_tone);
  s.pill_title = q(w.pill_title);
  s.pill_detail = q(w.pill_detail);
  s.status = q(w.status);
  s.status_detail = q(w.status_detail);
  s.explanation = q(w.explanation);
  s.status_tone = static_cast<int>(w.status_tone);
  s.progress_text = q(w.progress_text);
  s.time_left = q(w.time_left);
  s.progress = w.progress;
  s.has_jobs = w.has_jobs;
  s.accounts_text = q(w.accounts_text);
  for (const std::string& c : w.counters) s.counters.append(q(c));
  s.empty_text = q(w.empty_text);
  s.can_retry = w.can_retry;
  s.paused = w.paused;
  s.can_pause = w.can_pause;
  s.can_cancel = w.can_cancel;
  return s;
}

// The reference points into a vector, so the next of() that inserts, or a trim(), can invalidate
// it; use it before calling either.
const RowParts::Parts& RowParts::of(const JobView& job) {
  const auto by_id = [](const auto& entry, uint64_t id) { return entry.first < id; };
  auto at = parts_.begin() + static_cast<std::ptrdiff_t>(std::min(next_, parts_.size()));
  if (at != parts_.begin() && std::prev(at)->first >= job.id) {
    // Before the last job (out of order): searched for.
    at = std::lower_bound(parts_.begin(), at, job.id, by_id);
  } else {
    // The walk goes on: past a few jobs that left the queue, else searched for.
    for (int step = 0; at != parts_.end() && at->first < job.id && step < 8; ++step) ++at;
    // The walk gives up after 8 steps, so a long run of departed jobs costs a binary search rather
    // than a visit to each entry.
    if (at != parts_.end() && at->first < job.id)
      at = std::lower_bound(at, parts_.end(), job.id, by_id);
  }
  // Built when the id is new, and again when the job's size has changed, since the size text would
  // be out of date.
  if (at == parts_.end() || at->first != job.id || at->second.bytes != job.size) {
    const std::filesystem::path path(*job.path);
    Parts p{name_of(path), q(display_text::human_bytes(job.size)), kind_of(path), job.size};
    if (at != parts_.end() && at->first == job.id) {
      at->second = std::move(p);
    } else {
      // `at` is the first entry whose id is not below the job's, so inserting here keeps the ids
      // ascending, which both searches need.
      at = parts_.emplace(at, job.id, std::move(p));
    }
  }
  next_ = static_cast<size_t>(at - parts_.begin()) + 1;
  return at->second;
}

void RowParts::trim(const Snapshot& snap) {
  // Lets leftovers build up so that the set below is not rebuilt on every refresh: with 10,000
  // jobs queued, nothing happens until more than 21,024 entries are kept.
  if (parts_.size() <= 2 * snap.jobs.size() + 1024) return;
  std::unordered_set<uint64_t> queued;
  queued.reserve(snap.jobs.size());
  for (const JobView& j : snap.jobs) queued.insert(j.id);
  std::vector<std::pair<uint64_t, Parts>> kept;
  kept.reserve(snap.jobs.size());
  // Goes through the entries in their old order, so the kept ones are still sorted by id.
  for (auto& entry : parts_) {
    if (queued.contains(entry.first)) kept.push_back(std::move(entry));
  }
  // The parts of the jobs that left (100,000 after a Cancel all) are freed off this thread.
  bg::drop(std::exchange(parts_, std::move(kept)));
  next_ = 0;
}

bridge::UploadRow job_row(const JobView& job, const RowParts::Parts& parts,
                          const Accounts& accounts, bool user_paused, bool paused) {
  static const QString kFailed = QStringLiteral("Failed");
  static const QString kWaiting = QStringLiteral("Waiting");
  static const QString kDisconnected = QStringLiteral("account disconnected");
  bridge::UploadRow r;
  // An empty file counts as complete, which also avoids dividing zero by zero.
  const float progress =
      job.size == 0 ? 1.0f : static_cast<float>(job.sent) / static_cast<float>(job.size);
  r.progress = progress;
  // The order of the tests decides: a job being cancelled says so even if it has failed, and an
  // error outweighs being active.
  if (job.cancelling) {
    r.state = 0;
    r.status = QStringLiteral("Cancelling\u2026");
  } else if (job.error) {
    r.state = 3;
    r.status = kFailed;
    r.detail = q(cloud::panel::row_failure(*job.error, *job.path));
  } else if (job.active && !user_paused) {
    r.state = 1;
    r.status = QStringLiteral("Uploading %1%").arg(percent(progress));
  } else if (job.sent > 0 && (job.active || paused)) {
    // Needs bytes already sent: 30 of 120 reads "Paused at 25%". A job with nothing sent shows as
    // waiting even during a pause, as does a partly sent one that is neither active nor paused.
    r.state = 2;
    r.status = QStringLiteral("Paused at %1%").arg(percent(progress));
  } else {
    r.state = 0;
    r.status = kWaiting;
    const CloudAccount* a = find_account(accounts, job.account);
    // A job whose account is no longer in the list gets no detail.
    if (a && !a->connected) r.detail = kDisconnected;
  }
  r.name = parts.name;
  r.size = parts.size;
  r.id = static_cast<int>(job.id);
  r.active = job.active;
  r.kind = parts.kind;
  return r;
}

QList<bridge::UploadRow> rows(const Snapshot& snap, const Accounts& accounts, int shown,
                              bool user_paused, bool paused, RowParts& parts) {
  QList<bridge::UploadRow> out;
  if (shown == 2) {
    static const QString kUploaded = QStringLiteral("Uploaded");
    out.reserve(static_cast<qsizetype>(snap.uploaded.size()));
    for (auto it = snap.uploaded.rbegin(); it != snap.uploaded.rend(); ++it) {
      bridge::UploadRow r;
      // The file's name only, made a path: the whole path's parts are not needed.
      const std::string_view text = *it->path;
      // Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole text is taken as
      // the name.
      const std::filesystem::path name(text.substr(text.rfind('/') + 1));
      r.name = name_of(name);
      r.size = q(display_text::human_bytes(it->size));
      r.status = kUploaded;
      r.progress = 1;
      r.kind = kind_of(name);
      r.state = 4;
      out.append(std::move(r));
    }
    return out;
  }
  out.reserve(static_cast<qsizetype>(snap.jobs.size()));
  parts.begin();
  for (const JobView& j : snap.jobs) {
    if (j.log) continue;
    // A failed job that is being cancelled leaves the failed list and appears among the queued
    // ones, where job_row labels it as cancelling.
    if (shown == 1 ? !j.error || j.cancelling : j.error && !j.cancelling) continue;
    out.append(job_row(j, parts.of(j), accounts, user_paused, paused));
  }
  // Comes after the loop because it replaces the entries that of() hands out references to.
  parts.trim(snap);
  return out;
}

}  // namespace korvel::uploads_ui
