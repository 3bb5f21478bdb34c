// A private in-memory file system (tmpfs, ramfs) mounted on a fresh temporary folder for tests that
// need a real small or O_DIRECT-less file system, or a folder seen read-only through a bind mount;
// unmounted and removed at the end of the test.
// Mounting needs root (or CAP_SYS_ADMIN); when the kernel refuses, `mounted()` is false and
// `refusal()` holds its message.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace korvel::test {

// Whether a test mount holds, and when not, the kernel's refusal.
class MountOutcome {
 public:
  bool mounted() const { return mounted_; }
  const std::string& refusal() const { return refusal_; }
  // Whether a refusal must fail the test rather than skip it: under CI=true the tests run as root,
  // so a refusal there means the environment is broken.
  bool refusal_is_failure() const { return must_mount_; }

 protected:
  bool mounted_ = false;
  bool must_mount_ = false;
  std::string refusal_;
};

class ScratchMount : public MountOutcome {
 public:
  // `type` "tmpfs" or "ramfs"; `options` as for mount(8), e.g. "size=1m". Under CI=true only a
  // permission refusal fails the test.
  ScratchMount(std::string_view type, std::string_view options);
  ~ScratchMount();
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

// `source` seen read-only through a bind mount on a fresh temporary folder (the kernel refuses
// every write there, also to root, which permission bits do not stop); unmounted at the end.
// Under CI=true any refusal fails the test.
class ReadOnlyBind : public MountOutcome {
 public:
  explicit ReadOnlyBind(const std::filesystem::path& source);
  ~ReadOnlyBind();
  ReadOnlyBind(const ReadOnlyBind&) = delete;
  ReadOnlyBind& operator=(const ReadOnlyBind&) = delete;
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

// Skips the current test (or fails it under CI) when `fs` could not be mounted.
#define KORVEL_REQUIRE_MOUNT(fs)                               \
  do {                                                         \
    if (!(fs).mounted()) {                                     \
      if ((fs).refusal_is_failure()) FAIL() << (fs).refusal(); \
      GTEST_SKIP() << (fs).refusal();                          \
    }                                                          \
  } while (0)

}  // namespace korvel::test
