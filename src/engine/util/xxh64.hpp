// XXH64 with seed 0, the checksum of copies, hash lists and uploads: in one call over a byte
// range, or streamed over a file read in pieces. Single-threaded values; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

struct XXH64_state_s;

namespace korvel::hash {

// XXH64 (seed 0) of a byte range.
uint64_t xxh64(const void* data, size_t len);

// The hash of a text for a hash map keyed by long texts (paths): XXH3, several times faster than
// std::hash over a path's hundred bytes, which a look at a batch of 10,000 files does tens of
// thousands of times. Not a checksum: its values may differ between builds of xxHash.
struct TextHash {
  size_t operator()(std::string_view text) const;
};

// A running XXH64 (seed 0): update with each piece in order, then read the digest (which may be
// read again, and updated further). Throws std::bad_alloc when its state cannot be allocated.
class Xxh64 {
 public:
  Xxh64();
  Xxh64(Xxh64&&) noexcept = default;
  Xxh64& operator=(Xxh64&&) noexcept = default;
  ~Xxh64();

  void update(const void* data, size_t len);
  uint64_t digest() const;

 private:
  struct Free {
    void operator()(XXH64_state_s* state) const;
  };
  std::unique_ptr<XXH64_state_s, Free> state_;
};

}  // namespace korvel::hash
