// The session (the open folders and the active one, kept in the settings once tracking has
// started), the favourites sidebar, the status line with its 15-second notices, saving the
// settings, the quit's wait for the metadata writes, and the appearance. UI thread only; the
// writer's counts are read from its thread-safe state.
#include <QtCore/QEventLoop>
#include <QtGui/QWindow>

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "desktop/app/app.hpp"
#include "desktop/app/app_window.hpp"
#include "desktop/app/status_line.hpp"
#include "desktop/app/tab_titles.hpp"
#include "desktop/bridge/globals.hpp"
#include "desktop/shell/appearance.hpp"
#include "desktop/shell/dialogs.hpp"
#include "engine/util/display_text.hpp"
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

void App::hold_notice(const std::string& text) {
  notice = text;
  notice_timer.stop();
  update_status();
}

void App::save_settings() {
  if (!settings_path) return;
  if (auto r = settings::Settings::save(settings, *settings_path); !r)
    logger()->error("cannot save settings: {}", r.error().text());
}

size_t App::writes_left() const {
  size_t n = xmp ? xmp->outstanding() : 0;
  for (const auto& [run, sidecars] : save_all_reading) n += sidecars.size();
  return n;
}

void App::save_before_quit(std::function<void()> then) {
  meta_leave();
  if (quit_wait_ && !quit_wait_->ended) {
    quit_wait_->then.push_back(std::move(then));
    // The writes stopped moving and the message says so: a further request ends the wait.
    if (quit_wait_->stalled) quit_wait_end();
    return;
  }
  if ((quit_wait_ && quit_wait_->stalled) || writes_left() == 0) {
    then();
    return;
  }
  quit_wait_ = std::make_unique<QuitWait>();
  quit_wait_->then.push_back(std::move(then));
  quit_wait_->progress = (xmp ? xmp->completed() : 0) + save_all_reads->load();
  quit_wait_->moved = std::chrono::steady_clock::now();
  logger()->info("quitting: waiting for {} metadata writes", writes_left());
  QObject::connect(&quit_wait_->tick, &QTimer::timeout, context_.get(), [weak = weak_from_this()] {
    if (auto a = weak.lock()) a->quit_wait_tick();
  });
  quit_wait_->tick.start(100);
  quit_wait_tick();
}

void App::quit_wait_tick() {
  QuitWait& w = *quit_wait_;
  if (w.stalled || w.ended) return;
  const size_t left = writes_left();
  if (left == 0) {
    logger()->info("quitting: every metadata write is done");
    notice.reset();
    update_status();
    return quit_wait_end();
  }
  // Progress is a write done (written or failed) or a file read for "Save to all selected".
  const uint64_t progress = (xmp ? xmp->completed() : 0) + save_all_reads->load();
  const auto now = std::chrono::steady_clock::now();
  if (progress != w.progress) {
    w.progress = progress;
    w.moved = now;
  } else if (now - w.moved >= limits.stall) {
    return quit_wait_stalled();
  }
  quit_notice(fmt::format("Saving metadata… {} left", display_text::thousands(left)));
}

void App::quit_notice(const std::string& text) {
  hold_notice(text);
  // Quit may have been asked in the loupe, which covers the main window: said there too.
  if (loupe) loupe_notice(text);
}

void App::quit_wait_stalled() {
  QuitWait& w = *quit_wait_;
  w.stalled = true;
  w.tick.stop();
  std::vector<fs::path> lost = xmp ? xmp->abandon() : std::vector<fs::path>{};
  for (const auto& [run, sidecars] : save_all_reading)
    lost.insert(lost.end(), sidecars.begin(), sidecars.end());
  save_all_reading.clear();
  // The write in progress is left to end on its own: nothing waits for it again.
  if (xmp) xmp->set_shutdown_limit(std::chrono::milliseconds(0));
  std::vector<std::string> names;
  for (const auto& p : lost) names.push_back(files::path_lossy(p));
  logger()->warn(
      "metadata writes not finished after {} ms without progress (ExifTool stopped answering); "
      "{} changes not saved: {}",
      limits.stall.count(), lost.size(), fmt::join(names, ", "));
  const std::string text =
      fmt::format("{} metadata {} could not be saved: ExifTool stopped answering",
                  display_text::thousands(lost.size()), lost.size() == 1 ? "change" : "changes");
  quit_notice(text);
  w.box = dialogs::inform(nullptr, dialogs::Level::Error, QStringLiteral("Korvel"),
                          QString::fromStdString(text), QStringLiteral("Quit anyway"),
                          [weak = weak_from_this()] {
                            if (auto a = weak.lock()) a->quit_wait_end();
                          });
  if (!w.box) return quit_wait_end();
  logger()->info("shown to the user: {}", text);
}

void App::quit_wait_end() {
  QuitWait& w = *quit_wait_;
  if (w.ended) return;
  w.ended = true;
  w.tick.stop();
  if (auto* box = qobject_cast<QWindow*>(w.box.data())) box->close();
  auto then = std::move(w.then);
  for (auto& f : then) f();
}

bool App::save_pending() {
  QEventLoop loop;
  bool done = false;
  save_before_quit([&] {
    done = true;
    loop.quit();
  });
  if (!done) loop.exec();
  return writes_left() == 0 && !(quit_wait_ && quit_wait_->stalled);
}

void App::apply_appearance() {
  // One engine draws the main window and the loupe window, so one Theme serves both.
  appearance::apply(engine, settings.preferences.appearance);
}

}  // namespace korvel::app
