// Korvel's process: the command line's --help and --version, folder migration, log, settings,
// the Qt application, then the windows and controllers of a run (startup::Wiring), the event loop
// and the exit steps, and the exit status. Everything here runs on the main thread, which becomes
// the UI thread. SIGTERM and SIGINT quit like File › Quit, so the exit steps (and the settings
// save) still run when the session ends; they are caught before the folder migration, and one that
// arrives during start-up is acted on as soon as the event loop runs. Without a graphical session
// the program says so and ends with status 1 before the UI toolkit starts.
//
// The end: background jobs are told to stop as the event loop ends; once the exit steps are done
// and the windows, controllers and their threads are released, the jobs still running are waited
// for (at most 5 s). Whatever still runs after that (a job asleep on a drive that stopped
// answering, the XMP writer left on a hung ExifTool) must not find the process's static objects,
// the log first, destroyed under it: the process then ends at once, without their destructors,
// with the exit status it has.
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "desktop/bridge/icon_provider.hpp"
#include "desktop/prefs/about_ui.hpp"
#include "desktop/shell/app_icon.hpp"
#include "desktop/shell/appearance.hpp"
#include "desktop/shell/bg.hpp"
#include "desktop/shell/dialogs.hpp"
#include "desktop/shell/qt_log.hpp"
#include "desktop/shell/shutdown.hpp"
#include "desktop/shell/startup.hpp"
#include "desktop/wiring/wiring.hpp"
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

// Everything from the quit signals to the exit steps; the exit status.
int run_program(int argc, char** argv, const std::vector<std::string>& args);

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Before anything is read or written: no log folder, no settings, no display needed.
  switch (const auto check = startup::check_args(args); check.kind) {
    case startup::Check::Kind::Help:
      std::fputs(startup::usage().c_str(), stdout);
      return EXIT_SUCCESS;
    case startup::Check::Kind::Version:
      std::printf("korvel %s\n", about::version().c_str());
      return EXIT_SUCCESS;
    case startup::Check::Kind::Unknown:
      std::fprintf(stderr, "korvel: unknown option %s\n\n%s", check.argument.c_str(),
                   startup::usage().c_str());
      return 2;
    case startup::Check::Kind::Run:
      break;
  }
  return shutdown::end_process(run_program(argc, argv, args), std::chrono::seconds{5});
}

namespace {

int run_program(int argc, char** argv, const std::vector<std::string>& args) {
  // From here on a quit request waits for the event loop: the migration and the start-up finish
  // first, then the quit path and the exit steps run.
  shutdown::catch_quit_signals();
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

  startup::pace_window_updates();
  QGuiApplication app(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("Korvel"));
  app_icon::install();
  QQmlEngine engine;
  // The module Korvel is compiled in, with its qmldir at qrc:/Korvel/.
  engine.addImportPath(QStringLiteral("qrc:/"));
  bridge::install_icon_provider(engine);
  dialogs::set_engine(&engine);
  shutdown::QuitRequests quit_requests;

  if (parsed.gallery) {
    QObject::connect(&quit_requests, &shutdown::QuitRequests::requested, &app,
                     [] { QGuiApplication::quit(); });
    return show_gallery(engine);
  }

  auto wiring = startup::Wiring::build(engine, settings, settings_path);
  if (!wiring) {
    logger->error("{}", wiring.error());
    return EXIT_FAILURE;
  }
  startup::Wiring& run = **wiring;
  // SIGTERM and SIGINT take the quit path of File › Quit.
  QObject::connect(&quit_requests, &shutdown::QuitRequests::requested, &app,
                   [&run] { run.quit("a signal"); });
  run.start(parsed);
  const int code = run.run();
  // The jobs that can end early do so while the exit steps run.
  bg::request_stop();
  run.end_run();
  if (code != 0) return EXIT_FAILURE;
  run.exit_steps(&quit_requests);
  return EXIT_SUCCESS;
}

}  // namespace
