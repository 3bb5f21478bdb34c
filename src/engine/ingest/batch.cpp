#include "engine/ingest/batch.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "engine/ingest/copy_source.hpp"
#include "engine/ingest/copy_steps.hpp"
#include "engine/util/channel.hpp"
#include "engine/util/files.hpp"
#include "engine/util/thread.hpp"

namespace korvel::ingest::copy {

namespace {

using Clock = std::chrono::steady_clock;

void remove_quietly(const fs::path& p) {
  ::unlink(p.c_str());
}

// One file on one destination. The writer thread fills `fd`, `made` and `result`; after the
// writers are drained the flush pool and then the committing thread take it over, one at a time.
struct Slot {
  size_t dest = 0;
  PlannedCopy copy;
  fs::path part;
  Fd fd;               // the written .part, open until its flush
  bool made = false;   // a .part of ours exists under `part`
  bool named = false;  // renamed to the target
  Result<void> result;
};

struct Entry {
  std::vector<Slot> slots;
  std::optional<uint64_t> checksum;
  uint64_t size = 0;
};

struct Job {
  Entry* entry = nullptr;
  size_t slot = 0;
  std::shared_ptr<const std::string> bytes;
};

struct Writer {
  explicit Writer(size_t queued) : queue(queued) {}
  Channel<Job> queue;
  std::thread thread;
  bool started = false;
  std::atomic<uint64_t> written{0};
  std::set<fs::path> dirs;  // folders this writer made or found (writer thread only)
};

// Files a batch may hold at once: each holds one descriptor per destination until its flush, so
// stay well inside the process's limit.
size_t descriptor_bound(size_t files, size_t dests) {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return files;
  const auto cur = static_cast<size_t>(lim.rlim_cur);
  const size_t spare = cur > 512 ? (cur - 256) / std::max<size_t>(dests, 1) : 16;
  return std::max<size_t>(1, std::min(files, spare));
}

}  // namespace

std::expected<WholeFile, ReadError> read_whole(const camera::SourceFile& file, const Hooks* hooks) {
  const uint64_t planned = file.size;
  Fd fd(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(ReadError{std::nullopt, Error::from_errno()});
  const auto stamp = check_opened(fd.get(), file);
  if (!stamp) return std::unexpected(stamp.error());
  WholeFile out;
  const size_t keep = static_cast<size_t>(planned) + 1;
  out.bytes.resize(keep);
  char scratch[65536];
  for (;;) {
    char* into = out.length < keep ? out.bytes.data() + out.length : scratch;
    const size_t room = out.length < keep ? keep - static_cast<size_t>(out.length) : sizeof scratch;
    ssize_t n = ::read(fd.get(), into, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      // A read that failed because the file changed under it says so.
      auto moved = check_unchanged(fd.get(), *stamp, out.length);
      if (moved && moved->change == SourceChange::Changed) return std::unexpected(*moved);
      return std::unexpected(ReadError{out.length, Error::from_errno(err)});
    }
    if (n == 0) break;
    out.length += static_cast<uint64_t>(n);
  }
  if (hooks && hooks->after_last_byte) hooks->after_last_byte(file.path);
  if (auto moved = check_unchanged(fd.get(), *stamp, out.length)) return std::unexpected(*moved);
  out.bytes.resize(static_cast<size_t>(std::min<uint64_t>(out.length, keep)));
  return out;
}

struct Batch::Impl {
  size_t dests;
  bool read_back;
  Hooks hooks;
  BatchLimits limits;
  std::vector<std::unique_ptr<Writer>> writers;
  std::vector<std::unique_ptr<Entry>> entries;
  uint64_t bytes = 0;
  Clock::time_point first{};

  // Jobs handed to writers and not yet done; guarded by `mu`.
  std::mutex mu;
  std::condition_variable cv;
  size_t outstanding = 0;

  void job_done() {
    {
      std::lock_guard lock(mu);
      --outstanding;
    }
    cv.notify_all();
  }

  // Writes one .part completely, gives it its time and starts its write-back; keeps it open for
  // the flush. On a failure nothing of it stays.
  void write(Writer& w, Slot& s, const std::string& data) {
    auto fail_here = [&](Error e) {
      s.fd.reset();
      if (s.made) remove_quietly(s.part);
      s.made = false;
      s.result = std::unexpected(std::move(e));
    };
    const fs::path dir = s.copy.target.parent_path();
    if (!w.dirs.contains(dir)) {
      if (auto r = make_folder(s.copy); !r) return fail_here(r.error());
      w.dirs.insert(dir);
    }
    auto fd = open_part(s.part);
    if (!fd && fd.error().code == ENOENT) {
      // The folder went away since this writer made it: make it again once, below the
      // destination alone (a destination gone is never made again).
      w.dirs.erase(dir);
      if (auto r = make_folder(s.copy); !r) return fail_here(r.error());
      w.dirs.insert(dir);
      fd = open_part(s.part);
    }
    if (!fd) return fail_here(fd.error());
    s.fd = std::move(*fd);
    s.made = true;
    if (auto r = write_all(s.fd.get(), data.data(), data.size()); !r) return fail_here(r.error());
    w.written.fetch_add(data.size());
    if (auto r = set_modified(s.fd.get(), s.copy.file->modified); !r) return fail_here(r.error());
    // Start writing the data to the device now, so the flush at commit finds little left to do.
    if (auto r = start_write_back(s.fd.get(), 0, 0); !r) return fail_here(r.error());
  }

  void run_job(Writer& w, Job& job) {
    Slot& s = job.entry->slots[job.slot];
    try {
      write(w, s, *job.bytes);
    } catch (...) {
      s.fd.reset();
      if (s.made) remove_quietly(s.part);
      s.made = false;
      s.result = std::unexpected(Error("writer panicked"));
    }
    job.bytes.reset();
  }

  void writer_loop(Writer& w) {
    thread::set_name("ingest-writer");
    while (auto job = w.queue.recv()) {
      run_job(w, *job);
      job_done();
    }
  }

  // Flushes one written .part, checks its size and, with read-back, reads it back from the device.
  void flush(Slot& s, const Entry& e) {
    if (!s.result) return;
    auto fail_here = [&](Error err) {
      s.fd.reset();
      remove_quietly(s.part);
      s.made = false;
      s.result = std::unexpected(std::move(err));
    };
    try {
      if (auto r = flush_and_check_size(s.fd.get(), e.size); !r) return fail_here(r.error());
      if (auto r = s.fd.close(); !r) return fail_here(r.error());
      if (hooks.durable) hooks.durable(Durable::FileFlushed, s.part);
      if (!read_back) return;
      if (!e.checksum) {
        return fail_here(Error("the copy could not be verified: no source checksum"));
      }
      if (hooks.before_read_back) hooks.before_read_back(s.part);
      if (auto v = verify_copy(s.part, *e.checksum, writers[s.dest]->written); !v) {
        s.made = false;  // verify_copy removed it
        s.result = std::unexpected(v.error());
      }
    } catch (...) {
      fail_here(Error("writer panicked"));
    }
  }

  // Runs `flush` over every slot of the batch with up to `limits.flushers` threads, calling
  // `tick` while they work; joins them all before returning.
  void flush_all(const std::function<void()>& tick) {
    std::vector<Slot*> todo;
    std::vector<const Entry*> owner;
    for (auto& e : entries) {
      for (auto& s : e->slots) {
        if (s.result) {
          todo.push_back(&s);
          owner.push_back(e.get());
        }
      }
    }
    if (todo.empty()) return;
    std::atomic<size_t> next{0};
    std::mutex done_mu;
    std::condition_variable done_cv;
    size_t running = 0;
    auto work = [&] {
      for (size_t k; (k = next.fetch_add(1)) < todo.size();) flush(*todo[k], *owner[k]);
    };
    std::vector<std::thread> pool;
    struct Join {
      std::vector<std::thread>& pool;
      ~Join() {
        for (auto& t : pool) t.join();
      }
    } join{pool};
    const size_t want = std::min(limits.flushers, todo.size());
    for (size_t t = 0; t < want; ++t) {
      try {
        {
          std::lock_guard lock(done_mu);
          ++running;
        }
        pool.emplace_back([&] {
          thread::set_name("ingest-flush");
          work();
          {
            std::lock_guard lock(done_mu);
            --running;
          }
          done_cv.notify_all();
        });
      } catch (const std::system_error&) {
        std::lock_guard lock(done_mu);
        --running;
        break;  // fewer threads; the calling thread helps below
      }
    }
    if (pool.empty()) work();
    wait_ticking(
        done_mu, done_cv, [&] { return running == 0; }, tick);
  }

  void drain(const std::function<void()>& tick) {
    wait_ticking(
        mu, cv, [&] { return outstanding == 0; }, tick);
  }

  // Removes every .part of the entries held (a batch that will never be committed).
  void discard() {
    for (auto& e : entries) {
      for (auto& s : e->slots) {
        s.fd.reset();
        if (s.made && !s.named) remove_quietly(s.part);
        s.made = false;
      }
    }
    entries.clear();
    bytes = 0;
  }
};

Batch::Batch(size_t dests, bool read_back, const Hooks& hooks, BatchLimits limits)
    : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.dests = dests;
  m.read_back = read_back;
  m.hooks = hooks;
  m.limits = limits;
  m.limits.files = descriptor_bound(limits.files, dests);
  for (size_t d = 0; d < dests; ++d) {
    m.writers.push_back(std::make_unique<Writer>(std::max<size_t>(limits.queued, 1)));
    Writer* w = m.writers.back().get();
    try {
      w->thread = std::thread([&m, w] { m.writer_loop(*w); });
      w->started = true;
    } catch (const std::system_error&) {
      // No thread: this destination's files are written on the calling thread in `add`.
    }
  }
}

Batch::~Batch() {
  Impl& m = *impl_;
  for (auto& w : m.writers) w->queue.close();
  for (auto& w : m.writers) {
    if (w->thread.joinable()) w->thread.join();
  }
  m.discard();
}

void Batch::add(BatchFile file) {
  Impl& m = *impl_;
  if (m.entries.empty()) m.first = Clock::now();
  auto entry = std::make_unique<Entry>();
  entry->checksum = file.checksum;
  entry->size = file.bytes->size();
  for (auto& [dest, copy] : file.copies) {
    Slot s;
    s.dest = dest;
    s.part = part_path(copy.target);
    s.copy = std::move(copy);
    entry->slots.push_back(std::move(s));
  }
  Entry* e = entry.get();
  m.entries.push_back(std::move(entry));
  m.bytes += e->size;
  for (size_t k = 0; k < e->slots.size(); ++k) {
    Writer& w = *m.writers.at(e->slots[k].dest);
    Job job{e, k, file.bytes};
    if (!w.started) {
      m.run_job(w, job);
      continue;
    }
    {
      std::lock_guard lock(m.mu);
      ++m.outstanding;
    }
    if (!w.queue.send(std::move(job))) {
      // Only a closed queue refuses, which happens in the destructor alone.
      m.job_done();
    }
  }
}

bool Batch::empty() const {
  return impl_->entries.empty();
}

bool Batch::due() const {
  const Impl& m = *impl_;
  if (m.entries.empty()) return false;
  return m.entries.size() >= m.limits.files || m.bytes >= m.limits.bytes ||
         Clock::now() - m.first >= m.limits.age;
}

uint64_t Batch::written(size_t dest) const {
  return impl_->writers.at(dest)->written.load();
}

std::vector<Committed> Batch::commit(const std::function<bool(size_t)>& gone,
                                     const std::function<bool(size_t, const Error&)>& leaves,
                                     const std::function<void()>& tick) {
  Impl& m = *impl_;
  std::vector<Committed> out;
  if (m.entries.empty()) return out;
  m.drain(tick);
  m.flush_all(tick);
  std::vector<bool> unplugged(m.dests, false);
  for (size_t d = 0; d < m.dests; ++d) unplugged[d] = gone && gone(d);

  // Names in file order; a destination that left the transfer gets no more names in this batch.
  std::vector<bool> left(m.dests, false);
  std::map<fs::path, std::vector<std::pair<size_t, size_t>>> touched;  // folder -> (file, slot)
  out.resize(m.entries.size());
  for (size_t i = 0; i < m.entries.size(); ++i) {
    Entry& e = *m.entries[i];
    out[i].results.resize(e.slots.size());
    for (size_t k = 0; k < e.slots.size(); ++k) {
      Slot& s = e.slots[k];
      if (left[s.dest]) {
        if (s.made) remove_quietly(s.part);
        s.made = false;
        continue;  // absent: not copied there
      }
      if (s.result && unplugged[s.dest]) {
        remove_quietly(s.part);
        s.made = false;
        s.result = std::unexpected(Error::from_errno(ENODEV));
      }
      if (s.result) {
        s.result = name_part(s.copy, s.part, m.hooks);
        s.made = false;
        if (s.result) {
          s.named = true;
          touched[s.copy.target.parent_path()].emplace_back(i, k);
        }
      }
      if (!s.result && leaves && leaves(s.dest, s.result.error())) left[s.dest] = true;
      out[i].results[k] = s.result;
    }
  }
  // One flush per folder makes its renames durable. Should it fail, the renames in it may not
  // survive a power loss: take those copies back (they are ours, just named) and fail them.
  for (const auto& [dir, named] : touched) {
    auto r = files::fsync_dir(dir.empty() ? fs::path(".") : dir);
    if (r) {
      if (m.hooks.durable) m.hooks.durable(Durable::FolderFlushed, dir);
      continue;
    }
    for (const auto& [i, k] : named) {
      Slot& s = m.entries[i]->slots[k];
      remove_quietly(s.copy.target);
      s.named = false;
      out[i].results[k] = std::unexpected(r.error());
    }
  }
  m.entries.clear();
  m.bytes = 0;
  return out;
}

}  // namespace korvel::ingest::copy
