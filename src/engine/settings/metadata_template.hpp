// MetadataTemplate: IPTC/XMP values that an ingest writes into the XMP sidecars of its copies,
// keyed by catalogue field key ("creator", "copyright", ...), ordered by key. Plain value.
#pragma once

#include <map>
#include <string>

namespace korvel::settings {

struct MetadataTemplate {
  std::map<std::string, std::string> fields;

  bool operator==(const MetadataTemplate&) const = default;
};

}  // namespace korvel::settings
