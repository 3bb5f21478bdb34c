#include "desktop/shell/appearance.hpp"

#include <QtQml/QQmlEngine>

#include "desktop/bridge/scheme_probe.hpp"
#include "desktop/bridge/theme.hpp"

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

void apply(QQmlEngine& engine, settings::Appearance appearance) {
  auto* theme = engine.singletonInstance<bridge::Theme*>(qmlTypeId("Korvel", 1, 0, "Theme"));
  if (theme) theme->set_dark(wants_dark(appearance));
}

}  // namespace korvel::appearance
