// Dialogs: folder and file choosers and message boxes whose answer is handled on the UI thread.
//
// Every dialog is shown without blocking the event loop; its answer reaches the continuation as a
// queued event on the UI thread, never inside another UI callback. Folder and file choosers are
// Qt Quick Dialogs (the platform's native panel where Qt has one, Qt's own otherwise), drawn with
// the application palette, which is set from the Theme before each dialog is shown; they open in
// the folder given, else the folder last chosen in a dialog, else the home folder; a save panel's
// accept button reads "Save", and it answers the name in its File name field inside the folder it
// shows, with the filter's first suffix added to a name that has none; when a file of that name
// (suffix included) exists, "{name} already exists. Replace it?" is asked first (Replace answers
// it; Cancel shows the panel again there, with that name). Writing, and the alert when that
// fails, are the caller's. Message boxes are a small Qt Quick window of Korvel's widgets
// (custom button labels, the Theme's colours). Dialogs are created in the QML engine given to
// set_engine(); without one, "cannot show a dialog: {}" is logged and the continuation never runs.
// UI thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>

class QObject;
class QQmlEngine;
class QWindow;

namespace korvel::dialogs {

enum class Level { Info, Warning, Error };

// The answer of a message box: a standard button, or the label of a custom one.
struct Answer {
  enum Kind { Yes, No, Ok, Cancel, Custom } kind = Cancel;
  QString label;  // for Custom
};

using PathCont = std::function<void(std::optional<std::filesystem::path>)>;

void set_engine(QQmlEngine* engine);

// A file-dialog description: title, parent, and the starting folder when it is given and is an
// existing directory (otherwise the platform's default place).
struct FileDialog {
  QWindow* parent = nullptr;
  QString title;
  std::optional<std::filesystem::path> start;
  QString filter_name;
  std::vector<QString> filter_exts;  // without dots
  QString default_name;
};
FileDialog file_dialog(QWindow* parent, const QString& title,
                       const std::optional<std::filesystem::path>& start);

// Hands a shown dialog's answer to `continuation` on the UI thread. `dialog` must emit
// `answered(QVariant)` once; it is deleted after the answer.
void spawn(QObject* dialog, std::function<void(const QVariant&)> continuation);

void pick_folder(QWindow* parent, const QString& title,
                 const std::optional<std::filesystem::path>& start, PathCont cont);
void pick_file(QWindow* parent, const QString& title,
               const std::optional<std::filesystem::path>& start, const QString& filter_name,
               const std::vector<QString>& exts, PathCont cont);
void save_file(QWindow* parent, const QString& title,
               const std::optional<std::filesystem::path>& start, const QString& default_name,
               const QString& filter_name, const std::vector<QString>& exts, PathCont cont);
void alert(QWindow* parent, Level level, const QString& title, const QString& message);
// A message box with the one button `button`; `cont` runs once it is answered, by the button or
// by closing the box. Returns the box (a QWindow, deleted after the answer), or nullptr when it
// cannot be shown; `cont` never runs then.
QObject* inform(QWindow* parent, Level level, const QString& title, const QString& message,
                const QString& button, std::function<void()> cont);
// A warning box with the buttons `confirm_label` and "Cancel"; true only for the confirm button.
void confirm(QWindow* parent, const QString& title, const QString& message,
             const QString& confirm_label, std::function<void(bool)> cont);

// True when the answer confirms: yes, OK, or the custom button labelled `confirm_label`.
bool is_confirmed(const Answer& answer, const QString& confirm_label);

// For tests: the dialog object shown last (nullptr once answered).
QObject* current_dialog();

}  // namespace korvel::dialogs
