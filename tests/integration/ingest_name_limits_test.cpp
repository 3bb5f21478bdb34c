// Copies whose names meet what the destination drives can store, on real volumes (FAT32 and exFAT
// images on loop devices, the test folder's ext4): a numbered copy of a long name shortened to
// fit and found again by the next incremental ingest, and card names holding characters FAT and
// exFAT cannot store copied under a name with "_" in their place, which the hash lists hold and
// the transfer logs give beside the card's own name.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>

#include "engine/camera/scan.hpp"
#include "engine/ingest/plan/plan.hpp"
#include "engine/ingest/run.hpp"
#include "support/asc_mhl.hpp"
#include "support/camera_fixture.hpp"
#include "support/flat_plan.hpp"
#include "support/temp_dir.hpp"
#include "support/volume_mounts.hpp"

using namespace korvel;
using namespace korvel::ingest;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kT = 1715940000;

fs::path card_file(test::TempDir& tmp, const std::string& rel, const std::string& bytes) {
  const fs::path p = tmp.write("A001/" + rel, bytes);
  timespec ts[2] = {{kT, 0}, {kT, 0}};
  EXPECT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
  return p;
}

IngestSummary go(const Plan& p, const fs::path& card,
                 settings::LogFormat log = settings::LogFormat::AscMhl) {
  RunOptions options;
  options.source = card;
  options.source_name = "A001";
  options.dest_names = {"P1", "B1"};
  options.verification = settings::Verification::SourceAndDestination;
  options.log = log;
  std::atomic<bool> cancel{false};
  return run::run(p, options, std::nullopt, nullptr, cancel, [](IngestEvent) {});
}

// The text of the one CSV transfer log of a destination.
std::string csv_log(const fs::path& root) {
  std::string out;
  for (const auto& e : fs::directory_iterator(root / "Transfer logs")) {
    if (e.path().extension() == ".csv") out += test::read_file(e.path());
  }
  return out;
}

}  // namespace

// Two 254-byte names from two card folders into one flat folder, kept and through a Rename-as
// template that gives the card's name: the second is numbered with its stem shortened so that the
// name fits 255 bytes, on ext4 and on exFAT, and the next incremental ingest finds it.
TEST(NameLimits, ANumberedLongNameIsShortenedToFitAndFoundAgain) {
  for (const bool renamed : {false, true}) {
    SCOPED_TRACE(renamed ? "renamed" : "kept");
    test::TempDir tmp;
    const fs::path card = tmp / "A001";
    test::ImageMount exfat(test::ImageMount::Kind::Exfat, tmp / "EXFAT", "RAID");
    KORVEL_REQUIRE_MOUNT(exfat);
    const std::string stem(250, 'L');  // "{stem}.JPG": 254 bytes
    card_file(tmp, "100/" + stem + ".JPG", "first photo");
    card_file(tmp, "101/" + stem + ".JPG", "second photo");
    auto files = test::scan_all(card);
    ASSERT_TRUE(files) << files.error().text();
    ASSERT_EQ(files->size(), 2u);

    plan::IngestOptions options = test::flat_plan_options(tmp / "Shuttle", exfat.point() / "Raid");
    fs::create_directories(options.primary);
    fs::create_directories(*options.backup);
    if (renamed) {
      auto& photo = options.templates.of(MediaType::Photo);
      photo.rename = true;
      photo.name = "{filename}";
    }
    auto first = plan::plan(*files, {}, options);
    ASSERT_TRUE(first) << first.error().text();
    std::set<std::string> names;
    for (const PlannedCopy& c : first->primary) names.insert(c.target.filename().native());
    EXPECT_EQ(names, (std::set<std::string>{stem + ".JPG", stem.substr(0, 249) + "_1.JPG"}));
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(first->copy(1, i).target.filename(), first->copy(0, i).target.filename());
    }

    const IngestSummary s = go(*first, card);
    for (const DestSummary& d : s.dests) {
      EXPECT_EQ(d.copied, 2u);
      EXPECT_TRUE(d.failed.empty()) << d.failed.front().second;
    }
    for (const auto* list : {&first->primary, &first->backup}) {
      for (const PlannedCopy& c : *list) {
        EXPECT_EQ(test::read_file(c.target), test::read_file(c.file->path)) << c.target;
      }
    }

    auto second = plan::plan(*files, {}, options);
    ASSERT_TRUE(second) << second.error().text();
    for (size_t i = 0; i < 2; ++i) {
      for (size_t d = 0; d < 2; ++d) {
        EXPECT_TRUE(second->copy(d, i).already_there) << second->copy(d, i).target;
        EXPECT_EQ(second->copy(d, i).target, first->copy(d, i).target);
      }
    }
  }
}

