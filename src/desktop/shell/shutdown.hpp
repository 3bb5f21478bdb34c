// The end of a run: quit requests from the system (SIGTERM, SIGINT), the settings save after
// the event loop, which tells the user when it fails instead of losing their changes silently,
// and the process's own end once the run is released (end_process). UI thread only.
#pragma once

#include <QtCore/QObject>

#include <chrono>
#include <filesystem>
#include <string>

namespace korvel::settings {
struct Settings;
}

namespace korvel::shutdown {

// Catches SIGTERM and SIGINT from here on: the handler only writes a byte to a socket pair, which
// keeps every request until `QuitRequests` reads it once the event loop runs. Called first thing
// in main, before the folder migration and the Qt application, so that a quit during start-up is
// acted on as the loop starts instead of ending the process half-way without its exit steps.
// Needs no Qt; any number of calls install the handler once. False when no socket pair could be
// made (the signals then keep their default effect).
bool catch_quit_signals();

// SIGTERM and SIGINT as the signal `requested`, raised on the thread that created the object
// (a notifier there reads the socket pair of catch_quit_signals, which it calls itself, so a
// request caught before the object existed is raised once the event loop runs). One per process;
// the start-up quits the event loop on it, so the exit steps still run when the session ends.
class QuitRequests : public QObject {
  Q_OBJECT

 public:
  explicit QuitRequests(QObject* parent = nullptr);
  ~QuitRequests() override;

 signals:
  void requested();
};

inline constexpr const char* kNotSaved = "Korvel could not save its settings: {}";

// Tells the user that the settings could not be saved ("Korvel could not save its settings: {}")
// in a message box offering "Quit anyway", and waits in a local event loop until it is answered
// or closed, or until `quit` (when given) raises a further quit request: a session that is
// ending is never held up by the box. Returns at once when the box cannot be shown.
void tell_not_saved(const std::string& error, QuitRequests* quit);

// The exit step that saves the settings to `path`: on failure logs "cannot save settings to {}:
// {}" (korvel) and tells the user (tell_not_saved). False when the save failed.
bool save_settings(const settings::Settings& settings, const std::filesystem::path& path,
                   QuitRequests* quit);

// The process's last step, once the run's windows, controllers and their threads are released:
// waits up to `limit` for the background jobs still running (logging "waiting for 1 background
// task to end" first when there are any) and returns `code` when none is left and no thread was
// given up on (thread::left_running), so that main returns and the static objects are destroyed
// as usual. Otherwise it logs what is still running ("1 background task still running after 5 s;
// ending without waiting any longer", "1 thread given up on at shut-down; …") and ends the
// process at once with `code`, without running a static object's destructor or an exit handler:
// a job asleep on a drive that stopped answering must never find the log, or anything else of the
// process, destroyed under it when it wakes. Main thread, after the event loop.
int end_process(int code, std::chrono::seconds limit);

}  // namespace korvel::shutdown
