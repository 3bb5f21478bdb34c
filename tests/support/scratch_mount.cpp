/*
 * Mounts a file system, or a read-only view of a folder, on a temporary folder in the constructor
 * and detaches it in the destructor. A refused mount does not throw: it leaves mounted_ false,
 * with the reason in refusal_ and its weight under CI in must_mount_.
 */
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
  // Saved at once, because building the message may itself change errno, which is tested again
  // below.
  const int err = errno;
  refusal_ = "cannot mount a " + fstype + " (" + opts + "): the kernel said: " + std::strerror(err);
  const char* ci = std::getenv("CI");
  must_mount_ = ci && std::string_view(ci) == "true" && (err == EPERM || err == EACCES);
}

ScratchMount::~ScratchMount() {
  if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

ReadOnlyBind::ReadOnlyBind(const std::filesystem::path& source) {
  const char* ci = std::getenv("CI");
  must_mount_ = ci && std::string_view(ci) == "true";
  if (::mount(source.c_str(), dir_.path().c_str(), nullptr, MS_BIND, nullptr) != 0) {
    refusal_ = std::string("cannot bind-mount a folder: the kernel said: ") + std::strerror(errno);
    return;
  }
  // A bind mount takes the read-only flag only when remounted.
  if (::mount(nullptr, dir_.path().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
      0) {
    // The bind is still writable here and mounted_ stays false, so without this detach TempDir's
    // cleanup would delete the source's own files through it.
    refusal_ =
        std::string("cannot make a bind mount read-only: the kernel said: ") + std::strerror(errno);
    ::umount2(dir_.path().c_str(), MNT_DETACH);
    return;
  }
  mounted_ = true;
}

ReadOnlyBind::~ReadOnlyBind() {
  // Runs before dir_ is destroyed, so TempDir's cleanup does not walk into the source.
  if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

}  // namespace korvel::test
