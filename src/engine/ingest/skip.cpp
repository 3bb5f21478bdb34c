/*
 * Decides which scanned files an ingest leaves out. The rule texts of the three templates are
 * parsed once, then two passes run over the files: the first adds up the size of every folder
 * below the root, the second tests each file against the rules of its kind, first by file name,
 * then by the folders above it. The totals must be complete before the second pass, since a size
 * limit looks at the whole folder and not at the files seen so far.
 */
#include "engine/ingest/skip.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <unordered_map>

#include "engine/util/glob.hpp"
#include "engine/util/text.hpp"

namespace korvel::ingest::skip {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The byte count of a size text such as "2.5mb", exactly: the decimal number times the unit,
// truncated toward zero, saturated at the largest 64-bit value. None when it is not a size.
std::optional<uint64_t> parse_size(std::string_view typed) {
  // Upper-cased so that the units compare in any letter case; the string has to outlive the views
  // taken from it below.
  const std::string up = text::ascii_upper(typed);
  const std::string_view s = up;
  size_t n = 0;
  while (n < s.size() && (is_digit(s[n]) || s[n] == '.')) ++n;
  const std::string_view number = s.substr(0, n);
  const size_t dot = number.find('.');
  const size_t dots =
      dot == std::string_view::npos ? 0 : 1 + (number.find('.', dot + 1) != std::string_view::npos);
  // Rejects a second dot and a number without digits: "" has size 0 and no dots, "." has size 1
  // and one dot. ".5MB" and "5.MB" both pass.
  if (dots > 1 || number.size() == dots) return std::nullopt;

  const std::string_view unit = glob::trim(s.substr(n));
  size_t exponent;
  if (unit.empty() || unit == "B") {
    exponent = 0;
  } else if (unit == "KB") {
    exponent = 3;
  } else if (unit == "MB") {
    exponent = 6;
  } else if (unit == "GB") {
    exponent = 9;
  } else {
    return std::nullopt;
  }

  // number × 10^exponent: the whole digits followed by the first `exponent` fraction digits.
  std::string_view whole = dots ? number.substr(0, dot) : number;
  std::string_view frac = dots ? number.substr(dot + 1) : std::string_view{};
  std::string digits(whole);
  // Working on digits avoids floating-point rounding. "2.5mb" gives "2" followed by "500000", so
  // 2500000; "1.2345kb" gives "1234", the last digit dropped; "1.9" without a unit gives 1.
  for (size_t i = 0; i < exponent; ++i) digits.push_back(i < frac.size() ? frac[i] : '0');
  uint64_t value = 0;
  for (char c : digits) {
    const auto d = static_cast<uint64_t>(c - '0');
    // Tested before the multiplication, because the product itself could wrap around and look like
    // a small size.
    if (value > (kMax - d) / 10) return kMax;
    value = value * 10 + d;
  }
  return value;
}

// The components of `folder` below `root`, or none when `folder` does not lie inside `root` (the
// root itself gives an empty list).
std::optional<std::vector<fs::path>> components_below(const fs::path& folder,
                                                      const fs::path& root) {
  auto parts = [](const fs::path& p) {
    std::vector<fs::path> out;
    // Normalizing a path that ends in a slash leaves an empty last component; it is dropped so
    // that "/card/" and "/card" compare equal.
    for (const auto& c : p.lexically_normal()) {
      if (!c.empty()) out.push_back(c);
    }
    return out;
  };
  std::vector<fs::path> f = parts(folder);
  const std::vector<fs::path> r = parts(root);
  if (f.size() < r.size()) return std::nullopt;
  for (size_t i = 0; i < r.size(); ++i) {
    if (f[i] != r[i]) return std::nullopt;
  }
  // What is left is the part below the root: "/card/DCIM/100" with root "/card" leaves "DCIM" and
  // "100".
  f.erase(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(r.size()));
  return f;
}

// One template's rules, parsed once per call.
struct Parsed {
  std::vector<std::string> extensions;  // text after the '.' of each extension pattern
  std::vector<std::string> wildcards;   // file-name patterns
  std::vector<FolderRule> folders;      // empty when the text had a bad piece
};

Parsed parse(const Rules& rules) {
  Parsed out;
  for (std::string& piece : glob::patterns(rules.skip_files)) {
    // A piece such as ".thm" is compared with the extension alone; ".th*" holds a star and is
    // matched against the whole file name instead.
    if (piece.starts_with('.') && piece.find('*') == std::string::npos) {
      out.extensions.push_back(piece.substr(1));
    } else {
      out.wildcards.push_back(std::move(piece));
    }
  }
  if (auto folders = folder_rules(rules.skip_folders)) out.folders = std::move(*folders);
  return out;
}

bool skipped_by_name(const Parsed& rules, const camera::SourceFile& f) {
  for (const auto& ext : rules.extensions) {
    if (text::iequals_ascii(ext, f.ext)) return true;
  }
  if (rules.wildcards.empty()) return false;
  // The name is put together again without a trailing dot when there is no extension, so a pattern
  // sees "README" and not "README.".
  const std::string name = f.ext.empty() ? f.stem : fmt::format("{}.{}", f.stem, f.ext);
  for (const auto& pattern : rules.wildcards) {
    if (glob::matches(pattern, name)) return true;
  }
  return false;
}

}  // namespace

