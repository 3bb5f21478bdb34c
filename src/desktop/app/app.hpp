// App: the controller of the main window and of the loupe window. One per
// process, created by the start-up routine after the main window, living on the UI thread in
// shared ownership (std::shared_ptr); every callback handler, timer and result pump holds only a
// weak reference and does nothing once the App is gone.
//
// It owns what the contact sheet needs: the sort cache, the XMP writer, the queues of its workers
// and the result channels that bring their answers back (drained by pumps on the UI thread), the
// open folder tabs (`Project`s) with their background scans, the favourites, the status line, the
// session and the images held in memory.
//
// Its methods are grouped as the main window's features are: construction and pumps (app.cpp),
// the window's and the contact sheet's callbacks (app_wire.cpp), folder tabs (app_tabs.cpp),
// session, favourites, status line and notices (app_session.cpp), and the contact-sheet and loupe
// methods (app_sheet.cpp), most of which wait for the contact sheet, the media engine and the
// loupe window.
//
// Failure behaviour: no failure here ends the program. A folder that cannot be scanned leaves its
// tab empty with a notice; settings that cannot be saved are logged and saved again later. Quitting
// waits for every queued metadata write as long as the writes make progress; only when none has
// finished for `Limits::stall` (a hung ExifTool) does it give up, saying how many changes were not
// saved and logging their files.
//
// Everything here runs on the UI thread; only the folder scans (bg::run), the sort-cache expiry
// job and the workers run elsewhere, on copies and thread-safe shares.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtGui/QImage>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "desktop/app/loupe_keys.hpp"
#include "desktop/app/loupe_window.hpp"
#include "desktop/app/project.hpp"
#include "desktop/app/result_pump.hpp"
#include "desktop/app/worker_records.hpp"
#include "desktop/bridge/records_sheet.hpp"
#include "engine/media/braw.hpp"
#include "engine/media/color_manager.hpp"
#include "engine/media/frame_stage.hpp"
#include "engine/media/playback.hpp"
#include "engine/media/sort_cache.hpp"
#include "engine/media/thumb_cache.hpp"
#include "engine/metadata/exiftool.hpp"
#include "engine/metadata/xmp.hpp"
#include "engine/project/jobs.hpp"
#include "engine/settings/settings.hpp"
#include "engine/sheet/deletion.hpp"
#include "engine/util/channel.hpp"
#include "engine/util/clock.hpp"
#include "engine/util/error.hpp"

class QQmlEngine;

namespace korvel::bridge {
class SheetState;
class PlayState;
}  // namespace korvel::bridge

namespace korvel::app {

class AppWindow;

// A per-item cache key: (tab id, bundle index).
using ItemKey = std::pair<uint32_t, size_t>;
// A preview's key: (tab id, bundle index, orientation).
using PreviewKey = std::tuple<uint32_t, size_t, uint8_t>;
// The caption templates of a cell by kind (photo, video, audio) and line.
using CellTemplates = std::array<std::array<std::string, 3>, 3>;

// Inline clip playback in one contact-sheet cell.
struct InlinePlay {
  enum class State : uint8_t { None, Loaded, Ended };
  uint64_t generation = 0;
  double duration = 0;  // seconds
  int cell = -1;        // display index of the played cell
  State state = State::None;
};

// Another selected item that "Save to all selected" writes: its folder, sidecar and name, and its
// bundle in the edit's tab.
struct SaveTarget {
  std::filesystem::path folder;
  std::filesystem::path sidecar;
  std::string name;
  size_t bundle = 0;
};

// Metadata changes whose write failed, by sidecar; shared with the writer thread.
struct FailedWrites {
  mutable std::mutex lock;
  std::map<std::filesystem::path, metadata::iptc::Values> changes;
};

// The sidecars whose write failed among the writes of one "Save to all selected", filled on the
// writer thread.
struct SaveTally {
  std::mutex lock;
  std::vector<std::filesystem::path> failed;
};

// The quit's wait for the metadata writes (UI thread): who waits, the progress last seen and when
// it moved, the tick that follows it, and the message shown once the writes stopped moving.
struct QuitWait {
  std::vector<std::function<void()>> then;
  uint64_t progress = 0;
  std::chrono::steady_clock::time_point moved;
  QTimer tick;
  QPointer<QObject> box;
  bool stalled = false;
  bool ended = false;
};

// The scan's result: the folder's bundles, or the error text.
using ScanResult = std::expected<std::vector<project::Bundle>, std::string>;

struct AppLimits {
  // The longest wait for pending metadata writes before a load, a "Save to all selected" or an
  // export.
  std::chrono::milliseconds flush{std::chrono::seconds(10)};
  // How long quitting waits without a single metadata write finishing before it gives up on the
  // writes left (ExifTool stopped answering).
  std::chrono::milliseconds stall{std::chrono::seconds(10)};
};

class App : public std::enable_shared_from_this<App> {
 public:
  using Limits = AppLimits;

