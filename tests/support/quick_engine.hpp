// The QML engine of a desktop test: one offscreen application and one engine with the Korvel
// module and the icon provider for the whole test program, and a search for view items by name.
// UI thread only.
#pragma once

#include <QtCore/QString>

class QObject;
class QQmlEngine;

namespace korvel::test {

// Made on first use, never destroyed: Qt's teardown must not run among the exit handlers of
// static objects. `program` is the test program's name.
QQmlEngine& quick_engine(const char* program);

// The first object named `name` under `root` (itself included), through QObject children and
// visual children; null when there is none.
QObject* find_object(QObject* root, const QString& name);

}  // namespace korvel::test
