// Path rules of the Ingest window: paths compared component by component, the listed volume that
// holds a folder, the remembered folders on a volume, shortened destination texts, whether two
// folders share a drive, and the readers of drag payloads with the role rules that keep the
// source, the Primary and the Backup apart.
//
// Drag text comes from any program, so a payload is taken at its word only where it can be
// checked: "korvel-volume:" must name a listed mount point, a dropped folder must be absolute and
// an existing directory, "korvel-cloud:" must name a connected account. Linux file managers put
// a text part beside the URL list of a file drag (the file's URL or its path, with a line end):
// that text is the folder itself, while any other text makes the drag something else.
//
// Pure functions except `same_volume` and the dropped-folder check, which ask the file system;
// any thread.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/settings/cloud_account.hpp"
#include "engine/system/volumes.hpp"

namespace korvel::ingest::ui {

namespace fs = std::filesystem;
using Volume = system::volumes::Volume;

inline constexpr std::string_view kVolumePrefix = "korvel-volume:";
inline constexpr std::string_view kCloudPrefix = "korvel-cloud:";

// Equal component by component (trailing or doubled separators and "." do not count).
bool same_path(const fs::path& a, const fs::path& b);
// `outer` is a component-wise prefix of `inner` (a path contains itself).
bool contains(const fs::path& outer, const fs::path& inner);
// Either of the two contains the other.
bool nested(const fs::path& a, const fs::path& b);

// The listed volume holding `path`: the longest mount path (in bytes) that contains it; of two
// equally long, the later in the list.
std::optional<Volume> volume_of(const std::vector<Volume>& volumes, const fs::path& path);
// The first listed volume whose mount path is `path`.
std::optional<Volume> volume_at(const std::vector<Volume>& volumes, const fs::path& path);

// The remembered folders on the volume of `path` (both on no listed volume counts), in stored
// order, at most 5; nothing with `remember` off.
std::vector<fs::path> recents_on_volume_of(const std::vector<Volume>& volumes,
                                           const std::vector<fs::path>& recents,
                                           const fs::path& path, bool remember);

// `path` for display: as it stands when `root` is at most 32 bytes or `path` is not under it,
// else "…/{root's name}/{rest}".
std::string short_dest(const fs::path& path, const fs::path& root);

// The names two destinations are shown by in a transfer: `a` and `b` as they are, or when they
// are equal (two folders both named "Ingest"), the last components of each folder's path, as
// many as tell the two apart ("P/Ingest" and "B/Ingest"; a whole path when one runs out).
std::pair<std::string, std::string> distinct_names(std::string a, const fs::path& a_path,
                                                   std::string b, const fs::path& b_path);

// Both folders (or their nearest existing ancestors) lie on one file system.
bool same_volume(const fs::path& a, const fs::path& b);

// The account id a payload names, when it is the text "korvel-cloud:" followed by the id of a
// connected account of `accounts`.
std::optional<std::string> dropped_cloud(const QString& text,
                                         const std::vector<settings::CloudAccount>& accounts);

// The folder a payload names before the role rules: the text "korvel-volume:" followed by a
// listed mount point (the listed path is returned); else exactly one local file URL naming an
// absolute, existing directory, with no text or a text that names that same folder (its file
// URL or its path, on one line, a trailing "\n" or "\r\n" allowed).
std::optional<fs::path> dropped_folder(const QString& text, const QList<QUrl>& urls,
                                       const std::vector<Volume>& volumes);

// The current holders of the three roles (folders only; cloud accounts take no part).
struct Roles {
  std::optional<fs::path> source;  // the source root
  std::optional<fs::path> primary;
  std::optional<fs::path> backup;
};
// Whether `candidate` may take the role `target` (0 source, 1 Primary, 2 Backup) beside the
// others: the source must not be the Primary or the Backup; the Primary must not be the source
// nor nest with the Backup; the Backup must not nest with the Primary nor lie in the source.
bool role_allows(int target, const fs::path& candidate, const Roles& roles);

// The raw names of a listing's entries passed back to the window as text: the caller keeps the
// paths and accepts only a shown text of the current list.
QString path_text(const fs::path& path);

}  // namespace korvel::ingest::ui
