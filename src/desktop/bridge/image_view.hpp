// ImageView: draws one QImage over the item's bounds. A null or zero-width image draws nothing
// (the item keeps its size). A picture larger than `tile_size` on a side (a full-resolution
// photo for the loupe's zoom view can exceed the largest texture a GPU takes) is drawn as a grid
// of textures of at most that size. The textures are rebuilt only when the image changes; a new
// item size only moves them.
//
// A picture whose colour space is sRGB (the loupe's video frames, tagged so by the playback hook)
// is still in its own colours: the view turns it into the display's through the colour manager's
// 3D table, which `set_table_source` names (start-up does, once). On a GPU scene graph the table is
// a texture and a shader applies it per pixel as the picture is drawn, so playing a clip costs the
// processor nothing for its colours; on the software renderer, or for a picture too large for one
// texture, the view converts a copy with the processor's table kernel before it makes the
// textures. Without a table (no source set, previews not colour-managed) the picture is drawn as
// it is.
//
// GUI thread owns the properties; updatePaintNode runs on the render thread with the GUI thread
// blocked, as Qt Quick guarantees. The table source may be called on any thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtGui/QImage>
#include <QtQuick/QQuickItem>

#include <functional>
#include <memory>

namespace korvel::media::color {
class Table3d;
}

namespace korvel::bridge {

class ImageView : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QImage image READ image WRITE set_image NOTIFY image_changed)

 public:
  // The side of the largest texture made: one that every GPU takes.
  static constexpr int tile_size = 4096;

  // Where the views find the table that turns sRGB pictures into display colours: null when they
  // are drawn as they are. Replaces the previous source; an empty function removes it.
  using TableSource = std::function<std::shared_ptr<const media::color::Table3d>()>;
  static void set_table_source(TableSource source);
  // The table `image` is drawn through: null unless it is tagged as sRGB and a source is set.
  static std::shared_ptr<const media::color::Table3d> table_for(const QImage& image);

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
  // Render thread: the table the shown textures were made with.
  std::shared_ptr<const media::color::Table3d> drawn_table_;
};

}  // namespace korvel::bridge
