// The ingest run: carries out one planned ingest on the run thread.
//
// Every planned file is copied, in plan order, to every destination still in the transfer; each
// step is reported through `IngestEvent`s sent only from the run thread; a destination that fills
// up or disappears, and a source that disappears, leave the transfer as they are found; the
// metadata template and shifted capture dates go into the copies' XMP sidecars; at the end the
// per-file records are built, the paper trail is written and the summary returned. A move keeps
// each file's name on the card (where the volume has hard links) until the destination's hash list
// records it; the card's names go after the destination's trail, before the log on this computer.
// A file the plan found already there under the very same file (the same inode: an earlier move
// linked it) goes the same way once a hash list on the disk records it; another file there leaves
// it on the card. A file that stays on the card is recorded copied, never moved.
// Without links a file leaves the card by a rename, and before the first one the move's journal
// of its folders is flushed on the destination (move_journal.hpp), for the next ingest there.
// The run never fails as a whole: every problem is a log entry, an outcome, a summary list entry or
// a flag, and every problem of the paper trail counts among its destination's warnings.
//
// Files up to 4 MiB go through one batch of the copy engine (batch.hpp) instead of one at a time:
// each one's `FileStarted` is sent when it is read, and the `FileDone` events of the batch's files
// follow, in file order, once the batch is committed (flushed, checked and renamed), so a file is
// never reported copied before it is under its final name. A file decided while a batch is open
// (already there, unreadable) waits for the commit too, so that `FileDone` stays in file order. A
// larger file, a move, a cancel and the end of the run commit the batch first.
//
// Larger files go through the copy pipeline (copy.hpp): with SourceAndDestination a file's
// read-back runs while the next file is copied, and its `FileDone` follows once the read-back
// matched and the copies were named (after the next large file's copy, or at the batch's next
// commit); the next file's `FileStarted` may come first.
//
// The cancel flag is the only value shared with another thread; it is read once before each file
// that needs copying, so the files in progress (the open batch) are always finished first.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/ingest/batch.hpp"
#include "engine/ingest/copy.hpp"
#include "engine/ingest/records.hpp"
#include "engine/settings/metadata_template.hpp"

namespace korvel::ingest::run {

namespace fs = std::filesystem;

// The metadata writes of the run's last step, done through ExifTool. An absent writer means
// ExifTool is not running: nothing can be written, and the run says so per destination.
class SidecarWriter {
 public:
  virtual ~SidecarWriter() = default;
  // Each returns nothing on success or the ExifTool error's text.
  virtual std::optional<std::string> apply_template(const fs::path& sidecar,
                                                    const settings::MetadataTemplate& tpl) = 0;
  virtual std::optional<std::string> set_capture_date(const fs::path& sidecar,
                                                      LocalDateTime date) = 0;
};

using Sink = std::function<void(IngestEvent)>;

// The nearest existing ancestor of a path and its device id, to tell later whether a destination
// or the source is still the same mounted volume.
struct Anchor {
  fs::path path;
  std::optional<uint64_t> device;

  static Anchor of(const fs::path& p);
  // Gone when the anchor cannot be read, or its device changed.
  bool gone() const;
};

// The message shown when no writer is available but sidecars had metadata waiting.
inline constexpr const char* kNoExifTool =
    "Metadata not written: ExifTool is not running. The copies are complete; apply the metadata "
    "template or shifted capture dates later from the contact sheet.";

struct Options {
  copy::Hooks hooks;        // test seams of the copy engine
  copy::BatchLimits batch;  // the bounds of a batch of small files (tests make them small)
  // Test seam: called on the run thread after the last check of the destinations' folders, as
  // their paper trail begins.
  std::function<void()> before_trail;
};

IngestSummary run(const Plan& plan, const RunOptions& options,
                  const std::optional<settings::MetadataTemplate>& tpl, SidecarWriter* metadata,
                  const std::atomic<bool>& cancel, const Sink& sink, const Options& extra = {});

}  // namespace korvel::ingest::run