  // Builds the App for `window` (whose view lives in a QML engine), wires the window's and the
  // contact sheet's callbacks and starts the result pumps. `settings` is the start-up routine's
  // one Settings value and outlives the App. Fails with the reason when a worker thread cannot be
  // started or the main window has no view.
  static Result<std::shared_ptr<App>> create(AppWindow& window, settings::Settings& settings,
                                             std::optional<std::filesystem::path> settings_path,
                                             metadata::ExifToolSlot exiftool,
                                             Limits limits = Limits());
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // ---- Construction helpers (pure) --------------------------------------------------------
  // The thumbnail cache's folder: `location`/thumbs, else the per-user cache folder's thumbs,
  // else "korvel-thumbs" in the temporary folder.
  static std::filesystem::path thumbs_folder_for(
      const std::optional<std::filesystem::path>& location,
      const std::optional<std::filesystem::path>& user_cache);
  // The sort-cache expiry job: deletes the cache files older than its expiry (none when the
  // expiry is 0); the number deleted.
  static size_t expire_sort_cache(const media::SortCache& cache);

  // ---- Folder tabs -------------------------------------------------------------------------
  // Opens `folder` as a tab, or activates (unless `in_background`) the tab already showing it;
  // a new tab is scanned in the background.
  void open_project(const std::filesystem::path& folder, bool in_background);
  // The ingest controller's request: every folder in order, the first with `in_background`, the
  // others in the background.
  void open_folders(const std::vector<std::filesystem::path>& folders, bool in_background);
  void set_active(std::optional<uint32_t> id);
  void refresh_tabs();
  void select_tab(int index);
  void close_tab(int index);
  void reveal_tab(int index);
  void open_folder();
  void view_changed();
  // Whether a late worker result for (tab, bundle) made from `path` with `orientation` still fits.
  bool result_current(uint32_t tab, size_t bundle, const std::filesystem::path& path,
                      uint8_t orientation) const;
  // The folder's listing, handed over by the scan of the tab with that id before it reads any
  // metadata: the tab, still loading, holds it, and shows it where its sort order and filters
  // allow (`Project::order_known`). Dropped when the tab is gone or no longer loading.
  void listing_arrived(uint32_t id, std::vector<project::Bundle> listing);
  // The capture times the scan of that tab read from the listed files' headers, by bundle index:
  // held by the tab while it loads (`Project::header_times`), so that an order by capture time
  // shows once every bundle in view has one. Dropped when the tab is gone, no longer loading, or
  // holds no listing of that size.
  void header_times_arrived(uint32_t id,
                            std::vector<std::optional<ingest::clock::LocalTime>> times);
  // The scan's continuation: fills the tab with that id (dropped when the tab is gone) and keeps
  // the stamps the scan took; a failed scan, or a worker that died, ends its loading with a notice.
  // Bundles that replace the listing keep its marks, its current item and the pictures made
  // from what the read confirmed; a picture made from other inputs stays shown until its
  // replacement comes. A failed scan drops the listing, so the tab is empty as without it.
  void scan_finished(uint32_t id, Result<ScanResult> result, ScanStamps stamps = {});
  // Drops the pictures and waveforms held in memory for the tab with that id.
  void forget_images(uint32_t id);
  Project* active_project();
  const Project* active_project() const;
  Project* project_by_id(uint32_t id);

