#include "engine/ingest/trail.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <date/date.h>
#include <date/tz.h>
#include <fmt/format.h>

#include "engine/ingest/move_journal.hpp"
#include "engine/ingest/plan/names_content.hpp"
#include "engine/util/display_text.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"
#include "engine/util/text.hpp"
#include "engine/util/time_zone.hpp"

namespace korvel::ingest::trail {

namespace {

using namespace std::chrono;

// Local wall-clock time of `t` in `fmt_text`, which receives year, month, day, hour, minute and
// second in that order.
std::string local_text(sys_seconds t, const date::time_zone* zone, fmt::string_view fmt_text) {
  auto local = tz::zone_or_local(zone)->to_local(t);
  auto day = floor<date::days>(local);
  date::year_month_day ymd(day);
  date::hh_mm_ss<seconds> hms(local - day);
  return fmt::vformat(
      fmt_text,
      fmt::make_format_args(int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()),
                            hms.hours().count(), hms.minutes().count(), hms.seconds().count()));
}

constexpr const char* kRowTime = "{:04}-{:02}-{:02} {:02}:{:02}:{:02}";
constexpr const char* kFileTime = "{:04}-{:02}-{:02}_{:02}{:02}{:02}";

// One row of a CSV log; `result` stands in the result column in the place of the record's own
// word when given (files found in place).
std::string row(const FileRecord& r, const std::vector<fs::path>& roots, bool with_destination,
                const date::time_zone* zone, std::string_view result = {}) {
  std::string line;
  const bool has_root = r.dest < roots.size();
  if (with_destination) {
    line += csv_field(has_root ? files::path_lossy(roots[r.dest]) : "");
    line += ',';
  }
  std::optional<std::string> rel =
      has_root ? display_text::rel_key(roots[r.dest], r.target) : std::nullopt;
  line += csv_field(rel ? *rel : files::path_lossy(r.target));
  line += ',';
  line += std::to_string(r.size);
  line += ',';
  line += csv_field(local_text(sys_seconds(seconds(r.modified.secs)), zone, kRowTime));
  line += ',';
  if (auto xxh64 = r.xxh64 ? r.xxh64 : r.found_xxh64) line += fmt::format("{:016x}", *xxh64);
  line += ',';
  line += csv_field(result.empty() ? result_word(r.result) : std::string(result));
  line += ',';
  line += csv_field(files::path_lossy(r.source));
  line += '\n';
  return line;
}

// The copy's path below `root` as the bytes on the disk, components joined by '/' (rel_key()
// gives the same with invalid UTF-8 replaced, which would name a file that does not exist).
std::optional<std::string> list_path(const fs::path& root, const fs::path& target) {
  auto key = display_text::rel_key(root, target);
  if (!key) return std::nullopt;
  std::vector<std::string> parts;
  for (const auto& c : target) {
    if (!c.native().empty() && c.native() != ".") parts.push_back(c.native());
  }
  const size_t below = key->empty() ? 0 : 1 + std::count(key->begin(), key->end(), '/');
  std::string out;
  for (size_t k = parts.size() - below; k < parts.size(); ++k) {
    if (!out.empty()) out += '/';
    out += parts[k];
  }
  return out;
}

// Names the copy as its path below the root, quoted with control characters escaped, so that the
// message stays one readable line whatever the name holds.
std::string unlisted_message(const fs::path& root, const fs::path& target) {
  const std::string rel = list_path(root, target).value_or(target.native());
  return fmt::format("{} is not in the ASC MHL hash list: its name cannot be written in XML",
                     text::quoted(text::lossy_utf8(rel)));
}

// A list that could not be written leaves nothing behind; a chain that could not be written
// leaves a complete list that the chain does not record, and the user must know which file is
// missing. A chain that could not be completed without a new list is named alone.
std::string list_failure(const fs::path& root, const mhl::WriteError& e) {
  auto shown = [&](const fs::path& p) { return files::path_lossy(p.lexically_relative(root)); };
  if (e.file.filename() == "ascmhl_chain.xml" && !e.list) {
    return fmt::format("ASC MHL chain {} not written ({}).", shown(e.file), e.text());
  }
  if (!e.list) return fmt::format("{} not written ({}).", "ASC MHL", e.text());
  return fmt::format("ASC MHL chain {} not written ({}). The hash list {} was written whole.",
                     shown(e.file), e.text(), shown(*e.list));
}

}  // namespace

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string safe(std::string_view input) {
  std::string valid = text::lossy_utf8(input);
  std::vector<UChar32> cps;
  for (int32_t i = 0; i < static_cast<int32_t>(valid.size());) {
    UChar32 c;
    U8_NEXT(valid.data(), i, static_cast<int32_t>(valid.size()), c);
    cps.push_back(c);
  }
  for (auto& c : cps) {
    int8_t type = u_charType(c);
    bool numeric =
        type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
    bool keep = u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || numeric || c == ' ' || c == '-' ||
                c == '_' || c == '.';
    if (!keep) c = '_';
  }
  size_t b = 0, e = cps.size();
  // White space, then dots, until neither is left at the ends: a name of only dots and spaces
  // has nothing left.
  for (size_t before = SIZE_MAX; before != e - b;) {
    before = e - b;
    while (b < e && u_isUWhiteSpace(cps[b])) ++b;
    while (e > b && u_isUWhiteSpace(cps[e - 1])) --e;
    while (b < e && cps[b] == '.') ++b;
    while (e > b && cps[e - 1] == '.') --e;
  }
  if (b == e) return "source";
  std::string out;
  for (size_t i = b; i < e; ++i) {
    char buf[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(buf, n, cps[i]);  // every code point here came from valid UTF-8
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::string result_word(const FileResult& r) {
  switch (r.kind) {
    case FileResult::Kind::Copied:
      return "copied";
    case FileResult::Kind::Moved:
      return "moved";
    case FileResult::Kind::AlreadyThere:
      return "already there";
    case FileResult::Kind::Failed:
      return "failed: " + r.text;
    case FileResult::Kind::NotCopied:
      return "not copied";
  }
  return "not copied";
}

std::string csv_name(const mhl::Now& now, std::string_view source_name) {
  return fmt::format("{} {}.csv", local_text(floor<seconds>(now.utc), now.zone, kFileTime),
                     safe(source_name));
}

namespace {

// Writes a CSV log of `records`, then of the files `found` in place (their result "found"), then
// one row for each source folder that could not be read (no path, size or date; its result
// "folder not read: {error}", its folder in the source column), so that the log never reads as
// the whole card. A destination's log (`below` its folder) has its folder made below the
// destination alone: a destination whose folder is gone is not made again.
Result<void> write_csv_rows(const fs::path& path, const std::vector<FileRecord>& records,
                            const std::vector<FileRecord>& found,
                            const std::vector<fs::path>& roots, bool with_destination,
                            const date::time_zone* zone,
                            const std::optional<fs::path>& below = std::nullopt,
                            const std::vector<camera::UnreadableFolder>& folders = {}) {
  if (below) {
    if (auto r = files::create_dirs_below(*below, std::nullopt, path.parent_path()); !r) return r;
  } else if (path.has_parent_path()) {
    if (auto r = files::create_dirs_durable(path.parent_path()); !r) return r;
  }
  std::string text = with_destination ? "destination," : "";
  text += "path,size,modified,xxh64,result,source\n";
  for (const auto& r : records) text += row(r, roots, with_destination, zone);
  for (const auto& r : found) text += row(r, roots, with_destination, zone, "found");
  for (const auto& f : folders) {
    text +=
        fmt::format("{},,,,{},{}\n", with_destination ? "," : "",
                    csv_field("folder not read: " + f.error), csv_field(files::path_lossy(f.path)));
  }
  // Written through a flushed temporary and a rename, so a crash never leaves half a log.
  return files::replace_atomically(path, text);
}

// Every path that the CSV transfer logs of `root` name, with the sizes its rows give it.
std::map<std::string, std::set<uint64_t>> logged_paths(const fs::path& root) {
  std::map<std::string, std::set<uint64_t>> out;
  for (auto& r : plan::read_logged(root)) out[std::move(r.path)].insert(r.size);
  return out;
}

}  // namespace

Result<void> write_csv(const fs::path& path, const std::vector<FileRecord>& records,
                       const std::vector<fs::path>& roots, bool with_destination,
                       const date::time_zone* zone) {
  return write_csv_rows(path, records, {}, roots, with_destination, zone);
}

void remove_old_logs(const fs::path& folder, system_clock::time_point now) {
  const auto cutoff = now - seconds(7'776'000);
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().native();
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "csv") continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    auto mtime = system_clock::time_point(seconds(st.st_mtim.tv_sec));
    if (mtime < cutoff) {
      std::error_code rm;
      fs::remove(it->path(), rm);  // failures are ignored
    }
  }
}

namespace {

// A destination's hash lists, read when first needed and then shared by the steps of its trail.
class History {
 public:
  explicit History(const fs::path& root) : root_(root) {}
  const std::unordered_map<std::string, plan::Recorded>& get() {
    if (!lists_) lists_ = plan::read_history(root_);
    return *lists_;
  }

 private:
  fs::path root_;
  std::optional<std::unordered_map<std::string, plan::Recorded>> lists_;
};

ListEntries entries_for(const std::vector<FileRecord>& records, const fs::path& root,
                        History& history) {
  ListEntries out;
  for (const auto& r : records) {
    auto rel = list_path(root, r.target);
    if (!rel) continue;
    const bool writable = mhl::xml_writable(*rel);
    if (r.xxh64) {
      if (writable) {
        out.entries.push_back({*rel, r.modified, r.size, *r.xxh64});
      } else {
        out.unlisted.push_back(r.target);
      }
      continue;
    }
    if (r.result.kind != FileResult::Kind::AlreadyThere || !writable) continue;
    std::error_code ec;
    const uint64_t size = fs::file_size(r.target, ec);
    if (ec) continue;
    // A file that a list of this destination records is listed already when the record is its
    // own: the plan found it by that record, or hashed it and found a record of its checksum.
    // A record of another file under its name is never its listing, and a new record of it
    // there would give the path other content: it goes into no list, and the run says so.
    // A record without the plan's finding (a record put together elsewhere) is checked against
    // the file itself.
    const auto it = history.get().find(*rel);
    std::optional<uint64_t> checksum = r.found_xxh64;
    if (!checksum || it == history.get().end()) {
      auto hash = plan::hash_file(r.target);
      if (!hash) continue;
      checksum = *hash;
    }
    if (it != history.get().end()) {
      if (it->second != plan::Recorded{size, *checksum}) out.recorded_otherwise.push_back(r.target);
      continue;
    }
    // A copy made by an earlier ingest (or by hand) that no hash list of this destination
    // records yet: hashed now so that it is part of the chain of custody.
    out.entries.push_back({*rel, r.modified, size, *checksum});
    ++out.hashed_in_place;
  }
  return out;
}

}  // namespace

ListEntries entries_for(const std::vector<FileRecord>& records, const fs::path& root) {
  History history(root);
  return entries_for(records, root, history);
}

namespace {

bool is_xmp(const fs::path& file) {
  std::string ext = file.extension().native();
  std::ranges::transform(ext, ext.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".xmp";
}

// Files that are not media of their folder: a copy still being written, Finder's folder
// settings, and an XMP sidecar that describes a file of the same stem beside it.
bool media_candidate(const fs::path& file, const std::set<fs::path>& stems) {
  const std::string name = file.filename().native();
  if (name == ".DS_Store" || name.ends_with(".part")) return false;
  return !is_xmp(file) || !stems.contains(file.parent_path() / file.stem());
}

}  // namespace

namespace {

// What the destination's paper trail says of a path below the root that holds a file of a size:
// nothing, a record of that size (the file's), or only records of other sizes (another file's).
enum class Known { No, AsThisFile, AsAnother };

// How a path below the root stands in the destination's paper trail, and whether the files found
// go into a hash list (whose names XML must hold) or a CSV log.
struct Recorded {
  std::function<Known(const std::string& rel, uint64_t size)> known;
  bool xml = true;
  // When this ingest began (`IngestSummary::began`): a file that took its name since (its change
  // time is later) is another ingest's, writing the same folders at the same time, and is left
  // to that ingest's own list. None: every file found counts.
  std::optional<FileTime> began = std::nullopt;
};

Found unrecorded_files(const std::vector<FileRecord>& records, const fs::path& root,
                       const std::vector<fs::path>& also, const Recorded& recorded) {
  Found out;
  // Only the files this ingest put there or found there count as its own: a failed move may have
  // left its file under the new name (its take-back failed), and that file is in no record.
  std::set<std::string> listed;
  std::set<fs::path> folders(also.begin(), also.end());
  for (const auto& r : records) {
    auto rel = list_path(root, r.target);
    if (!rel || rel->empty()) continue;
    using K = FileResult::Kind;
    if (r.result.kind == K::Copied || r.result.kind == K::Moved ||
        r.result.kind == K::AlreadyThere) {
      listed.insert(*rel);
    }
    folders.insert(r.target.parent_path());
  }
  // Only the outermost of nested folders is walked.
  std::vector<fs::path> walk;
  for (const auto& f : folders) {
    const bool nested = std::ranges::any_of(walk, [&](const fs::path& outer) {
      auto [o, in] = std::ranges::mismatch(outer, f);
      return o == outer.end();
    });
    if (!nested) walk.push_back(f);
  }
  std::vector<fs::path> candidates;
  std::set<fs::path> stems;  // folder/stem of every file that is not an XMP sidecar
  // Each folder is read on its own, so that one that cannot be read (a subfolder that will not
  // open, a read error while listing) is named and the walk goes on with the others. A folder
  // that is not there (any more) holds nothing.
  std::vector<fs::path> todo(walk.rbegin(), walk.rend());
  while (!todo.empty()) {
    const fs::path dir = std::move(todo.back());
    todo.pop_back();
    std::error_code ec;
    auto it = fs::directory_iterator(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const fs::path& p = it->path();
      const auto status = it->symlink_status(ec);
      if (ec) break;
      if (fs::is_directory(status)) {
        // The destination's own paper trail is not media.
        if (p.parent_path() != root ||
            (p.filename() != "ascmhl" && p.filename() != "Transfer logs")) {
          todo.push_back(p);
        }
        continue;
      }
      if (!fs::is_regular_file(status) || move_journal::is_journal(root, p)) continue;
      auto rel = list_path(root, p);
      if (!rel || listed.contains(*rel)) continue;
      if (!is_xmp(p)) stems.insert(p.parent_path() / p.stem());
      candidates.push_back(p);
    }
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
      out.unlisted_folders.emplace_back(dir, Error::system_text(ec.value()));
    }
  }
  // Stems of this ingest's own copies count too: their sidecars sit beside them.
  for (const auto& r : records) stems.insert(r.target.parent_path() / r.target.stem());
  std::erase_if(candidates, [&](const fs::path& p) { return !media_candidate(p, stems); });
  if (candidates.empty()) return out;  // the lists are read only when something may be missing
  size_t others = 0;                   // files another ingest named meanwhile
  for (const auto& p : candidates) {
    auto rel = list_path(root, p);
    if (!rel) continue;
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) {
      if (errno != ENOENT) out.unreadable.emplace_back(p, Error::system_text(errno));
      continue;  // gone since the listing: nothing to record
    }
    if (recorded.began && FileTime{static_cast<int64_t>(st.st_ctim.tv_sec),
                                   static_cast<uint32_t>(st.st_ctim.tv_nsec)} >= *recorded.began) {
      ++others;
      continue;
    }
    const Known known = recorded.known(*rel, static_cast<uint64_t>(st.st_size));
    if (known == Known::AsThisFile) continue;
    if (known == Known::AsAnother) {
      // A record of its path is another file's: a new one would change what the path held.
      out.recorded_otherwise.push_back(p);
      continue;
    }
    auto hash = plan::hash_file(p);
    if (!hash) {
      out.unreadable.emplace_back(p, hash.error().text());
      continue;
    }
    const bool holdable = !recorded.xml || mhl::xml_writable(*rel);
    (holdable ? out.entries : out.unholdable)
        .push_back({*rel,
                    FileTime{static_cast<int64_t>(st.st_mtim.tv_sec),
                             static_cast<uint32_t>(st.st_mtim.tv_nsec)},
                    static_cast<uint64_t>(st.st_size), *hash});
  }
  if (others > 0) {
    log::get("korvel::ingest::trail")
        ->info("{} files below {} were named during this ingest by another one; left to its list",
               others, files::path_lossy(root));
  }
  std::ranges::sort(out.entries, {}, &mhl::Entry::path);
  std::ranges::sort(out.unholdable, {}, &mhl::Entry::path);
  return out;
}

// The hash lists of a destination as its record.
Recorded in_lists(History& history) {
  return {[&history](const std::string& rel, uint64_t size) {
            const auto it = history.get().find(rel);
            if (it == history.get().end()) return Known::No;
            return it->second.size == size ? Known::AsThisFile : Known::AsAnother;
          },
          true};
}

}  // namespace

