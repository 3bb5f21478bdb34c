// The Ingest controller's preview, drive health, options round trip, job line and shift rows.
#include <fmt/format.h>
#include <unistd.h>

#include <tuple>

#include <QtCore/QCoreApplication>
#include <QtQuick/QQuickWindow>

#include "desktop/ingest/ingest_paths.hpp"
#include "desktop/ingest/ingest_preview.hpp"
#include "desktop/ingest/ingest_shift.hpp"
#include "desktop/ingest/ingest_ui.hpp"
#include "desktop/shell/bg.hpp"
#include "engine/ingest/handover/dest_volume.hpp"
#include "engine/util/display_text.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"
#include "engine/util/text.hpp"

namespace korvel::ingest {

namespace health = system::health;
using ui::path_text;
using ui::same_path;

namespace {

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

// One row of the metadata template dialog. `key` names the field in `metadata_template.fields` and
// travels with the row, so `save_template` can find its field again; `label` is only shown.
struct FieldSpec {
  const char* key;
  const char* label;
};
// The order here is the order of the dialog's rows. `save_template` goes by the rows it gets back,
// so a stored field whose key is not in this table is neither shown nor erased.
constexpr std::array<FieldSpec, 6> kTemplateFields = {{{"creator", "Creator"},
                                                       {"copyright", "Copyright notice"},
                                                       {"credit", "Credit line"},
                                                       {"usage_terms", "Rights usage terms"},
                                                       {"email", "Contact email"},
                                                       {"url", "Contact URL"}}};

// A test file this process left behind in `folder`: the speed test's temporary names begin so.
std::optional<fs::path> leftover_test_file(const fs::path& folder) {
  // The process id limits the match to files of this run, and the dash after it keeps process 12
  // from matching a file of process 123.
  const std::string prefix = fmt::format(".korvel-speed-test-{}-", ::getpid());
  std::error_code ec;
  fs::path dir = folder;
  // The destination folder may not exist yet, so the search climbs to the nearest ancestor that is
  // a directory. It gives up at the root, which is its own parent, or when a relative path runs
  // out of parts.
  while (!fs::is_directory(dir, ec)) {
    fs::path parent = dir.parent_path();
    if (parent.empty() || parent == dir) return std::nullopt;
    dir = std::move(parent);
  }
  // A directory that cannot be opened or read further ends the loop, and the answer is then the
  // same as for no file found.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().native().starts_with(prefix)) return it->path();
  }
  return std::nullopt;
}

}  // namespace

// --- Options and settings --------------------------------------------------------------------

settings::IngestSettings IngestUi::read_settings() const {
  // Starts from a fresh record and fills it from three places: the window's controls, the
  // controller's own choices, and the stored settings for what the controls do not hold (naming
  // templates, recent destinations, presets). A field left out here would go back to its default
  // at the next `store_settings`, which replaces the whole stored record.
  const settings::IngestSettings& stored = settings_.ingest;
  settings::IngestSettings s;
  // With a volume as the source, or none at all, the folder used last stays remembered together
  // with its volume. The path and the volume must come from the same side of this choice, or the
  // folder would be tied to a drive it was not chosen on.
  const bool folder_source = source_ && !source_->volume;
  s.source_mode = folder_source ? settings::SourceMode::Folders : settings::SourceMode::Disks;
  s.last_folder_source = folder_source ? std::optional<fs::path>(source_->path) : last_folder_;
  s.last_folder_source_volume = folder_source ? source_volume_ : last_folder_volume_;
  s.dest_primary = primary_;
  s.dest_backup = backup_;
  s.dest_primary_volume = dest_volumes_[0];
  s.dest_backup_volume = dest_volumes_[1];
  s.templates = stored.templates;
  s.project = std::string(text::trim(window_->project().toStdString()));
  s.incremental = window_->incremental();
  const int v = window_->verification();
  // Index 0 is Transfer, 1 is Source and any other index the strictest check.
  // `load_transfer_options` sends the enumerator's number back, so the enumerators must keep these
  // numbers.
  s.verification = v == 0   ? settings::Verification::Transfer
                   : v == 1 ? settings::Verification::Source
                            : settings::Verification::SourceAndDestination;
  s.types = {window_->photos_on(), window_->video_on(), window_->audio_on()};
  const int f = window_->filter();
  s.filter = f == 1   ? settings::KindFilter::Raw
             : f == 2 ? settings::KindFilter::Jpeg
                      : settings::KindFilter::Both;
  const int l = window_->locked();
  // Index 1 is Locked, 2 is Unlocked, anything else Both; as with the verification, the way back
  // is a plain cast and relies on the same numbers.
  s.locked = l == 1   ? settings::LockFilter::Locked
             : l == 2 ? settings::LockFilter::Unlocked
                      : settings::LockFilter::Both;
  s.apply_template = window_->apply_template();
  s.open_mode =
      window_->open_mode() == 1 ? settings::OpenMode::DontOpen : settings::OpenMode::AfterIngest;
  s.open_in_background = window_->open_in_background();
  s.unmount_after = window_->unmount_after();
  s.recent_dests = stored.recent_dests;
  s.presets = stored.presets;
  s.cloud_account = backup_cloud_;
  s.primary_cloud = primary_cloud_;
  return s;
}

