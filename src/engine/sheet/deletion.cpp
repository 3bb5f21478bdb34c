#include "engine/sheet/deletion.hpp"

#include <algorithm>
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
  fs::directory_iterator it(bundle.folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = text::lossy_utf8(it->path().filename().native());
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot != 4) continue;
    if (text::ascii_lower(name.substr(dot + 1)) != "xmp") continue;
    if (std::find(stems.begin(), stems.end(), text::to_lower(name.substr(0, dot))) == stems.end())
      continue;
    const std::string candidate = text::ascii_lower(it->path().native());
    if (std::any_of(out.begin(), out.end(),
                    [&](const fs::path& p) { return text::ascii_lower(p.native()) == candidate; }))
      continue;
    out.push_back(it->path());
  }
  return out;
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
    if (ok) continue;
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (!fs::exists(status)) continue;
    failures.emplace_back(path, std::move(reason));
  }
  return failures;
}

}  // namespace korvel::sheet::deletion