  // ---- Session, favourites, status line, notices ---------------------------------------------
  bool remember_session();
  void track_session();
  void restore_session();
  void refresh_favorites();
  void open_favorite(int index);
  void remove_favorite(int index);
  void add_favorite();
  void favorites_sort_changed();
  void update_status();
  void show_notice(const std::string& text);
  // A notice that stays until another one replaces it (work in progress).
  void hold_notice(const std::string& text);
  // The quit's wait said in the main window's status line and, while it is open, in the loupe
  // (the quit may have been asked there, and the loupe covers the main window).
  void quit_notice(const std::string& text);
  // A notice about the loupe's item: in the loupe's header while the loupe is open (until it
  // shows another item), else in the main window's status line.
  void loupe_notice(const std::string& text, bool leaving = false);
  // The same for an edit of `item`: in the loupe's header only while the loupe shows that item.
  void item_notice(const ItemKey& item, const std::string& text);
  void save_settings();
  // Commits the loupe's pending edit and waits, with the event loop running, for every metadata
  // write not done yet (queued, in progress, or still being prepared by "Save to all selected"),
  // the status line (and the open loupe) saying "Saving metadata… {} left". Only when none has
  // finished for
  // `Limits::stall` does it give up: the files left are logged, the status line and a message
  // ("{} metadata changes could not be saved: ExifTool stopped answering", "Quit anyway") say so,
  // and the wait ends when the message is answered or closed, or on a further call. Then every
  // `then` given runs, once. A further call while the writes make progress only adds its `then`.
  // After a stall, later calls end at once.
  void save_before_quit(std::function<void()> then);
  // The same in a local event loop; true when every write was done.
  bool save_pending();
  // Metadata writes not done yet: the writer's, and the files a "Save to all selected" is still
  // reading for.
  size_t writes_left() const;
  void apply_appearance();

  // ---- The window's and the contact sheet's own handlers -------------------------------------
  bool sheet_key(const QString& key, bool command, bool shift);
  void layout_changed(int count);
  void thumb_size_changed();
  void open_info(int cell);
  void set_rating(int cell, int stars);
  void cycle_label(int cell);
  void play_toggle(int cell);
  void play_scrub(int cell, double fraction);
  void play_leave(int cell);
  void rotate_current(int direction);
  void export_resolve();
  // The display index of the active tab's current bundle, when it is visible.
  std::optional<size_t> current_cell() const;