// The way back from `read_settings`, for the transfer options alone: source, destinations and
// project name are left as they are. An option added to one of the two methods needs its line in
// the other, or it will not survive the round trip.
void IngestUi::load_transfer_options(const settings::IngestSettings& s) {
  window_->set_incremental(s.incremental);
  window_->set_verification(static_cast<int>(s.verification));
  window_->set_photos_on(s.types.photos);
  window_->set_video_on(s.types.video);
  window_->set_audio_on(s.types.audio);
  // Mapped by name rather than cast, mirroring the choice in `read_settings`: 1 for Raw, 2 for
  // Jpeg, 0 for Both.
  window_->set_filter(s.filter == settings::KindFilter::Raw    ? 1
                      : s.filter == settings::KindFilter::Jpeg ? 2
                                                               : 0);
  window_->set_locked(static_cast<int>(s.locked));
  window_->set_apply_template(s.apply_template);
  window_->set_open_mode(s.open_mode == settings::OpenMode::DontOpen ? 1 : 0);
  window_->set_open_in_background(s.open_in_background);
  window_->set_unmount_after(s.unmount_after);
}

void IngestUi::store_settings() {
  settings::IngestSettings s = read_settings();
  ui::copy_transfer_options(settings_.ingest, s);
  // The three paths go through the guarded setters: a folder the file cannot hold (not valid
  // UTF-8) keeps the stored value rather than making every later save fail.
  settings::IngestSettings& out = settings_.ingest;
  // The chosen paths are set aside and `s` takes the stored ones, so that assigning the whole
  // record below changes no path. Only then are the chosen paths offered to the setters one by
  // one.
  const auto last = s.last_folder_source;
  const auto primary = s.dest_primary;
  const auto backup = s.dest_backup;
  s.last_folder_source = out.last_folder_source;
  s.dest_primary = out.dest_primary;
  s.dest_backup = out.dest_backup;
  out = std::move(s);
  (void)out.set_last_folder_source(last);
  // A volume belongs to the folder it was learnt for: kept only beside that folder.
  if (!out.last_folder_source || !last || !same_path(*out.last_folder_source, *last)) {
    // Say folder B was chosen and refused while A is stored: the record now holds A beside B's
    // volume, so the volume is cleared. The same happens when no folder is remembered.
    out.last_folder_source_volume = {};
  }
  // Having no folder chosen is a choice too and clears the stored one; it must not be confused
  // with a refused folder, which leaves the stored one in place.
  if (!primary) out.dest_primary.reset();
  if (!backup) out.dest_backup.reset();
  if (primary) (void)out.set_dest_primary(primary);
  if (backup) (void)out.set_dest_backup(backup);
  save_settings_file();
}

// Without a settings path nothing is written and changes live in memory only. A failure is just
// logged and callers carry on; `save_template` does its own saving because it has to tell the
// user.
void IngestUi::save_settings_file() {
  if (!settings_path_) return;
  if (auto r = settings::Settings::save(settings_, *settings_path_); !r) {
    log::get("korvel::ingest::ui")->error("cannot save settings: {}", r.error().text());
  }
}

// Fills the rows from the template in memory at every call, also when the dialog is already open.
// A field with no stored value shows empty, which is what `save_template` turns back into no
// entry.
void IngestUi::open_template() {
  if (!template_window_) return;
  QList<bridge::TemplateField> rows;
  for (const auto& spec : kTemplateFields) {
    bridge::TemplateField f;
    f.key = QString::fromLatin1(spec.key);
    f.label = QString::fromLatin1(spec.label);
    const auto it = settings_.metadata_template.fields.find(spec.key);
    if (it != settings_.metadata_template.fields.end()) f.value = qs(it->second);
    rows.push_back(f);
  }
  template_window_->set_fields(std::move(rows));
  // A hidden dialog opens centred over the main window; a shown one is only raised.
  QQuickWindow* view = template_window_->window();
  if (!services_.show_window(view, !view || !view->isVisible())) {
    log::get("korvel::ingest::ui")
        ->error("cannot show template dialog: {}", "the window stayed hidden");
  }
}

