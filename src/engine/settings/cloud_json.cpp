/*
 * Writes an account using the field table in the header.
 */
#include "engine/settings/cloud_json.hpp"

namespace korvel::settings {

void write_cloud_account(json::Writer& w, const CloudAccount& a) {
  fields::write_record(w, a);
}

}  // namespace korvel::settings
