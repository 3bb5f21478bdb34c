// The Preferences and About windows of the run with their controllers, made hidden at start-up.
//
// ExifTool's version for the About window is asked once, off the UI thread, as soon as the
// ExifTool pool is ready (the slot is looked at every 500 ms until it is filled or failed), and
// kept for the run. UI thread only, except that one background query.
#pragma once

#include <QtCore/QTimer>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "desktop/prefs/about_dialog.hpp"
#include "desktop/prefs/about_ui.hpp"
#include "desktop/prefs/licences_window.hpp"
#include "desktop/prefs/preferences_dialog.hpp"
#include "desktop/prefs/prefs_ui.hpp"
#include "engine/metadata/exiftool.hpp"

class QQmlEngine;

namespace korvel::prefs {

struct Windows {
  std::unique_ptr<PreferencesDialog> prefs_dialog;
  std::unique_ptr<AboutDialog> about_dialog;
  std::unique_ptr<LicencesWindow> licences_window;
  std::shared_ptr<PrefsUi> prefs;
  std::shared_ptr<about::AboutUi> about;
  QTimer exiftool_poll;
};

// The error is the toolkit's when a view cannot be made.
std::expected<std::unique_ptr<Windows>, std::string> make_windows(
    QQmlEngine& engine, settings::Settings& settings,
    const std::optional<std::filesystem::path>& settings_path, metadata::ExifToolSlot exiftool);

}  // namespace korvel::prefs