// Changes the template in memory first and then writes the settings file. The dialog closes and
// the saved callback runs even if writing failed, because the template in memory, which the rest
// of the run uses, has changed either way.
void IngestUi::save_template() {
  if (!template_window_) return;
  for (const auto& f : template_window_->fields()) {
    const std::string key = f.key.toStdString();
    // Any Unicode white space at either end goes (a no-break space pasted with a name).
    const std::string value = f.value.trimmed().toStdString();
    // An emptied field is removed rather than stored as an empty text, so the map holds no blank
    // entries from this dialog.
    if (value.empty()) {
      settings_.metadata_template.fields.erase(key);
    } else {
      settings_.metadata_template.fields[key] = value;
    }
  }
  std::optional<std::string> failed;
  if (settings_path_) {
    if (auto r = settings::Settings::save(settings_, *settings_path_); !r) {
      failed = r.error().text();
      log::get("korvel::ingest::ui")->error("cannot save settings: {}", *failed);
    }
  }
  if (QQuickWindow* w = template_window_->window()) w->hide();
  // A template that did not reach the file must not pass for saved; the values stay in memory
  // for the next save.
  if (failed) services_.alert(QStringLiteral("Metadata template not saved"), qs(*failed));
  if (on_template_saved_) on_template_saved_();
}

// Passes the chosen account ids through their setters again, so that what the window shows of them
// follows the changed account list. The setters take their argument by value and so work on a
// copy, not on the member they may overwrite.
void IngestUi::cloud_accounts_changed() {
  if (primary_cloud_) set_primary_cloud(primary_cloud_);
  if (backup_cloud_) set_backup_cloud(backup_cloud_);
  show_volumes();
  update_jobs();
}

void IngestUi::update_jobs(bool wait) {
  const bool running = transfer_running_ && transfer_running_();
  cloud::upload::Uploader::Tally t;
  if (uploader_) {
    // A timer's look leaves the line as it is while another thread holds a long queue (its save,
    // a batch's look): the window does not wait for it, and the next tick looks again.
    auto counted = uploader_->tally(wait);
    // Returns before the window is touched, so the line, the active flag and the failed flag stay
    // consistent with each other.
    if (!counted) return;
    t = *counted;
  }
  // Jobs of the last session wait for Resume, as the cloud pill says: they are not uploading.
  const bool paused = t.paused;
  const uint64_t held = t.held, held_bytes = t.held_bytes, held_sent = t.held_sent;
  const uint64_t failed = t.failed, waiting = t.waiting;
  // `active` includes the jobs that wait for a connection, and those get their own part of the
  // line: 5 active with 2 waiting reads as 3 uploading and 2 waiting.
  const uint64_t uploading = t.active - t.waiting;
  // Both numbers are unsigned: with 100 bytes queued and 120 counted as sent, a plain subtraction
  // would wrap to a huge amount, so the rest is 0 then.
  const uint64_t left = t.bytes > t.sent ? t.bytes - t.sent : 0;
  std::vector<std::string> parts;
  if (running) parts.emplace_back("Transfer running");
  if (uploading > 0) {
    parts.push_back(
        paused
            ? fmt::format("Uploads paused \u00b7 {} \u00b7 {} left",
                          ui::file_count_text(int64_t(uploading)), display_text::human_bytes(left))
            : fmt::format("Uploading {} \u00b7 {} left", ui::file_count_text(int64_t(uploading)),
                          display_text::human_bytes(left)));
  }
  if (held > 0) {
    parts.push_back(fmt::format("Uploads paused \u00b7 {} \u00b7 {} left",
                                ui::file_count_text(int64_t(held)),
                                display_text::human_bytes(held_bytes - held_sent)));
  }
  if (waiting > 0) {
    parts.push_back(
        fmt::format("{} waiting for a cloud connection", ui::file_count_text(int64_t(waiting))));
  }
  if (failed == 1) parts.emplace_back("1 upload failed");
  if (failed > 1)
    parts.push_back(fmt::format("{} uploads failed", display_text::thousands(failed)));
  // Jobs waiting for a connection count as activity here although they are not uploading, hence
  // `active` rather than `uploading`. Failed uploads alone do not; they have their own flag.
  window_->set_jobs_active(running || t.active > 0 || held > 0);
  window_->set_uploads_failed(failed > 0);
  // The parts keep the order in which they were added: a running transfer with one failed upload
  // and nothing queued reads "Transfer running · 1 upload failed".
  window_->set_job_line(parts.empty() ? QStringLiteral("No jobs running")
                                      : qs(fmt::format("{}", fmt::join(parts, " \u00b7 "))));
}

