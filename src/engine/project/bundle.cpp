/*
 * Groups the accepted files of a folder into bundles and answers questions about a bundle's names
 * and slate values. `group` files each path under its folder, `group_name` and media type, sorts
 * each group so that the primary comes first, and takes stem, kind, frame number and a provisional
 * sidecar path from that primary. `match_sidecars` needs those finished bundles, as it looks them
 * up by stem and replaces the provisional path. Paths stay as the file system gave them, while
 * keys and shown names are lossy UTF-8.
 */
#include "engine/project/bundle.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>
#include <unordered_map>

#include "engine/camera/gopro.hpp"
#include "engine/camera/zcam.hpp"
#include "engine/camera/zoom_f6.hpp"
#include "engine/util/text.hpp"

namespace korvel::project {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// True for empty text as well, so `parse_u32` tests for that first.
bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), is_digit);
}

// The name bytes of a path's last component.
std::string_view name_of(const fs::path& p) {
  // The view points into `p`, which must outlive it.
  std::string_view s = p.native();
  const size_t slash = s.rfind('/');
  return slash == std::string_view::npos ? s : s.substr(slash + 1);
}

std::string lossy_stem(const fs::path& p) {
  return text::lossy_utf8(split_name(name_of(p)).stem);
}

std::optional<std::string_view> ext_of(const fs::path& p) {
  return split_name(name_of(p)).ext;
}

// A Z CAM recording base that ends with "_" and a 14-digit date and time.
bool dated_base(std::string_view base) {
  if (base.size() < 15) return false;
  const std::string_view tail = base.substr(base.size() - 15);
  return tail[0] == '_' && all_digits(tail.substr(1));
}

// A file without a media kind counts as video, so a companion gets the same key type as the clip
// it belongs to.
MediaType group_type(std::optional<MediaKind> kind) {
  return kind ? media_type_of(*kind) : MediaType::Video;
}

// Unsigned 32-bit decimal with an optional leading "+" and nothing else.
std::optional<uint32_t> parse_u32(std::string_view s) {
  // `from_chars` takes no "+", so it is cut here; a second sign then fails the digit test. A value
  // that overflows, such as 4294967296, gives none.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || !all_digits(s)) return std::nullopt;
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Blank text clears the field, which keeps the rule that a set slate text is never empty.
void set_trimmed(std::optional<std::string>& field, std::string_view value) {
  const std::string_view t = text::trim(value);
  if (t.empty())
    field.reset();
  else
    field = std::string(t);
}

}  // namespace

std::string Bundle::primary_name() const {
  if (files.empty()) return {};
  return text::lossy_utf8(name_of(files.front()));
}

std::string Bundle::badge() const {
  std::vector<std::string> seen;
  for (const auto& f : files) {
    if (!kind_from_path(f)) continue;
    const auto ext = ext_of(f);
    if (!ext) continue;
    std::string up = text::to_upper(text::lossy_utf8(*ext));
    // A linear search keeps the order of first appearance, so the primary's extension leads.
    if (std::find(seen.begin(), seen.end(), up) == seen.end()) seen.push_back(std::move(up));
  }
  std::string out;
  for (const auto& s : seen) {
    if (!out.empty()) out += '+';
    out += s;
  }
  return out;
}

std::vector<std::string> Bundle::exts() const {
  std::vector<std::string> out;
  for (const auto& f : files) {
    if (auto ext = ext_of(f)) out.push_back(text::lossy_utf8(*ext));
  }
  return out;
}

std::optional<std::string> Bundle::take() const {
  if (slate.take) return slate.take;
  return media.take;
}

std::map<std::string, std::string> Bundle::production_defaults() const {
  std::map<std::string, std::string> out;
  auto put = [&](const char* key, const std::optional<std::string>& v) {
    if (!v) return;
    const std::string_view t = text::trim(*v);
    if (!t.empty()) out.emplace(key, std::string(t));
  };
  put("production", media.production);
  put("slate_scene", media.scene);
  put("slate_take", media.take);
  put("reel", media.reel);
  put("camera_label", media.camera_label);
  put("note", media.note);
  if (circled) out.emplace("good_take", "True");
  return out;
}

// A key missing from `values` leaves its field as it was; a blank value unsets it.
void Bundle::set_slate(const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values) {
    if (key == "slate_scene") {
      set_trimmed(slate.scene, value);
    } else if (key == "slate_take") {
      set_trimmed(slate.take, value);
    } else if (key == "good_take") {
      // Any text but "true" (in any ASCII case) counts as false, so "yes" gives false.
      const std::string_view t = text::trim(value);
      if (t.empty())
        slate.good_take.reset();
      else
        slate.good_take = text::iequals_ascii(t, "true");
    }
  }
}

bool is_companion(const fs::path& path) {
  const auto parts = split_name(name_of(path));
  if (!parts.ext || !text::is_valid_utf8(*parts.ext)) return false;
  const std::string ext = text::ascii_lower(*parts.ext);
  if (ext == "amf" || ext == "sidecar") return true;
  return ext == "xml" && text::ascii_upper(parts.stem).ends_with("M01");
}

