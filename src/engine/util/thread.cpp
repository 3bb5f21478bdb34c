#include "engine/util/thread.hpp"

#include <pthread.h>

#include <atomic>

namespace korvel::thread {

namespace {

// Never destroyed: a count read at the very end of the process.
std::atomic<size_t> left{0};

}  // namespace

void set_name(std::string_view name) {
  std::string n(name.substr(0, 15));
  pthread_setname_np(pthread_self(), n.c_str());
}

std::string name() {
  char buf[32] = {};
  if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) return {};
  return buf;
}

void note_left_running() {
  left.fetch_add(1);
}

size_t left_running() {
  return left.load();
}

}  // namespace korvel::thread
