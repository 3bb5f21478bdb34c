// The IPTC/XMP field catalogue: the 39 descriptive fields that the program reads, edits and writes,
// each with its key (the name used everywhere: metadata template, recent values, editor, production
// defaults), label and ExifTool tag; the editor's sections per media type; the canonical form of a
// value; the edits between two sets of values. Pure functions over static tables; any thread.
//
// Values are texts: a list value holds its items separated by "; " (see keywords.hpp for the list
// rules), a yes/no value is "True", "False" or empty.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/util/media_kind.hpp"

namespace korvel::metadata::iptc {

struct Field {
  std::string_view key;
  std::string_view label;
  std::string_view tag;  // group-qualified ExifTool tag; a trailing "#" asks for the raw value
  bool multiline = false;
  bool list = false;
  bool boolean = false;
  bool pairs_with_next = false;  // shown beside the next field of its section; sections only
  bool digits_only = false;      // only the digits 0-9 may be typed

  bool operator==(const Field&) const = default;
};

struct Section {
  std::string key;    // "production", "content", "preferences", "location", "creator", "copyright"
  std::string title;  // heading shown by the editor
  std::string note;   // shown with the title; empty except for "production"
  std::vector<Field> fields;  // copies, so a section may carry its own label or flags
};

// Field key → value text, ordered by key.
using Values = std::map<std::string, std::string>;

// The 39 catalogue rows in table order: the five titled sections' fields, then the eight
// production fields.
std::span<const Field> fields();
// The first 31 rows: the fields of the five titled sections.
std::span<const Field> section_fields();
// The eight production fields.
std::span<const Field> production_fields();
// The catalogue row of `key` (exact, case-sensitive), none otherwise.
const Field* field(std::string_view key);
// The editor's sections for a media type: photos get five, video and audio six (production first).
std::vector<Section> sections(MediaType type);
// The canonical text of a value of `f`.
std::string normalize(const Field& f, std::string_view value);
// The catalogue fields whose canonical values differ (empty and "False" being the same for a
// yes/no field), each with the canonical value of `after`; keys outside the catalogue ignored.
Values changes(const Values& before, const Values& after);
// True for the eight production fields.
bool is_production(std::string_view key);

}  // namespace korvel::metadata::iptc
