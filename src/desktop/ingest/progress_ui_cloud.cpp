// The cloud progress of the transfer window: one card per cloud account, the account's cell in
// every file row and, for an ingest without a drive destination, the window's own titles and
// status texts. This file gathers what the upload queue says of the batch and which planned files
// each account uploads; the words are the engine's (engine/ingest/handover/cloud_progress.hpp).
//
// UI thread, but for the 1 s tick's look at the queue: the queue is read through its two batch
// queries, which take the queue's own locks, and the words made of the answers, on a job of the
// tick's own, lent the columns' files and ends until it ends (any other look, and anything that
// changes the columns, waits for it first). The tick runs from the transfer's start until the
// window is closed (a Retry may follow the end of the uploads), holds a weak reference and does
// nothing once the controller is gone.
#include <iterator>
#include <map>

#include "desktop/ingest/progress_ui.hpp"
#include "desktop/shell/bg.hpp"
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
  take_look(false);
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
  take_look(false);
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
  if (look_) return;
  // Taken before the queue is read: a change made meanwhile is shown at the next tick.
  std::optional<cloud::upload::Generation> mark;
  if (uploads_.mark) mark = uploads_.mark();
  if (mark && mark == uploads_seen_) return;
  auto look = std::make_shared<Look>();
  look->mark = mark;
  lend(*look);
  // A job whose thread cannot start made no words: the continuation gives the facts back and the
  // next tick looks again.
  look_thread_ = bg::start([look, queries = uploads_] { read_queue(*look, queries); },
                           [weak = me(), look](bg::Outcome<void>) {
                             auto self = weak.lock();
                             if (self && self->look_ == look) self->take_look(true);
                           });
  look_ = std::move(look);
}

void ProgressUi::take_look(bool show) {
  if (!look_) return;
  // The job's end (the thread's join) is what makes its writes to the look visible here.
  if (look_thread_.joinable()) look_thread_.join();
  const std::shared_ptr<Look> look = std::move(look_);
  look_.reset();
  give_back(*look);
  if (show && look->done) {
    show_words(look->out);
    uploads_seen_ = look->mark;
  }
  // What is left of it (a batch's 100,000 file states and words) is freed off this thread.
  bg::drop(std::exchange(*look, Look{}));
}

void ProgressUi::show_uploads() {
  // A look behind is superseded by this one; the ends it read are kept.
  take_look(false);
  Look look;
  lend(look);
  read_queue(look, uploads_);
  give_back(look);
  show_words(look.out);
}

void ProgressUi::lend(Look& look) {
  cloud_progress::Facts& facts = look.facts;
  facts.primary = live_ && !live_->dest_names.empty() ? live_->dest_names[0] : "";
  facts.cloud_only = cloud_only_;
  for (CloudCol& col : cloud_cols_) {
    cloud_progress::Account& a = facts.accounts.emplace_back();
    look.batches.push_back(col.batch);
    look.seen.push_back(col.results_seen);
    a.id = col.account_id;
    a.name = col.name;
    a.from_source = col.from_source;
    a.followed = col.followed;
    if (!col.followed) continue;
    a.files = std::move(col.files);  // given back below
    a.unlisted = col.unlisted;
    a.results = std::move(col.results);  // given back below
  }
}

void ProgressUi::give_back(Look& look) {
  for (size_t k = 0; k < cloud_cols_.size() && k < look.facts.accounts.size(); ++k) {
    CloudCol& col = cloud_cols_[k];
    if (!col.followed) continue;
    col.files = std::move(look.facts.accounts[k].files);
    col.results = std::move(look.facts.accounts[k].results);
    col.results_seen = look.seen[k];
  }
}

void ProgressUi::read_queue(Look& look, const UploadQueries& queries) {
  for (size_t k = 0; k < look.facts.accounts.size(); ++k) {
    cloud_progress::Account& a = look.facts.accounts[k];
    if (!a.followed) continue;
    if (queries.progress) a.progress = queries.progress(look.batches[k], a.id);
    if (queries.results_since) {
      auto [found, stamp] = queries.results_since(look.batches[k], look.seen[k]);
      look.seen[k] = stamp;
      a.results.insert(a.results.end(), std::make_move_iterator(found.begin()),
                       std::make_move_iterator(found.end()));
    }
  }
  look.out = cloud_progress::of(look.facts);
  look.done = true;
}

void ProgressUi::show_words(const cloud_progress::Result& out) {
  IngestProgress& w = *window_;
  const size_t drives = live_ ? live_->dest_names.size() : 0;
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
