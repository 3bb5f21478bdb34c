// Job::for_file and the uploads.json text: its exact layout, the strict reader, save and load.
#include <sys/stat.h>

#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/cloud/cancel_record.hpp"
#include "engine/cloud/upload.hpp"
#include "engine/util/files.hpp"
#include "engine/util/json_text.hpp"
#include "engine/util/log.hpp"
#include "engine/util/text.hpp"
#include "engine/util/xxh64.hpp"

namespace korvel::cloud::upload {

FileStates::FileStates(std::initializer_list<std::pair<fs::path, FileState>> states) {
  for (const auto& [path, state] : states) (*this)[path] = state;
}

void FileStates::put(std::shared_ptr<const std::string> text, FileState state) {
  // One look-up: the key views the shared text, which `texts_` keeps once it is new.
  auto [it, fresh] = states_.try_emplace(std::string_view(*text), std::move(state));
  if (fresh) {
    texts_.push_back(std::move(text));
  } else {
    it->second = std::move(state);
  }
}

FileState& FileStates::operator[](const fs::path& path) {
  if (auto it = states_.find(path.native()); it != states_.end()) return it->second;
  auto text = std::make_shared<const std::string>(path.native());
  const std::string_view key = *text;
  texts_.push_back(std::move(text));
  return states_[key];
}

namespace {

using nlohmann::json;

constexpr std::string_view kTarget = "korvel::cloud::upload";

struct Malformed {
  std::string what;
};

uint64_t as_unsigned(const json& v, std::string_view key) {
  if (!v.is_number_unsigned()) throw Malformed{fmt::format("`{}` is not an unsigned integer", key)};
  return v.get<uint64_t>();
}

std::string as_text(const json& v, std::string_view key) {
  if (!v.is_string()) throw Malformed{fmt::format("`{}` is not a string", key)};
  return v.get<std::string>();
}

std::optional<std::string> as_optional_text(const json& v, std::string_view key) {
  if (v.is_null()) return std::nullopt;
  return as_text(v, key);
}

bool as_bool(const json& v, std::string_view key) {
  if (!v.is_boolean()) throw Malformed{fmt::format("`{}` is not a boolean", key)};
  return v.get<bool>();
}

int64_t as_mtime(const json& v) {
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) throw Malformed{"`mtime_ms` is out of range"};
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  throw Malformed{"`mtime_ms` is not an integer"};
}

std::vector<std::pair<uint32_t, std::string>> as_parts(const json& v) {
  if (!v.is_array()) throw Malformed{"`parts` is not an array"};
  std::vector<std::pair<uint32_t, std::string>> parts;
  for (const auto& p : v) {
    if (!p.is_array() || p.size() != 2 || !p[0].is_number_unsigned() ||
        p[0].get<uint64_t>() > UINT32_MAX || !p[1].is_string()) {
      throw Malformed{"a part is not [number, ETag]"};
    }
    parts.emplace_back(static_cast<uint32_t>(p[0].get<uint64_t>()), p[1].get<std::string>());
  }
  return parts;
}

using Writer = json_text::Writer;

void write_optional(Writer& w, const std::optional<std::string>& v) {
  v ? w.string(*v) : w.null();
}

void write_parts(Writer& w, const std::vector<std::pair<uint32_t, std::string>>& parts) {
  w.begin_array();
  for (const auto& [number, etag] : parts) {
    w.element();
    w.begin_array();
    w.element();
    w.u64(number);
    w.element();
    w.string(etag);
    w.end_array();
  }
  w.end_array();
}

// The bytes of a value as the save cache's fingerprint of a job takes them: each value with its
// length or its presence first, so that two different jobs never give the same bytes.
void put(std::string& out, uint64_t v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}
void put(std::string& out, int64_t v) {
  put(out, static_cast<uint64_t>(v));
}
void put(std::string& out, bool v) {
  out += v ? '\1' : '\0';
}
void put(std::string& out, std::string_view v) {
  put(out, static_cast<uint64_t>(v.size()));
  out += v;
}
void put(std::string& out, const std::string& v) {
  put(out, std::string_view(v));
}
void put(std::string& out, const std::optional<std::string>& v) {
  put(out, v.has_value());
  if (v) put(out, std::string_view(*v));
}
void put(std::string& out, const std::vector<std::pair<uint32_t, std::string>>& parts) {
  put(out, static_cast<uint64_t>(parts.size()));
  for (const auto& [number, etag] : parts) {
    put(out, static_cast<uint64_t>(number));
    put(out, std::string_view(etag));
  }
}

// The stored fields of a job, one row per key in file order: its name, how a value of the file
// sets it, how it is written and how it goes into the save cache's fingerprint of the job. The
// reader (objects by name, arrays by position), the writer and the save cache all go by this one
// table. The path is written by `to_text` itself, as it is the one field that can fail to be
// written.
struct Row {
  std::string_view name;
  void (*read)(Job&, const json&, std::string_view key);
  void (*write)(Writer&, const Job&);
  void (*feed)(std::string&, const Job&);
};

#define KORVEL_ROW(NAME, READ, WRITE)                                                             \
  Row {                                                                                           \
#NAME, [](Job & j, const json& v,                                                             \
              std::string_view                                                                    \
                  key) { j.NAME = READ; },                                                        \
                                        [](Writer & w,                                            \
                                           const Job& j) { WRITE; },                              \
                                                                  [](std::string & out,           \
                                                                     const Job&                   \
                                                                         j) { put(out, j.NAME); } \
  }

