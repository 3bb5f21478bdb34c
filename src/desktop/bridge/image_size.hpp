// ImageSize: the pixel size of a QImage for QML, which cannot read it from the image value
// itself. Widgets that fit a picture into a box by its aspect ratio (the contact-sheet cell, the
// filmstrip cell) bind `image` and read `width` and `height`; a null image gives 0 × 0. It draws
// nothing and holds only an implicitly shared copy of the image. UI thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtCore/QObject>
#include <QtGui/QImage>

namespace korvel::bridge {

class ImageSize : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QImage image READ image WRITE set_image NOTIFY image_changed)
  Q_PROPERTY(int width READ width NOTIFY size_changed)
  Q_PROPERTY(int height READ height NOTIFY size_changed)

 public:
  explicit ImageSize(QObject* parent = nullptr) : QObject(parent) {}

  const QImage& image() const { return image_; }
  void set_image(const QImage& image) {
    if (image_.cacheKey() == image.cacheKey() && image_.size() == image.size()) return;
    const QSize before = image_.size();
    image_ = image;
    emit image_changed();
    if (image_.size() != before) emit size_changed();
  }
  int width() const { return image_.isNull() ? 0 : image_.width(); }
  int height() const { return image_.isNull() ? 0 : image_.height(); }

 signals:
  void image_changed();
  void size_changed();

 private:
  QImage image_;
};

}  // namespace korvel::bridge
