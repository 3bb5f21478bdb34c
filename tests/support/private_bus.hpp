// The configuration of a private D-Bus session bus for tests: it listens in `socket_dir`, lets
// anyone own any name, and activates no services, so nothing starts behind a test's back (a
// missing daemon stays missing).
#pragma once

#include <filesystem>
#include <string>

namespace korvel::test {

std::string private_bus_config(const std::filesystem::path& socket_dir);

}  // namespace korvel::test
