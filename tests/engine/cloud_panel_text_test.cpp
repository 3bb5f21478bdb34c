// The Cloud backup panel's and the pill's words as a table of the batches a user meets: each row
// is one snapshot of the upload queue with the settings' accounts, and what the panel must say of
// it, with the claims it must not make. Times of day are read in UTC.
#include "engine/cloud/panel_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/text_table.hpp"

namespace korvel::cloud::panel {
namespace {

using namespace std::chrono_literals;
using settings::CloudAccount;
using upload::JobView;

// The error of a provider that refuses the account's keys, as a job carries it. It starts in lower
// case because row_failure() puts the capital there. Rows use it for a failure that a Retry can
// upload.
const std::string kRefused =
    "the keys don't give access to this bucket: check the account in Preferences \u203a Cloud "
    "(AccessDenied, HTTP 403)";

// 10:30 UTC on a day in 2026.
const std::chrono::system_clock::time_point kAt =
    std::chrono::sys_days{std::chrono::year{2026} / 5 / 4} + 10h + 30min;

// The `id` ties a job to its account: job() puts the same string in `account`. Provider and bucket
// are fixed, so the accounts text for one of these reads "Backblaze B2 · footage".
CloudAccount account(std::string id, bool connected = true) {
  CloudAccount a;
  a.id = std::move(id);
  a.provider = settings::Provider::BackblazeB2;
  a.bucket = "footage";
  a.connected = connected;
  return a;
}

// A queued file in its plain state; rows set `active`, `held`, `cancelling`, `error` or `log` on
// it afterwards. The default "b2" is the account a Batch starts with; rows pass "gone" for one
// that is not in their accounts.
JobView job(uint64_t id, std::string name, uint64_t size, std::string acct = "b2") {
  JobView j;
  j.account = std::move(acct);
  j.path = std::make_shared<const std::string>("/shoot/A001/" + name);
  j.id = id;
  j.size = size;
  return j;
}

// Three files of 1, 2 and 3 KB that went up to B2.
Snapshot three_uploaded() {
  Snapshot s;
  // The sizes add up to 6000 bytes, which the panel writes as 6 KB: a KB is 1000 bytes here.
  // `jobs` stays empty, as files that went up are listed in `uploaded`.
  s.uploaded = {{"b2", "/shoot/A001/A.MOV", 1000},
                {"b2", "/shoot/A001/B.MOV", 2000},
                {"b2", "/shoot/A001/C.MOV", 3000}};
  return s;
}

// The input of one summary() call. It is an aggregate, so Batch{three_uploaded()} sets the
// snapshot and leaves the rest at its defaults: one connected account "b2", the Remaining list and
// no known rate.
struct Batch {
  Snapshot snap;
  Accounts accounts = {account("b2")};
  // The list on show, as has_rows() reads it: 0 for the queued files, 1 for the failed ones, 2 for
  // the uploaded ones.
  int shown = 0;
  std::optional<double> rate = {};
};

// Whether the list `shown` of the panel has rows: the queued files (Remaining), the failed ones, or
// the uploaded ones; a transfer log is in none.
bool has_rows(const Snapshot& snap, int shown) {
  if (shown == 2) return !snap.uploaded.empty();
  return std::ranges::any_of(snap.jobs, [shown](const JobView& j) {
    // A cancel outranks an error: a job with both is a row of the Remaining list, not of the
    // Failed one.
    const bool failed = j.error && !j.cancelling;
    return !j.log && (shown == 1 ? failed : !failed);
  });
}

// What the panel shows, by name; the empty text only where the list it stands for is empty.
std::map<std::string, std::string> shown(const Summary& s, bool rows) {
  std::string counters;
  // Joined into one text, such as "Remaining 0 | Failed 2 | Uploaded 3", so a row checks the
  // counters and their order together.
  for (const std::string& c : s.counters) counters += (counters.empty() ? "" : " | ") + c;
  // The keys are the names a Row uses in `says`. Flags become yes or no and tones the number of
  // their enum value, so one map of texts can hold them.
  return {
      {"status", s.status},
      {"detail", s.status_detail},
      {"explanation", s.explanation},
      {"tone", std::to_string(static_cast<int>(s.status_tone))},
      {"pill", s.pill ? s.pill_title + " / " + s.pill_detail : std::string("none")},
      {"pill tone", std::to_string(static_cast<int>(s.pill_tone))},
      {"progress", s.progress_text},
      {"left", s.time_left},
      {"accounts", s.accounts_text},
      {"counters", counters},
      {"empty", rows ? std::string("(rows)") : s.empty_text},
      {"retry", s.can_retry ? "yes" : "no"},
      {"pause", s.can_pause ? "yes" : "no"},
      {"paused", s.paused ? "yes" : "no"},
      {"cancel", s.can_cancel ? "yes" : "no"},
  };
}

struct Row {
  const char* name;
  // A function rather than a Batch, so the snapshot is built when its test runs.
  std::function<Batch()> batch;
  // Pairs of a key from shown() and the text expected there. A row names the keys its case is
  // about, not the whole map.
  std::vector<std::pair<std::string, std::string>> says;
  // Phrases that would be false claims for this batch, such as "Every file" where some files
  // failed.
  std::vector<std::string> never = {};
};

// The tones as shown() writes them, the enum's values as digits. Reordering the enum makes rows
// fail here rather than stop the build.
const std::string kAccent = "0", kSuccess = "1", kWarning = "2", kDanger = "3", kMuted = "4";

// The claims made only where the snapshot holds them:
// - "Every file was checked", "Every file is uploaded.": every file of the batch went up (or was
//   there already), none failed, cancelled or queued;
// - "left" counts no file of a removed account and none cancelling;
// - Retry is offered, and said, only for a failure a Retry can upload.
const std::vector<Row>& rows() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::vector<Row> table{
      {"all uploaded",
       [] { return Batch{three_uploaded()}; },
       {{"status", "Uploaded"},
        {"explanation", "Every file was checked against its checksum."},
        {"tone", kSuccess},
        {"pill", "none"},
        {"progress", "3 of 3 files \u00b7 6 KB of 6 KB"},
        {"left", ""},
        {"accounts", "Backblaze B2 \u00b7 footage"},
        {"counters", "Remaining 0 | Failed 0 | Uploaded 3"},
        {"empty", "Every file is uploaded."},
        {"retry", "no"},
        {"cancel", "no"}},
       {"cancelled", "Retry"}},
      {"uploading, with a rate",
       [] {
         // The sizes make the 64 KB of the progress text. With 4000 bytes sent, 4000 / 64,000 is
         // 6.25 %, shown as 6%. The other 60,000 bytes at 1000 a second take 60 seconds, hence
         // "about 1 min left".
         Batch b;
         b.snap.jobs = {job(1, "A.MOV", 60'000), job(2, "B.MOV", 4000)};
         b.snap.jobs[0].active = true;
         b.snap.jobs[0].sent = 4000;
         b.rate = 1000;
         return b;
       },
       {{"status", "Uploading"},
        {"detail", "1 KB/s"},
        {"explanation",
         "Each file is checked against its checksum before it is marked as uploaded."},
        {"tone", kAccent},
        {"pill", "Backing up to cloud / 6%"},
        {"left", "about 1 min left"},
        {"progress", "0 of 2 files \u00b7 4 KB of 64 KB"},
        {"pause", "yes"},
        {"cancel", "yes"}}},
      {"a provider refusing the keys: some failed",
       [] {
         Batch b{three_uploaded()};
         b.snap.jobs = {job(4, "D.MOV", 1000), job(5, "E.MOV", 1000)};
         // With an error on both jobs the Remaining list has no rows. Its empty text must still
         // not say that every file is uploaded, since these two are not.
         for (JobView& j : b.snap.jobs) j.error = kRefused;
         return b;
       },
       {{"status", "Failed"},
        {"explanation", "2 files couldn't be uploaded. Retry failed tries them again."},
        {"tone", kDanger},
        {"pill", "Cloud backup failed / 2 files"},
        {"pill tone", kDanger},
        {"counters", "Remaining 0 | Failed 2 | Uploaded 3"},
        {"empty", "Nothing waiting to upload."},
        {"retry", "yes"},
        {"pause", "no"}},
       {"Every file", "removed"}},
      {"some cancelled",
       [] {
         Batch b{three_uploaded()};
         // A settled cancel is kept as a count and a byte total, not as a job. Both still belong
         // to the batch: 3 + 1 gives 4 files, and 6000 + 4000 bytes give 10 KB.
         b.snap.cancelled = 1;
         b.snap.cancelled_bytes = 4000;
         return b;
       },
       {{"status", "Uploaded"},
        {"detail", "3 uploaded \u00b7 1 cancelled"},
        {"explanation", "Every uploaded file was checked against its checksum; 1 file cancelled."},
        {"tone", kWarning},
        {"progress", "3 of 4 files \u00b7 6 KB of 10 KB"},
        {"empty", "Nothing waiting to upload."}},
       {"Every file was checked", "Every file is uploaded"}},
      {"cancels that came after their files were sent",
       [] {
         Batch b{three_uploaded()};
         // The two files are among the three in `uploaded`, and `cancelled` stays 0. So the claim
         // that every file was checked holds, and the explanation adds why the cancels changed
         // nothing.
         b.snap.sent_before_cancel = 2;
         return b;
       },
       {{"status", "Uploaded"},
        {"explanation",
         "Every file was checked against its checksum. The cancels came after 2 files were "
         "sent: they are uploaded."}}},
      {"every file cancelled",
       [] {
         Batch b;
         // With no jobs and no uploads, this count is what sets the batch apart from the empty one
         // in the last row, whose status is "Nothing to upload".
         b.snap.cancelled = 2;
         b.snap.cancelled_bytes = 2000;
         return b;
       },
       {{"status", "Cancelled"},
        {"detail", "2 cancelled"},
        {"explanation", "Nothing was uploaded: 2 files cancelled."},
        {"progress", "0 of 2 files \u00b7 0 B of 2 KB"},
        {"empty", "Nothing waiting to upload."}},
       {"checked", "Every file"}},
      {"cancelled in flight, the provider's answer awaited",
       [] {
         Batch b;
         b.snap.jobs = {job(1, "A.MOV", 1000)};
         // The job stays in `jobs` while the answer is awaited, and `cancelled` is still 0. Cancel
         // is off, since the one file here is being cancelled already.
         b.snap.jobs[0].cancelling = true;
         return b;
       },
       {{"status", "Cancelling\u2026"},
        {"explanation",
         "Waiting for the provider's answer: a file it took before the cancel stays uploaded."},
        {"pill", "Cancelling cloud backup / 1 file"},
        {"left", ""},
        {"cancel", "no"}}},
      {"an account removed: its files won't be uploaded",
       [] {
         Batch b;
         // The default accounts hold no "gone". Both files count as failed, but a Retry would have
         // no account to send them to, so it is neither offered nor mentioned.
         b.snap.jobs = {job(1, "A.MOV", 1000, "gone"), job(2, "B.MOV", 1000, "gone")};
         for (JobView& j : b.snap.jobs) j.error = "the cloud account was removed";
         return b;
       },
       {{"status", "Failed"},
        {"explanation", "2 files won't be uploaded: their account was removed."},
        {"left", "0 files left"},
        {"accounts", "A removed account"},
        {"retry", "no"}},
       {"Retry", "1 file left", "2 files left"}},
      {"an account removed beside a refusal",
       [] {
         Batch b;
         // The second account has no job; the jobs name "b2" and the missing "gone". The row
         // before shows that the accounts text follows the jobs: it reads "A removed account"
         // although "b2" is in the list.
         b.accounts = {account("b2"), account("wasabi")};
         b.snap.jobs = {job(1, "A.MOV", 1000), job(2, "B.MOV", 1000, "gone"),
                        job(3, "C.MOV", 1000, "gone")};
         // One failure a Retry can upload, beside two it can't. The pill counts the three
         // together, while the explanation splits them and says "tries it again" for the single
         // file.
         b.snap.jobs[0].error = kRefused;
         for (size_t i : {1, 2}) b.snap.jobs[i].error = "the cloud account was removed";
         return b;
       },
       {{"explanation",
         "1 file couldn't be uploaded. Retry failed tries it again. 2 files won't be uploaded: "
         "their account was removed."},
        {"left", "0 files left"},
        {"accounts", "2 accounts"},
        {"pill", "Cloud backup failed / 3 files"},
        {"retry", "yes"}},
       {"tries them"}},
      {"a failed file is not left",
       [] {
         Batch b;
         b.snap.jobs = {job(1, "A.MOV", 1000)};
         // The failed file stays in the batch's totals, 0 of 1 file and 0 B of 1 KB, but leaves
         // the counts of what is still to come, "left" and Remaining.
         b.snap.jobs[0].error = kRefused;
         return b;
       },
       {{"status", "Failed"},
        {"progress", "0 of 1 file \u00b7 0 B of 1 KB"},
        {"left", "0 files left"},
        {"counters", "Remaining 0 | Failed 1 | Uploaded 0"}},
       {"1 file left"}},
      {"paused, then the account removed",
       [] {
         Batch b;
         // Nine hours after the clock's epoch, so 09:00 in UTC. The pause is set, but no file here
         // could go up on a Resume, so the panel reports the failure instead.
         b.snap.paused = std::chrono::system_clock::time_point(std::chrono::hours(9));
         b.snap.jobs = {job(1, "A.MOV", 1000, "gone"), job(2, "B.MOV", 1000, "gone"),
                        job(3, "C.MOV", 1000, "gone"), job(4, "D.MOV", 1000, "gone")};
         for (JobView& j : b.snap.jobs) j.error = "the cloud account was removed";
         return b;
       },
       {{"status", "Failed"},
        {"explanation", "4 files won't be uploaded: their account was removed."},
        {"pill", "Cloud backup failed / 4 files"},
        {"counters", "Remaining 0 | Failed 4 | Uploaded 0"},
        {"paused", "no"},
        {"pause", "no"},
        {"retry", "no"}},
       {"Resume", "Paused"}},
      {"paused, the account removed while its files wait and go up",
       [] {
         Batch b;
         b.snap.paused = std::chrono::system_clock::time_point(std::chrono::hours(9));
         b.snap.jobs = {job(1, "A.MOV", 1000, "gone"), job(2, "B.MOV", 1000, "gone"),
                        job(3, "C.MOV", 1000, "gone"), job(4, "D.MOV", 1000, "gone")};
         // Just this job has the error; the next three are active, held and plainly waiting. Four
         // are still counted as failed, so a missing account is enough, with or without an error
         // text.
         b.snap.jobs[0].error = "the cloud account was removed";
         b.snap.jobs[1].active = true;  // its lane has yet to give it up
         b.snap.jobs[2].held = true;
         return b;
       },
       {{"status", "Failed"},
        {"explanation", "4 files won't be uploaded: their account was removed."},
        {"counters", "Remaining 0 | Failed 4 | Uploaded 0"},
        {"left", "0 files left"},
        {"paused", "no"},
        {"retry", "no"}},
       {"Resume", "Paused"}},
      {"resumed, the account removed while a file goes up",
       [] {
         Batch b;
         // A rate and an active job would otherwise read as an upload. The account is gone, so
         // neither "Uploading" nor a speed may appear.
         b.rate = 1000.0;
         b.snap.jobs = {job(1, "A.MOV", 1000, "gone"), job(2, "B.MOV", 1000, "gone")};
         b.snap.jobs[0].active = true;
         b.snap.jobs[0].sent = 500;
         return b;
       },
       {{"status", "Failed"},
        {"explanation", "2 files won't be uploaded: their account was removed."},
        {"pause", "no"},
        {"retry", "no"}},
       {"Uploading", "B/s"}},
      {"paused with nothing queued",
       [] {
         Batch b;
         // A pause stays on show with an empty queue: the status is "Paused", not "Nothing to
         // upload".
         b.snap.paused = std::chrono::system_clock::time_point(std::chrono::hours(9));
         return b;
       },
       {{"status", "Paused"}, {"paused", "yes"}}},
      {"paused, one account removed beside a file of another",
       [] {
         Batch b;
         b.snap.paused = std::chrono::system_clock::time_point(std::chrono::hours(9));
         // This time one file can still go up, so the pause wins over the failure. The pill and
         // "left" count that file alone; the other appears in the explanation's last sentence.
         b.snap.jobs = {job(1, "A.MOV", 1000), job(2, "B.MOV", 1000, "gone")};
         b.snap.jobs[1].error = "the cloud account was removed";
         return b;
       },
       {{"status", "Paused"},
        {"detail", "since 09:00"},
        {"explanation",
         "Paused with Pause. Resume to upload the remaining files. 1 file won't be uploaded: its "
         "account was removed."},
        {"pill", "Cloud backup paused / 1 file"},
        {"left", "1 file left"},
        {"paused", "yes"}}},
      {"held from the last session beside a removed account's file",
       [] {
         Batch b;
         b.snap.jobs = {job(1, "A.MOV", 1000), job(2, "B.MOV", 1000, "gone")};
         // A held job is enough for "Paused", though `snap.paused` is not set. The explanation
         // then speaks of the last quit, not of Pause.
         b.snap.jobs[0].held = true;
         b.snap.jobs[1].error = "the cloud account was removed";
         return b;
       },
       {{"status", "Paused"},
        {"explanation",
         "1 file wasn't uploaded when Korvel last quit. Resume to finish it. 1 file won't be "
         "uploaded: its account was removed."},
        {"paused", "yes"}}},
      {"paused with Pause",
       [] {
         Batch b;
         b.snap.jobs = {job(1, "A.MOV", 1000), job(2, "B.MOV", 3000)};
         // The time gives "since 10:30". While `paused` is yes, `pause` is no: the panel offers
         // one or the other.
         b.snap.paused = kAt;
         return b;
       },
       {{"status", "Paused"},
        {"detail", "since 10:30"},
        {"explanation", "Paused with Pause. Resume to upload the remaining files."},
        {"pill", "Cloud backup paused / 2 files"},
        {"left", "2 files left"},
        {"paused", "yes"},
        {"pause", "no"},
        {"cancel", "yes"}}},
      {"paused since the last session",
       [] {
         Batch b;
         b.snap.jobs = {job(1, "A.MOV", 1000), job(2, "B.MOV", 2000)};
         // Held jobs come without a time of pause, so the detail names the last session, and the
         // pill reads "Resume cloud backup" where a Pause gives "Cloud backup paused".
         for (JobView& j : b.snap.jobs) j.held = true;
         return b;
       },
       {{"status", "Paused"},
        {"detail", "since the last session"},
        {"explanation", "2 files weren't uploaded when Korvel last quit. Resume to finish them."},
        {"pill", "Resume cloud backup / 2 files"},
        {"progress", "0 of 2 files \u00b7 0 B of 3 KB"},
        {"paused", "yes"},
        {"pause", "no"}},
       {"Every file"}},
      {"a stall: the queue waits and tries again",
       [] {
         Batch b;
         b.snap.jobs = {job(1, "A.MOV", 1000)};
         // The time of the outage and its reason. A stall's text is used as it stands, with ";
         // trying again" added. The queue goes on by itself, so Pause is still offered.
         b.snap.outage.emplace(kAt, "Stalled: no data moved for 60 s");
         return b;
       },
       {{"status", "Paused"},
        {"detail", "since 10:30"},
        {"explanation", "Stalled: no data moved for 60 s; trying again"},
        {"tone", kWarning},
        {"pill", "Cloud backup paused / 1 file"},
        {"pause", "yes"}}},
      {"a provider out of reach",
       [] {
         Batch b;
         b.snap.jobs = {job(1, "A.MOV", 1000)};
         // A reason that isn't a stall goes in brackets inside the panel's own sentence, which
         // also says how often the queue tries.
         b.snap.outage.emplace(kAt, "Couldn't connect to server");
         return b;
       },
       {{"explanation",
         "The provider can't be reached (Couldn't connect to server). Trying again every 30 "
         "seconds."}}},
      {"waiting for a disconnected account",
       [] {
         Batch b;
         // Known but not connected, which is not the same as removed: the file waits instead of
         // counting as failed.
         b.accounts = {account("b2", false)};
         b.snap.jobs = {job(1, "A.MOV", 1000)};
         return b;
       },
       {{"status", "Waiting"},
        {"explanation",
         "The account is disconnected: connect it in Cloud settings\u2026 and the files go up."},
        {"pill", "Cloud backup waiting / 1 file"},
        {"pause", "no"}}},
      {"a key taken: already there and under the next free key, the queue says uploaded",
       [] { return Batch{three_uploaded()}; },
       {{"status", "Uploaded"}, {"counters", "Remaining 0 | Failed 0 | Uploaded 3"}}},
      {"only the batch's transfer log going up",
       [] {
         Batch b{three_uploaded()};
         // The log's 468 bytes enter neither the file count nor the bytes of the progress text.
         // Even while it is active, the batch reads as uploaded and Cancel is off.
         b.snap.jobs = {job(9, "card to B2.csv", 468)};
         b.snap.jobs[0].log = true;
         b.snap.jobs[0].active = true;
         return b;
       },
       {{"status", "Uploaded"},
        {"progress", "3 of 3 files \u00b7 6 KB of 6 KB"},
        {"counters", "Remaining 0 | Failed 0 | Uploaded 3"},
        {"cancel", "no"}}},
      {"the failed list of a batch with none failed",
       [] {
         Batch b{three_uploaded()};
         // The snapshot of the first row with the Failed list on show: the empty text depends on
         // the list as well as on the batch.
         b.shown = 1;
         return b;
       },
       {{"empty", "No failed uploads."}}},
      {"nothing to upload",
       [] { return Batch{}; },
       {{"status", "Nothing to upload"},
        {"explanation", "Files go up here after a transfer whose Backup is a cloud account."},
        {"tone", kMuted},
        {"pill", "none"},
        {"progress", ""},
        {"empty", "Nothing waiting to upload."}}},
  };
  return table;
}

// gtest finds this by the argument's type and prints a failing parameter with it, instead of
// dumping the struct's bytes.
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

class PanelTable : public testing::TestWithParam<Row> {
 protected:
  // Runs once, before the first row. Expected texts such as "since 10:30" hold in UTC; tzset()
  // makes the C library take up the changed TZ.
  static void SetUpTestSuite() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
};

// Takes a row through the code under test: count() sorts the snapshot's files by the accounts at
// hand, summary() puts the counts into words, and shown() lays those out by name for the
// comparison.
TEST_P(PanelTable, SaysWhatTheQueueSaysAndClaimsNothingMore) {
  const Row& row = GetParam();
  const Batch b = row.batch();
  // has_rows() reads the snapshot itself, so the check of the empty text doesn't lean on the
  // counts being tested.
  const auto texts = shown(summary(b.snap, count(b.snap, b.accounts), b.accounts, b.shown, b.rate),
                           has_rows(b.snap, b.shown));
  test::expect_texts(texts, row.says, row.never);
}

// Row names hold spaces and commas, which gtest doesn't take in a test name, so test::RowName
// supplies the names.
INSTANTIATE_TEST_SUITE_P(Batches, PanelTable, testing::ValuesIn(rows()), test::RowName());

// A failed row's reason names the job's own file "The file", wherever it is in the text.
TEST(PanelText, RowFailureNamesTheFile) {
  const std::filesystem::path file = "/shoot/A001/A001C002.ARW";
  // The path is replaced at both places in the second text, and the first letter becomes a
  // capital. That holds beyond ASCII, as é to É shows, and an empty error stays empty.
  const std::pair<std::string, std::string> cases[] = {
      {"/shoot/A001/A001C002.ARW can't be read: Input/output error",
       "The file can't be read: Input/output error"},
      {"/shoot/A001/A001C002.ARW changed: /shoot/A001/A001C002.ARW is not the file queued",
       "The file changed: The file is not the file queued"},
      {kRefused,
       "The keys don't give access to this bucket: check the account in Preferences "
       "\u203a Cloud (AccessDenied, HTTP 403)"},
      {"\u00e9chec", "\u00c9chec"},
      {"", ""},
  };
  for (const auto& [error, want] : cases) EXPECT_EQ(row_failure(error, file), want) << error;
}

}  // namespace
}  // namespace korvel::cloud::panel
