// The cloud progress of the transfer window: one card per cloud account, the account's cell in
// every file row and, for an ingest without a drive destination, the window's own titles and
// status texts. This file gathers what the upload queue says of the batch and which planned files
// each account uploads; the words are the engine's (engine/ingest/handover/cloud_progress.hpp).
//
// UI thread only. The queue is read through its two batch queries, which take the queue's own
// locks; the 1 s tick runs from the transfer's start until the window is closed (a Retry may
// follow the end of the uploads), holds a weak reference and does nothing once the controller is
// gone.
#include <iterator>
#include <map>

#include "desktop/ingest/progress_ui.hpp"
#include "engine/ingest/handover/cloud_progress.hpp"
#include "engine/ingest/progress_text.hpp"

namespace korvel::ingest {

namespace {

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

using progress::cell;
using progress::tone_of;

bridge::DestCell cell_of(const cloud_progress::Cell& c) {
  return cell(qs(c.text), c.progress, c.state);
}

}  // namespace

void ProgressUi::set_uploader(cloud::upload::Uploader uploader) {
  uploads_.progress = [uploader](uint64_t batch, const std::string& account) {
    return uploader.batch_progress(batch, account);
  };
  uploads_.results_since = [uploader](uint64_t batch, uint64_t since) {
    return uploader.batch_results_since(batch, since);
  };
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
        col.files.emplace_back(i, request.plan.primary[i].file->path);
      }
      col.followed = true;
    }
    cloud_cols_.push_back(std::move(col));
    const cloud_progress::Card start = cloud_progress::card_at_start(c.from_source);
    bridge::DestCard card;
    card.counts = qs(start.counts);
    card.name = qs(c.name);
    card.path = QStringLiteral("Cloud");
    card.role = c.is_primary ? QStringLiteral("Primary") : QStringLiteral("Backup");
    card.status = qs(start.status);
    card.progress = start.progress;
    card.tone = tone_of(start.tone);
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
      const auto found = on_primary.find(request.plan.primary[i].file->path);
      const int row = static_cast<int>(i);
      if (row >= window_->file_rows().rows().size()) break;
      const auto& cells = window_->file_rows().at(row).cells;
      const int at = static_cast<int>(drives + k);
      const bool there = found != on_primary.end();
      if (there) {
        col.files.emplace_back(i, found->second);
      } else {
        ++col.unlisted;
      }
      cells.set(at, cell_of(cloud_progress::cell_after_transfer(there, summary != nullptr)));
    }
  }
  if (any) watch_uploads();
}

void ProgressUi::watch_uploads() {
  uploads_seen_.reset();
  upload_cells_.clear();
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
  // The facts: each account's planned files and what the queue says of its uploads.
  cloud_progress::Facts facts;
  facts.primary = live_ && !live_->dest_names.empty() ? live_->dest_names[0] : "";
  facts.cloud_only = cloud_only_;
  for (CloudCol& col : cloud_cols_) {
    cloud_progress::Account& a = facts.accounts.emplace_back();
    a.id = col.account_id;
    a.name = col.name;
    a.from_source = col.from_source;
    a.followed = col.followed;
    if (!col.followed) continue;
    a.files = std::move(col.files);  // given back below
    a.unlisted = col.unlisted;
    if (uploads_.progress) a.progress = uploads_.progress(col.batch, col.account_id);
    if (uploads_.results_since) {
      auto [found, stamp] = uploads_.results_since(col.batch, col.results_seen);
      col.results_seen = stamp;
      col.results.insert(col.results.end(), std::make_move_iterator(found.begin()),
                         std::make_move_iterator(found.end()));
    }
    a.results = std::move(col.results);  // given back below
  }
  const cloud_progress::Result out = cloud_progress::of(facts);
  for (size_t k = 0; k < cloud_cols_.size(); ++k) {
    CloudCol& col = cloud_cols_[k];
    if (!col.followed) continue;
    col.files = std::move(facts.accounts[k].files);
    col.results = std::move(facts.accounts[k].results);
  }

  // The words, applied.
  QList<bridge::DestCard> cards = w.cloud_cards().rows();
  for (size_t k = 0; k < out.columns.size() && static_cast<qsizetype>(k) < cards.size(); ++k) {
    if (!out.columns[k]) continue;
    const cloud_progress::Column& col = *out.columns[k];
    const int at = static_cast<int>(drives + k);
    if (upload_cells_.size() <= k) upload_cells_.resize(k + 1);
    auto& shown = upload_cells_[k];
    for (const auto& [row, c] : col.cells) {
      if (static_cast<qsizetype>(row) >= w.file_rows().rows().size()) continue;
      if (shown.size() <= row) shown.resize(row + 1);
      std::optional<ShownCell>& last = shown[row];
      const bridge::DestCell* now = cell_now(row, static_cast<size_t>(at));
      if (last && last->words == c && now && *now == last->cell) continue;
      last = ShownCell{c, cell_of(c)};
      w.file_rows().at(static_cast<int>(row)).cells.set(at, last->cell);
    }
    bridge::DestCard& card = cards[static_cast<qsizetype>(k)];
    card.progress = col.card.progress;
    card.status = qs(col.card.status);
    card.counts = qs(col.card.counts);
    card.tone = tone_of(col.card.tone);
  }
  w.cloud_cards().replace_all(std::move(cards));
  // A copy on the Primary that no longer reads as the transfer's checksum is not a file that is
  // there: the notice that said every file was there says what to do instead, for as long as an
  // upload finds one.
  if (every_file_notice_ && !cloud_only_) {
    if (!out.differ_notice) {
      w.set_notice_tone(every_file_notice_->first);
      w.set_notice_body(every_file_notice_->second);
    } else {
      w.set_notice_tone(bridge::tone::Warning);
      w.set_notice_body(qs(*out.differ_notice));
    }
  }
  if (out.window) {
    const cloud_progress::Window& t = *out.window;
    if (live_) w.set_route(qs(progress::route(*live_)));
    w.set_ingest_title(qs(t.ingest_title));
    w.set_ingest_subtitle(qs(t.ingest_subtitle));
    w.set_source_tone(tone_of(t.source_tone));
    w.set_source_state(qs(t.source_state));
    w.set_source_detail(qs(t.source_detail));
    w.set_overall_title(qs(t.overall_title));
    w.set_overall_progress(t.overall_progress);
    w.set_overall_tone(tone_of(t.overall_tone));
    w.set_overall_detail({});
    w.set_overall_hint({});
    w.set_state_text(qs(t.state_text));
    w.set_state_tone(tone_of(t.state_tone));
    w.set_result_title(qs(t.result_title));
    w.set_result_tone(tone_of(t.tone));
    w.set_result_detail(qs(t.result_detail));
  }
  // The watch goes on once nothing is pending: a Retry in the Cloud backup sidebar (or a cancel)
  // changes the batch again, and the window follows it until it is closed.
  uploads_pending_ = out.pending;
  if (!out.pending) send_held_notification();
}

}  // namespace korvel::ingest
