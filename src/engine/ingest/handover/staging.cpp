#include "engine/ingest/handover/staging.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <expected>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "engine/metadata/xmp.hpp"
#include "engine/util/display_text.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"

namespace korvel::ingest::ui {

namespace {

auto logger() {
  return log::get("korvel::ingest::ui");
}

std::string system_text(int err) {
  return std::generic_category().message(err);
}

// The entry itself, links not followed.
fs::file_type own_type(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type();
}

// The components of `path` below `root`, or nothing when `path` is not strictly below it or one
// of them would climb out of wherever they are joined to.
std::optional<std::vector<std::string>> parts_below(const fs::path& root, const fs::path& path) {
  const auto r = display_text::path_parts(root);
  auto p = display_text::path_parts(path);
  if (p.size() <= r.size() || !std::equal(r.begin(), r.end(), p.begin())) return std::nullopt;
  p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(r.size()));
  for (const auto& c : p) {
    if (c == "..") return std::nullopt;
  }
  return p;
}

// Creates the folders of `rel` but its last component below the staging folder, one at a time
// and never through a link, and checks that nothing but a regular file already holds the staged
// name. The staged path, or why the file cannot be staged.
std::expected<fs::path, std::string> make_place(const fs::path& staging,
                                                const std::vector<std::string>& rel) {
  fs::path at = staging;
  for (size_t i = 0; i + 1 < rel.size(); ++i) {
    at /= rel[i];
    if (::mkdir(at.c_str(), 0777) == 0) continue;
    const int err = errno;
    if (err != EEXIST) return std::unexpected(system_text(err));
    if (own_type(at) != fs::file_type::directory) {
      return std::unexpected(fmt::format("{} is not a folder", files::path_lossy(at)));
    }
  }
  at /= rel.back();
  const fs::file_type type = own_type(at);
  if (type != fs::file_type::not_found && type != fs::file_type::regular) {
    return std::unexpected(std::string("something other than a file is in its place"));
  }
  return at;
}

// Creates the staging folder (and its parents) for the first file staged; it must be a folder of
// its own, not a link to one.
std::optional<std::string> make_staging(const fs::path& staging) {
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) return ec.message();
  if (own_type(staging) != fs::file_type::directory) return std::string("it is not a folder");
  return std::nullopt;
}

// The paths the upload queue reads, made absolute and lexically normal; `holds` tells whether a
// path is one of them or leads to one (a link the queue reads through).
struct Queued {
  std::set<fs::path> paths;

  static fs::path normal(const fs::path& p) {
    std::error_code ec;
    fs::path n = fs::absolute(p, ec);
    if (ec) n = p;
    n = n.lexically_normal();
    if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
    return n;
  }

  bool holds(const fs::path& p) const {
    // Paths below `p` sort right after it, so the first one not less than `p` decides.
    const auto it = paths.lower_bound(p);
    if (it == paths.end()) return false;
    auto q = it->begin();
    for (const auto& part : p) {
      if (q == it->end() || *q != part) return false;
      ++q;
    }
    return true;
  }
};

// Deletes what the queue does not read below the open folder `fd`, whose path is `path`; whether
// everything below it went. Closes `fd`. Every step names entries relative to an open folder and
// none follows a link, so a link swapped in meanwhile is never entered.
bool empty_below(int fd, const fs::path& path, const Queued& queued) {
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return true;  // a folder that cannot be listed counts as emptied
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int at = ::dirfd(dir);
  bool emptied = true;
  for (const auto& name : names) {
    const fs::path child = path / name;
    struct stat st {};
    const bool known = ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (known && S_ISDIR(st.st_mode)) {
      const int sub = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0 || empty_below(sub, child, queued)) {
        (void)::unlinkat(at, name.c_str(), AT_REMOVEDIR);
      } else {
        emptied = false;
      }
      continue;
    }
    if (queued.holds(child) || ::unlinkat(at, name.c_str(), 0) != 0) emptied = false;
  }
  ::closedir(dir);
  return emptied;
}

}  // namespace

StagedSidecars stage_sidecars(const Plan& plan, const fs::path& staging,
                              const std::optional<settings::MetadataTemplate>& tpl,
                              const std::shared_ptr<metadata::ExifTool>& exiftool) {
  StagedSidecars staged;
  if (!exiftool || plan.roots.empty()) return staged;
  const fs::path& root = plan.roots.front();
  bool made = false;
  for (const PlannedCopy& copy : plan.primary) {
    std::optional<LocalDateTime> date;
    if (auto it = plan.shifted.find(copy.file->path); it != plan.shifted.end()) date = it->second;
    if (!tpl && !date) continue;
    if (staged.contains(copy.sidecar)) continue;
    const auto rel = parts_below(root, copy.sidecar);
    if (!rel) continue;
    if (!made) {
      if (auto why = make_staging(staging)) {
        // Nothing more can be staged there: one warning, not one per file.
        logger()->warn("cannot stage {}: {}", files::path_lossy(staging), *why);
        return staged;
      }
      made = true;
    }
    auto place = make_place(staging, *rel);
    if (!place) {
      fs::path wanted = staging;
      for (const auto& part : *rel) wanted /= part;
      logger()->warn("cannot stage {}: {}", files::path_lossy(wanted), place.error());
      continue;
    }
    const fs::path& path = *place;
    if (tpl) {
      if (auto r = metadata::xmp::apply_template(*exiftool, path, *tpl); !r) {
        logger()->warn("metadata template not written to {}: {}", files::path_lossy(path),
                       r.error().text());
      }
    }
    if (date) {
      if (auto r = metadata::xmp::set_capture_date(*exiftool, path, *date); !r) {
        logger()->warn("shifted capture date not written to {}: {}", files::path_lossy(path),
                       r.error().text());
      }
    }
    // Also after a failed write, a sidecar that holds part of its metadata still goes up; one
    // that was never written (a template of blank fields) has nothing to carry.
    if (own_type(path) == fs::file_type::regular) staged.emplace(copy.sidecar, path);
  }
  return staged;
}

void prune_staging(const fs::path& dir, const cloud::upload::Uploader& uploader) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  Queued queued;
  for (const auto& job : uploader.snapshot().jobs) queued.paths.insert(Queued::normal(*job.path));
  if (empty_below(fd, Queued::normal(dir), queued)) (void)::rmdir(dir.c_str());
}

}  // namespace korvel::ingest::ui
