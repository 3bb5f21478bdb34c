/*
 * Replays scripted progress steps on an IngestProgress, taken from a list or from a file. Both
 * entry points check the object's type first and then hand over to the shared scenario player,
 * whose error text becomes the result.
 */
#include "scenario_player.hpp"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonValue>
#include <QtQml/QJSValue>

#include "desktop/ingest/ingest_progress.hpp"
#include "support/progress_scenario.hpp"

namespace {

korvel::ingest::IngestProgress* progress(QObject* api) {
  return qobject_cast<korvel::ingest::IngestProgress*>(api);
}

}  // namespace

QString ScenarioPlayer::play(QObject* api, const QVariant& steps) const {
  auto* p = progress(api);
  if (!p) return QStringLiteral("not an IngestProgress");
  // An array built in QML can arrive wrapped in a QJSValue, which the JSON conversion would not
  // turn into an array, so it is unwrapped first.
  const QVariant list = steps.canConvert<QJSValue>() ? steps.value<QJSValue>().toVariant() : steps;
  const QJsonValue json = QJsonValue::fromVariant(list);
  if (!json.isArray()) return QStringLiteral("the steps are not a list");
  auto r = korvel::test::play_progress(*p, json.toArray());
  return r ? QString() : QString::fromStdString(r.error());
}

QString ScenarioPlayer::play_file(QObject* api, const QString& file) const {
  auto* p = progress(api);
  if (!p) return QStringLiteral("not an IngestProgress");
  auto r = korvel::test::play_progress_file(*p, file);
  return r ? QString() : QString::fromStdString(r.error());
}
