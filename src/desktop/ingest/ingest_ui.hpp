// IngestUi: the controller of the Ingest window. It restores the user's choices when the window
// opens, follows the mounted volumes (a new card becomes the source), takes sources and
// destinations from drops, menus and folder choosers, surveys the source in the background, shows
// what will be copied and what may go wrong (camera clocks, same drive, drive health), keeps the
// transfer options for one opening and the naming templates for good, and shifts camera clocks.
// Starting an ingest builds on this controller (`start`).
//
// One IngestUi exists for the run, made with `create`; it owns the Ingest window's interface and
// the metadata-template window's. Every handler, timer and background continuation holds a weak
// reference and does nothing once the controller is gone. Blocking work (scans, listings, free
// space, drive checks, the speed test, eject) runs through bg::run; a result that went stale
// meanwhile (another source, another destination folder) is dropped on the UI thread.
//
// Threads: the controller lives on the UI thread. Only `Shared` (the volume list, the volumes
// mounted at start, a pending card; each under its mutex) and the atomic flags are touched by
// other threads.
//
// Tile indexes of the volume strip are identities: each listed volume keeps its index (below
// 10000) and each connected account its index (from 10000) for as long as it stays listed, and
// no index is given out twice while the window is open, so a menu opened on one tile never acts
// on another after the list re-sorted.
#pragma once

#include <QtCore/QTimer>

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "desktop/ingest/ingest_dialog.hpp"
#include "desktop/ingest/ingest_health.hpp"
#include "desktop/ingest/ingest_preview.hpp"
#include "desktop/ingest/template_dialog.hpp"
#include "engine/camera/scan.hpp"
#include "engine/cloud/uploader.hpp"
#include "engine/ingest/clock/survey.hpp"
#include "engine/ingest/handover/prepare.hpp"
#include "engine/ingest/plan/plan.hpp"
#include "engine/metadata/exiftool.hpp"
#include "engine/settings/settings.hpp"
#include "engine/system/card_watch.hpp"
#include "engine/system/health.hpp"
#include "engine/system/volumes.hpp"
#include "engine/util/xxh64.hpp"

class QWindow;

namespace korvel::bridge {
class TemplateLogic;
}

namespace korvel::ingest {

namespace fs = std::filesystem;
using Volume = system::volumes::Volume;

// The source of an ingest: a volume's root or a folder, optionally one of its sub-folders.
struct Source {
  fs::path path;                 // the root
  std::optional<Volume> volume;  // the listed volume whose mount point is `path`
  // A direct sub-folder of the root, its name as stored on disk (any bytes).
  std::optional<fs::path> subfolder;

  // The volume's name (else the root's display name), then " › " and the sub-folder.
  std::string name() const;
  // The root's name alone.
  std::string root_name() const;
  // The folder the ingest reads: the root joined with the sub-folder.
  fs::path folder() const;
};

// Same root, same sub-folder and the same volume record (roots by components).
bool same_source(const std::optional<Source>& a, const std::optional<Source>& b);

class IngestUi : public std::enable_shared_from_this<IngestUi> {
 public:
  // The platform services the controller uses; tests replace them. Empty members take this
  // computer's (volumes::list_volumes, volumes::eject, health::quick_check, health::speed_test,
  // ingest::ui::reveal, the native folder picker and alerts, QDesktopServices).
  struct Services {
    std::function<std::vector<Volume>()> list_volumes;
    std::function<Result<void>(const fs::path&)> eject;
    std::function<system::health::Quick(const fs::path&)> quick_check;
    std::function<std::expected<system::health::Measured, system::health::SpeedError>(
        const fs::path&, uint64_t, const std::atomic<bool>&, const system::health::Progress&)>
        speed_test;
    std::function<std::optional<uint64_t>(const fs::path&)> free_space;
    std::function<void(const fs::path&)> reveal;
    std::function<void(const fs::path&)> open_in_file_manager;
    std::function<void(const QString& title, const std::optional<fs::path>& start,
                       std::function<void(std::optional<fs::path>)> answer)>
        pick_folder;
    std::function<void(const QString& title, const QString& message)> alert;
    // Shows a window for the first time (centred over the main window) or again; false when it
    // stayed hidden, which the controller logs.
    std::function<bool(QWindow*, bool first)> show_window;
    // How the source of a preparation is watched for a card that stops answering.
    system::CardWatch::Options card_watch;
  };

