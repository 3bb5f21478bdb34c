#include "engine/ingest/copy.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/ingest/copy_source.hpp"
#include "engine/ingest/copy_steps.hpp"
#include "engine/ingest/jpeg_profile.hpp"
#include "engine/util/channel.hpp"
#include "engine/util/files.hpp"
#include "engine/util/thread.hpp"
#include "engine/util/xxh64.hpp"

namespace korvel::ingest::copy {

namespace {

using settings::Verification;

Error errno_error(int code = errno) {
  return Error::from_errno(code);
}

void remove_quietly(const fs::path& p) {
  ::unlink(p.c_str());
}

// A chunk: a read-only byte buffer shared by every destination's queue; freed (returned to its
// pool) when the last holder lets go.
struct Buffer {
  std::unique_ptr<char[]> data;
  size_t len = 0;
};
using Chunk = std::shared_ptr<const Buffer>;

// Recycles the 4 MiB buffers of one `copy_file` call so that each chunk does not cost a fresh
// mapping and its page faults. Any thread may release; `mu_` guards `free_`. The pool must outlive
// every chunk it handed out (all queues and writers end before it does).
class ChunkPool {
 public:
  std::shared_ptr<Buffer> take() {
    std::unique_ptr<char[]> data;
    {
      std::lock_guard lock(mu_);
      if (!free_.empty()) {
        data = std::move(free_.back());
        free_.pop_back();
      }
    }
    if (!data) data = std::make_unique_for_overwrite<char[]>(chunk_size);
    auto* b = new Buffer{std::move(data), 0};
    return std::shared_ptr<Buffer>(b, [this](Buffer* p) {
      {
        std::lock_guard lock(mu_);
        free_.push_back(std::move(p->data));
      }
      delete p;
    });
  }

 private:
  std::mutex mu_;
  std::vector<std::unique_ptr<char[]>> free_;
};

// A page-aligned buffer for O_DIRECT reads, mapped for itself so that its pages go back to the
// system when it is freed (read-backs on short-lived threads would otherwise leave them in the
// allocator's per-thread arenas, and the process's memory would grow with every file).
struct AlignedBuffer {
  explicit AlignedBuffer(size_t n)
      : len(n),
        p(static_cast<char*>(
            ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))) {
    if (p == MAP_FAILED) throw std::bad_alloc();
  }
  ~AlignedBuffer() { ::munmap(p, len); }
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  size_t len;
  char* p;
};

// The ring of an O_DIRECT read-back: one mapping aligned to 2 MiB and offered to the kernel as
// transparent huge pages, so that each read's buffer is physically contiguous. A read into 4 KiB
// pages reaches the device as one segment per page, and the block layer splits a read of more
// pages than the device takes segments (254 on a virtio disk: a 1 MiB read became two requests
// of 256 scattered segments, read at a quarter of the speed of the same reads into huge pages).
// Where huge pages are off or none is free, the kernel gives plain pages: the same reads, slower.
// The mapping goes back to the system when the ring is freed, as `AlignedBuffer`'s does.
class HugeRing {
 public:
  static constexpr size_t huge_page = 2 * 1024 * 1024;

  explicit HugeRing(size_t n) : len_((n + huge_page - 1) / huge_page * huge_page) {
    // Mapped with one huge page to spare, the unaligned head and tail given back.
    const size_t mapped = len_ + huge_page;
    void* m = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<uintptr_t>(m);
    const uintptr_t aligned = (start + huge_page - 1) / huge_page * huge_page;
    if (aligned > start) ::munmap(m, aligned - start);
    if (const size_t tail = start + mapped - (aligned + len_); tail > 0) {
      ::munmap(reinterpret_cast<void*>(aligned + len_), tail);
    }
    p_ = reinterpret_cast<char*>(aligned);
    ::madvise(p_, len_, MADV_HUGEPAGE);  // advice only: plain pages where it is refused
  }
  ~HugeRing() { ::munmap(p_, len_); }
  HugeRing(const HugeRing&) = delete;
  HugeRing& operator=(const HugeRing&) = delete;
  char* data() const { return p_; }

