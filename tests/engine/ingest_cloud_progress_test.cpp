// The transfer window's cloud words as a table of the batches a user meets: each row is what the
// upload queue says of a batch (its progress and recorded ends, per account), and what the cards,
// the cells and the window of an ingest that only uploads must say of it, with the claims they
// must not make.
#include "engine/ingest/handover/cloud_progress.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/cloud/uploader.hpp"
#include "support/text_table.hpp"

namespace korvel::ingest::cloud_progress {
namespace {

using cloud::upload::BatchProgress;
using cloud::upload::FileState;
using cloud::upload::JobEnd;
using cloud::upload::JobResult;

// At namespace scope so that the lambdas in the table can use them without a capture.
const fs::path A = "/card/DCIM/A.JPG", B = "/card/DCIM/B.JPG", C = "/card/DCIM/C.JPG";

// Shared by the queue's error and the expected cell text, which shows that the reason reaches the
// cell unchanged.
const std::string kRefused =
    "the keys don't give access to this bucket: check the account in Preferences \u203a Cloud "
    "(AccessDenied, HTTP 403)";

// The path ties an end to a planned file, so it must equal the path in Account::files. The key is
// just the file name, enough for rows that don't depend on it.
JobResult ended(const std::string& account, const fs::path& path, JobEnd end) {
  JobResult r;
  r.account = account;
  r.path = path;
  r.key = path.filename().string();
  r.end = std::move(end);
  return r;
}

FileState waiting() {
  return {FileState::Kind::Waiting, 0, {}};
}

// An account that uploads A, B and C straight from the source, connected, nothing queued yet.
Account account(std::string id, std::string name) {
  Account a;
  a.id = std::move(id);
  a.name = std::move(name);
  a.from_source = true;
  a.followed = true;
  // Each entry pairs a row number with a path. Rows that upload from the Primary replace this list
  // with paths there.
  a.files = {{0, A}, {1, B}, {2, C}};
  // Connected from the start, so that a row about a disconnected or removed account has to say so
  // itself.
  a.progress.connected = true;
  return a;
}

// An ingest that only uploads, to B2 (and Wasabi with `two`).
Facts cloud_only(bool two = false) {
  // primary stays unset, because there is no copy. Rows that do copy start from a plain Facts
  // instead.
  Facts f;
  f.cloud_only = true;
  f.accounts.push_back(account("b2", "B2"));
  if (two) f.accounts.push_back(account("wasabi", "Wasabi"));
  return f;
}

// Every planned file of `a` recorded with `end`.
void all_ended(Account& a, JobEnd end) {
  // end is copied into each result, so one value serves all files. The results are appended to
  // those already recorded.
  for (const auto& [row, path] : a.files) a.results.push_back(ended(a.id, path, end));
}

// What the window shows, by name: each account's card and cells, the window's own texts.
std::map<std::string, std::string> shown(const Facts& facts, const Result& r) {
  // Flattens the result into named texts, so that a row can name just the ones it cares about.
  // Accounts are told apart by name, so two accounts in one batch need different names.
  std::map<std::string, std::string> out;
  for (size_t k = 0; k < r.columns.size(); ++k) {
    // A column without a value belongs to an account that is not followed, and it adds no entries.
    // The index k works for both lists because columns run parallel to accounts.
    if (!r.columns[k]) continue;
    const std::string& name = facts.accounts[k].name;
    const Column& col = *r.columns[k];
    out["card " + name] = col.card.status;
    out["counts " + name] = col.card.counts;
    // Tones are compared as the number of the enum value, written as text.
    out["card tone " + name] = std::to_string(static_cast<int>(col.card.tone));
    std::string cells;
    // Cells are joined in row order, so a text that lands on the wrong file shows up as a swapped
    // position.
    for (const auto& [row, c] : col.cells) cells += (cells.empty() ? "" : " | ") + c.text;
    out["cells " + name] = cells;
  }
  out["pending"] = r.pending ? "yes" : "no";
  out["window"] = r.window ? "yes" : "none";
  out["notice"] = r.differ_notice.value_or("none");
  // Without a window none of the keys below exist, so a row for an ingest that also copies can
  // only check "window" itself.
  if (r.window) {
    const Window& w = *r.window;
    out["heading"] = w.ingest_title;
    out["source"] = w.source_state;
    out["source detail"] = w.source_detail;
    out["footer"] = w.overall_title;
    out["state"] = w.state_text;
    out["title"] = w.result_title;
    out["detail"] = w.result_detail;
    out["tone"] = std::to_string(static_cast<int>(w.tone));
    out["state tone"] = std::to_string(static_cast<int>(w.state_tone));
  }
  return out;
}

struct Row {
  const char* name;
  // A function and not a value, so that each test builds its own Facts.
  std::function<Facts()> batch;
  // Pairs of a key made by shown() and the exact text expected under it. Keys left out are not
  // checked by the row.
  std::vector<std::pair<std::string, std::string>> says;
  // Sentences no text may hold: the claims the queue's facts do not make true.
  std::vector<std::string> never = {};
};

// Must stay equal to the numbers that shown() gets from the tone enum: reordering the enum changes
// these values without a compile error.
const std::string kAccent = "0", kSuccess = "1", kWarning = "2", kMuted = "4";

// The claims made only where the queue's facts hold them:
// - "Upload complete", "Uploaded" (a card), "each checked against its checksum": every file of
//   the batch uploaded or found already there on every account, none pending;
// - "Retry": a failure that a Retry can upload (not one of a removed account);
// - "the uploads go on in the background": an upload going up, or the queue retrying by itself
//   after an outage; not a paused queue, a disconnected or removed account, a cancel;
// - a count of files counts each file once, however many accounts it goes to.
const std::vector<Row>& rows() {
  // Built on the first call and then kept, so the reference returned stays valid for the whole
  // run.
  static const std::vector<Row> table{
      {"all uploaded",
       [] {
         // The queue lists no files for the batch any more. The recorded ends alone must be enough
         // to call it complete.
         Facts f = cloud_only();
         all_ended(f.accounts[0], JobEnd::uploaded());
         return f;
       },
       {{"card B2", "Uploaded"},
        {"counts B2", "3 files, each checked against its checksum."},
        {"card tone B2", kSuccess},
        {"cells B2", "Uploaded | Uploaded | Uploaded"},
        {"pending", "no"},
        {"heading", "Result"},
        {"source", "Read"},
        {"footer", "3 of 3 files uploaded or already there"},
        {"state", "Complete"},
        {"state tone", kSuccess},
        {"title", "Upload complete"},
        {"detail", "3 files on B2, each checked against its checksum."},
        {"tone", kSuccess}},
       {"Retry", "not uploaded"}},
      {"a key taken: one file already there, one under the next free key",
       [] {
         Facts f = cloud_only();
         Account& a = f.accounts[0];
         // A went up under another key and B was there already, yet all three count as up, so the
         // footer reads 3 of 3. Only the cell of B tells the difference.
         a.results = {ended("b2", A, JobEnd::uploaded()), ended("b2", B, JobEnd::already_there()),
                      ended("b2", C, JobEnd::uploaded())};
         a.results[0].stored_as = "A_1.JPG";
         return f;
       },
       {{"card B2", "Uploaded"},
        {"cells B2", "Uploaded | Skipped \u00b7 already there | Uploaded"},
        {"footer", "3 of 3 files uploaded or already there"},
        {"title", "Upload complete"}},
       {"not uploaded", "Failed"}},
      {"uploading",
       [] {
         Facts f = cloud_only();
         BatchProgress& p = f.accounts[0].progress;
         // A is going up and B waits in the queue, while C is known only from its recorded end.
         // That gives 1 of 3 files, and the cells still follow the planned order A, B, C. The 1500
         // bytes left are rounded to 2 KB.
         p.files = {{A, {FileState::Kind::Uploading, 0.5f, {}}}, {B, waiting()}};
         p.bytes_left = 1500;
         f.accounts[0].results = {ended("b2", C, JobEnd::uploaded())};
         return f;
       },
       {{"card B2", "Uploading"},
        {"counts B2", "1 of 3 files \u00b7 2 KB left"},
        {"card tone B2", kAccent},
        {"cells B2", "Uploading 50% | Waiting | Uploaded"},
        {"pending", "yes"},
        {"heading", "Uploading"},
        {"source", "Uploading"},
        {"source detail", "Keep it connected until the uploads finish."},
        {"footer", "1 of 3 files uploaded or already there"},
        {"state", "Uploading"},
        {"state tone", kAccent},
        {"title", "Uploading to B2"},
        {"detail",
         "Straight from the source, each file checked against its checksum. You can close this "
         "window: the uploads go on in the background (the Cloud backup sidebar shows them)."},
        {"tone", kAccent}},
       {"complete"}},
      {"a provider refusing the keys: some failed",
       [] {
         Facts f = cloud_only();
         Account& a = f.accounts[0];
         // A is failed both in the queue and in the recorded ends. It must count once: 1 file
         // failed and 2 of 3 up.
         a.progress.files = {{A, {FileState::Kind::Failed, 0, kRefused}}};
         a.results = {ended("b2", A, JobEnd::failed(kRefused)), ended("b2", B, JobEnd::uploaded()),
                      ended("b2", C, JobEnd::uploaded())};
         return f;
       },
       {{"card B2", "Failed"},
        {"counts B2", "1 file failed \u00b7 Retry in the Cloud backup sidebar."},
        {"card tone B2", kWarning},
        {"cells B2", "Failed \u00b7 " + kRefused + " | Uploaded | Uploaded"},
        {"footer", "2 of 3 files uploaded or already there"},
        {"state", "1 problem"},
        {"title", "Finished with 1 failed upload"},
        {"detail", "Retry it in the Cloud backup sidebar."},
        {"tone", kWarning}},
       {"complete", "each checked"}},
      {"some cancelled, one never queued",
       [] {
         Facts f = cloud_only();
         // C has neither a queue entry nor an end. Since nothing is pending, that reads "Not
         // uploaded" and not "Waiting". Together with the cancelled B it makes 2 files not
         // uploaded, and neither counts as a failure to retry.
         f.accounts[0].results = {ended("b2", A, JobEnd::uploaded()),
                                  ended("b2", B, JobEnd::cancelled())};
         return f;
       },
       {{"card B2", "2 files not uploaded"},
        {"counts B2", "1 of 3 files uploaded or already there."},
        {"cells B2", "Uploaded | Cancelled | Not uploaded"},
        {"footer", "1 of 3 files uploaded or already there"},
        {"title", "2 files not uploaded"},
        {"detail", "1 of 3 files on B2. Run the ingest again to upload the rest."},
        {"tone", kWarning}},
       {"complete", "each checked", "Retry"}},
      {"cancelled in flight, the provider's answer awaited",
       [] {
         Facts f = cloud_only();
         // A file being cancelled keeps the batch pending, because its end is still open: it may
         // yet turn out uploaded. The count stays at 2 of 3 until then.
         f.accounts[0].progress.files = {{A, {FileState::Kind::Cancelling, 0.5f, {}}}};
         f.accounts[0].results = {ended("b2", B, JobEnd::uploaded()),
                                  ended("b2", C, JobEnd::uploaded())};
         return f;
       },
       {{"card B2", "Cancelling\u2026"},
        {"counts B2", "2 of 3 files \u00b7 Waiting for the provider's answer."},
        {"cells B2", "Cancelling\u2026 | Uploaded | Uploaded"},
        {"state", "Cancelling\u2026"},
        {"title", "Uploading to B2"},
        {"detail",
         "Waiting for the provider's answer: a file it took before the cancel stays uploaded."}},
       {"go on in the background"}},
      {"an account removed: its failed files won't be uploaded",
       [] {
         Facts f = cloud_only();
         Account& a = f.accounts[0];
         // A removed account is also not connected. The removal must win, since advice to connect
         // or to retry would lead nowhere.
         a.progress.removed = true;
         a.progress.connected = false;
         const std::string gone = "the cloud account was removed";
         // These failures exist only in the queue, without a recorded end, and still count: 1 file
         // up and 2 that won't be.
         a.progress.files = {{B, {FileState::Kind::Failed, 0, gone}},
                             {C, {FileState::Kind::Failed, 0, gone}}};
         a.results = {ended("b2", A, JobEnd::uploaded())};
         return f;
       },
       {{"card B2", "Account removed"},
        {"counts B2", "1 of 3 files \u00b7 The account was removed: 2 files won't be uploaded."},
        {"cells B2",
         "Uploaded | Failed \u00b7 the cloud account was removed | Failed \u00b7 the cloud account "
         "was removed"},
        {"title", "Finished with 2 failed uploads"},
        {"detail", "The account was removed: they won't be uploaded."}},
       {"Retry", "complete"}},
      {"an account removed while its upload is stopped",
       [] {
         Facts f = cloud_only();
         Account& a = f.accounts[0];
         a.progress.removed = true;
         a.progress.connected = false;
         // One upload is still being stopped, so the card reads "Cancelling…" and not yet "Account
         // removed". B and C, with no entry at all, don't change that.
         a.progress.files = {{A, {FileState::Kind::Cancelling, 0.2f, {}}}};
         return f;
       },
       {{"card B2", "Cancelling\u2026"},
        {"counts B2",
         "0 of 3 files \u00b7 The account was removed: its uploads are being stopped."},
        {"pending", "yes"},
        {"state", "Cancelling\u2026"},
        {"detail", "The account was removed: its uploads are being stopped."}},
       {"go on in the background", "disconnected"}},
      {"two accounts: one removed, one refusing the keys",
       [] {
         Facts f = cloud_only(true);
         Account& b2 = f.accounts[0];
         b2.progress.removed = true;
         b2.progress.connected = false;
         // A is missing on Wasabi, B and C are missing on B2. No file is on both accounts, so the
         // footer says 0 of 3 although three uploads succeeded.
         b2.results = {ended("b2", A, JobEnd::uploaded()),
                       ended("b2", B, JobEnd::failed("the cloud account was removed")),
                       ended("b2", C, JobEnd::failed("the cloud account was removed"))};
         Account& wasabi = f.accounts[1];
         // Of the three failures only this one can be retried, which is why the detail says "Retry
         // it" and lists the other two apart.
         wasabi.results = {ended("wasabi", A, JobEnd::failed(kRefused)),
                           ended("wasabi", B, JobEnd::uploaded()),
                           ended("wasabi", C, JobEnd::uploaded())};
         return f;
       },
       {{"card B2", "Account removed"},
        {"card Wasabi", "Failed"},
        {"counts Wasabi", "1 file failed \u00b7 Retry in the Cloud backup sidebar."},
        {"footer", "0 of 3 files uploaded or already there"},
        {"title", "Finished with 3 failed uploads"},
        {"detail",
         "Retry it in the Cloud backup sidebar. 2 files won't be uploaded: their account was "
         "removed."}},
       {"Retry them", "6 files", "complete"}},
      {"two accounts: every file on both",
       [] {
         Facts f = cloud_only(true);
         // Uploaded on one account and already there on the other is as good as uploaded on both.
         // Six ends still make 3 files, because a file is counted once.
         all_ended(f.accounts[0], JobEnd::uploaded());
         all_ended(f.accounts[1], JobEnd::already_there());
         return f;
       },
       {{"card B2", "Uploaded"},
        {"card Wasabi", "Uploaded"},
        {"footer", "3 of 3 files uploaded or already there"},
        {"title", "Upload complete"},
        {"detail", "3 files on B2 and Wasabi, each checked against its checksum."}},
       {"6 files", "6 of"}},
      {"two accounts: one file cancelled on one of them",
       [] {
         Facts f = cloud_only(true);
         all_ended(f.accounts[0], JobEnd::uploaded());
         // B is on B2 but was cancelled on Wasabi, so it does not count as up: 2 of 3, and one
         // file is named as not uploaded.
         f.accounts[1].results = {ended("wasabi", A, JobEnd::uploaded()),
                                  ended("wasabi", B, JobEnd::cancelled()),
                                  ended("wasabi", C, JobEnd::uploaded())};
         return f;
       },
       {{"card Wasabi", "1 file not uploaded"},
        {"counts Wasabi", "2 of 3 files uploaded or already there."},
        {"footer", "2 of 3 files uploaded or already there"},
        {"title", "1 file not uploaded"},
        {"detail", "2 of 3 files on B2 and Wasabi. Run the ingest again to upload the rest."}},
       {"complete", "6 files"}},
      {"paused with Pause",
       [] {
         Facts f = cloud_only();
         // The pause shows on the card, the source and the state, in the muted tone. The title and
         // its tone stay those of an upload under way, because the batch is still pending.
         f.accounts[0].progress.paused = true;
         for (const fs::path& p : {A, B, C}) f.accounts[0].progress.files[p] = waiting();
         return f;
       },
       {{"card B2", "Paused"},
        {"counts B2", "0 of 3 files \u00b7 Resume in the Cloud backup sidebar."},
        {"card tone B2", kMuted},
        {"pending", "yes"},
        {"state", "Paused"},
        {"state tone", kMuted},
        {"source", "Paused"},
        {"source detail", "Keep it connected until the uploads finish."},
        {"title", "Uploading to B2"},
        {"tone", kAccent},
        {"detail",
         "Straight from the source, each file checked against its checksum. The uploads are "
         "paused: resume them in the Cloud backup sidebar."}},
       {"go on in the background"}},
      {"paused since the last session",
       [] {
         Facts f = cloud_only();
         // held is a different flag from paused but must give the same words, including the way to
         // resume.
         f.accounts[0].progress.held = true;
         for (const fs::path& p : {A, B}) f.accounts[0].progress.files[p] = waiting();
         f.accounts[0].results = {ended("b2", C, JobEnd::uploaded())};
         return f;
       },
       {{"card B2", "Paused"},
        {"counts B2", "1 of 3 files \u00b7 Resume in the Cloud backup sidebar."},
        {"state", "Paused"}},
       {"go on in the background"}},
      {"waiting for a disconnected account",
       [] {
         Facts f = cloud_only();
         // The files still wait in the queue, but nothing will move until the account is
         // connected. The tone is therefore a warning, and the text names the remedy and leaves
         // out the file count.
         f.accounts[0].progress.connected = false;
         for (const fs::path& p : {A, B, C}) f.accounts[0].progress.files[p] = waiting();
         return f;
       },
       {{"card B2", "Waiting"},
        {"counts B2", "The account is disconnected: connect it in Preferences \u203a Cloud."},
        {"card tone B2", kWarning},
        {"state", "Waiting"},
        {"state tone", kWarning},
        {"source", "Waiting"},
        {"detail",
         "Straight from the source, each file checked against its checksum. The account is "
         "disconnected: connect it in Preferences \u203a Cloud."}},
       {"go on in the background"}},
      {"two accounts: one uploading, the other disconnected",
       [] {
         Facts f = cloud_only(true);
         // One upload that moves is enough for the window to say "Uploading", even though the
         // other card waits. The footer stays at 0 of 3 because no file has reached Wasabi.
         f.accounts[0].progress.files = {{A, {FileState::Kind::Uploading, 0.5f, {}}}};
         f.accounts[0].results = {ended("b2", B, JobEnd::uploaded()),
                                  ended("b2", C, JobEnd::uploaded())};
         f.accounts[1].progress.connected = false;
         for (const fs::path& p : {A, B, C}) f.accounts[1].progress.files[p] = waiting();
         return f;
       },
       {{"card B2", "Uploading"},
        {"card Wasabi", "Waiting"},
        {"footer", "0 of 3 files uploaded or already there"},
        {"state", "Uploading"},
        {"detail",
         "Straight from the source, each file checked against its checksum. You can close this "
         "window: the uploads go on in the background (the Cloud backup sidebar shows them)."}}},
      {"a stall: the queue waits and tries again",
       [] {
         Facts f = cloud_only();
         // The card reads "Paused" while the window keeps "Uploading": the queue tries again by
         // itself, so nobody has to resume it. The outage text is passed on as it is, with "trying
         // again" added.
         f.accounts[0].progress.outage = "Stalled: no data moved for 60 s";
         for (const fs::path& p : {A, B, C}) f.accounts[0].progress.files[p] = waiting();
         return f;
       },
       {{"card B2", "Paused"},
        {"counts B2", "0 of 3 files \u00b7 Stalled: no data moved for 60 s; trying again"},
        {"card tone B2", kMuted},
        {"state", "Uploading"},
        {"title", "Uploading to B2"}}},
      {"a provider busy: the queue waits and tries again",
       [] {
         Facts f = cloud_only();
         // Here the outage text is reworded: the code and the HTTP status are kept, while the
         // provider's own sentence is dropped.
         f.accounts[0].progress.outage = "SlowDown (HTTP 503): Please reduce your request rate.";
         f.accounts[0].progress.files[A] = waiting();
         f.accounts[0].results = {ended("b2", B, JobEnd::uploaded()),
                                  ended("b2", C, JobEnd::uploaded())};
         return f;
       },
       {{"card B2", "Paused"},
        {"counts B2",
         "2 of 3 files \u00b7 The provider is busy (SlowDown, HTTP 503): trying again every 30 "
         "seconds"}}},
      {"a sidecar beyond the planned files failed",
       [] {
         Facts f = cloud_only();
         // This path is not among the planned files, so it has no cell to show its failure. It
         // still counts: the total grows to 4, and the card and title report one failure although
         // all three cells read "Uploaded".
         f.accounts[0].progress.files = {
             {"/staging/A.xmp", {FileState::Kind::Failed, 0, "HTTP 400"}}};
         all_ended(f.accounts[0], JobEnd::uploaded());
         return f;
       },
       {{"card B2", "Failed"},
        {"cells B2", "Uploaded | Uploaded | Uploaded"},
        {"footer", "3 of 4 files uploaded or already there"},
        {"title", "Finished with 1 failed upload"}},
       {"complete"}},
      {"a copy to a drive and an upload from the source: every file up",
       [] {
         Facts f;
         // With a copy to a drive, cloud_only stays false. The card and cells fill in as usual,
         // but no window texts are made.
         f.primary = "SSD";
         f.accounts.push_back(account("b2", "B2"));
         all_ended(f.accounts[0], JobEnd::uploaded());
         return f;
       },
       {{"card B2", "Uploaded"},
        {"counts B2", "3 files, each checked against its checksum."},
        {"cells B2", "Uploaded | Uploaded | Uploaded"},
        {"pending", "no"},
        {"window", "none"}}},
      {"a copy to a drive and an upload from the Primary: one going up, one failed",
       [] {
         Facts f;
         f.primary = "SSD";
         Account a = account("b2", "B2");
         a.from_source = false;
         // The queue and the ends name the copies on the drive, so the planned paths must point
         // there as well; the row numbers stay the same.
         a.files = {{0, "/ssd/A.JPG"}, {1, "/ssd/B.JPG"}, {2, "/ssd/C.JPG"}};
         a.progress.files = {{"/ssd/A.JPG", {FileState::Kind::Uploading, 0.5f, {}}},
                             {"/ssd/C.JPG", {FileState::Kind::Failed, 0, kRefused}}};
         a.results = {ended("b2", "/ssd/B.JPG", JobEnd::uploaded())};
         f.accounts.push_back(std::move(a));
         return f;
       },
       {{"card B2", "Uploading"},
        {"cells B2", "Uploading 50% | Uploaded | Failed \u00b7 " + kRefused},
        {"pending", "yes"},
        {"notice", "none"},
        {"window", "none"}},
       {"Upload complete", "Every file"}},
      {"from the Primary: a copy that reads differently, one file not on the Primary",
       [] {
         Facts f;
         f.primary = "SSD";
         Account a = account("b2", "B2");
         a.from_source = false;
         a.files = {{0, "/ssd/A.JPG"}, {1, "/ssd/B.JPG"}};
         // A file that is not on the Primary has no path to list, so it is passed as a number. The
         // card adds it as "1 file not uploaded", apart from the failure.
         a.unlisted = 1;
         a.results = {ended("b2", "/ssd/A.JPG", JobEnd::uploaded()),
                      ended("b2", "/ssd/B.JPG",
                            JobEnd::failed(cloud::upload::reads_differently("/ssd/B.JPG")))};
         f.accounts.push_back(std::move(a));
         return f;
       },
       {{"card B2", "Failed"},
        {"counts B2",
         "1 file failed \u00b7 Retry in the Cloud backup sidebar. 1 file not uploaded."},
        {"cells B2",
         "Uploaded | Failed \u00b7 The copy on SSD no longer matches the card: remove it and "
         "ingest the card again"},
        {"notice",
         "The copy of B.JPG on SSD no longer matches the card: remove it and ingest the card "
         "again."}},
       {"Upload complete"}},
  };
  return table;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Row. It
// makes a failing parameter show its name and not its raw bytes.
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

class CloudProgressTable : public testing::TestWithParam<Row> {};

TEST_P(CloudProgressTable, SaysWhatTheQueueSaysAndClaimsNothingMore) {
  const Row& row = GetParam();
  // Kept in a variable because shown() needs the account names next to the result computed from
  // them.
  const Facts facts = row.batch();
  const auto texts = shown(facts, of(facts));
  test::expect_texts(texts, row.says, row.never);
}

// Each row becomes a test of its own, so one wrong batch does not hide the others.
INSTANTIATE_TEST_SUITE_P(Batches, CloudProgressTable, testing::ValuesIn(rows()), test::RowName());

// Before the queue is read, and after the transfer for the uploads from the Primary.
TEST(CloudProgress, CardsAndCellsBeforeTheQueueIsRead) {
  EXPECT_EQ(card_at_start(true).counts, "Uploaded from the source.");
  EXPECT_EQ(card_at_start(false).counts, "Uploaded from Primary after the transfer.");
  EXPECT_EQ(card_at_start(false).status, "Waiting");
  EXPECT_EQ(cell_at_start(true), (Cell{"Waiting", 0, CellState::Waiting}));
  EXPECT_EQ(cell_at_start(false), (Cell{"After the transfer", 0, CellState::Waiting}));
  // With the first argument false, the state is NotCopied either way. The second only decides
  // whether the text gives the Primary as the reason.
  EXPECT_EQ(cell_after_transfer(true, true), (Cell{"Waiting", 0, CellState::Waiting}));
  EXPECT_EQ(cell_after_transfer(false, true),
            (Cell{"Not uploaded \u00b7 not on Primary", 0, CellState::NotCopied}));
  EXPECT_EQ(cell_after_transfer(false, false), (Cell{"Not uploaded", 0, CellState::NotCopied}));
}

// An account not followed yet (uploads from the Primary while the transfer runs) is left as it is.
TEST(CloudProgress, AnAccountNotFollowedIsLeftAsItIs) {
  Facts f;
  f.primary = "SSD";
  Account a = account("b2", "B2");
  a.from_source = false;
  a.followed = false;
  f.accounts.push_back(a);
  const Result r = of(f);
  ASSERT_EQ(r.columns.size(), 1u);
  // The account keeps its place in columns with an empty value, so later indices would not shift.
  // Nothing is pending for it either, although its three files are planned.
  EXPECT_FALSE(r.columns[0]);
  EXPECT_FALSE(r.window);
  EXPECT_FALSE(r.pending);
}

}  // namespace
}  // namespace korvel::ingest::cloud_progress
