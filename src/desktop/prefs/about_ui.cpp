/*
 * Drives the About and licences windows: it writes their texts through the two interface objects
 * and answers their callbacks. create() builds the controller, fills the fixed texts and then
 * wires the handlers, which reach the controller through weak references. Opening the licences
 * window rebuilds `entries_`, and the list, the detail pane and the saved text file are all made
 * from that one vector. `show_all_chips_` carries the expanded state of the chips from one
 * select() to the next.
 */
#include "desktop/prefs/about_ui.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtQuick/QQuickWindow>
#include <vector>

#include "desktop/bridge/records_prefs.hpp"
#include "desktop/prefs/about_dialog.hpp"
#include "desktop/prefs/ffmpeg_facts.hpp"
#include "desktop/prefs/licences_window.hpp"
#include "desktop/prefs/notice_catalog.hpp"
#include "desktop/prefs/prefs_detail.hpp"
#include "desktop/shell/dialogs.hpp"
#include "desktop/shell/winpos.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"

#ifndef KORVEL_VERSION
// These fallbacks let the file compile when the build defines no value. An empty revision or date
// then drops out of the build line.
#define KORVEL_VERSION ""
#endif
#ifndef KORVEL_REVISION
#define KORVEL_REVISION ""
#endif
#ifndef KORVEL_BUILD_DATE
#define KORVEL_BUILD_DATE ""
#endif
#ifndef KORVEL_SUPPORT_URL
#define KORVEL_SUPPORT_URL ""
#endif

