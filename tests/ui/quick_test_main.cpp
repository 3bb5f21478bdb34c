// Runner of the Qt Quick Tests in tests/ui (one ctest per tst_*.qml, run with -input). It pulls
// in the static Korvel module, installs the icon provider and offers the tests `Probe`:
// accessibility queries on items and, when KORVEL_UI_SHOTS names a folder, PNG renderings of
// items for looking at them; `TemplateHandlers`, test handlers of TemplateLogic; `PrefsRows`,
// the list writes of the Preferences controller, which QML cannot make on the interface itself;
// `CloudRows`, the rows of CloudState as the cloud-backup panel's controller writes them; and
// `MetaRowModel`, a row model of metadata-form rows.
#include <QtQuickTest/quicktest.h>
#include <QtCore/QDir>
#include <QtCore/QMetaProperty>
#include <QtCore/QVariantMap>
#include <QtGui/QAccessible>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include "desktop/bridge/globals.hpp"
#include "desktop/bridge/icon_provider.hpp"
#include "desktop/prefs/preferences_dialog.hpp"
#include "meta_rows.hpp"
#include "template_handlers.hpp"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

class Probe : public QObject {
  Q_OBJECT

 public:
  // The accessible role of an item (a QAccessible::Role value); 0 (NoRole) when the item is
  // hidden from assistive technology, -1 when it has no accessible interface.
  Q_INVOKABLE int role(QQuickItem* item) const {
    if (ignored(item)) return QAccessible::NoRole;
    auto* iface = iface_of(item);
    return iface ? static_cast<int>(iface->role()) : -1;
  }
  Q_INVOKABLE QString name(QQuickItem* item) const {
    auto* iface = iface_of(item);
    return iface ? iface->text(QAccessible::Name) : QString();
  }
  Q_INVOKABLE bool checked(QQuickItem* item) const {
    auto* iface = iface_of(item);
    return iface && iface->state().checked;
  }
  // The accessible value, minimum and maximum of an item; undefined without a value interface.
  Q_INVOKABLE QVariant value(QQuickItem* item) const {
    auto* v = values_of(item);
    return v ? v->currentValue() : QVariant();
  }
  Q_INVOKABLE QVariant minimum(QQuickItem* item) const {
    auto* v = values_of(item);
    return v ? v->minimumValue() : QVariant();
  }
  Q_INVOKABLE QVariant maximum(QQuickItem* item) const {
    auto* v = values_of(item);
    return v ? v->maximumValue() : QVariant();
  }
  Q_INVOKABLE bool enabled(QQuickItem* item) const {
    auto* iface = iface_of(item);
    return iface && !iface->state().disabled;
  }
  Q_INVOKABLE bool selected(QQuickItem* item) const {
    auto* iface = iface_of(item);
    return iface && iface->state().selected;
  }
  Q_INVOKABLE bool expandable(QQuickItem* item) const {
    auto* iface = iface_of(item);
    return iface && iface->state().expandable;
  }
  Q_INVOKABLE bool expanded(QQuickItem* item) const {
    auto* iface = iface_of(item);
    return iface && iface->state().expanded;
  }
  // The names of the item's accessible actions; empty without an action interface.
  Q_INVOKABLE QStringList actions(QQuickItem* item) const {
    auto* iface = iface_of(item);
    auto* actions = iface ? iface->actionInterface() : nullptr;
    return actions ? actions->actionNames() : QStringList();
  }
  // The roles of the item's accessible children, in order, and whether each names the item as
  // its parent (a child that does not is reported as -1).
  Q_INVOKABLE QVariantList child_roles(QQuickItem* item) const {
    QVariantList out;
    auto* iface = iface_of(item);
    for (int i = 0; iface && i < iface->childCount(); ++i) {
      QAccessibleInterface* child = iface->child(i);
      const bool linked = child && child->parent() && child->parent()->object() == item;
      out.append(linked ? static_cast<int>(child->role()) : -1);
    }
    return out;
  }
  // Sets the accessible value as assistive technology would; false without a value interface.
  Q_INVOKABLE bool set_value(QQuickItem* item, const QVariant& value) const {
    auto* v = values_of(item);
    if (!v) return false;
    v->setCurrentValue(value);
    return true;
  }
  // Sets the accessible value text as assistive technology would (the text of a text input).
  Q_INVOKABLE void set_text(QQuickItem* item, const QString& text) const {
    if (auto* iface = iface_of(item)) iface->setText(QAccessible::Value, text);
  }
  Q_INVOKABLE QString value_text(QQuickItem* item) const {
    auto* iface = iface_of(item);
    return iface ? iface->text(QAccessible::Value) : QString();
  }
  // Runs the item's accessible default action; false when it has none.
  Q_INVOKABLE bool press(QQuickItem* item) const {
    auto* iface = iface_of(item);
    auto* actions = iface ? iface->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(QAccessibleActionInterface::pressAction())) {
      return false;
    }
    actions->doAction(QAccessibleActionInterface::pressAction());
    return true;
  }
  // Saves the item's pixels as <KORVEL_UI_SHOTS>/<name>.png; does nothing without the variable.
  Q_INVOKABLE bool shot(QQuickItem* item, const QString& name) const {
    const QString dir = qEnvironmentVariable("KORVEL_UI_SHOTS");
    if (dir.isEmpty() || !item || !item->window()) return false;
    QDir().mkpath(dir);
    const QImage all = item->window()->grabWindow();
    const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const qreal dpr = all.devicePixelRatio();
    const QRect px(qRound(r.x() * dpr), qRound(r.y() * dpr), qRound(r.width() * dpr),
                   qRound(r.height() * dpr));
    return all.copy(px).save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
  }

 public:
  // A record (a Q_GADGET of the bridge, by its C++ name such as "korvel::bridge::UploadRow")
  // with the given fields set; QML cannot build one from a plain object. Undefined for an
  // unknown type or field.
  Q_INVOKABLE QVariant record(const QString& type, const QVariantMap& fields) const {
    const QMetaType meta = QMetaType::fromName(type.toUtf8());
    const QMetaObject* mo = meta.isValid() ? meta.metaObject() : nullptr;
    if (!mo) return {};
    QVariant out(meta);
    for (auto it = fields.begin(); it != fields.end(); ++it) {
      const int i = mo->indexOfProperty(it.key().toUtf8().constData());
      if (i < 0) return {};
      QVariant v = it.value();
      const QMetaProperty prop = mo->property(i);
      if (!v.convert(prop.metaType()) || !prop.writeOnGadget(out.data(), v)) return {};
    }
    return out;
  }

  // A solid image for ImageView tests; zero sizes give a null image.
  Q_INVOKABLE QImage image(int width, int height, const QColor& color) const {
    if (width <= 0 || height <= 0) return {};
    QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
    img.fill(color);
    return img;
  }

 private:
  // The item's attached Accessible object is one of its children.
  static bool ignored(QQuickItem* item) {
    if (!item) return false;
    for (QObject* child : item->children()) {
      if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0) {
        return child->property("ignored").toBool();
      }
    }
    return false;
  }
  static QAccessibleValueInterface* values_of(QQuickItem* item) {
    auto* iface = iface_of(item);
    return iface ? iface->valueInterface() : nullptr;
  }
  static QAccessibleInterface* iface_of(QQuickItem* item) {
    return item ? QAccessible::queryAccessibleInterface(item) : nullptr;
  }
};

