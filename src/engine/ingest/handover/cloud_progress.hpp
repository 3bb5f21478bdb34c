// The words of the transfer window's cloud columns: each cloud account's card, its cell in every
// file row, the notice of a Primary copy an upload found reading differently and, for an ingest
// without a drive destination, the window's own titles and status texts; all made from what the
// upload queue says of the batch (`BatchProgress`, the batch's `JobResult`s) and from which
// planned files each account uploads.
//
// Every planned file counts. A file whose upload was never queued (it could not be examined, or
// the queue refused it), one whose upload was cancelled and one that never reached the Primary
// are not uploaded: the card and the title then say so, and never read as complete. A file of a
// removed account is offered no Retry. Uploads of the batch beyond the planned files (their
// sidecars) count in the card and the title, as files of the batch.
//
// Pure: no Qt, no window, no I/O. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/cloud/upload.hpp"
#include "engine/ingest/outcome.hpp"

namespace korvel::ingest::cloud_progress {

namespace fs = std::filesystem;
using outcome::CellState;
using outcome::Tone;

// One cell of a file row in an account's column.
struct Cell {
  std::string text;
  double progress = 0;
  CellState state = CellState::Waiting;
  bool operator==(const Cell&) const = default;
};

// An account's card.
struct Card {
  std::string status, counts;
  Tone tone = Tone::Accent;
  double progress = 0;  // the files settled (uploaded, there, failed) of all the batch's files
};

// The card and the cell of a new transfer's account, before the queue is read: waiting, from the
// source or from the Primary after the transfer.
Card card_at_start(bool from_source);
Cell cell_at_start(bool from_source);
// After the transfer, the cell of a planned file that an upload from the Primary reads
// (`on_primary`: waiting for the queue) or that has no copy there to upload: "Not uploaded ·
// not on Primary" when the transfer recorded where its copies went (`recorded`), else "Not
// uploaded" (the run thread died).
Cell cell_after_transfer(bool on_primary, bool recorded);

// One account as the window follows it.
struct Account {
  std::string id;
  std::string name;
  bool from_source = false;  // uploaded straight from the source, else from the Primary copies
  // Whether its planned files are known (from the start for uploads from the source, after the
  // transfer for uploads from the Primary): an account not followed is left as it is.
  bool followed = false;
  // The file-table rows of the planned files it uploads and the local file each upload reads.
  std::vector<std::pair<size_t, fs::path>> files;
  uint64_t unlisted = 0;  // planned files with nothing to upload (not on the Primary)
  // The queue's progress of the account's uploads of the batch, and the batch's recorded ends
  // (of every account: only this one's are read).
  cloud::upload::BatchProgress progress;
  std::vector<cloud::upload::JobResult> results;
};

struct Facts {
  std::vector<Account> accounts;  // in the window's order
  std::string primary;            // the Primary's name; empty without a drive destination
  // No drive destination: the window shows the uploads only, and `Result::window` its texts.
  bool cloud_only = false;
};

// The texts of a window that only uploads.
struct Window {
  std::string ingest_title, ingest_subtitle;
  std::string source_state, source_detail;
  Tone source_tone = Tone::Accent;
  std::string overall_title;
  double overall_progress = 0;
  Tone overall_tone = Tone::Accent;
  std::string state_text, result_title, result_detail;
  Tone state_tone = Tone::Accent;
  Tone tone = Tone::Accent;  // of the result
};

struct Column {
  Card card;
  std::vector<std::pair<size_t, Cell>> cells;  // by file-table row
};

struct Result {
  // By account, in the facts' order; none for an account not followed.
  std::vector<std::optional<Column>> columns;
  // The notice body while uploads from the Primary find copies there that read differently from
  // the transfer's checksum (each copy once): they are not files that are there. None otherwise.
  std::optional<std::string> differ_notice;
  bool pending = false;          // an upload of the batch is waiting, running or cancelling
  std::optional<Window> window;  // with `Facts::cloud_only`
};

Result of(const Facts& facts);

}  // namespace korvel::ingest::cloud_progress
