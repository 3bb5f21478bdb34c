// UploadsUi: the controller of the main window's cloud pill and floating cloud-backup panel.
//
// Every 500 ms, and after each of the panel's actions, it takes one snapshot of the upload queue
// and writes the pill's four properties of CloudState; while the panel is open also the summary,
// the list captions, the empty-list text, the button states and the rows of the chosen list.
// Rows go through ListModel::replace_all, which leaves equal rows alone and never resets the
// model, so an open list keeps its scroll position and a 10,000-row queue costs only what changed.
// A tick first reads the queue's mark (`Uploader::generation`, a few atomic reads): when neither
// it, the settings' accounts, the chosen list nor the panel's state changed since the last
// refresh, and no job was in flight then, the tick does nothing else, so a paused or idle queue
// costs the main thread nothing. While a job is in flight every tick refreshes, so the transfer
// rate and the time left follow the clock even while no byte moves. A tick never waits for the
// queue: while another thread holds it (the save of a 100,000-job queue, a batch's look) the
// tick shows nothing new and the next one looks again; an action's refresh waits.
// The panel's actions go to the uploader's own operations (cancel, cancel_all, pause, resume,
// retry_failed), which take the queue's locks in their order and hand an unfinished multipart
// upload of a cancelled job to the worker to abort, whatever ended its transfer.
//
// A queue file of the last run that could not be used is reported once, in an information box
// over the main window, as soon as the event loop runs.
//
// Shared ownership on the UI thread (std::shared_ptr); the handlers, the timer and the dialog
// continuation hold weak references and do nothing once the controller is gone. A refresh on
// another thread than the window's, or after the window is gone, does nothing. Nothing here
// reports errors: a confirmation that cannot be shown is logged by the dialogs and cancels
// nothing; a queue that cannot be saved is logged by the uploader.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "desktop/shell/uploads_view.hpp"
#include "engine/cloud/uploader.hpp"
#include "engine/settings/settings.hpp"
#include "engine/util/error.hpp"

namespace korvel::app {
class AppWindow;
}
namespace korvel::bridge {
class CloudState;
}

namespace korvel::uploads_ui {

class UploadsUi : public std::enable_shared_from_this<UploadsUi> {
 public:
  struct Options {
    // The monotonic clock of the transfer-rate samples; steady_clock's when empty.
    std::function<std::chrono::steady_clock::time_point()> now;
    // Where the snapshots come from; the uploader's own when empty. Tests lay the worker's
    // progress over a real queue with it.
    std::function<Snapshot()> snapshot;
    // Where the queue's marks come from: the uploader's own when neither this nor `snapshot` is
    // set. With a snapshot injected and no marks every tick refreshes.
    std::function<cloud::upload::Generation()> generation;
    std::chrono::milliseconds tick{500};
  };

  // Builds the controller for `window` (whose view lives in a QML engine): installs its rows in
  // CloudState, the eight handlers, refreshes once and starts the timer. `settings` is the
  // start-up routine's one value (read for the cloud accounts) and outlives the controller.
  // Fails when the window has no view.
  static Result<std::shared_ptr<UploadsUi>> create(app::AppWindow& window,
                                                   cloud::upload::Uploader uploader,
                                                   const settings::Settings& settings,
                                                   Options options);
  static Result<std::shared_ptr<UploadsUi>> create(app::AppWindow& window,
                                                   cloud::upload::Uploader uploader,
                                                   const settings::Settings& settings) {
    return create(window, std::move(uploader), settings, Options{});
  }
  ~UploadsUi();
  UploadsUi(const UploadsUi&) = delete;
  UploadsUi& operator=(const UploadsUi&) = delete;

  // What CloudState::open_settings runs (the Preferences on their cloud page); replaces the
  // action installed before. Nothing runs while none is installed.
  void set_on_open_settings(std::function<void()> action);
  // Writes everything from a new snapshot; with `wait` false, nothing while another thread holds
  // the queue.
  void refresh(bool wait = true);
  // What the timer runs: a refresh that does not wait, unless nothing it shows can have changed
  // since the last one.
  void tick();
  // Asks before every queued upload is cancelled; nothing to ask about, nothing asked.
  void confirm_cancel_all();

 private:
  UploadsUi(app::AppWindow& window, bridge::CloudState& cloud, cloud::upload::Uploader uploader,
            const settings::Settings& settings, Options options);
  void wire();
  // Nothing only when `wait` is false and another thread holds the queue.
  std::optional<Snapshot> take_snapshot(bool wait = true) const;
  std::optional<cloud::upload::Generation> take_mark() const;
  bool reachable() const;

  QPointer<app::AppWindow> window_;
  QPointer<bridge::CloudState> cloud_;
  cloud::upload::Uploader uploader_;
  const settings::Settings& settings_;
  Options options_;
  RateWindow rate_;
  RowParts parts_;
  // What the last refresh was made from, for `tick`; none before the first one.
  struct Seen {
    std::optional<cloud::upload::Generation> mark;  // none: marks unknown, never skipped
    Accounts accounts;
    int shown = 0;
    bool open = false;
    bool active = false;  // a job was in flight
  };
  std::optional<Seen> seen_;
  std::function<void()> on_open_settings_;
  std::unique_ptr<QObject> context_;  // owns the connections and the timer
  QTimer* timer_ = nullptr;
};

}  // namespace korvel::uploads_ui
