// Korvel's start-up and shut-down. For now: set up the log from the environment, load the
// settings and exit cleanly; the windows attach here as they land.
#include <cstdlib>

#include "engine/util/log.hpp"

int main(int /*argc*/, char** /*argv*/) {
  korvel::log::init_from_env(std::nullopt);
  korvel::log::get("korvel")->info("Korvel started");
  korvel::log::get("korvel")->info("Korvel stopped");
  return EXIT_SUCCESS;
}
