/*
 * Prepares a run before its first window: it moves former per-user folders, opens the log file,
 * finds the settings path, reads the command line and probes the display and memory. prepare
 * drives the first part in a fixed order: folders are moved, saved paths are rebased onto them,
 * and only then is the log started. A Migration carries the result between those steps, with its
 * moved pairs used for rebasing and its messages held until a logger exists. The command line is
 * read by two independent passes, check_args for validity and parse_args for values.
 */
#include "desktop/shell/startup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "engine/settings/settings.hpp"
#include "engine/util/error.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"

namespace korvel::startup {

namespace {

std::string show(const fs::path& p) {
  return files::path_lossy(p);
}

// Works on the text of the path alone: ".." is folded and symbolic links are not resolved.
// "/a/./b/" gives "/", "a", "b"; the root counts as a component, so an absolute path never matches
// a relative one.
std::vector<fs::path> components(const fs::path& p) {
  std::vector<fs::path> out;
  for (const auto& c : p.lexically_normal()) {
    if (!c.empty() && c != ".") out.push_back(c);
  }
  // "a/b/" normalises to "a/b/" with a trailing empty element, skipped above.
  return out;
}

}  // namespace

// Comparing whole components keeps "/d/app2" out of "/d/app", which a string prefix test would let
// in. The size check must come first, because std::equal reads as many elements from a as b has.
bool within(const fs::path& inner, const fs::path& outer) {
  auto a = components(inner), b = components(outer);
  if (b.size() > a.size()) return false;
  return std::equal(b.begin(), b.end(), a.begin());
}

// With "/h/Old" moved to "/h/New", the value "/h/Old/icc/a.icc" matches. The former folder has
// three components ("/", "h", "Old"), so copying starts at index 3 and gives "/h/New/icc/a.icc". A
// value equal to the former folder becomes the current one itself.
std::optional<fs::path> rebase(const fs::path& value,
                               const std::vector<std::pair<fs::path, fs::path>>& moved) {
  for (const auto& [former, current] : moved) {
    if (!within(value, former)) continue;
    auto a = components(value);
    fs::path out = current;
    for (size_t i = components(former).size(); i < a.size(); ++i) out /= a[i];
    return out;
  }
  return std::nullopt;
}

// Each pair is handled on its own, so one may move while another fails. Only pairs that were
// really renamed enter m.moved, which keeps rebase from redirecting paths into a folder that
// stayed behind. On a later run the moved folders no longer exist under their former names and are
// passed over without a message.
Migration migrate_folders(const Folders& former, const Folders& current,
                          const std::string& former_name) {
  Migration m;
  const std::pair<const fs::path*, const fs::path*> pairs[] = {
      {&former.config, &current.config},
      {&former.data, &current.data},
      {&former.cache, &current.cache},
  };
  for (const auto& [from, to] : pairs) {
    std::error_code ec;
    if (from->empty() || to->empty()) continue;
    // symlink_status does not follow links, so even a dangling link at the new place counts as
    // existing and blocks the move.
    if (!fs::is_directory(*from, ec) || fs::exists(fs::symlink_status(*to, ec))) continue;
    if (to->has_parent_path()) {
      if (auto r = files::create_dirs(to->parent_path()); !r) {
        m.messages.push_back(
            fmt::format("cannot move {} to {}: {}", show(*from), show(*to), r.error().text()));
        continue;
      }
    }
    // rename(2) never replaces a non-empty folder, and the check above found no current one.
    if (::rename(from->c_str(), to->c_str()) != 0) {
      // rename works only within one filesystem; a target on another one ends up here, and the
      // former folder stays where it was.
      m.messages.push_back(fmt::format("cannot move {} to {}: {}", show(*from), show(*to),
                                       Error::system_text(errno)));
      continue;
    }
    m.messages.push_back(fmt::format("moved {} to {}", show(*from), show(*to)));
    m.moved.emplace_back(*from, *to);
  }
  // Matters for layouts that nest the folders under the application's name: with former_name
  // "Old", moving "x/Old/data" can leave "x/Old" empty. For "x/Old" itself the parent is "x",
  // which doesn't match and is left alone.
  for (const auto* from : {&former.config, &former.data, &former.cache}) {
    fs::path parent = from->parent_path();
    if (!parent.empty() && parent.filename() == former_name) {
      ::rmdir(parent.c_str());  // only succeeds when empty; errors are ignored
    }
  }
  return m;
}

// Expects the current configuration folder, after the move, since the settings file has moved
// along with it.
void rebase_settings_paths(const fs::path& config_folder, Migration& migration) {
  if (migration.moved.empty()) return;
  const fs::path file = config_folder / "settings.json";
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return;
  auto s = settings::Settings::load(file);
  bool changed = false;
  // Both values are optional paths; one that is not set is skipped and stays unset.
  for (auto* value : {&s.color.default_profile_path, &s.cache.location}) {
    if (!*value) continue;
    if (auto moved = rebase(**value, migration.moved)) {
      *value = *moved;
      changed = true;
    }
  }
  if (!changed) return;
  if (auto r = settings::Settings::save(s, file); !r) {
    migration.messages.push_back(fmt::format("cannot update {}: {}", show(file), r.error().text()));
  }
}

std::optional<Folders> prepare() {
  auto korvel = settings::AppFolders::of("Korvel");
  Migration migration;
  if (!config_dir_override()) {
    auto former = settings::AppFolders::of("Brisane");
    if (korvel && former) {
      // Must run before prepare_log_file, which creates "logs" inside the current data folder.
      // That folder would then exist, and migrate_folders would skip moving the former data.
      migration = migrate_folders(*former, *korvel, "Brisane");
      rebase_settings_paths(korvel->config, migration);
    }
  }
  std::optional<fs::path> log_file;
  if (korvel) log_file = prepare_log_file(korvel->data);
  log::init_from_env(log_file);
  auto logger = log::get("korvel");
  for (const auto& m : migration.messages) logger->info("renamed app: {}", m);
  return korvel;
}

void pace_window_updates() {
  // Overwrite 0 keeps a value the user set. The toolkit reads it at the first update request.
  ::setenv("QT_QPA_UPDATE_IDLE_TIME", "16", 0);
}

std::optional<fs::path> prepare_log_file(const fs::path& data_folder) {
  fs::path dir = data_folder / "logs";
  if (!files::create_dirs(dir)) return std::nullopt;
  fs::path log = dir / "korvel.log";
  ::rename(log.c_str(), (dir / "korvel.1.log").c_str());  // errors ignored
  // Opening proves that the file can be written; only its path is handed on. O_TRUNC matters when
  // the rename above failed: the previous run's text is dropped, so the log still starts empty.
  int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::nullopt;
  ::close(fd);
  return log;
}

std::optional<fs::path> config_dir_override() {
  const char* v = std::getenv("KORVEL_CONFIG_DIR");
  if (!v || !*v) return std::nullopt;
  return fs::path(v);
}

std::optional<fs::path> settings_path(const std::optional<Folders>& korvel) {
  // The override wins even when the per-user folders are unknown.
  if (auto dir = config_dir_override()) return *dir / "settings.json";
  if (korvel && !korvel->config.empty()) return korvel->config / "settings.json";
  return std::nullopt;
}

Args parse_args(const std::vector<std::string>& args) {
  Args a;
  bool seen_open = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s == "--gallery") a.gallery = true;
    if (s == "--about") a.about = true;
    if (s == "--ingest") a.ingest = true;
    // "--open a --open b" opens a. An "--open" at the very end has no folder and leaves a.open
    // empty.
    if (s == "--open" && !seen_open) {
      seen_open = true;
      if (i + 1 < args.size()) a.open = args[i + 1];
    }
  }
  return a;
}

