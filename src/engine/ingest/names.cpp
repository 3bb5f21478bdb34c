/*
 * Decides whether a destination name is taken and whether an entry already there can stand for a
 * source file, from folder listings kept in memory. Listings are cached under folder_key, which
 * keeps letter case, while planned and claimed paths compare by path_key, which lowers it. Name
 * and stem questions need one plain listing; same_content uses a second one with metadata, and
 * lets ContentCheck decide only after extension, size, claim and time have passed. Cached listings
 * miss later writes, so has_stem also asks the PlannedSet.
 */
#include "engine/ingest/names.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "engine/util/text.hpp"

namespace korvel::ingest::plan {

namespace {

constexpr uint64_t kJpegAllowance = 4194304;       // room for a colour profile embedded into a copy
constexpr int64_t kTimeTolerance = 2'000'000'000;  // nanoseconds

// The folder as one comparable text: components as given, without a trailing separator.
std::string folder_key(const fs::path& folder) {
  // Normalizing keeps a trailing separator, so "/A/" and "/A" would give two keys without the
  // loop; its size test leaves the root "/" whole.
  std::string s = folder.lexically_normal().native();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Adds the lower-cased name and each of its prefixes that ends before a dot: the stems that a
// file of this name takes.
void add_stems(const std::string& lower, std::unordered_set<std::string>& stems) {
  stems.insert(lower);
  // For "a.b.mov" this adds "a" and "a.b" beside the full name, so a stem lookup needs no scan.
  for (size_t i = lower.find('.'); i != std::string::npos; i = lower.find('.', i + 1)) {
    stems.insert(lower.substr(0, i));
  }
}

// The text after the last dot of a name, empty when there is no dot after its first character.
std::string_view name_ext(std::string_view name) {
  const size_t dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension: ".mov" has none.
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// Names of a folder's entries as listed, without "." and "..". A folder that cannot be opened
// gives none.
std::vector<std::string> list_names(const fs::path& folder) {
  std::vector<std::string> out;
  struct Close {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, Close> dir(::opendir(folder.c_str()));
  if (!dir) return out;
  while (const dirent* e = ::readdir(dir.get())) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    // Copied here because the next readdir may overwrite the entry's name.
    out.emplace_back(n);
  }
  return out;
}

std::optional<EntryMeta> meta_of(const struct stat& st) {
  EntryMeta m;
  m.regular = S_ISREG(st.st_mode);
  m.size = static_cast<uint64_t>(st.st_size);
  m.secs = st.st_mtim.tv_sec;
  m.nanos = st.st_mtim.tv_nsec;
  return m;
}

}  // namespace

std::string path_key(const fs::path& p) {
  return text::to_lower(folder_key(p));
}

std::optional<EntryMeta> EntryMeta::of(const fs::path& p, bool follow_links) {
  struct stat st;
  // With lstat a symbolic link describes itself, so it is not regular and identical() refuses it.
  if ((follow_links ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st)) != 0) return std::nullopt;
  return meta_of(st);
}

bool identical(const EntryMeta& entry, const camera::SourceFile& source) {
  if (!entry.regular) return false;
  // A JPEG smaller than its source falls to the exact size test below and fails.
  if (source.kind == camera::MediaKind::Jpeg && entry.size > source.size) {
    if (entry.size - source.size > kJpegAllowance) return false;
  } else if (entry.size != source.size) {
    return false;
  }
  if (entry.nanos < 0 || entry.nanos >= 1'000'000'000 || source.modified.nanos >= 1'000'000'000) {
    return false;
  }
  // Seconds scaled to nanoseconds can overflow 64 bits, hence the wider type. Entry 10.5 s against
  // source 12.4 s gives -1,900,000,000, within tolerance; against 12.6 s it gives -2,100,000,000
  // and fails.
  const __int128 diff = (static_cast<__int128>(entry.secs) - source.modified.secs) * 1'000'000'000 +
                        (entry.nanos - static_cast<int64_t>(source.modified.nanos));
  return diff <= kTimeTolerance && diff >= -kTimeTolerance;
}

void PlannedSet::insert(const fs::path& target) {
  paths_.insert(path_key(target));
  add_stems(text::to_lower(text::lossy_utf8(target.filename().native())),
            stems_[path_key(target.parent_path())]);
}

bool PlannedSet::contains(const fs::path& target) const {
  return paths_.contains(path_key(target));
}

// The stem must arrive lower-cased; only the folder is folded here.
bool PlannedSet::has_stem(const fs::path& folder, const std::string& lower_stem) const {
  auto it = stems_.find(path_key(folder));
  return it != stems_.end() && it->second.contains(lower_stem);
}

DirListing::Names& DirListing::names_of(const fs::path& folder) {
  // The slot is made before listing, so a folder that cannot be opened stays cached as empty.
  // References to map elements survive later insertions.
  auto [it, fresh] = names_.try_emplace(folder_key(folder));
  if (fresh) {
    Names& n = it->second;
    for (const std::string& raw : list_names(folder)) {
      std::string name = text::lossy_utf8(raw);
      std::string lower = text::to_lower(name);
      // Must run before the next line moves `lower` away.
      add_stems(lower, n.stems);
      n.by_lower.insert_or_assign(std::move(lower), std::move(name));
    }
  }
  return it->second;
}

DirListing::Entries& DirListing::entries_of(const fs::path& folder) {
  auto [it, fresh] = entries_.try_emplace(folder_key(folder));
  if (fresh) {
    Entries& e = it->second;
    for (std::string& raw : list_names(folder)) {
      // Uses the raw name, since replaced bytes would name another path. An entry whose metadata
      // cannot be read is left out.
      auto meta = EntryMeta::of(folder / raw, false);
      if (!meta) continue;
      std::string name = text::lossy_utf8(raw);
      std::string ext = text::to_lower(name_ext(name));
      // The size before push_back is the index the entry is about to get, so this must precede the
      // append.
      e.index[std::move(ext)][meta->size].push_back(e.list.size());
      e.list.push_back(Entry{std::move(raw), std::move(name), *meta});
    }
  }
  return it->second;
}

const std::unordered_map<std::string, std::string>& DirListing::names(const fs::path& folder) {
  return names_of(folder).by_lower;
}

std::optional<std::string> DirListing::existing(const fs::path& folder, std::string_view name) {
  const auto& map = names(folder);
  auto it = map.find(text::to_lower(name));
  if (it == map.end()) return std::nullopt;
  return it->second;
}

bool DirListing::has_stem(const fs::path& folder, std::string_view stem,
                          const PlannedSet& planned) {
  const std::string lower = text::to_lower(stem);
  return names_of(folder).stems.contains(lower) || planned.has_stem(folder, lower);
}

std::optional<std::string> DirListing::same_content(const fs::path& root, const fs::path& folder,
                                                    const camera::SourceFile& file,
                                                    const std::unordered_set<std::string>& claimed,
                                                    ContentCheck& check) {
  Entries& e = entries_of(folder);
  auto by_ext = e.index.find(text::to_lower(file.ext));
  if (by_ext == e.index.end()) return std::nullopt;
  // The upper bound saturates instead of wrapping. A JPEG of 10,000,000 bytes considers entries up
  // to 14,194,304.
  const uint64_t hi = file.kind == camera::MediaKind::Jpeg
                          ? file.size + std::min(kJpegAllowance, UINT64_MAX - file.size)
                          : file.size;
  std::vector<size_t> candidates;
  for (auto it = by_ext->second.lower_bound(file.size);
       it != by_ext->second.end() && it->first <= hi; ++it) {
    candidates.insert(candidates.end(), it->second.begin(), it->second.end());
  }
  // Candidates were gathered by ascending size; sorting the indices restores listing order, so 4,
  // 1 becomes 1, 4.
  std::sort(candidates.begin(), candidates.end());
  for (size_t i : candidates) {
    const Entry& entry = e.list[i];
    const fs::path path = folder / entry.native;
    // Cheap tests come first because confirming may hash whole files. `claimed` is only read here;
    // recording the returned entry is up to the caller.
    if (claimed.contains(path_key(path)) || !identical(entry.meta, file)) continue;
    if (check.confirms(root, path, entry.meta.size, file)) return entry.name;
  }
  return std::nullopt;
}

}  // namespace korvel::ingest::plan
