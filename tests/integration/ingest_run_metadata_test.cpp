// The run's sidecar metadata through the real ExifTool: the template fills only missing values,
// the shifted capture date is written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/ingest/run_metadata.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

using namespace korvel;
namespace fs = std::filesystem;

// Writes a template, then a capture date, to one sidecar through a single writer, and reads the
// file back with a separately started exiftool process, so the checks rest on what is on disk. The
// order matters: the second template call needs the creator left by the first.
TEST(RunMetadata, TemplateAndShiftedDateReachTheSidecar) {
  metadata::ExifToolSlot slot;
  metadata::start_exiftool(slot, [](std::string) {});
  auto pool = slot.get();
  if (!pool) {
    // Only the exact value "true" turns a missing ExifTool into a failure; with CI unset or "1"
    // the test is skipped.
    const char* ci = std::getenv("CI");
    if (ci && std::string(ci) == "true") FAIL() << "ExifTool is not available";
    GTEST_SKIP() << "ExifTool is not available";
  }
  test::TempDir dir;
  auto sidecar = dir / "C0001.xmp";
  ingest::run::ExifSidecars writer(pool);
  settings::MetadataTemplate tpl;
  tpl.fields["creator"] = "Ana Reyes";
  tpl.fields["copyright"] = "© 2026 Night Unit";
  EXPECT_EQ(writer.apply_template(sidecar, tpl), std::nullopt);
  // Local time with no zone attached: 9 h + 30 min past midnight must read back as 09:30:00
  // whatever the machine's zone.
  auto date = std::chrono::local_days(std::chrono::year(2026) / 3 / 14) + std::chrono::hours(9) +
              std::chrono::minutes(30);
  EXPECT_EQ(writer.set_capture_date(sidecar, std::chrono::local_seconds(date)), std::nullopt);
  auto out = test::run_capture({"exiftool", "-s3", "-XMP-dc:Creator", "-XMP-dc:Rights",
                                "-XMP-exif:DateTimeOriginal", sidecar.string()});
  EXPECT_EQ(out.status, 0);
  EXPECT_NE(out.out.find("Ana Reyes"), std::string::npos) << out.out;
  // Searches only the ASCII part, so the output's encoding of © does not matter.
  EXPECT_NE(out.out.find("Night Unit"), std::string::npos) << out.out;
  EXPECT_NE(out.out.find("2026:03:14 09:30:00"), std::string::npos) << out.out;

  // A second template does not overwrite what is there.
  tpl.fields["creator"] = "Someone Else";
  EXPECT_EQ(writer.apply_template(sidecar, tpl), std::nullopt);
  out = test::run_capture({"exiftool", "-s3", "-XMP-dc:Creator", sidecar.string()});
  // dc:Creator is a list, so an appended name would pass this check and fail the next.
  EXPECT_NE(out.out.find("Ana Reyes"), std::string::npos);
  EXPECT_EQ(out.out.find("Someone Else"), std::string::npos);
}
