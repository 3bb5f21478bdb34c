#include "engine/ingest/plan/plan.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <unordered_map>

#include "engine/ingest/plan/names.hpp"
#include "engine/util/text.hpp"

namespace korvel::ingest::plan {

namespace {

using camera::SourceFile;

clock::LocalTime own_time(const SourceFile& f, const Captures& captures, clock::ZoneRules& zone) {
  if (auto it = captures.find(f.path); it != captures.end()) return it->second;
  return zone.to_local(f.started.value_or(f.modified));
}

// The lower-cased recording key of a file: its recording when it has one, else its stem.
std::string lower_key(const SourceFile& f) {
  return fold_case(f.recording ? *f.recording : f.stem);
}

}  // namespace

pathtpl::LocalTime template_time(clock::LocalTime t) {
  using namespace std::chrono;
  const date::local_days day = clock::day_of(t);
  const date::year_month_day ymd{day};
  const int64_t secs = clock::seconds_of_day(t);
  pathtpl::LocalTime out;
  out.year = static_cast<int>(ymd.year());
  out.month = static_cast<uint8_t>(static_cast<unsigned>(ymd.month()));
  out.day = static_cast<uint8_t>(static_cast<unsigned>(ymd.day()));
  out.hour = static_cast<uint8_t>(secs / 3600);
  out.minute = static_cast<uint8_t>(secs / 60 % 60);
  out.second = static_cast<uint8_t>(secs % 60);
  const auto micros = (t - floor<seconds>(t)).count();
  out.nanos = static_cast<uint32_t>(micros * 1000);
  return out;
}

pathtpl::TemplateCtx IngestOptions::ctx(const IngestOptions& options, const SourceFile& file,
                                        clock::LocalTime time) {
  pathtpl::TemplateCtx c;
  c.project = options.project;
  c.folder = file.folder;
  c.filename = file.stem;
  c.source = options.source;
  c.ext = file.ext;
  if (auto it = options.models.find(file.path); it != options.models.end()) c.model = it->second;
  c.captured = template_time(time);
  return c;
}

const settings::MediaTemplate& IngestOptions::template_of(MediaKind kind) const {
  return templates.of(media_type_of(kind));
}

namespace {

// The recordings of the files: per file (in input order) the index of its recording, keyed by
// camera folder and lower-cased recording key or stem, with each recording's key and the time
// its files are named by.
struct Recordings {
  std::vector<size_t> of;                // per file
  std::vector<std::string> keys;         // per recording: the lower-cased key
  std::vector<const std::string*> dirs;  // per recording: the camera folder
  std::vector<clock::LocalTime> times;   // per file: the time of `recording_times`
};

Recordings recordings_of(const std::vector<SourceFile>& files, const Captures& captures) {
  clock::ZoneRules zone;
  Recordings out;
  out.of.reserve(files.size());
  out.times.reserve(files.size());
  std::unordered_map<std::string, size_t> index;  // camera folder, key -> recording
  index.reserve(files.size());
  // Per recording, the earliest own time of its non-sidecar files, if any.
  std::vector<std::optional<clock::LocalTime>> earliest;
  // The own times first, in a loop of lookups alone, so that the lookups of several files are
  // under way at once.
  for (const SourceFile& f : files) out.times.push_back(own_time(f, captures, zone));
  std::string k;
  for (size_t i = 0; i < files.size(); ++i) {
    const SourceFile& f = files[i];
    const clock::LocalTime own = out.times[i];
    std::string key = lower_key(f);
    k = f.folder;
    k += '\0';
    k += key;
    auto [it, fresh] = index.try_emplace(k, out.keys.size());
    if (fresh) {
      out.keys.push_back(std::move(key));
      out.dirs.push_back(&f.folder);
      earliest.emplace_back();
    }
    out.of.push_back(it->second);
    if (f.sidecar) continue;
    std::optional<clock::LocalTime>& e = earliest[it->second];
    if (!e || own < *e) e = own;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (const auto& e = earliest[out.of[i]]) out.times[i] = *e;
  }
  return out;
}

}  // namespace

std::vector<clock::LocalTime> recording_times(const std::vector<SourceFile>& files,
                                              const Captures& captures) {
  return recordings_of(files, captures).times;
}

namespace {

// The folders of the files on the Primary: each distinct folder once, and per file (in input
// order) the index of its folder. Folders of equal text are one folder.
struct Folders {
  std::vector<fs::path> distinct;
  std::vector<size_t> of;
};

pathtpl::TplResult<Folders> folders_at(const std::vector<SourceFile>& files,
                                       const std::vector<clock::LocalTime>& times,
                                       const IngestOptions& options) {
  Folders out;
  out.of.reserve(files.size());
  // The folder depends only on the expanded template, the structure and (when camera folders are
  // kept) the camera folder; each such combination is joined into a path once.
  std::unordered_map<std::string, size_t> by_parts;
  std::unordered_map<std::string, size_t> by_text;
  std::string parts;
  for (size_t i = 0; i < files.size(); ++i) {
    const SourceFile& f = files[i];
    const settings::MediaTemplate& tpl = options.template_of(f.kind);
    // An empty folder template expands to nothing for every file.
    fs::path rel;
    if (tpl.into_folder) {
      auto expanded = pathtpl::expand(tpl.folder, IngestOptions::ctx(options, f, times[i]));
      if (!expanded) return std::unexpected(expanded.error());
      rel = std::move(*expanded);
    }
    const bool keep = tpl.structure == settings::Structure::KeepCameraFolders;
    parts = rel.native();
    parts += '\0';
    if (keep) {
      parts += '1';
      parts += f.folder;
    }
    auto [known, fresh] = by_parts.try_emplace(parts, out.distinct.size());
    if (fresh) {
      fs::path dir = rel.empty() ? options.primary : options.primary / rel;
      if (keep) {
        std::string_view rest = f.folder;
        while (!rest.empty()) {
          const size_t slash = rest.find('/');
          std::string_view piece = rest.substr(0, slash);
          if (!piece.empty()) dir /= piece;
          rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        }
      }
      auto [same, new_text] = by_text.try_emplace(dir.native(), out.distinct.size());
      if (new_text) out.distinct.push_back(std::move(dir));
      known->second = same->second;
    }
    out.of.push_back(known->second);
  }
  return out;
}

struct Group {
  clock::LocalTime time;             // earliest recording time of its files
  const fs::path* folder;            // folder on the Primary
  const std::string* key;            // lower-cased recording key or stem
  const std::string* camera_folder;  // of its files
  std::vector<size_t> files;         // input indices, in input order
};

// The folder of a group on another destination: the same place below that root.
fs::path folder_on(const fs::path& root, const fs::path& primary_folder, const fs::path& primary) {
  // The folders come from joining the Primary root with relative levels, so the root's text is
  // normally a prefix; other forms take the component-wise way.
  const std::string& f = primary_folder.native();
  const std::string& p = primary.native();
  if (!p.empty() && p.back() != '/' && f.starts_with(p) &&
      (f.size() == p.size() || f[p.size()] == '/')) {
    if (&root == &primary || root == primary) return primary_folder;
    return f.size() == p.size() ? root : fs::path(root.native() + f.substr(p.size()));
  }
  const fs::path rel = primary_folder.lexically_relative(primary);
  if (rel.empty() || *rel.begin() == "..") return primary_folder;
  return rel == "." ? root : root / rel;
}

// The file's own name: its stem, a dot and its extension, or the stem alone without one.
std::string source_name(const SourceFile& f) {
  return f.ext.empty() ? f.stem : fmt::format("{}.{}", f.stem, f.ext);
}

// The files of a group in parts such that no part holds two files whose names are equal ignoring
// case: the first file of each name in the first part, the second one in the second part, and so
// on, each part in input order. Empty when no two names are equal, as in nearly every group. A
// case-sensitive card can hold Case.MP4 beside case.MP4; they share one recording key, but a
// destination that ignores case cannot hold both under one name.
std::vector<std::vector<size_t>> case_parts(const std::vector<SourceFile>& files,
                                            const std::vector<size_t>& group) {
  if (group.size() < 2) return {};
  std::unordered_map<std::string, size_t> seen;  // lower-cased name -> files of it so far
  seen.reserve(group.size());
  std::vector<size_t> part(group.size());
  size_t parts = 1;
  for (size_t k = 0; k < group.size(); ++k) {
    part[k] = seen[fold_case(source_name(files[group[k]]))]++;
    parts = std::max(parts, part[k] + 1);
  }
  if (parts == 1) return {};
  std::vector<std::vector<size_t>> out(parts);
  for (size_t k = 0; k < group.size(); ++k) out[part[k]].push_back(group[k]);
  return out;
}

// The first entry of `folder` on destination `d`, by ascending number, that is an earlier
// numbered copy of `f` (whose lower-cased own name is `lower`, `ext` its copy's extension): a
// regular file passing the identical-file test whose content is confirmed like a copy under the
// plain name. Numbers come from earlier plans in which the plain name was taken; the content
// tells apart several files of one name numbered in one folder. A name too long for its number
// was numbered with its stem shortened (`Planner::numbered_stem`), by more for more digits: those
// copies are looked for under each shortened stem, by ascending number too.
const DirListing::Numbered* numbered_copy(Planner& p, size_t d, const fs::path& folder,
                                          const SourceFile& f, const std::string& lower,
                                          std::string_view ext) {
  const auto confirmed = [&](const DirListing::Numbered& c) {
    const fs::path path = join(folder, c.name);
    if (p.planned().contains(path)) return false;
    auto meta = EntryMeta::of(path, true);
    return meta && identical(*meta, f) && p.check().confirms(p.roots()[d], path, meta->size, f);
  };
  for (const DirListing::Numbered& c : p.listing().numbered(folder, lower, !ext.empty())) {
    if (confirmed(c)) return &c;
  }
  const std::string stem = p.stem_of(f);
  std::string last = lower;
  for (size_t digits = 1; digits <= 20; ++digits) {
    const std::string suffix = "_" + std::string(digits, '1');
    const std::string numbered = p.numbered_stem(f, suffix);
    const std::string_view cut = std::string_view(numbered).substr(0, numbered.size() - digits - 1);
    if (cut.size() == stem.size()) continue;
    std::string key = fold_case(ext.empty() ? std::string(cut) : fmt::format("{}.{}", cut, ext));
    if (key == last) continue;
    last = key;
    for (const DirListing::Numbered& c : p.listing().numbered(folder, key, !ext.empty())) {
      const bool same_cut = fold_case(p.numbered_stem(f, "_" + c.number)) == fold_case(c.stem);
      if (same_cut && confirmed(c)) return &c;
    }
  }
  return nullptr;
}

// Names one group under the files' own names. A name that is taken on a destination (a
// different file, a folder, any file in a non-incremental ingest, or a file this plan already
// writes) makes the whole group take the next number that is free on every destination. In an
// incremental ingest a file whose plain name holds something else may be there under a number
// from an earlier ingest; then it is already there under that name, and the files of the group
// still to copy take the same number when it is free for them.
void keep_names(Planner& p, const std::vector<fs::path>& folders,
                const std::vector<size_t>& group) {
  const IngestOptions& options = p.options();
  const size_t dests = p.roots().size();
  bool collision = false;
  struct There {
    size_t file;
    std::string name;  // the entry's name
    std::string stem;  // the stem its sidecar follows
  };
  std::vector<std::vector<There>> there(dests);
  std::vector<std::vector<size_t>> to_copy(dests);
  std::optional<std::string> matched;  // the number of the first numbered copy found
  for (size_t d = 0; d < dests; ++d) {
    for (size_t i : group) {
      const SourceFile& f = p.files()[i];
      const std::string stem = p.stem_of(f);
      const std::string ext = p.ext_of(f);
      std::string name = cased_name(stem, ext, options.extension_case);
      if (auto e = p.listing().existing(folders[d], name)) name = std::move(*e);
      const fs::path target = join(folders[d], name);
      const std::string lower = fold_case(ext.empty() ? stem : fmt::format("{}.{}", stem, ext));
      const bool exists = p.listing().names(folders[d]).contains(lower);
      const bool planned = p.planned().contains(target);
      bool already = false;
      if (exists && !planned) {
        auto meta = EntryMeta::of(target, true);
        already = meta && options.incremental && identical(*meta, f) &&
                  p.check().confirms(p.roots()[d], target, meta->size, f);
      }
      if (already) {
        there[d].push_back({i, std::move(name), stem});
        continue;
      }
      // A name the destination's paper trail records for another file is taken as well.
      if (exists || planned || p.check().recorded_for_other(p.roots()[d], target, f)) {
        collision = true;
      }
      if (options.incremental) {
        if (const DirListing::Numbered* c = numbered_copy(p, d, folders[d], f, lower, ext)) {
          collision = true;
          if (!matched) matched = c->number;
          there[d].push_back({i, c->name, c->stem});
          continue;
        }
      }
      to_copy[d].push_back(i);
    }
  }

  std::string number;
  if (collision && matched) {
    // The number of the copy found, when no file to copy finds its numbered stem taken on a
    // destination it goes to.
    const std::string suffix = fmt::format("_{}", *matched);
    bool free = true;
    for (size_t d = 0; d < dests && free; ++d) {
      for (size_t i : to_copy[d]) {
        if (p.stem_taken(d, folders[d], p.numbered_stem(p.files()[i], suffix))) {
          free = false;
          break;
        }
      }
    }
    if (free) number = suffix;
  }
  if (collision && number.empty()) {
    // One file of each stem and extension: the stems numbered are shortened by the extension.
    std::vector<size_t> files;
    for (const auto& list : to_copy) files.insert(files.end(), list.begin(), list.end());
    const auto order = [&](size_t a, size_t b) {
      const SourceFile& x = p.files()[a];
      const SourceFile& y = p.files()[b];
      return std::tie(x.stem, x.ext) < std::tie(y.stem, y.ext);
    };
    std::sort(files.begin(), files.end(), order);
    files.erase(std::unique(files.begin(), files.end(),
                            [&](size_t a, size_t b) { return !order(a, b) && !order(b, a); }),
                files.end());
    for (uint64_t n = 1; number.empty(); ++n) {
      const std::string suffix = fmt::format("_{}", n);
      bool free = true;
      for (size_t d = 0; d < dests && free; ++d) {
        for (size_t i : files) {
          if (p.stem_taken(d, folders[d], p.numbered_stem(p.files()[i], suffix))) {
            free = false;
            break;
          }
        }
      }
      if (free) number = suffix;
    }
  }

  for (size_t d = 0; d < dests; ++d) {
    for (const There& t : there[d]) {
      p.place(d, t.file, join(folders[d], t.name), p.sidecar(folders[d], t.stem), true);
    }
    for (size_t i : to_copy[d]) {
      const SourceFile& f = p.files()[i];
      const std::string stem = number.empty() ? p.stem_of(f) : p.numbered_stem(f, number);
      p.place(d, i, p.copy_path(folders[d], stem, p.ext_of(f)), p.sidecar(folders[d], stem), false);
    }
  }
}

}  // namespace

pathtpl::TplResult<std::vector<fs::path>> dest_dirs(const std::vector<SourceFile>& files,
                                                    const Captures& captures,
                                                    const IngestOptions& options) {
  auto folders = folders_at(files, recording_times(files, captures), options);
  if (!folders) return std::unexpected(folders.error());
  std::vector<fs::path> out;
  out.reserve(files.size());
  for (size_t d : folders->of) out.push_back(folders->distinct[d]);
  return out;
}

pathtpl::TplResult<Plan> plan(const std::vector<SourceFile>& files, const Captures& captures,
                              const IngestOptions& options) {
  // 1-3. Folders, recording times, and the name templates checked against sample values.
  const Recordings recs = recordings_of(files, captures);
  const std::vector<clock::LocalTime>& times = recs.times;
  auto dirs = folders_at(files, times, options);
  if (!dirs) return std::unexpected(dirs.error());
  for (MediaType type : {MediaType::Photo, MediaType::Video, MediaType::Audio}) {
    const settings::MediaTemplate& tpl = options.templates.of(type);
    if (!tpl.rename) continue;
    if (auto checked = pathtpl::expand_name(tpl.name, pathtpl::sample_ctx()); !checked) {
      return std::unexpected(checked.error());
    }
  }

  // 4-5. Recording groups in chronological order.
  std::vector<Group> groups;
  {
    // Recording (its key and camera folder) and Primary folder (equal texts are one folder).
    // Nearly every recording lies in one folder: its group there is found by the recording
    // alone, the groups of the few recordings spread over several folders by both.
    constexpr size_t kNone = SIZE_MAX;
    std::vector<size_t> first(recs.keys.size(), kNone);  // the group of the first file's folder
    std::unordered_map<uint64_t, size_t> further;
    const uint64_t folders = dirs->distinct.size();
    groups.reserve(recs.keys.size());
    for (size_t i = 0; i < files.size(); ++i) {
      const size_t rec = recs.of[i];
      const size_t dir = dirs->of[i];
      size_t at = first[rec];
      if (at == kNone || groups[at].folder != &dirs->distinct[dir]) {
        bool fresh = at == kNone;
        if (fresh) {
          at = first[rec] = groups.size();
        } else {
          auto [it, added] = further.try_emplace(rec * folders + dir, groups.size());
          at = it->second;
          fresh = added;
        }
        if (fresh) {
          groups.push_back({times[i], &dirs->distinct[dir], &recs.keys[rec], recs.dirs[rec], {}});
        }
      }
      Group& g = groups[at];
      g.files.push_back(i);
      g.time = std::min(g.time, times[i]);
    }
  }
  std::vector<size_t> order(groups.size());
  for (size_t g = 0; g < order.size(); ++g) order[g] = g;
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    const Group& a = groups[x];
    const Group& b = groups[y];
    if (a.time != b.time) return a.time < b.time;
    if (a.folder->native() != b.folder->native()) {
      if (int c = a.folder->compare(*b.folder); c != 0) return c < 0;
    }
    if (*a.key != *b.key) return *a.key < *b.key;
    return *a.camera_folder < *b.camera_folder;
  });

  // 6-7. Name every group on every destination.
  std::vector<fs::path> roots = {options.primary};
  if (options.backup) roots.push_back(*options.backup);
  Planner planner(roots, files, options);
  std::vector<fs::path> folders;
  const fs::path* folders_of = nullptr;  // the Primary folder that `folders` was made for
  for (size_t gi : order) {
    const Group& g = groups[gi];
    if (g.folder != folders_of) {
      folders.clear();
      for (const fs::path& root : roots)
        folders.push_back(folder_on(root, *g.folder, options.primary));
      folders_of = g.folder;
    }
    const SourceFile& first = files[g.files.front()];
    const settings::MediaTemplate& tpl = options.template_of(first.kind);
    // Files whose names differ only in case are named one part after the other, so that each
    // later part finds the earlier one's names taken and gets names of its own.
    const std::vector<std::vector<size_t>> parts = case_parts(files, g.files);
    for (size_t k = 0; k < std::max<size_t>(parts.size(), 1); ++k) {
      const std::vector<size_t>& part = parts.empty() ? g.files : parts[k];
      if (tpl.rename) {
        auto named = planner.renamed(folders, part, tpl, times[g.files.front()]);
        if (!named) return std::unexpected(named.error());
      } else {
        keep_names(planner, folders, part);
      }
    }
  }

  // 8. The plan.
  Plan out;
  out.primary = planner.take(0);
  if (options.backup) out.backup = planner.take(1);
  out.roots = std::move(roots);
  out.counters = planner.counters();
  out.profile = options.profile;
  for (const PlannedCopy& c : out.primary) out.primary_bytes += c.already_there ? 0 : c.file->size;
  for (const PlannedCopy& c : out.backup) out.backup_bytes += c.already_there ? 0 : c.file->size;
  return out;
}

}  // namespace korvel::ingest::plan
