// PictureSource: the side of an item that draws one picture of its own (StarsView, TagView,
// CaptionLinesView) that a PictureGroup reads to draw the picture in its place; see
// picture_group.hpp. UI thread only.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtGui/QImage>

class QQuickItem;

namespace korvel::bridge {

class PictureGroup;

class PictureSource {
 public:
  PictureSource() = default;
  PictureSource(const PictureSource&) = delete;
  PictureSource& operator=(const PictureSource&) = delete;
  virtual ~PictureSource();

  // The source's picture (null: nothing) and the rectangle it covers in the source's own
  // coordinates, in logical pixels.
  virtual QImage source_picture() const = 0;
  virtual QRectF source_rect() const = 0;
  virtual QQuickItem* source_item() = 0;

  // Called by the group that takes over the drawing (null: draw itself again).
  void set_group(PictureGroup* group);
  bool grouped() const { return !group_.isNull(); }

 protected:
  // The picture, the place or the visibility changed: the group composes again.
  void source_changed();

 private:
  QPointer<PictureGroup> group_;
};

}  // namespace korvel::bridge
