// The JPEG colour-profile copy on real JPEG files made with libjpeg: where the profile comes from,
// where it goes, what is left unchanged, and what the record of the copy says. Each copy is read
// by the real ExifTool and its embedded profile opened with LittleCMS.
#include "engine/ingest/jpeg_profile.hpp"
#include "engine/util/display_text.hpp"

#include <fcntl.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <unistd.h>

#include <cstdio>
#include <map>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "engine/ingest/copy.hpp"
#include "engine/util/log.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace korvel::ingest::jpeg {
namespace {

namespace fs = std::filesystem;
namespace color = media::color;
using settings::Verification;
using test::TempDir;

// A small baseline JPEG from libjpeg (SOI, APP0 JFIF, optionally a COM, then the image).
std::string encode_jpeg(const char* comment = nullptr) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // jpeg_std_error installs the handler that prints a message and exits the process, so a libjpeg
  // failure here ends the test run instead of returning an error.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long len = 0;
  // With a null buffer, jpeg_mem_dest allocates the output itself and may replace it as it grows.
  // buf and len are final only after jpeg_finish_compress, and the buffer is then the caller's to
  // free.
  jpeg_mem_dest(&c, &buf, &len);
  c.image_width = 16;
  c.image_height = 8;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  // libjpeg accepts extra markers only between jpeg_start_compress and the first scanline. The
  // start call has already emitted SOI and APP0, so the comment lands directly after them.
  if (comment) {
    jpeg_write_marker(&c, JPEG_COM, reinterpret_cast<const JOCTET*>(comment),
                      static_cast<unsigned>(std::strlen(comment)));
  }
  std::vector<unsigned char> row(16 * 3);
  // 48 samples give values from 0 to 235, so nothing wraps. The same row is written for all 8
  // lines.
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<unsigned char>(i * 5);
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::string out(reinterpret_cast<char*>(buf), len);
  jpeg_destroy_compress(&c);
  std::free(buf);
  return out;
}

// Appends v in the chosen byte order: 42 becomes 00 2A when be is true and 2A 00 otherwise.
void put16(std::string& s, uint16_t v, bool be) {
  if (be) {
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v & 0xFF);
  } else {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
  }
}
// Both the order of the halves and the order of bytes inside each half depend on be: 0x12345678
// becomes 12 34 56 78 or 78 56 34 12.
void put32(std::string& s, uint32_t v, bool be) {
  if (be) {
    put16(s, static_cast<uint16_t>(v >> 16), true);
    put16(s, static_cast<uint16_t>(v & 0xFFFF), true);
  } else {
    put16(s, static_cast<uint16_t>(v & 0xFFFF), false);
    put16(s, static_cast<uint16_t>(v >> 16), false);
  }
}

// An APP1 "Exif" segment whose Exif directory holds ColorSpace and an interoperability directory
// with InteroperabilityIndex, each when given.
std::string exif_app1(std::optional<uint16_t> color_space, std::optional<std::string> interop,
                      bool big_endian) {
  const bool be = big_endian;
  // All offsets below count from this byte-order mark, not from the start of the segment. The
  // header takes 8 bytes, which is why the first directory is at 8.
  std::string t = be ? "MM" : "II";
  put16(t, 42, be);
  put32(t, 8, be);
  // IFD0 at 8: one entry, the Exif directory pointer.
  const uint32_t exif_at = 8 + 2 + 12 + 4;
  put16(t, 1, be);
  // A directory entry is 12 bytes: tag, type, count, value. Type 4 is a 32-bit value, here the
  // offset 26 (8 + 2 + 12 + 4) at which the next directory starts.
  put16(t, 0x8769, be), put16(t, 4, be), put32(t, 1, be), put32(t, exif_at, be);
  put32(t, 0, be);
  const uint16_t n = (color_space ? 1 : 0) + (interop ? 1 : 0);
  // The interoperability directory follows the Exif directory's count, entries and next-directory
  // offset. With both values present it starts at 26 + 2 + 24 + 4 = 56, with only the index at 44.
  const uint32_t interop_at = exif_at + 2 + 12 * n + 4;
  put16(t, n, be);
  if (color_space) {
    // Type 3 is a 16-bit value. It sits at the front of the 4-byte value field in either byte
    // order, so two zero bytes fill the rest.
    put16(t, 0xA001, be), put16(t, 3, be), put32(t, 1, be), put16(t, *color_space, be),
        put16(t, 0, be);
  }
  if (interop) {
    put16(t, 0xA005, be), put16(t, 4, be), put32(t, 1, be), put32(t, interop_at, be);
  }
  put32(t, 0, be);
  if (interop) {
    put16(t, 1, be);
    put16(t, 0x0001, be), put16(t, 2, be), put32(t, 4, be);
    std::string v = *interop;
    // A text of up to four bytes, its NUL included, is stored in the entry itself instead of
    // behind an offset. "R03" plus NUL fills the field exactly and matches the count of 4.
    v.resize(4, '\0');
    t += v;
    put32(t, 0, be);
  }
  std::string seg = "\xFF\xE1";
  // The segment length is big-endian whatever order the Exif data uses. It counts its own 2 bytes
  // and the 6-byte identifier, but not the marker.
  put16(seg, static_cast<uint16_t>(2 + 6 + t.size()), true);
  // The explicit length keeps the two NULs, which a plain C string append would drop.
  seg.append("Exif\0\0", 6);
  return seg + t;
}

