// Deleting the items of a contact sheet: the files of an item (its members, its XMP sidecar and
// every "<stem>.xmp" beside them whatever the letter case), and their removal, to the Trash or for
// good, on a background thread.
//
// `files_of` reads the item's folder; `remove` runs on the deleting job's thread and returns the
// failures (a file already gone is none). The Trash itself is the desktop's (a function handed
// in), so the engine needs no platform code; the path it gets names the entry itself (the parent
// folder made canonical, the last component kept), so a symbolic link goes to the Trash as the
// link, never as the file it points to.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/project/bundle.hpp"

namespace korvel::sheet::deletion {

namespace fs = std::filesystem;

// The item's files: its members in order, its sidecar when that is an existing regular file not
// listed yet, then every entry of its folder named "<stem>.xmp" (extension in any case) whose
// stem equals a member's stem without letter case ("A001.XMP" beside "a001.mov", never
// "a001.mov.xmp"), unless it is an entry already listed: names are compared as the file system
// does, so "A001.xmp" and "A001.XMP" on a case-sensitive drive are two files and both counted.
std::vector<fs::path> files_of(const project::Bundle& bundle);

// The path the Trash is given: the absolute, canonical parent folder joined with the last
// component as it is (unchanged when the parent cannot be resolved).
fs::path trash_path(const fs::path& path);

// Moves one file to the Trash; the error's description on failure.
using TrashFn = std::function<std::expected<void, std::string>(const fs::path&)>;

// (path, reason) for each file that could not be removed.
using Failures = std::vector<std::pair<fs::path, std::string>>;

// Why a path is not even tried: a folder on a read-only volume (nothing can go to the Trash or be
// removed there), or, for the Trash, a name too long for the Trash's own files (the freedesktop
// Trash keeps "<name>.trashinfo" beside the file and adds "-NNNN" to a name it already holds; a
// name past the folder's limit would make the toolkit's move-to-trash try new names forever).
inline constexpr const char* kReadOnlyVolume =
    "the volume is read-only: nothing can be moved to the Trash or deleted there; unlock the card "
    "or copy it first";
inline constexpr const char* kTrashNameTooLong = "name too long for the Trash: delete it instead";
inline constexpr size_t kTrashNameExtra = 15;  // "-NNNN" and ".trashinfo"
std::optional<std::string> refusal(const fs::path& path, bool to_trash);

// Removes every path in order: refused ones are failures with `refusal`'s reason; the rest go to
// the Trash through `trash` (reason "Error during a `trash` operation: " + the description), else
// for good (the system's error text). A failure for a path that is `gone` is not one.
Failures remove(const std::vector<fs::path>& paths, bool to_trash, const TrashFn& trash);

// Whether nothing is left at `path` (looked up without following links): only "not found" says
// so; a status that cannot be read (an I/O error, a refused permission) leaves the file counted.
bool gone(const fs::path& path);

}  // namespace korvel::sheet::deletion
