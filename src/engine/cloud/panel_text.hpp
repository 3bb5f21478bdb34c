// The words of the cloud pill and the Cloud backup panel, made from one snapshot of the upload
// queue and the settings' accounts: the counts, the state with its texts and tones, the time
// left, the account line, the list captions and empty texts, the buttons offered, and the reason
// a failed row shows. Nothing here says more than the snapshot holds: a file of a removed account
// is not "left" and is offered no Retry, a cancelled file is counted but not uploaded, a batch
// with a failed or cancelled file is never "Every file is uploaded.".
//
// Pure functions of their arguments (and, for `hh_mm`, of the computer's time zone). Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/cloud/upload.hpp"
#include "engine/settings/cloud_account.hpp"
#include "engine/util/display_text.hpp"

namespace korvel::cloud::panel {

using upload::Snapshot;
using Accounts = std::vector<settings::CloudAccount>;
using display_text::Tone;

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

// The counts of one snapshot against the settings' accounts. Files only: a batch's own transfer
// log (`JobView::log`) is in none of them, nor in the rows.
struct Counts {
  uint64_t queued = 0;  // the jobs listed as remaining, those cancelling among them
  uint64_t finished = 0;
  uint64_t failed = 0;           // queued with an error, or of a removed account
  uint64_t held = 0;             // queued, restored from the last run and waiting for Resume
  uint64_t pending = 0;          // queued with neither
  uint64_t ready = 0;            // pending whose account is connected
  uint64_t cancelled = 0;        // of the current batch, by the user
  uint64_t cancelled_bytes = 0;  // their sizes
  uint64_t late = 0;             // of the current batch: cancelled after they were sent (uploaded)
  uint64_t cancelling = 0;  // queued no more: cancelled in flight, the provider's answer awaited
  // Of an account no longer in the settings, failed or not yet: counted as failed, no Retry.
  uint64_t removed = 0;
  uint64_t sent = 0;    // bytes: finished sizes and bytes sent of queued jobs
  uint64_t total = 0;   // bytes: finished sizes and sizes of queued jobs
  bool active = false;  // a queued job is the one being sent
  bool user_paused = false;

  // sent ÷ total as a 32-bit fraction, 1 when there is nothing to send.
  float progress() const;
  // The queue waits for Resume: paused by the user, or holding jobs of the last run.
  bool paused() const { return user_paused || held > 0; }
};
Counts count(const Snapshot& snap, const Accounts& accounts);

// Everything the pill and the panel's summary show.
struct Summary {
  bool pill = false;  // the pill is shown; without it its texts are not written
  Tone pill_tone = Tone::Accent;
  std::string pill_title, pill_detail;

  std::string status, status_detail, explanation;
  Tone status_tone = Tone::Muted;
  std::string progress_text, time_left;
  float progress = 1;
  bool has_jobs = false;
  std::string accounts_text;
  std::vector<std::string> counters;  // "Remaining {}", "Failed {}", "Uploaded {}"
  std::string empty_text;             // of the list shown
  bool can_retry = false;
  bool paused = false;
  bool can_pause = false;
  bool can_cancel = false;
};

// The summary of `snap` (counted as `counts`) for the list `shown` (0 Remaining, 1 Failed,
// 2 Uploaded; any other reads as Remaining), with the transfer rate in bytes per second when one
// is known.
Summary summary(const Snapshot& snap, const Counts& counts, const Accounts& accounts, int shown,
                std::optional<double> rate);

// The reason a failed job's row shows: its error with the job's own path named "The file"
// wherever it appears, the first letter upper case.
std::string row_failure(std::string error, const std::filesystem::path& path);

}  // namespace korvel::cloud::panel
