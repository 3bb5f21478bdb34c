#include "engine/ingest/handover/cloud_log.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "engine/ingest/trail.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"
#include "engine/util/text.hpp"
#include "engine/util/xxh64.hpp"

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

// A batch's ends by account and key, each the first of its pair in the list (the trail keeps one
// per pair), so that each job's end is found in one look: a scan of the ends for every job cost
// the square of the batch's size, seconds of the UI thread for a batch of 10,000s.
class EndIndex {
 public:
  explicit EndIndex(const std::vector<cloud::upload::JobResult>& results) {
    index_.reserve(results.size());
    for (const auto& r : results) index_.try_emplace(key(r.account, r.key), &r);
  }
  const cloud::upload::JobResult* find(const cloud::upload::Job& job) {
    scratch_.clear();
    append(scratch_, job.account, job.key);
    const auto it = index_.find(scratch_);
    return it == index_.end() ? nullptr : it->second;
  }

 private:
  static void append(std::string& out, std::string_view account, std::string_view key) {
    out.append(account).push_back('\0');
    out.append(key);
  }
  static std::string key(std::string_view account, std::string_view k) {
    std::string out;
    out.reserve(account.size() + 1 + k.size());
    append(out, account, k);
    return out;
  }
  struct Equal {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
  };
  struct Hash : hash::TextHash {
    using is_transparent = void;
  };
  std::unordered_map<std::string, const cloud::upload::JobResult*, Hash, Equal> index_;
  std::string scratch_;
};

