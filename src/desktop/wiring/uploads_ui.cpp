#include "desktop/wiring/uploads_ui.hpp"

#include <QtCore/QThread>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickWindow>

#include <fmt/format.h>

#include "desktop/app/app_window.hpp"
#include "desktop/bridge/globals.hpp"
#include "desktop/shell/bg.hpp"
#include "desktop/shell/dialogs.hpp"

namespace korvel::uploads_ui {

namespace {
// Rows that left the panel's list at once, from which on they are freed on a thread of their own.
constexpr qsizetype kDropBehind = 4096;
}  // namespace

Result<std::shared_ptr<UploadsUi>> UploadsUi::create(app::AppWindow& window,
                                                     cloud::upload::Uploader uploader,
                                                     const settings::Settings& settings,
                                                     Options options) {
  QQmlEngine* engine = window.window() ? qmlEngine(window.window()) : nullptr;
  if (!engine) return fail("the main window has no view");
  auto* cloud = bridge::global<bridge::CloudState>(*engine, "CloudState");
  if (!cloud) return fail("the main window's cloud state is missing");
  std::shared_ptr<UploadsUi> ui(
      new UploadsUi(window, *cloud, std::move(uploader), settings, std::move(options)));
  ui->wire();
  ui->refresh();
  ui->timer_->start();
  return ui;
}

UploadsUi::UploadsUi(app::AppWindow& window, bridge::CloudState& cloud,
                     cloud::upload::Uploader uploader, const settings::Settings& settings,
                     Options options)
    : window_(&window),
      cloud_(&cloud),
      uploader_(std::move(uploader)),
      settings_(settings),
      options_(std::move(options)),
      context_(std::make_unique<QObject>()) {
  if (!options_.now) options_.now = [] { return std::chrono::steady_clock::now(); };
  timer_ = new QTimer(context_.get());
  timer_->setInterval(options_.tick);
}

UploadsUi::~UploadsUi() = default;

void UploadsUi::wire() {
  using bridge::CloudState;
  const std::weak_ptr<UploadsUi> weak = weak_from_this();
  QObject* ctx = context_.get();
  CloudState* c = cloud_.data();
  QObject::connect(timer_, &QTimer::timeout, ctx, [weak] {
    if (auto ui = weak.lock()) ui->tick();
  });
  QObject::connect(c, &CloudState::cancel, ctx, [weak](int id) {
    auto ui = weak.lock();
    if (!ui) return;
    // A negative id names no job; the uploader's cancel matches none for it.
    if (id > 0) ui->uploader_.cancel(static_cast<uint64_t>(id));
    ui->refresh();
  });
  QObject::connect(c, &CloudState::cancel_all, ctx, [weak] {
    if (auto ui = weak.lock()) ui->confirm_cancel_all();
  });
  QObject::connect(c, &CloudState::open_settings, ctx, [weak] {
    auto ui = weak.lock();
    if (!ui || !ui->on_open_settings_) return;
    // A copy: the action may install another one while it runs.
    auto action = ui->on_open_settings_;
    action();
  });
  // The queue operations of the footer's buttons: the uploader's own, then a refresh.
  auto queue_action = [c, ctx, weak](void (CloudState::*signal)(),
                                     void (cloud::upload::Uploader::*op)()) {
    QObject::connect(c, signal, ctx, [weak, op] {
      auto ui = weak.lock();
      if (!ui) return;
      (ui->uploader_.*op)();
      ui->refresh();
    });
  };
  queue_action(&CloudState::pause, &cloud::upload::Uploader::pause);
  queue_action(&CloudState::resume, &cloud::upload::Uploader::resume);
  queue_action(&CloudState::retry_failed, &cloud::upload::Uploader::retry_failed);
  QObject::connect(c, &CloudState::filter_changed, ctx, [weak] {
    if (auto ui = weak.lock()) ui->refresh();
  });
  QObject::connect(c, &CloudState::toggle_panel, ctx, [weak] {
    auto ui = weak.lock();
    if (!ui) return;
    if (ui->reachable()) ui->cloud_->set_panel_open(!ui->cloud_->panel_open());
    ui->refresh();
  });

  // The queue of the last run could not be used: said once, when the event loop runs (the main
  // window is shown by then).
  if (const auto& notice = uploader_.load_notice()) {
    QTimer::singleShot(0, ctx, [weak, text = QString::fromStdString(*notice)] {
      auto ui = weak.lock();
      if (!ui || !ui->reachable()) return;
      dialogs::alert(ui->window_->window(), dialogs::Level::Info,
                     QStringLiteral("Upload queue not restored"), text);
    });
  }
}

void UploadsUi::set_on_open_settings(std::function<void()> action) {
  on_open_settings_ = std::move(action);
}

bool UploadsUi::reachable() const {
  return window_ && cloud_ && QThread::currentThread() == window_->thread();
}

std::optional<Snapshot> UploadsUi::take_snapshot(bool wait) const {
  if (options_.snapshot) return options_.snapshot();
  return wait ? uploader_.snapshot() : uploader_.try_snapshot();
}

std::optional<cloud::upload::Generation> UploadsUi::take_mark() const {
  if (options_.generation) return options_.generation();
  if (options_.snapshot) return std::nullopt;
  return uploader_.generation();
}

void UploadsUi::tick() {
  if (!reachable()) return;
  if (seen_ && seen_->mark && !seen_->active && seen_->open == cloud_->panel_open() &&
      seen_->shown == cloud_->shown_list() && seen_->accounts == settings_.cloud.accounts &&
      seen_->mark == take_mark()) {
    return;
  }
  refresh(false);
}

void UploadsUi::refresh(bool wait) {
  if (!reachable()) return;
  bridge::CloudState& c = *cloud_;
  // Taken before the snapshot: a change made meanwhile is shown now or at the next tick.
  std::optional<cloud::upload::Generation> mark = take_mark();
  const std::optional<Snapshot> taken = take_snapshot(wait);
  // The queue held by another thread: what was last shown stays, and the next tick looks again.
  if (!taken) return;
  const Snapshot& snap = *taken;
  const Accounts& accounts = settings_.cloud.accounts;
  const Counts counts = count(snap, accounts);

  std::optional<double> rate;
  if (!counts.active) {
    rate_.clear();
  } else {
    rate = rate_.add(options_.now(), counts.sent);
  }

  const int shown = c.shown_list();
  seen_ = Seen{std::move(mark), accounts, shown, c.panel_open(), counts.active};
  const Summary s = summarize(snap, counts, accounts, shown, rate);
  // Without a pill its texts keep their old values. They are written first, so that a pill
  // that appears now is made with them.
  if (s.pill) {
    c.set_notice_tone(s.pill_tone);
    c.set_notice_title(s.pill_title);
    c.set_notice_text(s.pill_detail);
  }
  c.set_notice_shown(s.pill);
  if (!c.panel_open()) return;
  c.set_accounts_text(s.accounts_text);
  c.set_status_tone(s.status_tone);
  c.set_status(s.status);
  c.set_status_detail(s.status_detail);
  c.set_explanation(s.explanation);
  c.set_progress_text(s.progress_text);
  c.set_time_left(s.time_left);
  c.set_progress(s.progress);
  c.set_has_jobs(s.has_jobs);
  c.set_counters(s.counters);
  c.set_empty_text(s.empty_text);
  c.set_can_retry(s.can_retry);
  c.set_paused(s.paused);
  c.set_can_pause(s.can_pause);
  c.set_can_cancel(s.can_cancel);
  // Queued jobs are matched by job id (ids increase along the queue), so a job that finished at
  // the front and one that joined at the end are one removal and one insertion; the uploaded
  // list's rows have no id of their own and are matched by place.
  QList<bridge::UploadRow> gone;
  c.rows().replace_all(
      rows(snap, accounts, shown, counts.user_paused, counts.paused(), parts_),
      [](const bridge::UploadRow& r) { return r.id; }, &gone);
  // The rows of a long queue that left at once (a Cancel all of 100,000) are freed off this
  // thread.
  if (gone.size() >= kDropBehind) bg::drop(std::move(gone));
}

void UploadsUi::confirm_cancel_all() {
  if (!reachable()) return;
  // The files the cancel takes out of the queue (a transfer log is none; a file cancelling is
  // out already), counted without a snapshot: its 100,000 entries' frees would be paid for by
  // the window's next allocations, the cancel's own among them.
  uint64_t n = 0;
  if (options_.snapshot) {
    const Counts c = count(options_.snapshot(), settings_.cloud.accounts);
    n = c.queued - c.cancelling;
  } else if (const auto t = uploader_.tally(true)) {
    n = t->queued;
  }
  if (n == 0) return;
  const std::weak_ptr<UploadsUi> weak = weak_from_this();
  dialogs::confirm(window_->window(), QStringLiteral("Cancel cloud backup"),
                   QString::fromStdString(fmt::format(
                       "{} won't be uploaded. {}; a partly uploaded file is removed from the "
                       "bucket.",
                       files(n),
                       n == 1 ? "The file stays where the transfer copied it"
                              : "The files stay where the transfer copied them")),
                   QStringLiteral("Stop backup"), [weak](bool confirmed) {
                     auto ui = weak.lock();
                     if (!ui || !confirmed) return;
                     ui->uploader_.cancel_all();
                     if (ui->reachable()) emit ui->cloud_->filter_changed();
                   });
}

}  // namespace korvel::uploads_ui
