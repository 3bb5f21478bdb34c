// The log: one file per run (set up by start-up) plus standard error, a line being time, level,
// target, message. Targets are module paths ("korvel::settings", "korvel::ingest::run").
//
// The filter comes from KORVEL_LOG: a default level and per-target levels, e.g.
// "info" or "korvel::cloud=debug,warn" (the longest matching target prefix wins). Colour styles
// come from KORVEL_LOG_STYLE: "never", "always", anything else means automatic (a terminal).
// Thread-safe; loggers may be fetched and used from any thread. Secrets are never logged.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

namespace korvel::log {

enum class Style { Auto, Always, Never };

struct Filter {
  spdlog::level::level_enum fallback = spdlog::level::info;
  std::vector<std::pair<std::string, spdlog::level::level_enum>> targets;  // prefix → level

  // Parses "korvel::cloud=debug,warn"; unknown level names are ignored.
  static Filter parse(std::string_view spec);
  spdlog::level::level_enum level_for(std::string_view target) const;
};

Style parse_style(std::string_view s);

// Sets up the log: standard error (coloured by `style`) and, when `file` is given, that file
// (appended; the caller rotates it). Can be called again; existing loggers are re-targeted.
// Returns the error text when the file cannot be opened (standard error is still set up).
std::optional<std::string> init(const std::optional<std::filesystem::path>& file,
                                const Filter& filter, Style style);
// init() from KORVEL_LOG and KORVEL_LOG_STYLE.
std::optional<std::string> init_from_env(const std::optional<std::filesystem::path>& file);

// The logger of one target; created on first use with the current sinks and filter. Before
// init() it writes to standard error at the default filter.
std::shared_ptr<spdlog::logger> get(std::string_view target);

// For tests: sends every log line to `sink` too (nullptr removes it).
void set_extra_sink(std::shared_ptr<spdlog::sinks::sink> sink);

}  // namespace korvel::log
