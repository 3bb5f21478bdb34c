#include "desktop/shell/appearance.hpp"

#include <QtQml/QQmlEngine>

#include "desktop/bridge/scheme_probe.hpp"
#include "desktop/bridge/theme.hpp"
#include "engine/util/log.hpp"

namespace korvel::appearance {

bool wants_dark(settings::Appearance appearance) {
  switch (appearance) {
    case settings::Appearance::Light:
      return false;
    case settings::Appearance::Dark:
      return true;
    case settings::Appearance::System:
      return bridge::system_prefers_dark();
  }
  return false;
}

bool apply(QQmlEngine& engine, settings::Appearance appearance) {
  // Before the module is loaded the type is unknown; asking then would log Qt's own warning.
  if (qmlTypeId("Korvel", 1, 0, "Theme") < 0) {
    log::get("korvel")->warn("appearance not applied: the views are not loaded yet");
    return false;
  }
  auto* theme = bridge::Theme::of(engine);
  if (!theme) {
    log::get("korvel")->warn("appearance not applied: no Theme");
    return false;
  }
  theme->set_dark(wants_dark(appearance));
  return true;
}

}  // namespace korvel::appearance