// Card names (on ext4) holding each character FAT and exFAT cannot store, and a control
// character, to such a Primary with an ext4 Backup: one name with "_" in their place on both
// destinations (a name that then equals another file's is numbered), every copy verified, the
// hash lists valid, the logs giving the card's own name beside the copy's, and the next
// incremental ingest finding every copy.
TEST(NameLimits, NamesAFatDriveCannotStoreAreCopiedUnderASafeName) {
  using Kind = test::ImageMount::Kind;
  using settings::LogFormat;
  for (const auto& [kind, log] :
       {std::pair{Kind::Exfat, LogFormat::AscMhl}, std::pair{Kind::Exfat, LogFormat::Csv},
        std::pair{Kind::Fat32, LogFormat::AscMhl}}) {
    SCOPED_TRACE(kind == Kind::Exfat ? "exFAT" : "FAT32");
    SCOPED_TRACE(log == LogFormat::Csv ? "CSV" : "ASC MHL");
    test::TempDir tmp;
    const fs::path card = tmp / "A001";
    test::ImageMount drive(kind, tmp / "DRIVE", "P1");
    KORVEL_REQUIRE_MOUNT(drive);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"IMG:0001.JPG", "IMG_0001.JPG"},
        {"IMG?0002.JPG", "IMG_0002.JPG"},
        {"IMG*0003.JPG", "IMG_0003.JPG"},
        {"IMG\\0004.JPG", "IMG_0004.JPG"},
        {"IMG<0007>.JPG", "IMG_0007_.JPG"},
        {"IMG|0008.JPG", "IMG_0008.JPG"},
        {"IMG\"0009.JPG", "IMG_0009.JPG"},
        {"IMG\x07"
         "0010.JPG",
         "IMG_0010.JPG"},
        {"IMG_0001.JPG", "IMG_0001_1.JPG"},  // planned after IMG:0001.JPG, whose copy takes it
    };
    for (const auto& [name, _] : cases) card_file(tmp, "DCIM/" + name, "photo " + name);
    auto files = test::scan_all(card);
    ASSERT_TRUE(files) << files.error().text();
    ASSERT_EQ(files->size(), cases.size());

    const plan::IngestOptions options =
        test::flat_plan_options(drive.point() / "Day 1", tmp / "Backup");
    fs::create_directories(options.primary);
    fs::create_directories(*options.backup);
    auto first = plan::plan(*files, {}, options);
    ASSERT_TRUE(first) << first.error().text();
    for (size_t i = 0; i < files->size(); ++i) {
      const std::string card_name = (*files)[i].path.filename().native();
      std::string want;
      for (const auto& [name, copy] : cases) {
        if (name == card_name) want = copy;
      }
      for (size_t d = 0; d < 2; ++d) {
        EXPECT_EQ(first->copy(d, i).target.filename().native(), want) << card_name;
      }
    }

    const IngestSummary s = go(*first, card, log);
    for (const DestSummary& d : s.dests) {
      EXPECT_EQ(d.copied, cases.size());
      EXPECT_TRUE(d.failed.empty()) << d.failed.front().second;
    }
    for (size_t i = 0; i < files->size(); ++i) {
      for (size_t d = 0; d < 2; ++d) {
        const fs::path& target = first->copy(d, i).target;
        EXPECT_EQ(test::read_file(target), test::read_file((*files)[i].path)) << target;
      }
    }
    for (const fs::path& root : first->roots) {
      if (log == LogFormat::AscMhl) {
        KORVEL_EXPECT_ASC_MHL_VALID(test::trail_errors(root));
        continue;
      }
      // The copy's name, then at the row's end the card's own.
      const std::string text = csv_log(root);
      const std::string card_name = (card / "DCIM" / "IMG<0007>.JPG").native();
      const size_t row = text.find("IMG_0007_.JPG,");
      ASSERT_NE(row, std::string::npos) << text;
      EXPECT_EQ(text.substr(text.find('\n', row) - card_name.size(), card_name.size()), card_name);
    }

    auto second = plan::plan(*files, {}, options);
    ASSERT_TRUE(second) << second.error().text();
    for (size_t i = 0; i < files->size(); ++i) {
      for (size_t d = 0; d < 2; ++d) {
        EXPECT_TRUE(second->copy(d, i).already_there) << second->copy(d, i).target;
      }
    }
  }
}
