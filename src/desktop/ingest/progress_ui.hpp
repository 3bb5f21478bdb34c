// ProgressUi: the controller of the transfer window. `begin` takes a prepared ingest, runs the
// copy engine on a run thread of its own and follows it event by event (each event is queued in
// a channel by the run thread and drained in order on the UI thread); `finish` shows the outcome
// (a run thread that died reads "Transfer failed", never complete), notifies, opens the contact
// sheets and ejects the source when asked. The cloud uploads of the ingest are followed from the
// upload queue once a second while any is pending (progress_ui_cloud.cpp); an ingest without a
// drive destination runs no copy at all and its window shows the uploads only.
//
// UI thread only; the run thread touches only the plan, the cancel flag and the channel. Every
// continuation holds a weak reference and does nothing once the controller is gone. The run
// thread is joined when its result arrives, at shut_down, or by the destructor (which cancels
// first, so the engine stops after the files in progress); only at shut_down, when the source has
// stopped answering, is it let go instead. While a transfer runs its source is watched
// (`system::CardWatch`): a card that stops answering is named in the footer's hint.
#pragma once

#include <QtCore/QTimer>

class QEventLoop;

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "desktop/ingest/ingest_progress.hpp"
#include "engine/cloud/uploader.hpp"
#include "engine/ingest/handover/cloud_progress.hpp"
#include "engine/ingest/handover/prepare.hpp"
#include "engine/ingest/outcome.hpp"
#include "engine/ingest/records.hpp"
#include "engine/ingest/run.hpp"
#include "engine/metadata/exiftool.hpp"
#include "engine/settings/metadata_template.hpp"
#include "engine/system/card_watch.hpp"
#include "engine/util/channel.hpp"
#include "engine/util/error.hpp"

namespace korvel::ingest {

// What the transfer window follows of one transfer.
struct Live {
  std::string source_name;
  std::vector<std::string> dest_names;
  std::vector<std::string> dest_paths;
  std::vector<std::string> cloud_names;  // the cloud accounts, in the request's order
  std::vector<DestState> dest_states;
  std::vector<DestLoss> dest_losses;  // why each Disconnected one left
  std::vector<uint64_t> copied, skipped, failed, written, written_at_start;
  // `event::Progress::earlier` as last received, and its value at the current file's start.
  std::vector<uint64_t> earlier, earlier_at_start;
  // The file before the current one while its copies may still be read back, and the bytes of
  // each copy's read-back done when the current file started.
  std::optional<uint64_t> reading_back;
  std::vector<uint64_t> back_at_start;
  // Bytes each destination is to be written (read-back bytes included), for its card's bar.
  std::vector<uint64_t> bytes_planned;
  // Files the plan found already on each destination by a hash list's record of their checksums
  // (the others there were hashed while planning).
  std::vector<uint64_t> found_listed;
  std::vector<int> kinds;  // 0 photo, 1 video, 2 audio
  std::vector<uint64_t> sizes;
  std::vector<std::string> names;
  std::vector<bool> to_copy;
  std::array<int32_t, 3> remaining{};
  uint64_t total_files = 0, total_bytes = 0, bytes_read = 0, read_at_start = 0;
  uint64_t started_files = 0, done_files = 0, problems = 0, current = 0;
  int phase = 0;  // 0 before the first file, 1 copying, 2 ended
  bool verify_copies = false;
  bool first_dest_is_backup = false;
  bool csv_logs = false;   // the destinations' paper trail is CSV transfer logs, not hash lists
  bool dest_trail = true;  // the destinations receive a paper trail (hash lists or CSV logs)
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

namespace progress {
// "Card → Primary + Backup", or with a lost destination "Card → Primary (lost), Backup"; the
// cloud accounts follow the drive destinations.
std::string route(const Live& live);
using outcome::CellState;
// One cell of a file row: its text, its fraction 0..1 and its state.
bridge::DestCell cell(QString text, qreal progress, CellState state);
// The window's tone of an outcome's tone (the same values).
bridge::tone::Value tone_of(outcome::Tone tone);
}  // namespace progress

// One cloud account of the running transfer and the files its uploads are followed for.
struct CloudCol {
  std::string account_id;
  std::string name;
  bool is_primary = false;
  bool from_source = false;  // uploaded straight from the source, else from the Primary copies
  uint64_t batch = 0;
  // Row of the file table and the local file its upload reads (lent to the facts of each look at
  // the queue, `show_uploads`, so that a look copies no path).
  std::vector<std::pair<size_t, fs::path>> files;
  // Whether `files` is known: from the start for uploads from the source, after the transfer
  // for uploads from the Primary.
  bool followed = false;
  // Planned files that have nothing to upload (not on the Primary after the transfer).
  uint64_t unlisted = 0;
  // The batch's recorded ends read so far and the stamp of the last look
  // (`UploadQueries::results_since`): each look reads only the ends recorded since, and lends
  // the whole list to the facts as it does `files`.
  std::vector<cloud::upload::JobResult> results;
  uint64_t results_seen = 0;
};

// The copy engine as the transfer window runs it when `ProgressUi::Services::run` is empty: the
// request's plan with its run options through `run::run`, on the calling (run) thread.
IngestSummary run_engine(const IngestRequest& request,
                         const std::optional<settings::MetadataTemplate>& tpl,
                         std::shared_ptr<metadata::ExifTool> exiftool,
                         const std::atomic<bool>& cancel, const run::Sink& sink);

class ProgressUi : public std::enable_shared_from_this<ProgressUi> {
 public:
  using RunFn = std::function<IngestSummary(
      const IngestRequest&, const std::optional<settings::MetadataTemplate>&,
      std::shared_ptr<metadata::ExifTool>, const std::atomic<bool>&, const run::Sink&)>;
  struct Services {
    RunFn run;  // empty: the copy engine
    std::function<Result<void>(const fs::path&)> eject;
    // Whether the source is still there for another run: its volume still mounted at its mount
    // point, or the folder for a folder source.
    std::function<bool(const IngestRequest&)> source_present;
    // How the source is watched while copying for a card that stops answering.
    system::CardWatch::Options card_watch;
  };

