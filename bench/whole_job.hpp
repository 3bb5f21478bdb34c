// The engine's whole ingest of a card, as the benchmarks compare the application with it: what the
// application does from Start on a card with no ExifTool (so no clock facts) and no window. The
// card is prepared (`ui::prepare`: scan, plan, space check) for `d1` with `d2` as the Backup, and
// run to both with SourceAndDestination verification, the default paper trail on both (ASC MHL
// lists) and the CSV log in `logs`. On the calling thread.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <string>

#include "engine/ingest/handover/prepare.hpp"
#include "engine/ingest/run.hpp"

namespace korvel::bench {

struct WholeJob {
  size_t files = 0;  // the media files planned
  ingest::IngestSummary summary;
};

// The preparation's refusal as the error.
inline std::expected<WholeJob, std::string> whole_job(const std::filesystem::path& card,
                                                      const std::filesystem::path& d1,
                                                      const std::filesystem::path& d2,
                                                      const std::filesystem::path& logs) {
  ingest::ui::PrepareInput in;
  in.source = card;
  in.source_token = "card";
  in.primary = d1;
  in.settings.dest_backup = d2;
  in.settings.verification = settings::Verification::SourceAndDestination;
  auto prepared = ingest::ui::prepare(in);
  if (!prepared) return std::unexpected(prepared.error().text);
  const settings::TransferSettings transfers;
  ingest::RunOptions options;
  options.logs_dir = logs;
  options.source = card;
  options.source_name = "card";
  options.dest_names = {d1.filename().string(), d2.filename().string()};
  options.verification = in.settings.verification;
  options.checksums = transfers.needs_checksums(options.verification);
  options.log = transfers.log_to_write();
  std::atomic<bool> cancel{false};
  WholeJob job;
  job.files = prepared->files.size();
  job.summary = ingest::run::run(prepared->plan, options, std::nullopt, nullptr, cancel,
                                 [](ingest::IngestEvent) {});
  return job;
}

}  // namespace korvel::bench
