#include "engine/system/mounts.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "engine/util/files.hpp"

namespace korvel::system {

namespace {

std::vector<std::string> parts(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& c : p.lexically_normal()) {
    if (!c.empty() && c != ".") out.push_back(c.native());
  }
  return out;
}

// Whitespace-separated fields of one table line.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find('\n', i);
    if (j == std::string_view::npos) j = text.size();
    out.push_back(text.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

bool has_option(std::string_view options, std::string_view name) {
  size_t i = 0;
  while (i <= options.size()) {
    size_t j = options.find(',', i);
    if (j == std::string_view::npos) j = options.size();
    if (options.substr(i, j - i) == name) return true;
    i = j + 1;
  }
  return false;
}

std::string read_text(const fs::path& file) {
  auto r = files::read_all(file);
  return r ? std::move(*r) : std::string();
}

}  // namespace

Places Places::here() {
  std::string user;
  if (const char* u = std::getenv("USER"); u && *u) {
    user = u;
  } else {
    // The reentrant form: this is asked from worker threads too (every cache write).
    passwd entry{};
    passwd* pw = nullptr;
    std::array<char, 4096> buf{};
    if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &pw) == 0 && pw && pw->pw_name) {
      user = pw->pw_name;
    }
  }
  Places p;
  if (!user.empty()) {
    p.roots.push_back(fs::path("/media") / user);
    p.roots.push_back(fs::path("/run/media") / user);
  }
  p.roots.push_back("/mnt");
  // A drive may be mounted anywhere below these (/media/LABEL as some systems mount them, another
  // user's folder), not only at a root's child.
  p.drive_places = {"/media", "/run/media", "/mnt"};
  return p;
}

std::string unescape(std::string_view field) {
  const auto oct = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && oct(field[i + 1]) && oct(field[i + 2]) &&
        oct(field[i + 3])) {
      out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                               (field[i + 3] - '0'));
      i += 3;
      continue;
    }
    out += field[i];
  }
  return out;
}

