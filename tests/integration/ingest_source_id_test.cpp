// Every file copied is the file the card held when it was scanned, through the preparation and
// the run the application uses (`ui::prepare`, `run::run`): a card swapped mid-run for another of
// the same label on the same mount point (real ext4 images on a loop device, the second put on
// the same device where it can be), and a file changed while it is read (rewritten in place,
// grown) or since it was scanned, in every verification mode.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/ingest/handover/prepare.hpp"
#include "engine/ingest/outcome.hpp"
#include "engine/ingest/run.hpp"
#include "engine/util/xxh64.hpp"
#include "support/camera_fixture.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"

using namespace korvel;
using namespace korvel::ingest;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kT = 1715940000;

// A command's standard output (trimmed), or none when it failed.
std::optional<std::string> capture(const std::string& cmd) {
  FILE* p = ::popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  if (::pclose(p) != 0) return std::nullopt;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

bool sh(const std::string& cmd) {
  return capture(cmd).has_value();
}

std::string hex(const std::string& bytes) {
  return fmt::format("{:016x}", hash::xxh64(bytes.data(), bytes.size()));
}

// Every file's text below `root`, joined (hash lists, transfer logs).
std::string all_text(const fs::path& root) {
  std::string out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_regular_file() && it->file_size() < (1u << 20)) out += test::read_file(it->path());
  }
  return out;
}

// `count` clips DCIM/100TEST/C_0001.MOV… of `size` random bytes (seeded), all with one time.
std::map<std::string, std::string> clips(const fs::path& dir, size_t count, size_t size,
                                         uint32_t seed) {
  std::mt19937 rng(seed);
  std::map<std::string, std::string> out;
  for (size_t i = 1; i <= count; ++i) {
    const std::string name = fmt::format("C_{:04}.MOV", i);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    const fs::path p = test::touch(dir, "DCIM/100TEST/" + name, bytes);
    test::set_mtime(p, kT);
    out[name] = std::move(bytes);
  }
  return out;
}

// Two cards of one label, each an ext4 image made from a folder of its own, the first mounted
// at `point` on a loop device; `swap` mounts the second there in its place.
class TwoCards {
 public:
  TwoCards(const test::TempDir& tmp, size_t count, size_t size) : point_(tmp / "CARD") {
    fs::create_directories(point_);
    const unsigned mib = static_cast<unsigned>(count * size / (1 << 20) + 16);
    for (int k = 0; k < 2; ++k) {
      const fs::path dir = tmp / fmt::format("content{}", k);
      bytes_[k] = clips(dir, count, size, 7 + k);
      images_[k] = tmp / fmt::format("card{}.img", k);
      if (!sh(fmt::format("truncate -s {}M '{}' && mkfs.ext4 -q -F -L CARD -d '{}' '{}'", mib,
                          images_[k].native(), dir.native(), images_[k].native()))) {
        refusal_ = "mkfs.ext4 -d refused";
        return;
      }
    }
    auto dev = capture(fmt::format("losetup --find --show '{}'", images_[0].native()));
    if (!dev) {
      refusal_ = "losetup refused (needs root)";
      return;
    }
    device_ = *dev;
    if (!sh(fmt::format("mount -t ext4 '{}' '{}'", device_, point_.native()))) {
      refusal_ = "mount refused";
      return;
    }
    mounted_ = true;
  }
  ~TwoCards() {
    if (mounted_) sh(fmt::format("umount -l '{}'", point_.native()));
    if (!device_.empty()) sh(fmt::format("losetup -d '{}'", device_));
  }

  // Lazily unmounts the first card and mounts the second at the same point, on the same loop
  // device when it can be given the second image (else on another).
  bool swap() {
    sh(fmt::format("umount -l '{}'", point_.native()));
    mounted_ = false;
    const std::string first = device_;
    sh(fmt::format("losetup -d '{}'", first));
    if (sh(fmt::format("losetup '{}' '{}'", first, images_[1].native()))) {
      same_device_ = true;
    } else {
      auto dev = capture(fmt::format("losetup --find --show '{}'", images_[1].native()));
      if (!dev) return false;
      device_ = *dev;
    }
    mounted_ = sh(fmt::format("mount -t ext4 '{}' '{}'", device_, point_.native()));
    return mounted_;
  }

  bool mounted() const { return mounted_; }
  const std::string& refusal() const { return refusal_; }
  bool same_device() const { return same_device_; }
  const fs::path& point() const { return point_; }
  const std::map<std::string, std::string>& bytes(int k) const { return bytes_[k]; }

 private:
  fs::path point_;
  fs::path images_[2];
  std::map<std::string, std::string> bytes_[2];
  std::string device_;
  bool mounted_ = false, same_device_ = false;
  std::string refusal_;
};

struct Ingest {
  std::optional<ui::Prepared> prepared;
  IngestSummary summary;
  outcome::Result result;
};

