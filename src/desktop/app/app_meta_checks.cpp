// The checks made before a sidecar is written from the contact sheet or the loupe (a rating, a
// label, a turn, a metadata save, "Save to all selected"): the tab's folder is still the folder
// the tab opened, each item's primary file is still the file the tab loaded, and the folder takes
// a new file (the probe, whose failure names its cause). An item whose file is gone leaves the
// sheet; one that is another file now is read again; neither gets a sidecar, and the status line
// (or the loupe, for its item) says so.
//
// UI thread only. Each check is one status read (the probe: one create and unlink) per item, made
// just before the write is queued; none waits for the writer.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "desktop/app/app.hpp"
#include "engine/settings/settings.hpp"
#include "engine/util/display_text.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"

namespace korvel::app {

namespace fs = std::filesystem;

namespace {

bool is_gone(int error) {
  return error == ENOENT || error == ENOTDIR;
}

// A folder whose drive went away answers with one of these (an empty mount point left behind
// answers with another device and inode instead).
bool is_lost(int error) {
  return is_gone(error) || error == ENOTCONN || error == ENODEV || error == ENXIO ||
         error == ESTALE;
}

std::string error_text(int error) {
  return std::generic_category().message(error);
}

std::string photos_text(size_t n) {
  return n == 1 ? std::string("1 photo") : fmt::format("{} photos", display_text::thousands(n));
}

// "3 of 2,000 photos", or "3 photos" when they are all there were.
std::string some_of(size_t some, size_t total) {
  if (some == total) return photos_text(some);
  return fmt::format("{} of {}", display_text::thousands(some), photos_text(total));
}

}  // namespace

std::optional<App::SidecarRefusal> App::sidecar_block(const fs::path& folder,
                                                      const fs::path& sidecar) {
  std::error_code ec;
  const auto st = fs::status(sidecar, ec);
  if (!ec && fs::exists(st) &&
      (st.permissions() & (fs::perms::owner_write | fs::perms::group_write |
                           fs::perms::others_write)) == fs::perms::none)
    return SidecarRefusal{"the sidecar is read-only", "read-only"};
  const fs::path probe = folder / fmt::format(".korvel-write-test-{}", ::getpid());
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::unlink(probe.c_str());
    ::close(fd);
    return std::nullopt;
  }
  const int error = errno;
  switch (error) {
    case EROFS:
      return SidecarRefusal{"the folder is read-only", "read-only"};
    case EACCES:
    case EPERM:
      return SidecarRefusal{"no permission to write in the folder", "no permission"};
    case ENOSPC:
    case EDQUOT:
      return SidecarRefusal{"the drive is full", "drive full"};
    default:
      break;
  }
  if (is_lost(error)) return SidecarRefusal{"the folder is gone", "folder gone"};
  return SidecarRefusal{fmt::format("the folder can't be written ({})", error_text(error)),
                        error_text(error)};
}

std::optional<std::string> App::sidecar_refusal(const fs::path& folder, const fs::path& sidecar) {
  if (auto r = sidecar_block(folder, sidecar)) return r->cause;
  return std::nullopt;
}

namespace {

std::optional<std::string> refusal_of(const fs::path& folder, const FileStamp& then) {
  const auto now = stamp_of(folder);
  if (now && now->device == then.device && now->inode == then.inode) return std::nullopt;
  if (!now && !is_lost(now.error()))
    return fmt::format("{} can't be reached ({}): nothing is saved",
                       display_text::display_name(folder), error_text(now.error()));
  return std::string(App::kDriveGone);
}

}  // namespace

std::optional<std::string> App::folder_refusal(const Project& tab) {
  if (!tab.stamps.folder) return std::nullopt;  // never read: the scan failed, nothing is shown
  return refusal_of(tab.path, *tab.stamps.folder);
}

std::function<std::optional<std::string>()> App::folder_check(const Project& tab) {
  if (!tab.stamps.folder) return nullptr;
  return [folder = tab.path, then = *tab.stamps.folder] { return refusal_of(folder, then); };
}

std::function<std::optional<std::string>()> App::folder_check_of(const fs::path& sidecar) const {
  for (const auto& p : projects)
    if (settings::same_path(p.path, sidecar.parent_path())) return folder_check(p);
  return nullptr;
}

