/*
 * Loads a QML component, creates its object with `api` set and returns it as a window, logging to
 * one logger whichever step fails. Creation is tried only once the component is ready, and an
 * object that is not a window is deleted before null is returned.
 */
#include "desktop/bridge/window_view.hpp"

#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickWindow>

#include "engine/util/log.hpp"

namespace korvel::bridge {

QQuickWindow* create_window_view(QQmlEngine& engine, const QString& url, QObject* api,
                                 std::string_view target, std::string_view what) {
  const auto logger = log::get(target);
  QQmlComponent component(&engine, QUrl(url));
  if (!component.isReady()) {
    // Each error gets an entry of its own; the summary naming the view follows.
    for (const auto& e : component.errors()) logger->error("{}", e.toString().toStdString());
    // Qt 6.4 crashes when a component with errors is asked for its required properties.
    logger->error("cannot create the {}: {}", what, component.errorString().toStdString());
    return nullptr;
  }
  QObject* obj =
      component.createWithInitialProperties({{QStringLiteral("api"), QVariant::fromValue(api)}});
  auto* window = qobject_cast<QQuickWindow*>(obj);
  if (!window) {
    logger->error("cannot create the {}: {}", what, component.errorString().toStdString());
    delete obj;
    return nullptr;
  }
  return window;
}

}  // namespace korvel::bridge
