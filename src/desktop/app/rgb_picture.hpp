// A decoded packed 8-bit RGB picture as a toolkit image that owns a copy of its pixels, for the
// pictures the workers and players hand to the UI. Any thread.
#pragma once

#include <QtGui/QImage>

#include "engine/media/image.hpp"

namespace korvel::app {

inline QImage image_of(const media::Image& rgb) {
  const QImage view(reinterpret_cast<const uchar*>(rgb.pixels.data()), static_cast<int>(rgb.width),
                    static_cast<int>(rgb.height), static_cast<qsizetype>(rgb.width) * 3,
                    QImage::Format_RGB888);
  return view.copy();
}

}  // namespace korvel::app
