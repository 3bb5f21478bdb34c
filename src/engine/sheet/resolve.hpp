// The clip-metadata export for the Resolve editing system: one CSV row per video clip or audio
// recording, from the clip's own metadata overlaid with its XMP sidecar's values; the columns of
// Resolve's metadata import that hold a value in some row (File Name and Clip Directory always);
// the file in UTF-16LE with a byte-order mark and CR LF after every line, written atomically
// through a "csv.tmp" sibling.
//
// `row_of`, `csv` and `utf16le` are pure; `write_export` runs on a background thread with copies
// of the bundles and reads the sidecars through the ExifTool pool in one request. Errors are the
// sentence the user sees ("Cannot write {}: {}").
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/metadata/exiftool.hpp"
#include "engine/project/bundle.hpp"

namespace korvel::sheet::resolve {

namespace fs = std::filesystem;

// Column name → value of one exported item.
using Row = std::map<std::string, std::string>;

// Resolve's 70 metadata columns, in the order they are written.
const std::vector<std::string_view>& columns();

// The row of one video or audio bundle; `sidecar` holds the catalogue values read from its XMP
// sidecar (they replace the clip's own values of the same key).
Row row_of(const project::Bundle& bundle, const std::map<std::string, std::string>& sidecar);

// The CSV text: the kept columns' header, then one line per row, CR LF after every line; values
// holding a comma, a double quote, CR or LF are quoted with inner quotes doubled.
std::string csv(const std::vector<Row>& rows);

// UTF-8 text as UTF-16LE bytes after the byte-order mark FF FE (invalid bytes as U+FFFD).
std::string utf16le(std::string_view text);

// "{} metadata.csv" after the folder's last component ("Resolve" without one).
std::string proposed_name(const fs::path& folder);

// The export job: reads the sidecars (when `pool` is set), builds the rows in the given order and
// writes the file; the number of rows, or "Cannot write {path}: {reason}".
std::expected<size_t, std::string> write_export(const std::vector<project::Bundle>& bundles,
                                                const fs::path& target,
                                                std::shared_ptr<metadata::ExifTool> pool);

}  // namespace korvel::sheet::resolve
