// The rules the ingest records carry: which files count as copied anywhere, destination names, the
// texts of severities and places, and how a file's outcome becomes its record.
#include "engine/ingest/records.hpp"

#include <gtest/gtest.h>

namespace korvel::ingest {
namespace {

// Builds a planned copy of one fixed card file. Only `already_there` varies, and the 1234 bytes
// and the time set here are the values `RecordFromOutcome` expects back in its records.
PlannedCopy at(bool already_there) {
  camera::SourceFile f;
  f.path = "/card/A001.MOV";
  f.stem = "A001";
  f.ext = "MOV";
  f.size = 1234;
  f.modified = {1700000000, 5};
  PlannedCopy c;
  c.file = std::move(f);
  c.target = "/dest/A001.MOV";
  c.sidecar = "/dest/A001.xmp";
  c.already_there = already_there;
  return c;
}

TEST(Records, CopiedAnywhere) {
  // `backup` has three states: no value plans no Backup at all, false a Backup that lacks the
  // file, true one that has it. A file counts as copied as soon as one planned destination lacks
  // it, so {true, false} expects true and {true, true} false.
  struct Case {
    bool primary;
    std::optional<bool> backup;
    bool expected;
  };
  for (const Case c : {Case{false, std::nullopt, true}, Case{true, std::nullopt, false},
                       Case{true, false, true}, Case{true, true, false}, Case{false, true, true}}) {
    Plan p;
    p.primary = {at(c.primary)};
    // Tests whether a Backup is planned, not what it holds: a `backup` of false still adds an
    // entry, and `dest_count` must then be 2.
    if (c.backup) p.backup = {at(*c.backup)};
    EXPECT_EQ(p.copied_anywhere(0), c.expected) << c.primary << " " << c.backup.value_or(false);
    EXPECT_EQ(p.dest_count(), c.backup ? 2u : 1u);
  }
}

TEST(Records, NamesAndTexts) {
  RunOptions o;
  o.dest_names = {"RAID"};
  EXPECT_EQ(dest_name(o, 0), "RAID");
  // One name was given, so index 1 lies past the list and falls back to the default for that
  // position.
  EXPECT_EQ(dest_name(o, 1), "Backup");
  o.dest_names.clear();
  EXPECT_EQ(dest_name(o, 0), "Primary");
  EXPECT_EQ(Place::source().text(), "Source");
  EXPECT_EQ(Place::dest_at(1).text(), "Dest(1)");
  EXPECT_EQ(severity_text(Severity::Warning), "Warning");
  EXPECT_EQ(severity_text(Severity::Fatal), "Fatal");
  camera::SourceFile f;
  // With `ext` still empty, the name must not end in a dot.
  f.stem = "README";
  EXPECT_EQ(display_name(f), "README");
  f.ext = "txt";
  EXPECT_EQ(display_name(f), "README.txt");
  // Pins the numeric value, so reordering the enumerators fails here.
  EXPECT_EQ(static_cast<int>(DestState::Live), 2);
}

TEST(Records, RecordFromOutcome) {
  using K = FileResult::Kind;
  // Every case is handed this checksum, so `has_sum` shows which outcomes drop it. Having no
  // written length, it leaves the record's size at the source's 1234.
  const CopiedBytes sum{0xabcdef, std::nullopt};
  struct Case {
    // One outcome per destination, in destination order.
    std::optional<std::vector<Outcome>> outcomes;
    bool already_there;
    bool move;
    K kind;
    bool has_sum;
  };
  const std::vector<Case> cases = {
      {std::vector{Outcome::copied()}, false, false, K::Copied, true},
      {std::vector{Outcome::copied()}, false, true, K::Moved, true},
      {std::vector{Outcome::failed("disk on fire")}, false, false, K::Failed, false},
      {std::vector{Outcome::not_copied()}, false, false, K::NotCopied, false},
      {std::vector{Outcome::already_there()}, true, false, K::AlreadyThere, false},
      // Never reached (cancel, source lost): decided by already_there, never a checksum.
      {std::nullopt, true, false, K::AlreadyThere, false},
      {std::nullopt, false, false, K::NotCopied, false},
  };
  for (const auto& c : cases) {
    const FileRecord r = make_record(at(c.already_there), 0, c.outcomes, sum, c.move);
    EXPECT_EQ(r.result.kind, c.kind);
    EXPECT_EQ(r.xxh64.has_value(), c.has_sum);
    EXPECT_EQ(r.size, 1234u);
    EXPECT_EQ(r.source, "/card/A001.MOV");
    EXPECT_EQ(r.modified, (FileTime{1700000000, 5}));
  }
  const FileRecord failed =
      make_record(at(false), 0, std::vector{Outcome::failed("disk on fire")}, sum, false);
  EXPECT_EQ(failed.result.text, "disk on fire");

  // A JPEG that received a profile: the record states the written length with its checksum.
  const FileRecord jpeg =
      make_record(at(false), 1, std::vector{Outcome::not_copied(), Outcome::copied()},
                  CopiedBytes{0x1234, 4321}, false);
  // Destination 1 takes the second outcome, copied, though the first is not copied; its size is
  // the written 4321, not the planned 1234.
  EXPECT_EQ(jpeg.dest, 1u);
  EXPECT_EQ(jpeg.size, 4321u);
  EXPECT_EQ(jpeg.xxh64, 0x1234u);
}

}  // namespace
}  // namespace korvel::ingest
