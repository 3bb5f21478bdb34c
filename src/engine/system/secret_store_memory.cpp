/*
 * Keeps secrets in a map keyed by service and account; read, write and remove each take the mutex,
 * check their own refusal message first and only then touch the map, so a refused call changes
 * nothing.
 */
#include "engine/system/secret_store.hpp"

namespace korvel::system {

namespace {

std::unexpected<SecretError> refused(const std::string& message) {
  return std::unexpected(SecretError{SecretError::Kind::Refused, message});
}

std::unexpected<SecretError> missing() {
  return std::unexpected(SecretError{SecretError::Kind::Missing, "no such item"});
}

}  // namespace

SecretResult<std::string> MemorySecretStore::read(std::string_view service,
                                                  std::string_view account) {
  std::lock_guard lock(mu_);
  // Comes before the lookup, so while reads are refused an absent item gives `Refused`, not
  // `Missing`.
  if (refuse_reads_) return refused(*refuse_reads_);
  auto it = items_.find(Key(service, account));
  if (it == items_.end()) return missing();
  // The copy is made before the lock is released, so a later write cannot alter it.
  return it->second;
}

SecretResult<void> MemorySecretStore::write(std::string_view service, std::string_view account,
                                            std::string_view secret) {
  std::lock_guard lock(mu_);
  if (refuse_writes_) return refused(*refuse_writes_);
  items_[Key(service, account)] = std::string(secret);
  return {};
}

SecretResult<void> MemorySecretStore::remove(std::string_view service, std::string_view account) {
  std::lock_guard lock(mu_);
  // With `only_service` "a", removing from "a" is refused while "b" goes on to the erase; with
  // none, both are refused.
  if (refuse_removes_ && (!refuse_removes_of_ || *refuse_removes_of_ == service))
    return refused(*refuse_removes_);
  if (items_.erase(Key(service, account)) == 0) return missing();
  return {};
}

void MemorySecretStore::refuse_reads(std::optional<std::string> message) {
  std::lock_guard lock(mu_);
  refuse_reads_ = std::move(message);
}

void MemorySecretStore::refuse_writes(std::optional<std::string> message) {
  std::lock_guard lock(mu_);
  refuse_writes_ = std::move(message);
}

void MemorySecretStore::refuse_removes(std::optional<std::string> message,
                                       std::optional<std::string> only_service) {
  std::lock_guard lock(mu_);
  refuse_removes_ = std::move(message);
  // Replaced together with the message under one lock, so a call without a service also drops an
  // earlier restriction.
  refuse_removes_of_ = std::move(only_service);
}

bool MemorySecretStore::contains(std::string_view service, std::string_view account) const {
  std::lock_guard lock(mu_);
  // Ignores the refusal switches, so stored items can be checked even while reads are refused.
  return items_.contains(Key(service, account));
}

size_t MemorySecretStore::size() const {
  std::lock_guard lock(mu_);
  return items_.size();
}

}  // namespace korvel::system
