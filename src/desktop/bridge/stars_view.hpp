// StarsView: the body of the `Stars` widget, a star rating 0–5 drawn as one item: five 12-px
// star glyphs of the icon set, 3 px apart and packed at the left, the first `rating` filled in
// `filled_color` ("star"), the others outlined in `empty_color` ("star_outline"), each glyph as
// the icon provider renders it at 12 × 12 (as the `Icon` widget would). The row is one picture
// (rendered once per shown rating and colours and shared by every view showing the same) and one
// texture node, so a contact sheet's cell draws its stars as one image instead of five; a
// PictureGroup can draw it instead (the cell draws its lower part as one texture).
//
// A left click on a star, while `editable`, raises `rate` with that star's rating, or 0 when it
// is the last filled star; the view never changes `rating` itself. Presses between the stars,
// below them, with another button or while not editable are left to the items underneath (the
// cell under the stars selects itself), as are double clicks and hovering: there is no hover or
// pressed look. Assistive technology sees the ActionlessItem's slider (role, name and value text
// set in QML) with five unnamed images as its children, one per star, and a value interface (the
// rating, 0 to 5) whose Increase, Decrease and set value raise `rate` while `editable`.
//
// UI thread only, like every item; updatePaintNode runs with the UI thread blocked, as Qt Quick
// guarantees, and makes a texture only when the picture changed.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include "desktop/bridge/actionless_item.hpp"
#include "desktop/bridge/picture_source.hpp"

namespace korvel::bridge {

class StarsView : public ActionlessItem, public PictureSource {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int rating READ rating WRITE set_rating NOTIFY rating_changed)
  Q_PROPERTY(bool editable READ editable WRITE set_editable NOTIFY editable_changed)
  Q_PROPERTY(QColor filled_color READ filled_color WRITE set_filled_color NOTIFY colors_changed)
  Q_PROPERTY(QColor empty_color READ empty_color WRITE set_empty_color NOTIFY colors_changed)

 public:
  static constexpr int kStars = 5;
  static constexpr int kStar = 12;   // a star's side
  static constexpr int kPitch = 15;  // from one star's left edge to the next one's

  explicit StarsView(QQuickItem* parent = nullptr);

  int rating() const { return rating_; }
  void set_rating(int value);
  bool editable() const { return editable_; }
  void set_editable(bool value);
  const QColor& filled_color() const { return filled_; }
  void set_filled_color(const QColor& value);
  const QColor& empty_color() const { return empty_; }
  void set_empty_color(const QColor& value);

  // The star (0–4) whose square holds the local point, or -1 (between or beside the stars).
  static int star_at(QPointF local);
  // The rating a click on star `star` asks for: 0 on the last filled star, else star + 1.
  static int asked_rating(int rating, int star) { return rating == star + 1 ? 0 : star + 1; }

  // PictureSource
  QImage source_picture() const override { return picture_; }
  QRectF source_rect() const override;
  QQuickItem* source_item() override { return this; }

 signals:
  void rating_changed();
  void editable_changed();
  void colors_changed();
  void rate(int rating);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseUngrabEvent() override;
  void geometryChange(const QRectF& now, const QRectF& before) override;
  void itemChange(ItemChange change, const ItemChangeData& data) override;
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

 private:
  void refresh();

  int rating_ = 0;
  bool editable_ = true;
  QColor filled_ = Qt::black;
  QColor empty_ = Qt::gray;
  int pressed_ = -1;  // the star under the left button's press, while it is held
  QImage picture_;
  bool picture_dirty_ = true;
};

}  // namespace korvel::bridge
