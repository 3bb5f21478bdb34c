// The run's sidecar writes through the ExifTool pool. Run thread; the pool guards itself.
#pragma once

#include <memory>

#include "engine/ingest/run.hpp"
#include "engine/metadata/exiftool.hpp"

namespace korvel::ingest::run {

class ExifSidecars final : public SidecarWriter {
 public:
  explicit ExifSidecars(std::shared_ptr<metadata::ExifTool> pool) : pool_(std::move(pool)) {}
  std::optional<std::string> apply_template(const fs::path& sidecar,
                                            const settings::MetadataTemplate& tpl) override;
  std::optional<std::string> set_capture_date(const fs::path& sidecar, LocalDateTime date) override;

 private:
  std::shared_ptr<metadata::ExifTool> pool_;
};

}  // namespace korvel::ingest::run
