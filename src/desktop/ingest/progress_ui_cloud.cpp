// The cloud progress of the transfer window: one card per cloud account, the account's cell in
// every file row and, for an ingest without a drive destination, the window's own titles and
// status texts, all read from the upload queue.
//
// Every planned file counts. A file whose upload was never queued (it could not be examined, or
// the queue refused it), one whose upload was cancelled and one that never reached the Primary
// are not uploaded: the card and the title then say so, and never read as complete.
//
// UI thread only. The queue is read through its two batch queries, which take the queue's own
// locks; the 1 s tick runs from the transfer's start until the window is closed (a Retry may
// follow the end of the uploads), holds a weak reference and does nothing once the controller is
// gone.
#include <fmt/format.h>

#include <map>
#include <set>

#include "desktop/ingest/progress_ui.hpp"
#include "engine/ingest/progress_text.hpp"
#include "engine/util/display_text.hpp"

namespace korvel::ingest {

namespace {

using cloud::upload::BatchProgress;
using cloud::upload::FileState;
using cloud::upload::JobEnd;
using cloud::upload::JobResult;

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

using progress::cell;
using progress::CellState;

// "1 file", "12 files", "1,204 files".
std::string files_text(uint64_t n) {
  return n == 1 ? std::string("1 file") : fmt::format("{} files", display_text::thousands(n));
}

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
bridge::DestCell queued_cell(const FileState& st, Tally& t, const std::string& primary = {}) {
  switch (st.kind) {
    case FileState::Kind::Waiting:
      ++t.pending;
      return cell(QStringLiteral("Waiting"), 0, CellState::Waiting);
    case FileState::Kind::Uploading:
      ++t.pending;
      return cell(qs(fmt::format("Uploading {}%", static_cast<int>(st.fraction * 100))),
                  st.fraction, CellState::Working);
    case FileState::Kind::Cancelling:
      ++t.pending;
      ++t.cancelling;
      return cell(QStringLiteral("Cancelling\u2026"), st.fraction, CellState::Waiting);
    case FileState::Kind::Failed:
      break;
  }
  ++t.failed;
  return cell(qs(fmt::format("Failed \u00b7 {}", failure_text(st.text, primary))), 0,
              CellState::Failed);
}

bridge::DestCell ended_cell(const JobEnd& end, Tally& t, const std::string& primary = {}) {
  switch (end.kind) {
    case JobEnd::Kind::Uploaded:
      ++t.done;
      return cell(QStringLiteral("Uploaded"), 1.0, CellState::Done);
    case JobEnd::Kind::AlreadyThere:
      ++t.done;
      return cell(QStringLiteral("Skipped \u00b7 already there"), 0, CellState::Skipped);
    case JobEnd::Kind::Failed:
      ++t.failed;
      return cell(qs(fmt::format("Failed \u00b7 {}", failure_text(end.text, primary))), 0,
                  CellState::Failed);
    case JobEnd::Kind::Cancelled:
      break;
  }
  ++t.not_uploaded;
  return cell(QStringLiteral("Cancelled"), 0, CellState::NotCopied);
}

struct CardText {
  std::string state, summary;
  bridge::tone::Value tone = bridge::tone::Accent;
};

CardText card_text(const Tally& t, const BatchProgress& p) {
  const std::string of_total =
      fmt::format("{} of {}", display_text::thousands(t.done), files_text(t.total()));
  if (p.removed) {
    // Nothing of the account goes up any more: what is not uploaded never will be.
    const uint64_t lost = t.failed + t.not_uploaded;
    if (t.pending > 0) {
      return {"Cancelling\u2026",
              fmt::format("{} \u00b7 The account was removed: its uploads are being stopped.",
                          of_total),
              bridge::tone::Warning};
    }
    if (lost > 0) {
      return {"Account removed",
              fmt::format("{} \u00b7 The account was removed: {} won't be uploaded.", of_total,
                          files_text(lost)),
              bridge::tone::Warning};
    }
  }
  if (t.pending > 0 && t.pending == t.cancelling) {
    return {"Cancelling\u2026",
            fmt::format("{} \u00b7 Waiting for the provider's answer.", of_total),
            bridge::tone::Warning};
  }
  if (t.pending > 0 && !p.connected) {
    return {"Waiting", "The account is disconnected: connect it in Preferences \u203a Cloud.",
            bridge::tone::Warning};
  }
  if (t.pending == 0 && t.failed > 0) {
    std::string summary =
        fmt::format("{} failed \u00b7 Retry in the Cloud backup sidebar.", files_text(t.failed));
    if (t.not_uploaded > 0) {
      summary += fmt::format(" {} not uploaded.", files_text(t.not_uploaded));
    }
    return {"Failed", std::move(summary), bridge::tone::Warning};
  }
  if (t.pending == 0 && t.not_uploaded > 0) {
    return {fmt::format("{} not uploaded", files_text(t.not_uploaded)),
            fmt::format("{} uploaded or already there.", of_total), bridge::tone::Warning};
  }
  if (t.pending == 0) {
    return {"Uploaded", fmt::format("{}, each checked against its checksum.", files_text(t.done)),
            bridge::tone::Success};
  }
  // The queue's own state, as the Cloud backup panel shows it: waiting for Resume, or waiting out
  // an outage, is no upload in progress.
  if (!p.paused && !p.held && p.outage) {
    return {"Paused", fmt::format("{} \u00b7 {}", of_total, cloud::upload::outage_text(*p.outage)),
            bridge::tone::Muted};
  }
  if (!p.paused && !p.held) {
    return {"Uploading",
            fmt::format("{} \u00b7 {} left", of_total, display_text::human_bytes(t.bytes_left)),
            bridge::tone::Accent};
  }
  return {"Paused", fmt::format("{} \u00b7 Resume in the Cloud backup sidebar.", of_total),
          bridge::tone::Muted};
}

}  // namespace

void ProgressUi::set_uploader(cloud::upload::Uploader uploader) {
  uploads_.progress = [uploader](uint64_t batch, const std::string& account) {
    return uploader.batch_progress(batch, account);
  };
  uploads_.results = [uploader](uint64_t batch) { return uploader.batch_results(batch); };
  uploads_.mark = [uploader] { return uploader.generation(); };
}

void ProgressUi::begin_clouds(const IngestRequest& request) {
  cloud_cols_.clear();
  QList<bridge::DestCard> cards;
  for (const CloudDest& c : request.clouds) {
    CloudCol col;
    col.account_id = c.account_id;
    col.name = c.name;
    col.is_primary = c.is_primary;
    col.from_source = c.from_source;
    col.batch = request.batch;
    if (c.from_source) {
      for (size_t i = 0; i < request.plan.primary.size(); ++i) {
        col.files.emplace_back(static_cast<int>(i), request.plan.primary[i].file.path);
      }
      col.followed = true;
    }
    cloud_cols_.push_back(std::move(col));
    bridge::DestCard card;
    card.counts = c.from_source ? QStringLiteral("Uploaded from the source.")
                                : QStringLiteral("Uploaded from Primary after the transfer.");
    card.name = qs(c.name);
    card.path = QStringLiteral("Cloud");
    card.role = c.is_primary ? QStringLiteral("Primary") : QStringLiteral("Backup");
    card.status = QStringLiteral("Waiting");
    card.progress = 0;
    card.tone = bridge::tone::Muted;
    cards.push_back(std::move(card));
  }
  window_->cloud_cards().replace_all(std::move(cards));
  cloud_only_ = request.dest_names.empty();
}

void ProgressUi::follow_after_transfer(const IngestRequest& request, const IngestSummary* summary) {
  // The Primary copies each planned file has after the transfer, by source path.
  std::map<fs::path, fs::path> on_primary;
  if (summary) {
    using Kind = FileResult::Kind;
    for (const FileRecord& r : summary->files) {
      const Kind k = r.result.kind;
      if (r.dest == 0 && (k == Kind::Copied || k == Kind::Moved || k == Kind::AlreadyThere)) {
        on_primary.emplace(r.source, r.target);
      }
    }
  }
  const size_t drives = live_ ? live_->dest_names.size() : 0;
  bool any = false;
  for (size_t k = 0; k < cloud_cols_.size(); ++k) {
    CloudCol& col = cloud_cols_[k];
    if (col.from_source) continue;
    any = true;
    col.files.clear();
    col.unlisted = 0;
    col.followed = true;
    for (size_t i = 0; i < request.plan.primary.size(); ++i) {
      const auto found = on_primary.find(request.plan.primary[i].file.path);
      const int row = static_cast<int>(i);
      if (row >= window_->file_rows().rows().size()) break;
      auto& cells = *window_->file_rows().at(row).cells;
      const int at = static_cast<int>(drives + k);
      if (found != on_primary.end()) {
        col.files.emplace_back(row, found->second);
        cells.set(at, cell(QStringLiteral("Waiting"), 0, CellState::Waiting));
      } else {
        ++col.unlisted;
        cells.set(at, cell(summary ? QStringLiteral("Not uploaded \u00b7 not on Primary")
                                   : QStringLiteral("Not uploaded"),
                           0, CellState::NotCopied));
      }
    }
  }
  if (any) watch_uploads();
}

void ProgressUi::watch_uploads() {
  uploads_seen_.reset();
  show_uploads();
  QObject::disconnect(&uploads_timer_, nullptr, nullptr, nullptr);
  QObject::connect(&uploads_timer_, &QTimer::timeout, [weak = me()] {
    if (auto self = weak.lock()) self->upload_tick();
  });
  uploads_timer_.setInterval(1000);
  uploads_timer_.start();
}

void ProgressUi::upload_tick() {
  // Taken before the queue is read: a change made meanwhile is shown at the next tick.
  std::optional<cloud::upload::Generation> mark;
  if (uploads_.mark) mark = uploads_.mark();
  if (mark && mark == uploads_seen_) return;
  show_uploads();
  uploads_seen_ = mark;
}

void ProgressUi::show_uploads() {
  IngestProgress& w = *window_;
  const size_t drives = live_ ? live_->dest_names.size() : 0;
  QList<bridge::DestCard> cards = w.cloud_cards().rows();
  Tally sum;
  bool busy = false;
  // The Primary's copies that an upload from it found reading differently from the transfer's
  // checksum (by path, each once).
  std::set<fs::path> differ;
  const std::string primary = live_ && !live_->dest_names.empty() ? live_->dest_names[0] : "";
  for (size_t k = 0; k < cloud_cols_.size(); ++k) {
    const CloudCol& col = cloud_cols_[k];
    if (!col.followed || static_cast<qsizetype>(k) >= cards.size()) continue;
    const BatchProgress p =
        uploads_.progress ? uploads_.progress(col.batch, col.account_id) : BatchProgress{};
    // The latest recorded end of each of this account's uploads.
    std::map<fs::path, JobEnd> ended;
    if (uploads_.results) {
      for (JobResult& r : uploads_.results(col.batch)) {
        if (r.account == col.account_id) ended.insert_or_assign(std::move(r.path), r.end);
      }
    }
    Tally t;
    t.bytes_left = p.bytes_left;
    t.not_uploaded = col.unlisted;
    std::set<fs::path> planned;
    const int at = static_cast<int>(drives + k);
    // Of an upload from the Primary, the copy is the Primary's.
    const std::string from = col.from_source ? std::string() : primary;
    for (const auto& [row, path] : col.files) {
      planned.insert(path);
      bridge::DestCell c;
      if (auto q = p.files.find(path); q != p.files.end()) {
        c = queued_cell(q->second, t, from);
        if (q->second.kind == FileState::Kind::Failed && !from.empty() &&
            cloud::upload::is_reads_differently(q->second.text)) {
          differ.insert(path);
        }
      } else if (auto e = ended.find(path); e != ended.end()) {
        c = ended_cell(e->second, t, from);
        if (e->second.kind == JobEnd::Kind::Failed && !from.empty() &&
            cloud::upload::is_reads_differently(e->second.text)) {
          differ.insert(path);
        }
      } else {
        // Never queued: nothing will upload it.
        ++t.not_uploaded;
        c = cell(QStringLiteral("Not uploaded"), 0, CellState::NotCopied);
      }
      if (row < w.file_rows().rows().size()) w.file_rows().at(row).cells->set(at, c);
    }
    // Uploads of the batch beyond the planned files (their sidecars) count as well.
    for (const auto& [path, st] : p.files) {
      if (!planned.contains(path)) (void)queued_cell(st, t);
    }
    for (const auto& [path, end] : ended) {
      if (!planned.contains(path) && !p.files.contains(path)) (void)ended_cell(end, t);
    }
    const CardText text = card_text(t, p);
    bridge::DestCard& card = cards[static_cast<qsizetype>(k)];
    card.progress = t.total() == 0
                        ? 1.0
                        : static_cast<double>(t.failed + t.done) / static_cast<double>(t.total());
    card.status = qs(text.state);
    card.counts = qs(text.summary);
    card.tone = text.tone;
    sum.done += t.done;
    sum.failed += t.failed;
    if (p.removed) sum.removed += t.failed;
    sum.not_uploaded += t.not_uploaded;
    sum.pending += t.pending;
    busy = busy || t.pending > 0;
  }
  w.cloud_cards().replace_all(std::move(cards));
  // A copy on the Primary that no longer reads as the transfer's checksum is not a file that is
  // there: the notice that said every file was there says what to do instead, for as long as an
  // upload finds one.
  if (every_file_notice_ && !cloud_only_) {
    if (differ.empty()) {
      w.set_notice_tone(every_file_notice_->first);
      w.set_notice_body(every_file_notice_->second);
    } else {
      w.set_notice_tone(bridge::tone::Warning);
      w.set_notice_body(
          qs(differ.size() == 1
                 ? fmt::format("The copy of {} on {} no longer matches the card: remove it and "
                               "ingest the card again.",
                               display_text::display_name(*differ.begin()), primary)
                 : fmt::format("{} copies on {} no longer match the card: remove them and ingest "
                               "the card again.",
                               display_text::thousands(differ.size()), primary)));
    }
  }
  if (cloud_only_) {
    std::vector<std::string> names;
    for (const auto& c : cloud_cols_) names.push_back(c.name);
    const std::string accounts = progress::and_list(names);
    const uint64_t files = sum.total();
    if (live_) w.set_route(qs(progress::route(*live_)));
    w.set_ingest_title(busy ? QStringLiteral("Uploading") : QStringLiteral("Result"));
    w.set_ingest_subtitle(QStringLiteral("Straight from the source to the cloud"));
    w.set_source_tone(busy ? bridge::tone::Accent : bridge::tone::Success);
    w.set_source_state(busy ? QStringLiteral("Uploading") : QStringLiteral("Read"));
    w.set_source_detail(busy ? QStringLiteral("Keep it connected until the uploads finish.")
                             : QString());
    w.set_overall_title(
        qs(fmt::format("{} of {} uploaded or already there", display_text::thousands(sum.done),
                       progress::plural(files, "file"))));
    w.set_overall_progress(
        files == 0 ? 1.0 : static_cast<double>(sum.done + sum.failed) / static_cast<double>(files));
    const bool short_of_all = sum.failed > 0 || (!busy && sum.not_uploaded > 0);
    w.set_overall_tone(short_of_all ? bridge::tone::Warning
                       : busy       ? bridge::tone::Accent
                                    : bridge::tone::Success);
    w.set_overall_detail({});
    w.set_overall_hint({});
    std::string state, title, detail;
    bridge::tone::Value tone = bridge::tone::Accent;
    if (busy) {
      state = "Uploading";
      title = fmt::format("Uploading to {}", accounts);
      detail =
          "Straight from the source, each file checked against its checksum. You can close this "
          "window: the uploads go on in the background (the Cloud backup sidebar shows them).";
    } else if (sum.failed > 0) {
      state = progress::plural(sum.failed, "problem");
      title = fmt::format("Finished with {}", progress::plural(sum.failed, "failed upload"));
      detail = sum.failed - sum.removed > 1 ? "Retry them in the Cloud backup sidebar."
               : sum.removed < sum.failed   ? "Retry it in the Cloud backup sidebar."
               : sum.failed == 1            ? "The account was removed: it won't be uploaded."
                                            : "The account was removed: they won't be uploaded.";
      if (sum.not_uploaded > 0) {
        detail += fmt::format(" {} not uploaded.", files_text(sum.not_uploaded));
      }
      tone = bridge::tone::Warning;
    } else if (sum.not_uploaded > 0) {
      state = title = fmt::format("{} not uploaded", files_text(sum.not_uploaded));
      detail = fmt::format("{} of {} on {}. Run the ingest again to upload the rest.",
                           display_text::thousands(sum.done), files_text(files), accounts);
      tone = bridge::tone::Warning;
    } else {
      state = "Complete";
      title = "Upload complete";
      detail = fmt::format("{} on {}, each checked against its checksum.",
                           progress::plural(sum.done, "file"), accounts);
      tone = bridge::tone::Success;
    }
    w.set_state_text(qs(state));
    w.set_state_tone(tone);
    w.set_result_title(qs(title));
    w.set_result_tone(tone);
    w.set_result_detail(qs(detail));
  }
  // The watch goes on once nothing is pending: a Retry in the Cloud backup sidebar (or a cancel)
  // changes the batch again, and the window follows it until it is closed.
  uploads_pending_ = busy;
  if (!busy) send_held_notification();
}

}  // namespace korvel::ingest
