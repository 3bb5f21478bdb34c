// The loupe methods of the App: opening, closing and stepping through a snapshot of the sheet's
// order, the loupe's keys, the shown item (title, Info sections, stage picture, previews of it and
// its neighbours), the filmstrip's window of cells, the full-size picture for the zoom view, the
// clipping overlay and the histogram switch.
//
// UI thread only; the full-size decode and the overlay scan run as bg::run jobs on copies, and
// their continuations check that the loupe still shows what they were made for (stale results
// are dropped, never waited for). A failed decode is logged and reported through
// zoom_from_preview; nothing here ends the loupe.
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <cctype>
#include <system_error>

#include <fmt/format.h>

#include "desktop/app/app.hpp"
#include "desktop/app/app_window.hpp"
#include "desktop/app/loupe_info.hpp"
#include "desktop/app/loupe_keys.hpp"
#include "desktop/app/rgb_picture.hpp"
#include "desktop/bridge/globals.hpp"
#include "desktop/bridge/image_view.hpp"
#include "desktop/shell/bg.hpp"
#include "desktop/shell/winpos.hpp"
#include "engine/media/braw.hpp"
#include "engine/media/color_table.hpp"
#include "engine/media/preview.hpp"
#include "engine/project/tags.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"

namespace korvel::app {

namespace fs = std::filesystem;

namespace {

// Sound files count as clips along with video, so zoom_shown refuses both, and loupe_show then
// separates them into kind 1 for video and 2 for audio.
bool is_clip(const project::Bundle& b) {
  const auto t = media_type_of(b.kind);
  return t == MediaType::Video || t == MediaType::Audio;
}

// Fills the values the bundle does not have yet from a raw clip's exposure metadata.
void merge_exposure(project::Bundle& b, const media::BrawExposure& x) {
  // A value the bundle already has wins in each of these tests, so running the merge twice on the
  // same clip changes nothing the second time.
  if (!b.exif.iso && x.iso) b.exif.iso = x.iso;
  if (!b.exif.aperture && x.aperture) {
    // Leading f's are skipped before parsing: "f2.8" gives at = 1 and the number text "2.8". A
    // text with nothing but f's yields npos and the aperture stays empty.
    const auto at = x.aperture->find_first_not_of("fF");
    if (at != std::string::npos)
      if (auto v = project::decimal(x.aperture->substr(at)))
        b.exif.aperture = static_cast<float>(*v);
  }
  if (!b.exif.focal_length && x.focal_length) {
    // "35mm", "35 mm" or a bare "35".
    std::string_view text = *x.focal_length;
    if (text.ends_with("mm")) text.remove_suffix(2);
    if (auto v = project::decimal(text)) b.exif.focal_length = static_cast<float>(*v);
  }
  if (!b.media.shutter_angle && x.shutter) b.media.shutter_angle = x.shutter;
  if (!b.media.white_balance && x.white_balance) b.media.white_balance = x.white_balance;
}

}  // namespace

// ---- Opening, closing, navigation ---------------------------------------------------------------

void App::open_loupe(int display_index) {
  // Any open metadata edit is left before the project is looked up, so no project pointer is held
  // across that call.
  meta_leave();
  Project* p = active_project();
  // The loupe shows an item's metadata and edits it: not before the tab's read is back.
  if (!p || p->loading) return;
  // A negative index means "the current cell", and position 0 serves when there is none. An empty
  // order then fails the range check below, since 0 >= 0, and no loupe opens.
  size_t pos = 0;
  if (display_index >= 0) {
    pos = static_cast<size_t>(display_index);
  } else if (auto c = p->current_cell()) {
    pos = *c;
  }
  if (pos >= p->order.size()) return;
  p->current = p->order[pos];
  Loupe l;
  // The loupe steps through its own copy of the order, so positions keep their meaning while it is
  // open even if the sheet is sorted or filtered anew.
  l.order = p->order;
  l.pos = pos;
  // The strip starts with eight cells on either side of the item: position 20 asks for 12 to 28,
  // position 3 for 0 to 11. The upper end may pass the last item here, because strip_range is
  // given the order's size whenever the range is used.
  l.strip_first = pos < 8 ? 0 : pos - 8;
  l.strip_last = pos + 8;
  l.tab = p->id;
  loupe_window->set_strip_cells({});
  loupe_window->set_file_count(static_cast<int>(l.order.size()));
  // The state has to be in place before the two calls below, as both return at once while loupe is
  // empty.
  loupe = std::move(l);
  loupe_show();
  loupe_fill_strip();
  if (QQuickWindow* w = loupe_window->window()) {
    // The main window's maximized state is taken over just for a hidden loupe; one that is already
    // visible keeps the state the user gave it.
    if (!w->isVisible()) {
      const QQuickWindow* main = window.window();
      const bool maximized = main && (main->windowStates() & Qt::WindowMaximized);
      w->setWindowStates(maximized ? Qt::WindowMaximized : Qt::WindowNoState);
    }
    // Open already (behind the main window, say), it comes forward with the item asked for.
    winpos::bring_forward(*w);
  } else {
    log::get("korvel::app")->error("cannot show the loupe: {}", "the loupe window has no view");
  }
  loupe_window->reveal();
  request_visible(sheet.first_visible_row(), sheet.last_visible_row());
}

// Pass hide_window as false when the window is already closing by itself. Calling this with no
// loupe open is allowed: the pictures are cleared again, but the sheet is not scrolled.
void App::close_loupe(bool hide_window) {
  meta_leave();
  lp_close();
  // Read before the reset below, because the scrolling at the end depends on whether a loupe was
  // really open.
  const bool was_open = loupe.has_value();
  loupe.reset();
  loupe_notice_item.reset();
  loupe_window->set_notice({});
  if (hide_window) {
    if (QQuickWindow* w = loupe_window->window()) w->hide();
  }
  if (preview_loader) preview_loader->send({});
  loupe_window->set_preview(QImage());
  full_size.reset();
  // A decode still running is not stopped. Its result reaches full_size_arrived, where zoom_shown
  // finds no loupe and the picture is dropped.
  full_size_job.reset();
  loupe_window->set_zoom_image(QImage());
  loupe_window->set_clip_overlay(QImage());
  const Project* p = active_project();
  if (!was_open || !p) return;
  if (auto j = p->current_cell()) {
    // The sheet scrolls to the row of the item last shown: cell 23 with 5 columns is row 4. The
    // max keeps a column count of zero from dividing by zero.
    sheet.set_scroll_row(static_cast<int>(*j / std::max<size_t>(columns, 1)));
    // The serial changes even when the target row equals the one set before, so a repeated request
    // can still be told apart.
    sheet.set_scroll_serial(sheet.scroll_serial() + 1);
  }
  request_visible(sheet.first_visible_row(), sheet.last_visible_row());
}

// The index is a position in the loupe's snapshot, not a bundle index. The project's current item
// moves along with it, which is what lets close_loupe scroll the sheet to the last item seen.
void App::loupe_go(int index) {
  if (index < 0 || !loupe || static_cast<size_t>(index) >= loupe->order.size()) return;
  const size_t b = loupe->order[static_cast<size_t>(index)];
  // Going to the very item being edited keeps the edit open; going to another one leaves it first,
  // while the loupe still points at the old item.
  if (meta_edit && meta_edit_bundle() != std::optional<size_t>(b)) meta_leave();
  loupe->pos = static_cast<size_t>(index);
  if (Project* p = active_project()) p->current = b;
  loupe_show();
}

// The result says whether the key was used. What a key does also depends on whether a clip is
// loaded and whether it is playing, so both are passed to the lookup.
bool App::loupe_key(const QString& key, bool command, bool shift) {
  if (!loupe || loupe->pos >= loupe->order.size()) return false;
  const size_t b = loupe->order[loupe->pos];
  const auto act = loupe_keys::action_for(key.toStdString(), command, shift, loupe_clip.has_value(),
                                          loupe_window->playing());
  using loupe_keys::Action;
  switch (act.action) {
    case Action::None:
      return false;
    case Action::Rate:
      apply_rating({b}, act.value);
      return true;
    case Action::Label:
      apply_label({b}, act.value);
      return true;
    case Action::Go: {
      // Signed arithmetic is needed because a step back from position 0 gives -1. A step beyond
      // either end is ignored, not clamped: with 10 items at position 8, a step of 5 leads to 13
      // and the loupe stays put, yet the key counts as used.
      const auto n = static_cast<long long>(loupe->order.size());
      const long long to = act.value == loupe_keys::kFirst ? 0
                           : act.value == loupe_keys::kLast
                               ? n - 1
                               : static_cast<long long>(loupe->pos) + act.value;
      if (to >= 0 && to < n && to != static_cast<long long>(loupe->pos))
        loupe_go(static_cast<int>(to));
      return true;
    }
    case Action::Mark:
      change_selection([b](Project& t) {
        // The bounds are checked inside the callback, against the project it is handed, not the
        // one seen when the key arrived.
        if (b < t.bundles.size()) t.bundles[b].selected = !t.bundles[b].selected;
        t.anchor = b;
      });
      return true;
    case Action::Close:
      close_loupe(true);
      return true;
    case Action::PlayPause:
    case Action::Step:
    case Action::Back:
    case Action::Pause:
    case Action::Faster:
    case Action::PlayAtOne:
      lp_key(act);
      return true;
  }
  return false;
}

// Rates the item at a strip position, which need not be the one on the stage. Stars outside the
// range are clamped: 7 becomes 5 and -1 becomes 0.
void App::loupe_set_rating(int index, int stars) {
  if (index < 0 || !loupe || static_cast<size_t>(index) >= loupe->order.size()) return;
  apply_rating({loupe->order[static_cast<size_t>(index)]}, std::clamp(stars, 0, 5));
}

void App::loupe_cycle_label(int index) {
  if (index < 0 || !loupe || static_cast<size_t>(index) >= loupe->order.size()) return;
  const Project* p = active_project();
  if (!p) return;
  const size_t b = loupe->order[static_cast<size_t>(index)];
  if (b >= p->bundles.size()) return;
  const int label = p->bundles[b].label;
  // Labels run from 0 to 5 and wrap: 0 becomes 1, 4 becomes 5, and 5 goes back to 0.
  apply_label({b}, label > 4 ? 0 : label + 1);
}

// ---- The shown item
// -------------------------------------------------------------------------------

void App::loupe_show() {
  // Besides each step, this runs again for the same item when its data changes, so everything
  // below must bear repeating without losing the item's notice or a loaded clip.
  if (!loupe || loupe->pos >= loupe->order.size()) return;
  const uint32_t tab = loupe->tab;
  // The shown item comes first, then the next, then the previous one. The order matters: front()
  // is taken as the item to draw, and the preview batch is built in the same sequence.
  std::vector<size_t> wanted{loupe->order[loupe->pos]};
  if (loupe->pos + 1 < loupe->order.size()) wanted.push_back(loupe->order[loupe->pos + 1]);
  if (loupe->pos > 0) wanted.push_back(loupe->order[loupe->pos - 1]);
  const Project* p = project_by_id(tab);
  if (!p || wanted.front() >= p->bundles.size()) return;
  const size_t b = wanted.front();
  const project::Bundle& bundle = p->bundles[b];
  LoupeWindow& w = *loupe_window;

  // A notice belongs to one item: redrawing that item keeps it, stepping to another removes it.
  if (loupe_notice_item != ItemKey{tab, b}) {
    loupe_notice_item.reset();
    w.set_notice({});
  }
  // What the stage said of another item goes; a clip still loaded keeps its own.
  if (!loupe_clip_holds(tab, b)) w.set_stage_text({});
  w.set_current_index(static_cast<int>(loupe->pos));
  w.set_file_name(QString::fromStdString(bundle.primary_name()));
  w.set_kind(is_clip(bundle) ? (media_type_of(bundle.kind) == MediaType::Video ? 1 : 2) : 0);
  std::error_code ec;
  // The error_code form does not throw when the file has vanished; the size is then shown as 0.
  // Like the extension test further down, it relies on a bundle having at least one file.
  const auto size = fs::file_size(bundle.files.front(), ec);
  // Bytes become whole KiB, so 5,000,000 gives 4882, capped to what an int can hold.
  w.set_size_kib(ec ? 0 : static_cast<int>(std::min<uintmax_t>(size >> 10, INT32_MAX)));
  // The counter grows with each redraw, and a cached preview that gets shown takes the new value,
  // so stamps order the previews by last use.
  const uint64_t stamp = ++image_stamp;

  QList<bridge::InfoSection> sections;
  for (const auto& s : loupe_info::sections(bundle)) {
    bridge::InfoSection section;
    section.title = QString::fromStdString(s.title);
    QList<bridge::InfoRow> rows;
    for (const auto& [label, value] : s.rows) {
      bridge::InfoRow row;
      row.label = QString::fromStdString(label);
      row.value = QString::fromStdString(value);
      rows.append(row);
    }
    section.rows = bridge::Nested<bridge::InfoRow>(std::move(rows));
    sections.append(section);
  }
  w.set_info_sections(std::move(sections));
  w.set_badge_text(QString::fromStdString(bundle.badge()));

  // Lowercasing lets ".BRAW" match too. The unsigned char parameter matters because tolower is
  // undefined for negative values other than EOF.
  std::string ext = bundle.files.front().extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const bool braw = ext == ".braw" && !bundle.media.exposure_loaded;

  const auto [mw, mh] = loupe_info::recorded_size(bundle);
  w.set_media_w(mw);
  w.set_media_h(mh);
  const bool loaded = loupe_clip_holds(tab, b);
  w.set_clip_info(QString::fromStdString(loupe_info::clip_info(bundle)));

  // A loaded clip owns the stage, so its picture and histogram are left alone on a redraw.
  if (!loaded) {
    // The orientation is part of the key, so a rotated photo misses the cache and is requested
    // again below.
    auto it = preview_cache.find({tab, b, bundle.orientation});
    if (it != preview_cache.end()) {
      it->second.stamp = stamp;
      loupe_set_preview(it->second);
    } else {
      auto t = thumb_images.find({tab, b});
      // Until the preview arrives the thumbnail stands in, or an empty image. Frame size and
      // histogram are cleared as well, so none of the previous item's values stay beside the new
      // picture.
      w.set_preview(t != thumb_images.end() ? t->second.first : QImage());
      w.set_frame_w(0);
      w.set_frame_h(0);
      loupe_set_histogram({});
    }
  }

  std::vector<sheet::PreviewJob> batch;
  for (size_t k : wanted) {
    if (k >= p->bundles.size()) continue;
    const auto& wb = p->bundles[k];
    // Clips and previews already cached under the current orientation are left out; the batch may
    // end up empty and is still sent.
    if (!wb.is_photo() || preview_cache.contains({tab, k, wb.orientation})) continue;
    sheet::PreviewJob job;
    job.preview_source = wb.preview;
    job.path = wb.files.front();
    job.bundle = k;
    job.tab = tab;
    job.colour_space = wb.exif.color_space ? static_cast<uint8_t>(*wb.exif.color_space) : 255;
    job.orientation = wb.orientation;
    batch.push_back(std::move(job));
  }
  if (preview_loader) preview_loader->send(std::move(batch));

  if (braw) braw_read(tab, bundle.files.front());
  // The order of these four calls counts: zoom_sync branches on loupe_clip, so the clip is dealt
  // with first, and clip_sync comes last because it reads the preview or zoom picture set by then.
  loupe_meta_sync();
  loupe_clip_show(tab, b);
  zoom_sync();
  clip_sync();
}

// With no item on the stage, or when it is being left, the text goes to the general notice, since
// loupe_show would remove a loupe notice at the next step.
void App::loupe_notice(const std::string& text, bool leaving) {
  if (leaving || !loupe || loupe->pos >= loupe->order.size()) {
    show_notice(text);
    return;
  }
  loupe_notice_item = ItemKey{loupe->tab, loupe->order[loupe->pos]};
  loupe_window->set_notice(QString::fromStdString(text));
}

// For results that arrive later: the text appears in the loupe if the item is still on the stage,
// otherwise in the general notice.
void App::item_notice(const ItemKey& item, const std::string& text) {
  if (loupe && loupe->pos < loupe->order.size() && loupe->tab == item.first &&
      loupe->order[loupe->pos] == item.second) {
    loupe_notice(text);
  } else {
    show_notice(text);
  }
}

void App::loupe_set_preview(const CachedPreview& entry) {
  loupe_window->set_preview(entry.image);
  loupe_window->set_frame_w(static_cast<int>(entry.width));
  loupe_window->set_frame_h(static_cast<int>(entry.height));
  loupe_set_histogram(entry.histogram);
}

void App::loupe_set_histogram(const HistogramPaths& paths) {
  loupe_window->set_histogram_luma(paths.luma);
  loupe_window->set_histogram_red(paths.red);
  loupe_window->set_histogram_green(paths.green);
  loupe_window->set_histogram_blue(paths.blue);
}

void App::braw_read(uint32_t tab, const fs::path& path) {
  // The set holds the paths being read, so redraws during a read do not start a second one for the
  // same clip.
  if (!braw_reads.insert(path.string()).second) return;
  const std::weak_ptr<App> weak = weak_from_this();
  bg::run(
      [path, reader = exposure_reader]() -> std::expected<media::BrawExposure, std::string> {
        // A reader set on the App takes the place of the media library's own; it is copied into
        // the job along with the path.
        if (reader) return reader(path);
        auto r = media::read_exposure(path);
        if (!r) return std::unexpected(r.error().text());
        return *r;
      },
      [weak, tab, path](bg::Outcome<std::expected<media::BrawExposure, std::string>> r) {
        auto a = weak.lock();
        if (!a) return;
        // Released before the tab is looked up, so a path does not stay blocked when its tab was
        // closed during the read.
        a->braw_reads.erase(path.string());
        Project* p = a->project_by_id(tab);
        if (!p) return;
        for (size_t i = 0; i < p->bundles.size(); ++i) {
          // The clip is found again by its path because bundle indices may have shifted while the
          // job ran, for instance after a deletion.
          if (p->bundles[i].files.front() != path) continue;
          auto& b = p->bundles[i];
          // Two layers can fail: the outer result when the job itself broke down, the inner one
          // when the reader returned an error.
          if (!r || !*r) {
            log::get("korvel::app")
                ->warn("cannot read the exposure of {}: {}", files::path_lossy(path),
                       !r ? r.error().text() : r->error());
          } else {
            merge_exposure(b, **r);
          }
          // Merged or failed, the clip is not read again while the folder stays open.
          b.media.exposure_loaded = true;
          // exposure_loaded has to be set before this redraw: the path has already left
          // braw_reads, so loupe_show would otherwise start the same read again, over and over.
          if (a->loupe && a->loupe->tab == tab && a->loupe->pos < a->loupe->order.size() &&
              a->loupe->order[a->loupe->pos] == i)
            a->loupe_show();
          a->update_bundle_cell(tab, i);
          return;
        }
      });
}

// ---- Filmstrip
// ------------------------------------------------------------------------------------

bridge::CellData App::strip_cell(const Project& tab, size_t pos, size_t b) const {
  // The cell is the sheet's own, with the first line replaced by the file name and the index by
  // the position in the snapshot, the numbering loupe_go takes.
  bridge::CellData cell = item_cell(tab, b);
  cell.line1 = QString::fromStdString(tab.bundles[b].primary_name());
  cell.index = static_cast<int>(pos);
  return cell;
}

void App::loupe_fill_strip() {
  if (!loupe) return;
  const auto [start, end] =
      loupe_info::strip_range(loupe->strip_first, loupe->strip_last, loupe->order.size());
  QList<bridge::CellData> cells;
  if (const Project* p = project_by_id(loupe->tab)) {
    for (size_t pos = start; pos < end; ++pos)
      if (loupe->order[pos] < p->bundles.size())
        cells.append(strip_cell(*p, pos, loupe->order[pos]));
  }
  // Remembers which position the first strip cell stands for. With an offset of 12,
  // loupe_update_bundles finds position 15 in row 3.
  loupe->strip_offset = start;
  loupe_window->set_strip_cells(std::move(cells));
}

std::vector<ItemKey> App::loupe_strip_bundles() const {
  if (!loupe) return {};
  const auto [start, end] =
      loupe_info::strip_range(loupe->strip_first, loupe->strip_last, loupe->order.size());
  std::vector<ItemKey> keys;
  for (size_t pos = start; pos < end; ++pos) keys.emplace_back(loupe->tab, loupe->order[pos]);
  return keys;
}

// Replaces just the strip cells of the given bundles instead of rebuilding the list, and redraws
// the stage if the shown item is among them.
void App::loupe_update_bundles(const std::vector<size_t>& bundles) {
  if (!loupe) return;
  const Project* p = project_by_id(loupe->tab);
  if (!p) return;
  const auto [start, end] =
      loupe_info::strip_range(loupe->strip_first, loupe->strip_last, loupe->order.size());
  auto has = [&](size_t b) {
    return std::find(bundles.begin(), bundles.end(), b) != bundles.end();
  };
  const int count = static_cast<int>(loupe_window->strip_cells().rows().size());
  for (size_t pos = start; pos < end; ++pos) {
    const size_t b = loupe->order[pos];
    if (!has(b) || b >= p->bundles.size()) continue;
    const int row = static_cast<int>(pos - loupe->strip_offset);
    // The position is compared with the offset before the row is used, as the unsigned subtraction
    // above would wrap for an earlier position.
    if (pos >= loupe->strip_offset && row < count)
      loupe_window->strip_cells_list().set(row, strip_cell(*p, pos, b));
  }
  if (loupe->pos < loupe->order.size() && has(loupe->order[loupe->pos])) loupe_show();
}

void App::strip_visible(int first, int last) {
  if (!loupe) return;
  // Negative bounds become 0 and the end is raised to the start if it lies before it: (-3, -1)
  // gives 0 and 0, (5, 2) gives 5 and 5. An unchanged range returns early without a rebuild.
  const size_t lo = static_cast<size_t>(std::max(first, 0));
  const size_t hi = std::max(static_cast<size_t>(std::max(last, 0)), lo);
  if (lo == loupe->strip_first && hi == loupe->strip_last) return;
  loupe->strip_first = lo;
  loupe->strip_last = hi;
  loupe_fill_strip();
  request_visible(sheet.first_visible_row(), sheet.last_visible_row());
}

// ---- Zoom, overlay, histogram
// ---------------------------------------------------------------------

std::optional<ZoomTarget> App::zoom_shown() const {
  if (!loupe || loupe->pos >= loupe->order.size()) return std::nullopt;
  const Project* p = nullptr;
  for (const auto& q : projects)
    if (q.id == loupe->tab) p = &q;
  const size_t b = loupe->order[loupe->pos];
  if (!p || b >= p->bundles.size()) return std::nullopt;
  const auto& bundle = p->bundles[b];
  if (is_clip(bundle)) return std::nullopt;
  // The target carries what the decode needs, so the worker does not have to touch the project.
  // Its key names tab, item and orientation and later decides whether the result still fits.
  ZoomTarget t;
  t.files = bundle.files;
  t.preview_source = bundle.preview;
  if (bundle.exif.color_space) t.colour_space = *bundle.exif.color_space;
  t.image_size = bundle.exif.image_size;
  t.key = {loupe->tab, b, bundle.orientation};
  return t;
}

// Brings the zoom picture in line with the current state and may be called at any time on the UI
// thread: it clears the picture when not zoomed, reuses the one held, waits for a running decode
// of the same key, or starts a new one.
void App::zoom_sync() {
  if (loupe_clip) {
    lp_zoom_sync();
    return;
  }
  const auto t = zoom_shown();
  LoupeWindow& w = *loupe_window;
  if (!w.zoomed() || !t) {
    full_size.reset();
    full_size_job.reset();
    w.set_zoom_image(QImage());
    w.set_zoom_from_preview(false);
    clip_sync();
    return;
  }
  if (full_size && full_size->first == t->key) {
    w.set_zoom_image(full_size->second);
    return;
  }
  full_size.reset();
  w.set_zoom_image(QImage());
  w.set_zoom_from_preview(false);
  // One decode per key is enough. If another key is being decoded, that job runs on, and
  // full_size_arrived drops its result.
  if (full_size_job == t->key) return;
  full_size_job = t->key;
  const std::weak_ptr<App> weak = weak_from_this();
  auto pool = exiftool.get();
  bg::run(
      [target = *t, colours = colours, pool]() { return full_size_image(target, colours, pool); },
      [weak, key = t->key](bg::Outcome<std::optional<QImage>> r) {
        // A job that broke down is passed on as an empty image, the same as a failed decode.
        if (auto a = weak.lock()) a->full_size_arrived(key, r ? std::move(*r) : std::nullopt);
      });
}

// Runs on the worker and works from its arguments alone, without App members.
std::optional<QImage> App::full_size_image(const ZoomTarget& t,
                                           std::shared_ptr<media::color::ColorManager> colours,
                                           std::shared_ptr<metadata::ExifTool> pool) {
  auto fail = [](const std::string& why) -> std::optional<QImage> {
    log::get("korvel::app::zoom")->warn("full-size image failed: {}", why);
    return std::nullopt;
  };
  if (t.files.empty()) return fail("the item has no file");
  fs::path file = t.files.front();
  auto source = t.preview_source;
  // The first JPEG among the other files is preferred to the leading file. The embedded preview's
  // location describes the leading file, so it is discarded with it.
  for (size_t i = 1; i < t.files.size(); ++i) {
    if (kind_from_path(t.files[i]) == MediaKind::Jpeg) {
      file = t.files[i];
      source.reset();
      break;
    }
  }
  auto decoded = media::thumbs::load_preview(file, source, std::get<2>(t.key), pool.get());
  if (!decoded) return fail(decoded.error().text());
  media::Image rgb = media::to_rgb8(std::move(decoded->image));
  if (colours) {
    // This is a view into decoded->icc, so decoded must live until to_display returns; moving its
    // image out above leaves the profile intact.
    std::optional<std::string_view> icc;
    if (decoded->icc) icc = *decoded->icc;
    colours->to_display(rgb, icc, t.colour_space, true);
  }
  return image_of(rgb);
}

void App::full_size_arrived(const PreviewKey& key, std::optional<QImage> image) {
  // A late result for an older key must not clear the marker of the decode started since.
  if (full_size_job == key) full_size_job.reset();
  const auto t = zoom_shown();
  if (!t || t->key != key || !loupe_window->zoomed()) return;
  if (!image) {
    loupe_window->set_zoom_from_preview(true);
    return;
  }
  const uint32_t recorded =
      t->image_size ? std::max(t->image_size->first, t->image_size->second) : 0;
  const int longest = std::max(image->width(), image->height());
  // The picture is flagged as a mere preview when its long side is under 90% of the recorded one:
  // for 6000 recorded pixels the limit is 5400, so 1600 is flagged and 5500 is not. Without a
  // recorded size nothing is flagged.
  loupe_window->set_zoom_from_preview(recorded != 0 && recorded * 0.9 > longest);
  loupe_window->set_zoom_image(*image);
  full_size = std::pair{key, *image};
  clip_sync();
}

void App::clip_sync() {
  // The number goes up even when the overlay is being switched off, so a scan still running finds
  // itself outdated and its marks are dropped.
  const uint64_t g = ++overlay_gen;
  LoupeWindow& w = *loupe_window;
  const int mode = w.clip_mode();
  if (mode != 1 && mode != 2) {
    w.set_clip_overlay(QImage());
    return;
  }
  QImage source = w.zoomed() && !w.zoom_image().isNull() ? w.zoom_image() : w.preview();
  // Nothing shown yet (an item whose preview has not arrived): no marks of the previous image.
  if (source.isNull()) {
    w.set_clip_overlay(QImage());
    return;
  }
  // A video frame still in sRGB is shown in display colours: the overlay reads those, converted
  // on the worker with the table the picture is drawn with.
  std::shared_ptr<const media::color::Table3d> table = bridge::ImageView::table_for(source);
  if (source.format() != QImage::Format_RGB888)
    source = source.convertToFormat(QImage::Format_RGB888);
  const int width = source.width();
  const int height = source.height();
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  // Rows are copied one by one because QImage pads each to a multiple of four bytes: 101 pixels
  // take 303 bytes in a 304-byte row, while the scan expects them packed.
  for (int y = 0; y < height; ++y)
    std::copy_n(source.constScanLine(y), static_cast<size_t>(width) * 3,
                rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3);
  const std::weak_ptr<App> weak = weak_from_this();
  const bool shadows = mode == 2;
  bg::run(
      [rgb = std::move(rgb), shadows, table = std::move(table)]() mutable {
        if (table) table->apply(rgb.data(), rgb.size() / 3);
        return loupe_info::overlay(rgb.data(), rgb.size() / 3, shadows);
      },
      [weak, g, width, height](bg::Outcome<std::vector<uint8_t>> r) {
        auto a = weak.lock();
        // Results are dropped if the App is gone, the job failed, a newer call was made, or the
        // overlay is off.
        if (!a || !r || g != a->overlay_gen || a->loupe_window->clip_mode() == 0) return;
        QImage img(r->data(), width, height, static_cast<qsizetype>(width) * 4,
                   QImage::Format_RGBA8888);
        // The QImage above merely wraps the result's buffer, which dies with this callback; copy()
        // gives the window pixels of its own.
        a->loupe_window->set_clip_overlay(img.copy());
      });
}

}  // namespace korvel::app

