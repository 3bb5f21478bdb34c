#include "desktop/bridge/view.hpp"

#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickWindow>

namespace korvel::bridge {

std::expected<QQuickWindow*, std::string> create_view(QQmlEngine& engine, const QUrl& url,
                                                      QObject* api) {
  QQmlComponent component(&engine, url);
  // Qt 6.4 crashes when a component with errors is asked for its required properties.
  if (!component.isReady()) return std::unexpected(component.errorString().trimmed().toStdString());
  QObject* obj =
      component.createWithInitialProperties({{QStringLiteral("api"), QVariant::fromValue(api)}});
  auto* window = qobject_cast<QQuickWindow*>(obj);
  if (!window) {
    delete obj;
    const QString error = component.errorString().trimmed();
    return std::unexpected(error.isEmpty() ? std::string("the view is not a window")
                                           : error.toStdString());
  }
  return window;
}

}  // namespace korvel::bridge
