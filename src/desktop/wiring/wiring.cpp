#include "desktop/wiring/wiring.hpp"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtQuick/QQuickWindow>

#include <algorithm>

#include <fmt/format.h>

#include "desktop/app/app_start.hpp"
#include "desktop/bridge/globals.hpp"
#include "desktop/ingest/ingest_progress.hpp"
#include "desktop/shell/appearance.hpp"
#include "desktop/shell/give_back.hpp"
#include "desktop/shell/shutdown.hpp"
#include "desktop/shell/winpos.hpp"
#include "engine/cloud/secret.hpp"
#include "engine/ingest/handover/staging.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"

namespace korvel::startup {

namespace fs = std::filesystem;

namespace {

auto logger() {
  return log::get("korvel");
}

}  // namespace

int cloud_settings_provider(const cloud::upload::Snapshot& queue,
                            const std::vector<settings::CloudAccount>& accounts) {
  const auto provider_of = [&](const std::string& id) -> std::optional<int> {
    for (const auto& a : accounts)
      if (a.id == id) return static_cast<int>(a.provider);
    return std::nullopt;
  };
  auto in_flight = std::find_if(queue.jobs.begin(), queue.jobs.end(),
                                [](const cloud::upload::JobView& j) { return j.active; });
  if (in_flight != queue.jobs.end()) {
    if (auto p = provider_of(in_flight->account)) return *p;
  }
  for (const auto& job : queue.jobs)
    if (auto p = provider_of(job.account)) return *p;
  return accounts.empty() ? 0 : static_cast<int>(accounts.front().provider);
}

Wiring::Wiring(QQmlEngine& engine_, settings::Settings& settings_,
               std::optional<fs::path> settings_path_)
    : engine(engine_), settings(settings_), settings_path(std::move(settings_path_)) {}

Wiring::~Wiring() {
  // The watcher, the key and the timers first, so that nothing fires into a half-released wiring.
  quit_shortcut.reset();
  mount_timer.reset();
  appearance_timer.stop();
}

std::expected<std::unique_ptr<Wiring>, std::string> Wiring::build(
    QQmlEngine& engine, settings::Settings& settings, std::optional<fs::path> settings_path,
    Edges edges) {
  shell::tune_allocator();
  std::unique_ptr<Wiring> w(new Wiring(engine, settings, std::move(settings_path)));
  if (auto made = w->make(std::move(edges)); !made) return std::unexpected(made.error());
  w->connect();
  return w;
}

std::expected<void, std::string> Wiring::make(Edges edges) {
  edges_ = std::move(edges);
  window = app::AppWindow::create(engine);
  if (!window) return std::unexpected(std::string("cannot create the main window"));
  winpos::set_main(window->window());
  // Theme exists now that the views are loaded; the window is not shown yet.
  appearance::apply(engine, settings.preferences.appearance);

  // ExifTool starts on a thread of its own; the slot is filled when it is ready. When it cannot
  // be started, the banner tells the user, posted to the UI thread while the window exists.
  if (edges_.exiftool) {
    exiftool = *edges_.exiftool;
  } else {
    QPointer<app::AppWindow> weak = window->as_weak();
    exiftool_starter = std::jthread([slot = exiftool, weak] {
      metadata::start_exiftool(slot, [weak](std::string text) {
        QMetaObject::invokeMethod(
            qApp,
            [weak, text = QString::fromStdString(text)] {
              if (weak) weak->set_banner_text(text);
            },
            Qt::QueuedConnection);
      });
    });
  }

  // The upload queue beside settings.json; without a settings path it runs in memory only.
  std::optional<fs::path> uploads_file;
  if (settings_path) uploads_file = settings_path->parent_path() / "uploads.json";
  uploader = cloud::upload::Uploader::start_with(
      uploads_file, settings.cloud.accounts,
      [](const std::string& id) { return cloud::secret(id); }, edges.uploads);
  // No upload worker at all: nothing queued would ever go up, so start-up stops (the saver that
  // may have started is joined first).
  if (const auto error = uploader->start_error()) {
    uploader->shut_down();
    return std::unexpected(*error);
  }

  // The Ingest window and its controller, hidden until asked for; made before the main-window
  // controller, which it opens folders in.
  auto ingest_dialog = ingest::IngestDialog::create(engine);
  auto template_dialog = ingest::TemplateDialog::create(engine);
  if (!ingest_dialog || !template_dialog) {
    return std::unexpected(std::string("cannot create the Ingest window"));
  }
  ingest::IngestUi::Services ingest_services = edges_.ingest;
  if (!ingest_services.list_volumes && edges_.list_volumes) {
    ingest_services.list_volumes = edges_.list_volumes;
  }
  ingest_ui = ingest::IngestUi::create(
      std::move(ingest_dialog), std::move(template_dialog), settings, settings_path, exiftool,
      bridge::global<bridge::TemplateLogic>(engine, "TemplateLogic"), std::move(ingest_services));
  ingest_ui->set_uploader(uploader);
  // Sidecars staged by earlier runs that no queued upload reads any more.
  if (settings_path) {
    ingest::ui::prune_staging(settings_path->parent_path() / "cloud-staging", *uploader);
  }

  // The transfer window and its controller; the Ingest window hands prepared ingests to it.
  auto progress_window = ingest::IngestProgress::create(engine);
  if (!progress_window) return std::unexpected(std::string("cannot create the transfer window"));
  progress_ui = ingest::ProgressUi::create(std::move(progress_window), edges_.progress);
  progress_ui->set_uploader(*uploader);

  // The main-window controller: folder tabs, favourites, session and status line.
  auto created = app::App::create(*window, settings, settings_path, exiftool, edges_.app_limits);
  if (!created) {
    return std::unexpected("cannot start the main window's controller: " + created.error().text());
  }
  app = std::move(*created);

  // The cloud pill and the cloud-backup panel follow the upload queue from now on.
  auto panel = uploads_ui::UploadsUi::create(*window, *uploader, settings);
  if (!panel) {
    return std::unexpected("cannot start the cloud-backup panel's controller: " +
                           panel.error().text());
  }
  uploads = std::move(*panel);

  // The Preferences and About windows, hidden until asked for.
  auto made = prefs::make_windows(engine, settings, settings_path, exiftool);
  if (!made)
    return std::unexpected("cannot create the Preferences and About windows: " + made.error());
  windows = std::move(*made);
  return {};
}

void Wiring::connect() {
  const std::weak_ptr<ingest::IngestUi> weak_ingest = ingest_ui;
  const std::weak_ptr<ingest::ProgressUi> weak_progress = progress_ui;
  const std::weak_ptr<app::App> weak_app = app;
  const std::weak_ptr<prefs::PrefsUi> weak_prefs = windows->prefs;
  const std::weak_ptr<about::AboutUi> weak_about = windows->about;

  ingest_ui->set_transfer_running([weak_progress] {
    auto p = weak_progress.lock();
    return p && p->running();
  });
  ingest_ui->set_begin_transfer([weak_progress](ingest::IngestRequest request,
                                                std::optional<settings::MetadataTemplate> tpl,
                                                std::shared_ptr<metadata::ExifTool> pool) {
    if (auto p = weak_progress.lock())
      p->begin(std::move(request), std::move(tpl), std::move(pool));
  });
  progress_ui->retry_hook = [weak_ingest, weak_progress](ingest::IngestRequest r) {
    auto ui = weak_ingest.lock();
    if (!ui) return;
    ui->retry(
        std::move(r),
        [weak_progress](const std::string& message) {
          if (auto p = weak_progress.lock()) p->retry_failed(message);
        },
        [weak_progress](const std::string& text) {
          if (auto p = weak_progress.lock()) p->retry_progress(text);
        });
  };
  progress_ui->notify_hook = [weak_ingest](const std::string& title, const std::string& body) {
    if (auto ui = weak_ingest.lock()) ui->notify_finished(title, body);
  };
  progress_ui->finished_hook = [weak_ingest](const ingest::IngestRequest& request,
                                             const ingest::IngestSummary& summary) {
    if (auto ui = weak_ingest.lock()) ui->after_transfer(request, summary);
  };

  const auto open_folders = [weak_app](std::vector<fs::path> folders, bool in_background) {
    if (auto a = weak_app.lock()) a->open_folders(folders, in_background);
  };
  ingest_ui->set_open_folders(open_folders);
  progress_ui->open_folders_hook = open_folders;
  window->on_open_ingest([weak_ingest] {
    if (auto ui = weak_ingest.lock()) ui->open();
  });

  prefs::PrefsUi& prefs = *windows->prefs;
  prefs.set_uploader(*uploader);
  if (edges_.secrets) prefs.set_secret_store(edges_.secrets);
  prefs.set_sort_cache(app->sort_cache);
  prefs.set_cache(app->thumb_cache, app->cache_away);
  window->on_open_about([weak_about] {
    if (auto a = weak_about.lock()) a->open();
  });
  window->on_open_preferences([weak_prefs](int tab) {
    if (auto ui = weak_prefs.lock()) ui->open(tab);
  });
  // "Cloud settings…" of the cloud-backup panel: the Cloud page on the provider of the account
  // the queue uses.
  uploads->set_on_open_settings([this] { open_cloud_settings(); });
  prefs.set_on_edit_template([weak_ingest] {
    if (auto ui = weak_ingest.lock()) ui->open_template();
  });
  prefs.set_on_accounts_changed([weak_ingest] {
    if (auto ui = weak_ingest.lock()) ui->cloud_accounts_changed();
  });
  // A template saved in its window shows on the Metadata page at once.
  ingest_ui->set_on_template_saved([weak_prefs] {
    if (auto p = weak_prefs.lock()) p->refresh_info();
  });
  prefs.set_on_applied([this] { on_prefs_applied(); });

  // While the windows follow the system, the system's scheme is re-read every 2 s.
  QObject::connect(&appearance_timer, &QTimer::timeout, &appearance_timer, [this] {
    if (settings.preferences.appearance == settings::Appearance::System) apply_appearance();
  });
  appearance_timer.start(2000);

  // File › Quit, the main window's close box, and Ctrl+Q from every window.
  window->on_quit(
      [this] { quit(window->closing() ? "the main window was closed" : "File \u203a Quit"); });
  quit_shortcut = std::make_unique<quit_key::QuitKey>(
      [this](const std::string& window_title) { quit(fmt::format("Ctrl+Q in {}", window_title)); });
}

void Wiring::start(const Args& args) {
  // The command line and the start-up preference, then session tracking; the About and Ingest
  // windows open after 300 ms when due.
  const app::StartActions due = app::act_on_start(*app, args, settings.preferences.startup);
  if (due.ingest) {
    QTimer::singleShot(300, &appearance_timer, [weak = std::weak_ptr(ingest_ui)] {
      if (auto ui = weak.lock()) ui->open();
    });
  }
  if (due.about) {
    QTimer::singleShot(300, &appearance_timer, [weak = std::weak_ptr(windows->about)] {
      if (auto a = weak.lock()) a->open();
    });
  }
  app->track_session();

  // The card mount watcher, polling at once and then every 3 s until exit. A volume counts when a
  // camera layout was recognised on it or its name matches the card-name patterns.
  if (!edges_.watch_mounts) return;
  auto filter = [this](const system::volumes::Volume& v) {
    return v.card || settings.preferences.counts_as_card_by_name(v.name);
  };
  auto on_card = [this](const fs::path& card) { on_card_mounted(card); };
  mount_timer = edges_.list_volumes ? mount_watch::start(filter, on_card, edges_.list_volumes)
                                    : mount_watch::start(filter, on_card);
}

void Wiring::on_card_mounted(const fs::path& card) {
  if (settings.preferences.on_mount != settings::OnMount::Ingest) return;
  // A card that arrives during a transfer is left alone: the Ingest window would take the source
  // slot of the window the transfer was started from.
  if (progress_ui->running()) {
    log::get("korvel::ingest::ui")
        ->info("ingest running; not opening the Ingest window for {}", files::path_lossy(card));
    return;
  }
  ingest_ui->set_pending_card(card);
  ingest_ui->open();
}

void Wiring::apply_appearance() {
  // One engine draws every window and one Theme colours them all, so this restyles the main
  // window, the loupe, the Ingest, transfer and template windows, Preferences and About at once.
  app->apply_appearance();
}

void Wiring::on_prefs_applied() {
  // Applied preferences reach the caches' limits and the contact sheets (memory budget,
  // favourites, colours, the open loupe, cells), the Ingest window (accounts, preview) and every
  // window's appearance.
  app->preferences_applied();
  ingest_ui->cloud_accounts_changed();
  ingest_ui->update_preview();
  apply_appearance();
}

void Wiring::open_cloud_settings() {
  const int provider = cloud_settings_provider(uploader->snapshot(), settings.cloud.accounts);
  windows->prefs->open_cloud(provider);
}

void Wiring::quit(std::string_view source) {
  logger()->info("quit requested: {}", source);
  quit_requested_ = true;
  if (ended_) {
    // The exit steps wait (for a cancelled transfer, or for the answer to a failed save): a
    // further request ends that wait.
    QCoreApplication::exit(0);
    return;
  }
  // The metadata writes not done yet are waited for with the windows still answering; the loop
  // ends once they are done, or once the user has been told which were given up on a hung
  // ExifTool. exit, not quit: QGuiApplication::quit first asks every window to close and gives
  // up when one refuses, which would leave the process running with no window shown.
  app->save_before_quit([] { QCoreApplication::exit(0); });
}

int Wiring::run() {
  logger()->info("main window open");
  const int code = window->run();
  if (!quit_requested_) logger()->warn("the event loop ended without a quit request");
  ended_ = true;
  return code;
}

void Wiring::end_run() {
  ended_ = true;
  appearance_timer.stop();
  mount_timer.reset();
  // A transfer still running is cancelled and waited for: the files in progress are finished and
  // verified, nothing else is started, and no copy is left under its name unchecked. Its end may
  // still queue Primary copies for the cloud, so the upload queue stops after it. What the quit
  // waits for is said in the transfer window, the main window and the loupe, wherever it was
  // asked.
  progress_ui->shut_down([weak = std::weak_ptr(app)](const std::string& text) {
    if (auto a = weak.lock()) a->quit_notice(text);
  });
  // A batch whose uploads have all ended (a Cancel all just before the quit) gets its transfer
  // log now rather than at the next start: the cancel's ends are settled, the trail writes the
  // log and the queue's file lets them go, so that it is not left holding a long batch's ends.
  // Until the log is written they stay in the file, which a crash meanwhile relies on.
  uploader->flush();
  ingest_ui->trail_tick();
  uploader->shut_down();
}

void Wiring::exit_steps(shutdown::QuitRequests* quit) {
  // Metadata writes not done yet (none after the quit path's wait, unless the loop ended some
  // other way), the open folders as the session, the thumbnail cache emptied when the preferences
  // ask for it, then the settings.
  app->save_pending();
  app->remember_session();
  if (settings.cache.empty_on_exit && app->thumb_cache) {
    // The thumbnail workers and the loupe's audio-lane jobs may still be finishing a job: their
    // writing is stopped first (waiting for any write in progress), so that no entry comes back
    // after the emptying.
    app->thumb_cache->stop_writing();
    const media::CacheReport removed = app->thumb_cache->clear();
    logger()->info("thumbnail cache emptied on exit: {} files", removed.files);
  }
  ingest_ui->hide();
  if (settings_path) shutdown::save_settings(settings, *settings_path, quit);
}

}  // namespace korvel::startup
