/*
 * Matches single bytes where a character is ASCII, which never occurs inside a multi-byte UTF-8
 * sequence, and three-byte strings for U+FFFE and U+FFFF. What made_writable returns passes
 * writable; escape itself checks nothing.
 */
#include "engine/util/xml_text.hpp"

#include <algorithm>

#include "engine/util/text.hpp"

namespace korvel::xml_text {

namespace {

constexpr std::string_view kNotChar1 = "\xEF\xBF\xBE",
                           kNotChar2 = "\xEF\xBF\xBF";  // U+FFFE, U+FFFF

}  // namespace

std::string escape(std::string_view text, Escaping how) {
  const bool refs = how.breaks == LineBreaks::Reference;
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += how.quotes ? "&quot;" : "\"";
        break;
      case '\t':
        out += refs ? "\t" : "&#9;";
        break;
      case '\r':
        // With Reference, "a\r\nb" becomes "a&#xa;b", one break and not two; a lone carriage
        // return vanishes and joins its neighbours.
        if (!refs) out += "&#13;";
        break;
      case '\n':
        out += refs ? "&#xa;" : "&#10;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool writable(std::string_view text) {
  if (!text::is_valid_utf8(text)) return false;
  if (std::any_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r';
      })) {
    return false;
  }
  // Both are well-formed UTF-8, so the validity check above lets them through and they need a
  // search of their own.
  return text.find(kNotChar1) == std::string_view::npos &&
         text.find(kNotChar2) == std::string_view::npos;
}

std::string made_writable(std::string_view text) {
  std::string s = text::lossy_utf8(text);
  for (std::string_view bad : {kNotChar1, kNotChar2}) {
    // The search resumes at the "_" just written, which cannot begin another match, so adjacent
    // occurrences are all found.
    for (size_t at = s.find(bad); at != std::string::npos; at = s.find(bad, at)) {
      s.replace(at, bad.size(), "_");
    }
  }
  for (char& c : s) {
    if (static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  return s;
}

}  // namespace korvel::xml_text
