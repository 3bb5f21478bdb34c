#include "engine/pathtpl/pathtpl.hpp"

#include <array>
#include <vector>

#include <fmt/compile.h>
#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "engine/util/text.hpp"

namespace korvel::pathtpl {

namespace {

using Kind = TemplateError::Kind;

std::unexpected<TemplateError> error(Kind k, std::string detail = {}) {
  return std::unexpected(TemplateError{k, std::move(detail)});
}

// The code point at byte `i` and the number of bytes it takes. An invalid byte is one "character"
// of its own with the value -1, so nothing here ever splits or drops bytes.
struct Cp {
  int32_t cp;
  size_t len;
};
Cp next_cp(std::string_view s, size_t i) {
  int32_t pos = static_cast<int32_t>(i);
  const int32_t end = static_cast<int32_t>(s.size());
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, end, c);
  if (c < 0) return {-1, 1};
  return {c, static_cast<size_t>(pos) - i};
}

// Trims white space in the Unicode sense from both ends.
std::string_view trim_unicode(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    Cp c = next_cp(s, b);
    if (c.cp < 0 || !u_isUWhiteSpace(c.cp)) break;
    b += c.len;
  }
  size_t e = s.size();
  while (e > b) {
    size_t start = e - 1;  // step back to the lead byte of the last character
    while (start > b && (static_cast<uint8_t>(s[start]) & 0xC0) == 0x80) --start;
    Cp c = next_cp(s, start);
    if (start + c.len != e) {  // a lone continuation byte: not white space
      break;
    }
    if (c.cp < 0 || !u_isUWhiteSpace(c.cp)) break;
    e = start;
  }
  return s.substr(b, e - b);
}

// The first `n` characters of `s` (or fewer when it is shorter).
std::string first_chars(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) i += next_cp(s, i).len;
  return std::string(s.substr(0, i));
}

// Walks a template: literal runs go to `lit`, the trimmed name of each token to `tok`, which
// returns its error or nothing. The first token error stops the walk.
template <typename Lit, typename Tok>
std::expected<void, TemplateError> walk(std::string_view tpl, Lit&& lit, Tok&& tok) {
  size_t i = 0;
  while (i < tpl.size()) {
    const size_t open = tpl.find('{', i);
    if (open == std::string_view::npos) {
      lit(tpl.substr(i));
      break;
    }
    lit(tpl.substr(i, open - i));
    const size_t close = tpl.find('}', open + 1);
    if (close == std::string_view::npos)
      return error(Kind::Unclosed, first_chars(tpl.substr(open + 1), 12));
    if (auto t = tok(trim_unicode(tpl.substr(open + 1, close - open - 1))); !t) return t;
    i = close + 1;
  }
  return {};
}

// Walks a template with the token values of `ctx`: literal runs go to `lit`, values to `val`.
template <typename Lit, typename Val>
std::expected<void, TemplateError> walk(std::string_view tpl, const TemplateCtx& ctx, Lit&& lit,
                                        Val&& val) {
  return walk(tpl, lit, [&](std::string_view name) -> std::expected<void, TemplateError> {
    auto v = value(name, ctx);
    if (!v) return std::unexpected(std::move(v.error()));
    val(*v);
    return {};
  });
}

constexpr std::array<const char*, 12> kMonths = {"January",   "February", "March",    "April",
                                                 "May",       "June",     "July",     "August",
                                                 "September", "October",  "November", "December"};

bool is_device_name(std::string_view base) {
  if (base.size() != 3 && base.size() != 4) return false;
  const std::string up = text::ascii_upper(base);
  if (up == "CON" || up == "PRN" || up == "AUX" || up == "NUL") return true;
  return up.size() == 4 && (up.starts_with("COM") || up.starts_with("LPT")) && up[3] >= '0' &&
         up[3] <= '9';
}

}  // namespace

std::string TemplateError::text() const {
  switch (kind) {
    case Kind::UnknownVariable:
      return fmt::format("unknown variable {{{}}}", detail);
    case Kind::Unclosed:
      return fmt::format("missing '}}' after '{{{}'", detail);
    case Kind::DotFolder:
      // The level as it came out ("." from a Project named "."), not always "..".
      if (detail == ".") return "'.' is not allowed as a folder name";
      return "'..' is not allowed in a folder name";
    case Kind::CounterInFolder:
      return "{counter} only works in Rename as";
    case Kind::SlashInName:
      return "a file name can't contain '/' or '\\'";
    case Kind::EmptyName:
      return "the file name is empty";
    case Kind::LongFolder: {
      // The level's start: the whole of it would fill the notice.
      const std::string start = first_chars(detail, 32);
      return fmt::format("the folder name '{}{}' is {} bytes long; a drive allows {}", start,
                         start.size() < detail.size() ? "\u2026" : "", detail.size(), kMaxLevel);
    }
  }
  return {};
}

