#include "engine/ingest/run.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <map>

#include <fmt/format.h>

#include "engine/ingest/batch.hpp"
#include "engine/ingest/copy_steps.hpp"
#include "engine/ingest/jpeg_profile.hpp"
#include "engine/ingest/trail.hpp"
#include "engine/util/display_text.hpp"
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

// The working state of one run, on the run thread only.
struct Run {
  const Plan& plan;
  const RunOptions& options;
  const Sink& sink;
  IngestSummary summary;
  size_t dests = 1;
  std::vector<std::optional<std::vector<Outcome>>> outcomes;
  std::vector<CopiedBytes> bytes;
  uint64_t read_total = 0;
  std::vector<uint64_t> written;
  Clock::time_point last_progress = Clock::now();
  std::vector<std::map<fs::path, std::optional<LocalDateTime>>> sidecars;

  Run(const Plan& p, const RunOptions& o, const Sink& s) : plan(p), options(o), sink(s) {
    dests = plan.dest_count();
    summary.dests.resize(dests);
    outcomes.resize(plan.primary.size());
    bytes.resize(plan.primary.size());
    written.assign(dests, 0);
    sidecars.resize(dests);
  }

  void log_entry(Severity sev, Place place, std::string path, std::string message) {
    LogEntry e{wall_clock(), sev, place, std::move(path), std::move(message)};
    log::get("korvel::ingest::run")
        ->warn("ingest {} {} {}: {}", severity_text(sev), place.text(), e.path, e.message);
    summary.log.push_back(e);
    sink(event::Log{std::move(e)});
  }

  bool live(size_t d) const { return summary.dests[d].state == DestState::Live; }

  Outcome waiting_outcome(size_t d, size_t i) const {
    return plan.copy(d, i).already_there ? Outcome::already_there() : Outcome::not_copied();
  }

  // Counts files `from`.. that the loop never reached.
  void count_rest(size_t from) {
    for (size_t i = from; i < plan.primary.size(); ++i) {
      for (size_t d = 0; d < dests; ++d) {
        if (plan.copy(d, i).already_there) {
          ++summary.dests[d].already_there;
        } else {
          ++summary.dests[d].not_copied;
        }
      }
    }
  }

  void progress_event() { sink(event::Progress{written, read_total}); }
};

// Moves the source to the one destination's target by a rename on the same volume. The move is
// done only once it is durable: the target's folder is flushed (its new entry), then the source's
// (the entry gone), so a power cut can leave the file under both names but never under neither,
// and a file reported moved is under its new name alone. When a flush fails the file is renamed
// back to its source name (the live state of a failed move) and the error says so, or where the
// file is when even that fails.
copy::CopyResult move_file(const PlannedCopy& copy, bool hashing, const copy::ProgressFn& progress,
                           const copy::Hooks& hooks) {
  copy::Copied out;
  auto fail_with = [&](Error e) {
    out.results.push_back(std::unexpected(std::move(e)));
    return out;
  };
  if (auto r = files::create_dirs_durable(copy.target.parent_path()); !r)
    return fail_with(r.error());
  struct stat st {};
  if (::lstat(copy.target.c_str(), &st) == 0) {
    return fail_with(Error("a file with this name is already there", EEXIST));
  }
  if (hooks.before_rename) hooks.before_rename(copy.target);
  // rename_noreplace: a file that appears between the check and the move is never replaced.
  if (auto r = files::rename_noreplace(copy.file.path, copy.target); !r) {
    if (r.error().code == EEXIST)
      return fail_with(Error("a file with this name is already there", EEXIST));
    return fail_with(r.error());
  }
  std::vector<fs::path> folders{copy.target.parent_path()};
  if (copy.file.path.parent_path() != folders[0]) folders.push_back(copy.file.path.parent_path());
  for (const fs::path& dir : folders) {
    auto flushed = files::fsync_dir(dir);
    if (flushed) continue;
    const Error& e = flushed.error();
    const std::string folder = files::path_lossy(dir);
    if (files::rename_noreplace(copy.target, copy.file.path)) {
      return fail_with(Error(
          fmt::format("{} could not be flushed ({}); the file was moved back", folder, e.text()),
          e.code));
    }
    return fail_with(Error(fmt::format("{} could not be flushed ({}); the file is now {}", folder,
                                       e.text(), files::path_lossy(copy.target)),
                           e.code));
  }
  out.results.push_back({});
  progress(copy.file.size, {copy.file.size});
  if (hashing) {
    std::atomic<uint64_t> ignored{0};
    if (auto h = copy::hash_uncached(copy.target, ignored)) out.xxh64 = *h;
  }
  return out;
}

