// face_painter: what the merged picture items of a contact-sheet cell (a badge, a colour-label
// swatch) paint in place of the Rectangle and Text items they stand for, so that the picture
// matches, pixel for pixel, what the scene graph's software renderer draws for those items.
//
// Any thread that owns the painter; the functions keep no state.
#pragma once

#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>

class QPainter;

namespace korvel::bridge {

// A rounded rectangle as a Rectangle item of that geometry is drawn: the four corners from one
// antialiased rounded square of side 2 × radius (the border colour under the fill inset by the
// border's width), the border's straight parts and the fill's middle as plain fills. `rect` is
// in the painter's logical pixels, `dpr` the picture's device pixel ratio.
void paint_face(QPainter& p, const QRect& rect, qreal radius, const QColor& fill,
                qreal border_width, const QColor& border_color, qreal dpr);

// The width a single-line plain Text item of this font takes for `text` (its implicit width).
qreal text_width(const QString& text, const QFont& font);
// The height of one line of the font, as a single-line Text item lays it out.
qreal text_line_height(const QFont& font);
// One line of plain text, unwrapped, its line box's top left corner at `top_left`, in the
// painter's pen colour.
void draw_text_line(QPainter& p, const QString& text, const QFont& font, QPointF top_left);

}  // namespace korvel::bridge
