// A Primary on an exFAT drive served by exfat-fuse (a loop device image) whose FUSE process is
// killed during the ingest, through the preparation and the run the application uses
// (`ui::prepare`, `run::run`, `outcome::of`): the drive is said as disconnected and the run stops
// for it, as for a drive unplugged, however long the kernel still answers stat() for it from its
// cache; and what is said after it claims no more than the disk holds, as read once the drive is
// mounted again.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/ingest/copy.hpp"
#include "engine/ingest/handover/prepare.hpp"
#include "engine/ingest/move_journal.hpp"
#include "engine/ingest/outcome.hpp"
#include "engine/ingest/run.hpp"
#include "support/camera_fixture.hpp"
#include "support/fuse_mount.hpp"
#include "support/temp_dir.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using namespace ingest;
using test::FuseKind;
using test::ScratchFuseMount;

constexpr size_t kClips = 8;

// `kClips` clips DCIM/100CANON/MVI_0001.MOV… of `size` random bytes below `card`.
void clips(const fs::path& card, size_t size) {
  std::mt19937 rng(5);
  for (size_t i = 1; i <= kClips; ++i) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    const fs::path p = test::touch(card, fmt::format("DCIM/100CANON/MVI_{:04}.MOV", i), bytes);
    test::set_mtime(p, 1715940000);
  }
}

struct Ingest {
  Plan plan;
  IngestSummary summary;
  outcome::Result result;
  std::set<size_t> started;  // the files whose copy began
};

// The card prepared as the Ingest window's Start prepares it, to the Primary `primary` alone
// ("PUI") with `format` as its paper trail (none: no log), and run (`move`: moved); `on_event` sees
// every event on the run thread.
Ingest ingest(const fs::path& card, const fs::path& primary, const fs::path& logs,
              std::optional<settings::LogFormat> format,
              const std::function<void(const IngestEvent&)>& on_event, const run::Options& extra,
              bool move = false) {
  Ingest out;
  ui::PrepareInput in;
  in.source = card;
  in.source_token = "CARD";
  in.primary = primary;
  in.move_files = move;
  in.settings.verification = settings::Verification::SourceAndDestination;
  auto prepared = ui::prepare(in);
  EXPECT_TRUE(prepared) << prepared.error().text;
  if (!prepared) return out;
  out.plan = prepared->plan;
  settings::TransferSettings transfers;
  transfers.include_logs = format.has_value();
  transfers.log_format = format.value_or(settings::LogFormat::AscMhl);
  RunOptions options;
  options.logs_dir = logs;
  options.source = card;
  options.source_name = "CARD";
  options.dest_names = {"PUI"};
  options.move_files = move;
  options.verification = in.settings.verification;
  options.checksums = transfers.needs_checksums(options.verification);
  options.log = transfers.log_to_write();
  std::atomic<bool> cancel{false};
  out.summary = run::run(
      out.plan, options, std::nullopt, nullptr, cancel,
      [&](IngestEvent e) {
        if (auto* f = std::get_if<event::FileStarted>(&e)) out.started.insert(f->index);
        on_event(e);
      },
      extra);
  // The result as the transfer window has it judged: the facts its words and cards rest on.
  outcome::Facts facts;
  facts.summary = &out.summary;
  facts.source_name = "CARD";
  facts.csv_logs = format == settings::LogFormat::Csv;
  outcome::DestFacts& primary_facts = facts.dests.emplace_back();
  primary_facts.name = "PUI";
  primary_facts.role = "Primary";
  primary_facts.state = out.summary.dests[0].state;
  primary_facts.copied = out.summary.dests[0].copied;
  primary_facts.failed = out.summary.dests[0].failed.size();
  facts.to_copy.assign(out.plan.primary.size(), true);
  facts.started_files = out.started.size();
  out.result = outcome::of(facts);
  return out;
}

std::string all_messages(const IngestSummary& s) {
  std::string out;
  for (const LogEntry& e : s.log) out += e.message + "\n";
  return out;
}

// The .part files below `root`, by name.
std::set<std::string> parts_below(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.path().extension() == ".part") out.insert(e.path().filename().string());
  }
  return out;
}