Found unrecorded_files(const std::vector<FileRecord>& records, const fs::path& root,
                       const std::vector<fs::path>& also) {
  History history(root);
  return unrecorded_files(records, root, also, in_lists(history));
}

namespace {

// A path below the root as the messages name it: quoted, "." for the root itself.
std::string shown_below(const fs::path& root, const fs::path& p) {
  const fs::path rel = p.lexically_normal().lexically_relative(root.lexically_normal());
  return text::quoted(files::path_lossy(rel.empty() ? fs::path(".") : rel));
}

// The files found on destination `i` that no record names and cannot be read, and the folders
// that could not be read whole, as problems. False when there is any: a file may be in no record.
bool found_unreadable(const Found& found, const fs::path& root, uint32_t i,
                      std::vector<Problem>& problems, std::string_view trail) {
  for (const auto& [file, why] : found.unreadable) {
    problems.push_back({Place::dest_at(i),
                        fmt::format("{} is in no {} and cannot be read to list it ({}).",
                                    shown_below(root, file), trail, why),
                        std::nullopt});
  }
  for (const auto& file : found.recorded_otherwise) {
    problems.push_back({Place::dest_at(i),
                        fmt::format("{} is in no new {}: an earlier {} records other content "
                                    "under its name.",
                                    shown_below(root, file), trail, trail),
                        std::nullopt});
  }
  for (const auto& [folder, why] : found.unlisted_folders) {
    problems.push_back({Place::dest_at(i),
                        fmt::format("The folder {} could not be read whole ({}): a file in it "
                                    "may be in no {}.",
                                    shown_below(root, folder), why, trail),
                        std::nullopt});
  }
  return found.unreadable.empty() && found.unlisted_folders.empty() &&
         found.recorded_otherwise.empty();
}

// The row of a CSV log for a file found on destination `dest` (its result column says "found").
FileRecord found_row(const fs::path& root, uint32_t dest, const mhl::Entry& e) {
  FileRecord r;
  r.dest = dest;
  r.target = root / fs::path(e.path);
  r.size = e.size;
  r.modified = e.modified;
  r.xxh64 = e.xxh64;
  return r;
}

// The found files' message: how many, and the list or log that holds them now.
std::string found_listed(size_t n, std::string_view trail, const fs::path& listed_in) {
  return fmt::format("{} {} that no {} recorded {} found here, hashed in place and listed in {}.",
                     n, n == 1 ? "file" : "files", trail, n == 1 ? "was" : "were",
                     files::path_lossy(listed_in));
}

// The found files' message when the list or log that was to hold them failed, and why.
std::string found_unlisted(size_t n, std::string_view trail, std::string_view why) {
  return fmt::format("{} {} that no {} records {} still in none: {}", n, n == 1 ? "file" : "files",
                     trail, n == 1 ? "is" : "are", why);
}

}  // namespace

