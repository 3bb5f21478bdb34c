// Start pressed before the capture dates are read, against the Ingest window's interface with the
// real ExifTool: the message line counts the files whose dates are read, of the card's total,
// until the plan is handed over with every file.
#include <gtest/gtest.h>

#include <QtCore/QObject>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/ingest/ingest_ui.hpp"
#include "support/event_loop.hpp"
#include "support/media_fixtures.hpp"
#include "support/metadata_fixtures.hpp"
#include "support/quick_engine.hpp"

using namespace korvel;
using ingest::IngestDialog;
using ingest::IngestRequest;
using ingest::IngestUi;
using ingest::Source;
using ingest::Volume;
namespace fs = std::filesystem;

namespace {

class IngestPrepareProgress : public test::RealExifToolTest {};

TEST_F(IngestPrepareProgress, TheMessageCountsTheFilesReadOfTheCard) {
  // Photos whose only date is in XMP: no header gives it, so each waits for ExifTool's read.
  const fs::path card = dir / "CARD";
  fs::create_directories(card / "DCIM/100TEST");
  const fs::path seed = dir / "seed.JPG";
  test::write_tiny_jpeg(seed, 24, 16);
  ASSERT_TRUE(test::run_tool({"exiftool", "-q", "-overwrite_original",
                              "-XMP-exif:DateTimeOriginal=2021:07:08 09:10:00", seed.string()}));
  constexpr int kFiles = 40;
  for (int i = 0; i < kFiles; ++i)
    fs::copy_file(seed, card / "DCIM/100TEST" / ("IMG_" + std::to_string(1000 + i) + ".JPG"));
  fs::create_directories(dir / "P");

  (void)test::quick_engine();
  settings::Settings settings = settings::Settings::defaults();
  settings.ingest.templates.photos.folder = "{year4}-{month0}-{day0}";
  IngestUi::Services s;
  s.list_volumes = [] { return std::vector<Volume>{}; };
  s.show_window = [](QWindow*, bool) { return true; };
  s.quick_check = [](const fs::path&) { return system::health::Quick{}; };
  auto ui = IngestUi::create(std::make_unique<IngestDialog>(), nullptr, settings,
                             dir / "config/settings.json", slot(), nullptr, std::move(s));
  std::vector<IngestRequest> begun;
  ui->set_transfer_running([] { return false; });
  ui->set_begin_transfer([&](IngestRequest r, auto, auto) { begun.push_back(std::move(r)); });
  std::vector<std::string> messages;
  QObject::connect(&ui->window(), &IngestDialog::message_changed,
                   [&] { messages.push_back(ui->window().message().toStdString()); });

  ui->set_source(Source{card, std::nullopt, std::nullopt});
  ui->set_dest(dir / "P");
  ui->start();  // before the survey has read a date
  test::pump_until([&] { return !ui->window().busy(); });
  ASSERT_EQ(begun.size(), 1u) << ui->window().message().toStdString();
  const std::string last = "Preparing CARD\u2026 40 of 40 files read";
  EXPECT_NE(std::find(messages.begin(), messages.end(), last), messages.end())
      << "messages: " << messages.size();
  for (const auto& m : messages) {
    if (m.find("files read") != std::string::npos) {
      EXPECT_TRUE(m.starts_with("Preparing CARD\u2026 ") && m.ends_with(" of 40 files read")) << m;
    }
  }
  for (const auto& copy : begun[0].plan.primary)
    EXPECT_EQ(copy.target.parent_path().filename(), "2021-07-08") << copy.target;
}

}  // namespace
