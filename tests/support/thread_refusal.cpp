#include "support/thread_refusal.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>

namespace {

using StartRoutine = void* (*)(void*);

struct Refusal {
  std::mutex mutex;
  std::string where;  // empty: nothing is refused
  int refused = 0;
  StartRoutine std_thread_routine = nullptr;  // the routine every std::thread starts with
};

// Never destroyed: a thread may still be started while the process ends.
Refusal& refusal() {
  static auto* r = new Refusal;
  return *r;
}

// Set on the thread that starts a std::thread only to learn its start routine.
thread_local bool learning = false;

// The demangled type of the std::thread's callable, e.g. "std::thread::_State_impl<…
// korvel::media::player::Player::spawn(…)::{lambda()#1}…>".
std::string callable_type(void* state) {
  const char* mangled = typeid(*static_cast<std::thread::_State*>(state)).name();
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, StartRoutine start,
                              void* arg) noexcept {
  using Real = int (*)(pthread_t*, const pthread_attr_t*, StartRoutine, void*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pthread_create"));
  Refusal& r = refusal();
  if (learning) {
    std::lock_guard lock(r.mutex);
    r.std_thread_routine = start;
  } else {
    std::lock_guard lock(r.mutex);
    if (!r.where.empty() && start == r.std_thread_routine &&
        callable_type(arg).find(r.where) != std::string::npos) {
      ++r.refused;
      return EAGAIN;
    }
  }
  return real(thread, attr, start, arg);
}

namespace korvel::test {

ThreadRefusal::ThreadRefusal(std::string where) {
  Refusal& r = refusal();
  if (!r.std_thread_routine) {
    learning = true;
    std::thread([] {}).join();
    learning = false;
  }
  std::lock_guard lock(r.mutex);
  r.where = std::move(where);
  r.refused = 0;
}

ThreadRefusal::~ThreadRefusal() {
  Refusal& r = refusal();
  std::lock_guard lock(r.mutex);
  r.where.clear();
}

int ThreadRefusal::refused() const {
  Refusal& r = refusal();
  std::lock_guard lock(r.mutex);
  return r.refused;
}

}  // namespace korvel::test