  // ---- Contact-sheet and loupe methods (app_sheet.cpp) ---------------------------------------
  // The caption templates of the settings; lines past preferences.cell_lines (1–3) are empty.
  static CellTemplates cell_rows(const settings::Settings& settings);
  // The cell at `display_index` (within the tab's visible order).
  bridge::CellData cell_for(const Project& tab, size_t display_index,
                            const CellTemplates& templates) const;
  // What a sheet cell and a strip cell share: picture, waveform, badge, kind, marks.
  bridge::CellData item_cell(const Project& tab, size_t bundle) const;
  void rebuild_rows();
  // Changed preferences take effect: the thumbnail cache's limits and the sort cache's expiry, the
  // memory budget again (then an eviction pass), the favourites, the colour manager's settings
  // (when they changed, the pictures in memory are dropped and an open loupe shows its strip and
  // picture again), the delete button's caption, and the cells.
  void preferences_applied();
  void update_cell(size_t display_index);
  // Refreshes the first visible cell of `bundle` when `tab` is the active tab.
  void update_bundle_cell(uint32_t tab, size_t bundle);
  // The loupe strip's (tab, bundle) keys in view, widened by 8 cells each way; none while the
  // loupe is closed.
  std::vector<ItemKey> loupe_strip_bundles() const;
  // Runs `change` on the active tab's marks, then refreshes what shows them.
  void change_selection(const std::function<void(Project&)>& change);
  void request_visible(int first_row, int last_row);
  void evict();
  // Keeps a thumbnail or waveform that still fits its item: a picture made from other inputs than
  // its bundle's now (`thumb_inputs`) is dropped.
  void thumbnail_arrived(ThumbResult result);
  // Sends the thumbnail or waveform job of `key` with `generation` (UI thread).
  void send_thumb_job(const ItemKey& key, uint64_t generation);
  // What the thumbnail job of `bundle` is made from: its primary file, the embedded preview's
  // place (RAW files only), the colour-space hint and the orientation (generation, tab and bundle
  // left unset).
  static sheet::ThumbJob thumb_inputs(const project::Bundle& bundle);
  void preview_arrived(PreviewResult result);
  void play_event(PlayerEvent event);
  void click(int display_index, bool extend, bool toggle);
  std::vector<size_t> targets(size_t display_index) const;
  void apply_rating(const std::vector<size_t>& targets, int stars);
  void apply_label(const std::vector<size_t>& targets, int label);
  void toggle_mask(bool rating, int position);
  void reset_mask(bool rating);
  void sync_masks();
  void select_all(bool select);
  bool clear_ring();
  void delete_asking();
  void delete_now(uint32_t tab, std::set<size_t> doomed, std::vector<std::filesystem::path> paths,
                  bool to_trash);
  // The deleting job's continuation: items with files left come back; an alert lists failures.
  void delete_finished(uint32_t tab, std::vector<project::Bundle> removed, bool to_trash,
                       const sheet::deletion::Failures& failures);
  // Moves one file to the desktop's Trash.
  static std::expected<void, std::string> move_to_trash(const std::filesystem::path& path);
  // ---- The loupe (app_loupe.cpp) ----------------------------------------------------------------
  // Opens the loupe on the active tab's item at `display_index` (negative: its current item).
  void open_loupe(int display_index);
  void loupe_show();
  void loupe_go(int index);
  // The loupe window's keys; true when the key was the loupe's.
  bool loupe_key(const QString& key, bool command, bool shift);
  void loupe_set_rating(int index, int stars);
  void loupe_cycle_label(int index);
  void loupe_set_preview(const CachedPreview& entry);
  void loupe_set_histogram(const HistogramPaths& paths);
  bridge::CellData strip_cell(const Project& tab, size_t pos, size_t bundle) const;
  void loupe_fill_strip();
  void strip_visible(int first, int last);
  void loupe_update_bundles(const std::vector<size_t>& bundles);
  void close_loupe(bool hide_window);
  std::optional<ZoomTarget> zoom_shown() const;
  void zoom_sync();
  void clip_sync();
  // The full-size decode of the zoom view (a worker): display colours, or none (logged).
  static std::optional<QImage> full_size_image(const ZoomTarget& target,
                                               std::shared_ptr<media::color::ColorManager> colours,
                                               std::shared_ptr<metadata::ExifTool> pool);
  void full_size_arrived(const PreviewKey& key, std::optional<QImage> image);
  void loupe_meta_sync();
  // ---- Loupe playback (app_loupe_play.cpp) ------------------------------------------------------
  // Whether the loaded clip is `bundle` of `tab`.
  bool loupe_clip_holds(uint32_t tab, size_t bundle) const;
  // The shown item's part in playback: a clip or recording is loaded (unless it already is),
  // anything else closes the loaded clip.
  void loupe_clip_show(uint32_t tab, size_t bundle);
  // Sends one command to the loupe playback engine, starting the engine with the first.
  void lp_send(media::playback::Cmd cmd);
  void lp_close();
  void lp_event(LoupeEvent event);
  void lp_zoom_sync();
  void lp_update_time();
  // The loaded recording's audio lanes (app_loupe_audio.cpp): gains to the engine, the window's
  // lanes, paths and ruler, the window following the playhead, and the peaks job.
  void la_send_gains();
  void la_refresh();
  void la_follow();
  void la_load_peaks(const std::filesystem::path& path);
  void lp_key(const loupe_keys::Command& command);
  // The engine's event hook, run on its thread: histograms of the frames (at most every 0.5 s by
  // `clock`, of every still), frames in sRGB tagged as such when `colours` would convert them to
  // the display (the picture views do, with the table made here), each event handed to `send` in
  // order — on `stage`'s thread, or at once on the engine's thread without one.
  static media::playback::Hook lp_engine_hook(std::shared_ptr<media::color::ColorManager> colours,
                                              std::function<bool(LoupeEvent)> send,
                                              std::shared_ptr<Clock> clock,
                                              std::shared_ptr<media::FrameStage> stage = nullptr);
  // ---- The checks before a sidecar write (app_meta_checks.cpp) ----------------------------------
  // What the status line says when a tab's folder is no longer the folder the tab opened.
  static constexpr const char* kDriveGone =
      "The drive of this folder is gone: reconnect it and open the folder again";
  // Why a sidecar cannot be written: `cause` for a sentence ("the folder is read-only"), `reason`
  // for a list of the files left out ("read-only").
  struct SidecarRefusal {
    std::string cause;
    std::string reason;
  };
  // Why an item's sidecar cannot be written: the sidecar exists without any write bit, or a probe
  // file cannot be made beside it, named by its cause (read-only, no permission, the drive full,
  // the folder gone, else the system's words); nothing when it can be written.
  static std::optional<SidecarRefusal> sidecar_block(const std::filesystem::path& folder,
                                                     const std::filesystem::path& sidecar);
  // `sidecar_block`'s cause alone.
  static std::optional<std::string> sidecar_refusal(const std::filesystem::path& folder,
                                                    const std::filesystem::path& sidecar);
  // Why nothing may be written into the tab's folder: its folder is not the one the tab opened
  // (`kDriveGone`: another device or inode at its path, or none), or cannot be reached for another
  // reason; nothing when it is the same folder (or the tab never read it).
  static std::optional<std::string> folder_refusal(const Project& tab);
  // The same check as a callable for the writer thread, made just before a queued write runs
  // (so that a write queued before the drive went is not made either); none when the tab never
  // read its folder. `folder_check_of`: for the tab whose folder holds `sidecar`.
  static std::function<std::optional<std::string>()> folder_check(const Project& tab);
  std::function<std::optional<std::string>()> folder_check_of(
      const std::filesystem::path& sidecar) const;
  // The items of a write, sorted by what their primary file is now: still the file the tab
  // loaded, gone (not found), another file at its path, or unreadable (with the reason).
  struct ItemCheck {
    std::vector<size_t> ok;
    std::vector<size_t> gone;
    std::vector<size_t> changed;
    std::vector<std::pair<size_t, std::string>> unreadable;
  };
  static ItemCheck check_items(const Project& tab, const std::vector<size_t>& targets);
  // The targets of "Save to all selected" in tab `tab` that may be written; each other one goes
  // to `refused` with its name and why (its file gone, changed or unreadable, or its sidecar
  // refused), and is acted on as `refused_items` does.
  std::vector<SaveTarget> save_all_checked(
      uint32_t tab, std::vector<SaveTarget> targets,
      std::vector<std::pair<std::string, std::string>>& refused);
  // Acts on the refused items of a write to `total` items of tab `tab`: logs each, reads changed
  // ones again, drops gone ones from the tab; returns the sentence for the status line ("" when
  // none was refused). The items' indices are those before the drop.
  std::string refused_items(uint32_t tab, const ItemCheck& check, size_t total);
  // Takes the bundles `doomed` out of tab `tab`: the indices of the others, of the loupe's order,
  // of the pending edit and of the memory caches follow; the sheet is drawn again, and an open
  // loupe on the tab shows the next item left (it closes when none is). The bundles taken.
  std::vector<project::Bundle> take_items(uint32_t tab, const std::set<size_t>& doomed);
  // ---- The Metadata tab (app_meta.cpp) ----------------------------------------------------------
  void meta_leave();
  // Saves the pending edit to its sidecar; false without an edit, and when nothing was written
  // because the primary file is gone or another file now stands at its path (a notice says so;
  // a changed item is read again). The sidecar is read again first: values another program wrote
  // since the load stay, and keywords added or removed on each side are merged.
  // `leaving`: the loupe is leaving the item, so a notice goes to the main window's status line.
  bool meta_save(bool leaving = false);
  // Reads a changed item again: its preview, thumbnail and metadata edit (typed values dropped);
  // with `show`, the loupe shows it again.
  void meta_reload_item(uint32_t tab, size_t bundle, bool show);
  void meta_rebuild_rows();
  void meta_update_state();
  // The field key of each row of the form (none for a section row).
  std::vector<std::optional<std::string>> meta_keys() const;
  bridge::MetaRow meta_row(const metadata::iptc::Field& field,
                           const metadata::iptc::Values& values) const;
  void meta_edited(int row, const QString& text, bool rebuild);
  void meta_toggle_section(int row);
  // Keyword chips: adds the keywords of `text` to the keywords row; removes chip `index`.
  void chips_add(int row, const std::string& text);
  void chips_remove(int row, int index);
  bool chips_typing(int row, const QString& text);
  void chips_pick(int row, int index);
  void chips_suggest(const std::string& typed);
  void meta_copy();
  void meta_paste();
  void meta_revert();
  // The input filter of a row: a digits-only field keeps the ASCII digits of `text`.
  QString meta_keep(int row, const QString& text) const;
  // The field of `key` in the edit's sections, else in the catalogue; none without an edit.
  std::optional<metadata::iptc::Field> meta_field(const std::string& key) const;
  // "Save to all selected": the edit's changes to its own sidecar and to the other selected
  // items of its tab (each target's own keywords kept); a notice says how many files were queued
  // and which could not be written.
  void meta_save_all();
  // The other selected items of the edit's tab, in display order.
  std::vector<SaveTarget> save_all_others() const;
  // Queues one metadata write; a failure reaches the status text and makes `changes` unsaved
  // again (`before`: the loaded values they replaced, for the edit that saved them).
  // `serial`: the number of the edit that saved them, 0 for another item's write.
  void meta_queue_write(const std::filesystem::path& sidecar, const metadata::iptc::Values& before,
                        const metadata::iptc::Values& changes, uint64_t serial);
  // A queued write's failure, on the UI thread: its keys become unsaved again.
  void meta_write_failed(const std::filesystem::path& sidecar, uint64_t serial,
                         const metadata::iptc::Values& before,
                         const metadata::iptc::Values& changes);
  // Whether failed changes of `sidecar` wait for its Metadata tab to load again.
  bool meta_failed_holds(const std::filesystem::path& sidecar) const;
  void start_play(int display_index, bool play, double start_seconds);
  void stop_playback();
  std::optional<std::pair<std::filesystem::path, double>> clip_at(size_t display_index) const;
  void show_position(double seconds, double duration);
  // The export job for Resolve (a worker): the number of files exported, or the error text.
  static std::expected<size_t, std::string> export_for_resolve(
      std::vector<project::Bundle> bundles, std::filesystem::path target,
      std::shared_ptr<metadata::ExifTool> pool);