// Lists, in a hash list of their own, the files found on destination `i` (in the folders of
// `records` and in `also`) that no list records, and says so; its failure is a problem as any
// list's. False when a file found stays in no list (unreadable, or the list failed).
//
// A file found whose name XML cannot hold goes into no list: each is named, and goes into the
// log on this computer as found (`local` receives its row) when there is one.
static bool list_found(const std::vector<FileRecord>& records, const std::vector<fs::path>& also,
                       const fs::path& root, uint32_t i, const mhl::Now& now, History& history,
                       std::vector<Problem>& problems, std::vector<FileRecord>* local,
                       std::optional<FileTime> began) {
  Recorded recorded = in_lists(history);
  recorded.began = began;
  Found found = unrecorded_files(records, root, also, recorded);
  bool whole = found_unreadable(found, root, i, problems, "hash list");
  for (const auto& e : found.unholdable) {
    const std::string name = text::quoted(text::lossy_utf8(e.path));
    if (local) {
      local->push_back(found_row(root, i, e));
      problems.push_back({Place::dest_at(i),
                          fmt::format("{} was found here in no hash list: its name cannot be "
                                      "written in XML. It was hashed in place and is in the "
                                      "transfer log on this computer.",
                                      name),
                          std::nullopt});
    } else {
      whole = false;
      problems.push_back({Place::dest_at(i),
                          fmt::format("{} was found here in no hash list: its name cannot be "
                                      "written in XML, and no transfer log is kept on this "
                                      "computer. Rename it and run the ingest again.",
                                      name),
                          std::nullopt});
    }
  }
  if (found.entries.empty()) return whole;
  auto r = mhl::write_list(root, found.entries, now, mhl::Process::InPlace);
  if (!r) {
    problems.push_back(
        {Place::dest_at(i),
         found_unlisted(found.entries.size(), "hash list", list_failure(root, r.error())),
         std::nullopt});
    return false;
  }
  // Another ingest's list may name them all by now: they are its files, and this run says nothing.
  if (r->list.empty()) return whole;
  problems.push_back({Place::dest_at(i),
                      found_listed(r->entries, "hash list", r->list.lexically_relative(root)),
                      std::nullopt});
  return whole;
}

