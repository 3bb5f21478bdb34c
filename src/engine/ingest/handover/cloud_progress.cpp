#include "engine/ingest/handover/cloud_progress.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/cloud/uploader.hpp"
#include "engine/ingest/progress_text.hpp"
#include "engine/util/display_text.hpp"
#include "engine/util/xxh64.hpp"

namespace korvel::ingest::cloud_progress {

namespace {

using cloud::upload::BatchProgress;
using cloud::upload::FileState;
using cloud::upload::JobEnd;
using cloud::upload::JobResult;

// "1 file", "12 files", "1,204 files".
std::string files_text(uint64_t n) {
  return n == 1 ? std::string("1 file") : fmt::format("{} files", display_text::thousands(n));
}

// How one upload of the batch stands, from settled to still open: a file uploaded to several
// accounts stands as its least settled upload.
enum class Fate : uint8_t { Done, NotUploaded, Failed, Pending };

// What one account's uploads of the batch come to.
struct Tally {
  uint64_t pending = 0;       // queued: waiting or uploading, or cancelling
  uint64_t cancelling = 0;    // of those: cancelled in flight, the provider's answer awaited
  uint64_t failed = 0;        // failed, queued with an error or recorded so
  uint64_t done = 0;          // uploaded or already there
  uint64_t not_uploaded = 0;  // cancelled, never queued, or with nothing to upload
  uint64_t bytes_left = 0;
  uint64_t removed = 0;  // failed, of an account that was removed: no Retry uploads them
  uint64_t total() const { return pending + failed + done + not_uploaded; }
  void add(Fate fate) {
    switch (fate) {
      case Fate::Done:
        ++done;
        break;
      case Fate::NotUploaded:
        ++not_uploaded;
        break;
      case Fate::Failed:
        ++failed;
        break;
      case Fate::Pending:
        ++pending;
        break;
    }
  }
};

// The text of an upload's failure: the queue's own, or, for an upload from the Primary whose
// copy reads differently from the checksum the transfer gave it, what to do about that copy
// (`primary` names the Primary; empty for an upload from the source).
std::string failure_text(const std::string& failure, const std::string& primary) {
  if (primary.empty() || !cloud::upload::is_reads_differently(failure)) return failure;
  return fmt::format(
      "The copy on {} no longer matches the card: remove it and ingest the card again", primary);
}

// How one queued or recorded upload stands, counted into `t`; the cell it shows.
Cell queued_cell(const FileState& st, Tally& t, Fate& fate, const std::string& primary = {}) {
  fate = st.kind == FileState::Kind::Failed ? Fate::Failed : Fate::Pending;
  t.add(fate);
  switch (st.kind) {
    case FileState::Kind::Waiting:
      return {"Waiting", 0, CellState::Waiting};
    case FileState::Kind::Uploading:
      return {fmt::format("Uploading {}%", static_cast<int>(st.fraction * 100)), st.fraction,
              CellState::Working};
    case FileState::Kind::Cancelling:
      ++t.cancelling;
      return {"Cancelling\u2026", st.fraction, CellState::Waiting};
    case FileState::Kind::Failed:
      break;
  }
  return {fmt::format("Failed \u00b7 {}", failure_text(st.text, primary)), 0, CellState::Failed};
}

Cell ended_cell(const JobEnd& end, Tally& t, Fate& fate, const std::string& primary = {}) {
  fate = end.kind == JobEnd::Kind::Failed      ? Fate::Failed
         : end.kind == JobEnd::Kind::Cancelled ? Fate::NotUploaded
                                               : Fate::Done;
  t.add(fate);
  switch (end.kind) {
    case JobEnd::Kind::Uploaded:
      return {"Uploaded", 1.0, CellState::Done};
    case JobEnd::Kind::AlreadyThere:
      return {"Skipped \u00b7 already there", 0, CellState::Skipped};
    case JobEnd::Kind::Failed:
      return {fmt::format("Failed \u00b7 {}", failure_text(end.text, primary)), 0,
              CellState::Failed};
    case JobEnd::Kind::Cancelled:
      break;
  }
  return {"Cancelled", 0, CellState::NotCopied};
}

Card card_of(const Tally& t, const BatchProgress& p) {
  const std::string of_total =
      fmt::format("{} of {}", display_text::thousands(t.done), files_text(t.total()));
  const double progress =
      t.total() == 0 ? 1.0
                     : static_cast<double>(t.failed + t.done) / static_cast<double>(t.total());
  auto card = [progress](std::string status, std::string counts, Tone tone) {
    return Card{std::move(status), std::move(counts), tone, progress};
  };
  if (p.removed) {
    // Nothing of the account goes up any more: what is not uploaded never will be.
    const uint64_t lost = t.failed + t.not_uploaded;
    if (t.pending > 0) {
      return card("Cancelling\u2026",
                  fmt::format("{} \u00b7 The account was removed: its uploads are being stopped.",
                              of_total),
                  Tone::Warning);
    }
    if (lost > 0) {
      return card("Account removed",
                  fmt::format("{} \u00b7 The account was removed: {} won't be uploaded.", of_total,
                              files_text(lost)),
                  Tone::Warning);
    }
  }
  if (t.pending > 0 && t.pending == t.cancelling) {
    return card("Cancelling\u2026",
                fmt::format("{} \u00b7 Waiting for the provider's answer.", of_total),
                Tone::Warning);
  }
  if (t.pending > 0 && !p.connected) {
    return card("Waiting", "The account is disconnected: connect it in Preferences \u203a Cloud.",
                Tone::Warning);
  }
  if (t.pending == 0 && t.failed > 0) {
    std::string summary =
        fmt::format("{} failed \u00b7 Retry in the Cloud backup sidebar.", files_text(t.failed));
    if (t.not_uploaded > 0) {
      summary += fmt::format(" {} not uploaded.", files_text(t.not_uploaded));
    }
    return card("Failed", std::move(summary), Tone::Warning);
  }
  if (t.pending == 0 && t.not_uploaded > 0) {
    return card(fmt::format("{} not uploaded", files_text(t.not_uploaded)),
                fmt::format("{} uploaded or already there.", of_total), Tone::Warning);
  }
  if (t.pending == 0) {
    return card("Uploaded",
                fmt::format("{}, each checked against its checksum.", files_text(t.done)),
                Tone::Success);
  }
  // The queue's own state, as the Cloud backup panel shows it: waiting for Resume, or waiting out
  // an outage, is no upload in progress.
  if (!p.paused && !p.held && p.outage) {
    return card("Paused",
                fmt::format("{} \u00b7 {}", of_total, cloud::upload::outage_text(*p.outage)),
                Tone::Muted);
  }
  if (!p.paused && !p.held) {
    return card("Uploading",
                fmt::format("{} \u00b7 {} left", of_total, display_text::human_bytes(t.bytes_left)),
                Tone::Accent);
  }
  return card("Paused", fmt::format("{} \u00b7 Resume in the Cloud backup sidebar.", of_total),
              Tone::Muted);
}

// Why an account with uploads pending sends none of them now, as its card says it; `Moving` when
// one is going up, or when the queue waits out an outage, after which it tries again by itself.
enum class Wait : uint8_t { None, Moving, Paused, Disconnected, Cancelling, Stopping };

Wait wait_of(const Tally& t, const BatchProgress& p) {
  if (t.pending == 0) return Wait::None;
  if (p.removed) return Wait::Stopping;
  if (t.pending == t.cancelling) return Wait::Cancelling;
  if (!p.connected) return Wait::Disconnected;
  if (p.paused || p.held) return Wait::Paused;
  return Wait::Moving;
}

// The files of the batch, each once however many accounts upload it: a file is uploaded (or
// already there) when it is so on every account that uploads it.
struct FileCount {
  uint64_t total = 0, done = 0, not_uploaded = 0;
};

// The texts of a window that only uploads, from the accounts' uploads together (`sum`), the
// batch's files and why nothing goes up now (`wait`; `Moving` while anything does).
Window window_of(const Tally& sum, const FileCount& files, Wait wait,
                 const std::vector<std::string>& names) {
  const bool busy = sum.pending > 0;
  const std::string accounts = progress::and_list(names);
  Window w;
  w.ingest_title = busy ? "Uploading" : "Result";
  w.ingest_subtitle = "Straight from the source to the cloud";
  w.source_tone = busy ? Tone::Accent : Tone::Success;
  w.source_state = busy ? "Uploading" : "Read";
  w.source_detail = busy ? "Keep it connected until the uploads finish." : "";
  w.overall_title =
      fmt::format("{} of {} uploaded or already there", display_text::thousands(files.done),
                  progress::plural(files.total, "file"));
  w.overall_progress = sum.total() == 0 ? 1.0
                                        : static_cast<double>(sum.done + sum.failed) /
                                              static_cast<double>(sum.total());
  const bool short_of_all = sum.failed > 0 || (!busy && sum.not_uploaded > 0);
  w.overall_tone = short_of_all ? Tone::Warning : busy ? Tone::Accent : Tone::Success;
  if (busy) {
    static constexpr const char* kChecked =
        "Straight from the source, each file checked against its checksum.";
    w.result_title = fmt::format("Uploading to {}", accounts);
    w.tone = Tone::Accent;
    switch (wait) {
      case Wait::Paused:
        w.state_text = "Paused";
        w.state_tone = Tone::Muted;
        w.result_detail = fmt::format(
            "{} The uploads are paused: resume them in the Cloud backup sidebar.", kChecked);
        break;
      case Wait::Disconnected:
        w.state_text = "Waiting";
        w.state_tone = Tone::Warning;
        w.result_detail = fmt::format(
            "{} The account is disconnected: connect it in Preferences \u203a Cloud.", kChecked);
        break;
      case Wait::Cancelling:
        w.state_text = "Cancelling\u2026";
        w.state_tone = Tone::Warning;
        w.result_detail =
            "Waiting for the provider's answer: a file it took before the cancel stays uploaded.";
        break;
      case Wait::Stopping:
        w.state_text = "Cancelling\u2026";
        w.state_tone = Tone::Warning;
        w.result_detail = "The account was removed: its uploads are being stopped.";
        break;
      case Wait::None:
      case Wait::Moving:
        w.state_text = "Uploading";
        w.result_detail = fmt::format(
            "{} You can close this window: the uploads go on in the background (the Cloud "
            "backup sidebar shows them).",
            kChecked);
        break;
    }
  } else if (sum.failed > 0) {
    // The uploads of a removed account are said apart: no Retry uploads them.
    const uint64_t retried = sum.failed - sum.removed;
    w.state_text = progress::plural(sum.failed, "problem");
    w.result_title = fmt::format("Finished with {}", progress::plural(sum.failed, "failed upload"));
    w.result_detail = retried > 1       ? "Retry them in the Cloud backup sidebar."
                      : retried == 1    ? "Retry it in the Cloud backup sidebar."
                      : sum.failed == 1 ? "The account was removed: it won't be uploaded."
                                        : "The account was removed: they won't be uploaded.";
    if (retried > 0 && sum.removed > 0) {
      w.result_detail += fmt::format(" {} won't be uploaded: {} account was removed.",
                                     files_text(sum.removed), sum.removed == 1 ? "its" : "their");
    }
    if (files.not_uploaded > 0) {
      w.result_detail += fmt::format(" {} not uploaded.", files_text(files.not_uploaded));
    }
    w.tone = Tone::Warning;
  } else if (files.not_uploaded > 0) {
    w.state_text = w.result_title = fmt::format("{} not uploaded", files_text(files.not_uploaded));
    w.result_detail =
        fmt::format("{} of {} on {}. Run the ingest again to upload the rest.",
                    display_text::thousands(files.done), files_text(files.total), accounts);
    w.tone = Tone::Warning;
  } else {
    w.state_text = "Complete";
    w.result_title = "Upload complete";
    w.result_detail = fmt::format("{} on {}, each checked against its checksum.",
                                  progress::plural(files.done, "file"), accounts);
    w.tone = Tone::Success;
  }
  if (!busy) w.state_tone = w.tone;
  // While uploads are pending but none goes up, none reads the source either: it says why, as
  // the window's state does.
  if (busy && wait != Wait::Moving && wait != Wait::None) {
    w.source_state = w.state_text;
    w.source_tone = w.state_tone;
  }
  return w;
}

}  // namespace

Card card_at_start(bool from_source) {
  return {"Waiting",
          from_source ? "Uploaded from the source." : "Uploaded from Primary after the transfer.",
          Tone::Muted, 0};
}

Cell cell_at_start(bool from_source) {
  return {from_source ? "Waiting" : "After the transfer", 0, CellState::Waiting};
}

Cell cell_after_transfer(bool on_primary, bool recorded) {
  if (on_primary) return {"Waiting", 0, CellState::Waiting};
  return {recorded ? "Not uploaded \u00b7 not on Primary" : "Not uploaded", 0,
          CellState::NotCopied};
}

Result of(const Facts& facts) {
  Result r;
  Tally sum;
  Wait wait = Wait::None;
  // How each file of the batch stands on the accounts that upload it, by path. The maps of this
  // call hold views of the facts' paths (their text), which outlive it: a batch of 10,000 files
  // is looked through without a copy of a path or a comparison of path components.
  struct Fates {
    bool pending = false, failed = false, not_uploaded = false;
  };
  std::unordered_map<std::string_view, Fates, hash::TextHash> by_file;
  uint64_t unlisted = 0;  // planned files with nothing to upload: the same for every account
  // Only a window that only uploads counts the batch's files.
  auto note = [&by_file, &facts](std::string_view path, Fate fate) {
    if (!facts.cloud_only) return;
    Fates& f = by_file[path];
    f.pending = f.pending || fate == Fate::Pending;
    f.failed = f.failed || fate == Fate::Failed;
    f.not_uploaded = f.not_uploaded || fate == Fate::NotUploaded;
  };
  // The Primary's copies that an upload from it found reading differently from the transfer's
  // checksum (by path, each once).
  std::set<fs::path> differ;
  for (const Account& a : facts.accounts) {
    if (!a.followed) {
      r.columns.emplace_back();
      continue;
    }
    const BatchProgress& p = a.progress;
    // The latest recorded end of each of this account's uploads: its path, and whether a planned
    // file has that path.
    struct End {
      const files::PathText* path;
      const JobEnd* end;
      bool planned = false;
    };
    std::unordered_map<std::string_view, End, hash::TextHash> ended;
    ended.reserve(a.results.size());
    for (const JobResult& e : a.results) {
      if (e.account == a.id) ended.insert_or_assign(e.path.native(), End{&e.path, &e.end});
    }
    Column col;
    Tally t;
    t.bytes_left = p.bytes_left;
    t.not_uploaded = a.unlisted;
    unlisted = std::max(unlisted, a.unlisted);
    // The queue's states of planned files (by address, sorted below), to tell the others.
    std::vector<const FileState*> queued_planned;
    queued_planned.reserve(std::min(a.files.size(), p.files.size()));
    // Of an upload from the Primary, the copy is the Primary's.
    const std::string from = a.from_source ? std::string() : facts.primary;
    for (const auto& [row, path] : a.files) {
      auto e = ended.empty() ? ended.end() : ended.find(path.native());
      if (e != ended.end()) e->second.planned = true;
      Cell c;
      Fate fate = Fate::NotUploaded;
      if (auto q = p.files.find(path); q != p.files.end()) {
        queued_planned.push_back(&q->second);
        c = queued_cell(q->second, t, fate, from);
        if (q->second.kind == FileState::Kind::Failed && !from.empty() &&
            cloud::upload::is_reads_differently(q->second.text)) {
          differ.insert(path);
        }
      } else if (e != ended.end()) {
        const JobEnd& end = *e->second.end;
        c = ended_cell(end, t, fate, from);
        if (end.kind == JobEnd::Kind::Failed && !from.empty() &&
            cloud::upload::is_reads_differently(end.text)) {
          differ.insert(path);
        }
      } else {
        // Never queued: nothing will upload it.
        t.add(fate);
        c = {"Not uploaded", 0, CellState::NotCopied};
      }
      note(path.native(), fate);
      col.cells.emplace_back(row, std::move(c));
    }
    std::sort(queued_planned.begin(), queued_planned.end());
    // Uploads of the batch beyond the planned files (their sidecars) count as well.
    Fate fate = Fate::Done;
    for (const auto& [path, st] : p.files) {
      if (std::binary_search(queued_planned.begin(), queued_planned.end(), &st)) continue;
      (void)queued_cell(st, t, fate);
      note(path, fate);
    }
    for (const auto& [text, e] : ended) {
      if (e.planned || p.files.contains(std::string_view(e.path->native()))) continue;
      (void)ended_cell(*e.end, t, fate);
      note(e.path->native(), fate);
    }
    col.card = card_of(t, p);
    r.columns.emplace_back(std::move(col));
    sum.done += t.done;
    sum.failed += t.failed;
    if (p.removed) sum.removed += t.failed;
    sum.not_uploaded += t.not_uploaded;
    sum.pending += t.pending;
    // Anything going up anywhere makes the window's words those of an upload; else the first
    // account's reason why nothing does.
    const Wait w = wait_of(t, p);
    if (w == Wait::Moving || (wait == Wait::None && w != Wait::None)) wait = w;
  }
  r.pending = sum.pending > 0;
  if (!differ.empty()) {
    r.differ_notice =
        differ.size() == 1
            ? fmt::format(
                  "The copy of {} on {} no longer matches the card: remove it and ingest "
                  "the card again.",
                  display_text::display_name(*differ.begin()), facts.primary)
            : fmt::format(
                  "{} copies on {} no longer match the card: remove them and ingest the "
                  "card again.",
                  display_text::thousands(differ.size()), facts.primary);
  }
  if (facts.cloud_only) {
    std::vector<std::string> names;
    for (const Account& a : facts.accounts) names.push_back(a.name);
    FileCount files{by_file.size() + unlisted, 0, unlisted};
    for (const auto& [path, f] : by_file) {
      if (f.not_uploaded) ++files.not_uploaded;
      if (!f.pending && !f.failed && !f.not_uploaded) ++files.done;
    }
    r.window = window_of(sum, files, wait, names);
  }
  return r;
}

}  // namespace korvel::ingest::cloud_progress
