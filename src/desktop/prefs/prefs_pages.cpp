// The smaller duties of the Preferences controller, one page each: the sort-cache job and the
// cache folder picker (Files and cache), adding an ICC profile (Color Profiles), the token chips
// and line previews (Contact sheet), and the facts of the Metadata page.
//
// UI thread, except the sort-cache job's worker, which holds its own reference to the cache.
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <QtGui/QWindow>
#include <QtQuick/QQuickWindow>
#include <algorithm>
#include <cerrno>

#include "desktop/bridge/records_prefs.hpp"
#include "desktop/prefs/preferences_dialog.hpp"
#include "desktop/prefs/prefs_detail.hpp"
#include "desktop/prefs/prefs_ui.hpp"
#include "desktop/shell/bg.hpp"
#include "desktop/shell/dialogs.hpp"
#include "engine/project/rows.hpp"
#include "engine/settings/app_folders.hpp"
#include "engine/util/error.hpp"
#include "engine/util/files.hpp"
#include "engine/util/text.hpp"

namespace korvel::prefs {

namespace fs = std::filesystem;
using detail::logger;
using detail::q;
using detail::s8;

namespace {

// Matches the token exactly and returns null for one it doesn't know; sheet_tokens then shows the
// token itself. The labels are string literals, so the returned pointer stays valid.
const char* token_label(std::string_view token) {
  static constexpr std::pair<std::string_view, const char*> kLabels[] = {
      {"filename", "Filename"},
      {"stem", "Name without extension"},
      {"ext", "Extension"},
      {"date", "Capture date"},
      {"time", "Capture time"},
      {"lens", "Focal length"},
      {"aperture", "Aperture"},
      {"iso", "ISO"},
      {"shutter", "Shutter speed"},
      {"model", "Camera model"},
      {"scene", "Scene"},
      {"take", "Take"},
      {"tc_start", "Start timecode"},
      {"res", "Resolution"},
      {"fps", "Frame rate"},
      {"shutter_angle", "Shutter angle"},
      {"sample_rate", "Sample rate"},
      {"bit_depth", "Bit depth"},
      {"channels", "Channels"},
      {"duration", "Duration"},
      {"circled", "Circled"},
  };
  for (const auto& [name, label] : kLabels) {
    if (name == token) return label;
  }
  return nullptr;
}

// Picks the singular for exactly 1: "1 folder", but "0 folders" and "3 folders".
std::string count_of(size_t n, const char* one, const char* many) {
  return n == 1 ? fmt::format("1 {}", one) : fmt::format("{} {}", n, many);
}

// The same number means two things, folders removed or folders held, and emptied says which: 3
// gives "Emptied: removed 3 folders." or "Holds 3 folders." Zero has a sentence of its own in both
// cases.
std::string sort_cache_text(size_t n, bool emptied) {
  if (emptied) {
    return n == 0 ? "The sort cache was already empty."
                  : fmt::format("Emptied: removed {}.", count_of(n, "folder", "folders"));
  }
  return n == 0 ? "The sort cache is empty."
                : fmt::format("Holds {}.", count_of(n, "folder", "folders"));
}

// Writes `bytes` as a new file `target` that no other file may hold: through a temporary
// sibling, renamed without replacing. False with errno set when the name is taken or the
// write fails; nothing is left behind then.
Result<bool> write_new_file(const fs::path& target, std::string_view bytes) {
  // "Studio.icc" is written as "Studio.icc.tmp" in the same folder, so the rename stays within one
  // file system and the final name appears with its full content.
  auto tmp = target;
  tmp += ".tmp";
  auto written = files::replace_atomically(tmp, bytes, tmp);
  if (!written) return std::unexpected(written.error());
  auto moved = files::rename_noreplace(tmp, target);
  if (!moved) {
    // The error code makes a failed cleanup silent: it neither throws nor hides the reason the
    // rename failed.
    std::error_code ec;
    fs::remove(tmp, ec);
    // A taken name is an ordinary outcome, on which add_profile tries the next one. Other errors
    // go back as errors.
    if (moved.error().code == EEXIST) return false;
    return std::unexpected(moved.error());
  }
  return true;
}

// The bytes of a file, or nothing when it cannot be read (the caller then treats the name as
// taken by other bytes).
std::optional<std::string> bytes_of(const fs::path& path) {
  auto r = files::read_all(path);
  if (!r) return std::nullopt;
  return std::move(*r);
}

}  // namespace

// ---- Files and cache ----

void PrefsUi::sort_cache_job(bool empty) {
  // The busy flag allows one job at a time. It is tested and set on the UI thread before the job
  // starts, so a second click can't slip in between.
  if (!sort_cache_ || dialog_.sort_cache_busy()) return;
  dialog_.set_sort_cache_busy(true);
  std::weak_ptr<PrefsUi> weak = weak_from_this();
  // Both calls give a number of folders: empty() those it removed, count() those it holds. The
  // callback gets the same flag in order to word the result.
  bg::run([cache = sort_cache_, empty] { return empty ? cache->empty() : cache->count(); },
          [weak, empty](bg::Outcome<size_t> n) {
            auto self = weak.lock();
            if (!self) return;
            // Cleared even when the job brought no result; otherwise the test at the top would
            // turn away each later request. The status text then stays as it was.
            self->dialog_.set_sort_cache_busy(false);
            if (n) self->dialog_.set_sort_cache_status(q(sort_cache_text(*n, empty)));
          });
}

// The picker answers later, possibly after the controller is gone, hence the weak reference. A
// cancelled picker passes no folder on.
void PrefsUi::browse_cache() {
  std::weak_ptr<PrefsUi> weak = weak_from_this();
  dialogs::pick_folder(dialog_.window(), QStringLiteral("Disk cache location"), std::nullopt,
                       [weak](std::optional<fs::path> folder) {
                         if (auto self = weak.lock()) self->cache_folder_chosen(folder);
                       });
}

// Changes the field in the dialog and has the dirty state worked out again; the settings aren't
// written here. Without a folder the field keeps its text.
void PrefsUi::cache_folder_chosen(const std::optional<fs::path>& folder) {
  if (!folder) return;
  dialog_.set_cache_location(q(files::path_lossy(*folder)));
  update_dirty();
}

// ---- Color Profiles ----

std::vector<std::string> detail::profile_labels(
    const std::vector<media::color::ProfileChoice>& list) {
  // Counts over the whole list for each entry, and an entry matches itself. A name or file that is
  // unique therefore counts 1, which is why the tests below ask for fewer than 2 and more than 1.
  auto count = [&](auto&& pred) { return std::ranges::count_if(list, pred); };
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const auto& p : list) {
    const auto same_name = [&](const media::color::ProfileChoice& o) { return o.name == p.name; };
    // A built-in space has no path and keeps its plain name, yet it counts as a holder of that
    // name: a single file profile named like a built-in one still gets its file name added.
    if (!p.path || count(same_name) < 2) {
      out.push_back(p.name);
      continue;
    }
    // Told apart by the file name, or by the whole path where files of one name share it.
    const fs::path file = p.path->filename();
    // Two "Studio" profiles in /a/studio.icc and /b/studio.icc would look alike even with the file
    // name, so both get the whole path.
    const bool file_shared = count([&](const media::color::ProfileChoice& o) {
                               return same_name(o) && o.path && o.path->filename() == file;
                             }) > 1;
    out.push_back(fmt::format("{} ({})", p.name, files::path_lossy(file_shared ? *p.path : file)));
  }
  return out;
}

