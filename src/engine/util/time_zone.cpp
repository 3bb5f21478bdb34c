#include "engine/util/time_zone.hpp"

#include <exception>

#include <date/tz.h>

namespace korvel::tz {

const date::time_zone* zone_or_local(const date::time_zone* zone) {
  if (zone) return zone;
  try {
    return date::current_zone();
  } catch (const std::exception&) {
    return date::locate_zone("UTC");
  }
}

}  // namespace korvel::tz
