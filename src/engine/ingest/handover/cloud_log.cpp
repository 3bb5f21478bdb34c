#include "engine/ingest/handover/cloud_log.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <system_error>

#include "engine/ingest/trail.hpp"
#include "engine/util/files.hpp"

namespace korvel::ingest::ui {

namespace fs = std::filesystem;

namespace {

std::string local_time(std::time_t t, const char* format) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  const size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

std::string trimmed_path(const std::string& path) {
  size_t a = 0, b = path.size();
  while (a < b && path[a] == '/') ++a;
  while (b > a && path[b - 1] == '/') --b;
  return path.substr(a, b - a);
}

std::string result_text(const cloud::upload::Job& job,
                        const std::vector<cloud::upload::JobResult>& results,
                        std::optional<std::string>& hash) {
  using Kind = cloud::upload::JobEnd::Kind;
  for (const auto& r : results) {
    if (r.account != job.account || r.key != job.key) continue;
    if (r.xxh64) hash = r.xxh64;
    switch (r.end.kind) {
      case Kind::Uploaded:
        return "uploaded";
      case Kind::AlreadyThere:
        return "already there";
      case Kind::Failed:
        return fmt::format("failed: {}", r.end.text);
      case Kind::Cancelled:
        return "cancelled";
    }
  }
  return "not uploaded";
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::string cloud_log_stem(std::time_t when, std::string_view source_name,
                           const settings::CloudAccount& account) {
  return fmt::format("{} {} to {}", local_time(when, "%Y-%m-%d_%H%M%S"), trail::safe(source_name),
                     trail::safe(account.display_name()));
}

std::string cloud_log_csv(const settings::CloudAccount& account,
                          const std::vector<cloud::upload::Job>& jobs,
                          const std::vector<cloud::upload::JobResult>& results) {
  std::string out = "destination,path,size,modified,xxh64,result,source\n";
  const std::string destination =
      account.path.empty() ? account.bucket : fmt::format("{} / {}", account.bucket, account.path);
  const std::string prefix = trimmed_path(account.path);
  for (const auto& job : jobs) {
    std::string path = job.key;
    if (!prefix.empty() && path.starts_with(prefix + "/")) path = path.substr(prefix.size() + 1);
    std::optional<std::string> hash = job.xxh64;
    const std::string result = result_text(job, results, hash);
    const std::time_t modified =
        job.mtime_ms > 0 ? static_cast<std::time_t>(job.mtime_ms / 1000) : 0;
    const std::string fields[] = {destination,
                                  path,
                                  fmt::format("{}", job.size),
                                  local_time(modified, "%Y-%m-%d %H:%M:%S"),
                                  hash.value_or(""),
                                  result,
                                  files::path_lossy(job.path)};
    for (size_t i = 0; i < std::size(fields); ++i) {
      if (i) out += ',';
      out += trail::csv_field(fields[i]);
    }
    out += '\n';
  }
  return out;
}

Result<fs::path> write_cloud_log(const fs::path& dir, const std::string& stem,
                                 const std::string& text) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(Error(ec.message(), ec.value()));
  static std::atomic<uint64_t> serial{0};
  const fs::path temp =
      dir / fmt::format(".{}.csv.{}-{}.tmp", stem, ::getpid(), serial.fetch_add(1));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(Error::from_errno());
  const bool written = write_all(fd, text) && ::fsync(fd) == 0;
  const int saved = errno;
  ::close(fd);
  if (!written) {
    ::unlink(temp.c_str());
    return std::unexpected(Error::from_errno(saved));
  }
  // link() never replaces: a taken name moves on to the next one.
  for (int n = 1; n < 10000; ++n) {
    const fs::path name =
        dir / (n == 1 ? fmt::format("{}.csv", stem) : fmt::format("{} ({}).csv", stem, n));
    if (::link(temp.c_str(), name.c_str()) == 0) {
      ::unlink(temp.c_str());
      return name;
    }
    if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) {
      // A file system without hard links: a rename that refuses to replace does the same.
      if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
        return name;
      }
    }
    if (errno != EEXIST) {
      const int e = errno;
      ::unlink(temp.c_str());
      return std::unexpected(Error::from_errno(e));
    }
  }
  ::unlink(temp.c_str());
  return std::unexpected(Error("every name for the log is taken"));
}

}  // namespace korvel::ingest::ui
