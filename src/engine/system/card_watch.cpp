#include "engine/system/card_watch.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "engine/util/direct_io.hpp"
#include "engine/util/thread.hpp"

namespace korvel::system {

namespace fs = std::filesystem;

struct CardWatch::State {
  fs::path folder;
  Options options;
  std::mutex mu;
  std::condition_variable wake;
  bool stopped = false;
  bool probing = false;
  std::chrono::steady_clock::time_point since;
};

namespace {

// The first entry of `folder` that is a file, else the first sub-folder to look in, by the
// listing's order; names starting with "." are passed over. Nothing when the folder cannot be
// listed or holds neither.
std::optional<std::pair<fs::path, bool>> first_entry(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return std::nullopt;
  std::optional<fs::path> sub;
  std::optional<fs::path> file;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const fs::path path = folder / e->d_name;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      std::error_code ec;
      const auto st = fs::status(path, ec);
      type = st.type() == fs::file_type::regular     ? DT_REG
             : st.type() == fs::file_type::directory ? DT_DIR
                                                     : DT_UNKNOWN;
    }
    if (type == DT_REG) {
      file = path;
      break;
    }
    if (type == DT_DIR && !sub) sub = path;
  }
  ::closedir(dir);
  if (file) return std::pair{*file, true};
  if (sub) return std::pair{*sub, false};
  return std::nullopt;
}

// Reads the first block of `path` past the page cache; the outcome does not matter, only that
// the card answered.
void read_first_block(const fs::path& path) {
  auto file = direct_io::open(path, O_RDONLY);
  if (!file) return;
  direct_io::AlignedBuffer buf(direct_io::alignment);
  if (!file->direct) ::posix_fadvise(file->fd.get(), 0, 0, POSIX_FADV_DONTNEED);
  ssize_t n = ::pread(file->fd.get(), buf.data(), buf.size(), 0);
  if (n < 0 && errno == EINVAL && file->direct && direct_io::stop_direct(*file)) {
    ::posix_fadvise(file->fd.get(), 0, 0, POSIX_FADV_DONTNEED);
    (void)::pread(file->fd.get(), buf.data(), buf.size(), 0);
  }
}

// One probe: the folder listed, down to the first file (four levels at most), and its first block
// read.
void probe(const fs::path& folder) {
  fs::path at = folder;
  for (int depth = 0; depth < 4; ++depth) {
    const auto entry = first_entry(at);
    if (!entry) return;
    if (entry->second) return read_first_block(entry->first);
    at = entry->first;
  }
}

void serve(const std::shared_ptr<CardWatch::State>& state) {
  thread::set_name("card-watch");
  std::unique_lock lock(state->mu);
  while (!state->stopped) {
    state->probing = true;
    state->since = std::chrono::steady_clock::now();
    lock.unlock();
    try {
      probe(state->folder);
    } catch (const std::exception&) {
      // Out of memory for the buffer or the path: this probe has its answer all the same.
    }
    lock.lock();
    state->probing = false;
    state->wake.wait_for(lock, state->options.every, [&] { return state->stopped; });
  }
}

}  // namespace

CardWatch::CardWatch(fs::path folder) : CardWatch(std::move(folder), Options{}) {}

CardWatch::CardWatch(fs::path folder, Options options) : state_(std::make_shared<State>()) {
  state_->folder = std::move(folder);
  state_->options = options;
  try {
    // Detached by design (see the header): it may sleep in the kernel for good on a card that
    // hangs, and owns nothing but the shared state.
    std::thread([s = state_] { serve(s); }).detach();
  } catch (const std::system_error&) {
    // No probe: the watch keeps saying the card responds.
  }
}

CardWatch::~CardWatch() {
  std::lock_guard lock(state_->mu);
  state_->stopped = true;
  state_->wake.notify_all();
}

bool CardWatch::responding() const {
  std::lock_guard lock(state_->mu);
  return !(state_->probing &&
           std::chrono::steady_clock::now() - state_->since >= state_->options.limit);
}

}  // namespace korvel::system
