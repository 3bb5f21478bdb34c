// A real Secret Service for tests: a private dbus-daemon (no service activation) and
// gnome-keyring-daemon with a login keyring unlocked by a test password, both in a private
// temporary HOME. `start` points this process's DBUS_SESSION_BUS_ADDRESS at the private bus, so
// it must run before the first libsecret call of the process (libsecret keeps its connection).
// The daemons are stopped when the object goes away.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace korvel::test {

class SecretServiceSession {
 public:
  static std::optional<SecretServiceSession> start(std::string* why);

  SecretServiceSession(SecretServiceSession&&) noexcept = default;
  ~SecretServiceSession() = default;

  const std::string& address() const { return address_; }
  // Locks the login keyring through the Secret Service's Lock call (no prompt needed).
  bool lock_login();
  // Runs `secret-tool` with `args` against the private bus; its exit status and output.
  int secret_tool(const std::vector<std::string>& args, std::string_view input,
                  std::string* output);

 private:
  SecretServiceSession(std::unique_ptr<TempDir> dir, Child bus, std::string address)
      : dir_(std::move(dir)), bus_(std::move(bus)), address_(std::move(address)) {}
  Child::Options env() const;

  std::unique_ptr<TempDir> dir_;
  Child bus_;
  std::optional<Child> keyring_;
  std::string address_;
};

}  // namespace korvel::test