// --- Preview ---------------------------------------------------------------------------------

void IngestUi::update_preview() {
  // Gathers the choices, the survey and the volumes into one input, lets `ui::preview` work out
  // all texts and totals, and then hands them to the window. Call it after a change to the source,
  // the destinations, the options, the survey or the clock shifts.
  ui::PreviewInput in;
  in.window = read_settings();
  in.stored = settings_.ingest;
  if (source_) {
    ui::PreviewSource ps;
    // For the sub-folder DCIM of a volume CARD, `root` is the mount point and `scan_root` the DCIM
    // folder in it, `name` is "CARD › DCIM" and `token` just "CARD".
    ps.root = source_->path;
    ps.scan_root = source_->folder();
    ps.name = source_->name();
    ps.token = source_->root_name();
    ps.card = source_->volume && source_->volume->card;
    if (source_missing_) ps.missing = ui::source_missing_text(source_->root_name());
    in.source = std::move(ps);
  }
  // Borrowed, not copied: the survey must stay unchanged until `ui::preview` has returned, which
  // holds because both run in this one call on the UI thread.
  in.survey = &survey_->survey;
  in.clocks_read = clocks_read_;
  in.shifts = survey_->shifts;
  in.primary = primary_;
  in.primary_cloud = primary_cloud_.has_value();
  in.backup = backup_;
  in.primary_volume = dest_volumes_[0];
  in.backup_volume = dest_volumes_[1];
  in.volumes = volumes_copy();
  in.counts = {window_->photo_count(), window_->video_count(), window_->audio_count()};
  in.has_primary = window_->has_dest();
  in.has_backup = window_->has_backup();
  in.dest_name = window_->dest_name().toStdString();
  in.backup_name = window_->backup_name().toStdString();
  if (primary_ && backup_) {
    std::tie(in.dest_name, in.backup_name) =
        ui::distinct_names(std::move(in.dest_name), *primary_, std::move(in.backup_name), *backup_);
  }
  // The cache belongs to the controller and outlives this call, so the survey's generation goes
  // along with it to tell one survey from the next.
  in.generation = survey_->generation;
  in.cache = &preview_cache_;
  ui::Preview p = ui::preview(in);

  window_->set_options_are_defaults(p.options_are_defaults);
  window_->set_backup_warning(qs(p.backup_note));
  window_->set_photos_label(qs(p.labels[0]));
  window_->set_video_label(qs(p.labels[1]));
  window_->set_audio_label(qs(p.labels[2]));
  window_->set_photo_files(qs(p.files[0]));
  window_->set_video_files(qs(p.files[1]));
  window_->set_audio_files(qs(p.files[2]));
  window_->set_template_note(qs(p.template_note));
  window_->set_clock_level(p.clock.level);
  window_->set_clock_title(qs(p.clock.title));
  window_->set_clock_detail(qs(p.clock.text));
  window_->set_overlap_text(qs(p.overlap));
  // Has to be stored before the two steps that follow: the check of the Start refusal compares
  // against it, and `show_dest_warnings` computes the needed space from it.
  preview_totals_ = p.totals;
  // A refusal for room was about the files and options of then: other totals make it stale.
  if (start_problem_ && start_problem_->space && start_problem_->totals != preview_totals_) {
    forget_start_problem();
  }
  show_dest_warnings();
  QList<bridge::TypeRow> rows;
  for (const auto& r : p.rows) {
    bridge::TypeRow t;
    t.title = qs(r.label);
    t.summary = qs(r.summary);
    t.folder = qs(r.folder);
    t.template_name = qs(r.template_label);
    t.kind = r.kind;
    rows.push_back(t);
  }
  window_->set_preview_note(qs(p.message));
  window_->set_preview_summary(qs(p.summary));
  window_->set_rows(std::move(rows));
}

