#include "desktop/shell/app_icon.hpp"

#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>

#include "engine/util/log.hpp"

namespace korvel::app_icon {

QIcon icon() {
  QPixmap pixmap(QStringLiteral(":/app/korvel.png"));
  if (pixmap.isNull()) return {};
  return QIcon(pixmap);
}

bool install() {
  QIcon i = icon();
  if (i.isNull()) {
    log::get("korvel")->error("the application icon is missing from the program");
    return false;
  }
  QGuiApplication::setWindowIcon(i);
  return true;
}

}  // namespace korvel::app_icon
