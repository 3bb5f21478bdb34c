/*
 * Passes the run's sidecar writes to the XMP functions together with the shared ExifTool pool, and
 * turns each result into what the run expects: nothing on success, the error's text on failure.
 */
#include "engine/ingest/run_metadata.hpp"

#include "engine/metadata/xmp.hpp"

namespace korvel::ingest::run {

std::optional<std::string> ExifSidecars::apply_template(const fs::path& sidecar,
                                                        const settings::MetadataTemplate& tpl) {
  auto r = metadata::xmp::apply_template(*pool_, sidecar, tpl);
  if (r) return std::nullopt;
  return r.error().text();
}

std::optional<std::string> ExifSidecars::set_capture_date(const fs::path& sidecar,
                                                          LocalDateTime date) {
  auto r = metadata::xmp::set_capture_date(*pool_, sidecar, date);
  if (r) return std::nullopt;
  return r.error().text();
}

}  // namespace korvel::ingest::run
