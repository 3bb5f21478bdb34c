#include "desktop/ingest/progress_ui.hpp"

#include <fmt/format.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <set>

#include "desktop/ingest/ingest_paths.hpp"
#include "desktop/shell/bg.hpp"
#include "desktop/shell/winpos.hpp"
#include "engine/ingest/progress_text.hpp"
#include "engine/ingest/run_metadata.hpp"
#include "engine/system/mounts.hpp"
#include "engine/system/volumes.hpp"
#include "engine/util/display_text.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"

namespace korvel::ingest {

namespace {

auto logger() {
  return log::get("korvel::ingest::progress");
}

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

using progress::cell;

int kind_of(MediaKind k) {
  return k == MediaKind::Video ? 1 : k == MediaKind::Audio ? 2 : 0;
}

std::string kind_name(int k) {
  return k == 1 ? "Video" : k == 2 ? "Audio" : "Photo";
}

std::string upper_ext(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  const size_t dot = last.find_last_of('.');
  if (last == ".." || dot == std::string::npos || dot == 0) return {};
  std::string ext = last.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Present means the source's volume is still mounted at its mount point (an empty mount-point
// folder often stays behind after an unmount), or the folder exists for a folder source.
bool source_here(const IngestRequest& request) {
  if (request.source_volume) {
    const auto mounts = system::read_mounts(system::Places{}.mountinfo);
    if (!system::mount_at(mounts, *request.source_volume)) return false;
  }
  std::error_code ec;
  return fs::is_directory(request.source, ec);
}

}  // namespace

IngestSummary run_engine(const IngestRequest& r,
                         const std::optional<settings::MetadataTemplate>& tpl,
                         std::shared_ptr<metadata::ExifTool> exiftool,
                         const std::atomic<bool>& cancel, const run::Sink& sink) {
  RunOptions options;
  options.logs_dir = r.log_dir;
  options.source = r.source;
  options.source_name = r.source_name;
  options.dest_names = r.dest_names;
  options.checksums = r.checksums;
  options.move_files = r.move_files;
  options.verification = r.settings.verification;
  if (r.log_kind < 2) options.log = static_cast<settings::LogFormat>(r.log_kind);
  std::optional<run::ExifSidecars> writer;
  if (exiftool) writer.emplace(std::move(exiftool));
  return run::run(r.plan, options, tpl, writer ? &*writer : nullptr, cancel, sink);
}

namespace {

// The sentence on the files found already there, or empty when there were none: how many on
// which destination, the ground the plan took them on (a hash list's record of their checksums,
// or their copies hashed while planning: never read back by this run), and whether this run
// copied anything at all.
// The names of the files that exist only on the card after the run: the unreadable ones (a file
// that read short or grew while read among them), then those that failed on every destination,
// each once, in that order.
std::vector<std::string> only_on_card(const IngestSummary& s) {
  std::vector<std::string> out;
  std::set<fs::path> seen;
  for (const auto& [path, why] : s.unreadable) {
    if (seen.insert(path).second) out.push_back(display_text::display_name(path));
  }
  if (s.dests.empty()) return out;
  std::vector<std::set<fs::path>> failed;
  for (const DestSummary& d : s.dests) {
    auto& set = failed.emplace_back();
    for (const auto& [path, why] : d.failed) set.insert(path);
  }
  for (const auto& [path, why] : s.dests.front().failed) {
    const bool everywhere =
        std::ranges::all_of(failed, [&](const auto& set) { return set.contains(path); });
    if (everywhere && seen.insert(path).second) out.push_back(display_text::display_name(path));
  }
  return out;
}

std::string already_there_line(const Live& l, const IngestSummary& s) {
  std::vector<std::pair<uint64_t, std::vector<std::string>>> groups;  // count, destinations
  uint64_t found = 0, listed = 0, copied = 0;
  for (size_t i = 0; i < l.dest_names.size() && i < s.dests.size(); ++i) {
    copied += s.dests[i].copied;
    const uint64_t n = s.dests[i].already_there;
    if (n == 0) continue;
    found += n;
    listed += std::min(n, l.found_listed[i]);
    auto g = std::ranges::find(groups, n, &std::pair<uint64_t, std::vector<std::string>>::first);
    if (g == groups.end()) {
      groups.push_back({n, {l.dest_names[i]}});
    } else {
      g->second.push_back(l.dest_names[i]);
    }
  }
  if (groups.empty()) return {};
  std::vector<std::string> parts;
  for (const auto& [n, names] : groups) {
    parts.push_back(parts.empty() ? fmt::format("{} {} already on {}", progress::plural(n, "file"),
                                                n == 1 ? "was" : "were", progress::and_list(names))
                                  : fmt::format("{} on {}", display_text::thousands(n),
                                                progress::and_list(names)));
  }
  const char* ground =
      listed == found ? "their hash lists record the same checksums"
      : listed == 0   ? "their copies, read when the ingest was planned, have the same checksums"
                      : "their hash lists or their copies, read when the ingest was planned, "
                        "have the same checksums";
  return fmt::format("{} ({}){}", progress::and_list(parts), ground,
                     copied == 0 && !s.moved ? "; nothing was copied." : ".");
}

// Of a move, the files that left the card (recorded moved on the Primary) and those still on it
// (copied or already there, kept on the card), the copied ones among them apart.
struct MoveCounts {
  uint64_t moved = 0, kept = 0, copied = 0;
};
MoveCounts move_counts(const IngestSummary& s) {
  MoveCounts n;
  if (!s.moved) return n;
  for (const FileRecord& r : s.files) {
    if (r.dest != 0) continue;
    if (r.result.kind == FileResult::Kind::Moved) ++n.moved;
    if (r.result.kind == FileResult::Kind::Copied) ++n.copied;
    if (r.result.kind == FileResult::Kind::Copied ||
        r.result.kind == FileResult::Kind::AlreadyThere)
      ++n.kept;
  }
  return n;
}

// Whether the run logged an error of destination `d` itself (not a warning).
bool has_error_at(const IngestSummary& s, uint32_t d) {
  return std::ranges::any_of(s.log, [d](const LogEntry& e) {
    return e.severity != Severity::Warning && e.place == Place::dest_at(d);
  });
}

// Of a transfer that stopped before its end (its source lost, or its run thread dead): how far
// it came, in files done of the planned ones and bytes read of those to copy.
QString stopped_at(const Live& l) {
  return qs(fmt::format(
      "Stopped at {} of {} \u00b7 {} of {}", display_text::thousands(l.done_files),
      progress::plural(l.to_copy.size(), "file"), display_text::human_bytes(l.bytes_read),
      display_text::human_bytes(l.total_bytes)));
}

// The eject button's label names the source as the window does, after a failed eject too.
QString eject_label(const IngestRequest& r) {
  return qs(fmt::format("Eject {}", r.source_name));
}

}  // namespace

namespace progress {

bridge::DestCell cell(QString text, qreal progress, int state) {
  bridge::DestCell c;
  c.text = std::move(text);
  c.progress = progress;
  c.state = state;
  return c;
}

std::string route(const Live& live) {
  std::vector<std::string> labels;
  bool all_live = true;
  for (size_t i = 0; i < live.dest_names.size(); ++i) {
    const bool is_live = live.dest_states[i] == DestState::Live;
    all_live = all_live && is_live;
    labels.push_back(is_live ? live.dest_names[i] : fmt::format("{} (lost)", live.dest_names[i]));
  }
  labels.insert(labels.end(), live.cloud_names.begin(), live.cloud_names.end());
  std::string joined;
  for (const auto& l : labels) {
    if (!joined.empty()) joined += all_live ? " + " : ", ";
    joined += l;
  }
  return fmt::format("{} \u2192 {}", live.source_name, joined);
}

}  // namespace progress

std::shared_ptr<ProgressUi> ProgressUi::create(std::unique_ptr<IngestProgress> window,
                                               Services services) {
  auto ui = std::make_shared<ProgressUi>(std::move(window), std::move(services));
  ui->wire();
  return ui;
}

ProgressUi::ProgressUi(std::unique_ptr<IngestProgress> window, Services services)
    : window_(std::move(window)), services_(std::move(services)) {
  if (!services_.run) services_.run = run_engine;
  if (!services_.eject) {
    services_.eject = [](const fs::path& p) { return system::volumes::eject(p); };
  }
  if (!services_.source_present) services_.source_present = source_here;
  source_timer_.setInterval(2000);
  card_timer_.setInterval(500);
}

void ProgressUi::wire() {
  auto weak = me();
  QObject::connect(&source_timer_, &QTimer::timeout, [weak] {
    if (auto self = weak.lock()) self->check_source();
  });
  QObject::connect(&card_timer_, &QTimer::timeout, [weak] {
    if (auto self = weak.lock()) self->check_card();
  });
  window_->on_cancel([weak] {
    auto self = weak.lock();
    if (!self || !self->running_) return;
    self->cancel_->store(true);
    self->window_->set_cancelling(true);
  });
  auto hide = [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->source_timer_.stop();
    self->uploads_timer_.stop();
    if (auto* w = self->window_->window()) w->hide();
  };
  window_->on_dismiss(hide);
  // The window system's close box cancels a running transfer, otherwise hides the window.
  window_->on_close_requested([weak, hide] {
    auto self = weak.lock();
    if (!self) return;
    if (self->running_) {
      self->cancel_->store(true);
      self->window_->set_cancelling(true);
      return;
    }
    hide();
  });
  window_->on_eject([weak] {
    if (auto self = weak.lock()) self->eject_source();
  });
  // The copied photo folders handed to the main window, then as Close (the window used to stay
  // open over the sheets it had just opened).
  window_->on_open_sheets([weak, hide] {
    auto self = weak.lock();
    if (!self) return;
    self->open_sheets(false);
    hide();
  });
  // Try again: the source is not watched while the ingest is prepared again, and the button
  // stays off until the new plan arrives (begin) or the preparation fails (retry_failed, which
  // looks at the source again and watches it).
  window_->on_retry([weak] {
    auto self = weak.lock();
    if (!self || self->running_ || !self->last_request_ || !self->retry_hook) return;
    self->source_timer_.stop();
    self->window_->set_source_present(false);
    self->window_->set_overall_hint(QStringLiteral("Preparing…"));
    self->retry_hook(*self->last_request_);
  });
}

void ProgressUi::begin(IngestRequest request, std::optional<settings::MetadataTemplate> tpl,
                       std::shared_ptr<metadata::ExifTool> exiftool) {
  if (closing_ || running_) {
    logger()->warn("not starting a transfer for {}: {}", request.source_name,
                   closing_ ? "the program is ending" : "another transfer is running");
    return;
  }
  source_timer_.stop();
  uploads_timer_.stop();
  every_file_notice_.reset();
  const Plan& plan = request.plan;
  Live live;
  live.source_name = request.source_name;
  live.dest_names = request.dest_names;
  const size_t dests = std::min(request.dest_names.size(), plan.dest_count());
  live.dest_names.resize(dests);
  for (size_t d = 0; d < dests; ++d) {
    live.dest_paths.push_back(d < plan.roots.size() ? files::path_lossy(plan.roots[d]) : "");
  }
  live.dest_states.assign(dests, DestState::Live);
  for (const CloudDest& c : request.clouds) live.cloud_names.push_back(c.name);
  live.copied.assign(dests, 0);
  live.skipped.assign(dests, 0);
  live.failed.assign(dests, 0);
  live.written.assign(dests, 0);
  live.written_at_start.assign(dests, 0);
  live.earlier.assign(dests, 0);
  live.earlier_at_start.assign(dests, 0);
  live.back_at_start.assign(dests, 0);
  // A move reads no copy back: its file is the card's own.
  live.verify_copies =
      request.settings.verification == settings::Verification::SourceAndDestination &&
      !(request.move_files && plan.dest_count() == 1);
  // Copies read back count their bytes twice in the engine's written counters.
  const uint64_t passes = live.verify_copies && !request.move_files ? 2 : 1;
  live.bytes_planned.assign(dests, 0);
  live.found_listed.assign(dests, 0);
  for (size_t d = 0; d < dests; ++d) {
    for (size_t i = 0; i < plan.primary.size(); ++i) {
      const PlannedCopy& copy = plan.copy(d, i);
      if (!copy.already_there) live.bytes_planned[d] += copy.file.size;
      if (copy.already_there && copy.by_hash_list) ++live.found_listed[d];
    }
    live.bytes_planned[d] *= passes;
  }
  live.csv_logs = request.log_kind == 1;
  live.first_dest_is_backup =
      !request.clouds.empty() && request.clouds.front().is_primary && dests > 0;
  QList<bridge::FileRow> rows;
  for (size_t i = 0; i < plan.primary.size(); ++i) {
    const PlannedCopy& copy = plan.primary[i];
    const int kind = kind_of(copy.file.kind);
    const std::string name = display_name(copy.file);
    live.kinds.push_back(kind);
    live.sizes.push_back(copy.file.size);
    live.names.push_back(name);
    const bool anywhere = dests > 0 && plan.copied_anywhere(i);
    live.to_copy.push_back(anywhere);
    if (anywhere) {
      ++live.remaining[kind];
      live.total_bytes += copy.file.size;
      ++live.total_files;
    }
    bridge::FileRow row;
    const std::string target = display_text::display_name(copy.target);
    row.name =
        qs(same_ignoring_case(name, target) ? name : fmt::format("{} \u2192 {}", name, target));
    row.size = qs(display_text::human_bytes(copy.file.size));
    row.kind = kind;
    QList<bridge::DestCell> cells;
    for (size_t d = 0; d < dests; ++d) {
      cells.push_back(plan.copy(d, i).already_there
                          ? cell(QStringLiteral("Skipped \u00b7 already there"), 0, 3)
                          : cell(QStringLiteral("Waiting"), 0, 0));
    }
    for (const CloudDest& c : request.clouds) {
      cells.push_back(cell(
          c.from_source ? QStringLiteral("Waiting") : QStringLiteral("After the transfer"), 0, 0));
    }
    row.cells = bridge::Nested<bridge::DestCell>(std::move(cells));
    rows.push_back(std::move(row));
  }
  IngestProgress& w = *window_;
  w.file_rows().replace_all(std::move(rows));
  w.log_rows().replace_all({});
  w.set_route(qs(progress::route(live)));
  w.set_source_kind(request.source_kind);
  w.set_source_name(qs(request.source_name));
  {
    uint64_t bytes = 0;
    for (const camera::SourceFile& f : request.files) bytes += f.size;
    const auto media = std::ranges::count_if(
        plan.primary, [](const PlannedCopy& copy) { return !copy.file.sidecar; });
    w.set_source_summary(qs(fmt::format("{} \u00b7 {}", display_text::human_bytes(bytes),
                                        progress::plural(static_cast<uint64_t>(media), "file"))));
  }
  w.set_source_alert(false);
  w.set_ingest_phase(0);
  w.set_file_name({});
  w.set_file_ext({});
  w.set_file_detail({});
  w.set_next_file({});
  w.set_file_progress(0);
  w.set_file_percent({});
  w.set_reading_from(qs(fmt::format("Reading from {}", request.source_name)));
  // Nothing of the last run's end stays: its heading, result, notice and footer.
  w.set_ingest_title(QStringLiteral("Now copying"));
  w.set_ingest_subtitle(QStringLiteral("One file at a time, to every live destination"));
  w.set_overall_detail({});
  w.set_overall_title({});
  w.set_overall_progress(0);
  w.set_overall_tone(0);
  w.set_notice_title({});
  w.set_notice_body({});
  w.set_notice_tone(0);
  w.set_route_note({});
  w.set_result_title({});
  w.set_result_tone(0);
  w.set_result_detail({});
  w.set_selected_tab(0);
  w.set_current_row(-1);
  w.set_problem_count(0);
  w.set_log_tone(0);
  w.set_finished(false);
  w.set_cancelling(false);
  w.set_can_retry(false);
  w.set_source_present(true);
  w.set_eject_label({});
  w.set_can_open_sheets(false);
  w.set_overall_hint({});
  begin_clouds(request);
  staged_ = {};
  live_ = std::move(live);
  refresh();
  show_window();
  last_.reset();
  if (std::ranges::any_of(cloud_cols_, &CloudCol::from_source)) watch_uploads();
  if (dests == 0) {
    // Uploads only: nothing is copied, so no run thread starts.
    w.set_ingest_phase(1);
    w.set_finished(true);
    w.set_current_row(-1);
    w.set_kind_counts({});
    w.drive_cards().replace_all({});
    show_uploads();
    return;
  }
  cancel_->store(false);
  running_ = true;
  window_->set_running(true);
  last_request_ = request;
  channel_ = std::make_shared<Channel<IngestEvent>>();
  drain_posted_ = std::make_shared<std::atomic<bool>>(false);
  // One drain is posted at a time, however fast the engine sends: it clears the flag before it
  // takes the queued events, so an event sent after that posts the next drain, and one sent
  // before is among those it takes.
  run::Sink sink = [ch = channel_, posted = drain_posted_, weak = me()](IngestEvent e) {
    if (!ch->send(std::move(e))) return;
    if (posted->exchange(true)) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak] {
          if (auto self = weak.lock()) self->drain();
        },
        Qt::QueuedConnection);
  };
  auto job_request = std::make_shared<IngestRequest>(std::move(request));
  card_watch_ = std::make_unique<system::CardWatch>(job_request->source, services_.card_watch);
  source_stalled_ = false;
  card_timer_.start();
  run_ended_ = std::make_shared<std::atomic<bool>>(false);
  // The run thread is joined by the continuation or before the program ends; left behind only
  // when the program ends while the source does not answer (shut_down).
  run_thread_ = bg::start(
      [job_request, tpl = std::move(tpl), exiftool = std::move(exiftool), cancel = cancel_,
       sink = std::move(sink), run = services_.run, ended = run_ended_]() mutable {
        IngestSummary summary = run(*job_request, tpl, std::move(exiftool), *cancel, sink);
        ended->store(true);
        return summary;
      },
      [weak = me(), job_request, ch = channel_](bg::Outcome<IngestSummary> r) {
        auto self = weak.lock();
        if (!self) return;
        if (self->channel_ == ch) {
          self->card_timer_.stop();
          self->card_watch_.reset();
          self->source_stalled_ = false;
        }
        // Whatever the run sent before it ended is shown before its end.
        if (self->channel_ == ch) self->drain();
        self->running_ = false;
        self->window_->set_running(false);
        // The job has handed over its result; its thread only ends now.
        if (self->run_thread_.joinable()) self->run_thread_.join();
        self->finish(std::move(*job_request), std::move(r));
        if (self->waiting_) self->waiting_->quit();
      });
}

