#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "engine/util/log.hpp"
#include "support/temp_dir.hpp"

using namespace korvel;

TEST(LogFilter, DefaultAndPerTargetLevels) {
  struct Row {
    const char* spec;
    const char* target;
    spdlog::level::level_enum want;
  } rows[] = {
      {"", "korvel::settings", spdlog::level::info},
      {"warn", "korvel::settings", spdlog::level::warn},
      {"korvel::cloud=debug,warn", "korvel::cloud::s3", spdlog::level::debug},
      {"korvel::cloud=debug,warn", "korvel::cloud", spdlog::level::debug},
      {"korvel::cloud=debug,warn", "korvel::cloudy", spdlog::level::warn},
      {"korvel=error,korvel::ingest=trace", "korvel::ingest::run", spdlog::level::trace},
      {"korvel=error,korvel::ingest=trace", "korvel::settings", spdlog::level::err},
      {"korvel::bg=nonsense", "korvel::bg", spdlog::level::info},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(log::Filter::parse(r.spec).level_for(r.target), r.want) << r.spec << " " << r.target;
  }
}

TEST(Log, LineHasTimeLevelTargetMessageAndGoesToTheFile) {
  test::TempDir dir;
  auto file = dir / "korvel.log";
  ASSERT_EQ(log::init(file, log::Filter::parse("info,korvel::quiet=error"), log::Style::Never),
            std::nullopt);
  log::get("korvel::settings")->warn("corrupt settings {}", "x");
  log::get("korvel::quiet")->warn("hidden");
  log::get("korvel::settings")->flush();
  std::string text = test::read_file(file);
  EXPECT_NE(text.find("warning korvel::settings: corrupt settings x"), std::string::npos) << text;
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  EXPECT_EQ(text.substr(0, 2), "20");  // starts with the date
  // A folder cannot be opened as the log file; the error comes back and standard error stays.
  EXPECT_NE(log::init(dir.path(), {}, log::Style::Never), std::nullopt);
  log::init(std::nullopt, {}, log::Style::Never);
}
