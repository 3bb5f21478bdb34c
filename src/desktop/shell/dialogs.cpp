#include "desktop/shell/dialogs.hpp"

#include <QDir>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <QVariantMap>
#include <QWindow>

#include "desktop/bridge/theme.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"

namespace korvel::dialogs {

namespace {

QPointer<QQmlEngine> g_engine;
QPointer<QObject> g_current;

std::optional<std::filesystem::path> g_last_folder;

// The folder and file choosers: Qt Quick Dialogs with one `answered` signal carrying the chosen
// URL as text, or null when cancelled. The folder chooser selects the folder it shows whenever
// it enters one, so that the folder on screen can be accepted, an empty one too; a click on a
// folder inside it selects that one instead.
constexpr const char* kFolderQml = R"(
import QtQuick
import QtQuick.Dialogs
FolderDialog {
  signal answered(var value)
  onCurrentFolderChanged: selectedFolder = currentFolder
  onAccepted: answered(selectedFolder.toString())
  onRejected: answered(null)
}
)";

constexpr const char* kFileQml = R"(
import QtQuick
import QtQuick.Dialogs
FileDialog {
  signal answered(var value)
  onAccepted: answered(selectedFile)
  onRejected: answered(null)
}
)";

// The panels of some platforms ask before a save replaces a file, others never do, and none
// knows the suffix added after the answer: a save panel is told not to ask, and the question is
// Korvel's own, for the name that will be written (file_chooser).
constexpr int kDontConfirmOverwrite = 0x4;  // FileDialog.DontConfirmOverwrite

// The message box: a small window of Korvel's widgets in the Theme's colours, with the message and
// its buttons (first = default, in the accent). Closing it without a choice answers "cancel".
constexpr const char* kMessageQml = R"(
import QtQuick
import QtQuick.Layouts
import Korvel
Window {
  id: box
  property int level: 0
  property string message
  property var buttons: []
  property bool done: false
  signal answered(var value)
  flags: Qt.Dialog
  modality: Qt.ApplicationModal
  color: Theme.window
  width: 440
  height: content.implicitHeight + 40
  function choose(b) {
    if (done) return
    done = true
    answered(b.kind === "custom" ? { kind: "custom", label: b.label } : { kind: b.kind })
    close()
  }
  onClosing: if (!done) { done = true; answered({ kind: "cancel" }) }
  ColumnLayout {
    id: content
    x: 20
    y: 20
    width: box.width - 40
    spacing: 16
    BodyText {
      objectName: "message"
      text: box.message
      wrap: Text.Wrap
      overflow: Text.ElideNone
      Layout.fillWidth: true
      Layout.preferredHeight: implicitHeight
    }
    RowLayout {
      Layout.alignment: Qt.AlignRight
      spacing: 8
      Repeater {
        model: box.buttons
        Button {
          required property var modelData
          required property int index
          objectName: "button:" + modelData.label
          text: modelData.label
          kind: index === 0 ? "primary" : "default"
          onClicked: box.choose(modelData)
        }
      }
    }
  }
}
)";

void log_cannot_show(const char* why) {
  log::get("korvel::dialogs")->error("cannot show a dialog: {}", why);
}

// The open and save panels are Qt's own, drawn inside their parent window with that window's
// palette: it is set from the Theme before each is shown, so they follow Dark like the windows.
void theme_palette(QWindow* parent) {
  // Before the module is loaded the type is unknown; asking then would log Qt's own warning.
  if (!g_engine || !parent || qmlTypeId("Korvel", 1, 0, "Theme") < 0) return;
  auto* theme = bridge::Theme::of(*g_engine);
  if (!theme) return;
  const QPalette p = theme->qt_palette();
  struct Role {
    const char* name;
    QPalette::ColorRole role;
  };
  static constexpr Role roles[] = {{"window", QPalette::Window},
                                   {"windowText", QPalette::WindowText},
                                   {"base", QPalette::Base},
                                   {"alternateBase", QPalette::AlternateBase},
                                   {"text", QPalette::Text},
                                   {"placeholderText", QPalette::PlaceholderText},
                                   {"button", QPalette::Button},
                                   {"buttonText", QPalette::ButtonText},
                                   {"brightText", QPalette::BrightText},
                                   {"light", QPalette::Light},
                                   {"midlight", QPalette::Midlight},
                                   {"mid", QPalette::Mid},
                                   {"dark", QPalette::Dark},
                                   {"shadow", QPalette::Shadow},
                                   {"highlight", QPalette::Highlight},
                                   {"highlightedText", QPalette::HighlightedText},
                                   {"toolTipBase", QPalette::ToolTipBase},
                                   {"toolTipText", QPalette::ToolTipText},
                                   {"link", QPalette::Link},
                                   {"linkVisited", QPalette::LinkVisited}};
  for (const char* group : {"active", "inactive", "disabled"}) {
    const auto g = group[0] == 'a'   ? QPalette::Active
                   : group[0] == 'i' ? QPalette::Inactive
                                     : QPalette::Disabled;
    for (const Role& r : roles) {
      QQmlProperty(parent,
                   QStringLiteral("palette.%1.%2").arg(QLatin1String(group), QLatin1String(r.name)),
                   g_engine.data())
          .write(p.color(g, r.role));
    }
  }
}

