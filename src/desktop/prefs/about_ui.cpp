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
#include "desktop/prefs/prefs_detail.hpp"
#include "desktop/shell/winpos.hpp"
#include "engine/util/log.hpp"

#ifndef KORVEL_VERSION
#define KORVEL_VERSION ""
#endif
#ifndef KORVEL_REVISION
#define KORVEL_REVISION ""
#endif
#ifndef KORVEL_BUILD_DATE
#define KORVEL_BUILD_DATE ""
#endif

namespace korvel::about {

namespace {

auto logger() {
  return log::get("korvel::about");
}

const QString kDash = QStringLiteral("\u2013");

}  // namespace

std::string build_line(std::string_view version, std::string_view revision, std::string_view date) {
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

void open_url(const QString& url) {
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

AboutUi::AboutUi(prefs::AboutDialog& dialog) : dialog_(dialog), exiftool_version_(kDash) {
  copied_timer_.setSingleShot(true);
  copied_timer_.setInterval(1500);
}

std::shared_ptr<AboutUi> AboutUi::create(prefs::AboutDialog& dialog) {
  auto ui = std::make_shared<AboutUi>(dialog);
  dialog.set_version(QString::fromStdString(version()));
  dialog.set_build_line(QString::fromStdString(build_line()));
  ui->wire();
  return ui;
}

void AboutUi::wire() {
  std::weak_ptr<AboutUi> weak = weak_from_this();
  QObject::connect(&copied_timer_, &QTimer::timeout, &dialog_, [weak] {
    if (auto self = weak.lock()) self->dialog_.set_copied(false);
  });
  dialog_.on_open_url([](const QString& url) { open_url(url); });
  dialog_.on_copy_build([weak] {
    if (auto self = weak.lock()) self->copy_build();
  });
  dialog_.on_open_licences([weak] {
    if (auto self = weak.lock(); self && self->on_licences_) self->on_licences_();
  });
  dialog_.on_open_metadata_prefs([weak] {
    if (auto self = weak.lock(); self && self->on_metadata_) self->on_metadata_();
  });
  dialog_.on_dismiss([weak] {
    if (auto self = weak.lock(); self && self->dialog_.window()) self->dialog_.window()->hide();
  });
}

void AboutUi::set_exiftool_version(QString version) {
  exiftool_version_ = version.trimmed().isEmpty() ? kDash : version.trimmed();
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
  dialog_.set_tool_rows({exiftool, ffmpeg, braw});
}

void AboutUi::open() {
  fill_tools();
  copied_timer_.stop();
  dialog_.set_copied(false);
  QQuickWindow* w = dialog_.window();
  if (!w) return;
  if (!prefs::detail::present(*w)) {
    logger()->error("cannot show the About dialog: {}", "the window stayed hidden");
  }
}

void AboutUi::copy_build() {
  prefs::AboutDialog::copy_to_clipboard(
      QString::fromStdString(fmt::format("Korvel {} (build {})", version(), build_line())));
  dialog_.set_copied(true);
  copied_timer_.start();
}

}  // namespace korvel::about