// Builds the whole list anew from the survey, the preview's totals, the last free-space measure
// and the quick checks, then replaces the one shown. As it keeps nothing between calls, it can be
// called whenever one of these has changed. Rows come in a fixed order: unreadable folders, a move
// replaced by a copy, the Primary, the Backup.
void IngestUi::show_dest_warnings() {
  // Stands in until there is a preview, so that warnings about the drive itself can appear before
  // the amount to copy is known. It is static because `totals` is a reference to it.
  static const ui::Totals no_totals;
  const ui::Totals& totals = preview_totals_ ? *preview_totals_ : no_totals;
  QList<bridge::DestWarning> rows;
  // The source's folders that could not be listed come first: their files are in no count here.
  // Their link opens the Primary's sheet, which names them too; without a Primary there is none.
  if (survey_->survey) {
    for (const auto& f : survey_->survey->unreadable) {
      const auto w = ui::unreadable_warning(f);
      bridge::DestWarning row;
      row.title = qs(w.title);
      row.detail = qs(w.detail);
      row.dest = health_path(0) ? 0 : -1;
      rows.push_back(row);
    }
  }
  // A move that was asked for and cannot go (a read-only card) is said once, before Start.
  if (const auto& m = measured_free_[0];
      m && primary_ && same_path(m->folder, *primary_) && source_ && m->source &&
      same_path(*m->source, source_->folder()) && !m->copied_instead.empty() && move_wanted(true)) {
    // The reason is one text with ": " between its two halves. The title keeps the colon and the
    // detail starts after the space: "A: b" becomes "A:" and "b".
    const size_t colon = m->copied_instead.find(": ");
    bridge::DestWarning row;
    row.title = qs(m->copied_instead.substr(0, colon + 1));
    row.detail =
        qs(colon == std::string::npos ? std::string() : m->copied_instead.substr(colon + 2));
    row.dest = 0;
    rows.push_back(row);
  }
  for (int dest = 0; dest < 2; ++dest) {
    const auto path = health_path(dest);
    const auto& measured = measured_free_[static_cast<size_t>(dest)];
    if (path && measured && same_path(measured->folder, *path) && !measured->there) {
      // Start refuses it; the other warnings would describe the disk that holds its path.
      bridge::DestWarning row;
      const char* role = dest == 0 ? "Primary" : "Backup";
      if (const auto& moved = measured->elsewhere) {
        // "Primary is on DATA2 now, not on DATA1 where it was chosen" / "Choose it again …".
        const std::string text = ui::elsewhere_text(role, moved->first, moved->second);
        // Here the colon is dropped and the second half starts a sentence of its own. `colon + 3`
        // skips ": " and the first letter, and the format puts a capital C in its place: "…:
        // choose it again" gives the detail "Choose it again." The text from `ui::elsewhere_text`
        // must therefore go on with a "c" after the colon.
        const size_t colon = text.find(": ");
        row.title = qs(text.substr(0, colon));
        row.detail = qs(fmt::format("C{}.", text.substr(colon + 3)));
      } else {
        row.title = qs(fmt::format("{} is not there", role));
        row.detail = QStringLiteral("Is its drive connected? Nothing can be copied to it.");
      }
      row.dest = dest;
      rows.push_back(row);
      continue;
    }
    // Empty until the drive's check has come back; `check_health` calls this method again when it
    // does, and the rows appear then.
    const auto q = quick(dest);
    if (!q) continue;
    // The last argument says whether files would be renamed instead of copied. It is asked for the
    // Primary only, since a move is ruled out as soon as there is a Backup.
    const ui::Need need = ui::need_of(totals, dest == 1, q->unit.value_or(0), dest == 0 && moves());
    for (const auto& w : ui::dest_warnings(*q, dest == 0 ? "Primary" : "Backup", need,
                                           totals.largest, totals.unstorable)) {
      bridge::DestWarning row;
      row.title = qs(w.title);
      row.detail = qs(w.detail);
      row.dest = dest;
      rows.push_back(row);
    }
  }
  window_->set_dest_warnings(std::move(rows));
}

// --- Drive health ----------------------------------------------------------------------------

std::optional<fs::path> IngestUi::health_path(int dest) const {
  // A cloud account takes precedence over a folder in the same role, and has no drive to look at.
  // The checks, the warnings, the health sheet and the speed test all get their folder here, so
  // choosing an account switches them off for that destination without each having to ask.
  if (dest == 0) return primary_cloud_ ? std::nullopt : primary_;
  return backup_cloud_ ? std::nullopt : backup_;
}

// Answers only if the stored check was made for the folder chosen now; a result for an earlier
// folder counts as none. What is returned is a copy, so putting in the newer free space does not
// alter the stored check.
std::optional<health::Quick> IngestUi::quick(int dest) const {
  const int d = dest == 0 ? 0 : 1;
  const auto path = health_path(d);
  const auto& slot = health_[static_cast<size_t>(d)];
  if (!path || !slot || !same_path(slot->first, *path)) return std::nullopt;
  health::Quick q = slot->second;
  // The free space measured last for this folder, newer than the quick check's own.
  const auto& measured = measured_free_[static_cast<size_t>(d)];
  // Taken over even when the newer measure found no value: an unknown free space then replaces the
  // older number rather than letting it pass for current.
  if (measured && same_path(measured->folder, *path)) q.free = measured->free;
  return q;
}