  static std::shared_ptr<ProgressUi> create(std::unique_ptr<IngestProgress> window,
                                            Services services = {});
  ProgressUi(std::unique_ptr<IngestProgress> window, Services services);
  ~ProgressUi();
  ProgressUi(const ProgressUi&) = delete;
  ProgressUi& operator=(const ProgressUi&) = delete;

  IngestProgress& window() { return *window_; }
  bool running() const { return running_; }
  // The 2 s watch of a finished transfer's source (it turns Try again on and off) is running.
  bool watching_source() const { return source_timer_.isActive(); }
  const std::optional<Live>& live() const { return live_; }

  // Hooks of the Ingest window's controller.
  std::function<void(std::vector<fs::path>, bool in_background)> open_folders_hook;
  std::function<void(IngestRequest)> retry_hook;
  std::function<void(const std::string& title, const std::string& body)> notify_hook;
  std::function<void(const IngestRequest&, const IngestSummary&)> finished_hook;

  void begin(IngestRequest request, std::optional<settings::MetadataTemplate> tpl,
             std::shared_ptr<metadata::ExifTool> exiftool);
  // One event of the run, on the UI thread, shown at once (tests script it). The pump applies
  // every event queued at its turn in order, then shows them with one refresh.
  void pump(IngestEvent event);
  void refresh();
  // The end of a run: its summary, or the error of a run thread that died.
  void finish(std::shared_ptr<const IngestRequest> request, Result<IngestSummary> summary);
  // A Try again whose preparation failed: the message, and the source watched again (one check
  // at once) so that Try again is offered as soon as the source is there.
  void retry_failed(const std::string& message);
  // A Try again's preparation reading capture dates: its progress ("Preparing… {} of {} files
  // read") replaces "Preparing…", until the new run begins.
  void retry_progress(const std::string& text);
  void eject_source();
  void open_sheets(bool in_background);
  // The program is ending: a running transfer is cancelled and waited for (the files in progress
  // are finished and verified, no other is started; the window follows it to "Transfer
  // cancelled"), and its run thread joined. No transfer starts afterwards, and the end opens no
  // contact sheet and ejects nothing. UI thread; runs a local event loop while it waits. A source
  // that is not responding (its watch's limit passed) ends the wait: the run thread, asleep on
  // the card, is let go (detached; it owns its request, the cancel flag and the channel) and the
  // card's files stay as they are.
  //
  // While it waits the window says so: its Cancel button reads "Quitting…" and its hint what the
  // quit waits for (progress::quit_wait: "Quitting once the file being copied is finished…", then
  // the paper trail), and `say` (when given) is called with that text at once and whenever it
  // changes, for the window the quit was asked in.
  void shut_down(std::function<void(const std::string&)> say = {});
  // The source of the running transfer has stopped answering ("{} is not responding: …").
  bool source_stalled() const { return source_stalled_; }

