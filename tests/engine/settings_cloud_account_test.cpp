/*
 * Runs CloudAccount's display_name() and key_for() over tables of stored field values, building a
 * fresh account for each row so that nothing carries over from the row before.
 */
#include <gtest/gtest.h>

#include "engine/settings/cloud_account.hpp"

using korvel::settings::CloudAccount;

TEST(CloudAccount, DisplayName) {
  struct Row {
    const char* label;
    const char* bucket;
    const char* path;
    const char* want;
  } rows[] = {
      {"  Studio B2  ", "media", "day1", "Studio B2"},
      {"   ", "media", "", "media"},
      {"   ", "media", "day1/", "media / day1/"},
      {"", "media", " /x ", "media /  /x "},  // bucket and path as stored, not trimmed
      {"", "", "", ""},
  };
  for (const auto& r : rows) {
    CloudAccount a;
    a.label = r.label;
    a.bucket = r.bucket;
    a.path = r.path;
    EXPECT_EQ(a.display_name(), r.want) << '"' << r.label << "\" \"" << r.path << '"';
  }
}

// Slashes at both ends of the prefix go, while inner slashes and spaces stay: "/shoot/day1/"
// becomes "shoot/day1/" before the key, and "///" leaves no prefix at all, so the key does not
// start with a slash.
TEST(CloudAccount, KeyForStripsOnlySlashesOfThePrefix) {
  struct Row {
    const char* path;
    const char* want;
  } rows[] = {
      {"/shoot/day1/", "shoot/day1/A001/clip.mov"},
      {"", "A001/clip.mov"},
      {"///", "A001/clip.mov"},
      {"shoot", "shoot/A001/clip.mov"},
      {" shoot ", " shoot /A001/clip.mov"},
  };
  for (const auto& r : rows) {
    CloudAccount a;
    a.path = r.path;
    EXPECT_EQ(a.key_for("A001/clip.mov"), r.want) << r.path;
  }
}
