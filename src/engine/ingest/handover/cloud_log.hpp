// The cloud transfer log: one CSV file per ingest batch and account, listing every upload of the
// batch with how it ended, written once the uploads have ended.
//
// `cloud_log_csv` and `cloud_log_stem` are pure; `write_cloud_log` writes files and runs on the
// UI thread (the file is small). A log never replaces another one: two logs that would get one
// name (same second, same source and account) are both kept, the later one with " (2)" and on.
//
// A log waiting for its uploads (`PendingLog`) is kept in "cloud-logs.json" beside the upload
// queue from the hand-over on, with the ends known so far and, once written, the log's name, so
// that after a crash or a kill the next start writes and uploads it once. A written log stays
// while uploads of its batch are still queued (failed, for a Retry): when they end, the log is
// written again in place with their ends and sent again. The file is replaced
// atomically and flushed (`save_pending_logs`); the UI thread reads and writes it.
#pragma once

#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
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
// job's end looked up in `results` by account and key ("not uploaded" when it has none); `path`
// is the key the object is stored under (`JobResult::stored_as` when the file moved to another
// key because its own held another file), without the account's prefix.
std::string cloud_log_csv(const settings::CloudAccount& account,
                          const std::vector<cloud::upload::Job>& jobs,
                          const std::vector<cloud::upload::JobResult>& results);

// Writes `text` as "{stem}.csv" in `dir` (created with its parents), or "{stem} (2).csv" and so
// on when that name is taken: a temporary sibling is written and flushed, then linked under the
// first free name, so an existing log is never replaced. The path written.
Result<std::filesystem::path> write_cloud_log(const std::filesystem::path& dir,
                                              const std::string& stem, const std::string& text);

// The log of one batch and account whose uploads have not all ended yet.
struct PendingLog {
  std::string account_id;
  std::string source_name;
  std::vector<cloud::upload::Job> jobs;           // the uploads it lists, as handed over
  std::vector<cloud::upload::JobResult> results;  // the ends known so far
  std::optional<std::filesystem::path> log_dir;   // none: no log is written
  uint64_t batch = 0;
  bool upload_log = false;                       // the log goes up to the account as well
  std::optional<std::filesystem::path> written;  // the log file, once written
  // The log's upload is queued with its text as written (or it goes nowhere but the folder).
  bool sent = false;
  // The log was written again with the later ends of retried uploads: its upload replaces the
  // object sent before.
  bool revised = false;
  // `jobs` as `cloud::upload::to_json` makes them, when already made (then `jobs` may be left
  // empty): a log's jobs never change after the hand-over, so its owner makes the text once and
  // every save reuses it.
  std::shared_ptr<const std::string> jobs_json = nullptr;
  // Each of `results` as `pending_end_text` makes it, when the owner keeps them (then as many as
  // `results`; an empty one is made here): a save at each new end lays out only the new ones.
  std::vector<std::string> results_text{};
};

// One end of `PendingLog::results` as the file holds it. Fails for a path that is not UTF-8.
Result<std::string> pending_end_text(const cloud::upload::JobResult& result);

// "cloud-logs.json" beside the upload queue's file.
std::filesystem::path pending_logs_file(const std::filesystem::path& uploads_file);

// The file's text for `logs` (empty for no log). A log whose paths are not UTF-8 could not be
// read back and fails.
Result<std::string> pending_logs_text(const std::vector<PendingLog>& logs);

// Writes `text` (`pending_logs_text`'s) to `file` atomically (flushed, renamed, the folder
// flushed); an empty text removes the file.
Result<void> write_pending_logs(const std::filesystem::path& file, const std::string& text);

// `write_pending_logs` of `pending_logs_text`.
Result<void> save_pending_logs(const std::filesystem::path& file,
                               const std::vector<PendingLog>& logs);

// Reads the file: nothing when it is missing. One that cannot be read or parsed is moved aside
// ("cloud-logs.json.bak", else a numbered name) and logged, and gives nothing.
std::vector<PendingLog> load_pending_logs(const std::filesystem::path& file);

}  // namespace korvel::ingest::ui