 private:
  size_t len_;
  char* p_ = nullptr;
};

// Empties the page cache of a file so the next reads come from the device: dirty pages are
// written first (DONTNEED drops only clean pages). On tmpfs there is no device and the pages are
// the data itself; nothing can be dropped there.
void drop_cache(int fd) {
  ::fsync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
}

// What the reader shares with every writer. `read_failed` and the checksum are set before the
// queues close, so a writer that sees its queue end also sees them (the queue's mutex orders it).
struct Shared {
  std::atomic<bool> read_failed{false};
  std::atomic<bool> has_checksum{false};
  std::atomic<uint64_t> checksum{0};
  // Writers that have ended, so the reader wakes as soon as the last one is done instead of
  // sleeping out its 50 ms progress interval (which would cost 50 ms per small file). Guarded by
  // `mu`.
  std::mutex mu;
  std::condition_variable cv;
  size_t ended = 0;

  void writer_ended() {
    {
      std::lock_guard lock(mu);
      ++ended;
    }
    cv.notify_all();
  }
};

// One destination of the streaming copy.
struct Dest {
  const PlannedCopy* copy = nullptr;
  Channel<Chunk> queue{queue_chunks};
  std::atomic<uint64_t> written{0};
  bool open = true;  // reader side: false once the writer ended and the queue was skipped
  std::thread thread;
  Result<void> result;  // set by the writer before `done`
};

// Writes one destination's .part from its queue, seals it, and with `read_back` reads it back and
// compares it with the source checksum. Leaves a checked .part (the caller gives it its final
// name) or nothing. Runs on the destination's writer thread.
Result<void> write_dest(Dest& d, const Shared& shared, bool read_back, const Hooks& hooks) {
  const PlannedCopy& c = *d.copy;
  const fs::path part = part_path(c.target);
  Fd fd;  // the .part while it is written
  auto fail_here = [&](Error e) -> Result<void> {
    d.queue.close();
    while (d.queue.try_recv()) {
    }
    // Closed before it is removed: a file removed while open is kept under a hidden name by FUSE
    // file systems (".fuse_hidden…") until it is closed.
    fd.reset();
    remove_quietly(part);
    return std::unexpected(std::move(e));
  };

  auto made = create_part(c, part);
  if (!made) return fail_here(made.error());
  fd = std::move(*made);

  // Each chunk is handed to write-back as soon as it is written, so that the device writes while
  // the source is still being read and the flush at the end finds little left to do (written
  // whole into the cache first, a large file would wait for all of its bytes at the flush, and
  // leave that much of the cache dirty meanwhile). The flush stays what makes the copy durable.
  uint64_t offset = 0;
  while (auto chunk = d.queue.recv()) {
    if (auto w = write_all(fd.get(), (*chunk)->data.get(), (*chunk)->len); !w) {
      return fail_here(w.error());
    }
    if (auto wb = start_write_back(fd.get(), offset, (*chunk)->len); !wb) {
      return fail_here(wb.error());
    }
    offset += (*chunk)->len;
    d.written.fetch_add((*chunk)->len);
  }
  if (shared.read_failed.load()) return fail_here(Error("source read failed"));
  if (auto s = seal_part(fd.get(), c.file->modified, c.file->size); !s) return fail_here(s.error());
  if (auto cl = fd.close(); !cl) return fail_here(cl.error());
  if (hooks.durable) hooks.durable(Durable::FileFlushed, part);

  if (read_back) {
    if (!shared.has_checksum.load()) {
      // Cannot happen while the reader hashes in this mode; never call an unchecked copy verified.
      return fail_here(Error("the copy could not be verified: no source checksum"));
    }
    if (hooks.before_read_back) hooks.before_read_back(part);
    if (auto v = verify_copy(part, shared.checksum.load(), d.written); !v) return v;
  }
  return {};
}

std::vector<uint64_t> snapshot(const std::vector<std::unique_ptr<Dest>>& dests) {
  std::vector<uint64_t> w;
  w.reserve(dests.size());
  for (const auto& d : dests) w.push_back(d->written.load());
  return w;
}

// The streaming copy. With `defer_read_back` (SourceAndDestination in a `Pipeline`) it ends once
// every .part is written and flushed: the results are those of the writes, and the .part files
// that succeeded are left for the pipeline to read back and name.
CopyResult stream_copy(std::span<const PlannedCopy> copies, Verification verification, bool hashing,
                       const ProgressFn& progress, const Hooks& hooks,
                       bool defer_read_back = false) {
  const camera::SourceFile& file = *copies.front().file;
  Fd src(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC));
  if (src.get() < 0) return std::unexpected(ReadError{std::nullopt, errno_error()});
  // Not one byte is used of a file that is not the one scanned (another card, another version).
  const auto stamp = check_opened(src.get(), file);
  if (!stamp) return std::unexpected(stamp.error());
  ::posix_fadvise(src.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  ChunkPool pool;  // declared before the queues: outlives every chunk
  Shared shared;
  const bool read_back = verification == Verification::SourceAndDestination && !defer_read_back;

  std::vector<std::unique_ptr<Dest>> dests;
  for (const PlannedCopy& c : copies) {
    auto d = std::make_unique<Dest>();
    d->copy = &c;
    dests.push_back(std::move(d));
  }
  for (auto& dp : dests) {
    Dest* d = dp.get();
    try {
      d->thread = std::thread([d, &shared, read_back, &hooks] {
        thread::set_name("ingest-writer");
        try {
          d->result = write_dest(*d, shared, read_back, hooks);
        } catch (...) {
          d->queue.close();
          remove_quietly(part_path(d->copy->target));
          d->result = std::unexpected(Error("writer panicked"));
        }
        shared.writer_ended();
      });
    } catch (const std::exception& e) {
      d->result = std::unexpected(Error(fmt::format("cannot start the writer: {}", e.what())));
      d->queue.close();
      d->open = false;
      shared.writer_ended();
    }
  }

  // Should anything below throw (the progress callback, an allocation), the writers must not
  // finish a file from a partial stream, and no thread may outlive this call: flag the source as
  // failed, end every queue and join. A writer that was already past its stream leaves a checked
  // .part that will never get its name: remove it. On the normal path the threads are already
  // joined.
  struct JoinGuard {
    std::vector<std::unique_ptr<Dest>>& dests;
    Shared& shared;
    ~JoinGuard() {
      bool any = false;
      for (auto& d : dests) any = any || d->thread.joinable();
      if (!any) return;
      shared.read_failed.store(true);
      for (auto& d : dests) d->queue.close();
      for (auto& d : dests) {
        if (d->thread.joinable()) d->thread.join();
        remove_quietly(part_path(d->copy->target));
      }
    }
  } join_guard{dests, shared};

  auto report = [&](uint64_t read) {
    if (progress) progress(read, snapshot(dests));
  };

  hash::Xxh64 hash;
  uint64_t read_total = 0;
  std::optional<ReadError> read_error;
  bool reached_end = false;

  for (;;) {
    std::shared_ptr<Buffer> buf = pool.take();
    ssize_t n;
    do {
      n = ::read(src.get(), buf->data.get(), chunk_size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      read_error = ReadError{read_total, errno_error()};
      shared.read_failed.store(true);
      break;
    }
    if (n == 0) {
      reached_end = true;
      break;
    }
    buf->len = static_cast<size_t>(n);
    read_total += buf->len;
    if (hooks.after_read) hooks.after_read(file.path, read_total);
    if (read_total > file.size) {
      // Past its planned size: the copies would not be the file the plan and its records name.
      read_error = grew(file.size);
      shared.read_failed.store(true);
      break;
    }
    // The next chunks are asked for now, so the device reads them while this one is handed out
    // (plain read-ahead asks for little at a time, and waits behind the copies' writes and the
    // previous file's read-backs on the same device).
    ::posix_fadvise(src.get(), static_cast<off_t>(read_total), 2 * chunk_size, POSIX_FADV_WILLNEED);
    if (hashing) hash.update(buf->data.get(), buf->len);
    Chunk chunk = std::move(buf);
    bool any_open = false;
    for (auto& d : dests) {
      if (!d->open) continue;
      if (!d->queue.send(chunk)) d->open = false;  // its writer ended: skip it from now on
      any_open = any_open || d->open;
    }
    chunk.reset();
    report(read_total);
    if (!any_open) break;  // every destination failed: no reason to read on
  }
  if (reached_end || (read_error && read_error->change == SourceChange::None)) {
    // A file written to while it was read is none of its versions: its bytes are not kept, and a
    // read that failed or ended short because it changed says so.
    auto moved = check_unchanged(src.get(), *stamp, read_total);
    if (moved && (reached_end || moved->change == SourceChange::Changed)) {
      read_error = std::move(*moved);
      shared.read_failed.store(true);
      reached_end = false;
    }
  }
  if (reached_end && read_total < file.size) {
    // Short of its planned size: the card's fault, not the destinations'.
    read_error = ReadError{read_total, short_read(read_total, file.size)};
    shared.read_failed.store(true);
    reached_end = false;
  }
  const uint64_t digest = hash.digest();
  if (reached_end && hashing) {
    shared.checksum.store(digest);
    shared.has_checksum.store(true);
  }
  for (auto& d : dests) d->queue.close();

  // Wait for the writers, reporting progress every 50 ms while they flush and read back.
  for (;;) {
    std::unique_lock lock(shared.mu);
    if (shared.cv.wait_for(lock, std::chrono::milliseconds(50),
                           [&] { return shared.ended == dests.size(); })) {
      break;
    }
    lock.unlock();
    report(read_total);
  }
  std::vector<Result<void>> results;
  for (auto& d : dests) {
    if (d->thread.joinable()) d->thread.join();
    results.push_back(std::move(d->result));
  }
  report(read_total);
  (void)src.close();

  if (read_error) {
    // Every writer saw the flag and removed its .part.
    return std::unexpected(std::move(*read_error));
  }
  if (verification == Verification::Source && hashing && reached_end) {
    if (auto again = check_source_again(file, digest, copies, results, &hooks); !again) {
      return std::unexpected(std::move(again.error()));
    }
  }
  if (!defer_read_back) finish_all(copies, results, hooks);
  Copied out{std::move(results), std::nullopt, std::nullopt};
  if (hashing && reached_end) out.xxh64 = digest;
  return out;
}

}  // namespace

fs::path part_path(const fs::path& target) {
  constexpr std::string_view suffix = ".part";
  constexpr size_t name_max = 255;  // NAME_MAX of Linux file systems, and of exFAT/FAT in UTF-16
  const std::string name = target.filename().native();
  if (name.size() + suffix.size() <= name_max) {
    fs::path p = target;
    p += suffix;
    return p;
  }
  // UTF-8 never takes fewer bytes than UTF-16 code units, so the byte count above is also safe
  // for file systems that count UTF-16 units.
  return target.parent_path() /
         fmt::format(".korvel-{:016x}{}", xxh64(name.data(), name.size()), suffix);
}

namespace {

// Reads an O_DIRECT file from `offset` with `uncached_reads` helper threads reading ahead into a
// ring of buffers (block b goes into buffer b mod ring size, once block b - ring size is hashed),
// while the calling thread hashes the blocks in order into `hash`. True at the end of the file;
// false when a read was refused with EINVAL (a FUSE file system that accepts the flag but not the
// reads), `offset` then being where the bytes hashed end, so the caller goes on without O_DIRECT
// from there. Other read errors are returned. Every helper is joined before it returns.
Result<bool> hash_read_ahead(int fd, uint64_t& offset, hash::Xxh64& hash,
                             std::atomic<uint64_t>& counter) {
  constexpr size_t block = uncached_read_size;
  constexpr size_t ring = uncached_reads + 1;
  // Buffer k at k × block: a block divides a huge page, so no buffer straddles two of them.
  static_assert(HugeRing::huge_page % block == 0);
  HugeRing bufs(ring * block);
  auto buffer = [&](uint64_t b) { return bufs.data() + (b % ring) * block; };
  struct Done {
    uint64_t index = UINT64_MAX;  // the block this buffer holds, once read
    size_t len = 0;
    int err = 0;
  };
  const uint64_t base = offset;
  // Guarded by `mu`.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Done> done(ring);
  uint64_t next = 0;           // the next block to read
  uint64_t hashed = 0;         // blocks hashed
  uint64_t last = UINT64_MAX;  // the last block (short, failed or empty), once read
  bool stop = false;           // the hasher ended

  auto reader = [&] {
    thread::set_name("ingest-readback");
    for (;;) {
      uint64_t b;
      {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return stop || next > last || next < hashed + ring; });
        if (stop || next > last) return;
        b = next++;
      }
      char* into = buffer(b);
      size_t got = 0;
      int err = 0;
      while (got < block) {
        ssize_t n =
            ::pread(fd, into + got, block - got, static_cast<off_t>(base + b * block + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          err = errno;
          break;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
      }
      {
        std::lock_guard lock(mu);
        done[b % ring] = Done{b, got, err};
        if (err != 0 || got < block) last = std::min(last, b);
      }
      cv.notify_all();
    }
  };

  std::vector<std::thread> threads;
  struct Join {
    std::vector<std::thread>& threads;
    std::mutex& mu;
    std::condition_variable& cv;
    bool& stop;
    ~Join() {
      {
        std::lock_guard lock(mu);
        stop = true;
      }
      cv.notify_all();
      for (auto& t : threads) t.join();
    }
  } join{threads, mu, cv, stop};
  for (size_t k = 0; k < uncached_reads; ++k) {
    try {
      threads.emplace_back(reader);
    } catch (const std::system_error&) {
      break;  // fewer reads in flight
    }
  }
  if (threads.empty()) return false;  // no helper at all: the caller reads on its own

  for (uint64_t b = 0;; ++b) {
    Done d;
    {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return done[b % ring].index == b; });
      d = done[b % ring];
    }
    if (d.err == EINVAL) return false;
    if (d.err != 0) return std::unexpected(errno_error(d.err));
    hash.update(buffer(b), d.len);
    counter.fetch_add(d.len);
    offset += d.len;
    if (d.len < block) return true;
    {
      std::lock_guard lock(mu);
      ++hashed;
    }
    cv.notify_all();
  }
}

