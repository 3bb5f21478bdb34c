/*
 * Works out the three per-user folders from the environment, with the home folder as the base of
 * each fallback. It only builds paths and creates nothing on disk.
 */
#include "engine/settings/app_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace korvel::settings {

namespace {

std::optional<std::filesystem::path> home_folder() {
  // An empty HOME counts as unset and leads to the user database.
  if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no limit, hence the fixed size.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  // A user without an entry also returns 0, but leaves `found` null.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir) {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

// An XDG variable counts only when it holds an absolute path.
std::filesystem::path base(const char* var, const std::filesystem::path& fallback) {
  if (const char* v = std::getenv(var); v && *v == '/') return std::filesystem::path(v);
  return fallback;
}

}  // namespace

std::optional<AppFolders> AppFolders::of(std::string_view app_name) {
  auto home = home_folder();
  // Gives up even if all three XDG variables are set.
  if (!home) return std::nullopt;
  std::string name(app_name);
  for (char& c : name) {
    if (c == ' ') c = '-';
  }
  AppFolders f;
  f.config = base("XDG_CONFIG_HOME", *home / ".config") / name;
  f.data = base("XDG_DATA_HOME", *home / ".local" / "share") / name;
  f.cache = base("XDG_CACHE_HOME", *home / ".cache") / name;
  return f;
}

}  // namespace korvel::settings
