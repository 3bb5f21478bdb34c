// Fixtures for the metadata tests: the fake ExifTool script, a tiny JPEG made at test time, and
// the check that the real ExifTool is there (a failure under CI=true, else a skip).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/metadata/exiftool.hpp"
#include "support/temp_dir.hpp"

namespace korvel::test {

// tests/support/fake_exiftool in the source tree.
std::filesystem::path fake_exiftool();

// Writes a valid baseline JPEG of `width`×`height` grey pixels.
void write_tiny_jpeg(const std::filesystem::path& path, int width = 8, int height = 8);

// Nothing when `exiftool` runs from the search path; otherwise the reason. Tests call
// KORVEL_REQUIRE_EXIFTOOL() which skips, or fails when CI=true.
std::optional<std::string> exiftool_missing();

// A test against the real ExifTool: a pool on `exiftool` from the search path and a temp folder.
class RealExifToolTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // ExifTool's own JSON object for one file (a second opinion), run as a separate process with
  // "-j", `options` and the file.
  nlohmann::json direct(const std::filesystem::path& file, std::vector<std::string> options);
  // One tag of a file as a separate ExifTool prints it ("-s3"), without the line end.
  std::string tag(const std::filesystem::path& file, const std::string& tag);
  // A slot holding `pool`.
  metadata::ExifToolSlot slot() const;

  TempDir dir;
  std::shared_ptr<metadata::ExifTool> pool;
};

}  // namespace korvel::test

#define KORVEL_REQUIRE_EXIFTOOL()                                                            \
  do {                                                                                       \
    if (auto why = ::korvel::test::exiftool_missing()) {                                     \
      const char* ci = std::getenv("CI");                                                    \
      if (ci && std::string(ci) == "true") FAIL() << "exiftool is required in CI: " << *why; \
      GTEST_SKIP() << "exiftool not available: " << *why;                                    \
    }                                                                                        \
  } while (0)