// The volume test is left to the caller. `moves` passes what was measured, while
// `show_dest_warnings` passes true to ask only whether the preference and the destinations call
// for a move.
bool IngestUi::move_wanted(bool same_volume) const {
  return settings_.transfers.move_same_volume && primary_ && !backup_ && !primary_cloud_ &&
         !backup_cloud_ && same_volume;
}

// The measure counts only if it was made for today's pair of Primary and source folder. After a
// change of source the slot still describes the old one, and the answer is false, meaning a copy
// with its full need for space, until the new measure arrives.
bool IngestUi::moves() const {
  const auto& m = measured_free_[0];
  const bool measured = m && primary_ && same_path(m->folder, *primary_) && source_ && m->source &&
                        same_path(*m->source, source_->folder());
  return move_wanted(measured && m->beside_source);
}

// Keeps one result per destination and asks the drive again only for another folder or when
// forced. Any `dest` other than 0 means the Backup.
void IngestUi::check_health(int dest, bool force) {
  const int d = dest == 0 ? 0 : 1;
  auto& slot = health_[static_cast<size_t>(d)];
  const auto path = health_path(d);
  if (!path) {
    slot.reset();
    return;
  }
  const bool same = slot && same_path(slot->first, *path);
  // A forced check of the same folder leaves the old result in place until the new one arrives, so
  // the sheet does not fall back to "checking". For another folder the slot is emptied first.
  if (same && !force) return;
  if (!same) slot.reset();
  // The worker gets copies of the path and of the check function and never touches the controller.
  // If the check itself fails to deliver, the slot stays as it is.
  bg::run([path = *path, check = services_.quick_check] { return check(path); },
          [weak = me(), d, path = *path](bg::Outcome<health::Quick> r) {
            auto self = weak.lock();
            if (!self || !r) return;
            const auto now = self->health_path(d);
            if (!now || !same_path(*now, path)) return;
            self->health_[static_cast<size_t>(d)] = std::make_pair(path, std::move(*r));
            self->show_dest_warnings();
            self->show_health();
          });
}

// Redraws the open sheet from the current state and does nothing when none is open, so results
// arriving late can call it without asking first.
void IngestUi::show_health() {
  if (!health_sheet_) return;
  const int d = *health_sheet_;
  const auto path = health_path(d);
  if (!path) {
    // The destination was removed or became a cloud account while its sheet was open. The running
    // speed test is only told to stop; `speed_stop_` stays set until its worker has ended, which
    // keeps a second test from starting beside it.
    if (speed_stop_) speed_stop_->store(true);
    health_sheet_.reset();
    window_->set_health_open(false);
    return;
  }
  window_->set_health_name(d == 0 ? window_->dest_name() : window_->backup_name());
  window_->set_health_path(path_text(*path));
  const auto q = quick(d);
  window_->set_health_checking(!q);
  QList<bridge::HealthLine> rows;
  if (q) {
    std::optional<health::Measured> measured;
    // `measure_health` keeps one entry per folder, so a speed measured earlier shows again when
    // the sheet is reopened for that folder.
    for (const auto& [p, m] : speeds_) {
      if (same_path(p, *path)) measured = m;
    }
    static const std::vector<camera::UnreadableFolder> none;
    const auto& unreadable = survey_->survey ? survey_->survey->unreadable : none;
    for (const auto& l : ui::health_lines(
             *q, preview_totals_,
             preview_totals_
                 ? ui::need_of(*preview_totals_, d == 1, q->unit.value_or(0), d == 0 && moves())
                 : ui::Need{},
             measured, unreadable)) {
      bridge::HealthLine row;
      row.label = qs(l.label);
      row.detail = qs(l.note);
      row.value = qs(l.value);
      row.level = l.state;
      rows.push_back(row);
    }
  }
  window_->set_health_lines(std::move(rows));
}

