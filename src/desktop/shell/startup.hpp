// The pieces of start-up that run before any window: moving the per-user folders of the former
// product name, the log file with its one rotation, the settings path, and reading the command
// line. All run on the main thread before the event loop; none of them fails the start.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/settings/app_folders.hpp"

namespace korvel::startup {

namespace fs = std::filesystem;

// The three per-user folders of one application name: configuration, data, cache.
using Folders = settings::AppFolders;

struct Migration {
  std::vector<std::string> messages;                 // "moved {} to {}", "cannot move {} to {}: {}"
  std::vector<std::pair<fs::path, fs::path>> moved;  // (former, current) of each moved pair
};

// Moves each former folder to the current one when the former exists as a folder and the current
// does not, creating the current folder's parent first; then removes an empty parent folder named
// `former_name` left behind. Every failure becomes a message; nothing stops.
Migration migrate_folders(const Folders& former, const Folders& current,
                          const std::string& former_name);

// `value` moved into the current folder of the first moved pair whose former folder it lies in
// (compared component by component); nothing when it lies in none.
std::optional<fs::path> rebase(const fs::path& value,
                               const std::vector<std::pair<fs::path, fs::path>>& moved);

// After a migration: in `<current config>/settings.json`, when it exists as a regular file, the
// colour default-profile path and the cache location that pointed into a moved folder are moved
// with it, and the file is saved when either changed. A failed save becomes a message.
void rebase_settings_paths(const fs::path& config_folder, Migration& migration);

// True when `inner` is `outer` or lies below it, component by component (a trailing separator
// or doubled separators make no difference).
bool within(const fs::path& inner, const fs::path& outer);

// The log file of this run: creates `<data>/logs`, moves korvel.log to korvel.1.log (replacing
// it; errors ignored) and returns `<data>/logs/korvel.log`, created empty. Nothing when the folder
// or the file cannot be made (the log then goes to standard error).
std::optional<fs::path> prepare_log_file(const fs::path& data_folder);

// `KORVEL_CONFIG_DIR` when set and not empty.
std::optional<fs::path> config_dir_override();
// The settings path: the override folder, else the configuration folder, joined with
// "settings.json"; nothing when neither exists.
std::optional<fs::path> settings_path(const std::optional<Folders>& korvel);

// Everything before the first window: the folder migration (skipped when KORVEL_CONFIG_DIR is
// set), the log file in the data folder (standard error when it cannot be made), and the messages
// of the migration logged as "renamed app: {}". Returns the folders of Korvel, if any.
std::optional<Folders> prepare();

// Before the QGuiApplication: a window's update request waits at most 16 ms (one frame of a
// 60 Hz display) unless QT_QPA_UPDATE_IDLE_TIME is set. The platform's own 5 ms, on a display
// without a vertical sync to pace it (the software renderer, a virtual display), has a running
// spinner draw its window 150 times a second, a main thread's busiest work while uploads run.
void pace_window_updates();

// The command line. Each switch counts only as a whole argument equal to it.
struct Args {
  bool gallery = false;
  bool about = false;
  bool ingest = false;
  std::optional<std::string> open;  // the argument right after the first "--open"
};
Args parse_args(const std::vector<std::string>& args);

// What the command line asks before anything else runs: `--help` or `--version` (each printed to
// standard output, exit 0), or an option this program does not know (the usage on standard error,
// exit 2). Options are Korvel's own and the UI toolkit's (`-platform`, `-style`, `-reverse` …,
// with one dash or two, and their values); an argument not starting with "-", and the argument
// after `--open`, are no options.
struct Check {
  enum class Kind { Run, Help, Version, Unknown };
  Kind kind = Kind::Run;
  std::string argument;  // the unknown option
};
Check check_args(const std::vector<std::string>& args);
// The usage text that --help prints: the synopsis, the options and where the logs are written.
std::string usage();

inline constexpr const char* kNoDisplay =
    "Korvel needs a graphical session (neither DISPLAY nor WAYLAND_DISPLAY is set).";
// Why no window can be shown, checked before the UI toolkit starts (it would abort): kNoDisplay
// when neither DISPLAY nor WAYLAND_DISPLAY is set and not empty. Nothing when one is, and when the
// toolkit's platform is chosen by hand, through QT_QPA_PLATFORM (the tests run offscreen that
// way) or a "-platform" or "--platform" argument with a value.
std::optional<std::string> missing_display(const std::vector<std::string>& args);

// Total memory of this computer in bytes, 0 when unknown.
unsigned long long total_memory();
// The memory shown on the Files and cache page: total ÷ 1 MiB, capped at 2^31−1, 8192 when unknown.
int total_memory_mib();

}  // namespace korvel::startup
