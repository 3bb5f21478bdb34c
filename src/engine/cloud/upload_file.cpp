// Job::for_file and the uploads.json text: its exact layout, the strict reader, save and load.
#include <sys/stat.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/cloud/upload.hpp"
#include "engine/util/files.hpp"
#include "engine/util/json_text.hpp"
#include "engine/util/log.hpp"
#include "engine/util/text.hpp"

namespace korvel::cloud::upload {

namespace {

using nlohmann::json;

constexpr std::string_view kTarget = "korvel::cloud::upload";

constexpr const char* kKeys[] = {"id",       "account",     "path",          "key",       "size",
                                 "mtime_ms", "xxh64",       "upload_id",     "part_size", "parts",
                                 "error",    "check_first", "keep_existing", "batch"};
constexpr size_t kKeyCount = std::size(kKeys);

struct Malformed {
  std::string what;
};

uint64_t as_unsigned(const json& v, const char* key) {
  if (!v.is_number_unsigned()) throw Malformed{fmt::format("`{}` is not an unsigned integer", key)};
  return v.get<uint64_t>();
}

std::string as_text(const json& v, const char* key) {
  if (!v.is_string()) throw Malformed{fmt::format("`{}` is not a string", key)};
  return v.get<std::string>();
}

std::optional<std::string> as_optional_text(const json& v, const char* key) {
  if (v.is_null()) return std::nullopt;
  return as_text(v, key);
}

bool as_bool(const json& v, const char* key) {
  if (!v.is_boolean()) throw Malformed{fmt::format("`{}` is not a boolean", key)};
  return v.get<bool>();
}

// Sets field number `index` (the order of kKeys) of `job` from `v`.
void set_field(Job& job, size_t index, const json& v) {
  const char* key = kKeys[index];
  switch (index) {
    case 0:
      job.id = as_unsigned(v, key);
      break;
    case 1:
      job.account = as_text(v, key);
      break;
    case 2:
      job.path = fs::path(as_text(v, key));
      break;
    case 3:
      job.key = as_text(v, key);
      break;
    case 4:
      job.size = as_unsigned(v, key);
      break;
    case 5:
      if (v.is_number_unsigned()) {
        uint64_t u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(INT64_MAX)) throw Malformed{"`mtime_ms` is out of range"};
        job.mtime_ms = static_cast<int64_t>(u);
      } else if (v.is_number_integer()) {
        job.mtime_ms = v.get<int64_t>();
      } else {
        throw Malformed{"`mtime_ms` is not an integer"};
      }
      break;
    case 6:
      job.xxh64 = as_optional_text(v, key);
      break;
    case 7:
      job.upload_id = as_optional_text(v, key);
      break;
    case 8:
      job.part_size = as_unsigned(v, key);
      break;
    case 9:
      if (!v.is_array()) throw Malformed{"`parts` is not an array"};
      job.parts.clear();
      for (const auto& p : v) {
        if (!p.is_array() || p.size() != 2 || !p[0].is_number_unsigned() ||
            p[0].get<uint64_t>() > UINT32_MAX || !p[1].is_string()) {
          throw Malformed{"a part is not [number, ETag]"};
        }
        job.parts.emplace_back(static_cast<uint32_t>(p[0].get<uint64_t>()),
                               p[1].get<std::string>());
      }
      break;
    case 10:
      job.error = as_optional_text(v, key);
      break;
    case 11:
      job.check_first = as_bool(v, key);
      break;
    case 12:
      job.keep_existing = as_bool(v, key);
      break;
    case 13:
      job.batch = as_unsigned(v, key);
      break;
  }
}

Job job_of(const json& element) {
  Job job;
  if (element.is_object()) {
    for (const auto& [name, value] : element.items()) {
      for (size_t i = 0; i < kKeyCount; ++i) {
        if (name == kKeys[i]) set_field(job, i, value);
      }
    }
  } else if (element.is_array()) {
    if (element.size() > kKeyCount) throw Malformed{"a job array has more than 14 values"};
    for (size_t i = 0; i < element.size(); ++i) set_field(job, i, element[i]);
  } else {
    throw Malformed{"a job is neither an object nor an array"};
  }
  return job;
}

}  // namespace

std::string hex64(uint64_t value) {
  return fmt::format("{:016x}", value);
}

int64_t mtime_ms_of(const struct timespec& t) {
  if (t.tv_sec < 0) return 0;
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

Result<Job> Job::for_file(std::string account, const fs::path& path, std::string key,
                          std::optional<uint64_t> checksum) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(Error::from_errno());
  Job job;
  job.account = std::move(account);
  job.path = path;
  job.key = std::move(key);
  job.size = static_cast<uint64_t>(st.st_size);
  job.mtime_ms = mtime_ms_of(st.st_mtim);
  if (checksum) job.xxh64 = hex64(*checksum);
  return job;
}

