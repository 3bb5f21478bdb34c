// The handlers of the main window's and the contact sheet's callbacks, and the ones whose logic
// is the shell's own: the sheet's keys, the thumbnail-size save, inline play and scrub, rotation
// and the export of clip metadata for Resolve. Every handler holds a weak reference to the App
// and does nothing (returns false) once it is gone. UI thread only.
#include <QtCore/QCoreApplication>
#include <QtQuick/QQuickWindow>

#include <algorithm>

#include <fmt/format.h>

#include "desktop/app/app.hpp"
#include "desktop/app/app_window.hpp"
#include "desktop/app/sheet_keys.hpp"
#include "desktop/app/tab_titles.hpp"
#include "desktop/bridge/globals.hpp"
#include "desktop/shell/bg.hpp"
#include "desktop/shell/dialogs.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"

namespace korvel::app {

namespace fs = std::filesystem;

// Fills the sheet and the loupe from the settings, then connects the callbacks. The App must
// already be owned by a shared_ptr, otherwise weak_from_this gives an empty pointer and the
// handlers do nothing. Call it once: a second call would add a second connection for the sheet's
// signals and the timers, while the window's own handlers would merely be replaced.
void App::wire() {
  sheet.set_sort_options({QStringLiteral("Capture time"), QStringLiteral("Filename"),
                          QStringLiteral("File size"), QStringLiteral("Rating")});
  // Applied before cell_size_changed is connected below, so restoring the stored size does not run
  // thumb_size_changed and start a save.
  if (auto size = settings.preferences.applied_thumb_size()) sheet.set_cell_size(*size);
  sheet.set_delete_caption(settings.preferences.delete_to_bin ? QStringLiteral("Move to Trash")
                                                              : QStringLiteral("Delete…"));
  loupe_window->set_histogram_rgb(settings.preferences.histogram_rgb);

  const std::weak_ptr<App> weak = weak_from_this();
  // The receiver of the connections: they end when this object is destroyed.
  QObject* ctx = context_.get();
  using bridge::SheetState;
  // The sheet reports shift before command, while sheet_key takes command before shift. Both are
  // bool, so the compiler would not notice a mix-up here.
  sheet.on_key([weak](const QString& key, bool shift, bool command) {
    auto a = weak.lock();
    return a ? a->sheet_key(key, command, shift) : false;
  });
  QObject::connect(&sheet, &SheetState::activate, ctx, [weak](int cell, bool extend, bool toggle) {
    if (auto a = weak.lock()) a->click(cell, extend, toggle);
  });
  QObject::connect(&sheet, &SheetState::visible_rows, ctx, [weak](int first, int last) {
    if (auto a = weak.lock()) a->request_visible(first, last);
  });
  QObject::connect(&sheet, &SheetState::layout_changed, ctx, [weak](int count) {
    if (auto a = weak.lock()) a->layout_changed(count);
  });
  QObject::connect(&sheet, &SheetState::cell_size_changed, ctx, [weak] {
    if (auto a = weak.lock()) a->thumb_size_changed();
  });
  QObject::connect(&sheet, &SheetState::view_changed, ctx, [weak] {
    if (auto a = weak.lock()) a->view_changed();
  });
  // The result matters only to sheet_key, which returns it as the answer for the key.
  QObject::connect(&sheet, &SheetState::clear_ring, ctx, [weak] {
    if (auto a = weak.lock()) (void)a->clear_ring();
  });
  QObject::connect(&sheet, &SheetState::open_loupe, ctx, [weak](int cell) {
    if (auto a = weak.lock()) a->open_loupe(cell);
  });
  QObject::connect(&sheet, &SheetState::open_info, ctx, [weak](int cell) {
    if (auto a = weak.lock()) a->open_info(cell);
  });
  QObject::connect(&sheet, &SheetState::set_rating, ctx, [weak](int cell, int stars) {
    if (auto a = weak.lock()) a->set_rating(cell, stars);
  });
  QObject::connect(&sheet, &SheetState::cycle_label, ctx, [weak](int cell) {
    if (auto a = weak.lock()) a->cycle_label(cell);
  });
  // The first argument of toggle_mask chooses the filter: true for the ratings, false for the
  // labels.
  QObject::connect(&sheet, &SheetState::rating_toggled, ctx, [weak](int stars) {
    if (auto a = weak.lock()) a->toggle_mask(true, stars);
  });
  QObject::connect(&sheet, &SheetState::label_toggled, ctx, [weak](int label) {
    if (auto a = weak.lock()) a->toggle_mask(false, label);
  });
  // The argument names the filter that is reset: true the star ratings, false the colour labels
  // (as the toolbar's two filter menus raise it).
  QObject::connect(&sheet, &SheetState::filter_any, ctx, [weak](bool rating) {
    if (auto a = weak.lock()) a->reset_mask(rating);
  });
  QObject::connect(&sheet, &SheetState::delete_selected, ctx, [weak] {
    if (auto a = weak.lock()) a->delete_asking();
  });

  window.on_select_all([weak](bool select) {
    if (auto a = weak.lock()) a->select_all(select);
  });
  window.on_rotate_current([weak](int direction) {
    if (auto a = weak.lock()) a->rotate_current(direction);
  });
  window.on_export_resolve([weak] {
    if (auto a = weak.lock()) a->export_resolve();
  });
  window.on_select_tab([weak](int index) {
    if (auto a = weak.lock()) a->select_tab(index);
  });
  window.on_close_tab([weak](int index) {
    if (auto a = weak.lock()) a->close_tab(index);
  });
  window.on_reveal_tab([weak](int index) {
    if (auto a = weak.lock()) a->reveal_tab(index);
  });
  window.on_open_folder([weak] {
    if (auto a = weak.lock()) a->open_folder();
  });
  window.on_open_favorite([weak](int index) {
    if (auto a = weak.lock()) a->open_favorite(index);
  });
  window.on_remove_favorite([weak](int index) {
    if (auto a = weak.lock()) a->remove_favorite(index);
  });
  window.on_add_favorite([weak] {
    if (auto a = weak.lock()) a->add_favorite();
  });
  window.on_favorites_sort_changed([weak] {
    if (auto a = weak.lock()) a->favorites_sort_changed();
  });

  wire_loupe();

  QObject::connect(&size_save_timer, &QTimer::timeout, ctx, [weak] {
    if (auto a = weak.lock()) a->save_settings();
  });
  // The notice is dropped first, so that update_status runs with none set.
  QObject::connect(&notice_timer, &QTimer::timeout, ctx, [weak] {
    if (auto a = weak.lock()) {
      a->notice.reset();
      a->update_status();
    }
  });
}

// Connects the inline player's signals under the same ownership rule as wire. A second call would
// run play_toggle twice for one click, and the second run would undo the first.
void App::wire_play() {
  const std::weak_ptr<App> weak = weak_from_this();
  QObject* ctx = context_.get();
  using bridge::PlayState;
  QObject::connect(&play, &PlayState::toggle, ctx, [weak](int cell) {
    if (auto a = weak.lock()) a->play_toggle(cell);
  });
  QObject::connect(&play, &PlayState::scrub, ctx, [weak](int cell, qreal fraction) {
    if (auto a = weak.lock()) a->play_scrub(cell, fraction);
  });
  QObject::connect(&play, &PlayState::leave, ctx, [weak](int cell) {
    if (auto a = weak.lock()) a->play_leave(cell);
  });
}

// The result is a position in the project's order, not an index into its bundles; cycle_label
// shows the step from one to the other. Empty without an active project.
std::optional<size_t> App::current_cell() const {
  const Project* p = active_project();
  return p ? p->current_cell() : std::nullopt;
}

// Returns whether the key was handled. Rate, Label, Toggle and Open count as handled even when
// there is no current cell and nothing happens; ClearRing leaves the answer to clear_ring.
bool App::sheet_key(const QString& key, bool command, bool shift) {
  using sheet_keys::Action;
  const auto cmd = sheet_keys::command_for(key.toStdString(), command);
  const auto current = current_cell();
  switch (cmd.action) {
    case Action::None:
      return false;
    case Action::Rate:
      if (current) apply_rating(targets(*current), cmd.value);
      return true;
    case Action::Label:
      if (current) apply_label(targets(*current), cmd.value);
      return true;
    case Action::Move:
      move_current(cmd.value, shift);
      return true;
    case Action::MoveRows:
      // The value counts rows here, so it is multiplied by the cells in a row: -1 with 5 columns
      // is a step of -5 cells. Both factors are made signed first, which keeps an upward move
      // negative.
      move_current(static_cast<long long>(cmd.value) * static_cast<long long>(columns), shift);
      return true;
    case Action::Toggle:
      if (current) click(static_cast<int>(*current), false, true);
      return true;
    case Action::Open:
      if (current) open_loupe(static_cast<int>(*current));
      return true;
    case Action::ClearRing:
      return clear_ring();
    case Action::Delete:
      delete_asking();
      return true;
    case Action::SelectAll:
      select_all(true);
      return true;
    case Action::DeselectAll:
      select_all(false);
      return true;
  }
  return false;
}

// Moves by a number of cells through the same click that the mouse uses, so selection follows one
// set of rules, then asks the sheet to scroll to the new cell. Does nothing in an empty project.
void App::move_current(long long step, bool extend) {
  const Project* p = active_project();
  if (!p || p->order.empty()) return;
  const size_t to = sheet_keys::moved(p->current_cell(), step, p->order.size());
  click(static_cast<int>(to), extend, false);
  // The row of the cell: cell 17 with 5 columns is in row 3. The lower bound of 1 keeps the
  // division defined.
  sheet.set_scroll_row(static_cast<int>(to / std::max<size_t>(columns, 1)));
  // The serial changes with each move, so a request for the same row as last time still differs
  // from the one before.
  sheet.set_scroll_serial(sheet.scroll_serial() + 1);
}

// Takes over the number of columns the view has laid out. A count below 1 is treated as 1, and an
// unchanged count returns early, so the rows are not rebuilt for nothing.
void App::layout_changed(int count) {
  const size_t now = static_cast<size_t>(std::max(count, 1));
  if (now == columns) return;
  columns = now;
  rebuild_rows();
}

// The setting changes at once, but the save waits. Starting a running timer restarts it, so a
// series of size changes leads to a save 500 ms after the last of them and not to one per step.
void App::thumb_size_changed() {
  settings.preferences.thumb_size = static_cast<float>(sheet.cell_size());
  size_save_timer.start(500);
}

// The tab is chosen before the loupe opens, so that the loupe comes up with it already in place.
void App::open_info(int cell) {
  loupe_window->set_side_tab(0);
  open_loupe(cell);
}

// The negative check has to come before the cast, which would turn -1 into a huge index. Star
// counts outside 0 to 5 are brought to the nearer end.
void App::set_rating(int cell, int stars) {
  if (cell < 0) return;
  apply_rating(targets(static_cast<size_t>(cell)), std::clamp(stars, 0, 5));
}

// The clicked cell alone decides the new label, and its targets all receive that one. If the
// clicked cell has label 2 and another target has 0, both get the label that follows 2.
void App::cycle_label(int cell) {
  const Project* p = active_project();
  if (cell < 0 || !p || static_cast<size_t>(cell) >= p->order.size()) return;
  const uint8_t label = p->bundles[p->order[static_cast<size_t>(cell)]].label;
  apply_label(targets(static_cast<size_t>(cell)), sheet_keys::next_label(label));
}

// Starts the clip from the beginning when nothing is loaded or another cell is; otherwise switches
// the loaded clip between pause and play.
void App::play_toggle(int cell) {
  using State = InlinePlay::State;
  if (inline_play.state == State::None || inline_play.cell != cell) {
    start_play(cell, true, 0);
    return;
  }
  const bool was_playing = play.playing();
  if (was_playing) {
    send_player(PlayerCmd::of(PlayerCmd::Kind::Pause));
  } else {
    // A clip that ran to its end is sent back to 0 before Resume, so it plays again from the
    // start. The state leaves Ended here, so a later pause and resume continues in place.
    if (inline_play.state == State::Ended) {
      send_player(PlayerCmd::of(PlayerCmd::Kind::Seek, 0));
      inline_play.state = State::Loaded;
    }
    send_player(PlayerCmd::of(PlayerCmd::Kind::Resume));
  }
  play.set_playing(!was_playing);
}

// The fraction is a share of the clip's length: 0.25 of an 80 second clip is 20 seconds. For a
// clip not loaded yet the length comes from clip_at, and an unknown clip starts at 0.
void App::play_scrub(int cell, double fraction) {
  using State = InlinePlay::State;
  if (inline_play.state == State::None || inline_play.cell != cell) {
    const auto clip = cell >= 0 ? clip_at(static_cast<size_t>(cell)) : std::nullopt;
    start_play(cell, false, fraction * (clip ? clip->second : 0.0));
    return;
  }
  // Also takes a finished clip out of Ended; otherwise the next play_toggle would jump to 0
  // instead of resuming at the scrubbed position.
  inline_play.state = State::Loaded;
  const double at = fraction * inline_play.duration;
  send_player(PlayerCmd::of(PlayerCmd::Kind::Seek, at));
  // Shows the new position right away, without waiting for an answer from the player.
  show_position(at, inline_play.duration);
}

// Leaving a cell other than the one being played is ignored, so a late signal from an old cell
// does not stop a clip started in a new one.
void App::play_leave(int cell) {
  if (inline_play.state != InlinePlay::State::None && cell == inline_play.cell) stop_playback();
}

// Turns the photos among the current cell's targets by one step; other kinds of media are skipped.
// A positive direction is right, anything else left.
void App::rotate_current(int direction) {
  Project* p = active_project();
  const auto current = current_cell();
  // A loading tab's orientations are not read yet (`edit` refuses it too).
  if (!p || p->loading || !current) return;
  const bool right = direction > 0;
  std::vector<size_t> photos;
  for (size_t b : targets(*current))
    if (p->bundles[b].is_photo()) photos.push_back(b);
  if (photos.empty()) return;
  // The cells are decoded again with the new orientation.
  for (size_t b : photos) thumb_images.erase({p->id, b});
  // The callback changes the bundle in memory and returns the tag and value to write. The # at the
  // end of the tag makes ExifTool take the value as the plain number.
  edit(
      photos,
      [right](project::Bundle& b) -> std::optional<std::pair<std::string, std::string>> {
        b.orientation = sheet_keys::turned(b.orientation, right);
        return std::pair{std::string("XMP-tiff:Orientation#"), std::to_string(b.orientation)};
      },
      false);
  // Asks again for the visible rows, whose images were erased above. It has to follow edit, so
  // that the new orientation is in place when they are requested.
  request_visible(sheet.first_visible_row(), sheet.last_visible_row());
}

// Collects the clips, asks for a target file, waits for pending metadata writes and then exports
// on a background task. The visible clips come first in sheet order, then the hidden ones in
// bundle order: with five clips and an order of 4, 1 the result is 4, 1, 0, 2, 3.
void App::export_resolve() {
  const Project* p = active_project();
  if (!p) return;
  std::vector<project::Bundle> clips;
  std::vector<bool> shown(p->bundles.size(), false);
  // The bundles are copied, so the dialog's handler does not depend on the project, which may be
  // closed while the dialog is open.
  auto keep = [&](size_t i) {
    const auto type = media_type_of(p->bundles[i].kind);
    if (type == MediaType::Video || type == MediaType::Audio) clips.push_back(p->bundles[i]);
  };
  // A loading tab's listing has no clip metadata yet: it exports nothing, as before it was shown.
  if (!p->loading) {
    for (size_t i : p->order) {
      shown[i] = true;
      keep(i);
    }
    for (size_t i = 0; i < p->bundles.size(); ++i)
      if (!shown[i]) keep(i);
  }
  if (clips.empty()) {
    dialogs::alert(window.window(), dialogs::Level::Info, QStringLiteral("Nothing to export"),
                   QStringLiteral("This folder has no video or audio files."));
    return;
  }
  const std::string name = tab_titles::ordinary_name(p->path).value_or("Resolve");
  const QString default_name = QString::fromStdString(fmt::format("{} metadata.csv", name));
  const std::weak_ptr<App> weak = weak_from_this();
  dialogs::save_file(
      window.window(), QStringLiteral("Export Metadata for Resolve"), p->path, default_name,
      QStringLiteral("CSV"), {QStringLiteral("csv")},
      [weak, clips = std::move(clips)](std::optional<fs::path> target) mutable {
        auto a = weak.lock();
        if (!target || !a) return;
        // Runs before the flush, so that writes it adds to the queue are waited for as well.
        a->meta_save();
        // The export reads what the metadata writes left behind, so it waits for them, but not
        // for ever: a hung ExifTool leaves the export undone and says so.
        if (!a->xmp->flush_for(a->limits.flush)) {
          log::get("korvel::app")
              ->warn(
                  "export for Resolve not started: metadata writes not finished; {} jobs still "
                  "queued",
                  a->xmp->pending());
          dialogs::alert(a->window.window(), dialogs::Level::Error,
                         QStringLiteral("Metadata not exported"),
                         QStringLiteral("Metadata writes are still pending: ExifTool has not "
                                        "finished them. Try the export again in a moment."));
          return;
        }
        auto pool = a->exiftool.get();
        bg::run([clips = std::move(clips), path = *target,
                 pool]() mutable { return export_for_resolve(std::move(clips), path, pool); },
                [weak](Result<std::expected<size_t, std::string>> r) {
                  // Two layers can fail: the outer result is that of the background task, the
                  // inner one that of the export itself. Both end in the same alert; success gives
                  // the number of files.
                  auto app = weak.lock();
                  if (!app) return;
                  std::string error;
                  if (!r) {
                    error = r.error().text();
                  } else if (!*r) {
                    error = r->error();
                  } else {
                    const size_t n = **r;
                    app->show_notice(fmt::format("Exported metadata of {} file{} for Resolve", n,
                                                 n == 1 ? "" : "s"));
                    return;
                  }
                  dialogs::alert(app->window.window(), dialogs::Level::Error,
                                 QStringLiteral("Metadata not exported"),
                                 QString::fromStdString(error));
                });
      });
}

}  // namespace korvel::app
