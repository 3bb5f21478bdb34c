// Every file copied is the file the card held when it was scanned, through the preparation and
// the run the application uses (`ui::prepare`, `run::run`): a card swapped mid-run for another of
// the same label on the same mount point (real ext4 images on a loop device, the second put on
// the same device where it can be), and a file changed while it is read (rewritten in place,
// grown) or since it was scanned, in every verification mode.
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "engine/camera/media.hpp"
#include "engine/ingest/handover/prepare.hpp"
#include "engine/ingest/outcome.hpp"
#include "engine/ingest/progress_text.hpp"
#include "engine/ingest/run.hpp"
#include "engine/util/display_text.hpp"
#include "engine/util/fd.hpp"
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

// `count` clips DCIM/100TEST/C_0001.MOV… of `size` random bytes (seeded; every second one of
// `small` bytes where given, as a card mixing clips and photos), all with one time.
std::map<std::string, std::string> clips(const fs::path& dir, size_t count, size_t size,
                                         uint32_t seed, int64_t time = kT, size_t small = 0) {
  std::mt19937 rng(seed);
  std::map<std::string, std::string> out;
  for (size_t i = 1; i <= count; ++i) {
    const std::string name = fmt::format("C_{:04}.MOV", i);
    std::string bytes(small != 0 && i % 2 == 0 ? small : size, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    const fs::path p = test::touch(dir, "DCIM/100TEST/" + name, bytes);
    test::set_mtime(p, time);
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

// The drivers a camera card of this machine can be mounted with: the kernel's where it has the
// file system, and FUSE (exfat-fuse; fusefat named by its device in the mount table as a
// device's FUSE mount is, and fusefat mounted the ordinary way, whose mount table names
// "fusefat" as its source: no serial can be read through it).
enum class CardFs { ExfatFuse, ExfatKernel, Fat32Fuse, Fat32FusePlain, Fat32Kernel };

const char* fs_name(CardFs f) {
  switch (f) {
    case CardFs::ExfatFuse:
      return "exFAT through exfat-fuse";
    case CardFs::ExfatKernel:
      return "exFAT through the kernel";
    case CardFs::Fat32Fuse:
      return "FAT32 through fusefat, named by its device";
    case CardFs::Fat32FusePlain:
      return "FAT32 through fusefat";
    case CardFs::Fat32Kernel:
      return "FAT32 through the kernel";
  }
  return "";
}

bool kernel_has(std::string_view type) {
  const std::string table = test::read_file("/proc/filesystems");
  return table.find(fmt::format("\t{}\n", type)) != std::string::npos;
}

// The drivers to try here: FUSE always, the kernel's where it has them.
std::vector<CardFs> card_drivers() {
  std::vector<CardFs> out{CardFs::ExfatFuse, CardFs::Fat32Fuse, CardFs::Fat32FusePlain};
  if (kernel_has("exfat")) out.push_back(CardFs::ExfatKernel);
  if (kernel_has("vfat")) out.push_back(CardFs::Fat32Kernel);
  return out;
}

// Two camera cards formatted alike (the same label EOS_DIGITAL, the same folder and clip names,
// each its own serial as a camera writes one when it formats), made as images and attached in
// turn to one loop device mounted at one point, as a reader's slot gives the next card. Card B's
// clips have card A's sizes, and its times or `b_time`. Card C (2) is a copy of card A's image,
// the same serial, with its clips' bytes rewritten (the same sizes and times). With
// `allow_other`, FUSE mounts let every user read the card.
class CameraCards {
 public:
  CameraCards(const test::TempDir& tmp, CardFs kind, size_t count, size_t size, int64_t b_time,
              bool allow_other = false, size_t small = 0)
      : kind_(kind), point_(tmp / "EOS_DIGITAL"), allow_other_(allow_other), tmp_(tmp.path()) {
    fs::create_directories(point_);
    const bool fat =
        kind == CardFs::Fat32Fuse || kind == CardFs::Fat32FusePlain || kind == CardFs::Fat32Kernel;
    const unsigned mib = static_cast<unsigned>(count * size / (1 << 20) + 40);
    const char* serials[2] = {"6B7F7DD5", "EF7F5DDB"};
    for (int k = 0; k < 2; ++k) {
      const fs::path dir = tmp / fmt::format("content{}", k);
      bytes_[k] = clips(dir, count, size, 7 + k, k == 0 ? kT : b_time, small);
      images_[k] = tmp / fmt::format("card{}.img", k);
      const std::string format =
          fat ? fmt::format("mkfs.vfat -F 32 -i {} -n EOS_DIGITAL", serials[k])
              : std::string("mkfs.exfat -L EOS_DIGITAL");
      if (!sh(fmt::format("truncate -s {}M '{}' && {} '{}'", mib, images_[k].native(), format,
                          images_[k].native()))) {
        refusal_ = "formatting refused: " + format;
        return;
      }
      if (!attach(images_[k]) || !mount()) return;
      // The clips with their times (cp keeps them), then the card taken out.
      if (!sh(fmt::format("cp -r --preserve=timestamps '{}/DCIM' '{}/'", dir.native(),
                          point_.native()))) {
        refusal_ = "copying the clips onto the card refused";
        return;
      }
      if (!eject()) return;
    }
    // Card C: card A's image copied, its clips rewritten in place with other bytes.
    images_[2] = tmp / "card2.img";
    if (!sh(fmt::format("cp '{}' '{}'", images_[0].native(), images_[2].native())) ||
        !attach(images_[2]) || !mount()) {
      return;
    }
    std::mt19937 rng(99);
    for (const auto& [name, a] : bytes_[0]) {
      std::string bytes(a.size(), '\0');
      for (char& c : bytes) c = static_cast<char>(rng());
      const fs::path p = point_ / "DCIM/100TEST" / name;
      const int fd = ::open(p.c_str(), O_WRONLY | O_CLOEXEC);
      const bool written =
          fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
      if (fd >= 0) ::close(fd);
      if (!written) {
        refusal_ = "rewriting card C's clips refused";
        return;
      }
      test::set_mtime(p, kT);
      bytes_[2][name] = std::move(bytes);
    }
    if (!eject()) return;
    mounted_ = attach(images_[0]) && mount();
  }
  ~CameraCards() {
    eject();
    if (other_mounted_) sh(fmt::format("umount -l '{}'", (tmp_ / "OTHER").native()));
    if (!other_device_.empty()) sh(fmt::format("losetup -d '{}'", other_device_));
  }

  // Another FUSE card mounted elsewhere (and kept there) once this one is out, as a second
  // reader's is: the kernel gives it the FUSE device number that the card here left free. Its
  // loop device is taken first, so that it does not take this slot's.
  bool attach_other() {
    const fs::path image = tmp_ / "other.img";
    auto dev =
        capture(fmt::format("truncate -s 16M '{}' && mkfs.exfat -L OTHER '{}' >/dev/null && "
                            "losetup --find --show '{}'",
                            image.native(), image.native(), image.native()));
    if (!dev) return false;
    other_device_ = *dev;
    return true;
  }
  bool mount_other_fuse() {
    const fs::path point = tmp_ / "OTHER";
    fs::create_directories(point);
    other_mounted_ = sh(fmt::format("mount.exfat-fuse '{}' '{}'", other_device_, point.native()));
    return other_mounted_;
  }
  // Card A out of the reader, then `k` (1: card B; 0: card A again) in the same slot, mounted
  // at the same point and listed (as a file manager or a thumbnailer lists a card it sees
  // mounted) in reverse order, so that a file system numbering inodes as it looks files up gives
  // other numbers than the scan saw.
  bool insert(int k, bool other_fuse_between = false) {
    if (other_fuse_between && !attach_other()) return false;
    if (!eject()) return false;
    if (other_fuse_between && !mount_other_fuse()) return false;
    if (!attach(images_[k]) || !mount()) return false;
    return sh(fmt::format("ls -lr '{}/DCIM/100TEST' >/dev/null", point_.native()));
  }

  bool mounted() const { return mounted_; }
  const std::string& refusal() const { return refusal_; }
  const fs::path& point() const { return point_; }
  const std::string& device() const { return device_; }
  bool same_device() const { return same_device_; }
  const std::map<std::string, std::string>& bytes(int k) const { return bytes_[k]; }

 private:
  bool attach(const fs::path& image) {
    if (!device_.empty() && reattach(image)) return true;
    auto dev = capture(fmt::format("losetup --find --show '{}'", image.native()));
    if (!dev) {
      refusal_ = "losetup refused (needs root)";
      return false;
    }
    same_device_ = device_.empty() || *dev == device_;
    device_ = *dev;
    return true;
  }
  bool mount() {
    std::string cmd;
    switch (kind_) {
      case CardFs::ExfatFuse:
        cmd = fmt::format("mount.exfat-fuse {}'{}' '{}'", allow_other_ ? "-o allow_other " : "",
                          device_, point_.native());
        break;
      case CardFs::ExfatKernel:
        cmd = fmt::format("mount -t exfat '{}' '{}'", device_, point_.native());
        break;
      case CardFs::Fat32Fuse:
        // Named by its device in the mount table, as a device's FUSE mount names its source.
        cmd = fmt::format("fusefat -o rw+{} -o fsname='{}' '{}' '{}'",
                          allow_other_ ? " -o allow_other" : "", device_, device_, point_.native());
        break;
      case CardFs::Fat32FusePlain:
        cmd = fmt::format("fusefat -o rw+{} '{}' '{}'", allow_other_ ? " -o allow_other" : "",
                          device_, point_.native());
        break;
      case CardFs::Fat32Kernel:
        cmd = fmt::format("mount -t vfat '{}' '{}'", device_, point_.native());
        break;
    }
    mounted_ = sh(cmd);
    if (!mounted_) refusal_ = "mount refused: " + cmd;
    return mounted_;
  }
  bool eject() {
    if (mounted_) sh(fmt::format("umount -l '{}'", point_.native()));
    mounted_ = false;
    if (!device_.empty()) {
      // Detached once the FUSE daemon or the lazy unmount lets go of it; the next card takes
      // the device the moment it is free (`reattach`).
      sh(fmt::format("losetup -d '{}'", device_));
    }
    return true;
  }
  // `image` bound to the device the last card had, as soon as that card's detach lets go of it:
  // tried in a tight loop in this process, so that another test's `losetup --find` running at the
  // same time has next to no moment to take the device in between. The device is opened afresh
  // for each try: an open of ours would keep the old card's detach (done at its last close) from
  // ever happening. False when another image holds it, or after a minute.
  bool reattach(const fs::path& image) {
    const int file = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    if (file < 0) return false;
    bool bound = false;
    const std::string backing =
        fmt::format("/sys/block/{}/loop/backing_file", fs::path(device_).filename().native());
    const std::string ours[3] = {fs::weakly_canonical(images_[0]).native(),
                                 fs::weakly_canonical(images_[1]).native(),
                                 fs::weakly_canonical(images_[2]).native()};
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < end) {
      const int loop = ::open(device_.c_str(), O_RDWR | O_CLOEXEC);
      if (loop < 0) break;
      const bool set = ::ioctl(loop, LOOP_SET_FD, file) == 0;
      const int error = errno;
      ::close(loop);
      if (set) {
        bound = true;
        break;
      }
      if (error != EBUSY) break;
      const std::string held = test::read_file(backing);
      const std::string held_by = held.substr(0, held.find('\n'));
      if (!held_by.empty() && held_by != ours[0] && held_by != ours[1] && held_by != ours[2]) {
        break;  // another test's image
      }
      ::usleep(100);
    }
    ::close(file);
    return bound;
  }

  CardFs kind_;
  fs::path point_;
  bool allow_other_ = false;
  fs::path tmp_;
  fs::path images_[3];
  std::map<std::string, std::string> bytes_[3];
  std::string device_;
  bool mounted_ = false, same_device_ = true;
  std::string refusal_;
  std::string other_device_;
  bool other_mounted_ = false;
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
                const run::Options& extra = {}, const std::string& name = "CARD",
                bool move = false) {
  Ingest out;
  ui::PrepareInput in;
  in.source = card;
  in.source_token = name;
  in.primary = d1;
  if (!move) in.settings.dest_backup = d2;
  in.move_files = move;
  in.settings.verification = mode;
  auto prepared = ui::prepare(in);
  EXPECT_TRUE(prepared) << prepared.error().text;
  if (!prepared) return out;
  out.prepared = std::move(*prepared);
  const settings::TransferSettings transfers;
  RunOptions options;
  options.logs_dir = logs;
  options.source = card;
  options.source_name = name;
  options.dest_names = {"PUI", "BAK"};
  if (move) options.dest_names.pop_back();
  options.move_files = move;
  options.verification = mode;
  options.checksums = transfers.needs_checksums(mode);
  options.log = transfers.log_to_write();
  std::atomic<bool> cancel{false};
  // What the transfer window follows of the run: the files whose reading began and ended, the
  // bytes read.
  uint64_t started = 0, done = 0, read = 0, total_files = 0, total_bytes = 0;
  out.summary = run::run(
      out.prepared->plan, options, std::nullopt, nullptr, cancel,
      [&](IngestEvent e) {
        if (auto* b = std::get_if<event::Started>(&e)) {
          total_files = b->files;
          total_bytes = b->bytes;
        }
        if (std::holds_alternative<event::FileStarted>(e)) ++started;
        if (std::holds_alternative<event::FileDone>(e)) ++done;
        if (auto* p = std::get_if<event::Progress>(&e)) read = p->read;
        on_event(e);
      },
      extra);
  outcome::Facts facts;
  facts.summary = &out.summary;
  facts.source_name = name;
  for (size_t d = 0; d < out.summary.dests.size(); ++d) {
    outcome::DestFacts df;
    df.name = options.dest_names[d];
    df.role = d == 0 ? "Primary" : "Backup";
    df.state = out.summary.dests[d].state;
    df.copied = out.summary.dests[d].copied;
    df.failed = out.summary.dests[d].failed.size();
    facts.dests.push_back(df);
  }
  facts.to_copy.assign(out.prepared->plan.primary.size(), true);
  facts.total_files = total_files;
  facts.total_bytes = total_bytes;
  facts.started_files = started;
  facts.done_files = done;
  facts.bytes_read = read;
  out.result = outcome::of(facts);
  return out;
}

// The card at `point` (named `name`) ingested with checksums to PUI and BAK below `tmp`, `swap`
// called on the run thread once three files are done; small files commit two at a time, so that
// the swap falls mid-run.
Ingest run_swapping(const test::TempDir& tmp, const fs::path& point, const std::string& name,
                    const std::function<void()>& swap) {
  fs::create_directories(tmp / "PUI");
  fs::create_directories(tmp / "BAK");
  size_t done = 0;
  run::Options extra;
  extra.batch.files = 2;
  return run_card(
      point, tmp / "PUI", tmp / "BAK", tmp / "logs", settings::Verification::SourceAndDestination,
      [&](const IngestEvent& e) {
        if (std::holds_alternative<event::FileDone>(e) && ++done == 3) swap();
      },
      extra, name);
}

// The copies under a final name, each checked to be card A's file of that name (`a`).
size_t copies_of(const Ingest& r, const std::map<std::string, std::string>& a) {
  size_t copies = 0;
  for (const auto* list : {&r.prepared->plan.primary, &r.prepared->plan.backup}) {
    for (const PlannedCopy& p : *list) {
      if (!fs::exists(p.target)) continue;
      ++copies;
      const std::string name = p.file->path.filename().native();
      EXPECT_TRUE(test::read_file(p.target) == a.at(name))
          << p.target << " is not card A's " << name;
    }
  }
  return copies;
}

// No hash list or transfer log below `tmp`'s destinations and logs names a checksum of card B.
void nothing_recorded_of(const test::TempDir& tmp, const std::map<std::string, std::string>& b) {
  const std::string records =
      all_text(tmp / "PUI") + all_text(tmp / "BAK") + all_text(tmp / "logs");
  for (const auto& [name, bytes] : b) {
    EXPECT_EQ(records.find(hex(bytes)), std::string::npos) << "card B's " << name << " is recorded";
  }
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
    // Another program's `losetup --find` may take the device in the moment it is free between
    // the cards: the case is played again then, since it checks both cards on one device.
    for (int attempt = 0; attempt < 5; ++attempt) {
      test::TempDir tmp;
      TwoCards cards(tmp, 10, c.size);
      if (!cards.mounted()) {
        if (test::in_ci()) FAIL() << cards.refusal();
        GTEST_SKIP() << cards.refusal();
      }
      bool swapped = false;
      const Ingest r = run_swapping(tmp, cards.point(), "CARD", [&] { swapped = cards.swap(); });
      ASSERT_TRUE(swapped);
      ASSERT_TRUE(r.prepared);
      if (!cards.same_device() && attempt < 4) continue;
      EXPECT_TRUE(cards.same_device() || !test::in_ci()) << "the second card took another device";

      const size_t copies = copies_of(r, cards.bytes(0));
      EXPECT_GE(copies, 2 * 3u);
      EXPECT_LT(copies, 2 * 10u);
      nothing_recorded_of(tmp, cards.bytes(1));
      EXPECT_TRUE(r.summary.source_replaced);
      EXPECT_TRUE(r.summary.source_lost);
      ASSERT_FALSE(r.summary.not_read.empty());
      EXPECT_EQ(r.summary.not_read.back().filename(), "C_0010.MOV");
      EXPECT_NE(
          log_text(r.summary).find("CARD was replaced by another card during the transfer: C_"),
          std::string::npos)
          << log_text(r.summary);
      EXPECT_NE(r.result.result_title, "Transfer complete");
      EXPECT_EQ(r.result.notice_body.find("Every file is on"), std::string::npos);
      EXPECT_EQ(r.result.notice_title, "CARD was replaced by another card.");
      for (const std::string& line : r.result.lines) {
        EXPECT_EQ(line.find("Checksums matched"), std::string::npos) << line;
      }
      break;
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
          const std::string name = c.file->path.filename().native();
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
      // One changed while it was read, the other since the scan.
      EXPECT_EQ(r.result.notice_body,
                "2 files changed on the card and were not copied. Everything else was copied.");
      EXPECT_EQ(r.result.source_state, "Read, 2 files changed");
      bool said = false;
      for (const std::string& line : r.result.lines) {
        said = said || line == "C_0001.MOV changed on the card while it was copied: copy it again.";
      }
      EXPECT_TRUE(said);
    }
  }
}

// Camera cards on the file systems cameras write (exFAT, FAT32; through FUSE, and the kernel's
// drivers where present), two of one label each attached in turn to the same loop device and
// mounted at the same point, listed after the mount: card B with card A's sizes and times (what
// the file system says of a file is then all alike), card B with its own times, card C made from
// card A's image (the same serial) with other clip bytes, and card A put back (also after
// another FUSE card took the device number its mount had). Another card stops the run at once
// with one sentence, nothing of it copied or listed, the figures counting only the files read,
// and the ingest run again with card A back copies only the rest; the same card put back is
// copied whole and nothing reads as changed.
TEST(SourceIdentity, ACameraCardIsKnownByItsSerialAndByWhatItHolds) {
  enum class Then { OtherSameTimes, OtherTimes, ImageCopy, SameBack, SameBackAfterOtherFuse };
  struct Case {
    const char* name;
    Then then;
    size_t size;
    size_t small = 0;  // every second clip's size, where the card mixes sizes
  };
  const Case cases[] = {
      {"card B, A's sizes and times, streamed", Then::OtherSameTimes, 3u << 20},
      {"card B, A's sizes and times, batched", Then::OtherSameTimes, 64u << 10},
      // Large and small files in flight at once may both meet the other card.
      {"card B, clips and photos mixed", Then::OtherSameTimes, 3u << 20, 64u << 10},
      {"card B with its own times", Then::OtherTimes, 64u << 10},
      {"card C, a copy of A's image with other clips", Then::ImageCopy, 64u << 10},
      {"card A put back, streamed", Then::SameBack, 3u << 20},
      {"card A put back, batched", Then::SameBack, 64u << 10},
      {"card A put back after another FUSE mount", Then::SameBackAfterOtherFuse, 64u << 10},
  };
  for (const CardFs kind : card_drivers()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{}: {}", fs_name(kind), c.name));
      bool retry = true;
      for (int attempt = 0; retry && attempt < 5; ++attempt) {
        retry = false;
        [&] {
          test::TempDir tmp;
          CameraCards cards(tmp, kind, 10, c.size, c.then == Then::OtherTimes ? kT + 3600 : kT,
                            false, c.small);
          if (!cards.mounted()) {
            if (test::in_ci()) FAIL() << cards.refusal();
            GTEST_SKIP() << cards.refusal();
          }
          const bool back = c.then == Then::SameBack || c.then == Then::SameBackAfterOtherFuse;
          const int other = c.then == Then::ImageCopy ? 2 : 1;
          bool inserted = false;
          const Ingest r = run_swapping(tmp, cards.point(), "EOS_DIGITAL", [&] {
            inserted = cards.insert(back ? 0 : other, c.then == Then::SameBackAfterOtherFuse);
          });
          ASSERT_TRUE(inserted) << cards.refusal();
          ASSERT_TRUE(r.prepared);
          // Another program's `losetup --find` may take the slot's device in the moment it is free
          // between the cards: the case is played again then, since what it checks needs both cards
          // in one slot.
          if (!cards.same_device() && attempt < 4) {
            retry = true;
            return;
          }
          EXPECT_TRUE(cards.same_device() || !test::in_ci())
              << "the second card took another device";
          const std::string log = log_text(r.summary);
          EXPECT_EQ(log.find("changed on the card"), std::string::npos) << log;
          EXPECT_TRUE(r.summary.changed.empty());

          const size_t copies = copies_of(r, cards.bytes(0));
          if (back) {
            EXPECT_EQ(copies, 2 * 10u);
            EXPECT_FALSE(r.summary.source_replaced);
            EXPECT_EQ(r.result.result_title, "Transfer complete") << log;
            EXPECT_EQ(r.result.notice_body, "Every file is on PUI and BAK.");
            EXPECT_EQ(r.result.source_detail, "10 of 10 files read");
            return;
          }
          EXPECT_GE(copies, 2 * 3u);
          EXPECT_LT(copies, 2 * 10u);
          nothing_recorded_of(tmp, cards.bytes(other));
          EXPECT_TRUE(r.summary.source_replaced);
          // The figures count the files read, not one refused before its first byte.
          const size_t read = copies / 2;
          uint64_t read_bytes = 0, all_bytes = 0;
          for (const PlannedCopy& p : r.prepared->plan.primary) {
            all_bytes += p.file->size;
            if (fs::exists(p.target)) read_bytes += p.file->size;
          }
          EXPECT_EQ(r.result.overall_title, fmt::format("Stopped at {} of 10 files \u00b7 {} of {}",
                                                        read, display_text::human_bytes(read_bytes),
                                                        display_text::human_bytes(all_bytes)));
          size_t said = 0;
          for (size_t at = 0;
               (at = log.find("was replaced by another card", at)) != std::string::npos; ++at) {
            ++said;
          }
          EXPECT_EQ(said, 1u) << log;
          EXPECT_NE(log.find("EOS_DIGITAL was replaced by another card during the transfer: C_"),
                    std::string::npos)
              << log;
          EXPECT_EQ(r.result.notice_title, "EOS_DIGITAL was replaced by another card.");
          EXPECT_EQ(r.result.source_state, "Replaced");
          // Every file of card A is copied or said as not copied on each destination.
          for (const DestSummary& d : r.summary.dests) {
            EXPECT_TRUE(d.failed.empty()) << d.failed.front().second;
            EXPECT_EQ(d.copied + d.not_copied, 10u);
            EXPECT_EQ(d.copied, copies / 2);
          }
          for (const outcome::Card& card : r.result.cards) {
            EXPECT_EQ(card.counts,
                      fmt::format("Copied {} \u00b7 Skipped 0 \u00b7 Failed 0 \u00b7 Not "
                                  "copied {}",
                                  copies / 2, 10 - copies / 2));
          }
          for (const std::string& line : r.result.lines) {
            EXPECT_EQ(line.find("Checksums matched"), std::string::npos) << line;
          }
          // Card A back and the ingest run again: only the rest is read, and said so.
          if (c.then != Then::OtherSameTimes || c.size > (1u << 20)) return;
          const uint64_t rest = all_bytes - read_bytes;
          ASSERT_TRUE(cards.insert(0));
          const Ingest again = run_card(
              cards.point(), tmp / "PUI", tmp / "BAK", tmp / "logs",
              settings::Verification::SourceAndDestination, [](const IngestEvent&) {}, {},
              "EOS_DIGITAL");
          EXPECT_EQ(copies_of(again, cards.bytes(0)), 2 * 10u);
          EXPECT_EQ(again.result.result_title, "Transfer complete");
          ASSERT_FALSE(again.result.lines.empty());
          EXPECT_TRUE(again.result.lines.front().starts_with(
              fmt::format("{} \u00b7 {} \u00b7", progress::plural(10 - read, "file"),
                          display_text::human_bytes(rest))))
              << again.result.lines.front();
        }();
      }
    }
  }
}

