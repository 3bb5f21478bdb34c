#include "engine/ingest/outcome.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "engine/ingest/progress_text.hpp"
#include "engine/util/display_text.hpp"

namespace korvel::ingest::outcome {

namespace {

// The names of the files that exist only on the card after the run: the unreadable ones (a file
// that read short or grew while read among them), then those that failed on every destination,
// each once, in that order.
std::vector<std::string> only_on_card(const IngestSummary& s) {
  std::vector<std::string> out;
  std::set<fs::path> seen;
  for (const auto& [path, why] : s.unreadable) {
    if (seen.insert(path).second) out.push_back(display_text::display_name(path));
  }
  // Those that changed on the card while they were copied: no copy of them was kept.
  for (const fs::path& path : s.changed) {
    if (seen.insert(path).second) out.push_back(display_text::display_name(path));
  }
  if (s.dests.empty()) return out;
  std::vector<std::set<fs::path>> failed;
  for (const DestSummary& d : s.dests) {
    auto& set = failed.emplace_back();
    for (const auto& [path, why] : d.failed) set.insert(path);
  }
  for (const auto& [path, why] : s.dests.front().failed) {
    const bool everywhere =
        std::ranges::all_of(failed, [&](const auto& set) { return set.contains(path); });
    if (everywhere && seen.insert(path).second) out.push_back(display_text::display_name(path));
  }
  return out;
}

// A run stopped because another card took the source's place: the run's own sentence (its fatal
// log entry names the files not copied) instead of a disconnection's.
void replaced_card(Result& r, const Facts& f, const IngestSummary& s) {
  r.source_state = "Replaced";
  r.source_detail = "Another card is in its place. Put the first card back.";
  r.ingest_subtitle = "Stopped: another card is in the source's place";
  for (const LogEntry& e : s.log) {
    if (e.severity != Severity::Fatal) continue;
    if (r.lines.empty()) {
      r.lines.push_back(e.message);
    } else {
      r.lines.front() = e.message;
    }
    break;
  }
  r.notice_title = fmt::format("{} was replaced by another card.", f.source_name);
  r.notice_body =
      "Nothing of the other card was copied. Files already copied are complete; put the first "
      "card back and run the ingest again.";
  r.overall_hint =
      "Put the first card back and press Try again; files already on a destination will be "
      "skipped.";
}

// The files that changed on the card, each said as it changed (three named, as the Log names them
// all): while it was copied, or since the scan (refused at its open). None of them was kept.
void changed_files(Result& r, const IngestSummary& s) {
  const std::set<fs::path> stale(s.stale.begin(), s.stale.end());
  const size_t since_scan = stale.size();
  r.source_tone = Tone::Warning;
  r.source_state = s.changed.size() == 1 ? std::string("Read, 1 file changed")
                                         : fmt::format("Read, {} files changed", s.changed.size());
  const bool only_these =
      !s.cancelled && s.unreadable.empty() && s.unreadable_folders.empty() &&
      std::ranges::all_of(s.dests, [&s](const DestSummary& d) {
        // The changed files are counted not copied there, and only they.
        return d.failed.empty() && d.not_copied <= s.changed.size() && d.state == DestState::Live;
      });
  if (only_these) {
    const bool one = s.changed.size() == 1;
    // When they changed: while they were read, before (refused at their open), or some of each.
    const char* they = one ? "it was" : "they were";
    const std::string when = since_scan == 0 ? fmt::format(" while {} copied", they)
                             : since_scan == s.changed.size()
                                 ? fmt::format(" since {} scanned", they)
                                 : std::string();
    r.notice_body =
        fmt::format("{} changed on the card{} and {} not copied. Everything else was copied.",
                    progress::plural(s.changed.size(), "file"), when, one ? "was" : "were");
  }
  for (size_t i = 0; i < s.changed.size() && i < 3; ++i) {
    r.lines.push_back(fmt::format(
        "{} changed on the card {}: copy it again.", display_text::display_name(s.changed[i]),
        stale.contains(s.changed[i]) ? "since it was scanned" : "while it was copied"));
  }
  if (s.changed.size() > 3) {
    r.lines.push_back(fmt::format("{} more changed on the card (see Log).",
                                  progress::plural(s.changed.size() - 3, "file")));
  }
}

// The sentence on the files found already there, or empty when there were none: how many on
// which destination, the ground the plan took them on (a hash list's record of their checksums,
// or their copies hashed while planning: never read back by this run), and whether this run
// copied anything at all.
std::string already_there_line(const Facts& f, const IngestSummary& s) {
  std::vector<std::pair<uint64_t, std::vector<std::string>>> groups;  // count, destinations
  uint64_t found = 0, listed = 0, copied = 0;
  for (size_t i = 0; i < f.dests.size() && i < s.dests.size(); ++i) {
    copied += s.dests[i].copied;
    const uint64_t n = s.dests[i].already_there;
    if (n == 0) continue;
    found += n;
    listed += std::min(n, f.dests[i].found_listed);
    auto g = std::ranges::find(groups, n, &std::pair<uint64_t, std::vector<std::string>>::first);
    if (g == groups.end()) {
      groups.push_back({n, {f.dests[i].name}});
    } else {
      g->second.push_back(f.dests[i].name);
    }
  }
  if (groups.empty()) return {};
  std::vector<std::string> parts;
  for (const auto& [n, names] : groups) {
    parts.push_back(parts.empty() ? fmt::format("{} {} already on {}", progress::plural(n, "file"),
                                                n == 1 ? "was" : "were", progress::and_list(names))
                                  : fmt::format("{} on {}", display_text::thousands(n),
                                                progress::and_list(names)));
  }
  const char* ground =
      listed == found ? "their hash lists record the same checksums"
      : listed == 0   ? "their copies, read when the ingest was planned, have the same checksums"
                      : "their hash lists or their copies, read when the ingest was planned, "
                        "have the same checksums";
  return fmt::format("{} ({}){}", progress::and_list(parts), ground,
                     copied == 0 && !s.moved ? "; nothing was copied." : ".");
}

// Of a move, the files that left the card (recorded moved on the Primary) and those still on it
// (copied or already there, kept on the card), the copied ones among them apart.
struct MoveCounts {
  uint64_t moved = 0, kept = 0, copied = 0;
};
MoveCounts move_counts(const IngestSummary& s) {
  MoveCounts n;
  if (!s.moved) return n;
  for (const FileRecord& r : s.files) {
    if (r.dest != 0) continue;
    if (r.result.kind == FileResult::Kind::Moved) ++n.moved;
    if (r.result.kind == FileResult::Kind::Copied) ++n.copied;
    if (r.result.kind == FileResult::Kind::Copied ||
        r.result.kind == FileResult::Kind::AlreadyThere)
      ++n.kept;
  }
  return n;
}

// Whether the run logged an error of destination `d` itself (not a warning).
bool has_error_at(const IngestSummary& s, uint32_t d) {
  return std::ranges::any_of(s.log, [d](const LogEntry& e) {
    return e.severity != Severity::Warning && e.place == Place::dest_at(d);
  });
}

// Of a transfer that stopped before its end (its source lost, or its run thread dead): how far
// it came, in files done of the planned ones and bytes read of those to copy, neither counting
// the files the card gave no usable copy of (`s`, when the run left a summary).
std::string stopped_at(const Facts& f, const IngestSummary* s = nullptr) {
  const uint64_t refused = s ? s->refused_files : 0;
  const uint64_t refused_bytes = s ? s->refused_bytes : 0;
  const uint64_t done = f.done_files > refused ? f.done_files - refused : 0;
  const uint64_t read = f.bytes_read > refused_bytes ? f.bytes_read - refused_bytes : 0;
  return fmt::format("Stopped at {} of {} \u00b7 {} of {}", display_text::thousands(done),
                     progress::plural(f.to_copy.size(), "file"), display_text::human_bytes(read),
                     display_text::human_bytes(f.total_bytes));
}

// Every cell still waiting or copying did not get its copy.
void settle_cells(const Facts& f, Result& r) {
  for (size_t row = 0; row < f.cells.size(); ++row) {
    for (size_t d = 0; d < f.cells[row].size() && d < f.dests.size(); ++d) {
      if (f.cells[row][d] <= CellState::Working) {
        r.cells.push_back({row, d, "Not copied", CellState::NotCopied, 0});
      }
    }
  }
}

// The run thread died: nothing may read as copied, and nothing goes to the cloud. Without a
// summary the Files table is the record of the run: a copy whose FileDone arrived was made and
// checked, a file the plan found there is there, every other cell now reads "Not copied"; the
// cards count those cells. No stage reads as still reading or writing.
Result died(const Facts& f) {
  Result r;
  settle_cells(f, r);
  std::vector<DestFacts> dests = f.dests;
  for (DestFacts& d : dests) d.copied = d.skipped = d.failed = 0;
  uint64_t read = 0;  // files to copy that reached a destination: their source was read
  for (size_t row = 0; row < f.cells.size(); ++row) {
    bool reached = false;
    for (size_t d = 0; d < f.cells[row].size() && d < dests.size(); ++d) {
      const CellState state = f.cells[row][d];
      if (state == CellState::Done) ++dests[d].copied;
      if (state == CellState::Skipped) ++dests[d].skipped;
      if (state == CellState::Failed) ++dests[d].failed;
      reached = reached || state == CellState::Done;
    }
    if (reached && row < f.to_copy.size() && f.to_copy[row]) ++read;
  }
  r.source_tone = Tone::Warning;
  r.source_state = "Stopped";
  r.source_detail = fmt::format("{} of {} read", display_text::thousands(read),
                                progress::plural(f.total_files, "file"));
  r.ingest_title = "Transfer";
  r.ingest_subtitle = "Stopped: the transfer failed";
  r.overall_title = stopped_at(f);
  r.overall_hint = "Files already on a destination are skipped next time.";
  r.overall_detail = progress::duration(f.elapsed);
  r.result_title = "Transfer failed";
  r.result_tone = Tone::Danger;
  r.state_text = "Failed";
  r.state_tone = Tone::Danger;
  r.overall_tone = Tone::Danger;
  r.notice_tone = Tone::Danger;
  r.notice_title = "Transfer failed.";
  r.notice_body = fmt::format("Transfer failed: {}", f.error);
  for (size_t i = 0; i < dests.size(); ++i) {
    r.cards.push_back(card(dests[i], i, nullptr, f.to_copy.size(), f.csv_logs, true));
  }
  r.can_retry = true;
  r.notification = std::pair{r.result_title, r.notice_body};
  return r;
}

// What every ending reads from the run: the destinations as the summary left them, their names,
// what is on all of them, and what kept the run from being complete.
struct Ledger {
  const Facts& f;
  const IngestSummary& s;
  std::vector<DestFacts> ds{};
  size_t dests = 0;
  uint64_t planned = 0;
  MoveCounts move{};
  bool none_left = false;     // no destination was left
  bool dest_trouble = false;  // a destination failed a file, left one out or dropped out
  bool complete = false;      // every planned file is on every destination
  bool live_whole = false;    // every destination still there holds every planned file
  std::vector<std::string> names{}, live_names{};
  std::string dest_list{};
  uint64_t on_all = 0;  // files copied or already there on every destination
  std::vector<std::string> unread_folders{};
  std::string folders_named{};
  // The destinations whose folder was moved away or replaced (what this run copied there is not
  // there any more, and the result never counts it as there), and those lost with their copies
  // still on them.
  std::vector<std::string> gone_names{}, kept_names{};
  uint64_t copied_to_gone = 0;
  std::string gone_said{};
  uint64_t unlisted_names = 0;  // the most copies of one destination its hash list leaves out
};

Ledger ledger_of(const Facts& f) {
  const IngestSummary& s = *f.summary;
  Ledger l{.f = f, .s = s, .ds = f.dests};
  l.dests = f.dests.size();
  l.planned = f.to_copy.size();
  l.move = move_counts(s);
  for (size_t i = 0; i < l.dests && i < s.dests.size(); ++i) {
    l.ds[i].copied = s.dests[i].copied;
    l.ds[i].skipped = s.dests[i].already_there;
    l.ds[i].failed = s.dests[i].failed.size();
    l.ds[i].state = s.dests[i].state;
  }
  l.none_left = l.dests > 0;
  for (const DestFacts& d : l.ds) l.none_left = l.none_left && d.state != DestState::Live;
  for (const DestFacts& d : l.ds) {
    l.names.push_back(d.name);
    if (d.state == DestState::Live) l.live_names.push_back(d.name);
  }
  l.dest_list = progress::and_list(l.names);
  l.on_all = l.dests ? UINT64_MAX : 0;
  for (const DestFacts& d : l.ds) l.on_all = std::min(l.on_all, d.copied + d.skipped);
  for (size_t i = 0; i < l.dests && i < s.dests.size(); ++i) {
    l.dest_trouble = l.dest_trouble || !s.dests[i].failed.empty() || s.dests[i].not_copied > 0 ||
                     s.dests[i].state != DestState::Live;
  }
  // A folder of the source that could not be listed leaves files uncopied that no plan holds.
  l.complete = !s.cancelled && !s.source_lost && !l.none_left && s.unreadable.empty() &&
               s.unreadable_folders.empty() && !l.dest_trouble && s.changed.empty();
  for (const auto& uf : s.unreadable_folders) l.unread_folders.push_back(uf.shown);
  l.folders_named = progress::three_named(l.unread_folders);
  for (size_t i = 0; i < l.dests && i < s.dests.size(); ++i) {
    const DestSummary& d = s.dests[i];
    if (d.state == DestState::Live) continue;
    if (d.state == DestState::Disconnected &&
        (d.loss == DestLoss::Removed || d.loss == DestLoss::Replaced)) {
      l.gone_names.push_back(l.ds[i].name);
      l.copied_to_gone = std::max(l.copied_to_gone, d.copied + d.already_there);
    } else if (d.copied > 0) {
      l.kept_names.push_back(l.ds[i].name);
    }
  }
  if (!l.gone_names.empty()) {
    l.gone_said =
        fmt::format("{} {} not there any more: {} folder was moved or removed.",
                    progress::and_list(l.gone_names), l.gone_names.size() == 1 ? "is" : "are",
                    l.gone_names.size() == 1 ? "its" : "their");
  }
  for (const DestSummary& d : s.dests)
    l.unlisted_names = std::max(l.unlisted_names, d.unlisted_names);
  l.live_whole = s.unreadable.empty() && s.unreadable_folders.empty();
  for (size_t i = 0; i < l.dests && i < s.dests.size(); ++i) {
    const DestSummary& d = s.dests[i];
    if (d.state != DestState::Live) continue;
    l.live_whole = l.live_whole && d.failed.empty() && d.not_copied == 0 && d.unlisted == 0;
  }
  return l;
}

// How a run with a summary ended, the first that holds: its source lost, cancelled, stopped with
// no destination left, finished with problems (a logged error or a copy missing), or complete.
enum class Ending : uint8_t { Lost, Cancelled, Stopped, Problems, Complete };

Ending ending_of(const Ledger& l) {
  if (l.s.source_lost) return Ending::Lost;
  if (l.s.cancelled) return Ending::Cancelled;
  if (l.none_left) return Ending::Stopped;
  if (l.f.problems > 0 || !l.complete) return Ending::Problems;
  return Ending::Complete;
}

// A move's rows say where each file ended: moved off the card, or copied and kept on it. One
// record per file and destination, in file order; a move has one destination.
void move_cells(Result& r, const Ledger& l) {
  const IngestSummary& s = l.s;
  for (size_t k = 0; s.moved && l.dests == 1 && k < s.files.size() && k < l.f.cells.size(); ++k) {
    if (l.f.cells[k].empty()) continue;
    const FileResult::Kind kind = s.files[k].result.kind;
    if (kind == FileResult::Kind::Moved) {
      r.cells.push_back({k, 0, "Moved", CellState::Done, 1});
    } else if (kind == FileResult::Kind::Copied) {
      r.cells.push_back({k, 0, "Copied \u00b7 kept on card", CellState::Done, 1});
    }
  }
}

// The source went away while it was read: where the complete copies are and where the
// unfinished one went, and a Try again once it is back.
void lost(Result& r, const Ledger& l) {
  const Facts& f = l.f;
  const IngestSummary& s = l.s;
  std::string fatal_path;
  for (const auto& e : s.log) {
    if (e.severity == Severity::Fatal) {
      fatal_path = e.path;
      break;
    }
  }
  // Only the destinations still live hold complete copies.
  const std::string where = l.live_names.empty() ? std::string("no destination")
                            : l.dests == 1       ? std::string("the destination")
                                                 : progress::and_list(l.live_names);
  r.state_tone = Tone::Danger;
  r.state_text = "Stopped";
  r.source_tone = Tone::Danger;
  r.source_state = "Disconnected";
  r.source_alert = true;
  r.source_detail = "Not reachable. Reconnect it and run the ingest again.";
  r.ingest_title = "Transfer";
  r.ingest_subtitle = "Stopped: the source is gone";
  r.result_tone = Tone::Danger;
  r.result_title = "Transfer stopped";
  r.lines = {fmt::format("{} was disconnected while reading {}.", f.source_name, fatal_path),
             fmt::format("Files already copied are complete on {}.", where)};
  // Where the unfinished copy went is what its removal did, as the run recorded it.
  const auto named = [&](const std::vector<uint32_t>& at) {
    std::vector<std::string> out;
    for (uint32_t d : at) {
      if (d < l.ds.size()) out.push_back(l.ds[d].name);
    }
    return l.dests == 1 && out.size() == 1 ? std::string("the destination")
                                           : progress::and_list(out);
  };
  if (!s.part_removed.empty()) {
    r.lines.push_back(
        fmt::format("The unfinished file was removed from {}.", named(s.part_removed)));
  }
  if (!s.part_left.empty()) {
    r.lines.push_back(fmt::format("The unfinished file may still be on {}.", named(s.part_left)));
  }
  r.notice_tone = Tone::Danger;
  r.notice_title = fmt::format("{} disconnected.", f.source_name);
  r.notice_body = "Without the source nothing more can be copied. Copied files are intact.";
  r.overall_title = stopped_at(f, &l.s);
  r.overall_tone = Tone::Danger;
  r.overall_hint = fmt::format(
      "Reconnect {} and press Try again; files already on a destination will be skipped.",
      f.source_name);
  r.can_retry = true;
  r.source_present = false;
  r.watch_source = true;
}

// The title, state and tone of an ending other than a lost source.
void headline(Result& r, Ending ending) {
  Tone tone = Tone::Success;
  std::string title = "Transfer complete", state = "Complete";
  switch (ending) {
    case Ending::Cancelled:
      title = "Transfer cancelled";
      state = "Cancelled";
      tone = Tone::Warning;
      break;
    case Ending::Stopped:
      title = "Transfer stopped";
      state = "Stopped";
      tone = Tone::Danger;
      break;
    case Ending::Lost:
    case Ending::Problems:
    case Ending::Complete:
      break;
  }
  r.result_title = title;
  r.result_tone = tone;
  r.state_text = state;
  r.state_tone = tone;
  r.notice_tone = tone;
}

// A run with missing copies never reads as complete, even without a logged error.
void with_problems(Result& r, const Ledger& l) {
  const std::string state = progress::plural(std::max<uint64_t>(l.f.problems, 1), "problem");
  r.state_text = state;
  r.result_title = fmt::format("Finished with {}", state);
  r.result_tone = r.state_tone = r.notice_tone = Tone::Warning;
}

// The files read: of those to copy, the ones whose reading began, less those the card gave no
// usable copy of (unreadable, changed, or refused as another card's: a complete run read them
// all; a cut one only those it started).
uint64_t files_read(const Ledger& l) {
  const uint64_t begun = std::min(l.f.started_files, l.f.total_files);
  const uint64_t refused = l.s.refused_files;
  return begun > refused ? begun - refused : 0;
}

// The source's line: the files read of those to copy, and what could not be read.
void source_read(Result& r, const Ledger& l) {
  const Facts& f = l.f;
  const IngestSummary& s = l.s;
  const uint64_t read = files_read(l);
  // With nothing to copy nothing was read: every file was already there.
  r.source_detail = f.total_files == 0 && l.planned > 0
                        ? std::string("Nothing to read: every file was already there")
                        : fmt::format("{} of {} read", display_text::thousands(read),
                                      progress::plural(f.total_files, "file"));
  r.source_tone =
      s.unreadable.empty() && s.unreadable_folders.empty() ? Tone::Success : Tone::Warning;
  r.source_state = !s.unreadable_folders.empty()
                       ? progress::plural(s.unreadable_folders.size(), "folder") + " not read"
                   : s.unreadable.empty() ? std::string("Read")
                   : s.unreadable.size() == 1
                       ? std::string("Read, 1 unreadable file")
                       : fmt::format("Read, {} unreadable files", s.unreadable.size());
}

// The result's subtitle and lines: how the copies were checked, and on which destinations
// every planned one was made; the failures, unreadable files and folders after.
void result_lines(Result& r, const Ledger& l) {
  const Facts& f = l.f;
  const IngestSummary& s = l.s;
  const MoveCounts& move = l.move;
  r.ingest_title = "Result";
  const settings::Verification mode = s.verification;
  const bool none_copied =
      std::ranges::all_of(s.dests, [](const DestSummary& d) { return d.copied == 0; });
  // A move that copied nothing (every file skipped or failed) does not read as copied.
  r.ingest_subtitle =
      s.moved && move.moved > 0                  ? "Moved on the same volume"
      : s.moved && move.copied > 0               ? "Copied on the same volume"
      : none_copied                              ? "Nothing was copied"
      : mode == settings::Verification::Transfer ? "Size-checked on every destination"
      : mode == settings::Verification::Source   ? "Source checksummed twice; copies size-checked"
                                                 : "Verified with checksums";
  // What was read: the plan's files, or of a read cut short (cancelled, stopped, files refused)
  // or of a plan with files already there only those read, and never the bytes of a file
  // refused: the files and the bytes count the same files.
  const bool cut = s.cancelled || l.none_left || s.refused_files > 0 || l.planned != f.total_files;
  const uint64_t bytes = f.bytes_read > s.refused_bytes ? f.bytes_read - s.refused_bytes : 0;
  r.lines.push_back(fmt::format("{} \u00b7 {} \u00b7 {}",
                                progress::plural(cut ? files_read(l) : l.planned, "file"),
                                display_text::human_bytes(bytes), progress::duration(f.elapsed)));
  if (!s.cancelled && !l.none_left) {
    // The sentence names only the destinations where this run made copies and every planned one
    // was made, checked and put in its hash list or log (of a move, the Primary: its sentence
    // says what left the card and what stayed); each other one is named with its failures, and
    // the files found already there with the ground they were found on.
    std::vector<std::string> whole, failed_lines;
    for (size_t i = 0; i < l.dests && i < s.dests.size(); ++i) {
      const DestSummary& d = s.dests[i];
      if (d.failed.empty() && d.not_copied == 0 && d.state == DestState::Live && d.unlisted == 0 &&
          d.unlisted_names == 0) {
        if (d.copied > 0 || (s.moved && i == 0)) whole.push_back(l.ds[i].name);
      } else if (!d.failed.empty()) {
        failed_lines.push_back(fmt::format(
            "{} failed on {} (see Log).", progress::plural(d.failed.size(), "file"), l.ds[i].name));
      }
    }
    const std::string verified = progress::and_list(whole);
    if (!whole.empty()) {
      const std::string stay =
          fmt::format("{} {} on {} as well", progress::plural(move.kept, "file"),
                      move.kept == 1 ? "stays" : "stay", f.source_name);
      r.lines.push_back(
          s.moved && move.kept == 0 ? fmt::format("Moved into place on {}.", verified)
          : s.moved && move.moved == 0
              ? fmt::format("{} {}; every file stays on {} as well.",
                            move.copied > 0 ? "Copied to" : "Already on", verified, f.source_name)
          : s.moved ? fmt::format("{} moved into place on {}; {}.",
                                  progress::plural(move.moved, "file"), verified, stay)
          : mode == settings::Verification::Source
              ? fmt::format("The source read the same twice; every copy matched its size on {}.",
                            verified)
          : mode == settings::Verification::SourceAndDestination
              ? fmt::format("Checksums matched on {}.", verified)
              : fmt::format("Every copy matched its source's size on {}.", verified));
    }
    if (std::string found = already_there_line(f, s); !found.empty()) {
      r.lines.push_back(std::move(found));
    }
    r.lines.insert(r.lines.end(), failed_lines.begin(), failed_lines.end());
  }
  // An error of the run itself rather than of one file (a move's hash list not written) is named
  // in the result as the log says it.
  for (const auto& e : s.log) {
    if (e.severity == Severity::Error && e.path.empty()) r.lines.push_back(e.message);
  }
  for (size_t i = 0; i < s.unreadable.size() && i < 3; ++i) {
    r.lines.push_back(fmt::format("{} could not be read (see Log).",
                                  display_text::display_name(s.unreadable[i].first)));
  }
  if (!s.copied_instead.empty()) r.lines.push_back(s.copied_instead + ".");
  for (size_t i = 0; i < s.unreadable_folders.size() && i < 3; ++i) {
    const auto& uf = s.unreadable_folders[i];
    r.lines.push_back(fmt::format("{} can't be read ({}): its files are not in this ingest.",
                                  uf.shown, uf.reason));
  }
  if (s.unreadable_folders.size() > 3) {
    r.lines.push_back(fmt::format("{} more can't be read (see Log).",
                                  progress::plural(s.unreadable_folders.size() - 3, "folder")));
  }
}

// The notice of a cancelled run.
std::string cancelled_notice() {
  return "What was copied stays; run the ingest again to copy the rest.";
}

// The notice of a run that stopped with no destination left: what became of the copies.
std::string stopped_notice(const Ledger& l) {
  if (l.gone_names.empty()) return "No destination was left to write to. Copied files are intact.";
  return l.kept_names.empty()
             ? fmt::format("{} The files are only on {}.", l.gone_said, l.f.source_name)
             : fmt::format("{} Copied files are intact on {}.", l.gone_said,
                           progress::and_list(l.kept_names));
}

// The notice of a run that put every file on every destination (a move's kept files named).
std::string complete_notice(const Ledger& l) {
  if (l.move.kept > 0) {
    return fmt::format("Every file is on {}; {} {} still on {}.", l.dest_list,
                       progress::plural(l.move.kept, "file"), l.move.kept == 1 ? "is" : "are",
                       l.f.source_name);
  }
  if (l.unlisted_names > 0) {
    return fmt::format("Every file is on {}; {} {} in no hash list (see the Log).", l.dest_list,
                       progress::plural(l.unlisted_names, "file"),
                       l.unlisted_names == 1 ? "is" : "are");
  }
  return fmt::format("Every file is on {}.", l.dest_list);
}

// The notice of a run with copies missing: what is missing, and where.
std::string missing_notice(const Ledger& l) {
  const IngestSummary& s = l.s;
  if (!l.unread_folders.empty() && s.unreadable.empty() && !l.dest_trouble) {
    return fmt::format("{} could not be read: {} not copied. Everything else was copied.",
                       l.folders_named,
                       l.unread_folders.size() == 1 ? "its files were" : "their files were");
  }
  if (!l.gone_names.empty()) {
    return l.live_whole ? fmt::format("{} The files are on {} and on {}.", l.gone_said,
                                      progress::and_list(l.live_names), l.f.source_name)
                        : fmt::format("{} Some files are missing from {} as well. See the Log.",
                                      l.gone_said, progress::and_list(l.live_names));
  }
  if (s.unreadable.empty() || l.dest_trouble) {
    return "Some files are missing from a destination. See the Log.";
  }
  return fmt::format("{} not be read and {} not copied. Everything else was copied.",
                     progress::files_could(s.unreadable.size()),
                     s.unreadable.size() == 1 ? "was" : "were");
}

// The overall line: the files on every destination (or on those still there, or on none that
// is), and what to keep the card for.
void overall(Result& r, const Ledger& l) {
  const Facts& f = l.f;
  const IngestSummary& s = l.s;
  r.overall_title =
      fmt::format("{} of {} copied or already there", display_text::thousands(l.on_all),
                  progress::plural(l.planned, "file"));
  if (l.none_left && !l.gone_names.empty() && l.kept_names.empty()) {
    // Nothing this run copied is on a destination that is still there.
    r.overall_title = fmt::format(
        "{} copied to {}, which {} not there any more", progress::plural(l.copied_to_gone, "file"),
        progress::and_list(l.gone_names), l.gone_names.size() == 1 ? "is" : "are");
  } else if (!l.none_left && l.live_names.size() < l.dests) {
    // A destination left the run: the files counted are those on a destination still there,
    // named, whatever the lost one holds.
    std::set<fs::path> on_live;
    for (const FileRecord& rec : s.files) {
      const bool there = rec.result.kind == FileResult::Kind::Copied ||
                         rec.result.kind == FileResult::Kind::Moved ||
                         rec.result.kind == FileResult::Kind::AlreadyThere;
      if (there && rec.dest < l.ds.size() && l.ds[rec.dest].state == DestState::Live) {
        on_live.insert(rec.source);
      }
    }
    r.overall_title = fmt::format(
        "{} of {} copied or already there on {}", display_text::thousands(on_live.size()),
        progress::plural(l.planned, "file"), progress::and_list(l.live_names));
  }
  r.overall_tone = r.result_tone == Tone::Success  ? Tone::Success
                   : r.result_tone == Tone::Danger ? Tone::Danger
                                                   : Tone::Warning;
  if (const std::vector<std::string> only = only_on_card(s); only.size() == 1) {
    r.overall_hint = fmt::format("{} exists only on {}. Keep the card until you have checked it.",
                                 only.front(), f.source_name);
  } else if (!only.empty()) {
    r.overall_hint = fmt::format("{} exist only on {}. Keep the card until you have checked them.",
                                 progress::three_named(only), f.source_name);
  } else if (l.none_left && !l.gone_names.empty()) {
    r.overall_hint = fmt::format("Keep {} until its files are copied again.", f.source_name);
  } else if (s.cancelled || l.none_left) {
    r.overall_hint = "Files already on a destination are skipped next time.";
  }
  if (!l.unread_folders.empty()) {
    // The folders first: what is in them is not even in the counts above.
    r.overall_hint = fmt::format("{} could not be read: keep the card until you have checked {}.{}",
                                 l.folders_named, l.unread_folders.size() == 1 ? "it" : "them",
                                 r.overall_hint.empty() ? "" : " " + r.overall_hint);
  }
}

// Every ending but a lost source: the headline, the source's and the result's lines, the notice
// of its ending and the overall line.
void finished(Result& r, const Ledger& l, Ending ending) {
  headline(r, ending);
  if (ending == Ending::Problems) with_problems(r, l);
  source_read(r, l);
  result_lines(r, l);
  r.notice_title = fmt::format("{}.", r.result_title);
  switch (ending) {
    case Ending::Cancelled:
      r.notice_body = cancelled_notice();
      break;
    case Ending::Stopped:
      r.notice_body = stopped_notice(l);
      break;
    case Ending::Problems:
      // Problems logged while every copy was made still leave every file there.
      r.notice_body = l.complete ? complete_notice(l) : missing_notice(l);
      break;
    case Ending::Complete:
      r.notice_body = complete_notice(l);
      break;
    case Ending::Lost:
      break;
  }
  r.every_file = l.complete;
  overall(r, l);
  r.can_retry = l.none_left;
  r.source_present = l.none_left;
}

}  // namespace

Card card(const DestFacts& d, size_t i, const IngestSummary* summary, uint64_t planned,
          bool csv_logs, bool run_died) {
  Card c;
  c.role = d.role;
  c.name = d.name;
  c.path = d.path;
  c.copied = d.copied;
  c.skipped = d.skipped;
  c.failed = d.failed;
  const bool ended_early =
      run_died || (summary && (summary->cancelled || summary->source_lost || summary->stopped));
  const DestState state = summary && i < summary->dests.size() ? summary->dests[i].state : d.state;
  c.state = state;
  if (state == DestState::Disconnected) {
    // Said as it happened: a folder moved away or a read-only disk is not an unplugged drive.
    const DestLoss loss = summary && i < summary->dests.size() ? summary->dests[i].loss : d.loss;
    c.status = loss == DestLoss::ReadOnly                                ? "Read-only"
               : loss == DestLoss::Removed || loss == DestLoss::Replaced ? "Moved or removed"
                                                                         : "Disconnected";
    c.tone = Tone::Danger;
  } else if (summary && i < summary->dests.size() && summary->dests[i].unlisted > 0) {
    // Copies in no hash list are not done, whatever else the destination did.
    c.status = csv_logs ? "In no transfer log" : "In no hash list";
    c.tone = Tone::Danger;
  } else if (state == DestState::Full) {
    c.status = "Full";
    c.tone = Tone::Danger;
  } else if (!summary && !run_died) {
    c.status = "Writing";
    c.tone = Tone::Accent;
  } else if (ended_early) {
    c.status = "Stopped";
    c.tone = Tone::Warning;
  } else if (d.failed > 0 || (i == 0 && move_counts(*summary).kept > 0) ||
             has_error_at(*summary, static_cast<uint32_t>(i))) {
    // A move that kept files on the card did not do what it was asked there; an error of the
    // run on this destination (its moved files in no hash list, whatever the file system) is
    // never done either.
    c.status = "Done with problems";
    c.tone = Tone::Warning;
  } else {
    // Verified only where this run read copies back: copies counted copied were, with checksums
    // of both ends; files found already there were not.
    const bool verified = summary->verification == settings::Verification::SourceAndDestination &&
                          !summary->moved && i < summary->dests.size() &&
                          summary->dests[i].copied > 0;
    c.status = verified ? "Verified" : "Done";
    c.tone = Tone::Success;
  }
  uint64_t not_copied = 0;
  if (summary && i < summary->dests.size()) {
    not_copied = summary->dests[i].not_copied;
  } else if (state != DestState::Live || run_died) {
    const uint64_t settled = d.failed + d.copied + d.skipped;
    not_copied = planned > settled ? planned - settled : 0;
  }
  c.counts =
      fmt::format("Copied {} \u00b7 Skipped {} \u00b7 Failed {}", display_text::thousands(d.copied),
                  display_text::thousands(d.skipped), display_text::thousands(d.failed));
  if (not_copied > 0) {
    c.counts += fmt::format(" \u00b7 Not copied {}", display_text::thousands(not_copied));
  }
  // The bytes written so far (read-back included) of what this destination is to receive.
  c.progress =
      d.planned_bytes == 0
          ? 1.0
          : std::min(1.0, static_cast<double>(d.written) / static_cast<double>(d.planned_bytes));
  return c;
}

std::string detail(const Result& result) {
  std::string out;
  for (const auto& line : result.lines) out += (out.empty() ? "" : "\n") + line;
  return out;
}

Result of(const Facts& f) {
  if (!f.summary) return died(f);
  const IngestSummary& s = *f.summary;
  const Ledger l = ledger_of(f);
  Result r;
  settle_cells(f, r);
  move_cells(r, l);
  r.none_left = l.none_left;
  for (size_t i = 0; i < l.dests; ++i) {
    r.cards.push_back(card(l.ds[i], i, &s, l.planned, f.csv_logs, false));
  }
  r.overall_detail = progress::duration(f.elapsed);
  const Ending ending = ending_of(l);
  if (ending == Ending::Lost) {
    lost(r, l);
  } else {
    finished(r, l, ending);
  }
  // A card replaced, or files refused as changed, say so over whatever else the ending says.
  if (s.source_replaced) {
    replaced_card(r, f, s);
  } else if (!s.changed.empty()) {
    changed_files(r, s);
  }
  r.folders = folders_to_open(s, f.gone_folders);
  r.eject_label = f.source_volume && !f.uploads_from_source ? fmt::format("Eject {}", f.source_name)
                                                            : std::string();
  if (!s.cancelled) r.notification = std::pair{r.result_title, r.notice_body};
  r.open_sheets = !s.cancelled && !l.none_left && !s.source_lost && f.open_after_ingest;
  r.eject = l.complete && f.source_volume && f.eject_after && !f.uploads_from_source;
  return r;
}

std::string lost_title(const DestFacts& dest) {
  if (dest.state == DestState::Full) return fmt::format("{} is full.", dest.name);
  switch (dest.loss) {
    case DestLoss::ReadOnly:
      return fmt::format("{} is read-only.", dest.name);
    case DestLoss::Removed:
    case DestLoss::Replaced:
      return fmt::format("{} was moved or removed.", dest.name);
    case DestLoss::Unplugged:
      break;
  }
  return fmt::format("{} disconnected.", dest.name);
}

}  // namespace korvel::ingest::outcome
