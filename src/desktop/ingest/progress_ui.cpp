#include "desktop/ingest/progress_ui.hpp"

#include <fmt/format.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <set>

#include "desktop/ingest/ingest_paths.hpp"
#include "desktop/shell/bg.hpp"
#include "desktop/shell/give_back.hpp"
#include "desktop/shell/winpos.hpp"
#include "engine/ingest/handover/cloud_progress.hpp"
#include "engine/ingest/outcome.hpp"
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
using progress::CellState;
using progress::tone_of;

static_assert(static_cast<int>(outcome::Tone::Warning) == bridge::tone::Warning &&
              static_cast<int>(outcome::Tone::Muted) == bridge::tone::Muted);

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
  options.unreadable_folders = r.unreadable_folders;
  options.copied_instead = r.copied_instead;
  std::optional<run::ExifSidecars> writer;
  if (exiftool) writer.emplace(std::move(exiftool));
  return run::run(r.plan, options, tpl, writer ? &*writer : nullptr, cancel, sink);
}

namespace {

// The eject button's label names the source as the window does, after a failed eject too.
QString eject_label(const IngestRequest& r) {
  return qs(fmt::format("Eject {}", r.source_name));
}

}  // namespace

namespace progress {

bridge::DestCell cell(QString text, qreal progress, CellState state) {
  bridge::DestCell c;
  c.text = std::move(text);
  c.progress = progress;
  c.state = static_cast<int>(state);
  return c;
}

bridge::tone::Value tone_of(outcome::Tone tone) {
  return static_cast<bridge::tone::Value>(tone);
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
    // The window's words as the user leaves them go out now: its upload watch stops here.
    self->send_held_notification();
    self->source_timer_.stop();
    self->uploads_timer_.stop();
    self->take_look(false);
    if (auto* w = self->window_->window()) w->hide();
    if (self->running_) return;
    // A hidden window is shown again only by the next transfer, which sets all of this anew:
    // what it followed of the ended one (its file rows, plan and summary) is freed now. The
    // request of a transfer that offers Try again is kept for it.
    self->window_->file_rows().replace_all({});
    self->window_->log_rows().replace_all({});
    self->live_.reset();
    self->last_.reset();
    if (!self->window_->can_retry()) self->last_request_.reset();
    self->staged_ = {};
    shell::give_back_memory();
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
  send_held_notification();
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
  live.dest_losses.assign(dests, DestLoss::Unplugged);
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
      if (!copy.already_there) live.bytes_planned[d] += copy.file->size;
      if (copy.already_there && copy.by_hash_list) ++live.found_listed[d];
    }
    live.bytes_planned[d] *= passes;
  }
  live.csv_logs = request.log_kind == 1;
  live.dest_trail = request.log_kind < 2;
  live.first_dest_is_backup =
      !request.clouds.empty() && request.clouds.front().is_primary && dests > 0;
  // Every row's cells of the cloud accounts, before the queue is read.
  QList<bridge::DestCell> cloud_cells;
  for (const CloudDest& c : request.clouds) {
    const cloud_progress::Cell at_start = cloud_progress::cell_at_start(c.from_source);
    cloud_cells.push_back(cell(qs(at_start.text), at_start.progress, at_start.state));
  }
  QList<bridge::FileRow> rows;
  for (size_t i = 0; i < plan.primary.size(); ++i) {
    const PlannedCopy& copy = plan.primary[i];
    const int kind = kind_of(copy.file->kind);
    const std::string name = display_name(*copy.file);
    live.kinds.push_back(kind);
    live.sizes.push_back(copy.file->size);
    live.names.push_back(name);
    const bool anywhere = dests > 0 && plan.copied_anywhere(i);
    live.to_copy.push_back(anywhere);
    if (anywhere) {
      ++live.remaining[kind];
      live.total_bytes += copy.file->size;
      ++live.total_files;
    }
    bridge::FileRow row;
    const std::string target = display_text::display_name(copy.target);
    row.name =
        qs(same_ignoring_case(name, target) ? name : fmt::format("{} \u2192 {}", name, target));
    row.size = qs(display_text::human_bytes(copy.file->size));
    row.kind = kind;
    QList<bridge::DestCell> cells;
    for (size_t d = 0; d < dests; ++d) {
      cells.push_back(
          plan.copy(d, i).already_there
              ? cell(QStringLiteral("Skipped \u00b7 already there"), 0, CellState::Skipped)
              : cell(QStringLiteral("Waiting"), 0, CellState::Waiting));
    }
    cells.append(cloud_cells);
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
    for (const PlannedCopy& copy : plan.primary) bytes += copy.file->size;
    const auto media = std::ranges::count_if(
        plan.primary, [](const PlannedCopy& copy) { return !copy.file->sidecar; });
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
  w.set_overall_tone(bridge::tone::Accent);
  w.set_notice_title({});
  w.set_notice_body({});
  w.set_notice_tone(bridge::tone::Accent);
  w.set_route_note({});
  w.set_result_title({});
  w.set_result_tone(bridge::tone::Accent);
  w.set_result_detail({});
  w.set_selected_tab(0);
  w.set_current_row(-1);
  w.set_problem_count(0);
  w.set_log_tone(bridge::tone::Accent);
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
  // One request, shared: the run reads it on its thread while the window keeps it for Try again
  // (a copy of every file's record would be made before the first copy, and held twice).
  auto job_request = std::make_shared<const IngestRequest>(std::move(request));
  last_request_ = job_request;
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
        self->finish(job_request, std::move(r));
        if (self->waiting_) self->waiting_->quit();
      });
}