// Inserts `segment` right after SOI and APP0.
std::string with_segment_after_app0(const std::string& jpeg, const std::string& segment) {
  auto p = parse(jpeg);
  EXPECT_TRUE(p.has_value());
  EXPECT_EQ(p->segments.front().marker, 0xE0);
  // A segment's bytes include its marker and length field, so adding the 2 bytes of SOI gives the
  // offset just past APP0.
  const size_t at = 2 + p->segments.front().bytes.size();
  return jpeg.substr(0, at) + segment + jpeg.substr(at);
}

// The profile carried by a JPEG's APP2 segments, reassembled in sequence order.
std::string embedded_icc(const std::string& jpeg) {
  auto p = parse(jpeg);
  EXPECT_TRUE(p.has_value());
  std::map<int, std::string> pieces;
  for (const auto& s : p->segments) {
    // Offsets within the segment: marker at 0, length at 2, the 12-byte identifier at 4, sequence
    // number at 16, segment count at 17, profile data from 18.
    if (s.marker == 0xE2 && s.bytes.substr(4, 12) == std::string_view("ICC_PROFILE\0", 12)) {
      // The cast keeps sequence numbers above 127 positive. The map then sorts the pieces by
      // number, whatever order they have in the file.
      pieces[static_cast<uint8_t>(s.bytes[16])] = std::string(s.bytes.substr(18));
    }
  }
  std::string icc;
  for (auto& [k, v] : pieces) icc += v;
  return icc;
}

// Asks ExifTool for the bare value of the tag and strips the line ending, so the result compares
// directly with an expected description.
std::string exiftool_description(const fs::path& p) {
  auto r =
      test::run_capture({"exiftool", "-s3", "-ICC_Profile:ProfileDescription", "--", p.string()});
  EXPECT_EQ(r.status, 0) << "exiftool did not run";
  while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == '\r')) r.out.pop_back();
  return r.out;
}

// Reads the description through LittleCMS, giving a second opinion independent of ExifTool. A
// profile without a name yields an empty string.
std::string lcms_description(const std::string& icc) {
  color::Profile p(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
  EXPECT_TRUE(p) << "LittleCMS cannot open the embedded profile";
  return color::profile_name(p).value_or("");
}

// Writes the given bytes as a card file and plans one copy of it per destination, dest0, dest1 and
// so on. The destination folders are not created here, which lets a test check that a failed copy
// left none behind.
struct Fixture {
  TempDir t;
  fs::path src;
  std::vector<PlannedCopy> copies;

  explicit Fixture(const std::string& bytes, size_t dests = 2) {
    src = t.write("card/DCIM/100CANON/IMG_0001.JPG", bytes);
    camera::SourceFile f;
    f.path = src;
    f.stem = "IMG_0001";
    f.ext = "JPG";
    // The planned size must equal the real one, because a copy whose source is shorter than
    // planned fails as a whole.
    f.size = bytes.size();
    f.modified = {1690000000, 42};
    f.kind = MediaKind::Jpeg;
    for (size_t d = 0; d < dests; ++d) {
      const fs::path target = t / fmt::format("dest{}/IMG_0001.JPG", d);
      copies.push_back({f, target, fs::path(target).replace_extension("xmp"), false});
    }
  }
  copy::CopyResult run(const color::DefaultProfile& profile,
                       Verification mode = Verification::Transfer, const copy::Hooks& hooks = {}) {
    return copy::copy_file(copies, profile, mode, false, {}, hooks);
  }
};

// Captures the lines logged while it lives.
struct LogCapture {
  std::ostringstream out;
  LogCapture() { log::set_extra_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(out)); }
  // The sink refers to the stream member, so it must be detached before that member is destroyed.
  // A destructor body runs before its members go, which gives this order.
  ~LogCapture() { log::set_extra_sink(nullptr); }
};

