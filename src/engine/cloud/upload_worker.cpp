// The worker lanes: each takes one eligible job at a time (the first in queue order that no other
// lane has), checks the local file, looks at its key, uploads it (one PUT up to 16 MiB, a
// multipart upload above, which runs alone) with a write the provider refuses when the key has
// been taken since the look, verifies the object with a HEAD request and records the outcome. A
// job read from the file at start is first looked for in the bucket: a previous run may have
// uploaded it and been stopped before its removal was saved. Network and disk work happen with no
// lock held; jobs_mu is held while a lane picks a job, decides and records an outcome.
#include <openssl/evp.h>
#include <sys/stat.h>

#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "engine/cloud/uploader_inner.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"
#include "engine/util/text.hpp"
#include "engine/util/xxh64.hpp"

namespace korvel::cloud::upload {

namespace {

constexpr std::string_view kTarget = "korvel::cloud::upload";
constexpr size_t kHashBuffer = 4 * 1024 * 1024;
constexpr int64_t kMtimeTolerance = 2000;

std::string cant_read(const fs::path& p, int err) {
  return fmt::format("{} can't be read ({})", files::path_lossy(p), Error::system_text(err));
}

bool same_digest(const std::optional<std::string>& a, std::string_view b) {
  return a && a->size() == b.size() && text::iequals_ascii(*a, b);
}

// XXH64 of the whole file with one reused buffer; an error text when it cannot be read.
std::expected<std::string, std::string> hash_file(const fs::path& path) {
  hash::Xxh64 hash;
  FILE* f = std::fopen(path.c_str(), "rbe");
  if (!f) return std::unexpected(cant_read(path, errno));
  std::vector<char> buf(kHashBuffer);
  for (;;) {
    size_t n = std::fread(buf.data(), 1, buf.size(), f);
    if (n > 0) hash.update(buf.data(), n);
    if (n < buf.size()) {
      if (std::ferror(f)) {
        int err = errno;
        std::fclose(f);
        return std::unexpected(cant_read(path, err));
      }
      break;
    }
  }
  std::fclose(f);
  return hex64(hash.digest());
}

// The ETag a provider gives the file's bytes: the MD5 of the whole file in hex when `part` is 0,
// else the MD5 of the MD5s of its parts of `part` bytes followed by "-{parts}". The errno when
// it cannot be read.
std::expected<std::string, int> file_etag(const fs::path& path, uint64_t part) {
  FILE* f = std::fopen(path.c_str(), "rbe");
  if (!f) return std::unexpected(errno);
  struct Md5 {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    Md5() { EVP_DigestInit_ex(ctx, EVP_md5(), nullptr); }
    ~Md5() { EVP_MD_CTX_free(ctx); }
    std::string end() {
      unsigned char md[EVP_MAX_MD_SIZE];
      unsigned int len = 0;
      EVP_DigestFinal_ex(ctx, md, &len);
      EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
      return std::string(reinterpret_cast<char*>(md), len);
    }
  };
  Md5 whole, of_part;
  uint64_t parts = 0, in_part = 0;
  std::vector<char> buf(kHashBuffer);
  for (;;) {
    size_t want = buf.size();
    if (part > 0) want = static_cast<size_t>(std::min<uint64_t>(want, part - in_part));
    size_t n = std::fread(buf.data(), 1, want, f);
    if (n > 0) {
      EVP_DigestUpdate(part > 0 ? of_part.ctx : whole.ctx, buf.data(), n);
      in_part += n;
    }
    if (part > 0 && (in_part == part || (n < want && in_part > 0))) {
      const std::string md = of_part.end();
      EVP_DigestUpdate(whole.ctx, md.data(), md.size());
      ++parts;
      in_part = 0;
    }
    if (n < want) {
      if (std::ferror(f)) {
        int err = errno;
        std::fclose(f);
        return std::unexpected(err);
      }
      break;
    }
  }
  std::fclose(f);
  const std::string md = whole.end();
  std::string out;
  for (unsigned char c : md) out += fmt::format("{:02x}", c);
  if (part > 0) out += fmt::format("-{}", parts);
  return out;
}

struct Outcome {
  std::optional<JobEnd> end;  // success
  Failure failure;
};

Outcome failed(Failure f) {
  return {std::nullopt, std::move(f)};
}

std::string_view unquoted(std::string_view s) {
  s = text::trim(s);
  while (s.starts_with('"')) s.remove_prefix(1);
  while (s.ends_with('"')) s.remove_suffix(1);
  return s;
}

// Numbered keys tried for one file before its upload fails.
constexpr unsigned kMaxNumbered = 999;
// Conditional writes of one file refused for a taken key in a row before its upload fails.
constexpr int kMaxTaken = 8;

// A batch's transfer log written again replaces its own object of before; every other job
// writes only a key that holds nothing or this very file.
bool replaces_own(const Job& job) {
  return job.log && !job.keep_existing;
}

// Whether another job of the queue (or one cancelling in flight) writes `key` of the job's
// account: under its own key, or under the key it was moved to. The caller holds jobs_mu.
bool key_taken(const Inner& in, const Job& job, const std::string& key, bool own_key) {
  auto writes = [&](const Job& q) {
    if (q.id == job.id || q.account != job.account) return false;
    if (q.stored_as) return *q.stored_as == key;
    // A job's own key is its own: only a job moved elsewhere could take it.
    return !own_key && q.key == key;
  };
  return std::any_of(in.jobs.begin(), in.jobs.end(), writes) ||
         std::any_of(in.cancelled_in_flight.begin(), in.cancelled_in_flight.end(),
                     [&](const auto& c) { return writes(c.second); });
}

// Sets the key the job writes, in the lane's copy and the queued one; the caller holds jobs_mu
// (`lock`), so that no other lane takes the key meanwhile.
void claim(Inner& in, std::unique_lock<std::mutex>& lock, Job& job,
           std::optional<std::string> stored_as) {
  const bool reopen = job.upload_id.has_value();
  if (reopen) {
    // A multipart upload opened under the key given up: aborted, and started anew.
    std::lock_guard c(in.cancelled_mu);
    in.cancelled.push_back(job);
    job.upload_id.reset();
    job.parts.clear();
    job.part_size = 0;
  }
  job.stored_as = std::move(stored_as);
  auto update = [&](Job& q) {
    q.stored_as = job.stored_as;
    q.upload_id = job.upload_id;
    q.parts = job.parts;
    q.part_size = job.part_size;
  };
  for (auto& q : in.jobs) {
    if (q.id == job.id) update(q);
  }
  if (auto c = in.cancelled_in_flight.find(job.id); c != in.cancelled_in_flight.end()) {
    update(c->second);
  }
  // An upload given up is forgotten at once, as one opened is remembered (checkpoint).
  if (reopen) {
    save_now(in, lock);
  } else {
    note_change(in, lock);
  }
}

// Whether an object's ETag is the one the file's bytes give: for one PUT the MD5 of the file,
// for a multipart upload ("{hex}-{parts}") the MD5 of its parts' MD5s, with the part size the
// upload used (the job's, Korvel's own for the size, or the smallest whole MiB that makes that
// many parts, as other tools choose). Nothing when the ETag says nothing about the bytes (an
// encrypted bucket's, a provider's own form); the file's read error as its text.
enum class Etag { Same, Other, Unknown };

std::expected<Etag, std::string> compare_etag(const Job& job, std::string_view etag) {
  const auto is_hex = [](std::string_view s) {
    return s.size() == 32 && std::all_of(s.begin(), s.end(), [](char c) {
             return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
  };
  const size_t dash = etag.find('-');
  const std::string_view digest = etag.substr(0, dash);
  if (!is_hex(digest)) return Etag::Unknown;
  uint64_t count = 0;
  if (dash != std::string_view::npos) {
    const std::string_view n = etag.substr(dash + 1);
    auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), count);
    if (n.empty() || ec != std::errc() || end != n.data() + n.size() || count == 0) {
      return Etag::Unknown;
    }
  }
  // Part sizes that cut the file into `count` parts, each tried once.
  std::vector<uint64_t> sizes;
  if (count > 0) {
    constexpr uint64_t MiB = 1024 * 1024;
    const uint64_t least = (job.size + count - 1) / count;
    for (uint64_t size : {job.part_size, part_size_for(job.size), (least + MiB - 1) / MiB * MiB}) {
      if (size == 0 || (job.size + size - 1) / size != count) continue;
      if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
    }
    if (sizes.empty()) return Etag::Unknown;
  } else {
    sizes.push_back(0);  // the whole file at once
  }
  for (uint64_t part : sizes) {
    auto computed = file_etag(job.path, part);
    if (!computed) return std::unexpected(cant_read(job.path, computed.error()));
    if (text::iequals_ascii(*computed, etag)) return Etag::Same;
  }
  return Etag::Other;
}

enum class Placed { Free, AlreadyThere };

// The key an upload writes, looked at before its first byte: nothing there, the upload goes on;
// an object of the same size whose `xxh64` metadata is the file's checksum is this file, already
// there. An object of other content is never overwritten: a job that keeps existing objects
// fails, any other moves to the first numbered key (`numbered_key`) that holds nothing or this
// file and that no other job of the queue writes. The job's key goes first, or the one it moved
// to before. Only a batch's transfer log written again replaces its own object of before.
std::expected<Placed, Failure> place(Inner& in, const s3::Client& client, Job& job,
                                     bool look_first) {
  const bool replaces = replaces_own(job);
  if (replaces && !job.check_first && !look_first) return Placed::Free;
  for (unsigned n = 0; n <= kMaxNumbered; ++n) {
    std::string key = n == 0 ? object_key(job) : numbered_key(job.key, n);
    if (n > 0 && job.stored_as && key == *job.stored_as) continue;
    {
      std::unique_lock lock(in.jobs_mu);
      if (key_taken(in, job, key, key == job.key)) continue;
      if (key != object_key(job)) {
        claim(in, lock, job, key == job.key ? std::nullopt : std::optional<std::string>(key));
      }
    }
    auto head = client.head_object(key);
    if (!head && head.error().status == 403 && head.error().code.empty()) {
      // An answer to HEAD has no body, so a refusal comes without its code: the same look as a
      // GET of one byte says which refusal it is.
      auto why = client.send("GET", key, {}, {{"Range", "bytes=0-0"}}, {});
      // A GET that finds nothing under the key makes it free: the write that follows is
      // conditional, so it still can't replace an object put there meanwhile.
      if (!why && why.error().status == 404 &&
          (why.error().code.empty() || why.error().code == "NoSuchKey")) {
        return Placed::Free;
      }
      if (!why && !why.error().code.empty()) return std::unexpected(Failure::from(why.error()));
    }
    if (!head) return std::unexpected(Failure::from(head.error()));
    if (!head->has_value()) return Placed::Free;
    const s3::ObjectHead& h = **head;
    auto meta = h.meta.find("xxh64");
    // Size and checksum metadata can be copied onto other bytes: only an ETag that the file's
    // bytes give makes the object this file.
    Etag same = Etag::Other;
    if (h.size == job.size && meta != h.meta.end() && same_digest(job.xxh64, meta->second)) {
      auto compared = compare_etag(job, h.etag);
      if (!compared) return std::unexpected(Failure::permanent(compared.error()));
      same = *compared;
      if (same == Etag::Same) return Placed::AlreadyThere;
    }
    if (replaces) return Placed::Free;
    if (job.keep_existing) {
      return std::unexpected(Failure::permanent(
          same == Etag::Unknown
              ? fmt::format("a file of the same size and checksum is already in the bucket under "
                            "this name, but its ETag ({}) can't show that it holds the same bytes",
                            h.etag)
              : std::string("a different file is already in the bucket under this name")));
    }
    if (same == Etag::Unknown) {
      log::get(kTarget)->info(
          "{} holds a file of the same size and checksum whose ETag ({}) can't show that it holds "
          "the same bytes: not taken for this one, nor replaced",
          key, h.etag);
    } else {
      log::get(kTarget)->info("{} holds another file: not replaced", key);
    }
  }
  return std::unexpected(Failure::permanent(fmt::format(
      "{} and the next {} names hold other files in the bucket", job.key, kMaxNumbered)));
}

// The one PUT of a job of up to one request, to `object_key(job)`, conditional (`send_write`);
// `etag` gets the ETag the object must have: the MD5 of the body sent, or the one the provider
// answered with where its ETags are no MD5 (an encrypted bucket). A write refused for a key
// taken meanwhile fails `Taken`.
std::optional<Failure> put_object(Inner& in, const s3::Client& client, const Job& job,
                                  const std::pair<std::string, std::string>& meta, Flight& flight,
                                  std::optional<std::string>& etag) {
  auto bytes = files::read_all(job.path);
  if (!bytes) return Failure::permanent(cant_read(job.path, bytes.error().code));
  if (!same_digest(job.xxh64, hex64(hash::xxh64(bytes->data(), bytes->size())))) {
    return Failure::permanent(reads_differently(job.path));
  }
  // Content-MD5 lets the provider refuse a body changed on the way. A cancel stops the request
  // while its body is going out, so the provider never stores it; one that comes later waits
  // for the answer, and a confirmed upload stays an upload. The account's removal stops it at
  // any point: nothing of it is recorded as uploaded any more.
  auto put = send_write(in, client, job, "PUT", {}, {meta, {"Content-MD5", content_md5(*bytes)}},
                        *bytes, &flight.cancel, &flight.drop);
  if (!put && flight.cancel.load(std::memory_order_relaxed)) return stopped(in, job.id);
  if (!put && key_was_taken(put.error())) return Failure::taken(put.error().text());
  if (!put) return Failure::from(put.error());
  flight.sent.store(job.size, std::memory_order_relaxed);
  etag = md5_hex(*bytes);
  if (auto answered = put->headers.find("etag"); answered != put->headers.end()) {
    const std::string given{unquoted(answered->second)};
    if (!given.empty() && !text::iequals_ascii(given, *etag)) etag = given;
  }
  return std::nullopt;
}

// Steps of one job on the lane's copy; see the header of this file.
Outcome process(Inner& in, Job& job, Flight& flight, bool look_first) {
  auto found = client_for(in, job.account);
  if (!found) return failed(found.error());
  const s3::Client* client = found->get();

  struct stat st {};
  if (::stat(job.path.c_str(), &st) != 0)
    return failed(Failure::permanent(cant_read(job.path, errno)));
  int64_t mtime = mtime_ms_of(st.st_mtim);
  int64_t diff = mtime > job.mtime_ms ? mtime - job.mtime_ms : job.mtime_ms - mtime;
  if (static_cast<uint64_t>(st.st_size) != job.size || diff > kMtimeTolerance) {
    return failed(Failure::permanent(
        fmt::format("{} changed since the transfer", files::path_lossy(job.path))));
  }

  if (!job.xxh64) {
    auto digest = hash_file(job.path);
    if (!digest) return failed(Failure::permanent(digest.error()));
    job.xxh64 = *digest;
    checkpoint(in, job);
  }

  std::pair<std::string, std::string> meta{"x-amz-meta-xxh64", *job.xxh64};

  // Before the first byte goes up, the key is looked at (see `place`). The write is conditional:
  // a key another writer took after the look (another station uploading a file of the same name
  // at the same moment) is refused by the provider, looked at again the same way, and the file
  // goes where that look says: already there, or up again under the next free key.
  // The ETag the object must have: the MD5 of the one body sent, or what the completion of a
  // multipart upload answered.
  std::optional<std::string> etag;
  for (int taken = 0;; ++taken) {
    if (auto placed = place(in, *client, job, look_first); !placed) {
      return failed(placed.error());
    } else if (*placed == Placed::AlreadyThere) {
      flight.sent.store(job.size, std::memory_order_relaxed);
      return {JobEnd::already_there(), {}};
    }
    if (auto f = stop(in, job.id)) return failed(*f);
    std::optional<Failure> f = job.size <= kSingleLimit
                                   ? put_object(in, *client, job, meta, flight, etag)
                                   : upload_parts(in, *client, job, meta, flight, etag);
    if (!f) break;
    if (f->kind != Failure::Kind::Taken) return failed(*f);
    if (taken + 1 >= kMaxTaken) {
      return failed(Failure::permanent(fmt::format(
          "the provider kept refusing to write {} as taken: {}", object_key(job), f->text)));
    }
    log::get(kTarget)->info("{} was written by another while {} went up: looking again",
                            object_key(job), files::path_lossy(job.path));
  }
  const std::string key = object_key(job);

  auto head = client->head_object(key);
  if (!head) return failed(Failure::from(head.error()));
  if (!head->has_value()) return failed(Failure::transient("the uploaded object isn't listed yet"));
  const s3::ObjectHead& h = **head;
  if (h.size != job.size) {
    return failed(Failure::permanent(
        fmt::format("the uploaded object has {} bytes, not {}", h.size, job.size)));
  }
  auto m = h.meta.find("xxh64");
  if (m == h.meta.end() || !same_digest(job.xxh64, m->second)) {
    return failed(Failure::permanent("the uploaded object doesn't carry the file's checksum"));
  }
  // Size and checksum metadata can be copied; the ETag says whether these are the bytes sent.
  if (etag && !h.etag.empty() && !text::iequals_ascii(h.etag, *etag)) {
    return failed(Failure::permanent(
        fmt::format("the object in the bucket isn't the one uploaded: its ETag is {}, the "
                    "upload's {}",
                    h.etag, *etag)));
  }
  return {JobEnd::uploaded(), {}};
}

// Sends the aborts of cancelled multipart uploads. The ended record of a job keeps its upload id
// until the provider has answered the abort (a restart asks again); one not answered waits for
// the next start.
void abort_cancelled(Inner& in) {
  std::vector<Job> taken;
  {
    std::lock_guard lock(in.cancelled_mu);
    taken.swap(in.cancelled);
  }
  for (const auto& job : taken) {
    if (!job.upload_id) continue;
    auto client = client_for(in, job.account);
    if (!client || !abort_upload(**client, job)) continue;
    std::unique_lock lock(in.jobs_mu);
    bool changed = false;
    for (auto& e : in.ended) {
      if (e.job.id != job.id || e.job.upload_id != job.upload_id) continue;
      e.job.upload_id.reset();
      e.job.parts.clear();
      changed = true;
    }
    // An end of no batch was kept only for its abort.
    std::erase_if(in.ended, [&](const Ended& e) { return e.job.batch == 0 && !e.job.upload_id; });
    if (changed) note_change(in, lock);
  }
}

bool eligible(Inner& in, const Job& j) {
  if (j.error || j.held) return false;
  std::lock_guard lock(in.accounts_mu);
  auto it = std::find_if(in.accounts.begin(), in.accounts.end(),
                         [&](const settings::CloudAccount& a) { return a.id == j.account; });
  return it == in.accounts.end() || it->connected;
}

// Records the outcome of `job`; the caller holds jobs_mu (`lock`), which a save may release for
// its write. True for a job cancelled in flight whose end the file now holds: the caller takes it
// out of the cancel record (`settled_in_flight`) once it has released the lock.
bool settle(Inner& in, std::unique_lock<std::mutex>& lock, Job& job, Outcome& out) {
  auto logger = log::get(kTarget);
  // Cancelled while in flight: nothing recorded its end yet. The provider's confirmation makes it
  // uploaded (a cancel that came too late); anything else ends it cancelled.
  std::optional<Job> cancelled;
  if (auto c = in.cancelled_in_flight.find(job.id); c != in.cancelled_in_flight.end()) {
    cancelled = std::move(c->second);
    in.cancelled_in_flight.erase(c);
  }
  const Job* queued = nullptr;
  for (const auto& q : in.jobs) {
    if (q.id == job.id) queued = &q;
  }
  // A batch's own transfer log is no file of the batch: the panel counts the files alone. The
  // queue's copy says so (a log queued again while in flight is marked there, not in `job`).
  const bool is_log = queued ? queued->log : cancelled ? cancelled->log : job.log;
  if (out.end) {
    // An object found holding the file's bytes took no upload: the log says what was done.
    if (*out.end == JobEnd::already_there()) {
      logger->info("{} is already in the bucket with the same bytes: not uploaded again",
                   object_key(job));
    } else {
      logger->info("uploaded {}", object_key(job));
    }
    const Job recorded = queued ? *queued : cancelled ? *cancelled : job;
    std::erase_if(in.jobs, [&](const Job& q) {
      if (q.id != job.id) return false;
      uncount_queued(in, q);
      return true;
    });
    in.look_first.erase(job.id);
    // Its end goes into the file with its removal, so that a restart neither queues the job of
    // a batch again nor forgets how it ended.
    if ((queued || cancelled) && recorded.batch != 0) in.ended.push_back({recorded, *out.end});
    // Its end is in the batch's results before anything else sees it gone from the queue (a save
    // may release jobs_mu): a transfer log that finds the batch settled finds every end.
    record(in, recorded, *out.end);
    // The provider confirmed this one; a crash before the saver writes the removal only makes the
    // next start look for the object again.
    note_change(in, lock);
    // A success of a job sent before a transient failure does not end that failure's outage.
    if (!in.backoff) {
      std::lock_guard o(in.outage_mu);
      in.outage.reset();
    }
    {
      std::lock_guard u(in.uploaded_mu);
      if (!is_log) in.uploaded.push_back({job.account, job.path, job.size});
      if (cancelled && !is_log) ++in.late_cancels;
    }
    if (*out.end == JobEnd::already_there() && job.upload_id) {
      // Found complete in the bucket while a multipart upload of it was still open.
      std::lock_guard c(in.cancelled_mu);
      in.cancelled.push_back(job);
    }
    // A cancel that came too late: the record names the job as cancelled until the file holds
    // it as uploaded.
    return cancelled && save_now(in, lock);
  }
  Failure& f = out.failure;
  // Cancelled or replaced while in flight with a multipart upload still open (the transfer itself
  // aborts the one it was sending when it noticed): have it aborted, whatever ended the transfer
  // (a part that failed, or a pause noticed before the cancel).
  if (job.upload_id &&
      std::none_of(in.jobs.begin(), in.jobs.end(), [&](const Job& q) { return q.id == job.id; })) {
    std::lock_guard c(in.cancelled_mu);
    in.cancelled.push_back(job);
  }
  if (cancelled) {
    // The cancel took effect, whatever else ended the transfer: recorded now, in the same write
    // that drops the job from the file.
    logger->info("upload of {} cancelled", job.key);
    // One of no batch is kept too while its upload's abort is unanswered: its only record.
    if (cancelled->batch != 0 || cancelled->upload_id) {
      cancelled->aborting = false;
      in.ended.push_back({*cancelled, JobEnd::cancelled()});
    }
    record(in, *cancelled, JobEnd::cancelled());
    if (!is_log) {
      std::lock_guard u(in.uploaded_mu);
      ++in.cancelled_files;
      in.cancelled_bytes += job.size;
    }
    // Written at once: the cancel record names the job until the file holds its end.
    return save_now(in, lock);
  }
  switch (f.kind) {
    case Failure::Kind::Transient: {
      logger->info("upload of {} paused: {}", job.key, f.text);
      {
        std::lock_guard o(in.outage_mu);
        if (in.outage) {
          in.outage->second = f.text;
        } else {
          in.outage.emplace(Clock::now(), f.text);
        }
      }
      // No lane takes a job until the wait is over (or an operation ends it).
      in.backoff = std::chrono::steady_clock::now() + in.options.outage_wait;
      break;
    }
    case Failure::Kind::Permanent:
    case Failure::Kind::Removed:
    case Failure::Kind::Taken: {  // `process` turns a refusal it gives up on into a permanent one
      logger->warn("upload of {} failed: {}", job.key, f.text);
      for (auto& q : in.jobs) {
        if (q.id != job.id) continue;
        q.error = f.text;
        record(in, q, JobEnd::failed(f.text));
      }
      note_change(in, lock);
      break;
    }
    case Failure::Kind::Paused:
      logger->info("upload of {} paused", job.key);
      break;
    case Failure::Kind::Cancelled:
      logger->info("upload of {} cancelled", job.key);
      break;
  }
  return false;
}

// Whether another lane has a job in flight.
bool others_busy(const Inner& in, const Flight& mine) {
  for (const auto& f : in.flights) {
    if (&f != &mine && f.id.load(std::memory_order_relaxed) != 0) return true;
  }
  return false;
}

}  // namespace

Failure Failure::from(const s3::S3Error& e) {
  // The proxy's own failure: the provider never saw the request, so the keys are not named.
  if (!e.proxy.empty()) {
    if (e.transient()) return transient(e.text());
    return permanent(fmt::format(
        "{}: check the proxy setting Korvel was started with, or ask whoever runs the proxy",
        e.text()));
  }
  if (e.transient()) return transient(e.text());
  // Signatures carry the time: the provider refuses them all until the clock is set.
  if (e.code == "RequestTimeTooSkewed") {
    return permanent(
        "This computer's clock is off by more than 15 minutes from the provider's: set the "
        "clock, then Retry");
  }
  // A refusal of the keys (wrong, revoked, or without access to the bucket) says first where to
  // mend it, as a file's row shows only the start of its reason.
  if (e.status == 403) {
    return permanent(fmt::format(
        "the keys don't give access to this bucket: check the account in Preferences \u203A Cloud "
        "({}HTTP 403)",
        e.code.empty() ? std::string() : e.code + ", "));
  }
  return permanent(e.text());
}

bool key_was_taken(const s3::S3Error& e) {
  return e.status == 412 || e.code == "PreconditionFailed" ||
         e.code == "ConditionalRequestConflict";
}

bool refuses_condition(const s3::S3Error& e) {
  if (e.status == 501) return true;
  return e.status == 400 &&
         (e.code == "NotImplemented" ||
          text::ascii_lower(e.message).find("if-none-match") != std::string::npos);
}

std::expected<s3::Reply, s3::S3Error> send_write(Inner& in, const s3::Client& client,
                                                 const Job& job, std::string_view method,
                                                 const s3::Pairs& query, const s3::Pairs& headers,
                                                 std::string_view body,
                                                 const std::atomic<bool>* cancel,
                                                 const std::atomic<bool>* drop) {
  const std::string& key = object_key(job);
  bool conditional = !replaces_own(job);
  if (conditional) {
    std::lock_guard lock(in.clients_mu);
    conditional = !in.unconditional.contains(job.account);
  }
  if (!conditional) return client.send(method, key, query, headers, body, cancel, drop);
  s3::Pairs guarded = headers;
  guarded.emplace_back("If-None-Match", "*");
  auto r = client.send(method, key, query, guarded, body, cancel, drop);
  if (r || !refuses_condition(r.error())) return r;
  bool first;
  {
    std::lock_guard lock(in.clients_mu);
    first = in.unconditional.insert(job.account).second;
  }
  if (first) {
    log::get(kTarget)->warn(
        "the provider of cloud account {} refuses conditional writes ({}): its uploads go without "
        "them until Korvel quits, with only the look at each key before its upload to keep "
        "another station's object of the same name from being replaced",
        job.account, r.error().text());
  }
  return client.send(method, key, query, headers, body, cancel, drop);
}

std::string content_md5(std::string_view body) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(body.data(), body.size(), md, &len, EVP_md5(), nullptr);
  unsigned char out[64];
  int n = EVP_EncodeBlock(out, md, static_cast<int>(len));
  return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
}

