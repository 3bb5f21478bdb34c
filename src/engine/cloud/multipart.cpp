// Multipart upload of one job: open (or resume after asking the provider which parts it holds),
// read the file once on the worker thread while hashing it, send the missing parts from four part
// threads fed through a bounded channel of four, checkpoint every confirmed part, check the whole
// file's XXH64 and complete. Lock order: the shared job's lock, then jobs_mu (inside checkpoint);
// the first-failure lock is taken alone.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "engine/cloud/uploader_inner.hpp"
#include "engine/util/channel.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"
#include "engine/util/text.hpp"
#include "engine/util/xml_text.hpp"
#include "engine/util/xxh64.hpp"

namespace korvel::cloud::upload {

namespace {

constexpr uint64_t kMinPart = 8ull * 1024 * 1024;
constexpr uint64_t kMaxParts = 9000;
constexpr int kPartThreads = 4;
// Completions of one upload sent before it is aborted, while each answer says nothing of it.
constexpr int kCompletions = 3;

std::string_view unquoted(std::string_view s) {
  while (s.starts_with('"')) s.remove_prefix(1);
  while (s.ends_with('"')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool abort_upload(const s3::Client& c, const Job& job) {
  if (!job.upload_id) return true;
  auto r = c.send("DELETE", object_key(job), {{"uploadId", *job.upload_id}}, {}, {});
  auto logger = log::get("korvel::cloud::upload");
  if (r) {
    logger->info("aborted the unfinished upload of {}", object_key(job));
    return true;
  }
  if (r.error().status == 404) {
    // Nothing left to abort: completed, or aborted before (an abort whose answer was lost).
    logger->info("no unfinished upload of {} left to abort: the provider answered {}",
                 object_key(job), r.error().text());
    return true;
  }
  logger->warn("cannot abort the unfinished upload of {}: {}", object_key(job), r.error().text());
  return false;
}

namespace {

// The parts the provider lists for an upload: `Listed` with them, `Gone` when it has no such
// upload (404), `Unreadable` with the reason when an answer is no part list.
struct PartList {
  enum class Kind { Listed, Gone, Unreadable };
  Kind kind = Kind::Listed;
  std::map<uint32_t, std::string> parts;
  std::string why;
};

// Every part the provider lists for the upload, following the pages of the answer (a provider
// answers at most 1,000 parts per request).
std::expected<PartList, s3::S3Error> list_parts(const s3::Client& c, const Job& job) {
  PartList listed;
  std::optional<std::string> marker;
  for (int page = 0; page < 100000; ++page) {
    s3::Pairs query = {{"uploadId", *job.upload_id}};
    if (marker) query.emplace_back("part-number-marker", *marker);
    auto r = c.send("GET", object_key(job), query, {}, {});
    if (!r) {
      if (r.error().status == 404) return PartList{PartList::Kind::Gone, {}, {}};
      return std::unexpected(r.error());
    }
    auto page_read = s3::parts_page(r->body);
    if (!page_read) return PartList{PartList::Kind::Unreadable, {}, page_read.error()};
    listed.parts.merge(page_read->parts);
    const auto& next_marker = page_read->next_marker;
    if (!page_read->truncated || !next_marker || next_marker == marker) break;
    marker = *next_marker;
  }
  return listed;
}

// The job's cancel has taken effect and its upload is about to be aborted: the queue's file
// records it as cancelled from now on (with the upload id, until the abort is answered), so that
// a crash before the lane settles it neither offers it again nor forgets the upload.
void note_aborting(Inner& in, const Job& job) {
  std::unique_lock lock(in.jobs_mu);
  auto c = in.cancelled_in_flight.find(job.id);
  if (c == in.cancelled_in_flight.end() || c->second.aborting) return;
  c->second.aborting = true;
  c->second.upload_id = job.upload_id;
  c->second.parts = job.parts;
  c->second.part_size = job.part_size;
  save_now(in, lock);
}

// Reads exactly `buf.size()` bytes at `offset`; an errno (or EIO for an early end) otherwise.
int read_at(int fd, std::string& buf, uint64_t offset) {
  size_t got = 0;
  while (got < buf.size()) {
    ssize_t n = ::pread(fd, buf.data() + got, buf.size() - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    got += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

uint64_t part_size_for(uint64_t size) {
  return std::max(kMinPart, (size + kMaxParts - 1) / kMaxParts);
}

std::optional<Failure> upload_parts(Inner& in, const s3::Client& client, Job& job,
                                    const std::pair<std::string, std::string>& meta, Flight& flight,
                                    std::optional<std::string>& etag) {
  std::atomic<uint64_t>& sent = flight.sent;
  // Resume or open.
  if (job.upload_id) {
    auto listed = list_parts(client, job);
    if (!listed) return Failure::from(listed.error());
    if (listed->kind == PartList::Kind::Unreadable) {
      // Asking again would get the same answer: the upload starts afresh, and the old one is
      // aborted (now, or by the worker later) so that its parts are not billed.
      log::get("korvel::cloud::upload")
          ->warn(
              "The provider's answer to the list of stored parts of {} couldn't be read: {}; "
              "its upload starts afresh",
              object_key(job), listed->why);
      if (!abort_upload(client, job)) {
        std::lock_guard c(in.cancelled_mu);
        in.cancelled.push_back(job);
      }
      job.upload_id.reset();
      job.parts.clear();
    } else if (listed->kind == PartList::Kind::Gone) {
      job.upload_id.reset();
      job.parts.clear();
    } else {
      const auto& have = listed->parts;
      std::erase_if(job.parts, [&](const auto& p) {
        auto it = have.find(p.first);
        return it == have.end() || unquoted(it->second) != unquoted(p.second);
      });
      if (job.part_size == 0) job.part_size = kSingleLimit;
    }
  }
  if (!job.upload_id) {
    auto r = client.send("POST", object_key(job), {{"uploads", ""}}, {meta}, {});
    if (!r) return Failure::from(r.error());
    auto id = s3::upload_id(r->body);
    if (!id) {
      return Failure::permanent(
          "The provider's answer to the start of a multipart upload couldn't be read: it holds "
          "no upload id");
    }
    job.upload_id = *id;
    job.part_size = part_size_for(job.size);
    job.parts.clear();
    checkpoint(in, job);
  }

  // The transfer.
  const uint64_t part_size = job.part_size;
  const uint64_t count = (job.size + part_size - 1) / part_size;
  int fd = ::open(job.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return Failure::permanent(fmt::format("{} can't be read ({})", files::path_lossy(job.path),
                                          Error::system_text(errno)));
  }

  std::mutex job_mu;  // guards `shared` (the job being uploaded)
  Job shared = job;
  std::mutex failure_mu;
  std::optional<Failure> first;  // the first failure; later ones are dropped
  auto store_failure = [&](Failure f) {
    std::lock_guard lock(failure_mu);
    if (!first) first = std::move(f);
  };
  auto has_failure = [&] {
    std::lock_guard lock(failure_mu);
    return first.has_value();
  };
  std::atomic<uint64_t> done{shared.parts.size() * part_size};
  sent.store(std::min(done.load(), job.size), std::memory_order_relaxed);
  const std::string upload_id = *shared.upload_id;
  const std::string key = object_key(shared);
  const uint64_t id = job.id;

  hash::Xxh64 hash;  // of the whole file, read in order by this thread
  Channel<std::pair<uint32_t, std::string>> channel(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < kPartThreads; ++t) {
    threads.emplace_back([&] {
      while (auto item = channel.recv()) {
        auto& [n, bytes] = *item;
        if (auto f = stop(in, id)) store_failure(*f);
        if (has_failure()) continue;
        // A cancel stops the part while its body is going out, so the provider stores nothing
        // of it; a part whose body is out runs on to its answer. The account's removal stops it
        // at any point: the upload is aborted all the same.
        auto r =
            client.send("PUT", key, {{"partNumber", std::to_string(n)}, {"uploadId", upload_id}},
                        {{"Content-MD5", content_md5(bytes)}}, bytes, &flight.cancel, &flight.drop);
        if (!r) {
          store_failure(flight.cancel.load(std::memory_order_relaxed) ? stopped(in, id)
                                                                      : Failure::from(r.error()));
          continue;
        }
        auto etag = r->headers.find("etag");
        if (etag == r->headers.end()) {
          store_failure(Failure::from(s3::S3Error{"", "no ETag for the part", r->status}));
          continue;
        }
        {
          std::lock_guard lock(job_mu);
          shared.parts.emplace_back(n, etag->second);
          std::stable_sort(shared.parts.begin(), shared.parts.end());
          checkpoint(in, shared);
        }
        uint64_t total = done.fetch_add(bytes.size()) + bytes.size();
        sent.store(std::min(total, job.size), std::memory_order_relaxed);
      }
    });
  }

  std::optional<int> read_error;
  for (uint64_t n = 1; n <= count; ++n) {
    uint64_t offset = (n - 1) * part_size;
    std::string buf(std::min(part_size, job.size - offset), '\0');
    if (int err = read_at(fd, buf, offset)) {
      read_error = err;
      break;
    }
    hash.update(buf.data(), buf.size());
    bool have;
    {
      std::lock_guard lock(job_mu);
      have = std::any_of(shared.parts.begin(), shared.parts.end(),
                         [&](const auto& p) { return p.first == n; });
    }
    if (!have) {
      if (auto f = stop(in, id)) store_failure(*f);
    }
    if (has_failure()) break;
    if (!have) channel.send({static_cast<uint32_t>(n), std::move(buf)});
  }
  channel.close();
  const uint64_t digest = hash.digest();
  for (auto& t : threads) t.join();
  ::close(fd);
  job = std::move(shared);

  if (read_error) {
    return Failure::permanent(fmt::format("{} can't be read ({})", files::path_lossy(job.path),
                                          Error::system_text(*read_error)));
  }
  // A cancel that came while the last parts were answered is one more look away: checked here,
  // just before the completion, it still aborts the upload.
  if (!first) {
    if (auto f = stop(in, id); f && f->aborts()) first = *f;
  }
  if (first) {
    // Every part request has ended: nothing can land on the upload after its abort. Only an
    // answered abort forgets the upload id; otherwise the job keeps it, and its record in the
    // queue's file with it, for the abort to be asked again.
    if (first->kind == Failure::Kind::Cancelled) note_aborting(in, job);
    if (first->aborts() && abort_upload(client, job)) {
      job.upload_id.reset();  // aborted here; the worker must not abort it again
      job.parts.clear();
      checkpoint(in, job);
    }
    return first;
  }
  if (job.xxh64 && !(job.xxh64->size() == 16 && text::iequals_ascii(*job.xxh64, hex64(digest)))) {
    abort_upload(client, job);
    job.upload_id.reset();
    job.parts.clear();
    checkpoint(in, job);
    return Failure::permanent(reads_differently(job.path));
  }

  // Completion. Only a CompleteMultipartUploadResult completes the upload: S3 answers 200 before
  // the completion has ended and may put its error in the body, so an empty or unreadable body
  // says nothing. The upload id is kept until that is settled: the provider is asked whether the
  // upload is still open (ListParts) and whether the object is there (HEAD); an open upload is
  // completed again, up to kCompletions times in all, and then aborted, so that the job ends with
  // the object confirmed or with no upload left open.
  std::string body = "<CompleteMultipartUpload>";
  for (const auto& [n, etag] : job.parts) {
    body += fmt::format("<Part><PartNumber>{}</PartNumber><ETag>{}</ETag></Part>", n,
                        xml_text::escape(etag));
  }
  body += "</CompleteMultipartUpload>";
  auto forget = [&] {
    job.upload_id.reset();
    job.parts.clear();
    checkpoint(in, job);
  };
  std::string unclear;  // what the last answer without a result was
  for (int attempt = 1;; ++attempt) {
    auto r = send_write(in, client, job, "POST", {{"uploadId", upload_id}}, {}, body);
    std::optional<s3::S3Error> error;
    if (!r) {
      error = r.error();
    } else if (auto embedded = s3::error_body(r->body)) {
      // A 200 whose body is an <Error>: the completion failed after the answer began.
      error = s3::S3Error{embedded->code, embedded->message, r->status};
    } else if (s3::is_completion(r->body)) {
      // The ETag of the object made: the check that follows compares the object's with it.
      etag = s3::completed_etag(r->body);
      // Completed: a restart must not take the upload for an unfinished one (and abort it).
      forget();
      return std::nullopt;
    }
    if (error) {
      if (key_was_taken(*error)) {
        // After a 412 the provider keeps the upload: the worker looks at the key again and either
        // completes it there (the key free again) or aborts it as it moves the job. After a 409
        // it has dropped it; the abort only makes sure, as one it no longer has is answered 404.
        if (error->code == "ConditionalRequestConflict") {
          abort_upload(client, job);
          forget();
        }
        return Failure::taken(error->text());
      }
      if (error->code == "NoSuchUpload") {
        // Dropped, or completed by an earlier attempt whose answer said nothing: the object
        // tells which.
        if (attempt > 1) {
          auto head = client.head_object(key);
          if (!head) return Failure::from(head.error());
          if (head->has_value()) {
            forget();
            return std::nullopt;
          }
        }
        forget();
        return Failure::transient("the provider dropped the unfinished upload; starting it again");
      }
      return Failure::from(*error);
    }

    unclear = r->body.find_first_not_of(" \t\r\n") == std::string::npos
                  ? fmt::format("an empty answer (HTTP {})", r->status)
                  : fmt::format("an answer that isn't a completion's result (HTTP {})", r->status);
    auto logger = log::get("korvel::cloud::upload");
    logger->warn("the provider gave {} to the completion of the multipart upload of {}", unclear,
                 key);
    auto listed = list_parts(client, job);
    if (!listed) return Failure::from(listed.error());  // the upload id stays for the next try
    if (listed->kind == PartList::Kind::Gone) {
      auto head = client.head_object(key);
      if (!head) return Failure::from(head.error());
      forget();
      if (head->has_value()) {
        // Completed after all: the check that follows looks at the object's size and checksum.
        logger->info("the multipart upload of {} was completed: the object is there", key);
        return std::nullopt;
      }
      return Failure::transient("the provider dropped the unfinished upload; starting it again");
    }
    if (attempt < kCompletions) {
      logger->info("the multipart upload of {} is still open: completing it again", key);
      continue;
    }
    // Still open after every attempt: aborted, so that no upload is left open (and billed).
    if (abort_upload(client, job)) {
      forget();
      return Failure::permanent(fmt::format(
          "the provider gave {} to the completion of the upload {} times, so the unfinished "
          "upload was aborted and nothing of the file is in the bucket: Retry to upload it again",
          unclear, kCompletions));
    }
    return Failure::permanent(fmt::format(
        "the provider gave {} to the completion of the upload {} times, and its abort wasn't "
        "answered: the unfinished upload is still open in the bucket until a Retry completes or "
        "aborts it",
        unclear, kCompletions));
  }
}

}  // namespace korvel::cloud::upload
