/*
 * Asks the desktop portal over D-Bus for the colour scheme and reduces the answer to Dark, Light
 * or Unknown. The call blocks its thread until a reply, an error or the timeout. Failures all
 * become Unknown, so system_prefers_dark then answers false.
 */
#include "desktop/bridge/scheme_probe.hpp"

#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>

#include "engine/util/log.hpp"

namespace korvel::bridge {

ColorScheme system_color_scheme(const QDBusConnection& bus, int timeout_ms) {
  if (!bus.isConnected()) return ColorScheme::Unknown;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.portal.Desktop"),
      QStringLiteral("/org/freedesktop/portal/desktop"),
      QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
  call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
  const QDBusMessage reply = bus.call(call, QDBus::Block, timeout_ms);
  // A timeout arrives as an error message; the empty check guards first() below.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    korvel::log::get("korvel::bridge")
        ->debug("no colour scheme from the desktop portal: {}", reply.errorMessage().toStdString());
    return ColorScheme::Unknown;
  }
  // Read() answers a variant; older portals wrap the value in a second variant.
  QVariant value = reply.arguments().first();
  // A doubly wrapped value takes two passes; one still wrapped after three fails toUInt and gives
  // Unknown.
  for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>(); ++depth) {
    value = value.value<QDBusVariant>().variant();
  }
  bool ok = false;
  const uint scheme = value.toUInt(&ok);
  if (!ok) return ColorScheme::Unknown;
  if (scheme == 1) return ColorScheme::Dark;
  if (scheme == 2) return ColorScheme::Light;
  // The portal defines 0 as no preference.
  return ColorScheme::Unknown;
}

ColorScheme system_color_scheme() {
  return system_color_scheme(QDBusConnection::sessionBus());
}

bool system_prefers_dark() {
  return system_color_scheme() == ColorScheme::Dark;
}

}  // namespace korvel::bridge