TEST(JpegProfile, ProfileComesFromExifElseFromTheDefault) {
  struct Case {
    const char* name;
    std::optional<std::string> app1;
    color::DefaultProfile fallback;
    std::string description;
  };
  // Where the EXIF should decide, the default is a different profile from the expected one, so
  // falling back by mistake would show up in the description. The last case has a ColorSpace value
  // that names no space on its own and must fall back.
  const std::vector<Case> cases = {
      {"no EXIF: the default", std::nullopt,
       color::DefaultProfile::builtin(color::Space::DisplayP3), "Display P3"},
      {"ColorSpace 1", exif_app1(1, std::nullopt, false),
       color::DefaultProfile::builtin(color::Space::ProPhotoRgb), "sRGB IEC61966-2.1"},
      {"big-endian R03", exif_app1(0xFFFF, "R03", true),
       color::DefaultProfile::builtin(color::Space::Srgb), "Adobe RGB (1998)"},
      {"uncalibrated without index: the default", exif_app1(0xFFFF, std::nullopt, false),
       color::DefaultProfile::builtin(color::Space::ProPhotoRgb), "ProPhoto RGB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string jpeg = encode_jpeg("a comment");
    if (c.app1) jpeg = with_segment_after_app0(jpeg, *c.app1);
    Fixture fx(jpeg);
    auto r = fx.run(c.fallback, Verification::SourceAndDestination);
    ASSERT_TRUE(r.has_value()) << r.error().error.text();
    const std::string out = test::read_file(fx.copies[0].target);
    EXPECT_EQ(test::read_file(fx.copies[1].target), out);
    ASSERT_TRUE(r->results[0] && r->results[1]);

    // The record describes the file written: its checksum and its length.
    EXPECT_EQ(r->xxh64, copy::xxh64(out.data(), out.size()));
    // Hashes the second copy with the external xxhsum tool, so the recorded checksum is not only
    // compared with the project's own function. The first 16 characters are the hash in
    // zero-padded hex, before the file name.
    auto sum = test::run_capture({"xxhsum", "-q", "-H64", "--", fx.copies[1].target.string()});
    EXPECT_EQ(sum.out.substr(0, 16), fmt::format("{:016x}", r->xxh64.value_or(0)));
    EXPECT_EQ(r->written_size, out.size());
    EXPECT_GT(out.size(), jpeg.size());

    // Placement: SOI, APP0, [APP1], the profile, then the COM segment and the image, unchanged.
    auto p = parse(out);
    ASSERT_TRUE(p.has_value());
    std::vector<int> markers;
    for (const auto& s : p->segments) markers.push_back(s.marker);
    // One 0xE2 entry is expected because each profile used here fits a single segment. The
    // inserted EXIF precedes the comment segment, and the profile must go between them.
    std::vector<int> expected{0xE0};
    if (c.app1) expected.push_back(0xE1);
    expected.push_back(0xE2);
    expected.push_back(0xFE);
    EXPECT_EQ(markers, expected);
    // Everything from the first byte after the parsed segments must match the source exactly, so
    // the image is carried over and not encoded again.
    EXPECT_TRUE(out.ends_with(std::string(parse(jpeg)->rest)));

    EXPECT_EQ(exiftool_description(fx.copies[0].target), c.description);
    EXPECT_EQ(lcms_description(embedded_icc(out)), c.description);
  }
}

TEST(JpegProfile, CustomDefaultProfileIsEmbeddedAsItsBytes) {
  auto icc = color::space_icc(color::Space::AdobeRgb);
  ASSERT_TRUE(icc.has_value());
  Fixture fx(encode_jpeg(), 1);
  auto r = fx.run(color::DefaultProfile::custom("Studio", *icc));
  ASSERT_TRUE(r && r->results[0]);
  // Compares whole profiles rather than descriptions, so a profile altered or rebuilt on the way
  // would fail.
  EXPECT_EQ(embedded_icc(test::read_file(fx.copies[0].target)), *icc);
}

TEST(JpegProfile, FilesThatCannotTakeAProfileAreCopiedByteForByte) {
  std::string with_icc = encode_jpeg();
  auto segs = color::icc_segments(*color::space_icc(color::Space::Srgb));
  with_icc = with_segment_after_app0(with_icc, *segs);

  struct Case {
    const char* name;
    std::string bytes;
    const char* logged;  // part of the info line, or nullptr when nothing is logged
  };
  // The 10-byte case holds SOI and only 8 of the 18 bytes of its APP0 segment. None of these
  // inputs is an error for the caller: the copy succeeds and the record describes the unchanged
  // bytes.
  const std::vector<Case> cases = {
      {"already has a profile", with_icc, nullptr},
      {"not a JPEG", "GIF89a, named .jpg by mistake",
       "not a JPEG we can add a profile to (not a JPEG)"},
      {"only SOI", std::string("\xFF\xD8", 2),
       "not a JPEG we can add a profile to (failed to fill whole buffer)"},
      {"truncated segment", encode_jpeg().substr(0, 10),
       "not a JPEG we can add a profile to (failed to fill whole buffer)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case keeps a line logged by an earlier case from satisfying the
    // search below.
    LogCapture logs;
    Fixture fx(c.bytes);
    auto r = fx.run(color::DefaultProfile::builtin(color::Space::DisplayP3), Verification::Source);
    ASSERT_TRUE(r.has_value()) << r.error().error.text();
    ASSERT_TRUE(r->results[0] && r->results[1]);
    EXPECT_EQ(test::read_file(fx.copies[0].target), c.bytes);
    EXPECT_EQ(r->xxh64, copy::xxh64(c.bytes.data(), c.bytes.size()));
    if (c.logged) {
      EXPECT_NE(logs.out.str().find(fx.src.string() + ": " + c.logged + "; copied as is"),
                std::string::npos)
          << logs.out.str();
    }
  }
}

// A segment length is at most 65535, and 2 bytes of length, 12 of identifier and 2 of numbering
// leave 65519 for data. The test profile of 16,707,346 bytes would need 256 segments, so the file
// is copied without it and the reason is logged.
TEST(JpegProfile, ProfileTooLargeForOneByteSequenceNumbersIsNotInserted) {
  // 255 segments hold at most 255 × 65519 bytes; one more byte would wrap the count.
  std::string huge(color::icc_segment_payload * color::icc_max_segments + 1, 'x');
  const std::string jpeg = encode_jpeg();
  Fixture fx(jpeg, 1);
  LogCapture logs;
  auto r = fx.run(color::DefaultProfile::custom("Huge", huge));
  ASSERT_TRUE(r && r->results[0]);
  EXPECT_EQ(test::read_file(fx.copies[0].target), jpeg);
  EXPECT_NE(logs.out.str().find("ICC profile too large"), std::string::npos);
}

TEST(JpegProfile, FailuresLeaveNothingAndReadBackCountsTwice) {
  const std::string jpeg = encode_jpeg();
  {
    SCOPED_TRACE("size changed since planning");
    Fixture fx(jpeg);
    for (auto& c : fx.copies) {
      camera::SourceFile grown = *c.file;
      // The plan now expects one byte more than the card file holds, so the read ends early.
      grown.size += 1;
      c.file = std::move(grown);
    }
    auto r = fx.run(color::DefaultProfile::builtin(color::Space::Srgb));
    // The card's fault: a failed read of the source, nothing written anywhere.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().error.text(), fmt::format("the card's file ends after {} of its {} bytes",
                                                  display_text::thousands(jpeg.size()),
                                                  display_text::thousands(jpeg.size() + 1)));
    EXPECT_FALSE(fs::exists(fx.t / "dest0"));
  }
  {
    SCOPED_TRACE("corrupted read-back on the Primary");
    Fixture fx(jpeg);
    copy::Hooks hooks;
    hooks.before_read_back = [&](const fs::path& part) {
      // The hook gets the path of a partial file, which lies in its target's folder. Comparing the
      // folders limits the damage to the first destination.
      if (part.parent_path() != fx.copies[0].target.parent_path()) return;
      int fd = ::open(part.c_str(), O_RDWR);
      char b = 0;
      ASSERT_EQ(::pread(fd, &b, 1, 100), 1);
      // Flipping all the bits guarantees a changed byte whatever was stored there. The length
      // stays the same, so only a comparison of content can notice it.
      b = static_cast<char>(b ^ 0xFF);
      ASSERT_EQ(::pwrite(fd, &b, 1, 100), 1);
      ::close(fd);
    };
    std::vector<uint64_t> written;
    auto r = copy::copy_file(
        fx.copies, color::DefaultProfile::builtin(color::Space::Srgb),
        Verification::SourceAndDestination, false,
        [&](uint64_t, const std::vector<uint64_t>& w) { written = w; }, hooks);
    // A destination's failure is reported in its own result while the overall call succeeds,
    // unlike the short source above, which fails the whole call.
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(copy::is_invalid_data(r->results[0].error()));
    EXPECT_TRUE(fs::is_empty(fx.t / "dest0"));
    ASSERT_TRUE(r->results[1].has_value());
    // Bytes read back for verification are added to those written, so an intact destination ends
    // at twice the file's length.
    EXPECT_EQ(written[1], 2 * *r->written_size);
  }
  {
    SCOPED_TRACE("existing target");
    Fixture fx(jpeg, 1);
    fx.t.write("dest0/IMG_0001.JPG", "keep me");
    auto r = fx.run(color::DefaultProfile::builtin(color::Space::Srgb));
    ASSERT_TRUE(r.has_value());
    // The existing file must survive untouched, and no partial file may stay beside it.
    EXPECT_TRUE(copy::is_already_exists(r->results[0].error()));
    EXPECT_EQ(test::read_file(fx.copies[0].target), "keep me");
    EXPECT_FALSE(fs::exists(copy::part_path(fx.copies[0].target)));
  }
}

