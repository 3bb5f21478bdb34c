// Plan options for tests that ingest a card straight into the roots of a Primary and a Backup:
// incremental, every media type flattened into the root (no dated folder), names kept.
#pragma once

#include <filesystem>

#include "engine/ingest/plan/plan.hpp"

namespace korvel::test {

inline ingest::plan::IngestOptions flat_plan_options(const std::filesystem::path& primary,
                                                     const std::filesystem::path& backup) {
  ingest::plan::IngestOptions options;
  options.primary = primary;
  options.backup = backup;
  options.incremental = true;
  for (MediaType t : {MediaType::Photo, MediaType::Video, MediaType::Audio}) {
    auto& tpl = options.templates.of(t);
    tpl.into_folder = false;
    tpl.structure = settings::Structure::Flatten;
    tpl.rename = false;
  }
  return options;
}

}  // namespace korvel::test
