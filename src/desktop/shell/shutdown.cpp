#include "desktop/shell/shutdown.hpp"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtCore/QEventLoop>
#include <QtCore/QPointer>
#include <QtCore/QSocketNotifier>
#include <QtGui/QWindow>

#include <fmt/format.h>

#include "desktop/shell/dialogs.hpp"
#include "engine/settings/settings.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"

namespace korvel::shutdown {

namespace {

int quit_pipe[2] = {-1, -1};
bool handler_installed = false;

void on_quit_signal(int signal) {
  // The signal's number, for the log.
  char c = static_cast<char>(signal);
  [[maybe_unused]] auto n = ::write(quit_pipe[1], &c, 1);
}

void set_quit_handler(void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
}

}  // namespace

bool catch_quit_signals() {
  if (quit_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, quit_pipe) != 0) {
    return false;
  }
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
  handler_installed = false;
}

void tell_not_saved(const std::string& error, QuitRequests* quit) {
  const std::string message = fmt::format(kNotSaved, error);
  QEventLoop loop;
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

}  // namespace korvel::shutdown
