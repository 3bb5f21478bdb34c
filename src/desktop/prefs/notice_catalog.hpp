// The open-source notices compiled into Korvel: resources/licenses/licences.json (written by
// scripts/gen-licences from the Debian copyright files of the libraries the program links) at
// :/licenses/licences.json.
//
// The file is one JSON object. "licences" holds one object per licence ("id", its SPDX
// identifier; "name"; "texts", the distinct wordings found among the libraries, each a "text"
// with its copyright lines and the "packages" that carry it, as "package version"). "toolkit"
// lists the packages of the UI toolkit (Qt) as "package version". "notices" maps a name to a
// fixed text: "exiftool" (ExifTool's notice) and the GNU licence texts by SPDX id
// ("GPL-2.0-or-later", "LGPL-2.1-or-later", "GPL-3.0-only", "LGPL-3.0-only"). Keys the reader
// does not know are ignored; a key repeated in one object is an error.
//
// catalog() parses the compiled-in file at its first call and keeps the result for the run.
// A catalogue that does not parse is a defect of the build (a test reads the same file); the
// program then goes on with the error, which says which file and why, so the licences window
// can say so instead of ending the program. Thread-safe: the first call is guarded, later calls
// only read.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::about {

struct LicenceText {
  std::string text;
  std::vector<std::string> libraries;  // "package version"
};

struct Licence {
  std::string id;    // SPDX identifier
  std::string name;  // full name
  std::vector<LicenceText> texts;
};

struct NoticeCatalog {
  std::vector<Licence> licences;
  std::vector<std::string> toolkit;  // "package version"
  std::map<std::string, std::string> notices;
};

// The full text of a GNU licence by its SPDX identifier, "-only" and "-or-later" alike (GPL 2
// and 3, LGPL 2.1 and 3); none for any other licence or when the catalogue lacks the text.
const std::string* gnu_licence_text(const NoticeCatalog& catalog, std::string_view spdx);

// Reads a catalogue text. The error is a sentence naming what is wrong.
std::expected<NoticeCatalog, std::string> parse_catalog(std::string_view text);

// The compiled-in catalogue, or why it cannot be read ("{path}: {error}").
const std::expected<NoticeCatalog, std::string>& catalog();

inline constexpr const char* kCatalogPath = ":/licenses/licences.json";

}  // namespace korvel::about
