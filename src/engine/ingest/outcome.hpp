// The end of a transfer as the transfer window shows it: every sentence, tone, card state and
// flag of the window's result, derived from what the run did (its `IngestSummary`) and from what
// the window followed of it (its destinations' live states, the files it saw start and end, the
// Files table's cells). The run thread that died without a summary is one more case of the same
// function. What the result claims ("Verified", "Checksums matched on …", "Every file is on …",
// "Moved into place", "Transfer complete") rests on the summary's records only.
//
// Pure: no Qt, no window, no I/O. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/ingest/records.hpp"
#include "engine/util/display_text.hpp"

namespace korvel::ingest::outcome {

// The tones of the window's texts and cards: the values of the desktop's `Tone`.
using Tone = display_text::Tone;

// The state of one file on one destination or cloud account in the Files table: the values the
// window's cells carry.
enum class CellState : uint8_t {
  Waiting = 0,
  Working = 1,  // copying or verifying
  Done = 2,
  Skipped = 3,
  Failed = 4,
  NotCopied = 5,
};

// One drive destination as the window followed it.
struct DestFacts {
  std::string name;
  std::string path;
  std::string role;  // "Primary" or "Backup"
  // As last heard from the run (`event::DestLost`); the summary's state wins where it has one.
  DestState state = DestState::Live;
  DestLoss loss = DestLoss::Unplugged;  // why, when Disconnected
  // The window's counts of its FileDone events.
  uint64_t copied = 0, skipped = 0, failed = 0;
  // Bytes written (read-backs included) and to be written there, for the card's bar.
  uint64_t written = 0, planned_bytes = 0;
  // Files the plan found already there by a hash list's record of their checksums.
  uint64_t found_listed = 0;
};

// What the result says of a move rests on what the run recorded (`IngestSummary::moved` and the
// records), never on what was asked; an uploads-only request runs no copy, and its window follows
// the upload queue instead of this result.
struct Facts {
  // The run's record; none when its thread died (`error` then says why).
  const IngestSummary* summary = nullptr;
  std::string error;
  std::string source_name;
  std::vector<DestFacts> dests;
  bool csv_logs = false;  // the paper trail is CSV transfer logs, not hash lists
  // Per planned file (the Files table's rows): whether it is copied anywhere, and its cell's
  // state on each drive destination as the window shows it now.
  std::vector<bool> to_copy;
  std::vector<std::vector<CellState>> cells;
  // What the window followed: files to copy and their bytes, the bytes read, the files whose
  // reading began and those that ended, the errors logged, the seconds since the start.
  uint64_t total_files = 0, total_bytes = 0, bytes_read = 0;
  uint64_t started_files = 0, done_files = 0, problems = 0, elapsed = 0;
  // The source is a volume (it can be ejected), an upload reads from it, and the settings ask to
  // open the contact sheets and eject the card after an ingest.
  bool source_volume = false, uploads_from_source = false;
  bool open_after_ingest = false, eject_after = false;
  // The run's photo folders found gone at its end (the caller looks): never opened.
  std::set<std::filesystem::path> gone_folders;
};

// One file's cell changed by the end.
struct CellChange {
  size_t row = 0, dest = 0;
  std::string text;
  CellState state = CellState::NotCopied;
  double progress = 0;
};

// One destination card.
struct Card {
  std::string role, name, path, status, counts;
  Tone tone = Tone::Accent;
  double progress = 0;
  DestState state = DestState::Live;
  uint64_t copied = 0, skipped = 0, failed = 0;
};

struct Result {
  std::string state_text;
  Tone state_tone = Tone::Accent;
  std::string ingest_title, ingest_subtitle;
  std::string result_title;
  Tone result_tone = Tone::Accent;
  std::vector<std::string> lines;  // the result's lines, in order
  std::string notice_title, notice_body;
  Tone notice_tone = Tone::Accent;
  std::string overall_title, overall_hint, overall_detail;
  Tone overall_tone = Tone::Accent;
  std::string source_state, source_detail;
  Tone source_tone = Tone::Accent;
  std::optional<bool> source_alert;  // unset: as it is
  std::vector<Card> cards;
  std::vector<CellChange> cells;
  bool can_retry = false;
  // Whether the source is there for a Try again (unset: as it is), and whether it is to be
  // watched until it is.
  std::optional<bool> source_present;
  bool watch_source = false;
  // The contact sheets to open (never a lost drive's folder), and whether they open now.
  std::vector<std::filesystem::path> folders;
  bool open_sheets = false;
  std::string eject_label;  // empty: no eject button
  bool eject = false;       // eject the source now
  // The system notification's title and body; none for a cancelled run.
  std::optional<std::pair<std::string, std::string>> notification;
  // The notice says every file is on its destinations (an upload from the Primary that finds a
  // copy reading differently replaces it while it does).
  bool every_file = false;
  bool none_left = false;  // no destination was left
};

// The result of a finished transfer.
Result of(const Facts& facts);

// The result lines joined by newlines: the window's result detail.
std::string detail(const Result& result);

// The card of destination `index` (`planned` files in the plan): while the transfer runs
// (`summary` none, `run_died` false), at its end, or after its run thread died (no summary; the
// files not settled count as not copied).
Card card(const DestFacts& dest, size_t index, const IngestSummary* summary, uint64_t planned,
          bool csv_logs, bool run_died);

// The notice title while destination `dest` has dropped out and others go on, said as its card
// says it: "{} is full.", "{} is read-only.", "{} was moved or removed." or "{} disconnected.".
std::string lost_title(const DestFacts& dest);

}  // namespace korvel::ingest::outcome
