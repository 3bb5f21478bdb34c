// Fixtures for the metadata tests: the fake ExifTool script, a tiny JPEG made at test time, and
// the check that the real ExifTool is there (a failure under CI=true, else a skip).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvel::test {

// tests/support/fake_exiftool in the source tree.
std::filesystem::path fake_exiftool();

// Writes a valid baseline JPEG of `width`×`height` grey pixels.
void write_tiny_jpeg(const std::filesystem::path& path, int width = 8, int height = 8);

// Nothing when `exiftool` runs from the search path; otherwise the reason. Tests call
// KORVEL_REQUIRE_EXIFTOOL() which skips, or fails when CI=true.
std::optional<std::string> exiftool_missing();

}  // namespace korvel::test

#define KORVEL_REQUIRE_EXIFTOOL()                                                            \
  do {                                                                                       \
    if (auto why = ::korvel::test::exiftool_missing()) {                                     \
      const char* ci = std::getenv("CI");                                                    \
      if (ci && std::string(ci) == "true") FAIL() << "exiftool is required in CI: " << *why; \
      GTEST_SKIP() << "exiftool not available: " << *why;                                    \
    }                                                                                        \
  } while (0)