void ProgressUi::show_window() {
  QQuickWindow* qw = window_->window();
  if (!qw) return;
  // A window already shown stays where the user put it, and comes to the front: the transfer
  // starting in it is not shown behind the main window.
  if (!winpos::present(*qw))
    logger()->warn("cannot show the transfer window: the window system refused");
}

ProgressUi::~ProgressUi() {
  // Gone while copying (the program ends without shut_down): the engine stops before the next
  // file and finishes the ones in progress; their result is dropped.
  cancel_->store(true);
  if (run_thread_.joinable()) run_thread_.join();
  if (look_thread_.joinable()) look_thread_.join();
}

void ProgressUi::shut_down(std::function<void(const std::string&)> say) {
  closing_ = true;
  source_timer_.stop();
  if (running_) {
    logger()->info("quitting during a transfer: it stops after the files in progress");
    cancel_->store(true);
    window_->set_cancelling(true);
    window_->set_quitting(true);
    say_quit_ = std::move(say);
    say_quit_wait();
    // The events and the end of the run are shown while waiting; a further quit request ends
    // the wait early, and the join below then waits without showing.
    QEventLoop loop;
    waiting_ = &loop;
    if (!source_stalled_) loop.exec();
    waiting_ = nullptr;
    say_quit_ = nullptr;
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

void ProgressUi::say_quit_wait() {
  if (!live_ || live_->phase == 2 || !window_->quitting()) return;
  const Live& l = *live_;
  std::optional<settings::LogFormat> trail;
  if (l.dest_trail) trail = l.csv_logs ? settings::LogFormat::Csv : settings::LogFormat::AscMhl;
  std::string text = progress::quit_wait(l.done_files >= l.to_copy.size(), trail);
  // A card that stopped answering says so instead (check_card): the quit no longer waits for it.
  if (!source_stalled_) window_->set_overall_hint(qs(text));
  if (quit_said_ == text) return;
  quit_said_ = text;
  if (say_quit_) say_quit_(text);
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
    // Nothing moves: neither a speed nor a time left stays beside it.
    window_->set_file_percent(qs(progress::file_percent(window_->file_progress(), 0, 0)));
    window_->set_overall_detail({});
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
  const auto& cells = rows.at(static_cast<int>(row)).cells;  // the rows alone: no model made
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
    w.file_rows().at(static_cast<int>(key >> 8)).cells.set(static_cast<int>(key & 0xff), c);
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
      if (!now || now->state != static_cast<int>(CellState::Working)) continue;
      const double f = std::min(
          static_cast<double>(l.back_at_start[j] + earlier_since(l, j)) / size_of(row), 1.0);
      stage_cell(
          row, j,
          cell(qs(fmt::format("Verifying {}%", static_cast<int>(f * 100))), f, CellState::Working));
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
              if (c && c->state == static_cast<int>(CellState::Working)) l.reading_back = l.current;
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
            if (c && c->state == static_cast<int>(CellState::Waiting))
              stage_cell(e.index, j, cell(QStringLiteral("Copying 0%"), 0, CellState::Working));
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
            if (!now || now->state != static_cast<int>(CellState::Working)) continue;
            const double d = static_cast<double>(this_file(j));
            const bool verifying = l.verify_copies && d > s;
            const double f = std::min(verifying ? (d - s) / s : d / s, 1.0);
            stage_cell(l.current, j,
                       cell(qs(fmt::format("{} {}%", verifying ? "Verifying" : "Copying",
                                           static_cast<int>(f * 100))),
                            f, CellState::Working));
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
                         CellState::Done);
                break;
              case Outcome::Kind::AlreadyThere:
                ++l.skipped[j];
                c = cell(QStringLiteral("Skipped \u00b7 already there"), 0, CellState::Skipped);
                break;
              case Outcome::Kind::Failed:
                ++l.failed[j];
                c = cell(qs(fmt::format("Failed \u00b7 {}", o.text)), 0, CellState::Failed);
                break;
              case Outcome::Kind::NotCopied:
                c = cell(QStringLiteral("Not copied"), 0, CellState::NotCopied);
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
          if (e.dest < l.dest_states.size()) {
            l.dest_states[e.dest] = e.reason;
            l.dest_losses[e.dest] = e.loss;
          }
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
  w.set_state_tone(lost.empty() ? bridge::tone::Accent : bridge::tone::Warning);
  w.set_state_text(
      qs(fmt::format("Copying \u00b7 {}%", static_cast<int>(std::min(fraction, 1.0) * 100))));
  w.set_source_state(QStringLiteral("Reading"));
  w.set_source_tone(bridge::tone::Accent);
  w.set_source_detail(
      qs(fmt::format("Reading file {} of {}", display_text::thousands(l.started_files),
                     display_text::thousands(l.total_files))));
  w.set_kind_counts({l.remaining[0], l.remaining[1], l.remaining[2]});
  // While the card does not answer nothing moves: no speed and no time left (as before any read).
  const double elapsed =
      source_stalled_
          ? 0.0
          : std::chrono::duration<double>(std::chrono::steady_clock::now() - l.started).count();
  w.set_file_percent(qs(progress::file_percent(w.file_progress(), l.bytes_read, elapsed)));
  w.set_route_note(qs(progress::route_note(live_names, lost_names)));
  w.drive_cards().replace_all(dest_cards());
  if (!lost.empty() && !live_names.empty()) {
    // A destination left while others go on: what it lacks, until the end.
    const size_t d = lost.front();
    const uint64_t settled = l.copied[d] + l.skipped[d];
    const uint64_t missing = l.to_copy.size() > settled ? l.to_copy.size() - settled : 0;
    w.set_notice_tone(bridge::tone::Warning);
    w.set_notice_title(qs(outcome::lost_title(dest_facts(d))));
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
  w.set_overall_tone(bridge::tone::Accent);
  // Once everything is read, what is left is said rather than a time.
  std::optional<settings::LogFormat> trail;
  if (l.dest_trail) trail = l.csv_logs ? settings::LogFormat::Csv : settings::LogFormat::AscMhl;
  w.set_overall_detail(qs(l.total_bytes > 0 && l.bytes_read >= l.total_bytes
                              ? progress::finishing(l.done_files >= l.to_copy.size(), trail)
                              : progress::time_left(l.total_bytes, l.bytes_read, elapsed)));
  w.set_overall_hint(
      live_names.size() == 1 && l.dest_names.size() > 1
          ? qs(fmt::format(
                "The transfer ends if {} disconnects too, since no destination would be left.",
                live_names.front()))
          : QStringLiteral(
                "Files already on a destination are skipped for that destination only."));
  say_quit_wait();
}

outcome::DestFacts ProgressUi::dest_facts(size_t i) const {
  const Live& l = *live_;
  outcome::DestFacts d;
  d.name = l.dest_names[i];
  d.path = l.dest_paths[i];
  d.role = i == 0 && !l.first_dest_is_backup ? "Primary" : "Backup";
  d.state = l.dest_states[i];
  d.loss = l.dest_losses[i];
  d.copied = l.copied[i];
  d.skipped = l.skipped[i];
  d.failed = l.failed[i];
  d.written = l.written[i];
  d.planned_bytes = l.bytes_planned[i];
  d.found_listed = l.found_listed[i];
  return d;
}

namespace {

bridge::DestCard card_of(const outcome::Card& c) {
  bridge::DestCard out;
  out.role = qs(c.role);
  out.name = qs(c.name);
  out.path = qs(c.path);
  out.status = qs(c.status);
  out.counts = qs(c.counts);
  out.tone = tone_of(c.tone);
  out.progress = c.progress;
  return out;
}

}  // namespace

QList<bridge::DestCard> ProgressUi::dest_cards() const {
  QList<bridge::DestCard> cards;
  if (!live_) return cards;
  for (size_t i = 0; i < live_->dest_names.size(); ++i) {
    cards.push_back(card_of(
        outcome::card(dest_facts(i), i, nullptr, live_->to_copy.size(), live_->csv_logs, false)));
  }
  return cards;
}

void ProgressUi::finish(std::shared_ptr<const IngestRequest> shared,
                        Result<IngestSummary> summary) {
  const IngestRequest& request = *shared;
  if (!live_) return;
  Live& l = *live_;
  IngestProgress& w = *window_;
  const size_t dests = l.dest_names.size();
  l.phase = 2;

  // What the run knows: its summary (none when its thread died), what the window followed of it,
  // the Files table's cells and the request's settings.
  outcome::Facts facts;
  if (summary) {
    facts.summary = &*summary;
  } else {
    logger()->error("the transfer ended without a result: {}", summary.error().text());
    facts.error = summary.error().text();
  }
  facts.source_name = l.source_name;
  for (size_t i = 0; i < dests; ++i) facts.dests.push_back(dest_facts(i));
  facts.csv_logs = l.csv_logs;
  facts.to_copy = l.to_copy;
  for (int r = 0; r < w.file_rows().rows().size(); ++r) {
    const auto& cells = w.file_rows().at(r).cells;
    auto& row = facts.cells.emplace_back();
    for (int j = 0; j < cells.rows().size() && j < static_cast<int>(dests); ++j) {
      row.push_back(static_cast<outcome::CellState>(cells.at(j).state));
    }
  }
  facts.total_files = l.total_files;
  facts.total_bytes = l.total_bytes;
  facts.bytes_read = l.bytes_read;
  facts.started_files = l.started_files;
  facts.done_files = l.done_files;
  facts.problems = l.problems;
  facts.elapsed = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - l.started)
          .count());
  facts.source_volume = request.source_volume.has_value();
  facts.uploads_from_source = std::ranges::any_of(request.clouds, &CloudDest::from_source);
  facts.open_after_ingest = request.settings.open_mode == settings::OpenMode::AfterIngest;
  facts.eject_after = request.settings.unmount_after;
  if (summary) facts.gone_folders = ingest::gone_photo_folders(*summary);
  const outcome::Result out = outcome::of(facts);

  if (summary) {
    std::string parts;
    for (const auto& d : summary->dests) {
      if (!parts.empty()) parts += ' ';
      parts += fmt::format("[{} copied, {} skipped, {} failed, {} not copied]", d.copied,
                           d.already_there, d.failed.size(), d.not_copied);
    }
    std::vector<std::string> unread_folders;
    for (const auto& f : summary->unreadable_folders) unread_folders.push_back(f.shown);
    logger()->info(
        "ingest done: {}{}{}{}{}", parts, summary->cancelled ? " (cancelled)" : "",
        summary->source_lost ? " (source lost)" : "", out.none_left ? " (no destination left)" : "",
        unread_folders.empty() ? std::string()
                               : fmt::format(" (not read: {})", fmt::join(unread_folders, ", ")));
  }

  // The result, applied to the window.
  for (const outcome::CellChange& c : out.cells) {
    if (c.row >= static_cast<size_t>(w.file_rows().rows().size())) continue;
    w.file_rows()
        .at(static_cast<int>(c.row))
        .cells.set(static_cast<int>(c.dest), cell(qs(c.text), c.progress, c.state));
  }
  QList<bridge::DestCard> cards;
  for (size_t i = 0; i < out.cards.size() && i < dests; ++i) {
    const outcome::Card& c = out.cards[i];
    l.copied[i] = c.copied;
    l.skipped[i] = c.skipped;
    l.failed[i] = c.failed;
    l.dest_states[i] = c.state;
    cards.push_back(card_of(c));
  }
  w.set_finished(true);
  w.set_current_row(-1);
  w.set_ingest_phase(1);
  w.set_kind_counts({});
  w.set_cancelling(false);
  w.set_overall_progress(1.0);
  w.set_overall_detail(qs(out.overall_detail));
  w.drive_cards().replace_all(std::move(cards));
  if (summary) w.set_route(qs(progress::route(l)));
  w.set_state_text(qs(out.state_text));
  w.set_state_tone(tone_of(out.state_tone));
  w.set_source_state(qs(out.source_state));
  w.set_source_tone(tone_of(out.source_tone));
  w.set_source_detail(qs(out.source_detail));
  if (out.source_alert) w.set_source_alert(*out.source_alert);
  w.set_ingest_title(qs(out.ingest_title));
  w.set_ingest_subtitle(qs(out.ingest_subtitle));
  w.set_result_title(qs(out.result_title));
  w.set_result_tone(tone_of(out.result_tone));
  w.set_result_detail(qs(outcome::detail(out)));
  w.set_notice_tone(tone_of(out.notice_tone));
  w.set_notice_title(qs(out.notice_title));
  w.set_notice_body(qs(out.notice_body));
  if (out.every_file) every_file_notice_ = std::pair{tone_of(out.notice_tone), qs(out.notice_body)};
  w.set_overall_title(qs(out.overall_title));
  w.set_overall_tone(tone_of(out.overall_tone));
  w.set_overall_hint(qs(out.overall_hint));
  w.set_can_retry(out.can_retry);
  if (out.source_present) w.set_source_present(*out.source_present);
  if (out.watch_source) source_timer_.start();

  if (!summary) {
    follow_after_transfer(request, nullptr);
    last_request_ = std::move(shared);
    last_.reset();
    if (out.notification && notify_hook) {
      notify_hook(out.notification->first, out.notification->second);
    }
    return;
  }
  w.set_can_open_sheets(!out.folders.empty());
  w.set_eject_label(qs(out.eject_label));
  // The notification says what the window ends with: while uploads from the Primary may still
  // find a copy that reads differently, the notice that every file is there waits for them.
  const bool from_primary =
      std::ranges::any_of(cloud_cols_, [](const CloudCol& c) { return !c.from_source; });
  if (out.notification && out.every_file && from_primary) {
    held_notification_ = out.notification->first;
  } else if (out.notification && notify_hook) {
    notify_hook(out.notification->first, out.notification->second);
  }
  if (finished_hook) finished_hook(request, *summary);
  follow_after_transfer(request, &*summary);
  last_request_ = shared;
  last_ = std::pair{std::move(shared), *summary};
  // A program that is ending opens nothing and ejects nothing.
  if (closing_) return;
  if (out.open_sheets) open_sheets(last_->first->settings.open_in_background);
  if (out.eject) eject_source();
}
void ProgressUi::send_held_notification() {
  if (!held_notification_) return;
  const std::string title = *std::exchange(held_notification_, std::nullopt);
  if (notify_hook) notify_hook(title, window_->notice_body().toStdString());
}

void ProgressUi::open_sheets(bool in_background) {
  if (!last_ || !open_folders_hook) return;
  // Only folders that received copies and are still there: never a lost drive's folder.
  std::vector<fs::path> folders = folders_to_open(last_->second);
  if (!folders.empty()) open_folders_hook(std::move(folders), in_background);
}

void ProgressUi::eject_source() {
  if (!last_ || !last_->first->source_volume) return;
  const fs::path volume = *last_->first->source_volume;
  const std::string name = display_text::display_name(volume);
  const QString label = eject_label(*last_->first);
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

void ProgressUi::retry_progress(const std::string& text) {
  if (running_ || !window_->overall_hint().startsWith(QStringLiteral("Preparing…"))) return;
  window_->set_overall_hint(qs(text));
}

void ProgressUi::check_source() {
  if (!last_request_) return;
  window_->set_source_present(services_.source_present(*last_request_));
}

}  // namespace korvel::ingest