// The card at `card` prepared as the Ingest window's Start prepares it, to `d1` with `d2` as the
// Backup, and run with `mode`; `on_event` sees every event on the run thread.
Ingest run_card(const fs::path& card, const fs::path& d1, const fs::path& d2, const fs::path& logs,
                settings::Verification mode,
                const std::function<void(const IngestEvent&)>& on_event,
                const run::Options& extra = {}) {
  Ingest out;
  ui::PrepareInput in;
  in.source = card;
  in.source_token = "CARD";
  in.primary = d1;
  in.settings.dest_backup = d2;
  in.settings.verification = mode;
  auto prepared = ui::prepare(in);
  EXPECT_TRUE(prepared) << prepared.error().text;
  if (!prepared) return out;
  out.prepared = std::move(*prepared);
  const settings::TransferSettings transfers;
  RunOptions options;
  options.logs_dir = logs;
  options.source = card;
  options.source_name = "CARD";
  options.dest_names = {"PUI", "BAK"};
  options.verification = mode;
  options.checksums = transfers.needs_checksums(mode);
  options.log = transfers.log_to_write();
  std::atomic<bool> cancel{false};
  out.summary = run::run(
      out.prepared->plan, options, std::nullopt, nullptr, cancel,
      [&](IngestEvent e) { on_event(e); }, extra);
  outcome::Facts facts;
  facts.summary = &out.summary;
  facts.source_name = "CARD";
  for (size_t d = 0; d < 2; ++d) {
    outcome::DestFacts df;
    df.name = options.dest_names[d];
    df.role = d == 0 ? "Primary" : "Backup";
    df.state = out.summary.dests[d].state;
    df.copied = out.summary.dests[d].copied;
    df.failed = out.summary.dests[d].failed.size();
    facts.dests.push_back(df);
  }
  facts.to_copy.assign(out.prepared->plan.primary.size(), true);
  facts.total_files = out.prepared->plan.primary.size();
  facts.started_files = facts.total_files;
  out.result = outcome::of(facts);
  return out;
}

std::string log_text(const IngestSummary& s) {
  std::string out;
  for (const LogEntry& e : s.log) out += e.message + "\n";
  return out;
}

}  // namespace

// Card A is swapped for card B (the same label, the same names, sizes and times, the same inode
// numbers, mounted on the same point and device) after a few files are done: no copy holds B's
// bytes, no record names B's checksums, the rest of A is said to be uncopied, and nothing reads
// as complete. Large files go through the copy pipeline, small ones through the batch.
TEST(SourceIdentity, ACardSwappedMidRunIsNeverCopiedUnderTheFirstCardsNames) {
  struct Case {
    const char* name;
    size_t size;
  };
  for (const Case c : {Case{"streamed", 5u << 20}, Case{"batched", 64u << 10}}) {
    SCOPED_TRACE(c.name);
    test::TempDir tmp;
    TwoCards cards(tmp, 10, c.size);
    if (!cards.mounted()) {
      if (test::in_ci()) FAIL() << cards.refusal();
      GTEST_SKIP() << cards.refusal();
    }
    fs::create_directories(tmp / "PUI");
    fs::create_directories(tmp / "BAK");
    size_t done = 0;
    bool swapped = false;
    run::Options extra;
    extra.batch.files = 2;  // small files commit two at a time, so the swap falls mid-run
    const Ingest r = run_card(
        cards.point(), tmp / "PUI", tmp / "BAK", tmp / "logs",
        settings::Verification::SourceAndDestination,
        [&](const IngestEvent& e) {
          if (std::holds_alternative<event::FileDone>(e) && ++done == 3) swapped = cards.swap();
        },
        extra);
    ASSERT_TRUE(swapped);
    ASSERT_TRUE(r.prepared);
    EXPECT_TRUE(cards.same_device() || !test::in_ci()) << "the second card took another device";

    // Every copy under a final name is card A's file of that name.
    size_t copies = 0;
    for (const auto* list : {&r.prepared->plan.primary, &r.prepared->plan.backup}) {
      for (const PlannedCopy& c : *list) {
        if (!fs::exists(c.target)) continue;
        ++copies;
        const std::string name = c.file.path.filename().native();
        EXPECT_TRUE(test::read_file(c.target) == cards.bytes(0).at(name))
            << c.target << " is not card A's " << name;
      }
    }
    EXPECT_GE(copies, 2 * 3u);
    EXPECT_LT(copies, 2 * 10u);
    // No hash list or transfer log names a checksum of card B.
    const std::string records =
        all_text(tmp / "PUI") + all_text(tmp / "BAK") + all_text(tmp / "logs");
    for (const auto& [name, b] : cards.bytes(1)) {
      EXPECT_EQ(records.find(hex(b)), std::string::npos) << "card B's " << name << " is recorded";
    }
    EXPECT_TRUE(r.summary.source_replaced);
    EXPECT_TRUE(r.summary.source_lost);
    ASSERT_FALSE(r.summary.not_read.empty());
    EXPECT_EQ(r.summary.not_read.back().filename(), "C_0010.MOV");
    EXPECT_NE(log_text(r.summary).find("CARD was replaced by another card during the transfer: C_"),
              std::string::npos)
        << log_text(r.summary);
    EXPECT_NE(r.result.result_title, "Transfer complete");
    EXPECT_EQ(r.result.notice_body.find("Every file is on"), std::string::npos);
    EXPECT_EQ(r.result.notice_title, "CARD was replaced by another card.");
    for (const std::string& line : r.result.lines) {
      EXPECT_EQ(line.find("Checksums matched"), std::string::npos) << line;
    }
  }
}

