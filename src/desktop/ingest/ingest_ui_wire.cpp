// The Ingest controller's window wiring: which controller operation each callback of the Ingest
// window and of the metadata-template window leads to. Every handler holds a weak reference to
// the controller and does nothing (or answers its default) once it is gone.
#include <QtGui/QImage>
#include <QtQuick/QQuickWindow>

#include <cmath>

#include "desktop/bridge/globals.hpp"
#include "desktop/ingest/ingest_paths.hpp"
#include "desktop/ingest/ingest_preview.hpp"
#include "desktop/ingest/ingest_shift.hpp"
#include "desktop/ingest/ingest_ui.hpp"
#include "desktop/shell/templates_ui.hpp"
#include "engine/util/log.hpp"

namespace korvel::ingest {

using ui::path_text;

namespace {

// Runs `fn` on the controller while it exists.
template <typename Fn>
auto with(std::weak_ptr<IngestUi> weak, Fn fn) {
  // The strong pointer taken here keeps the controller alive until `fn` returns, even if the
  // handler drops the last other reference. The wrapper returns nothing, so callbacks that must
  // answer a value lock the weak reference themselves.
  return [weak = std::move(weak), fn = std::move(fn)](auto&&... args) {
    if (auto self = weak.lock()) fn(*self, std::forward<decltype(args)>(args)...);
  };
}

}  // namespace

void IngestUi::wire(bridge::TemplateLogic* logic) {
  logic_ = logic;
  // `logic` may be null: the preset wiring is then skipped, and later users of `logic_` have to
  // test it too.
  if (logic) templates_ui::install(*logic, settings_, settings_path_);
  IngestDialog& w = *window_;
  const auto weak = me();

  w.on_volume_payload([weak](int index) -> QString {
    auto self = weak.lock();
    if (!self) return {};
    // Accounts are asked before volumes, the same order as in the volume action handler, so that
    // one index means the same tile in both. An index that matches neither gives an empty payload.
    if (auto a = self->tile_account(index)) return QString::fromStdString("korvel-cloud:" + a->id);
    if (auto v = self->tile_volume(index))
      return QStringLiteral("korvel-volume:") + path_text(v->path);
    return {};
  });
  w.on_snapshot_tile(with(weak, [](IngestUi& self, qreal x, qreal y, qreal wd, qreal ht, qreal px,
                                   qreal py) { self.snapshot_tile(x, y, wd, ht, px, py); }));
  w.on_accepts_drop([weak](DropTarget target, const QString& text, const QList<QUrl>& urls) {
    auto self = weak.lock();
    if (!self) return false;
    if (self->dropped_path(static_cast<int>(target), text, urls)) return true;
    // A cloud account can be a destination but not the source, so it is refused there. The drop
    // handler agrees: for target 0 it recognises the account and then does nothing.
    return target != DropTarget::Source &&
           ui::dropped_cloud(text, self->settings_.cloud.accounts).has_value();
  });
  w.on_drop_on(
      with(weak, [](IngestUi& self, int target, const QString& text, const QList<QUrl>& urls) {
        // Targets are 0 for the source, 1 for the primary and 2 for the backup. `assign` and
        // `choose_folder` are called with the same numbers.
        if (target < 0 || target > 2) return;
        if (auto id = ui::dropped_cloud(text, self.settings_.cloud.accounts)) {
          if (target == 1) self.set_primary_cloud(id);
          if (target == 2) self.set_backup_cloud(id);
          return;
        }
        if (auto path = self.dropped_path(target, text, urls)) self.assign(target, *path);
      }));
  w.on_retry_uploads(with(weak, [](IngestUi& self) {
    if (self.uploader_) self.uploader_->retry_failed();
    self.update_jobs();
  }));
  w.on_volume_action(with(weak, [](IngestUi& self, int index, const QString& key) {
    // An account tile answers to "primary" and "backup" only. The early return keeps its index
    // from being looked up among the volumes, where the other keys apply.
    if (auto a = self.tile_account(index)) {
      if (key == u"primary") self.set_primary_cloud(a->id);
      if (key == u"backup") self.set_backup_cloud(a->id);
      return;
    }
    auto v = self.tile_volume(index);
    if (!v) return;
    if (key == u"source") self.assign(0, v->path);
    if (key == u"primary") self.set_dest(v->path);
    if (key == u"backup") self.set_backup(v->path);
    if (key == u"open") self.open_volume(*v);
    if (key == u"eject") self.eject(*v);
  }));
  w.on_source_action(with(weak, [](IngestUi& self, const QString& key) {
    if (key == u"remove") {
      // Cleared before `set_source` runs, so that anything which follows from removing the source
      // already finds `auto_pick_` off.
      self.auto_pick_ = false;
      self.set_source(std::nullopt);
    } else if (key == u"reveal" && self.source_) {
      self.services_.reveal(self.source_->folder());
    } else if (key == u"eject" && self.source_ && self.source_->volume) {
      // A source without a volume has nothing to eject, so the key is ignored for it.
      self.eject(*self.source_->volume);
    }
  }));
  w.on_toggle_type(with(weak, [](IngestUi& self, int kind) {
    IngestDialog& d = *self.window_;
    if (kind == 0) {
      d.set_photos_on(!d.photos_on());
    } else if (kind == 1) {
      d.set_video_on(!d.video_on());
    } else {
      d.set_audio_on(!d.audio_on());
    }
    // Both calls come after the flip, so whatever they read of the switches is the new state.
    self.store_settings();
    self.update_preview();
  }));
  w.on_set_types(with(weak, [](IngestUi& self, const QString& key) {
    // Every key other than "all" means photos only. Photos are switched on in both cases, so this
    // handler cannot leave all three types off, whereas the single toggles can.
    const bool all = key == u"all";
    self.window_->set_photos_on(true);
    self.window_->set_video_on(all);
    self.window_->set_audio_on(all);
    self.store_settings();
    self.update_preview();
  }));
  w.on_choose_subfolder(with(weak, [](IngestUi& self, const QString& name) {
    if (!self.source_) return;
    // The change is made on a copy and handed over whole through `set_source`. An unknown name
    // returns before that and leaves the current source as it was.
    Source next = *self.source_;
    // An empty name stands for the whole source, without a subfolder.
    if (name.isEmpty()) {
      next.subfolder.reset();
    } else {
      // Only a name of the current list, by its real bytes: a folder whose name is not valid
      // UTF-8 can be chosen, and text from elsewhere cannot name a folder.
      const auto it = std::find_if(
          self.subfolders_.begin(), self.subfolders_.end(),
          [&](const camera::Subfolder& s) { return QString::fromStdString(s.name) == name; });
      if (it == self.subfolders_.end()) return;
      next.subfolder = it->path.filename();
    }
    self.set_source(std::move(next));
  }));
  wire_menus();
  wire_sheets();
  wire_shift();
  w.on_close_request(with(weak, [](IngestUi& self) {
    self.store_settings();
    self.hide();
  }));
  // The template window is optional. Its handlers use `template_window_` without testing it
  // because they are registered only when it exists.
  if (template_window_) {
    template_window_->on_save(with(weak, [](IngestUi& self) { self.save_template(); }));
    template_window_->on_cancel(with(weak, [](IngestUi& self) {
      if (QQuickWindow* t = self.template_window_->window()) t->hide();
    }));
  }
}

void IngestUi::wire_menus() {
  IngestDialog& w = *window_;
  const auto weak = me();
  w.on_dest_action(with(weak, [](IngestUi& self, const QString& key) {
    if (key == u"browse") {
      self.choose_folder(1);
    } else if (key == u"remove") {
      self.set_dest(std::nullopt);
    } else if (key == u"use-there") {
      // The numbering differs from `choose_folder`: here 0 is the primary and 1 the backup, while
      // `choose_folder` takes 1 and 2.
      self.use_dest_there(0);
    } else if (self.primary_) {
      if (key == u"reveal") {
        self.services_.reveal(*self.primary_);
      } else if (key == u"eject") {
        if (auto v = self.volume_of(*self.primary_)) self.eject(*v);
      } else if (key == u"clear-recents") {
        const auto drop = self.recents_on_volume_of(*self.primary_);
        auto& recents = self.settings_.ingest.recent_dests;
        // Forgets the recent folders listed in `drop` and keeps the rest: with A, B and C
        // remembered and A and C in `drop`, only B stays. Paths are matched with `same_path`
        // rather than by plain equality. The file is saved and the menu shown again afterwards, so
        // both have the shortened list.
        std::erase_if(recents, [&](const fs::path& r) {
          return std::any_of(drop.begin(), drop.end(),
                             [&](const fs::path& d) { return ui::same_path(d, r); });
        });
        self.save_settings_file();
        self.show_dest_menu();
      }
    }
  }));
  w.on_choose_recent_dest(with(weak, [](IngestUi& self, const QString& path) {
    // Only a folder the menu offers: the text names a remembered folder, not any path.
    for (const auto& r : self.settings_.ingest.recent_dests) {
      if (path_text(r) == path) {
        // The remembered path is used, not one rebuilt from the text. The return has to follow at
        // once: should `set_dest` change the list of recent folders, continuing the loop would use
        // invalid iterators.
        self.set_dest(r);
        return;
      }
    }
  }));
  w.on_backup_action(with(weak, [](IngestUi& self, const QString& key) {
    if (key == u"browse") {
      self.choose_folder(2);
    } else if (key == u"remove") {
      self.set_backup(std::nullopt);
    } else if (key == u"use-there") {
      self.use_dest_there(1);
    } else if (self.backup_) {
      if (key == u"reveal") {
        self.services_.reveal(*self.backup_);
      } else if (key == u"eject") {
        if (auto v = self.volume_of(*self.backup_)) self.eject(*v);
      }
    }
  }));
  w.on_choose_folder(with(weak, [](IngestUi& self, int target) { self.choose_folder(target); }));
  w.on_project_edited(with(weak, [](IngestUi& self) { self.project_timer_.start(); }));
  w.on_start_ingest(with(weak, [](IngestUi& self) { self.start(); }));
  w.on_cancel_start(with(weak, [](IngestUi& self) { self.cancel_preparation(); }));
  w.on_escape(with(weak, [](IngestUi& self) {
    self.store_settings();
    self.hide();
  }));
  w.on_edit_template(with(weak, [](IngestUi& self) { self.open_template(); }));
}

void IngestUi::wire_sheets() {
  IngestDialog& w = *window_;
  const auto weak = me();
  w.on_open_options(with(weak, [](IngestUi& self) {
    // Taken before the sheet opens, so that closing it without "done" can put back the values it
    // opened with.
    self.options_backup_ = self.read_settings();
    self.update_preview();
    self.window_->set_options_open(true);
  }));
  w.on_options_changed(with(weak, [](IngestUi& self) { self.update_preview(); }));
  w.on_reset_options(with(weak, [](IngestUi& self) {
    // Resets to the saved settings, not to built-in defaults. `options_backup_` is left alone, so
    // cancelling after a reset still returns to the values from the opening.
    self.load_transfer_options(self.settings_.ingest);
    self.update_preview();
  }));
  w.on_save_default_options(with(weak, [](IngestUi& self) {
    // Only the transfer options are copied into the saved settings. The sheet stays open and its
    // snapshot is kept: a later cancel restores the window's values but does not undo this save.
    ui::copy_transfer_options(self.read_settings(), self.settings_.ingest);
    self.save_settings_file();
    self.update_preview();
  }));
  w.on_close_options(with(weak, [](IngestUi& self, bool done) {
    // The exchange also empties the member, so a snapshot serves one closing at most and a second
    // close call restores nothing.
    auto snapshot = std::exchange(self.options_backup_, std::nullopt);
    if (!done && snapshot) self.load_transfer_options(*snapshot);
    self.window_->set_options_open(false);
    self.update_preview();
  }));
  w.on_open_folders(with(weak, [](IngestUi& self, int kind) {
    // Clamps the kind for the template lookup: -3 gives 0 (photos) and 5 gives 2 (audio). The
    // window stores the unclamped kind, so the handlers that read it back must sort out-of-range
    // values the same way, as they do.
    const int k = kind < 0 ? 0 : kind > 2 ? 2 : kind;
    const auto& t = self.settings_.ingest.templates;
    self.window_->set_folders_type(kind);
    self.window_->set_folders_template(templates_ui::to_ui(k == 0   ? t.photos
                                                           : k == 1 ? t.video
                                                                    : t.audio));
    // The preset bar re-reads the stored presets of the sheet's kind.
    if (self.logic_) self.logic_->set_revision(self.logic_->revision() + 1);
    self.window_->set_folders_open(true);
  }));
  w.on_reset_template(with(weak, [](IngestUi& self) {
    const int kind = self.window_->folders_type();
    const auto type = kind <= 0   ? MediaType::Photo
                      : kind == 1 ? MediaType::Video
                                  : MediaType::Audio;
    // Changes only what the sheet shows. The stored template is replaced when the sheet is closed
    // with "done".
    self.window_->set_folders_template(
        templates_ui::to_ui(settings::MediaTemplates::default_for(type)));
  }));
  w.on_close_folders(with(weak, [](IngestUi& self, bool done) {
    const auto data = self.window_->folders_template();
    // A template that is not valid is not stored, even with "done": the sheet closes and the saved
    // one stays in force.
    if (done && templates_ui::is_valid(data)) {
      const int kind = self.window_->folders_type();
      auto& t = self.settings_.ingest.templates;
      settings::MediaTemplate& slot = kind <= 0 ? t.photos : kind == 1 ? t.video : t.audio;
      // `slot` refers into the settings, so this assignment is the change that gets saved. Its
      // counter and digit count are passed in from the stored template, not from the sheet.
      slot = templates_ui::from_ui(data, slot.counter, slot.counter_digits);
      self.save_settings_file();
    }
    self.window_->set_folders_open(false);
    self.update_preview();
  }));
  w.on_open_health(with(weak, [](IngestUi& self, int dest) {
    const int d = dest == 1 ? 1 : 0;
    // Without a path for this destination the sheet does not open at all.
    if (!self.health_path(d)) return;
    // Set before `show_health` and `check_health` run, so both find the destination the sheet is
    // now about.
    self.health_sheet_ = d;
    self.window_->set_health_phase({});
    self.window_->set_health_open(true);
    self.show_health();
    self.check_health(d, true);
  }));
  w.on_measure_health(with(weak, [](IngestUi& self) { self.measure_health(); }));
  w.on_cancel_measure(with(weak, [](IngestUi& self) {
    // Only raises the stop flag; nothing here waits for the measurement to end. The pointer may be
    // null, in which case there is nothing to stop.
    if (self.speed_stop_) self.speed_stop_->store(true);
  }));
  w.on_close_health(with(weak, [](IngestUi& self) {
    // Closing the sheet also asks a running measurement to stop, as nobody would see its result.
    if (self.speed_stop_) self.speed_stop_->store(true);
    self.health_sheet_.reset();
    self.window_->set_health_open(false);
  }));
}

void IngestUi::wire_shift() {
  IngestDialog& w = *window_;
  const auto weak = me();
  w.on_open_shift(with(weak, [](IngestUi& self) {
    // A source without media has no devices: the sheet opens with its title and buttons only.
    if (self.survey_->survey && !self.clocks_read_ && self.clocks_failed_) {
      // Trying again reads them again.
      self.window_->set_message(QStringLiteral(
          "The capture dates could not be read. Reading them again\u2026 try again in a moment."));
      self.start_clock_survey();
      return;
    }
    if (!self.survey_->survey || !self.clocks_read_) {
      self.window_->set_message(
          QStringLiteral("Reading the capture dates\u2026 try again in a moment."));
      return;
    }
    // The sheet works on this copy. Opening it again starts from the survey's shifts and
    // overwrites edits left from before.
    self.shift_edits_ = self.survey_->shifts;
    self.show_shift_rows();
    self.window_->set_shift_open(true);
  }));
  w.on_close_shift(with(weak, [](IngestUi& self, bool done) { self.close_shift(done); }));
  w.on_shift_edited(with(weak, [](IngestUi& self, int row, const QString& d, const QString& h,
                                  const QString& m) { self.shift_edited(row, d, h, m); }));
  w.on_shift_first_edited(with(
      weak, [](IngestUi& self, int row, const QString& t) { self.shift_first_edited(row, t); }));
  w.on_shift_use_suggested(with(weak, [](IngestUi& self, int row) {
    const clock::Device* d = self.shift_device(row);
    if (!d) return;
    // The hint is worked out from the survey's shifts, not from the edits pending in the sheet.
    // The survey can be dereferenced because the sheet opens only once it exists.
    const auto hint = ui::shift_hint(*self.survey_->survey, *d, self.survey_->shifts);
    if (!hint.suggested) return;
    self.shift_edits_[d->key] = *hint.suggested;
    self.show_shift_rows();
  }));
  w.on_clear_shifts(with(weak, [](IngestUi& self) {
    // Empties the working copy only; the survey's shifts are not touched here.
    self.shift_edits_.clear();
    self.show_shift_rows();
  }));
}

void IngestUi::snapshot_tile(qreal x, qreal y, qreal wd, qreal ht, qreal px, qreal py) {
  IngestDialog& w = *window_;
  QQuickWindow* view = w.window();
  QImage shot = view ? view->grabWindow() : QImage();
  bool made = false;
  if (!shot.isNull()) {
    // The grabbed image is in device pixels while the tile's rectangle is in logical units, so all
    // of it is scaled: at a ratio of 1.5, x = 10 becomes column 15. `view` is not null here, since
    // the image came from it.
    const qreal s = view->effectiveDevicePixelRatio();
    const auto round = [](qreal v) { return static_cast<int>(std::lround(v)); };
    const int cx = std::max(0, round(x * s)), cy = std::max(0, round(y * s));
    // Cuts the tile off at the image's edge: with 1200 columns, cx = 1100 and a scaled width of
    // 180, cw is 100. The inner max keeps the upper bound from going below zero, which
    // `std::clamp` does not allow.
    const int cw = std::clamp(round(wd * s), 0, std::max(0, shot.width() - cx));
    const int ch = std::clamp(round(ht * s), 0, std::max(0, shot.height() - cy));
    if (cw > 0 && ch > 0) {
      // The conversion fixes the byte order, with alpha as the fourth byte of each pixel, which
      // the loop below relies on. Colour is not premultiplied in this format, so alpha can change
      // alone.
      QImage crop = shot.copy(cx, cy, cw, ch).convertToFormat(QImage::Format_RGBA8888);
      // Corner radius of 10 logical units, at most half of either side so that opposite corners do
      // not overlap: at ratio 2, a 400 by 30 crop gets min(20, 200, 15) = 15.
      const int r = std::min({round(10 * s), cw / 2, ch / 2});
      for (int k = 0; k < ch; ++k) {
        auto* line = reinterpret_cast<uchar*>(crop.scanLine(k));
        for (int c = 0; c < cw; ++c) {
          double coverage = 1;
          if (r > 0) {
            const double mx = c + 0.5, my = k + 0.5;
            // Distances from the pixel's centre to the nearest corner's circle centre; they are 0
            // along the straight parts, which stay opaque. With r = 20, pixel (0, 0) is 27.6 away
            // and gets coverage 0, while pixel (5, 6) is 19.8 away and gets about 0.69, a smoothed
            // edge.
            const double dx = mx < r ? r - mx : mx > cw - r ? mx - (cw - r) : 0;
            const double dy = my < r ? r - my : my > ch - r ? my - (ch - r) : 0;
            coverage = std::clamp(r - std::sqrt(dx * dx + dy * dy) + 0.5, 0.0, 1.0);
          }
          uchar& a = line[c * 4 + 3];
          // Multiplied into the existing alpha, so parts of the window that were already
          // see-through stay so. An alpha of 255 at coverage 0.69 becomes about 176.
          a = static_cast<uchar>(std::min(255L, std::lround(coverage * a)));
        }
      }
      // Makes the image count as its logical size again: 400 pixels at ratio 2 are shown 200 units
      // wide.
      crop.setDevicePixelRatio(s);
      w.set_drag_image(crop);
      made = true;
    }
  }
  // A failed snapshot does not stop the drag setup: the image is not replaced, but the hotspot and
  // tile below are still set.
  if (!made) log::get("korvel::ingest::ui")->warn("no drag image: window snapshot failed");
  // The hotspot stays in the units it came in and is not multiplied by the pixel ratio, unlike the
  // crop.
  w.set_drag_hotspot_x(static_cast<int>(std::lround(px)));
  w.set_drag_hotspot_y(static_cast<int>(std::lround(py)));
  w.set_drag_tile(-1);
}

}  // namespace korvel::ingest
