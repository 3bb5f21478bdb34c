// The settings-file form of a cloud account: one object with the keys id, provider, label,
// endpoint, bucket, path, key_id, connected (in this order, all written, no secret ever). Every
// key is optional on reading; unknown keys are skipped. Any thread.
#pragma once

#include <string_view>
#include <tuple>

#include "engine/settings/cloud_account.hpp"
#include "engine/settings/json.hpp"
#include "engine/settings/json_fields.hpp"
#include "engine/settings/names.hpp"

namespace korvel::settings {

namespace fields {

template <>
struct Record<CloudAccount> {
  static constexpr std::string_view name = "struct CloudAccount";
  using T = CloudAccount;
  static constexpr auto table = std::tuple{
      field("id", &T::id),         field("provider", &T::provider, enum_of(names::kProvider)),
      field("label", &T::label),   field("endpoint", &T::endpoint),
      field("bucket", &T::bucket), field("path", &T::path),
      field("key_id", &T::key_id), field("connected", &T::connected),
  };
};

}  // namespace fields

// Reads one account with a text or value reader; `out` holds the defaults on entry.
template <class R>
json::Status read_cloud_account(R& r, CloudAccount& out) {
  return fields::read_record(r, out);
}

void write_cloud_account(json::Writer& w, const CloudAccount& account);

}  // namespace korvel::settings
