/*
 * Wraps xxHash so that one call over a range and a stream of updates over the same bytes give the
 * same XXH64 value, both with seed 0.
 */
#include "engine/util/xxh64.hpp"

#include <xxhash.h>

#include <new>

namespace korvel::hash {

size_t TextHash::operator()(std::string_view text) const {
  return static_cast<size_t>(XXH3_64bits(text.data(), text.size()));
}

uint64_t xxh64(const void* data, size_t len) {
  return XXH64(data, len, 0);
}

void Xxh64::Free::operator()(XXH64_state_s* state) const {
  XXH64_freeState(state);
}

Xxh64::Xxh64() : state_(XXH64_createState()) {
  if (!state_) throw std::bad_alloc();
  // XXH64_createState only allocates; the state must be reset before the first update.
  XXH64_reset(state_.get(), 0);
}

Xxh64::~Xxh64() = default;

void Xxh64::update(const void* data, size_t len) {
  XXH64_update(state_.get(), data, len);
}

uint64_t Xxh64::digest() const {
  return XXH64_digest(state_.get());
}

}  // namespace korvel::hash
