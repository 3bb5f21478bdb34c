#include "engine/cloud/secret.hpp"

#include <optional>
#include <string>

namespace korvel::cloud {

namespace {

constexpr std::string_view kEmptyId = "empty account name";

}  // namespace

Result<void> set_secret(system::SecretStore& store, std::string_view id, std::string_view secret) {
  if (id.empty()) return fail("cannot store the key ({})", kEmptyId);
  if (auto r = store.write(kSecretService, id, secret); !r) {
    return fail("cannot store the key ({})", r.error().message);
  }
  return {};
}

Result<std::string> secret(system::SecretStore& store, std::string_view id) {
  if (id.empty()) return fail("The keychain refused the key ({})", kEmptyId);
  auto current = store.read(kSecretService, id);
  if (current) return std::move(*current);
  system::SecretError failure = std::move(current.error());
  if (failure.missing()) {
    auto former = store.read(kFormerSecretService, id);
    if (former) {
      // Move the item to the current service. The old one is deleted only once the new one is
      // stored; when storing fails it stays, and the move is tried again on the next read.
      if (set_secret(store, id, *former)) (void)store.remove(kFormerSecretService, id);
      return std::move(*former);
    }
    failure = std::move(former.error());
  }
  if (failure.missing()) return fail("No key saved: Edit… to enter it");
  return fail("The keychain refused the key ({})", failure.message);
}

Result<void> forget_secret(system::SecretStore& store, std::string_view id) {
  // Every item is tried, so that one the store refuses leaves no other behind.
  std::optional<std::string> current, former;
  if (auto r = store.remove(kSecretService, id); !r && !r.error().missing())
    current = r.error().message;
  if (auto r = store.remove(kFormerSecretService, id); !r && !r.error().missing())
    former = r.error().message;
  if (!current && !former) return {};
  // Both refused for one reason (a locked store): said once.
  if (current && (!former || *former == *current))
    return fail("cannot delete the key ({})", *current);
  if (!current) return fail("cannot delete the key (former key: {})", *former);
  return fail("cannot delete the key ({}; former key: {})", *current, *former);
}

Result<std::string> secret(std::string_view id) {
  return secret(system::system_secret_store(), id);
}

Result<void> set_secret(std::string_view id, std::string_view secret) {
  return set_secret(system::system_secret_store(), id, secret);
}

Result<void> forget_secret(std::string_view id) {
  return forget_secret(system::system_secret_store(), id);
}

}  // namespace korvel::cloud
