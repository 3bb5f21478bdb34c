/*
 * Builds the About view from its QML, owns the resulting window, and supplies the toolkit text and
 * the clipboard copy the controller uses.
 */
#include "desktop/prefs/about_dialog.hpp"

#include <QtCore/QtGlobal>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickWindow>

#include "desktop/bridge/view.hpp"

namespace korvel::prefs {

AboutDialog::AboutDialog(QObject* parent) : QObject(parent) {}

AboutDialog::~AboutDialog() {
  delete window_;
}

std::expected<std::unique_ptr<AboutDialog>, std::string> AboutDialog::create(QQmlEngine& engine) {
  auto api = std::make_unique<AboutDialog>();
  auto window = bridge::create_view(
      engine, QUrl(QStringLiteral("qrc:/Korvel/about/AboutWindow.qml")), api.get());
  // The early return destroys `api` while `window_` is still null, which delete accepts.
  if (!window) return std::unexpected(window.error());
  api->window_ = *window;
  return api;
}

QString AboutDialog::toolkit_line() {
  // qVersion() reports the Qt library loaded at run time, which may be newer than the headers
  // compiled against.
  return QStringLiteral("Qt ") + QString::fromLatin1(qVersion());
}

void AboutDialog::copy_to_clipboard(const QString& text) {
  QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

}  // namespace korvel::prefs