// Rebuilds the choice from list, which becomes the new profiles_: name i belongs to entry i. The
// names are set before the selection, so that the selected index exists when it is set.
void PrefsUi::show_profiles(std::vector<media::color::ProfileChoice> list, int selected) {
  QStringList names;
  for (const auto& label : detail::profile_labels(list)) names.push_back(q(label));
  // Comes last, so its index is the size of the list and doesn't shift the profiles' own.
  names.push_back(QStringLiteral("Other…"));
  dialog_.set_profile_names(names);
  dialog_.set_default_profile(selected);
  // The choice to go back to when "Other…" is cancelled or the file picked there can't be used.
  last_profile_ = selected;
  profiles_ = std::move(list);
}

// Both outcomes end in add_profile, a cancelled picker as an empty path, because the selection has
// to be put back in that case.
void PrefsUi::choose_profile() {
  std::weak_ptr<PrefsUi> weak = weak_from_this();
  dialogs::pick_file(dialog_.window(), QStringLiteral("ICC profile"), std::nullopt,
                     QStringLiteral("ICC profile"), {QStringLiteral("icc"), QStringLiteral("icm")},
                     [weak](std::optional<fs::path> path) {
                       if (auto self = weak.lock()) self->add_profile(path);
                     });
}

// Copies the chosen profile into the profiles folder and selects it. On cancel or failure the list
// stays as it was and the earlier selection returns.
void PrefsUi::add_profile(const std::optional<fs::path>& chosen) {
  if (!chosen) {
    dialog_.set_default_profile(last_profile_);
    update_dirty();
    return;
  }
  // A function of its own, called on the spot, so that each step can leave with a reason; these
  // all end in the one message below.
  auto target = [&]() -> std::expected<std::pair<std::string, fs::path>, std::string> {
    if (!settings_path_) return std::unexpected("no settings folder");
    const fs::path folder = settings_path_->parent_path() / "profiles";
    // Read before the folder is made: a file that isn't a usable profile leaves nothing behind on
    // disk.
    auto profile = media::color::read_rgb_profile(*chosen);
    if (!profile) return std::unexpected(profile.error().text());
    auto& [name, bytes] = *profile;
    // Only a plain file name lands in the profiles folder.
    const fs::path file = chosen->filename();
    // A path ending in a slash has an empty filename(), and one ending in ".." gives "..". Neither
    // may be joined to the folder.
    if (file.empty() || file == "." || file == "..") return std::unexpected("no file name");
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(Error::system_text(ec.value()));
    // A profile picked from the profiles folder itself is used where it is, without a copy. With
    // an error code the call returns false when the target doesn't exist yet, and the copying goes
    // on.
    if (fs::equivalent(*chosen, folder / file, ec)) return std::pair{name, folder / file};
    // The copy never replaces another profile: a name that other bytes hold becomes
    // "Name-2.icc", "Name-3.icc"…; the same bytes under that name are used as they are.
    const std::string stem = files::path_lossy(file.stem());
    const std::string ext = files::path_lossy(file.extension());
    // The first round tries the plain name, the rounds from 2 to 999 a numbered one. With
    // "Studio.icc" and "Studio-2.icc" held by other bytes, the third round writes "Studio-3.icc".
    for (int n = 1; n < 1000; ++n) {
      const fs::path candidate =
          n == 1 ? folder / file : folder / fs::path(fmt::format("{}-{}{}", stem, n, ext));
      auto made = write_new_file(candidate, bytes);
      if (!made) return std::unexpected(made.error().text());
      if (*made) return std::pair{name, candidate};
      // An unreadable file gives no bytes and so compares unequal, which moves on to the next
      // number. Equal bytes mean the profile was added before, and that copy is reused.
      if (bytes_of(candidate) == bytes) return std::pair{name, candidate};
    }
    return std::unexpected("too many profiles of that name");
  }();
  if (!target) {
    // The selection still stands on "Other…", so it is set back along with the message.
    dialog_.set_profile_message(file_label(*chosen) +
                                q(fmt::format(" can't be used: {}.", target.error())));
    dialog_.set_default_profile(last_profile_);
    update_dirty();
    return;
  }
  // Works on a copy, since show_profiles takes the finished list and replaces profiles_ with it.
  auto list = profiles_;
  auto it = std::ranges::find_if(list, [&](const media::color::ProfileChoice& p) {
    return p.path && settings::same_path(*p.path, target->second);
  });
  // Worked out before push_back, which may invalidate the iterator. For a profile not found the
  // distance is the old size, exactly where the new entry lands: 3 in a list of three.
  size_t index = static_cast<size_t>(it - list.begin());
  if (it == list.end()) list.push_back({target->first, target->second});
  dialog_.set_profile_message(QString());
  show_profiles(std::move(list), static_cast<int>(index));
  update_dirty();
}

