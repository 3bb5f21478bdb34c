// Runner of the Qt Quick Tests in tests/ui (one ctest per tst_*.qml, run with -input). It pulls
// in the static Korvel module, installs the application's accessible interfaces of the Controls,
// the icon and drag-image providers and offers the tests
// `Probe`: accessibility queries on items, drags from outside the window (as the file manager
// makes them) and, when KORVEL_UI_SHOTS names a folder, PNG renderings of items for looking at
// them; `TemplateHandlers`, test handlers of TemplateLogic; `PrefsRows`, the list writes of the
// Preferences controller, which QML cannot make on the interface itself; `MetaRowModel`, a row
// model of metadata-form rows; `IngestStandIn`, stand-in handlers of the Ingest window's result
// callbacks; `AboutRows`, the list writes of the About and licences windows; `Scenario`, which
// plays scripted states on the ingest progress window's interface; `SheetDriver`, a stand-in
// for the contact-sheet controller on SheetState; `CloudRows`, the rows of CloudState as the
// cloud-backup panel's controller writes them; and `LoupeStandIn`, loupe windows and the list
// writes of the loupe controller.
#include <QtQuickTest/quicktest.h>
#include <QtCore/QDir>
#include <QtCore/QMetaProperty>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>
#include <QtGui/QAccessible>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QKeyEvent>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <memory>