// A file changed after its last byte was read and before the check that it did not change while
// read: a small file read whole into a batch (`read_whole`), a file read a second time in Source
// mode (`hash_source`, streamed or batched), a file hashed before a move renames it off the card.
// None of them is copied, moved or listed; each is said as changed, not as another checksum.
TEST(SourceIdentity, AFileChangedRightAfterItsLastByteIsRefused) {
  using settings::Verification;
  struct Case {
    const char* name;
    Verification mode;
    size_t size;
    int nth;  // the read of the file, ending in that check, after which it changes
    bool move;
  };
  const Case cases[] = {
      {"batched, read whole, transfer only", Verification::Transfer, 64u << 10, 1, false},
      {"batched, read whole, checksums", Verification::SourceAndDestination, 64u << 10, 1, false},
      {"batched, its second read", Verification::Source, 64u << 10, 2, false},
      {"streamed, its second read", Verification::Source, 3u << 20, 1, false},
      {"hashed before a move", Verification::SourceAndDestination, 64u << 10, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir tmp;
    const fs::path card = tmp / "CARD";
    const auto bytes = clips(card, 3, c.size, 5);
    const fs::path changed = card / "DCIM/100TEST/C_0002.MOV";
    fs::create_directories(tmp / "PUI");
    fs::create_directories(tmp / "BAK");
    int reads = 0;
    std::string now;
    run::Options extra;
    extra.hooks.after_last_byte = [&](const fs::path& source) {
      if (source != changed || ++reads != c.nth) return;
      // Rewritten in place, the same size: only its times tell.
      now = std::string(c.size, 'x');
      const int fd = ::open(changed.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, now.data(), now.size()), static_cast<ssize_t>(now.size()));
      ::close(fd);
    };
    const Ingest r = run_card(
        card, tmp / "PUI", tmp / "BAK", tmp / "logs", c.mode, [](const IngestEvent&) {}, extra,
        "CARD", c.move);
    ASSERT_EQ(reads, c.nth) << "the check's read of the file did not happen";
    ASSERT_TRUE(r.prepared);
    for (const auto* list : {&r.prepared->plan.primary, &r.prepared->plan.backup}) {
      for (const PlannedCopy& p : *list) {
        const std::string name = p.file->path.filename().native();
        if (name == "C_0002.MOV") {
          EXPECT_FALSE(fs::exists(p.target)) << p.target;
          EXPECT_FALSE(fs::exists(p.target.native() + ".part")) << p.target;
        } else {
          EXPECT_TRUE(test::read_file(p.target) == bytes.at(name)) << p.target;
        }
      }
    }
    // A move leaves the refused file on the card, as it is now.
    EXPECT_TRUE(fs::exists(changed));
    const std::string records =
        all_text(tmp / "PUI") + all_text(tmp / "BAK") + all_text(tmp / "logs");
    EXPECT_EQ(records.find(hex(bytes.at("C_0002.MOV"))), std::string::npos);
    EXPECT_EQ(records.find(hex(now)), std::string::npos);
    EXPECT_NE(records.find(hex(bytes.at("C_0001.MOV"))), std::string::npos) << "no records made";
    ASSERT_EQ(r.summary.changed.size(), 1u);
    const std::string log = log_text(r.summary);
    EXPECT_NE(log.find("C_0002.MOV changed on the card while it was copied: copy it again."),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("another checksum"), std::string::npos) << log;
    EXPECT_NE(r.result.result_title, "Transfer complete");
    // The figures of what was read: two of the three files, and their bytes.
    EXPECT_EQ(r.result.source_detail, "2 of 3 files read");
    ASSERT_FALSE(r.result.lines.empty());
    EXPECT_TRUE(r.result.lines.front().starts_with(
        fmt::format("2 files \u00b7 {} \u00b7", display_text::human_bytes(2 * c.size))))
        << r.result.lines.front();
    for (const outcome::Card& d : r.result.cards) {
      EXPECT_NE(d.counts.find("Not copied 1"), std::string::npos) << d.counts;
    }
  }
}

