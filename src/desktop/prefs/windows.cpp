#include "desktop/prefs/windows.hpp"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <thread>

#include "desktop/bridge/globals.hpp"

namespace korvel::prefs {

std::expected<std::unique_ptr<Windows>, std::string> make_windows(
    QQmlEngine& engine, settings::Settings& settings,
    const std::optional<std::filesystem::path>& settings_path, metadata::ExifToolSlot exiftool) {
  auto w = std::make_unique<Windows>();
  auto prefs_dialog = PreferencesDialog::create(engine);
  if (!prefs_dialog) return std::unexpected(prefs_dialog.error());
  w->prefs_dialog = std::move(*prefs_dialog);
  auto about_dialog = AboutDialog::create(engine);
  if (!about_dialog) return std::unexpected(about_dialog.error());
  w->about_dialog = std::move(*about_dialog);
  auto licences_window = LicencesWindow::create(engine);
  if (!licences_window) return std::unexpected(licences_window.error());
  w->licences_window = std::move(*licences_window);

  w->prefs = PrefsUi::create(settings_path, *w->prefs_dialog, settings,
                             bridge::global<bridge::TemplateLogic>(engine, "TemplateLogic"));
  w->prefs->set_exiftool(exiftool);
  w->about = about::AboutUi::create(*w->about_dialog, w->licences_window.get());
  w->about->set_on_open_metadata_prefs([weak = std::weak_ptr<PrefsUi>(w->prefs)] {
    if (auto p = weak.lock()) p->open(4);
  });

  std::weak_ptr<about::AboutUi> about = w->about;
  QTimer& poll = w->exiftool_poll;
  QObject::connect(&poll, &QTimer::timeout, &poll, [&poll, exiftool, about] {
    if (exiftool.failed()) {
      poll.stop();
      return;
    }
    auto pool = exiftool.get();
    if (!pool) return;
    poll.stop();
    // Detached: it holds its own reference to the pool and the window only weakly, and its one
    // command ends within the pool's deadline.
    std::thread([pool, about] {
      auto v = pool->version();
      if (!v) return;
      QMetaObject::invokeMethod(
          qApp,
          [about, text = QString::fromStdString(*v)] {
            if (auto a = about.lock()) a->set_exiftool_version(text);
          },
          Qt::QueuedConnection);
    }).detach();
  });
  poll.start(500);
  return w;
}

}  // namespace korvel::prefs
