// What the cloud pill and the cloud-backup panel show, from one snapshot of the upload queue: the
// summary the engine words (`cloud::panel`, engine/cloud/panel_text.hpp) in the bridge's strings
// and tones, and the rows of the chosen list. Also the transfer-rate window that the panel's
// controller keeps between snapshots.
//
// Pure functions of their arguments (and, for `hh_mm`, of the computer's time zone); the rate
// window is a plain value. UI thread in practice, any thread in principle.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "desktop/bridge/records_prefs.hpp"
#include "engine/cloud/panel_text.hpp"
#include "engine/cloud/upload.hpp"
#include "engine/settings/cloud_account.hpp"

namespace korvel::uploads_ui {

using Snapshot = cloud::upload::Snapshot;
using Accounts = std::vector<settings::CloudAccount>;

// The panel's words, the engine's.
using cloud::panel::files;
using cloud::panel::hh_mm;
using cloud::panel::provider_name;
using cloud::panel::time_left;

// The transfer rate over the last 8 seconds of samples of the bytes done.
class RateWindow {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  // Adds the bytes done at `now` and returns the rate in bytes per second once the oldest kept
  // sample is at least 1.5 s old. A count below the newest sample (a new batch) restarts the
  // window.
  std::optional<double> add(Instant now, uint64_t done);
  void clear() { samples_.clear(); }
  size_t size() const { return samples_.size(); }

 private:
  std::deque<std::pair<Instant, uint64_t>> samples_;
};

using cloud::panel::count;
using cloud::panel::Counts;

// Everything the pill and the panel's summary show.
struct Summary {
  bool pill = false;
  int pill_tone = 0;
  QString pill_title;
  QString pill_detail;

  QString status;
  QString status_detail;
  QString explanation;
  int status_tone = 4;
  QString progress_text;
  QString time_left;
  float progress = 1;
  bool has_jobs = false;
  QString accounts_text;
  QStringList counters;
  QString empty_text;
  bool can_retry = false;
  bool paused = false;
  bool can_pause = false;
  bool can_cancel = false;
};

// The summary of `snap` for the list `shown` (0 Remaining, 1 Failed, 2 Uploaded), with the
// transfer rate when one is known: `cloud::panel::summary`, in the bridge's strings.
Summary summarize(const Snapshot& snap, const Counts& counts, const Accounts& accounts, int shown,
                  std::optional<double> rate);
// The parts of a job's row that never change while it is queued (its file name, size text and
// media kind), kept by job id so that a refresh of a long queue builds them once per job. Kept in
// id order, as a snapshot lists its jobs and as the queue numbers new ones: a refresh walks both
// together (`begin`, then `of` for each job in the snapshot's order) instead of looking each job
// up, which at 10,000 jobs was a cache miss per job; a job out of that order is searched for.
class RowParts {
 public:
  struct Parts {
    QString name;
    QString size;
    int kind = 3;
    uint64_t bytes = 0;
  };
  void begin() { next_ = 0; }
  const Parts& of(const cloud::upload::JobView& job);
  // Forgets the jobs that left the queue, once the kept ones clearly outnumber the queue.
  void trim(const Snapshot& snap);
  size_t size() const { return parts_.size(); }

 private:
  std::vector<std::pair<uint64_t, Parts>> parts_;  // by ascending id
  size_t next_ = 0;                                // where the walk of the current refresh goes on
};

// The rows of the list `shown`: the queued jobs (0 and any other value), the failed ones (1) or
// the finished uploads newest first (2). `paused` is Counts::paused().
QList<bridge::UploadRow> rows(const Snapshot& snap, const Accounts& accounts, int shown,
                              bool user_paused, bool paused, RowParts& parts);
// The row of one queued job.
bridge::UploadRow job_row(const cloud::upload::JobView& job, const RowParts::Parts& parts,
                          const Accounts& accounts, bool user_paused, bool paused);

}  // namespace korvel::uploads_ui
