// XML text: escaping for element content and attribute values, and the rule for text that an XML
// 1.0 document can hold and give back unchanged. Any thread; no state.
#pragma once

#include <string>
#include <string_view>

namespace korvel::xml_text {

// How `escape` writes line breaks.
enum class LineBreaks {
  // Copied as they are: for text that passed writable(), which holds none.
  Unchanged,
  // A line feed as the character reference "&#xa;", a carriage return dropped: multi-line values
  // handed to ExifTool's -E (HTML-escaped) arguments, which it reads back as line feeds.
  Reference,
};

struct Escaping {
  bool quotes = true;  // `"` as &quot; (for attribute values)
  LineBreaks breaks = LineBreaks::Unchanged;
};

// `text` with & < > (and `"` when asked) as entity references. Nothing else is changed: text that
// writable() refuses stays unreadable however it is escaped.
std::string escape(std::string_view text, Escaping how = {});

// Whether `text` can stand in an XML 1.0 document and be read back exactly as it is: valid UTF-8,
// no U+FFFE or U+FFFF (not characters of XML 1.0) and no control character U+0000-U+001F. Of the
// controls XML 1.0 allows only tab, line feed and carriage return, and not even those come back
// unchanged everywhere: a parser reads a carriage return as a line feed, and in attribute values
// all three as spaces.
bool writable(std::string_view text);

// `text` with invalid UTF-8 replaced (U+FFFD) and every character that writable() refuses turned
// into '_': for names that a document must hold somehow (a computer's, a folder's).
std::string made_writable(std::string_view text);

}  // namespace korvel::xml_text