std::vector<Mount> parse_mountinfo(std::string_view text) {
  std::vector<Mount> out;
  for (auto line : lines(text)) {
    const auto f = fields(line);
    // id parent major:minor root point options [optional...] - type source super-options
    auto dash = std::find(f.begin(), f.end(), std::string_view("-"));
    if (f.size() < 6 || dash == f.end() || dash - f.begin() < 6 || f.end() - dash < 3) continue;
    Mount m;
    m.point = unescape(f[4]);
    m.type = unescape(dash[1]);
    m.source = unescape(dash[2]);
    m.options = unescape(f[5]);
    if (f.end() - dash >= 4) m.options += "," + unescape(dash[3]);
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<Mount> read_mounts(const fs::path& mountinfo) {
  return parse_mountinfo(read_text(mountinfo));
}

const Mount* mount_at(const std::vector<Mount>& mounts, const fs::path& point) {
  const Mount* found = nullptr;
  for (const auto& m : mounts) {
    if (same_path(m.point, point)) found = &m;
  }
  return found;
}

const Mount* mount_holding(const std::vector<Mount>& mounts, const fs::path& path) {
  const Mount* found = nullptr;
  size_t depth = 0;
  for (const auto& m : mounts) {
    if (!within(path, m.point)) continue;
    const size_t d = parts(m.point).size();
    if (!found || d >= depth) {
      found = &m;
      depth = d;
    }
  }
  return found;
}

bool hidden_by_option(const Places& places, const fs::path& point) {
  // utab: "SRC=/dev/sdb1 TARGET=/media/u/X ROOT=/ OPTS=x-gvfs-hide", values escaped.
  const std::string utab = read_text(places.utab), fstab = read_text(places.fstab);
  for (auto line : lines(utab)) {
    std::optional<std::string> target, opts;
    for (auto f : fields(line)) {
      if (f.starts_with("TARGET=")) target = unescape(f.substr(7));
      if (f.starts_with("OPTS=")) opts = unescape(f.substr(5));
    }
    if (target && opts && same_path(*target, point) && has_option(*opts, "x-gvfs-hide")) {
      return true;
    }
  }
  // fstab: "spec file type options freq pass".
  for (auto line : lines(fstab)) {
    const auto f = fields(line);
    if (f.size() < 4 || f[0].starts_with('#')) continue;
    if (same_path(unescape(f[1]), point) && has_option(unescape(f[3]), "x-gvfs-hide")) return true;
  }
  return false;
}

bool is_pseudo(std::string_view type) {
  static constexpr std::string_view pseudo[] = {
      "proc",     "sysfs",      "devtmpfs", "devpts",    "cgroup",   "cgroup2",
      "cpuset",   "securityfs", "debugfs",  "tracefs",   "configfs", "fusectl",
      "pstore",   "bpf",        "mqueue",   "hugetlbfs", "autofs",   "binfmt_misc",
      "efivarfs", "rpc_pipefs", "nsfs",     "selinuxfs", "nfsd"};
  return std::find(std::begin(pseudo), std::end(pseudo), type) != std::end(pseudo);
}

bool is_fuse(std::string_view type) {
  return type == "fuse" || type == "fuseblk" || type.starts_with("fuse.");
}

std::optional<std::string> share_protocol(std::string_view type) {
  if (type == "cifs" || type == "smb3") return "SMB";
  if (type == "nfs" || type == "nfs4") return "NFS";
  if (type == "davfs") return "WebDAV";
  return std::nullopt;
}

std::optional<std::string> device_name(std::string_view source) {
  if (!source.starts_with("/dev/")) return std::nullopt;
  std::error_code ec;
  fs::path dev(source);
  if (auto real = fs::canonical(dev, ec); !ec) dev = real;
  auto name = dev.filename().native();
  if (name.empty()) return std::nullopt;
  return name;
}

std::optional<std::string> disk_of(const Places& places, std::string_view source) {
  auto name = device_name(source);
  if (!name) return std::nullopt;
  std::error_code ec;
  const fs::path node = places.sys / "class" / "block" / *name;
  if (!fs::exists(node, ec)) return std::nullopt;
  // A partition's sysfs folder lies inside its disk's and holds a "partition" file.
  if (fs::exists(node / "partition", ec)) {
    const fs::path real = fs::canonical(node, ec);
    if (ec) return std::nullopt;
    return real.parent_path().filename().native();
  }
  return name;
}

std::optional<fs::path> volume_slot(const std::vector<fs::path>& roots, const fs::path& path) {
  const auto p = parts(path);
  for (const auto& root : roots) {
    const auto r = parts(root);
    if (p.size() <= r.size() || !std::equal(r.begin(), r.end(), p.begin())) continue;
    fs::path slot = root.lexically_normal();
    return slot / p[r.size()];
  }
  return std::nullopt;
}

bool drive_missing(const Places& places, const fs::path& path) {
  const std::vector<Mount> mounts = read_mounts(places.mountinfo);
  if (mounts.empty()) return false;  // no table to tell by: nothing is refused on a guess
  std::error_code ec;
  fs::path given = fs::absolute(path, ec);
  given = ec ? path.lexically_normal() : given.lexically_normal();
  fs::path real = fs::weakly_canonical(given, ec);
  if (ec || real.empty()) real = given;
  // Where a folder made for `path` would land: the file system of its nearest existing folder.
  fs::path near = given;
  while (!fs::exists(near, ec) && near.has_relative_path()) near = near.parent_path();
  fs::path near_real = fs::canonical(near, ec);
  if (ec) near_real = near;
  const Mount* landing = mount_holding(mounts, near_real);
  // A place, named by its own path and by its real one (it may be a link, and so may a folder
  // that leads into it): below it, nothing mounted on the way means the file system the place
  // itself is on, whatever is mounted at the place.
  const auto unmounted_below = [&](const fs::path& place, bool or_at) {
    fs::path place_real = fs::weakly_canonical(place, ec);
    if (ec || place_real.empty()) place_real = place.lexically_normal();
    const auto below = [&](const fs::path& p, const fs::path& at) {
      return within(p, at) && (or_at || !same_path(p, at));
    };
    if (!below(given, place) && !below(real, place_real)) return false;
    return mount_holding(mounts, place_real.parent_path()) == landing;
  };
  for (const auto* list : {&places.roots, &places.drive_places}) {
    for (const fs::path& place : *list) {
      if (unmounted_below(place, false)) return true;
    }
  }
  // fstab: "spec file type options freq pass"; swap and the like have no absolute point.
  // The table's text outlives the views its lines and fields are.
  const std::string fstab = read_text(places.fstab);
  for (auto line : lines(fstab)) {
    const auto f = fields(line);
    if (f.size() < 2 || f[0].starts_with('#')) continue;
    const fs::path point(unescape(f[1]));
    if (!point.is_absolute() || !point.lexically_normal().has_relative_path()) continue;  // "/"
    if (unmounted_below(point, true)) return true;
  }
  return false;
}

bool same_path(const fs::path& a, const fs::path& b) {
  return parts(a) == parts(b) && a.is_absolute() == b.is_absolute();
}

bool within(const fs::path& inner, const fs::path& outer) {
  if (inner.is_absolute() != outer.is_absolute()) return false;
  const auto a = parts(inner), b = parts(outer);
  return b.size() <= a.size() && std::equal(b.begin(), b.end(), a.begin());
}

}  // namespace korvel::system
