#include "desktop/shell/give_back.hpp"

#include <QtCore/QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "desktop/shell/bg.hpp"

namespace korvel::shell {

namespace {
bool pending = false;  // UI thread only: a trim is scheduled or running
}

void give_back_memory() {
  if (pending) return;
  pending = true;
  QTimer::singleShot(0, [] {
    bg::run(
        [] {
#if defined(__GLIBC__)
          malloc_trim(0);
#endif
          return true;
        },
        [](bg::Outcome<bool>) { pending = false; });
  });
}

bool giving_back_memory() {
  return pending;
}

}  // namespace korvel::shell
