// The one wildcard matcher of the program and the splitter of ';'-separated pattern lists. Used by
// the skip rules of an ingest and by the volume-name patterns of the preferences.
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvel::glob {

// The pieces of a pattern list: the text split at ';', each piece trimmed of Unicode white space
// at both ends, empty pieces dropped. There is no escape, so a pattern cannot hold ';'.
std::vector<std::string> patterns(std::string_view text);

// Whether the whole `text` matches `pattern`. Both are lower-cased with the full Unicode mapping
// and compared character by character (code points, not bytes). Only '*' is special: it matches
// any run of characters, the empty run included; every other character, '?' among them, matches
// only itself. Invalid UTF-8 is read with U+FFFD in place of the bad bytes.
bool matches(std::string_view pattern, std::string_view text);

// `s` without Unicode white space (White_Space property) at either end. Invalid UTF-8 at an end
// is not white space and stays.
std::string_view trim(std::string_view s);

}  // namespace korvel::glob
