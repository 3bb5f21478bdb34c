#include "desktop/bridge/text_accessible.hpp"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtGui/QAccessible>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QInputMethodEvent>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "desktop/bridge/item_accessible.hpp"

namespace korvel::bridge {
namespace {

bool is_text_input(const QObject* object) {
  return object->inherits("QQuickTextInput");
}

bool is_text_edit(const QObject* object) {
  return object->inherits("QQuickTextEdit");
}

// The text as the item draws it: a text input's display text (masked in password mode), a text
// edit's text.
QString shown_text(const QQuickItem* item) {
  if (!item) return {};
  return item->property(is_text_input(item) ? "displayText" : "text").toString();
}

bool masked(const QQuickItem* item) {
  // TextInput.Normal is 0; Password, NoEcho and PasswordEchoOnEdit hide the text.
  return item && is_text_input(item) && item->property("echoMode").toInt() != 0;
}

// Tells assistive technology every change of the shown text and of the selection. A change that
// replaced the selection or a span edited from outside (a letter typed over the selection, a
// paste, Delete, an edit through the editable-text interface) is told as what was done: the
// replaced text removed and the new text inserted at its start, even when the new text begins
// as the old one did. Any other change is told as the text removed and the text inserted at the
// first offset that differs. A selection that appears, changes or goes is told once it has
// settled (the input tells its two ends one after the other, and a text input tells the old
// ends until then), also when the cursor stays where it was (Ctrl+A with the cursor at the end);
// a change of the text that left no selection has told what it did. Lives as long as the
// interface; the connections end with either side.
class TextWatch final : public QObject {
  Q_OBJECT
 public:
  explicit TextWatch(QQuickItem* item) : item_(item), told_(shown_text(item)) {
    if (is_text_input(item)) {
      connect(item, SIGNAL(displayTextChanged()), this, SLOT(changed()));
    } else {
      connect(item, SIGNAL(textChanged()), this, SLOT(changed()));
    }
    connect(item, SIGNAL(selectionStartChanged()), this, SLOT(selection_moved()));
    connect(item, SIGNAL(selectionEndChanged()), this, SLOT(selection_moved()));
    selection_ = selection_now();
  }

  // The next change of the text replaces the characters from `start` to `end` (an edit from
  // outside, which moves the selection first).
  void expect_edit(int start, int end) { edit_ = Span{start, end}; }
  // An expected edit that changed nothing (the input refused it) is forgotten.
  void edit_done() { edit_.reset(); }

 public slots:
  void changed() {
    if (!item_) return;
    const QString now = shown_text(item_);
    if (now == told_) return;
    const QString before = told_;
    const Span replaced = std::exchange(edit_, std::nullopt).value_or(selection_);
    told_ = now;
    after_change_ = true;
    selection_moved();
    const Change c = replaced_span(before, now, replaced).value_or(first_difference(before, now));
    if (c.removed.isEmpty()) {
      QAccessibleTextInsertEvent event(item_.data(), c.at, c.inserted);
      QAccessible::updateAccessibility(&event);
    } else if (c.inserted.isEmpty()) {
      QAccessibleTextRemoveEvent event(item_.data(), c.at, c.removed);
      QAccessible::updateAccessibility(&event);
    } else {
      QAccessibleTextUpdateEvent event(item_.data(), c.at, c.removed, c.inserted);
      QAccessible::updateAccessibility(&event);
    }
  }

  // Takes the selection once the event loop has finished this turn's notifications.
  void selection_moved() {
    if (settle_queued_) return;
    settle_queued_ = true;
    QMetaObject::invokeMethod(this, &TextWatch::settle, Qt::QueuedConnection);
  }

 private:
  struct Span {
    int start = 0;
    int end = 0;
    bool empty() const { return start == end; }
    bool operator==(const Span&) const = default;
  };
  struct Change {
    int at = 0;
    QString removed;
    QString inserted;
  };

  Span selection_now() const {
    return {item_->property("selectionStart").toInt(), item_->property("selectionEnd").toInt()};
  }

  void settle() {
    settle_queued_ = false;
    if (!item_) return;
    const Span now = selection_now();
    const Span before = selection_;
    selection_ = now;
    if (std::exchange(after_change_, false) && now.empty()) return;
    if (now == before || (now.empty() && before.empty())) return;
    QAccessibleTextSelectionEvent event(item_.data(), now.start, now.end);
    QAccessible::updateAccessibility(&event);
  }

