/*
 * Draws a row of rating stars from a shared picture and turns clicks and assistive requests into
 * the `rate` signal. Property setters lead to refresh(), which takes the row from a cache keyed by
 * rating and colours, and schedules a repaint only when it is a different image. The mouse
 * handlers pair a press with a release on the same star. The accessible classes read the view live
 * and send requests through the same signal, so the shown rating changes only when the owner sets
 * it.
 */
#include "desktop/bridge/stars_view.hpp"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <vector>

#include "desktop/bridge/actionless_accessible.hpp"
#include "desktop/bridge/icon_provider.hpp"
#include "desktop/bridge/picture_node.hpp"

namespace korvel::bridge {

namespace {

// Four pitches and one last star: 4 × 15 + 12 = 72, with no gap after the last.
constexpr int kRowWidth = (StarsView::kStars - 1) * StarsView::kPitch + StarsView::kStar;

QRect star_rect(int star) {
  return QRect(star * StarsView::kPitch, 0, StarsView::kStar, StarsView::kStar);
}

// The row of five glyphs for a shown rating (0–5) and the two colours. Few combinations exist
// in a session (six ratings by the appearance's colours); the cache starts afresh should it ever
// grow past its bound.
QImage row_picture(int filled, const QColor& on, const QColor& off) {
  static QHash<QString, QImage> cache;
  constexpr qsizetype kMaxEntries = 64;
  // The colours go in as eight hex digits with their alpha, so two that differ only in opacity get
  // separate rows.
  const QString key = QStringLiteral("%1|%2|%3")
                          .arg(filled)
                          .arg(on.rgba(), 8, 16, QLatin1Char('0'))
                          .arg(off.rgba(), 8, 16, QLatin1Char('0'));
  // The copy shares its data with the cached image and so keeps its cacheKey(), by which refresh()
  // recognises an unchanged row.
  if (const auto it = cache.constFind(key); it != cache.constEnd()) return *it;
  if (cache.size() >= kMaxEntries) cache.clear();
  const QSize glyph(StarsView::kStar, StarsView::kStar);
  const QImage star = IconProvider::render(QStringLiteral("star"), on, glyph);
  const QImage outline = IconProvider::render(QStringLiteral("star_outline"), off, glyph);
  QImage row(kRowWidth, StarsView::kStar, QImage::Format_ARGB32_Premultiplied);
  row.fill(Qt::transparent);
  {
    QPainter p(&row);
    // The glyphs' pixels replace the transparent ones as they are. The squares never overlap,
    // being 12 wide at a pitch of 15.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (int i = 0; i < StarsView::kStars; ++i)
      p.drawImage(star_rect(i).topLeft(), i < filled ? star : outline);
  }
  cache.insert(key, row);
  return row;
}

// One star of the row as assistive technology sees it: an image without a name, at the star's
// square. It has no object of its own; the row's interface makes and owns it.
class StarAccessible final : public QAccessibleInterface {
 public:
  StarAccessible(StarsView* view, int star) : view_(view), star_(star) {}

  // With no object to ask about, validity follows the view: the guarded pointer turns null when
  // the view is destroyed.
  bool isValid() const override { return !view_.isNull(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view_ ? view_->window() : nullptr; }
  QAccessibleInterface* parent() const override {
    return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QString text(QAccessible::Text) const override { return {}; }
  void setText(QAccessible::Text, const QString&) override {}
  QAccessible::Role role() const override { return QAccessible::Graphic; }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!view_ || !view_->isVisible()) s.invisible = true;
    return s;
  }
  QRect rect() const override {
    if (!view_ || !view_->window()) return {};
    // Mapping the whole rectangle carries any scale of the view or its ancestors into the size,
    // not just into the position.
    const QRectF scene = view_->mapRectToScene(QRectF(star_rect(star_)));
    return QRect(view_->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
  }

 private:
  QPointer<StarsView> view_;
  int star_;
};

// The row: the slider of ActionlessItem with the five star images as its only children, and a
// value, the rating of 0 to 5 in steps of 1. Increase and Decrease (the bridges offer them for
// any value) and a value set from outside ask the owner through `rate`, as a click does, and only
// while the stars are editable; the view never changes its rating itself.
class StarsAccessible final : public ActionlessAccessible,
                              public QAccessibleValueInterface,
                              public QAccessibleActionInterface {
 public:
  explicit StarsAccessible(StarsView* view) : ActionlessAccessible(view) {}
  // The stars have no QObject whose end would remove them from Qt's registry, so the row deletes
  // them itself by id.
  ~StarsAccessible() override {
    for (QAccessible::Id id : ids_) QAccessible::deleteAccessibleInterface(id);
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  QVariant currentValue() const override { return view() ? view()->rating() : 0; }
  void setCurrentValue(const QVariant& value) override { ask(value.toInt()); }
  QVariant maximumValue() const override { return StarsView::kStars; }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }

  QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
  void doAction(const QString& name) override {
    if (!view()) return;
    if (name == increaseAction()) ask(view()->rating() + 1);
    if (name == decreaseAction()) ask(view()->rating() - 1);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= StarsView::kStars || !item()) return nullptr;
    // The five are made together at the first request and kept by id. Later calls return the same
    // pointers, which indexOfChild() relies on when it compares them.
    if (ids_.empty()) {
      auto* view = static_cast<StarsView*>(item());
      for (int i = 0; i < StarsView::kStars; ++i)
        ids_.push_back(QAccessible::registerAccessibleInterface(new StarAccessible(view, i)));
    }
    return QAccessible::accessibleInterface(ids_[static_cast<size_t>(index)]);
  }
  int childCount() const override { return item() ? StarsView::kStars : 0; }
  int indexOfChild(const QAccessibleInterface* iface) const override {
    for (int i = 0; iface && i < childCount(); ++i)
      if (child(i) == iface) return i;
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    for (int i = 0; i < childCount(); ++i)
      if (QAccessibleInterface* c = child(i); c && c->rect().contains(x, y)) return c;
    return nullptr;
  }