// Runs one speed test at a time, for both destinations together: a set `speed_stop_` means that
// one is under way. A running transfer also rules it out, as the two would compete for the drive
// and distort the numbers.
void IngestUi::measure_health() {
  if (!health_sheet_) return;
  const int d = *health_sheet_;
  const auto path = health_path(d);
  if (!path || speed_stop_ || (transfer_running_ && transfer_running_())) return;
  const auto q = quick(d);
  const auto size = ui::speed_test_size(q ? q->free : std::nullopt);
  if (!size) {
    window_->set_health_phase(QStringLiteral("Too little free space for a test file."));
    return;
  }
  // Shared with the worker, which keeps the flag alive for as long as it reads it, even if the
  // controller goes away before the test ends.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  speed_stop_ = stop;
  window_->set_health_measuring(true);
  window_->set_health_progress(0);
  window_->set_health_phase(QStringLiteral("Writing\u2026"));
  // Becomes null when the dialog is destroyed. The progress callback merely carries it along; it
  // is looked at in the posted function, on the UI thread.
  QPointer<IngestDialog> weak_window = window_->as_weak();
  // One post per whole percent reaches the UI thread.
  auto progress = [weak_window, last = std::make_shared<int>(-1)](float f) {
    // Fractions of 0.501 and 0.509 both cut down to 50, so the second posts nothing. `last` is
    // held by a shared pointer so that copies of the callback share one count.
    const int p = static_cast<int>(f * 100.0f);
    if (p == *last) return;
    *last = p;
    QMetaObject::invokeMethod(
        qApp,
        [weak_window, f, p] {
          // A queued post can still arrive after the test has ended; without this test it would
          // write a percentage over the final message.
          if (!weak_window || !weak_window->health_measuring()) return;
          weak_window->set_health_progress(f);
          // Writing fills the first half of the bar and reading the second: 0.25 shows as
          // "Writing… 25 %", 0.75 as "Reading… 75 %".
          weak_window->set_health_phase(
              qs(fmt::format("{} {} %", f < 0.5f ? "Writing\u2026" : "Reading\u2026", p)));
        },
        Qt::QueuedConnection);
  };
  struct Outcome {
    std::expected<health::Measured, health::SpeedError> result;
    std::optional<fs::path> leftover;
  };
  bg::run(
      [path = *path, size = *size, stop, progress, test = services_.speed_test] {
        Outcome o{test(path, size, *stop, progress), std::nullopt};
        // Looked up on the worker because listing a folder can block, and only when the test
        // brought no result.
        if (!o.result) o.leftover = leftover_test_file(path);
        return o;
      },
      [weak = me(), path = *path](bg::Outcome<Outcome> r) {
        auto self = weak.lock();
        if (!self) return;
        // The running state clears on every outcome, also when the worker died.
        self->speed_stop_.reset();
        self->window_->set_health_measuring(false);
        // Two kinds of failure are told apart: here the worker brought nothing back at all,
        // further down the test ran and reported an error of its own.
        if (!r) {
          self->window_->set_health_phase(qs(fmt::format("The test failed: {}", r.error().text())));
          return;
        }
        if (r->result) {
          self->window_->set_health_phase({});
          bool replaced = false;
          for (auto& [p, m] : self->speeds_) {
            if (same_path(p, path)) {
              m = *r->result;
              replaced = true;
            }
          }
          if (!replaced) self->speeds_.emplace_back(path, *r->result);
          self->show_health();
          return;
        }
        // Asked before the cancelled case, because that one tells the user the test file was
        // removed, which must not be said while a file is still found.
        if (r->leftover) {
          self->window_->set_health_phase(qs(fmt::format(
              "Stopped. The test file {} could not be removed.", files::path_lossy(*r->leftover))));
        } else if (r->result.error().is_cancelled()) {
          self->window_->set_health_phase(QStringLiteral("Stopped. The test file was removed."));
        } else {
          self->window_->set_health_phase(
              qs(fmt::format("The test failed: {}", r->result.error().text())));
        }
      });
}

// --- Shift rows ------------------------------------------------------------------------------

const clock::Device* IngestUi::shift_device(int row) const {
  // Row and device share their index because `show_shift_rows` makes one row per device in the
  // survey's order. The pointer leads into the survey and holds only until that is replaced, so
  // use it at once and do not keep it.
  if (!survey_->survey || !clocks_read_) return nullptr;
  const auto& devices = survey_->survey->devices;
  const size_t r = row < 0 ? 0 : static_cast<size_t>(row);
  // Checked against both lists: the rows on screen may have been made for another survey than the
  // one held now.
  if (r >= devices.size() || r >= static_cast<size_t>(window_->shift_rows().rows().size())) {
    return nullptr;
  }
  return &devices[r];
}

namespace {

bridge::ShiftRow to_row(const ui::ShiftRowText& t) {
  bridge::ShiftRow r;
  r.label = qs(t.label);
  r.issues = qs(t.issues);
  r.offset = qs(t.suggested);
  r.hint = qs(t.hint);
  r.days = qs(t.days);
  r.hours = qs(t.hours);
  r.minutes = qs(t.minutes);
  r.first_file = qs(t.first_file);
  r.error = qs(t.error);
  r.preview = qs(t.preview);
  return r;
}

}  // namespace

plan::IngestOptions IngestUi::shift_options() const {
  const settings::IngestSettings s = read_settings();
  plan::IngestOptions options;
  // Without a Primary folder an ellipsis stands for it, so example names can still be built while
  // no destination is chosen.
  options.primary = s.dest_primary ? *s.dest_primary : fs::path("\u2026");
  options.templates = s.templates;
  options.project = s.project;
  if (source_) options.source = source_->root_name();
  return options;
}

