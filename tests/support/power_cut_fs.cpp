#include "support/power_cut_fs.hpp"

#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/peers.hpp"

namespace korvel::test {

namespace fs = std::filesystem;

namespace {

constexpr long kFuseSuperMagic = 0x65735546;
// How long an answer may take before the file system is taken for hung (a guard against a test
// that waits forever, not a speed requirement).
constexpr std::chrono::seconds kAnswer{60};

}  // namespace

PowerCutDisk::PowerCutDisk(const Options& options) : mount_point_(dir_ / "disk") {
  must_mount_ = in_ci();
  std::error_code ec;
  fs::create_directories(mount_point_, ec);
  if (ec) {
    refusal_ = "cannot create the mount point: " + ec.message();
    return;
  }
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    refusal_ = fmt::format("cannot mount the power-cut disk: /dev/fuse: {}", std::strerror(errno));
    return;
  }
  std::string error;
  std::vector<std::string> argv{KORVEL_POWER_CUT_FS, mount_point_.string()};
  if (options.ignore_locks) argv.emplace_back("--ignore-locks");
  std::optional<Child> started = Child::start(argv, {}, &error);
  if (!started) {
    refusal_ = "cannot start korvel_power_cut_fs: " + error;
    return;
  }
  daemon_.emplace(std::move(*started));
  const std::optional<std::string> first = daemon_->read_line(kAnswer);
  if (!first || *first != "ready") {
    refusal_ = "cannot mount the power-cut disk: " + first.value_or("korvel_power_cut_fs ended");
    daemon_->stop();
    daemon_.reset();
    return;
  }
  struct statfs st {};
  if (::statfs(mount_point_.c_str(), &st) != 0 || st.f_type != kFuseSuperMagic) {
    refusal_ = "korvel_power_cut_fs said it was mounted, but " + mount_point_.string() +
               " is no FUSE mount";
    daemon_->stop();
    daemon_.reset();
    return;
  }
  mounted_ = true;
}

PowerCutDisk::~PowerCutDisk() {
  if (!daemon_) return;
  // A stalled disk would keep the unmount below waiting (and every reader with it).
  if (stalled_ && !disconnected_) answer();
  // Unmounting ends the file system's loop; SIGTERM (from `stop`) makes it unmount itself where
  // this process may not (not root). The lazy unmount is the last resort for a busy mount.
  ::umount2(mount_point_.c_str(), 0);
  daemon_->close_stdin();
  daemon_->stop();
  struct statfs st {};
  if (::statfs(mount_point_.c_str(), &st) == 0 && st.f_type == kFuseSuperMagic) {
    ::umount2(mount_point_.c_str(), MNT_DETACH);
  }
}

std::string PowerCutDisk::command(const std::string& line, const std::string& expected_prefix) {
  if (!daemon_) {
    ADD_FAILURE() << "the power-cut disk is not mounted: " << refusal_;
    return {};
  }
  if (!daemon_->write(line + "\n")) {
    ADD_FAILURE() << "korvel_power_cut_fs no longer takes commands (\"" << line << "\")";
    return {};
  }
  std::optional<std::string> answer = daemon_->read_line(kAnswer);
  if (!answer || !answer->starts_with(expected_prefix)) {
    ADD_FAILURE() << "korvel_power_cut_fs answered \"" << line << "\" with "
                  << (answer ? "\"" + *answer + "\"" : std::string("nothing"));
    return {};
  }
  return *answer;
}

void PowerCutDisk::cut_after_flush(uint64_t n) {
  command(fmt::format("arm {}", n), "armed");
}

void PowerCutDisk::cut() {
  command("cut", "cut");
}

std::string PowerCutDisk::status() {
  return command("status", "flushes ");
}

uint64_t PowerCutDisk::flushes() {
  const std::string s = status();
  uint64_t n = 0;
  if (s.size() > 8) std::from_chars(s.data() + 8, s.data() + s.size(), n);
  return n;
}

void PowerCutDisk::sync() {
  command("sync", "synced");
}

void PowerCutDisk::reset() {
  command("reset", "reset");
}

void PowerCutDisk::format() {
  command("format", "formatted");
}

void PowerCutDisk::fail_folder_flush(const fs::path& relative) {
  command("fail-flush /" + relative.string(), "failing");
}

void PowerCutDisk::fail_reads(const fs::path& relative, int error, std::optional<uint64_t> times) {
  const char* name = error == ESTALE ? "ESTALE" : "EIO";
  if (error != ESTALE && error != EIO) ADD_FAILURE() << "fail_reads takes EIO or ESTALE";
  command(fmt::format("fail-read /{} {}{}", relative.string(), name,
                      times ? fmt::format(" {}", *times) : std::string()),
          "failing reads of");
}

void PowerCutDisk::end_reads(const fs::path& relative, uint64_t at) {
  command(fmt::format("end-reads /{} {}", relative.string(), at), "reads of");
}

void PowerCutDisk::fail_status(const fs::path& relative, int error, std::optional<uint64_t> times) {
  const char* name = error == ENOENT ? "ENOENT" : "EIO";
  if (error != ENOENT && error != EIO) ADD_FAILURE() << "fail_status takes EIO or ENOENT";
  command(fmt::format("fail-status /{} {}{}", relative.string(), name,
                      times ? fmt::format(" {}", *times) : std::string()),
          "failing status of");
}

void PowerCutDisk::refuse_links() {
  command("links off", "links off");
}

void PowerCutDisk::list_without_types() {
  command("types off", "types off");
}

void PowerCutDisk::stall() {
  stalled_ = true;
  command("stall", "stalled");
}

void PowerCutDisk::stall_at(const fs::path& relative) {
  stalled_ = true;
  command("stall /" + relative.string(), "stalling at");
}

bool PowerCutDisk::waiting() {
  return command("waiting", "waiting ") == "waiting yes";
}

void PowerCutDisk::answer() {
  stalled_ = false;
  command("answer", "answering");
}

void PowerCutDisk::disconnect() {
  if (!daemon_ || disconnected_.exchange(true)) return;
  // SIGKILL leaves the file system no time to unmount itself: the kernel ends its connection once
  // the process is gone, which the wait makes sure of.
  daemon_->kill(SIGKILL);
  (void)daemon_->wait();
}

}  // namespace korvel::test
