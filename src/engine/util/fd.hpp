// Fd: the owner of one open file descriptor, closed when the owner is destroyed or reset. Move
// only; one thread at a time, like any value.
#pragma once

#include <utility>

#include "engine/util/error.hpp"

namespace korvel {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  // The descriptor, -1 when there is none (an open that failed, or released).
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  // Closes the descriptor, ignoring close's own error.
  void reset();
  // Closes the descriptor now and reports close's own error (a late write error on some file
  // systems); an interrupted close counts as done, as the descriptor is gone either way.
  Result<void> close();

 private:
  int fd_ = -1;
};

}  // namespace korvel