TplResult<std::string> value(std::string_view name, const TemplateCtx& ctx) {
  const int year = ctx.captured.year;
  const unsigned month = ctx.captured.month;
  const unsigned day = ctx.captured.day;
  const char* month_name = month >= 1 && month <= 12 ? kMonths[month - 1] : "";

  // Compiled formats: a Rename-as template is expanded once per counter value tried.
  if (name == "year4") return fmt::format(FMT_COMPILE("{:04}"), year);
  if (name == "year2") return fmt::format(FMT_COMPILE("{:02}"), ((year % 100) + 100) % 100);
  if (name == "month") return fmt::format(FMT_COMPILE("{}"), month);
  if (name == "month0") return fmt::format(FMT_COMPILE("{:02}"), month);
  if (name == "monthname") return std::string(month_name);
  if (name == "monthabbr") return std::string(std::string_view(month_name).substr(0, 3));
  if (name == "day") return fmt::format(FMT_COMPILE("{}"), day);
  if (name == "day0") return fmt::format(FMT_COMPILE("{:02}"), day);
  if (name == "hour0") return fmt::format(FMT_COMPILE("{:02}"), unsigned{ctx.captured.hour});
  if (name == "minute0") return fmt::format(FMT_COMPILE("{:02}"), unsigned{ctx.captured.minute});
  if (name == "model") return ctx.model;
  if (name == "folder") return ctx.folder;
  if (name == "source") return ctx.source;
  if (name == "project") return ctx.project;
  if (name == "filename") return ctx.filename;
  if (name == "ext") return ctx.ext;
  if (name == "counter") {
    if (!ctx.counter) return error(Kind::CounterInFolder);
    return *ctx.counter;
  }
  return error(Kind::UnknownVariable, std::string(name));
}

namespace {

// Reserved and control characters replaced by "_", character by character. Every character maps
// on its own (an invalid byte is a character of its own), so the text of a concatenation is the
// concatenation of the texts as long as no piece but the last ends inside a UTF-8 sequence that
// the next piece completes.
std::string replace_reserved(std::string_view in) {
  std::string s;
  s.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    if (const auto b = static_cast<unsigned char>(in[i]); b < 0x80) {
      // A one-byte character, the common case, without decoding.
      const bool reserved = b == '"' || b == '*' || b == '/' || b == ':' || b == '<' || b == '>' ||
                            b == '?' || b == '\\' || b == '|' || b <= 0x1F || b == 0x7F;
      s += reserved ? '_' : static_cast<char>(b);
      ++i;
      continue;
    }
    const Cp c = next_cp(in, i);
    const int32_t cp = c.cp;
    const bool reserved = cp == '"' || cp == '*' || cp == '/' || cp == ':' || cp == '<' ||
                          cp == '>' || cp == '?' || cp == '\\' || cp == '|' ||
                          (cp >= 0 && cp <= 0x1F) || (cp >= 0x7F && cp <= 0x9F);
    if (reserved) {
      s += '_';
    } else {
      s.append(in.substr(i, c.len));
    }
    i += c.len;
  }
  return s;
}

// Leading spaces off.
void trim_front(std::string& s) {
  size_t n = 0;
  while (n < s.size() && s[n] == ' ') ++n;
  s.erase(0, n);
}

// Trailing dots and spaces off.
void trim_back(std::string& s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
}

// A trailing "_" for a name whose part before its first dot is a Windows device name.
void mark_device(std::string& s) {
  if (is_device_name(std::string_view(s).substr(0, s.find('.')))) s += '_';
}

}  // namespace

std::string sanitize(std::string_view in) {
  std::string s = replace_reserved(in);
  const std::string_view trimmed = trim_unicode(s);
  if (trimmed == "." || trimmed == "..") return std::string(trimmed);
  trim_back(s);
  trim_front(s);
  mark_device(s);
  return s;
}

std::string fat_storable(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (fat_reserved(c)) c = '_';
  }
  return out;
}

TplResult<std::filesystem::path> expand(std::string_view tpl, const TemplateCtx& ctx) {
  // Level breaks are held as NUL characters in the working text; values lose their NULs, so a
  // separator inside a value never starts a level (sanitize turns it into "_").
  std::string work;
  auto walked = walk(
      tpl, ctx,
      [&](std::string_view lit) {
        for (char ch : lit) work += (ch == '/' || ch == '\\') ? '\0' : ch;
      },
      [&](const std::string& v) {
        for (char ch : v)
          if (ch != '\0') work += ch;
      });
  if (!walked) return std::unexpected(std::move(walked.error()));

  std::string out;
  size_t start = 0;
  while (start <= work.size()) {
    size_t end = work.find('\0', start);
    if (end == std::string::npos) end = work.size();
    const std::string level = sanitize(std::string_view(work).substr(start, end - start));
    if (level == "." || level == "..") return error(Kind::DotFolder, level);
    if (level.size() > kMaxLevel) return error(Kind::LongFolder, level);
    if (!level.empty()) {
      if (!out.empty()) out += '/';
      out += level;
    }
    start = end + 1;
  }
  return std::filesystem::path(out);
}

