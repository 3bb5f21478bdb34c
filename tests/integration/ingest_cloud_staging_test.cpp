// An ingest whose Primary is a cloud account, from Start in the Ingest window's interface to the
// bucket of the local S3 server, with the real ExifTool: every file goes up straight from the
// source with its sidecar staged beside the settings file (carrying the metadata template), and
// the staging folder is gone once the batch's cloud transfer log is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <fmt/format.h>

#include "desktop/ingest/ingest_ui.hpp"
#include "engine/cloud/s3.hpp"
#include "engine/util/display_text.hpp"
#include "support/camera_fixture.hpp"
#include "support/event_loop.hpp"
#include "support/metadata_fixtures.hpp"
#include "support/peers.hpp"
#include "support/quick_engine.hpp"
#include "support/s3_peer.hpp"
#include "support/temp_dir.hpp"

using namespace korvel;
using ingest::IngestDialog;
using ingest::IngestRequest;
using ingest::IngestUi;
using ingest::Source;
namespace fs = std::filesystem;

namespace {

// Preparing, uploading and listing take a few seconds on a loaded machine.
bool pump_until(const std::function<bool()>& done) {
  test::pump_until(done, 60'000);
  return done();
}

class CloudStaging : public test::S3PeerTest {};

TEST_F(CloudStaging, ACloudPrimaryUploadsEachFileWithItsStagedSidecar) {
  KORVEL_REQUIRE_EXIFTOOL();
  (void)test::quick_engine();
  test::TempDir dir;
  const fs::path config = dir / "config";

  settings::Settings settings = settings::Settings::defaults();
  settings::CloudAccount a = account();
  a.connected = true;
  a.label = "Studio";
  a.path = "/shots/";
  settings.cloud.accounts = {a};
  settings.cloud.include_xmp = true;
  settings.metadata_template.fields["creator"] = "Ada Lovelace";

  const std::string secret = peer_->options().secret;
  auto up = cloud::upload::Uploader::start_with(
      config / "uploads.json", {a},
      [secret](const std::string&) -> Result<std::string> { return secret; });
  auto pool = metadata::ExifTool::start(metadata::ExifCmd{"exiftool", {}});
  ASSERT_TRUE(pool) << pool.error().text();
  metadata::ExifToolSlot slot;
  slot.set(*pool);

  IngestUi::Services s;
  s.list_volumes = [] { return std::vector<ingest::Volume>{}; };
  s.show_window = [](QWindow*, bool) { return true; };
  s.quick_check = [](const fs::path&) { return system::health::Quick{}; };
  auto ui = IngestUi::create(std::make_unique<IngestDialog>(), nullptr, settings,
                             config / "settings.json", slot, nullptr, std::move(s));
  ui->set_uploader(up);
  ui->set_transfer_running([] { return false; });
  std::vector<IngestRequest> begun;
  ui->set_begin_transfer([&](IngestRequest r, auto, auto) { begun.push_back(std::move(r)); });

  const fs::path shoot = dir / "Shoot";
  fs::create_directories(shoot / "DCIM/100CANON");
  test::write_tiny_jpeg(shoot / "DCIM/100CANON/IMG_0001.JPG");
  test::write_tiny_jpeg(shoot / "DCIM/100CANON/IMG_0002.JPG", 16, 16);
  ui->set_source(Source{shoot, std::nullopt, std::nullopt});
  ui->set_primary_cloud(a.id);
  ui->window().set_apply_template(true);
  ui->start();
  ASSERT_TRUE(pump_until([&] { return !ui->window().busy(); }));
  ASSERT_EQ(begun.size(), 1u) << ui->window().message().toStdString();
  const IngestRequest& r = begun[0];
  ASSERT_EQ(r.plan.primary.size(), 2u);
  const fs::path staging = config / "cloud-staging" / fmt::format("{}", r.batch);
  const fs::path root = r.plan.roots.front();

  // Each file and its staged sidecar are queued, and go up under the account's prefix.
  ASSERT_TRUE(pump_until([&] { return up.snapshot().jobs.empty(); }));
  cloud::s3::Client client(a, secret);
  for (const auto& copy : r.plan.primary) {
    const auto media_key = "shots/" + *display_text::rel_key(root, copy.target);
    const auto media = client.head_object(media_key);
    ASSERT_TRUE(media.has_value());
    EXPECT_TRUE(media->has_value()) << media_key;
    const auto sidecar_key = "shots/" + *display_text::rel_key(root, copy.sidecar);
    const auto sidecar = client.send("GET", sidecar_key, {}, {}, {});
    ASSERT_TRUE(sidecar.has_value());
    EXPECT_EQ(sidecar->status, 200) << sidecar_key;
    EXPECT_NE(sidecar->body.find("Ada Lovelace"), std::string::npos) << sidecar_key;
  }

  // The batch's log is written once its uploads ended, and its staging folder goes with it.
  ASSERT_TRUE(fs::is_directory(staging));
  ASSERT_EQ(ui->pending_trails(), 1u);
  ui->trail_tick();
  EXPECT_EQ(ui->pending_trails(), 0u);
  EXPECT_FALSE(fs::exists(staging));
  size_t logs = 0;
  for (const auto& e : fs::directory_iterator(config / "logs")) {
    logs += e.path().extension() == ".csv";
    const std::string text = test::read_file(e.path());
    EXPECT_NE(text.find(".xmp"), std::string::npos) << text;
    EXPECT_EQ(text.find("not uploaded"), std::string::npos) << text;
  }
  EXPECT_EQ(logs, 1u);
  up.shut_down();
}

}  // namespace