void ProgressUi::show_window() {
  QQuickWindow* qw = window_->window();
  if (!qw) return;
  // A window already shown stays where the user put it, and comes to the front: the transfer
  // starting in it is not shown behind the main window.
  if (qw->isVisible()) {
    winpos::bring_forward(*qw);
    return;
  }
  const bool centred = winpos::center(qw);
  winpos::bring_forward(*qw);
  if (!centred) winpos::center(qw);
  if (!qw->isVisible())
    logger()->warn("cannot show the transfer window: the window system refused");
}

ProgressUi::~ProgressUi() {
  // Gone while copying (the program ends without shut_down): the engine stops before the next
  // file and finishes the ones in progress; their result is dropped.
  cancel_->store(true);
  if (run_thread_.joinable()) run_thread_.join();
}

void ProgressUi::shut_down() {
  closing_ = true;
  source_timer_.stop();
  if (running_) {
    logger()->info("quitting during a transfer: it stops after the files in progress");
    cancel_->store(true);
    window_->set_cancelling(true);
    // The events and the end of the run are shown while waiting; a further quit request ends
    // the wait early, and the join below then waits without showing.
    QEventLoop loop;
    waiting_ = &loop;
    if (!source_stalled_) loop.exec();
    waiting_ = nullptr;
  }
  // Ended early (a further quit request, or a card that stopped answering): the run may still be
  // asleep on its source. It is waited for only while the source answers.
  while (run_thread_.joinable() && run_ended_ && !run_ended_->load() && card_watch_ &&
         card_watch_->responding()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (run_thread_.joinable() && run_ended_ && !run_ended_->load()) {
    logger()->warn(
        "{} is not responding: quitting without waiting for the transfer; the card's files stay "
        "as they are",
        live_ ? live_->source_name : std::string("the source"));
    run_thread_.detach();
    return;
  }
  if (run_thread_.joinable()) run_thread_.join();
}

void ProgressUi::check_card() {
  if (!running_ || !card_watch_ || !live_) return card_timer_.stop();
  if (!card_watch_->responding()) {
    // Said again at every look: an event shown meanwhile writes the hint too.
    if (!std::exchange(source_stalled_, true)) {
      logger()->warn("{} does not answer while it is copied", live_->source_name);
    }
    window_->set_source_alert(true);
    window_->set_overall_hint(qs(fmt::format(
        "{} is not responding: disconnect it to stop the transfer", live_->source_name)));
    // Quitting waits for the run no longer: the card may never give it back.
    if (waiting_) waiting_->quit();
  } else if (std::exchange(source_stalled_, false)) {
    window_->set_source_alert(false);
    refresh();
  }
}

void ProgressUi::drain() {
  if (!channel_) return;
  if (drain_posted_) drain_posted_->store(false);
  bool any = false;
  while (auto e = channel_->try_recv()) {
    apply(std::move(*e));
    any = true;
  }
  if (any) show_applied();
}

void ProgressUi::pump(IngestEvent event) {
  apply(std::move(event));
  show_applied();
}

const bridge::DestCell* ProgressUi::cell_now(uint64_t row, size_t column) const {
  if (auto it = staged_.cells.find(row << 8 | column); it != staged_.cells.end()) {
    return &it->second;
  }
  const auto& rows = window_->file_rows().rows();
  if (row >= static_cast<uint64_t>(rows.size())) return nullptr;
  const auto& cells = *rows.at(static_cast<int>(row)).cells;
  if (column >= static_cast<size_t>(cells.rows().size())) return nullptr;
  return &cells.at(static_cast<int>(column));
}

void ProgressUi::stage_cell(uint64_t row, size_t column, bridge::DestCell c) {
  if (!cell_now(row, column)) return;
  staged_.cells.insert_or_assign(row << 8 | column, std::move(c));
}

void ProgressUi::show_applied() {
  IngestProgress& w = *window_;
  Staged s = std::move(staged_);
  staged_ = {};
  for (auto& [key, c] : s.cells) {
    w.file_rows().at(static_cast<int>(key >> 8)).cells->set(static_cast<int>(key & 0xff), c);
  }
  if (s.file_name) w.set_file_name(*s.file_name);
  if (s.file_kind) w.set_file_kind(*s.file_kind);
  if (s.file_ext) w.set_file_ext(*s.file_ext);
  if (s.file_detail) w.set_file_detail(*s.file_detail);
  if (s.next_file) w.set_next_file(*s.next_file);
  if (s.file_progress) w.set_file_progress(*s.file_progress);
  if (s.current_row) w.set_current_row(*s.current_row);
  refresh();
}

namespace {

// The read-back bytes of earlier files counted on destination `j` since the current file started.
uint64_t earlier_since(const Live& l, size_t j) {
  return l.earlier[j] > l.earlier_at_start[j] ? l.earlier[j] - l.earlier_at_start[j] : 0;
}

}  // namespace

void ProgressUi::apply(IngestEvent event) {
  if (!live_ || live_->phase == 2) return;
  Live& l = *live_;
  IngestProgress& w = *window_;
  const size_t dests = l.dest_names.size();
  // The current file's bytes on destination `j`: what was written since its start (its read-back
  // included), less the read-backs of earlier files counted meanwhile.
  const auto this_file = [&](size_t j) -> uint64_t {
    const uint64_t since =
        l.written[j] > l.written_at_start[j] ? l.written[j] - l.written_at_start[j] : 0;
    return since - std::min(since, earlier_since(l, j));
  };
  // A zero-byte file counts as one byte: its fractions are 0 or 1.
  const auto size_of = [&](uint64_t row) {
    return static_cast<double>(std::max<uint64_t>(l.sizes[row], 1));
  };
  // The cells of the file before the current one whose copies are still read back: the share
  // read back when the current file started, and what was read back of earlier files since.
  const auto show_read_back = [&] {
    const uint64_t row = *l.reading_back;
    for (size_t j = 0; j < dests; ++j) {
      const bridge::DestCell* now = cell_now(row, j);
      if (!now || now->state != 1) continue;
      const double f = std::min(
          static_cast<double>(l.back_at_start[j] + earlier_since(l, j)) / size_of(row), 1.0);
      stage_cell(row, j, cell(qs(fmt::format("Verifying {}%", static_cast<int>(f * 100))), f, 1));
    }
  };
  std::visit(
      [&](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, event::Started>) {
          l.total_files = e.files;
          l.total_bytes = e.bytes;
        } else if constexpr (std::is_same_v<E, event::FileStarted>) {
          if (e.index >= l.kinds.size()) return;
          // The file before may still be read back while this one is copied: its cells say
          // "Verifying" from here on, from the share read back so far.
          l.reading_back.reset();
          if (l.phase == 1 && l.verify_copies && l.current != e.index) {
            const double s = size_of(l.current);
            for (size_t j = 0; j < dests; ++j) {
              const double d = static_cast<double>(this_file(j));
              l.back_at_start[j] = d > s ? static_cast<uint64_t>(d - s) : 0;
              const bridge::DestCell* c = cell_now(l.current, j);
              if (c && c->state == 1) l.reading_back = l.current;
            }
          }
          l.phase = 1;
          l.current = e.index;
          ++l.started_files;
          l.read_at_start = l.bytes_read;
          l.written_at_start = l.written;
          l.earlier_at_start = l.earlier;
          if (l.reading_back) show_read_back();
          staged_.file_name = qs(e.name);
          staged_.file_kind = l.kinds[e.index];
          staged_.file_ext = qs(upper_ext(e.name));
          staged_.file_detail = qs(fmt::format(
              "{} \u00b7 {} \u00b7 file {} of {}", kind_name(l.kinds[e.index]),
              display_text::human_bytes(l.sizes[e.index]), display_text::thousands(l.started_files),
              display_text::thousands(l.total_files)));
          QString next;
          for (size_t j = e.index + 1; j < l.to_copy.size(); ++j) {
            if (!l.to_copy[j]) continue;
            next = qs(fmt::format("Next: {}", l.names[j]));
            break;
          }
          staged_.next_file = next;
          staged_.current_row = static_cast<int>(e.index);
          for (size_t j = 0; j < dests; ++j) {
            const bridge::DestCell* c = cell_now(e.index, j);
            if (c && c->state == 0)
              stage_cell(e.index, j, cell(QStringLiteral("Copying 0%"), 0, 1));
          }
        } else if constexpr (std::is_same_v<E, event::Progress>) {
          l.bytes_read = e.read;
          if (e.written.size() == l.written.size()) l.written = e.written;
          if (e.earlier.size() == l.earlier.size()) l.earlier = e.earlier;
          if (l.phase != 1) return;
          if (l.reading_back) show_read_back();
          const double s = size_of(l.current);
          const double read = l.bytes_read > l.read_at_start
                                  ? static_cast<double>(l.bytes_read - l.read_at_start)
                                  : 0.0;
          staged_.file_progress = std::min(read / s, 1.0);
          for (size_t j = 0; j < dests; ++j) {
            const bridge::DestCell* now = cell_now(l.current, j);
            if (!now || now->state != 1) continue;
            const double d = static_cast<double>(this_file(j));
            const bool verifying = l.verify_copies && d > s;
            const double f = std::min(verifying ? (d - s) / s : d / s, 1.0);
            stage_cell(l.current, j,
                       cell(qs(fmt::format("{} {}%", verifying ? "Verifying" : "Copying",
                                           static_cast<int>(f * 100))),
                            f, 1));
          }
        } else if constexpr (std::is_same_v<E, event::FileDone>) {
          ++l.done_files;
          if (e.index >= l.kinds.size()) return;
          if (l.to_copy[e.index]) {
            for (const Outcome& o : e.outcomes) {
              if (o.kind == Outcome::Kind::AlreadyThere) continue;
              if (o.kind != Outcome::Kind::NotCopied) --l.remaining[l.kinds[e.index]];
              break;
            }
          }
          for (size_t j = 0; j < e.outcomes.size() && j < dests; ++j) {
            const Outcome& o = e.outcomes[j];
            bridge::DestCell c;
            switch (o.kind) {
              case Outcome::Kind::Copied:
                ++l.copied[j];
                c = cell(l.verify_copies ? QStringLiteral("Verified") : QStringLiteral("Copied"), 1,
                         2);
                break;
              case Outcome::Kind::AlreadyThere:
                ++l.skipped[j];
                c = cell(QStringLiteral("Skipped \u00b7 already there"), 0, 3);
                break;
              case Outcome::Kind::Failed:
                ++l.failed[j];
                c = cell(qs(fmt::format("Failed \u00b7 {}", o.text)), 0, 4);
                break;
              case Outcome::Kind::NotCopied:
                c = cell(QStringLiteral("Not copied"), 0, 5);
                break;
            }
            stage_cell(e.index, j, std::move(c));
          }
        } else if constexpr (std::is_same_v<E, event::Log>) {
          const LogEntry& entry = e.entry;
          if (entry.severity != Severity::Warning) ++l.problems;
          bridge::LogRow row;
          row.time = qs(entry.time);
          row.severity = qs(std::string(severity_text(entry.severity)));
          row.place = entry.place.kind == Place::Kind::Source            ? QStringLiteral("Source")
                      : entry.place.dest == 0 && !l.first_dest_is_backup ? QStringLiteral("Primary")
                                                                         : QStringLiteral("Backup");
          row.path = qs(entry.path);
          row.message = qs(entry.message);
          row.tone =
              entry.severity == Severity::Warning ? bridge::tone::Warning : bridge::tone::Danger;
          w.log_rows().append(row);
          w.set_problem_count(static_cast<int>(l.problems));
          // A run whose only problems are warnings may end complete: the Log tab's count shows
          // that something was logged.
          if (entry.severity == Severity::Warning) w.set_log_tone(bridge::tone::Warning);
          if (entry.severity == Severity::Fatal || l.problems == 1) w.set_selected_tab(1);
        } else if constexpr (std::is_same_v<E, event::DestLost>) {
          if (e.dest < l.dest_states.size()) l.dest_states[e.dest] = e.reason;
          w.set_route(qs(progress::route(l)));
        }
      },
      event);
}

