/*
 * Builds a QML window around an interface object, giving failure back as text or as a log entry
 * with null. The first overload does the loading; the second calls it and logs its error.
 */
#include "desktop/bridge/view.hpp"

#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickWindow>

#include "desktop/bridge/controls_accessible.hpp"
#include "engine/util/log.hpp"

namespace korvel::bridge {

std::expected<QQuickWindow*, std::string> create_view(QQmlEngine& engine, const QUrl& url,
                                                      QObject* api) {
  install_controls_accessible();
  QQmlComponent component(&engine, url);
  // Qt 6.4 crashes when a component with errors is asked for its required properties.
  if (!component.isReady()) return std::unexpected(component.errorString().trimmed().toStdString());
  // A required property left unset makes creation fail, so `api` is given here and not set
  // afterwards.
  QObject* obj =
      component.createWithInitialProperties({{QStringLiteral("api"), QVariant::fromValue(api)}});
  auto* window = qobject_cast<QQuickWindow*>(obj);
  if (!window) {
    // obj is null when creation itself failed, which delete accepts.
    delete obj;
    const QString error = component.errorString().trimmed();
    // A root object of another type can be created without any error, leaving the component's text
    // empty.
    return std::unexpected(error.isEmpty() ? std::string("the view is not a window")
                                           : error.toStdString());
  }
  return window;
}

QQuickWindow* create_view(QQmlEngine& engine, const QString& url, QObject* api,
                          std::string_view target, std::string_view what) {
  auto window = create_view(engine, QUrl(url), api);
  if (window) return *window;
  log::get(target)->error("cannot create the {}: {}", what, window.error());
  return nullptr;
}

}  // namespace korvel::bridge