  // ---- Fields --------------------------------------------------------------------------------
  AppWindow& window;
  QQmlEngine& engine;
  bridge::SheetState& sheet;
  bridge::PlayState& play;
  settings::Settings& settings;
  const std::optional<std::filesystem::path> settings_path;
  metadata::ExifToolSlot exiftool;
  const Limits limits;

  std::filesystem::path thumbs_dir;  // the folder of the thumbnail cache
  // The chosen cache location that this run does not use: its drive was not there at the start.
  std::optional<std::filesystem::path> cache_away;
  std::shared_ptr<media::SortCache> sort_cache;
  std::unique_ptr<metadata::xmp::XmpWriter> xmp;
  std::shared_ptr<media::ThumbCache> thumb_cache;
  // The start-up jobs on the caches (the thumbnail prune, the sort-cache expiry), joined by ~App.
  std::vector<std::thread> cache_jobs;
  std::shared_ptr<media::color::ColorManager> colours;
  std::optional<sheet::ThumbLoader> thumb_loader;
  std::optional<sheet::PreviewLoader> preview_loader;
  // The inline clip player ("video-player"); `player_tap`, when set, sees every command sent.
  std::optional<media::player::Player> player;
  std::function<void(const PlayerCmd&)> player_tap;
  // Result channels whose workers are not there yet keep their senders here until they start.
  ResultSender<ThumbResult> thumb_results;
  ResultSender<PreviewResult> preview_results;
  ResultSender<PlayerEvent> player_events;
  ResultSender<LoupeEvent> lp_events;  // handed to the loupe playback engine when it starts

