// PictureGroup: items that each draw one picture of their own (the stars of a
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
#include <QtQuick/QQuickItem>

#include <vector>

#include "desktop/bridge/polished_picture.hpp"

namespace korvel::bridge {

class PictureGroup : public PolishedPicture {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QList<QQuickItem*> sources READ sources WRITE set_sources NOTIFY sources_changed)

 public:
  explicit PictureGroup(QQuickItem* parent = nullptr);
  ~PictureGroup() override;

  QList<QQuickItem*> sources() const;
  // Items that are not picture sources are ignored.
  void set_sources(const QList<QQuickItem*>& items);
  // A source's picture, place or visibility changed: compose again before the next frame.
  void recompose() { refresh(); }
  // A source that goes away.
  void forget(PictureSource* source);

 signals:
  void sources_changed();

 protected:
  QImage render_picture(qreal dpr) override;

 private:
  struct Entry {
    PictureSource* source;
    QPointer<QQuickItem> item;
  };
  void release();

  std::vector<Entry> sources_;
};

}  // namespace korvel::bridge
