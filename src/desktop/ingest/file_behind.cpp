#include "desktop/ingest/file_behind.hpp"

#include "desktop/shell/bg.hpp"
#include "engine/ingest/handover/cloud_log.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"

namespace korvel::ingest {

std::shared_ptr<FileBehind> FileBehind::make(std::function<void()> failed,
                                             std::function<void()> taken) {
  return std::shared_ptr<FileBehind>(new FileBehind(std::move(failed), std::move(taken)));
}

Result<void> FileBehind::write_now(const std::filesystem::path& file, const std::string& text) {
  uint64_t number = 0;
  {
    std::lock_guard lock(mu_);
    number = ++asked_;
  }
  // An older text waiting or taken by the job is left out by it (its number is lower).
  std::lock_guard lock(file_mu_);
  written_ = number;
  return ui::write_pending_logs(file, text);
}

void FileBehind::write_behind(const std::filesystem::path& file, std::string text) {
  {
    std::lock_guard lock(mu_);
    next_ = Next{file, std::move(text), ++asked_};
    if (running_) return;
    running_ = true;
  }
  bg::run([self = shared_from_this()] { return self->drain(); },
          [weak = weak_from_this()](bg::Outcome<bool> any_failed) {
            auto self = weak.lock();
            if (!self) return;
            // A job that could not run left its text unwritten: that is a failure too.
            if ((!any_failed || *any_failed) && self->failed_) self->failed_();
          });
}

bool FileBehind::busy() const {
  std::lock_guard lock(mu_);
  return running_;
}

bool FileBehind::drain() {
  bool any_failed = false;
  for (;;) {
    Next next;
    {
      std::lock_guard lock(mu_);
      if (!next_) {
        running_ = false;
        return any_failed;
      }
      next = std::move(*next_);
      next_.reset();
    }
    if (taken_) taken_();
    std::lock_guard lock(file_mu_);
    // A write at once made after this text was asked for holds the newer text already.
    if (next.number < written_) continue;
    written_ = next.number;
    if (auto saved = ui::write_pending_logs(next.file, next.text); !saved) {
      any_failed = true;
      log::get("korvel::ingest::trail")
          ->warn("cannot save the pending cloud transfer logs to {}: {}",
                 files::path_lossy(next.file), saved.error().text());
    }
  }
}

}  // namespace korvel::ingest