App::ItemCheck App::check_items(const Project& tab, const std::vector<size_t>& targets) {
  ItemCheck out;
  for (size_t b : targets) {
    if (b >= tab.bundles.size()) continue;
    const fs::path& file = tab.bundles[b].files.front();
    const auto now = stamp_of(file);
    if (!now) {
      if (is_gone(now.error())) {
        out.gone.push_back(b);
      } else {
        out.unreadable.emplace_back(b, error_text(now.error()));
      }
      continue;
    }
    if (auto it = tab.stamps.files.find(file); it != tab.stamps.files.end() && it->second != *now) {
      out.changed.push_back(b);
      continue;
    }
    out.ok.push_back(b);
  }
  return out;
}

std::vector<SaveTarget> App::save_all_checked(
    uint32_t tab, std::vector<SaveTarget> targets,
    std::vector<std::pair<std::string, std::string>>& refused) {
  const Project* p = project_by_id(tab);
  if (!p) return targets;
  std::vector<size_t> bundles;
  for (const auto& t : targets) bundles.push_back(t.bundle);
  const ItemCheck check = check_items(*p, bundles);
  std::vector<SaveTarget> out;
  for (auto& t : targets) {
    auto among = [&](const std::vector<size_t>& list) {
      return std::find(list.begin(), list.end(), t.bundle) != list.end();
    };
    if (among(check.gone)) {
      refused.emplace_back(t.name, "no longer on disk");
    } else if (among(check.changed)) {
      refused.emplace_back(t.name, "changed on disk");
    } else if (auto it = std::find_if(check.unreadable.begin(), check.unreadable.end(),
                                      [&](const auto& u) { return u.first == t.bundle; });
               it != check.unreadable.end()) {
      refused.emplace_back(t.name, it->second);
    } else if (auto why = sidecar_block(t.folder, t.sidecar)) {
      refused.emplace_back(t.name, why->reason);
    } else {
      out.push_back(std::move(t));
    }
  }
  // The notice of "Save to all selected" names these with the others left out.
  if (check.ok.size() != bundles.size()) (void)refused_items(tab, check, bundles.size());
  return out;
}

std::string App::refused_items(uint32_t tab, const ItemCheck& check, size_t total) {
  Project* p = project_by_id(tab);
  if (!p) return {};
  auto name = [&](size_t b) { return p->bundles[b].primary_name(); };
  std::vector<std::string> parts;
  if (check.gone.size() == 1 && total == 1) {
    parts.push_back(fmt::format("{} is no longer on disk", name(check.gone.front())));
  } else if (!check.gone.empty()) {
    parts.push_back(fmt::format("{} {} no longer on disk: {} not saved",
                                some_of(check.gone.size(), total),
                                check.gone.size() == 1 ? "is" : "are",
                                check.gone.size() == 1 ? "its change is" : "their changes are"));
  }
  if (check.changed.size() == 1 && total == 1) {
    parts.push_back(fmt::format("{} changed on disk: it was read again", name(check.changed[0])));
  } else if (!check.changed.empty()) {
    parts.push_back(fmt::format("{} changed on disk: {} read again and {} not saved",
                                some_of(check.changed.size(), total),
                                check.changed.size() == 1 ? "it was" : "they were",
                                check.changed.size() == 1 ? "its change is" : "their changes are"));
  }
  if (check.unreadable.size() == 1 && total == 1) {
    parts.push_back(fmt::format("{} can't be read ({}): the change is not saved",
                                name(check.unreadable[0].first), check.unreadable[0].second));
  } else if (!check.unreadable.empty()) {
    parts.push_back(
        fmt::format("{} can't be read ({}): {} not saved", some_of(check.unreadable.size(), total),
                    check.unreadable.front().second,
                    check.unreadable.size() == 1 ? "its change is" : "their changes are"));
  }
  auto logger = log::get("korvel::app");
  for (size_t b : check.gone)
    logger->warn("sidecar of {} not written: the file is no longer on disk",
                 files::path_lossy(p->bundles[b].files.front()));
  for (size_t b : check.changed)
    logger->warn("sidecar of {} not written: the file changed on disk",
                 files::path_lossy(p->bundles[b].files.front()));
  for (const auto& [b, why] : check.unreadable)
    logger->warn("sidecar of {} not written: the file can't be read ({})",
                 files::path_lossy(p->bundles[b].files.front()), why);

  // A changed file is read again (its preview, thumbnail and metadata, and its new stamp); a gone
  // one leaves the sheet, so that it no longer reads as there.
  for (size_t b : check.changed) {
    const bool shown = loupe && loupe->tab == tab && loupe->pos < loupe->order.size() &&
                       loupe->order[loupe->pos] == b;
    meta_reload_item(tab, b, shown);
  }
  if (!check.gone.empty())
    (void)take_items(tab, std::set<size_t>(check.gone.begin(), check.gone.end()));
  std::string text;
  for (const auto& part : parts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

}  // namespace korvel::app