void ProgressUi::refresh() {
  // Once the transfer has ended the window keeps its outcome.
  if (!live_ || live_->phase == 2) return;
  const Live& l = *live_;
  IngestProgress& w = *window_;
  const double fraction =
      l.total_bytes ? static_cast<double>(l.bytes_read) / static_cast<double>(l.total_bytes) : 0.0;
  std::vector<size_t> lost;
  std::vector<std::string> live_names, lost_names;
  for (size_t i = 0; i < l.dest_names.size() && i < l.dest_states.size(); ++i) {
    if (l.dest_states[i] == DestState::Live) {
      live_names.push_back(l.dest_names[i]);
    } else {
      lost.push_back(i);
      lost_names.push_back(l.dest_names[i]);
    }
  }
  w.set_state_tone(lost.empty() ? 0 : 2);
  w.set_state_text(
      qs(fmt::format("Copying \u00b7 {}%", static_cast<int>(std::min(fraction, 1.0) * 100))));
  w.set_source_state(QStringLiteral("Reading"));
  w.set_source_tone(0);
  w.set_source_detail(
      qs(fmt::format("Reading file {} of {}", display_text::thousands(l.started_files),
                     display_text::thousands(l.total_files))));
  w.set_kind_counts({l.remaining[0], l.remaining[1], l.remaining[2]});
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - l.started).count();
  w.set_file_percent(qs(progress::file_percent(w.file_progress(), l.bytes_read, elapsed)));
  w.set_route_note(qs(progress::route_note(live_names, lost_names)));
  w.drive_cards().replace_all(dest_cards(nullptr));
  if (!lost.empty() && !live_names.empty()) {
    // A destination left while others go on: what it lacks, until the end.
    const size_t d = lost.front();
    const uint64_t settled = l.copied[d] + l.skipped[d];
    const uint64_t missing = l.to_copy.size() > settled ? l.to_copy.size() - settled : 0;
    w.set_notice_tone(2);
    w.set_notice_title(qs(l.dest_states[d] == DestState::Full
                              ? fmt::format("{} is full.", l.dest_names[d])
                              : fmt::format("{} disconnected.", l.dest_names[d])));
    w.set_notice_body(qs(fmt::format(
        "The transfer continues to {} only. {} missing from the {}.", fmt::join(live_names, ", "),
        missing == 1 ? std::string("1 file is")
                     : fmt::format("{} files are", display_text::thousands(missing)),
        d == 0 && !l.first_dest_is_backup ? "primary" : "backup")));
  }
  // Every planned file gets its FileDone, those already on every destination included.
  w.set_overall_title(qs(fmt::format(
      "{} of {} \u00b7 {} of {}", display_text::thousands(l.done_files),
      progress::plural(l.to_copy.size(), "file"), display_text::human_bytes(l.bytes_read),
      display_text::human_bytes(l.total_bytes))));
  w.set_overall_progress(std::min(fraction, 1.0));
  w.set_overall_tone(0);
  w.set_overall_detail(qs(progress::time_left(l.total_bytes, l.bytes_read, elapsed)));
  w.set_overall_hint(
      live_names.size() == 1 && l.dest_names.size() > 1
          ? qs(fmt::format(
                "The transfer ends if {} disconnects too, since no destination would be left.",
                live_names.front()))
          : QStringLiteral(
                "Files already on a destination are skipped for that destination only."));
}

