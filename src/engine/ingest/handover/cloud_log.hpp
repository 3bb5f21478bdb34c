// The cloud transfer log: one CSV file per ingest batch and account, listing every upload of the
// batch with how it ended, written once the uploads have ended.
//
// `cloud_log_csv` and `cloud_log_stem` are pure; `write_cloud_log` writes files and runs on the
// UI thread (the file is small). A log never replaces another one: two logs that would get one
// name (same second, same source and account) are both kept, the later one with " (2)" and on.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/cloud/upload.hpp"
#include "engine/settings/cloud_account.hpp"
#include "engine/util/error.hpp"

namespace korvel::ingest::ui {

// "{date_time} {source} to {account}" with both names made safe for a file name.
std::string cloud_log_stem(std::time_t when, std::string_view source_name,
                           const settings::CloudAccount& account);

// The header "destination,path,size,modified,xxh64,result,source" and one line per job, each
// job's end looked up in `results` by account and key ("not uploaded" when it has none).
std::string cloud_log_csv(const settings::CloudAccount& account,
                          const std::vector<cloud::upload::Job>& jobs,
                          const std::vector<cloud::upload::JobResult>& results);

// Writes `text` as "{stem}.csv" in `dir` (created with its parents), or "{stem} (2).csv" and so
// on when that name is taken: a temporary sibling is written and flushed, then linked under the
// first free name, so an existing log is never replaced. The path written.
Result<std::filesystem::path> write_cloud_log(const std::filesystem::path& dir,
                                              const std::string& stem, const std::string& text);

}  // namespace korvel::ingest::ui
