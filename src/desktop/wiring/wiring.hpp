// startup::Wiring: everything the start-up routine builds for a run and connects, in one place
// that the program and its tests share. `build` makes the main window, starts the ExifTool starter
// and the upload queue, makes the Ingest and transfer windows with their controllers, the
// main-window controller, the cloud-backup panel's controller and the Preferences and About
// windows, and installs the callbacks between them; `start` acts on the command line or the
// start-up preference and starts session tracking and the card mount watcher; `run` runs the
// event loop; `end_run` and `exit_steps` are what follows it.
//
// The platform's edges (the volume list, the secret store, the ExifTool slot, the Ingest window's
// and the transfer window's services) can be replaced through `Edges`; empty members take this
// computer's. The process's concerns (arguments, log, the Qt application, the exit status) stay in
// main.cpp.
//
// Quitting: File › Quit, Ctrl+Q in any of the application's windows (`quit_key`), the main
// window's close box and the system's quit requests all come to `quit`, which commits
// pending metadata, waits for its writes while they make progress, and ends the event loop
// without asking the windows to close (no window can refuse it). A transfer still running is then
// cancelled and waited for by `end_run`: the files in progress are finished and verified, nothing
// else starts, and what the quit waits for ("Quitting once the file being copied is finished…")
// is said in the transfer window, the main window's status line and the open loupe, wherever the
// quit was asked.
//
// UI thread only; the ExifTool starter is the one thread of its own here.
#pragma once

#include <QtCore/QTimer>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "desktop/app/app.hpp"
#include "desktop/app/app_window.hpp"
#include "desktop/ingest/ingest_ui.hpp"
#include "desktop/ingest/progress_ui.hpp"
#include "desktop/prefs/windows.hpp"
#include "desktop/shell/mount_watch.hpp"
#include "desktop/shell/quit_key.hpp"
#include "desktop/shell/startup.hpp"
#include "desktop/wiring/uploads_ui.hpp"
#include "engine/cloud/uploader.hpp"
#include "engine/metadata/exiftool.hpp"
#include "engine/settings/settings.hpp"

class QQmlEngine;

namespace korvel::system {
class SecretStore;
}
namespace korvel::shutdown {
class QuitRequests;
}

namespace korvel::startup {

// The platform's edges that tests replace. Empty members take this computer's.
struct Edges {
  // Given: used as it is and no ExifTool starter runs (a slot marked failed: never available).
  std::optional<metadata::ExifToolSlot> exiftool;
  // The volume listing of the card mount watcher.
  mount_watch::Lister list_volumes;
  // False: no card mount watcher is started.
  bool watch_mounts = true;
  ingest::IngestUi::Services ingest;
  ingest::ProgressUi::Services progress;
  // The secret store of the cloud accounts; it must outlive the wiring.
  system::SecretStore* secrets = nullptr;
  // The main-window controller's waits for metadata writes.
  app::AppLimits app_limits;
  // The upload queue's knobs (tests); the defaults are the product's.
  cloud::upload::Options uploads;
};

// The cloud-provider row the Preferences' Cloud page opens on from the cloud-backup panel: the
// provider of the account the upload queue uses now (the job in flight, else the first queued
// job), else of the first account; 0 (the first row) without accounts.
int cloud_settings_provider(const cloud::upload::Snapshot& queue,
                            const std::vector<settings::CloudAccount>& accounts);

class Wiring {
 public:
  // Builds and connects every window and controller of a run; `settings` is the run's one value
  // and must outlive the wiring. The error names the part that could not be made.
  static std::expected<std::unique_ptr<Wiring>, std::string> build(
      QQmlEngine& engine, settings::Settings& settings,
      std::optional<std::filesystem::path> settings_path, Edges edges = {});
  ~Wiring();
  Wiring(const Wiring&) = delete;
  Wiring& operator=(const Wiring&) = delete;

  // The command line or the start-up preference (windows due open after 300 ms), session
  // tracking and the card mount watcher.
  void start(const Args& args);
  // Shows the main window and runs the event loop until `quit`; the loop's exit code.
  int run();
  // The quit path: commits the loupe's pending edit and waits, the windows still answering, for
  // the metadata writes not done yet (App::save_before_quit), then ends the event loop. Called
  // again while `end_run` waits for a cancelled transfer, it ends that wait early (the run thread
  // is still joined). `source` says in the log who asked (the menu, a window's Ctrl+Q, the main
  // window's close, a signal).
  void quit(std::string_view source = "a quit request");
  // After the event loop: a running transfer is cancelled and waited for, then the upload queue
  // stops.
  void end_run();
  // The exit steps: pending metadata writes, the open folders as the session, the thumbnail cache
  // emptied when "Empty cache on exit" is on (its writing stopped first), the Ingest window
  // hidden, the settings saved (a failure is told; `quit` ends that wait).
  void exit_steps(shutdown::QuitRequests* quit);

  // What the callbacks installed by `build` run; public for the tests.
  void on_card_mounted(const std::filesystem::path& card);
  void on_prefs_applied();
  void apply_appearance();
  void open_cloud_settings();

  QQmlEngine& engine;
  settings::Settings& settings;
  const std::optional<std::filesystem::path> settings_path;
  std::unique_ptr<app::AppWindow> window;
  metadata::ExifToolSlot exiftool;
  std::jthread exiftool_starter;  // joined on the way out; its probe and start have deadlines
  std::optional<cloud::upload::Uploader> uploader;
  std::shared_ptr<ingest::IngestUi> ingest_ui;
  std::shared_ptr<ingest::ProgressUi> progress_ui;
  std::shared_ptr<app::App> app;
  std::shared_ptr<uploads_ui::UploadsUi> uploads;
  std::unique_ptr<prefs::Windows> windows;
  QTimer appearance_timer;
  std::unique_ptr<QTimer> mount_timer;
  std::unique_ptr<quit_key::QuitKey> quit_shortcut;  // Ctrl+Q from every window

 private:
  Wiring(QQmlEngine& engine, settings::Settings& settings,
         std::optional<std::filesystem::path> settings_path);
  std::expected<void, std::string> make(Edges edges);
  void connect();

  Edges edges_;
  bool ended_ = false;           // the event loop has ended
  bool quit_requested_ = false;  // `quit` was called: the loop ends through the quit path
};

}  // namespace korvel::startup
