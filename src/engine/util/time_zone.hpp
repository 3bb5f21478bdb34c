// The time zone that dated texts (hash lists, transfer logs) are written in. Any thread.
#pragma once

namespace date {
class time_zone;
}

namespace korvel::tz {

// `zone` itself; when it is null, this computer's zone, and UTC when that cannot be determined
// (no readable /etc/localtime or TZ).
const date::time_zone* zone_or_local(const date::time_zone* zone);

}  // namespace korvel::tz