class PrefsRows : public QObject {
  Q_OBJECT

 public:
  // Replaces the media templates of a Preferences interface, as the controller's fill does.
  Q_INVOKABLE void set_templates(korvel::prefs::PreferencesDialog* api, const QVariantList& rows) {
    QList<korvel::bridge::MediaTemplateData> list;
    for (const QVariant& row : rows) list.append(korvel::bridge::TemplateLogic::template_of(row));
    if (api) api->set_media_templates(std::move(list));
  }
};

class CloudRows : public QObject {
  Q_OBJECT

 public:
  // Replaces the rows of the cloud-backup panel's list (records made by Probe.record).
  Q_INVOKABLE void set(korvel::bridge::CloudState* cloud, const QVariantList& rows) {
    QList<korvel::bridge::UploadRow> list;
    for (const QVariant& row : rows) list.append(row.value<korvel::bridge::UploadRow>());
    if (cloud) cloud->rows().replace_all(std::move(list));
  }
};

class Setup : public QObject {
  Q_OBJECT

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) {
    korvel::bridge::install_icon_provider(*engine);
    qmlRegisterSingletonInstance("KorvelTest", 1, 0, "Probe", &probe_);
    handlers_.attach(*engine);
    qmlRegisterSingletonInstance("KorvelTest", 1, 0, "TemplateHandlers", &handlers_);
    qmlRegisterSingletonInstance("KorvelTest", 1, 0, "PrefsRows", &rows_);
    qmlRegisterSingletonInstance("KorvelTest", 1, 0, "CloudRows", &cloud_rows_);
    qmlRegisterType<MetaRowModel>("KorvelTest", 1, 0, "MetaRowModel");
  }

 private:
  Probe probe_;
  TemplateHandlers handlers_;
  PrefsRows rows_;
  CloudRows cloud_rows_;
};

QUICK_TEST_MAIN_WITH_SETUP(korvel_ui, Setup)

#include "quick_test_main.moc"