QList<bridge::DestCard> ProgressUi::dest_cards(const IngestSummary* summary, bool run_died) const {
  QList<bridge::DestCard> cards;
  if (!live_) return cards;
  const Live& l = *live_;
  const bool ended_early =
      run_died || (summary && (summary->cancelled || summary->source_lost || summary->stopped));
  for (size_t i = 0; i < l.dest_names.size(); ++i) {
    bridge::DestCard c;
    c.role =
        i == 0 && !l.first_dest_is_backup ? QStringLiteral("Primary") : QStringLiteral("Backup");
    c.name = qs(l.dest_names[i]);
    c.path = qs(l.dest_paths[i]);
    const DestState state =
        summary && i < summary->dests.size() ? summary->dests[i].state : l.dest_states[i];
    if (state == DestState::Disconnected) {
      c.status = QStringLiteral("Disconnected");
      c.tone = 3;
    } else if (summary && i < summary->dests.size() && summary->dests[i].unlisted > 0) {
      // Copies in no hash list are not done, whatever else the destination did.
      c.status =
          l.csv_logs ? QStringLiteral("In no transfer log") : QStringLiteral("In no hash list");
      c.tone = 3;
    } else if (state == DestState::Full) {
      c.status = QStringLiteral("Full");
      c.tone = 3;
    } else if (!summary && !run_died) {
      c.status = QStringLiteral("Writing");
      c.tone = 0;
    } else if (ended_early) {
      c.status = QStringLiteral("Stopped");
      c.tone = 2;
    } else if (l.failed[i] > 0 || (i == 0 && move_counts(*summary).kept > 0) ||
               has_error_at(*summary, static_cast<uint32_t>(i))) {
      // A move that kept files on the card did not do what it was asked there; an error of the
      // run on this destination (its moved files in no hash list, whatever the file system) is
      // never done either.
      c.status = QStringLiteral("Done with problems");
      c.tone = 2;
    } else {
      // Verified only where this run read copies back: copies counted copied were, with
      // checksums of both ends; files found already there were not.
      const bool verified = summary->verification == settings::Verification::SourceAndDestination &&
                            !summary->moved && i < summary->dests.size() &&
                            summary->dests[i].copied > 0;
      c.status = verified ? QStringLiteral("Verified") : QStringLiteral("Done");
      c.tone = 1;
    }
    uint64_t not_copied = 0;
    if (summary && i < summary->dests.size()) {
      not_copied = summary->dests[i].not_copied;
    } else if (state != DestState::Live || run_died) {
      const uint64_t settled = l.failed[i] + l.copied[i] + l.skipped[i];
      not_copied = l.to_copy.size() > settled ? l.to_copy.size() - settled : 0;
    }
    std::string counts = fmt::format(
        "Copied {} \u00b7 Skipped {} \u00b7 Failed {}", display_text::thousands(l.copied[i]),
        display_text::thousands(l.skipped[i]), display_text::thousands(l.failed[i]));
    if (not_copied > 0)
      counts += fmt::format(" \u00b7 Not copied {}", display_text::thousands(not_copied));
    c.counts = qs(counts);
    // The bytes written so far (read-back included) of what this destination is to receive.
    c.progress = l.bytes_planned[i] == 0
                     ? 1.0
                     : std::min(1.0, static_cast<double>(l.written[i]) /
                                         static_cast<double>(l.bytes_planned[i]));
    cards.push_back(std::move(c));
  }
  return cards;
}

