// The contact-sheet methods of the App: rows and cells, the thumbnail and waveform requests of
// the visible rows and what comes back, loupe previews arriving, eviction of the images held in
// memory, selection, rating and label filters, rating, label and rotation edits, and inline clip
// playback. The loupe's own methods are in app_loupe.cpp. UI thread only.
#include <QtCore/QPointer>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "desktop/app/app.hpp"
#include "desktop/app/app_window.hpp"
#include "desktop/app/rgb_picture.hpp"
#include "desktop/app/sheet_keys.hpp"
#include "desktop/bridge/globals.hpp"
#include "desktop/shell/bg.hpp"
#include "desktop/shell/startup.hpp"
#include "engine/project/rows.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"

namespace korvel::app {

namespace fs = std::filesystem;

namespace {

// The number picks the item's set of cell line templates in `cell_for` and, with 1 added, its
// place in the type counts, so it must keep the order of `kinds` in `cell_rows`: photos, clips,
// sounds.
int kind_of(const project::Bundle& b) {
  switch (media_type_of(b.kind)) {
    case MediaType::Video:
      return 1;
    case MediaType::Audio:
      return 2;
    default:
      return 0;
  }
}

// The way back from a bundle index to its place in the view, by a linear search. No value means
// the filters leave the bundle out, so it has no cell to update.
std::optional<size_t> display_of(const Project& p, size_t bundle) {
  auto it = std::find(p.order.begin(), p.order.end(), bundle);
  if (it == p.order.end()) return std::nullopt;
  return static_cast<size_t>(it - p.order.begin());
}

// Indexed by the label number, 0 to 5; `apply_label` writes the name, not the number, into the
// sidecar.
constexpr std::array<const char*, 6> kLabelNames = {"", "Red", "Yellow", "Green", "Blue", "Purple"};

// Re-keys a map or set of (tab, bundle) entries of `tab` through `moved`; entries of removed
// bundles go, entries of other tabs stay.
template <typename Container, typename KeyOf, typename Rekey>
void remap(Container& c, uint32_t tab, const std::vector<std::optional<size_t>>& moved,
           KeyOf key_of, Rekey rekey) {
  // Filled apart from the old container, because new keys can equal old ones: when bundle 1 goes,
  // bundle 2 becomes 1 and 3 becomes 2, and re-keying in place could overwrite an entry not yet
  // moved.
  Container out;
  for (auto& entry : c) {
    const auto [t, b] = key_of(entry);
    if (t != tab) {
      out.insert(std::move(entry));
    } else if (b < moved.size() && moved[b]) {
      out.insert(rekey(std::move(entry), *moved[b]));
    }
  }
  c = std::move(out);
}

}  // namespace

CellTemplates App::cell_rows(const settings::Settings& s) {
  // Between one and three lines are in use: a setting of 0 gives 1, and 7 gives 3. The templates
  // of lines past that are blanked, and `cell_for` leaves those lines empty without formatting
  // them.
  const int lines =
      std::clamp<int>(s.preferences.cell_lines == 0 ? 1 : s.preferences.cell_lines, 1, 3);
  CellTemplates t;
  const std::array<const std::array<std::string, 3>*, 3> kinds = {&s.cell_rows, &s.video_rows,
                                                                  &s.audio_rows};
  for (size_t k = 0; k < 3; ++k)
    for (size_t l = 0; l < 3; ++l) t[k][l] = static_cast<int>(l) < lines ? (*kinds[k])[l] : "";
  return t;
}

// Fills what does not depend on the place in the sheet; the text lines and the index are added by
// `cell_for`. It only looks into the caches: a missing picture or waveform is asked for by
// `request_visible`.
bridge::CellData App::item_cell(const Project& tab, size_t b) const {
  const auto& bundle = tab.bundles[b];
  bridge::CellData cell;
  if (auto it = thumb_images.find({tab.id, b}); it != thumb_images.end()) {
    cell.thumbnail = it->second.first;
    cell.has_thumbnail = true;
  }
  if (auto it = peaks_cache.find({tab.id, b}); it != peaks_cache.end()) {
    cell.peaks = it->second;
    cell.has_peaks = true;
  }
  cell.badge = QString::fromStdString(bundle.badge());
  cell.duration =
      QString::fromStdString(bundle.duration ? project::format_duration(*bundle.duration) : "");
  cell.kind = kind_of(bundle);
  // The slate's good take wins whenever it is set, even to false; the bundle's own mark counts
  // only when the slate says nothing.
  cell.circled = bundle.slate.good_take.value_or(bundle.circled);
  cell.label = bundle.label;
  cell.rating = bundle.rating;
  cell.selected = bundle.selected;
  return cell;
}

// `display_index` must lie within `tab.order`, which the callers check. The bundle index behind it
// is looked up here, as the order holds only the items that pass the filters.
bridge::CellData App::cell_for(const Project& tab, size_t display_index,
                               const CellTemplates& templates) const {
  const size_t b = tab.order[display_index];
  const auto& bundle = tab.bundles[b];
  bridge::CellData cell = item_cell(tab, b);
  const auto& rows = templates[static_cast<size_t>(cell.kind)];
  cell.line1 = QString::fromStdString(rows[0].empty() ? "" : project::format_row(rows[0], bundle));
  cell.line2 = QString::fromStdString(rows[1].empty() ? "" : project::format_row(rows[1], bundle));
  cell.line3 = QString::fromStdString(rows[2].empty() ? "" : project::format_row(rows[2], bundle));
  cell.index = static_cast<int>(display_index);
  return cell;
}

void App::rebuild_rows() {
  const CellTemplates templates = cell_rows(settings);
  // Entry 0 counts all media types together; 1, 2 and 3 count photos, clips and sounds.
  QList<int> counts(4, 0);
  QList<bridge::RowData> rows;
  std::vector<bridge::RowData> models;
  bool loading = false;
  QString empty = QStringLiteral("Nothing matches the filter.");
  if (const Project* p = active_project()) {
    // At least one column, or the row loop below would never get past its first row.
    const size_t c = std::max<size_t>(columns, 1);
    const size_t n = p->order.size();
    // The last row may be short: 10 items in 4 columns make rows of 4, 4 and 2.
    for (size_t r = 0; r * c < n; ++r) {
      QList<bridge::CellData> cells;
      for (size_t i = r * c; i < std::min(r * c + c, n); ++i)
        cells.append(cell_for(*p, i, templates));
      bridge::RowData row;
      row.cells = bridge::Nested<bridge::CellData>(std::move(cells));
      models.push_back(row);
      rows.append(row);
    }
    // The counts apply every filter but the media type, which the toolbar's choices stand for;
    // a listing whose order is not known yet counts nothing, as no rows are shown.
    const std::vector<project::Bundle> none;
    for (const auto& b : p->order_known() ? p->bundles : none) {
      if (p->show == ShowFilter::Selected && !b.selected) continue;
      if (p->show == ShowFilter::Unselected && b.selected) continue;
      // Ratings above 5 are tested against the last of the six entries, so a 7 passes when 5 does.
      if (p->rating_filter && !(*p->rating_filter)[std::min<size_t>(b.rating, 5)]) continue;
      if (p->label_filter && !(*p->label_filter)[std::min<size_t>(b.label, 5)]) continue;
      ++counts[0];
      ++counts[1 + kind_of(b)];
    }
    loading = p->loading;
    if (p->bundles.empty()) empty = QStringLiteral("Nothing in this folder.");
  }
  // Kept beside the sheet's rows so that `update_cell` can later change one cell without building
  // everything again.
  row_models = std::move(models);
  sheet.set_loading(loading);
  sheet.set_empty_text(empty);
  sheet.set_type_counts(counts);
  sheet.rows().replace_all(std::move(rows));
  update_status();
  // Comes after the new rows are in place: the same row numbers can now hold other items, whose
  // pictures have to be asked for.
  request_visible(sheet.first_visible_row(), sheet.last_visible_row());
}

void App::preferences_applied() {
  // The caches' limits hold from their next write, prune or expiry on; the workers read them
  // under the caches' own guards.
  const auto& cache = settings.cache;
  if (thumb_cache) thumb_cache->set_limits(media::ThumbCache::limits_for(cache));
  if (sort_cache)
    sort_cache->set_expiry(media::SortCache::expiry_for(cache.sort_expire, cache.sort_expire_days));
  const unsigned long long total = startup::total_memory();
  // A total of 0 means the memory size is not known, and is passed on as no value rather than as a
  // machine without memory.
  memory_budget = cache.memory_budget(total == 0 ? std::nullopt : std::optional<uint64_t>(total));
  // The new budget may be smaller than what is held already, so images are dropped now and not
  // only when the next one arrives.
  evict();
  refresh_favorites();
  if (colours && colours->update(media::color::State::read(settings.color))) {
    // Pictures in memory carry the old conversion: they are made again as they come into view,
    // the open loupe's filmstrip and picture at once.
    thumb_images.clear();
    // A redo mark asks for a picture that is held to be made again. With none held,
    // `request_visible` asks for them all anyway.
    thumb_redo.clear();
    preview_cache.clear();
    if (loupe) {
      loupe_fill_strip();
      loupe_show();
    }
  }
  sheet.set_delete_caption(settings.preferences.delete_to_bin ? QStringLiteral("Move to Trash")
                                                              : QStringLiteral("Delete…"));
  // Comes last, so that the cells are built with the new line templates and the thumbnails cleared
  // above are requested again.
  rebuild_rows();
}

void App::update_cell(size_t display_index) {
  const Project* p = active_project();
  if (!p || display_index >= p->order.size()) return;
  const size_t c = std::max<size_t>(columns, 1);
  // With 4 columns, display index 9 is row 2, column 1, both counted from 0.
  const size_t row = display_index / c;
  // `row_models` dates from the last `rebuild_rows`, and the order may have grown since.
  if (row >= row_models.size()) return;
  row_models[row].cells->set(static_cast<int>(display_index % c),
                             cell_for(*p, display_index, cell_rows(settings)));
}

void App::update_bundle_cell(uint32_t tab, size_t bundle) {
  // Only the active tab has cells. What arrived for another tab stays in the caches, where
  // `item_cell` finds it when that tab's rows are built.
  if (active != tab) return;
  const Project* p = active_project();
  if (!p) return;
  if (auto k = display_of(*p, bundle)) update_cell(*k);
}

void App::request_visible(int first, int last) {
  const size_t c = std::max<size_t>(columns, 1);
  if (inline_play.state != InlinePlay::State::None) {
    // `inline_play.cell` is a display index, so it is divided by the column count to get its row.
    // A clip whose row is scrolled out of view is stopped.
    const int row = inline_play.cell / static_cast<int>(c);
    if (row < first || row > last) stop_playback();
  }
  if (!thumb_loader) return;
  // One generation is taken for the whole request and carried by each job sent below, which lets
  // the loader tell these jobs from those of an earlier scroll position.
  const uint64_t g = thumb_loader->next_generation();
  // The loupe's filmstrip goes in first, so its pictures are sent ahead of the sheet's.
  std::vector<ItemKey> keys = loupe_strip_bundles();
  if (const Project* p = active_project()) {
    const auto [lo, hi] = sheet_keys::rows_span(first, last, 2, c, p->order.size());
    for (size_t i = lo; i < hi; ++i) keys.emplace_back(p->id, p->order[i]);
  }
  // Holds just the latest request; `thumbnail_arrived` consults it to decide whether a skipped
  // waveform is still needed.
  wanted.clear();
  for (const auto& key : keys) {
    // A picture marked for redo stays on show but does not count as held, so a new one is
    // requested while the old one fills the cell.
    const bool held = thumb_images.contains(key) && !thumb_redo.contains(key);
    // The insert stands last, so only keys that lack a picture enter `wanted`, and an item in both
    // the filmstrip and the sheet is sent once.
    if (held || peaks_cache.contains(key) || !wanted.insert(key).second) continue;
    const Project* tab = project_by_id(key.first);
    if (!tab || key.second >= tab->bundles.size()) continue;
    if (media_type_of(tab->bundles[key.second].kind) == MediaType::Audio) {
      // The key is already in `wanted` at this point, even when its job is still pending. That is
      // what lets a job skipped as stale be sent again when it comes back. A waveform that failed
      // is not tried again.
      if (peaks_failed.contains(key) || peaks_pending.contains(key)) continue;
      // Photos and clips get no such mark: they are sent with each new request until their picture
      // is there.
      peaks_pending.insert(key);
    }
    send_thumb_job(key, g);
  }
}

// Used both to send a job and, when its result is back, to see whether the bundle still asks for
// the same picture. An input that changes the picture belongs here, so that both sides see it. The
// bundle must have at least one file.
sheet::ThumbJob App::thumb_inputs(const project::Bundle& b) {
  sheet::ThumbJob job;
  // Only a RAW file's picture is its embedded preview; any other file is decoded itself.
  if (b.kind == MediaKind::Raw) job.preview_source = b.preview;
  job.path = b.files.front();
  const bool video = media_type_of(b.kind) == MediaType::Video;
  // 255 marks a photo whose metadata names no colour space, or has not been read yet.
  job.colour_space =
      video ? 2 : (b.exif.color_space ? static_cast<uint8_t>(*b.exif.color_space) : 255);
  job.orientation = b.orientation;
  return job;
}

// The tab and the bundle are looked up again here, since a waveform job can also be sent again
// from `thumbnail_arrived`, some time after it was first requested.
void App::send_thumb_job(const ItemKey& key, uint64_t generation) {
  const Project* tab = project_by_id(key.first);
  if (!thumb_loader || !tab || key.second >= tab->bundles.size()) return;
  sheet::ThumbJob job = thumb_inputs(tab->bundles[key.second]);
  job.generation = generation;
  job.bundle = key.second;
  job.tab = key.first;
  thumb_loader->send(std::move(job));
}

void App::thumbnail_arrived(ThumbResult r) {
  // Indices move when items are taken out of a tab, so the result is matched by its path and
  // orientation as well as by tab and bundle.
  if (!result_current(r.tab, r.bundle, r.path, r.orientation)) return;
  const ItemKey key{r.tab, r.bundle};
  if (r.audio) {
    if (r.stale) {
      // Skipped for a newer request, which left it out while it was pending: sent again with
      // the newest generation if that request still wants it, else its pending mark goes.
      if (wanted.contains(key) && thumb_loader) {
        // The pending mark stays, as the job is on its way again.
        send_thumb_job(key, thumb_loader->generation());
      } else {
        peaks_pending.erase(key);
      }
      return;
    }
    // Cleared before the outcome is looked at, so that a success and a failure both end the wait.
    peaks_pending.erase(key);
    if (!r.peaks) {
      // Remembered so that `request_visible` does not send the same file at each scroll.
      peaks_failed.insert(key);
      return;
    }
    peaks_cache[key] = QList<qreal>(r.peaks->begin(), r.peaks->end());
    update_bundle_cell(r.tab, r.bundle);
    return;
  }
  // No failure mark is kept for a picture: it is asked for again at the next request that covers
  // its cell.
  if (!r.image) return;
  // Made from what its bundle said when the job was sent: a preview place or colour hint the
  // metadata read has changed since makes it another picture than the one wanted now. (The tab
  // and the bundle are there: `result_current` said so.)
  const sheet::ThumbJob now = thumb_inputs(project_by_id(r.tab)->bundles[r.bundle]);
  if (r.preview_source != now.preview_source || r.colour_space != now.colour_space) return;
  // The stamp gives the age `evict` sorts by. Thumbnails and previews draw on one counter, so
  // their ages can be compared with each other.
  thumb_images[key] = {image_of(*r.image), ++image_stamp};
  thumb_redo.erase(key);
  update_bundle_cell(r.tab, r.bundle);
  loupe_update_bundles({r.bundle});
  // Runs once the new picture is stored and counted. Its stamp is the highest so far, so older
  // images go first.
  evict();
}

void App::preview_arrived(PreviewResult r) {
  // Previews serve the loupe alone: one that comes back after the loupe closed, or moved to
  // another tab, is dropped.
  if (!loupe || loupe->tab != r.tab) return;
  if (!result_current(r.tab, r.bundle, r.path, r.orientation)) return;
  if (!r.preview) {
    // The shown photo that cannot be decoded says why on the stage, instead of an empty stage.
    if (loupe->pos < loupe->order.size() && loupe->order[loupe->pos] == r.bundle &&
        !r.error.empty())
      loupe_window->set_stage_text(
          QString::fromStdString(fmt::format("Can't show this photo: {}", r.error)));
    return;
  }
  CachedPreview cached;
  cached.image = image_of(r.preview->first);
  const auto& paths = r.preview->second;
  cached.histogram = {QString::fromStdString(paths.luma), QString::fromStdString(paths.red),
                      QString::fromStdString(paths.green), QString::fromStdString(paths.blue)};
  cached.stamp = ++image_stamp;
  cached.width = r.preview->first.width;
  cached.height = r.preview->first.height;
  // The orientation is part of the key, so a preview made before a turn is not taken for the
  // turned one.
  const PreviewKey key{r.tab, r.bundle, r.orientation};
  // Stored even when the loupe has moved to another item meanwhile; only the item on show reaches
  // the stage below.
  preview_cache[key] = std::move(cached);
  if (loupe->pos < loupe->order.size() && loupe->order[loupe->pos] == r.bundle) {
    loupe_set_preview(preview_cache[key]);
    clip_sync();
  }
  evict();
}

void App::evict() {
  // Four bytes a pixel, in 64 bits: a 6000 by 4000 preview counts as 96,000,000 bytes.
  auto bytes = [](uint64_t w, uint64_t h) { return w * h * 4; };
  uint64_t total = 0;
  for (const auto& [k, v] : thumb_images)
    total += bytes(static_cast<uint64_t>(v.first.width()), static_cast<uint64_t>(v.first.height()));
  for (const auto& [k, v] : preview_cache) total += bytes(v.width, v.height);
  if (total <= memory_budget) return;
  // Cannot wrap below zero, as a total within the budget has returned just above.
  uint64_t excess = total - memory_budget;

  // Thumbnails in or near view are kept whatever their age, since dropping them would only have
  // them requested again. They still count in the total, so memory can stay above the budget when
  // nothing else is left to drop.
  std::set<ItemKey> spared;
  const Project* active_tab = active_project();
  if (active_tab) {
    const auto [lo, hi] =
        sheet_keys::rows_span(sheet.first_visible_row(), sheet.last_visible_row(), 6,
                              std::max<size_t>(columns, 1), active_tab->order.size());
    for (size_t i = lo; i < hi; ++i) spared.emplace(active_tab->id, active_tab->order[i]);
  }
  for (const auto& k : loupe_strip_bundles()) spared.insert(k);

  // Exactly one of `thumb` and `preview` is set, and tells which cache the entry is erased from.
  // Both kinds share one list, so age alone decides what goes first.
  struct Victim {
    uint64_t stamp;
    uint64_t size;
    std::optional<ItemKey> thumb;
    std::optional<PreviewKey> preview;
  };
  std::vector<Victim> victims;
  for (const auto& [k, v] : thumb_images) {
    if (spared.contains(k)) continue;
    victims.push_back(
        {v.second,
         bytes(static_cast<uint64_t>(v.first.width()), static_cast<uint64_t>(v.first.height())), k,
         std::nullopt});
  }
  // The preview of the item an open loupe shows is spared.
  std::optional<ItemKey> shown;
  if (loupe && loupe->pos < loupe->order.size())
    shown = ItemKey{loupe->tab, loupe->order[loupe->pos]};
  // Compared by tab and bundle only, so the shown item's previews are spared in each orientation
  // held.
  for (const auto& [k, v] : preview_cache)
    if (!shown || ItemKey{std::get<0>(k), std::get<1>(k)} != *shown)
      victims.push_back({v.stamp, bytes(v.width, v.height), std::nullopt, k});
  std::stable_sort(victims.begin(), victims.end(),
                   [](const Victim& a, const Victim& b) { return a.stamp < b.stamp; });
  // Gathered first and redrawn after the loop, once all erasing is done.
  std::vector<ItemKey> dropped;
  for (const auto& v : victims) {
    if (excess == 0) break;
    if (v.thumb) {
      thumb_images.erase(*v.thumb);
      dropped.push_back(*v.thumb);
    } else {
      preview_cache.erase(*v.preview);
    }
    // Stops at 0 instead of wrapping: with 5 MB still to free, an 8 MB image ends the loop.
    excess = excess > v.size ? excess - v.size : 0;
  }
  // The cells lose their picture but request nothing, so dropping does not set off new loading.
  // Previews need no redraw here, as the one on show was spared.
  for (const auto& k : dropped) update_bundle_cell(k.first, k.second);
}

// ---- Selection -------------------------------------------------------------------------------

void App::change_selection(const std::function<void(Project&)>& change) {
  Project* p = active_project();
  if (!p) return;
  // The marks before the change are kept and compared afterwards, so `change` may set them in any
  // way without reporting what it did. It must not add or remove bundles, as the comparison goes
  // by index.
  std::vector<bool> before;
  before.reserve(p->bundles.size());
  for (const auto& b : p->bundles) before.push_back(b.selected);
  change(*p);
  // Filled in ascending order, which the binary search below relies on.
  std::vector<size_t> changed;
  for (size_t i = 0; i < p->bundles.size(); ++i)
    if (p->bundles[i].selected != before[i]) changed.push_back(i);
  if (p->show != ShowFilter::All) {
    // The visible order depends on the marks: the sheet's own settings are the view's.
    view_changed();
  } else {
    // One pass over the view finds the cells to redraw; a changed bundle that is filtered out has
    // none.
    for (size_t k = 0; k < p->order.size(); ++k)
      if (std::binary_search(changed.begin(), changed.end(), p->order[k])) update_cell(k);
    update_status();
  }
  loupe_update_bundles(changed);
}

// Toggling wins over extending when both are asked for. Extending needs an anchor that is still in
// view; without one the click marks its item alone, like a plain click.
void App::click(int display_index, bool extend, bool toggle) {
  const Project* p = active_project();
  if (!p || display_index < 0 || static_cast<size_t>(display_index) >= p->order.size()) return;
  const auto index = static_cast<size_t>(display_index);
  change_selection([&](Project& t) {
    const size_t b = t.order[index];
    if (toggle) {
      t.bundles[b].selected = !t.bundles[b].selected;
      t.anchor = b;
    } else if (auto j = extend && t.anchor ? display_of(t, *t.anchor) : std::nullopt) {
      // The range runs in display order and in either direction: with the anchor at 7, a click at
      // 3 marks 3 to 7. The anchor is left where it is, so a second extending click starts from
      // the same item.
      const size_t lo = std::min(*j, index);
      const size_t hi = std::max(*j, index);
      for (auto& bundle : t.bundles) bundle.selected = false;
      for (size_t k = lo; k <= hi; ++k) t.bundles[t.order[k]].selected = true;
    } else {
      for (auto& bundle : t.bundles) bundle.selected = false;
      t.bundles[b].selected = true;
      t.anchor = b;
    }
    t.current = b;
  });
}

void App::select_all(bool on) {
  change_selection([&](Project& t) {
    // Only items in view are changed; marks on items the filters hide stay as they were.
    // `clear_ring` differs in this, as it clears those too.
    for (size_t b : t.order) t.bundles[b].selected = on;
    if (!on) t.anchor.reset();
  });
}

bool App::clear_ring() {
  const Project* p = active_project();
  if (!p) return false;
  // Read before the marks are cleared, as the caller is told whether there was anything to clear.
  const bool any =
      std::any_of(p->bundles.begin(), p->bundles.end(), [](const auto& b) { return b.selected; });
  change_selection([](Project& t) {
    for (auto& b : t.bundles) b.selected = false;
    t.anchor.reset();
  });
  return any;
}

std::vector<size_t> App::targets(size_t display_index) const {
  const Project* p = active_project();
  if (!p || display_index >= p->order.size()) return {};
  const size_t bundle = p->order[display_index];
  // An item that is not marked is acted on alone, even while others are marked.
  if (!p->bundles[bundle].selected) return {bundle};
  // On a marked item the action covers each marked one, including those the filters hide, in
  // bundle order rather than display order.
  std::vector<size_t> out;
  for (size_t i = 0; i < p->bundles.size(); ++i)
    if (p->bundles[i].selected) out.push_back(i);
  return out;
}

// Removing bundles shifts the indices of those after them, and most state of the tab is keyed by
// index. So the new list is built first, then everything that holds an index is moved through
// `moved` or dropped, and only then are the rows and the loupe drawn again. The removed bundles
// are returned in their old order.
std::vector<project::Bundle> App::take_items(uint32_t tab, const std::set<size_t>& doomed) {
  Project* p = project_by_id(tab);
  if (!p || doomed.empty()) return {};
  std::vector<project::Bundle> kept;
  std::vector<project::Bundle> removed;
  // Old index to new, with no value for a removed bundle: taking 1 and 3 out of five gives 0,
  // none, 1, none, 2.
  std::vector<std::optional<size_t>> moved(p->bundles.size());
  for (size_t i = 0; i < p->bundles.size(); ++i) {
    if (doomed.contains(i)) {
      removed.push_back(std::move(p->bundles[i]));
    } else {
      moved[i] = kept.size();
      kept.push_back(std::move(p->bundles[i]));
    }
  }
  p->bundles = std::move(kept);
  auto through = [&](std::optional<size_t>& index) {
    if (index) index = *index < moved.size() ? moved[*index] : std::nullopt;
  };
  through(p->current);
  through(p->anchor);
  // An open metadata edit follows its item to the new index, and ends when the item is taken.
  if (meta_edit && meta_edit->tab == tab) {
    std::optional<size_t> index = meta_edit->bundle;
    through(index);
    if (index) {
      meta_edit->bundle = *index;
    } else {
      meta_edit.reset();
    }
  }
  // The old order still holds old indices, so it has to be made anew before anything reads the
  // bundles through it.
  p->recompute_order();
  // The clip in play is known by its cell, which may now hold another item.
  stop_playback();
  // Serves maps and sets alike: a map entry has its key in `first`, while a set entry is the key
  // itself.
  auto key_of = [](const auto& e) -> ItemKey {
    if constexpr (requires { e.first.first; }) {
      return e.first;
    } else {
      return e;
    }
  };
  // Pictures, waveforms and marks of the items that stay are carried over, so they need not be
  // loaded again.
  remap(thumb_images, tab, moved, key_of, [tab](auto e, size_t to) {
    return std::pair{ItemKey{tab, to}, std::move(e.second)};
  });
  remap(peaks_cache, tab, moved, key_of, [tab](auto e, size_t to) {
    return std::pair{ItemKey{tab, to}, std::move(e.second)};
  });
  remap(peaks_failed, tab, moved, key_of, [tab](ItemKey, size_t to) { return ItemKey{tab, to}; });
  remap(thumb_redo, tab, moved, key_of, [tab](ItemKey, size_t to) { return ItemKey{tab, to}; });
  // A waveform job in flight still carries its old index: its answer would fail the current
  // check and never clear a moved pending mark, so the tab's marks go and are asked for again.
  std::erase_if(peaks_pending, [tab](const ItemKey& k) { return k.first == tab; });
  // Previews and the full-size picture are not re-keyed but dropped for this tab; left in place,
  // their old indices could show one photo under another's number.
  std::erase_if(preview_cache, [tab](const auto& e) { return std::get<0>(e.first) == tab; });
  if (full_size && std::get<0>(full_size->first) == tab) full_size.reset();
  if (full_size_job && std::get<0>(*full_size_job) == tab) full_size_job.reset();
  // An open loupe on the tab keeps its order without the items taken, on the same item, or the
  // next one left when its own was taken.
  if (loupe && loupe->tab == tab) {
    std::vector<size_t> order;
    size_t pos = 0;
    for (size_t k = 0; k < loupe->order.size(); ++k) {
      const size_t b = loupe->order[k];
      // The number of items kept before the shown one is its new place, or that of the next item
      // left if it was taken: with 4, 7, 9 open at 7, taking 7 leaves the place at 1, where 9 now
      // stands.
      if (k == loupe->pos) pos = order.size();
      if (b < moved.size() && moved[b]) order.push_back(*moved[b]);
    }
    // A clip open in the loupe moves to its new index, and is closed when its own item was taken.
    if (loupe_clip && loupe_clip->tab == tab) {
      std::optional<size_t> index = loupe_clip->bundle;
      through(index);
      if (index) {
        loupe_clip->bundle = *index;
      } else {
        lp_close();
      }
    }
    if (order.empty()) {
      close_loupe(true);
    } else {
      loupe->order = std::move(order);
      // Steps back by one when the shown item was the last and was taken. The order is not empty
      // here, so the subtraction cannot wrap.
      loupe->pos = std::min(pos, loupe->order.size() - 1);
      p->current = loupe->order[loupe->pos];
      if (loupe_notice_item && loupe_notice_item->first == tab) {
        std::optional<size_t> index = loupe_notice_item->second;
        through(index);
        if (index) {
          loupe_notice_item->second = *index;
        } else {
          loupe_notice_item.reset();
        }
      }
      loupe_window->set_file_count(static_cast<int>(loupe->order.size()));
    }
  }
  rebuild_rows();
  // Asked again, because the loupe is closed above when none of its items is left.
  if (loupe && loupe->tab == tab) {
    loupe_fill_strip();
    loupe_show();
  }
  return removed;
}

// ---- Filters -----------------------------------------------------------------------------------

void App::toggle_mask(bool rating, int entry) {
  Project* p = active_project();
  if (entry < 0 || !p) return;
  Mask& mask = rating ? p->rating_mask : p->label_mask;
  // Read before the mask changes: with no filter in force all entries pass, and the first choice
  // is to leave that entry alone. Choosing 3 then shows only 3, instead of everything but 3.
  const bool any = rating ? !p->rating_filter : !p->label_filter;
  if (any) mask.fill(false);
  if (entry <= 5) mask[static_cast<size_t>(entry)] = !mask[static_cast<size_t>(entry)];
  const auto on = std::count(mask.begin(), mask.end(), true);
  // All six entries and none at all both mean no filter. Choosing the only entry left on therefore
  // turns the filter off, rather than leaving an empty sheet.
  if (on == 6 || on == 0) {
    reset_mask(rating);
    return;
  }
  if (rating) {
    sheet.set_rating_filter_on(true);
  } else {
    sheet.set_label_filter_on(true);
  }
  // The filter flag is set before this call, because the captions read it back from the sheet.
  sync_masks();
  view_changed();
}

void App::reset_mask(bool rating) {
  if (Project* p = active_project()) (rating ? p->rating_mask : p->label_mask) = kAllPass;
  if (rating) {
    sheet.set_rating_filter_on(false);
  } else {
    sheet.set_label_filter_on(false);
  }
  sync_masks();
  view_changed();
}

void App::sync_masks() {
  const Project* p = active_project();
  if (!p) return;
  sheet.set_rating_mask(QList<bool>(p->rating_mask.begin(), p->rating_mask.end()));
  sheet.set_label_mask(QList<bool>(p->label_mask.begin(), p->label_mask.end()));
  // The name alone while the filter is off, else with the number of entries that pass, as in
  // "Rating · 2".
  auto title = [](const char* name, bool on, const Mask& mask) {
    if (!on) return QString::fromUtf8(name);
    return QString::fromStdString(
        fmt::format("{} · {}", name, std::count(mask.begin(), mask.end(), true)));
  };
  sheet.set_rating_caption(title("Rating", sheet.rating_filter_on(), p->rating_mask));
  sheet.set_label_caption(title("Label", sheet.label_filter_on(), p->label_mask));
}

// ---- Edits -------------------------------------------------------------------------------------

void App::refresh_targets(const std::vector<size_t>& targets) {
  if (const Project* p = active_project()) {
    // For changes that leave the order as it is: just the targets' cells are drawn again, and
    // those out of view are skipped.
    for (size_t b : targets)
      if (auto k = display_of(*p, b)) update_cell(*k);
  }
  update_status();
}

void App::edit(const std::vector<size_t>& targets, const EditStep& step, bool whole_view) {
  // `step` changes the bundle in memory and returns the tag to write, or nothing when the value is
  // already there. The checks come first, so that a refused item is changed neither in memory nor
  // on disk. `whole_view` is for changes that can alter which items show, or their order.
  Project* p = active_project();
  // A tab still loading shows at most its listing, whose ratings, labels and orientations are not
  // read yet: nothing is changed or written until the read is back.
  if (targets.empty() || !p || p->loading) return;
  // Nothing is written into a folder that is not the tab's any more (its drive pulled, the empty
  // mount point left), nor beside a file that is gone or another file now; the change stays
  // out of memory too, so that the sheet shows what is on disk.
  if (auto refused = folder_refusal(*p)) {
    log::get("korvel::app")
        ->warn("nothing written into {}: {}", files::path_lossy(p->path), *refused);
    if (targets.size() == 1) {
      item_notice({p->id, targets.front()}, *refused);
    } else {
      show_notice(*refused);
    }
    return;
  }
  const ItemCheck checked = check_items(*p, targets);
  // Holds copies of what the failure report needs, since the callback runs on the writer thread
  // and must not read the tab's bundles there.
  struct Write {
    size_t bundle;
    std::string name;
    fs::path folder;
    fs::path sidecar;
    std::pair<std::string, std::string> tag;
  };
  // All items are changed in memory first and their writes queued afterwards, one for each item
  // that really changed.
  std::vector<Write> writes;
  for (size_t b : checked.ok) {
    if (auto w = step(p->bundles[b]))
      writes.push_back({b, p->bundles[b].primary_name(), p->bundles[b].folder, p->bundles[b].xmp,
                        std::move(*w)});
  }
  // A write can outlast the App, so the callback holds it weakly and reports nothing if it is
  // gone.
  const std::weak_ptr<App> weak = weak_from_this();
  const uint32_t tab = p->id;
  for (auto& w : writes) {
    // The folder is checked again just before the write runs: one queued before the drive went
    // is not made either.
    xmp->write_checked(w.sidecar, {{w.tag.first, w.tag.second}}, folder_check(*p),
                       [weak, tab, w](metadata::xmp::Outcome outcome) {
                         // On the writer thread: a failure is told on the UI thread, in one line
                         // that names the file and the cause (the loupe's header while it shows the
                         // item).
                         if (outcome) return;
                         // Told from the tag; a tag other than these two is reported as a
                         // rotation.
                         const std::string what = w.tag.first == "XMP-xmp:Rating"  ? "rating"
                                                  : w.tag.first == "XMP-xmp:Label" ? "label"
                                                                                   : "rotation";
                         std::string cause;
                         if (outcome.error() == App::kDriveGone) {
                           log::get("korvel::app")
                               ->warn("the {} of {} not written: {}", what,
                                      files::path_lossy(w.sidecar), outcome.error());
                           bg::detail::post_to_ui([weak, tab, b = w.bundle] {
                             if (auto a = weak.lock()) a->item_notice({tab, b}, App::kDriveGone);
                           });
                           return;
                         }
                         // The folder is probed after the failure: a cause found there, such as a
                         // full drive, is plainer than the writer's message. Otherwise that
                         // message is used, put on one line for the notice.
                         if (auto refused = App::sidecar_refusal(w.folder, w.sidecar)) {
                           cause = *refused;
                         } else {
                           cause = outcome.error();
                           std::replace(cause.begin(), cause.end(), '\n', ' ');
                         }
                         log::get("korvel::app")
                             ->warn("cannot save the {} of {}: {}", what,
                                    files::path_lossy(w.sidecar), outcome.error());
                         const std::string text =
                             fmt::format("{}: {}; the {} is not saved", w.name, cause, what);
                         bg::detail::post_to_ui([weak, tab, b = w.bundle, text] {
                           if (auto a = weak.lock()) a->item_notice({tab, b}, text);
                         });
                       });
  }
  if (whole_view) {
    view_changed();
  } else {
    refresh_targets(checked.ok);
  }
  loupe_update_bundles(checked.ok);
  if (checked.ok.size() == targets.size()) return;
  // Stays last: it can take gone items out of the tab, and the indices in `checked` and `targets`
  // no longer fit the bundles after that.
  const std::string text = refused_items(tab, checked, targets.size());
  if (loupe && loupe->tab == tab) {
    loupe_notice(text);
  } else {
    show_notice(text);
  }
}

void App::apply_rating(const std::vector<size_t>& targets, int stars) {
  const Project* p = active_project();
  if (!p) return;
  const auto value = static_cast<uint8_t>(std::clamp(stars, 0, 255));
  // A new rating can move an item or hide it only when the view is filtered or sorted by rating;
  // otherwise redrawing the targets is enough.
  const bool whole = p->rating_filter.has_value() || p->sort_key == SortKey::Rating;
  edit(
      targets,
      [value](project::Bundle& b) -> std::optional<std::pair<std::string, std::string>> {
        // An unchanged value queues no write, so its sidecar is left alone.
        if (b.rating == value) return std::nullopt;
        b.rating = value;
        // The sidecar gets 5 at most, while memory keeps the value as given: a 7 stays 7 in the
        // bundle and is written as "5".
        return std::pair{std::string("XMP-xmp:Rating"), std::to_string(std::min<int>(value, 5))};
      },
      whole);
}

void App::apply_label(const std::vector<size_t>& targets, int label) {
  const Project* p = active_project();
  if (!p) return;
  const auto value = static_cast<uint8_t>(std::clamp(label, 0, 255));
  edit(
      targets,
      [value](project::Bundle& b) -> std::optional<std::pair<std::string, std::string>> {
        if (b.label == value) return std::nullopt;
        b.label = value;
        // The index is held to 5, the last name in the list, whatever the value in memory.
        return std::pair{std::string("XMP-xmp:Label"),
                         std::string(kLabelNames[std::min<size_t>(value, 5)])};
      },
      p->label_filter.has_value());
}

// ---- Inline playback ---------------------------------------------------------------------------

void App::start_play(int display_index, bool playing, double start_seconds) {
  if (display_index < 0) return;
  const auto clip = clip_at(static_cast<size_t>(display_index));
  if (!clip) return;
  // Each start gets a new number, sent with the open command, by which `play_event` drops late
  // frames of the clip played before.
  const uint64_t g = ++inline_generation;
  PlayerCmd open = PlayerCmd::of(PlayerCmd::Kind::Open, start_seconds);
  open.path = clip->first;
  open.generation = g;
  send_player(std::move(open));
  // The clip is opened in either case; to start paused, a pause command follows the open.
  if (!playing) send_player(PlayerCmd::of(PlayerCmd::Kind::Pause));
  inline_play = {g, clip->second, display_index, InlinePlay::State::Loaded};
  // Hides the last frame of an earlier clip until the new one delivers its own.
  play.set_has_frame(false);
  play.set_playing(playing);
  play.set_index(display_index);
  show_position(start_seconds, clip->second);
}

// May be called when nothing plays: no command is sent then, but the properties are still reset.
// The state returns to None, so events still on their way are ignored.
void App::stop_playback() {
  if (inline_play.state != InlinePlay::State::None)
    send_player(PlayerCmd::of(PlayerCmd::Kind::Stop));
  inline_play.state = InlinePlay::State::None;
  play.set_index(-1);
  play.set_playing(false);
  play.set_has_frame(false);
  play.set_frame(QImage());
}

std::optional<std::pair<fs::path, double>> App::clip_at(size_t display_index) const {
  const Project* p = active_project();
  // A listing shown while its tab loads has no durations yet: no clip plays before the read.
  if (!p || p->loading || display_index >= p->order.size()) return std::nullopt;
  const auto& b = p->bundles[p->order[display_index]];
  if (media_type_of(b.kind) != MediaType::Video || b.files.empty()) return std::nullopt;
  // An unknown duration is given as 0, which `play_event` replaces with the one that comes with a
  // frame.
  return std::pair{b.files.front(), b.duration.value_or(0.0)};
}

void App::show_position(double seconds, double duration) {
  // Without a usable duration the bar stays at the start. Otherwise 30 s of 120 s gives 0.25, and
  // a time just past the end is held at 1.
  const double fraction =
      duration > 0 && std::isfinite(seconds) ? std::clamp(seconds / duration, 0.0, 1.0) : 0.0;
  play.set_position(fraction);
  play.set_time_text(QString::fromStdString(project::format_duration(seconds)));
}

void App::play_event(PlayerEvent event) {
  using E = media::player::Event;
  const uint64_t g = std::visit([](const auto& e) { return e.generation; }, event.value);
  if (inline_play.state == InlinePlay::State::None || g != inline_play.generation) return;
  if (auto* f = std::get_if<E::Frame>(&event.value)) {
    // Put as "not above 0" so that a duration that is not a number also counts as unknown.
    if (!(inline_play.duration > 0)) inline_play.duration = f->duration;
    play.set_frame(image_of(f->image));
    play.set_has_frame(true);
    show_position(f->time, inline_play.duration);
  } else if (std::holds_alternative<E::Ended>(event.value)) {
    // Ended is not None: the last frame stays in its cell, and scrolling the cell out of view
    // still closes the clip.
    inline_play.state = InlinePlay::State::Ended;
    play.set_playing(false);
  } else if (auto* e = std::get_if<E::Error>(&event.value)) {
    log::get("korvel::app::play")->warn("playback failed: {}", e->message);
    stop_playback();
  }
}

}  // namespace korvel::app
