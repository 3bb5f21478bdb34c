// An ingest with a cloud account as its only destination, from the Ingest window's Start to the
// transfer window's end, against the local S3 server (s3rver behind AWS's signature check): no
// copy runs, the uploads from the source drive the window, and a file the queue refused and a
// file whose upload was cancelled leave it saying so instead of "Upload complete".
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "desktop/ingest/ingest_ui.hpp"
#include "desktop/ingest/progress_ui.hpp"
#include "engine/cloud/s3.hpp"
#include "engine/cloud/uploader.hpp"
#include "support/camera_fixture.hpp"
#include "support/peers.hpp"
#include "support/quick_engine.hpp"
#include "support/s3_peer.hpp"
#include "support/temp_dir.hpp"

using namespace korvel;
using namespace korvel::ingest;
using namespace std::chrono_literals;
using cloud::upload::Job;
using cloud::upload::Uploader;
namespace fs = std::filesystem;

namespace {

class CloudIngestTest : public test::S3PeerTest {
 protected:
  void TearDown() override {
    if (up) up->shut_down();
  }

  // Runs the event loop until `done`, at most `limit`; `each` sees every turn.
  static bool pump_until(
      const std::function<bool()>& done, const std::function<void()>& each = [] {},
      std::chrono::seconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      each();
      if (done()) return true;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      std::this_thread::sleep_for(10ms);
    }
    return done();
  }

  // The Ingest window and the transfer window on one upload queue (held while `paused`), with
  // the folder `card` as the source and the server's account, below the folder `prefix` of its
  // bucket, as the Primary; Start is pressed and the transfer window followed until it shows the
  // account's card.
  void start(const fs::path& card, const std::string& prefix, bool paused) {
    (void)test::quick_engine();
    account = S3PeerTest::account();
    account.connected = true;
    account.path = prefix;
    settings.cloud.accounts = {account};
    const std::string secret = peer_->options().secret;
    cloud::upload::Options options;
    options.limits.timeout = 5s;
    up = Uploader::start_with(
        dir / "config/uploads.json", {account},
        [secret](const std::string&) -> Result<std::string> { return secret; }, options);
    if (paused) up->pause();
    IngestUi::Services s;
    s.list_volumes = [] { return std::vector<system::volumes::Volume>{}; };
    s.show_window = [](QWindow*, bool) {};
    s.quick_check = [](const fs::path&) { return system::health::Quick{}; };
    ingest = IngestUi::create(std::make_unique<IngestDialog>(), nullptr, settings,
                              dir / "config/settings.json", metadata::ExifToolSlot(), nullptr,
                              std::move(s));
    ingest->set_uploader(*up);
    progress = ProgressUi::create(std::make_unique<IngestProgress>());
    progress->set_uploader(*up);
    ingest->set_transfer_running([p = progress.get()] { return p->running(); });
    ingest->set_begin_transfer([p = progress.get()](IngestRequest r, auto tpl, auto et) {
      p->begin(std::move(r), std::move(tpl), std::move(et));
    });
    ingest->set_source(Source{card, std::nullopt, std::nullopt});
    ingest->set_primary_cloud(account.id);
    ASSERT_TRUE(ingest->primary_cloud().has_value());
    emit ingest->window().start_ingest();
    IngestProgress& w = progress->window();
    ASSERT_TRUE(pump_until([&] { return w.cloud_cards().rows().size() == 1; }))
        << ingest->window().message().toStdString();
    // No copy runs: the window shows the uploads at once.
    EXPECT_FALSE(progress->running());
    EXPECT_TRUE(w.finished());
    EXPECT_EQ(w.ingest_phase(), 1);
    EXPECT_EQ(w.drive_cards().rows().size(), 0);
  }

  // Follows the window until the uploads have ended; every title it showed meanwhile.
  std::set<QString> follow() {
    IngestProgress& w = progress->window();
    std::set<QString> titles;
    EXPECT_TRUE(pump_until([&] { return !progress->watching_uploads(); },
                           [&] { titles.insert(w.result_title()); }));
    titles.insert(w.result_title());
    return titles;
  }