void ProgressUi::finish(IngestRequest request, Result<IngestSummary> outcome) {
  if (!live_) return;
  Live& l = *live_;
  IngestProgress& w = *window_;
  const size_t dests = l.dest_names.size();
  // Every cell still waiting or copying did not get its copy.
  for (int r = 0; r < w.file_rows().rows().size(); ++r) {
    auto& cells = *w.file_rows().at(r).cells;
    for (int j = 0; j < cells.rows().size() && j < static_cast<int>(dests); ++j) {
      if (cells.at(j).state <= 1) cells.set(j, cell(QStringLiteral("Not copied"), 0, 5));
    }
  }
  l.phase = 2;
  w.set_finished(true);
  w.set_current_row(-1);
  w.set_ingest_phase(1);
  w.set_kind_counts({});
  w.set_cancelling(false);
  w.set_overall_progress(1.0);
  const auto elapsed = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - l.started)
          .count());
  w.set_overall_detail(qs(progress::duration(elapsed)));

  if (!outcome) {
    // The run thread died: nothing may read as copied, and nothing goes to the cloud. Without a
    // summary the Files table is the record of the run: a copy whose FileDone arrived was made
    // and checked, a file the plan found there is there, every other cell now reads "Not
    // copied"; the cards count those cells. No stage reads as still reading or writing.
    logger()->error("the transfer ended without a result: {}", outcome.error().text());
    l.copied.assign(dests, 0);
    l.skipped.assign(dests, 0);
    l.failed.assign(dests, 0);
    uint64_t read = 0;  // files to copy that reached a destination: their source was read
    for (int r = 0; r < w.file_rows().rows().size(); ++r) {
      const auto& cells = *w.file_rows().at(r).cells;
      bool reached = false;
      for (int j = 0; j < cells.rows().size() && j < static_cast<int>(dests); ++j) {
        const int state = cells.at(j).state;
        if (state == 2) ++l.copied[j];
        if (state == 3) ++l.skipped[j];
        if (state == 4) ++l.failed[j];
        reached = reached || state == 2;
      }
      if (reached && static_cast<size_t>(r) < l.to_copy.size() && l.to_copy[r]) ++read;
    }
    w.set_source_tone(2);
    w.set_source_state(QStringLiteral("Stopped"));
    w.set_source_detail(qs(fmt::format("{} of {} read", display_text::thousands(read),
                                       progress::plural(l.total_files, "file"))));
    w.set_ingest_title(QStringLiteral("Transfer"));
    w.set_ingest_subtitle(QStringLiteral("Stopped: the transfer failed"));
    w.set_overall_title(stopped_at(l));
    w.set_overall_hint(QStringLiteral("Files already on a destination are skipped next time."));
    w.set_result_title(QStringLiteral("Transfer failed"));
    w.set_result_tone(3);
    w.set_state_text(QStringLiteral("Failed"));
    w.set_state_tone(3);
    w.set_overall_tone(3);
    w.set_notice_tone(3);
    w.set_notice_title(QStringLiteral("Transfer failed."));
    w.set_notice_body(qs(fmt::format("Transfer failed: {}", outcome.error().text())));
    w.set_result_detail({});
    w.drive_cards().replace_all(dest_cards(nullptr, true));
    w.set_can_retry(true);
    follow_after_transfer(request, nullptr);
    last_request_ = std::move(request);
    last_.reset();
    if (notify_hook) notify_hook("Transfer failed", w.notice_body().toStdString());
    return;
  }
  const IngestSummary& s = *outcome;
  // A move's rows say where each file ended: moved off the card, or copied and kept on it.
  const MoveCounts move = move_counts(s);
  // One record per file and destination, in file order; a move has one destination.
  for (size_t k = 0; s.moved && dests == 1 && k < s.files.size(); ++k) {
    const FileRecord& r = s.files[k];
    const auto row = static_cast<int>(k);
    if (row >= w.file_rows().rows().size()) break;
    auto& cells = *w.file_rows().at(row).cells;
    if (cells.rows().empty()) continue;
    if (r.result.kind == FileResult::Kind::Moved) {
      cells.set(0, cell(QStringLiteral("Moved"), 1, 2));
    } else if (r.result.kind == FileResult::Kind::Copied) {
      cells.set(0, cell(QStringLiteral("Copied \u00b7 kept on card"), 1, 2));
    }
  }
  for (size_t i = 0; i < dests && i < s.dests.size(); ++i) {
    l.copied[i] = s.dests[i].copied;
    l.skipped[i] = s.dests[i].already_there;
    l.failed[i] = s.dests[i].failed.size();
    l.dest_states[i] = s.dests[i].state;
  }
  bool none_left = dests > 0;
  for (auto st : l.dest_states) none_left = none_left && st != DestState::Live;
  w.drive_cards().replace_all(dest_cards(&s));
  w.set_route(qs(progress::route(l)));
  std::string parts;
  for (const auto& d : s.dests) {
    if (!parts.empty()) parts += ' ';
    parts += fmt::format("[{} copied, {} skipped, {} failed, {} not copied]", d.copied,
                         d.already_there, d.failed.size(), d.not_copied);
  }
  logger()->info("ingest done: {}{}{}{}", parts, s.cancelled ? " (cancelled)" : "",
                 s.source_lost ? " (source lost)" : "", none_left ? " (no destination left)" : "");

  std::vector<std::string> live_names;
  for (size_t i = 0; i < dests; ++i) {
    if (l.dest_states[i] == DestState::Live) live_names.push_back(l.dest_names[i]);
  }
  const std::string dest_list = progress::and_list(l.dest_names);
  uint64_t on_all = dests ? UINT64_MAX : 0;
  for (size_t i = 0; i < dests; ++i) on_all = std::min(on_all, l.copied[i] + l.skipped[i]);
  const uint64_t planned = l.to_copy.size();
  const uint64_t problems = l.problems;
  bool dest_trouble = false;
  for (size_t i = 0; i < dests && i < s.dests.size(); ++i) {
    dest_trouble = dest_trouble || !s.dests[i].failed.empty() || s.dests[i].not_copied > 0 ||
                   s.dests[i].state != DestState::Live;
  }
  const bool complete =
      !s.cancelled && !s.source_lost && !none_left && s.unreadable.empty() && !dest_trouble;

  if (s.source_lost) {
    std::string fatal_path;
    for (const auto& e : s.log) {
      if (e.severity == Severity::Fatal) {
        fatal_path = e.path;
        break;
      }
    }
    // Only the destinations still live hold complete copies.
    const std::string where = live_names.size() >= 2   ? progress::and_list(live_names)
                              : live_names.size() == 1 ? "the destination"
                                                       : "no destination";
    w.set_state_tone(3);
    w.set_state_text(QStringLiteral("Stopped"));
    w.set_source_tone(3);
    w.set_source_state(QStringLiteral("Disconnected"));
    w.set_source_alert(true);
    w.set_source_detail(QStringLiteral("Not reachable. Reconnect it and run the ingest again."));
    w.set_ingest_title(QStringLiteral("Transfer"));
    w.set_ingest_subtitle(QStringLiteral("Stopped: the source is gone"));
    w.set_result_tone(3);
    w.set_result_title(QStringLiteral("Transfer stopped"));
    w.set_result_detail(qs(fmt::format(
        "{} was disconnected while reading {}.\nFiles already copied are complete on {}.\nThe "
        "unfinished file was removed from {}.",
        l.source_name, fatal_path, where, where)));
    w.set_notice_tone(3);
    w.set_notice_title(qs(fmt::format("{} disconnected.", l.source_name)));
    w.set_notice_body(
        QStringLiteral("Without the source nothing more can be copied. Copied files are intact."));
    w.set_overall_title(stopped_at(l));
    w.set_overall_tone(3);
    w.set_overall_hint(qs(fmt::format(
        "Reconnect {} and press Try again; files already on a destination will be skipped.",
        l.source_name)));
    w.set_can_retry(true);
    w.set_source_present(false);
    source_timer_.start();
  } else {
    int tone = 1;
    std::string title = "Transfer complete", state = "Complete";
    if (s.cancelled) {
      title = "Transfer cancelled";
      state = "Cancelled";
      tone = 2;
    } else if (none_left) {
      title = "Transfer stopped";
      state = "Stopped";
      tone = 3;
    } else if (problems > 0 || !complete) {
      // A run with missing copies never reads as complete, even without a logged error.
      const uint64_t n = std::max<uint64_t>(problems, 1);
      state = progress::plural(n, "problem");
      title = fmt::format("Finished with {}", state);
      tone = 2;
    }
    // The files read: of those to copy, the ones whose reading began, less the unreadable ones
    // (a complete run read them all; a cancelled one only those it started).
    const uint64_t begun = std::min(l.started_files, l.total_files);
    const uint64_t read = begun > s.unreadable.size() ? begun - s.unreadable.size() : 0;
    w.set_source_detail(qs(fmt::format("{} of {} read", display_text::thousands(read),
                                       progress::plural(l.total_files, "file"))));
    w.set_source_tone(s.unreadable.empty() ? 1 : 2);
    w.set_source_state(qs(s.unreadable.empty() ? std::string("Read")
                          : s.unreadable.size() == 1
                              ? std::string("Read, 1 unreadable file")
                              : fmt::format("Read, {} unreadable files", s.unreadable.size())));
    w.set_ingest_title(QStringLiteral("Result"));
    const int mode = static_cast<int>(s.verification);
    const bool none_copied =
        std::ranges::all_of(s.dests, [](const DestSummary& d) { return d.copied == 0; });
    // A move that copied nothing (every file skipped or failed) does not read as copied.
    w.set_ingest_subtitle(s.moved && move.moved > 0    ? QStringLiteral("Moved on the same volume")
                          : s.moved && move.copied > 0 ? QStringLiteral("Copied on the same volume")
                          : none_copied                ? QStringLiteral("Nothing was copied")
                          : mode == 0 ? QStringLiteral("Size-checked on every destination")
                          : mode == 1
                              ? QStringLiteral("Source checksummed twice; copies size-checked")
                              : QStringLiteral("Verified with checksums"));
    w.set_result_title(qs(title));
    w.set_result_tone(tone);
    w.set_state_text(qs(state));
    w.set_state_tone(tone);
    std::vector<std::string> lines{
        fmt::format("{} \u00b7 {} \u00b7 {}", progress::plural(planned, "file"),
                    display_text::human_bytes(l.bytes_read), progress::duration(elapsed))};
    if (!s.cancelled && !none_left) {
      // The sentence names only the destinations where this run made copies and every planned
      // one was made and checked (of a move, the Primary: its sentence says what left the card and
      // what stayed); each other one is named with its failures, and the files found already
      // there with the ground they were found on.
      std::vector<std::string> whole, failed_lines;
      for (size_t i = 0; i < dests && i < s.dests.size(); ++i) {
        const DestSummary& d = s.dests[i];
        if (d.failed.empty() && d.not_copied == 0 && d.state == DestState::Live) {
          if (d.copied > 0 || (s.moved && i == 0)) whole.push_back(l.dest_names[i]);
        } else if (!d.failed.empty()) {
          failed_lines.push_back(fmt::format("{} failed on {} (see Log).",
                                             progress::plural(d.failed.size(), "file"),
                                             l.dest_names[i]));
        }
      }
      const std::string verified = progress::and_list(whole);
      if (!whole.empty()) {
        const std::string stay =
            fmt::format("{} {} on {} as well", progress::plural(move.kept, "file"),
                        move.kept == 1 ? "stays" : "stay", l.source_name);
        lines.push_back(
            s.moved && move.kept == 0 ? fmt::format("Moved into place on {}.", verified)
            : s.moved && move.moved == 0
                ? fmt::format("{} {}; every file stays on {} as well.",
                              move.copied > 0 ? "Copied to" : "Already on", verified, l.source_name)
            : s.moved ? fmt::format("{} moved into place on {}; {}.",
                                    progress::plural(move.moved, "file"), verified, stay)
            : mode == 1
                ? fmt::format("The source read the same twice; every copy matched its size on {}.",
                              verified)
            : mode == 2 ? fmt::format("Checksums matched on {}.", verified)
                        : fmt::format("Every copy matched its source's size on {}.", verified));
      }
      if (std::string found = already_there_line(l, s); !found.empty()) {
        lines.push_back(std::move(found));
      }
      lines.insert(lines.end(), failed_lines.begin(), failed_lines.end());
    }
    // An error of the run itself rather than of one file (a move's hash list not written) is
    // named in the result as the log says it.
    for (const auto& e : s.log) {
      if (e.severity == Severity::Error && e.path.empty()) lines.push_back(e.message);
    }
    for (size_t i = 0; i < s.unreadable.size() && i < 3; ++i) {
      lines.push_back(fmt::format("{} could not be read (see Log).",
                                  display_text::display_name(s.unreadable[i].first)));
    }
    std::string detail;
    for (const auto& line : lines) detail += (detail.empty() ? "" : "\n") + line;
    w.set_result_detail(qs(detail));
    w.set_notice_tone(tone);
    w.set_notice_title(qs(fmt::format("{}.", title)));
    std::string body;
    if (s.cancelled) {
      body = "What was copied stays; run the ingest again to copy the rest.";
    } else if (none_left) {
      body = "No destination was left to write to. Copied files are intact.";
    } else if (complete && move.kept > 0) {
      body = fmt::format("Every file is on {}; {} {} still on {}.", dest_list,
                         progress::plural(move.kept, "file"), move.kept == 1 ? "is" : "are",
                         l.source_name);
    } else if (complete) {
      body = fmt::format("Every file is on {}.", dest_list);
    } else if (s.unreadable.empty() || dest_trouble) {
      body = "Some files are missing from a destination. See the Log.";
    } else {
      body = fmt::format("{} not be read and {} not copied. Everything else was copied.",
                         progress::files_could(s.unreadable.size()),
                         s.unreadable.size() == 1 ? "was" : "were");
    }
    w.set_notice_body(qs(body));
    if (complete) every_file_notice_ = std::pair{tone, qs(body)};
    w.set_overall_title(
        qs(fmt::format("{} of {} copied or already there", display_text::thousands(on_all),
                       progress::plural(planned, "file"))));
    w.set_overall_tone(tone == 1 ? 1 : tone == 3 ? 3 : 2);
    std::string hint;
    if (const std::vector<std::string> only = only_on_card(s); only.size() == 1) {
      hint = fmt::format("{} exists only on {}. Keep the card until you have checked it.",
                         only.front(), l.source_name);
    } else if (!only.empty()) {
      const std::string list = only.size() <= 3 ? progress::and_list(only)
                                                : fmt::format("{}, {}, {} and {} more", only[0],
                                                              only[1], only[2], only.size() - 3);
      hint = fmt::format("{} exist only on {}. Keep the card until you have checked them.", list,
                         l.source_name);
    } else if (s.cancelled || none_left) {
      hint = "Files already on a destination are skipped next time.";
    }
    w.set_overall_hint(qs(hint));
    w.set_can_retry(none_left);
    w.set_source_present(none_left);
  }
  w.set_can_open_sheets(!folders_to_open(s).empty());
  bool uploads_from_source = false;
  for (const auto& c : request.clouds) uploads_from_source = uploads_from_source || c.from_source;
  w.set_eject_label(request.source_volume && !uploads_from_source ? eject_label(request)
                                                                  : QString());
  if (!s.cancelled && notify_hook) {
    notify_hook(w.result_title().toStdString(), w.notice_body().toStdString());
  }
  if (finished_hook) finished_hook(request, s);
  follow_after_transfer(request, &s);
  last_request_ = request;
  last_ = std::pair{std::move(request), *outcome};
  // A program that is ending opens nothing and ejects nothing.
  if (closing_) return;
  if (!s.cancelled && !none_left && !s.source_lost &&
      last_->first.settings.open_mode == settings::OpenMode::AfterIngest) {
    open_sheets(last_->first.settings.open_in_background);
  }
  if (complete && last_->first.source_volume && last_->first.settings.unmount_after &&
      !uploads_from_source) {
    eject_source();
  }
}

