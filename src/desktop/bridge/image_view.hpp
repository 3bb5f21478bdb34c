// ImageView: draws one QImage over the item's bounds. A null or zero-width image draws nothing
// (the item keeps its size). A picture larger than `tile_size` on a side (a full-resolution
// photo for the loupe's zoom view can exceed the largest texture a GPU takes) is drawn as a grid
// of textures of at most that size. The textures are rebuilt only when the image changes; a new
// item size only moves them.
// GUI thread owns the properties; updatePaintNode runs on the render thread with the GUI thread
// blocked, as Qt Quick guarantees.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtGui/QImage>
#include <QtQuick/QQuickItem>

namespace korvel::bridge {

class ImageView : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QImage image READ image WRITE set_image NOTIFY image_changed)

 public:
  // The side of the largest texture made: one that every GPU takes.
  static constexpr int tile_size = 4096;

  explicit ImageView(QQuickItem* parent = nullptr);

  const QImage& image() const { return image_; }
  void set_image(const QImage& image);

 signals:
  void image_changed();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

 private:
  QImage image_;
  bool image_dirty_ = true;
};

}  // namespace korvel::bridge