  // What other threads share with the controller.
  struct Shared {
    std::mutex mutex;
    std::vector<Volume> volumes;              // the last listing
    std::optional<std::set<fs::path>> known;  // mount points at start; none until listed
    std::optional<fs::path> pending_card;     // a new card to take as the source
  };

  using OpenFolders = std::function<void(std::vector<fs::path>, bool in_background)>;

  // Builds the controller on its windows (the template window may be null in tests), wires their
  // callbacks and starts the listing of the volumes mounted now. `logic` is the windows'
  // TemplateLogic global (null in tests without an engine).
  static std::shared_ptr<IngestUi> create(std::unique_ptr<IngestDialog> window,
                                          std::unique_ptr<TemplateDialog> template_window,
                                          settings::Settings& settings,
                                          std::optional<fs::path> settings_path,
                                          metadata::ExifToolSlot exiftool,
                                          bridge::TemplateLogic* logic, Services services = {});

  IngestDialog& window() { return *window_; }
  TemplateDialog* template_window() { return template_window_.get(); }

  // Also takes up the transfer logs an earlier run left waiting (cloud-logs.json).
  void set_uploader(std::optional<cloud::upload::Uploader> uploader);
  void set_open_folders(OpenFolders fn) { *open_folders_ = std::move(fn); }
  void set_on_template_saved(std::function<void()> fn) { on_template_saved_ = std::move(fn); }
  // Whether a transfer runs (the progress window's controller answers); false when unset.
  void set_transfer_running(std::function<bool()> fn) { transfer_running_ = std::move(fn); }
  // A card the mount watcher found; the next volume listing makes it the source.
  void set_pending_card(fs::path card);

  // Opening and closing.
  void open();
  void hide();
  // Gives `path` a role: 0 source, 1 Primary, any other Backup.
  void assign(int role, const fs::path& path);

  // Source.
  // A folder source remembered with the volume it was chosen on passes it as `chosen_on`; one
  // chosen now learns its volume when it is first scanned.
  void set_source(std::optional<Source> source, settings::DestVolume chosen_on = {});
  void show_source();
  // Takes in what a look at the source found (see source_look): learns a folder source's volume,
  // and whether it is there; true when that changed.
  bool took_source_look(std::optional<settings::DestVolume> volume, bool there);
  std::optional<fs::path> dropped_path(int target, const QString& text,
                                       const QList<QUrl>& urls) const;
  void choose_folder(int target);
  void open_volume(const Volume& volume);

  // Destinations. A folder just chosen is remembered with the volume it is found on; a remembered
  // one comes with the volume it was chosen on (not known: it is learnt at its first use).
  void set_dest(std::optional<fs::path> folder, settings::DestVolume chosen_on = {});
  void set_backup(std::optional<fs::path> folder, settings::DestVolume chosen_on = {});
  // The Primary (0) or Backup (1) folder, measured on another drive than the one it was chosen
  // on, is chosen again there (the tile's "Use it on …").
  void use_dest_there(size_t dest);
  void set_primary_cloud(std::optional<std::string> id);
  void set_backup_cloud(std::optional<std::string> id);
  void show_dest_menu();
  std::optional<Volume> volume_of(const fs::path& path) const;
  std::vector<fs::path> recents_on_volume_of(const fs::path& path) const;

  // Volumes.
  void show_volumes();
  void refresh_volumes();
  void eject(const Volume& volume);

  // Preview and health.
  void update_preview();
  void show_dest_warnings();
  std::optional<fs::path> health_path(int dest) const;
  void check_health(int dest, bool force);
  std::optional<system::health::Quick> quick(int dest) const;
  void show_health();
  void measure_health();