// Opens `path` for an uncached read: with O_DIRECT, or where the file system refuses it (tmpfs,
// many FUSE file systems) plainly, its cached pages flushed and dropped so that the bytes still
// come from the device. `direct` tells which.
Result<Fd> open_uncached(const fs::path& path, bool& direct) {
  direct = true;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT));
  if (fd.get() >= 0) return fd;
  if (errno != EINVAL) return std::unexpected(errno_error());
  direct = false;
  fd = Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(errno_error());
  drop_cache(fd.get());
  return fd;
}

// `hash_uncached` of a file opened by `open_uncached`.
Result<uint64_t> hash_open(Fd& fd, bool direct, std::atomic<uint64_t>& counter,
                           ReadPath* path_used) {
  // Goes on from here without O_DIRECT (some FUSE file systems accept the flag but refuse the
  // reads): the cache is dropped first, so the bytes still come from the device.
  auto leave_direct = [&]() -> Result<void> {
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_DIRECT) != 0) {
      return std::unexpected(errno_error());
    }
    direct = false;
    drop_cache(fd.get());
    return {};
  };
  uint64_t size = 0;
  if (struct stat st{}; ::fstat(fd.get(), &st) == 0 && st.st_size >= 0) {
    size = static_cast<uint64_t>(st.st_size);
  }
  hash::Xxh64 hash;
  uint64_t offset = 0;
  if (direct && size > uncached_read_size) {
    auto ended = hash_read_ahead(fd.get(), offset, hash, counter);
    if (!ended) return std::unexpected(ended.error());
    if (*ended) {
      if (path_used) *path_used = ReadPath::Direct;
      return hash.digest();
    }
    // Refused reads, or no helper thread: on by one read at a time from where the hash stands.
    if (auto left = leave_direct(); !left) return std::unexpected(left.error());
  }
  // A small file needs no 4 MiB buffer (a batch reads many back at once): its size rounded up to
  // whole pages, as O_DIRECT reads must be.
  const uint64_t pages = (size + 4096) / 4096;
  const size_t buf_size = static_cast<size_t>(std::min<uint64_t>(chunk_size, pages * 4096));
  AlignedBuffer buf(buf_size);
  for (;;) {
    ssize_t n = ::pread(fd.get(), buf.p, buf_size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EINVAL && direct) {
        if (auto left = leave_direct(); !left) return std::unexpected(left.error());
        continue;
      }
      return std::unexpected(errno_error());
    }
    if (n == 0) break;
    hash.update(buf.p, static_cast<size_t>(n));
    counter.fetch_add(static_cast<uint64_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  if (path_used) *path_used = direct ? ReadPath::Direct : ReadPath::DroppedCache;
  return hash.digest();
}

}  // namespace

