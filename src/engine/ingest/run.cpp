#include "engine/ingest/run.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "engine/ingest/batch.hpp"
#include "engine/ingest/copy_source.hpp"
#include "engine/ingest/copy_steps.hpp"
#include "engine/ingest/jpeg_profile.hpp"
#include "engine/ingest/move_journal.hpp"
#include "engine/ingest/plan/names_content.hpp"
#include "engine/ingest/progress_text.hpp"
#include "engine/ingest/trail.hpp"
#include "engine/system/health.hpp"
#include "engine/util/display_text.hpp"
#include "engine/util/fd.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"

namespace korvel::ingest::run {

namespace {

using Clock = std::chrono::steady_clock;

std::string wall_clock() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Whether link() was refused because the file system keeps one name per file (exFAT, FAT, some
// FUSE file systems) or will not link this file (protected hard links).
bool no_links(int code) {
  return code == EPERM || code == EOPNOTSUPP || code == ENOSYS || code == EMLINK;
}

// Moves the source to the one destination's target on the same volume. The checksum is read from
// the card first: a file that cannot be read stays where it is and fails as unreadable, never
// moved without a checksum for its lists.
//
// Where the file system has hard links the file is linked under its new name and that folder
// flushed; its card name stays until the paper trail records the file (`remove_card_names`), so a
// cut at any point leaves it under both names or under its card name alone, and `linked` is set.
// Elsewhere it is renamed without replacing anything, then the target's folder is flushed (its
// new entry) and the source's (the entry gone): a cut can leave it under both names, never under
// neither, and a file reported moved is under its new name alone. Before that rename `journal`
// records the move's folders on the destination (`move_journal`); when it cannot, the file stays.
// When a flush fails the new name is taken back (the live state of a failed move) and the error
// says so, or where the file is when even that fails.
copy::CopyResult move_file(const PlannedCopy& copy, bool hashing, const copy::ProgressFn& progress,
                           const copy::Hooks& hooks, const std::function<Result<void>()>& journal,
                           bool& linked) {
  linked = false;
  copy::Copied out;
  auto fail_with = [&](Error e) {
    out.results.push_back(std::unexpected(std::move(e)));
    return out;
  };
  if (hashing) {
    std::atomic<uint64_t> read{0};
    auto h = copy::hash_source(*copy.file, read, &hooks);
    if (!h) return std::unexpected(std::move(h.error()));
    out.xxh64 = *h;
  } else {
    // Nothing is read, but what leaves the card is the file scanned.
    Fd fd(::open(copy.file->path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(copy::ReadError{std::nullopt, Error::from_errno()});
    if (auto stamp = copy::check_opened(fd.get(), *copy.file); !stamp) {
      return std::unexpected(std::move(stamp.error()));
    }
  }
  if (auto r = copy::make_folder(copy); !r) return fail_with(r.error());
  struct stat st {};
  if (::lstat(copy.target.c_str(), &st) == 0) {
    return fail_with(Error("a file with this name is already there", EEXIST));
  }
  if (hooks.before_rename) hooks.before_rename(copy.target);
  const fs::path target_dir = copy.target.parent_path();
  // link() never replaces a name that is taken, as the no-replace rename below.
  if (::link(copy.file->path.c_str(), copy.target.c_str()) == 0) {
    if (auto flushed = files::fsync_dir(target_dir); !flushed) {
      ::unlink(copy.target.c_str());
      return fail_with(Error(fmt::format("{} could not be flushed ({}); the file stays on the card",
                                         files::path_lossy(target_dir), flushed.error().text()),
                             flushed.error().code));
    }
    linked = true;
    out.results.push_back({});
    progress(copy.file->size, {copy.file->size});
    return out;
  }
  const int link_error = errno;
  if (link_error == EEXIST) {
    return fail_with(Error("a file with this name is already there", EEXIST));
  }
  if (!no_links(link_error)) return fail_with(Error::from_errno(link_error));
  if (auto written = journal(); !written) {
    return fail_with(Error(fmt::format("the move's journal could not be written ({}); the file "
                                       "stays on the card",
                                       written.error().text()),
                           written.error().code));
  }
  // rename_noreplace: a file that appears between the check and the move is never replaced.
  if (auto r = files::rename_noreplace(copy.file->path, copy.target); !r) {
    if (r.error().code == EEXIST)
      return fail_with(Error("a file with this name is already there", EEXIST));
    return fail_with(r.error());
  }
  std::vector<fs::path> folders{target_dir};
  if (copy.file->path.parent_path() != folders[0]) folders.push_back(copy.file->path.parent_path());
  for (const fs::path& dir : folders) {
    auto flushed = files::fsync_dir(dir);
    if (flushed) continue;
    const Error& e = flushed.error();
    const std::string folder = files::path_lossy(dir);
    if (files::rename_noreplace(copy.target, copy.file->path)) {
      return fail_with(Error(
          fmt::format("{} could not be flushed ({}); the file was moved back", folder, e.text()),
          e.code));
    }
    return fail_with(Error(fmt::format("{} could not be flushed ({}); the file is now {}", folder,
                                       e.text(), files::path_lossy(copy.target)),
                           e.code));
  }
  out.results.push_back({});
  progress(copy.file->size, {copy.file->size});
  return out;
}

bool read_back(const RunOptions& options) {
  return options.verification == settings::Verification::SourceAndDestination;
}

// How a destination left the transfer other than by filling up.
using Loss = DestLoss;

// A destination's folder as the run found it at its start. The run writes only into that very
// folder (the same device and inode); when its path leads elsewhere the destination is lost.
struct DestFolder {
  fs::path path;
  std::optional<files::FolderId> id;  // none: not there at the start

  static DestFolder of(const fs::path& p) { return {p, files::folder_id(p)}; }

  // Why the path no longer leads to the folder found at the start; none while it does. A path
  // that leads nowhere while the folder above it is still on the destination's volume was moved
  // or removed; one whose folder above is gone or on another volume was unplugged.
  std::optional<Loss> lost() const {
    if (!id) return Loss::Unplugged;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      if (static_cast<uint64_t>(st.st_dev) != id->device) return Loss::Unplugged;
      if (!S_ISDIR(st.st_mode) || static_cast<uint64_t>(st.st_ino) != id->inode) {
        return Loss::Replaced;
      }
      return std::nullopt;
    }
    fs::path above = path.lexically_normal();
    if (!above.has_filename()) above = above.parent_path();
    const auto up = files::folder_id(above.parent_path());
    return up && up->device == id->device ? Loss::Removed : Loss::Unplugged;
  }
};

// What became of the unfinished copy of `target`, as its folder answers now: gone (the name is
// known absent), there (its removal failed), or not known (the folder does not answer: a drive
// gone, whose FUSE process died, answers "not connected").
enum class Part { Gone, There, Unknown };
Part part_state(const fs::path& target) {
  struct stat st {};
  if (::lstat(copy::part_path(target).c_str(), &st) == 0) return Part::There;
  return errno == ENOENT ? Part::Gone : Part::Unknown;
}

// Whether the unfinished copy of `target` may still be there: its removal failed, or its folder
// cannot be asked (only a name known absent counts as removed).
bool part_left(const fs::path& target) {
  return part_state(target) != Part::Gone;
}

// The sentence on the partial files `names` of a destination, those of `state` (`There` or
// `Unknown`); empty without names.
std::string parts_sentence(const std::vector<std::string>& names, Part state) {
  if (names.empty()) return {};
  const bool one = names.size() == 1;
  const std::string named = one ? names.front() : progress::three_named(names);
  if (state == Part::There) {
    return fmt::format("Its partial file{} {} may still be there.", one ? "" : "s", named);
  }
  return fmt::format("Whether its partial file{} {} {} still there could not be checked.",
                     one ? "" : "s", named, one ? "is" : "are");
}

// An error that says the destination's drive is gone whatever its folder's metadata still says:
// a FUSE file system whose process died ends the requests then in flight with "connection abort"
// and answers every later one "not connected" at once, but serves stat() from its attribute cache
// for a while; a device that went answers "no such device".
bool drive_gone(const Error& e) {
  return e.code == ENOTCONN || e.code == ECONNABORTED || e.code == ENODEV;
}

// How one file ended, as `conclude` takes it: a source failure, or one result per live destination
// (absent: not tried there, the destination having left the transfer earlier in its batch).
struct Finished {
  std::expected<std::vector<std::optional<Result<void>>>, copy::ReadError> results;
  std::optional<uint64_t> xxh64;
  std::optional<uint64_t> written_size;
  bool source_gone = false;  // decided when the failure happened
};

// A file whose `FileDone` waits for the batch's commit or for its read-backs.
struct Pending {
  size_t index = 0;
  std::vector<size_t> live;
  std::optional<std::vector<Outcome>> untouched;  // an empty live list: its outcomes
  bool batched = false;                           // its results come from the commit
  bool streamed = false;                          // its results come from the pipeline
  Finished done;
};

// A copy's results as `conclude` takes them.
Finished finished(copy::Copied copied) {
  Finished done;
  std::vector<std::optional<Result<void>>> results;
  for (auto& res : copied.results) results.emplace_back(std::move(res));
  done.results = std::move(results);
  done.xxh64 = copied.xxh64;
  done.written_size = copied.written_size;
  return done;
}

// The bytes a small file's copies receive, their checksum and, for a JPEG that receives a colour
// profile, their length (as the in-memory copy does).
struct Prepared {
  std::shared_ptr<const std::string> bytes;
  std::optional<uint64_t> checksum;
  std::optional<uint64_t> written_size;
};

// Prepares a small file read whole. With `Source` verification the source is read a second time
// here, right after the first read, so its reads stay in order; a difference fails the file as a
// source problem before anything is written.
std::expected<Prepared, copy::ReadError> prepare(const Plan& plan, const RunOptions& options,
                                                 bool hashing, const camera::SourceFile& file,
                                                 std::string bytes, const copy::Hooks* hooks) {
  std::optional<uint64_t> source_hash;
  if (hashing) source_hash = copy::xxh64(bytes.data(), bytes.size());
  Prepared out;
  if (plan.profile && file.kind == MediaKind::Jpeg) {
    std::string output = jpeg::with_profile(bytes, *plan.profile, file.path);
    out.checksum = copy::xxh64(output.data(), output.size());
    out.written_size = output.size();
    out.bytes = std::make_shared<const std::string>(std::move(output));
  } else {
    out.checksum = source_hash;
    out.bytes = std::make_shared<const std::string>(std::move(bytes));
  }
  if (options.verification == settings::Verification::Source && source_hash) {
    if (auto again = copy::read_source_again(file, *source_hash, hooks); !again) {
      return std::unexpected(std::move(again.error()));
    }
  }
  return out;
}

// The working state of one run, on the run thread only.
struct Run {
  const Plan& plan;
  const RunOptions& options;
  const Sink& sink;
  const Options& extra;
  IngestSummary summary;
  size_t dests = 1;
  std::vector<std::optional<std::vector<Outcome>>> outcomes;
  std::vector<CopiedBytes> bytes;
  uint64_t read_total = 0;
  std::vector<uint64_t> written;
  std::vector<uint64_t> earlier;  // see `event::Progress::earlier`
  Clock::time_point last_progress = Clock::now();
  std::vector<std::map<fs::path, std::optional<LocalDateTime>>> sidecars;
  // A move's files linked under their new names whose card names are still there, in file order,
  // and how many files were renamed instead (a file system without links).
  // A file the plan found already there under the very same file (an earlier move linked it and
  // was cut, or its list failed) is kept the same way, `already` set.
  struct Linked {
    size_t index;
    fs::path source, target;
    bool already = false;
  };
  std::vector<Linked> linked;
  // A move's files already there as other files than the card's: they stay on the card.
  std::vector<size_t> held_apart;
  size_t renamed = 0;
  bool journaled = false;  // the journal of a move by renames is on the destination
  // Set by `begin`: the source and destinations as found at the start, whether the run hashes
  // and whether it moves.
  Anchor source;
  std::vector<DestFolder> folders;
  // The room each destination keeps for its paper trail (`room_for`): its allocation unit, the
  // space free at the start (none: not known, no check), what the copies handed to it take there
  // and what its paper trail will take.
  std::vector<uint64_t> unit, taken, trail_room;
  std::vector<std::optional<uint64_t>> free_at_start;
  bool hashing = false;
  bool moving = false;
  // Small files go through one batch, started at the first of them; `pending` holds, in plan
  // order, the files handed to it and the files decided while it was open, whose `FileDone` must
  // wait for the batch's commit so that events stay in file order and follow the renames.
  // Large files go through the pipeline, whose read-backs overlap the next file's copy.
  std::optional<copy::Batch> batch;
  std::optional<copy::Pipeline> streamed;
  std::vector<uint64_t> batch_seen, streamed_seen, earlier_seen;
  std::vector<Pending> pending;

  Run(const Plan& p, const RunOptions& o, const Sink& s, const Options& e)
      : plan(p), options(o), sink(s), extra(e) {
    dests = plan.dest_count();
    summary.dests.resize(dests);
    outcomes.resize(plan.primary.size());
    bytes.resize(plan.primary.size());
    written.assign(dests, 0);
    earlier.assign(dests, 0);
    sidecars.resize(dests);
  }

  void log_entry(Severity sev, Place place, std::string path, std::string message) {
    LogEntry e{wall_clock(), sev, place, std::move(path), std::move(message)};
    log::get("korvel::ingest::run")
        ->warn("ingest {} {} {}: {}", severity_text(sev), place.text(), e.path, e.message);
    summary.log.push_back(e);
    sink(event::Log{std::move(e)});
  }

  bool is_live(size_t d) const { return summary.dests[d].state == DestState::Live; }

  // A destination's error for a copy of `size` bytes to `target`: a file over 4 GB refused by a
  // file system that can't hold one is said as that limit. The destination's file system is asked
  // once, at the first such refusal (a blocking look at the mounts, on the run thread).
  std::vector<std::optional<std::optional<std::string>>> dest_fs;
  Error refusal(size_t d, uint64_t size, const fs::path& target, const Error& e) {
    if (size < (1ull << 32)) return e;
    dest_fs.resize(dests);
    if (!dest_fs[d]) dest_fs[d] = system::health::file_system(target.parent_path());
    return progress::size_limit(e, size, *dest_fs[d]);
  }

  Outcome waiting_outcome(size_t d, size_t i) const {
    return plan.copy(d, i).already_there ? Outcome::already_there() : Outcome::not_copied();
  }

  // Counts the files that the loop never concluded (it stopped or was cancelled before them).
  void count_rest() {
    for (size_t i = 0; i < plan.primary.size(); ++i) {
      if (outcomes[i]) continue;
      for (size_t d = 0; d < dests; ++d) {
        if (plan.copy(d, i).already_there) {
          ++summary.dests[d].already_there;
        } else {
          ++summary.dests[d].not_copied;
        }
      }
    }
  }

  void progress_event() { sink(event::Progress{written, read_total, earlier}); }

  // The steps of a run, in their order (see `run`).
  void begin(bool tpl_given);
  void copy_loop(const std::atomic<bool>& cancel);
  void write_metadata(const std::optional<settings::MetadataTemplate>& tpl,
                      SidecarWriter* metadata);
  void paper_trail();
  void remove_card_names(bool recorded, const std::set<fs::path>& unlisted, const mhl::Now& now);
  IngestSummary finish();

  // The copy loop's parts.
  bool take_small(size_t i, const std::vector<size_t>& live);
  bool take_streamed(size_t i, const std::vector<size_t>& live);
  bool take_move(size_t i, const std::vector<size_t>& live);
  void already_there_in_move(size_t i);
  Result<void> journal_move();
  bool flush_batch(size_t keep = 0);
  bool conclude(size_t i, const std::vector<size_t>& live, Finished done);
  void unreadable(size_t i, const std::vector<size_t>& live, const copy::ReadError& err,
                  std::vector<Outcome>& list);
  bool card_replaced(size_t i, const std::vector<size_t>& live, std::vector<Outcome> list);
  void conclude_untouched(size_t i, std::vector<Outcome> list);
  void totals();
  void throttled();
  struct Lost {
    DestState state;
    Loss loss;  // for `Disconnected`
  };
  std::optional<Lost> lost_by(size_t d, const Error& e) const;
  PlannedCopy handed(size_t d, size_t i) const;
  bool room_for(size_t d, uint64_t size);
  void fill_up(size_t d);
  std::string lost_text(size_t d, Loss loss, std::string_view when, const std::string& why,
                        const std::optional<fs::path>& target) const;
  void lose(size_t d, Loss loss, std::string_view when);
  void check_folders(std::string_view when);
};

// The last step of a move: each file linked under its new name loses its card name once the
// destination's paper trail records it, then the card's folders are flushed. Until then a cut
// leaves the file under both names, and the next ingest finds it already there and lists it. A
// file whose list was not written keeps its card name and is recorded as copied; that is an error
// of the run, as is a moved file (renamed, without links) that no list holds. A file already there
// under the very same file goes the same way once a hash list on the disk records it (its record
// then says moved); one already there as another file stays, and the run says so.
void Run::remove_card_names(bool recorded, const std::set<fs::path>& unlisted,
                            const mhl::Now& now) {
  std::vector<fs::path> folders;
  size_t kept = 0, unrecorded = 0, unlinked = 0;
  // The destination's hash lists as flushed, read once and only for a file already there.
  std::optional<std::unordered_map<std::string, plan::Recorded>> history;
  for (const Linked& l : linked) {
    FileRecord& record = summary.files.at(l.index * dests);
    bool listed = recorded && !unlisted.contains(l.target);
    std::optional<uint64_t> xxh64;
    if (listed && l.already && options.log == settings::LogFormat::AscMhl) {
      if (!history) history = plan::read_history(plan.roots[0]);
      // Only a record of this very file lists it: its size and the checksum the plan found it
      // by. A record of another file under its name leaves it on the card.
      const auto rel = display_text::rel_key(plan.roots[0], l.target);
      const auto it = rel ? history->find(*rel) : history->end();
      std::error_code ec;
      const uint64_t size = fs::file_size(l.target, ec);
      std::optional<uint64_t> checksum = record.found_xxh64;
      if (!checksum && it != history->end()) {
        // A plan that did not say what it found the file by: the file itself tells.
        if (auto h = plan::hash_file(l.target)) checksum = *h;
      }
      listed =
          it != history->end() && !ec && checksum && it->second == plan::Recorded{size, *checksum};
      if (listed) {
        xxh64 = it->second.xxh64;
      } else {
        ++unrecorded;
      }
    }
    if (listed) {
      // Only the card's name of this very file goes (the same device and inode as its new name):
      // a name that leads elsewhere now (another card in its place) is never removed.
      struct stat card {};
      struct stat there {};
      const bool same = ::lstat(l.source.c_str(), &card) == 0 &&
                        ::lstat(l.target.c_str(), &there) == 0 && card.st_dev == there.st_dev &&
                        card.st_ino == there.st_ino;
      if (!same) errno = ESTALE;
      if (same && ::unlink(l.source.c_str()) == 0) {
        const fs::path dir = l.source.parent_path();
        if (std::find(folders.begin(), folders.end(), dir) == folders.end()) folders.push_back(dir);
        record.result = {FileResult::Kind::Moved, {}};
        if (l.already) record.xxh64 = xxh64;
        ++unlinked;
        continue;
      }
      log_entry(Severity::Error, Place::source(), display_name(*plan.primary[l.index].file),
                fmt::format("Not removed from {} ({}). The file is also under its new name.",
                            options.source_name, Error::system_text(errno)));
    } else if (!recorded && !unlisted.contains(l.target)) {
      ++kept;
    }
    if (!l.already) record.result = {FileResult::Kind::Copied, {}};
  }
  for (const fs::path& dir : folders) {
    if (auto flushed = files::fsync_dir(dir); !flushed) {
      const std::string text = fmt::format(
          "{} could not be flushed ({}). After a power loss moved files may be on {} "
          "again.",
          files::path_lossy(dir), flushed.error().text(), options.source_name);
      log_entry(Severity::Warning, Place::source(), "", text);
      summary.dests[0].warnings.emplace_back(dir, text);
    }
  }
  // The destination's transfer log was written while every linked file was still on the card
  // (as copied); now it says which of them were moved.
  if (unlinked > 0 && options.log == settings::LogFormat::Csv) {
    if (auto r = trail::rewrite_destination_log(summary, plan.roots, options, now, 0); !r) {
      const std::string text = fmt::format(
          "Transfer log not written again ({}). It names {} as copied: {} moved since.",
          r.error().text(), unlinked == 1 ? "1 file" : fmt::format("{} files", unlinked),
          unlinked == 1 ? "it was" : "they were");
      log_entry(Severity::Warning, Place::dest_at(0), "", text);
      summary.dests[0].warnings.emplace_back(fs::path(), text);
    }
  }
  auto stay = [](size_t n) {
    return n == 1 ? std::string("1 file stays") : fmt::format("{} files stay", n);
  };
  auto run_error = [this](const std::string& text) {
    log_entry(Severity::Error, Place::dest_at(0), "", text);
    summary.dests[0].warnings.emplace_back(fs::path(), text);
  };
  if (unrecorded > 0) {
    run_error(
        fmt::format("{} on {} as well as on {}: {} there already, and no hash list "
                    "records {}.",
                    stay(unrecorded), options.source_name, dest_name(options, 0),
                    unrecorded == 1 ? "it was" : "they were", unrecorded == 1 ? "it" : "them"));
  }
  if (!held_apart.empty()) {
    const size_t n = held_apart.size();
    run_error(fmt::format("{} on {}: {} already held {}, so {} not moved.", stay(n),
                          options.source_name, dest_name(options, 0),
                          n == 1 ? "another copy of it" : "other copies of them",
                          n == 1 ? "it was" : "they were"));
  }
  if (kept > 0) {
    run_error(fmt::format(
        "{} on {} as well as on {}: the hash list was not written. Remove the cause and run the "
        "ingest again to list {}.",
        stay(kept), options.source_name, dest_name(options, 0), kept == 1 ? "it" : "them"));
  }
  if (!recorded && renamed > 0) {
    // The journal names their folders: the next ingest to that destination lists them.
    const bool csv = options.log == settings::LogFormat::Csv;
    std::string text = fmt::format(
        "{} in no {}: the {} was not written, and {} keeps one name per file, so {} left {} "
        "before it.",
        renamed == 1 ? std::string("1 moved file is") : fmt::format("{} moved files are", renamed),
        csv ? "transfer log" : "hash list", csv ? "log" : "list", dest_name(options, 0),
        renamed == 1 ? "it" : "they", options.source_name);
    if (journaled) {
      text += fmt::format(" Remove the cause; the next ingest of any card to {} lists {}.",
                          dest_name(options, 0), renamed == 1 ? "it" : "them");
    }
    run_error(text);
  }
}

// Preparing: the counts of `Started`, the anchors that tell a lost source or destination, the
// room of each destination, and whether the run hashes and moves.
void Run::begin(bool tpl_given) {
  uint64_t count = 0, total = 0;
  for (size_t i = 0; i < plan.primary.size(); ++i) {
    if (plan.copied_anywhere(i)) {
      ++count;
      total += plan.primary[i].file->size;
    }
  }
  // Read from the coarse clock that file systems stamp change times with: every file named after
  // this instant reads as named since (one named in the same few milliseconds before it may too,
  // and is left to whoever named it). Stamped before `Started` is told: whoever hears of the
  // start (another station's run begun at the same moment) names nothing this run would take for
  // a file found there before it.
  timespec began{};
  if (::clock_gettime(CLOCK_REALTIME_COARSE, &began) == 0) {
    summary.began =
        FileTime{static_cast<int64_t>(began.tv_sec), static_cast<uint32_t>(began.tv_nsec)};
  }
  sink(event::Started{count, total});
  // The folders the scan could not list are problems of this run from its start: their files
  // stay on the source uncopied.
  summary.unreadable_folders = options.unreadable_folders;
  summary.copied_instead = options.copied_instead;
  if (!options.copied_instead.empty()) {
    log_entry(Severity::Warning, Place::source(), "", options.copied_instead + ".");
  }
  for (const camera::UnreadableFolder& f : options.unreadable_folders) {
    log_entry(Severity::Error, Place::source(), f.shown,
              fmt::format("{} could not be read: {}; its files are not in this ingest.", f.shown,
                          f.error));
  }

  source = Anchor::of(options.source);
  for (const auto& root : plan.roots) folders.push_back(DestFolder::of(root));
  hashing = options.checksums || options.verification != settings::Verification::Transfer ||
            options.log == settings::LogFormat::AscMhl;
  // A move leaves one copy only: it is done only when there is exactly one destination.
  moving = options.move_files && dests == 1;

  batch_seen.assign(dests, 0);
  streamed_seen.assign(dests, 0);
  earlier_seen.assign(dests, 0);

  // The room each destination has for this run, measured once: copies stop going to one before
  // its paper trail would no longer fit (`room_for`).
  const bool sidecars = tpl_given || !plan.shifted.empty();
  unit.assign(dests, 0);
  taken.assign(dests, 0);
  trail_room.assign(dests, 0);
  free_at_start.assign(dests, std::nullopt);
  for (size_t d = 0; d < dests && d < plan.roots.size(); ++d) {
    unit[d] = progress::allocation_unit(plan.roots[d]).value_or(0);
    struct statvfs v {};
    // A file system that reports no size at all (fusefat gives 0 blocks) has no known room:
    // its copies go on until a write is refused, as before the room was measured.
    if (::statvfs(plan.roots[d].c_str(), &v) == 0 && v.f_blocks != 0) {
      free_at_start[d] = uint64_t(v.f_bavail) * uint64_t(v.f_frsize);
    }
    trail_room[d] = progress::trail_bytes(plan.primary.size(), unit[d], sidecars);
  }

  // A destination must be there when the run begins: one that is not (its drive not connected)
  // is never made, and the others go on without it.
  for (size_t d = 0; d < dests && d < folders.size(); ++d) {
    if (folders[d].id) continue;
    summary.dests[d].state = DestState::Disconnected;
    sink(event::DestLost{d, DestState::Disconnected});
    const std::string dname = dest_name(options, d);
    log_entry(
        Severity::Error, Place::dest_at(static_cast<uint32_t>(d)), "",
        fmt::format("{} is not there: is its drive connected? Nothing was written to it.", dname));
  }
  bool any_live = false;
  for (size_t d = 0; d < dests; ++d) any_live = any_live || is_live(d);
  if (!any_live && dests > 0) {
    log_entry(Severity::Fatal, Place::dest_at(0), "", "No destination left. Transfer stopped.");
    summary.stopped = true;
  }
}

// A planned copy as the copy engine receives it: below the destination's folder found at the
// start, which it never makes again.
PlannedCopy Run::handed(size_t d, size_t i) const {
  PlannedCopy c = plan.copy(d, i);
  if (d < folders.size() && folders[d].id) c.below.emplace(plan.roots[d], *folders[d].id);
  return c;
}

// The one message of a destination lost to the transfer: what happened (`when`: " during the
// write", or when else it was found), the destinations that go on, and what it means for the
// copies made there.
std::string Run::lost_text(size_t d, Loss loss, std::string_view when, const std::string& why,
                           const std::optional<fs::path>& target) const {
  const std::string dname = dest_name(options, d);
  const std::string because = why.empty() ? std::string() : fmt::format(" ({})", why);
  std::string text;
  switch (loss) {
    case Loss::Unplugged:
      text = fmt::format("{} disconnected{}{}.", dname, when, because);
      break;
    case Loss::Removed:
      text = fmt::format("{} is not there any more: its folder was moved or removed{}{}.", dname,
                         when, because);
      break;
    case Loss::Replaced:
      text = fmt::format(
          "{} is another folder now: the one the transfer began in was moved or "
          "replaced{}{}.",
          dname, when, because);
      break;
    case Loss::ReadOnly:
      text = fmt::format("{} turned read-only{}{}.", dname, when, because);
      break;
  }
  std::vector<std::string> others;
  for (size_t o = 0; o < dests; ++o) {
    if (o != d && is_live(o)) others.push_back(dest_name(options, o));
  }
  if (!others.empty() && when == " during the write") {
    text += fmt::format(" {} stopped. {} continues; re-run the ingest later to complete it.",
                        role_word(d), fmt::join(others, ", "));
  }
  // The copies made there are in none of the records this run keeps (hash lists or transfer
  // logs); a run that keeps none has nothing to say of them.
  const uint64_t n = summary.dests[d].copied;
  const char* record = options.log == settings::LogFormat::Csv ? "transfer log" : "hash list";
  text +=
      n == 0 ? std::string(" Nothing more is written there, and no copy of this run is there.")
      : !options.log ? std::string(" Nothing more is written there.")
      : n == 1
          ? fmt::format(" Nothing more is written there: the 1 copy made there is in no {}.",
                        record)
          : fmt::format(" Nothing more is written there: the {} copies made there are in no {}.",
                        display_text::thousands(n), record);
  // A folder moved away during the write takes along the .part files being written into it when
  // it went; their removal by path no longer finds them. Once the copies are over there are none.
  if ((loss == Loss::Removed || loss == Loss::Replaced) && when == " during the write") {
    text += " Unfinished .part files of this run may be left in it.";
  }
  // The batch and the pipeline write several files at once: each file handed to them and not
  // yet settled may have left its partial file there too, named after the one whose write
  // failed. Files not handed to them yet were never started there. A name known gone is left
  // out; one the drive can no longer answer for is said as not checked.
  if (target) {
    std::vector<std::string> there, unknown;
    const auto add = [&](const fs::path& t) {
      const Part state = part_state(t);
      if (state == Part::Gone) return;
      (state == Part::There ? there : unknown)
          .push_back(files::path_lossy(copy::part_path(t).filename()));
    };
    add(*target);
    for (const Pending& p : pending) {
      if (outcomes[p.index] || !(p.batched || p.streamed)) continue;
      if (std::ranges::find(p.live, d) == p.live.end()) continue;
      if (const fs::path& t = plan.copy(d, p.index).target; t != *target) add(t);
    }
    for (const auto& [names, state] : {std::pair{&there, Part::There}, {&unknown, Part::Unknown}}) {
      if (!names->empty()) text += " " + parts_sentence(*names, state);
    }
  }
  return text;
}

// A destination found lost between files (after the copies, before its sidecars or paper
// trail): it leaves the transfer with its one message.
void Run::lose(size_t d, Loss loss, std::string_view when) {
  const std::string text = lost_text(d, loss, when, {}, std::nullopt);
  summary.dests[d].state = DestState::Disconnected;
  summary.dests[d].loss = loss;
  sink(event::DestLost{d, DestState::Disconnected, loss});
  log_entry(Severity::Error, Place::dest_at(static_cast<uint32_t>(d)), "", text);
}

// Every destination not yet lost whose folder is no longer the one found at the start is lost.
void Run::check_folders(std::string_view when) {
  for (size_t d = 0; d < dests && d < folders.size(); ++d) {
    if (summary.dests[d].state == DestState::Disconnected) continue;
    if (auto loss = folders[d].lost()) lose(d, *loss, when);
  }
}

// Folds the batch's and the pipeline's written bytes into the run's totals.
void Run::totals() {
  for (size_t d = 0; d < dests; ++d) {
    for (auto [now, seen] : {std::pair{batch ? batch->written(d) : 0, &batch_seen[d]},
                             std::pair{streamed ? streamed->written(d) : 0, &streamed_seen[d]}}) {
      written[d] += now - *seen;
      *seen = now;
    }
    if (streamed) {
      const uint64_t now = streamed->earlier(d);
      earlier[d] += now - earlier_seen[d];
      earlier_seen[d] = now;
    }
  }
}

void Run::throttled() {
  totals();
  auto now = Clock::now();
  if (now - last_progress >= std::chrono::milliseconds(100)) {
    last_progress = now;
    progress_event();
  }
}

// Whether destination `d` has room for a file of `size` bytes beside the copies already handed to
// it and its paper trail (what the space check asked for, without its margin); when it has, the
// file's space is counted as taken. A copy that fails still counts: the estimate only errs high.
bool Run::room_for(size_t d, uint64_t size) {
  if (!free_at_start[d]) return true;
  const uint64_t after = progress::with_margin(taken[d], progress::allocated(size, unit[d]));
  if (progress::with_margin(after, trail_room[d]) > *free_at_start[d]) return false;
  taken[d] = after;
  return true;
}

// Destination `d` takes no more copies: what is left of it holds its paper trail.
void Run::fill_up(size_t d) {
  summary.dests[d].state = DestState::Full;
  sink(event::DestLost{d, DestState::Full});
  log_entry(Severity::Error, Place::dest_at(static_cast<uint32_t>(d)), "",
            fmt::format("{} is full. {} stopped.", dest_name(options, d), role_word(d)));
}

// Whether an error means that destination left the transfer: full, no longer the folder found at
// the start (unplugged, moved away, replaced), read-only, or its drive gone by the error itself
// (`drive_gone`) while its folder still looks the same.
std::optional<Run::Lost> Run::lost_by(size_t d, const Error& e) const {
  if (copy::is_no_space(e)) return Lost{DestState::Full, Loss::Unplugged};
  if (d < folders.size()) {
    if (auto loss = folders[d].lost()) return Lost{DestState::Disconnected, *loss};
  }
  if (e.code == EROFS) return Lost{DestState::Disconnected, Loss::ReadOnly};
  if (drive_gone(e)) return Lost{DestState::Disconnected, Loss::Unplugged};
  return std::nullopt;
}

// Steps 7 to 11 of one file: outcomes, log entries, counts, `FileDone`. False when the loop
// ends here (source lost, no destination left); the later files are then counted.
bool Run::conclude(size_t i, const std::vector<size_t>& live, Finished done) {
  const camera::SourceFile& file = *plan.primary[i].file;
  const std::string name = display_name(file);
  std::vector<Outcome> list;
  for (size_t d = 0; d < dests; ++d) list.push_back(waiting_outcome(d, i));

  if (!done.results) {
    const copy::ReadError& err = done.results.error();
    if (err.change == copy::SourceChange::Replaced) return card_replaced(i, live, std::move(list));
    if (err.change == copy::SourceChange::Changed || err.change == copy::SourceChange::Stale) {
      // Its bytes are no version of the file: nothing of it is kept or listed, and the next
      // ingest copies it again. The card's doing, as an unreadable file is, not a destination's.
      log_entry(Severity::Error, Place::source(), name,
                fmt::format("{} {}: copy it again.", name, err.error.text()));
      summary.changed.push_back(file.path);
      if (err.change == copy::SourceChange::Stale) summary.stale.push_back(file.path);
      ++summary.refused_files;
      summary.refused_bytes += file.size;
      for (size_t d : live) {
        list[d] = Outcome::failed(err.error.text());
        ++summary.dests[d].not_copied;  // not a destination's failure: it did not get the file
      }
    } else if (done.source_gone) {
      for (size_t d : live) {
        list[d] = Outcome::failed("source disconnected");
        summary.dests[d].failed.emplace_back(file.path, "source disconnected");
      }
      if (!summary.source_lost) {
        // What is said of the unfinished copies is what the disks hold: a removal that failed
        // left its .part there.
        std::vector<std::string> removed, left;
        for (size_t d : live) {
          const bool there = part_left(plan.copy(d, i).target);
          (there ? left : removed).push_back(dest_name(options, d));
          (there ? summary.part_left : summary.part_removed).push_back(static_cast<uint32_t>(d));
        }
        std::string parts;
        if (!removed.empty()) {
          parts = fmt::format(" The unfinished .part file was removed from {}.",
                              removed.size() > 1 && removed.size() == dests
                                  ? std::string("both destinations")
                                  : progress::and_list(removed));
        }
        if (!left.empty()) {
          parts += fmt::format(" The unfinished .part file may still be on {}.",
                               progress::and_list(left));
        }
        log_entry(Severity::Fatal, Place::source(), name,
                  fmt::format("{} disconnected while reading. Transfer stopped.{}",
                              options.source_name, parts));
      }
      for (size_t d = 0; d < dests; ++d) {
        if (list[d].kind == Outcome::Kind::AlreadyThere) ++summary.dests[d].already_there;
      }
      outcomes[i] = list;
      sink(event::FileDone{list, i});
      summary.source_lost = true;
      return false;
    } else {
      ++summary.refused_files;
      summary.refused_bytes += file.size;
      unreadable(i, live, err, list);
    }
  } else {
    bytes[i] = {done.xxh64, done.written_size};
    const auto& results = *done.results;
    for (size_t k = 0; k < live.size(); ++k) {
      const size_t d = live[k];
      if (k < results.size() && !results[k]) {
        // The destination left the transfer at an earlier file of the same batch.
        list[d] = Outcome::not_copied();
        continue;
      }
      const Result<void>& res =
          k < results.size() ? *results[k] : Result<void>(std::unexpect, Error("no result"));
      if (res) {
        list[d] = Outcome::copied();
        std::optional<LocalDateTime> shifted;
        if (auto it = plan.shifted.find(file.path); it != plan.shifted.end()) {
          shifted = it->second;
        }
        auto [pos, inserted] = sidecars[d].emplace(plan.copy(d, i).sidecar, shifted);
        if (!inserted && !pos->second) pos->second = shifted;
        continue;
      }
      if (!is_live(d)) {
        list[d] = Outcome::not_copied();  // it left the transfer at an earlier file
        continue;
      }
      const Error e = refusal(d, file.size, plan.copy(d, i).target, res.error());
      const std::optional<Lost> lost = lost_by(d, e);
      const std::string dname = dest_name(options, d);
      const fs::path& target = plan.copy(d, i).target;
      std::string message;
      if (lost && lost->state == DestState::Full) {
        message = fmt::format("{} is full. {} stopped.", dname, role_word(d));
      } else if (lost) {
        message = lost_text(d, lost->loss, " during the write", e.text(), target);
      } else if (copy::is_invalid_data(e)) {
        message = fmt::format("{}. The copy was removed.", e.text());
      } else if (part_left(target)) {
        message = fmt::format("Not copied ({}). Its partial file {} may still be there.", e.text(),
                              files::path_lossy(copy::part_path(target).filename()));
      } else {
        message = fmt::format("Not copied ({}). No partial file was left behind.", e.text());
      }
      log_entry(Severity::Error, Place::dest_at(static_cast<uint32_t>(d)), name, message);
      summary.dests[d].failed.emplace_back(file.path, e.text());
      if (lost) {
        summary.dests[d].state = lost->state;
        summary.dests[d].loss = lost->loss;
        sink(event::DestLost{d, lost->state, lost->loss});
      }
      list[d] = Outcome::failed(e.text());
    }
  }
  for (size_t d = 0; d < dests; ++d) {
    switch (list[d].kind) {
      case Outcome::Kind::Copied:
        ++summary.dests[d].copied;
        break;
      case Outcome::Kind::AlreadyThere:
        ++summary.dests[d].already_there;
        break;
      case Outcome::Kind::NotCopied:
        ++summary.dests[d].not_copied;
        break;
      case Outcome::Kind::Failed:
        break;
    }
  }
  outcomes[i] = list;
  sink(event::FileDone{list, i});
  totals();
  progress_event();

  bool any_live = false;
  for (size_t d = 0; d < dests; ++d) any_live = any_live || is_live(d);
  if (!any_live) {
    // Files concluded after the stop (those committed with the file that stopped it) say it once.
    if (!summary.stopped) {
      log_entry(Severity::Fatal, Place::dest_at(0), "", "No destination left. Transfer stopped.");
    }
    summary.stopped = true;
    return false;
  }
  return true;
}

// A file the card could not give: its outcomes and its log entry.
void Run::unreadable(size_t i, const std::vector<size_t>& live, const copy::ReadError& err,
                     std::vector<Outcome>& list) {
  const camera::SourceFile& file = *plan.primary[i].file;
  std::string at = err.offset ? fmt::format(" at {}", progress::read_position(*err.offset)) : "";
  std::vector<std::string> left;
  for (size_t d : live) {
    if (part_left(plan.copy(d, i).target)) left.push_back(dest_name(options, d));
  }
  const std::string parts =
      left.empty() ? std::string("No partial file was left behind.")
                   : fmt::format("Its partial file may still be on {}.", progress::and_list(left));
  log_entry(Severity::Error, Place::source(), display_name(file),
            fmt::format("Unreadable{} ({}). {} {}", at, err.error.text(),
                        dests > 1 ? "Skipped on every destination." : "Not copied.", parts));
  summary.unreadable.emplace_back(file.path, err.error.text());
  for (size_t d : live) list[d] = Outcome::failed("unreadable: " + err.error.text());
}

// The source is another card than the one scanned (the same label, mounted where it was): file
// `i` is not copied, nor any after it, and the source is read no further. Nothing of that card
// reaches a destination or a record under this card's names. False: the loop ends here.
bool Run::card_replaced(size_t i, const std::vector<size_t>& live, std::vector<Outcome> list) {
  const camera::SourceFile& file = *plan.primary[i].file;
  // Not copied, as every file after it: the card gave none of them, no destination failed.
  for (size_t d : live) list[d] = Outcome::not_copied();
  ++summary.refused_files;
  summary.refused_bytes += file.size;
  if (!summary.source_replaced) {
    summary.not_read.push_back(file.path);
    for (size_t j = i + 1; j < plan.primary.size(); ++j) {
      if (!outcomes[j] && plan.copied_anywhere(j)) {
        summary.not_read.push_back(plan.primary[j].file->path);
      }
    }
    std::vector<std::string> names;
    for (size_t k = 0; k < summary.not_read.size() && k < 3; ++k) {
      names.push_back(display_text::display_name(summary.not_read[k]));
    }
    const size_t more = summary.not_read.size() - names.size();
    if (more > 0) names.push_back(fmt::format("{} more", display_text::thousands(more)));
    log_entry(Severity::Fatal, Place::source(), display_name(file),
              fmt::format("{} was replaced by another card during the transfer: {} {} not copied; "
                          "put the first card back and run the ingest again.",
                          options.source_name, progress::and_list(names),
                          summary.not_read.size() == 1 ? "is" : "are"));
  }
  for (size_t d = 0; d < dests; ++d) {
    if (list[d].kind == Outcome::Kind::AlreadyThere) ++summary.dests[d].already_there;
    if (list[d].kind == Outcome::Kind::NotCopied) ++summary.dests[d].not_copied;
  }
  outcomes[i] = list;
  sink(event::FileDone{list, i});
  summary.source_lost = true;
  summary.source_replaced = true;
  return false;
}

// An empty live list (step 3): outcomes, counts, `FileDone`.
void Run::conclude_untouched(size_t i, std::vector<Outcome> list) {
  for (size_t d = 0; d < dests; ++d) {
    if (list[d].kind == Outcome::Kind::AlreadyThere) {
      ++summary.dests[d].already_there;
    } else {
      ++summary.dests[d].not_copied;
    }
  }
  outcomes[i] = list;
  sink(event::FileDone{std::move(list), i});
}

// Commits the batch, collects the pipeline's files but the `keep` newest (left reading back) and
// concludes the pending files in order up to the first one left. False when the loop ends. A file
// that stops the loop (its destination turned out full at its read-back, the source went) does
// not drop those after it whose results are in: the batch committed them under their final
// names, so they are concluded as what they are, copied.
bool Run::flush_batch(size_t keep) {
  if (pending.empty()) return true;
  std::vector<copy::Committed> committed;
  if (batch && !batch->empty()) {
    committed = batch->commit([&](size_t d) { return d < folders.size() && folders[d].lost(); },
                              [&](size_t d, const Error& e) { return lost_by(d, e).has_value(); },
                              [this] { throttled(); });
  }
  std::vector<copy::Copied> copied;
  if (streamed) copied = streamed->collect(keep, [this] { throttled(); });
  size_t next = 0, next_copied = 0, k = 0;
  bool go_on = true;
  for (; k < pending.size(); ++k) {
    Pending& p = pending[k];
    if (p.untouched) {
      conclude_untouched(p.index, std::move(*p.untouched));
      continue;
    }
    if (p.batched) {
      p.done.results = std::move(committed.at(next++).results);
      p.batched = false;
    }
    if (p.streamed) {
      if (next_copied == copied.size()) break;  // still reading back
      p.done = finished(std::move(copied[next_copied++]));
    }
    go_on = conclude(p.index, p.live, std::move(p.done)) && go_on;
  }
  pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(k));
  return go_on;
}

// The copy loop: every planned file in plan order, each to the destinations still live, small
// ones through the batch; then the files still in the batch (the loop reached the end, or
// stopped after a commit).
void Run::copy_loop(const std::atomic<bool>& cancel) {
  if (summary.stopped) return count_rest();  // no destination was there to begin with
  for (size_t i = 0; i < plan.primary.size(); ++i) {
    const camera::SourceFile& file = *plan.primary[i].file;
    std::vector<size_t> live;
    for (size_t d = 0; d < dests; ++d) {
      if (!plan.copy(d, i).already_there && is_live(d)) live.push_back(d);
    }
    // A copy goes only where the paper trail still fits beside it (a move writes no file data).
    if (!moving) {
      std::erase_if(live, [&](size_t d) {
        if (room_for(d, file.size)) return false;
        fill_up(d);
        return true;
      });
      if (std::none_of(summary.dests.begin(), summary.dests.end(),
                       [](const DestSummary& ds) { return ds.state == DestState::Live; })) {
        log_entry(Severity::Fatal, Place::dest_at(0), "", "No destination left. Transfer stopped.");
        summary.stopped = true;
        flush_batch();
        break;
      }
    }

    if (moving && plan.copy(0, i).already_there) already_there_in_move(i);
    if (live.empty()) {
      std::vector<Outcome> list;
      for (size_t d = 0; d < dests; ++d) list.push_back(waiting_outcome(d, i));
      if (pending.empty()) {
        conclude_untouched(i, std::move(list));
      } else {
        Pending p;
        p.index = i;
        p.untouched = std::move(list);
        pending.push_back(std::move(p));
      }
      continue;
    }
    if (cancel.load()) {
      // The files already handed to the batch are finished first.
      if (!flush_batch()) break;
      summary.cancelled = true;
      break;
    }
    const bool small = !moving && file.size <= copy::batch_file_max;
    // Before a large file the batch is committed; the file before it may go on reading back,
    // unless small files came after it (its results are due before theirs).
    const bool batched = std::ranges::any_of(pending, &Pending::batched);
    if (!small && !flush_batch(batched ? 0 : 1)) break;

    const std::string name = display_name(file);
    if (streamed && streamed->in_flight() > 0) {
      // The files still reading back count their bytes apart from now on, and the totals the
      // window takes as this file's start are sent first, so that none of theirs is taken for
      // this file's.
      streamed->later_file_started();
      totals();
      progress_event();
    }
    sink(event::FileStarted{name, i});

    const bool go_on = small    ? take_small(i, live)
                       : moving ? take_move(i, live)
                                : take_streamed(i, live);
    if (!go_on) break;
  }
  flush_batch();
  // A source lost or replaced ends the loop without the progress that a file's end sends: the
  // window's last figures are sent here, while the pipeline still counts what it wrote.
  if (summary.source_lost) {
    totals();
    progress_event();
  }
  batch.reset();
  streamed.reset();
  count_rest();
}

// A small file: read whole and handed to the batch; its `FileDone` waits for the commit. False
// when the loop ends here.
bool Run::take_small(size_t i, const std::vector<size_t>& live) {
  const camera::SourceFile& file = *plan.primary[i].file;
  if (!batch) batch.emplace(dests, read_back(options), extra.hooks, extra.batch);
  Pending p;
  p.index = i;
  p.live = live;
  auto read = copy::read_whole(file, &extra.hooks);
  read_total += file.size;
  if (!read) {
    p.done.results = std::unexpected(read.error());
    p.done.source_gone = source.gone();
  } else if (read->length > file.size) {
    p.done.results = std::unexpected(copy::grew(file.size));
  } else if (read->length != file.size) {
    p.done.results = std::unexpected(copy::ReadError{std::min(read->length, file.size),
                                                     copy::short_read(read->length, file.size)});
    p.done.source_gone = source.gone();
  } else {
    auto prepared = prepare(plan, options, hashing, file, std::move(read->bytes), &extra.hooks);
    if (!prepared) {
      p.done.results = std::unexpected(prepared.error());
      p.done.source_gone = source.gone();
    } else {
      copy::BatchFile bf;
      for (size_t d : live) bf.copies.emplace_back(d, handed(d, i));
      bf.bytes = prepared->bytes;
      bf.checksum = prepared->checksum;
      p.done.xxh64 = prepared->checksum;
      p.done.written_size = prepared->written_size;
      batch->add(std::move(bf));
      p.batched = true;
    }
  }
  // Another card in its place is read no further: the batch is committed and the loop ends.
  const bool source_gone =
      p.done.source_gone ||
      (!p.done.results && p.done.results.error().change == copy::SourceChange::Replaced);
  pending.push_back(std::move(p));
  throttled();
  if (source_gone || batch->due()) {
    return flush_batch();
  }
  return true;
}

// A large file, through the pipeline: its `FileDone` waits until its read-backs matched and its
// copies were named, which may be after the next large file's copy. False when the loop ends here.
bool Run::take_streamed(size_t i, const std::vector<size_t>& live) {
  const uint64_t read_base = read_total;
  if (!streamed) streamed.emplace(dests, extra.hooks);
  std::vector<std::pair<size_t, PlannedCopy>> copies;
  for (size_t d : live) copies.emplace_back(d, handed(d, i));
  auto started =
      streamed->copy(copies, plan.profile, options.verification, hashing, [&](uint64_t read) {
        read_total = read_base + read;
        throttled();
      });
  read_total = read_base + plan.primary[i].file->size;
  Pending p;
  p.index = i;
  p.live = live;
  if (started) {
    p.streamed = true;
  } else {
    p.done.results = std::unexpected(started.error());
    p.done.source_gone = source.gone();
  }
  pending.push_back(std::move(p));
  // This file's read-back stays in flight while the next file is copied.
  return flush_batch(started ? 1 : 0);
}

// A move: concluded at once. False when the loop ends here.
bool Run::take_move(size_t i, const std::vector<size_t>& live) {
  const uint64_t read_base = read_total;
  const std::vector<uint64_t> written_base = written;
  copy::ProgressFn progress = [&](uint64_t read, const std::vector<uint64_t>& w) {
    read_total = read_base + read;
    for (size_t k = 0; k < live.size() && k < w.size(); ++k) {
      written[live[k]] = written_base[live[k]] + w[k];
    }
    auto now = Clock::now();
    if (now - last_progress >= std::chrono::milliseconds(100)) {
      last_progress = now;
      progress_event();
    }
  };

  bool card_name_kept = false;
  const PlannedCopy copy = handed(live[0], i);
  copy::CopyResult result = move_file(
      copy, hashing, progress, extra.hooks, [this] { return journal_move(); }, card_name_kept);
  if (card_name_kept) {
    linked.push_back({i, copy.file->path, copy.target});
  } else if (result && !result->results.empty() && result->results[0]) {
    ++renamed;
  }
  read_total = read_base + plan.primary[i].file->size;
  Finished done;
  if (!result) {
    done.results = std::unexpected(result.error());
    done.source_gone = source.gone();
  } else {
    done = finished(std::move(*result));
  }
  return conclude(i, live, std::move(done));
}

// A move's file that the plan found already on the Primary: when the Primary's name is the very
// same file as the card's (the same device and inode: an earlier move linked it and never removed
// the card's name), the card's name goes as a linked file's does once the paper trail records it;
// another file there (a copy) leaves the card's file where it is.
void Run::already_there_in_move(size_t i) {
  const PlannedCopy& copy = plan.copy(0, i);
  struct stat card {};
  struct stat there {};
  if (::stat(copy.file->path.c_str(), &card) != 0) return;  // not on the card any more
  if (::stat(copy.target.c_str(), &there) == 0 && card.st_dev == there.st_dev &&
      card.st_ino == there.st_ino) {
    linked.push_back({i, copy.file->path, copy.target, true});
  } else {
    held_apart.push_back(i);
  }
}

// Before the first rename of a move on a volume without links: the journal of every folder the
// move puts files into, flushed on the destination, so that the next ingest there lists them
// should this run's hash list or transfer log never be written. Without either there is no
// record to repair.
Result<void> Run::journal_move() {
  if (journaled || !options.log) return {};
  // Into the destination's own folder alone: a journal written where its path now leads would
  // name folders that are not there.
  if (!folders.empty() && folders[0].lost()) return std::unexpected(Error::from_errno(ENODEV));
  std::vector<fs::path> folders;
  for (size_t i = 0; i < plan.primary.size(); ++i) {
    const PlannedCopy& copy = plan.copy(0, i);
    if (!copy.already_there) folders.push_back(copy.target.parent_path());
  }
  if (auto r = move_journal::add(plan.roots[0], folders); !r) return r;
  journaled = true;
  return {};
}

// Metadata into the sidecars of the copies made.
void Run::write_metadata(const std::optional<settings::MetadataTemplate>& tpl,
                         SidecarWriter* metadata) {
  for (size_t d = 0; d < dests; ++d) {
    if (summary.dests[d].state == DestState::Disconnected) continue;  // nothing more goes there
    const auto& map = sidecars[d];
    bool waiting = false;
    for (const auto& [sidecar, date] : map) waiting = waiting || tpl || date;
    if (!waiting) continue;
    // Sidecars go into the destination's folder found at the start alone.
    if (auto loss = d < folders.size() ? folders[d].lost() : std::nullopt) {
      lose(d, *loss, " before its sidecars were written");
      continue;
    }
    if (!metadata) {
      // Without ExifTool nothing can be written; the user must learn it rather than find out
      // later that the template and shifted dates are missing.
      log_entry(Severity::Warning, Place::dest_at(static_cast<uint32_t>(d)), "", kNoExifTool);
      summary.dests[d].warnings.emplace_back(fs::path(), kNoExifTool);
      continue;
    }
    for (const auto& [sidecar, date] : map) {
      const std::string file_name = files::path_lossy(sidecar.filename());
      if (tpl) {
        if (auto err = metadata->apply_template(sidecar, *tpl)) {
          log_entry(Severity::Warning, Place::dest_at(static_cast<uint32_t>(d)), file_name,
                    fmt::format("Metadata template not written ({}).", *err));
          summary.dests[d].warnings.emplace_back(sidecar, *err);
        }
      }
      if (date) {
        if (auto err = metadata->set_capture_date(sidecar, *date)) {
          log_entry(Severity::Warning, Place::dest_at(static_cast<uint32_t>(d)), file_name,
                    fmt::format("Shifted capture date not written ({}).", *err));
          summary.dests[d].warnings.emplace_back(sidecar, *err);
        }
      }
    }
  }
}

// The records of every file on every destination, then the paper trail: each destination's hash
// list or log, then (a move) the card's names of the files it records, then the log on this
// computer with the results as they ended.
void Run::paper_trail() {
  for (size_t i = 0; i < plan.primary.size(); ++i) {
    const MediaKind kind = plan.primary[i].file->kind;
    const bool photo = kind == MediaKind::Raw || kind == MediaKind::Jpeg;
    for (size_t d = 0; d < dests; ++d) {
      summary.files.push_back(
          make_record(plan.copy(d, i), static_cast<uint32_t>(d), outcomes[i], bytes[i], moving));
      // Only a folder that received a copy (or a moved file) is one to open after the run.
      if (photo && outcomes[i] && d < outcomes[i]->size() &&
          (*outcomes[i])[d].kind == Outcome::Kind::Copied) {
        summary.dests[d].photo_folders.insert(plan.copy(d, i).target.parent_path());
      }
    }
  }
  // A linked file is still on the card until its card name goes: the destination's trail
  // records it as copied, and it reads moved once `remove_card_names` removed that name.
  for (const Linked& l : linked) {
    if (!l.already) summary.files.at(l.index * dests).result = {FileResult::Kind::Copied, {}};
  }
  // A destination whose folder is not the one found at the start any more gets no trail: its
  // path may lead to another disk now (a volume unmounted from under it).
  check_folders(" before its paper trail was written");
  if (extra.before_trail) extra.before_trail();
  const mhl::Now now = mhl::Now::current();
  std::vector<bool> recorded;
  std::set<fs::path> unlisted;
  std::vector<FileRecord> found_here;
  auto problems =
      trail::write_destinations(summary, plan.roots, options, now, &recorded, &found_here);
  // A destination whose trail failed because its folder went while it was written (moved away,
  // unplugged) is lost as one found gone mid-copy: one message says so, and it is named nowhere
  // as holding the files. Its trail's own failures are that loss, not problems of their own.
  std::vector<bool> lost_now(dests, false);
  for (size_t d = 0; d < dests && d < folders.size() && d < recorded.size(); ++d) {
    if (recorded[d] || summary.dests[d].state == DestState::Disconnected) continue;
    if (auto loss = folders[d].lost()) {
      lost_now[d] = true;
      lose(d, *loss, " while its paper trail was written");
    }
  }
  for (auto& problem : problems) {
    if (problem.place.dest < dests && lost_now[problem.place.dest]) continue;
    if (problem.place.dest < summary.dests.size()) {
      summary.dests[problem.place.dest].warnings.emplace_back(problem.copy.value_or(fs::path()),
                                                              problem.text);
    }
    if (problem.copy) unlisted.insert(*problem.copy);
    // A copy of this run that the list leaves out is an error there, not a remark: the result
    // names it, and the destination does not read as done.
    if (problem.unlisted_copy && problem.place.dest < summary.dests.size())
      ++summary.dests[problem.place.dest].unlisted_names;
    log_entry(problem.unlisted_copy ? Severity::Error : Severity::Warning, problem.place, "",
              std::move(problem.text));
  }
  // Copies whose list or log could not be written are named as an error of the run, not only in
  // the Log (a move says so of its own files below).
  for (size_t d = 0; d < dests && !moving && options.log; ++d) {
    const uint64_t n = summary.dests[d].copied;
    if (d >= recorded.size() || recorded[d] || n == 0 ||
        summary.dests[d].state == DestState::Disconnected) {
      continue;
    }
    const bool csv = options.log == settings::LogFormat::Csv;
    std::string why;
    for (const auto& w : summary.dests[d].warnings) {
      if (w.first.empty() && w.second.find("not written") != std::string::npos) {
        why = w.second;
        break;
      }
    }
    summary.dests[d].unlisted = n;
    const std::string text = fmt::format(
        "{} {} on {} {} in no {}: {}", display_text::thousands(n),
        read_back(options) ? (n == 1 ? "verified copy" : "verified copies")
                           : (n == 1 ? "copy" : "copies"),
        dest_name(options, d), n == 1 ? "is" : "are", csv ? "transfer log" : "hash list",
        why.empty() ? std::string("see the Log.") : why);
    log_entry(Severity::Error, Place::dest_at(static_cast<uint32_t>(d)), "", text);
    summary.dests[d].warnings.emplace_back(fs::path(), text);
  }
  if (moving) remove_card_names(!recorded.empty() && recorded[0], unlisted, now);
  trail::write_local(summary, plan.roots, options, now, found_here);
}

IngestSummary Run::finish() {
  summary.moved = moving;
  summary.verification = options.verification;
  sink(event::Done{summary});
  return summary;
}

}  // namespace

Anchor Anchor::of(const fs::path& p) {
  fs::path cur = p;
  struct stat st {};
  while (::stat(cur.c_str(), &st) != 0) {
    fs::path parent = cur.parent_path();
    if (parent.empty() || parent == cur) break;
    cur = parent;
  }
  Anchor a{cur, std::nullopt};
  if (::stat(cur.c_str(), &st) == 0) a.device = static_cast<uint64_t>(st.st_dev);
  return a;
}

bool Anchor::gone() const {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;
  return device && static_cast<uint64_t>(st.st_dev) != *device;
}

IngestSummary run(const Plan& plan, const RunOptions& options,
                  const std::optional<settings::MetadataTemplate>& tpl, SidecarWriter* metadata,
                  const std::atomic<bool>& cancel, const Sink& sink, const Options& extra) {
  // The order a cut must respect: nothing leaves the card before the paper trail records it.
  Run r(plan, options, sink, extra);
  r.begin(tpl.has_value());
  r.copy_loop(cancel);
  r.write_metadata(tpl, metadata);
  r.paper_trail();
  return r.finish();
}

}  // namespace korvel::ingest::run
