#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "engine/media/qt_atoms.hpp"
#include "support/temp_dir.hpp"

namespace korvel::media {
namespace {

using test::TempDir;

std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

std::string be64(uint64_t v) {
  return be32(static_cast<uint32_t>(v >> 32)) + be32(static_cast<uint32_t>(v));
}

std::string atom(std::string_view type, std::string_view payload) {
  return be32(static_cast<uint32_t>(8 + payload.size())) + std::string(type) + std::string(payload);
}

// A timecode track: frame rate byte `fps`, flags, and the sample offset in stco (or co64).
std::string tmcd_trak(uint8_t fps, uint32_t flags, uint64_t sample_offset, bool co64 = false) {
  const std::string hdlr = atom("hdlr", std::string(8, '\0') + "tmcd" + std::string(12, '\0'));
  std::string desc = be32(34) + "tmcd" + std::string(6, '\0') + std::string(2, '\0') +
                     std::string(4, '\0') + be32(flags) + be32(30000) + be32(1001) +
                     std::string(1, static_cast<char>(fps)) + std::string(1, '\0');
  const std::string stsd = atom("stsd", std::string(4, '\0') + be32(1) + desc);
  const std::string chunks =
      co64 ? atom("co64", std::string(4, '\0') + be32(1) + be64(sample_offset))
           : atom("stco",
                  std::string(4, '\0') + be32(1) + be32(static_cast<uint32_t>(sample_offset)));
  return atom("trak", atom("mdia", hdlr + atom("minf", atom("stbl", stsd + chunks))));
}

std::string video_trak() {
  const std::string hdlr = atom("hdlr", std::string(8, '\0') + "vide" + std::string(12, '\0'));
  return atom("trak", atom("tkhd", std::string(20, '\0')) + atom("mdia", hdlr));
}

// ftyp, mdat holding the timecode sample, then moov with `traks`.
std::string movie(const std::string& traks_before_tc, uint32_t frame, uint8_t fps, uint32_t flags,
                  bool co64 = false) {
  const std::string ftyp = atom("ftyp", "qt  \0\0\0\0qt  ");
  const std::string mdat = atom("mdat", be32(frame));
  const uint64_t sample = ftyp.size() + 8;
  return ftyp + mdat + atom("moov", traks_before_tc + tmcd_trak(fps, flags, sample, co64));
}

TEST(MediaAtoms, TopAtoms) {
  TempDir dir;
  // mdat of size 0 runs to the end of the file: three entries, no moov.
  auto p = dir.write("a.mp4", atom("ftyp", "isom") + atom("wide", "") + be32(0) + "mdat" + "xxxx");
  auto atoms = top_atoms(p);
  ASSERT_EQ(atoms.size(), 3u);
  EXPECT_EQ(atoms[2].type_text(), "mdat");
  EXPECT_EQ(atoms[2].offset, 20u);
  EXPECT_EQ(atoms[2].size, 12u);

  EXPECT_TRUE(
      top_atoms(dir.write("b.mp4", be32(16) + std::string("\x01oov", 4) + be64(0))).empty());
  EXPECT_TRUE(top_atoms(dir.write("c.mp4", "1234567")).empty());
  EXPECT_TRUE(top_atoms(dir / "missing.mp4").empty());

  std::string many;
  for (int i = 0; i < 70; ++i) many += atom("free", "");
  EXPECT_EQ(top_atoms(dir.write("d.mp4", many)).size(), 64u);

  // A 64-bit size header cut short by the end of the file stops the walk; nothing is made up.
  auto cut = top_atoms(dir.write("e.mp4", atom("ftyp", "isom") + be32(1) + "mdat" + "\x00\x01"));
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].type_text(), "ftyp");
  // A size below 8 stops it too.
  EXPECT_EQ(top_atoms(dir.write("f.mp4", atom("ftyp", "isom") + be32(4) + "free")).size(), 1u);
}

