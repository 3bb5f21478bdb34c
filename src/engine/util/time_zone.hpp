// The time zone that dated texts (hash lists, transfer logs) and the folder templates' dates are
// written in. Any thread.
#pragma once

namespace date {
class time_zone;
}

namespace korvel::tz {

// This computer's zone as every program on it takes it: the `TZ` environment variable where it is
// set (":Area/City" or "Area/City", a path into the zone database, "UTC", a fixed offset in whole
// hours such as "JST-9"; empty is UTC), else /etc/localtime. A `TZ` that names no zone known here
// is UTC, as the C library takes it, and is logged once. Null when no zone can be read at all (no
// tz database). Looked up at every call, so a change of the computer's zone is seen.
const date::time_zone* system_zone() noexcept;

// `zone` itself; when it is null, this computer's zone (system_zone), and UTC when that cannot be
// determined.
const date::time_zone* zone_or_local(const date::time_zone* zone);

}  // namespace korvel::tz
