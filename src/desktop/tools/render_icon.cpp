// Build tool: renders an SVG drawing to a square PNG with alpha.
//   korvel_render_icon <drawing.svg> <out.png> <size in pixels>
// Exits with 1 and a message on standard error when the drawing cannot be read or the PNG cannot
// be written. Needs no display.
#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <drawing.svg> <out.png> <size>\n", argv[0]);
    return 2;
  }
  const int size = std::atoi(argv[3]);
  QSvgRenderer drawing(QString::fromLocal8Bit(argv[1]));
  if (!drawing.isValid() || size <= 0) {
    std::fprintf(stderr, "cannot read the drawing %s\n", argv[1]);
    return 1;
  }
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawing.render(&painter);
  }
  if (!image.convertToFormat(QImage::Format_ARGB32).save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