// With CSV logs: the files in the folders `also` (and those of `records`) that no transfer log of
// destination `i` names, hashed where they lie, in a log of their own beside this ingest's log
// `own` (its name with " found" added; each row's result "found"). False when a file found stays
// in no log.
static bool log_found(const std::vector<FileRecord>& records, const std::vector<fs::path>& also,
                      const fs::path& root, uint32_t i, const fs::path& own, const mhl::Now& now,
                      std::vector<Problem>& problems, std::optional<FileTime> began) {
  // Read only when something may be missing.
  std::optional<std::map<std::string, std::set<uint64_t>>> logged;
  const Recorded recorded{[&](const std::string& rel, uint64_t size) {
                            if (!logged) logged = logged_paths(root);
                            const auto it = logged->find(text::lossy_utf8(rel));
                            if (it == logged->end()) return Known::No;
                            return it->second.contains(size) ? Known::AsThisFile : Known::AsAnother;
                          },
                          false, began};
  Found found = unrecorded_files(records, root, also, recorded);
  const bool whole = found_unreadable(found, root, i, problems, "transfer log");
  if (found.entries.empty()) return whole;
  std::vector<FileRecord> rows;
  for (const auto& e : found.entries) rows.push_back(found_row(root, 0, e));
  const fs::path log = root / "Transfer logs" / (own.stem().native() + " found.csv");
  const size_t n = rows.size();
  if (auto r = write_csv_rows(log, {}, rows, {root}, false, now.zone, root); !r) {
    problems.push_back(
        {Place::dest_at(i),
         found_unlisted(n, "transfer log",
                        fmt::format("Transfer log not written ({}).", r.error().text())),
         std::nullopt});
    return false;
  }
  problems.push_back({Place::dest_at(i),
                      found_listed(n, "transfer log", log.lexically_relative(root)), std::nullopt});
  return whole;
}

