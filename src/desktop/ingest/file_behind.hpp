// FileBehind: writes one file's newest text on a background job, so that the UI thread does not
// wait for the write and its two flushes (the waiting transfer logs' file: megabytes for a batch
// of 10,000 files, written again as its ends arrive).
//
// Writes are made in the order they were asked for, one at a time, the file replaced atomically
// and flushed (`ingest::ui::write_pending_logs`). A text handed behind (`write_behind`) that has
// not been started when a newer one comes is dropped; a write at once (`write_now`, on the
// caller's thread: what must be on disk before the caller goes on) waits for the one in flight,
// and the job then leaves out any older one (each write has a number; the newest written wins).
// The job is a bg::run job, so the end of the program waits for the write in flight
// (shutdown::end_process). A failed write behind is logged (`korvel::ingest::trail`) and reported
// to `failed` on the UI thread, which can write again.
//
// UI thread only, but for the job itself; the object is shared with its job.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/util/error.hpp"

namespace korvel::ingest {

class FileBehind : public std::enable_shared_from_this<FileBehind> {
 public:
  // `failed` runs on the UI thread after a write behind failed (not after one left out);
  // `taken`, when given, on the job's thread each time it has taken a text, before it writes it
  // (tests hold the job there).
  static std::shared_ptr<FileBehind> make(std::function<void()> failed,
                                          std::function<void()> taken = {});

  Result<void> write_now(const std::filesystem::path& file, const std::string& text);
  void write_behind(const std::filesystem::path& file, std::string text);
  // A write behind is waiting or running.
  bool busy() const;

 private:
  FileBehind(std::function<void()> failed, std::function<void()> taken)
      : failed_(std::move(failed)), taken_(std::move(taken)) {}
  struct Next {
    std::filesystem::path file;
    std::string text;
    uint64_t number = 0;
  };
  // The job's loop: the waiting text written, until none waits; whether any write failed.
  bool drain();

  std::function<void()> failed_;
  std::function<void()> taken_;
  mutable std::mutex mu_;
  std::optional<Next> next_;  // guarded by mu_
  bool running_ = false;      // guarded by mu_: a job drains
  uint64_t asked_ = 0;        // guarded by mu_: the number of the newest write asked for
  std::mutex file_mu_;        // held for each write
  uint64_t written_ = 0;      // guarded by file_mu_: the number of the newest write made
};

}  // namespace korvel::ingest
