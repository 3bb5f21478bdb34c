// Korvel's start-up and shut-down: folder migration, log, settings, then the windows and the
// event loop, then the exit steps. Everything here runs on the main thread, which becomes the UI
// thread.
#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/shell/startup.hpp"
#include "engine/settings/settings.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"

using namespace korvel;

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const auto folders = startup::prepare();
  auto logger = log::get("korvel");

  const auto settings_path = startup::settings_path(folders);
  settings::Settings settings;
  if (settings_path) {
    settings = settings::Settings::load(*settings_path);
    logger->info("settings: {}", files::path_lossy(*settings_path));
  } else {
    logger->warn("no config directory; settings will not be saved");
  }
  const auto parsed = startup::parse_args(args);
  (void)parsed;

  // Exit steps.
  if (settings_path) {
    if (auto r = settings::Settings::save(settings, *settings_path); !r) {
      logger->error("cannot save settings to {}: {}", files::path_lossy(*settings_path),
                    r.error().text());
    }
  }
  return EXIT_SUCCESS;
}