  std::vector<Project> projects;  // tab order
  std::optional<uint32_t> active;
  uint32_t next_tab_id = 1;
  std::optional<std::string> notice;
  QTimer notice_timer;
  QTimer size_save_timer;
  std::vector<std::filesystem::path> favorites_view;
  bool session_tracking = false;

  size_t columns = 1;
  std::vector<bridge::RowData> row_models;  // the rows the sheet shows, in row order
  std::map<ItemKey, std::pair<QImage, uint64_t>> thumb_images;
  // Pictures of `thumb_images` made from other inputs than their bundles' now (a listing's
  // bundle before its metadata was read): shown until their replacements come, and asked for
  // again like a missing one.
  std::set<ItemKey> thumb_redo;
  uint64_t image_stamp = 0;  // the stamp counter of both image caches
  std::map<PreviewKey, CachedPreview> preview_cache;
  std::map<ItemKey, QList<qreal>> peaks_cache;
  std::set<ItemKey> peaks_pending;
  std::set<ItemKey> peaks_failed;
  // What the newest request asked for: a waveform job skipped for a newer request is sent again
  // when the newest one still wants it (it was left out of that request while pending).
  std::set<ItemKey> wanted;
  uint64_t memory_budget = 0;
  // The loupe window, created hidden with the App; its view settings last as long as the App.
  std::unique_ptr<LoupeWindow> loupe_window;
  std::optional<Loupe> loupe;
  std::optional<MetaEdit> meta_edit;
  std::optional<ItemKey> loupe_notice_item;  // the item the loupe's notice is about
  // The last full-size decode (kept while the same photo stays zoomed) and the one in flight.
  std::optional<std::pair<PreviewKey, QImage>> full_size;
  std::optional<PreviewKey> full_size_job;
  uint64_t overlay_gen = 0;          // the newest clipping overlay's number
  std::set<std::string> braw_reads;  // primary paths whose exposure read runs
  std::optional<LoupeClip> loupe_clip;
  uint64_t lp_generation = 0;  // the loaded clip's number; every load and close counts it up
  // The loupe playback engine, started by the first command; `lp_stand_in`, when set, takes the
  // commands instead (a test playing the engine).
  std::optional<media::playback::Engine> lp_engine;
  std::function<void(media::playback::Cmd)> lp_stand_in;
  std::set<std::string> open_sections{"production", "content"};
  std::optional<metadata::iptc::Values> meta_clipboard;
  std::vector<std::string> suggestions;  // the raw keywords of the suggestions shown
  // Changes whose write failed, by sidecar, filled on the writer thread: they come back as
  // unsaved values when that item's Metadata tab loads again (a load after the writes are done
  // sees them even before the UI thread has heard of the failure).
  std::shared_ptr<FailedWrites> meta_failed = std::make_shared<FailedWrites>();
  uint64_t meta_serial = 0;  // counts the loaded edits; the present one's number
  // While "Save to all selected" queues its writes: where they report a failure.
  std::shared_ptr<SaveTally> save_tally;
  // "Save to all selected" runs still reading their targets' keywords before they queue the
  // writes: the sidecars of each by run number, and the files read so far (their job's thread
  // counts them). A run given up at quit is removed and queues nothing.
  std::map<uint64_t, std::vector<std::filesystem::path>> save_all_reading;
  uint64_t save_all_runs = 0;
  std::shared_ptr<std::atomic<uint64_t>> save_all_reads =
      std::make_shared<std::atomic<uint64_t>>(0);
  // The keywords found in the sidecars of one tab, for the suggestions.
  project::FolderKeywords folder_keywords;
  // Reads a raw clip's exposure metadata (the SDK's reader unless set).
  std::function<std::expected<media::BrawExposure, std::string>(const std::filesystem::path&)>
      exposure_reader;
  InlinePlay inline_play;
  uint64_t inline_generation = 0;  // the last inline playback request's number