std::string result_text(const cloud::upload::JobResult* r, std::optional<std::string>& hash,
                        std::string& key) {
  using Kind = cloud::upload::JobEnd::Kind;
  if (!r) return "not uploaded";
  if (r->xxh64) hash = r->xxh64;
  if (r->stored_as) key = *r->stored_as;
  switch (r->end.kind) {
    case Kind::Uploaded:
      return "uploaded";
    case Kind::AlreadyThere:
      return "already there";
    case Kind::Failed:
      return fmt::format("failed: {}", r->end.text);
    case Kind::Cancelled:
      return "cancelled";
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
  EndIndex ends(results);
  for (const auto& job : jobs) {
    // The key the file is stored under: its own, or the one it moved to (another file held it).
    std::string path = job.key;
    std::optional<std::string> hash = job.xxh64;
    const std::string result = result_text(ends.find(job), hash, path);
    if (!prefix.empty() && path.starts_with(prefix + "/")) path = path.substr(prefix.size() + 1);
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
      // The name is recorded as written once this returns: it must survive a power loss too.
      (void)files::fsync_dir(dir);
      return name;
    }
    if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) {
      // A file system without hard links: a rename that refuses to replace does the same.
      if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
        (void)files::fsync_dir(dir);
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

namespace {

using json = nlohmann::json;
using cloud::upload::JobEnd;

constexpr std::pair<JobEnd::Kind, std::string_view> kEnds[] = {
    {JobEnd::Kind::Uploaded, "uploaded"},
    {JobEnd::Kind::AlreadyThere, "already there"},
    {JobEnd::Kind::Failed, "failed"},
    {JobEnd::Kind::Cancelled, "cancelled"},
};

// The log's object without its ends and jobs (`append_log_text` adds them as text).
Result<json> log_json(const PendingLog& l) {
  json o = {{"account", l.account_id},    {"source", l.source_name}, {"batch", l.batch},
            {"upload_log", l.upload_log}, {"sent", l.sent},          {"revised", l.revised}};
  o["log_dir"] = nullptr;
  o["written"] = nullptr;
  if (l.log_dir) {
    auto dir = files::path_utf8(*l.log_dir);
    if (!dir) return std::unexpected(dir.error());
    o["log_dir"] = *dir;
  }
  if (l.written) {
    auto written = files::path_utf8(*l.written);
    if (!written) return std::unexpected(written.error());
    o["written"] = *written;
  }
  return o;
}

// The log's object as text, its ends' and jobs' texts (made by the owner, or here) spliced in
// unparsed, appended to `text`.
Result<void> append_log_text(const PendingLog& l, std::string& text) {
  auto o = log_json(l);
  if (!o) return std::unexpected(o.error());
  std::shared_ptr<const std::string> jobs = l.jobs_json;
  if (!jobs) {
    auto made = cloud::upload::to_json(l.jobs);
    if (!made) return std::unexpected(made.error());
    jobs = std::make_shared<const std::string>(std::move(*made));
  }
  const bool lent = l.results_text.size() == l.results.size();
  std::string head = o->dump();
  head.pop_back();  // the object's closing brace
  if (lent) {
    size_t size = text.size() + head.size() + jobs->size() + l.results.size() + 24;
    for (const std::string& e : l.results_text) size += e.size();
    text.reserve(size);
  }
  text += head;
  text += ",\"results\":[";
  for (size_t i = 0; i < l.results.size(); ++i) {
    if (i > 0) text += ',';
    if (lent && !l.results_text[i].empty()) {
      text += l.results_text[i];
      continue;
    }
    auto end = pending_end_text(l.results[i]);
    if (!end) return std::unexpected(end.error());
    text += *end;
  }
  text += "],\"jobs\":";
  text += *jobs;
  text += '}';
  return {};
}

std::optional<fs::path> optional_path(const json& v) {
  if (v.is_null()) return std::nullopt;
  return fs::path(v.get<std::string>());
}

// Throws json's exceptions (or std::runtime_error) for a text that is not a list of logs.
std::vector<PendingLog> logs_of(const std::string& text) {
  std::vector<PendingLog> out;
  const json all = json::parse(text);
  if (!all.is_array()) throw std::runtime_error("not a list of logs");
  for (const json& o : all) {
    PendingLog l;
    l.account_id = o.at("account").get<std::string>();
    l.source_name = o.at("source").get<std::string>();
    l.batch = o.at("batch").get<uint64_t>();
    l.upload_log = o.at("upload_log").get<bool>();
    auto jobs = cloud::upload::parse(o.at("jobs").dump());
    if (!jobs) throw std::runtime_error(jobs.error().text());
    l.jobs = std::move(*jobs);
    for (const json& e : o.at("results")) {
      cloud::upload::JobResult r;
      r.account = e.at("account").get<std::string>();
      r.path = e.at("path").get<std::string>();
      r.key = e.at("key").get<std::string>();
      r.size = e.at("size").get<uint64_t>();
      if (!e.at("xxh64").is_null()) r.xxh64 = e.at("xxh64").get<std::string>();
      if (e.contains("stored_as")) r.stored_as = e.at("stored_as").get<std::string>();
      const std::string end = e.at("end").get<std::string>();
      bool known = false;
      for (const auto& [kind, name] : kEnds) {
        if (name != end) continue;
        r.end = JobEnd{kind, e.at("text").get<std::string>()};
        known = true;
      }
      if (!known) throw std::runtime_error(fmt::format("unknown end {:?}", end));
      l.results.push_back(std::move(r));
    }
    l.log_dir = optional_path(o.at("log_dir"));
    l.written = optional_path(o.at("written"));
    // Absent in the files of earlier versions, which dropped a log as its upload was queued.
    l.sent = o.value("sent", false);
    l.revised = o.value("revised", false);
    out.push_back(std::move(l));
  }
  return out;
}

}  // namespace

namespace {

// A text that json's dump writes as itself between quotes but for `"` and `\`: valid UTF-8
// without a control character.
bool plain(std::string_view s) {
  return std::none_of(s.begin(), s.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20; }) &&
         text::is_valid_utf8(s);
}

void quoted(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

}  // namespace

Result<std::string> pending_end_text(const cloud::upload::JobResult& r) {
  auto path = files::path_utf8(r.path);
  if (!path) return std::unexpected(path.error());
  std::string_view end;
  for (const auto& [kind, name] : kEnds) {
    if (kind == r.end.kind) end = name;
  }
  // Laid out by hand, as json's dump lays it out (its keys in order), when every text is plain:
  // the trail lays out each end of a batch of 100,000s on the UI thread, where json's objects
  // cost several times more. Anything else goes through json.
  if (plain(r.account) && plain(r.key) && plain(r.end.text) && (!r.xxh64 || plain(*r.xxh64)) &&
      (!r.stored_as || plain(*r.stored_as)) && plain(*path)) {
    std::string out;
    out.reserve(120 + r.account.size() + r.key.size() + path->size() + r.end.text.size());
    out += "{\"account\":";
    quoted(out, r.account);
    out += ",\"end\":";
    quoted(out, end);
    out += ",\"key\":";
    quoted(out, r.key);
    out += ",\"path\":";
    quoted(out, *path);
    out += ",\"size\":";
    out += fmt::format("{}", r.size);
    if (r.stored_as) {
      out += ",\"stored_as\":";
      quoted(out, *r.stored_as);
    }
    out += ",\"text\":";
    quoted(out, r.end.text);
    out += ",\"xxh64\":";
    if (r.xxh64) {
      quoted(out, *r.xxh64);
    } else {
      out += "null";
    }
    out += '}';
    return out;
  }
  json e = {{"account", r.account}, {"path", *path},      {"key", r.key},
            {"end", end},           {"text", r.end.text}, {"size", r.size}};
  e["xxh64"] = r.xxh64 ? json(*r.xxh64) : json(nullptr);
  // Only for a file that went up under another key than its own (another file held it).
  if (r.stored_as) e["stored_as"] = *r.stored_as;
  return e.dump();
}

fs::path pending_logs_file(const fs::path& uploads_file) {
  return uploads_file.parent_path() / "cloud-logs.json";
}

Result<std::string> pending_logs_text(const std::vector<PendingLog>& logs) {
  if (logs.empty()) return std::string();
  std::string all = "[\n";
  for (size_t i = 0; i < logs.size(); ++i) {
    if (i > 0) all += ",\n";
    if (auto made = append_log_text(logs[i], all); !made) return std::unexpected(made.error());
  }
  all += "\n]\n";
  return all;
}

Result<void> write_pending_logs(const fs::path& file, const std::string& text) {
  if (text.empty()) {
    std::error_code ec;
    if (!fs::remove(file, ec) && ec) return std::unexpected(Error(ec.message(), ec.value()));
    if (!ec) (void)files::fsync_dir(file.parent_path());
    return {};
  }
  if (auto made = files::create_dirs(file.parent_path()); !made) return made;
  return files::replace_atomically(file, text);
}

Result<void> save_pending_logs(const fs::path& file, const std::vector<PendingLog>& logs) {
  auto text = pending_logs_text(logs);
  if (!text) return std::unexpected(text.error());
  return write_pending_logs(file, *text);
}

std::vector<PendingLog> load_pending_logs(const fs::path& file) {
  auto bytes = files::read_all(file);
  if (!bytes && bytes.error().is_not_found()) return {};
  std::string problem;
  if (!bytes) {
    problem = bytes.error().text();
  } else if (!text::is_valid_utf8(*bytes)) {
    problem = "not UTF-8 text";
  } else {
    try {
      return logs_of(*bytes);
    } catch (const std::exception& e) {
      problem = e.what();
    }
  }
  // Set aside, never overwritten: it names logs that are still to be written.
  auto logger = log::get("korvel::ingest::trail");
  for (int n = 0; n < 100; ++n) {
    fs::path bak = file;
    bak += n == 0 ? ".bak" : fmt::format(".{}.bak", n);
    auto moved = files::rename_noreplace(file, bak);
    if (moved) {
      logger->warn("unreadable list of pending transfer logs {}: {}; moved to {}",
                   files::path_lossy(file), problem, files::path_lossy(bak));
      return {};
    }
    if (moved.error().code != EEXIST) {
      logger->warn("unreadable list of pending transfer logs {}: {}; cannot move it aside: {}",
                   files::path_lossy(file), problem, moved.error().text());
      return {};
    }
  }
  logger->warn("unreadable list of pending transfer logs {}: {}", files::path_lossy(file), problem);
  return {};
}

}  // namespace korvel::ingest::ui
