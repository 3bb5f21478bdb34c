/*
 * Hands out named spdlog loggers that all write through one shared distributing sink held in a
 * process-wide registry. Configuring swaps that sink's children and resets the levels of existing
 * loggers, so a logger obtained earlier follows the new settings. The registry is built on first
 * use with stderr output and the environment's filter, so loggers work before any configuration.
 * Its mutex covers lookup and reconfiguration.
 */
#include "engine/util/log.hpp"

#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/dist_sink.h>

#include "engine/util/text.hpp"

namespace korvel::log {

namespace {

constexpr const char* kPattern = "%Y-%m-%dT%H:%M:%S.%e%z %^%-5l%$ %n: %v";

// Guards the registry below. Loggers share one dist_sink, so re-targeting swaps its children.
struct Registry {
  std::mutex mu;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> dist = make_dist(Style::Auto);
  // Remembered apart from the distributing sink, because init replaces that sink's whole child
  // list and has to add this one again.
  std::shared_ptr<spdlog::sinks::sink> extra;
  Filter filter = Filter::parse(env_or("KORVEL_LOG", "info"));
  std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers;

  // A variable set to the empty string counts as unset.
  static std::string env_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
  }

  static std::shared_ptr<spdlog::sinks::sink> make_stderr(Style style) {
    auto s = std::make_shared<spdlog::sinks::ansicolor_stderr_sink_mt>(
        style == Style::Always  ? spdlog::color_mode::always
        : style == Style::Never ? spdlog::color_mode::never
                                : spdlog::color_mode::automatic);
    s->set_pattern(kPattern);
    return s;
  }

  static std::shared_ptr<spdlog::sinks::dist_sink_mt> make_dist(Style style) {
    auto d = std::make_shared<spdlog::sinks::dist_sink_mt>();
    d->add_sink(make_stderr(style));
    return d;
  }
};

Registry& registry() {
  static Registry r;
  return r;
}

std::optional<spdlog::level::level_enum> level_named(std::string_view s) {
  std::string l = text::ascii_lower(text::trim(s));
  if (l == "trace") return spdlog::level::trace;
  if (l == "debug") return spdlog::level::debug;
  if (l == "info") return spdlog::level::info;
  if (l == "warn" || l == "warning") return spdlog::level::warn;
  if (l == "error") return spdlog::level::err;
  if (l == "off") return spdlog::level::off;
  return std::nullopt;
}

}  // namespace

// Splits the spec at commas. With "warn,net=debug,db" the fallback is warn, net gets debug and db
// gets trace. A later bare level replaces an earlier one, and an entry whose level after '=' is
// unknown is dropped.
Filter Filter::parse(std::string_view spec) {
  Filter f;
  size_t start = 0;
  while (start <= spec.size()) {
    size_t comma = spec.find(',', start);
    std::string_view piece =
        text::trim(spec.substr(start, comma == std::string_view::npos ? spec.npos : comma - start));
    if (!piece.empty()) {
      size_t eq = piece.find('=');
      if (eq == std::string_view::npos) {
        if (auto l = level_named(piece)) {
          f.fallback = *l;
        } else {
          // A bare target name enables everything for it, as env_logger-style filters do.
          f.targets.emplace_back(std::string(piece), spdlog::level::trace);
        }
      } else if (auto l = level_named(piece.substr(eq + 1))) {
        f.targets.emplace_back(std::string(text::trim(piece.substr(0, eq))), *l);
      }
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return f;
}

// The longest matching prefix wins, and of equal ones the later. A prefix matches the whole name
// or up to a "::" boundary: with "a=debug,a::b=warn", "a::b::c" gets warn, "a::bc" gets debug and
// "ab" gets the fallback.
spdlog::level::level_enum Filter::level_for(std::string_view target) const {
  size_t best = 0;
  auto level = fallback;
  for (const auto& [prefix, l] : targets) {
    bool match = target == prefix ||
                 (target.size() > prefix.size() && target.substr(0, prefix.size()) == prefix &&
                  target.substr(prefix.size(), 2) == "::");
    if (match && prefix.size() >= best) {
      best = prefix.size();
      level = l;
    }
  }
  return level;
}

Style parse_style(std::string_view s) {
  if (s == "never") return Style::Never;
  if (s == "always") return Style::Always;
  return Style::Auto;
}

std::optional<std::string> init(const std::optional<std::filesystem::path>& file,
                                const Filter& filter, Style style) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks{Registry::make_stderr(style)};
  std::optional<std::string> error;
  if (file) {
    try {
      // False opens the file for appending, so earlier lines are kept.
      auto fsink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file->string(), false);
      fsink->set_pattern(kPattern);
      sinks.push_back(fsink);
    } catch (const spdlog::spdlog_ex& e) {
      // A file that cannot be opened does not stop the setup: stderr output and the filter still
      // take effect, and the message goes back to the caller.
      error = e.what();
    }
  }
  if (r.extra) sinks.push_back(r.extra);
  r.dist->set_sinks(sinks);
  // Stored for loggers created later; the loop below updates those that already exist.
  r.filter = filter;
  for (auto& [name, logger] : r.loggers) logger->set_level(filter.level_for(name));
  return error;
}

std::optional<std::string> init_from_env(const std::optional<std::filesystem::path>& file) {
  return init(file, Filter::parse(Registry::env_or("KORVEL_LOG", "info")),
              parse_style(Registry::env_or("KORVEL_LOG_STYLE", "")));
}

std::shared_ptr<spdlog::logger> get(std::string_view target) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  auto it = r.loggers.find(std::string(target));
  if (it != r.loggers.end()) return it->second;
  // The logger holds the shared sink itself, not its current children, which is why later sink
  // changes reach it without recreating it.
  auto logger = std::make_shared<spdlog::logger>(std::string(target), r.dist);
  logger->set_level(r.filter.level_for(target));
  // Every line reaches the file at once: the log is small, and what a crash leaves must be there.
  logger->flush_on(spdlog::level::trace);
  r.loggers.emplace(std::string(target), logger);
  return logger;
}

void set_extra_sink(std::shared_ptr<spdlog::sinks::sink> sink) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  // The previous extra sink is detached first, so at most one is attached; passing null just
  // removes it.
  if (r.extra) r.dist->remove_sink(r.extra);
  r.extra = std::move(sink);
  if (r.extra) r.dist->add_sink(r.extra);
}

}  // namespace korvel::log
