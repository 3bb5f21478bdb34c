// Finding ExifTool and the starter thread that fills the ExifToolSlot.
#include <fmt/format.h>

#include "engine/metadata/exiftool.hpp"
#include "engine/util/log.hpp"

#ifndef KORVEL_DEV_CHECKOUT
#define KORVEL_DEV_CHECKOUT ""
#endif

namespace korvel::metadata {

namespace {

auto logger() {
  return log::get("korvel::metadata::exiftool");
}

constexpr const char* perl = "/usr/bin/perl";

// With arguments, the last one (the script that perl is to run) is what gets probed, not the
// program itself. A path of one component, such as the bare "exiftool", names no place to look, so
// it is tested by running it with -ver. A longer path is only checked for being a regular file and
// starts no process.
bool accepted(const ExifCmd& c, std::chrono::milliseconds deadline) {
  const fs::path probed = c.args.empty() ? c.program : c.args.back();
  if (std::distance(probed.begin(), probed.end()) <= 1) {
    std::vector<std::string> args;
    for (const auto& a : c.args) args.push_back(a.string());
    args.emplace_back("-ver");
    process::Options o;
    // Only the exit status counts, and with no pipes the child cannot block on output that nobody
    // reads.
    o.in = o.out = o.err = process::Stdio::Null;
    auto child = process::spawn(c.program, args, o);
    if (!child) return false;
    // A program that never answers is not accepted (and not left running).
    auto st = child->wait_for(deadline);
    // The first test is for the wait itself, the second for an exit status having arrived before
    // the deadline. If either is absent, the child is killed and then waited for.
    if (st && *st) return (*st)->success();
    (void)child->kill();
    (void)child->wait();
    return false;
  }
  std::error_code ec;
  return fs::is_regular_file(probed, ec);
}

}  // namespace

std::optional<fs::path> running_executable() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

std::optional<fs::path> dev_checkout() {
  const fs::path p = KORVEL_DEV_CHECKOUT;
  if (p.empty()) return std::nullopt;
  return p;
}

// Order matters, because find_exiftool takes the first accepted entry. For /opt/app/bin/korvel it
// is /opt/app/Resources/exiftool/exiftool, then /opt/app/bin/exiftool/exiftool, then the copy
// under dev, and last the search path.
std::vector<ExifCmd> exiftool_candidates(const std::optional<fs::path>& exe,
                                         const std::optional<fs::path>& dev) {
  std::vector<ExifCmd> out;
  if (exe) {
    const fs::path dir = exe->parent_path();
    // An executable directly under "/" has no folder above its own, so this entry is left out.
    if (dir.has_relative_path() && dir.parent_path() != dir)
      out.push_back({perl, {dir.parent_path() / "Resources" / "exiftool" / "exiftool"}});
    out.push_back({perl, {dir / "exiftool" / "exiftool"}});
  }
  if (dev) out.push_back({perl, {*dev / "vendor" / "exiftool" / "exiftool"}});
  out.push_back({"exiftool", {}});
  return out;
}

ExifResult<ExifCmd> find_exiftool(const std::vector<ExifCmd>& candidates,
                                  std::chrono::milliseconds deadline) {
  std::vector<std::string> tried;
  for (const auto& c : candidates) {
    if (!accepted(c, deadline)) {
      tried.push_back(c.describe());
      continue;
    }
    // A program found on the search path is kept as the file found there, so that the pool runs
    // the program the probe ran and the Preferences name where it is.
    ExifCmd found = c;
    if (c.program.string().find('/') == std::string::npos) {
      if (auto file = process::find_program(c.program.string())) found.program = *file;
    }
    return found;
  }
  return std::unexpected(ExifError::not_found(std::move(tried)));
}

// Each return settles the slot once: report marks it failed, or the last line hands it the pool.
void start_exiftool(ExifToolSlot slot, BannerFn banner, StartConfig config) {
  auto report = [&](const std::string& logged, std::string notice) {
    logger()->error("{}", logged);
    slot.mark_failed();
    if (banner) banner(std::move(notice));
  };

  auto cmd = find_exiftool(config.candidates, config.options.deadline);
  if (!cmd) {
    report(cmd.error().text(),
           "Metadata unavailable: exiftool not found (searched paths are in the log). In "
           "development, run scripts/fetch-exiftool.");
    return;
  }
  auto pool = ExifTool::start(*cmd, config.options);
  if (!pool) {
    report(pool.error().text(), fmt::format("Metadata unavailable: {}", pool.error().text()));
    return;
  }
  // Older versions run a file name that ends in "|" as a command, and file names come from cards.
  const std::string ver = (*pool)->version_text();
  auto parsed = exiftool::parse_version(ver);
  if (!parsed) {
    ExifError e = ExifError::unexpected(fmt::format("version \"{}\"", ver));
    pool->reset();
    report(e.text(), fmt::format("Metadata unavailable: {}", e.text()));
    return;
  }
  if (*parsed < exiftool::min_version) {
    // ver is a copy held here, so the message can still be built after the pool is let go.
    pool->reset();
    const std::string t = fmt::format("ExifTool {} is too old; Korvel needs 12.38 or later.", ver);
    report(t, fmt::format("Metadata unavailable: {}", t));
    return;
  }
  logger()->info("exiftool {} ({} workers): {}", ver, ExifTool::worker_count, cmd->describe());
  // The pool is handed over last, so users of the slot get it only after the version check has
  // passed.
  slot.set(std::move(*pool));
}

}  // namespace korvel::metadata
