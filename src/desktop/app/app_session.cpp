// The session (the open folders and the active one, kept in the settings once tracking has
// started), the favourites sidebar, the status line with its 15-second notices, saving the
// settings, the bounded wait for pending metadata writes, and the appearance. UI thread only.
#include <algorithm>

#include <fmt/format.h>

#include "desktop/app/app.hpp"
#include "desktop/app/app_window.hpp"
#include "desktop/app/status_line.hpp"
#include "desktop/app/tab_titles.hpp"
#include "desktop/bridge/globals.hpp"
#include "desktop/shell/appearance.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"

namespace korvel::app {

namespace fs = std::filesystem;

namespace {

auto logger() {
  return log::get("korvel::app");
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace

bool App::remember_session() {
  settings::Session now;
  // A folder the settings file cannot hold (a name that is not valid UTF-8) stays out of the
  // session, so it never makes the settings unsavable.
  for (const auto& p : projects)
    if (settings::check_storable_path(p.path)) now.folders.push_back(p.path);
  if (const Project* a = active_project(); a && settings::check_storable_path(a->path))
    now.active = a->path;
  const bool changed = !(now == settings.session);
  settings.session = std::move(now);
  return changed;
}

void App::track_session() {
  session_tracking = true;
  if (remember_session()) save_settings();
}

void App::restore_session() {
  const settings::Session session = settings.session;
  std::vector<std::string> missing;
  for (const auto& folder : session.folders) {
    if (is_folder(folder)) {
      open_project(folder, true);
    } else {
      missing.push_back(files::path_lossy(folder));
    }
  }
  if (session.active) {
    for (const auto& p : projects) {
      if (settings::same_path(p.path, *session.active)) {
        set_active(p.id);
        break;
      }
    }
  }
  if (!missing.empty()) {
    const std::string list = fmt::format("{}", fmt::join(missing, ", "));
    logger()->warn("not restored (folder not found): {}", list);
    show_notice(fmt::format("Not restored, folder not found: {}", list));
  }
}

void App::refresh_favorites() {
  favorites_view = status_line::sorted_favorites(settings.favorites, window.favorites_sort() == 1);
  // Favourites of one name are told apart by a parent folder, as the tabs are.
  const auto titles = tab_titles::titles(favorites_view);
  QList<bridge::FavoriteInfo> rows;
  for (size_t i = 0; i < favorites_view.size(); ++i) {
    const auto& f = favorites_view[i];
    bridge::FavoriteInfo row;
    row.name = QString::fromStdString(titles[i]);
    row.path = QString::fromStdString(files::path_lossy(f));
    rows.append(row);
  }
  window.set_favorites(std::move(rows));
}

void App::open_favorite(int index) {
  if (index < 0 || static_cast<size_t>(index) >= favorites_view.size()) return;
  const fs::path path = favorites_view[static_cast<size_t>(index)];
  if (is_folder(path)) {
    open_project(path, false);
  } else {
    window.set_status_text(
        QString::fromStdString(fmt::format("{} is not available.", files::path_lossy(path))));
  }
}

void App::remove_favorite(int index) {
  if (index < 0 || static_cast<size_t>(index) >= favorites_view.size()) return;
  const fs::path path = favorites_view[static_cast<size_t>(index)];
  std::erase_if(settings.favorites,
                [&](const fs::path& f) { return settings::same_path(f, path); });
  save_settings();
  refresh_favorites();
}

void App::add_favorite() {
  const Project* p = active_project();
  if (!p) return;
  for (const auto& f : settings.favorites)
    if (settings::same_path(f, p->path)) return;
  if (auto r = settings.add_favorite(p->path); !r) {
    show_notice(r.error().text());
    return;
  }
  save_settings();
  refresh_favorites();
}

void App::favorites_sort_changed() {
  refresh_favorites();
}

void App::update_status() {
  const auto s = status_line::of(active_project(), notice);
  sheet.set_selected_count(s.selected);
  sheet.set_current_is_photo(s.current_is_photo);
  window.set_status_text(QString::fromStdString(s.text));
}

void App::show_notice(const std::string& text) {
  notice = text;
  update_status();
  notice_timer.start(15000);
}

void App::save_settings() {
  if (!settings_path) return;
  if (auto r = settings::Settings::save(settings, *settings_path); !r)
    logger()->error("cannot save settings: {}", r.error().text());
}

bool App::save_pending() {
  meta_leave();
  const auto now = std::chrono::steady_clock::now();
  if (!flush_deadline_) flush_deadline_ = now + limits.flush;
  const auto left =
      std::max(std::chrono::milliseconds(0),
               std::chrono::duration_cast<std::chrono::milliseconds>(*flush_deadline_ - now));
  if (xmp->flush_for(left)) return true;
  logger()->warn("metadata writes not finished after {} ms; {} jobs still queued",
                 limits.flush.count(), xmp->pending());
  return false;
}

void App::apply_appearance() {
  // One engine draws the main window and the loupe window, so one Theme serves both.
  appearance::apply(engine, settings.preferences.appearance);
}

}  // namespace korvel::app
