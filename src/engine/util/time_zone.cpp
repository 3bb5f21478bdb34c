#include "engine/util/time_zone.hpp"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <date/tz.h>
#include <fmt/format.h>

#include "engine/util/log.hpp"

namespace korvel::tz {

namespace {

const date::time_zone* named(const std::string& name) noexcept {
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// The tz database's name for a POSIX rule of a fixed offset in whole hours ("JST-9", "EST5",
// "UTC0", "<+03>-3"): "Etc/GMT-9" and the like, whose signs are POSIX's. None for any other text
// (a rule with summer time, minutes, a name of fewer than three letters).
std::optional<std::string> fixed_offset(std::string_view rule) {
  size_t i = 0;
  if (!rule.empty() && rule[0] == '<') {
    i = rule.find('>');
    if (i == std::string_view::npos) return std::nullopt;
    ++i;
  } else {
    while (i < rule.size() &&
           ((rule[i] >= 'A' && rule[i] <= 'Z') || (rule[i] >= 'a' && rule[i] <= 'z')))
      ++i;
    if (i < 3) return std::nullopt;
  }
  std::string_view rest = rule.substr(i);
  char sign = '+';
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    sign = rest[0];
    rest.remove_prefix(1);
  }
  if (rest.empty() || rest.size() > 2) return std::nullopt;
  int hours = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    hours = hours * 10 + (c - '0');
  }
  if (hours > 24) return std::nullopt;
  if (hours == 0) return "UTC";
  return fmt::format("Etc/GMT{}{}", sign, hours);
}

// The zone `TZ` names; UTC (logged once) when it names none known here.
const date::time_zone* from_tz(std::string_view value) noexcept {
  std::string_view name = value;
  if (name.starts_with(':')) name.remove_prefix(1);
  if (name.empty()) return named("UTC");
  // A path into the zone database ("/usr/share/zoneinfo/Asia/Tokyo") names its zone.
  if (name.starts_with('/')) {
    const size_t at = name.rfind("zoneinfo/");
    if (at != std::string_view::npos) name.remove_prefix(at + 9);
  }
  if (auto* z = named(std::string(name))) return z;
  if (auto rule = fixed_offset(name)) {
    if (auto* z = named(*rule)) return z;
  }
  static std::atomic<bool> told{false};
  if (!told.exchange(true)) {
    try {
      log::get("korvel::tz")
          ->warn("TZ={} names no time zone known here: times are in UTC", std::string(value));
    } catch (...) {
    }
  }
  return named("UTC");
}

}  // namespace

const date::time_zone* system_zone() noexcept {
  if (const char* tz = std::getenv("TZ")) return from_tz(tz);
  try {
    return date::current_zone();
  } catch (...) {
    return nullptr;
  }
}

const date::time_zone* zone_or_local(const date::time_zone* zone) {
  if (zone) return zone;
  if (const date::time_zone* local = system_zone()) return local;
  return date::locate_zone("UTC");
}

}  // namespace korvel::tz