namespace korvel::about {

namespace {

auto logger() {
  return log::get("korvel::about");
}

// Stands in for a tool version that is not known.
const QString kDash = QStringLiteral("\u2013");

QString q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

AppFacts app_facts() {
  return AppFacts{
      .version = version(),
      .build_line = build_line(),
      .holders = "The Korvel developers",
      .copyright_line = "\u00A9 2026 The Korvel developers. All rights reserved.",
      .disclaimer =
          "This app is provided as is, without warranty of any kind. The authors accept no "
          "claims for damage to files, data, discs or devices caused by its use. Back up your "
          "photos, footage and sound before you ingest, delete or write metadata.",
  };
}

std::string build_line(std::string_view version, std::string_view revision, std::string_view date) {
  // The version goes in unconditionally, so the list is never empty and the line never starts with
  // a separator. With "2.1.1", "a1b2c3" and an empty date the result is "v2.1.1 · a1b2c3".
  std::vector<std::string> parts{fmt::format("v{}", version)};
  if (!revision.empty()) parts.emplace_back(revision);
  if (!date.empty()) parts.emplace_back(date);
  return fmt::format("{}", fmt::join(parts, " \u00B7 "));
}

std::string build_line() {
  return build_line(KORVEL_VERSION, KORVEL_REVISION, KORVEL_BUILD_DATE);
}

std::string version() {
  return KORVEL_VERSION;
}

std::string support_url() {
  return KORVEL_SUPPORT_URL;
}

void open_url(const QString& url) {
  // Strict mode makes a malformed address invalid instead of having Qt repair it.
  const QUrl u(url, QUrl::StrictMode);
  const QString scheme = u.scheme().toLower();
  if (!u.isValid() || (scheme != u"http" && scheme != u"https")) {
    logger()->warn("cannot open {}: only http and https addresses are opened", url.toStdString());
    return;
  }
  if (!QDesktopServices::openUrl(u)) {
    logger()->warn("cannot open {}: the desktop has no handler for it", url.toStdString());
  }
}

// Handlers are not installed here: weak_from_this() yields an empty pointer until a shared_ptr
// owns the object, so create() calls wire() afterwards.
AboutUi::AboutUi(prefs::AboutDialog& dialog, prefs::LicencesWindow* licences)
    : dialog_(dialog), licences_(licences), exiftool_version_(kDash) {
  copied_timer_.setSingleShot(true);
  copied_timer_.setInterval(1500);
  // A plain `this` is enough because the function is a member and is called only from the
  // controller's own methods. Without a licences window the alert gets no parent.
  alert_ = [this](const QString& title, const QString& message) {
    dialogs::alert(licences_ ? licences_->window() : nullptr, dialogs::Level::Error, title,
                   message);
  };
}

std::shared_ptr<AboutUi> AboutUi::create(prefs::AboutDialog& dialog,
                                         prefs::LicencesWindow* licences) {
  // The controller has to be owned by a shared_ptr before wire() runs; a handler built from an
  // empty weak pointer would never do anything.
  auto ui = std::make_shared<AboutUi>(dialog, licences);
  const AppFacts facts = app_facts();
  dialog.set_version(q(facts.version));
  dialog.set_build_line(q(facts.build_line));
  dialog.set_copyright_holders(q(facts.holders));
  dialog.set_copyright_line(q(facts.copyright_line));
  dialog.set_disclaimer(q(facts.disclaimer));
  dialog.set_support_url(q(support_url()));
  ui->wire();
  return ui;
}

void AboutUi::wire() {
  // The handlers are stored in the dialogs, which outlive the controller. A shared pointer in them
  // would keep the controller alive as long as the dialogs; a weak one lets it go, and lock() then
  // fails.
  std::weak_ptr<AboutUi> weak = weak_from_this();
  QObject::connect(&copied_timer_, &QTimer::timeout, &dialog_, [weak] {
    if (auto self = weak.lock()) self->dialog_.set_copied(false);
  });
  dialog_.on_open_url([](const QString& url) { open_url(url); });
  dialog_.on_copy_build([weak] {
    if (auto self = weak.lock()) self->copy_build();
  });
  dialog_.on_open_licences([weak] {
    if (auto self = weak.lock()) self->open_licences();
  });
  dialog_.on_open_metadata_prefs([weak] {
    // `on_metadata_` is looked up when the link is clicked, so the owner may set it after
    // create(); until then the click does nothing.
    if (auto self = weak.lock(); self && self->on_metadata_) self->on_metadata_();
  });
  dialog_.on_dismiss([weak] {
    if (auto self = weak.lock(); self && self->dialog_.window()) self->dialog_.window()->hide();
  });
  // Everything above concerns the About window alone and is wired even when there is no licences
  // window.
  if (!licences_) return;
  // The argument is the field's text; the list follows search_text, which the field wrote.
  licences_->on_search_edited([weak](const QString&) {
    if (auto self = weak.lock()) self->refresh_items();
  });
  licences_->on_select([weak](const QString& id) {
    if (auto self = weak.lock()) self->select(id);
  });
  licences_->on_show_all_chips([weak] {
    if (auto self = weak.lock()) self->show_all_chips();
  });
  licences_->on_open_url([](const QString& url) { open_url(url); });
  licences_->on_save_notices([weak] {
    if (auto self = weak.lock()) self->save_notices();
  });
  licences_->on_dismiss([weak] {
    if (auto self = weak.lock(); self && self->licences_->window()) {
      self->licences_->window()->hide();
    }
  });
}

void AboutUi::set_exiftool_version(QString version) {
  // A blank answer counts as unknown: "  " gives the dash, while "12.76\n" gives "12.76".
  exiftool_version_ = version.trimmed().isEmpty() ? kDash : version.trimmed();
  // Refilling at once updates an About window that is already open. The licences entries take the
  // new version only when open_licences() next rebuilds them.
  fill_tools();
}

void AboutUi::fill_tools() {
  bridge::ToolRow exiftool;
  exiftool.name = QStringLiteral("exiftool");
  exiftool.version = exiftool_version_;
  exiftool.licence = QStringLiteral("Artistic License or GPL");
  exiftool.has_link = true;
  bridge::ToolRow ffmpeg;
  ffmpeg.name = QStringLiteral("FFmpeg");
  ffmpeg.version = QString::fromStdString(ffmpeg_version());
  ffmpeg.licence = QString::fromStdString(ffmpeg_licence());
  // The RAW SDK is not part of this build: no version is claimed for it.
  bridge::ToolRow braw;
  braw.name = QStringLiteral("Blackmagic RAW SDK");
  braw.version = kDash;
  braw.licence = QStringLiteral("Blackmagic Design licence");
  // The whole list is replaced, so calling this repeatedly adds no duplicate rows.
  dialog_.set_tool_rows({exiftool, ffmpeg, braw});
}

void AboutUi::open() {
  fill_tools();
  // The timer of an earlier copy is stopped first, so that it cannot fire later and cut short the
  // caption of a new copy.
  copied_timer_.stop();
  dialog_.set_copied(false);
  QQuickWindow* w = dialog_.window();
  if (!w) return;
  // Read before present(), after which the window would count as visible either way. A window that
  // was already open keeps the place the user gave it.
  const bool opening = !w->isVisible();
  if (!winpos::present(*w)) {
    logger()->error("cannot show the About dialog: {}", "the window stayed hidden");
  } else if (opening) {
    centre_after_layout(*w);
  }
}

void AboutUi::centre_after_layout(QQuickWindow& w) {
  // The window is as tall as its content, and its positioners lay the content out only once the
  // window is shown: it grows after winpos::present() centred it, at its first frame (on X11 the
  // new height is read before its change is signalled). It is centred again now, on each change of
  // height and after each frame until a frame has been drawn at the content's height (its fixed
  // minimum); then the user's placement is left alone. Hiding it first ends this too. UI thread;
  // frameSwapped may come from the render thread, so it is queued to the window's.
  stop_centring();
  QQuickWindow* win = &w;
  winpos::center(win);
  centring_.push_back(
      QObject::connect(win, &QWindow::heightChanged, win, [win] { winpos::center(win); }));
  centring_.push_back(QObject::connect(
      win, &QQuickWindow::frameSwapped, win,
      [this, win] {
        winpos::center(win);
        // Only a frame drawn at the minimum height ends the centring; earlier frames may still
        // have the height from before the layout.
        if (win->height() == win->minimumHeight()) stop_centring();
      },
      Qt::QueuedConnection));
  centring_.push_back(QObject::connect(win, &QWindow::visibleChanged, win, [this](bool shown) {
    if (!shown) stop_centring();
  }));
}

// The destructor calls this as well, because two of the handlers hold a plain `this` and not a
// weak reference. Clearing the list makes a second call do nothing.
void AboutUi::stop_centring() {
  for (const auto& c : centring_) QObject::disconnect(c);
  centring_.clear();
}

void AboutUi::copy_build() {
  prefs::AboutDialog::copy_to_clipboard(
      QString::fromStdString(fmt::format("Korvel {} (build {})", version(), build_line())));
  dialog_.set_copied(true);
  // start() on a running timer begins the interval again, so a second copy after 1 s keeps the
  // caption until 2.5 s after the first.
  copied_timer_.start();
}

void AboutUi::build_entries() {
  const auto& c = catalog();
  if (!c) {
    logger()->error("cannot read the notices: {}", c.error());
    // Entries from an earlier opening are dropped, so the list comes out empty when the catalogue
    // cannot be read.
    entries_.clear();
    return;
  }
  // The namespace is spelled out because the member function entries() hides the free function of
  // that name inside this class.
  entries_ = about::entries(app_facts(), exiftool_version_.toStdString(), ffmpeg_version(),
                            ffmpeg_licence(), *c);
}

void AboutUi::open_licences() {
  if (!licences_) return;
  // The order matters: refresh_items() reads both `entries_` and the search text, and select()
  // looks its id up in `entries_`.
  build_entries();
  licences_->set_search_text(QString());
  refresh_items();
  select(QStringLiteral("app"));
  QQuickWindow* w = licences_->window();
  if (!w) return;
  if (!winpos::present(*w)) {
    logger()->error("cannot show the Licences window: {}", "the window stayed hidden");
  }
}

void AboutUi::refresh_items() {
  if (!licences_) return;
  const auto& c = catalog();
  // An empty catalogue stands in when reading failed. Both arms of the conditional are const
  // lvalues of one type, so the real catalogue is passed on without a copy.
  static const NoticeCatalog kEmpty;
  licences_->set_items(items(entries_, c ? *c : kEmpty, licences_->search_text().toStdString()));
}

void AboutUi::select(const QString& id) {
  if (!licences_) return;
  const std::string key = id.toStdString();
  auto it = std::ranges::find(entries_, key, &Entry::id);
  // An id that is not among the entries leaves the selection and the detail pane as they are.
  if (it == entries_.end()) return;
  // Compared before `selected_id` is written, or the two would always be equal. Another entry
  // starts collapsed, while selecting the same one again keeps its chips expanded, which
  // show_all_chips() relies on.
  if (licences_->selected_id() != id) show_all_chips_ = false;
  licences_->set_selected_id(id);
  licences_->set_detail_kind(static_cast<int>(it->kind));
  licences_->set_detail_name(q(it->title));
  licences_->set_detail_description(q(it->description));
  const size_t n = it->libraries.size();
  // At most 8 chips are shown until the user asks for all. With 20 libraries that is 8 shown and
  // 12 hidden, then 20 and 0 once expanded; with 5 it is 5 and 0 both times.
  const size_t shown = show_all_chips_ || n < 8 ? n : 8;
  QStringList chips;
  for (size_t i = 0; i < shown; ++i) chips.push_back(q(it->libraries[i]));
  licences_->set_chips(chips);
  licences_->set_hidden_chip_count(static_cast<int>(n - shown));
  // With 8 libraries or fewer the first row already holds every chip, so the expanded view is not
  // used even when the flag is set.
  licences_->set_all_chips_shown(show_all_chips_ && n > 8);
  licences_->set_licence_text(q(reflow::reflow(it->text)));
  licences_->set_detail_note(q(it->note));
}

void AboutUi::show_all_chips() {
  if (!licences_) return;
  show_all_chips_ = true;
  // Selecting the current entry again rewrites the pane with the flag now set.
  select(licences_->selected_id());
}

void AboutUi::save_notices() {
  if (!licences_) return;
  std::weak_ptr<AboutUi> weak = weak_from_this();
  dialogs::save_file(licences_->window(), QStringLiteral("Save notices"), std::nullopt,
                     QStringLiteral("Korvel third-party notices.txt"), QStringLiteral("Text"),
                     {QStringLiteral("txt")}, [weak](std::optional<std::filesystem::path> path) {
                       // The path is empty when the dialog yields no file, and the controller may
                       // be gone by the time the dialog answers; nothing is written in either
                       // case.
                       auto self = weak.lock();
                       if (self && path) self->save_notices_to(*path);
                     });
}

void AboutUi::save_notices_to(const std::filesystem::path& path) {
  const auto& c = catalog();
  if (!c) {
    alert_(QStringLiteral("Notices not saved"), q(c.error()));
    return;
  }
  // `entries_` is the full set, not the filtered list, so a search in progress does not shorten
  // the saved file.
  auto written = files::replace_atomically(path, notices_text(entries_, *c));
  if (!written) {
    // The lossy form serves only the messages; the file itself is written under the unchanged
    // path.
    const std::string where = files::path_lossy(path);
    logger()->error("cannot write {}: {}", where, written.error().text());
    alert_(QStringLiteral("Notices not saved"),
           q(fmt::format("Cannot write {}: {}", where, written.error().text())));
    return;
  }
  logger()->info("notices saved to {}", files::path_lossy(path));
}

}  // namespace korvel::about
