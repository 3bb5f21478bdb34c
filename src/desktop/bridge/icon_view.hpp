// IconView: one monochrome icon of the icon set (`source` names its SVG) painted in `color`
// over the item's bounds, as the `image://icon` provider renders it at the item's size rounded
// up. It is the body of the `Icon` widget: one item with no image URL to build and look up, so
// the many icons of a contact sheet's cells cost little to create. An empty or unknown source
// draws nothing and keeps the size.
// GUI thread owns the properties and the rendered pictures, which are shared by every item
// showing the same icon, colour and size; updatePaintNode runs with the GUI thread blocked, as
// Qt Quick guarantees, and builds a texture only when the picture changes.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtQuick/QQuickItem>

namespace korvel::bridge {

class IconView : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString source READ source WRITE set_source NOTIFY source_changed)
  Q_PROPERTY(QColor color READ color WRITE set_color NOTIFY color_changed)

 public:
  explicit IconView(QQuickItem* parent = nullptr);

  const QString& source() const { return source_; }
  void set_source(const QString& source);
  const QColor& color() const { return color_; }
  void set_color(const QColor& color);

 signals:
  void source_changed();
  void color_changed();

 protected:
  void geometryChange(const QRectF& now, const QRectF& before) override;
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

 private:
  // Looks up or renders the picture for the current source, colour and size.
  void refresh();

  QString source_;
  QColor color_ = Qt::black;
  QImage picture_;
  bool picture_dirty_ = true;
};

}  // namespace korvel::bridge