Result<uint64_t> hash_uncached(const fs::path& path, std::atomic<uint64_t>& counter,
                               ReadPath* path_used) {
  bool direct = true;
  auto fd = open_uncached(path, direct);
  if (!fd) return std::unexpected(fd.error());
  return hash_open(*fd, direct, counter, path_used);
}

std::expected<uint64_t, ReadError> hash_source(const camera::SourceFile& file,
                                               std::atomic<uint64_t>& counter, const Hooks* hooks) {
  bool direct = true;
  auto fd = open_uncached(file.path, direct);
  if (!fd) return std::unexpected(ReadError{std::nullopt, fd.error()});
  const auto stamp = check_opened(fd->get(), file);
  if (!stamp) return std::unexpected(stamp.error());
  const uint64_t before = counter.load();
  auto h = hash_open(*fd, direct, counter, nullptr);
  const uint64_t read = counter.load() - before;
  if (hooks && hooks->after_last_byte) hooks->after_last_byte(file.path);
  if (auto moved = check_unchanged(fd->get(), *stamp, read)) {
    if (h || moved->change == SourceChange::Changed) return std::unexpected(std::move(*moved));
  }
  if (!h) return std::unexpected(ReadError{std::nullopt, h.error()});
  if (read > file.size) return std::unexpected(grew(file.size));
  return *h;
}

