// The licences window's content, built from the notice catalogue: the entries (the application,
// the external tools, the UI toolkit, then one entry per licence of the program's libraries), the
// searched list rows with their group headings, the reflow of a licence text for a pane of any
// width, and the whole notices text that "Save notices as text…" writes.
//
// Pure functions of their arguments; any thread (the About controller calls them on the UI
// thread).
#pragma once

#include <QtCore/QList>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/bridge/records_prefs.hpp"
#include "desktop/prefs/notice_catalog.hpp"

namespace korvel::about {

enum class EntryGroup : uint8_t { Application, BundledTools, Toolkit, Libraries };

struct Entry {
  std::optional<unsigned> count;  // distinct package names of a licence entry
  std::string id;                 // what the list passes back when the row is chosen
  std::string name;               // the list row's first line
  std::string licence;            // the list row's second line and the saved file's heading
  std::string title;              // the detail pane's title
  std::string description;
  std::vector<std::string> libraries;  // package names: the chips, matched by the search
  std::string text;                    // the notice or licence text, as written
  std::string note;
  uint32_t kind = 0;  // 1 for the UI toolkit's own entry
  EntryGroup group = EntryGroup::Application;

  Entry(EntryGroup group, std::string id, std::string name, std::string licence, std::string text);
};

// What the application's own entry says about it.
struct AppFacts {
  std::string version;
  std::string build_line;
  std::string holders;
  std::string copyright_line;
  std::string disclaimer;
};

// The entries in list order. `exiftool_version` and `ffmpeg_version` are "–" when unknown;
// `ffmpeg_licence` is the SPDX id the FFmpeg libraries report.
std::vector<Entry> entries(const AppFacts& app, std::string_view exiftool_version,
                           std::string_view ffmpeg_version, std::string_view ffmpeg_licence,
                           const NoticeCatalog& catalog);

// The heading of the libraries group: "Libraries · {n} packages", n counting the distinct
// "package version" strings of the whole catalogue.
std::string libraries_heading(const NoticeCatalog& catalog);

// The rows of the entries that match `search` (trimmed of Unicode white space, fully
// lower-cased; empty matches every entry) in entry order, the first row of each group run with
// its heading.
QList<bridge::LicenceItem> items(const std::vector<Entry>& entries, const NoticeCatalog& catalog,
                                 std::string_view search);

namespace reflow {
// Joins the wrapped lines of a paragraph with single spaces and keeps indented lines, list items
// and enumerated lines on lines of their own; runs of blank lines become one.
std::string reflow(std::string_view text);
// Whether a line (trimmed at its end, never empty) starts a block of its own.
bool starts_block(std::string_view line);
}  // namespace reflow

// Every notice as one text: the entries other than the licence entries, the toolkit's packages,
// then every text of every licence of the catalogue with the packages that carry it.
std::string notices_text(const std::vector<Entry>& entries, const NoticeCatalog& catalog);

}  // namespace korvel::about
