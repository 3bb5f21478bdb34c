// Creating a window's view for its interface: the QML file at `url` (a Window whose
// `required property api` takes the interface) is built in `engine` with `api` set, hidden.
//
// The view belongs to the caller, who deletes it with the interface. The error is the
// toolkit's sentence when the file does not load or is not a window. UI thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QUrl>

#include <expected>
#include <string>
#include <string_view>

class QQmlEngine;
class QQuickWindow;

namespace korvel::bridge {

std::expected<QQuickWindow*, std::string> create_view(QQmlEngine& engine, const QUrl& url,
                                                      QObject* api);

// The same for callers that only log a failure: null when the view cannot be made, the error
// logged under `target` as "cannot create the {what}: {}".
QQuickWindow* create_view(QQmlEngine& engine, const QString& url, QObject* api,
                          std::string_view target, std::string_view what);

}  // namespace korvel::bridge