CopyResult copy_file(std::span<const PlannedCopy> copies,
                     const std::optional<media::color::DefaultProfile>& profile,
                     settings::Verification verification, bool hashing, const ProgressFn& progress,
                     const Hooks& hooks) {
  if (copies.empty()) return Copied{};
  // Source and SourceAndDestination verify against the source checksum: never run them blind.
  if (verification != Verification::Transfer) hashing = true;
  if (profile && copies.front().file->kind == MediaKind::Jpeg) {
    return jpeg::copy_with_profile(copies, *profile, verification, progress, hooks);
  }
  return stream_copy(copies, verification, hashing, progress, hooks);
}

}  // namespace korvel::ingest::copy

namespace korvel::ingest::copy {

struct Pipeline::Impl {
  // One file copied and not yet collected.
  struct Entry {
    std::vector<PlannedCopy> copies;
    std::vector<size_t> dests;  // the run's destination of each copy
    Copied out;                 // with `deferred`: the writes' results until the read-backs end
    bool deferred = false;      // its .part files are read back here and named by `collect`
    std::vector<std::thread> threads;
    size_t running = 0;  // read-backs not yet ended; guarded by `mu`
    // Bytes read back of each copy, added by its read-back thread.
    std::vector<std::unique_ptr<std::atomic<uint64_t>>> read_back;
    // Set by `later_file_started`: the read-back bytes of each copy at that moment; the bytes
    // after it count as `earlier`.
    bool earlier = false;
    std::vector<uint64_t> read_back_at_mark;
  };

