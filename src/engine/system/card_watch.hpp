// Whether a card (any source volume) still answers while an ingest reads it: a probe thread of its
// own asks the card again and again, and the watch reports the card as not responding once one
// probe has gone unanswered longer than a limit.
//
// A card whose reader hangs leaves every thread that asks it asleep in the kernel, where no
// signal reaches it, until the card answers or is disconnected; nothing that waits for such a
// thread can end. So the probe thread is detached: it owns only the watch's shared state, never
// joined, and ends at the first answer after the watch is gone (or with the process). Each probe
// lists the watched folder and reads the first block of the first file it lists past the page
// cache (O_DIRECT where the file system takes it), so that a card whose listing is still cached
// is asked all the same. At most one probe thread per watch; none is left once the card answers.
//
// Any thread: the watch's calls only read and write its shared state under a mutex.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

namespace korvel::system {

class CardWatch {
 public:
  struct Options {
    // How long one probe may go unanswered before the card counts as not responding. A healthy
    // card answers a listing and a 4 KiB read within a second also while it is being copied.
    std::chrono::milliseconds limit{std::chrono::seconds(10)};
    // The pause between two answered probes.
    std::chrono::milliseconds every{std::chrono::seconds(2)};
  };

  // Starts probing `folder` at once. A probe thread that cannot be started leaves the watch
  // saying the card responds (nothing is known against it).
  explicit CardWatch(std::filesystem::path folder);
  CardWatch(std::filesystem::path folder, Options options);
  // Stops probing; never waits for a probe that hangs.
  ~CardWatch();
  CardWatch(const CardWatch&) = delete;
  CardWatch& operator=(const CardWatch&) = delete;

  // False while a probe has waited longer than `limit` for its answer; true again once it gets
  // one (an error is an answer too: a card that fails its reads is not stalled).
  bool responding() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace korvel::system