// Large clips go through the copy pipeline, small ones through the batch (two files a batch);
// the paper trail is either kind. Each case is run several times: the kernel's attribute cache
// answers stat() for the dead drive for about a second, and the loss must not depend on where
// the failures fall in it.
TEST(FuseDriveDies, APrimaryWhoseFuseProcessIsKilledMidCopyIsDisconnectedInEveryRun) {
  struct Case {
    const char* name;
    size_t size;
    std::optional<settings::LogFormat> format;
  };
  const Case cases[] = {
      {"streamed, no log", copy::chunk_size + 4321, std::nullopt},
      {"streamed, transfer logs", copy::chunk_size + 4321, settings::LogFormat::Csv},
      {"batched, hash lists", 200u << 10, settings::LogFormat::AscMhl},
      {"batched, transfer logs", 200u << 10, settings::LogFormat::Csv},
  };
  for (const Case& c : cases) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      SCOPED_TRACE(fmt::format("{}, run {}", c.name, attempt + 1));
      ScratchFuseMount m(FuseKind::ExFat, {.size = 128ull << 20, .label = "PUI", .cluster = {}});
      KORVEL_REQUIRE_MOUNT(m);
      test::TempDir tmp;
      clips(tmp / "CARD", c.size);
      const fs::path primary = m.path() / "Footage";
      fs::create_directories(primary);
      run::Options extra;
      extra.batch.files = 2;
      size_t done = 0;
      bool killed = false;
      const Ingest r = ingest(
          tmp / "CARD", primary, tmp / "logs", c.format,
          [&](const IngestEvent& e) {
            if (std::holds_alternative<event::FileDone>(e) && ++done == 3) {
              killed = m.kill_server();
            }
          },
          extra);
      ASSERT_TRUE(killed);
      const DestSummary& p = r.summary.dests.at(0);
      EXPECT_EQ(p.state, DestState::Disconnected);
      EXPECT_EQ(p.loss, DestLoss::Unplugged);
      EXPECT_TRUE(r.summary.stopped);
      ASSERT_EQ(r.result.cards.size(), 1u);
      EXPECT_EQ(r.result.cards[0].status, "Disconnected");
      EXPECT_EQ(r.result.result_title, "Transfer stopped");

      // One message for the Primary: its loss, with the records this run keeps.
      std::vector<std::string> said;
      for (const LogEntry& e : r.summary.log) {
        if (e.place == Place::dest_at(0) && e.severity == Severity::Error) {
          said.push_back(e.message);
        }
      }
      ASSERT_EQ(said.size(), 1u) << all_messages(r.summary);
      const std::string& lost = said[0];
      EXPECT_TRUE(lost.starts_with("PUI disconnected during the write (")) << lost;
      ASSERT_GE(p.copied, 2u);
      if (c.format) {
        const std::string record =
            c.format == settings::LogFormat::Csv ? "transfer log" : "hash list";
        EXPECT_NE(lost.find(fmt::format(
                      "Nothing more is written there: the {} copies made there are in no {}.",
                      p.copied, record)),
                  std::string::npos)
            << lost;
      } else {
        EXPECT_NE(lost.find("). Nothing more is written there."), std::string::npos) << lost;
        EXPECT_EQ(lost.find("in no "), std::string::npos) << lost;
      }
      const std::string messages = all_messages(r.summary);
      if (c.format != settings::LogFormat::AscMhl) {
        EXPECT_EQ(messages.find("hash list"), std::string::npos) << messages;
      }
      // A copy speaks of no move and names no journal.
      EXPECT_EQ(messages.find("move"), std::string::npos) << messages;

      // A partial file is said as one that may be there (the kernel's attribute cache still
      // answered for it in the moment after the kill) or whose place could not be checked, never
      // as removed.
      if (lost.find(".part") != std::string::npos) {
        EXPECT_TRUE(lost.find("may still be there") != std::string::npos ||
                    lost.find("still there could not be checked.") != std::string::npos)
            << lost;
        EXPECT_EQ(lost.find("removed"), std::string::npos) << lost;
      }

      // Plugged back in: every partial file there is named, and only partial files of files
      // whose copy began are.
      ASSERT_TRUE(m.remount()) << m.refusal();
      const std::set<std::string> there = parts_below(primary);
      for (const std::string& part : there) EXPECT_NE(lost.find(part), std::string::npos) << part;
      for (size_t i = 0; i < r.plan.primary.size(); ++i) {
        const std::string part = copy::part_path(r.plan.primary[i].target).filename().string();
        if (!r.started.contains(i)) {
          EXPECT_EQ(lost.find(part), std::string::npos) << lost;
        }
      }
      EXPECT_FALSE(fs::exists(move_journal::path_in(primary)));
    }
  }
}

// The drive dies after the last file, as its paper trail begins: a copy, which writes no move
// journal, names none and speaks of no move, with either kind of paper trail; a move by renames
// (exFAT has no links), which wrote one, says that it was kept.
TEST(FuseDriveDies, OnlyAMoveNamesItsJournalWhenTheDriveDiesAtItsPaperTrail) {
  struct Case {
    const char* name;
    settings::LogFormat format;
    bool move;
  };
  for (const Case c : {Case{"copy, transfer logs", settings::LogFormat::Csv, false},
                       Case{"copy, hash lists", settings::LogFormat::AscMhl, false},
                       Case{"move, hash lists", settings::LogFormat::AscMhl, true}}) {
    SCOPED_TRACE(c.name);
    ScratchFuseMount m(FuseKind::ExFat, {.size = 128ull << 20, .label = "PUI", .cluster = {}});
    KORVEL_REQUIRE_MOUNT(m);
    test::TempDir tmp;
    const fs::path card = c.move ? m.path() / "CARD" : tmp / "CARD";
    clips(card, 100u << 10);
    const fs::path primary = m.path() / "Footage";
    fs::create_directories(primary);
    run::Options extra;
    bool killed = false;
    extra.before_trail = [&] { killed = m.kill_server(); };
    const Ingest r = ingest(
        card, primary, tmp / "logs", c.format, [](auto&) {}, extra, c.move);
    ASSERT_TRUE(killed);
    EXPECT_EQ(r.summary.moved, c.move);
    const std::string messages = all_messages(r.summary);
    const std::string kept =
        fmt::format("{} cannot be read: ", move_journal::path_in(primary).string());
    ASSERT_TRUE(m.remount()) << m.refusal();
    if (c.move) {
      EXPECT_NE(messages.find(kept), std::string::npos) << messages;
      EXPECT_NE(messages.find("It was kept: an interrupted move may have left files here"),
                std::string::npos)
          << messages;
      EXPECT_TRUE(fs::exists(move_journal::path_in(primary)));
    } else {
      EXPECT_EQ(r.summary.dests[0].copied, kClips);
      EXPECT_EQ(messages.find("journal"), std::string::npos) << messages;
      EXPECT_EQ(messages.find("move"), std::string::npos) << messages;
      EXPECT_FALSE(fs::exists(move_journal::path_in(primary)));
    }
  }
}

}  // namespace
}  // namespace korvel
