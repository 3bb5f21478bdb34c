/*
 * Creates one offscreen application and one QML engine on the first call and returns that same
 * engine from then on, so `program` counts only the first time. A separate search finds objects by
 * name in a view.
 */
#include "quick_engine.hpp"

#include <QtGui/QGuiApplication>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickItem>

#include "desktop/bridge/icon_provider.hpp"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace korvel::test {

QQmlEngine& quick_engine(const char* program) {
  // QGuiApplication keeps a reference to argc and uses argv for its whole life, hence the statics.
  static int argc = 3;
  static char platform[] = "-platform", offscreen[] = "offscreen";
  static char* argv[] = {const_cast<char*>(program), platform, offscreen, nullptr};
  static auto* app = new QGuiApplication(argc, argv);
  static auto* e = [] {
    auto* engine = new QQmlEngine;
    engine->addImportPath(QStringLiteral("qrc:/"));
    bridge::install_icon_provider(*engine);
    return engine;
  }();
  (void)app;
  return *e;
}

QObject* find_object(QObject* root, const QString& name) {
  if (!root) return nullptr;
  if (root->objectName() == name) return root;
  for (QObject* c : root->children()) {
    if (auto* hit = find_object(c, name)) return hit;
  }
  // Visual children need not be QObject children.
  if (auto* item = qobject_cast<QQuickItem*>(root)) {
    for (QQuickItem* c : item->childItems()) {
      if (auto* hit = find_object(c, name)) return hit;
    }
  }
  return nullptr;
}

}  // namespace korvel::test
