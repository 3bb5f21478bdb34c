#include "support/scratch_mount.hpp"

#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace korvel::test {

ScratchMount::ScratchMount(std::string_view type, std::string_view options) {
  const std::string opts(options), fstype(type);
  if (::mount(fstype.c_str(), dir_.path().c_str(), fstype.c_str(), MS_NOSUID | MS_NODEV,
              opts.c_str()) == 0) {
    mounted_ = true;
    return;
  }
  const int err = errno;
  refusal_ = "cannot mount a " + fstype + " (" + opts + "): the kernel said: " + std::strerror(err);
  const char* ci = std::getenv("CI");
  must_mount_ = ci && std::string_view(ci) == "true" && (err == EPERM || err == EACCES);
}

ScratchMount::~ScratchMount() {
  if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

}  // namespace korvel::test