QObject* create(const char* qml, const QVariantMap& props, QWindow* parent) {
  if (!g_engine) {
    log_cannot_show("no QML engine");
    return nullptr;
  }
  QQmlComponent component(g_engine.data());
  // A local URL keeps the component synchronous (a custom scheme would load as if remote).
  component.setData(QByteArray(qml), QUrl(QStringLiteral("qrc:/korvel/shell/Dialog.qml")));
  QObject* obj = component.beginCreate(g_engine->rootContext());
  if (!obj) {
    log_cannot_show(component.errorString().toUtf8().constData());
    return nullptr;
  }
  component.completeCreate();
  for (auto it = props.begin(); it != props.end(); ++it) {
    obj->setProperty(it.key().toUtf8().constData(), it.value());
  }
  if (parent) {
    theme_palette(parent);
    if (auto* w = qobject_cast<QWindow*>(obj)) {
      w->setTransientParent(parent);
    } else {
      obj->setProperty("parentWindow", QVariant::fromValue(parent));
    }
  }
  return obj;
}

// Where a chooser opens: the folder given when it exists, else the folder last chosen in any
// dialog, else the home folder; never the process's working directory.
std::filesystem::path start_folder(const std::optional<std::filesystem::path>& start) {
  std::error_code ec;
  if (start && start->is_absolute() && std::filesystem::is_directory(*start, ec)) return *start;
  if (g_last_folder && std::filesystem::is_directory(*g_last_folder, ec)) return *g_last_folder;
  return std::filesystem::path(QDir::homePath().toStdString());
}

QUrl folder_url(const std::filesystem::path& folder) {
  return QUrl::fromLocalFile(QString::fromStdString(folder.string()));
}

// The chosen path of an answer: a local file URL, or a URL without a scheme holding a local path
// (the form Qt's own save panel answers with for a name typed into its File name field); a
// relative one (a dialog that was handed a bare name) is taken inside the folder the dialog
// opened in. Anything else (another scheme, nothing) is no path.
std::optional<std::filesystem::path> to_path(const QVariant& v, const std::filesystem::path& base) {
  if (v.isNull() || !v.isValid()) return std::nullopt;
  const QUrl url = v.toUrl();
  QString local;
  if (url.isLocalFile()) {
    local = url.toLocalFile();
  } else if (url.scheme().isEmpty()) {
    local = url.path(QUrl::FullyDecoded);
  }
  if (local.isEmpty()) return std::nullopt;
  std::filesystem::path p(local.toStdString());
  if (p.is_relative()) p = base / p;
  return p;
}

// A saved file's name ends in the filter's first suffix when it has none of its own.
std::filesystem::path with_suffix(std::filesystem::path p, const std::vector<QString>& exts) {
  if (exts.empty() || p.filename().empty() || p.has_extension()) return p;
  p += "." + exts.front().toStdString();
  return p;
}

// The answer as the caller's path; the folder it is in (or the folder itself) is where the next
// dialog opens.
PathCont remembering(bool folder, PathCont cont) {
  return [folder, cont = std::move(cont)](std::optional<std::filesystem::path> p) {
    if (p) g_last_folder = folder ? *p : p->parent_path();
    cont(std::move(p));
  };
}

QStringList name_filters(const QString& name, const std::vector<QString>& exts) {
  if (exts.empty()) return {};
  QStringList patterns;
  for (const auto& e : exts) patterns << QStringLiteral("*.") + e;
  return {QStringLiteral("%1 (%2)").arg(name, patterns.join(' '))};
}

// The one part of Qt's panels that ignores the palette: the path bar's face is a plain white
// rectangle. It takes the Theme's field colour once the panel is open.
void paint_path_bar(QQuickItem* item, const QColor& face) {
  if (!item) return;
  if (QString::fromLatin1(item->metaObject()->className()).contains(u"BreadcrumbBar")) {
    if (auto* background = item->property("background").value<QQuickItem*>()) {
      background->setProperty("color", face);
    }
    return;
  }
  for (QQuickItem* child : item->childItems()) paint_path_bar(child, face);
}

