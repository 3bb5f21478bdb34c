// SecretStore: the system's store of small secrets (the secret keys of cloud accounts), keyed by a
// service name and an account name.
//
// On Linux the store of record is the Secret Service (gnome-keyring, KWallet, KeePassXC…) through
// libsecret; `MemorySecretStore` stands in for it in unit tests. There is deliberately no file
// backend: a secret is never written anywhere in the clear. Implementations never log a secret,
// nor put one into an error message.
//
// Every implementation may be called from any thread; each call goes to the backing store (there
// is no cache here).
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace korvel::system {

// Why a store operation failed. `Missing` is the one failure callers treat differently (no item
// under that service and account); every other failure (no secret service on the bus, a locked
// collection whose unlock was refused, data that is not text…) is `Refused`.
struct SecretError {
  enum class Kind { Missing, Refused };
  Kind kind = Kind::Refused;
  std::string message;  // the store's own description; never contains a secret

  bool missing() const { return kind == Kind::Missing; }
};

template <typename T>
using SecretResult = std::expected<T, SecretError>;

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The secret of (service, account); a `Missing` error when there is no such item.
  virtual SecretResult<std::string> read(std::string_view service, std::string_view account) = 0;
  // Creates the item or replaces its secret.
  virtual SecretResult<void> write(std::string_view service, std::string_view account,
                                   std::string_view secret) = 0;
  // Deletes the item; a `Missing` error when there was none.
  virtual SecretResult<void> remove(std::string_view service, std::string_view account) = 0;
};

// The Secret Service through libsecret. Items use the schema "org.korvel.Secret" with the string
// attributes `service` and `account` (matched by attributes, so items written by `secret-tool
// store service … account …` are found too), in the default collection. Stateless; any thread. A
// call may block while the daemon asks the user to unlock a collection.
class LibsecretStore final : public SecretStore {
 public:
  SecretResult<std::string> read(std::string_view service, std::string_view account) override;
  SecretResult<void> write(std::string_view service, std::string_view account,
                           std::string_view secret) override;
  SecretResult<void> remove(std::string_view service, std::string_view account) override;
};

// The store of this system (a `LibsecretStore`), alive for the whole process.
SecretStore& system_secret_store();

// An in-memory store for tests, with switches that make an operation fail as a locked or absent
// store would. `mu_` guards every field; any thread.
class MemorySecretStore final : public SecretStore {
 public:
  SecretResult<std::string> read(std::string_view service, std::string_view account) override;
  SecretResult<void> write(std::string_view service, std::string_view account,
                           std::string_view secret) override;
  SecretResult<void> remove(std::string_view service, std::string_view account) override;

  // With a message, every later operation of that kind fails as `Refused` with it (removes of
  // `only_service` alone when it is given, as a keyring whose items have their own locks);
  // without one it works again.
  void refuse_reads(std::optional<std::string> message);
  void refuse_writes(std::optional<std::string> message);
  void refuse_removes(std::optional<std::string> message,
                      std::optional<std::string> only_service = std::nullopt);

  bool contains(std::string_view service, std::string_view account) const;
  size_t size() const;

 private:
  using Key = std::pair<std::string, std::string>;
  mutable std::mutex mu_;
  std::map<Key, std::string> items_;
  std::optional<std::string> refuse_reads_, refuse_writes_, refuse_removes_;
  std::optional<std::string> refuse_removes_of_;
};

}  // namespace korvel::system
