// XML text: escaping for element content and attribute values, and the rule for text that an XML
// 1.0 document can hold and give back unchanged. Any thread; no state.
#pragma once

#include <string>
#include <string_view>

namespace korvel::xml_text {

// How `escape` writes tabs and line breaks.
enum class LineBreaks {
  // Tab, line feed and carriage return as the character references "&#9;", "&#10;" and "&#13;":
  // a parser gives references back as the characters they name, where the characters themselves
  // would come back changed (a carriage return as a line feed, and in attribute values all three
  // as spaces).
  Exact,
  // A line feed as the character reference "&#xa;", a carriage return dropped: multi-line values
  // handed to ExifTool's -E (HTML-escaped) arguments, which it reads back as line feeds.
  Reference,
};

struct Escaping {
  bool quotes = true;  // `"` as &quot; (for attribute values)
  LineBreaks breaks = LineBreaks::Exact;
};

// `text` with & < > (and `"` when asked) as entity references, and tabs and line breaks as
// `how.breaks` says. Nothing else is changed: text that writable() refuses stays unreadable
// however it is escaped.
std::string escape(std::string_view text, Escaping how = {});

// Whether `text` can stand in an XML 1.0 document and, escaped by escape() with `Exact` breaks, be
// read back exactly as it is: valid UTF-8, no U+FFFE or U+FFFF (not characters of XML 1.0) and no
// control character U+0000-U+001F but tab, line feed and carriage return (the only controls that
// XML 1.0 holds, and only as character references unchanged everywhere).
bool writable(std::string_view text);

// `text` with invalid UTF-8 replaced (U+FFFD), U+FFFE and U+FFFF and every control character
// U+0000-U+001F (tab and line breaks too) turned into '_': for names that a document must hold
// somehow and that stay on one line (a computer's, a folder's in a list's file name).
std::string made_writable(std::string_view text);

}  // namespace korvel::xml_text
