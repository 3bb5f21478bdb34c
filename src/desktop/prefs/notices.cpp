/*
 * Turns the parsed catalogue and a few version strings into the entries of the licences window,
 * then turns those entries into list rows or one saved text. entries() comes first: items() and
 * notices_text() take its result along with the catalogue, which supplies the package total and,
 * for the saved text, each licence wording. items() relies on entries of one group standing next
 * to each other, because it writes a heading whenever the group changes. reflow() works on a
 * single text and needs none of the rest. Nothing is kept between calls.
 */
#include "desktop/prefs/notices.hpp"

#include <fmt/format.h>
#include <QtCore/QString>
#include <algorithm>
#include <set>

#include "engine/util/text.hpp"

namespace korvel::about {

namespace {

// The toolkit as the catalogue lists it: Debian's packages of Qt, the core library first.
constexpr std::string_view kToolkitPackage = "libqt6core6";
constexpr std::string_view kToolkitName = "Qt";
constexpr std::string_view kToolkitLicence = "LGPL-3.0-only";
constexpr std::string_view kToolkitParagraph =
    "The components that Qt itself pulls in for rendering, text and windowing keep their own "
    "licences; they are listed under Libraries and in the saved notices file.";
constexpr std::string_view kBrawText =
    "The Blackmagic RAW SDK is not part of this build of Korvel: no code of it is shipped or "
    "loaded, and Blackmagic RAW clips are not decoded.";

// A string without a space comes back whole, so a package listed without a version still yields
// its name.
std::string first_word(std::string_view s) {
  const size_t space = s.find(' ');
  return std::string(space == std::string_view::npos ? s : s.substr(0, space));
}

std::string packages(size_t n) {
  return n == 1 ? "1 package" : fmt::format("{} packages", n);
}

// Form feeds are cut as well, so a line holding only a page break ends up empty and reflow() takes
// it for a blank line.
std::string rtrim(std::string_view s) {
  size_t end = s.size();
  while (end > 0 && (s[end - 1] == ' ' || s[end - 1] == '\t' || s[end - 1] == '\n' ||
                     s[end - 1] == '\r' || s[end - 1] == '\f' || s[end - 1] == '\v')) {
    --end;
  }
  return std::string(s.substr(0, end));
}

std::string_view ltrim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

Entry licence_entry(const Licence& l) {
  // The wording that most packages carry; among equals the shortest, then the last.
  const LicenceText* best = nullptr;
  for (const auto& t : l.texts) {
    // With wordings of 5, 8 and 8 packages and 900, 1200 and 1100 characters, the second beats the
    // first on packages and the third then beats the second on length. The `<=` is what lets the
    // later of two equal wordings win.
    if (!best || t.libraries.size() > best->libraries.size() ||
        (t.libraries.size() == best->libraries.size() && t.text.size() <= best->text.size())) {
      best = &t;
    }
  }
  // best is still null for a licence without texts; its entry then has an empty text.
  Entry e(EntryGroup::Libraries, "licence:" + l.id, l.id, "", best ? best->text : "");
  // The set sorts the names and merges repeats: "libfoo 1.0" under one wording and "libfoo 1.1"
  // under another give one name and a count of 1.
  std::set<std::string> names;
  for (const auto& t : l.texts) {
    for (const auto& lib : t.libraries) names.insert(first_word(lib));
  }
  e.libraries.assign(names.begin(), names.end());
  e.count = static_cast<unsigned>(e.libraries.size());
  e.title = l.id + " licence";
  e.description =
      fmt::format("{}. Where a package offers more than one licence, it is used under {}.",
                  packages(e.libraries.size()), l.id);
  e.note = "Each package's own copyright lines are in the saved notices file.";
  return e;
}

// Adds up the list lengths without merging, so a package under two wordings counts twice here but
// once in licence_entry(). This is the sort key of entries(), not a number the user sees.
size_t library_strings(const Licence& l) {
  size_t n = 0;
  for (const auto& t : l.texts) n += t.libraries.size();
  return n;
}

}  // namespace

// The parameters hide the members of the same name and have been moved from once their member is
// built, so title copies this->name. Members are initialised in declaration order, which means
// name must stay declared before title. count is left unset until a caller assigns it.
Entry::Entry(EntryGroup group, std::string id, std::string name, std::string licence,
             std::string text)
    : id(std::move(id)),
      name(std::move(name)),
      licence(std::move(licence)),
      title(this->name),
      text(std::move(text)),
      group(group) {}

// Adds the groups one after another, which gives items() its unbroken runs. The five entries
// before the licences are present whatever the catalogue holds; a text it lacks is left empty.
std::vector<Entry> entries(const AppFacts& app, std::string_view exiftool_version,
                           std::string_view ffmpeg_version, std::string_view ffmpeg_licence,
                           const NoticeCatalog& catalog) {
  std::vector<Entry> out;
  const std::string app_text =
      fmt::format("Korvel {}\nBuild {}\n\n{}\n{}\n\nProvided as is\n\n{}\n", app.version,
                  app.build_line, app.holders, app.copyright_line, app.disclaimer);
  out.emplace_back(EntryGroup::Application, "app", fmt::format("Korvel {}", app.version),
                   "All rights reserved", app_text);

  auto notice = [&](const char* key) {
    auto it = catalog.notices.find(key);
    return it == catalog.notices.end() ? std::string() : it->second;
  };
  out.emplace_back(EntryGroup::BundledTools, "exiftool",
                   fmt::format("ExifTool {}", exiftool_version), "Artistic License or GPL",
                   notice("exiftool"));
  // Null when the id is not one of the GNU licences or the catalogue lacks its text; the entry
  // still names the licence. The text is copied, so the entry does not depend on the catalogue's
  // lifetime.
  const std::string* ffmpeg_text = gnu_licence_text(catalog, ffmpeg_licence);
  out.emplace_back(EntryGroup::BundledTools, "ffmpeg", fmt::format("FFmpeg {}", ffmpeg_version),
                   std::string(ffmpeg_licence), ffmpeg_text ? *ffmpeg_text : std::string());
  Entry braw(EntryGroup::BundledTools, "braw", "Blackmagic RAW SDK \u2013",
             "Blackmagic Design licence", std::string(kBrawText));
  braw.description = "Decodes Blackmagic RAW (.braw) clips.";
  out.push_back(std::move(braw));

  std::string toolkit_version;
  for (const auto& s : catalog.toolkit) {
    if (first_word(s) == kToolkitPackage) {
      // Everything after the first space is the version: "libqt6core6 1.2-3" gives "1.2-3".
      toolkit_version = s.substr(s.find(' ') + 1);
      break;
    }
  }
  Entry toolkit(EntryGroup::Toolkit, std::string(kToolkitPackage),
                fmt::format("{} {}", kToolkitName, toolkit_version), std::string(kToolkitLicence),
                fmt::format("{}\n\n{}\n", notice("LGPL-3.0-only"), kToolkitParagraph));
  toolkit.kind = 1;
  toolkit.description =
      fmt::format("Interface toolkit \u00B7 {}", packages(catalog.toolkit.size()));
  // Bare names without versions, so that a search for one of these packages finds the Qt entry.
  for (const auto& s : catalog.toolkit) toolkit.libraries.push_back(first_word(s));
  out.push_back(std::move(toolkit));

  std::vector<const Licence*> order;
  for (const auto& l : catalog.licences) order.push_back(&l);
  // Sorts pointers, so no licence text is copied. Licences with equal sums keep their catalogue
  // order because the sort is stable.
  std::ranges::stable_sort(order, [](const Licence* a, const Licence* b) {
    return library_strings(*a) > library_strings(*b);
  });
  for (const Licence* l : order) out.push_back(licence_entry(*l));
  return out;
}

// Versions count here, unlike in licence_entry(): "libfoo 1.0" and "libfoo 1.1" are two, while one
// string found under several licences is one.
std::string libraries_heading(const NoticeCatalog& catalog) {
  std::set<std::string> distinct;
  for (const auto& l : catalog.licences) {
    for (const auto& t : l.texts) distinct.insert(t.libraries.begin(), t.libraries.end());
  }
  return fmt::format("Libraries \u00B7 {}", packages(distinct.size()));
}

QList<bridge::LicenceItem> items(const std::vector<Entry>& entries, const NoticeCatalog& catalog,
                                 std::string_view search) {
  const std::string needle =
      text::to_lower(QString::fromUtf8(search.data(), static_cast<qsizetype>(search.size()))
                         .trimmed()
                         .toStdString());
  auto has = [&](std::string_view hay) {
    return text::to_lower(hay).find(needle) != std::string::npos;
  };
  QList<bridge::LicenceItem> rows;
  // Holds the group of the last row kept, not of the last entry looked at. Unset, it compares
  // unequal to any group, so the first row gets a heading.
  std::optional<EntryGroup> previous;
  for (const auto& e : entries) {
    const bool match = needle.empty() || has(e.name) || has(e.licence) || has(e.title) ||
                       std::ranges::any_of(e.libraries, has);
    // Leaving before previous is updated passes the heading on to the next match: when a search
    // for "ffmpeg" drops ExifTool, the FFmpeg row carries "Bundled tools".
    if (!match) continue;
    bridge::LicenceItem row;
    if (previous != e.group) {
      switch (e.group) {
        case EntryGroup::Application:
          row.group = QStringLiteral("Application");
          break;
        case EntryGroup::BundledTools:
          row.group = QStringLiteral("Bundled tools");
          break;
        case EntryGroup::Toolkit:
          row.group = QStringLiteral("Interface toolkit");
          break;
        case EntryGroup::Libraries:
          // The total is that of the whole catalogue and does not shrink with the search.
          row.group = QString::fromStdString(libraries_heading(catalog));
          break;
      }
    }
    previous = e.group;
    row.name = QString::fromStdString(e.name);
    row.licence = QString::fromStdString(e.licence);
    row.description = QString::fromStdString(e.description);
    row.libraries = QString::fromStdString(fmt::format("{}", fmt::join(e.libraries, ", ")));
    row.id = QString::fromStdString(e.id);
    row.count = e.count ? QString::number(*e.count) : QString();
    rows.push_back(std::move(row));
  }
  return rows;
}

namespace reflow {

bool starts_block(std::string_view line) {
  if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) return true;
  const std::string_view rest = ltrim(line);
  if (rest.starts_with('#') || rest.starts_with('(') || rest.starts_with('*') ||
      rest.starts_with('-') || rest.starts_with('>') || rest.starts_with("\u2022")) {
    return true;
  }
  // An enumeration mark is one to three ASCII letters or digits before the first '.' or ')': "a)",
  // "12." and "iii." pass, "viii." has four and does not.
  const size_t mark = rest.find_first_of(".)");
  if (mark == std::string_view::npos || mark == 0 || mark > 3) return false;
  return std::ranges::all_of(rest.substr(0, mark), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

std::string reflow(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  std::string out;
  // Starts true so that the first line gets no separator in front of it.
  bool previous_blank = true;
  for (std::string_view raw : lines) {
    const std::string line = rtrim(raw);
    if (line.empty()) {
      out += "\n\n";
    } else if (!previous_blank) {
      if (starts_block(line)) {
        out += '\n';
        out += line;
      } else {
        out += ' ';
        out += ltrim(line);
      }
    } else {
      out += line;
    }
    previous_blank = line.empty();
  }
  // Each blank line added two newlines, so these runs are even and shrink to exactly two: three
  // blank lines give six, then four, then two. Every round shortens the string, so the loop ends.
  for (size_t at; (at = out.find("\n\n\n\n")) != std::string::npos;) out.replace(at, 4, "\n\n");
  return rtrim(out);
}

}  // namespace reflow

std::string notices_text(const std::vector<Entry>& entries, const NoticeCatalog& catalog) {
  const std::string rule(78, '=');
  std::string out;
  for (const auto& e : entries) {
    // A licence entry holds one wording only; the loop over the catalogue below writes all of
    // them.
    if (e.group == EntryGroup::Libraries) continue;
    out +=
        fmt::format("{}\n{} \u2014 {}\n{}\n\n{}\n\n", rule, e.name, e.licence, rule, rtrim(e.text));
    if (e.group == EntryGroup::Toolkit) {
      out += fmt::format("Qt packages: {}\n\n", fmt::join(catalog.toolkit, ", "));
    }
  }
  out += fmt::format("{}\n{}\n{}\n\n", rule, libraries_heading(catalog), rule);
  // Follows catalogue order, not the sorted order of entries(). A package listed under two
  // wordings is named with both.
  for (const auto& l : catalog.licences) {
    for (const auto& t : l.texts) {
      out += fmt::format("--- {} ({}) ---\nUsed by: {}\n\n{}\n\n", l.name, l.id,
                         fmt::join(t.libraries, ", "), rtrim(t.text));
    }
  }
  return out;
}

}  // namespace korvel::about