namespace korvel::app {

// ---- The loupe window's callbacks
// -----------------------------------------------------------------

void App::wire_loupe() {
  // The callbacks hold a weak pointer, so the window neither keeps the App alive nor calls into
  // one that is gone.
  const std::weak_ptr<App> weak = weak_from_this();
  LoupeWindow& w = *loupe_window;
  w.on_key([weak](const QString& key, bool command, bool shift) {
    auto a = weak.lock();
    return a ? a->loupe_key(key, command, shift) : false;
  });
  w.on_go([weak](int index) {
    if (auto a = weak.lock()) a->loupe_go(index);
  });
  w.on_set_rating([weak](int index, int stars) {
    if (auto a = weak.lock()) a->loupe_set_rating(index, stars);
  });
  w.on_cycle_label([weak](int index) {
    if (auto a = weak.lock()) a->loupe_cycle_label(index);
  });
  w.on_strip_visible([weak](int first, int last) {
    if (auto a = weak.lock()) a->strip_visible(first, last);
  });
  w.on_side_tab_changed([weak](int tab) {
    auto a = weak.lock();
    if (!a) return;
    // Noted before loupe_meta_sync runs, so the test below reflects the edit as it stood when the
    // tab changed.
    const bool had_edit = a->meta_edit.has_value();
    a->loupe_meta_sync();
    if (tab == 1 && had_edit) a->meta_rebuild_rows();
  });
  w.on_zoom_changed([weak] {
    if (auto a = weak.lock()) a->zoom_sync();
  });
  w.on_clip_mode_changed([weak](int) {
    if (auto a = weak.lock()) a->clip_sync();
  });
  w.on_histogram_rgb_changed([weak](bool rgb) {
    auto a = weak.lock();
    if (!a) return;
    a->settings.preferences.histogram_rgb = rgb;
    a->save_settings();
  });
  wire_meta();
  w.on_close_request([weak] {
    // The window is already closing here, so close_loupe is told not to hide it and just clears
    // the state.
    if (auto a = weak.lock()) a->close_loupe(false);
  });
}

}  // namespace korvel::app
