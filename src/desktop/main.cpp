// Korvel's start-up and shut-down: folder migration, log, settings, then the main window, the
// ExifTool starter and the event loop, then the exit steps. Everything here runs on the main
// thread, which becomes the UI thread. SIGTERM and SIGINT quit the event loop like File › Quit, so
// the exit steps (and the settings save) still run when the session ends.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtCore/QSocketNotifier>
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

#include "desktop/app/app_window.hpp"
#include "desktop/bridge/icon_provider.hpp"
#include "desktop/shell/appearance.hpp"
#include "desktop/shell/dialogs.hpp"
#include "desktop/shell/startup.hpp"
#include "desktop/shell/winpos.hpp"
#include "engine/cloud/uploader.hpp"
#include "engine/metadata/exiftool.hpp"
#include "engine/settings/settings.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

using namespace korvel;

namespace {

int quit_pipe[2] = {-1, -1};

void on_quit_signal(int) {
  char c = 1;
  [[maybe_unused]] auto n = ::write(quit_pipe[1], &c, 1);
}

// Turns SIGTERM/SIGINT into a quit of the event loop, handled on the UI thread.
void quit_on_signals(QObject* parent) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, quit_pipe) != 0) return;
  auto* notifier = new QSocketNotifier(quit_pipe[0], QSocketNotifier::Read, parent);
  QObject::connect(notifier, &QSocketNotifier::activated, parent, [] {
    char c;
    [[maybe_unused]] auto n = ::read(quit_pipe[0], &c, 1);
    QGuiApplication::quit();
  });
  struct sigaction sa {};
  sa.sa_handler = on_quit_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
}

int show_gallery(QQmlEngine& engine) {
  QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Korvel/gallery/GalleryWindow.qml")));
  std::unique_ptr<QObject> obj(component.isReady() ? component.create() : nullptr);
  auto* window = qobject_cast<QQuickWindow*>(obj.get());
  if (!window) {
    log::get("korvel")->error("cannot create the gallery: {}",
                              component.errorString().toStdString());
    return EXIT_FAILURE;
  }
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
  QQmlEngine engine;
  // The module Korvel is compiled in, with its qmldir at qrc:/Korvel/.
  engine.addImportPath(QStringLiteral("qrc:/"));
  bridge::install_icon_provider(engine);
  dialogs::set_engine(&engine);
  appearance::apply(engine, settings.preferences.appearance);
  quit_on_signals(&app);

  if (parsed.gallery) return show_gallery(engine);

  auto window = app::AppWindow::create(engine);
  if (!window) return EXIT_FAILURE;
  winpos::set_main(window->window());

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

  // While the windows follow the system, the system's scheme is re-read every 2 s.
  QTimer appearance_timer;
  QObject::connect(&appearance_timer, &QTimer::timeout, &app, [&] {
    if (settings.preferences.appearance == settings::Appearance::System) {
      appearance::apply(engine, settings.preferences.appearance);
    }
  });
  appearance_timer.start(2000);

  // The start-up preference (folders on the command line and the Ingest and About windows attach
  // here with their controllers).
  if (!parsed.open && !parsed.ingest &&
      settings.preferences.startup == settings::Startup::OpenFolder) {
    QTimer::singleShot(300, window.get(), [w = window->as_weak()] {
      if (w) emit w->open_folder();
    });
  }

  window->on_quit([] { QGuiApplication::quit(); });
  logger->info("main window open");
  const int code = window->run();
  uploader.shut_down();
  if (code != 0) return EXIT_FAILURE;

  // Exit steps.
  appearance_timer.stop();
  if (settings_path) {
    if (auto r = settings::Settings::save(settings, *settings_path); !r) {
      logger->error("cannot save settings to {}: {}", files::path_lossy(*settings_path),
                    r.error().text());
    }
  }
  return EXIT_SUCCESS;
}