namespace {

// The UI toolkit's own options (QGuiApplication takes them out of the arguments), with one dash
// or two; those of the first list take the next argument as their value.
constexpr std::string_view kToolkitWithValue[] = {
    "platform",     "platformpluginpath", "platformtheme", "plugin",    "qwindowgeometry",
    "qwindowtitle", "qwindowicon",        "session",       "display",   "name",
    "title",        "geometry",           "style",         "stylesheet"};
constexpr std::string_view kToolkitAlone[] = {"reverse", "nograb", "dograb", "sync", "widgetcount"};

}  // namespace

// Help returns at once and so beats everything, even an unknown option before it. An unknown
// option beats --version in either order: "--version --bad" turns Version into Unknown, and "--bad
// --version" stays Unknown.
Check check_args(const std::vector<std::string>& args) {
  Check out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s == "--help") return {Check::Kind::Help, s};
    if (s == "--version") {
      out.kind = out.kind == Check::Kind::Run ? Check::Kind::Version : out.kind;
      continue;
    }
    // An empty argument and a lone "-" stop here, which also makes reading s[0] and removing the
    // dashes below valid.
    if (s.size() < 2 || s[0] != '-') continue;  // not an option
    // A switch added to parse_args must be listed here too, or it is reported as unknown.
    if (s == "--gallery" || s == "--about" || s == "--ingest") continue;
    if (s == "--open") {
      ++i;  // its folder, whatever it looks like
      continue;
    }
    std::string_view name(s);
    // "-platform" and "--platform" both become "platform". A bare "--" becomes an empty name,
    // which matches no list and counts as unknown.
    name.remove_prefix(name.starts_with("--") ? 2 : 1);
    // -qmljsdebugger=port:… carries its value after an equals sign.
    if (name.starts_with("qmljsdebugger=")) continue;
    if (std::find(std::begin(kToolkitWithValue), std::end(kToolkitWithValue), name) !=
        std::end(kToolkitWithValue)) {
      // Steps over the value so that it isn't judged as an option: in "-title -x" the "-x" is the
      // title.
      ++i;
      continue;
    }
    if (std::find(std::begin(kToolkitAlone), std::end(kToolkitAlone), name) !=
        std::end(kToolkitAlone)) {
      continue;
    }
    // Keeps the first unknown option; later ones don't replace it.
    if (out.kind != Check::Kind::Unknown) out = {Check::Kind::Unknown, s};
  }
  return out;
}