  // What the cloud progress reads of the upload queue: one account's progress in a batch and the
  // batch's recorded ends. `set_uploader` reads the real queue; tests script them.
  struct UploadQueries {
    std::function<cloud::upload::BatchProgress(uint64_t batch, const std::string& account)>
        progress;
    // The ends recorded since the look that returned `since` and the stamp for the next one
    // (`Uploader::batch_results_since`): a later end of a file replaces an earlier one.
    std::function<std::pair<std::vector<cloud::upload::JobResult>, uint64_t>(uint64_t batch,
                                                                             uint64_t since)>
        results_since;
    // The queue's mark (`Uploader::generation`); without it every tick reads the queue.
    std::function<cloud::upload::Generation()> mark;
  };
  void set_uploader(cloud::upload::Uploader uploader);
  void set_upload_queries(UploadQueries queries) { uploads_ = std::move(queries); }
  // The cloud cards, the cloud cells of the file rows and, for an ingest without a drive
  // destination, the window's own texts, from the upload queue now.
  void show_uploads();
  // What the 1 s watch runs: the look of `show_uploads`, unless the queue's mark is the one of the
  // last tick that showed it (nothing it shows can have changed: a paused or idle queue costs
  // nothing). The queue is read and its words made on a job of its own (a batch's 100,000 ends
  // are a copy and a map that would hold the window); the words are shown when it ends. A tick
  // while it runs does nothing.
  void upload_tick();
  // `show_uploads` now and then every second until the window is closed or the next transfer
  // begins: the queue may change after the uploads ended (a Retry in the Cloud backup sidebar).
  void watch_uploads();
  bool watching_uploads() const { return uploads_timer_.isActive(); }
  // Uploads of the transfer were waiting or running at the last `show_uploads`.
  bool uploads_pending() const { return uploads_pending_; }
  const std::vector<CloudCol>& cloud_cols() const { return cloud_cols_; }

 private:
  // The window writes of the events applied since the last show: nothing is drawn between two
  // events of one turn, and the view lays itself out again for each write (a new current row
  // scrolls the Files table), so each value is written once, the last one.
  struct Staged {
    std::unordered_map<uint64_t, bridge::DestCell> cells;  // row << 8 | column
    std::optional<QString> file_name, file_ext, file_detail, next_file;
    std::optional<int> file_kind, current_row;
    std::optional<qreal> file_progress;
  };

  void wire();
  // Shows the window when it is hidden, centred over the main window.
  void show_window();
  void drain();
  void apply(IngestEvent event);
  void show_applied();
  const bridge::DestCell* cell_now(uint64_t row, size_t column) const;
  void stage_cell(uint64_t row, size_t column, bridge::DestCell c);
  void check_source();
  // The watch of the running transfer's source: says so when the card stops answering.
  void check_card();
  // The drive cards while the transfer runs (its end's come with its outcome).
  QList<bridge::DestCard> dest_cards() const;
  // What the window followed of destination `i`, for its card and the outcome.
  outcome::DestFacts dest_facts(size_t i) const;
  // The cloud cards and columns of a new transfer.
  void begin_clouds(const IngestRequest& request);
  // After the transfer: the files each account uploads from the Primary (none without a summary).
  void follow_after_transfer(const IngestRequest& request, const IngestSummary* summary);
  std::weak_ptr<ProgressUi> me() { return weak_from_this(); }