constexpr Row kRows[] = {
    KORVEL_ROW(id, as_unsigned(v, key), w.u64(j.id)),
    KORVEL_ROW(account, as_text(v, key), w.string(j.account)),
    // Written by `write_job`; fingerprinted by its bytes, as equal bytes write equal text.
    Row{"path", [](Job& j, const json& v, std::string_view key) { j.path = as_text(v, key); },
        [](Writer&, const Job&) {},
        [](std::string& out, const Job& j) { put(out, std::string_view(j.path.native())); }},
    KORVEL_ROW(key, as_text(v, key), w.string(j.key)),
    KORVEL_ROW(size, as_unsigned(v, key), w.u64(j.size)),
    KORVEL_ROW(mtime_ms, (void(key), as_mtime(v)), w.i64(j.mtime_ms)),
    KORVEL_ROW(xxh64, as_optional_text(v, key), write_optional(w, j.xxh64)),
    KORVEL_ROW(upload_id, as_optional_text(v, key), write_optional(w, j.upload_id)),
    KORVEL_ROW(part_size, as_unsigned(v, key), w.u64(j.part_size)),
    KORVEL_ROW(parts, (void(key), as_parts(v)), write_parts(w, j.parts)),
    KORVEL_ROW(error, as_optional_text(v, key), write_optional(w, j.error)),
    KORVEL_ROW(check_first, as_bool(v, key), w.boolean(j.check_first)),
    KORVEL_ROW(keep_existing, as_bool(v, key), w.boolean(j.keep_existing)),
    KORVEL_ROW(batch, as_unsigned(v, key), w.u64(j.batch)),
};
#undef KORVEL_ROW

constexpr size_t kKeyCount = std::size(kRows);
constexpr size_t kPathRow = 2;
static_assert(kRows[kPathRow].name == "path");

constexpr std::pair<JobEnd::Kind, std::string_view> kEndNames[] = {
    {JobEnd::Kind::Uploaded, "uploaded"},
    {JobEnd::Kind::AlreadyThere, "already there"},
    {JobEnd::Kind::Cancelled, "cancelled"},
};

Job job_of(const json& element, std::optional<JobEnd>* ended = nullptr) {
  Job job;
  if (element.is_object()) {
    for (const auto& [name, value] : element.items()) {
      for (const Row& row : kRows) {
        if (name == row.name) row.read(job, value, row.name);
      }
      if (name == "log") job.log = as_bool(value, name);
      if (name == "stored_as") job.stored_as = as_text(value, name);
      if (name == "ended" && ended) {
        const std::string end = as_text(value, name);
        for (const auto& [kind, text] : kEndNames) {
          if (text == end) *ended = JobEnd{kind, {}};
        }
        if (!*ended) throw Malformed{fmt::format("unknown end {:?}", end)};
      }
    }
  } else if (element.is_array()) {
    if (element.size() > kKeyCount) {
      throw Malformed{fmt::format("a job array has more than {} values", kKeyCount)};
    }
    for (size_t i = 0; i < element.size(); ++i) kRows[i].read(job, element[i], kRows[i].name);
  } else {
    throw Malformed{"a job is neither an object nor an array"};
  }
  return job;
}

