// The batched copy of small files: many files in flight at once, their flushes made together.
//
// A card of photos holds thousands of small files; flushing, reading back and renaming each one
// alone, while the next waits, leaves the device idle between tiny requests. A `Batch` keeps one
// writer thread per destination for the whole ingest. The run thread reads each small file whole
// and hands its bytes to `add`; each writer makes the file's ".part" sibling, writes it, gives it
// the source's modification time and asks the system to start writing it back, while the run
// thread reads the next file (a bounded number of files wait per destination). `commit` then
// makes the whole batch durable: a pool of threads flushes every .part to the device and checks
// its size (with read-back, reads it back from the device past the cache and compares it with the
// source checksum), and only then, on the calling thread and in file order, each checked copy
// gets its final name by a rename that never replaces anything; last, each folder touched gets
// one flush. So a final name always means a complete copy that was flushed and checked first.
//
// Failures stay with their file and destination, as in the streaming copy: a failed copy leaves
// no .part and no final name. When a failure means the destination left the transfer (the run
// decides: full, or unplugged), the later files of the batch are not given their names there and
// their .part files are removed; the other destination goes on. A batch that is never committed
// (the run ends by an exception) is removed when the `Batch` is destroyed.
//
// Crash cost: a crash or power loss while a batch is in flight leaves its copies as .part files
// (a rename is made only after its file's flush, and is durable after its folder's flush); the
// next incremental ingest finds their targets missing and copies them again, replacing the stale
// .part files. At most one batch (`BatchLimits`) is lost that way.
//
// Threads: `add`, `commit` and the destructor are called on one thread (the run thread); the
// writer threads and the flush pool are joined before `commit` returns (pool) and in the
// destructor (writers). The hooks run on the flush pool (`before_read_back`) and on the calling
// thread (`before_rename`).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/ingest/copy.hpp"

namespace korvel::ingest::copy {

// Files up to this size go through a batch (read in one piece); larger ones are streamed alone.
inline constexpr uint64_t batch_file_max = chunk_size;

struct BatchLimits {
  size_t files = 1000;                  // files per batch
  uint64_t bytes = 512ull << 20;        // bytes per batch
  std::chrono::milliseconds age{2000};  // time from a batch's first file to its commit
  size_t queued = 8;                    // files waiting per destination's writer
  size_t flushers = 16;                 // threads flushing and reading back at commit
};

// One file of a batch.
struct BatchFile {
  // The live destinations (indexes of the run's destination list) and their planned copies.
  std::vector<std::pair<size_t, PlannedCopy>> copies;
  // The bytes to write: the source's, or a JPEG's with its colour profile.
  std::shared_ptr<const std::string> bytes;
  // XXH64 of `bytes`; needed when the batch reads its copies back.
  std::optional<uint64_t> checksum;
};

// The result of one file of a committed batch, per entry of its `copies`: absent when the
// destination had left the transfer earlier in the same batch (nothing was renamed there and the
// .part is gone).
struct Committed {
  std::vector<std::optional<Result<void>>> results;
};

// A small source file read whole: its bytes (at most its planned size + 1 of them are kept) and
// the number of bytes it really had. Read errors are `ReadError`s as in the streaming copy (the
// offset is the bytes read before the failing read); a file that is not the one scanned, or that
// changed while it was read, is refused as the streaming copy refuses it (copy_source.hpp).
struct WholeFile {
  std::string bytes;
  uint64_t length = 0;
};
std::expected<WholeFile, ReadError> read_whole(const camera::SourceFile& file,
                                               const Hooks* hooks = nullptr);

class Batch {
 public:
  // `dests`: the number of destinations of the run; `read_back`: read every copy back after its
  // flush (SourceAndDestination).
  Batch(size_t dests, bool read_back, const Hooks& hooks, BatchLimits limits = {});
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // Hands a file to the writers; blocks while its destinations' writers have `queued` files
  // waiting.
  void add(BatchFile file);
  bool empty() const;
  // True when the batch reached one of its limits and should be committed now.
  bool due() const;

  // Makes the batch durable and names its copies (see above); returns one `Committed` per file in
  // the order they were added and starts an empty batch. `gone(dest)` tells, once per destination
  // after the flushes and before any rename, whether the destination is still the volume it was
  // (a copy written to a folder left behind by an unplugged drive is never named: it fails with
  // "No such device"); `leaves(dest, error)` tells whether an error means that the destination
  // left the transfer; `tick` is called about every 50 ms while the threads work (for progress).
  std::vector<Committed> commit(const std::function<bool(size_t)>& gone,
                                const std::function<bool(size_t, const Error&)>& leaves,
                                const std::function<void()>& tick);

  // Bytes written to a destination so far by this batch object, read-backs included.
  uint64_t written(size_t dest) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvel::ingest::copy
