// The secret keys of cloud accounts in the system's secret store: one item per account, with the
// service "Korvel cloud" and the account's `id` as the account name. Items left by the product's
// former name ("Brisane cloud") are read, moved to the current service and deleted, never written.
//
// Nothing here keeps a copy of a secret; every call goes to the store. Any thread (the UI thread
// stores, the connection test and the upload worker read). Secrets never reach a log or an error
// text.
#pragma once

#include <string>
#include <string_view>

#include "engine/system/secret_store.hpp"
#include "engine/util/error.hpp"

namespace korvel::cloud {

inline constexpr std::string_view kSecretService = "Korvel cloud";
inline constexpr std::string_view kFormerSecretService = "Brisane cloud";

// The secret of account `id`, moving an item found only under the former service name. Errors:
// "No key saved: Edit… to enter it" when neither service has an item, "The keychain refused the
// key ({})" with the store's message for every other failure.
Result<std::string> secret(system::SecretStore& store, std::string_view id);
// Stores `secret` for account `id`, creating or replacing the item. Error: "cannot store the key
// ({})" with the store's message.
Result<void> set_secret(system::SecretStore& store, std::string_view id, std::string_view secret);
// Deletes the items of account `id` under both service names, trying each whatever the other
// gave (a missing item is not a failure). Error: "cannot delete the key ({})" with the store's
// message for the current item, "former key: {}" for the one under the former service name, both
// joined by "; " (said once when both were refused for one reason): each item that stayed.
Result<void> forget_secret(system::SecretStore& store, std::string_view id);

// The same on the system's secret store.
Result<std::string> secret(std::string_view id);
Result<void> set_secret(std::string_view id, std::string_view secret);
Result<void> forget_secret(std::string_view id);

}  // namespace korvel::cloud
