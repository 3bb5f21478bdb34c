// Creating a window's QML view for its interface object.
//
// UI thread only. Failure is logged under `target` as "cannot create the {what}: {reason}" (with
// every QML error before it) and gives null; the view is never half made.
#pragma once

#include <QtCore/QString>
#include <string_view>

class QObject;
class QQmlEngine;
class QQuickWindow;

namespace korvel::bridge {

// Creates the Window component at `url` with its `api` required property set to `api`, hidden.
// The caller owns the window.
QQuickWindow* create_window_view(QQmlEngine& engine, const QString& url, QObject* api,
                                 std::string_view target, std::string_view what);

}  // namespace korvel::bridge
