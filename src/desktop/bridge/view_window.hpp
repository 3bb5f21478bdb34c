// create_view: builds a window view of the Korvel module for its interface object. The view is
// a QML Window whose `required property <Interface> api` receives the interface. UI thread only.
#pragma once

#include <string_view>

#include <QtCore/QString>

class QObject;
class QQmlEngine;
class QQuickWindow;

namespace korvel::bridge {

// The window made from the component at `url` (a qrc: URL of the module) with `api` as its
// `api`, hidden, owned by the caller. Null when the component has errors or is not a window; the
// errors are logged under `target` as "cannot create the {what}: {}".
QQuickWindow* create_view(QQmlEngine& engine, const QString& url, QObject* api,
                          std::string_view target, std::string_view what);

}  // namespace korvel::bridge
