// `Scenario` for the Qt Quick Tests: plays scripted steps on an IngestProgress
// (tests/support/progress_scenario.hpp), from a scenario file or from a list built in the test.
// Each call returns "" or the error. UI thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

class ScenarioPlayer : public QObject {
  Q_OBJECT

 public:
  Q_INVOKABLE QString play(QObject* api, const QVariant& steps) const;
  // `file` is a path or a file: URL (Qt.resolvedUrl of a file beside the test).
  Q_INVOKABLE QString play_file(QObject* api, const QString& file) const;
};
