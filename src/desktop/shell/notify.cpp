#include "desktop/shell/notify.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <thread>

#include "engine/util/log.hpp"

namespace korvel::notify {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// Each call uses a private connection of its own, so worker threads never share the
// application's bus connection object.
QDBusConnection private_session_bus() {
  static std::atomic<int> counter{0};
  QString name = QStringLiteral("korvel-notify-%1").arg(counter.fetch_add(1));
  return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
}

}  // namespace

void send_blocking(const std::string& title, const std::string& body, bool auto_hide,
                   std::chrono::milliseconds hide_after) {
  auto logger = log::get("korvel::notify");
  QDBusConnection bus = private_session_bus();
  const QString conn_name = bus.name();
  struct Disconnect {
    QString name;
    ~Disconnect() { QDBusConnection::disconnectFromBus(name); }
  } disconnect{conn_name};

  if (!bus.isConnected() || !bus.interface() ||
      !bus.interface()->isServiceRegistered(QString::fromLatin1(kService)).value()) {
    // No notification server on this desktop: the equivalent of notifications not allowed.
    logger->info("notifications are not allowed for this app");
    return;
  }
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                     QString::fromLatin1(kInterface), QStringLiteral("Notify"));
  call << QStringLiteral("Korvel") << uint(0) << QString() << QString::fromStdString(title)
       << QString::fromStdString(body) << QStringList() << QVariantMap() << int(-1);
  QDBusReply<uint> reply = bus.call(call);
  if (!reply.isValid()) {
    logger->warn("cannot show a notification: {}", reply.error().message().toStdString());
    return;
  }
  if (!auto_hide) return;
  std::this_thread::sleep_for(hide_after);
  QDBusMessage close = QDBusMessage::createMethodCall(
      QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
      QStringLiteral("CloseNotification"));
  close << reply.value();
  bus.call(close);  // the outcome of the removal is ignored
}

void send(std::string title, std::string body, bool auto_hide) {
  try {
    // Detached by contract (notify.hpp): the caller never waits for the D-Bus calls.
    std::thread([title = std::move(title), body = std::move(body), auto_hide] {
      send_blocking(title, body, auto_hide);
    }).detach();
  } catch (const std::system_error& e) {
    log::get("korvel::notify")->warn("cannot show a notification: {}", e.what());
  }
}

}  // namespace korvel::notify