// Removes the journal of a move on destination `i` once its folders are recorded whole.
static void close_journal(const fs::path& root, uint32_t i, std::vector<Problem>& problems) {
  if (auto gone = move_journal::remove(root); !gone) {
    problems.push_back(
        {Place::dest_at(i),
         fmt::format("The journal of a move, {}, was not removed ({}); the next "
                     "ingest here looks into its folders again.",
                     files::path_lossy(move_journal::path_in(root)), gone.error().text()),
         std::nullopt});
  }
}

// The folders of an earlier move that the journal of `root` names, for the listing of files
// found unrecorded; a journal that cannot be read is a problem of destination `i`, kept. `trail`
// names the record the files would be missing from ("hash list", "transfer log"). A journal is
// named only where one may be: its file is there, or this run moves (`moving`) and may have
// written it. A copy writes none, so when the destination cannot even say whether the file is
// there (its drive gone, answering "not connected") nothing is said of a move; the trail's own
// writes fail there and say so.
static std::optional<std::vector<fs::path>> journaled(const fs::path& root, uint32_t i,
                                                      std::vector<Problem>& problems,
                                                      std::string_view trail, bool moving) {
  auto folders = move_journal::read(root);
  if (folders) return *folders;
  struct stat st {};
  if (!moving && ::lstat(move_journal::path_in(root).c_str(), &st) != 0) return std::nullopt;
  problems.push_back(
      {Place::dest_at(i),
       fmt::format("{}. It was kept: an interrupted move may have left files here that no {} "
                   "records; check the folders it names, then remove it.",
                   folders.error().text(), trail),
       std::nullopt});
  return std::nullopt;
}