TEST(MediaAtoms, LargeMdatIsListed) {
  TempDir dir;
  const uint64_t big = 5'000'000'000ull;
  const std::string head = atom("ftyp", "isom") + be32(1) + "mdat" + be64(big);
  auto p = dir.write("big.mp4", head);
  const int fd = ::open(p.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::string moov = atom("moov", "");
  ASSERT_EQ(::pwrite(fd, moov.data(), moov.size(), static_cast<off_t>(12 + big)),
            static_cast<ssize_t>(moov.size()));
  ::close(fd);
  auto atoms = top_atoms(p);
  ASSERT_EQ(atoms.size(), 3u);
  EXPECT_EQ(atoms[1].size, big);
  EXPECT_EQ(atoms[2].type_text(), "moov");
  EXPECT_EQ(atoms[2].offset, 12 + big);
}

TEST(MediaAtoms, FormatTimecode) {
  struct Case {
    uint32_t frame, fps;
    bool drop;
    const char* want;
  };
  const Case cases[] = {
      {0, 25, false, "00:00:00:00"},    {86400 * 25, 25, false, "00:00:00:00"},
      {1800, 30, false, "00:01:00:00"}, {1800, 30, true, "00:01:00;02"},
      {17982, 30, true, "00:10:00;00"}, {107892, 30, true, "01:00:00;00"},
      {12, 12, true, "00:00:01;00"},    {3600 * 60 - 1, 60, true, "01:00:03;35"},
      {5, 0, false, "00:00:05:00"},     {90000, 24, false, "01:02:30:00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tmcd::format_tc(c.frame, c.fps, c.drop), c.want) << c.frame << " " << c.fps;
}

TEST(MediaAtoms, ParseTimecodeIsTheInverseOfFormat) {
  struct Case {
    const char* text;
    uint32_t fps;
    std::optional<uint64_t> frame;
    bool drop;
  };
  const Case cases[] = {
      {"00:01:00;02", 30, 1800, true},
      {"00:10:00;00", 30, 17982, true},
      {"01:00:00;00", 30, 107892, true},
      {"01:00:03;35", 60, 3600 * 60 - 1, true},
      {"00:00:01;00", 12, 12, true},
      {"01:02:30:00", 24, 90000, false},
      {" 01 : 00 :00: 00", 25, 90000, false},
      {"00:00:05:00", 0, 5, false},
      {"10:00:00", 25, std::nullopt, false},
      {"01:00:00:00:00", 25, std::nullopt, false},
      {"01:x0:00:00", 25, std::nullopt, false},
      {"01::00:00", 25, std::nullopt, false},
      {"-1:00:00:00", 25, std::nullopt, false},
      {"", 25, std::nullopt, false},
  };
  for (const auto& c : cases) {
    const auto t = tmcd::parse_tc(c.text, c.fps);
    ASSERT_EQ(t.has_value(), c.frame.has_value()) << c.text;
    if (!t) continue;
    EXPECT_EQ(t->frame, *c.frame) << c.text;
    EXPECT_EQ(t->drop, c.drop) << c.text;
  }
  // Every frame of a drop-frame hour reads back as itself.
  for (uint32_t f = 0; f < 108000; f += 7)
    EXPECT_EQ(tmcd::parse_tc(tmcd::format_tc(f, 30, true), 30)->frame, f) << f;
}

TEST(MediaAtoms, Child) {
  const std::string payload = atom("abcd", "1") + atom("efgh", "22");
  EXPECT_EQ(tmcd::child(payload, "efgh"), "22");
  EXPECT_EQ(tmcd::child(payload, "zzzz"), std::nullopt);
  EXPECT_EQ(tmcd::child(be32(99) + "abcd" + atom("efgh", ""), "efgh"), std::nullopt);
  EXPECT_EQ(tmcd::child(be32(0) + "abcd" + "rest", "abcd"), "rest");
}

TEST(MediaAtoms, StartTimecode) {
  TempDir dir;
  auto tc = [&](const std::string& name, const std::string& bytes) {
    return tmcd::start_timecode(dir.write(name, bytes));
  };
  EXPECT_EQ(tc("a.mov", movie("", 107892, 30, 1)), "01:00:00;00");
  EXPECT_EQ(tc("b.mov", movie(video_trak(), 90000, 25, 0)), "01:00:00:00");
  EXPECT_EQ(tc("c.mov", movie("", 25, 25, 0, true)), "00:00:01:00");
  EXPECT_EQ(tc("d.mov", movie("", 25, 0, 0)), std::nullopt);
  // A first track without mdia ends the search even though a timecode track follows.
  EXPECT_EQ(tc("e.mov", movie(atom("trak", atom("tkhd", "")), 25, 25, 0)), std::nullopt);
  // No timecode track.
  EXPECT_EQ(tc("f.mov", atom("ftyp", "isom") + atom("moov", video_trak())), std::nullopt);
  EXPECT_EQ(tc("g.mov", "1234567"), std::nullopt);
  // A sample offset beyond the end of the file.
  const std::string ftyp = atom("ftyp", "isom");
  EXPECT_EQ(tc("h.mov", ftyp + atom("moov", tmcd_trak(25, 0, 1'000'000))), std::nullopt);
}

TEST(MediaAtoms, HugeMoovIsNotRead) {
  TempDir dir;
  auto p = dir.write("huge.mov",
                     atom("ftyp", "isom") + be32(100'000'000) + "moov" + tmcd_trak(25, 0, 0));
  ASSERT_EQ(::truncate(p.c_str(), 16 + 100'000'000), 0);
  EXPECT_EQ(tmcd::start_timecode(p), std::nullopt);
}

}  // namespace
}  // namespace korvel::media