bool read_back(const RunOptions& options) {
  return options.verification == settings::Verification::SourceAndDestination;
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
                                                 std::string bytes) {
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
    if (auto again = copy::read_source_again(file.path, *source_hash); !again) {
      return std::unexpected(copy::ReadError{std::nullopt, again.error()});
    }
  }
  return out;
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
  Run r(plan, options, sink);
  const size_t n = plan.primary.size();

  uint64_t count = 0, total = 0;
  for (size_t i = 0; i < n; ++i) {
    if (plan.copied_anywhere(i)) {
      ++count;
      total += plan.primary[i].file.size;
    }
  }
  sink(event::Started{count, total});

  const Anchor source = Anchor::of(options.source);
  std::vector<Anchor> roots;
  for (const auto& root : plan.roots) roots.push_back(Anchor::of(root));
  const bool hashing = options.checksums ||
                       options.verification != settings::Verification::Transfer ||
                       options.log == settings::LogFormat::AscMhl;
  // A move leaves one copy only: it is done only when there is exactly one destination.
  const bool moving = options.move_files && r.dests == 1;

  // Small files go through one batch, started at the first of them; `pending` holds, in plan
  // order, the files handed to it and the files decided while it was open, whose `FileDone` must
  // wait for the batch's commit so that events stay in file order and follow the renames.
  // Large files go through the pipeline, whose read-backs overlap the next file's copy.
  std::optional<copy::Batch> batch;
  std::optional<copy::Pipeline> streamed;
  std::vector<uint64_t> batch_seen(r.dests, 0), streamed_seen(r.dests, 0);
  std::vector<Pending> pending;

  // Folds the batch's and the pipeline's written bytes into the run's totals.
  auto totals = [&] {
    for (size_t d = 0; d < r.dests; ++d) {
      for (auto [now, seen] : {std::pair{batch ? batch->written(d) : 0, &batch_seen[d]},
                               std::pair{streamed ? streamed->written(d) : 0, &streamed_seen[d]}}) {
        r.written[d] += now - *seen;
        *seen = now;
      }
    }
  };
  auto throttled = [&] {
    totals();
    auto now = Clock::now();
    if (now - r.last_progress >= std::chrono::milliseconds(100)) {
      r.last_progress = now;
      r.progress_event();
    }
  };
  // Whether an error means that destination left the transfer: full, or no longer mounted.
  auto lost_by = [&](size_t d, const Error& e) -> std::optional<DestState> {
    if (copy::is_no_space(e)) return DestState::Full;
    if (d < roots.size() && roots[d].gone()) return DestState::Disconnected;
    return std::nullopt;
  };

  // Steps 7 to 11 of one file: outcomes, log entries, counts, `FileDone`. False when the loop
  // ends here (source lost, no destination left); the later files are then counted.
  auto conclude = [&](size_t i, const std::vector<size_t>& live, Finished done) -> bool {
    const camera::SourceFile& file = plan.primary[i].file;
    const std::string name = display_name(file);
    std::vector<Outcome> list;
    for (size_t d = 0; d < r.dests; ++d) list.push_back(r.waiting_outcome(d, i));

    if (!done.results) {
      const copy::ReadError& err = done.results.error();
      if (done.source_gone) {
        for (size_t d : live) {
          list[d] = Outcome::failed("source disconnected");
          r.summary.dests[d].failed.emplace_back(file.path, "source disconnected");
        }
        r.log_entry(
            Severity::Fatal, Place::source(), name,
            fmt::format("{} disconnected while reading. Transfer stopped. The unfinished "
                        ".part file was removed from {}.",
                        options.source_name,
                        r.dests > 1 ? std::string("both destinations") : dest_name(options, 0)));
        for (size_t d = 0; d < r.dests; ++d) {
          if (list[d].kind == Outcome::Kind::AlreadyThere) ++r.summary.dests[d].already_there;
        }
        r.outcomes[i] = list;
        sink(event::FileDone{list, i});
        r.summary.source_lost = true;
        r.count_rest(i + 1);
        return false;
      }
      std::string at =
          err.offset ? fmt::format(" at {}", display_text::human_bytes(*err.offset)) : "";
      r.log_entry(Severity::Error, Place::source(), name,
                  fmt::format("Unreadable{} ({}). {} No partial file was left behind.", at,
                              err.error.text(),
                              r.dests > 1 ? "Skipped on every destination." : "Not copied."));
      r.summary.unreadable.emplace_back(file.path, err.error.text());
      for (size_t d : live) list[d] = Outcome::failed("unreadable: " + err.error.text());
    } else {
      r.bytes[i] = {done.xxh64, done.written_size};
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
          auto [pos, inserted] = r.sidecars[d].emplace(plan.copy(d, i).sidecar, shifted);
          if (!inserted && !pos->second) pos->second = shifted;
          continue;
        }
        if (!r.live(d)) {
          list[d] = Outcome::not_copied();  // it left the transfer at an earlier file
          continue;
        }
        const Error& e = res.error();
        const std::optional<DestState> lost = lost_by(d, e);
        const std::string dname = dest_name(options, d);
        std::string message;
        if (lost == DestState::Full) {
          message = fmt::format("{} is full. {} stopped.", dname, role_word(d));
        } else if (lost == DestState::Disconnected) {
          std::vector<std::string> others;
          for (size_t o = 0; o < r.dests; ++o) {
            if (o != d && r.live(o)) others.push_back(dest_name(options, o));
          }
          message = others.empty()
                        ? fmt::format("{} disconnected during the write ({}).", dname, e.text())
                        : fmt::format(
                              "{} disconnected during the write ({}). {} stopped. {} "
                              "continues; re-run the ingest later to complete it.",
                              dname, e.text(), role_word(d), fmt::join(others, ", "));
        } else if (copy::is_invalid_data(e)) {
          message = fmt::format("{}. The copy was removed.", e.text());
        } else {
          message = fmt::format("Not copied ({}). No partial file was left behind.", e.text());
        }
        r.log_entry(Severity::Error, Place::dest_at(static_cast<uint32_t>(d)), name, message);
        r.summary.dests[d].failed.emplace_back(file.path, e.text());
        if (lost) {
          r.summary.dests[d].state = *lost;
          sink(event::DestLost{d, *lost});
        }
        list[d] = Outcome::failed(e.text());
      }
    }
    for (size_t d = 0; d < r.dests; ++d) {
      switch (list[d].kind) {
        case Outcome::Kind::Copied:
          ++r.summary.dests[d].copied;
          break;
        case Outcome::Kind::AlreadyThere:
          ++r.summary.dests[d].already_there;
          break;
        case Outcome::Kind::NotCopied:
          ++r.summary.dests[d].not_copied;
          break;
        case Outcome::Kind::Failed:
          break;
      }
    }
    r.outcomes[i] = list;
    sink(event::FileDone{list, i});
    totals();
    r.progress_event();

    bool any_live = false;
    for (size_t d = 0; d < r.dests; ++d) any_live = any_live || r.live(d);
    if (!any_live) {
      r.log_entry(Severity::Fatal, Place::dest_at(0), "", "No destination left. Transfer stopped.");
      r.summary.stopped = true;
      r.count_rest(i + 1);
      return false;
    }
    return true;
  };

  // An empty live list (step 3): outcomes, counts, `FileDone`.
  auto conclude_untouched = [&](size_t i, std::vector<Outcome> list) {
    for (size_t d = 0; d < r.dests; ++d) {
      if (list[d].kind == Outcome::Kind::AlreadyThere) {
        ++r.summary.dests[d].already_there;
      } else {
        ++r.summary.dests[d].not_copied;
      }
    }
    r.outcomes[i] = list;
    sink(event::FileDone{std::move(list), i});
  };

  // Commits the batch, collects the pipeline's files but the `keep` newest (left reading back) and
  // concludes the pending files in order up to the first one left. False when the loop ends.
  auto flush_batch = [&](size_t keep = 0) -> bool {
    if (pending.empty()) return true;
    std::vector<copy::Committed> committed;
    if (batch && !batch->empty()) {
      committed = batch->commit([&](size_t d) { return d < roots.size() && roots[d].gone(); },
                                [&](size_t d, const Error& e) { return lost_by(d, e).has_value(); },
                                throttled);
    }
    std::vector<copy::Copied> copied;
    if (streamed) copied = streamed->collect(keep, throttled);
    size_t next = 0, next_copied = 0, k = 0;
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
      if (!conclude(p.index, p.live, std::move(p.done))) {
        pending.clear();
        return false;
      }
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(k));
    return true;
  };

  for (size_t i = 0; i < n; ++i) {
    const camera::SourceFile& file = plan.primary[i].file;
    if (r.live(0) && (file.kind == MediaKind::Raw || file.kind == MediaKind::Jpeg)) {
      r.summary.photo_folders.insert(plan.primary[i].target.parent_path());
    }
    std::vector<size_t> live;
    for (size_t d = 0; d < r.dests; ++d) {
      if (!plan.copy(d, i).already_there && r.live(d)) live.push_back(d);
    }

    if (live.empty()) {
      std::vector<Outcome> list;
      for (size_t d = 0; d < r.dests; ++d) list.push_back(r.waiting_outcome(d, i));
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
      r.summary.cancelled = true;
      r.count_rest(i);
      break;
    }
    const bool small = !moving && file.size <= copy::batch_file_max;
    // Before a large file the batch is committed; the file before it may go on reading back,
    // unless small files came after it (its results are due before theirs).
    const bool batched = std::ranges::any_of(pending, &Pending::batched);
    if (!small && !flush_batch(batched ? 0 : 1)) break;

    const std::string name = display_name(file);
    sink(event::FileStarted{name, i});

    if (small) {
      if (!batch) batch.emplace(r.dests, read_back(options), extra.hooks, extra.batch);
      Pending p;
      p.index = i;
      p.live = live;
      auto read = copy::read_whole(file.path, file.size);
      r.read_total += file.size;
      if (!read) {
        p.done.results = std::unexpected(read.error());
        p.done.source_gone = source.gone();
      } else if (read->length != file.size) {
        std::vector<std::optional<Result<void>>> results(
            live.size(),
            fail("size mismatch: expected {} bytes, got {} bytes", file.size, read->length));
        p.done.results = std::move(results);
      } else {
        auto prepared = prepare(plan, options, hashing, file, std::move(read->bytes));
        if (!prepared) {
          p.done.results = std::unexpected(prepared.error());
          p.done.source_gone = source.gone();
        } else {
          copy::BatchFile bf;
          for (size_t d : live) bf.copies.emplace_back(d, plan.copy(d, i));
          bf.bytes = prepared->bytes;
          bf.checksum = prepared->checksum;
          p.done.xxh64 = prepared->checksum;
          p.done.written_size = prepared->written_size;
          batch->add(std::move(bf));
          p.batched = true;
        }
      }
      const bool source_gone = p.done.source_gone;
      pending.push_back(std::move(p));
      throttled();
      if (source_gone || batch->due()) {
        if (!flush_batch()) break;
      }
      continue;
    }

    const uint64_t read_base = r.read_total;
    if (!moving) {
      if (!streamed) streamed.emplace(r.dests, extra.hooks);
      std::vector<std::pair<size_t, PlannedCopy>> copies;
      for (size_t d : live) copies.emplace_back(d, plan.copy(d, i));
      auto started =
          streamed->copy(copies, plan.profile, options.verification, hashing, [&](uint64_t read) {
            r.read_total = read_base + read;
            throttled();
          });
      r.read_total = read_base + file.size;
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
      if (!flush_batch(started ? 1 : 0)) break;
      continue;
    }
    const std::vector<uint64_t> written_base = r.written;
    copy::ProgressFn progress = [&](uint64_t read, const std::vector<uint64_t>& w) {
      r.read_total = read_base + read;
      for (size_t k = 0; k < live.size() && k < w.size(); ++k) {
        r.written[live[k]] = written_base[live[k]] + w[k];
      }
      auto now = Clock::now();
      if (now - r.last_progress >= std::chrono::milliseconds(100)) {
        r.last_progress = now;
        r.progress_event();
      }
    };

    copy::CopyResult result = move_file(plan.copy(live[0], i), hashing, progress, extra.hooks);
    r.read_total = read_base + file.size;
    Finished done;
    if (!result) {
      done.results = std::unexpected(result.error());
      done.source_gone = source.gone();
    } else {
      done = finished(std::move(*result));
    }
    if (!conclude(i, live, std::move(done))) break;
  }
  // The files still in the batch (the loop reached the end, or stopped after a commit).
  flush_batch();
  batch.reset();
  streamed.reset();

  // Metadata into the sidecars of the copies made.
  for (size_t d = 0; d < r.dests; ++d) {
    const auto& map = r.sidecars[d];
    bool pending = false;
    for (const auto& [sidecar, date] : map) pending = pending || tpl || date;
    if (!pending) continue;
    if (!metadata) {
      // Without ExifTool nothing can be written; the user must learn it rather than find out
      // later that the template and shifted dates are missing.
      r.log_entry(Severity::Warning, Place::dest_at(static_cast<uint32_t>(d)), "", kNoExifTool);
      r.summary.dests[d].warnings.emplace_back(fs::path(), kNoExifTool);
      continue;
    }
    for (const auto& [sidecar, date] : map) {
      const std::string file_name = files::path_lossy(sidecar.filename());
      if (tpl) {
        if (auto err = metadata->apply_template(sidecar, *tpl)) {
          r.log_entry(Severity::Warning, Place::dest_at(static_cast<uint32_t>(d)), file_name,
                      fmt::format("Metadata template not written ({}).", *err));
          r.summary.dests[d].warnings.emplace_back(sidecar, *err);
        }
      }
      if (date) {
        if (auto err = metadata->set_capture_date(sidecar, *date)) {
          r.log_entry(Severity::Warning, Place::dest_at(static_cast<uint32_t>(d)), file_name,
                      fmt::format("Shifted capture date not written ({}).", *err));
          r.summary.dests[d].warnings.emplace_back(sidecar, *err);
        }
      }
    }
  }

  for (size_t i = 0; i < n; ++i) {
    for (size_t d = 0; d < r.dests; ++d) {
      r.summary.files.push_back(make_record(plan.copy(d, i), static_cast<uint32_t>(d),
                                            r.outcomes[i], r.bytes[i], moving));
    }
  }
  for (auto& problem : trail::write(r.summary, plan.roots, options)) {
    if (problem.copy && problem.place.dest < r.summary.dests.size()) {
      r.summary.dests[problem.place.dest].warnings.emplace_back(*problem.copy, problem.text);
    }
    r.log_entry(Severity::Warning, problem.place, "", std::move(problem.text));
  }
  r.summary.moved = moving;
  r.summary.verification = options.verification;
  sink(event::Done{r.summary});
  return r.summary;
}

}  // namespace korvel::ingest::run