  Hooks hooks;
  // Per destination: bytes written, and the read-backs of collected files.
  std::vector<std::unique_ptr<std::atomic<uint64_t>>> written;
  // Per destination: the `earlier` bytes of collected files.
  std::vector<uint64_t> earlier;
  std::deque<std::unique_ptr<Entry>> entries;
  std::mutex mu;
  std::condition_variable cv;

  // Reads copy `k` of `e` back and compares it with the source's checksum; leaves a checked .part
  // or nothing. Runs on the copy's read-back thread (or the calling thread, without one).
  void read_back(Entry& e, size_t k, uint64_t checksum) {
    const fs::path part = part_path(e.copies[k].target);
    try {
      if (hooks.before_read_back) hooks.before_read_back(part);
      e.out.results[k] = verify_copy(part, checksum, *e.read_back.at(k));
    } catch (...) {
      remove_quietly(part);
      e.out.results[k] = std::unexpected(Error("read-back panicked"));
    }
  }

  void start_read_backs(Entry& e) {
    if (!e.out.xxh64) {
      // Cannot happen while the streaming copy hashes in this mode; never call an unchecked copy
      // verified.
      for (size_t k = 0; k < e.copies.size(); ++k) {
        if (!e.out.results[k]) continue;
        remove_quietly(part_path(e.copies[k].target));
        e.out.results[k] =
            std::unexpected(Error("the copy could not be verified: no source checksum"));
      }
      return;
    }
    const uint64_t checksum = *e.out.xxh64;
    for (size_t k = 0; k < e.copies.size(); ++k) {
      if (!e.out.results[k]) continue;
      {
        std::lock_guard lock(mu);
        ++e.running;
      }
      try {
        e.threads.emplace_back([this, &e, k, checksum] {
          thread::set_name("ingest-readback");
          read_back(e, k, checksum);
          {
            std::lock_guard lock(mu);
            --e.running;
          }
          cv.notify_all();
        });
      } catch (const std::system_error&) {
        {
          std::lock_guard lock(mu);
          --e.running;
        }
        read_back(e, k, checksum);  // no thread: read back here
      }
    }
  }

