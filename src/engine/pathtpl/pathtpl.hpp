// Path templates: turn a media template's folder pattern ("{year4}/{month0} {monthname}") and its
// Rename-as pattern ("{year4}{month0}{day0}_{counter}") into safe names for one file.
//
// A template is literal text and tokens; a token is "{", a name and the next "}". Every piece that
// comes from a template or a token is made safe as a file-system name component by `sanitize`.
// The functions are pure: they read only their arguments, keep no state and touch no file, so any
// thread may call them, also on one shared context at once.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::pathtpl {

// Local civil date and time of a capture, without a time zone. Plain fields so that any year a
// camera may write (also far outside the range of a nanosecond clock) can be held.
struct LocalTime {
  int32_t year = 1970;
  uint8_t month = 1;   // 1-12
  uint8_t day = 1;     // 1-31
  uint8_t hour = 0;    // 0-23
  uint8_t minute = 0;  // 0-59
  uint8_t second = 0;  // 0-60
  uint32_t nanos = 0;  // 0-999,999,999

  auto operator<=>(const LocalTime&) const = default;
};

// The facts about one file that the tokens show. Owns its texts.
struct TemplateCtx {
  std::string project;                 // the ingest's project name
  std::string folder;                  // camera folder of the file ("/"-joined, SourceFile::folder)
  std::string filename;                // file name on the source without its extension
  std::string source;                  // name of the source being ingested
  std::string ext;                     // extension on the source, without the dot
  std::string model;                   // camera model from the metadata; may be empty
  std::optional<std::string> counter;  // formatted counter; absent for folder templates
  LocalTime captured{};                // capture date and time (year to minute are used)
};

// Why a template cannot be expanded. `text()` is shown to the user unchanged.
struct TemplateError {
  enum class Kind : uint8_t {
    UnknownVariable,  // detail: the token name, trimmed
    Unclosed,         // detail: up to 12 characters after the "{"
    DotFolder,
    CounterInFolder,
    SlashInName,
    EmptyName,
    LongFolder,  // detail: the level, made safe; longer than `kMaxLevel` bytes
  };
  Kind kind;
  std::string detail;

  std::string text() const;
  bool operator==(const TemplateError&) const = default;
};

template <typename T>
using TplResult = std::expected<T, TemplateError>;

// The longest file or folder name, in bytes, that every destination file system stores: Linux
// file systems count a name in bytes (NAME_MAX), FAT and exFAT in UTF-16 units, which a name of
// at most this many UTF-8 bytes never exceeds.
inline constexpr size_t kMaxLevel = 255;

// Folder template to a relative path of zero or more levels ("" is the destination itself). A
// level over `kMaxLevel` bytes fails (LongFolder): no drive could make that folder.
TplResult<std::filesystem::path> expand(std::string_view tpl, const TemplateCtx& ctx);
// Rename-as template to one file name without extension.
TplResult<std::string> expand_name(std::string_view tpl, const TemplateCtx& ctx);

// A Rename-as template expanded for one file with its counter tokens left open, so that the name
// for each counter value tried is put together without walking the template again.
class CounterName {
 public:
  // The name with `counter`, one or more decimal digits, for every counter token: the text that
  // `expand_name` gives with that counter in the context.
  std::string with(std::string_view counter) const;

 private:
  friend TplResult<CounterName> expand_counter_name(std::string_view tpl, const TemplateCtx& ctx);
  // The made-safe texts before, between and after the counter tokens, the first without its
  // leading spaces and the last without its trailing dots and spaces; the finished name alone
  // when the template has no counter token.
  std::vector<std::string> pieces_;
};
// A Rename-as template expanded like `expand_name` but with its counter tokens open; `ctx.counter`
// is not read. Fails where `expand_name` fails with a counter of digits in the context.
TplResult<CounterName> expand_counter_name(std::string_view tpl, const TemplateCtx& ctx);

// The counter-open expansions of one Rename-as template, the last one remembered: a file whose
// token values that the template shows equal those of the file before shares its expansion, as
// most files of an ingest differ only in values the template does not show (the file name, the
// seconds). One thread at a time.
class CounterNames {
 public:
  explicit CounterNames(std::string tpl);
  // `expand_counter_name` of the template for `ctx`; the result lives until the next call.
  TplResult<const CounterName*> of(const TemplateCtx& ctx);

 private:
  std::string tpl_;
  uint32_t shown_ = 0;  // the context fields the template may show, one bit each
  std::optional<TemplateCtx> last_ctx_;
  CounterName last_;
};
// The value of one token (name as trimmed), before any sanitising.
TplResult<std::string> value(std::string_view name, const TemplateCtx& ctx);
// One path component made safe: reserved and control characters become "_", leading spaces and
// trailing dots/spaces go, Windows device names get a trailing "_". "." and ".." come back as they
// are (callers reject them). Never fails.
std::string sanitize(std::string_view text);
// Whether FAT and exFAT cannot store the byte `c` in a name: one of : ? * \ < > | " or a control
// character below U+0020 ('/' is no name's). Every other byte, also of a multi-byte character,
// they store.
constexpr bool fat_reserved(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || c == ':' || c == '?' || c == '*' || c == '\\' || c == '<' || c == '>' ||
         c == '|' || c == '"';
}
// `name` with every byte that `fat_reserved` names replaced by "_".
std::string fat_storable(std::string_view name);

// The fixed context used to check templates: project "p", folder "f", filename "n", source "s",
// ext "e", model "m", counter "1", captured 1970-01-01 00:00:00.
TemplateCtx sample_ctx();

}  // namespace korvel::pathtpl
