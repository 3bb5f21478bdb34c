// Korvel's start-up and shut-down: folder migration, log, settings, then the main window, the
// ExifTool starter and the event loop, then the exit steps. Everything here runs on the main
// thread, which becomes the UI thread. SIGTERM and SIGINT quit the event loop like File › Quit, so
// the exit steps (and the settings save) still run when the session ends. Without a graphical
// session the program says so and ends with status 1 before the UI toolkit starts.
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickWindow>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/app/app.hpp"
#include "desktop/app/app_start.hpp"
#include "desktop/app/app_window.hpp"
#include "desktop/bridge/globals.hpp"
#include "desktop/bridge/icon_provider.hpp"
#include "desktop/ingest/ingest_progress.hpp"
#include "desktop/ingest/ingest_ui.hpp"
#include "desktop/ingest/progress_ui.hpp"
#include "desktop/prefs/windows.hpp"
#include "desktop/shell/app_icon.hpp"
#include "desktop/shell/appearance.hpp"
#include "desktop/shell/dialogs.hpp"
#include "desktop/shell/mount_watch.hpp"
#include "desktop/shell/qt_log.hpp"
#include "desktop/shell/shutdown.hpp"
#include "desktop/shell/startup.hpp"
#include "desktop/shell/uploads_ui.hpp"
#include "desktop/shell/winpos.hpp"
#include "engine/cloud/uploader.hpp"
#include "engine/ingest/handover/staging.hpp"
#include "engine/metadata/exiftool.hpp"
#include "engine/settings/settings.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

using namespace korvel;