// The fingerprint of a job's stored fields (`held` and `aborting` are not stored): the XXH64 of
// their bytes, laid out in `scratch`. Two jobs with the same one write the same text, but for a
// chance of one in 2^64.
uint64_t fingerprint(const Job& job, std::string& scratch) {
  scratch.clear();
  for (const Row& row : kRows) row.feed(scratch, job);
  put(scratch, job.log);
  put(scratch, job.stored_as);
  return hash::xxh64(scratch.data(), scratch.size());
}

// Lays out one job as the next element of the open array of `w`, with its end when it has one.
Result<void> write_job(Writer& w, const Job& job, std::optional<JobEnd::Kind> ended = {}) {
  auto path = files::path_utf8(job.path);
  if (!path) return std::unexpected(path.error());
  w.element();
  w.begin_object();
  for (size_t i = 0; i < kKeyCount; ++i) {
    w.key(kRows[i].name);
    if (i == kPathRow) {
      w.string(*path);
    } else {
      kRows[i].write(w, job);
    }
  }
  // Only a transfer log says so, so that the file of a queue without one reads as before.
  if (job.log) {
    w.key("log");
    w.boolean(true);
  }
  if (job.stored_as) {
    w.key("stored_as");
    w.string(*job.stored_as);
  }
  if (ended) {
    w.key("ended");
    for (const auto& [kind, text] : kEndNames) {
      if (kind == *ended) w.string(text);
    }
  }
  w.end_object();
  return {};
}

}  // namespace

std::string numbered_key(std::string_view key, unsigned n) {
  const size_t slash = key.rfind('/');
  const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  size_t dot = key.rfind('.');
  // A dot that starts the segment (".hidden") or lies in a folder's name is no extension.
  if (dot == std::string_view::npos || dot <= start) dot = key.size();
  return fmt::format("{}_{}{}", key.substr(0, dot), n, key.substr(dot));
}

std::string hex64(uint64_t value) {
  return fmt::format("{:016x}", value);
}