  // The change as the span replaced, when `now` is `before` with the non-empty span replaced (by
  // nothing, or by any text), or with text inserted at an empty one.
  static std::optional<Change> replaced_span(const QString& before, const QString& now, Span span) {
    if (span.start < 0 || span.end < span.start || span.end > before.size()) return {};
    const QString head = before.left(span.start);
    const QString tail = before.mid(span.end);
    if (now.size() < head.size() + tail.size() || !now.startsWith(head) || !now.endsWith(tail))
      return {};
    return Change{span.start, before.mid(span.start, span.end - span.start),
                  now.mid(head.size(), now.size() - head.size() - tail.size())};
  }

  static Change first_difference(const QString& before, const QString& now) {
    qsizetype head = 0;
    const qsizetype shorter = std::min(before.size(), now.size());
    while (head < shorter && before[head] == now[head]) ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && before[before.size() - 1 - tail] == now[now.size() - 1 - tail])
      ++tail;
    return Change{static_cast<int>(head), before.mid(head, before.size() - head - tail),
                  now.mid(head, now.size() - head - tail)};
  }

  QPointer<QQuickItem> item_;
  QString told_;
  Span selection_;  // the settled selection in `told_`
  std::optional<Span> edit_;
  bool after_change_ = false;
  bool settle_queued_ = false;
};

class TextAccessible final : public ItemAccessible,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface,
                             public QAccessibleActionInterface {
 public:
  explicit TextAccessible(QQuickItem* item)
      : ItemAccessible(item), watch_(std::make_unique<TextWatch>(item)) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    // A disabled or read-only entry keeps its text interface (a screen reader reads what it
    // shows). The editable-text interface is always offered, since a bridge's client keeps the
    // list of interfaces it first read (an entry made disabled and enabled later would stay
    // uneditable), and refuses every edit while the entry is not editable.
    if (type == QAccessible::EditableTextInterface)
      return static_cast<QAccessibleEditableTextInterface*>(this);
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  QAccessible::Role role() const override { return QAccessible::EditableText; }

  QString text(QAccessible::Text t) const override {
    // The value is the text; a password input gives none.
    if (t == QAccessible::Value) return masked(quick_item()) ? QString() : shown();
    return ItemAccessible::text(t);
  }

  // A value set from outside is the whole text replaced, as a user's edit.
  void setText(QAccessible::Text t, const QString& text) override {
    if (t == QAccessible::Value) edit(0, characterCount(), text);
  }

  QAccessible::State state() const override {
    QAccessible::State s = ItemAccessible::state();
    const QQuickItem* item = quick_item();
    if (!item) return s;
    // Disabled (ItemAccessible's state) while the item is; read-only only when the input itself
    // is: a disabled entry is heard disabled, not read-only.
    s.focusable = item->isEnabled();
    s.focused = item->hasActiveFocus();
    s.editable = editable();
    s.readOnly = read_only();
    s.selectableText = true;
    s.multiLine = is_text_edit(item);
    s.passwordEdit = masked(item);
    return s;
  }

  // QAccessibleTextInterface
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    if (index != 0 || selectionCount() == 0) return;
    *start = number("selectionStart");
    *end = number("selectionEnd");
  }
  int selectionCount() const override {
    return number("selectionStart") != number("selectionEnd") ? 1 : 0;
  }
  void addSelection(int start, int end) override {
    if (selectionCount() == 0) select(start, end);
  }
  void removeSelection(int index) override {
    if (index == 0) select(cursorPosition(), cursorPosition());
  }
  void setSelection(int index, int start, int end) override {
    if (index == 0) select(start, end);
  }
  int cursorPosition() const override { return number("cursorPosition"); }
  void setCursorPosition(int position) override { select(position, position); }
  QString text(int start, int end) const override {
    const QString all = shown();
    start = std::clamp(start, 0, static_cast<int>(all.size()));
    end = end < 0 ? static_cast<int>(all.size()) : std::clamp(end, start, int(all.size()));
    return all.mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(shown().size()); }
  QRect characterRect(int offset) const override {
    QQuickItem* item = quick_item();
    if (!item || !item->window() || offset < 0 || offset >= characterCount()) return {};
    const QRectF here = caret_rect(offset);
    const QRectF next = caret_rect(offset + 1);
    // The next caret is on the same line, or the character ends its line.
    const qreal right = next.y() == here.y() && next.x() > here.x() ? next.x() : here.x() + 1;
    const QRectF scene =
        item->mapRectToScene(QRectF(here.x(), here.y(), right - here.x(), here.height()));
    return QRect(item->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
  }
  int offsetAtPoint(const QPoint& point) const override {
    QQuickItem* item = quick_item();
    if (!item || !item->window()) return -1;
    const QPointF local = item->mapFromScene(item->window()->mapFromGlobal(point));
    if (!QRectF(0, 0, item->width(), item->height()).contains(local)) return -1;
    for (int i = 0; i < characterCount(); ++i) {
      const QRectF here = caret_rect(i);
      const QRectF next = caret_rect(i + 1);
      if (local.y() < here.top() || local.y() >= here.bottom()) continue;
      const qreal right = next.y() == here.y() && next.x() > here.x() ? next.x() : item->width();
      if (local.x() >= here.x() && local.x() < right) return i;
    }
    return -1;
  }
  void scrollToSubstring(int, int) override {}
  // One run over the whole text: the input draws it in one font and colour.
  QString attributes(int offset, int* start, int* end) const override {
    const int count = characterCount();
    *start = 0;
    *end = count;
    const QQuickItem* item = quick_item();
    if (!item || offset < 0 || offset > count) {
      *end = 0;
      return {};
    }
    const QFont font = item->property("font").value<QFont>();
    const QColor color = item->property("color").value<QColor>();
    const qreal size = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75;
    return QStringLiteral(
               "font-family:\"%1\";font-size:%2pt;font-weight:%3;font-style:%4;color:rgb(%5,%6,%7)"
               ";")
        .arg(font.family())
        .arg(size)
        .arg(font.bold() ? QStringLiteral("bold") : QStringLiteral("normal"))
        .arg(font.italic() ? QStringLiteral("italic") : QStringLiteral("normal"))
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue());
  }

