// PictureSource and PictureGroup: items that each draw one picture of their own (the stars of a
// rating, a tag, a cell's caption lines) can have a group item draw all their pictures as one
// texture instead, each at the source's place. The sources keep everything else (their size,
// pointer handling, accessibility, properties); while grouped they put nothing in the scene
// graph. A contact sheet's cell groups its caption lines, stars and colour-label swatch so that
// its lower part is one texture: with thousands of cells, every drawn node costs each frame.
//
// The group draws each visible source's picture where the source lies relative to the group
// when it composes (before the next frame after a source's picture, size, place or visibility
// changed, or the group's own size); a source moved only by an ancestor that the group does not
// share is not noticed until then. The sources should not overlap (each picture is copied as it
// is). A source or group that goes away leaves the other as it was without it.
//
// UI thread only, like every item; the group composes in updatePolish (UI thread) and makes a
// texture in updatePaintNode (UI thread blocked) only after composing.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtQuick/QQuickItem>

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

class PictureGroup : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QList<QQuickItem*> sources READ sources WRITE set_sources NOTIFY sources_changed)

 public:
  explicit PictureGroup(QQuickItem* parent = nullptr);
  ~PictureGroup() override;

  QList<QQuickItem*> sources() const;
  // Items that are not picture sources are ignored.
  void set_sources(const QList<QQuickItem*>& items);
  // A source's picture, place or visibility changed.
  void refresh() { polish(); }
  // A source that goes away.
  void forget(PictureSource* source);

 signals:
  void sources_changed();

 protected:
  void geometryChange(const QRectF& now, const QRectF& before) override;
  void itemChange(ItemChange change, const ItemChangeData& data) override;
  void updatePolish() override;
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

 private:
  struct Entry {
    PictureSource* source;
    QPointer<QQuickItem> item;
  };
  void release();

  std::vector<Entry> sources_;
  QImage picture_;
  bool picture_dirty_ = true;
};

}  // namespace korvel::bridge
