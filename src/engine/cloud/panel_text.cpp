#include "engine/cloud/panel_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "engine/cloud/uploader.hpp"
#include "engine/util/files.hpp"
#include "engine/util/text.hpp"

namespace korvel::cloud::panel {

namespace {

using settings::CloudAccount;
using upload::JobView;

const CloudAccount* find_account(const Accounts& accounts, const std::string& id) {
  for (const auto& a : accounts) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

// The whole percent of a fraction, truncated.
int percent(float fraction) {
  return static_cast<int>(fraction * 100.0f);
}

std::string accounts_text(const Snapshot& snap, const Accounts& accounts) {
  std::vector<const std::string*> ids;
  auto note = [&ids](const std::string& id) {
    if (std::none_of(ids.begin(), ids.end(), [&](const std::string* s) { return *s == id; })) {
      ids.push_back(&id);
    }
  };
  for (const auto& j : snap.jobs) {
    if (!j.log) note(j.account);
  }
  for (const auto& u : snap.uploaded) note(u.account);
  if (ids.empty()) return {};
  if (ids.size() > 1) return fmt::format("{} accounts", ids.size());
  const CloudAccount* a = find_account(accounts, *ids.front());
  if (!a) return "A removed account";
  const std::string where =
      a->path.empty() ? a->bucket : fmt::format("{} / {}", a->bucket, a->path);
  return fmt::format("{} · {}", provider_name(a->provider), where);
}

// What the panel adds when cancels came after their files were sent: those files are uploaded.
std::string too_late(uint64_t late) {
  if (late == 0) return {};
  if (late == 1) return " The cancel came after the file was sent: it is uploaded.";
  return fmt::format(" The cancels came after {} were sent: they are uploaded.", files(late));
}

}  // namespace

std::string files(uint64_t n) {
  return n == 1 ? std::string("1 file") : fmt::format("{} files", display_text::thousands(n));
}

std::string hh_mm(std::chrono::system_clock::time_point t) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  if (!::localtime_r(&tt, &tm)) return {};
  char buf[16];
  const size_t n = std::strftime(buf, sizeof buf, "%H:%M", &tm);
  return std::string(buf, n);
}

std::string time_left(double seconds) {
  const long long secs = std::max(1LL, std::llround(seconds));
  if (secs < 60) return "less than a minute left";
  if (secs < 3600) return fmt::format("about {} min left", (secs + 59) / 60);
  const long long h = secs / 3600;
  const long long m = (secs % 3600) / 60;
  if (secs % 3600 >= 60) return fmt::format("about {} h {} min left", h, m);
  return fmt::format("about {} h left", h);
}

std::string provider_name(settings::Provider p) {
  switch (p) {
    case settings::Provider::AmazonS3:
      return "Amazon S3";
    case settings::Provider::BackblazeB2:
      return "Backblaze B2";
    case settings::Provider::Wasabi:
      return "Wasabi";
    case settings::Provider::CloudflareR2:
      return "Cloudflare R2";
    case settings::Provider::S3Compatible:
      return "S3-compatible";
  }
  return "S3-compatible";
}

float Counts::progress() const {
  return total == 0 ? 1.0f : static_cast<float>(sent) / static_cast<float>(total);
}

Counts count(const Snapshot& snap, const Accounts& accounts) {
  Counts c;
  c.finished = snap.uploaded.size();
  c.cancelled = snap.cancelled;
  c.cancelled_bytes = snap.cancelled_bytes;
  c.late = snap.sent_before_cancel;
  c.user_paused = snap.paused.has_value();
  // Jobs of one account follow each other: its lookup is kept for the next job.
  const std::string* last_id = nullptr;
  const CloudAccount* last = nullptr;
  for (const JobView& j : snap.jobs) {
    if (j.log) continue;
    ++c.queued;
    c.sent += j.sent;
    c.total += j.size;
    c.active = c.active || j.active;
    if (j.cancelling) {
      ++c.cancelling;
      continue;
    }
    if (!last_id || *last_id != j.account) {
      last = find_account(accounts, j.account);
      last_id = &j.account;
    }
    // A job of a removed account is one of its removed ones from the moment of the removal,
    // failed or not yet (waiting, held, or in flight until its lane has given it up): no Resume
    // or Retry can upload it.
    if (!last) {
      ++c.failed;
      ++c.removed;
      continue;
    }
    if (j.error) ++c.failed;
    if (j.held) ++c.held;
    if (j.error || j.held) continue;
    ++c.pending;
    if (last->connected) ++c.ready;
  }
  for (const auto& u : snap.uploaded) {
    c.sent += u.size;
    c.total += u.size;
  }
  return c;
}

Summary summary(const Snapshot& snap, const Counts& c, const Accounts& accounts, int shown,
                std::optional<double> rate) {
  Summary s;
  const bool any = c.queued + c.finished > 0;
  const float progress = c.progress();
  // A file cancelling is listed (its row says so) but no longer left to upload, nor is a failed
  // one (listed under Failed, and sent again only by a Retry), nor one of a removed account.
  const std::string left = files(c.queued - c.cancelling - c.failed) + " left";
  s.progress = progress;
  // Cancelled files stay in the batch, in its count and its bytes alike: "1 of 2 files · 4 KB of
  // 9 KB" after one of two was cancelled.
  s.progress_text =
      fmt::format("{} of {} · {} of {}", display_text::thousands(c.finished),
                  files(c.queued + c.finished + c.cancelled), display_text::human_bytes(c.sent),
                  display_text::human_bytes(c.total + c.cancelled_bytes));
  s.time_left = left;
  s.has_jobs = any;
  auto pill = [&s](Tone tone, const char* title, std::string detail) {
    s.pill = true;
    s.pill_tone = tone;
    s.pill_title = title;
    s.pill_detail = std::move(detail);
  };
  auto state = [&s](const char* status, std::string detail, std::string explanation, Tone tone) {
    s.status = status;
    s.status_detail = std::move(detail);
    s.explanation = std::move(explanation);
    s.status_tone = tone;
  };

  // The files of a removed account are said whatever the pause: a Resume can't upload them.
  const std::string removed = c.removed == 0
                                  ? std::string()
                                  : fmt::format(" {} won't be uploaded: {} account was removed.",
                                                files(c.removed), c.removed == 1 ? "its" : "their");
  // A pause is said unless the files of removed accounts are all it would hold back (an empty
  // queue paused still says so: what is queued next waits).
  const bool held_back = c.removed == 0 || c.queued - c.cancelling > c.removed;
  if (c.user_paused && held_back) {
    state("Paused", fmt::format("since {}", hh_mm(*snap.paused)),
          "Paused with Pause. Resume to upload the remaining files." + removed, Tone::Warning);
    pill(Tone::Warning, "Cloud backup paused", files(c.queued - c.removed));
  } else if (c.held > 0 && c.ready == 0) {
    state("Paused", "since the last session",
          (c.held == 1
               ? std::string("1 file wasn't uploaded when Korvel last quit. Resume to finish it.")
               : fmt::format("{} weren't uploaded when Korvel last quit. Resume to finish them.",
                             files(c.held))) +
              removed,
          Tone::Warning);
    s.has_jobs = true;
    pill(Tone::Warning, "Resume cloud backup", files(c.held));
  } else if (c.ready > 0 && snap.outage) {
    state("Paused", fmt::format("since {}", hh_mm(snap.outage->first)),
          upload::outage_text(snap.outage->second), Tone::Warning);
    pill(Tone::Warning, "Cloud backup paused", files(c.queued));
  } else if (c.ready > 0) {
    const bool moving = rate && c.active;
    state(
        "Uploading",
        moving ? fmt::format("{}/s", display_text::human_bytes(
                                         static_cast<uint64_t>(std::llround(std::max(0.0, *rate)))))
               : std::string(),
        "Each file is checked against its checksum before it is marked as uploaded.", Tone::Accent);
    pill(Tone::Accent, "Backing up to cloud", fmt::format("{}%", percent(progress)));
    if (rate && *rate > 0) {
      const uint64_t to_send = c.total > c.sent ? c.total - c.sent : 0;
      s.time_left = time_left(static_cast<double>(to_send) / *rate);
    }
  } else if (c.cancelling > 0) {
    state("Cancelling\u2026", {},
          "Waiting for the provider's answer: a file it took before the cancel stays uploaded.",
          Tone::Warning);
    pill(Tone::Warning, "Cancelling cloud backup", files(c.cancelling));
    s.time_left.clear();
  } else if (c.pending > 0) {
    state("Waiting", {},
          "The account is disconnected: connect it in Cloud settings\u2026 and the files go up.",
          Tone::Warning);
    pill(Tone::Warning, "Cloud backup waiting", files(c.pending));
  } else if (c.failed > 0) {
    // The files of a removed account are said apart: no Retry can upload them.
    const uint64_t retried = c.failed - c.removed;
    std::string text;
    if (retried > 0) {
      text = fmt::format("{} couldn't be uploaded. Retry failed tries {} again.", files(retried),
                         retried == 1 ? "it" : "them");
    }
    if (c.removed > 0) {
      if (!text.empty()) text += ' ';
      text += fmt::format("{} won't be uploaded: {} account was removed.", files(c.removed),
                          c.removed == 1 ? "its" : "their");
    }
    state("Failed", {}, std::move(text), Tone::Danger);
    pill(Tone::Danger, "Cloud backup failed", files(c.failed));
  } else if (c.finished > 0 && c.cancelled > 0) {
    state("Uploaded",
          fmt::format("{} uploaded · {} cancelled", display_text::thousands(c.finished),
                      display_text::thousands(c.cancelled)),
          fmt::format("Every uploaded file was checked against its checksum; {} cancelled.{}",
                      files(c.cancelled), too_late(c.late)),
          Tone::Warning);
    s.has_jobs = true;
    s.time_left.clear();
  } else if (c.finished > 0) {
    state("Uploaded", {}, "Every file was checked against its checksum." + too_late(c.late),
          Tone::Success);
    s.has_jobs = true;
    s.time_left.clear();
  } else if (c.cancelled > 0) {
    state("Cancelled", fmt::format("{} cancelled", display_text::thousands(c.cancelled)),
          fmt::format("Nothing was uploaded: {} cancelled.", files(c.cancelled)), Tone::Warning);
    s.has_jobs = true;
    s.time_left.clear();
  } else {
    state("Nothing to upload", {},
          "Files go up here after a transfer whose Backup is a cloud account.", Tone::Muted);
    s.has_jobs = false;
    s.time_left.clear();
    s.progress_text.clear();
  }

  s.accounts_text = accounts_text(snap, accounts);
  // Each queued file in one list: a failed one is among the failed, not the remaining.
  s.counters = {"Remaining " + display_text::thousands(c.queued - c.failed),
                "Failed " + display_text::thousands(c.failed),
                "Uploaded " + display_text::thousands(c.finished)};
  switch (shown) {
    case 1:
      s.empty_text = "No failed uploads.";
      break;
    case 2:
      s.empty_text = "Nothing uploaded yet.";
      break;
    case 0:
      // Only when every file the batch queued went up (or was there already): a failed one is
      // listed apart, and not uploaded.
      s.empty_text = any && c.cancelled == 0 && c.failed == 0 ? "Every file is uploaded."
                                                              : "Nothing waiting to upload.";
      break;
    default:
      s.empty_text = "Nothing waiting to upload.";
  }
  s.can_retry = c.failed > c.removed;
  s.paused = c.held > 0 || (c.user_paused && held_back);
  s.can_pause = !s.paused && c.ready > 0;
  s.can_cancel = c.queued > c.cancelling;
  return s;
}

std::string row_failure(std::string error, const std::filesystem::path& path) {
  const std::string shown = korvel::files::path_lossy(path);
  if (!shown.empty()) {
    for (size_t at = error.find(shown); at != std::string::npos;
         at = error.find(shown, at + std::string_view("The file").size())) {
      error.replace(at, shown.size(), "The file");
    }
  }
  if (error.empty()) return error;
  // The first character is one UTF-8 sequence: its lead byte and the continuation bytes after it.
  size_t len = 1;
  while (len < error.size() && (static_cast<unsigned char>(error[len]) & 0xC0) == 0x80) ++len;
  return text::to_upper(std::string_view(error).substr(0, len)) + error.substr(len);
}

}  // namespace korvel::cloud::panel