std::string usage() {
  return "Usage: korvel [--ingest] [--open FOLDER] [--about]\n"
         "       korvel --gallery | --help | --version\n"
         "\n"
         "Offloads camera cards to one or two drives with checksum verification and shows\n"
         "folders as contact sheets.\n"
         "\n"
         "Options:\n"
         "  --ingest         open the Ingest window at start\n"
         "  --open FOLDER    open FOLDER as a contact sheet at start\n"
         "  --about          open the About window at start\n"
         "  --gallery        show the widget gallery only\n"
         "  --version        print the version and exit\n"
         "  --help           print this help and exit\n"
         "The UI toolkit's options (-platform NAME, -style NAME, -reverse, ...) are accepted too.\n"
         "\n"
         "Files:\n"
         "  settings.json    in $KORVEL_CONFIG_DIR, else ~/.config/Korvel\n"
         "  korvel.log       the program log, in ~/.local/share/Korvel/logs (the previous run's\n"
         "                   is kept as korvel.1.log); KORVEL_LOG sets its filter\n"
         "  transfer logs    each ingest's CSV transfer log of all destinations, in the\n"
         "                   logs folder beside settings.json (kept 90 days); with CSV chosen\n"
         "                   as the destinations' log, also in \"Transfer logs\" on each one\n";
}

std::optional<std::string> missing_display(const std::vector<std::string>& args) {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  if (set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM")) return std::nullopt;
  // Stopping one short of the end means a final "-platform" without a value doesn't count. Writing
  // the bound as i + 1 also avoids size() - 1 wrapping round for an empty list.
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-platform" || args[i] == "--platform") return std::nullopt;
  }
  return std::string(kNoDisplay);
}

unsigned long long total_memory() {
  long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGE_SIZE);
  // sysconf gives -1 for a value it cannot determine. Both factors are widened before multiplying:
  // 4194304 pages of 4096 bytes make 17179869184 bytes, too many for 32 bits.
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(size);
}

int total_memory_mib() {
  unsigned long long total = total_memory();
  if (total == 0) return 8192;
  // The cap is applied before the cast, so the result always fits an int. 17179869184 bytes give
  // 16384.
  return static_cast<int>(std::min<unsigned long long>(total / 1048576ULL, 2147483647ULL));
}

}  // namespace korvel::startup