TEST(JpegProfile, ParseErrorsAndExifReading) {
  EXPECT_EQ(parse("").error().text(), "failed to fill whole buffer");
  EXPECT_EQ(parse("\xFF\xD9").error().text(), "not a JPEG");
  EXPECT_TRUE(copy::is_invalid_data(parse("\xFF\xD9").error()));
  // The explicit lengths here and below keep the NUL bytes inside the literals. In this input a
  // byte that is not 0xFF stands where a marker should begin.
  EXPECT_EQ(parse(std::string("\xFF\xD8\x00\x00", 4)).error().text(), "not a JPEG");
  // A segment length of 1 is impossible, because the length field counts its own two bytes. The
  // next input declares 8, so 6 bytes should follow the field, but only 2 do.
  EXPECT_EQ(parse(std::string("\xFF\xD8\xFF\xE0\x00\x01", 6)).error().text(), "not a JPEG");
  EXPECT_EQ(parse(std::string("\xFF\xD8\xFF\xE0\x00\x08xx", 8)).error().text(),
            "failed to fill whole buffer");

  // Parsed segments are views into the bytes: keep them alive.
  const std::string r98 =
      with_segment_after_app0(encode_jpeg(), exif_app1(std::nullopt, "R98", false));
  auto p = parse(r98);
  ASSERT_TRUE(p.has_value());
  auto ec = exif_color(*p);
  ASSERT_TRUE(ec.has_value());
  // A missing ColorSpace is not a parse failure: the value stays empty while the index is still
  // read.
  EXPECT_FALSE(ec->color_space.has_value());
  EXPECT_EQ(ec->interop_index, "R98");

  // A directory pointer beyond the data: the EXIF does not parse.
  std::string broken = exif_app1(1, std::nullopt, false);
  // The Exif data starts 10 bytes into the segment, and its first directory offset is 4 bytes
  // further on. In little-endian order this changes the offset from 8 to 127, past the 44 bytes
  // present.
  broken[10 + 4] = '\x7F';
  const std::string broken_jpeg = with_segment_after_app0(encode_jpeg(), broken);
  p = parse(broken_jpeg);
  ASSERT_TRUE(p.has_value());
  // The JPEG itself still parses, so damaged EXIF shows up only when the colour values are read.
  EXPECT_FALSE(exif_color(*p).has_value());
}

}  // namespace
}  // namespace korvel::ingest::jpeg
