/*
 * Answers the Ingest window's questions about folders by comparing paths component by component,
 * never as plain text. The volume lookup, the remembered folders, the drag reader and the role
 * rules all build on the same two comparisons, equality and containment. No state is kept: the
 * caller passes in the current volumes, accounts and roles each time. A dropped folder comes back
 * before any role is considered, so the caller still has to ask `role_allows` about it.
 */
#include "desktop/ingest/ingest_paths.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <system_error>

#include "engine/ingest/progress_text.hpp"
#include "engine/util/display_text.hpp"
#include "engine/util/text.hpp"

namespace korvel::ingest::ui {

bool same_path(const fs::path& a, const fs::path& b) {
  return display_text::path_parts(a) == display_text::path_parts(b) &&
         a.is_absolute() == b.is_absolute();
}

bool contains(const fs::path& outer, const fs::path& inner) {
  // An absolute and a relative path never contain each other, whatever their components.
  if (outer.is_absolute() != inner.is_absolute()) return false;
  const auto o = display_text::path_parts(outer), i = display_text::path_parts(inner);
  // Also keeps the loop below within `i`. Because whole components are compared, "/media/CARD"
  // holds "/media/CARD/DCIM" but not "/media/CARD2".
  if (o.size() > i.size()) return false;
  for (size_t k = 0; k < o.size(); ++k) {
    if (o[k] != i[k]) return false;
  }
  return true;
}

bool nested(const fs::path& a, const fs::path& b) {
  return contains(a, b) || contains(b, a);
}

std::optional<Volume> volume_of(const std::vector<Volume>& volumes, const fs::path& path) {
  const Volume* best = nullptr;
  for (const Volume& v : volumes) {
    if (!contains(v.path, path)) continue;
    // Every candidate here contains `path`, so the longer mount path is the deeper one: with "/"
    // and "/media/CARD" listed, a folder on the card gets the card.
    if (!best || v.path.native().size() >= best->path.native().size()) best = &v;
  }
  if (!best) return std::nullopt;
  return *best;
}

std::optional<Volume> volume_at(const std::vector<Volume>& volumes, const fs::path& path) {
  for (const Volume& v : volumes) {
    if (same_path(v.path, path)) return v;
  }
  return std::nullopt;
}

std::vector<fs::path> recents_on_volume_of(const std::vector<Volume>& volumes,
                                           const std::vector<fs::path>& recents,
                                           const fs::path& path, bool remember) {
  std::vector<fs::path> out;
  if (!remember) return out;
  const auto home = volume_of(volumes, path);
  for (const fs::path& r : recents) {
    const auto v = volume_of(volumes, r);
    // A folder on no listed volume matches only others on none; one listed and one unlisted never
    // match.
    const bool match = (!home && !v) || (home && v && same_path(home->path, v->path));
    if (!match) continue;
    out.push_back(r);
    if (out.size() == 5) break;
  }
  return out;
}

std::string short_dest(const fs::path& path, const fs::path& root) {
  const std::string whole = text::lossy_utf8(path.native());
  if (root.native().size() <= 32) return whole;
  // With the 35-byte root "/media/studio/archive/2024/Weddings", its subfolder "Day 1" shows as
  // "…/Weddings/Day 1".
  const auto rest = display_text::rel_key(root, path);
  if (!rest || !contains(root, path)) return whole;
  return fmt::format("\u2026/{}/{}", display_text::display_name(root), *rest);
}

namespace {

// The last `n` of `parts` (a path's components, its root "/" first when absolute) as text.
std::string last_parts(const std::vector<std::string>& parts, size_t n) {
  std::string out;
  // `n` is capped at the number of parts, so the start index cannot wrap below zero. For "/",
  // "media", "P", "Ingest", `n` = 2 starts at index 2 and gives "P/Ingest".
  for (size_t i = parts.size() - std::min(n, parts.size()); i < parts.size(); ++i) {
    // No separator follows the root, so a whole path reads "/media/P", not "//media/P".
    if (!out.empty() && out.back() != '/') out += '/';
    out += text::lossy_utf8(parts[i]);
  }
  return out;
}

}  // namespace

std::pair<std::string, std::string> distinct_names(std::string a, const fs::path& a_path,
                                                   std::string b, const fs::path& b_path) {
  if (a != b) return {std::move(a), std::move(b)};
  std::vector<std::string> pa, pb;
  for (const auto& c : a_path.lexically_normal()) {
    // A trailing slash yields an empty last component, which would otherwise count as a name.
    if (!c.empty()) pa.push_back(c.native());
  }
  for (const auto& c : b_path.lexically_normal()) {
    if (!c.empty()) pb.push_back(c.native());
  }
  // Runs to the longer path's length, as the shorter one simply stays whole. Paths that read the
  // same to the end fall through to the unchanged names.
  for (size_t n = 1; n <= std::max(pa.size(), pb.size()); ++n) {
    std::string ta = last_parts(pa, n), tb = last_parts(pb, n);
    if (ta != tb) return {std::move(ta), std::move(tb)};
  }
  return {std::move(a), std::move(b)};
}

bool same_volume(const fs::path& a, const fs::path& b) {
  return progress::same_volume(a, b);
}

std::optional<std::string> dropped_cloud(const QString& text,
                                         const std::vector<settings::CloudAccount>& accounts) {
  const std::string t = text.toStdString();
  if (!t.starts_with(kCloudPrefix)) return std::nullopt;
  const std::string id = t.substr(kCloudPrefix.size());
  for (const auto& a : accounts) {
    if (a.connected && a.id == id) return id;
  }
  return std::nullopt;
}

namespace {

fs::path path_of(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return fs::path(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
}

// Whether a drag's text part names `folder` the way Linux file managers write it beside their URL
// list: the folder's file URL or its absolute path, ended by at most one line feed or carriage
// return and line feed. A text with more lines than that never equals the folder by components.
bool text_names(const QString& text, const fs::path& folder) {
  QString line = text;
  // "\r\n" is tested first; chopping only "\n" would leave a "\r" in the name and the comparison
  // would fail.
  if (line.endsWith(u"\r\n")) {
    line.chop(2);
  } else if (line.endsWith(u'\n')) {
    line.chop(1);
  }
  if (line.startsWith(u"file:")) line = QUrl(line).toLocalFile();
  return same_path(path_of(line), folder);
}

}  // namespace

std::optional<fs::path> dropped_folder(const QString& text, const QList<QUrl>& urls,
                                       const std::vector<Volume>& volumes) {
  const std::string t = text.toStdString();
  // Text with this prefix is decided here alone: an unlisted mount point is refused even when the
  // drag also carries a usable URL.
  if (t.starts_with(kVolumePrefix)) {
    const fs::path named(t.substr(kVolumePrefix.size()));
    if (!named.is_absolute()) return std::nullopt;
    auto v = volume_at(volumes, named);
    if (!v) return std::nullopt;
    return v->path;
  }
  if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
  const fs::path p = path_of(urls.front().toLocalFile());
  if (!p.is_absolute()) return std::nullopt;
  // Any other text is something else entirely, even with a folder attached.
  if (!text.isEmpty() && !text_names(text, p)) return std::nullopt;
  std::error_code ec;
  // The error code overload does not throw on a failed lookup; a folder that cannot be examined
  // counts as no directory.
  if (!fs::is_directory(p, ec)) return std::nullopt;
  return p;
}

bool role_allows(int target, const fs::path& c, const Roles& r) {
  // A role nobody holds blocks nothing, and the candidate is not compared with the present holder
  // of its own role. With the source at "/card", "/card/out" may become the Primary but not the
  // Backup.
  switch (target) {
    case 0:
      return !(r.primary && same_path(c, *r.primary)) && !(r.backup && same_path(c, *r.backup));
    case 1:
      return !(r.source && same_path(c, *r.source)) && !(r.backup && nested(c, *r.backup));
    default:
      return !(r.primary && nested(c, *r.primary)) && !(r.source && contains(*r.source, c));
  }
}

QString path_text(const fs::path& path) {
  return QString::fromStdString(text::lossy_utf8(path.native()));
}

}  // namespace korvel::ingest::ui
