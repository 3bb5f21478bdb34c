// The XMP writer thread and the metadata operations built on ExifTool's read and write.
//
// `XmpWriter` owns the one "xmp-writer" thread, which applies queued tag writes strictly one at a
// time in queue order (the UI thread queues ratings, labels, rotations and field edits there and
// never runs ExifTool itself). Any thread may queue or flush; `done` callbacks run on the writer
// thread. Whether ExifTool is available is decided per job, when the job is taken. The writer
// keeps the paths of the writes not done yet and counts the ones done, so that a caller can show
// what is left, tell progress from a hung ExifTool, and name what it gives up.
//
// `apply_template`, `set_capture_date`, `read_iptc` and `read_iptc_many` run on the caller's
// thread through the pool like any other caller; they log nothing and return ExifTool's error.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/metadata/exiftool.hpp"
#include "engine/metadata/iptc.hpp"
#include "engine/settings/metadata_template.hpp"
#include "engine/util/channel.hpp"
#include "engine/util/error.hpp"

namespace korvel::metadata::xmp {

// Success, or the error text of a queued write.
using Outcome = std::expected<void, std::string>;

// One row of the ingest's metadata template: key, label of the template dialog, XMP tag.
struct TemplateField {
  std::string_view key;
  std::string_view label;
  std::string_view tag;
};
// creator, copyright, credit, usage_terms, email, url — in that order.
std::span<const TemplateField> template_fields();

// The text given to a write's `done` when ExifTool is not running.
inline constexpr const char* kUnavailable = "metadata unavailable (exiftool not running)";

struct WriteJob {
  uint64_t id = 0;  // the writer's number of the write, for its list of writes not done
  fs::path path;
  std::vector<TagWrite> writes;
  std::function<void(Outcome)> done;  // optional; called once on the writer thread
  // Optional; run on the writer thread just before the write: a text refuses the write (nothing
  // is written, and `done` gets the text as the error).
  std::function<std::optional<std::string>()> check;
};
struct FlushJob {
  std::shared_ptr<Channel<std::monostate>> reply;  // optional
  std::function<void()> then;                      // optional; run on the writer thread
};
using Job = std::variant<WriteJob, FlushJob>;

class XmpWriter {
 public:
  // Starts the "xmp-writer" thread; the error "spawn xmp-writer thread" when it cannot start.
  static Result<std::unique_ptr<XmpWriter>> create(
      ExifToolSlot slot, std::chrono::milliseconds shutdown_limit = std::chrono::seconds(10));

  XmpWriter(const XmpWriter&) = delete;
  XmpWriter& operator=(const XmpWriter&) = delete;
  // Closes the queue; the thread processes every job still queued, then ends and is joined. A
  // thread still busy after the shutdown limit (a hung ExifTool) is left to finish on its own
  // (counted by thread::note_left_running) and the files of the writes not done are logged, so
  // quitting never hangs.
  ~XmpWriter();

  // Queues a write and returns at once (discarded, `done` never called, when the thread is gone).
  void write(fs::path path, std::vector<TagWrite> writes,
             std::function<void(Outcome)> done = nullptr);
  // The same, with `check` run on the writer thread just before the write (see `WriteJob`).
  void write_checked(fs::path path, std::vector<TagWrite> writes,
                     std::function<std::optional<std::string>()> check,
                     std::function<void(Outcome)> done);
  // Blocks until every job queued before it has finished, its `done` callback included.
  void flush();
  // The same, waiting at most `limit`; false when the writes were not done in time.
  bool flush_for(std::chrono::milliseconds limit);
  // Runs `then` on the writer thread once every job queued before it has finished; false (and
  // `then` is never run) when the thread is gone. `abandon` drops it like a write.
  bool after(std::function<void()> then);
  // How long the destructor waits for the thread to finish what is queued. Owner's thread only.
  void set_shutdown_limit(std::chrono::milliseconds limit) { shutdown_limit_ = limit; }
  // Jobs queued and not yet taken by the thread.
  size_t pending() const { return shared_->queue.size(); }
  // Writes queued or in progress: not done yet.
  size_t outstanding() const;
  // Writes done so far (written or failed, their `done` returned); grows while the writer makes
  // progress.
  uint64_t completed() const { return shared_->completed.load(); }
  // Gives up the writes not done yet: those still queued are dropped (their `done` never runs),
  // the one in progress is left to end on its own. The files of all of them, in queue order.
  std::vector<fs::path> abandon();

 private:
  // What the thread uses, shared with it so that a thread left running at shut-down never
  // touches a destroyed writer.
  struct Shared {
    explicit Shared(ExifToolSlot s) : slot(std::move(s)) {}
    ExifToolSlot slot;
    Channel<Job> queue;
    Channel<std::monostate> finished{1};  // signalled by the thread as it ends
    std::atomic<uint64_t> completed{0};
    mutable std::mutex mu;  // guards the two below
    uint64_t next_id = 1;
    std::map<uint64_t, fs::path> open;  // the writes not done yet, by number
  };

  XmpWriter(ExifToolSlot slot, std::chrono::milliseconds limit)
      : shared_(std::make_shared<Shared>(std::move(slot))), shutdown_limit_(limit) {}
  static void loop(Shared& shared);

  std::shared_ptr<Shared> shared_;
  std::chrono::milliseconds shutdown_limit_;
  std::thread thread_;
};

// Writes the template's six fields (trimmed, non-blank ones) where the file has no value yet.
ExifResult<void> apply_template(ExifTool& pool, const fs::path& path,
                                const settings::MetadataTemplate& tpl);
// Writes "YYYY:MM:DD HH:MM:SS" to XMP-exif:DateTimeOriginal and XMP-photoshop:DateCreated,
// overwriting existing values.
ExifResult<void> set_capture_date(ExifTool& pool, const fs::path& path,
                                  std::chrono::local_seconds date_time);

// The catalogue values of one file per path, in order: an empty map for a path that is not a
// regular file (or repeats an earlier path), an error for a file whose name cannot be passed to
// ExifTool (not valid UTF-8). Two reads per 200 files. The outer error is ExifTool's.
ExifResult<std::vector<ExifResult<iptc::Values>>> read_iptc_many(
    ExifTool& pool, const std::vector<fs::path>& paths);
// The catalogue values of one file; an empty map, without running ExifTool, for a path that is
// not a regular file.
ExifResult<iptc::Values> read_iptc(ExifTool& pool, const fs::path& path);

// The non-empty values of `fields` in one file's JSON object, normalised; keywords merged from
// Subject and HierarchicalSubject. List values are joined so that they split back into the same
// items.
iptc::Values iptc_values(const nlohmann::json& object, std::span<const iptc::Field> fields);
// A JSON value as texts: null none, a list one per element, anything else one (compact JSON for
// non-texts).
std::vector<std::string> value_items(const nlohmann::json& value);

}  // namespace korvel::metadata::xmp
