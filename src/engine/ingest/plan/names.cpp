#include "engine/ingest/plan/names.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>

#include "engine/system/health.hpp"
#include "engine/util/fd.hpp"
#include "engine/util/text.hpp"

namespace korvel::ingest::plan {

namespace {

constexpr uint64_t kJpegAllowance = 4194304;       // room for a colour profile embedded into a copy
constexpr int64_t kTimeTolerance = 2'000'000'000;  // nanoseconds

// The folder as one comparable text: components as given, without a trailing separator. Paths
// that are already in normal form (the common case) are taken as they are.
std::string folder_key(std::string_view n) {
  const bool normal = n.find("//") == std::string::npos && n.find("/.") == std::string::npos &&
                      !n.starts_with("./") && n != ".";
  std::string s = normal ? std::string(n) : fs::path(n).lexically_normal().native();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Adds the lower-cased name and each of its prefixes that ends before a dot: the stems that a
// file of this name takes.
template <typename Set>
void add_stems(std::string_view lower, Set& stems) {
  stems.insert(lower);
  for (size_t i = lower.find('.'); i != std::string::npos; i = lower.find('.', i + 1)) {
    stems.insert(lower.substr(0, i));
  }
}

// The text after the last dot of a name, empty when there is no dot after its first character.
std::string_view name_ext(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// Where the number of a numbered stem ("C0012_12") begins: the position of its "_". None when the
// stem does not end in "_" and a number from 1 without leading zeros, or nothing comes before.
std::optional<size_t> number_at(std::string_view stem) {
  size_t i = stem.size();
  while (i > 0 && stem[i - 1] >= '0' && stem[i - 1] <= '9') --i;
  if (i == stem.size() || stem[i] == '0' || i < 2 || stem[i - 1] != '_') return std::nullopt;
  return i - 1;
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
    out.emplace_back(n);
  }
  return out;
}

// The text of a listed name: the name itself when it is ASCII, as nearly every name is, else
// with invalid UTF-8 replaced.
std::string name_text(std::string_view raw) {
  const bool ascii = std::all_of(raw.begin(), raw.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? std::string(raw) : text::lossy_utf8(raw);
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

std::string fold_case(std::string_view s) {
  if (std::all_of(s.begin(), s.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return text::ascii_lower(s);
  }
  return text::to_lower(s);
}

void fold_case_to(std::string_view s, std::string& out) {
  out.assign(s);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      out = text::to_lower(s);
      return;
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

namespace {

// The path of the entry whose name is the parts one after the other in `folder`.
fs::path join_parts(const fs::path& folder, std::initializer_list<std::string_view> parts) {
  const std::string& f = folder.native();
  size_t size = f.size() + 1;
  for (std::string_view p : parts) size += p.size();
  std::string out;
  out.reserve(size);
  out += f;
  if (!f.empty() && f.back() != '/') out += '/';
  for (std::string_view p : parts) out += p;
  return fs::path(std::move(out));
}

}  // namespace

fs::path join(const fs::path& folder, std::string_view name) {
  return join_parts(folder, {name});
}

std::string path_key(const fs::path& p) {
  return fold_case(folder_key(p.native()));
}

std::optional<EntryMeta> EntryMeta::of(const fs::path& p, bool follow_links) {
  struct stat st;
  if ((follow_links ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st)) != 0) return std::nullopt;
  return meta_of(st);
}

bool identical(const EntryMeta& entry, const camera::SourceFile& source) {
  if (!entry.regular) return false;
  if (source.kind == MediaKind::Jpeg && entry.size > source.size) {
    if (entry.size - source.size > kJpegAllowance) return false;
  } else if (entry.size != source.size) {
    return false;
  }
  if (entry.nanos < 0 || entry.nanos >= 1'000'000'000 || source.modified.nanos >= 1'000'000'000) {
    return false;
  }
  const __int128 diff = (static_cast<__int128>(entry.secs) - source.modified.secs) * 1'000'000'000 +
                        (entry.nanos - static_cast<int64_t>(source.modified.nanos));
  return diff <= kTimeTolerance && diff >= -kTimeTolerance;
}

std::pair<std::string_view, std::string_view> PlannedSet::split(const fs::path& target) {
  const std::string& n = target.native();
  const size_t slash = n.rfind('/');
  if (slash == std::string::npos) return {std::string_view(), n};
  return {std::string_view(n).substr(0, slash == 0 ? 1 : slash),
          std::string_view(n).substr(slash + 1)};
}

size_t ViewSet::probe(std::string_view s, uint32_t tag) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = tag & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.size == kFree) return i;
    if (slot.tag == tag && slot.size == s.size() &&
        (s.empty() || std::memcmp(slot.data, s.data(), s.size()) == 0)) {
      return i;
    }
  }
}

bool ViewSet::contains(std::string_view s) const {
  if (slots_.empty()) return false;
  return slots_[probe(s, tag_of(s))].size != kFree;
}

bool ViewSet::insert(std::string_view s) {
  // At most half the slots in use, so that probes stay short.
  if (2 * (size_ + 1) > slots_.size()) rehash(std::max<size_t>(16, 2 * slots_.size()));
  const uint32_t tag = tag_of(s);
  Slot& slot = slots_[probe(s, tag)];
  if (slot.size != kFree) return false;
  slot = {s.data(), static_cast<uint32_t>(s.size()), tag};
  ++size_;
  return true;
}

void ViewSet::reserve(size_t n) {
  size_t slots = 16;
  while (slots < 2 * n) slots *= 2;
  if (slots > slots_.size()) rehash(slots);
}

void ViewSet::rehash(size_t slots) {
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots));
  for (const Slot& slot : old) {
    if (slot.size == kFree) continue;
    slots_[probe(std::string_view(slot.data, slot.size), slot.tag)] = slot;
  }
}

const PlannedSet::Folder* PlannedSet::find(std::string_view folder) const {
  // A folder without planned files is remembered too (as null), so that the many lookups of one
  // folder before its first file is planned do not build its key each time.
  if (asked_ && folder == last_folder_) return last_;
  auto it = folders_.find(path_key(fs::path(folder)));
  last_folder_ = folder;
  last_ = it == folders_.end() ? nullptr : &it->second;
  asked_ = true;
  return last_;
}

void PlannedSet::insert(const fs::path& target) {
  auto [dir, name] = split(target);
  if (!last_insert_ || dir != last_insert_folder_) {
    last_insert_folder_ = dir;
    auto [it, fresh] = folders_.try_emplace(path_key(fs::path(dir)));
    last_insert_ = &it->second;
    // A folder remembered as having no planned files has one now.
    if (fresh) asked_ = false;
  }
  Folder& f = *last_insert_;
  fold_case_to(name, lower_);
  // Kept before the lookup: a name planned twice, which would waste its bytes, is rare.
  char* kept = static_cast<char*>(arena_.allocate(lower_.size(), 1));
  std::copy(lower_.begin(), lower_.end(), kept);
  const std::string_view lower(kept, lower_.size());
  if (!f.names.insert(lower)) return;
  add_stems(lower, f.stems);
  ++size_;
}

bool PlannedSet::contains_in(std::string_view folder, std::string_view name) const {
  const Folder* f = find(folder);
  if (!f) return false;
  fold_case_to(name, lower_);
  return f->names.contains(lower_);
}

bool PlannedSet::contains(const fs::path& target) const {
  auto [dir, name] = split(target);
  return contains_in(dir, name);
}

bool PlannedSet::contains(const fs::path& folder, std::string_view name) const {
  if (name.find('/') != std::string_view::npos) return contains(join(folder, name));
  return contains_in(folder.native(), name);
}

bool PlannedSet::has_stem(const fs::path& folder, std::string_view lower_stem) const {
  const Folder* f = find(folder.native());
  return f && f->stems.contains(lower_stem);
}

DirListing::Folder& DirListing::folder_of(const fs::path& folder) {
  if (last_ && folder.native() == last_folder_) return *last_;
  auto [it, fresh] = folders_.try_emplace(folder_key(folder.native()));
  last_folder_ = folder.native();
  last_ = &it->second;
  if (fresh) it->second.listed = list_names(folder);
  return it->second;
}

DirListing::Names& DirListing::names_of(const fs::path& folder) {
  Folder& f = folder_of(folder);
  if (!f.names) {
    Names& n = f.names.emplace();
    n.by_lower.reserve(f.listed.size());
    n.stems.reserve(2 * f.listed.size());
    for (const std::string& raw : f.listed) {
      std::string name = name_text(raw);
      std::string lower = fold_case(name);
      // The key of the map's element stays put, so the stems can be views of it.
      auto [at, fresh] = n.by_lower.insert_or_assign(std::move(lower), std::move(name));
      if (fresh) add_stems(at->first, n.stems);
    }
  }
  return *f.names;
}

DirListing::Entries& DirListing::entries_of(const fs::path& folder) {
  Folder& f = folder_of(folder);
  if (!f.entries) {
    Entries& e = f.entries.emplace();
    // Each entry's metadata is read relative to the open folder, so its path is not walked again.
    const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    e.list.reserve(f.listed.size());
    for (const std::string& raw : f.listed) {
      struct stat st;
      if (!dir || ::fstatat(dir.get(), raw.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      const EntryMeta meta = *meta_of(st);
      std::string name = name_text(raw);
      std::string ext = fold_case(name_ext(name));
      e.index[std::move(ext)][meta.size].push_back({meta.secs, meta.nanos, e.list.size()});
      e.list.push_back(Entry{raw, std::move(name), meta});
    }
    for (auto& [ext, sizes] : e.index) {
      for (auto& [size, timed] : sizes) std::sort(timed.begin(), timed.end());
    }
  }
  return *f.entries;
}

const std::unordered_map<std::string, std::string>& DirListing::names(const fs::path& folder) {
  return names_of(folder).by_lower;
}

std::optional<std::string> DirListing::existing(const fs::path& folder, std::string_view name) {
  const Names& n = names_of(folder);
  fold_case_to(name, lower_);
  // Every entry's lower name is among the stems, whose lookup is the cheaper one.
  if (!n.stems.contains(lower_)) return std::nullopt;
  const auto& map = n.by_lower;
  auto it = map.find(lower_);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

bool DirListing::has_stem(const fs::path& folder, std::string_view stem,
                          const PlannedSet& planned) {
  Names& n = names_of(folder);
  fold_case_to(stem, lower_);
  return n.stems.contains(lower_) || planned.has_stem(folder, lower_);
}

const std::vector<DirListing::Numbered>& DirListing::numbered(const fs::path& folder,
                                                              std::string_view lower_name,
                                                              bool has_ext) {
  Names& n = names_of(folder);
  if (!n.numbered_indexed) {
    n.numbered_indexed = true;
    for (const auto& [lower, entry] : n.by_lower) {
      const std::string_view name = entry;
      // A copy of a file with an extension: the number before the last dot.
      if (const size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) {
        const std::string_view stem = name.substr(0, dot);
        if (auto at = number_at(stem)) {
          std::string plain = fold_case(fmt::format("{}{}", stem.substr(0, *at), name.substr(dot)));
          n.numbered[1][std::move(plain)].push_back(
              {entry, std::string(stem), std::string(stem.substr(*at + 1))});
        }
      }
      // A copy of a file without one: the number at the end.
      if (auto at = number_at(name)) {
        n.numbered[0][fold_case(name.substr(0, *at))].push_back(
            {entry, entry, std::string(name.substr(*at + 1))});
      }
    }
    for (auto& index : n.numbered) {
      for (auto& [plain, list] : index) {
        std::sort(list.begin(), list.end(), [](const Numbered& a, const Numbered& b) {
          if (a.number.size() != b.number.size()) return a.number.size() < b.number.size();
          return a.number != b.number ? a.number < b.number : a.name < b.name;
        });
      }
    }
  }
  static const std::vector<Numbered> none;
  const auto& index = n.numbered[has_ext ? 1 : 0];
  auto it = index.find(std::string(lower_name));
  return it == index.end() ? none : it->second;
}

std::optional<std::string> DirListing::same_content(const fs::path& root, const fs::path& folder,
                                                    const camera::SourceFile& file,
                                                    const std::unordered_set<std::string>& claimed,
                                                    ContentCheck& check) {
  Entries& e = entries_of(folder);
  auto by_ext = e.index.find(fold_case(file.ext));
  if (by_ext == e.index.end()) return std::nullopt;
  const uint64_t hi = file.kind == MediaKind::Jpeg
                          ? file.size + std::min(kJpegAllowance, UINT64_MAX - file.size)
                          : file.size;
  // Entries within the time window; `identical` decides at its edges.
  const int64_t secs = file.modified.secs;
  const Timed from{secs > INT64_MIN + 3 ? secs - 3 : INT64_MIN, 0, 0};
  const Timed to{secs < INT64_MAX - 3 ? secs + 3 : INT64_MAX, 0, 0};
  std::vector<size_t> candidates;
  for (auto it = by_ext->second.lower_bound(file.size);
       it != by_ext->second.end() && it->first <= hi; ++it) {
    const auto& timed = it->second;
    for (auto t = std::lower_bound(timed.begin(), timed.end(), from); t != timed.end() && *t < to;
         ++t) {
      candidates.push_back(t->index);
    }
  }
  std::sort(candidates.begin(), candidates.end());
  for (size_t i : candidates) {
    const Entry& entry = e.list[i];
    const fs::path path = join(folder, entry.native);
    if (claimed.contains(path_key(path)) || !identical(entry.meta, file)) continue;
    if (check.confirms(root, path, entry.meta.size, file)) return entry.name;
  }
  return std::nullopt;
}

NameRules NameRules::of(const std::vector<fs::path>& roots) {
  NameRules r;
  const system::Places places = system::Places::here();
  for (const fs::path& root : roots) {
    const auto folder = system::health::detail::examined_folder(root, places);
    if (!folder) continue;
    struct statvfs v {};
    if (::statvfs(folder->c_str(), &v) == 0 && v.f_namemax > 0) {
      r.max_bytes = std::min<size_t>(r.max_bytes, v.f_namemax);
    }
    const auto fs_name = system::health::file_system(*folder, places);
    if (fs_name && system::health::fat_names(*fs_name)) r.fat_chars = true;
  }
  return r;
}

bool fits(std::string_view name, const NameRules& rules) {
  return name.size() <= rules.max_bytes;
}

std::string fitted_stem(std::string_view stem, size_t tail, const NameRules& rules) {
  if (stem.size() + tail <= rules.max_bytes || tail >= rules.max_bytes) return std::string(stem);
  size_t cut = rules.max_bytes - tail;
  // Back to the first byte of the character the cut would split.
  while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
  return std::string(stem.substr(0, cut));
}

std::string cased_name(std::string_view stem, std::string_view ext, settings::ExtensionCase c) {
  if (ext.empty()) return std::string(stem);
  std::string cased;
  switch (c) {
    case settings::ExtensionCase::Lower:
      cased = fold_case(ext);
      break;
    case settings::ExtensionCase::Upper:
      cased = text::to_upper(ext);
      break;
    case settings::ExtensionCase::Keep:
      break;
  }
  const std::string_view e = c == settings::ExtensionCase::Keep ? ext : std::string_view(cased);
  std::string out;
  out.reserve(stem.size() + 1 + e.size());
  out.append(stem).append(1, '.').append(e);
  return out;
}

Planner::Planner(std::vector<fs::path> roots, const std::vector<camera::SourceFile>& files,
                 const IngestOptions& options)
    : roots_(std::move(roots)),
      files_(files),
      options_(options),
      rules_(NameRules::of(roots_)),
      slots_(roots_.size()),
      filled_(roots_.size(), std::vector<bool>(files.size())),
      check_(options.profile) {
  for (auto& slots : slots_) slots.resize(files.size());
  records_.reserve(files.size());
  for (const camera::SourceFile& f : files) records_.emplace_back(f);
}

void Planner::place(size_t dest, size_t index, fs::path target, fs::path sidecar,
                    bool already_there) {
  if (!already_there) planned_.insert(target);
  PlannedCopy& slot = slots_.at(dest).at(index);
  slot.file = records_[index];
  slot.target = std::move(target);
  slot.sidecar = std::move(sidecar);
  slot.already_there = already_there;
  slot.by_hash_list = already_there && check_.confirmed_by_record(slot.target);
  const auto found = already_there ? check_.finding(slot.target) : std::nullopt;
  slot.found_size = found ? std::optional<uint64_t>(found->size) : std::nullopt;
  slot.found_xxh64 = found ? std::optional<uint64_t>(found->xxh64) : std::nullopt;
  filled_[dest][index] = true;
}

fs::path Planner::sidecar(const fs::path& folder, std::string_view stem) {
  const bool upper = options_.extension_case == settings::ExtensionCase::Upper;
  sidecar_name_.assign(stem).append(upper ? ".XMP" : ".xmp");
  if (auto e = listing_.existing(folder, sidecar_name_)) return join(folder, *e);
  return join(folder, sidecar_name_);
}

fs::path Planner::copy_path(const fs::path& folder, std::string_view stem, std::string_view ext) {
  if (ext.empty() || options_.extension_case != settings::ExtensionCase::Keep) {
    return join(folder, cased_name(stem, ext, options_.extension_case));
  }
  return join_parts(folder, {stem, ".", ext});
}

std::string Planner::stem_of(const camera::SourceFile& f) const {
  return rules_.fat_chars ? pathtpl::fat_storable(f.stem) : f.stem;
}

std::string Planner::ext_of(const camera::SourceFile& f) const {
  return rules_.fat_chars ? pathtpl::fat_storable(f.ext) : f.ext;
}

std::string Planner::numbered_stem(const camera::SourceFile& f, std::string_view suffix) const {
  // The copy's name ends in the extension, its sidecar's in ".xmp".
  const size_t ext = cased_name("", ext_of(f), options_.extension_case).size();
  const size_t tail = suffix.size() + std::max<size_t>(ext, 4);
  return fitted_stem(stem_of(f), tail, rules_) + std::string(suffix);
}

std::vector<std::pair<MediaType, uint32_t>> Planner::counters() const {
  return {counters_.begin(), counters_.end()};
}

std::vector<PlannedCopy> Planner::take(size_t dest) {
  const std::vector<bool>& filled = filled_.at(dest);
  if (std::find(filled.begin(), filled.end(), false) != filled.end()) {
    throw std::bad_optional_access();
  }
  return std::move(slots_[dest]);
}

namespace {

// Whether `s` begins with `prefix`, ASCII letters compared without case, and the prefix ends on
// a character boundary of `s`.
bool starts_with_folded(std::string_view s, std::string_view prefix) {
  if (prefix.size() > s.size() || !text::iequals_ascii(s.substr(0, prefix.size()), prefix)) {
    return false;
  }
  return prefix.size() == s.size() || (static_cast<unsigned char>(s[prefix.size()]) & 0xC0) != 0x80;
}

// The name before its last dot; the whole name when it has no dot after its first character.
std::string_view name_stem(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

constexpr uint32_t kCounterMax = std::numeric_limits<uint32_t>::max();

// `name` when it is free, else the first free of "{name}_{n}" for n = 1, 2, 3, ..., `name` cut
// by `fit(name, bytes of "_{n}")` so that the names made from it fit the destinations.
template <typename Free, typename Fit>
std::string first_free(std::string name, const Free& free, const Fit& fit) {
  if (free(name)) return name;
  for (uint64_t n = 1;; ++n) {
    const std::string number = fmt::format("_{}", n);
    std::string b = fit(name, number.size()) + number;
    if (free(b)) return b;
  }
}
constexpr uint32_t kWidthMax = 65535;  // the widest counter the formatting is asked for

// Whether the template, its spaces left out, holds "{counter}".
bool has_counter(std::string_view tpl) {
  constexpr std::string_view token = "{counter}";
  size_t matched = 0;  // characters of the token matched so far; only its first one is '{'
  for (char c : tpl) {
    if (c == ' ') continue;
    if (c == token[matched]) {
      if (++matched == token.size()) return true;
    } else {
      matched = c == '{' ? 1 : 0;
    }
  }
  return false;
}

// A counter value in decimal, padded with leading zeros to `width` digits.
std::string counter_text(uint32_t value, uint32_t width) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const auto n = static_cast<size_t>(end - digits);
  std::string out(width > n ? width - n : 0, '0');
  out.append(digits, n);
  return out;
}

}  // namespace

pathtpl::TplResult<void> Planner::renamed(const std::vector<fs::path>& folders,
                                          const std::vector<size_t>& group,
                                          const settings::MediaTemplate& tpl,
                                          clock::LocalTime time) {
  const settings::ExtensionCase ext_case = options_.extension_case;
  const size_t dests = roots_.size();

  // 1-2. Suffixes: the rest of each stem after its recording key; chapters (stems that do not
  // begin with their key) are numbered by time, the first one without a suffix.
  // The working lists live in the planner and keep their room from group to group.
  std::vector<std::optional<std::string>>& suffix = suffix_;
  suffix.assign(group.size(), std::nullopt);
  struct Chapter {
    FileTime time;
    std::string stem;
  };
  std::vector<Chapter> chapters;
  for (size_t k = 0; k < group.size(); ++k) {
    const camera::SourceFile& f = files_[group[k]];
    const std::string& key = f.recording ? *f.recording : f.stem;
    if (starts_with_folded(f.stem, key)) {
      suffix[k] = f.stem.substr(key.size());
      continue;
    }
    const bool known = std::any_of(chapters.begin(), chapters.end(), [&](const Chapter& c) {
      return text::iequals_ascii(c.stem, f.stem);
    });
    if (!known) chapters.push_back({f.started.value_or(f.modified), f.stem});
  }
  if (rules_.fat_chars) {
    for (auto& s : suffix) {
      if (s) *s = pathtpl::fat_storable(*s);
    }
  }
  std::stable_sort(chapters.begin(), chapters.end(), [](const Chapter& a, const Chapter& b) {
    return a.time != b.time ? a.time < b.time : a.stem < b.stem;
  });
  const bool has_empty =
      std::any_of(suffix.begin(), suffix.end(), [](const auto& s) { return s && s->empty(); });
  size_t number = has_empty ? 2 : 1;
  for (const Chapter& c : chapters) {
    const std::string s = number == 1 ? std::string() : fmt::format("_{}", number);
    for (size_t k = 0; k < group.size(); ++k) {
      if (!suffix[k] && text::iequals_ascii(files_[group[k]].stem, c.stem)) suffix[k] = s;
    }
    ++number;
  }

  // 3. Content search: with incremental ingests, files already on a destination under any name.
  std::vector<std::vector<Match>>& matches = matches_;
  std::vector<std::vector<size_t>>& to_name = to_name_;
  matches.resize(dests);
  to_name.resize(dests);
  for (size_t d = 0; d < dests; ++d) {
    matches[d].clear();
    to_name[d].clear();
  }
  for (size_t d = 0; d < dests; ++d) {
    for (size_t k = 0; k < group.size(); ++k) {
      const camera::SourceFile& f = files_[group[k]];
      std::optional<std::string> entry;
      if (options_.incremental) {
        entry = listing_.same_content(roots_[d], folders[d], f, claimed_, check_);
      }
      if (entry) {
        claimed_.insert(path_key(join(folders[d], *entry)));
        matches[d].push_back({k, std::move(*entry)});
      } else {
        to_name[d].push_back(k);
      }
    }
  }
  const bool none_to_name =
      std::all_of(to_name.begin(), to_name.end(), [](const auto& v) { return v.empty(); });

  std::optional<std::string> base;
  // A base name cut so that with `number` more bytes every name made from it fits: the longest
  // suffix and extension (or ".xmp" of the sidecar) of the files to name.
  auto fit = [&](const std::string& b, size_t number) {
    size_t tail = 0;
    for (size_t d = 0; d < dests; ++d) {
      for (size_t k : to_name[d]) {
        const size_t ext = cased_name("", ext_of(files_[group[k]]), ext_case).size();
        tail = std::max(tail, suffix[k]->size() + std::max<size_t>(ext, 4));
      }
    }
    return fitted_stem(b, number + tail, rules_);
  };
  auto free_stem = [&](const std::string& b) {
    for (size_t d = 0; d < dests; ++d) {
      for (size_t k : to_name[d]) {
        if (stem_taken(d, folders[d], b + *suffix[k])) return false;
      }
    }
    return true;
  };
  if (!none_to_name) {
    // 5. A base name taken from a match, so that a missing companion joins its matched files.
    std::optional<std::string> candidate;
    for (size_t d = 0; d < dests && !candidate; ++d) {
      for (const Match& m : matches[d]) {
        const std::string_view stem = name_stem(m.entry);
        const std::string& s = *suffix[m.k];
        const size_t cut = stem.size() - std::min(stem.size(), s.size());
        if (stem.size() > s.size() && text::iequals_ascii(stem.substr(cut), s) &&
            (cut == stem.size() || (static_cast<unsigned char>(stem[cut]) & 0xC0) != 0x80)) {
          candidate = std::string(stem.substr(0, cut));
          break;
        }
      }
    }
    if (candidate) {
      bool accepted = true;
      for (size_t d = 0; d < dests && accepted; ++d) {
        for (size_t k : to_name[d]) {
          const camera::SourceFile& f = files_[group[k]];
          const std::string name = cased_name(*candidate + *suffix[k], ext_of(f), ext_case);
          if (listing_.existing(folders[d], name) || planned_.contains(folders[d], name) ||
              check_.recorded_for_other(roots_[d], join(folders[d], name), f)) {
            accepted = false;
            break;
          }
        }
      }
      if (accepted) base = std::move(candidate);
    }
  }
  if (!none_to_name && !base) {
    // 6. A fresh base name from the template.
    size_t rep = 0;
    for (size_t k = 0; k < group.size(); ++k) {
      if (suffix[k]->empty()) {
        rep = k;
        break;
      }
    }
    const camera::SourceFile& r = files_[group[rep]];
    pathtpl::TemplateCtx ctx = IngestOptions::ctx(options_, r, time);
    if (has_counter(tpl.name)) {
      auto known = counter_names_.find(tpl.name);
      if (known == counter_names_.end()) {
        known = counter_names_.try_emplace(tpl.name, tpl.name).first;
      }
      auto slots = known->second.of(ctx);
      if (!slots) return std::unexpected(slots.error());
      const MediaType type = media_type_of(r.kind);
      auto it = counters_.find(type);
      uint32_t c = it != counters_.end() ? it->second : tpl.counter;
      const uint32_t width = std::min(tpl.counter_digits, kWidthMax);
      for (;;) {
        std::string name = (*slots)->with(counter_text(c, width));
        const uint32_t next = c == kCounterMax ? kCounterMax : c + 1;
        const bool free = free_stem(name);
        if (free || next == kCounterMax) {
          // At the counter's end a taken name is told apart like a name without a counter, so
          // that two groups never share one target.
          base = free ? std::move(name) : first_free(std::move(name), free_stem, fit);
          counters_[type] = next;
          break;
        }
        c = next;
      }
    } else {
      auto name = pathtpl::expand_name(tpl.name, ctx);
      if (!name) return std::unexpected(name.error());
      base = first_free(std::move(*name), free_stem, fit);
    }
  }

  // 7. Placing: matches under their existing names, the others under the base name.
  for (size_t d = 0; d < dests; ++d) {
    for (const Match& m : matches[d]) {
      place(d, group[m.k], join(folders[d], m.entry), sidecar(folders[d], name_stem(m.entry)),
            true);
    }
    if (!base) continue;
    for (size_t k : to_name[d]) {
      const camera::SourceFile& f = files_[group[k]];
      const std::string stem = *base + *suffix[k];
      place(d, group[k], copy_path(folders[d], stem, ext_of(f)), sidecar(folders[d], stem), false);
    }
  }
  return {};
}

}  // namespace korvel::ingest::plan
