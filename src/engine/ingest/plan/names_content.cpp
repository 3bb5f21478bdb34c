/*
 * Decides whether a file already on a destination holds the bytes that a copy of a card file would
 * have, and which paths and stems the destination's own records already name. The records come
 * from the hash lists under `ascmhl` and the CSV files under `Transfer logs`; they can rule a
 * match out, and a hash list can also confirm one without reading the entry. `ContentCheck` reads
 * each root's records, hashes each path and builds each profiled JPEG once, then answers from its
 * caches, so changes on disk after the first question are not seen.
 */
#include "engine/ingest/plan/names_content.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <pugixml.hpp>
#include <set>
#include <vector>

#include "engine/ingest/jpeg_profile.hpp"
#include "engine/ingest/plan/names.hpp"
#include "engine/util/fd.hpp"
#include "engine/util/files.hpp"
#include "engine/util/text.hpp"
#include "engine/util/xxh64.hpp"

namespace korvel::ingest::plan {

namespace {

// The sequence number a hash-list name begins with ("0012_Card_....mhl" -> 12), or none.
std::optional<uint64_t> list_number(std::string_view name) {
  // The whole text before the first underscore must be a number. For "0012_Card.mhl" the part is
  // "0012", giving 12; "12.mhl" has no underscore, so parsing stops at the dot and the name is
  // refused.
  uint64_t n = 0;
  auto end = name.substr(0, name.find('_'));
  auto [p, ec] = std::from_chars(end.data(), end.data() + end.size(), n);
  if (ec != std::errc{} || p != end.data() + end.size()) return std::nullopt;
  return n;
}

std::optional<uint64_t> parse_hex64(std::string_view s) {
  s = text::trim(s);
  // More than 16 hex digits cannot fit 64 bits, so longer text is refused before parsing.
  if (s.empty() || s.size() > 16) return std::nullopt;
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<uint64_t> parse_u64(std::string_view s) {
  s = text::trim(s);
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Each hash of the list `file` that is not marked "failed", in the list's order.
template <typename Fn>
void each_hash(const fs::path& file, Fn&& fn) {
  pugi::xml_document doc;
  // A list that cannot be loaded or parsed contributes no hashes; the other lists still count.
  if (!doc.load_file(file.c_str())) return;
  for (pugi::xml_node hash : doc.child("hashlist").child("hashes").children("hash")) {
    pugi::xml_node path = hash.child("path");
    pugi::xml_node xxh = hash.child("xxh64");
    if (!path || !xxh || std::string_view(xxh.attribute("action").as_string()) == "failed") {
      continue;
    }
    auto size = parse_u64(path.attribute("size").as_string());
    auto value = parse_hex64(xxh.text().as_string());
    std::string rel = path.text().as_string();
    // An entry needs a path, a readable size and a readable hash; with any of them lacking it is
    // skipped, and the rest of the list is still read.
    if (!size || !value || rel.empty()) continue;
    fn(std::move(rel), Recorded{*size, *value});
  }
}

// The hash lists of `root` in the order of their sequence numbers.
std::vector<fs::path> lists_in_order(const fs::path& root) {
  std::vector<std::pair<uint64_t, fs::path>> lists;
  std::error_code ec;
  // The error code ends the loop without throwing: a root with no `ascmhl` folder gives no lists,
  // and an error midway keeps those found so far.
  for (fs::directory_iterator it(root / "ascmhl", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.ends_with(".mhl")) continue;
    auto n = list_number(name);
    if (n) lists.emplace_back(*n, it->path());
  }
  // Pairs sort by number and then by path, so two lists with the same number have a fixed order
  // whatever order the directory gives them in.
  std::sort(lists.begin(), lists.end());
  std::vector<fs::path> out;
  for (auto& [n, file] : lists) out.push_back(std::move(file));
  return out;
}

// The rows of one CSV transfer log of a destination ("path,size,modified,xxh64,result,source")
// whose result records the file there: copied, moved, already there or found; a failed or not
// copied row records no file. Quoted fields may hold commas and line feeds.
void csv_records(std::string_view text, std::vector<PathRecord>& out) {
  size_t pos = 0;
  bool header = true;
  while (pos < text.size()) {
    // One pass of the outer loop reads one row, starting with one empty field so that `fields[0]`
    // always exists. A blank line therefore becomes a single empty field and is dropped by the
    // column test below.
    std::vector<std::string> fields(1);
    for (bool quoted = false; pos < text.size();) {
      const char c = text[pos++];
      if (quoted) {
        if (c != '"') {
          fields.back() += c;
        } else if (pos < text.size() && text[pos] == '"') {
          // Inside quotes a doubled quote stands for one quote character: "a""b" between its outer
          // quotes reads as a"b. A single quote ends the quoted part.
          fields.back() += '"';
          ++pos;
        } else {
          quoted = false;
        }
      } else if (c == '"') {
        quoted = true;
      } else if (c == ',') {
        fields.emplace_back();
      } else if (c == '\n') {
        break;
      } else {
        fields.back() += c;
      }
    }
    if (header) {
      if (fields[0] != "path") return;
      header = false;
      continue;
    }
    static const std::set<std::string_view> on_the_destination{"copied", "moved", "already there",
                                                               "found"};
    if (fields.size() <= 4 || !on_the_destination.contains(fields[4])) continue;
    PathRecord r;
    r.path = std::move(fields[0]);
    // A row with an unreadable size is kept with size 0, so its path still counts as recorded. An
    // unreadable hash stays empty, and then the size alone is compared.
    r.size = parse_u64(fields[1]).value_or(0);
    r.xxh64 = parse_hex64(fields[3]);
    out.push_back(std::move(r));
  }
}

// The path of `entry` relative to `root`, '/'-joined, or empty when it does not lie below it.
std::string relative_key(const fs::path& root, const fs::path& entry) {
  // The comparison is on path text only, with no disk access and no links resolved. With root
  // /v/a, the entry /v/a/x/c.mov gives "x/c.mov", while /v/b/c.mov gives a path starting with ".."
  // and so an empty key.
  fs::path rel = entry.lexically_normal().lexically_relative(root.lexically_normal());
  if (rel.empty() || *rel.begin() == "..") return {};
  return rel.generic_string();
}

}  // namespace

std::unordered_map<std::string, Recorded> read_history(const fs::path& root) {
  std::unordered_map<std::string, Recorded> out;
  for (const fs::path& file : lists_in_order(root)) {
    // Lists arrive in ascending number, so a later one overwrites an earlier one: a path in lists
    // 1 and 3 ends with the value from 3. Keys keep their letter case.
    each_hash(file, [&](std::string rel, Recorded r) { out[std::move(rel)] = r; });
  }
  return out;
}

std::vector<PathRecord> read_logged(const fs::path& root) {
  std::vector<PathRecord> out;
  std::error_code ec;
  for (auto it = fs::directory_iterator(root / "Transfer logs", ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().extension() != ".csv") continue;
    if (auto text = files::read_all(it->path())) csv_records(*text, out);
  }
  return out;
}

// Unlike `read_history`, this keeps every record of a path, so a file must agree with all of them
// and not just the latest.
std::vector<PathRecord> read_records(const fs::path& root) {
  std::vector<PathRecord> out;
  for (const fs::path& file : lists_in_order(root)) {
    each_hash(file, [&](std::string rel, Recorded r) {
      out.push_back({std::move(rel), r.size, r.xxh64});
    });
  }
  auto logged = read_logged(root);
  std::move(logged.begin(), logged.end(), std::back_inserter(out));
  return out;
}

bool describes(const PathRecord& record, uint64_t size, uint64_t xxh64) {
  return record.size == size && (!record.xxh64 || *record.xxh64 == xxh64);
}

Result<uint64_t> hash_file(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(Error::from_errno(errno));
  hash::Xxh64 hash;
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    // A read interrupted by a signal has transferred nothing and is simply repeated; other errors
    // discard the partial hash.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(Error::from_errno(errno));
    if (n == 0) break;
    hash.update(buf.data(), static_cast<size_t>(n));
  }
  return hash.digest();
}

const std::unordered_map<std::string, Recorded>& ContentCheck::history(const fs::path& root) {
  const std::string key = root.lexically_normal().native();
  auto it = histories_.find(key);
  if (it == histories_.end()) it = histories_.emplace(key, read_history(root)).first;
  return it->second;
}

std::optional<uint64_t> ContentCheck::cached_hash(const fs::path& path) {
  auto [it, fresh] = hashes_.try_emplace(path.native());
  // A failed read is remembered as well, so an unreadable file is tried once and has no hash from
  // then on.
  if (fresh) {
    if (auto h = hash_file(path)) it->second = *h;
  }
  return it->second;
}

std::optional<ContentCheck::Expected> ContentCheck::profiled(const camera::SourceFile& file) {
  auto [it, fresh] = profiled_.try_emplace(file.path.native());
  // The result is kept by path alone, so the profile must be set before the first question about a
  // file. Without a profile the empty result is stored and stays.
  if (fresh && profile_) {
    if (auto data = files::read_all(file.path)) {
      const std::string out = jpeg::with_profile(*data, *profile_, file.path);
      it->second = Expected{out.size(), hash::xxh64(out.data(), out.size())};
    }
  }
  return it->second;
}

std::optional<ContentCheck::Expected> ContentCheck::expected(const camera::SourceFile& file,
                                                             uint64_t entry_size) {
  // The entry's size picks which bytes to expect. For a JPEG of 5,000,000 bytes, an entry of
  // 5,000,000 is compared with the plain file, and one of 5,003,000 only with the profiled copy,
  // if that comes out at exactly 5,003,000. Any other kind of file needs equal sizes.
  if (entry_size == file.size) {
    if (auto h = cached_hash(file.path)) return Expected{file.size, *h};
  } else if (file.kind == MediaKind::Jpeg) {
    if (auto p = profiled(file); p && p->size == entry_size) return p;
  }
  return std::nullopt;
}

const ContentCheck::Records& ContentCheck::records(const fs::path& root) {
  const std::string key = root.lexically_normal().native();
  auto it = records_.find(key);
  if (it != records_.end()) return it->second;
  Records out;
  for (PathRecord& r : read_records(root)) {
    const std::string lower = fold_case(r.path);
    const size_t slash = lower.rfind('/');
    const size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    // Starting one past the name's first character leaves dots in folder names and a leading dot
    // out. "Day.1/A.B.mov" gives the stems "day.1/a" and "day.1/a.b", and the full path is added
    // below.
    for (size_t dot = lower.find('.', name_at + 1); dot != std::string::npos;
         dot = lower.find('.', dot + 1)) {
      out.stems.insert(lower.substr(0, dot));
    }
    out.stems.insert(lower);
    out.by_path[lower].push_back(std::move(r));
  }
  return records_.emplace(key, std::move(out)).first->second;
}

std::optional<Recorded> ContentCheck::finding(const fs::path& entry) const {
  auto it = found_.find(entry.native());
  if (it == found_.end()) return std::nullopt;
  return it->second;
}

bool ContentCheck::recorded_for_other(const fs::path& root, const fs::path& entry,
                                      const camera::SourceFile& file) {
  const std::string rel = relative_key(root, entry);
  if (rel.empty()) return false;
  const auto& by_path = records(root).by_path;
  auto it = by_path.find(fold_case(rel));
  if (it == by_path.end()) return false;
  for (const PathRecord& r : it->second) {
    // The record's size tells which bytes a copy would hold (a JPEG's may hold a profile).
    const auto copy = expected(file, r.size);
    // One disagreeing record is enough. A source that cannot be read, or cannot have the recorded
    // size, also counts as a different file.
    if (!copy || !describes(r, copy->size, copy->xxh64)) return true;
  }
  return false;
}

bool ContentCheck::stem_recorded(const fs::path& root, const fs::path& folder,
                                 std::string_view stem) {
  const std::string rel = relative_key(root, folder / fs::path(std::string(stem)));
  // The key has the form that `records` stores: stem C0012 in folder Clips becomes "clips/c0012",
  // which a record of "Clips/C0012.MOV" has entered.
  return !rel.empty() && records(root).stems.contains(fold_case(rel));
}

bool ContentCheck::confirms(const fs::path& root, const fs::path& entry, uint64_t entry_size,
                            const camera::SourceFile& file) {
  const auto copy = expected(file, entry_size);
  // An entry whose size no copy of this file could have is refused here, before the entry itself
  // is read.
  if (!copy) return false;
  const uint64_t want = copy->xxh64;

  const std::string rel = relative_key(root, entry);
  // A path that the trail records for another file never holds a copy of this one: the trail's
  // record of the path must stay true of the file there.
  if (!rel.empty()) {
    const auto& by_path = records(root).by_path;
    if (auto it = by_path.find(fold_case(rel)); it != by_path.end()) {
      for (const PathRecord& r : it->second) {
        if (!describes(r, entry_size, want)) return false;
      }
    }
  }
  const auto& recorded = history(root);
  // A hash-list record with the entry's size stands in for reading the entry. This lookup respects
  // letter case, unlike the one above, and covers hash lists only: a path known just from a CSV
  // log can be refused above, but is confirmed only by hashing it below.
  if (auto it = rel.empty() ? recorded.end() : recorded.find(rel);
      it != recorded.end() && it->second.size == entry_size) {
    if (it->second.xxh64 != want) return false;
    // Marks entries accepted on the list's word; those confirmed by hashing the entry enter
    // `found_` alone.
    by_record_.insert(entry.native());
    found_[entry.native()] = Recorded{entry_size, want};
    return true;
  }
  auto existing = cached_hash(entry);
  if (!existing || *existing != want) return false;
  found_[entry.native()] = Recorded{entry_size, want};
  return true;
}

}  // namespace korvel::ingest::plan