int64_t mtime_ms_of(const struct timespec& t) {
  if (t.tv_sec < 0) return 0;
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

namespace {
constexpr std::string_view kReadsDifferently = " reads differently from the transfer's checksum";
}  // namespace

std::string reads_differently(const fs::path& path) {
  return fmt::format("{}{}", files::path_lossy(path), kReadsDifferently);
}

bool is_reads_differently(std::string_view failure) {
  return failure.size() > kReadsDifferently.size() && failure.ends_with(kReadsDifferently);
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
  Writer w;
  w.text().reserve(jobs.size() * 400);
  w.begin_array();
  for (const Job& job : jobs) {
    if (auto r = write_job(w, job); !r) return std::unexpected(r.error());
  }
  w.end_array();
  return std::move(w.text());
}

namespace {

// The element of one job (with its end, for an ended one) as it stands inside the whole text:
// "[" + "\n  {" … "}" + "\n]".
Result<std::string> element_of(const Job& job, std::optional<JobEnd::Kind> kind) {
  Writer w;
  w.begin_array();
  if (auto r = write_job(w, job, kind); !r) return std::unexpected(r.error());
  w.end_array();
  const std::string& t = w.text();
  return t.substr(1, t.size() - 3);
}

}  // namespace

Result<std::string> SaveCache::element(const Ended& ended) {
  return element_of(ended.job, ended.end.kind);
}

Result<std::string> SaveCache::element(const Job& job, JobEnd::Kind end) {
  return element_of(job, end);
}

void SaveCache::seed_ended(const Ended& ended, std::string text) {
  ended_.push_back(
      Entry{ended.job.id, fingerprint(ended.job, scratch_), std::move(text), ended.end.kind});
}

template <typename Item, typename JobOf, typename KindOf>
Result<size_t> SaveCache::lay_out(std::vector<Entry>& entries, const std::vector<Item>& items,
                                  JobOf job_of, KindOf kind_of) {
  // The queue keeps its order between two saves (jobs leave it or join at its end), and so do
  // the ended jobs, so the entry of a job is the next one of the last text, or a few further on;
  // an entry is used only when the job's fingerprint is the same, so a wrong guess costs a new
  // layout, never a wrong text.
  constexpr size_t kLookAhead = 64;
  std::unordered_map<uint64_t, size_t> index;  // built only when the order has changed
  std::vector<Entry> next;
  next.reserve(items.size());
  size_t cursor = 0, bytes = 0;
  for (const Item& item : items) {
    const Job& job = job_of(item);
    const std::optional<JobEnd::Kind> kind = kind_of(item);
    const uint64_t print = fingerprint(job, scratch_);
    std::optional<size_t> at;
    for (size_t t = cursor; t < entries.size() && t < cursor + kLookAhead; ++t) {
      if (entries[t].id == job.id) {
        at = t;
        break;
      }
    }
    if (!at && cursor < entries.size()) {
      if (index.empty()) {
        for (size_t t = 0; t < entries.size(); ++t) index.emplace(entries[t].id, t);
      }
      if (auto it = index.find(job.id); it != index.end()) at = it->second;
    }
    if (at && !entries[*at].text.empty() && entries[*at].kind == kind &&
        entries[*at].fingerprint == print) {
      next.push_back(std::move(entries[*at]));
      entries[*at].text.clear();  // taken
      cursor = *at + 1;
    } else {
      auto text = element_of(job, kind);
      if (!text) return std::unexpected(text.error());
      next.push_back(Entry{job.id, print, std::move(*text), kind});
    }
    bytes += next.back().text.size() + 1;
  }
  for (Entry& e : entries) {
    if (!e.text.empty()) stale_.texts.push_back(std::move(e.text));
  }
  entries = std::move(next);
  return bytes;
}

Result<std::string> SaveCache::to_json(const std::vector<Job>& jobs) {
  return to_json(jobs, {});
}

Result<std::string> SaveCache::to_json(const std::vector<Job>& jobs,
                                       const std::vector<Ended>& ended) {
  auto queued = lay_out(
      entries_, jobs, [](const Job& j) -> const Job& { return j; },
      [](const Job&) { return std::optional<JobEnd::Kind>(); });
  if (!queued) return std::unexpected(queued.error());
  auto ends = lay_out(
      ended_, ended, [](const Ended& e) -> const Job& { return e.job; },
      [](const Ended& e) { return std::optional<JobEnd::Kind>(e.end.kind); });
  if (!ends) return std::unexpected(ends.error());
  if (entries_.empty() && ended_.empty()) return std::string("[]");
  std::string out;
  out.reserve(2 + *queued + *ends);
  out += '[';
  bool first = true;
  for (const auto* list : {&entries_, &ended_}) {
    for (const Entry& e : *list) {
      if (!first) out += ',';
      first = false;
      out += e.text;
    }
  }
  out += "\n]";
  return out;
}

Result<std::string> with_ended(std::string queue_text, const std::vector<Ended>& ended) {
  if (ended.empty()) return queue_text;
  Writer w;
  w.begin_array();
  for (const Ended& e : ended) {
    if (auto r = write_job(w, e.job, e.end.kind); !r) return std::unexpected(r.error());
  }
  w.end_array();
  const std::string& tail = w.text();
  // "[" + elements + "\n]": the ended elements go in before the queue's closing bracket.
  std::string elements = tail.substr(1, tail.size() - 3);
  const bool empty_queue = queue_text == "[]";
  queue_text.resize(queue_text.size() - (empty_queue ? 1 : 2));
  if (!empty_queue) queue_text += ',';
  queue_text += elements;
  queue_text += "\n]";
  return queue_text;
}

bool write_text(const std::optional<fs::path>& file, const Result<std::string>& text) {
  if (!file) return false;
  auto fail_with = [&](const std::string& why) {
    log::get(kTarget)->warn("cannot save the upload queue to {}: {}", files::path_lossy(*file),
                            why);
    return false;
  };
  if (auto dir = file->parent_path(); !dir.empty()) {
    if (auto r = files::create_dirs(dir); !r) return fail_with(r.error().text());
  }
  if (!text) return fail_with(text.error().text());
  fs::path temp = *file;
  temp.replace_extension("json.tmp");
  if (auto r = files::replace_atomically(*file, *text, temp); !r) {
    return fail_with(r.error().text());
  }
  return true;
}

void save(const std::optional<fs::path>& file, const std::vector<Job>& jobs) {
  if (!file) return;
  write_text(file, to_json(jobs));
}

Result<std::vector<Job>> parse(std::string_view text, std::vector<Ended>* ended) {
  // Each job is made from its element as soon as the element has been read, so the queue is read
  // in the memory of one element. The whole text is read even after an element that is no job:
  // a parse error or a repeated key (nlohmann keeps the last of two equal keys; a duplicate must
  // fail the read instead) anywhere is the reason given before it.
  std::vector<Job> jobs;
  std::optional<std::string> malformed;  // why the first element that is no job is not one
  const json_text::Element take = [&](json&& element) {
    if (malformed) return;
    try {
      std::optional<JobEnd> end;
      Job job = job_of(element, &end);
      if (!end) {
        jobs.push_back(std::move(job));
      } else if (ended) {
        ended->push_back({std::move(job), *end});
      }
    } catch (const Malformed& m) {
      malformed = m.what;
    } catch (const json::exception& e) {
      malformed = e.what();
    }
  };
  json doc;
  try {
    auto parsed = json_text::parse_strict_elements(text, take);
    if (!parsed) return std::unexpected(parsed.error());
    doc = std::move(*parsed);
  } catch (const json::exception& e) {
    return fail("{}", e.what());
  }
  if (!doc.is_array()) return fail("the upload queue is not a JSON array");
  if (malformed) return fail("{}", *malformed);
  return jobs;
}

Loaded load(const std::optional<fs::path>& file) {
  Loaded out;
  if (!file) return out;
  auto bytes = files::read_all(*file);
  if (!bytes && bytes.error().is_not_found()) return out;
  std::optional<std::string> problem;
  std::vector<Job> jobs;
  std::vector<Ended> ended;
  if (!bytes) {
    problem = bytes.error().text();
  } else if (!text::is_valid_utf8(*bytes)) {
    problem = "not UTF-8 text";
  } else if (auto parsed = parse(*bytes, &ended); !parsed) {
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
  // The jobs a cancel took out of the queue just before the last run ended, whose ends had not
  // reached this file: they end cancelled now. A damaged record names none of them (they load as
  // queued, to be cancelled again), so that it never takes a job for cancelled that was not.
  if (auto record = read_cancel_record(*file)) {
    out.cancel_record = true;
    if (record->problem) {
      log::get(kTarget)->warn("cannot read the cancel record {}: {}",
                              files::path_lossy(cancel_record_path(*file)), *record->problem);
      out.notice = fmt::format(
          "The record of the uploads cancelled before Korvel last quit couldn't be read ({}). "
          "Uploads you cancelled may be offered again: cancel them again before resuming.",
          *record->problem);
    } else if (!record->ranges.empty()) {
      out.next_id = std::max(out.next_id, record->ranges.back().second + 1);
      std::erase_if(jobs, [&](Job& job) {
        if (!covers(record->ranges, job.id)) return false;
        // Kept for its batch's transfer log, or for the abort of its multipart upload.
        if (job.batch != 0 || job.upload_id) ended.push_back({std::move(job), JobEnd::cancelled()});
        return true;
      });
    }
  }
  for (auto& job : jobs) {
    // A failed job stays failed, with its reason, until a Retry or the same file queued again;
    // only the others wait for Resume. A batch's transfer log does not wait: it is no file the
    // panel could offer to resume, and its batch's uploads had ended when it was queued.
    job.held = !job.error && !job.log;
    out.next_id = std::max(out.next_id, job.id + 1);
    out.next_batch = std::max(out.next_batch, job.batch + 1);
  }
  for (const auto& e : ended) {
    out.next_id = std::max(out.next_id, e.job.id + 1);
    out.next_batch = std::max(out.next_batch, e.job.batch + 1);
  }
  // Two jobs of one number come only from a file edited by hand; the queue tells its jobs apart
  // by number (what the windows show of each, which one a lane sends), so a later one takes a
  // new number.
  std::unordered_set<uint64_t> numbers;
  auto own_number = [&](Job& job) {
    if (numbers.insert(job.id).second) return;
    log::get(kTarget)->warn("upload queue {}: job {} appears twice; the second is job {}",
                            files::path_lossy(*file), job.id, out.next_id);
    job.id = out.next_id++;
    numbers.insert(job.id);
  };
  for (auto& job : jobs) own_number(job);
  for (auto& e : ended) own_number(e.job);
  out.jobs = std::move(jobs);
  out.ended = std::move(ended);
  return out;
}

}  // namespace korvel::cloud::upload
