#include "desktop/shell/reveal.hpp"

#include <QtCore/QStringList>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

#include <atomic>
#include <thread>

#include "engine/cloud/sigv4.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"
#include "engine/util/process.hpp"

namespace korvel::ingest::ui {

namespace fs = std::filesystem;

namespace {

auto logger() {
  return log::get("korvel::ingest::ui");
}

// The absolute path without trailing separators or "." and ".." steps.
fs::path absolute_of(const fs::path& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  if (ec) abs = path;
  abs = abs.lexically_normal();
  std::string s = abs.native();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return fs::path(s);
}

// Asks the file manager on the session bus; the error text when none answered.
std::optional<std::string> show_items(const fs::path& abs, std::chrono::milliseconds timeout) {
  static std::atomic<int> counter{0};
  const QString name = QStringLiteral("korvel-reveal-%1").arg(counter.fetch_add(1));
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
  struct Disconnect {
    QString name;
    ~Disconnect() { QDBusConnection::disconnectFromBus(name); }
  } disconnect{name};
  if (!bus.isConnected()) {
    const QString why = bus.lastError().message();
    return why.isEmpty() ? std::string("no session bus") : why.toStdString();
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"),
      QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{QString::fromLatin1(file_uri(abs))} << QString();
  const QDBusMessage reply = bus.call(call, QDBus::Block, static_cast<int>(timeout.count()));
  if (reply.type() == QDBusMessage::ReplyMessage) return std::nullopt;
  return reply.errorMessage().isEmpty() ? reply.errorName().toStdString()
                                        : reply.errorMessage().toStdString();
}

// Opens the parent folder with xdg-open; the error text when that failed.
std::optional<std::string> open_parent(const fs::path& abs, std::chrono::milliseconds timeout) {
  const fs::path parent = abs.has_relative_path() ? abs.parent_path() : abs;
  process::Options o;
  o.in = process::Stdio::Null;
  // The file manager it opens (or becomes) is the user's: it stays when Korvel quits.
  o.detached = true;
  auto child = process::spawn("xdg-open", {parent.string()}, o);
  if (!child) return "cannot run xdg-open: " + child.error().text();
  auto status = child->wait_for(timeout);
  if (!status) return status.error().text();
  // Still running (some desktops keep it until the file manager ends): it has started.
  if (!*status || (*status)->success()) return std::nullopt;
  return "xdg-open ended with " + (*status)->text();
}

}  // namespace

std::string file_uri(const fs::path& absolute) {
  return "file://" + cloud::sigv4::uri_encode(absolute.native(), true);
}

std::optional<std::string> reveal_blocking(const fs::path& path, const RevealOptions& options) {
  const fs::path abs = absolute_of(path);
  const auto no_manager = show_items(abs, options.bus_timeout);
  if (!no_manager) return std::nullopt;
  logger()->info("no file manager answered for {} ({}); opening its folder", files::path_lossy(abs),
                 *no_manager);
  auto failed = open_parent(abs, options.open_timeout);
  if (failed)
    logger()->warn("cannot show {} in the file manager: {}", files::path_lossy(path), *failed);
  return failed;
}

void reveal(const fs::path& path) {
  try {
    // Detached: it owns a copy of the path, and both of its steps end within their time limits.
    std::thread([path] { (void)reveal_blocking(path); }).detach();
  } catch (const std::system_error& e) {
    logger()->warn("cannot show {} in the file manager: {}", files::path_lossy(path), e.what());
  }
}

}  // namespace korvel::ingest::ui
