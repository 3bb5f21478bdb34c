/*
 * Carries SIGTERM and SIGINT from a signal handler into Qt, and performs the steps that follow the
 * event loop. The handler puts one byte into quit_pipe, and a notifier owned by QuitRequests takes
 * it out on its own thread and emits requested. The same signal ends the nested loop in
 * tell_not_saved, so a second request gets past an open message box. The pipe and the installed
 * flag are process-wide, and the pipe outlives any QuitRequests object.
 */
#include "desktop/shell/shutdown.hpp"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtCore/QEventLoop>
#include <QtCore/QPointer>
#include <QtCore/QSocketNotifier>
#include <QtGui/QWindow>

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "desktop/shell/bg.hpp"
#include "desktop/shell/dialogs.hpp"
#include "engine/settings/settings.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"
#include "engine/util/thread.hpp"

namespace korvel::shutdown {

namespace {

// -1 means no pair exists yet. Index 0 is the reading end and index 1 the handler's writing end.
int quit_pipe[2] = {-1, -1};
bool handler_installed = false;

// Runs in signal context, where taking a lock or allocating could deadlock with the interrupted
// thread, so it only calls write, which is async-signal-safe. Logging waits for the notifier.
void on_quit_signal(int signal) {
  // The signal's number, for the log.
  char c = static_cast<char>(signal);
  [[maybe_unused]] auto n = ::write(quit_pipe[1], &c, 1);
}

void set_quit_handler(void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  // System calls that can be restarted resume after the handler instead of failing with EINTR in
  // code that doesn't expect it.
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
}

}  // namespace

bool catch_quit_signals() {
  if (quit_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, quit_pipe) != 0) {
    return false;
  }
  // Comes after the socket pair is made, since the handler writes to quit_pipe[1] as soon as a
  // signal arrives.
  if (!handler_installed) set_quit_handler(on_quit_signal);
  handler_installed = true;
  return true;
}

QuitRequests::QuitRequests(QObject* parent) : QObject(parent) {
  if (!catch_quit_signals()) {
    log::get("korvel")->warn("SIGTERM and SIGINT will end Korvel without its exit steps");
    return;
  }
  // A request already waiting in the socket makes it readable at once: the first pass of the
  // event loop raises it.
  auto* notifier = new QSocketNotifier(quit_pipe[0], QSocketNotifier::Read, this);
  // Takes one byte per activation. With two requests waiting, the socket stays readable after the
  // first read, so the notifier fires again and requested is emitted twice.
  QObject::connect(notifier, &QSocketNotifier::activated, this, [this] {
    char c = 0;
    if (::read(quit_pipe[0], &c, 1) == 1)
      log::get("korvel")->info("quit requested by {}", c == SIGINT ? "SIGINT" : "SIGTERM");
    emit requested();
  });
}

QuitRequests::~QuitRequests() {
  // The socket pair stays for the process; without a notifier to read it, the signals have their
  // default effect again.
  set_quit_handler(SIG_DFL);
  // Cleared so that a later catch_quit_signals installs the handler again, over the existing pair.
  handler_installed = false;
}

void tell_not_saved(const std::string& error, QuitRequests* quit) {
  const std::string message = fmt::format(kNotSaved, error);
  QEventLoop loop;
  // The button's callback holds a QPointer because the loop is a local: a callback running after
  // this function has returned finds null instead of a dead loop.
  QPointer<QObject> box = dialogs::inform(
      nullptr, dialogs::Level::Error, QStringLiteral("Korvel"), QString::fromStdString(message),
      QStringLiteral("Quit anyway"), [waiting = QPointer<QEventLoop>(&loop)] {
        if (waiting) waiting->quit();
      });
  if (!box) return;
  if (quit) QObject::connect(quit, &QuitRequests::requested, &loop, &QEventLoop::quit);
  log::get("korvel")->info("shown to the user: {}", message);
  loop.exec();
  // Ended by a quit request: the box goes too.
  if (auto* window = qobject_cast<QWindow*>(box.data())) window->close();
}

bool save_settings(const settings::Settings& settings, const std::filesystem::path& path,
                   QuitRequests* quit) {
  auto saved = settings::Settings::save(settings, path);
  if (saved) return true;
  log::get("korvel")->error("cannot save settings to {}: {}", files::path_lossy(path),
                            saved.error().text());
  tell_not_saved(saved.error().text(), quit);
  return false;
}

int end_process(int code, std::chrono::seconds limit) {
  const auto tasks = [](size_t n) {
    return n == 1 ? std::string("1 background task") : fmt::format("{} background tasks", n);
  };
  // A zero wait only counts the jobs, so the log explains the pause before the blocking wait below
  // begins.
  if (const size_t running = bg::wait_for_jobs(std::chrono::milliseconds(0)); running > 0)
    log::get("korvel")->info("waiting for {} to end", tasks(running));
  const size_t jobs = bg::wait_for_jobs(limit);
  const size_t threads = thread::left_running();
  if (jobs == 0 && threads == 0) return code;
  if (jobs > 0)
    log::get("korvel")->warn("{} still running after {} s; ending without waiting any longer",
                             tasks(jobs), limit.count());
  if (threads > 0)
    log::get("korvel")->warn(
        "{} given up on at shut-down; ending without waiting for {}",
        threads == 1 ? std::string("1 thread") : fmt::format("{} threads", threads),
        threads == 1 ? "it" : "them");
  // _Exit does not flush stdio buffers, so pending output is written here first.
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace korvel::shutdown