// Replaces all rows, including text being typed; the edit handlers therefore update their single
// row instead of calling this. Before the capture dates are read the list is empty.
void IngestUi::show_shift_rows() {
  QList<bridge::ShiftRow> rows;
  if (survey_->survey && clocks_read_) {
    const plan::IngestOptions options = shift_options();
    for (const auto& d : survey_->survey->devices) {
      rows.push_back(
          to_row(ui::shift_row(*survey_->survey, d, shift_edits_, survey_->shifts, options)));
    }
  }
  window_->set_shift_rows(std::move(rows));
}

// `shift_edits_` is the sheet's draft. Only Done carries it into the survey: into `shifts` under
// the device's key, which the preview reads, and into `memory` under the key from
// `clock::memory_key`. Closing otherwise leaves both as they were.
void IngestUi::close_shift(bool done) {
  if (done && survey_->survey) {
    for (const auto& d : survey_->survey->devices) {
      const std::string key = clock::memory_key(d);
      const auto it = shift_edits_.find(d.key);
      if (it != shift_edits_.end() && it->second != 0) {
        survey_->memory[key] = it->second;
      } else {
        // No entry means no shift. With edits of -3600 for one camera and 0 for another, the first
        // is remembered and the second forgotten, and `shifts` ends up with the first alone.
        survey_->memory.erase(key);
      }
    }
    survey_->shifts.clear();
    for (const auto& [k, v] : shift_edits_) {
      if (v != 0) survey_->shifts[k] = v;
    }
  }
  window_->set_shift_open(false);
  update_preview();
}

// Takes the three offset fields of a row as typed. A valid offset goes into the draft and the
// row's other texts are worked out from it again.
void IngestUi::shift_edited(int row, const QString& days, const QString& hours,
                            const QString& minutes) {
  const clock::Device* d = shift_device(row);
  if (!d) return;
  const int r = row < 0 ? 0 : row;
  const auto seconds =
      clock::parse_offset(days.toStdString(), hours.toStdString(), minutes.toStdString());
  // The draft keeps the last valid offset while the fields show what was typed. The first file's
  // time is blanked, since it would belong to the older offset.
  if (!seconds) {
    bridge::ShiftRow kept = window_->shift_rows().at(r);
    kept.days = days;
    kept.hours = hours;
    kept.minutes = minutes;
    kept.first_file.clear();
    kept.error = QStringLiteral("Whole numbers only, e.g. -1");
    window_->shift_rows().set(r, kept);
    return;
  }
  shift_edits_[d->key] = *seconds;
  const plan::IngestOptions options = shift_options();
  // The fields keep what was typed: a text written back from the normalised seconds would
  // replace the "-" being typed into the minutes and carry it into the hours.
  ui::ShiftRowText t = ui::shift_row(*survey_->survey, *d, shift_edits_, survey_->shifts, options);
  t.days = days.toStdString();
  t.hours = hours.toStdString();
  t.minutes = minutes.toStdString();
  window_->shift_rows().set(r, to_row(t));
}

// The other way to enter a shift: the user types the time the first file should have, and the
// offset follows from it. Text that is not yet a time is kept in the field without an error and
// leaves the draft alone.
void IngestUi::shift_first_edited(int row, const QString& text) {
  const clock::Device* d = shift_device(row);
  if (!d) return;
  const int r = row < 0 ? 0 : row;
  const auto typed = ui::parse_first_time(text.toStdString());
  if (!typed || d->times.empty()) {
    bridge::ShiftRow kept = window_->shift_rows().at(r);
    kept.first_file = text;
    window_->shift_rows().set(r, kept);
    return;
  }
  // Cut to the whole minute so that the seconds do not end up in the shift: with a first file at
  // 10:15:42 and 11:15 typed, the shift is 3600 seconds, not 3558.
  const auto first = std::chrono::floor<std::chrono::minutes>(d->times.front());
  shift_edits_[d->key] = std::chrono::duration_cast<std::chrono::seconds>(*typed - first).count();
  const plan::IngestOptions options = shift_options();
  ui::ShiftRowText t = ui::shift_row(*survey_->survey, *d, shift_edits_, survey_->shifts, options);
  // Only the field being typed into keeps its text; days, hours and minutes come from the new
  // offset, just as `shift_edited` leaves its own three alone and renews this one.
  t.first_file = text.toStdString();
  window_->shift_rows().set(r, to_row(t));
}

}  // namespace korvel::ingest
