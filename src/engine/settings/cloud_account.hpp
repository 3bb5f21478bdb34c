// CloudAccount: one configured S3-compatible storage account as kept in the settings' cloud
// section. The secret key is never part of the record (it lives in the secret store). Plain value;
// any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvel::settings {

enum class Provider : uint8_t { AmazonS3, BackblazeB2, Wasabi, CloudflareR2, S3Compatible };

struct CloudAccount {
  std::string id;  // the account's identifier, compared byte for byte
  Provider provider = Provider::AmazonS3;
  std::string label;     // the name shown for the account
  std::string endpoint;  // the service address
  std::string bucket;
  std::string path;    // key prefix inside the bucket
  std::string key_id;  // access key identifier
  bool connected = false;

  bool operator==(const CloudAccount&) const = default;

  // The name the account is shown under: the trimmed label, else "bucket / path", else the bucket.
  std::string display_name() const;
  // The object key of a file with the relative name `name` ('/' between folders, used unchanged):
  // "prefix/name" with `path` stripped of leading and trailing '/', or `name` without a prefix.
  std::string key_for(std::string_view name) const;
};

}  // namespace korvel::settings
