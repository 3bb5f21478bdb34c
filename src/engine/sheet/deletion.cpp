#include "engine/sheet/deletion.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

#include "engine/util/files.hpp"
#include "engine/util/text.hpp"

namespace korvel::sheet::deletion {

namespace {

// A file name up to its last dot (the whole name without one), lossy UTF-8, lower case.
std::string lower_stem(const fs::path& name) {
  const std::string text = text::lossy_utf8(name.filename().native());
  const size_t dot = text.rfind('.');
  return text::to_lower(dot == std::string::npos ? text : text.substr(0, dot));
}

bool same_components(const fs::path& a, const fs::path& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

std::vector<fs::path> files_of(const project::Bundle& bundle) {
  std::vector<fs::path> out = bundle.files;
  std::error_code ec;
  if (!bundle.xmp.empty() && fs::is_regular_file(bundle.xmp, ec) &&
      std::none_of(out.begin(), out.end(),
                   [&](const fs::path& p) { return same_components(p, bundle.xmp); })) {
    out.push_back(bundle.xmp);
  }
  std::vector<std::string> stems;
  for (const auto& f : bundle.files) stems.push_back(lower_stem(f));
  std::vector<fs::path> entries;
  fs::directory_iterator it(bundle.folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  // A listed path names the same entry as a folder entry when its name is the entry's, or, on a
  // file system that ignores letter case, when it is spelled in another case, is no entry of its
  // own, still leads to a file, and the entry is the only one of that name in any case (inode
  // numbers cannot tell: a FUSE driver may give each spelling its own). Two entries whose names
  // differ only in case (a case-sensitive drive) are two files, and both go.
  auto listed_as = [&](const fs::path& entry) {
    const std::string name = entry.filename().native();
    return std::any_of(out.begin(), out.end(), [&](const fs::path& p) {
      if (!same_components(p.parent_path(), entry.parent_path())) return false;
      const std::string own = p.filename().native();
      if (own == name) return true;
      if (text::ascii_lower(own) != text::ascii_lower(name)) return false;
      const bool own_entry = std::any_of(entries.begin(), entries.end(), [&](const fs::path& e) {
        return e.filename().native() == own;
      });
      if (own_entry) return false;
      const std::string lower = text::ascii_lower(own);
      const auto spellings = std::count_if(entries.begin(), entries.end(), [&](const fs::path& e) {
        return text::ascii_lower(e.filename().native()) == lower;
      });
      struct stat st {};
      return spellings == 1 && ::lstat(p.c_str(), &st) == 0;
    });
  };
  for (const auto& path : entries) {
    const std::string name = text::lossy_utf8(path.filename().native());
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot != 4) continue;
    if (text::ascii_lower(name.substr(dot + 1)) != "xmp") continue;
    if (std::find(stems.begin(), stems.end(), text::to_lower(name.substr(0, dot))) == stems.end())
      continue;
    if (listed_as(path)) continue;
    out.push_back(path);
  }
  return out;
}

std::optional<std::string> refusal(const fs::path& path, bool to_trash) {
  const fs::path parent = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  struct statvfs vfs {};
  if (::statvfs(parent.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0)
    return std::string(kReadOnlyVolume);
  if (!to_trash) return std::nullopt;
  long name_max = ::pathconf(parent.c_str(), _PC_NAME_MAX);
  if (name_max <= 0 || name_max > NAME_MAX) name_max = NAME_MAX;
  const size_t longest = static_cast<size_t>(name_max) - kTrashNameExtra;
  if (path.filename().native().size() > longest) return std::string(kTrashNameTooLong);
  return std::nullopt;
}

fs::path trash_path(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return path;
  const fs::path parent = fs::canonical(absolute.parent_path(), ec);
  if (ec) return absolute;
  return parent / absolute.filename();
}

Failures remove(const std::vector<fs::path>& paths, bool to_trash, const TrashFn& trash) {
  Failures failures;
  for (const auto& path : paths) {
    if (auto why = refusal(path, to_trash)) {
      failures.emplace_back(path, std::move(*why));
      continue;
    }
    std::string reason;
    bool ok = true;
    if (to_trash) {
      auto r = trash(trash_path(path));
      if (!r) {
        ok = false;
        reason = "Error during a `trash` operation: " + r.error();
      }
    } else {
      std::error_code ec;
      if (!fs::remove(path, ec) || ec) {
        ok = false;
        reason = ec ? ec.message() : std::string("No such file or directory");
      }
    }
    if (ok || gone(path)) continue;
    failures.emplace_back(path, std::move(reason));
  }
  return failures;
}

bool gone(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return false;
  return errno == ENOENT || errno == ENOTDIR;
}

}  // namespace korvel::sheet::deletion
