// Threads refused as a system out of threads refuses them: while a ThreadRefusal lives, every
// std::thread whose callable was written inside a function whose qualified name contains `where`
// (e.g. "korvel::media::player::Player::spawn(") fails to start with EAGAIN, so its constructor
// throws std::system_error as it would at the process's thread limit. Every other thread (the
// toolkit's, those of other functions) starts as usual.
//
// It stands in for pthread_create in the test executable that links it and tells a std::thread
// by its start routine, then reads the type of its callable (which names the enclosing function).
// Permission limits cannot do this under CI, which runs as root. One refusal at a time; any
// thread may start threads meanwhile.
#pragma once

#include <string>

namespace korvel::test {

class ThreadRefusal {
 public:
  explicit ThreadRefusal(std::string where);
  ~ThreadRefusal();
  ThreadRefusal(const ThreadRefusal&) = delete;
  ThreadRefusal& operator=(const ThreadRefusal&) = delete;

  // How many threads were refused so far.
  int refused() const;
};

}  // namespace korvel::test