  // Options and settings.
  settings::IngestSettings read_settings() const;
  void store_settings();
  void save_settings_file();
  void load_transfer_options(const settings::IngestSettings& s);
  void open_template();
  void cloud_accounts_changed();
  // The job line from the queue's tally; `wait` false (a timer's look) leaves it as it is while
  // another thread holds the queue.
  void update_jobs(bool wait = true);

  // Clock shifts.
  void show_shift_rows();

  // Starting an ingest: `start` checks the choices (refusals go to the window's note line),
  // remembers the Primary, stores the options and prepares the ingest on a worker; `retry`
  // prepares a request again for the transfer window's Try again. The prepared request goes to
  // `planned`, which hands it to the transfer controller (`set_begin_transfer`).
  struct PrepInputs {
    IngestRequest request;  // every field but `files` and `plan`
    ui::PrepareInput prepare;
    std::vector<settings::CloudAccount> accounts;
    bool include_xmp = false;
    std::optional<fs::path> staging;  // cloud-staging/<batch> beside the settings file
    std::optional<settings::MetadataTemplate> tpl;  // when the snapshot applies the template
    // Of a Try again: the card its transfer's scan read (its mount's key and its serial, as the
    // scanned files record them; both 0: any), the only one it continues.
    struct Card {
      uint64_t mount = 0, volume = 0;
    } card;
  };
  using Report = std::function<void(const std::string&)>;
  using Refused = std::function<void(const ui::Refusal&)>;
  using BeginTransfer = std::function<void(IngestRequest, std::optional<settings::MetadataTemplate>,
                                           std::shared_ptr<metadata::ExifTool>)>;
  void set_begin_transfer(BeginTransfer fn) { begin_transfer_ = std::move(fn); }
  void start();
  // `progress`, when given, gets the preparation's progress text on the UI thread.
  void retry(IngestRequest request, Report report, Report progress = {});
  // `serial` names the preparation of a Start (0 for a Try again): one cancelled meanwhile
  // (`cancel_preparation`) is dropped when it ends.
  void prepare_and_run(PrepInputs inputs, Refused report, uint64_t serial = 0);
  // Cancels the preparation of the last Start: the window is usable again at once and the plan is
  // dropped whenever its worker ends (a card that stopped answering may hold it for good).
  void cancel_preparation();
  // Takes a prepared ingest: refuses an empty plan or a running transfer (the message is the
  // result), keeps the naming counters, queues the uploads from the source, hides the window and
  // begins the transfer.
  std::optional<std::string> planned(IngestRequest request, std::vector<cloud::upload::Job> jobs);
  // Registers the cloud transfer log of one account's uploads of an ingest batch and saves it in
  // cloud-logs.json before returning (call it before the uploads are queued); the trail timer
  // writes it (and queues it for upload when transfer logs are on) once they have ended.
  void add_trail(const IngestRequest& request, const std::string& account_id,
                 std::vector<cloud::upload::Job> jobs);
  // After a transfer: the Primary copies (and their sidecars once, with include XMP) queued for
  // every cloud account that does not upload from the source; an "already there" copy is looked
  // for in the bucket first.
  void after_transfer(const IngestRequest& request, const IngestSummary& summary);
  // A finished transfer's notification, when the preferences ask for one.
  void notify_finished(const std::string& title, const std::string& body);
  // One tick of the trail on this thread, after the tick running behind (if any) has ended: the
  // quit's last look, and tests.
  void trail_tick();
  // The trail timer's tick (every 2 s while a log waits): the same on a job of its own
  // (`trail_behind_`), the trail's state lent to it whole and taken back when it ends, so that a
  // long batch's logs and their file are made and written off the UI thread. A timer tick while
  // one runs does nothing (the next one comes).
  void trail_tick_behind();
  // The logs waiting for their uploads, after the tick behind (if any) has ended.
  size_t pending_trails();
  // How many times the waiting logs' file was written (or removed) since the start, likewise.
  size_t trail_file_writes();

