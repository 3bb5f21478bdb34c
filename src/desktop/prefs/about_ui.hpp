// AboutUi: the controller of the About window. It writes the fixed texts and the build line
// once, fills the rows of the external tools with the versions that are running each time the
// window opens, copies the build line to the clipboard (with a "Copied" caption that stays 1.5 s
// after the last copy) and opens web links.
//
// ExifTool's version is never asked on the UI thread: the owner fetches it once in the
// background and hands it over with set_exiftool_version; until then the row shows "–".
// Handlers and the timer hold weak references; a callback after the controller is gone does
// nothing. UI thread only; log target korvel::about.
#pragma once

#include <QtCore/QString>
#include <QtCore/QTimer>
#include <functional>
#include <memory>
#include <string>

namespace korvel::prefs {
class AboutDialog;
}

namespace korvel::about {

// "v{version} · {revision} · {dd-mm-yyyy}", leaving out an empty revision or date.
std::string build_line(std::string_view version, std::string_view revision, std::string_view date);
// The build line of this build (version, revision and date fixed when it was configured).
std::string build_line();
// This build's version number.
std::string version();

// Opens an http(s) address with the desktop's URL handler; anything else is refused with a
// warning. Never waits.
void open_url(const QString& url);

class AboutUi : public std::enable_shared_from_this<AboutUi> {
 public:
  static std::shared_ptr<AboutUi> create(prefs::AboutDialog& dialog);
  explicit AboutUi(prefs::AboutDialog& dialog);

  // Fills the tool rows, hides "Copied" and shows the window (centred over the main window when
  // it opens from hidden).
  void open();
  void copy_build();
  void set_exiftool_version(QString version);
  void set_on_open_metadata_prefs(std::function<void()> fn) { on_metadata_ = std::move(fn); }
  void set_on_open_licences(std::function<void()> fn) { on_licences_ = std::move(fn); }
  // For tests: the caption timer.
  QTimer& copied_timer() { return copied_timer_; }

 private:
  void wire();
  void fill_tools();

  prefs::AboutDialog& dialog_;
  QString exiftool_version_;
  QTimer copied_timer_;
  std::function<void()> on_metadata_;
  std::function<void()> on_licences_;
};

}  // namespace korvel::about
