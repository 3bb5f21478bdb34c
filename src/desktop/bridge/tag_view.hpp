// TagView: a small rounded tag drawn as one picture, the body of the `Badge` widget and of the
// colour-label swatch: the face (radius `radius`, `color`, a `border_width` border in
// `border_color`), the optional 12-px icon (`icon` while `show_icon`, in `ink`, 4 px from the
// top) and the text (`text` in `font`, in `ink`, its line centred in the item's height), icon
// and text side by side and centred across the item's width, 16 px from the icon slot's left
// edge to the text's. `text_width` is the width a Text item of the same font takes for the
// text and `line_height` the height of its line, for the owner's size. It draws what a Rectangle,
// an icon and a Text of that layout draw.
//
// A contact sheet's cell shows one to three badges and a swatch, and each Rectangle, icon and
// text in the scene costs every frame; this draws them as one texture each. Pictures are shared
// by every tag of the same look (a sheet's type badges and swatches are mostly alike), and a
// PictureGroup can draw a tag's picture with others as one texture.
//
// UI thread only; the picture is looked up or rendered in updatePolish (UI thread) when a
// property, the size or the window's pixel ratio changes, and updatePaintNode (UI thread
// blocked) makes a texture only then. No pointer handling: presses go to the items beneath.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include "desktop/bridge/polished_picture.hpp"

namespace korvel::bridge {

class TagView : public PolishedPicture {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString text READ text WRITE set_text NOTIFY text_changed)
  Q_PROPERTY(QString icon READ icon WRITE set_icon NOTIFY icon_changed)
  Q_PROPERTY(bool show_icon READ show_icon WRITE set_show_icon NOTIFY show_icon_changed)
  Q_PROPERTY(QColor color READ color WRITE set_color NOTIFY colors_changed)
  Q_PROPERTY(QColor ink READ ink WRITE set_ink NOTIFY colors_changed)
  Q_PROPERTY(qreal border_width READ border_width WRITE set_border_width NOTIFY border_changed)
  Q_PROPERTY(QColor border_color READ border_color WRITE set_border_color NOTIFY border_changed)
  Q_PROPERTY(qreal radius READ radius WRITE set_radius NOTIFY radius_changed)
  Q_PROPERTY(QFont font READ font WRITE set_font NOTIFY font_changed)
  Q_PROPERTY(qreal text_width READ text_width NOTIFY text_width_changed)
  // The height of one line of the font (a Text item's implicit height).
  Q_PROPERTY(qreal line_height READ line_height NOTIFY font_changed)

 public:
  static constexpr int kIcon = 12;      // the icon's side
  static constexpr int kIconSlot = 16;  // from the icon's left edge to the text's
  static constexpr int kIconTop = 4;

  explicit TagView(QQuickItem* parent = nullptr);

  const QString& text() const { return text_; }
  void set_text(const QString& v);
  const QString& icon() const { return icon_; }
  void set_icon(const QString& v);
  bool show_icon() const { return show_icon_; }
  void set_show_icon(bool v);
  const QColor& color() const { return color_; }
  void set_color(const QColor& v);
  const QColor& ink() const { return ink_; }
  void set_ink(const QColor& v);
  qreal border_width() const { return border_width_; }
  void set_border_width(qreal v);
  const QColor& border_color() const { return border_color_; }
  void set_border_color(const QColor& v);
  qreal radius() const { return radius_; }
  void set_radius(qreal v);
  const QFont& font() const { return font_; }
  void set_font(const QFont& v);
  qreal text_width() const { return text_width_; }
  qreal line_height() const { return line_height_; }

 signals:
  void text_changed();
  void icon_changed();
  void show_icon_changed();
  void colors_changed();
  void border_changed();
  void radius_changed();
  void font_changed();
  void text_width_changed();

 protected:
  QImage render_picture(qreal dpr) override;

 private:
  void measure();

  QString text_;
  QString icon_;
  bool show_icon_ = true;
  QColor color_ = Qt::black;
  QColor ink_ = Qt::white;
  qreal border_width_ = 0;
  QColor border_color_ = Qt::transparent;
  qreal radius_ = 0;
  QFont font_;
  qreal text_width_ = 0;
  qreal line_height_ = 0;
};

}  // namespace korvel::bridge