  // State, for the window's other controllers and for tests.
  const std::optional<Source>& source() const { return source_; }
  const std::optional<fs::path>& primary() const { return primary_; }
  const std::optional<fs::path>& backup() const { return backup_; }
  const std::optional<std::string>& primary_cloud() const { return primary_cloud_; }
  const std::optional<std::string>& backup_cloud() const { return backup_cloud_; }
  const clock::SurveyState& survey() const { return *survey_; }
  bool clocks_read() const { return clocks_read_; }
  bool clocks_failed() const { return clocks_failed_; }
  const clock::ShiftMap& shift_edits() const { return shift_edits_; }
  bool auto_pick() const { return auto_pick_; }
  const std::optional<ui::Totals>& preview_totals() const { return preview_totals_; }
  const std::shared_ptr<Shared>& shared() const { return shared_; }
  bool refreshing() const { return refreshing_->load(); }
  // The volume or account a tile index names now.
  std::optional<Volume> tile_volume(int index) const;
  std::optional<settings::CloudAccount> tile_account(int index) const;

  IngestUi(std::unique_ptr<IngestDialog> window, std::unique_ptr<TemplateDialog> template_window,
           settings::Settings& settings, std::optional<fs::path> settings_path,
           metadata::ExifToolSlot exiftool, Services services);
  // Waits for the trail's tick behind, if one runs.
  ~IngestUi();
  IngestUi(const IngestUi&) = delete;
  IngestUi& operator=(const IngestUi&) = delete;

 private:
  void wire(bridge::TemplateLogic* logic);
  void wire_menus();
  void wire_sheets();
  void wire_shift();
  // What a preparation reads from the current settings: ExifTool, extension case, colour
  // profile, accounts, the XMP switch and the batch's staging folder.
  void read_current(PrepInputs& in) const;
  void start_survey();
  // Scans the source again in the background; a changed file list replaces the survey.
  void rescan_source();
  // Reads the capture dates of the shown survey's files in the background (ExifTool).
  void start_clock_survey();
  void load_subfolders(const fs::path& root);
  void free_space_job(const fs::path& folder, bool backup);
  // The free space of both drive destinations, measured again.
  void refresh_free_space();
  // Whether Start would move the files by renames rather than copy them: the preference is on,
  // the only destination is the Primary folder and `same_volume` holds for it and the source.
  bool move_wanted(bool same_volume) const;
  // The same with the volumes as last measured (`measured_free_`); false until then.
  bool moves() const;
  // A refusal of Start or a failed preparation, shown as the window's message and remembered, so
  // that choosing another destination takes it away. A refusal for room (`space`) is weighed
  // again whenever its folder's free space is measured and goes once the preview's totals change.
  void say_start_problem(const QString& text, std::optional<ui::SpaceNeed> space = std::nullopt);
  void forget_start_problem();
  // A newly measured free space of `folder` against the Start refusal for room in it.
  void reweigh_start_problem(const fs::path& folder, std::optional<uint64_t> free);
  void list_known_volumes();
  void volumes_listed(std::vector<Volume> list);
  std::vector<Volume> volumes_copy() const;
  void save_template();
  void close_shift(bool done);
  void shift_edited(int row, const QString& days, const QString& hours, const QString& minutes);
  void shift_first_edited(int row, const QString& text);
  void snapshot_tile(qreal x, qreal y, qreal w, qreal h, qreal px, qreal py);
  int volume_tile_id(const fs::path& mount);
  int account_tile_id(const std::string& id);
  const clock::Device* shift_device(int row) const;
  plan::IngestOptions shift_options() const;
  std::weak_ptr<IngestUi> me() { return weak_from_this(); }

