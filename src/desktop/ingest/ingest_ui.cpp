#include "desktop/ingest/ingest_ui.hpp"

#include <fmt/format.h>

#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtQuick/QQuickWindow>

#include <thread>

#include "desktop/ingest/ingest_paths.hpp"
#include "desktop/ingest/ingest_preview.hpp"
#include "desktop/shell/bg.hpp"
#include "desktop/shell/dialogs.hpp"
#include "desktop/shell/reveal.hpp"
#include "desktop/shell/uploads_view.hpp"
#include "desktop/shell/winpos.hpp"
#include "engine/ingest/handover/dest_volume.hpp"
#include "engine/ingest/progress_text.hpp"
#include "engine/util/display_text.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"
#include "engine/util/text.hpp"

namespace korvel::ingest {

namespace health = system::health;
using ui::path_text;
using ui::same_path;

namespace {

auto logger() {
  return log::get("korvel::ingest::ui");
}

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

// A hidden window opens centred over the main window; a shown one only comes forward. False when
// the window stayed hidden (or there is none).
bool show_here(QWindow* window, bool) {
  return window && winpos::present(*window);
}

// The connected account of that id, or null.
const settings::CloudAccount* connected_account(const std::vector<settings::CloudAccount>& accounts,
                                                const std::optional<std::string>& id) {
  if (!id) return nullptr;
  for (const auto& a : accounts) {
    if (a.id == *id && a.connected) return &a;
  }
  return nullptr;
}

std::string bucket_text(const settings::CloudAccount& a) {
  return a.path.empty() ? a.bucket : fmt::format("{} / {}", a.bucket, a.path);
}

}  // namespace

// --- Source ----------------------------------------------------------------------------------

std::string Source::root_name() const {
  if (volume && !volume->name.empty()) return volume->name;
  return display_text::display_name(path);
}

std::string Source::name() const {
  std::string n = root_name();
  if (subfolder) n = fmt::format("{} \u203a {}", n, text::lossy_utf8(subfolder->native()));
  return n;
}

fs::path Source::folder() const {
  return subfolder ? path / *subfolder : path;
}

bool same_source(const std::optional<Source>& a, const std::optional<Source>& b) {
  if (!a || !b) return !a && !b;
  if (!same_path(a->path, b->path)) return false;
  if (a->subfolder != b->subfolder) return false;
  if (a->volume.has_value() != b->volume.has_value()) return false;
  if (!a->volume) return true;
  const Volume& x = *a->volume;
  const Volume& y = *b->volume;
  return x.used == y.used && x.total == y.total && x.card == y.card && same_path(x.path, y.path) &&
         x.name == y.name;
}

// --- Construction ----------------------------------------------------------------------------

IngestUi::IngestUi(std::unique_ptr<IngestDialog> window,
                   std::unique_ptr<TemplateDialog> template_window, settings::Settings& settings,
                   std::optional<fs::path> settings_path, metadata::ExifToolSlot exiftool,
                   Services services)
    : window_(std::move(window)),
      template_window_(std::move(template_window)),
      settings_(settings),
      settings_path_(std::move(settings_path)),
      exiftool_(std::move(exiftool)),
      services_(std::move(services)) {
  auto& s = services_;
  if (!s.list_volumes) s.list_volumes = [] { return system::volumes::list_volumes(); };
  if (!s.eject) s.eject = [](const fs::path& p) { return system::volumes::eject(p); };
  if (!s.quick_check) s.quick_check = [](const fs::path& p) { return health::quick_check(p); };
  if (!s.speed_test) {
    s.speed_test = [](const fs::path& p, uint64_t size, const std::atomic<bool>& stop,
                      const health::Progress& progress) {
      return health::speed_test(p, size, stop, progress);
    };
  }
  if (!s.free_space) s.free_space = [](const fs::path& p) { return progress::free_space(p); };
  if (!s.reveal) s.reveal = [](const fs::path& p) { ui::reveal(p); };
  if (!s.open_in_file_manager) {
    s.open_in_file_manager = [](const fs::path& p) {
      const QUrl url = QUrl::fromLocalFile(path_text(p));
      if (!QDesktopServices::openUrl(url)) {
        logger()->warn("cannot open {} in the file manager: {}", text::lossy_utf8(p.native()),
                       "no program answered");
      }
    };
  }
  if (!s.pick_folder) {
    s.pick_folder = [this](const QString& title, const std::optional<fs::path>& start,
                           std::function<void(std::optional<fs::path>)> answer) {
      dialogs::pick_folder(window_->window(), title, start, std::move(answer));
    };
  }
  if (!s.alert) {
    s.alert = [](const QString& title, const QString& message) {
      dialogs::alert(nullptr, dialogs::Level::Error, title, message);
    };
  }
  if (!s.show_window) s.show_window = show_here;
  refresh_timer_.setInterval(2000);
  project_timer_.setInterval(250);
  project_timer_.setSingleShot(true);
}

std::shared_ptr<IngestUi> IngestUi::create(std::unique_ptr<IngestDialog> window,
                                           std::unique_ptr<TemplateDialog> template_window,
                                           settings::Settings& settings,
                                           std::optional<fs::path> settings_path,
                                           metadata::ExifToolSlot exiftool,
                                           bridge::TemplateLogic* logic, Services services) {
  auto ui = std::make_shared<IngestUi>(std::move(window), std::move(template_window), settings,
                                       std::move(settings_path), std::move(exiftool),
                                       std::move(services));
  ui->wire(logic);
  QObject::connect(&ui->refresh_timer_, &QTimer::timeout, &ui->refresh_timer_, [weak = ui->me()] {
    if (auto self = weak.lock()) {
      self->refresh_volumes();
      self->update_jobs(false);
      // A folder source not there (its card unmounted) comes back by itself once its card is
      // mounted again: looked at on each tick while the window is open, nothing else scanned.
      if (self->source_missing_) self->rescan_source();
    }
  });
  QObject::connect(&ui->project_timer_, &QTimer::timeout, &ui->project_timer_, [weak = ui->me()] {
    if (auto self = weak.lock()) self->update_preview();
  });
  // Files added to or removed from the source, and space taken or made on the destinations, while
  // the window was away show when it is active again: the preview's counts and sizes, the free
  // space and the space checks follow what Start would find.
  if (QQuickWindow* view = ui->window_->window()) {
    QObject::connect(view, &QWindow::activeChanged, view, [weak = ui->me(), view] {
      auto self = weak.lock();
      if (!self || !view->isActive()) return;
      self->refresh_free_space();
      self->rescan_source();
    });
  }
  ui->list_known_volumes();
  return ui;
}

void IngestUi::list_known_volumes() {
  // A detached thread with nothing to report: until it has stored its set, no card is new.
  std::thread([shared = shared_, list = services_.list_volumes] {
    std::set<fs::path> known;
    for (const Volume& v : list()) known.insert(v.path);
    const std::lock_guard lock(shared->mutex);
    shared->known = std::move(known);
  }).detach();
}

void IngestUi::set_pending_card(fs::path card) {
  const std::lock_guard lock(shared_->mutex);
  shared_->pending_card = std::move(card);
}

std::vector<Volume> IngestUi::volumes_copy() const {
  const std::lock_guard lock(shared_->mutex);
  return shared_->volumes;
}

// --- Opening and closing ----------------------------------------------------------------------

void IngestUi::open() {
  QQuickWindow* view = window_->window();
  const bool visible = view ? view->isVisible() : window_shown_;
  // Cleared before the choices are restored: what restoring them says stays (an account stored
  // as both destinations is "already Primary").
  window_->set_message({});
  if (!visible) {
    const settings::IngestSettings s = settings_.ingest;
    load_transfer_options(s);
    window_->set_project(qs(s.project));
    last_folder_ = s.last_folder_source;
    last_folder_volume_ = s.last_folder_source_volume;
    // Remembered destinations keep the volumes they were chosen on.
    set_dest(s.dest_primary, s.dest_primary_volume);
    if (!s.dest_primary && s.primary_cloud) set_primary_cloud(s.primary_cloud);
    set_backup(s.dest_backup, s.dest_backup_volume);
    if (!s.dest_backup && s.cloud_account) set_backup_cloud(s.cloud_account);
    learn_volume_ = {false, false};
    std::error_code ec;
    const bool keep = source_ && fs::exists(fs::symlink_status(source_->path, ec)) && !ec;
    if (!keep) {
      source_.reset();
      auto_pick_ = s.source_mode == settings::SourceMode::Disks;
      if (s.source_mode == settings::SourceMode::Folders && s.last_folder_source &&
          fs::is_directory(*s.last_folder_source, ec)) {
        set_source(Source{*s.last_folder_source, std::nullopt, std::nullopt},
                   s.last_folder_source_volume);
      } else {
        set_source(std::nullopt);
      }
    }
    update_preview();
  }
  window_->set_busy(false);
  eject_busy_ = false;
  // Other ingests may have written to the destinations while the window was away.
  if (visible) {
    refresh_free_space();
    rescan_source();
  }
  refresh_volumes();
  update_jobs();
  refresh_timer_.start();
  if (!services_.show_window(view, !visible)) {
    logger()->error("cannot show the Ingest window: {}", "the window stayed hidden");
  }
  window_shown_ = true;
}

void IngestUi::hide() {
  if (speed_stop_) speed_stop_->store(true);
  health_sheet_.reset();
  window_->set_health_open(false);
  refresh_timer_.stop();
  if (template_window_ && template_window_->window()) template_window_->window()->hide();
  options_backup_.reset();
  window_->set_options_open(false);
  window_->set_folders_open(false);
  if (QQuickWindow* view = window_->window()) view->hide();
  window_shown_ = false;
  // Tile indexes live while the window is open; a closed window has no menu to act on them.
  tile_volumes_.clear();
  tile_accounts_.clear();
}

void IngestUi::assign(int role, const fs::path& path) {
  if (role == 1) {
    set_dest(path);
    return;
  }
  if (role != 0) {
    set_backup(path);
    return;
  }
  auto_pick_ = false;
  std::optional<Volume> volume;
  {
    const std::lock_guard lock(shared_->mutex);
    volume = ui::volume_at(shared_->volumes, path);
  }
  set_source(Source{path, std::move(volume), std::nullopt});
}

// --- Source ----------------------------------------------------------------------------------

void IngestUi::set_source(std::optional<Source> next, settings::DestVolume chosen_on) {
  const bool same = same_source(source_, next);
  if (!same && next && settings_.transfers.override_verification) {
    if (settings_.transfers.override_matches(next->root_name())) {
      const int current = window_->verification();
      const int choice = current >= 0 && current <= 2 ? current : 2;
      const int mode = static_cast<int>(settings_.transfers.override_mode);
      const int wanted = mode == 0 ? 0 : mode == 1 ? 1 : 2;
      if (choice != wanted) window_->set_verification(wanted);
    }
  }
  const std::optional<fs::path> old_root =
      source_ ? std::optional<fs::path>(source_->path) : std::nullopt;
  source_ = std::move(next);
  const std::optional<fs::path> new_root =
      source_ ? std::optional<fs::path>(source_->path) : std::nullopt;
  const bool root_same =
      (!old_root && !new_root) || (old_root && new_root && same_path(*old_root, *new_root));
  // The volume belongs to the root: another root, or a listed volume, starts without one.
  if (!root_same || chosen_on.known() || (source_ && source_->volume)) {
    source_volume_ = source_ && !source_->volume ? std::move(chosen_on) : settings::DestVolume{};
  }
  if (!same) {
    source_missing_ = false;
    // The refusal of the last Start was about the source then chosen (gone, or without media).
    forget_start_problem();
    if (survey_->survey && survey_->survey->reading) survey_->survey->reading->cancel();
    survey_->survey.reset();
    ++survey_->generation;
    survey_->shifts.clear();
    clocks_read_ = false;
    clocks_failed_ = false;
    if (source_) start_survey();
    refresh_free_space();
  }
  if (!root_same) {
    subfolders_.clear();
    window_->set_subfolders({});
    if (source_) load_subfolders(source_->path);
  }
  show_source();
  show_volumes();
  update_preview();
}

namespace {

// A look at the source on a worker: whether a folder source is still on the volume it was chosen
// on (nothing is scanned when it is not), the volume that holds it when none is known yet, and
// its survey.
struct SourceLook {
  bool there = true;
  std::optional<settings::DestVolume> volume;
  camera::SurveyResult survey;
};

std::function<SourceLook()> source_look(uint64_t generation, const Source& source,
                                        const settings::DestVolume& chosen_on) {
  const bool folder_source = !source.volume;
  return [generation, root = source.path, folder = source.folder(), chosen_on, folder_source] {
    SourceLook look;
    const bool known = chosen_on.known_for(root);
    if (folder_source && known && !ui::dest_there(root, chosen_on)) {
      look.there = false;
      return look;
    }
    if (folder_source && !known) look.volume = ui::dest_volume(root);
    look.survey = camera::survey(generation, folder);
    return look;
  };
}

}  // namespace

bool IngestUi::took_source_look(std::optional<settings::DestVolume> volume, bool there) {
  // A folder source first scanned is remembered with the volume it is on; the settings already
  // naming it name its volume from now on.
  if (volume && source_ && !source_->volume && !source_volume_.known_for(source_->path)) {
    source_volume_ = *volume;
    const auto& named = settings_.ingest.last_folder_source;
    if (named && same_path(*named, source_->path)) {
      settings_.ingest.last_folder_source_volume = *volume;
      save_settings_file();
    }
  }
  const bool changed = source_missing_ == there;
  source_missing_ = !there;
  return changed;
}

void IngestUi::start_survey() {
  const uint64_t generation = survey_->generation;
  const fs::path folder = source_->folder();
  bg::run(source_look(generation, *source_, source_volume_),
          [weak = me(), generation, folder](bg::Outcome<SourceLook> look) {
            auto self = weak.lock();
            if (!self || self->survey_->generation != generation) return;
            camera::SurveyResult result;
            if (look) {
              self->took_source_look(std::move(look->volume), look->there);
              result = std::move(look->survey);
            } else {
              // The worker died: say so instead of scanning for ever.
              result.error =
                  fmt::format("Can't read {}: {}", files::path_lossy(folder), look.error().text());
            }
            if (result.error) self->window_->set_message(qs(*result.error));
            // A source that is not there reads as such: its survey is empty, and no clock is read.
            self->survey_->survey =
                clock::Survey{std::move(result.files), {}, {}, {}, std::move(result.unreadable)};
            self->show_source();
            self->update_preview();
            if (!self->source_missing_) self->start_clock_survey();
          });
}

void IngestUi::rescan_source() {
  if (!source_ || !survey_->survey) return;
  // One scan at a time; a request during one scans once more after it, since the scan in flight
  // may have read the folder before the change that prompted the request.
  if (rescanning_) {
    rescan_again_ = true;
    return;
  }
  rescanning_ = true;
  const uint64_t generation = survey_->generation;
  // bg::run always answers, so the flag clears on every outcome.
  bg::run(source_look(generation, *source_, source_volume_), [weak = me(), generation](
                                                                 bg::Outcome<SourceLook> look) {
    auto self = weak.lock();
    if (!self) return;
    self->rescanning_ = false;
    if (std::exchange(self->rescan_again_, false)) {
      QTimer::singleShot(0, self->window_.get(), [weak] {
        if (auto again = weak.lock()) again->rescan_source();
      });
    }
    auto& state = *self->survey_;
    if (state.generation != generation || !state.survey || !look) return;
    // A folder source gone from its volume (or back on it) reads so at once.
    const bool moved = self->took_source_look(std::move(look->volume), look->there);
    auto* r = &look->survey;
    // Another source was set meanwhile, or the source can't be read now: the listing
    // and the volume list say so; the shown survey stays.
    if (!moved && r->error) return;
    if (!moved && r->files == state.survey->scanned && r->unreadable == state.survey->unreadable) {
      return;
    }
    // Its files changed: counts, sizes and capture dates are read again; the shifts the
    // user set for its devices stay.
    ++state.generation;
    if (state.survey->reading) state.survey->reading->cancel();
    state.survey = clock::Survey{std::move(r->files), {}, {}, {}, std::move(r->unreadable)};
    self->clocks_read_ = false;
    self->show_source();
    self->update_preview();
    if (!self->source_missing_) self->start_clock_survey();
  });
}

void IngestUi::start_clock_survey() {
  clocks_failed_ = false;
  if (!survey_->survey) return;
  clock::ClockJobInput input;
  input.sources = exiftool_sources(exiftool_.get());
  // The read is shared with a preparation started before it ends; a read of files shown no more
  // stops after its portion under way.
  if (survey_->survey->reading) survey_->survey->reading->cancel();
  input.read = std::make_shared<clock::SurveyRead>(survey_->survey->scanned);
  input.stop = &bg::stop_requested;
  survey_->survey->reading = input.read;
  input.generation = survey_->generation;
  const uint64_t generation = input.generation;
  bg::run([input = std::move(input)]() mutable { return clock::run_clock_job(std::move(input)); },
          [weak = me(), generation](bg::Outcome<clock::ClockJobResult> r) {
            auto self = weak.lock();
            if (!self) return;
            if (!r) {
              // The job could not run (no thread, an exception): for the survey still shown,
              // "Shift times…" says the dates could not be read and reads them again.
              if (self->survey_->generation == generation) self->clocks_failed_ = true;
              return;
            }
            if (clock::deliver_clock_job(*self->survey_, generation, std::move(*r))) {
              self->clocks_read_ = true;
              self->update_preview();
            }
          });
}

void IngestUi::load_subfolders(const fs::path& root) {
  bg::run([root] { return camera::subfolders(root); },
          [weak = me(), root](bg::Outcome<std::vector<camera::Subfolder>> r) {
            auto self = weak.lock();
            if (!self || !r || !self->source_ || !same_path(self->source_->path, root)) return;
            self->subfolders_ = std::move(*r);
            QStringList names;
            for (const auto& s : self->subfolders_) names << qs(s.name);
            self->window_->set_subfolders(names);
          });
}

void IngestUi::show_source() {
  if (!source_) {
    window_->set_has_source(false);
    window_->set_source_files({});
    return;
  }
  const Source& s = *source_;
  window_->set_has_source(true);
  window_->set_source_name(qs(s.name()));
  window_->set_source_kind(!s.volume ? 2 : s.volume->card ? 1 : 0);
  window_->set_source_on_volume(s.volume.has_value());
  window_->set_source_volume(qs(s.root_name()));
  window_->set_source_subfolder(s.subfolder ? path_text(*s.subfolder) : QString());
  window_->set_whole_label(!s.volume        ? QStringLiteral("Whole folder")
                           : s.volume->card ? QStringLiteral("Whole card")
                                            : QStringLiteral("Whole drive"));
  bool is_new = false;
  if (s.volume && s.volume->card) {
    const std::lock_guard lock(shared_->mutex);
    is_new = shared_->known && !shared_->known->contains(s.volume->path);
  }
  window_->set_source_is_new(is_new);
  const std::string used =
      s.volume ? fmt::format("{} used", display_text::human_bytes(s.volume->used)) : std::string();
  const auto& survey = survey_->survey;
  if (source_missing_) {
    window_->set_source_status(qs(ui::source_missing_text(s.root_name())));
    window_->set_source_files({});
    window_->set_photo_count(-1);
    window_->set_video_count(-1);
    window_->set_audio_count(-1);
    return;
  }
  if (!survey) {
    window_->set_source_status(s.volume ? qs(fmt::format("{} \u00b7 scanning\u2026", used))
                                        : QStringLiteral("Scanning\u2026"));
    window_->set_source_files({});
    window_->set_photo_count(-1);
    window_->set_video_count(-1);
    window_->set_audio_count(-1);
    return;
  }
  int counts[3] = {0, 0, 0};
  uint64_t n = 0, bytes = 0;
  for (const auto& f : survey->scanned) {
    bytes += f.size;
    if (f.sidecar) continue;
    ++n;
    const auto t = media_type_of(f.kind);
    ++counts[t == MediaType::Photo ? 0 : t == MediaType::Video ? 1 : 2];
  }
  const std::string summary = ui::file_count_text(static_cast<int64_t>(n));
  window_->set_source_files(qs(summary));
  window_->set_source_status(
      qs(fmt::format("{} \u00b7 {}", s.volume ? used : display_text::human_bytes(bytes), summary)));
  window_->set_photo_count(counts[0]);
  window_->set_video_count(counts[1]);
  window_->set_audio_count(counts[2]);
}

std::optional<fs::path> IngestUi::dropped_path(int target, const QString& text,
                                               const QList<QUrl>& urls) const {
  auto candidate = ui::dropped_folder(text, urls, volumes_copy());
  if (!candidate) return std::nullopt;
  const ui::Roles roles{source_ ? std::optional<fs::path>(source_->path) : std::nullopt, primary_,
                        backup_};
  if (!ui::role_allows(target, *candidate, roles)) return std::nullopt;
  return candidate;
}

void IngestUi::choose_folder(int target) {
  const int t = target < 0 || target > 2 ? 2 : target;
  static const std::array<QString, 3> titles = {QStringLiteral("Folder to ingest"),
                                                QStringLiteral("Primary destination"),
                                                QStringLiteral("Backup destination")};
  std::optional<fs::path> start =
      t == 0   ? (source_ ? std::optional<fs::path>(source_->path) : std::nullopt)
      : t == 1 ? primary_
               : backup_;
  std::error_code ec;
  if (start && !fs::is_directory(*start, ec)) start.reset();
  services_.pick_folder(
      titles[static_cast<size_t>(t)], start, [weak = me(), t](std::optional<fs::path> folder) {
        auto self = weak.lock();
        if (!self || !folder) return;
        // A chosen folder is the user's own: it passes the role rules, not the drag checks.
        const ui::Roles roles{
            self->source_ ? std::optional<fs::path>(self->source_->path) : std::nullopt,
            self->primary_, self->backup_};
        if (!folder->is_absolute() || !ui::role_allows(t, *folder, roles)) {
          self->window_->set_message(QStringLiteral(
              "That folder is already in use: the backup can't be the primary folder, inside "
              "it, or on the source."));
          return;
        }
        self->assign(t, *folder);
      });
}

void IngestUi::open_volume(const Volume& volume) {
  switch (settings_.preferences.volume_double_click) {
    case settings::VolumeDoubleClick::FileManager:
      services_.open_in_file_manager(volume.path);
      break;
    case settings::VolumeDoubleClick::ContactSheet: {
      const fs::path root = volume.path;
      bg::run(
          [root] {
            camera::Selection sel;
            sel.types.photos = true;
            sel.types.video = false;
            sel.types.audio = false;
            sel.kinds = settings::KindFilter::Both;
            std::vector<fs::path> folders;
            auto files = camera::scan(root, sel);
            if (files) {
              for (const auto& f : files->files) {
                fs::path dir = f.path.parent_path();
                if (folders.empty() || !same_path(folders.back(), dir)) folders.push_back(dir);
              }
            }
            if (folders.empty()) folders.push_back(root);
            return folders;
          },
          [slot = open_folders_](bg::Outcome<std::vector<fs::path>> r) {
            if (r && *slot) (*slot)(std::move(*r), false);
          });
      break;
    }
    case settings::VolumeDoubleClick::Source:
      assign(0, volume.path);
      break;
  }
}

// --- Destinations ----------------------------------------------------------------------------

void IngestUi::free_space_job(const fs::path& folder, bool backup) {
  const QString shown = path_text(folder);
  // The Primary's volume is compared with the source's as it is measured: whether Start moves.
  std::optional<fs::path> source;
  if (!backup && source_) source = source_->folder();
  const std::string source_name = source_ ? source_->root_name() : std::string();
  struct Measured {
    std::optional<uint64_t> free;
    bool beside_source = false;
    bool there = true;
    std::optional<settings::DestVolume> volume;  // the volume that holds the folder now
    std::string copied_instead = {};
    bool elsewhere = false;  // on another mounted volume than the one it was chosen on
  };
  const size_t index = backup ? 1 : 0;
  bg::run(
      [folder, source, source_name, free = services_.free_space, chosen_on = dest_volumes_[index]] {
        // A folder that is not there (a remembered one whose drive is not connected, or a drive's
        // own folder left empty on the system disk) has no free space of its own: what its path
        // leads to belongs to another disk.
        const ui::DestPlace place = ui::dest_place(folder, chosen_on);
        if (place.is == ui::DestPlace::Is::Gone) {
          return Measured{std::nullopt, false, false, {}, {}, false};
        }
        // A folder on another drive now is not written to until it is chosen again there.
        if (place.is == ui::DestPlace::Is::Elsewhere) {
          return Measured{std::nullopt, false, false, place.now, {}, true};
        }
        Measured m{free(folder), source && ui::same_volume(*source, folder),
                   true,         place.now ? place.now : ui::dest_volume(folder),
                   {},           false};
        // A read-only card beside the Primary is copied, as Start will do.
        if (m.beside_source) {
          if (auto why = ui::move_refusal(*source, folder, source_name)) {
            m.beside_source = false;
            m.copied_instead = std::move(*why);
          }
        }
        return m;
      },
      [weak = me(), folder, source, shown, backup, index](bg::Outcome<Measured> r) {
        auto self = weak.lock();
        if (!self || !r) return;
        IngestDialog& w = *self->window_;
        if ((backup ? w.backup_path() : w.dest_path()) != shown) return;
        // A folder just chosen or first used is remembered with the volume it is on.
        if (self->learn_volume_[index] && r->volume && !r->elsewhere &&
            !self->dest_volumes_[index].known_for(folder)) {
          self->dest_volumes_[index] = *r->volume;
          // The settings already naming this folder name its volume from now on.
          settings::IngestSettings& stored = self->settings_.ingest;
          const auto& named = backup ? stored.dest_backup : stored.dest_primary;
          if (named && same_path(*named, folder)) {
            (backup ? stored.dest_backup_volume : stored.dest_primary_volume) = *r->volume;
            self->save_settings_file();
          }
        }
        if (r->volume) self->learn_volume_[index] = false;
        const QString text =
            r->elsewhere && r->volume ? qs(fmt::format("On {} now", ui::volume_name(*r->volume)))
            : !r->there               ? QStringLiteral("Not there")
            : r->free ? qs(fmt::format("{} free", display_text::human_bytes(*r->free)))
                      : QStringLiteral("Not available");
        if (backup) {
          w.set_backup_detail(text);
        } else {
          w.set_dest_detail(text);
        }
        // The card, the warnings, the health sheet and a refusal for room read this one figure.
        std::optional<std::pair<settings::DestVolume, settings::DestVolume>> moved;
        if (r->elsewhere && r->volume) moved.emplace(self->dest_volumes_[index], *r->volume);
        self->measured_free_[backup ? 1 : 0] = MeasuredFree{
            folder, r->free, source, r->beside_source, r->there, r->copied_instead, moved};
        // The tile's menu offers to use the folder on the drive it is on now.
        const QString use =
            moved ? qs(fmt::format("Use it on {}", ui::volume_name(moved->second))) : QString();
        if (backup) {
          w.set_backup_elsewhere(use);
        } else {
          w.set_dest_elsewhere(use);
        }
        self->reweigh_start_problem(folder, r->free);
        self->show_dest_warnings();
        self->show_health();
      });
}

void IngestUi::refresh_free_space() {
  if (primary_) free_space_job(*primary_, false);
  if (backup_) free_space_job(*backup_, true);
}

void IngestUi::set_dest(std::optional<fs::path> folder, settings::DestVolume chosen_on) {
  forget_start_problem();
  primary_ = std::move(folder);
  learn_volume_[0] = primary_.has_value() && !chosen_on.known_for(*primary_);
  window_->set_dest_elsewhere({});
  dest_volumes_[0] = std::move(chosen_on);
  primary_cloud_.reset();
  window_->set_dest_is_cloud(false);
  window_->set_has_dest(primary_.has_value());
  check_health(0, false);
  if (!primary_) {
    show_volumes();
    update_preview();
    return;
  }
  std::optional<Volume> at;
  {
    const std::lock_guard lock(shared_->mutex);
    at = ui::volume_at(shared_->volumes, *primary_);
  }
  window_->set_dest_name(at ? qs(at->name) : qs(display_text::display_name(*primary_)));
  window_->set_dest_is_folder(!at);
  window_->set_dest_path(path_text(*primary_));
  window_->set_dest_detail({});
  // Both destinations are measured again together: two on one drive read the same.
  refresh_free_space();
  show_volumes();
  update_preview();
}

void IngestUi::set_backup(std::optional<fs::path> folder, settings::DestVolume chosen_on) {
  forget_start_problem();
  backup_ = std::move(folder);
  learn_volume_[1] = backup_.has_value() && !chosen_on.known_for(*backup_);
  window_->set_backup_elsewhere({});
  dest_volumes_[1] = std::move(chosen_on);
  backup_cloud_.reset();
  window_->set_backup_is_cloud(false);
  window_->set_has_backup(backup_.has_value());
  check_health(1, false);
  if (!backup_) {
    show_volumes();
    update_preview();
    return;
  }
  const auto holder = volume_of(*backup_);
  const bool root = holder && same_path(holder->path, *backup_);
  window_->set_backup_name(root ? qs(holder->name) : qs(display_text::display_name(*backup_)));
  window_->set_backup_is_folder(!root);
  window_->set_backup_path(path_text(*backup_));
  window_->set_backup_on_volume(holder.has_value());
  window_->set_backup_volume(holder ? qs(holder->name) : QString());
  window_->set_backup_detail({});
  refresh_free_space();
  show_volumes();
  update_preview();
}

void IngestUi::use_dest_there(size_t dest) {
  const auto& m = measured_free_[dest];
  const std::optional<fs::path>& folder = dest == 0 ? primary_ : backup_;
  if (!m || !m->elsewhere || !folder || !same_path(m->folder, *folder)) return;
  // Chosen again on the drive it is on now: remembered with that volume.
  const settings::DestVolume now = m->elsewhere->second;
  settings::IngestSettings& stored = settings_.ingest;
  const auto& named = dest == 0 ? stored.dest_primary : stored.dest_backup;
  if (named && same_path(*named, *folder)) {
    (dest == 0 ? stored.dest_primary_volume : stored.dest_backup_volume) = now;
    save_settings_file();
  }
  if (dest == 0) {
    set_dest(*folder, now);
  } else {
    set_backup(*folder, now);
  }
}

void IngestUi::set_primary_cloud(std::optional<std::string> id) {
  if (id && backup_cloud_ && *id == *backup_cloud_) {
    window_->set_message(QStringLiteral("That account is already the Backup."));
    return;
  }
  const settings::CloudAccount* found = connected_account(settings_.cloud.accounts, id);
  if (!found) {
    if (primary_cloud_) set_dest(std::nullopt);
    return;
  }
  primary_.reset();
  primary_cloud_ = found->id;
  check_health(0, false);
  window_->set_has_dest(true);
  window_->set_dest_is_cloud(true);
  window_->set_dest_is_folder(false);
  window_->set_dest_name(qs(found->display_name()));
  window_->set_dest_detail(
      qs(fmt::format("{} \u00b7 cloud", uploads_ui::provider_name(found->provider))));
  window_->set_dest_path(qs(bucket_text(*found)));
  show_volumes();
  update_preview();
}

void IngestUi::set_backup_cloud(std::optional<std::string> id) {
  if (id && primary_cloud_ && *id == *primary_cloud_) {
    window_->set_message(QStringLiteral("That account is already Primary."));
    return;
  }
  const settings::CloudAccount* found = connected_account(settings_.cloud.accounts, id);
  if (!found) {
    if (backup_cloud_) {
      backup_cloud_.reset();
      set_backup(std::nullopt);
    }
    return;
  }
  backup_.reset();
  backup_cloud_ = found->id;
  check_health(1, false);
  window_->set_has_backup(true);
  window_->set_backup_is_cloud(true);
  window_->set_backup_is_folder(false);
  window_->set_backup_on_volume(false);
  window_->set_backup_name(qs(found->display_name()));
  window_->set_backup_detail(
      qs(fmt::format("{} \u00b7 cloud", uploads_ui::provider_name(found->provider))));
  window_->set_backup_path(qs(bucket_text(*found)));
  show_volumes();
  update_preview();
}

void IngestUi::show_dest_menu() {
  if (!primary_) {
    window_->set_dest_on_volume(false);
    window_->set_dest_volume({});
    window_->set_recent_dests({});
    return;
  }
  const auto holder = volume_of(*primary_);
  window_->set_dest_on_volume(holder.has_value());
  window_->set_dest_volume(holder ? qs(holder->name) : QString());
  QStringList recents;
  for (const auto& r : recents_on_volume_of(*primary_)) recents << path_text(r);
  window_->set_recent_dests(recents);
}

std::optional<Volume> IngestUi::volume_of(const fs::path& path) const {
  const std::lock_guard lock(shared_->mutex);
  return ui::volume_of(shared_->volumes, path);
}

std::vector<fs::path> IngestUi::recents_on_volume_of(const fs::path& path) const {
  return ui::recents_on_volume_of(volumes_copy(), settings_.ingest.recent_dests, path,
                                  settings_.preferences.remember_dests);
}

// --- Volumes ---------------------------------------------------------------------------------

int IngestUi::volume_tile_id(const fs::path& mount) {
  for (const auto& [id, path] : tile_volumes_) {
    if (same_path(path, mount)) return id;
  }
  const int id = next_volume_tile_++;
  tile_volumes_.emplace(id, mount);
  return id;
}

int IngestUi::account_tile_id(const std::string& account) {
  for (const auto& [id, a] : tile_accounts_) {
    if (a == account) return id;
  }
  const int id = next_account_tile_++;
  tile_accounts_.emplace(id, account);
  return id;
}

std::optional<Volume> IngestUi::tile_volume(int index) const {
  const auto it = tile_volumes_.find(index);
  if (it == tile_volumes_.end()) return std::nullopt;
  const std::lock_guard lock(shared_->mutex);
  return ui::volume_at(shared_->volumes, it->second);
}

std::optional<settings::CloudAccount> IngestUi::tile_account(int index) const {
  const auto it = tile_accounts_.find(index);
  if (it == tile_accounts_.end()) return std::nullopt;
  for (const auto& a : cloud_tiles_) {
    if (a.id == it->second) return a;
  }
  return std::nullopt;
}

void IngestUi::show_volumes() {
  const std::vector<Volume> list = volumes_copy();
  QList<bridge::VolumeTile> tiles;
  std::map<int, fs::path> live_volumes;
  for (const Volume& v : list) {
    bridge::VolumeTile t;
    t.name = v.name.empty() ? path_text(v.path) : qs(v.name);
    t.detail = qs(fmt::format("{} free", display_text::human_bytes(v.free())));
    t.index = volume_tile_id(v.path);
    t.is_card = v.card;
    t.is_cloud = false;
    t.in_use = (source_ && same_path(v.path, source_->path)) ||
               (primary_ && same_path(v.path, *primary_)) ||
               (backup_ && same_path(v.path, *backup_));
    live_volumes.emplace(t.index, v.path);
    tiles.push_back(t);
  }
  // An index whose volume left is never given out again (the counter only grows).
  tile_volumes_ = std::move(live_volumes);
  cloud_tiles_.clear();
  std::map<int, std::string> live_accounts;
  for (const auto& a : settings_.cloud.accounts) {
    if (!a.connected) continue;
    cloud_tiles_.push_back(a);
    bridge::VolumeTile t;
    t.name = qs(a.display_name());
    t.detail = qs(uploads_ui::provider_name(a.provider));
    t.index = account_tile_id(a.id);
    t.is_cloud = true;
    t.in_use =
        (primary_cloud_ && *primary_cloud_ == a.id) || (backup_cloud_ && *backup_cloud_ == a.id);
    live_accounts.emplace(t.index, a.id);
    tiles.push_back(t);
  }
  tile_accounts_ = std::move(live_accounts);
  window_->set_volumes(std::move(tiles));
  show_dest_menu();
}

void IngestUi::refresh_volumes() {
  if (refreshing_->exchange(true)) return;
  // bg::run always answers, so the flag clears on every outcome.
  bg::run([list = services_.list_volumes] { return list(); },
          [weak = me(), flag = refreshing_](bg::Outcome<std::vector<Volume>> r) {
            flag->store(false);
            auto self = weak.lock();
            if (!self || !r) return;
            self->volumes_listed(std::move(*r));
          });
}

void IngestUi::volumes_listed(std::vector<Volume> list) {
  bool changed = false;
  std::optional<fs::path> pending;
  {
    const std::lock_guard lock(shared_->mutex);
    const auto& old = shared_->volumes;
    changed = old.size() != list.size();
    for (size_t i = 0; !changed && i < list.size(); ++i) {
      const Volume& a = old[i];
      const Volume& b = list[i];
      changed = a.used != b.used || a.total != b.total || a.available != b.available ||
                a.card != b.card || !same_path(a.path, b.path) || a.name != b.name;
    }
    shared_->volumes = list;
    pending = std::exchange(shared_->pending_card, std::nullopt);
  }
  if (pending) {
    if (auto v = ui::volume_at(list, *pending)) {
      auto_pick_ = false;
      set_source(Source{v->path, v, std::nullopt});
      return;
    }
  }
  if (source_ && source_->volume && !ui::volume_at(list, source_->path)) {
    set_source(std::nullopt);
    return;
  }
  if (!source_ && auto_pick_) {
    for (const Volume& v : list) {
      const bool candidate = v.card || settings_.preferences.counts_as_card_by_name(v.name);
      if (!candidate || (primary_ && same_path(v.path, *primary_))) continue;
      auto_pick_ = false;
      set_source(Source{v.path, v, std::nullopt});
      return;
    }
  }
  if (changed) {
    show_volumes();
    // A drive that filled or grew shows the same figure on its tile and on its destination.
    refresh_free_space();
  }
}

void IngestUi::eject(const Volume& volume) {
  if (eject_busy_) return;
  eject_busy_ = true;
  window_->set_busy(true);
  window_->set_message(qs(fmt::format("Ejecting {}\u2026", volume.name)));
  bg::run(
      [path = volume.path, name = volume.name, eject = services_.eject] {
        auto r = eject(path);
        return r ? fmt::format("{} was ejected.", name)
                 : fmt::format("Couldn't eject {}: {}", name, r.error().text());
      },
      [weak = me(), name = volume.name](bg::Outcome<std::string> r) {
        auto self = weak.lock();
        if (!self) return;
        // The busy state clears on every outcome, also when the worker died.
        self->eject_busy_ = false;
        self->window_->set_busy(false);
        self->window_->set_message(
            qs(r ? *r : fmt::format("Couldn't eject {}: {}", name, r.error().text())));
        self->refresh_volumes();
      });
}

}  // namespace korvel::ingest
