// PolishedPicture: the base of an item that renders one picture of its own on the UI thread
// before the frame that needs it (a tag, a cell's caption lines) and shows it as one texture, or
// leaves it to a PictureGroup that draws it with others. A subclass calls refresh() when what it
// draws changed and renders in render_picture(); a new size, window or pixel ratio refreshes by
// itself, a move or a change of visibility tells the group.
//
// UI thread only; render_picture runs in updatePolish (UI thread), updatePaintNode (UI thread
// blocked) makes a texture only after a new picture.
#pragma once

#include <QtGui/QImage>
#include <QtQuick/QQuickItem>

#include "desktop/bridge/picture_source.hpp"

namespace korvel::bridge {

class PolishedPicture : public QQuickItem, public PictureSource {
  Q_OBJECT

 public:
  explicit PolishedPicture(QQuickItem* parent = nullptr);

  QImage source_picture() const override { return picture_; }
  QRectF source_rect() const override;
  QQuickItem* source_item() override { return this; }

 protected:
  // The picture for the current state (null: nothing), at the window's pixel ratio `dpr`.
  virtual QImage render_picture(qreal dpr) = 0;
  // Asks for the picture to be rendered again before the next frame.
  void refresh() { polish(); }

  void geometryChange(const QRectF& now, const QRectF& before) override;
  void itemChange(ItemChange change, const ItemChangeData& data) override;
  void updatePolish() override;
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

 private:
  QImage picture_;
  bool picture_dirty_ = true;
};

}  // namespace korvel::bridge