// The transfer log of this ingest on the destination at `root`.
static fs::path dest_log(const fs::path& root, const std::string& name) {
  return root / "Transfer logs" / name;
}

// The records of destination `dest`, in file order.
static std::vector<FileRecord> records_of(const IngestSummary& summary, uint32_t dest) {
  std::vector<FileRecord> records;
  for (const auto& r : summary.files) {
    if (r.dest == dest) records.push_back(r);
  }
  return records;
}

Result<void> rewrite_destination_log(const IngestSummary& summary,
                                     const std::vector<fs::path>& roots, const RunOptions& options,
                                     const mhl::Now& at, uint32_t dest) {
  const date::time_zone* zone = tz::zone_or_local(at.zone);
  const std::string name = csv_name({at.utc, zone}, options.source_name);
  return write_csv_rows(dest_log(roots.at(dest), name), records_of(summary, dest), {}, roots, false,
                        zone, roots.at(dest), summary.unreadable_folders);
}

std::vector<Problem> write_destinations(const IngestSummary& summary,
                                        const std::vector<fs::path>& roots,
                                        const RunOptions& options, const mhl::Now& at,
                                        std::vector<bool>* recorded,
                                        std::vector<FileRecord>* found_here) {
  // The computer's zone is looked up once: each lookup resolves /etc/localtime anew, which for a
  // list of thousands of files cost more than writing it.
  mhl::Now now = at;
  now.zone = tz::zone_or_local(at.zone);
  std::vector<Problem> problems;
  if (recorded) recorded->assign(roots.size(), true);
  auto not_recorded = [&](uint32_t i) {
    if (recorded) (*recorded)[i] = false;
  };
  const std::string name = csv_name(now, options.source_name);
  if (options.log && !roots.empty()) {
    for (uint32_t i = 0; i < roots.size(); ++i) {
      // A destination lost to the transfer (unplugged, its folder moved away or replaced, turned
      // read-only) gets nothing: its path may lead elsewhere now. A full one is still there and
      // its verified copies belong in its paper trail.
      if (i < summary.dests.size() && summary.dests[i].state == DestState::Disconnected) {
        not_recorded(i);
        continue;
      }
      const std::vector<FileRecord> records = records_of(summary, i);
      if (*options.log == settings::LogFormat::Csv) {
        // The files a move without links left unlogged are found as with hash lists (below),
        // but only while its journal is there: reading every log of the drive costs each ingest.
        const auto journal = journaled(roots[i], i, problems, "transfer log", options.move_files);
        bool whole = true;
        if (!records.empty()) {
          if (auto r = write_csv_rows(dest_log(roots[i], name), records, {}, roots, false, now.zone,
                                      roots[i], summary.unreadable_folders);
              !r) {
            whole = false;
            not_recorded(i);
            problems.push_back(
                {Place::dest_at(i),
                 fmt::format("{} not written ({}).", "Transfer log", r.error().text()),
                 std::nullopt});
          }
        }
        if (journal) {
          whole = log_found(records, *journal, roots[i], i, name, now, problems, summary.began) &&
                  whole;
          if (whole) close_journal(roots[i], i, problems);
        }
      } else {
        // A move without links that was cut or whose list failed left a journal of its folders:
        // they are looked into as this ingest's own, whatever card it copies.
        const auto journal = journaled(roots[i], i, problems, "hash list", options.move_files);
        // Both steps check the same lists: they are read once (and only if needed).
        History history(roots[i]);
        bool whole =
            list_found(records, journal.value_or(std::vector<fs::path>{}), roots[i], i, now,
                       history, problems, options.logs_dir ? found_here : nullptr, summary.began);
        auto list = entries_for(records, roots[i], history);
        for (const auto& target : list.unlisted) {
          problems.push_back({Place::dest_at(i), unlisted_message(roots[i], target), target, true});
        }
        for (const auto& target : list.recorded_otherwise) {
          problems.push_back(
              {Place::dest_at(i),
               fmt::format("{} is in no new hash list: an earlier hash list records other "
                           "content under its name.",
                           text::quoted(text::lossy_utf8(
                               list_path(roots[i], target).value_or(target.native())))),
               target});
        }
        if (list.entries.empty()) {
          // Nothing new to list (perhaps no file at all: a move ingest cut off during its paper
          // trail leaves an empty card), but a list an earlier ingest wrote may still be missing
          // from the chain (a power cut between the two).
          if (auto r = mhl::complete_chain(roots[i]); !r) {
            whole = false;
            problems.push_back(
                {Place::dest_at(i), list_failure(roots[i], r.error()), std::nullopt});
          }
        } else if (auto r = mhl::write_list(roots[i], list.entries, now); !r) {
          whole = false;
          not_recorded(i);
          problems.push_back({Place::dest_at(i), list_failure(roots[i], r.error()), std::nullopt});
        } else if (list.hashed_in_place > 0) {
          // Files already there that no list recorded (the lists deleted, or copied by hand):
          // listed now, and said so, as the files found after a cut move are.
          problems.push_back({Place::dest_at(i),
                              found_listed(list.hashed_in_place, "hash list",
                                           r->list.lexically_relative(roots[i])),
                              std::nullopt});
        }
        // The journal goes once a durable list records every file of its folders; until then it
        // stays for the next ingest.
        if (journal && whole) close_journal(roots[i], i, problems);
      }
    }
  }
  return problems;
}