std::string md5_hex(std::string_view body) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(body.data(), body.size(), md, &len, EVP_md5(), nullptr);
  std::string out;
  out.reserve(2 * len);
  for (unsigned int i = 0; i < len; ++i) out += fmt::format("{:02x}", md[i]);
  return out;
}

std::expected<std::shared_ptr<const s3::Client>, Failure> client_for(
    Inner& in, const std::string& account_id) {
  std::optional<settings::CloudAccount> account;
  {
    std::lock_guard lock(in.accounts_mu);
    for (const auto& a : in.accounts) {
      if (a.id == account_id) account = a;
    }
  }
  if (!account) return std::unexpected(Failure::removed());
  {
    std::lock_guard lock(in.clients_mu);
    if (auto it = in.clients.find(account_id); it != in.clients.end()) return it->second;
  }
  std::optional<std::string> secret;
  {
    std::lock_guard lock(in.secrets_mu);
    if (auto it = in.secrets.find(account_id); it != in.secrets.end()) secret = it->second;
  }
  if (!secret) {
    auto found = in.lookup(account_id);
    if (!found) return std::unexpected(Failure::permanent(found.error().text()));
    secret = *found;
    std::lock_guard lock(in.secrets_mu);
    in.secrets[account_id] = *secret;
  }
  auto client = std::make_shared<const s3::Client>(*account, std::move(*secret), in.options.limits);
  std::lock_guard lock(in.clients_mu);
  // Another lane may have made one meanwhile: the first stays, so its connections are shared.
  return in.clients.emplace(account_id, std::move(client)).first->second;
}