// A clip rewritten in place (its first MiB, the same size) or grown while it is read, and a small
// file changed after the scan, in every verification mode: none of them is copied, listed or
// verified, each is said as changed, and the other files are copied as usual.
TEST(SourceIdentity, AFileChangedWhileReadIsNeitherVerifiedNorListed) {
  using settings::Verification;
  enum class Change { Rewritten, Grown };
  for (const Verification mode :
       {Verification::Transfer, Verification::Source, Verification::SourceAndDestination}) {
    for (const Change change : {Change::Rewritten, Change::Grown}) {
      SCOPED_TRACE(fmt::format("mode {} {}", static_cast<int>(mode),
                               change == Change::Grown ? "grown" : "rewritten"));
      test::TempDir tmp;
      const fs::path card = tmp / "CARD";
      const auto bytes = clips(card, 3, 12u << 20, 3);  // C_0001…C_0003, streamed
      const fs::path small = test::touch(card, "DCIM/100TEST/C_0004.MOV", "small clip");
      test::set_mtime(small, kT);
      const fs::path big = card / "DCIM/100TEST/C_0001.MOV";
      fs::create_directories(tmp / "PUI");
      fs::create_directories(tmp / "BAK");
      bool touched = false;
      run::Options extra;
      extra.hooks.after_read = [&](const fs::path& source, uint64_t read) {
        if (touched || source != big || read == 0) return;
        touched = true;
        const int fd = ::open(big.c_str(), O_WRONLY | (change == Change::Grown ? O_APPEND : 0));
        ASSERT_GE(fd, 0);
        const std::string junk(1 << 20, 'x');
        ASSERT_EQ(::write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
        ::close(fd);
      };
      const Ingest r = run_card(
          card, tmp / "PUI", tmp / "BAK", tmp / "logs", mode,
          [&](const IngestEvent& e) {
            // The small clip changes after the scan, before it is opened.
            if (auto* s = std::get_if<event::FileStarted>(&e); s && s->name == "C_0004.MOV") {
              test::touch(card, "DCIM/100TEST/C_0004.MOV", "other clip");
            }
          },
          extra);
      ASSERT_TRUE(touched);
      ASSERT_TRUE(r.prepared);
      for (const auto* list : {&r.prepared->plan.primary, &r.prepared->plan.backup}) {
        for (const PlannedCopy& c : *list) {
          const std::string name = c.file.path.filename().native();
          if (name == "C_0001.MOV" || name == "C_0004.MOV") {
            EXPECT_FALSE(fs::exists(c.target)) << c.target;
            EXPECT_FALSE(fs::exists(c.target.native() + ".part")) << c.target;
          } else {
            EXPECT_TRUE(test::read_file(c.target) == bytes.at(name)) << c.target;
          }
        }
      }
      const std::string records = all_text(tmp / "PUI") + all_text(tmp / "BAK");
      EXPECT_EQ(records.find(hex(bytes.at("C_0001.MOV"))), std::string::npos);
      EXPECT_EQ(records.find(hex(test::read_file(big))), std::string::npos);
      ASSERT_EQ(r.summary.changed.size(), 2u);
      EXPECT_TRUE(r.summary.unreadable.empty()) << r.summary.unreadable.front().second;
      for (const DestSummary& d : r.summary.dests) {
        EXPECT_EQ(d.copied, 2u);
        EXPECT_TRUE(d.failed.empty()) << d.failed.front().second;  // the card's doing
      }
      const std::string log = log_text(r.summary);
      EXPECT_NE(log.find("C_0001.MOV changed on the card while it was copied: copy it again."),
                std::string::npos)
          << log;
      EXPECT_NE(log.find("C_0004.MOV changed on the card since it was scanned: copy it again."),
                std::string::npos)
          << log;
      EXPECT_NE(r.result.result_title, "Transfer complete");
      EXPECT_EQ(r.result.notice_body,
                "2 files changed on the card while they were copied and were not copied. "
                "Everything else was copied.");
      EXPECT_EQ(r.result.source_state, "Read, 2 files changed");
      bool said = false;
      for (const std::string& line : r.result.lines) {
        said = said || line == "C_0001.MOV changed on the card while it was copied: copy it again.";
      }
      EXPECT_TRUE(said);
    }
  }
}