  // Waits for every read-back of `e` and joins its threads.
  void join(Entry& e, const std::function<void()>& tick) {
    wait_ticking(
        mu, cv, [&] { return e.running == 0; }, tick);
    for (auto& t : e.threads) t.join();
    e.threads.clear();
  }
};

Pipeline::Pipeline(size_t dests, const Hooks& hooks) : impl_(std::make_unique<Impl>()) {
  impl_->hooks = hooks;
  for (size_t d = 0; d < dests; ++d) {
    impl_->written.push_back(std::make_unique<std::atomic<uint64_t>>(0));
  }
  impl_->earlier.assign(dests, 0);
}

Pipeline::~Pipeline() {
  // Files never collected: their copies never got a name; what a read-back left is removed.
  for (auto& e : impl_->entries) {
    impl_->join(*e, {});
    if (!e->deferred) continue;
    for (const auto& c : e->copies) remove_quietly(part_path(c.target));
  }
}

std::expected<void, ReadError> Pipeline::copy(
    std::span<const std::pair<size_t, PlannedCopy>> copies,
    const std::optional<media::color::DefaultProfile>& profile, Verification verification,
    bool hashing, const std::function<void(uint64_t read)>& progress) {
  Impl& m = *impl_;
  auto e = std::make_unique<Impl::Entry>();
  for (const auto& [dest, c] : copies) {
    e->dests.push_back(dest);
    e->copies.push_back(c);
  }
  if (e->copies.empty()) return {};
  for (size_t k = 0; k < e->copies.size(); ++k) {
    e->read_back.push_back(std::make_unique<std::atomic<uint64_t>>(0));
  }
  const bool jpeg = profile && e->copies.front().file->kind == MediaKind::Jpeg;
  e->deferred = verification == Verification::SourceAndDestination && !jpeg;
  // The bytes each copy reports are added to its destination's total as they come.
  std::vector<uint64_t> seen(e->copies.size(), 0);
  ProgressFn counted = [&](uint64_t read, const std::vector<uint64_t>& w) {
    for (size_t k = 0; k < w.size() && k < seen.size(); ++k) {
      if (w[k] <= seen[k]) continue;
      m.written.at(e->dests[k])->fetch_add(w[k] - seen[k]);
      seen[k] = w[k];
    }
    if (progress) progress(read);
  };
  CopyResult r = e->deferred
                     ? stream_copy(e->copies, verification, true, counted, m.hooks, true)
                     : copy_file(e->copies, profile, verification, hashing, counted, m.hooks);
  if (!r) return std::unexpected(std::move(r.error()));
  e->out = std::move(*r);
  Impl::Entry& held = *e;
  try {
    m.entries.push_back(std::move(e));
  } catch (...) {
    if (held.deferred) {
      for (const auto& c : held.copies) remove_quietly(part_path(c.target));
    }
    throw;
  }
  if (held.deferred) m.start_read_backs(held);
  return {};
}

std::vector<Copied> Pipeline::collect(size_t keep, const std::function<void()>& tick) {
  Impl& m = *impl_;
  // A file that is complete already is never kept back: only read-backs stay in flight.
  size_t take = m.entries.size() > keep ? m.entries.size() - keep : 0;
  for (size_t k = take; k < m.entries.size(); ++k) {
    if (!m.entries[k]->deferred) take = k + 1;
  }
  std::vector<Copied> out;
  for (size_t k = 0; k < take; ++k) {
    Impl::Entry& e = *m.entries.front();
    m.join(e, tick);
    // Its read-backs have ended: their bytes move into the pipeline's totals.
    for (size_t c = 0; c < e.copies.size(); ++c) {
      const uint64_t n = e.read_back[c]->load();
      m.written.at(e.dests[c])->fetch_add(n);
      if (e.earlier) m.earlier.at(e.dests[c]) += n - e.read_back_at_mark[c];
    }
    if (e.deferred) finish_all(e.copies, e.out.results, m.hooks);
    out.push_back(std::move(e.out));
    m.entries.pop_front();
  }
  return out;
}

size_t Pipeline::in_flight() const {
  return impl_->entries.size();
}

uint64_t Pipeline::written(size_t dest) const {
  uint64_t n = impl_->written.at(dest)->load();
  for (const auto& e : impl_->entries) {
    for (size_t c = 0; c < e->copies.size(); ++c) {
      if (e->dests[c] == dest) n += e->read_back[c]->load();
    }
  }
  return n;
}

uint64_t Pipeline::earlier(size_t dest) const {
  uint64_t n = impl_->earlier.at(dest);
  for (const auto& e : impl_->entries) {
    if (!e->earlier) continue;
    for (size_t c = 0; c < e->copies.size(); ++c) {
      if (e->dests[c] == dest) n += e->read_back[c]->load() - e->read_back_at_mark[c];
    }
  }
  return n;
}

void Pipeline::later_file_started() {
  for (auto& e : impl_->entries) {
    if (e->earlier) continue;
    e->earlier = true;
    for (const auto& r : e->read_back) e->read_back_at_mark.push_back(r->load());
  }
}

}  // namespace korvel::ingest::copy