Result<std::string> to_json(const std::vector<Job>& jobs) {
  // Built by appending: the queue is rewritten whole after every confirmed part, so this runs
  // often with long queues.
  json_text::Writer w;
  w.text().reserve(jobs.size() * 400);
  auto optional = [&w](const std::optional<std::string>& v) { v ? w.string(*v) : w.null(); };
  w.begin_array();
  for (const Job& job : jobs) {
    auto path = files::path_utf8(job.path);
    if (!path) return std::unexpected(path.error());
    w.element();
    w.begin_object();
    w.key("id");
    w.u64(job.id);
    w.key("account");
    w.string(job.account);
    w.key("path");
    w.string(*path);
    w.key("key");
    w.string(job.key);
    w.key("size");
    w.u64(job.size);
    w.key("mtime_ms");
    w.i64(job.mtime_ms);
    w.key("xxh64");
    optional(job.xxh64);
    w.key("upload_id");
    optional(job.upload_id);
    w.key("part_size");
    w.u64(job.part_size);
    w.key("parts");
    w.begin_array();
    for (const auto& [number, etag] : job.parts) {
      w.element();
      w.begin_array();
      w.element();
      w.u64(number);
      w.element();
      w.string(etag);
      w.end_array();
    }
    w.end_array();
    w.key("error");
    optional(job.error);
    w.key("check_first");
    w.boolean(job.check_first);
    w.key("keep_existing");
    w.boolean(job.keep_existing);
    w.key("batch");
    w.u64(job.batch);
    w.end_object();
  }
  w.end_array();
  return std::move(w.text());
}

void save(const std::optional<fs::path>& file, const std::vector<Job>& jobs) {
  if (!file) return;
  auto fail_with = [&](const std::string& why) {
    log::get(kTarget)->warn("cannot save the upload queue to {}: {}", files::path_lossy(*file),
                            why);
  };
  if (auto dir = file->parent_path(); !dir.empty()) {
    if (auto r = files::create_dirs(dir); !r) return fail_with(r.error().text());
  }
  auto text = to_json(jobs);
  if (!text) return fail_with(text.error().text());
  fs::path temp = *file;
  temp.replace_extension("json.tmp");
  if (auto r = files::replace_atomically(*file, *text, temp); !r) fail_with(r.error().text());
}

Result<std::vector<Job>> parse(std::string_view text) {
  // nlohmann keeps the last of two equal keys; a duplicate must fail the read instead.
  json doc;
  try {
    auto parsed = json_text::parse_strict(text);
    if (!parsed) return std::unexpected(parsed.error());
    doc = std::move(*parsed);
  } catch (const json::exception& e) {
    return fail("{}", e.what());
  }
  if (!doc.is_array()) return fail("the upload queue is not a JSON array");
  std::vector<Job> jobs;
  try {
    for (const auto& element : doc) jobs.push_back(job_of(element));
  } catch (const Malformed& m) {
    return fail("{}", m.what);
  } catch (const json::exception& e) {
    return fail("{}", e.what());
  }
  return jobs;
}

Loaded load(const std::optional<fs::path>& file) {
  Loaded out;
  if (!file) return out;
  auto bytes = files::read_all(*file);
  if (!bytes && bytes.error().is_not_found()) return out;
  std::optional<std::string> problem;
  std::vector<Job> jobs;
  if (!bytes) {
    problem = bytes.error().text();
  } else if (!text::is_valid_utf8(*bytes)) {
    problem = "not UTF-8 text";
  } else if (auto parsed = parse(*bytes); !parsed) {
    problem = parsed.error().text();
  } else {
    jobs = std::move(*parsed);
  }
  if (problem) {
    // Set the file aside so that the next save does not overwrite uploads that may be the only
    // record of cards still to be backed up.
    auto logger = log::get(kTarget);
    std::string shown = files::path_lossy(*file);
    for (int n = 0; n < 100; ++n) {
      fs::path bak = *file;
      bak += n == 0 ? ".bak" : fmt::format(".{}.bak", n);
      auto moved = files::rename_noreplace(*file, bak);
      if (moved) {
        logger->warn("corrupt upload queue {}: {}; moved to {}", shown, *problem,
                     files::path_lossy(bak));
        out.notice = fmt::format(
            "The upload queue couldn't be read ({}). It was set aside as {}; uploads queued "
            "before may need to be started again.",
            *problem, files::path_lossy(bak));
        return out;
      }
      if (moved.error().code != EEXIST) {
        logger->warn("corrupt upload queue {}: {}; cannot move it aside: {}", shown, *problem,
                     moved.error().text());
        break;
      }
    }
    out.notice = fmt::format(
        "The upload queue {} couldn't be read ({}). Uploads queued before may need to be started "
        "again.",
        shown, *problem);
    return out;
  }
  for (auto& job : jobs) {
    job.held = true;
    job.error.reset();
    out.next_id = std::max(out.next_id, job.id + 1);
    out.next_batch = std::max(out.next_batch, job.batch + 1);
  }
  out.jobs = std::move(jobs);
  return out;
}

}  // namespace korvel::cloud::upload
