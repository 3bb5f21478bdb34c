// CloudAccount: one configured S3-compatible storage account as kept in the settings' cloud
// section. The secret key is never part of the record (it lives in the secret store). Plain value;
// any thread.
#pragma once

#include <cstdint>
#include <string>

namespace korvel::cloud {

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
};

}  // namespace korvel::cloud