void ProgressUi::open_sheets(bool in_background) {
  if (!last_ || !open_folders_hook) return;
  // Only folders that received copies and are still there: never a lost drive's folder.
  std::vector<fs::path> folders = folders_to_open(last_->second);
  if (!folders.empty()) open_folders_hook(std::move(folders), in_background);
}

void ProgressUi::eject_source() {
  if (!last_ || !last_->first.source_volume) return;
  const fs::path volume = *last_->first.source_volume;
  const std::string name = display_text::display_name(volume);
  const QString label = eject_label(last_->first);
  window_->set_eject_label({});
  window_->set_overall_hint(qs(fmt::format("Ejecting {}…", name)));
  bg::run([volume, eject = services_.eject] { return eject(volume); },
          [weak = me(), name, label](bg::Outcome<Result<void>> r) {
            auto self = weak.lock();
            if (!self) return;
            IngestProgress& w = *self->window_;
            const std::optional<std::string> error = !r    ? std::optional(r.error().text())
                                                     : !*r ? std::optional(r->error().text())
                                                           : std::nullopt;
            if (!error) {
              w.set_overall_hint(qs(fmt::format("{} was ejected; you can remove it.", name)));
              return;
            }
            w.set_overall_hint(qs(fmt::format("Couldn't eject {}: {}", name, *error)));
            w.set_eject_label(label);
          });
}

void ProgressUi::retry_failed(const std::string& message) {
  window_->set_overall_hint(qs(message));
  check_source();
  source_timer_.start();
}

void ProgressUi::check_source() {
  if (!last_request_) return;
  window_->set_source_present(services_.source_present(*last_request_));
}

}  // namespace korvel::ingest
