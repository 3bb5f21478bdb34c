/*
 * Supplies metadata tests with the path of a fake exiftool, a minimal JPEG and a fixture around
 * the real exiftool. The fixture's SetUp starts the pool that its slots hand to the code under
 * test, while its reading helpers run exiftool separately, so a result can be checked against an
 * answer that did not come through the pool.
 */
#include "support/metadata_fixtures.hpp"

#include <jpeglib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "engine/util/process.hpp"
#include "support/child_process.hpp"

namespace korvel::test {

std::filesystem::path fake_exiftool() {
  const char* src = std::getenv("KORVEL_SOURCE_DIR");
  std::filesystem::path root = src ? src : KORVEL_TEST_SOURCE_DIR;
  return root / "tests" / "support" / "fake_exiftool";
}

void write_tiny_jpeg(const std::filesystem::path& path, int width, int height) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot create " + path.string());
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  // Picks its settings from in_color_space, so the colour space and component count must be set
  // before this call.
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(width), 128);
  // jpeg_write_scanlines advances next_scanline, which ends the loop after the same grey row has
  // been written height times.
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  // Writes out what is still buffered, so it has to come before the file is closed.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

std::optional<std::string> exiftool_missing() {
  process::Options o;
  o.in = o.out = o.err = process::Stdio::Null;
  auto child = process::spawn("exiftool", {"-ver"}, o);
  if (!child) return "cannot start exiftool: " + child.error().text();
  auto st = child->wait();
  if (!st || !st->success()) return "exiftool -ver failed";
  return std::nullopt;
}

void RealExifToolTest::SetUp() {
  KORVEL_REQUIRE_EXIFTOOL();
  auto p = metadata::ExifTool::start(metadata::ExifCmd{"exiftool", {}});
  ASSERT_TRUE(p) << p.error().text();
  pool = *p;
}

nlohmann::json RealExifToolTest::direct(const std::filesystem::path& file,
                                        std::vector<std::string> options) {
  std::vector<std::string> argv{"exiftool", "-j"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(file.string());
  auto r = run_capture(argv);
  EXPECT_EQ(r.status, 0);
  // With -j exiftool prints an array holding one object per file; one file was given, so its
  // object is the first.
  return nlohmann::json::parse(r.out).at(0);
}

std::string RealExifToolTest::tag(const std::filesystem::path& file, const std::string& tag) {
  // The tag is passed on as it stands and needs its own dash, as in "-Model"; -s3 prints the bare
  // value. A file without the tag gives an empty string.
  auto r = run_capture({"exiftool", "-s3", tag, file.string()});
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

metadata::ExifToolSlot RealExifToolTest::slot() const {
  metadata::ExifToolSlot s;
  s.set(pool);
  return s;
}

}  // namespace korvel::test
