// This computer's time zone as the C library takes it: `TZ` where it is set, in each of its forms,
// else /etc/localtime; a `TZ` that names no zone known here is UTC, logged once.
#include <gtest/gtest.h>

#include <string>

#include <date/tz.h>

#include "engine/util/time_zone.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"

namespace korvel::tz {
namespace {

struct ZoneEnv : test::ScopedEnv {
  explicit ZoneEnv(const char* value) : test::ScopedEnv("TZ", value) {}
};

TEST(TimeZone, TzNamesTheZoneInEachOfItsForms) {
  struct Case {
    const char* tz;
    const char* zone;
  };
  const Case cases[] = {
      {"Asia/Tokyo", "Asia/Tokyo"},
      {":Asia/Tokyo", "Asia/Tokyo"},
      {":/usr/share/zoneinfo/America/New_York", "America/New_York"},
      {"UTC", "UTC"},
      {"", "UTC"},  // set but empty: UTC, as the C library takes it
      {":", "UTC"},
      {"JST-9", "Etc/GMT-9"},  // a fixed offset, east of UTC by POSIX's sign
      {"EST5", "Etc/GMT+5"},
  };
  for (const auto& c : cases) {
    ZoneEnv env(c.tz);
    const date::time_zone* z = system_zone();
    ASSERT_NE(z, nullptr) << c.tz;
    EXPECT_EQ(z, date::locate_zone(c.zone)) << c.tz << " gave " << z->name();
    EXPECT_EQ(zone_or_local(nullptr), z) << c.tz;
  }
  ZoneEnv unset(nullptr);
  EXPECT_EQ(system_zone(), date::current_zone()) << "/etc/localtime without TZ";
}

// The only test here to name an unknown zone: the log says it once in the program's life.
TEST(TimeZone, AnUnknownTzIsUtcLoggedOnce) {
  test::LogCapture log;
  {
    ZoneEnv env("Atlantis/Capital");
    EXPECT_EQ(system_zone(), date::locate_zone("UTC"));
    EXPECT_EQ(system_zone(), date::locate_zone("UTC"));
  }
  const std::string said = "TZ=Atlantis/Capital names no time zone known here: times are in UTC";
  const std::string text = log.text();
  const size_t at = text.find(said);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find(said, at + 1), std::string::npos) << text;
}

}  // namespace
}  // namespace korvel::tz