// ---- Contact sheet ----

QList<bridge::TokenInfo> detail::sheet_tokens(int kind) {
  // The kind is clamped, so -1 gives the tokens of 0 and 5 those of 2.
  QList<bridge::TokenInfo> chips;
  for (const auto& [token, description] : project::row_tokens(std::clamp(kind, 0, 2))) {
    bridge::TokenInfo t;
    t.token = q(token);
    const char* label = token_label(token);
    t.label = label ? QString::fromUtf8(label) : q(token);
    chips.push_back(std::move(t));
  }
  return chips;
}

std::array<project::Bundle, 3> detail::preview_samples() {
  std::array<project::Bundle, 3> s{project::sample_bundle(), project::sample_bundle(),
                                   project::sample_bundle()};
  // Turns a copy of the photo sample into a clip: new names and paths, and the photo's EXIF and
  // slate facts emptied so they don't show up in the previews. Kind and duration are left to the
  // caller.
  auto clip = [](project::Bundle& b, const char* folder, const char* stem, const char* file) {
    b.folder = folder;
    b.files = {fs::path(folder) / file};
    b.xmp = fs::path(folder) / fmt::format("{}.xmp", stem);
    b.stem = stem;
    b.exif = {};
    b.slate = {};
    b.media.scene = "12A";
    b.media.take = "3";
  };
  auto& video = s[1];
  // Has to come before the camera model and ISO are set, since it empties the EXIF data.
  clip(video, "/Video", "A001_11201624_C003", "A001_11201624_C003.braw");
  video.exif.model = "Pocket Cinema Camera 6K Pro";
  video.exif.iso = 400;
  video.media.start_timecode = "16:24:08:12";
  video.media.shutter_angle = "180°";
  video.media.fps = 24.0;
  video.media.resolution = std::pair<uint32_t, uint32_t>{6144, 3456};
  video.duration = 48.0;
  video.kind = MediaKind::Video;
  auto& audio = s[2];
  clip(audio, "/Audio", "ZOOM0042", "ZOOM0042.WAV");
  audio.media.start_timecode = "16:24:05:00";
  audio.duration = 72.0;
  audio.media.sample_rate = 48000;
  audio.media.channels = 6;
  audio.media.bit_depth = std::pair<uint32_t, bool>{32, true};
  audio.circled = true;
  audio.kind = MediaKind::Audio;
  return s;
}

