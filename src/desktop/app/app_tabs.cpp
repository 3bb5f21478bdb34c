// Folder tabs: opening a folder as a tab and scanning it in the background, the tab list with its
// titles, activating, closing and revealing tabs, and taking over the contact sheet's view
// settings. A scan hands over the folder's listing before it reads the metadata, then its result;
// both find their tab again by id, and are dropped for a closed tab. UI thread only, except the
// scan itself.
#include <QtQuick/QQuickWindow>

#include <algorithm>

#include <fmt/format.h>

#include "desktop/app/app.hpp"
#include "desktop/app/app_window.hpp"
#include "desktop/app/tab_titles.hpp"
#include "desktop/bridge/globals.hpp"
#include "desktop/shell/bg.hpp"
#include "desktop/shell/dialogs.hpp"
#include "desktop/shell/give_back.hpp"
#include "desktop/shell/reveal.hpp"
#include "engine/project/jobs.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"

namespace korvel::app {

namespace fs = std::filesystem;

Project* App::active_project() {
  return active ? project_by_id(*active) : nullptr;
}

const Project* App::active_project() const {
  return const_cast<App*>(this)->active_project();
}

Project* App::project_by_id(uint32_t id) {
  auto it =
      std::find_if(projects.begin(), projects.end(), [&](const Project& p) { return p.id == id; });
  return it == projects.end() ? nullptr : &*it;
}

void App::open_project(const fs::path& folder, bool in_background) {
  for (size_t i = 0; i < projects.size(); ++i) {
    const Project& p = projects[i];
    if (!settings::same_path(p.path, folder)) continue;
    // A tab whose folder is not the one it opened (its drive was pulled, and is back now) is
    // opened afresh: its items, stamps and pictures were the old folder's.
    if (!p.loading && folder_refusal(p)) {
      log::get("korvel::app")
          ->info("folder {} of tab {} is another folder now; opened again",
                 files::path_lossy(folder), p.id);
      close_tab(static_cast<int>(i));
      break;
    }
    if (!in_background) set_active(p.id);
    return;
  }
  Project p;
  p.path = folder;
  p.id = next_tab_id++;
  p.color = least_used_color(projects);
  const uint32_t id = p.id;
  log::get("korvel::app")->info("folder {} opened as tab {}", files::path_lossy(folder), id);
  projects.push_back(std::move(p));
  refresh_tabs();
  if (!in_background || !active) set_active(id);
  // The folder's stamp is taken before it is listed, the primary files' after: a write later
  // goes only to the folder and the files the tab shows.
  bg::run(
      [folder, slot = exiftool, cache = std::shared_ptr<const media::SortCache>(sort_cache),
       weak = weak_from_this(), id] {
        ScanStamps stamps;
        if (auto st = stamp_of(folder)) stamps.folder = *st;
        // A copy of the listing goes ahead to the UI thread; it arrives before the result, which
        // is posted after it to the same event loop.
        auto listed = [weak, id](const std::vector<project::Bundle>& listing) {
          bg::detail::post_to_ui(
              [weak, id, copy = std::make_shared<std::vector<project::Bundle>>(listing)] {
                if (auto a = weak.lock()) a->listing_arrived(id, std::move(*copy));
              });
        };
        // The header capture times follow the listing the same way, before the result.
        auto header_times = [weak, id](std::vector<std::optional<ingest::clock::LocalTime>> times) {
          bg::detail::post_to_ui(
              [weak, id,
               copy = std::make_shared<std::vector<std::optional<ingest::clock::LocalTime>>>(
                   std::move(times))] {
                if (auto a = weak.lock()) a->header_times_arrived(id, std::move(*copy));
              });
        };
        // The program's end stops the wait for ExifTool and the header reads; the result would
        // be dropped anyway.
        ScanResult bundles = project::scan_folder(folder, slot, cache, {}, &bg::stop_requested,
                                                  listed, header_times);
        if (bundles)
          for (const auto& b : *bundles)
            if (auto st = stamp_of(b.files.front())) stamps.files.emplace(b.files.front(), *st);
        return std::pair{std::move(bundles), std::move(stamps)};
      },
      [weak = weak_from_this(), id](Result<std::pair<ScanResult, ScanStamps>> result) {
        auto a = weak.lock();
        if (!a) return;
        if (!result) return a->scan_finished(id, std::unexpected(std::move(result.error())));
        a->scan_finished(id, std::move(result->first), std::move(result->second));
      });
}

void App::listing_arrived(uint32_t id, std::vector<project::Bundle> listing) {
  Project* p = project_by_id(id);
  if (!p || !p->loading) return;
  p->bundles = std::move(listing);
  p->recompute_order();
  if (active == id) rebuild_rows();
  log::get("korvel::app")
      ->debug("tab {}: {} items listed, {} in view order before their metadata", id,
              p->bundles.size(), p->order.size());
}

void App::header_times_arrived(uint32_t id,
                               std::vector<std::optional<ingest::clock::LocalTime>> times) {
  Project* p = project_by_id(id);
  if (!p || !p->loading || times.size() != p->bundles.size()) return;
  p->header_times = std::move(times);
  const std::vector<size_t> before = p->order;
  p->recompute_order();
  if (active == id) {
    // An order shown already (by name or size) is the same; the status line may say less now.
    if (p->order != before)
      rebuild_rows();
    else
      update_status();
  }
  log::get("korvel::app")
      ->debug("tab {}: {} header capture times, {} items in view order before their metadata", id,
              std::count_if(p->header_times.begin(), p->header_times.end(),
                            [](const auto& t) { return t.has_value(); }),
              p->order.size());
}

void App::scan_finished(uint32_t id, Result<ScanResult> result, ScanStamps stamps) {
  Project* p = project_by_id(id);
  if (!p) return;
  p->loading = false;
  // The order now comes from the read's capture times alone.
  p->header_times = {};
  p->stamps = std::move(stamps);
  // A worker that died delivers its error here like a folder that could not be read, so the tab
  // never stays "Loading…".
  std::optional<std::string> error;
  if (!result) {
    error = result.error().text();
  } else if (!*result) {
    error = result->error();
  }
  if (error) {
    // Nothing of a listing shown meanwhile stays: the tab is empty, as a failed scan leaves it.
    p->bundles.clear();
    p->current.reset();
    p->anchor.reset();
    forget_images(id);
  } else {
    std::vector<project::Bundle> full = std::move(**result);
    if (full.size() == p->bundles.size()) {
      // The listing shown meanwhile is these bundles in this order: the marks made on it stay
      // (and the current item and the range's start with them). A picture made before the read
      // from what the read has changed (the orientation, the embedded preview, the colour hint)
      // is made again, and shown until then.
      for (size_t i = 0; i < full.size(); ++i) {
        full[i].selected = p->bundles[i].selected;
        const sheet::ThumbJob before = thumb_inputs(p->bundles[i]);
        const sheet::ThumbJob after = thumb_inputs(full[i]);
        if (thumb_images.contains({id, i}) &&
            (before.preview_source != after.preview_source ||
             before.colour_space != after.colour_space || before.orientation != after.orientation))
          thumb_redo.insert({id, i});
      }
    } else {
      p->current.reset();
      p->anchor.reset();
      forget_images(id);
    }
    p->bundles = std::move(full);
  }
  p->recompute_order();
  const bool is_active = active == id;
  if (error) {
    const std::string path = files::path_lossy(p->path);
    log::get("korvel::app")->error("cannot open {}: {}", path, *error);
    show_notice(fmt::format("Cannot open {}: {}", path, *error));
  }
  if (is_active) rebuild_rows();
}

void App::open_folders(const std::vector<fs::path>& folders, bool in_background) {
  for (size_t i = 0; i < folders.size(); ++i)
    open_project(folders[i], i == 0 ? in_background : true);
}

void App::refresh_tabs() {
  std::vector<fs::path> paths;
  for (const auto& p : projects) paths.push_back(p.path);
  const auto titles = tab_titles::titles(paths);
  QList<bridge::TabInfo> rows;
  int active_index = -1;
  for (size_t i = 0; i < projects.size(); ++i) {
    bridge::TabInfo t;
    t.path = QString::fromStdString(files::path_lossy(projects[i].path));
    t.title = QString::fromStdString(titles[i]);
    t.id = static_cast<int>(projects[i].id);
    t.color = projects[i].color + 1;
    rows.append(t);
    if (active && projects[i].id == *active) active_index = static_cast<int>(i);
  }
  window.set_tabs(std::move(rows));
  window.set_active_tab(active_index);
  if (session_tracking && remember_session()) save_settings();
}

void App::set_active(std::optional<uint32_t> id) {
  stop_playback();
  if (loupe && (!id || loupe->tab != *id)) close_loupe(true);
  active = id;
  if (!id) {
    refresh_tabs();
    rebuild_rows();
    return;
  }
  if (const Project* p = project_by_id(*id)) {
    sheet.set_sort_key(static_cast<int>(p->sort_key));
    sheet.set_reverse(p->reverse);
    sheet.set_selection_filter(static_cast<int>(p->show));
    sheet.set_selection_filter_all(p->show == ShowFilter::All);
    sheet.set_selection_filter_selected(p->show == ShowFilter::Selected);
    sheet.set_selection_filter_unselected(p->show == ShowFilter::Unselected);
    sheet.set_rating_filter_on(p->rating_filter.has_value());
    sheet.set_label_filter_on(p->label_filter.has_value());
    int type = 0;
    if (p->media_filter) type = static_cast<int>(*p->media_filter) + 1;
    sheet.set_type_filter(type);
    sync_masks();
  }
  refresh_tabs();
  rebuild_rows();
}

void App::select_tab(int index) {
  if (index < 0 || static_cast<size_t>(index) >= projects.size()) return;
  set_active(projects[static_cast<size_t>(index)].id);
}

void App::close_tab(int index) {
  if (index < 0 || static_cast<size_t>(index) >= projects.size()) return;
  const size_t at = static_cast<size_t>(index);
  const uint32_t id = projects[at].id;
  projects.erase(projects.begin() + static_cast<std::ptrdiff_t>(at));
  const auto next = next_after_close(at, projects.size());
  if (loupe && loupe->tab == id) close_loupe(true);
  forget_images(id);
  // Activating refreshes the tab list itself.
  if (active == id) {
    set_active(next ? std::optional<uint32_t>(projects[*next].id) : std::nullopt);
  } else {
    refresh_tabs();
  }
  // The tab's rows, bundles and pictures are freed: their pages go back to the system.
  shell::give_back_memory();
}

void App::forget_images(uint32_t id) {
  std::erase_if(thumb_images, [id](const auto& e) { return e.first.first == id; });
  std::erase_if(thumb_redo, [id](const ItemKey& k) { return k.first == id; });
  std::erase_if(preview_cache, [id](const auto& e) { return std::get<0>(e.first) == id; });
  std::erase_if(peaks_cache, [id](const auto& e) { return e.first.first == id; });
  std::erase_if(peaks_pending, [id](const ItemKey& k) { return k.first == id; });
  std::erase_if(peaks_failed, [id](const ItemKey& k) { return k.first == id; });
}

void App::reveal_tab(int index) {
  if (index < 0 || static_cast<size_t>(index) >= projects.size()) return;
  ingest::ui::reveal(projects[static_cast<size_t>(index)].path);
}

void App::open_folder() {
  dialogs::pick_folder(window.window(), QStringLiteral("Open folder"), std::nullopt,
                       [weak = weak_from_this()](std::optional<fs::path> folder) {
                         auto a = weak.lock();
                         if (a && folder) a->open_project(*folder, false);
                       });
}

void App::view_changed() {
  stop_playback();
  if (Project* p = active_project()) {
    const int key = sheet.sort_key();
    p->sort_key = key >= 0 && key <= 3 ? static_cast<SortKey>(key) : SortKey::CaptureTime;
    p->reverse = sheet.reverse();
    switch (sheet.selection_filter()) {
      case 1:
        p->show = ShowFilter::Selected;
        break;
      case 2:
        p->show = ShowFilter::Unselected;
        break;
      default:
        p->show = ShowFilter::All;
    }
    p->rating_filter =
        sheet.rating_filter_on() ? std::optional<Mask>(p->rating_mask) : std::nullopt;
    p->label_filter = sheet.label_filter_on() ? std::optional<Mask>(p->label_mask) : std::nullopt;
    switch (sheet.type_filter()) {
      case 1:
        p->media_filter = MediaType::Photo;
        break;
      case 2:
        p->media_filter = MediaType::Video;
        break;
      case 3:
        p->media_filter = MediaType::Audio;
        break;
      default:
        p->media_filter.reset();
    }
    p->recompute_order();
  }
  rebuild_rows();
}

bool App::result_current(uint32_t tab, size_t bundle, const fs::path& path,
                         uint8_t orientation) const {
  auto it =
      std::find_if(projects.begin(), projects.end(), [&](const Project& p) { return p.id == tab; });
  if (it == projects.end() || bundle >= it->bundles.size()) return false;
  const auto& b = it->bundles[bundle];
  return !b.files.empty() && settings::same_path(b.files.front(), path) &&
         b.orientation == orientation;
}

}  // namespace korvel::app
