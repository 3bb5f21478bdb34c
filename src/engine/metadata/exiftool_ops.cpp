// ExifTool's read, write and version commands on the pool. Any thread; each command holds one pool
// process for its duration.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "engine/metadata/exiftool.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"
#include "engine/util/text.hpp"
#include "engine/util/thread.hpp"
#include "engine/util/xml_text.hpp"

namespace korvel::metadata {

using exiftool::json_key;

namespace {

auto logger() {
  return log::get("korvel::metadata::exiftool");
}

std::string slashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// The argument text of a path: valid UTF-8 without line breaks. "./" goes in front of a leading
// "-" (ExifTool would take it for an option), "#" (a comment line of the argument file) or white
// space (stripped from argument lines), so the file ExifTool opens is exactly this one. ("--"
// cannot end the options here: ExifTool appends the -common_args after every command, and they
// would become file names.)
ExifResult<std::string> path_arg(const fs::path& p, std::string_view doing) {
  auto t = files::path_utf8(p);
  if (!t)
    return std::unexpected(ExifError::tool(fmt::format(
        "cannot {} {}: the file name is not valid UTF-8", doing, files::path_lossy(p))));
  if (t->find_first_of("\r\n") != std::string::npos)
    return std::unexpected(ExifError::tool(fmt::format(
        "cannot {} {}: the file name contains a line break", doing, files::path_lossy(p))));
  if (!t->empty() && (t->front() == '-' || t->front() == '#' ||
                      std::isspace(static_cast<unsigned char>(t->front()))))
    return "./" + *t;
  return *t;
}

bool has_value(const nlohmann::json& v) {
  if (v.is_null()) return false;
  if (v.is_string()) return !text::trim(v.get_ref<const std::string&>()).empty();
  if (v.is_array()) return !v.empty();
  return true;
}

// A value for ExifTool's -E (HTML-escaped) arguments, line breaks as "&#xa;".
std::string escape_e(std::string_view v) {
  return xml_text::escape(v, {.quotes = false, .breaks = xml_text::LineBreaks::Reference});
}

bool starts_with_error(std::string_view err) {
  size_t start = 0;
  while (start <= err.size()) {
    size_t nl = err.find('\n', start);
    std::string_view line =
        err.substr(start, nl == std::string_view::npos ? err.size() - start : nl - start);
    if (line.starts_with("Error")) return true;
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return false;
}

}  // namespace

ExifResult<std::vector<ReadEntry>> ExifTool::read(const std::vector<fs::path>& paths,
                                                  const std::vector<std::string>& tags,
                                                  const StopFn& stop) {
  std::vector<ReadEntry> entries(paths.size());
  // One command: the paths [begin, end) into their entries (each batch writes only its own).
  auto read_one = [&](size_t begin, size_t end) -> ExifResult<void> {
    std::vector<std::string> args{"-json", "-n"};
    for (const auto& t : tags) args.push_back("-" + t);
    // Per path of the batch: the texts its SourceFile may come back as; empty when not passed.
    std::vector<std::pair<std::string, std::string>> wanted(end - begin);
    bool any = false;
    for (size_t i = begin; i < end; ++i) {
      auto arg = path_arg(paths[i], "read");
      if (!arg) {
        entries[i].error = arg.error();
        continue;
      }
      // Given a folder, ExifTool would read every file in it; a folder has no entry.
      std::error_code dir_ec;
      if (fs::is_directory(paths[i], dir_ec)) continue;
      wanted[i - begin] = {slashes(files::path_lossy(paths[i])), slashes(*arg)};
      args.push_back(*arg);
      any = true;
    }
    if (!any) return {};

    auto out = run(args, stop);
    if (!out) return std::unexpected(out.error());
    if (text::trim(out->out).empty()) {
      logger()->debug("exiftool read produced no output: {}", text::trim(out->err));
      return {};
    }
    nlohmann::json doc;
    try {
      doc = nlohmann::json::parse(out->out);
    } catch (const nlohmann::json::exception& e) {
      return std::unexpected(ExifError::unexpected(e.what()));
    }
    if (!doc.is_array() ||
        !std::all_of(doc.begin(), doc.end(), [](const auto& o) { return o.is_object(); }))
      return std::unexpected(ExifError::unexpected("expected a JSON array of objects"));

    std::vector<bool> taken(doc.size(), false);
    for (size_t i = begin; i < end; ++i) {
      const auto& [own, passed] = wanted[i - begin];
      if (own.empty()) continue;
      for (size_t j = 0; j < doc.size(); ++j) {
        if (taken[j]) continue;
        auto sf = doc[j].find("SourceFile");
        if (sf == doc[j].end() || !sf->is_string()) continue;
        const std::string got = slashes(sf->get<std::string>());
        if (got == own || got == passed) {
          taken[j] = true;
          entries[i].tags = std::move(doc[j]);
          break;
        }
      }
    }
    return {};
  };

  // The batches go to every process at once: up to `worker_count` lanes (this thread and helper
  // threads) take the next batch in order until none is left; `run` gives each lane a free
  // process. After a failure no lane takes another batch, and the failure of the earliest batch
  // is the read's (every batch before it was taken, and is finished when the lanes are joined).
  const size_t batches = (paths.size() + read_batch - 1) / read_batch;
  std::vector<std::optional<ExifError>> failed(batches);
  std::atomic<size_t> next{0};
  std::atomic<bool> ended{false};
  // A batch not taken because the caller stopped the read is a failure of the read.
  std::atomic<bool> stopped{false};
  auto lane = [&] {
    for (size_t b = 0; !ended.load() && (b = next.fetch_add(1)) < batches;) {
      if (stop && stop()) {
        stopped.store(true);
        ended.store(true);
        break;
      }
      auto r = read_one(b * read_batch, std::min(paths.size(), (b + 1) * read_batch));
      if (!r) {
        failed[b] = std::move(r.error());
        ended.store(true);
      }
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (size_t i = 1; i < std::min(worker_count, batches); ++i) {
      try {
        helpers.emplace_back([&] {
          thread::set_name("exiftool-read");
          lane();
        });
      } catch (const std::system_error& e) {
        // Out of threads: the lanes already started (at least this one) read every batch.
        logger()->debug("exiftool read: no helper thread: {}", e.what());
        break;
      }
    }
    lane();
  }
  for (auto& f : failed)
    if (f) return std::unexpected(std::move(*f));
  if (stopped.load()) return std::unexpected(ExifError::stopped());
  return entries;
}

ExifResult<void> ExifTool::write(const fs::path& path, const std::vector<TagWrite>& writes_in,
                                 bool only_missing) {
  // A name that cannot be passed faithfully must never become a lossy (stray) file.
  auto target = path_arg(path, "write");
  if (!target) return std::unexpected(target.error());

  std::error_code ec;
  const bool exists = fs::exists(path, ec);
  // Given a folder, ExifTool would rewrite every file in it.
  if (exists && fs::is_directory(path, ec))
    return std::unexpected(ExifError::tool(
        fmt::format("cannot write {}: it is a folder, not a file", files::path_lossy(path))));
  std::vector<TagWrite> writes = writes_in;
  if (only_missing && exists) {
    std::vector<std::string> tags;
    for (const auto& w : writes) tags.push_back(w.first);
    auto r = read({path}, tags);
    if (!r) return std::unexpected(r.error());
    if ((*r)[0].error) return std::unexpected(*(*r)[0].error);
    const TagMap have = (*r)[0].tags.value_or(TagMap::object());
    std::erase_if(writes, [&](const TagWrite& w) {
      auto it = have.find(json_key(w.first));
      return it != have.end() && has_value(*it);
    });
  }
  if (writes.empty()) return {};
  const bool only_deletes =
      std::all_of(writes.begin(), writes.end(), [](const TagWrite& w) { return w.second.empty(); });
  if (!exists && only_deletes) return {};

  const bool escape = std::any_of(writes.begin(), writes.end(), [](const TagWrite& w) {
    return w.second.find_first_of("\r\n") != std::string::npos;
  });
  std::vector<std::string> args{"-overwrite_original"};
  if (escape) args.emplace_back("-E");
  for (const auto& [tag, value] : writes)
    args.push_back(fmt::format("-{}={}", tag, escape ? escape_e(value) : value));
  args.push_back(*target);

  auto out = run(args);
  if (!out) return std::unexpected(out.error());
  const bool failed = starts_with_error(out->err);
  const bool ok = !failed && (out->out.find("1 image files updated") != std::string::npos ||
                              out->out.find("1 image files created") != std::string::npos ||
                              out->out.find("1 image files unchanged") != std::string::npos);
  if (ok) return {};
  std::string msg = fmt::format("{} {}", text::trim(out->out), text::trim(out->err));
  return std::unexpected(ExifError::tool(std::string(text::trim(msg))));
}

ExifResult<std::string> ExifTool::version() {
  auto out = run({"-ver"});
  if (!out) return std::unexpected(out.error());
  return std::string(text::trim(out->out));
}

}  // namespace korvel::metadata
