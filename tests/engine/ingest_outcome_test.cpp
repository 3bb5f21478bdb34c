/*
 * Runs `of` over a table of ended ingest runs and checks that the texts, tones and flags it
 * returns say what happened and claim nothing the run does not bear out. A row builds a clean run
 * with `copy_to` or a helper based on it, then edits it into a cancel, a loss or a failure. The
 * test body links facts to summary, calls `of`, flattens the result with `shown` and compares it
 * with the row's required and forbidden texts. Summary and facts record the same run separately,
 * so an edit to one often needs its counterpart in the other. A separate test covers the cell
 * changes, which `shown` leaves out.
 */
#include "engine/ingest/outcome.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/text_table.hpp"

namespace korvel::ingest::outcome {
namespace {

using settings::Verification;

// A run as the transfer window ends it: the run's summary and what the window followed.
struct Ended {
  // `facts` refers to this object by pointer, and the pointer is set only in the test bodies. Set
  // any earlier, it could still point at the old object after an `Ended` is copied.
  IngestSummary summary;
  Facts facts;
  // True makes the table test pass a null summary, so the result has to be drawn from `facts`
  // alone.
  bool died = false;
};

// The expected texts spell this count out ("3 of 3 files") and rows index files 0 to 2 directly,
// so changing it means rewriting the rows.
constexpr uint64_t kFiles = 3;
// A decimal megabyte, so three files add up to the "3 MB" that the rows expect and one file to "1
// MB".
constexpr uint64_t kSize = 1'000'000;

// Indexes start at 0 and names at 1: `source_file(1)` is IMG_0002.JPG. The fixed "000" prefix
// gives a four-digit number only for `i` from 0 to 8, and `lose` relies on the last digit to get
// the index back.
fs::path source_file(size_t i) {
  return fs::path("/media/u/CARD/DCIM/100CANON") / ("IMG_000" + std::to_string(i + 1) + ".JPG");
}

// Three 1 MB photos from CARD copied to each of `names` (P, or P and B) with `mode`: every file
// copied there and checked as `mode` checks, each destination live to the end; the window saw
// every file start and end.
Ended copy_to(std::vector<std::string> names, Verification mode) {
  Ended r;
  r.summary.verification = mode;
  r.facts.source_name = "CARD";
  // Appears as "5 s" in the first of the result's lines.
  r.facts.elapsed = 5;
  r.facts.total_files = kFiles;
  r.facts.total_bytes = kFiles * kSize;
  r.facts.bytes_read = kFiles * kSize;
  r.facts.started_files = r.facts.done_files = kFiles;
  r.facts.to_copy.assign(kFiles, true);
  // Indexed by file first, then by destination: `cells[2][1]` is the third file on the second
  // destination. A row that assigns a whole `cells[i]` must give one state per destination.
  r.facts.cells.assign(kFiles, std::vector<CellState>(names.size(), CellState::Done));
  for (size_t d = 0; d < names.size(); ++d) {
    DestSummary ds;
    ds.copied = kFiles;
    // Two destinations hold one folder each here, yet the two-destination rows expect "sheets" to
    // be 1: the result offers the folders of one destination, not of both.
    ds.photo_folders = {fs::path("/media/u") / names[d] / "Day 1"};
    r.summary.dests.push_back(ds);
    DestFacts f;
    f.name = names[d];
    f.path = "/media/u/" + names[d];
    // The order of `names` decides the role: the first is the Primary and whatever follows is a
    // Backup.
    f.role = d == 0 ? "Primary" : "Backup";
    // The copied count is held here as well as in the `DestSummary`. The rows change only the
    // summary's, and the expected card counts follow that one.
    f.copied = kFiles;
    f.written = f.planned_bytes = kFiles * kSize;
    r.facts.dests.push_back(f);
  }
  // The file is the outer loop, so the record of file `i` on destination `d` sits at `i *
  // names.size() + d`. With P and B, `files[0]` is IMG_0001.JPG on P; with P alone, `files[2]` is
  // IMG_0003.JPG.
  for (size_t i = 0; i < kFiles; ++i) {
    for (size_t d = 0; d < names.size(); ++d) {
      FileRecord rec;
      rec.source = source_file(i);
      rec.dest = static_cast<uint32_t>(d);
      rec.result.kind = FileResult::Kind::Copied;
      rec.size = kSize;
      r.summary.files.push_back(rec);
    }
  }
  return r;
}

// The starting point of most rows. It earns the strongest claims, "Verified" and "Checksums
// matched", so when a row expects one of them to be missing, the row's own edit is the cause.
Ended verified_copy() {
  return copy_to({"P", "B"}, Verification::SourceAndDestination);
}

// The same card moved to P on one volume: every file renamed into place, none read back.
Ended move_to_p() {
  // The mode stays at reading back with checksums although a move reads nothing back. A result
  // that looked at the mode alone would say "Verified", which the move rows forbid.
  Ended r = copy_to({"P"}, Verification::SourceAndDestination);
  r.summary.moved = true;
  // `moved` describes the run and `kind` the single file. Rows set some kinds back to Copied to
  // get a move that left files on the card.
  for (FileRecord& rec : r.summary.files) rec.result.kind = FileResult::Kind::Moved;
  return r;
}

// Destination `d` left the run after `copied` of its files: the others were not copied there.
void lose(Ended& r, size_t d, uint64_t copied, DestState state) {
  // A loss has to show in both halves of the run, so the summary, the records, the cells, the log
  // and the problem count change together. `d` must be an existing destination and `copied` at
  // most `kFiles`, since the subtraction below is unsigned. `loss` and `stopped` are left to the
  // row.
  DestSummary& ds = r.summary.dests[d];
  ds.state = state;
  ds.copied = copied;
  ds.not_copied = kFiles - copied;
  ds.photo_folders.clear();
  // A destination lost before its first copy has no photo folder. Otherwise the path is the same
  // one `copy_to` gives, for example /media/u/B/Day 1.
  if (copied > 0) ds.photo_folders = {r.facts.dests[d].path + "/Day 1"};
  // Files count as copied in order, so the first `copied` cells keep their state. `lose(r, 1, 1,
  // ...)` leaves `cells[0][1]` Done and turns `cells[1][1]` and `cells[2][1]` to NotCopied.
  for (size_t i = copied; i < kFiles; ++i) r.facts.cells[i][d] = CellState::NotCopied;
  for (FileRecord& rec : r.summary.files) {
    // Gets the file's index back from its name: the stem IMG_0002 ends in '2', and '2' - '1' is 1.
    // This holds while the number is a single digit from 1 to 9.
    const auto i = static_cast<size_t>(rec.source.stem().string().back() - '1');
    if (rec.dest == d && i >= copied) rec.result.kind = FileResult::Kind::NotCopied;
  }
  // An error logged on the destination is by itself enough to rule out "Verified" there, even when
  // all its copies were made. The result repeats this sentence in its lines, as the row with the
  // Backup lost mid-copy shows.
  r.summary.log.push_back({"10:00:00", Severity::Error, Place::dest_at(static_cast<uint32_t>(d)),
                           "", r.facts.dests[d].name + " disconnected. Backup stopped."});
  // Added to rather than set, so two losses in one run count as two problems. A row that assigns
  // `problems` after calling `lose` would discard this one.
  ++r.facts.problems;
}

// What the window shows of a result, by name: its texts, the cards' states, the notification.
std::map<std::string, std::string> shown(const Result& r) {
  // Tones, flags and counts become strings too, so a row can state them in the same list as the
  // texts. The keys are the names used in `says`.
  std::map<std::string, std::string> out{
      {"title", r.result_title},
      {"state", r.state_text},
      {"subtitle", r.ingest_subtitle},
      {"lines", detail(r)},
      {"notice", r.notice_title},
      {"body", r.notice_body},
      {"footer", r.overall_title},
      {"hint", r.overall_hint},
      {"source", r.source_state},
      {"read", r.source_detail},
      {"tone", std::to_string(static_cast<int>(r.result_tone))},
      {"notify", r.notification ? r.notification->first + " / " + r.notification->second
                                : std::string("none")},
      {"retry", r.can_retry ? "yes" : "no"},
      {"sheets", std::to_string(r.folders.size())},
      {"opens", r.folders.empty() ? std::string("none") : r.folders.front().string()},
      {"open", r.open_sheets ? "yes" : "no"},
      {"every", r.every_file ? "yes" : "no"},
      {"eject", r.eject ? "yes" : "no"},
  };
  // Cards are keyed by destination name, so two destinations of the same name would overwrite each
  // other's entries.
  for (const Card& c : r.cards) {
    out["card " + c.name] = c.status;
    out["counts " + c.name] = c.counts;
    out["card tone " + c.name] = std::to_string(static_cast<int>(c.tone));
  }
  return out;
}

// A row lists just the names that matter to its run and may leave out `never`, which defaults to
// empty.
struct Row {
  const char* name;
  // A function rather than a finished `Ended`, so the test builds its own run and can point
  // `facts` at it. Plain functions such as `verified_copy` fit here as well as lambdas.
  std::function<Ended()> run;
  // What the window must show, by the names of `shown`.
  std::vector<std::pair<std::string, std::string>> says;
  // Sentences no text of the result may hold: the claims the row's facts do not make true.
  std::vector<std::string> never = {};
};

// The numbers `shown` gets by casting the tone to int. They have to follow the order of that enum,
// so a reordering there shows up here as failing tones.
const std::string kSuccess = "1", kWarning = "2", kDanger = "3";

// The rows are runs a user meets. A claim is made only where its facts hold:
// - "Verified" (a card): copies read back with checksums (`SourceAndDestination`), made by this
//   run there (copied > 0), not a move, nothing failed and no error logged on it;
// - "Checksums matched on X": the same, every planned copy made on X and in its hash list;
// - "Every file is on …": not cancelled, the source there to the end, a destination live, no
//   unreadable file, no copy failed or missing and every destination live to the end;
// - "Moved into place": a move whose every file left the card;
// - "Transfer complete": all of that and no error logged.
const std::vector<Row>& rows() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<Row> table{
      {"a copy to P and B, read back with checksums",
       verified_copy,
       {{"title", "Transfer complete"},
        {"state", "Complete"},
        {"tone", kSuccess},
        {"subtitle", "Verified with checksums"},
        {"lines", "3 files \u00b7 3 MB \u00b7 5 s\nChecksums matched on P and B."},
        {"notice", "Transfer complete."},
        {"body", "Every file is on P and B."},
        {"footer", "3 of 3 files copied or already there"},
        {"source", "Read"},
        {"read", "3 of 3 files read"},
        {"card P", "Verified"},
        {"card B", "Verified"},
        {"card tone B", kSuccess},
        {"counts B", "Copied 3 \u00b7 Skipped 0 \u00b7 Failed 0"},
        {"notify", "Transfer complete / Every file is on P and B."},
        {"sheets", "1"},
        {"every", "yes"},
        {"retry", "no"}}},
      {"a copy to P and B, size-checked",
       [] {
         // Same files and counts as the checksum row; only the mode differs. That alone must turn
         // the cards from "Verified" to "Done" and replace the checksum sentence with the one
         // about sizes.
         return copy_to({"P", "B"}, Verification::Transfer);
       },
       {{"title", "Transfer complete"},
        {"subtitle", "Size-checked on every destination"},
        {"lines",
         "3 files \u00b7 3 MB \u00b7 5 s\nEvery copy matched its source's size on P and B."},
        {"body", "Every file is on P and B."},
        {"card P", "Done"},
        {"card B", "Done"}},
       {"Verified", "Checksums matched"}},
      {"a copy whose source was read twice, copies size-checked",
       [] { return copy_to({"P"}, Verification::Source); },
       {{"subtitle", "Source checksummed twice; copies size-checked"},
        {"lines",
         "3 files \u00b7 3 MB \u00b7 5 s\nThe source read the same twice; every copy matched its "
         "size on P."},
        {"card P", "Done"}},
       {"Verified", "Checksums matched"}},
      {"a second ingest: every file already there by the hash lists",
       [] {
         Ended r = verified_copy();
         for (size_t d = 0; d < 2; ++d) {
           // With no copy made by this run, a card may not say "Verified", whatever the mode. The
           // three files move to `already_there` and show as "Skipped 3".
           r.summary.dests[d].copied = 0;
           r.summary.dests[d].already_there = kFiles;
           r.summary.dests[d].photo_folders.clear();
           // Backs the sentence that the hash lists record the same checksums: the three skipped
           // files were found through a list.
           r.facts.dests[d].found_listed = kFiles;
         }
         r.facts.to_copy.assign(kFiles, false);
         r.facts.cells.assign(kFiles, {CellState::Skipped, CellState::Skipped});
         // These totals describe the work planned, hence "0 files" and "0 B" in the lines. The
         // footer still says "3 of 3 files", so its total has to come from somewhere else.
         r.facts.total_files = r.facts.total_bytes = r.facts.bytes_read = 0;
         r.facts.started_files = 0;
         return r;
       },
       {{"title", "Transfer complete"},
        {"subtitle", "Nothing was copied"},
        {"lines",
         "0 files \u00b7 0 B \u00b7 5 s\n3 files were already on P and B (their hash lists record "
         "the same checksums); nothing was copied."},
        {"body", "Every file is on P and B."},
        {"footer", "3 of 3 files copied or already there"},
        {"read", "Nothing to read: every file was already there"},
        {"card P", "Done"},
        {"card B", "Done"},
        {"counts P", "Copied 0 \u00b7 Skipped 3 \u00b7 Failed 0"},
        {"sheets", "0"}},
       {"Verified", "Checksums matched"}},
      {"a move: every file moved into place",
       move_to_p,
       {{"title", "Transfer complete"},
        {"subtitle", "Moved on the same volume"},
        {"lines", "3 files \u00b7 3 MB \u00b7 5 s\nMoved into place on P."},
        {"body", "Every file is on P."},
        {"card P", "Done"}},
       {"Verified", "Checksums matched"}},
      {"a move blocked: every file copied and kept on the card",
       [] {
         Ended r = move_to_p();
         // `moved` stays true while no file was moved. The kinds decide: three Copied records in a
         // move mean three files still on the card, which is reported as a problem on the card of
         // P and not as "Moved into place".
         for (FileRecord& rec : r.summary.files) rec.result.kind = FileResult::Kind::Copied;
         return r;
       },
       {{"subtitle", "Copied on the same volume"},
        {"lines", "3 files \u00b7 3 MB \u00b7 5 s\nCopied to P; every file stays on CARD as well."},
        {"body", "Every file is on P; 3 files are still on CARD."},
        {"card P", "Done with problems"}},
       {"Moved into place", "Verified"}},
      {"a move that kept one file on the card",
       [] {
         Ended r = move_to_p();
         // Two records stay Moved and one becomes Copied, giving "2 files moved into place on P; 1
         // file stays on CARD". The unqualified "Moved into place on P." would cover the third
         // file too, so it is forbidden.
         r.summary.files[2].result.kind = FileResult::Kind::Copied;
         return r;
       },
       {{"subtitle", "Moved on the same volume"},
        {"lines",
         "3 files \u00b7 3 MB \u00b7 5 s\n2 files moved into place on P; 1 file stays on CARD as "
         "well."},
        {"body", "Every file is on P; 1 file is still on CARD."},
        {"card P", "Done with problems"}},
       {"Moved into place on P."}},
      {"a cancel after the first file",
       [] {
         Ended r = verified_copy();
         r.summary.cancelled = true;
         for (auto& d : r.summary.dests) {
           // The counts of a destination still have to add up to the three files: 1 copied and 2
           // not copied.
           d.copied = 1;
           d.not_copied = 2;
         }
         r.facts.started_files = r.facts.done_files = 1;
         // One file of 1,000,000 bytes was read, so the lines say "1 file" and "1 MB" although the
         // totals keep the plan of three files and 3 MB.
         r.facts.bytes_read = kSize;
         r.facts.cells[1] = {CellState::Working, CellState::Working};
         r.facts.cells[2] = {CellState::Waiting, CellState::Waiting};
         return r;
       },
       {{"title", "Transfer cancelled"},
        {"state", "Cancelled"},
        {"tone", kWarning},
        {"lines", "1 file \u00b7 1 MB \u00b7 5 s"},  // what was read, not the plan
        {"body", "What was copied stays; run the ingest again to copy the rest."},
        {"footer", "1 of 3 files copied or already there"},
        {"hint", "Files already on a destination are skipped next time."},
        {"read", "1 of 3 files read"},
        {"card P", "Stopped"},
        {"counts P", "Copied 1 \u00b7 Skipped 0 \u00b7 Failed 0 \u00b7 Not copied 2"},
        {"notify", "none"},
        {"open", "no"}},
       {"Every file is on", "Checksums matched"}},
      {"a cancel once every file was copied",
       [] {
         Ended r = verified_copy();
         r.summary.cancelled = true;
         // Ejecting and opening are both asked for, so the "no" expected for each comes from the
         // cancel and not from an option left off. The copies are complete here, yet a cancelled
         // run still may not claim "Every file is on".
         r.facts.source_volume = r.facts.eject_after = r.facts.open_after_ingest = true;
         return r;
       },
       {{"title", "Transfer cancelled"},
        {"card P", "Stopped"},
        {"every", "no"},
        {"eject", "no"},
        {"open", "no"}},
       {"Every file is on", "Checksums matched"}},
      {"the source lost while reading the second file",
       [] {
         Ended r = verified_copy();
         r.summary.source_lost = true;
         for (auto& d : r.summary.dests) {
           d.copied = 1;
           // The file being read when the card went counts as failed and the one never reached as
           // not copied: 1 + 1 + 1 makes the three files.
           d.failed = {{source_file(1), "source disconnected"}};
           d.not_copied = 1;
         }
         r.summary.log.push_back({"10:00:00", Severity::Fatal, Place::source(), "IMG_0002.JPG",
                                  "CARD disconnected while reading. Transfer stopped. The "
                                  "unfinished .part file was removed from both destinations."});
         // Holds indexes of destinations, not of files: 0 and 1 become "removed from P and B".
         r.summary.part_removed = {0, 1};
         r.facts.problems = 1;
         r.facts.started_files = r.facts.done_files = 2;
         // One and a half files are 1,500,000 bytes, which the footer shows in whole megabytes as
         // "2 MB of 3 MB".
         r.facts.bytes_read = kSize + kSize / 2;
         r.facts.cells[1] = {CellState::Failed, CellState::Failed};
         r.facts.cells[2] = {CellState::Waiting, CellState::Waiting};
         // As in the cancelled run, the options are on so that the loss of the source is what
         // keeps the card from being ejected and the folders from being opened.
         r.facts.source_volume = r.facts.eject_after = r.facts.open_after_ingest = true;
         return r;
       },
       {{"title", "Transfer stopped"},
        {"state", "Stopped"},
        {"tone", kDanger},
        {"subtitle", "Stopped: the source is gone"},
        {"lines",
         "CARD was disconnected while reading IMG_0002.JPG.\nFiles already copied are complete "
         "on P and B.\nThe unfinished file was removed from P and B."},
        {"notice", "CARD disconnected."},
        {"source", "Disconnected"},
        {"footer", "Stopped at 2 of 3 files \u00b7 2 MB of 3 MB"},
        {"card P", "Stopped"},
        {"retry", "yes"},
        {"every", "no"},
        {"eject", "no"},
        {"open", "no"}},
       {"Every file is on", "Verified"}},
      // Another card of the same label took the source's place after the first file: the run's
      // own sentence, never a disconnection's nor a complete transfer's.
      {"the card replaced by another card after the first file",
       [] {
         Ended r = verified_copy();
         r.summary.source_lost = true;
         // Set on top of `source_lost`, which still makes the run a stopped one. This flag changes
         // the wording: the source reads "Replaced", and "disconnected" may not appear anywhere.
         r.summary.source_replaced = true;
         r.summary.not_read = {source_file(1), source_file(2)};
         for (auto& d : r.summary.dests) {
           d.copied = 1;
           d.failed = {{source_file(1), "the card was replaced by another card"}};
           d.not_copied = 1;
         }
         // The first of the expected lines is this sentence word for word, so the two must be
         // edited together. No `part_removed` is set in this row, so no line about an unfinished
         // file follows.
         r.summary.log.push_back(
             {"10:00:00", Severity::Fatal, Place::source(), "IMG_0002.JPG",
              "CARD was replaced by another card during the transfer: IMG_0002.JPG and "
              "IMG_0003.JPG are not copied; put the first card back and run the ingest again."});
         r.facts.problems = 1;
         r.facts.cells[1] = {CellState::Failed, CellState::Failed};
         r.facts.cells[2] = {CellState::Waiting, CellState::Waiting};
         return r;
       },
       {{"title", "Transfer stopped"},
        {"lines",
         "CARD was replaced by another card during the transfer: IMG_0002.JPG and IMG_0003.JPG "
         "are not copied; put the first card back and run the ingest again.\nFiles already "
         "copied are complete on P and B."},
        {"notice", "CARD was replaced by another card."},
        {"source", "Replaced"},
        {"retry", "yes"},
        {"every", "no"}},
       {"Every file is on", "Transfer complete", "disconnected"}},
      // A file that changed on the card while it was copied: said as changed, not as unreadable.
      {"a file changed while it was copied",
       [] {
         Ended r = verified_copy();
         r.summary.changed = {source_file(1)};
         // `done_files` stays at 3 because the window saw the file end. Taking off the one refused
         // file gives "2 of 3 files read".
         r.summary.refused_files = 1;
         r.summary.refused_bytes = kSize;
         for (auto& d : r.summary.dests) {
           d.copied = 2;
           // A file that changed is counted as not copied rather than failed, so the card reads
           // "Failed 0" and "Not copied 1" even though its cells are Failed.
           d.not_copied = 1;
         }
         r.summary.log.push_back({"10:00:00", Severity::Error, Place::source(), "IMG_0002.JPG",
                                  "IMG_0002.JPG changed on the card while it was copied: copy it "
                                  "again."});
         r.facts.problems = 1;
         r.facts.cells[1] = {CellState::Failed, CellState::Failed};
         return r;
       },
       {{"title", "Finished with 1 problem"},
        {"every", "no"},
        {"source", "Read, 1 file changed"},
        {"read", "2 of 3 files read"},
        {"counts P", "Copied 2 \u00b7 Skipped 0 \u00b7 Failed 0 \u00b7 Not copied 1"},
        {"body",
         "1 file changed on the card while it was copied and was not copied. Everything else was "
         "copied."}},
       {"Every file is on", "Transfer complete", "could not be read", "unreadable"}},
      // Files refused at their open, changed since the scan: said so in the lines and the banner,
      // not as a change while copied; the figures count the file read.
      {"two files changed since the scan",
       [] {
         Ended r = verified_copy();
         // The same two files go into both lists. Being in `stale` as well is what turns "while it
         // was copied" into "since it was scanned"; the row before fills `changed` alone.
         r.summary.changed = r.summary.stale = {source_file(1), source_file(2)};
         r.summary.refused_files = 2;
         // Refused files and bytes come off what the window counted: 3 - 2 leaves "1 file" and 3
         // MB - 2 MB leaves "1 MB". This row logs nothing, so the two sentences about the files
         // must come from the summary's lists.
         r.summary.refused_bytes = 2 * kSize;
         for (auto& d : r.summary.dests) {
           d.copied = 1;
           d.not_copied = 2;
         }
         r.facts.problems = 2;
         r.facts.cells[1] = {CellState::Failed, CellState::Failed};
         r.facts.cells[2] = {CellState::Failed, CellState::Failed};
         return r;
       },
       {{"title", "Finished with 2 problems"},
        {"source", "Read, 2 files changed"},
        {"read", "1 of 3 files read"},
        {"lines",
         "1 file \u00b7 1 MB \u00b7 5 s\nIMG_0002.JPG changed on the card since it was scanned: "
         "copy it again.\nIMG_0003.JPG changed on the card since it was scanned: copy it again."},
        {"body",
         "2 files changed on the card since they were scanned and were not copied. Everything "
         "else was copied."}},
       {"Every file is on", "Transfer complete", "while it was copied", "while they were"}},
      // A move on one volume whose source went with its volume (a lazy unmount): the unfinished
      // file was removed from M before M left too; the result says so from what the removal did.
      {"the source lost on a same-volume move",
       [] {
         Ended r = move_to_p();
         r.summary.source_lost = true;
         r.summary.dests[0].copied = 0;
         r.summary.dests[0].failed = {{source_file(1), "source disconnected"}};
         // P left together with the card, so it is not named as a place that holds files: the
         // lines say "on no destination".
         r.summary.dests[0].state = DestState::Disconnected;
         // The removal did succeed on P before it went. The line therefore says "removed from the
         // destination", neither naming P nor claiming that nothing was removed.
         r.summary.part_removed = {0};
         r.summary.log.push_back({"10:00:00", Severity::Fatal, Place::source(), "IMG_0002.JPG",
                                  "CARD disconnected while reading. Transfer stopped. The "
                                  "unfinished .part file was removed from P."});
         r.facts.problems = 1;
         return r;
       },
       {{"title", "Transfer stopped"},
        {"lines",
         "CARD was disconnected while reading IMG_0002.JPG.\nFiles already copied are complete "
         "on no destination.\nThe unfinished file was removed from the destination."}},
       {"removed from no destination"}},
      {"the source lost while a removal on the Backup failed",
       [] {
         Ended r = verified_copy();
         r.summary.source_lost = true;
         for (auto& d : r.summary.dests) d.failed = {{source_file(1), "source disconnected"}};
         r.summary.part_removed = {0};
         // The two lists share no destination here: 0 was cleaned up and 1 was not. Each gets its
         // own sentence, and the one for B says the file "may still be" there.
         r.summary.part_left = {1};
         r.summary.log.push_back({"10:00:00", Severity::Fatal, Place::source(), "IMG_0002.JPG",
                                  "CARD disconnected while reading. Transfer stopped."});
         return r;
       },
       {{"lines",
         "CARD was disconnected while reading IMG_0002.JPG.\nFiles already copied are complete on "
         "P and "
         "B.\nThe unfinished file was removed from P.\nThe unfinished file may still be on B."}},
       {"removed from P and B"}},
      // A destination moved away after its last copy holds none of them any more: the result
      // says where the files are, and counts nothing there.
      {"the only destination moved away after its last copy",
       [] {
         Ended r = copy_to({"P"}, Verification::SourceAndDestination);
         // With `copied` equal to `kFiles` no cell or record changes and `not_copied` is 0. What
         // remains is the new state, the logged error and one more problem.
         lose(r, 0, kFiles, DestState::Disconnected);
         // Narrows down the Disconnected state: the card reads "Moved or removed", and the copies
         // made there no longer count as copies the user has.
         r.summary.dests[0].loss = DestLoss::Removed;
         // `lose` does not set this, even for the last destination. It makes the title "Transfer
         // stopped" instead of "Finished with 1 problem".
         r.summary.stopped = true;
         return r;
       },
       {{"title", "Transfer stopped"},
        {"card P", "Moved or removed"},
        {"body",
         "P is not there any more: its folder was moved or removed. The files are only on CARD."},
        {"footer", "3 files copied to P, which is not there any more"},
        {"hint", "Keep CARD until its files are copied again."},
        {"every", "no"}},
       {"intact", "copied or already there", "skipped next time", "Every file is on"}},
      {"the Primary moved away after its last copy, the Backup whole",
       [] {
         Ended r = verified_copy();
         lose(r, 0, kFiles, DestState::Disconnected);
         // The loss is the same as in the row before, but B still holds the three files. The
         // footer counts them there, and the body names B and CARD as the places to find them.
         r.summary.dests[0].loss = DestLoss::Removed;
         return r;
       },
       {{"title", "Finished with 1 problem"},
        {"body",
         "P is not there any more: its folder was moved or removed. The files are on B and on "
         "CARD."},
        {"footer", "3 of 3 files copied or already there on B"},
        {"card B", "Verified"}},
       {"Some files are missing", "Every file is on P"}},
      {"the Primary moved away, the Backup missing a file",
       [] {
         Ended r = verified_copy();
         lose(r, 0, kFiles, DestState::Disconnected);
         // Another cause than Removed, yet the sentence about P is expected to be the same.
         r.summary.dests[0].loss = DestLoss::Replaced;
         r.summary.dests[1].copied = 2;
         // B is still there but lacks IMG_0003.JPG, so the body cannot send the user to B for the
         // files and says that some are missing there "as well".
         r.summary.dests[1].failed = {{source_file(2), "Input/output error"}};
         r.facts.cells[2][1] = CellState::Failed;
         return r;
       },
       {{"body",
         "P is not there any more: its folder was moved or removed. Some files are missing from "
         "B as well. See the Log."}},
       {"Every file is on"}},
      {"the source lost with the Backup lost before",
       [] {
         Ended r = verified_copy();
         lose(r, 1, 1, DestState::Disconnected);
         r.summary.source_lost = true;
         r.summary.dests[0].copied = 1;
         r.summary.dests[0].failed = {{source_file(1), "source disconnected"}};
         // B had already left when the card went, so there was an unfinished file to remove on P
         // alone. P is live and is named, unlike in the same-volume move.
         r.summary.part_removed = {0};
         r.summary.log.push_back({"10:00:00", Severity::Fatal, Place::source(), "IMG_0002.JPG",
                                  "CARD disconnected while reading. Transfer stopped."});
         return r;
       },
       {{"lines",
         "CARD was disconnected while reading IMG_0002.JPG.\nFiles already copied are complete on "
         "P.\nThe unfinished file was removed from P."}},
       {"the destination"}},
      {"the Backup lost mid-copy",
       [] {
         Ended r = verified_copy();
         // B keeps one file and misses two, while P is untouched. The checksum sentence shrinks to
         // "on P", and the run as a whole is a warning although the card of B shows danger.
         lose(r, 1, 1, DestState::Disconnected);
         return r;
       },
       {{"title", "Finished with 1 problem"},
        {"tone", kWarning},
        {"lines",
         "3 files \u00b7 3 MB \u00b7 5 s\nChecksums matched on P.\nB disconnected. Backup "
         "stopped."},
        {"body", "Some files are missing from a destination. See the Log."},
        {"footer", "3 of 3 files copied or already there on P"},
        {"card P", "Verified"},
        {"card B", "Disconnected"},
        {"card tone B", kDanger},
        {"counts B", "Copied 1 \u00b7 Skipped 0 \u00b7 Failed 0 \u00b7 Not copied 2"}},
       {"Every file is on", "Checksums matched on P and B", "Transfer complete"}},
      // The footer counts the files on a destination still there: B holds all three.
      {"the Primary lost before its first copy",
       [] {
         Ended r = verified_copy();
         // Zero copies also leave P without a photo folder, so the one folder expected under
         // "sheets" is the one on B.
         lose(r, 0, 0, DestState::Disconnected);
         return r;
       },
       {{"title", "Finished with 1 problem"},
        {"lines",
         "3 files \u00b7 3 MB \u00b7 5 s\nChecksums matched on B.\nP disconnected. Backup "
         "stopped."},
        {"footer", "3 of 3 files copied or already there on B"},
        {"card P", "Disconnected"},
        {"card B", "Verified"},
        {"sheets", "1"}},
       {"Every file is on", "Checksums matched on P", "0 of 3"}},
      {"the Primary's folder moved away after one copy",
       [] {
         Ended r = verified_copy();
         lose(r, 0, 1, DestState::Disconnected);
         r.summary.dests[0].loss = DestLoss::Removed;
         return r;
       },
       {{"card P", "Moved or removed"},
        {"card tone P", kDanger},
        {"footer", "3 of 3 files copied or already there on B"}},
       {"Every file is on", "Disconnected"}},
      {"the Primary's folder gone once the run had ended",
       [] {
         Ended r = verified_copy();
         // The run itself is complete and no destination is marked lost; only P's folders are
         // known to be gone. The result has to pass over them and open /media/u/B/Day 1.
         r.facts.gone_folders = r.summary.dests[0].photo_folders;
         return r;
       },
       {{"sheets", "1"}, {"opens", "/media/u/B/Day 1"}}},
      {"a card folder that could not be listed",
       [] {
         Ended r = verified_copy();
         // The second and third fields are the ones the user sees: "DCIM/103LOCK can't be read
         // (Permission denied)". The row adds nothing to `problems`, yet the title counts one, so
         // the folder counts by itself.
         r.summary.unreadable_folders = {{"/media/u/CARD/DCIM/103LOCK", "DCIM/103LOCK",
                                          "Permission denied", "Permission denied (os error 13)"}};
         return r;
       },
       {{"title", "Finished with 1 problem"},
        {"source", "1 folder not read"},
        {"lines",
         "3 files \u00b7 3 MB \u00b7 5 s\nChecksums matched on P and B.\nDCIM/103LOCK can't be "
         "read (Permission denied): its files are not in this ingest."},
        {"body",
         "DCIM/103LOCK could not be read: its files were not copied. Everything else was copied."},
        {"hint", "DCIM/103LOCK could not be read: keep the card until you have checked it."},
        {"every", "no"},
        {"eject", "no"}},
       {"Every file is on", "Transfer complete"}},
      {"a move from a card that can't be written: copied instead",
       [] {
         Ended r = copy_to({"P"}, Verification::SourceAndDestination);
         // `moved` stays unset, so this is a plain copy and P may be "Verified". The sentence has
         // no full stop here; the result adds one in its lines.
         r.summary.copied_instead = "CARD is read-only: files are copied and stay on the card";
         return r;
       },
       {{"title", "Transfer complete"},
        {"lines",
         "3 files \u00b7 3 MB \u00b7 5 s\nChecksums matched on P.\nCARD is read-only: files are "
         "copied and stay on the card."},
        {"card P", "Verified"}},
       {"Moved into place"}},
      {"the Backup turned read-only after one copy",
       [] {
         Ended r = verified_copy();
         lose(r, 1, 1, DestState::Disconnected);
         // Takes precedence over the Disconnected state on the card. The forbidden "Disconnected"
         // has a capital letter; the sentence logged by `lose` has it in lower case, so the
         // comparison has to respect case.
         r.summary.dests[1].loss = DestLoss::ReadOnly;
         return r;
       },
       {{"card B", "Read-only"},
        {"card tone B", kDanger},
        {"footer", "3 of 3 files copied or already there on P"}},
       {"Every file is on", "Disconnected"}},
      {"the Backup lost after its last copy",
       [] {
         Ended r = verified_copy();
         // The counts of B are complete, but a destination that is no longer connected supports no
         // claim about its files. Neither "Every file is on" nor a checksum match on B may appear.
         lose(r, 1, kFiles, DestState::Disconnected);
         return r;
       },
       {{"title", "Finished with 1 problem"},
        {"card B", "Disconnected"},
        {"body", "Some files are missing from a destination. See the Log."}},
       {"Every file is on", "Checksums matched on P and B"}},
      // The footer counts what is on a destination still there, never a lost one's copies.
      {"the Backup lost after the Primary failed a copy that the Backup made",
       [] {
         Ended r = verified_copy();
         r.summary.dests[0].copied = 2;
         r.summary.dests[0].failed = {{source_file(0), "Input/output error"}};
         r.summary.files[0].result.kind = FileResult::Kind::Failed;
         r.facts.cells[0][0] = CellState::Failed;
         // B keeps just IMG_0001.JPG, the very file P failed. Together the two made all three
         // files, but B is gone, so the footer counts the two on P: "2 of 3".
         lose(r, 1, 1, DestState::Disconnected);
         return r;
       },
       {{"footer", "2 of 3 files copied or already there on P"}},
       {"Every file is on", "3 of 3 files copied"}},
      {"the Backup full after one copy",
       [] {
         Ended r = verified_copy();
         // Here the state itself supplies the card's text, "Full", with no `loss` needed to refine
         // it.
         lose(r, 1, 1, DestState::Full);
         return r;
       },
       {{"title", "Finished with 1 problem"}, {"card B", "Full"}, {"card tone B", kDanger}},
       {"Every file is on", "Checksums matched on P and B"}},
      {"both destinations lost",
       [] {
         Ended r = verified_copy();
         lose(r, 0, 1, DestState::Disconnected);
         lose(r, 1, 1, DestState::Disconnected);
         // Two losses make two problems, but a stopped run is titled "Transfer stopped" and does
         // not give their number.
         r.summary.stopped = true;
         return r;
       },
       {{"title", "Transfer stopped"},
        {"tone", kDanger},
        {"body", "No destination was left to write to. Copied files are intact."},
        {"hint", "Files already on a destination are skipped next time."},
        {"card P", "Disconnected"},
        {"retry", "yes"},
        {"sheets", "0"},
        {"open", "no"}},
       {"Every file is on", "Checksums matched"}},
      {"a copy failed on the Backup",
       [] {
         Ended r = verified_copy();
         r.summary.dests[1].copied = 2;
         // Two copied and one failed make up the three files. B drops out of the checksum sentence
         // even though its other two copies matched.
         r.summary.dests[1].failed = {{source_file(2), "Input/output error"}};
         r.facts.cells[2][1] = CellState::Failed;
         r.summary.log.push_back({"10:00:00", Severity::Error, Place::dest_at(1), "IMG_0003.JPG",
                                  "Input/output error"});
         r.facts.problems = 1;
         return r;
       },
       {{"title", "Finished with 1 problem"},
        {"lines",
         "3 files \u00b7 3 MB \u00b7 5 s\nChecksums matched on P.\n1 file failed on B (see Log)."},
        {"card B", "Done with problems"},
        {"body", "Some files are missing from a destination. See the Log."}},
       {"Every file is on", "Checksums matched on P and B"}},
      {"the Backup's hash list not written",
       [] {
         Ended r = verified_copy();
         // The copies on B were made and read back, but "Checksums matched" also requires them to
         // be in a hash list. The card therefore reads "In no hash list" with the danger tone, and
         // the logged sentence is repeated in the lines.
         r.summary.dests[1].unlisted = kFiles;
         r.summary.log.push_back({"10:00:00", Severity::Error, Place::dest_at(1), "",
                                  "3 verified copies on B are in no hash list: ASC MHL not written "
                                  "(Not a directory)."});
         r.facts.problems = 1;
         return r;
       },
       {{"title", "Finished with 1 problem"},
        {"lines",
         "3 files \u00b7 3 MB \u00b7 5 s\nChecksums matched on P.\n3 verified copies on B are in "
         "no hash list: ASC MHL not written (Not a directory)."},
        {"card P", "Verified"},
        {"card B", "In no hash list"},
        {"card tone B", kDanger}},
       {"Checksums matched on P and B", "Transfer complete"}},
      {"one unreadable file",
       [] {
         Ended r = verified_copy();
         r.summary.unreadable = {{source_file(1), "Input/output error"}};
         // Taken off what the window counted: 3 - 1 gives "2 files" and 3 MB - 1 MB gives "2 MB".
         // The checksum sentence still names both destinations, because neither of them failed a
         // copy.
         r.summary.refused_files = 1;
         r.summary.refused_bytes = kSize;
         for (auto& d : r.summary.dests) d.copied = 2;
         r.facts.cells[1] = {CellState::NotCopied, CellState::NotCopied};
         r.summary.log.push_back({"10:00:00", Severity::Error, Place::source(), "IMG_0002.JPG",
                                  "Could not read IMG_0002.JPG"});
         r.facts.problems = 1;
         return r;
       },
       {{"title", "Finished with 1 problem"},
        {"source", "Read, 1 unreadable file"},
        {"read", "2 of 3 files read"},
        {"lines",
         "2 files \u00b7 2 MB \u00b7 5 s\nChecksums matched on P and B.\nIMG_0002.JPG could not "
         "be read (see Log)."},
        {"body", "One file could not be read and was not copied. Everything else was copied."},
        {"hint", "IMG_0002.JPG exists only on CARD. Keep the card until you have checked it."}},
       {"Every file is on", "Transfer complete"}},
      {"the run thread died after the first file",
       [] {
         Ended r = verified_copy();
         // From here on the row edits `facts` alone, because the summary will not be passed to
         // `of`.
         r.died = true;
         r.facts.error = "out of memory";
         r.facts.started_files = 2;
         // The second file was started but not finished, and the texts follow this count: "1 of 3
         // files read" and "Stopped at 1 of 3 files".
         r.facts.done_files = 1;
         r.facts.bytes_read = kSize + kSize / 2;
         // The `DestFacts` still say 3 copied, while the card must say "Copied 1" and "Not copied
         // 2". That agrees with the cells: one Done, one Working and one Waiting.
         r.facts.cells[1] = {CellState::Working, CellState::Working};
         r.facts.cells[2] = {CellState::Waiting, CellState::Waiting};
         return r;
       },
       {{"title", "Transfer failed"},
        {"state", "Failed"},
        {"tone", kDanger},
        {"lines", ""},
        {"notice", "Transfer failed."},
        {"body", "Transfer failed: out of memory"},
        {"source", "Stopped"},
        {"read", "1 of 3 files read"},
        {"footer", "Stopped at 1 of 3 files \u00b7 2 MB of 3 MB"},
        {"card P", "Stopped"},
        {"counts P", "Copied 1 \u00b7 Skipped 0 \u00b7 Failed 0 \u00b7 Not copied 2"},
        {"notify", "Transfer failed / Transfer failed: out of memory"},
        {"retry", "yes"},
        {"sheets", "0"}},
       {"Every file is on", "Verified", "Checksums matched", "complete"}},
  };
  return table;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of `Row`.
// Without it, a failure message would print the raw bytes of the row.
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

// Needs no state of its own; it only ties the tests to `Row` as their parameter type.
class OutcomeTable : public testing::TestWithParam<Row> {};

TEST_P(OutcomeTable, SaysWhatTheRunDidAndClaimsNothingMore) {
  const Row& row = GetParam();
  Ended run = row.run();
  // `run` is now at its final address and outlives the call to `of`, so the pointer stays valid. A
  // dead run passes null, and whatever its summary holds is ignored.
  run.facts.summary = run.died ? nullptr : &run.summary;
  const Result result = of(run.facts);
  const auto texts = shown(result);
  test::expect_texts(texts, row.says, row.never);
}

// Makes one test per row. `ValuesIn` copies the rows, and the last argument turns a row into the
// name of its test.
INSTANTIATE_TEST_SUITE_P(Runs, OutcomeTable, testing::ValuesIn(rows()), test::RowName());

// Every cell still waiting or copying at the end reads "Not copied"; a move's cells say where
// each file ended.
TEST(Outcome, CellsSayWhereEachFileEnded) {
  Ended run = move_to_p();
  run.summary.files[1].result.kind = FileResult::Kind::Copied;
  // The move has one destination, so the file's list of cells has one entry. It is left as Working
  // on purpose of the check: a finished run may not keep showing a file as being copied.
  run.facts.cells[2] = {CellState::Working};
  run.summary.files[2].result.kind = FileResult::Kind::NotCopied;
  run.facts.summary = &run.summary;
  std::vector<std::tuple<size_t, std::string, CellState>> cells;
  // The loop reads a member of the temporary `Result`, which keeps the whole `Result` alive until
  // the loop ends. Only the row, text and state of a change are compared.
  for (const CellChange& c : of(run.facts).cells) cells.emplace_back(c.row, c.text, c.state);
  // The order matters to the comparison. The unfinished cell of row 2 is settled first, then come
  // the files of the move by index: row 0 left the card, and row 1 was copied but stays on it.
  const std::vector<std::tuple<size_t, std::string, CellState>> want{
      {2, "Not copied", CellState::NotCopied},
      {0, "Moved", CellState::Done},
      {1, "Copied \u00b7 kept on card", CellState::Done}};
  EXPECT_EQ(cells, want);
}

}  // namespace
}  // namespace korvel::ingest::outcome