namespace {

// The gallery follows the system's colour scheme, whatever the preferences say.
int show_gallery(QQmlEngine& engine) {
  QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Korvel/gallery/GalleryWindow.qml")));
  std::unique_ptr<QObject> obj(component.isReady() ? component.create() : nullptr);
  auto* window = qobject_cast<QQuickWindow*>(obj.get());
  if (!window) {
    log::get("korvel")->error("cannot create the gallery: {}",
                              component.errorString().toStdString());
    return EXIT_FAILURE;
  }
  appearance::apply(engine, settings::Appearance::System);
  QTimer scheme_timer;
  QObject::connect(&scheme_timer, &QTimer::timeout, &engine,
                   [&engine] { appearance::apply(engine, settings::Appearance::System); });
  scheme_timer.start(2000);
  window->show();
  log::get("korvel")->info("widget gallery open");
  const int code = QGuiApplication::exec();
  window->hide();
  return code == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto folders = startup::prepare();
  auto logger = log::get("korvel");
  qt_log::install();
  if (auto why = startup::missing_display(args)) {
    logger->error("{}", *why);  // on standard error and in the log
    return EXIT_FAILURE;
  }

  const auto settings_path = startup::settings_path(folders);
  settings::Settings settings;
  if (settings_path) {
    settings = settings::Settings::load(*settings_path);
    logger->info("settings: {}", files::path_lossy(*settings_path));
  } else {
    logger->warn("no config directory; settings will not be saved");
  }
  const auto parsed = startup::parse_args(args);

  QGuiApplication app(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("Korvel"));
  app_icon::install();
  QQmlEngine engine;
  // The module Korvel is compiled in, with its qmldir at qrc:/Korvel/.
  engine.addImportPath(QStringLiteral("qrc:/"));
  bridge::install_icon_provider(engine);
  dialogs::set_engine(&engine);
  shutdown::QuitRequests quit_requests;
  QObject::connect(&quit_requests, &shutdown::QuitRequests::requested, &app,
                   [] { QGuiApplication::quit(); });

  if (parsed.gallery) return show_gallery(engine);

  auto window = app::AppWindow::create(engine);
  if (!window) return EXIT_FAILURE;
  winpos::set_main(window->window());
  // Theme exists now that the views are loaded; the window is not shown yet.
  appearance::apply(engine, settings.preferences.appearance);

  // ExifTool starts on a thread of its own; the slot is filled when it is ready. When it cannot
  // be started, the banner tells the user, posted to the UI thread while the window exists.
  metadata::ExifToolSlot exiftool;
  std::jthread exiftool_starter;  // joined on the way out; its probe and start have deadlines
  {
    QPointer<app::AppWindow> weak = window->as_weak();
    exiftool_starter = std::jthread([exiftool, weak] {
      metadata::start_exiftool(exiftool, [weak](std::string text) {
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
  std::optional<std::filesystem::path> uploads_file;
  if (settings_path) uploads_file = settings_path->parent_path() / "uploads.json";
  auto uploader = cloud::upload::Uploader::start(uploads_file, settings.cloud.accounts);

  // The Ingest window and its controller, hidden until asked for; made before the main-window
  // controller, which it opens folders in.
  auto ingest_dialog = ingest::IngestDialog::create(engine);
  auto template_dialog = ingest::TemplateDialog::create(engine);
  if (!ingest_dialog || !template_dialog) {
    logger->error("cannot create the Ingest window");
    return EXIT_FAILURE;
  }
  auto ingest_ui = ingest::IngestUi::create(
      std::move(ingest_dialog), std::move(template_dialog), settings, settings_path, exiftool,
      bridge::global<bridge::TemplateLogic>(engine, "TemplateLogic"));
  ingest_ui->set_uploader(uploader);
  // Sidecars staged by earlier runs that no queued upload reads any more.
  if (settings_path) {
    ingest::ui::prune_staging(settings_path->parent_path() / "cloud-staging", uploader);
  }

  // The transfer window and its controller; the Ingest window hands prepared ingests to it.
  auto progress_window = ingest::IngestProgress::create(engine);
  if (!progress_window) {
    logger->error("cannot create the transfer window");
    return EXIT_FAILURE;
  }
  auto progress_ui = ingest::ProgressUi::create(std::move(progress_window));
  progress_ui->set_uploader(uploader);
  ingest_ui->set_transfer_running([weak = std::weak_ptr(progress_ui)] {
    auto p = weak.lock();
    return p && p->running();
  });
  ingest_ui->set_begin_transfer(
      [weak = std::weak_ptr(progress_ui)](ingest::IngestRequest request,
                                          std::optional<settings::MetadataTemplate> tpl,
                                          std::shared_ptr<metadata::ExifTool> exiftool) {
        if (auto p = weak.lock()) p->begin(std::move(request), std::move(tpl), std::move(exiftool));
      });
  progress_ui->retry_hook = [ingest = std::weak_ptr(ingest_ui),
                             progress = std::weak_ptr(progress_ui)](ingest::IngestRequest r) {
    auto ui = ingest.lock();
    if (!ui) return;
    ui->retry(std::move(r), [progress](const std::string& message) {
      if (auto p = progress.lock()) p->retry_failed(message);
    });
  };
  progress_ui->notify_hook = [weak = std::weak_ptr(ingest_ui)](const std::string& title,
                                                               const std::string& body) {
    if (auto ui = weak.lock()) ui->notify_finished(title, body);
  };
  progress_ui->finished_hook = [weak = std::weak_ptr(ingest_ui)](
                                   const ingest::IngestRequest& request,
                                   const ingest::IngestSummary& summary) {
    if (auto ui = weak.lock()) ui->after_transfer(request, summary);
  };

  // The main-window controller: folder tabs, favourites, session and status line.
  auto created = app::App::create(*window, settings, settings_path, exiftool);
  if (!created) {
    logger->error("cannot start the main window's controller: {}", created.error().text());
    return EXIT_FAILURE;
  }
  std::shared_ptr<app::App> main_app = std::move(*created);
  ingest_ui->set_open_folders([weak = std::weak_ptr<app::App>(main_app)](
                                  std::vector<std::filesystem::path> folders, bool in_background) {
    if (auto a = weak.lock()) a->open_folders(folders, in_background);
  });
  progress_ui->open_folders_hook = [weak = std::weak_ptr<app::App>(main_app)](
                                       std::vector<std::filesystem::path> folders,
                                       bool in_background) {
    if (auto a = weak.lock()) a->open_folders(folders, in_background);
  };
  const auto open_ingest = [weak = std::weak_ptr<ingest::IngestUi>(ingest_ui)] {
    if (auto ui = weak.lock()) ui->open();
  };
  window->on_open_ingest(open_ingest);

  // The cloud pill and the cloud-backup panel follow the upload queue from now on; its link opens
  // the Preferences on their Cloud page (made below).
  auto uploads = uploads_ui::UploadsUi::create(*window, uploader, settings);
  if (!uploads) {
    logger->error("cannot start the cloud-backup panel's controller: {}", uploads.error().text());
    return EXIT_FAILURE;
  }
  std::shared_ptr<uploads_ui::UploadsUi> uploads_panel = std::move(*uploads);

  // The Preferences and About windows, hidden until asked for.
  auto prefs_windows = prefs::make_windows(engine, settings, settings_path, exiftool);
  if (!prefs_windows) {
    logger->error("cannot create the Preferences and About windows: {}", prefs_windows.error());
    return EXIT_FAILURE;
  }
  (*prefs_windows)->prefs->set_uploader(uploader);
  (*prefs_windows)->prefs->set_sort_cache(main_app->sort_cache);
  (*prefs_windows)->prefs->set_cache(main_app->thumb_cache);
  window->on_open_about([about = std::weak_ptr((*prefs_windows)->about)] {
    if (auto a = about.lock()) a->open();
  });
  window->on_open_preferences([p = std::weak_ptr((*prefs_windows)->prefs)](int tab) {
    if (auto ui = p.lock()) ui->open(tab);
  });
  uploads_panel->set_on_open_settings([p = std::weak_ptr((*prefs_windows)->prefs)] {
    if (auto ui = p.lock()) ui->open(3);  // the Cloud page
  });
  (*prefs_windows)->prefs->set_on_edit_template([weak = std::weak_ptr(ingest_ui)] {
    if (auto ui = weak.lock()) ui->open_template();
  });
  (*prefs_windows)->prefs->set_on_accounts_changed([weak = std::weak_ptr(ingest_ui)] {
    if (auto ui = weak.lock()) ui->cloud_accounts_changed();
  });
  // Applied preferences reach the contact sheets (memory budget, colours, cells) and the Ingest
  // window (accounts, preview); one handler, as the controller keeps one.
  (*prefs_windows)
      ->prefs->set_on_applied(
          [app = std::weak_ptr<app::App>(main_app), ingest = std::weak_ptr(ingest_ui)] {
            if (auto a = app.lock()) a->preferences_applied();
            if (auto ui = ingest.lock()) {
              ui->cloud_accounts_changed();
              ui->update_preview();
            }
          });

  // While the windows follow the system, the system's scheme is re-read every 2 s.
  QTimer appearance_timer;
  QObject::connect(&appearance_timer, &QTimer::timeout, &app, [&] {
    if (settings.preferences.appearance == settings::Appearance::System) {
      appearance::apply(engine, settings.preferences.appearance);
    }
  });
  appearance_timer.start(2000);

  // The command line and the start-up preference, then session tracking; the About and Ingest
  // windows open after 300 ms when due.
  const app::StartActions due = app::act_on_start(*main_app, parsed, settings.preferences.startup);
  if (due.ingest) QTimer::singleShot(300, &app, open_ingest);
  if (due.about) {
    QTimer::singleShot(300, &app, [about = std::weak_ptr((*prefs_windows)->about)] {
      if (auto a = about.lock()) a->open();
    });
  }
  main_app->track_session();

  // The card mount watcher, polling at once and then every 3 s until exit. A volume counts when a
  // camera layout was recognised on it or its name matches the card-name patterns; with the
  // preference on, the Ingest window opens with the new card as its source.
  auto mount_timer = mount_watch::start(
      [&settings](const system::volumes::Volume& v) {
        return v.card || settings.preferences.counts_as_card_by_name(v.name);
      },
      [&settings, weak = std::weak_ptr(ingest_ui)](const std::filesystem::path& card) {
        auto ui = weak.lock();
        if (!ui || settings.preferences.on_mount != settings::OnMount::Ingest) return;
        ui->set_pending_card(card);
        ui->open();
      });

  // File › Quit commits pending metadata (a bounded wait) before the loop ends.
  window->on_quit([weak = std::weak_ptr<app::App>(main_app)] {
    if (auto a = weak.lock()) a->save_pending();
    QGuiApplication::quit();
  });
  logger->info("main window open");
  const int code = window->run();
  // A transfer still running is cancelled and waited for: the files in progress are finished and
  // verified, nothing else is started, and no copy is left under its name unchecked. Its end may
  // still queue Primary copies for the cloud, so the upload queue stops after it.
  progress_ui->shut_down();
  uploader.shut_down();
  if (code != 0) return EXIT_FAILURE;

  // Exit steps: pending metadata writes (at most what is left of their bounded wait), the open
  // folders as the session, then the settings.
  appearance_timer.stop();
  mount_timer.reset();
  main_app->save_pending();
  main_app->remember_session();
  ingest_ui->hide();
  if (settings_path) shutdown::save_settings(settings, *settings_path, &quit_requests);
  return EXIT_SUCCESS;
}