void write_local(const IngestSummary& summary, const std::vector<fs::path>& roots,
                 const RunOptions& options, const mhl::Now& at,
                 const std::vector<FileRecord>& found_here) {
  if (!options.logs_dir) return;
  const date::time_zone* zone = tz::zone_or_local(at.zone);
  const mhl::Now now{at.utc, zone};
  if (auto r =
          write_csv_rows(*options.logs_dir / csv_name(now, options.source_name), summary.files,
                         found_here, roots, true, zone, std::nullopt, summary.unreadable_folders);
      !r) {
    log::get("korvel::ingest::trail")
        ->warn("cannot write the local transfer log in {}: {}",
               files::path_lossy(*options.logs_dir), r.error().text());
  }
  remove_old_logs(*options.logs_dir, system_clock::now());
}

std::vector<Problem> write_at(const IngestSummary& summary, const std::vector<fs::path>& roots,
                              const RunOptions& options, const mhl::Now& at) {
  std::vector<FileRecord> found_here;
  auto problems = write_destinations(summary, roots, options, at, nullptr, &found_here);
  write_local(summary, roots, options, at, found_here);
  return problems;
}

std::vector<Problem> write(const IngestSummary& summary, const std::vector<fs::path>& roots,
                           const RunOptions& options) {
  return write_at(summary, roots, options, mhl::Now::current());
}

}  // namespace korvel::ingest::trail