 private:
  App(AppWindow& window, QQmlEngine& engine, bridge::SheetState& sheet, bridge::PlayState& play,
      settings::Settings& settings, std::optional<std::filesystem::path> settings_path,
      metadata::ExifToolSlot exiftool, Limits limits);

  void wire();
  void wire_play();
  void wire_loupe();
  void wire_meta();
  void wire_loupe_play();
  void wire_loupe_audio();
  Result<void> start_player();
  void log_display_profile() const;
  void move_current(long long step, bool extend);
  void send_player(PlayerCmd cmd);
  // The shared pattern of the rating, label and rotation edits: `step` changes a bundle and
  // yields its (tag, value) write when it changed it.
  using EditStep =
      std::function<std::optional<std::pair<std::string, std::string>>(project::Bundle&)>;
  void edit(const std::vector<size_t>& targets, const EditStep& step, bool whole_view);
  void refresh_targets(const std::vector<size_t>& targets);
  void braw_read(uint32_t tab, const std::filesystem::path& path);
  std::optional<size_t> meta_edit_bundle() const;
  void chips_change(int row, const std::function<void(std::vector<std::string>&)>& change);

  template <typename T>
  void spawn_pump(ResultReceiver<T> receiver, void (App::*handler)(T)) {
    app::spawn_pump(std::move(receiver), weak_from_this(), handler);
  }

  // Receives the contact sheet's and the player's signals; destroyed with the App, which
  // disconnects them.
  std::unique_ptr<QObject> context_;
  void quit_wait_tick();
  void quit_wait_stalled();
  void quit_wait_end();
  std::unique_ptr<QuitWait> quit_wait_;
};

}  // namespace korvel::app
