// The settings-file form of a cloud account: one object with the keys id, provider, label,
// endpoint, bucket, path, key_id, connected (in this order, all written, no secret ever). Every
// key is optional on reading; unknown keys are skipped. Any thread.
#pragma once

#include <array>
#include <string_view>

#include "engine/cloud/account.hpp"
#include "engine/settings/json.hpp"
#include "engine/settings/names.hpp"

namespace korvel::settings {

inline constexpr std::array<std::string_view, 8> kCloudAccountKeys = {
    "id", "provider", "label", "endpoint", "bucket", "path", "key_id", "connected"};

// Reads one account with a text or value reader; `out` holds the defaults on entry.
template <class R>
json::Status read_cloud_account(R& r, cloud::CloudAccount& out) {
  return r.read_struct("struct CloudAccount", kCloudAccountKeys, [&](size_t k) -> json::Status {
    switch (k) {
      case 0:
        return r.read_string(out.id);
      case 1:
        return names::read(r, names::kProvider, out.provider);
      case 2:
        return r.read_string(out.label);
      case 3:
        return r.read_string(out.endpoint);
      case 4:
        return r.read_string(out.bucket);
      case 5:
        return r.read_string(out.path);
      case 6:
        return r.read_string(out.key_id);
      default:
        return r.read_bool(out.connected);
    }
  });
}

void write_cloud_account(json::Writer& w, const cloud::CloudAccount& account);

}  // namespace korvel::settings