#include "desktop/bridge/controls_accessible.hpp"
#include "desktop/bridge/globals.hpp"
#include "desktop/bridge/icon_provider.hpp"
#include "desktop/ingest/ingest_dialog.hpp"
#include "desktop/prefs/about_dialog.hpp"
#include "desktop/prefs/licences_window.hpp"
#include "desktop/prefs/preferences_dialog.hpp"
#include "desktop/shell/templates_ui.hpp"
#include "ingest_stand_in.hpp"
#include "loupe_stand_in.hpp"
#include "meta_rows.hpp"
#include "scenario_player.hpp"
#include "sheet_driver.hpp"
#include "support/offered_actions.hpp"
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
  Q_INVOKABLE QString description(QQuickItem* item) const {
    auto* iface = iface_of(item);
    return iface ? iface->text(QAccessible::Description) : QString();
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
  // Whether assistive technology hears the item shown (neither it nor its window hidden).
  Q_INVOKABLE bool shown(QQuickItem* item) const {
    auto* iface = iface_of(item);
    return iface && !iface->state().invisible;
  }
  Q_INVOKABLE bool selected(QQuickItem* item) const {
    auto* iface = iface_of(item);
    return iface && iface->state().selected;
  }
  Q_INVOKABLE bool selectable(QQuickItem* item) const {
    auto* iface = iface_of(item);
    return iface && iface->state().selectable;
  }
  Q_INVOKABLE bool expandable(QQuickItem* item) const {
    auto* iface = iface_of(item);
    return iface && iface->state().expandable;
  }
  Q_INVOKABLE bool expanded(QQuickItem* item) const {
    auto* iface = iface_of(item);
    return iface && iface->state().expanded;
  }
  // The names of the actions that assistive technology is offered for the item, in order, as the
  // platform bridges list them (a name listed twice stays twice); empty when it offers nothing.
  Q_INVOKABLE QStringList actions(QQuickItem* item) const {
    return korvel::test::offered_actions(iface_of(item));
  }
  // Runs the named action as a platform bridge does; false when the item offers no such action.
  Q_INVOKABLE bool act(QQuickItem* item, const QString& name) const {
    return korvel::test::run_offered_action(iface_of(item), name);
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
  // The role of the item's accessible parent (the nearest exposed element above it, or its
  // window); -1 without one.
  Q_INVOKABLE int parent_role(QQuickItem* item) const {
    auto* iface = iface_of(item);
    QAccessibleInterface* parent = iface ? iface->parent() : nullptr;
    return parent ? static_cast<int>(parent->role()) : -1;
  }
  // What an input method sends when it commits `text` (a compose sequence, a dead key, an IBus
  // candidate), delivered to `item` as the window would deliver it to the focused item.
  Q_INVOKABLE void commit_text(QQuickItem* item, const QString& text) const {
    QInputMethodEvent preedit(text, {});
    QCoreApplication::sendEvent(item, &preedit);
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QCoreApplication::sendEvent(item, &commit);
  }
  // Puts `text` on the clipboard, as another program's copy would.
  Q_INVOKABLE void set_clipboard(const QString& text) const {
    QGuiApplication::clipboard()->setText(text);
  }
  // Puts `text` in the primary selection (X11's middle-click paste), as another program's
  // selection would; false on a platform without one.
  Q_INVOKABLE bool set_selection(const QString& text) const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection()) return false;
    clipboard->setText(text, QClipboard::Selection);
    return clipboard->text(QClipboard::Selection) == text;
  }
  // The name of the platform the tests run on ("offscreen", "xcb").
  Q_INVOKABLE QString platform() const { return QGuiApplication::platformName(); }
  // The names and the screen rectangles of the item's accessible children, in order.
  Q_INVOKABLE QStringList child_names(QQuickItem* item) const {
    QStringList out;
    auto* iface = iface_of(item);
    for (int i = 0; iface && i < iface->childCount(); ++i) {
      QAccessibleInterface* child = iface->child(i);
      out.append(child ? child->text(QAccessible::Name) : QString());
    }
    return out;
  }
  Q_INVOKABLE QVariantList child_rects(QQuickItem* item) const {
    QVariantList out;
    auto* iface = iface_of(item);
    for (int i = 0; iface && i < iface->childCount(); ++i) {
      QAccessibleInterface* child = iface->child(i);
      out.append(child ? QRectF(child->rect()) : QRectF());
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
      const QMetaProperty prop = mo->property(i);
      QVariant v = list_field(it.value(), prop.metaType());
      if (!v.convert(prop.metaType()) || !prop.writeOnGadget(out.data(), v)) return {};
    }
    return out;
  }

  // A drag from outside the window, as the platform delivers one: `drag_enter` brings it over
  // the point (x, y) of `item` with the plain text and the URLs (either may be empty) and the
  // drop actions the origin allows, as an entry followed by a move to the same point; `drag_move`
  // and `drop` continue it at another point of the same item, `drag_leave` ends it. Each answers
  // what the window made of the last event, as the origin learns it: `accepted` and the `action`
  // it chose.
  Q_INVOKABLE QVariantMap drag_enter(QQuickItem* item, qreal x, qreal y, const QString& text,
                                     const QStringList& urls, int actions) {
    if (!item || !item->window()) return {};
    drag_data_ = std::make_unique<QMimeData>();
    if (!text.isEmpty()) drag_data_->setText(text);
    if (!urls.isEmpty()) {
      QList<QUrl> list;
      for (const QString& u : urls) list.append(QUrl(u));
      drag_data_->setUrls(list);
    }
    drag_actions_ = Qt::DropActions(actions);
    const QPoint at = scene_point(item, x, y);
    QDragEnterEvent enter(at, drag_actions_, drag_data_.get(), Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QCoreApplication::sendEvent(item->window(), &enter);
    QDragMoveEvent move(at, drag_actions_, drag_data_.get(), Qt::LeftButton, Qt::NoModifier);
    move.setAccepted(false);
    if (enter.isAccepted() && (drag_actions_ & enter.dropAction())) {
      move.setDropAction(enter.dropAction());
      move.accept();
    }
    QCoreApplication::sendEvent(item->window(), &move);
    return answer(move);
  }
  Q_INVOKABLE QVariantMap drag_move(QQuickItem* item, qreal x, qreal y) {
    if (!drag_data_) return {};
    QDragMoveEvent ev(scene_point(item, x, y), drag_actions_, drag_data_.get(), Qt::LeftButton,
                      Qt::NoModifier);
    return deliver(item, ev);
  }
  Q_INVOKABLE QVariantMap drop(QQuickItem* item, qreal x, qreal y) {
    if (!drag_data_) return {};
    QDropEvent ev(QPointF(scene_point(item, x, y)), drag_actions_, drag_data_.get(), Qt::LeftButton,
                  Qt::NoModifier);
    QVariantMap out = deliver(item, ev);
    drag_data_.reset();
    return out;
  }
  Q_INVOKABLE void drag_leave(QQuickItem* item) {
    if (!item || !item->window()) return;
    QDragLeaveEvent ev;
    QCoreApplication::sendEvent(item->window(), &ev);
    drag_data_.reset();
  }

  // Sends a key press to the window of `item` as the keyboard would and answers whether an
  // element consumed it.
  Q_INVOKABLE bool key(QQuickItem* item, int key, const QString& text) const {
    if (!item || !item->window()) return false;
    QKeyEvent ev(QEvent::KeyPress, key, Qt::NoModifier, text);
    ev.setAccepted(false);
    QCoreApplication::sendEvent(item->window(), &ev);
    return ev.isAccepted();
  }

  // A script array for a field that holds a list of numbers (the waveform peaks), which the
  // variant conversion does not make by itself; other values pass unchanged.
  static QVariant list_field(const QVariant& value, QMetaType type) {
    if (type != QMetaType::fromType<QList<qreal>>() || !value.canConvert<QVariantList>()) {
      return value;
    }
    QList<qreal> out;
    for (const QVariant& x : value.toList()) out.append(x.toDouble());
    return QVariant::fromValue(out);
  }

  // A solid image for ImageView tests; zero sizes give a null image.
  Q_INVOKABLE QImage image(int width, int height, const QColor& color) const {
    if (width <= 0 || height <= 0) return {};
    QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
    img.fill(color);
    return img;
  }
  // An image whose left `split` columns are `left` and the rest `right`.
  Q_INVOKABLE QImage two_part_image(int width, int height, int split, const QColor& left,
                                    const QColor& right) const {
    QImage img = image(width, height, right);
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < std::min(split, img.width()); ++x) img.setPixelColor(x, y, left);
    return img;
  }

 private:
  static QPoint scene_point(QQuickItem* item, qreal x, qreal y) {
    return item ? item->mapToScene(QPointF(x, y)).toPoint() : QPoint();
  }
  static QVariantMap deliver(QQuickItem* item, QDropEvent& ev) {
    if (!item || !item->window()) return {};
    ev.setAccepted(false);
    QCoreApplication::sendEvent(item->window(), &ev);
    return answer(ev);
  }
  static QVariantMap answer(const QDropEvent& ev) {
    return {{QStringLiteral("accepted"), ev.isAccepted()},
            {QStringLiteral("action"), static_cast<int>(ev.dropAction())}};
  }

  std::unique_ptr<QMimeData> drag_data_;
  Qt::DropActions drag_actions_;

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
  // Replaces the Cloud page's account rows (records made with Probe.record), as the
  // controller's refresh of the rows does.
  Q_INVOKABLE void set_cloud_rows(korvel::prefs::PreferencesDialog* api, const QVariantList& rows) {
    QList<korvel::bridge::CloudRow> list;
    for (const QVariant& row : rows) list.append(row.value<korvel::bridge::CloudRow>());
    if (api) api->set_cloud_rows(std::move(list));
  }
  // Replaces the token chips of the Contact sheet page; each row is {token, label}.
  Q_INVOKABLE void set_tokens(korvel::prefs::PreferencesDialog* api, const QVariantList& rows) {
    QList<korvel::bridge::TokenInfo> list;
    for (const QVariant& row : rows) {
      const QVariantMap m = row.toMap();
      korvel::bridge::TokenInfo t;
      t.token = m.value(QStringLiteral("token")).toString();
      t.label = m.value(QStringLiteral("label")).toString();
      list.append(t);
    }
    if (api) api->set_sheet_tokens(std::move(list));
  }
  // Installs the Contact sheet page's result handlers: the controller's own token insertion,
  // and a preview that answers `tag` + kind + ":" + the line, so a test sees what was asked.
  Q_INVOKABLE void script_sheet(korvel::prefs::PreferencesDialog* api, const QString& tag) {
    if (!api) return;
    api->on_insert_token(korvel::templates_ui::insert);
    api->on_preview_line([tag](const QString& text, int kind) {
      return tag + QString::number(kind) + QLatin1Char(':') + text;
    });
  }
};