void show(QObject* obj) {
  if (auto* w = qobject_cast<QWindow*>(obj)) {
    w->show();
    w->requestActivate();
    return;
  }
  QMetaObject::invokeMethod(obj, "open");
  auto* parent = qobject_cast<QQuickWindow*>(obj->property("parentWindow").value<QWindow*>());
  if (parent && g_engine && qmlTypeId("Korvel", 1, 0, "Theme") >= 0) {
    if (auto* theme = bridge::Theme::of(*g_engine)) {
      paint_path_bar(parent->contentItem(), theme->surface());
    }
  }
}

void file_chooser(const FileDialog& d, bool save, PathCont cont);

// Whether a save to `p` would write over something that a save can replace: a file, or a link
// (a folder of that name is left to the write, which fails and says so).
bool replaces_a_file(const std::filesystem::path& p) {
  std::error_code ec;
  const auto st = std::filesystem::symlink_status(p, ec);
  return !ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st);
}

// The answer of a save panel: a name that is free goes to `cont` at once; over an existing file,
// "{name} already exists. Replace it?" decides: Replace hands it on, Cancel shows the panel again
// in that folder with that name, where the user picks another or cancels.
void confirm_replace(const FileDialog& d, std::filesystem::path p, PathCont cont) {
  if (!replaces_a_file(p)) return remembering(false, std::move(cont))(std::move(p));
  const QString name = QString::fromStdString(files::path_lossy(p.filename()));
  confirm(d.parent, d.title, QStringLiteral("%1 already exists. Replace it?").arg(name),
          QStringLiteral("Replace"),
          [d, parent = QPointer<QWindow>(d.parent), p = std::move(p),
           cont = std::move(cont)](bool replace) mutable {
            if (replace) return remembering(false, std::move(cont))(std::move(p));
            // The window the panel belonged to closed meanwhile: nothing is saved.
            if (d.parent && !parent) return cont(std::nullopt);
            FileDialog again = d;
            again.start = p.parent_path();
            again.default_name = QString::fromStdString(p.filename().string());
            file_chooser(again, true, std::move(cont));
          });
}

void file_chooser(const FileDialog& d, bool save, PathCont cont) {
  const std::filesystem::path folder = start_folder(d.start);
  QVariantMap props{{"title", d.title},
                    {"fileMode", save ? 2 : 0},  // FileDialog.SaveFile : FileDialog.OpenFile
                    {"nameFilters", name_filters(d.filter_name, d.filter_exts)},
                    {"currentFolder", folder_url(folder)}};
  if (save) {
    props.insert("acceptLabel", QStringLiteral("Save"));
    props.insert("options", kDontConfirmOverwrite);
    // Always a whole path: a bare name would be taken relative to the working directory.
    if (!d.default_name.isEmpty()) {
      props.insert("selectedFile",
                   folder_url(folder / std::filesystem::path(d.default_name.toStdString())));
    }
  }
  QObject* obj = create(kFileQml, props, d.parent);
  if (!obj) return;
  spawn(obj, [d, folder, save, cont = std::move(cont)](const QVariant& v) mutable {
    auto p = to_path(v, folder);
    if (!p && !v.isNull()) {
      log::get("korvel::dialogs")
          ->warn("the panel answered no usable path: {}", v.toString().toStdString());
    }
    if (!save || !p) return remembering(false, std::move(cont))(std::move(p));
    confirm_replace(d, with_suffix(std::move(*p), d.filter_exts), std::move(cont));
  });
  show(obj);
}

Answer to_answer(const QVariant& v) {
  QVariantMap m = v.toMap();
  QString kind = m.value("kind").toString();
  if (kind == "yes") return {Answer::Yes, {}};
  if (kind == "no") return {Answer::No, {}};
  if (kind == "ok") return {Answer::Ok, {}};
  if (kind == "custom") return {Answer::Custom, m.value("label").toString()};
  return {Answer::Cancel, {}};
}

// Receives a dialog's answer and runs the continuation as an event of its own.
class Waiter : public QObject {
  Q_OBJECT
 public:
  Waiter(QObject* dialog, std::function<void(const QVariant&)> cont)
      : dialog_(dialog), cont_(std::move(cont)) {}

