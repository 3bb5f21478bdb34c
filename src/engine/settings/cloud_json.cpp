#include "engine/settings/cloud_json.hpp"

namespace korvel::settings {

void write_cloud_account(json::Writer& w, const cloud::CloudAccount& a) {
  w.begin_object();
  w.key("id");
  w.string(a.id);
  w.key("provider");
  w.string(names::name(a.provider));
  w.key("label");
  w.string(a.label);
  w.key("endpoint");
  w.string(a.endpoint);
  w.key("bucket");
  w.string(a.bucket);
  w.key("path");
  w.string(a.path);
  w.key("key_id");
  w.string(a.key_id);
  w.key("connected");
  w.boolean(a.connected);
  w.end_object();
}

}  // namespace korvel::settings