TplResult<std::string> expand_name(std::string_view tpl, const TemplateCtx& ctx) {
  if (tpl.find_first_of("/\\") != std::string_view::npos) return error(Kind::SlashInName);
  std::string work;
  auto walked = walk(
      tpl, ctx, [&](std::string_view lit) { work += lit; },
      [&](const std::string& v) { work += v; });
  if (!walked) return std::unexpected(std::move(walked.error()));
  std::string name = sanitize(work);
  if (name.empty() || name == "." || name == "..") return error(Kind::EmptyName);
  return name;
}

TplResult<CounterName> expand_counter_name(std::string_view tpl, const TemplateCtx& ctx) {
  if (tpl.find_first_of("/\\") != std::string_view::npos) return error(Kind::SlashInName);
  std::vector<std::string> raw(1);
  auto walked = walk(
      tpl, [&](std::string_view lit) { raw.back() += lit; },
      [&](std::string_view name) -> std::expected<void, TemplateError> {
        if (name == "counter") {
          raw.emplace_back();
          return {};
        }
        auto v = value(name, ctx);
        if (!v) return std::unexpected(std::move(v.error()));
        raw.back() += *v;
        return {};
      });
  if (!walked) return std::unexpected(std::move(walked.error()));
  CounterName out;
  if (raw.size() == 1) {
    // No counter: the name is final.
    std::string name = sanitize(raw.front());
    if (name.empty() || name == "." || name == "..") return error(Kind::EmptyName);
    out.pieces_.push_back(std::move(name));
    return out;
  }
  // A counter value is digits: it is never reserved, trimmed or white space, so it ends the
  // leading spaces and the trailing dots and spaces, and the name can never be empty or a dot
  // name. Only the device-name test needs the whole name.
  out.pieces_.reserve(raw.size());
  for (const std::string& r : raw) out.pieces_.push_back(replace_reserved(r));
  trim_front(out.pieces_.front());
  trim_back(out.pieces_.back());
  return out;
}

std::string CounterName::with(std::string_view counter) const {
  if (pieces_.size() == 1) return pieces_.front();
  size_t size = (pieces_.size() - 1) * counter.size() + 1;
  for (const std::string& p : pieces_) size += p.size();
  std::string out;
  out.reserve(size);
  out += pieces_.front();
  for (size_t i = 1; i < pieces_.size(); ++i) out.append(counter).append(pieces_[i]);
  mark_device(out);
  return out;
}

namespace {

// The context fields, by the text that any token showing them holds in its name.
enum Field : uint32_t {
  kProject = 1u << 0,
  kFolder = 1u << 1,
  kFilename = 1u << 2,
  kSource = 1u << 3,
  kExt = 1u << 4,
  kModel = 1u << 5,
  kYear = 1u << 6,
  kMonth = 1u << 7,
  kDay = 1u << 8,
  kHour = 1u << 9,
  kMinute = 1u << 10,
};
constexpr std::pair<std::string_view, Field> kShown[] = {
    {"project", kProject}, {"folder", kFolder}, {"filename", kFilename}, {"source", kSource},
    {"ext", kExt},         {"model", kModel},   {"year", kYear},         {"month", kMonth},
    {"day", kDay},         {"hour", kHour},     {"minute", kMinute},
};

// Whether the fields in `shown` hold equal values in both contexts.
bool same_shown(uint32_t shown, const TemplateCtx& a, const TemplateCtx& b) {
  return (!(shown & kProject) || a.project == b.project) &&
         (!(shown & kFolder) || a.folder == b.folder) &&
         (!(shown & kFilename) || a.filename == b.filename) &&
         (!(shown & kSource) || a.source == b.source) && (!(shown & kExt) || a.ext == b.ext) &&
         (!(shown & kModel) || a.model == b.model) &&
         (!(shown & kYear) || a.captured.year == b.captured.year) &&
         (!(shown & kMonth) || a.captured.month == b.captured.month) &&
         (!(shown & kDay) || a.captured.day == b.captured.day) &&
         (!(shown & kHour) || a.captured.hour == b.captured.hour) &&
         (!(shown & kMinute) || a.captured.minute == b.captured.minute);
}

}  // namespace

CounterNames::CounterNames(std::string tpl) : tpl_(std::move(tpl)) {
  // A token shows a field only when its name holds the field's text, so a template without that
  // text never shows it.
  for (const auto& [text, field] : kShown) {
    if (tpl_.find(text) != std::string::npos) shown_ |= field;
  }
}

TplResult<const CounterName*> CounterNames::of(const TemplateCtx& ctx) {
  if (last_ctx_ && same_shown(shown_, *last_ctx_, ctx)) return &last_;
  auto name = expand_counter_name(tpl_, ctx);
  if (!name) return std::unexpected(std::move(name.error()));
  last_ = std::move(*name);
  last_ctx_ = ctx;
  return &last_;
}

TemplateCtx sample_ctx() {
  TemplateCtx c;
  c.project = "p";
  c.folder = "f";
  c.filename = "n";
  c.source = "s";
  c.ext = "e";
  c.model = "m";
  c.counter = "1";
  c.captured = LocalTime{};
  return c;
}

}  // namespace korvel::pathtpl