  // The keys below the account's folder, the transfer logs left out.
  std::vector<std::string> stored() {
    cloud::s3::Client client(account, peer_->options().secret);
    auto listed =
        client.send("GET", "", {{"list-type", "2"}, {"prefix", account.path + "/"}}, {}, {});
    std::vector<std::string> keys;
    if (!listed) return keys;
    for (size_t at = listed->body.find("<Key>"); at != std::string::npos;
         at = listed->body.find("<Key>", at + 1)) {
      const size_t end = listed->body.find("</Key>", at);
      if (end == std::string::npos) break;
      std::string key = listed->body.substr(at + 5, end - at - 5);
      if (key.find("/Transfer logs/") == std::string::npos) keys.push_back(std::move(key));
    }
    return keys;
  }

  test::TempDir dir;
  settings::Settings settings = settings::Settings::defaults();
  settings::CloudAccount account;
  std::optional<Uploader> up;
  std::shared_ptr<IngestUi> ingest;
  std::shared_ptr<ProgressUi> progress;
};

// The file table's row whose name starts with `stem`.
int row_of(IngestProgress& w, const std::string& stem) {
  const auto& rows = w.file_rows().rows();
  for (int r = 0; r < rows.size(); ++r) {
    if (rows[r].name.startsWith(QString::fromStdString(stem))) return r;
  }
  return -1;
}

TEST_F(CloudIngestTest, EveryFileUploadedEndsComplete) {
  const fs::path card = dir / "CARD";
  test::touch(card, "DCIM/100CANON/IMG_0001.JPG", std::string(4000, 'a'));
  test::touch(card, "DCIM/100CANON/IMG_0002.JPG", std::string(5000, 'b'));
  start(card, "complete", false);
  if (HasFatalFailure()) return;
  follow();
  IngestProgress& w = progress->window();
  EXPECT_EQ(w.result_title(), "Upload complete");
  EXPECT_EQ(w.result_tone(), 1);
  EXPECT_EQ(w.state_text(), "Complete");
  EXPECT_EQ(w.source_state(), "Read");
  EXPECT_EQ(w.overall_title(), "2 of 2 files uploaded or already there");
  EXPECT_EQ(w.cloud_cards().at(0).status, "Uploaded");
  for (int r = 0; r < 2; ++r) EXPECT_EQ(w.file_rows().at(r).cells->at(0).text, "Uploaded");
  EXPECT_EQ(stored().size(), 2u);
}

TEST_F(CloudIngestTest, AMissingAndACancelledUploadAreNeverComplete) {
  const fs::path card = dir / "CARD";
  test::touch(card, "DCIM/100CANON/IMG_0001.JPG", std::string(4000, 'a'));
  test::touch(card, "DCIM/100CANON/IMG_0002.JPG", std::string(5000, 'b'));
  // A name that is not valid UTF-8: the upload queue refuses it, so it never gets a job.
  test::touch(card, "DCIM/100CANON/IMG_\xff\x30\x33.JPG", std::string(6000, 'c'));
  // Held until one upload is cancelled.
  start(card, "short", true);
  if (HasFatalFailure()) return;
  IngestProgress& w = progress->window();
  EXPECT_EQ(w.cloud_cards().at(0).status, "Paused");
  EXPECT_TRUE(w.result_title().startsWith("Uploading to ")) << w.result_title().toStdString();
  ASSERT_EQ(w.file_rows().rows().size(), 3);
  const int first = row_of(w, "IMG_0001"), second = row_of(w, "IMG_0002");
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  const int missing = 3 - first - second;
  EXPECT_EQ(w.file_rows().at(first).cells->at(0).text, "Waiting");
  EXPECT_EQ(w.file_rows().at(missing).cells->at(0).text, "Not uploaded");

  up->cancel_where([](const Job& j) { return j.path.filename() == "IMG_0002.JPG"; });
  up->resume();
  const std::set<QString> titles = follow();

  EXPECT_FALSE(titles.contains("Upload complete"));
  EXPECT_EQ(w.result_title(), "2 files not uploaded");
  EXPECT_EQ(w.result_tone(), 2);
  EXPECT_EQ(w.overall_tone(), 2);
  EXPECT_EQ(w.cloud_cards().at(0).status, "2 files not uploaded");
  EXPECT_EQ(w.cloud_cards().at(0).tone, 2);
  EXPECT_EQ(w.file_rows().at(first).cells->at(0).text, "Uploaded");
  EXPECT_EQ(w.file_rows().at(second).cells->at(0).text, "Cancelled");
  EXPECT_EQ(w.file_rows().at(missing).cells->at(0).text, "Not uploaded");
  // What the window reports is what the bucket holds.
  const auto keys = stored();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_TRUE(keys[0].ends_with("IMG_0001.JPG")) << keys[0];
}

}  // namespace