std::string group_name(const fs::path& path) {
  const std::string stem = lossy_stem(path);
  const auto kind = kind_from_path(path);
  std::string name = stem;
  if (!kind) {
    const auto ext = ext_of(path);
    // Cuts the "M01" that `is_companion` asks for: "C0001M01.XML" becomes "C0001" and meets the
    // clip C0001. The suffix itself is not tested here.
    if (ext && text::iequals_ascii(*ext, "xml"))
      name = stem.size() >= 3 ? stem.substr(0, stem.size() - 3) : std::string();
  } else if (*kind == MediaKind::Video) {
    if (auto key = camera::gopro::recording(stem)) {
      // A base without the date falls through and the clip keeps its whole stem, so it is not
      // merged with others on that base alone.
      name = *key;
    } else if (auto base = camera::zcam::recording(stem); base && dated_base(*base)) {
      name = *base;
    }
  } else if (*kind == MediaKind::Audio) {
    if (auto take = camera::zoom_f6::take(stem)) name = *take;
  }
  return text::to_lower(name);
}

// A last "_" with at most two digits after it is dropped before the trailing digits are read:
// "C0001_01" is cut to "C0001" and gives 1, "IMG_12" is cut to "IMG" and gives none. "IMG_0042"
// keeps its four digits and gives 42. A "_" at the very start is not cut, so "_12" gives 12.
std::optional<uint32_t> frame_number(std::string_view stem) {
  const size_t us = stem.rfind('_');
  if (us != std::string_view::npos && us >= 1) {
    const std::string_view after = stem.substr(us + 1);
    if (after.size() < 3 && all_digits(after)) stem = stem.substr(0, us);
  }
  size_t start = stem.size();
  while (start > 0 && is_digit(stem[start - 1])) --start;
  return parse_u32(stem.substr(start));
}

std::vector<Bundle> group(const std::vector<AcceptedFile>& files) {
  using Key = std::tuple<fs::path, std::string, MediaType>;
  // The ordered map gives the bundles their order. The lists point into `files`, which stays
  // unchanged throughout.
  std::map<Key, std::vector<const AcceptedFile*>> groups;
  for (const auto& f : files) {
    const auto kind = kind_from_path(f.path);
    groups[Key{f.path.parent_path(), group_name(f.path), group_type(kind)}].push_back(&f);
  }

  struct Member {
    const AcceptedFile* file;
    std::optional<MediaKind> kind;
    std::string name;
  };
  std::vector<Bundle> out;
  for (auto& [key, list] : groups) {
    std::vector<Member> members;
    members.reserve(list.size());
    for (const AcceptedFile* f : list)
      members.push_back({f, kind_from_path(f->path), text::lossy_utf8(name_of(f->path))});
    // Media files come first, by kind and then name, and companions last. The front member
    // therefore lacks a kind only when the whole group does, which is the case skipped below.
    std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
      return std::forward_as_tuple(!a.kind.has_value(), a.kind, a.name) <
             std::forward_as_tuple(!b.kind.has_value(), b.kind, b.name);
    });
    const Member& primary = members.front();
    if (!primary.kind) continue;

    Bundle b;
    // The primary's own stem in its own case, not the group key; for a clip grouped by its
    // recording the two can differ.
    b.stem = lossy_stem(primary.file->path);
    b.folder = std::get<0>(key);
    for (const auto& m : members) {
      b.files.push_back(m.file->path);
      b.size += m.file->size;
    }
    // Only a derived path, "A.ARW" to "A.xmp"; nothing here checks that the file exists.
    b.xmp = primary.file->path;
    b.xmp.replace_extension("xmp");
    b.kind = *primary.kind;
    b.exif.frame_number = frame_number(b.stem);
    out.push_back(std::move(b));
  }
  return out;
}

// Only stems are compared, not folders, so one sidecar can go to several bundles. A bundle without
// a match keeps the path it had.
void match_sidecars(std::vector<Bundle>& bundles, const std::vector<fs::path>& sidecars) {
  std::unordered_map<std::string, const fs::path*> by_stem;
  by_stem.reserve(sidecars.size());
  for (const auto& s : sidecars) by_stem.insert_or_assign(text::to_lower(lossy_stem(s)), &s);
  if (by_stem.empty()) return;
  for (auto& b : bundles) {
    auto it = by_stem.find(text::to_lower(b.stem));
    if (it != by_stem.end()) b.xmp = *it->second;
  }
}

std::vector<std::string> f6_track_names(std::string_view description) {
  std::vector<std::pair<uint32_t, std::string>> tracks;
  size_t start = 0;
  // The loop ends at the break after the last line; `start` can equal the size when the text ends
  // with a newline, which gives one empty last line.
  while (start <= description.size()) {
    const size_t nl = description.find('\n', start);
    std::string_view line = description.substr(
        start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = text::trim(line);
    if (line.starts_with("zTRK")) {
      const size_t eq = line.find('=', 4);
      if (eq != std::string_view::npos) {
        // A line whose number does not parse is skipped, but an empty name is kept: "zTRK2=" still
        // yields an entry.
        if (auto n = parse_u32(line.substr(4, eq - 4)))
          tracks.emplace_back(*n, std::string(text::trim(line.substr(eq + 1))));
      }
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  // Sorting by the parsed number puts track 10 after track 2, and lines with the same number keep
  // their text order. Gaps close up: tracks 1 and 3 give two names, so an index is not a track
  // number.
  std::stable_sort(tracks.begin(), tracks.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  out.reserve(tracks.size());
  for (auto& t : tracks) out.push_back(std::move(t.second));
  return out;
}

}  // namespace korvel::project
