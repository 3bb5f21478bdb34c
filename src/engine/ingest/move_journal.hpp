// The journal of a move on a volume without hard links: the folders of the move's new names,
// written and flushed before its first rename, removed once a durable hash list on that
// destination records every file in them.
//
// Without links a moved file leaves the card before any hash list records it. When the run is
// then cut (a power loss, a kill) or its list fails, the files lie on the destination in no list,
// and the next ingest of that card has nothing to copy and so no folders to look into. The
// journal names those folders, and the next ingest to that destination (whatever card it copies,
// even none) lists the files in them that no hash list records (`trail`), then removes it.
//
// It lives on the destination, in its root (`.korvel-move-journal`), rather than beside
// settings.json: it belongs to the files it describes and travels with the drive (another
// computer, another user, a new mount point; its folders are relative to the root), a
// destination that cannot take it never loses a file to the move (the move is refused before
// anything is renamed), and the take-up needs no list of drives seen. Run-thread only, as the
// ingest; a journal that cannot be read is an error for the caller to report, never overwritten.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "engine/util/error.hpp"

namespace korvel::ingest::move_journal {

namespace fs = std::filesystem;

// The journal of the destination `root`.
fs::path path_in(const fs::path& root);
// Whether `file` is the journal of `root` or the temporary file it is written through.
bool is_journal(const fs::path& root, const fs::path& file);

// The folders the journal of `root` names (as paths below `root`), nothing when there is none.
// A journal that cannot be read, or whose text is not a journal's (a folder outside the root
// among them), is an error that says so.
Result<std::optional<std::vector<fs::path>>> read(const fs::path& root);

// Records `folders` (below `root`) together with those of the journal already there, in a file
// flushed with its folder before this returns (replaced atomically). A journal already there
// that cannot be read fails this and stays as it is.
Result<void> add(const fs::path& root, const std::vector<fs::path>& folders);

// Removes the journal of `root` (nothing there is no failure) and flushes the root.
Result<void> remove(const fs::path& root);

}  // namespace korvel::ingest::move_journal