  // QAccessibleEditableTextInterface
  void deleteText(int start, int end) override { edit(start, end, {}); }
  void insertText(int offset, const QString& text) override { edit(offset, offset, text); }
  void replaceText(int start, int end, const QString& text) override { edit(start, end, text); }

  // QAccessibleActionInterface
  QStringList actionNames() const override {
    return quick_item() && quick_item()->isEnabled() ? QStringList{setFocusAction()}
                                                     : QStringList{};
  }
  void doAction(const QString& name) override {
    QQuickItem* item = quick_item();
    if (name == setFocusAction() && item && item->isEnabled() && item->isVisible())
      item->forceActiveFocus(Qt::OtherFocusReason);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QString shown() const { return shown_text(quick_item()); }
  int number(const char* property) const {
    return quick_item() ? quick_item()->property(property).toInt() : 0;
  }
  bool read_only() const {
    const QQuickItem* item = quick_item();
    return !item || item->property("readOnly").toBool();
  }
  // Whether the user may change the text now: the input is enabled and not read-only.
  bool editable() const { return !read_only() && quick_item()->isEnabled(); }
  QRectF caret_rect(int position) const {
    QRectF out;
    QMetaObject::invokeMethod(quick_item(), "positionToRectangle", Q_RETURN_ARG(QRectF, out),
                              Q_ARG(int, position));
    return out;
  }
  void select(int start, int end) {
    QQuickItem* item = quick_item();
    if (!item) return;
    const int count = characterCount();
    QMetaObject::invokeMethod(item, "select", Q_ARG(int, std::clamp(start, 0, count)),
                              Q_ARG(int, std::clamp(end, 0, count)));
  }
  // The edit as an input method's commit: the caret at the start, the characters to the end
  // replaced by `text`. The input handles it as typing (validator, length limit, its edit
  // signal), and the caret ends after the inserted text.
  void edit(int start, int end, const QString& text) {
    QQuickItem* item = quick_item();
    if (!item || !editable()) return;
    const int count = characterCount();
    start = std::clamp(start, 0, count);
    end = end < 0 ? count : std::clamp(end, start, count);
    if (start == end && text.isEmpty()) return;
    select(start, start);
    watch_->expect_edit(start, end);
    QInputMethodEvent commit;
    commit.setCommitString(text, 0, end - start);
    QCoreApplication::sendEvent(item, &commit);
    watch_->edit_done();
  }

  std::unique_ptr<TextWatch> watch_;
};

}  // namespace

void install_text_accessible() {
  static const bool installed = [] {
    // Qt Quick installs its own factory with its first window; factories installed later are
    // asked first.
    { QQuickWindow first; }
    QAccessible::installFactory([](const QString&, QObject* object) -> QAccessibleInterface* {
      if (!object || !(is_text_input(object) || is_text_edit(object))) return nullptr;
      return new TextAccessible(static_cast<QQuickItem*>(object));
    });
    return true;
  }();
  (void)installed;
}

}  // namespace korvel::bridge

#include "text_accessible.moc"