namespace {

// Whether the account is among the queue's accounts; the caller holds jobs_mu (or nothing).
bool account_known(Inner& in, const std::string& account) {
  std::lock_guard lock(in.accounts_mu);
  return std::any_of(in.accounts.begin(), in.accounts.end(),
                     [&](const settings::CloudAccount& a) { return a.id == account; });
}

}  // namespace

std::optional<Failure> stop(Inner& in, uint64_t id) {
  {
    std::lock_guard lock(in.jobs_mu);
    if (in.stopping) return Failure::paused();
    auto q = std::find_if(in.jobs.begin(), in.jobs.end(), [&](const Job& j) { return j.id == id; });
    if (q == in.jobs.end()) return Failure::cancelled();
    if (!account_known(in, q->account)) return Failure::removed();
  }
  std::lock_guard lock(in.paused_mu);
  if (in.paused) return Failure::paused();
  return std::nullopt;
}

Failure stopped(Inner& in, uint64_t id) {
  std::lock_guard lock(in.jobs_mu);
  auto q = std::find_if(in.jobs.begin(), in.jobs.end(), [&](const Job& j) { return j.id == id; });
  if (q != in.jobs.end() && !account_known(in, q->account)) return Failure::removed();
  return Failure::cancelled();
}

void work(std::shared_ptr<Inner> inner, Flight& flight) {
  Inner& in = *inner;
  for (;;) {
    if (in.stopping) return;
    abort_cancelled(in);
    std::unique_lock lock(in.jobs_mu);
    std::optional<Job> job;
    bool look_first = false;
    for (;;) {
      if (in.stopping) return;
      {
        std::lock_guard c(in.cancelled_mu);
        if (!in.cancelled.empty()) break;
      }
      bool paused;
      {
        std::lock_guard p(in.paused_mu);
        paused = in.paused.has_value();
      }
      if (in.backoff && std::chrono::steady_clock::now() >= *in.backoff) in.backoff.reset();
      if (!paused && !in.backoff && in.exclusive == 0) {
        auto it = std::find_if(in.jobs.begin(), in.jobs.end(), [&](const Job& j) {
          return !in_flight(in, j.id) && eligible(in, j);
        });
        // The first job waiting is taken or waited for: none after it goes first. A multipart
        // upload waits until the lanes are idle and then runs alone.
        if (it != in.jobs.end() && (it->size <= kSingleLimit || !others_busy(in, flight))) {
          job = *it;
          if (it->size > kSingleLimit) in.exclusive = it->id;
          look_first = in.look_first.contains(it->id);
          flight.sent.store(0, std::memory_order_relaxed);
          flight.cancel.store(false, std::memory_order_relaxed);
          flight.drop.store(false, std::memory_order_relaxed);
          flight.id.store(it->id, std::memory_order_relaxed);
          break;
        }
      }
      if (in.backoff) {
        in.wake.wait_until(lock, *in.backoff);
      } else {
        in.wake.wait(lock);
      }
    }
    if (!job) continue;
    lock.unlock();
    Outcome out;
    try {
      out = process(in, *job, flight, look_first);
    } catch (const std::exception& e) {
      // Nothing may end the worker; an unexpected error fails the job with its text.
      out = failed(Failure::permanent(e.what()));
    }
    lock.lock();
    // A request given up at shut-down is no outage: the job waits for the next start as it is.
    if (in.stopping && !out.end && out.failure.kind == Failure::Kind::Transient) {
      out.failure = Failure::paused();
    }
    const bool settled_cancel = settle(in, lock, *job, out);
    flight.id.store(0, std::memory_order_relaxed);
    // Whatever the outcome changed (an outage, a failure) is counted for the queue's readers.
    mark_change(in);
    if (in.exclusive == job->id) in.exclusive = 0;
    lock.unlock();
    if (settled_cancel) settled_in_flight(in, job->id);
    // The other lanes may wait for this one (a multipart upload waits for idle lanes).
    in.wake.notify_all();
  }
}

}  // namespace korvel::cloud::upload
