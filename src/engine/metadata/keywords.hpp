// Keywords and list values: splitting, cleaning, adding, joining and labelling keywords, merging
// the flat and hierarchical XMP keyword tags, suggestions while typing, and the translation of
// saved field edits into ExifTool tag writes. Pure functions; any thread.
//
// A hierarchical keyword separates its levels with "|" ("Places|France|Paris"). A list text holds
// its items separated by "; " (read from input: by ";" when the text holds one, else by ",").
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/metadata/iptc.hpp"

namespace korvel::metadata::iptc {

// Splits at ";" when the text holds one, else at ","; items trimmed, empty items dropped, order
// and duplicates kept.
std::vector<std::string> split_list(std::string_view text);
// Joins items with "; " so that `split_list` gives them back: a single item holding "," gets a
// trailing ";" (an item holding ";" cannot be represented and splits).
std::string join_list(const std::vector<std::string>& items);
// Levels trimmed, empty levels dropped, joined with "|"; empty when nothing is left.
std::string clean_keyword(std::string_view text);
// Appends the cleaned keyword unless it is empty or already in the list (byte for byte).
void add_keyword(std::vector<std::string>& list, std::string_view text);
// Adds every item of a list text.
void add_keywords(std::vector<std::string>& list, std::string_view text);
// The keywords joined as a list text (see `join_list`).
std::string join_keywords(const std::vector<std::string>& list);
// "Places|France" → "Places › France".
std::string keyword_label(std::string_view keyword);
// The keyword list of a file: its hierarchical keywords, then the flat keywords that are not a
// level of one of them.
std::vector<std::string> keywords_from(const std::vector<std::string>& flat,
                                       const std::vector<std::string>& hierarchical);
// At most 8 known keywords that are not chosen: those whose text or one of whose levels starts
// with the typed text (lower-cased), then those that contain it.
std::vector<std::string> suggest(const std::vector<std::string>& known,
                                 const std::vector<std::string>& chosen, std::string_view typed);
// The ExifTool writes of a set of changes (key → canonical value, as `changes` returns): several
// pairs of one tag are the items of a list tag; a pair with an empty value clears the tag.
std::vector<std::pair<std::string, std::string>> assignments(const Values& changes);

}  // namespace korvel::metadata::iptc