class AboutRows : public QObject {
  Q_OBJECT

 public:
  // Replaces the tool rows of an About interface, as the controller's opening does; each row is
  // a record made with Probe.record.
  Q_INVOKABLE void set_tool_rows(korvel::prefs::AboutDialog* api, const QVariantList& rows) {
    if (api) api->set_tool_rows(records<korvel::bridge::ToolRow>(rows));
  }
  // Replaces the listed entries of a licences interface, as the controller's search does.
  Q_INVOKABLE void set_items(korvel::prefs::LicencesWindow* api, const QVariantList& rows) {
    if (api) api->set_items(records<korvel::bridge::LicenceItem>(rows));
  }

 private:
  template <typename T>
  static QList<T> records(const QVariantList& rows) {
    QList<T> list;
    for (const QVariant& row : rows) list.append(row.value<T>());
    return list;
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
    // The interfaces the application's windows get (create_view installs them there).
    korvel::bridge::install_controls_accessible();
    korvel::bridge::install_icon_provider(*engine);
    korvel::ingest::IngestDialog::install_image_provider(*engine);
    qmlRegisterSingletonInstance("KorvelTest", 1, 0, "Probe", &probe_);
    stand_in_.attach(*engine);
    qmlRegisterSingletonInstance("KorvelTest", 1, 0, "IngestStandIn", &stand_in_);
    handlers_.attach(*engine);
    qmlRegisterSingletonInstance("KorvelTest", 1, 0, "TemplateHandlers", &handlers_);
    qmlRegisterSingletonInstance("KorvelTest", 1, 0, "PrefsRows", &rows_);
    qmlRegisterSingletonInstance("KorvelTest", 1, 0, "CloudRows", &cloud_rows_);
    qmlRegisterType<MetaRowModel>("KorvelTest", 1, 0, "MetaRowModel");
    qmlRegisterSingletonInstance("KorvelTest", 1, 0, "AboutRows", &about_rows_);
    qmlRegisterSingletonInstance("KorvelTest", 1, 0, "Scenario", &scenario_);
    sheet_driver_.attach(*engine);
    qmlRegisterSingletonInstance("KorvelTest", 1, 0, "SheetDriver", &sheet_driver_);
    loupe_.attach(*engine);
    qmlRegisterSingletonInstance("KorvelTest", 1, 0, "LoupeStandIn", &loupe_);
  }

 private:
  Probe probe_;
  TemplateHandlers handlers_;
  PrefsRows rows_;
  IngestStandIn stand_in_;
  AboutRows about_rows_;
  ScenarioPlayer scenario_;
  SheetDriver sheet_driver_;
  CloudRows cloud_rows_;
  LoupeStandIn loupe_;
};

QUICK_TEST_MAIN_WITH_SETUP(korvel_ui, Setup)

#include "quick_test_main.moc"
