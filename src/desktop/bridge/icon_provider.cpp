#include "desktop/bridge/icon_provider.hpp"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrlQuery>
#include <QtGui/QPainter>
#include <QtQml/QQmlEngine>
#include <QtSvg/QSvgRenderer>

namespace korvel::bridge {

IconProvider::IconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QColor IconProvider::parse_color(QStringView text) {
  if (text.startsWith(u'#')) text = text.mid(1);
  bool ok = false;
  const uint value = text.toUInt(&ok, 16);
  if (!ok) return QColor(Qt::black);
  if (text.size() == 6) return QColor::fromRgb(0xFF000000u | value);
  if (text.size() == 8) return QColor::fromRgba(value);
  return QColor(Qt::black);
}

QImage IconProvider::render(const QString& name, const QColor& color, QSize size) {
  if (!size.isValid() || size.isEmpty()) size = QSize(16, 16);
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // Only plain icon names: no path separators or dots that could leave the icon folder.
  static const QRegularExpression kName(QStringLiteral("^[A-Za-z0-9_-]+$"));
  if (!kName.match(name).hasMatch()) return image;
  QFile file(QStringLiteral(":/icons/%1.svg").arg(name));
  if (!file.open(QIODevice::ReadOnly)) return image;
  QSvgRenderer svg(file.readAll());
  if (!svg.isValid()) return image;
  QPainter painter(&image);
  svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  // Keep the coverage, replace the colour.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(image.rect(), color);
  return image;
}

QImage IconProvider::requestImage(const QString& id, QSize* size, const QSize& requested) {
  const qsizetype q = id.indexOf(u'?');
  const QString name = q < 0 ? id : id.left(q);
  QColor color(Qt::black);
  if (q >= 0) {
    const QUrlQuery query(id.mid(q + 1));
    if (query.hasQueryItem(QStringLiteral("color"))) {
      color = parse_color(query.queryItemValue(QStringLiteral("color")));
    }
  }
  QSize want = requested;
  if (want.width() <= 0 && want.height() > 0) want.setWidth(want.height());
  if (want.height() <= 0 && want.width() > 0) want.setHeight(want.width());
  QImage image = render(name, color, want);
  if (size) *size = image.size();
  return image;
}

void install_icon_provider(QQmlEngine& engine) {
  engine.addImageProvider(QStringLiteral("icon"), new IconProvider);
}

}  // namespace korvel::bridge