 public slots:
  void on_answer(const QVariant& value) {
    if (fired_) return;
    fired_ = true;
    auto cont = std::move(cont_);
    if (dialog_) dialog_->deleteLater();
    deleteLater();
    if (g_current == dialog_) g_current = nullptr;
    if (cont) cont(value);
  }

 private:
  QPointer<QObject> dialog_;
  std::function<void(const QVariant&)> cont_;
  bool fired_ = false;
};

// A message box of ours with `buttons` (maps of "label" and "kind"), hidden; nullptr when it
// cannot be made (logged).
QObject* message_box(QWindow* parent, Level level, const QString& title, const QString& message,
                     const QVariantList& buttons) {
  return create(
      kMessageQml,
      {{"title", title}, {"message", message}, {"level", int(level)}, {"buttons", buttons}},
      parent);
}

}  // namespace

void set_engine(QQmlEngine* engine) {
  g_engine = engine;
}

QObject* current_dialog() {
  return g_current.data();
}

FileDialog file_dialog(QWindow* parent, const QString& title,
                       const std::optional<std::filesystem::path>& start) {
  FileDialog d;
  d.parent = parent;
  d.title = title;
  std::error_code ec;
  if (start && std::filesystem::is_directory(*start, ec)) d.start = start;
  return d;
}

void spawn(QObject* dialog, std::function<void(const QVariant&)> continuation) {
  if (!dialog) {
    log_cannot_show("no dialog");
    return;
  }
  auto* waiter = new Waiter(dialog, std::move(continuation));
  // Queued: the continuation runs as an event of its own, never inside the dialog's handler.
  QObject::connect(dialog, SIGNAL(answered(QVariant)), waiter, SLOT(on_answer(QVariant)),
                   Qt::QueuedConnection);
  g_current = dialog;
}

void pick_folder(QWindow* parent, const QString& title,
                 const std::optional<std::filesystem::path>& start, PathCont cont) {
  const std::filesystem::path folder = start_folder(start);
  QVariantMap props{{"title", title}, {"currentFolder", folder_url(folder)}};
  QObject* obj = create(kFolderQml, props, parent);
  if (!obj) return;
  spawn(obj, [folder, cont = remembering(true, std::move(cont))](const QVariant& v) {
    cont(to_path(v, folder));
  });
  show(obj);
}

void pick_file(QWindow* parent, const QString& title,
               const std::optional<std::filesystem::path>& start, const QString& filter_name,
               const std::vector<QString>& exts, PathCont cont) {
  FileDialog d = file_dialog(parent, title, start);
  d.filter_name = filter_name;
  d.filter_exts = exts;
  file_chooser(d, false, std::move(cont));
}

void save_file(QWindow* parent, const QString& title,
               const std::optional<std::filesystem::path>& start, const QString& default_name,
               const QString& filter_name, const std::vector<QString>& exts, PathCont cont) {
  FileDialog d = file_dialog(parent, title, start);
  d.default_name = default_name;
  d.filter_name = filter_name;
  d.filter_exts = exts;
  file_chooser(d, true, std::move(cont));
}

bool is_confirmed(const Answer& a, const QString& confirm_label) {
  return a.kind == Answer::Yes || a.kind == Answer::Ok ||
         (a.kind == Answer::Custom && a.label == confirm_label);
}

void alert(QWindow* parent, Level level, const QString& title, const QString& message) {
  QObject* obj =
      message_box(parent, level, title, message, {QVariantMap{{"label", "OK"}, {"kind", "ok"}}});
  if (!obj) return;
  spawn(obj, [](const QVariant&) {});
  show(obj);
}

QObject* inform(QWindow* parent, Level level, const QString& title, const QString& message,
                const QString& button, std::function<void()> cont) {
  QObject* obj = message_box(parent, level, title, message,
                             {QVariantMap{{"label", button}, {"kind", "custom"}}});
  if (!obj) return nullptr;
  spawn(obj, [cont = std::move(cont)](const QVariant&) {
    if (cont) cont();
  });
  show(obj);
  return obj;
}

void confirm(QWindow* parent, const QString& title, const QString& message,
             const QString& confirm_label, std::function<void(bool)> cont) {
  QObject* obj = message_box(parent, Level::Warning, title, message,
                             {QVariantMap{{"label", confirm_label}, {"kind", "custom"}},
                              QVariantMap{{"label", "Cancel"}, {"kind", "cancel"}}});
  if (!obj) return;
  spawn(obj, [cont = std::move(cont), confirm_label](const QVariant& v) {
    cont(is_confirmed(to_answer(v), confirm_label));
  });
  show(obj);
}

}  // namespace korvel::dialogs

#include "dialogs.moc"