  std::unique_ptr<IngestDialog> window_;
  std::unique_ptr<TemplateDialog> template_window_;
  bridge::TemplateLogic* logic_ = nullptr;  // the windows' naming-template global; may be null
  settings::Settings& settings_;
  std::optional<fs::path> settings_path_;
  metadata::ExifToolSlot exiftool_;
  Services services_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::shared_ptr<std::atomic<bool>> refreshing_ = std::make_shared<std::atomic<bool>>(false);
  QTimer refresh_timer_;
  std::optional<cloud::upload::Uploader> uploader_;
  std::function<bool()> transfer_running_;
  BeginTransfer begin_transfer_;
  struct CloudTrail {
    settings::CloudAccount account;
    std::string source_name;
    std::vector<cloud::upload::Job> jobs;
    std::optional<fs::path> log_dir;
    uint64_t batch = 0;
    bool upload_log = false;
    std::vector<cloud::upload::JobResult> results;  // the ends known so far
    std::optional<fs::path> written;                // the log file, once written
    bool sent = false;                              // its upload is queued with the text as written
    bool revised = false;  // written again after a Retry: the upload replaces the object
    // `jobs` as the waiting logs' file holds them, made at the first save (they never change).
    std::shared_ptr<const std::string> jobs_json = nullptr;
    // The text of each of `results` in that file, kept beside them: an end is laid out when it
    // arrives or changes (made empty), not at every save.
    std::vector<std::string> results_text{};
    // The stamp of the queue's ends read last (`Uploader::batch_results_since`).
    uint64_t results_seen = 0;
    // For `take_results`: the keys of `jobs` (views of their text: `jobs` never changes once the
    // trail is made, and a move keeps its elements in place) with the place of each one's end in
    // `results` (npos while none is known), made for the `jobs` at `indexed` (another `jobs`, a
    // copy's, is indexed again).
    std::unordered_map<std::string_view, size_t, hash::TextHash> result_at{};
    const cloud::upload::Job* indexed = nullptr;
  };
  // The trail's state: the logs and what was last written to their file. Owned by the UI thread
  // and lent whole to the tick behind while it runs (nothing else touches it meanwhile).
  struct TrailBook {
    std::vector<CloudTrail> trails;
    std::optional<uint64_t> saved;  // the XXH64 of the text last written to the file
    size_t writes = 0;
    // The queue's mark at the start of the last tick that left nothing to try again, and the
    // accounts it saw; a tick that finds both unchanged does nothing. Reset when the trails
    // change.
    std::optional<std::pair<cloud::upload::Generation, std::vector<std::string>>> seen;
  };
  // The batches whose preparation runs now: their staging folders are being written, so the
  // trail does not prune them meanwhile. The lock is held across a prune (on the tick's thread)
  // and a preparation's start (on the UI thread), so that neither sees the other half done.
  struct Preparing {
    std::mutex mu;
    std::multiset<uint64_t> batches;
  };
  // What a tick reads besides the book, taken on the UI thread when it starts.
  struct TrailInputs {
    cloud::upload::Uploader uploader;
    std::vector<std::string> account_ids;  // the accounts of the settings now
    std::optional<fs::path> settings_path;
    std::shared_ptr<Preparing> preparing;
  };
  TrailInputs trail_inputs() const;
  // Takes the ends `found` holds for the trail's jobs into its `results` (moved out of `found`);
  // whether anything changed.
  static bool take_results(CloudTrail& t, std::vector<cloud::upload::JobResult>& found);
  // The waiting logs' file beside uploads.json; none without a settings folder.
  static std::optional<fs::path> trails_file(const std::optional<fs::path>& settings_path);
  // Writes the waiting logs to their file when its text changed since the last write, at once on
  // the caller's thread (a failure is logged, and the next save writes again).
  static void save_trails(TrailBook& book, const std::optional<fs::path>& settings_path);
  // The tick itself, on any thread: the book and the inputs are its own while it runs. False when
  // nothing it reads had changed since the last tick, which then did nothing.
  static bool tick(TrailBook& book, TrailInputs& in);
  // Waits for the tick behind, if one runs, and takes the book back; then stops the timer when no
  // log waits and updates the jobs line. UI thread.
  void take_book();
  // Takes up the logs of cloud-logs.json when the upload queue is set.
  void restore_trails();
  void start_trail_timer();
  TrailBook book_;
  // The tick behind while it runs: its thread (joined by `take_book`), the book it holds and
  // whether it looked at anything (`tick`'s result).
  struct Lent {
    TrailBook book;
    bool looked = false;
  };
  std::thread trail_behind_;
  std::shared_ptr<Lent> lent_;
  QTimer trail_timer_;
  std::shared_ptr<Preparing> preparing_ = std::make_shared<Preparing>();
  // The preparation of the last Start while it runs: its serial, the source's name and the watch
  // that tells a card which stopped answering ("{} is not responding: …"), looked at by
  // `prep_timer_` every half second.
  struct Preparation {
    uint64_t serial = 0;
    std::string source_name;
    std::unique_ptr<system::CardWatch> watch;
    std::string text;  // "Preparing {}…", with the files read once they are counted
  };
  std::optional<Preparation> preparation_;
  uint64_t prep_serial_ = 0;
  QTimer prep_timer_;
  void check_preparation();
  void end_preparation();
  std::optional<std::string> backup_cloud_;
  std::optional<std::string> primary_cloud_;
  std::vector<settings::CloudAccount> cloud_tiles_;
  std::shared_ptr<OpenFolders> open_folders_ = std::make_shared<OpenFolders>();
  std::function<void()> on_template_saved_;
  std::optional<Source> source_;
  std::optional<fs::path> primary_;
  std::optional<fs::path> backup_;
  // The volume each folder destination was chosen on (not known: a settings file of an earlier
  // version), and whether the next measure of the folder remembers the volume it finds (a folder
  // just chosen, or one first used by a Start).
  std::array<settings::DestVolume, 2> dest_volumes_;
  std::array<bool, 2> learn_volume_{false, false};
  struct StartProblem {
    QString text;
    std::optional<ui::SpaceNeed> space;
    std::optional<ui::Totals> totals;  // the preview's when it was said
  };
  std::optional<StartProblem> start_problem_;
  std::shared_ptr<clock::SurveyState> survey_ = std::make_shared<clock::SurveyState>();
  bool clocks_read_ = false;
  // The clock job of the shown survey failed: "Shift times…" says so and reads the dates again.
  bool clocks_failed_ = false;
  bool rescanning_ = false;
  bool rescan_again_ = false;
  std::optional<settings::IngestSettings> options_backup_;
  std::optional<fs::path> last_folder_;
  settings::DestVolume last_folder_volume_;
  // The volume the folder source (a source that is no listed volume) was chosen on, and whether
  // its folder is no longer on it (a card's own mount point left empty): the source then reads
  // "… is not there: is the card connected?" rather than as an empty card.
  settings::DestVolume source_volume_;
  bool source_missing_ = false;
  clock::ShiftMap shift_edits_;
  std::array<std::optional<std::pair<fs::path, system::health::Quick>>, 2> health_;
  // The free space each folder destination was last measured to have (absent: not known), and
  // for the Primary whether the source folder measured with it lies on its volume.
  struct MeasuredFree {
    fs::path folder;
    std::optional<uint64_t> free;
    std::optional<fs::path> source;
    bool beside_source = false;
    bool there = true;  // the folder exists (else its drive is not connected)
    // Beside the source, but a move cannot go (ui::move_refusal): why; the files are copied.
    std::string copied_instead = {};
    // On another mounted volume than the one it was chosen on: that volume, and the one now.
    std::optional<std::pair<settings::DestVolume, settings::DestVolume>> elsewhere = {};
  };
  std::array<std::optional<MeasuredFree>, 2> measured_free_;
  std::vector<std::pair<fs::path, system::health::Measured>> speeds_;
  std::optional<int> health_sheet_;
  std::shared_ptr<std::atomic<bool>> speed_stop_;
  std::optional<ui::Totals> preview_totals_;
  ui::PreviewCache preview_cache_;
  // Typing in the Project field names every file again: the preview follows after a pause.
  QTimer project_timer_;
  bool auto_pick_ = true;
  bool eject_busy_ = false;
  bool window_shown_ = false;
  std::vector<camera::Subfolder> subfolders_;  // the names shown, with their real paths
  std::map<int, fs::path> tile_volumes_;
  std::map<int, std::string> tile_accounts_;
  int next_volume_tile_ = 0;
  int next_account_tile_ = bridge::VolumeTile::kFirstAccountIndex;
};

}  // namespace korvel::ingest
