/*
 * Builds the XML text of a D-Bus session configuration around one socket directory.
 */
#include "support/private_bus.hpp"

#include <fmt/format.h>

namespace korvel::test {

std::string private_bus_config(const std::filesystem::path& socket_dir) {
  // With unix:dir= the daemon creates a socket under a name of its own choosing, so clients need
  // the address it reports.
  return fmt::format(R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={}</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)",
                     socket_dir.string());
}

}  // namespace korvel::test