Result<std::vector<FolderRule>> folder_rules(std::string_view text) {
  std::vector<FolderRule> out;
  for (std::string& piece : glob::patterns(text)) {
    const size_t lt = piece.find('<');
    if (lt == std::string::npos) {
      out.push_back({std::move(piece), std::nullopt});
      continue;
    }
    const std::string_view whole = piece;
    const std::string_view name = glob::trim(whole.substr(0, lt));
    if (name.empty()) return fail("\u201c{}\u201d needs a folder name before '<'", piece);
    const std::string_view size = glob::trim(whole.substr(lt + 1));
    const auto limit = parse_size(size);
    if (!limit) return fail("\u201c{}\u201d isn't a size (e.g. 2MB)", size);
    // The limit may be 0, as in "X<0"; such a rule matches no folder, since no total is below
    // zero.
    out.push_back({std::string(name), *limit});
  }
  return out;
}

std::vector<camera::SourceFile> apply(std::vector<camera::SourceFile> files, const fs::path& root,
                                      const KindRules& rules) {
  const std::array<Parsed, 3> parsed = {parse(rules.photos), parse(rules.video),
                                        parse(rules.audio)};
  auto rules_of = [&](MediaKind kind) -> const Parsed& {
    switch (kind) {
      case MediaKind::Raw:
      case MediaKind::Jpeg:
        return parsed[0];
      case MediaKind::Video:
        return parsed[1];
      default:
        return parsed[2];
    }
  };

  // Folder totals before any rule, keyed by the folder's path below the root.
  std::vector<std::optional<std::vector<fs::path>>> below;
  below.reserve(files.size());
  std::unordered_map<std::string, uint64_t> totals;
  for (const auto& f : files) {
    // One entry is pushed for each file, also for one outside the root, so that the second pass
    // can use the same index.
    below.push_back(components_below(f.path.parent_path(), root));
    if (!below.back()) continue;
    std::string key;
    for (const auto& c : *below.back()) {
      key += c.native();
      key += '/';
      uint64_t& total = totals[key];
      // A file of 5 bytes in DCIM/100 adds 5 to "DCIM/" and to "DCIM/100/". The sum stops at the
      // maximum, as a wrapped total would make a huge folder look small.
      total = total > kMax - f.size ? kMax : total + f.size;
    }
  }

  std::vector<camera::SourceFile> kept;
  kept.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    camera::SourceFile& f = files[i];
    const Parsed& r = rules_of(f.kind);
    bool skip = skipped_by_name(r, f);
    if (!skip && !r.folders.empty() && below[i]) {
      std::string key;
      for (const auto& c : *below[i]) {
        // The key must be built exactly as in the first pass, from the raw bytes, or the total is
        // not found; only the name given to the pattern is converted to UTF-8.
        key += c.native();
        key += '/';
        const std::string name = text::lossy_utf8(c.native());
        for (const auto& rule : r.folders) {
          if (!glob::matches(rule.name, name)) continue;
          if (!rule.limit) {
            skip = true;
          } else {
            auto it = totals.find(key);
            // Strictly less: with "AVCHD<2MB" a folder of exactly 2000000 bytes is kept.
            skip = (it == totals.end() ? 0 : it->second) < *rule.limit;
          }
          // The first rule that applies settles it. Without this stop a later matching rule whose
          // limit is not met would set the flag back to false.
          if (skip) break;
        }
        if (skip) break;
      }
    }
    if (!skip) kept.push_back(std::move(f));
  }
  return kept;
}

std::vector<camera::SourceFile> apply(std::vector<camera::SourceFile> files, const fs::path& root,
                                      const settings::MediaTemplates& templates) {
  auto rules = [](const settings::MediaTemplate& t) { return Rules{t.skip_files, t.skip_folders}; };
  return apply(std::move(files), root,
               KindRules{rules(templates.photos), rules(templates.video), rules(templates.audio)});
}

}  // namespace korvel::ingest::skip
