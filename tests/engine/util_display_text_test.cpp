// The display texts: byte counts for people, digit groups, keys of paths below a root.
#include "engine/util/display_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

namespace korvel {
namespace {

// The unit is chosen by the count before rounding, so a count just under a unit shows four
// digits of the unit below; ties go to the even digit.
TEST(DisplayText, ByteCountsAndDigitGroups) {
  const std::pair<uint64_t, const char*> bytes[] = {
      {0, "0 B"},
      {999, "999 B"},
      {1'000, "1 KB"},
      {1'500, "2 KB"},
      {2'500, "2 KB"},
      {999'999, "1000 KB"},
      {1'000'000, "1 MB"},
      {999'999'999, "1000 MB"},
      {1'234'567'890, "1.2 GB"},
      {999'999'999'999, "1000.0 GB"},
      {1'250'000'000'000, "1.2 TB"},
      {UINT64_MAX, "18446744.1 TB"},
  };
  for (const auto& [n, text] : bytes) EXPECT_EQ(display_text::human_bytes(n), text) << n;
  const std::pair<uint64_t, const char*> groups[] = {
      {0, "0"},
      {999, "999"},
      {1'000, "1,000"},
      {12'345, "12,345"},
      {1'234'567, "1,234,567"},
      {UINT64_MAX, "18,446,744,073,709,551,615"},
  };
  for (const auto& [n, text] : groups) EXPECT_EQ(display_text::thousands(n), text) << n;
}

TEST(DisplayText, ByteCountsRoundLikePrintf) {
  const uint64_t values[] = {
      0,           999,           1'000,         1'499,           1'500,
      2'500,       999'499,       999'999,       1'000'000,       12'500'000,
      999'999'999, 1'000'000'000, 1'234'567'890, 999'949'999'999, 1'000'000'000'000};
  for (uint64_t n : values) {
    char want[64];
    const double d = static_cast<double>(n);
    if (n < 1'000) {
      std::snprintf(want, sizeof want, "%llu B", static_cast<unsigned long long>(n));
    } else if (n < 1'000'000) {
      std::snprintf(want, sizeof want, "%.0f KB", d / 1e3);
    } else if (n < 1'000'000'000) {
      std::snprintf(want, sizeof want, "%.0f MB", d / 1e6);
    } else if (n < 1'000'000'000'000) {
      std::snprintf(want, sizeof want, "%.1f GB", d / 1e9);
    } else {
      std::snprintf(want, sizeof want, "%.1f TB", d / 1e12);
    }
    EXPECT_EQ(display_text::human_bytes(n), want) << n;
  }
  EXPECT_EQ(display_text::human_bytes(999'999), "1000 KB");
  EXPECT_EQ(display_text::human_bytes(2'500), "2 KB");
}

TEST(DisplayText, KeysOfPathsBelowARoot) {
  EXPECT_EQ(display_text::rel_key("/dest/", "/dest//A/b.mov"), "A/b.mov");
  EXPECT_EQ(display_text::rel_key("/dest", "/other/b.mov"), std::nullopt);
}

}  // namespace
}  // namespace korvel