namespace {

constexpr uid_t kNobody = 65534;

// The calling thread's effective user and group (the raw system calls, which change this thread
// alone; glibc's wrappers change every thread's): the threads it starts take them on. The saved
// user stays root, so that the thread can become root again.
bool effective_ids(uid_t uid, gid_t gid) {
  if (uid != 0) {
    return ::syscall(SYS_setresgid, -1, gid, -1) == 0 && ::syscall(SYS_setresuid, -1, uid, -1) == 0;
  }
  return ::syscall(SYS_setresuid, -1, uid, -1) == 0 && ::syscall(SYS_setresgid, -1, gid, -1) == 0;
}

}  // namespace

// Korvel run by a user who cannot read the card's block device, on a machine without a device
// database (no /dev/disk/by-uuid, no udev records): no serial can be read, yet card B (card A's
// label, names, sizes and times, on the same device and mount point) is told from card A by what
// it holds. Nothing of B is copied or listed and the run stops with the replaced-card sentence.
TEST(SourceIdentity, ACardIsToldWhereThisUserCannotReadItsDevice) {
  if (::geteuid() != 0) {
    if (test::in_ci()) FAIL() << "needs root to mount the cards";
    GTEST_SKIP() << "needs root to mount the cards";
  }
  for (const CardFs kind : {CardFs::ExfatFuse, CardFs::Fat32Fuse}) {
    SCOPED_TRACE(fs_name(kind));
    test::TempDir tmp;
    fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_exec |
                                    fs::perms::others_exec | fs::perms::group_read |
                                    fs::perms::others_read);
    CameraCards cards(tmp, kind, 10, 64u << 10, kT, /*allow_other=*/true);
    if (!cards.mounted()) {
      if (test::in_ci()) FAIL() << cards.refusal();
      GTEST_SKIP() << cards.refusal();
    }
    for (const char* d : {"PUI", "BAK", "logs"}) {
      fs::create_directories(tmp / d);
      ASSERT_EQ(::chown((tmp / d).c_str(), kNobody, kNobody), 0);
    }
    bool unreadable = false, serial_unknown = false, inserted = false;
    std::optional<Ingest> r;
    std::thread user([&] {
      ASSERT_TRUE(effective_ids(kNobody, kNobody));
      const int device = ::open(cards.device().c_str(), O_RDONLY | O_CLOEXEC);
      unreadable = device < 0 && errno == EACCES;
      if (device >= 0) ::close(device);
      {
        // Closed before the swap: an open folder would keep card A's mount, and its device, busy.
        Fd folder(::open(cards.point().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        serial_unknown = folder && camera::volume_of(folder.get()).identity == 0;
      }
      r = run_swapping(tmp, cards.point(), "EOS_DIGITAL", [&] {
        // The swap is root's (losetup, mount); the run goes on as the user.
        ASSERT_TRUE(effective_ids(0, 0));
        inserted = cards.insert(1);
        ASSERT_TRUE(effective_ids(kNobody, kNobody));
      });
    });
    user.join();
    ASSERT_TRUE(unreadable) << "this user can read " << cards.device();
    ASSERT_TRUE(serial_unknown) << "a serial was read";
    ASSERT_TRUE(inserted) << cards.refusal();
    ASSERT_TRUE(r && r->prepared);
    const size_t copies = copies_of(*r, cards.bytes(0));
    EXPECT_GE(copies, 2 * 3u);
    EXPECT_LT(copies, 2 * 10u);
    nothing_recorded_of(tmp, cards.bytes(1));
    EXPECT_TRUE(r->summary.source_replaced);
    EXPECT_EQ(r->result.notice_title, "EOS_DIGITAL was replaced by another card.");
    EXPECT_NE(r->result.result_title, "Transfer complete");
  }
}
