// Text helpers: UTF-8 validation and repair, Unicode case mapping (ICU). Any thread.
#pragma once

#include <string>
#include <string_view>

namespace korvel::text {

bool is_valid_utf8(std::string_view s);
// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string lossy_utf8(std::string_view s);
// Full Unicode lower-casing (root locale), e.g. "STRASSE" -> "strasse", "İ" -> "i̇".
std::string to_lower(std::string_view s);
// Full Unicode upper-casing (root locale).
std::string to_upper(std::string_view s);
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);
std::string_view trim(std::string_view s);
// A text as a quoted literal for error messages: "a\nb", with quote, backslash and control
// characters escaped (\n, \r, \t, \0, others as \u{7f}).
std::string quoted(std::string_view s);
// Appends `s` as a JSON string: the quotation mark, the backslash and control characters escaped
// (\b \f \n \r \t, others as \u00XX), everything else as UTF-8 (invalid bytes become U+FFFD).
void append_json_string(std::string& out, std::string_view s);

}  // namespace korvel::text
