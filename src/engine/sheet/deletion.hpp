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
#include <string>
#include <utility>
#include <vector>

#include "engine/project/bundle.hpp"

namespace korvel::sheet::deletion {

namespace fs = std::filesystem;

// The item's files: its members in order, its sidecar when that is an existing regular file not
// listed yet, then every entry of its folder named "<stem>.xmp" (extension in any case) whose
// stem equals a member's stem without letter case ("A001.XMP" beside "a001.mov", never
// "a001.mov.xmp"), unless its path repeats one already listed (ASCII case ignored).
std::vector<fs::path> files_of(const project::Bundle& bundle);

// The path the Trash is given: the absolute, canonical parent folder joined with the last
// component as it is (unchanged when the parent cannot be resolved).
fs::path trash_path(const fs::path& path);

// Moves one file to the Trash; the error's description on failure.
using TrashFn = std::function<std::expected<void, std::string>(const fs::path&)>;

// (path, reason) for each file that could not be removed.
using Failures = std::vector<std::pair<fs::path, std::string>>;

// Removes every path in order: to the Trash through `trash` (reason "Error during a `trash`
// operation: " + the description), else for good (the system's error text). A failure for a path
// that no longer exists (looked up without following links) is not one.
Failures remove(const std::vector<fs::path>& paths, bool to_trash, const TrashFn& trash);

}  // namespace korvel::sheet::deletion
