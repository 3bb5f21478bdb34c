// Starting an ingest: the checks of Start, the preparation on a worker and the hand-over of the
// prepared request to the transfer controller.
#include <fcntl.h>

#include <algorithm>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "desktop/ingest/ingest_paths.hpp"
#include "desktop/ingest/ingest_ui.hpp"
#include "desktop/shell/bg.hpp"
#include "desktop/shell/notify.hpp"
#include "engine/camera/card_print.hpp"
#include "engine/camera/media.hpp"
#include "engine/ingest/handover/cloud_log.hpp"
#include "engine/ingest/handover/prepare.hpp"
#include "engine/ingest/handover/staging.hpp"
#include "engine/ingest/progress_text.hpp"
#include "engine/media/color.hpp"
#include "engine/system/mounts.hpp"
#include "engine/util/display_text.hpp"
#include "engine/util/fd.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"
#include "engine/util/xxh64.hpp"

namespace korvel::ingest {

namespace {

auto logger() {
  return log::get("korvel::ingest::ui");
}

using Prepared =
    std::expected<std::pair<IngestRequest, std::vector<cloud::upload::Job>>, ui::Refusal>;

using Card = IngestUi::PrepInputs::Card;

// The card a scan found the source's files on (their mount's key and serial); zeros when no file
// says.
Card card_of(const camera::SourceFile& f) {
  return Card{f.mount, f.volume};
}
Card card_of(const std::vector<camera::SourceFile>& files) {
  for (const camera::SourceFile& f : files) {
    if (f.mount != 0 || f.volume != 0) return card_of(f);
  }
  return {};
}
Card card_of(const Plan& plan) {
  for (const PlannedCopy& c : plan.primary) {
    if (c.file->mount != 0 || c.file->volume != 0) return card_of(*c.file);
  }
  return {};
}

// Whether `now` is shown to be the card `card`: on its mount, or on another that holds the same
// card (`camera::same_card`: its serial and what it holds); without mount keys, by its serial
// alone where both know it. An identity that cannot be told is not shown to be the card.
bool shown_same(const Card& card, const Card& now) {
  if (card.mount != 0 && now.mount != 0) {
    return camera::same_card(card.mount, card.volume, now.mount, now.volume) ==
           camera::SameCard::Yes;
  }
  return card.volume != 0 && card.volume == now.volume;
}

// Whether the card in the reader (the source folder's, and the files just scanned there) is not
// shown to be `card` (zeros: any card): another card, or one that cannot be told from another.
bool other_card(const fs::path& source, const Card& card,
                const std::vector<camera::SourceFile>& scanned = {}) {
  if (card.mount == 0 && card.volume == 0) return false;
  const Card found = card_of(scanned);
  if ((found.mount != 0 || found.volume != 0) && !shown_same(card, found)) return true;
  // The card in the reader now, which may have been swapped while the preparation waited.
  Fd fd(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return false;  // not there: the preparation says so itself
  const camera::Volume now = camera::volume_of(fd.get());
  return !shown_same(card, Card{now.mount, now.identity});
}

QString not_responding(const std::string& name) {
  return QString::fromStdString(
      fmt::format("{} is not responding: disconnect it to stop the transfer", name));
}

// The preparation job's body, on its worker thread: plans the ingest and builds the uploads that
// start from the source. A Try again (`in.card` known) continues only the card its transfer read:
// another card in the reader is refused before and after its scan, nothing of it planned.
Prepared prepare_job(IngestUi::PrepInputs in) {
  IngestRequest request = std::move(in.request);
  const std::string card_refused =
      fmt::format("The card in the reader is not {} that this transfer read: put that card back",
                  ui::source_token(request.source_name));
  if (other_card(request.source, in.card)) {
    return std::unexpected(ui::Refusal{card_refused, std::nullopt});
  }
  in.prepare.primary = request.settings.dest_primary.value_or(ui::cloud_plan_root());
  in.prepare.source = request.source;
  in.prepare.source_token = ui::source_token(request.source_name);
  in.prepare.settings = request.settings;
  in.prepare.shifts = request.shifts;
  // A move is made only where the Primary is on the source's own volume.
  request.move_files = request.move_files && request.settings.dest_primary &&
                       ui::same_volume(request.source, *request.settings.dest_primary);
  // A card that cannot be written (or a mount a rename cannot leave) keeps its files: copied,
  // said once, never a cross-device failure for each file.
  if (request.move_files) {
    if (auto why = ui::move_refusal(request.source, *request.settings.dest_primary,
                                    ui::source_token(request.source_name))) {
      request.move_files = false;
      request.copied_instead = std::move(*why);
    }
  }
  in.prepare.move_files = request.move_files;
  in.prepare.dest_names = request.dest_names;
  auto prepared = ui::prepare(in.prepare);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  if (other_card(request.source, in.card, prepared->files)) {
    return std::unexpected(ui::Refusal{card_refused, std::nullopt});
  }
  request.plan = std::move(prepared->plan);
  request.unreadable_folders = std::move(prepared->unreadable_folders);
  std::vector<cloud::upload::Job> jobs;
  // Uploads straight from the source have no copy whose sidecar could follow them: the sidecars
  // are written into the batch's staging folder and go up next to the media.
  ui::StagedSidecars staged;
  const bool from_source = std::any_of(request.clouds.begin(), request.clouds.end(),
                                       [](const CloudDest& d) { return d.from_source; });
  if (from_source && in.include_xmp && in.staging) {
    staged = ui::stage_sidecars(request.plan, *in.staging, in.tpl, in.prepare.exiftool);
  }
  for (const CloudDest& dest : request.clouds) {
    if (!dest.from_source) continue;
    const settings::CloudAccount* account = nullptr;
    for (const auto& a : in.accounts) {
      if (a.id == dest.account_id) account = &a;
      if (account) break;
    }
    if (!account) {
      return std::unexpected(
          ui::Refusal{fmt::format("The cloud account {} is gone.", dest.name), std::nullopt});
    }
    auto more = ui::source_jobs(*account, request.plan, staged, request.batch);
    jobs.insert(jobs.end(), std::make_move_iterator(more.begin()),
                std::make_move_iterator(more.end()));
  }
  return std::pair{std::move(request), std::move(jobs)};
}

}  // namespace

void IngestUi::start() {
  settings::IngestSettings snapshot = read_settings();
  if (!source_) return;
  const Source source = *source_;
  fs::path primary_root;
  std::optional<fs::path> backup;
  if (primary_) {
    primary_root = *primary_;
    backup = backup_;
  } else if (primary_cloud_) {
    primary_root = backup_.value_or(ui::cloud_plan_root());
  } else {
    return;
  }
  auto refuse = [this](const char* text) { say_start_problem(QString::fromUtf8(text)); };
  if (primary_cloud_ && source.volume && source.volume->card) {
    return refuse(
        "A card needs a drive or folder as Primary: it must not stay the only copy while the "
        "uploads run.");
  }
  const fs::path folder = source.folder();
  // The placeholder root of a cloud Primary receives nothing, so where it lies does not matter.
  const bool placeholder = !primary_ && !backup_;
  if (!placeholder && ui::contains(folder, primary_root)) {
    return refuse("A destination can't be inside the source.");
  }
  if (backup) {
    if (ui::contains(folder, *backup)) return refuse("A destination can't be inside the source.");
    if (ui::nested(*backup, primary_root)) {
      return refuse("The backup can't be the primary folder, or inside it.");
    }
  }
  if (transfer_running_ && transfer_running_()) return refuse("An ingest is already running.");
  // A volume unmounted since it was listed (its mount point may stay, empty, or be gone too):
  // said as such, and before the source is scanned again, so that neither the refusal nor the
  // preview blames the card's contents for what is left at its mount point.
  if (source.volume &&
      !system::mount_at(system::read_mounts(system::Places{}.mountinfo), source.volume->path)) {
    return say_start_problem(QString::fromStdString(fmt::format(
        "{} is no longer mounted: reconnect the card and press Start again", source.volume->name)));
  }
  // What both destinations have free now: another ingest may have written since they were set;
  // and the source's files now, which the preparation scans too. A destination remembered without
  // its volume (an earlier version's settings) is remembered with it from this first use on.
  for (size_t d = 0; d < 2; ++d) {
    const std::optional<fs::path>& folder = d == 0 ? primary_ : backup_;
    learn_volume_[d] = folder && !dest_volumes_[d].known_for(*folder);
  }
  refresh_free_space();
  rescan_source();
  if (primary_ && settings_.preferences.remember_dests) {
    (void)settings_.ingest.remember_dest(*primary_);
  }
  store_settings();
  window_->set_busy(true);
  window_->set_preparing(true);
  window_->set_message(QString::fromStdString(fmt::format("Preparing {}…", source.name())));
  // A card that stops answering holds the preparation for good: the watch tells it, and Cancel
  // lets the window go on without it.
  preparation_ = Preparation{++prep_serial_, source.name(),
                             std::make_unique<system::CardWatch>(folder, services_.card_watch),
                             fmt::format("Preparing {}…", source.name())};
  prep_timer_.setInterval(500);
  QObject::disconnect(&prep_timer_, nullptr, nullptr, nullptr);
  QObject::connect(&prep_timer_, &QTimer::timeout, [weak = me()] {
    if (auto self = weak.lock()) self->check_preparation();
  });
  prep_timer_.start();

  PrepInputs in;
  IngestRequest& r = in.request;
  if (primary_cloud_) {
    snapshot.dest_primary = backup_;
    snapshot.dest_primary_volume = dest_volumes_[1];
    snapshot.dest_backup.reset();
    snapshot.dest_backup_volume = {};
    if (backup_) r.dest_names.push_back(window_->backup_name().toStdString());
  } else {
    snapshot.dest_primary = primary_;
    snapshot.dest_backup = backup_;
    r.dest_names.push_back(window_->dest_name().toStdString());
    if (backup_) {
      r.dest_names.push_back(window_->backup_name().toStdString());
      // Two folders of one name are told apart by their paths wherever the transfer names them.
      std::tie(r.dest_names[0], r.dest_names[1]) = ui::distinct_names(
          std::move(r.dest_names[0]), primary_root, std::move(r.dest_names[1]), *backup_);
    }
  }
  if (primary_cloud_) {
    r.clouds.push_back({*primary_cloud_, window_->dest_name().toStdString(), true, true});
  }
  if (backup_cloud_) {
    r.clouds.push_back(
        {*backup_cloud_, window_->backup_name().toStdString(), false, primary_cloud_.has_value()});
  }
  r.batch = uploader_ ? uploader_->begin_batch() : 0;
  const settings::TransferSettings& t = settings_.transfers;
  r.source = folder;
  r.source_name = source.name();
  r.source_kind = window_->source_kind();
  r.source_volume = source.volume ? std::optional(source.volume->path) : std::nullopt;
  // Wanted here; whether the Primary is on the source's volume asks the source's file system, which
  // a card that stopped answering never answers: the preparation asks it, under the card watch.
  r.move_files = move_wanted(true);
  r.checksums = t.checksums;
  r.log_kind = t.include_logs ? static_cast<uint8_t>(t.log_format) : uint8_t{2};
  if (settings_path_) r.log_dir = settings_path_->parent_path() / "logs";
  r.shifts = survey_->shifts;
  r.settings = std::move(snapshot);
  read_current(in);
  // The capture dates the survey read: the preparation asks ExifTool only for files changed since.
  // Before the survey's read has ended, the preparation takes what it has read and shares the rest
  // of its read instead of reading the card again.
  if (survey_->survey) {
    in.prepare.known = survey_->survey->known;
    if (!in.prepare.known && exiftool_.get()) in.prepare.survey_read = survey_->survey->reading;
  }
  // The files read so far in the message line, while the preparation reads capture dates.
  in.prepare.progress = [weak = me(), serial = preparation_->serial, name = source.name()](
                            size_t read, size_t total) {
    bg::detail::post_to_ui([weak, serial, name, read, total] {
      auto self = weak.lock();
      if (!self || !self->preparation_ || self->preparation_->serial != serial) return;
      self->preparation_->text = progress::preparing(name, read, total);
      if (self->window_->message() != not_responding(name) ||
          self->preparation_->watch->responding())
        self->window_->set_message(QString::fromStdString(self->preparation_->text));
    });
  };
  // A folder source no longer on the volume it was chosen on is refused before it is scanned.
  if (!source.volume) in.prepare.source_volume = source_volume_;
  prepare_and_run(
      std::move(in),
      [weak = me()](const ui::Refusal& refused) {
        if (auto self = weak.lock()) {
          self->say_start_problem(QString::fromStdString(refused.text), refused.space);
        }
      },
      preparation_->serial);
}

void IngestUi::check_preparation() {
  if (!preparation_) return prep_timer_.stop();
  const QString stalled = not_responding(preparation_->source_name);
  if (!preparation_->watch->responding()) {
    if (window_->message() != stalled) {
      logger()->warn("{} does not answer while the ingest is prepared", preparation_->source_name);
    }
    window_->set_message(stalled);
  } else if (window_->message() == stalled) {
    window_->set_message(QString::fromStdString(preparation_->text));
  }
}

void IngestUi::end_preparation() {
  preparation_.reset();
  prep_timer_.stop();
  window_->set_busy(false);
  window_->set_preparing(false);
}

void IngestUi::cancel_preparation() {
  if (!preparation_) return;
  logger()->info("the preparation of {} was cancelled", preparation_->source_name);
  end_preparation();
  window_->set_message({});
}

void IngestUi::say_start_problem(const QString& text, std::optional<ui::SpaceNeed> space) {
  start_problem_ = StartProblem{text, std::move(space), preview_totals_};
  window_->set_message(text);
}

void IngestUi::forget_start_problem() {
  // The refusal of the last Start was about the destinations then chosen ("Not enough space on
  // the destination…"); another choice makes it stale. Any other message stays.
  if (start_problem_ && window_->message() == start_problem_->text) window_->set_message({});
  start_problem_.reset();
}

void IngestUi::reweigh_start_problem(const fs::path& folder, std::optional<uint64_t> free) {
  if (!start_problem_ || !start_problem_->space) return;
  if (!ui::same_path(start_problem_->space->folder, folder)) return;
  // The need stays what the preparation planned; the free space is the one just measured.
  const auto text = ui::space_refusal(*start_problem_->space, free);
  if (!text) return forget_start_problem();
  const QString now = QString::fromStdString(*text);
  if (now == start_problem_->text) return;
  if (window_->message() == start_problem_->text) window_->set_message(now);
  start_problem_->text = now;
}

void IngestUi::read_current(PrepInputs& in) const {
  in.prepare.exiftool = exiftool_.get();
  in.prepare.stop = &bg::stop_requested;
  in.prepare.extension_case = settings_.preferences.extension_case;
  if (settings_.color.embed_in_jpegs) {
    in.prepare.profile = media::color::DefaultProfile::from_settings(settings_.color).first;
  }
  in.accounts = settings_.cloud.accounts;
  in.include_xmp = settings_.cloud.include_xmp;
  if (in.request.settings.apply_template) in.tpl = settings_.metadata_template;
  if (settings_path_) {
    in.staging =
        settings_path_->parent_path() / "cloud-staging" / fmt::format("{}", in.request.batch);
  }
}

void IngestUi::retry(IngestRequest request, Report report, Report progress) {
  if (transfer_running_ && transfer_running_()) return;
  PrepInputs in;
  in.card = card_of(request.plan);
  request.plan = {};
  in.request = std::move(request);
  read_current(in);
  if (progress) {
    in.prepare.progress = [progress = std::move(progress)](size_t read, size_t total) {
      bg::detail::post_to_ui(
          [progress, text = progress::preparing({}, read, total)] { progress(text); });
    };
  }
  prepare_and_run(std::move(in), [report = std::move(report)](const ui::Refusal& refused) {
    report(refused.text);
  });
}

void IngestUi::prepare_and_run(PrepInputs inputs, Refused report, uint64_t serial) {
  const uint64_t batch = inputs.request.batch;
  {
    std::lock_guard lock(preparing_->mu);
    preparing_->batches.insert(batch);
  }
  bg::run([in = std::move(inputs)]() mutable { return prepare_job(std::move(in)); },
          [weak = me(), batch, serial, report = std::move(report)](bg::Outcome<Prepared> r) {
            auto self = weak.lock();
            if (!self) return;
            {
              auto& preparing = *self->preparing_;
              std::lock_guard lock(preparing.mu);
              if (auto it = preparing.batches.find(batch); it != preparing.batches.end()) {
                preparing.batches.erase(it);
              }
            }
            if (serial != 0) {
              // A Start's preparation cancelled meanwhile: the window has gone on without it.
              if (!self->preparation_ || self->preparation_->serial != serial) {
                logger()->info("a cancelled preparation ended; its plan is dropped");
                return;
              }
              self->end_preparation();
            }
            // Cleared on every outcome, also when the worker died: Start must stay usable.
            self->window_->set_busy(false);
            if (!r) {
              report({fmt::format("The ingest could not be prepared: {}", r.error().text()),
                      std::nullopt});
              return;
            }
            if (!*r) {
              report(r->error());
              return;
            }
            auto [request, jobs] = std::move(**r);
            if (auto refused = self->planned(std::move(request), std::move(jobs))) {
              report({*refused, std::nullopt});
            }
          });
}

std::optional<std::string> IngestUi::planned(IngestRequest request,
                                             std::vector<cloud::upload::Job> jobs) {
  const Plan& plan = request.plan;
  if (plan.primary.empty()) {
    return "Nothing to ingest: no media of the selected types on the source.";
  }
  if (transfer_running_ && transfer_running_()) return "An ingest is already running.";
  // Without a transfer controller nothing would copy: never hide the window as if it had begun.
  if (!begin_transfer_) return "The transfer window is not available: nothing was copied.";
  size_t primary_new = 0, backup_new = 0;
  for (const auto& c : plan.primary) primary_new += c.already_there ? 0 : 1;
  for (const auto& c : plan.backup) backup_new += c.already_there ? 0 : 1;
  logger()->info(
      "ingest plan: {} files, {} to copy ({} bytes), {} already ingested; backup: {} to copy ({} "
      "bytes)",
      plan.primary.size(), primary_new, plan.primary_bytes, plan.primary.size() - primary_new,
      backup_new, plan.backup_bytes);
  bool counters_changed = false;
  for (const auto& [type, next] : plan.counters) {
    settings::MediaTemplates& t = settings_.ingest.templates;
    settings::MediaTemplate& tpl = type == MediaType::Photo   ? t.photos
                                   : type == MediaType::Video ? t.video
                                                              : t.audio;
    if (tpl.restart || tpl.counter == next) continue;
    tpl.counter = next;
    counters_changed = true;
  }
  if (counters_changed) save_settings_file();
  if (!jobs.empty()) {
    for (const CloudDest& dest : request.clouds) {
      if (!dest.from_source) continue;
      std::vector<cloud::upload::Job> mine;
      for (const auto& j : jobs) {
        if (j.account == dest.account_id) mine.push_back(j);
      }
      add_trail(request, dest.account_id, std::move(mine));
    }
    logger()->info("{} files queued for the cloud from {}", jobs.size(), request.source_name);
    if (uploader_) {
      if (auto queued = uploader_->enqueue(std::move(jobs)); !queued) {
        logger()->warn("cannot queue the cloud uploads: {}", queued.error().text());
      }
    }
    update_jobs();
  }
  std::optional<settings::MetadataTemplate> tpl;
  if (request.settings.apply_template) tpl = settings_.metadata_template;
  auto exiftool = exiftool_.get();
  hide();
  begin_transfer_(std::move(request), std::move(tpl), std::move(exiftool));
  return std::nullopt;
}

void IngestUi::add_trail(const IngestRequest& request, const std::string& account_id,
                         std::vector<cloud::upload::Job> jobs) {
  if (request.batch == 0 || jobs.empty()) return;
  const settings::CloudAccount* account = nullptr;
  for (const auto& a : settings_.cloud.accounts) {
    if (a.id == account_id) account = &a;
    if (account) break;
  }
  if (!account) return;
  take_book();
  std::erase_if(book_.trails, [&](const CloudTrail& t) {
    return t.batch == request.batch && t.account.id == account_id;
  });
  book_.trails.push_back({*account,
                          request.source_name,
                          std::move(jobs),
                          request.log_dir,
                          request.batch,
                          request.log_kind != 2,
                          {},
                          std::nullopt});
  // Kept before the uploads are queued: a crash while they run must not lose the log.
  save_trails(book_, settings_path_);
  book_.seen.reset();
  start_trail_timer();
}

void IngestUi::start_trail_timer() {
  if (trail_timer_.isActive()) return;
  trail_timer_.setInterval(2000);
  QObject::disconnect(&trail_timer_, nullptr, nullptr, nullptr);
  QObject::connect(&trail_timer_, &QTimer::timeout, [weak = me()] {
    if (auto self = weak.lock()) self->trail_tick_behind();
  });
  trail_timer_.start();
}

std::optional<fs::path> IngestUi::trails_file(const std::optional<fs::path>& settings_path) {
  if (!settings_path) return std::nullopt;
  return ui::pending_logs_file(settings_path->parent_path() / "uploads.json");
}

void IngestUi::save_trails(TrailBook& book, const std::optional<fs::path>& settings_path) {
  const auto file = trails_file(settings_path);
  if (!file) return;
  auto trail_log = log::get("korvel::ingest::trail");
  const auto failed = [&](const Error& e) {
    trail_log->warn("cannot save the pending cloud transfer logs to {}: {}",
                    files::path_lossy(*file), e.text());
    book.saved.reset();
  };
  // Each trail's jobs are made into text once; the rest (the ends, the log's name) is small.
  for (auto& t : book.trails) {
    if (t.jobs_json) continue;
    auto jobs = cloud::upload::to_json(t.jobs);
    if (!jobs) return failed(jobs.error());
    t.jobs_json = std::make_shared<const std::string>(std::move(*jobs));
  }
  // Each end is laid out once, when it arrives or changes; the file's text joins them.
  for (auto& t : book.trails) {
    t.results_text.resize(t.results.size());
    for (size_t i = 0; i < t.results.size(); ++i) {
      if (!t.results_text[i].empty()) continue;
      auto end = ui::pending_end_text(t.results[i]);
      if (!end) return failed(end.error());
      t.results_text[i] = std::move(*end);
    }
  }
  // The ends and their texts are lent to the file's making and given back, not copied.
  std::vector<ui::PendingLog> logs;
  logs.reserve(book.trails.size());
  for (auto& t : book.trails) {
    logs.push_back({t.account.id,
                    t.source_name,
                    {},
                    std::move(t.results),
                    t.log_dir,
                    t.batch,
                    t.upload_log,
                    t.written,
                    t.sent,
                    t.revised,
                    t.jobs_json,
                    std::move(t.results_text)});
  }
  auto text = ui::pending_logs_text(logs);
  for (size_t i = 0; i < book.trails.size(); ++i) {
    book.trails[i].results = std::move(logs[i].results);
    book.trails[i].results_text = std::move(logs[i].results_text);
  }
  if (!text) return failed(text.error());
  // The same text as the file holds since the last write: nothing to write.
  const uint64_t hash = hash::xxh64(text->data(), text->size());
  if (hash == book.saved) return;
  book.saved.reset();
  ++book.writes;
  if (auto saved = ui::write_pending_logs(*file, *text); !saved) return failed(saved.error());
  book.saved = hash;
}

IngestUi::TrailInputs IngestUi::trail_inputs() const {
  std::vector<std::string> ids;
  for (const auto& a : settings_.cloud.accounts) ids.push_back(a.id);
  return {*uploader_, std::move(ids), settings_path_, preparing_};
}

void IngestUi::take_book() {
  if (!lent_) return;
  // The job's end (the thread's join) is what makes its writes to the book visible here.
  if (trail_behind_.joinable()) trail_behind_.join();
  book_ = std::move(lent_->book);
  const bool looked = lent_->looked;
  lent_.reset();
  if (!looked) return;
  if (book_.trails.empty()) trail_timer_.stop();
  update_jobs(false);
}

IngestUi::~IngestUi() {
  if (trail_behind_.joinable()) trail_behind_.join();
}

size_t IngestUi::pending_trails() {
  take_book();
  return book_.trails.size();
}

size_t IngestUi::trail_file_writes() {
  take_book();
  return book_.writes;
}

void IngestUi::trail_tick() {
  take_book();
  if (!uploader_) return;
  auto in = trail_inputs();
  if (!tick(book_, in)) return;
  if (book_.trails.empty()) trail_timer_.stop();
  update_jobs();
}

void IngestUi::trail_tick_behind() {
  if (!uploader_ || lent_) return;
  auto lent = std::make_shared<Lent>();
  lent->book = std::exchange(book_, TrailBook{});
  // A job whose thread cannot start leaves the book as it was; the continuation takes it back.
  trail_behind_ =
      bg::start([lent, in = trail_inputs()]() mutable { lent->looked = tick(lent->book, in); },
                [weak = me(), lent](bg::Outcome<void>) {
                  auto self = weak.lock();
                  if (self && self->lent_ == lent) self->take_book();
                });
  lent_ = std::move(lent);
}

namespace {

// What a transfer log written again says of its files: "2 uploaded, 1 cancelled" (the ends in
// the order uploaded, already there, failed, cancelled, each only when there is one), "no ends
// yet" when none is known.
std::string ends_text(const std::vector<cloud::upload::JobResult>& results) {
  using Kind = cloud::upload::JobEnd::Kind;
  const std::pair<Kind, const char*> kinds[] = {{Kind::Uploaded, "uploaded"},
                                                {Kind::AlreadyThere, "already there"},
                                                {Kind::Failed, "failed"},
                                                {Kind::Cancelled, "cancelled"}};
  std::vector<std::string> parts;
  for (const auto& [kind, word] : kinds) {
    const auto n = std::count_if(results.begin(), results.end(),
                                 [&](const auto& r) { return r.end.kind == kind; });
    if (n > 0) parts.push_back(fmt::format("{} {}", n, word));
  }
  return parts.empty() ? std::string("no ends yet") : fmt::format("{}", fmt::join(parts, ", "));
}

}  // namespace

// A known end of a key is replaced in place. The trail's index of its keys is made once, so that
// a look costs what `found` holds (the ends recorded since the last look), not the batch's size.
bool IngestUi::take_results(CloudTrail& t, std::vector<cloud::upload::JobResult>& found) {
  if (found.empty()) return false;
  constexpr size_t npos = static_cast<size_t>(-1);
  std::vector<cloud::upload::JobResult>& known = t.results;
  const std::string& account = t.account.id;
  if (t.indexed != t.jobs.data()) {
    t.result_at.clear();
    t.result_at.reserve(t.jobs.size());
    for (const auto& j : t.jobs) t.result_at.try_emplace(j.key, npos);
    // The ends known already (read back at start): the first of each key counts.
    for (size_t i = 0; i < known.size(); ++i) {
      if (known[i].account != account) continue;
      auto it = t.result_at.find(known[i].key);
      if (it != t.result_at.end() && it->second == npos) it->second = i;
    }
    t.indexed = t.jobs.data();
  }
  bool changed = false;
  for (auto& r : found) {
    if (r.account != account) continue;
    auto it = t.result_at.find(r.key);
    if (it == t.result_at.end()) continue;
    if (it->second != npos) {
      auto& k = known[it->second];
      if (k.end == r.end && k.xxh64 == r.xxh64) continue;
      k = std::move(r);
      if (it->second < t.results_text.size()) t.results_text[it->second].clear();
    } else {
      it->second = known.size();
      known.push_back(std::move(r));
    }
    changed = true;
  }
  return changed;
}

void IngestUi::set_uploader(std::optional<cloud::upload::Uploader> uploader) {
  uploader_ = std::move(uploader);
  restore_trails();
}

void IngestUi::restore_trails() {
  const auto file = trails_file(settings_path_);
  if (!uploader_ || !file) return;
  take_book();
  auto logs = ui::load_pending_logs(*file);
  if (logs.empty()) return;
  auto trail_log = log::get("korvel::ingest::trail");
  for (auto& l : logs) {
    uploader_->reserve_batch(l.batch);
    const settings::CloudAccount* account = nullptr;
    for (const auto& a : settings_.cloud.accounts) {
      if (a.id == l.account_id) account = &a;
      if (account) break;
    }
    if (!account) {
      trail_log->warn("cloud account {} is gone; the transfer log of {} is not written",
                      l.account_id, l.source_name);
      continue;
    }
    CloudTrail t{*account,
                 std::move(l.source_name),
                 std::move(l.jobs),
                 std::move(l.log_dir),
                 l.batch,
                 l.upload_log,
                 std::move(l.results),
                 std::move(l.written),
                 l.sent,
                 l.revised};
    if (!t.written) {
      // An upload that ended before the stop without its end reaching the file is no longer
      // queued: it is looked for in the bucket again (there with the same size and checksum, it
      // ends as already there; else it is sent again), held like the queue until Resume.
      // The queue's file keeps the ends of the batch's jobs that left it: those are no loss.
      // The queue first, then the ends (as the trail's tick reads them).
      const auto progress = uploader_->batch_progress(t.batch, t.account.id);
      auto [found, stamp] = uploader_->batch_results_since(t.batch, 0);
      t.results_seen = stamp;
      (void)take_results(t, found);
      // The ended uploads by account and key, looked up once per job: a scan of the ends for
      // each job would cost the start seconds at 10,000 jobs, on the UI thread.
      const auto ended_key = [](std::string_view account, std::string_view key) {
        std::string k;
        k.reserve(account.size() + key.size() + 1);
        k.append(account).push_back('\0');
        k.append(key);
        return k;
      };
      std::unordered_set<std::string> ended;
      ended.reserve(t.results.size());
      for (const auto& r : t.results) ended.insert(ended_key(r.account, r.key));
      std::vector<cloud::upload::Job> again;
      for (const auto& j : t.jobs) {
        if (ended.contains(ended_key(j.account, j.key)) || progress.files.contains(j.path)) {
          continue;
        }
        cloud::upload::Job job = j;
        job.id = 0;
        job.check_first = true;
        job.held = true;
        job.batch = t.batch;
        again.push_back(std::move(job));
      }
      if (!again.empty()) {
        if (auto queued = uploader_->enqueue(std::move(again)); !queued) {
          logger()->warn("cannot queue the cloud uploads: {}", queued.error().text());
        }
      }
    }
    trail_log->info("the transfer log of {} to {} waits for its uploads", t.source_name,
                    account->display_name());
    // A log whose upload was queued before the stop (its batch's failed uploads kept the trail)
    // is no file of its batch in the panel; the queue's file says so itself unless it was
    // written before jobs carried that mark.
    if (t.written && t.sent) uploader_->count_as_log(*t.written);
    book_.trails.push_back(std::move(t));
  }
  save_trails(book_, settings_path_);
  book_.seen.reset();
  if (!book_.trails.empty()) start_trail_timer();
}

void IngestUi::after_transfer(const IngestRequest& request, const IngestSummary& summary) {
  // The copies took space: the cards, the tiles and the warnings show what is left now.
  refresh_free_space();
  refresh_volumes();
  if (!uploader_) return;
  for (const CloudDest& dest : request.clouds) {
    if (dest.from_source) continue;
    const settings::CloudAccount* account = nullptr;
    for (const auto& a : settings_.cloud.accounts) {
      if (a.id == dest.account_id) account = &a;
      if (account) break;
    }
    if (!account) {
      logger()->warn("cloud account {} is gone; nothing uploaded", dest.account_id);
      continue;
    }
    std::vector<cloud::upload::Job> jobs;
    if (!request.plan.roots.empty()) {
      const fs::path& root = request.plan.roots.front();
      std::vector<fs::path> sidecars_seen;
      auto add = [&](const fs::path& path, std::optional<uint64_t> hash, bool check_first) {
        const auto rel = display_text::rel_key(root, path);
        if (!rel) return;
        auto job = cloud::upload::Job::for_file(account->id, path, account->key_for(*rel), hash);
        if (!job) return;
        job->check_first = check_first;
        job->batch = request.batch;
        jobs.push_back(std::move(*job));
      };
      using Kind = FileResult::Kind;
      for (const FileRecord& r : summary.files) {
        if (r.dest != 0) continue;
        const Kind k = r.result.kind;
        if (k != Kind::Copied && k != Kind::Moved && k != Kind::AlreadyThere) continue;
        add(r.target, r.xxh64, k == Kind::AlreadyThere);
        if (!settings_.cloud.include_xmp || r.sidecar.empty()) continue;
        std::error_code ec;
        if (!fs::is_regular_file(r.sidecar, ec)) continue;
        bool seen = false;
        for (const auto& p : sidecars_seen) seen = seen || ui::same_path(p, r.sidecar);
        if (seen) continue;
        sidecars_seen.push_back(r.sidecar);
        add(r.sidecar, std::nullopt, false);
      }
    }
    logger()->info("{} files queued for {}", jobs.size(), account->display_name());
    add_trail(request, account->id, jobs);
    if (auto queued = uploader_->enqueue(std::move(jobs)); !queued) {
      logger()->warn("cannot queue the cloud uploads: {}", queued.error().text());
    }
  }
  update_jobs();
}

void IngestUi::notify_finished(const std::string& title, const std::string& body) {
  if (!settings_.preferences.notify_finished) return;
  notify::send(title, body, settings_.preferences.notify_auto_hide);
}

bool IngestUi::tick(TrailBook& book, TrailInputs& in) {
  // Nothing the tick reads changed since the last one that settled everything it could: the
  // queue's mark (taken before anything is read from the queue) and the accounts.
  std::pair<cloud::upload::Generation, std::vector<std::string>> seen{in.uploader.generation(),
                                                                      in.account_ids};
  if (book.seen == seen) return false;
  bool again = false;  // a log that could not be written again is tried at the next tick
  bool changed = false;
  // Per trail: no upload of it waits or runs (failed ones may still be queued), and none of its
  // uploads is queued at all any more.
  std::vector<bool> settled(book.trails.size(), false);
  std::vector<bool> left(book.trails.size(), false);
  for (size_t i = 0; i < book.trails.size(); ++i) {
    CloudTrail& t = book.trails[i];
    // The queue first, the ends second: a job records its end before it leaves the queue, so
    // every job the queue no longer has is among the ends read after it. (Read the other way
    // round, an upload that ends between the two reads would be logged as not uploaded.)
    const auto open = in.uploader.batch_open(t.batch, t.account.id);
    auto [found, stamp] = in.uploader.batch_results_since(t.batch, t.results_seen);
    t.results_seen = stamp;
    changed = take_results(t, found) || changed;
    settled[i] = !open.busy;
    left[i] = !open.queued;
  }
  auto trail_log = log::get("korvel::ingest::trail");
  // Nothing more is queued for an account removed meanwhile: its log is still written here, with
  // the ends its uploads get (failed, or cancelled), but never sent.
  for (CloudTrail& t : book.trails) {
    if (!t.upload_log || std::ranges::find(in.account_ids, t.account.id) != in.account_ids.end()) {
      continue;
    }
    trail_log->info("cloud account {} was removed; its transfer log of {} is not uploaded",
                    t.account.id, t.source_name);
    t.upload_log = false;
    if (t.written) t.sent = true;
    changed = true;
  }
  // Each settled log is written first and its name saved before its upload is queued, so that a
  // crash in between neither loses it nor writes it twice. A written log whose retried uploads
  // have ended since is written again in place (replaced atomically) and sent again, so that
  // neither the folder nor the bucket keeps "failed" for a file that went up.
  for (size_t i = 0; i < book.trails.size(); ++i) {
    CloudTrail& t = book.trails[i];
    if (!settled[i] || !t.log_dir) continue;
    const auto text = ui::cloud_log_csv(t.account, t.jobs, t.results);
    if (!t.written) {
      const auto written = ui::write_cloud_log(
          *t.log_dir, ui::cloud_log_stem(std::time(nullptr), t.source_name, t.account), text);
      if (!written) {
        // Tried once: the trail is dropped with its uploads as if it had no log folder, so a
        // folder that can never be written is not retried (and warned about) every tick.
        trail_log->warn("cannot write the cloud transfer log in {}: {}",
                        files::path_lossy(*t.log_dir), written.error().text());
        t.log_dir.reset();
        changed = true;
        continue;
      }
      t.written = *written;
      t.sent = !t.upload_log;
      changed = true;
      continue;
    }
    auto before = files::read_all(*t.written);
    if (before && *before == text) continue;
    if (auto replaced = files::replace_atomically(*t.written, text); !replaced) {
      trail_log->warn("cannot write the cloud transfer log {} again: {}",
                      files::path_lossy(*t.written), replaced.error().text());
      again = true;
      continue;
    }
    trail_log->info("the cloud transfer log {} was written again with its files' new ends: {}",
                    files::path_lossy(*t.written), ends_text(t.results));
    t.sent = !t.upload_log;
    t.revised = true;
    changed = true;
  }
  // A log's name and state are on disk before its upload is queued.
  if (changed) save_trails(book, in.settings_path);

  // A trail none of whose uploads is queued any more and whose log is written (its name saved
  // above) holds every end of its batch: the queue's file lets them go before the log's upload is
  // queued, so that the save of that upload (on the tick's thread) writes the short file, not a
  // long batch's ends again. A crash from here on finds the log written and only queues its upload.
  // These are the trails that go below.
  for (size_t i = 0; i < book.trails.size(); ++i) {
    const CloudTrail& t = book.trails[i];
    if (left[i] && (!t.log_dir || t.written)) in.uploader.forget_ended(t.batch, t.account.id);
  }

  // The logs to send: their upload is queued after the name (and text) is saved.
  bool queued_any = false;
  for (size_t i = 0; i < book.trails.size(); ++i) {
    CloudTrail& t = book.trails[i];
    if (!settled[i] || !t.written || t.sent) continue;
    t.sent = true;
    queued_any = true;
    // The key follows the name the log was given, so two logs never share an object either.
    auto job = cloud::upload::Job::for_file(
        t.account.id, *t.written,
        t.account.key_for(
            fmt::format("Transfer logs/{}", files::path_lossy(t.written->filename()))),
        std::nullopt);
    if (!job) continue;
    // A first log never replaces an object; a log written again replaces the one sent before.
    job->keep_existing = !t.revised;
    // The log belongs to the batch that just ended: it starts no new one in the panel.
    if (auto queued = in.uploader.enqueue({std::move(*job)}, false); !queued) {
      logger()->warn("cannot queue the cloud transfer log: {}", queued.error().text());
    }
  }

  // A trail goes once its log is written and sent and none of its uploads is queued any more.
  std::vector<CloudTrail> done;
  std::vector<CloudTrail> pending;
  for (size_t i = 0; i < book.trails.size(); ++i) {
    const CloudTrail& t = book.trails[i];
    const bool finished = left[i] && (!t.log_dir || (t.written && t.sent));
    (finished ? done : pending).push_back(std::move(book.trails[i]));
  }
  book.trails = std::move(pending);
  for (const auto& t : done) {
    // The batch's staged sidecars that no queued upload reads any more go with its last trail;
    // not while a Try again of the batch is writing them anew.
    const bool batch_pending = std::any_of(book.trails.begin(), book.trails.end(),
                                           [&](const CloudTrail& p) { return p.batch == t.batch; });
    if (!in.settings_path || batch_pending) continue;
    std::lock_guard lock(in.preparing->mu);
    if (in.preparing->batches.contains(t.batch)) continue;
    ui::prune_staging(
        in.settings_path->parent_path() / "cloud-staging" / fmt::format("{}", t.batch),
        in.uploader);
  }
  if (!done.empty() || queued_any) save_trails(book, in.settings_path);
  if (again) {
    book.seen.reset();
  } else {
    book.seen = std::move(seen);
  }
  return true;
}

}  // namespace korvel::ingest