  std::unique_ptr<IngestProgress> window_;
  Services services_;
  std::optional<Live> live_;
  bool running_ = false;
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<Channel<IngestEvent>> channel_;
  // Set by the run thread when it posts a drain, cleared by the drain: one posted at a time.
  std::shared_ptr<std::atomic<bool>> drain_posted_;
  std::optional<std::pair<std::shared_ptr<const IngestRequest>, IngestSummary>> last_;
  std::shared_ptr<const IngestRequest>
      last_request_;  // kept also when the run failed, for Try again
  QTimer source_timer_;
  UploadQueries uploads_;
  std::optional<cloud::upload::Generation> uploads_seen_;  // the mark of the last tick's look
  // The cells `show_uploads` wrote last, by cloud column and file-table row: the engine's words
  // and the window's cell made of them. A cell whose words are unchanged and whose window cell
  // still reads as written is not made again, so that a look at a 10,000-file batch makes only
  // the cells that changed. Emptied with `watch_uploads`.
  struct ShownCell {
    cloud_progress::Cell words;
    bridge::DestCell cell;
  };
  std::vector<std::vector<std::optional<ShownCell>>> upload_cells_;
  // One look at the queue: the facts it reads (each followed column's files and ends, lent by
  // `lend` and given back by `give_back`), each column's batch and the stamp of its ends read,
  // the queue's mark taken before it, and the words made of them (`done` once they are).
  struct Look {
    cloud_progress::Facts facts;
    std::vector<uint64_t> batches;
    std::vector<uint64_t> seen;
    std::optional<cloud::upload::Generation> mark;
    cloud_progress::Result out;
    bool done = false;
  };
  void lend(Look& look);
  void give_back(Look& look);
  // The queue's answers and the words made of them, on any thread: the queries must be safe
  // there (the real queue's are).
  static void read_queue(Look& look, const UploadQueries& queries);
  // The words of a look, written to the window. UI thread.
  void show_words(const cloud_progress::Result& out);
  // Waits for the look behind, if one runs, and gives its facts back; shows its words when
  // `show` (the tick's own end) and it made them.
  void take_look(bool show);
  std::shared_ptr<Look> look_;  // the look behind while it runs
  std::thread look_thread_;
  QTimer uploads_timer_;
  bool uploads_pending_ = false;
  std::vector<CloudCol> cloud_cols_;
  bool cloud_only_ = false;  // no drive destination: the window shows the uploads only
  // The notice of a finished transfer that says every file is on its destinations (its tone and
  // text): replaced while an upload from the Primary finds a copy that reads differently from the
  // transfer's checksum, and put back when none does any more. Unset for any other notice.
  std::optional<std::pair<int, QString>> every_file_notice_;
  // The title of the system notification of a transfer whose notice says every file is there,
  // held while uploads from the Primary may still find a copy that reads differently: sent with
  // the notice the window then shows, once no upload is pending (or when the window is closed or
  // the next transfer begins).
  std::optional<std::string> held_notification_;
  void send_held_notification();
  Staged staged_;
  std::thread run_thread_;
  QEventLoop* waiting_ = nullptr;  // shut_down's wait for the run's end
  // shut_down's wait said: the text last said, and to whom beside the window.
  std::optional<std::string> quit_said_;
  std::function<void(const std::string&)> say_quit_;
  void say_quit_wait();
  bool closing_ = false;
  // Set by the run thread once the engine has returned (the continuation may still be queued).
  std::shared_ptr<std::atomic<bool>> run_ended_;
  std::unique_ptr<system::CardWatch> card_watch_;
  QTimer card_timer_;
  bool source_stalled_ = false;
};

}  // namespace korvel::ingest
