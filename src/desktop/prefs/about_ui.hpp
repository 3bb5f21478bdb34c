// AboutUi: the controller of the About window and of the licences window. It writes the fixed
// texts and the build line once, fills the rows of the external tools with the versions that are
// running each time the window opens, copies the build line to the clipboard (with a "Copied"
// caption that stays 1.5 s after the last copy) and opens web links. The licences window is
// filled from the notice catalogue each time it opens: the searched list, the detail pane of the
// chosen entry, and "Save notices as text…", which writes every notice atomically; a file that
// cannot be written is logged and shown once as "Cannot write {path}: {error}".
//
// ExifTool's version is never asked on the UI thread: the owner fetches it once in the
// background and hands it over with set_exiftool_version; until then the row shows "–".
// Handlers and the timer hold weak references; a callback after the controller is gone does
// nothing. UI thread only; log target korvel::about.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/prefs/notices.hpp"

class QQuickWindow;

namespace korvel::prefs {
class AboutDialog;
class LicencesWindow;
}  // namespace korvel::prefs

namespace korvel::about {

// "v{version} · {revision} · {dd-mm-yyyy}", leaving out an empty revision or date.
std::string build_line(std::string_view version, std::string_view revision, std::string_view date);
// The build line of this build (version, revision and date fixed when it was configured).
std::string build_line();
// This build's version number.
std::string version();
// The address of the support line, fixed when the build is configured (the CMake cache value
// KORVEL_SUPPORT_URL); empty when none was given, and the About window then leaves the line out.
std::string support_url();

// Opens an http(s) address with the desktop's URL handler; anything else is refused with a
// warning. Never waits.
void open_url(const QString& url);

// The fixed texts of the About window and of the application's notice.
AppFacts app_facts();

class AboutUi : public std::enable_shared_from_this<AboutUi> {
 public:
  // Shows an error alert over the licences window; replaced by tests.
  using Alert = std::function<void(const QString& title, const QString& message)>;

  // `licences` may be absent (then "Licences…" does nothing); both windows must outlive this.
  static std::shared_ptr<AboutUi> create(prefs::AboutDialog& dialog,
                                         prefs::LicencesWindow* licences = nullptr);
  AboutUi(prefs::AboutDialog& dialog, prefs::LicencesWindow* licences);
  ~AboutUi() { stop_centring(); }
  AboutUi(const AboutUi&) = delete;
  AboutUi& operator=(const AboutUi&) = delete;

  // Fills the tool rows, hides "Copied" and shows the window (centred over the main window when
  // it opens from hidden, and again as it grows to its content's height after its first layout).
  void open();
  void copy_build();
  void set_exiftool_version(QString version);
  void set_on_open_metadata_prefs(std::function<void()> fn) { on_metadata_ = std::move(fn); }
  void set_alert(Alert fn) { alert_ = std::move(fn); }
  // For tests: the caption timer.
  QTimer& copied_timer() { return copied_timer_; }

  // The licences window: rebuilt entries, an empty search, the application's entry, shown.
  void open_licences();
  void refresh_items();
  void select(const QString& id);
  void show_all_chips();
  // The save panel, then save_notices_to.
  void save_notices();
  void save_notices_to(const std::filesystem::path& path);
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  void wire();
  void fill_tools();
  void build_entries();
  void centre_after_layout(QQuickWindow& w);
  void stop_centring();

  prefs::AboutDialog& dialog_;
  prefs::LicencesWindow* licences_;
  std::vector<Entry> entries_;
  bool show_all_chips_ = false;
  Alert alert_;
  QString exiftool_version_;
  QTimer copied_timer_;
  std::function<void()> on_metadata_;
  // While the About window opened from hidden has not yet been drawn at its content's height.
  std::vector<QMetaObject::Connection> centring_;
};

}  // namespace korvel::about
