/*
 * Derives an account's shown name and its object keys from the stored fields, leaving the record
 * unchanged.
 */
#include "engine/settings/cloud_account.hpp"

#include <fmt/format.h>

#include "engine/util/text.hpp"

namespace korvel::settings {

std::string CloudAccount::display_name() const {
  std::string_view trimmed = text::trim(label);
  if (!trimmed.empty()) return std::string(trimmed);
  if (!path.empty()) return fmt::format("{} / {}", bucket, path);
  return bucket;
}

std::string CloudAccount::key_for(std::string_view name) const {
  std::string_view prefix = path;
  while (!prefix.empty() && prefix.front() == '/') prefix.remove_prefix(1);
  while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
  // A path of only slashes also ends here; "/shoots/" with "a/b.ARW" gives "shoots/a/b.ARW".
  if (prefix.empty()) return std::string(name);
  return fmt::format("{}/{}", prefix, name);
}

}  // namespace korvel::settings
