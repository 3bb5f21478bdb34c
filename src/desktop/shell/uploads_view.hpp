// What the cloud pill and the cloud-backup panel show, computed from one snapshot of the upload
// queue: the counts, the state with its texts and tones, the time left, the account line, the
// list captions and the rows of the chosen list. Also the transfer-rate window that the panel's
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
#include "engine/cloud/upload.hpp"
#include "engine/settings/cloud_account.hpp"

namespace korvel::uploads_ui {

using Snapshot = cloud::upload::Snapshot;
using Accounts = std::vector<settings::CloudAccount>;

// "1 file", else "{} files" with the count grouped in thousands.
std::string files(uint64_t n);
// The local time of day of a wall-clock instant, "%H:%M".
std::string hh_mm(std::chrono::system_clock::time_point t);
// The time left for `seconds` of transfer: "less than a minute left", "about {} min left"
// (minutes rounded up), "about {} h left", "about {} h {} min left". The seconds are rounded to
// the nearest whole second and count as at least 1.
std::string time_left(double seconds);
// The provider's name as the panel shows it ("Amazon S3", …, "S3-compatible").
std::string provider_name(settings::Provider p);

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

// The counts of one snapshot against the settings' accounts. Files only: a batch's own transfer
// log (`JobView::log`) is in none of them, nor in the rows.
struct Counts {
  uint64_t queued = 0;  // the jobs listed as remaining, those cancelling among them
  uint64_t finished = 0;
  uint64_t failed = 0;           // queued with an error
  uint64_t held = 0;             // queued, restored from the last run and waiting for Resume
  uint64_t pending = 0;          // queued with neither
  uint64_t ready = 0;            // pending whose account is connected (or unknown to the settings)
  uint64_t cancelled = 0;        // of the current batch, by the user
  uint64_t cancelled_bytes = 0;  // their sizes
  uint64_t late = 0;             // of the current batch: cancelled after they were sent (uploaded)
  uint64_t cancelling = 0;  // queued no more: cancelled in flight, the provider's answer awaited
  uint64_t removed = 0;     // failed, of an account no longer in the settings: no Retry
  uint64_t sent = 0;        // bytes: finished sizes and bytes sent of queued jobs
  uint64_t total = 0;       // bytes: finished sizes and sizes of queued jobs
  bool active = false;      // a queued job is the one being sent
  bool user_paused = false;

  // sent ÷ total as a 32-bit fraction, 1 when there is nothing to send.
  float progress() const;
  // The queue waits for Resume: paused by the user, or holding jobs of the last run.
  bool paused() const { return user_paused || held > 0; }
};
Counts count(const Snapshot& snap, const Accounts& accounts);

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
// transfer rate when one is known.
Summary summarize(const Snapshot& snap, const Counts& counts, const Accounts& accounts, int shown,
                  std::optional<double> rate);
// The parts of a job's row that never change while it is queued (its file name, size text and
// media kind), kept by job id so that a refresh of a long queue builds them once per job.
class RowParts {
 public:
  struct Parts {
    QString name;
    QString size;
    int kind = 3;
    uint64_t bytes = 0;
  };
  const Parts& of(const cloud::upload::JobView& job);
  // Forgets the jobs that left the queue, once the kept ones clearly outnumber the queue.
  void trim(const Snapshot& snap);
  size_t size() const { return parts_.size(); }

 private:
  std::unordered_map<uint64_t, Parts> parts_;
};

// The rows of the list `shown`: the queued jobs (0 and any other value), the failed ones (1) or
// the finished uploads newest first (2). `paused` is Counts::paused().
QList<bridge::UploadRow> rows(const Snapshot& snap, const Accounts& accounts, int shown,
                              bool user_paused, bool paused, RowParts& parts);
// The row of one queued job.
bridge::UploadRow job_row(const cloud::upload::JobView& job, const RowParts::Parts& parts,
                          const Accounts& accounts, bool user_paused, bool paused);

}  // namespace korvel::uploads_ui