 private:
  StarsView* view() const { return static_cast<StarsView*>(item()); }
  void ask(int rating) {
    StarsView* stars = view();
    if (!stars || !stars->editable() || !stars->isEnabled()) return;
    // Increase at rating 5 asks for 6, which becomes 5 and raises nothing, as does Decrease at 0.
    // Unlike a click on the last filled star, setting the present rating does not clear it.
    const int asked = std::clamp(rating, 0, StarsView::kStars);
    if (asked != stars->rating()) emit stars->rate(asked);
  }

  mutable std::vector<QAccessible::Id> ids_;
};

}  // namespace

StarsView::StarsView(QQuickItem* parent) : ActionlessItem(parent) {
  install_accessible<StarsView, StarsAccessible>();
  setFlag(ItemHasContents, true);
  setAcceptedMouseButtons(Qt::LeftButton);
  // The setters return early for a value equal to the default, so the first picture has to be made
  // here.
  refresh();
}

void StarsView::set_rating(int value) {
  if (rating_ == value) return;
  rating_ = value;
  emit rating_changed();
  refresh();
}

void StarsView::set_editable(bool value) {
  if (editable_ == value) return;
  editable_ = value;
  // A press begun while editable is dropped, so that its release cannot rate even if editing is
  // turned on again in between.
  if (!editable_) pressed_ = -1;
  emit editable_changed();
}

void StarsView::set_filled_color(const QColor& value) {
  if (filled_ == value) return;
  filled_ = value;
  emit colors_changed();
  refresh();
}

void StarsView::set_empty_color(const QColor& value) {
  if (empty_ == value) return;
  empty_ = value;
  emit colors_changed();
  refresh();
}

// The left and right edges count as inside: x = 12 is still star 0, 13 is in the gap and gives -1,
// and 15 is star 1.
int StarsView::star_at(QPointF local) {
  for (int i = 0; i < kStars; ++i)
    if (QRectF(star_rect(i)).contains(local)) return i;
  return -1;
}

void StarsView::mousePressEvent(QMouseEvent* event) {
  const int star = star_at(event->position());
  if (!editable_ || event->button() != Qt::LeftButton || star < 0) {
    // An ignored press is offered to the items beneath. An accepted one makes this item the
    // grabber, which brings the release here.
    event->ignore();
    return;
  }
  pressed_ = star;
  event->accept();
}

void StarsView::mouseReleaseEvent(QMouseEvent* event) {
  // Taken and cleared first, so each way out leaves no press behind, and a handler of `rate` finds
  // the view at rest. With rating 3, a click on star index 2 asks for 0 and one on index 4 asks
  // for 5.
  const int star = pressed_;
  pressed_ = -1;
  if (star < 0 || event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  event->accept();
  // A click is a release over the star that was pressed, as with a click area per star.
  if (editable_ && QRectF(star_rect(star)).contains(event->position()))
    emit rate(asked_rating(rating_, star));
}

// The grab can end without a release, for instance when a Flickable takes over the drag; the press
// then no longer counts as a click.
void StarsView::mouseUngrabEvent() {
  pressed_ = -1;
}

void StarsView::refresh() {
  // Only the picture is clamped: a rating of 7 draws five filled stars, while rating() still
  // returns 7.
  const QImage picture = row_picture(std::clamp(rating_, 0, kStars), filled_, empty_);
  // Equal keys mean the very same cached image, so going from 5 to 7 repaints nothing. A row
  // rendered anew after the cache was cleared has a new key and costs one repaint, even with equal
  // pixels.
  if (picture.cacheKey() == picture_.cacheKey()) return;
  picture_ = picture;
  picture_dirty_ = true;
  update();
  source_changed();
}

QRectF StarsView::source_rect() const {
  return QRectF(0, 0, kRowWidth, kStar);
}

void StarsView::geometryChange(const QRectF& now, const QRectF& before) {
  ActionlessItem::geometryChange(now, before);
  // source_rect() is constant, but this is also called when the item moves, not only when its size
  // changes.
  source_changed();
}

void StarsView::itemChange(ItemChange change, const ItemChangeData& data) {
  ActionlessItem::itemChange(change, data);
  // This change reports the effective visibility, so hiding an ancestor arrives here too.
  if (change == ItemVisibleHasChanged) source_changed();
}

QSGNode* StarsView::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  if (grouped()) {
    // The scene graph expects the item to free a node it does not return; returning null leaves
    // the item with nothing of its own to draw while it is grouped.
    delete old;
    return nullptr;
  }
  return picture_node(old, window(), picture_, picture_dirty_, QRectF(0, 0, kRowWidth, kStar),
                      QSGTexture::Linear);
}

}  // namespace korvel::bridge