// ---- Metadata page ----

std::string shorten_location(std::string_view text) {
  // 60 characters, not bytes: a folder named in another script is no longer than in Latin.
  const auto characters = std::ranges::count_if(
      text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
  // The count leaves out UTF-8 continuation bytes, those of the form 10xxxxxx: "é" is two bytes
  // but one character.
  if (characters <= 60) return std::string(text);
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Runs one step past the last character so that the final part is pushed as well. A leading "/"
  // gives an empty first part, which brings the slash back when the parts are joined.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '/' || text[i] == '\\') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // Backslashes separate the result only when the text has no forward slash; a text with both is
  // joined with "/".
  const bool backslash =
      text.find('\\') != std::string_view::npos && text.find('/') == std::string_view::npos;
  const std::string_view sep = backslash ? "\\" : "/";
  size_t keep = 0;
  auto app = std::ranges::find_if(
      parts, [](std::string_view p) { return p.size() >= 4 && p.ends_with(".app"); });
  if (app != parts.end()) {
    const size_t at = static_cast<size_t>(app - parts.begin());
    // At least two parts have to follow the bundle, so that the ellipsis stands for something:
    // "/Applications/Tool.app/Contents/Resources/exiftool" becomes
    // "/Applications/Tool.app/…/exiftool". With fewer, the text is returned whole.
    if (parts.size() - at - 1 >= 2) keep = at + 1;
  } else if (parts.size() >= 5) {
    // Outside a bundle the first three parts stay, counting the empty one before a leading slash:
    // "/opt/media/a/b/exiftool" becomes "/opt/media/…/exiftool". Five parts are the fewest from
    // which this drops one.
    keep = 3;
  }
  if (keep == 0) return std::string(text);
  std::vector<std::string_view> kept(parts.begin(), parts.begin() + static_cast<ptrdiff_t>(keep));
  return fmt::format("{}{}…{}{}", fmt::join(kept, sep), sep, sep, parts.back());
}

// Reads the current settings and the ExifTool pool anew on each call and changes nothing but the
// dialog's texts and flags.
void PrefsUi::refresh_info() {
  static constexpr const char* kTemplateFields[] = {"creator",     "copyright", "credit",
                                                    "usage_terms", "email",     "url"};
  size_t set = 0;
  for (const char* key : kTemplateFields) {
    auto it = settings_.metadata_template.fields.find(key);
    // A field of blanks counts as not set, and template fields outside the list above aren't
    // counted.
    if (it != settings_.metadata_template.fields.end() && !q(it->second).trimmed().isEmpty()) {
      ++set;
    }
  }
  dialog_.set_template_summary(set == 0   ? QStringLiteral("No fields set")
                               : set == 1 ? QStringLiteral("1 field set")
                                          : q(fmt::format("{} fields set", set)));
  dialog_.set_has_suppressed_alerts(!settings_.preferences.suppressed_alerts.empty());

  size_t total = 0, fields = 0;
  for (const auto& [key, values] : settings_.recent_values) {
    total += values.size();
    // Keys without values are left out of the field count: lists of 2, 1 and 0 values give "3
    // recent values across 2 fields".
    if (!values.empty()) ++fields;
  }
  dialog_.set_has_history(total > 0);
  dialog_.set_history_summary(total == 0 ? QStringLiteral("No recent values")
                              : total == 1
                                  ? QStringLiteral("1 recent value")
                                  : q(fmt::format("{} recent values across {} {}", total, fields,
                                                  fields == 1 ? "field" : "fields")));

  // Null both when there is no ExifTool holder and when the holder has no pool at the moment; the
  // page says "not running" for either.
  auto pool = exiftool_ ? exiftool_->get() : nullptr;
  if (!pool) {
    dialog_.set_exiftool_location(QString());
    dialog_.set_exiftool_version(QStringLiteral("not running (see the banner in the main window)"));
    return;
  }
  dialog_.set_exiftool_location(q(shorten_location(pool->cmd().describe())));
  // The version the pool found when it started: the UI thread never waits for ExifTool.
  const std::string& version = pool->version_text();
  // A pool without a version text shows a dash, which keeps it apart from "not running" above.
  dialog_.set_exiftool_version(version.empty() ? QStringLiteral("\u2013") : q(version));
}

}  // namespace korvel::prefs
