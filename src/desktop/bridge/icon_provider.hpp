// IconProvider: the `image://icon/<name>?color=<rgb>` image provider. It renders the SVG text
// `:/icons/<name>.svg` with Qt SVG at the requested size (16 × 16 when none is asked), keeps only
// the drawing's coverage and paints it in the colour (6 or 8 hex digits, rrggbb or aarrggbb,
// with or without '#'; black when missing or unreadable). An unknown icon gives a transparent
// image of the requested size, so the item keeps its size.
//
// Qt Quick may call requestImage from its image-loading threads; the provider keeps no state.
#pragma once

#include <QtQuick/QQuickImageProvider>

class QQmlEngine;

namespace korvel::bridge {

class IconProvider : public QQuickImageProvider {
 public:
  IconProvider();
  QImage requestImage(const QString& id, QSize* size, const QSize& requested) override;

  // Renders one icon; shared by the provider and by C++ callers that need an icon as an image.
  static QImage render(const QString& name, const QColor& color, QSize size);
  // Parses the colour argument of an icon URL.
  static QColor parse_color(QStringView text);
};

// Installs the provider on an engine under the name "icon".
void install_icon_provider(QQmlEngine& engine);

}  // namespace korvel::bridge
