// The metadata template window: its interface, layout, edits and buttons, on the real QML view
// (offscreen). With KORVEL_UI_SHOTS naming a folder, the window is saved there as
// template_dialog_dark.png and template_dialog_light.png for looking at.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtGui/QAccessible>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include "desktop/bridge/theme.hpp"
#include "desktop/ingest/ingest_ui.hpp"
#include "desktop/ingest/template_dialog.hpp"
#include "engine/settings/settings.hpp"
#include "support/quick_engine.hpp"
#include "support/temp_dir.hpp"

// A statically linked QML plugin has to be named in the program that uses it. Without this line
// the linker may drop it, and the Korvel types, among them the Theme looked up below, would not be
// registered.
Q_IMPORT_QML_PLUGIN(KorvelPlugin)

using namespace korvel;
using bridge::TemplateField;

namespace {

// Built anew on each call, so a test can change its copy and still compare with an untouched one.
QList<TemplateField> six_rows() {
  return {{"creator", "Creator", "Ana"},
          {"copyright", "Copyright notice", "© 2026 Ana"},
          {"credit", "Credit line", ""},
          {"usage_terms", "Rights usage terms", ""},
          {"email", "Contact email", "ana@example.com"},
          {"url", "Contact URL", ""}};
}

// Finds the Theme singleton in the shared test engine, the same object the window's QML is bound
// to, so a change made here reaches the view. The Korvel module must be registered, as the result
// is dereferenced unchecked.
bridge::Theme& theme() {
  return *test::quick_engine().singletonInstance<bridge::Theme*>(
      qmlTypeId("Korvel", 1, 0, "Theme"));
}

// Owns one dialog for one test. `win` is a plain pointer taken from `api`, so `api` has to stay
// declared before it. The destructor's body runs before the members go, while the window still
// exists.
struct Dialog {
  std::unique_ptr<ingest::TemplateDialog> api =
      ingest::TemplateDialog::create(test::quick_engine());
  QQuickWindow* win = api ? api->window() : nullptr;

  Dialog() { api->set_fields(six_rows()); }
  ~Dialog() {
    if (win) win->hide();
    // The theme belongs to the shared engine and outlives this dialog. Left dark, it would colour
    // the windows of later tests.
    theme().set_dark(false);
  }

  QQuickItem* item(const QString& name) const {
    return qobject_cast<QQuickItem*>(test::find_object(win, name));
  }
  // Searches below one row item, because the names "label" and "field" occur in each of the six
  // rows. in_row(1, "field") looks inside "row1".
  QQuickItem* in_row(int row, const char* name) const {
    return qobject_cast<QQuickItem*>(
        test::find_object(item(QStringLiteral("row%1").arg(row)), QString::fromLatin1(name)));
  }
  // Item positions are relative to their parent. Mapped to the content item they become window
  // coordinates, which both the layout checks and the mouse clicks need.
  QRectF rect(const QQuickItem* it) const {
    return it->mapRectToItem(win->contentItem(), QRectF(0, 0, it->width(), it->height()));
  }
  void show() {
    win->show();
    win->requestActivate();
    // A failed ASSERT leaves this helper but not the test that called it. The test goes on, with
    // the failure recorded.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
  }
  // Sends a press and release to the window at the item's centre, so the event takes the normal
  // path. An item that is covered there or lies outside the window would not get it.
  void click(const QQuickItem* it) {
    QTest::mouseClick(win, Qt::LeftButton, {}, rect(it).center().toPoint());
  }
};

}  // namespace

TEST(TemplateDialog, WindowAndLayout) {
  Dialog d;
  ASSERT_TRUE(d.win);
  EXPECT_FALSE(d.win->isVisible()) << "made hidden";
  d.show();
  EXPECT_EQ(d.win->title(), "Metadata template");
  EXPECT_EQ(d.win->width(), 520);
  EXPECT_EQ(d.win->minimumWidth(), 290) << "a row's 150 + 12 + 80, and the padding";

  QQuickItem* column = d.item("column");
  ASSERT_TRUE(column);
  EXPECT_EQ(d.rect(column), QRectF(24, 24, 520 - 48, column->height()));
  // The column's height is a real number and the window's an integer, hence the rounding. 48 is
  // the 24 px of padding above and below.
  EXPECT_EQ(d.win->height(), qRound(column->height()) + 48);
  // Heading, explanation, six rows and the buttons, 12 px apart.
  std::vector<QQuickItem*> items{d.item("heading"), d.item("explanation")};
  for (int r = 0; r < 6; ++r) items.push_back(d.item(QStringLiteral("row%1").arg(r)));
  items.push_back(d.item("buttons"));
  // `y` is where the next item must start: the heights so far plus 12 px after each one.
  qreal y = 0;
  for (QQuickItem* it : items) {
    ASSERT_TRUE(it);
    EXPECT_EQ(it->y(), y) << it->objectName().toStdString();
    EXPECT_EQ(it->width(), 520 - 48) << it->objectName().toStdString();
    y += it->height() + 12;
  }
  // The loop adds a gap after the last item too, which the column does not have.
  EXPECT_EQ(column->height(), y - 12);
  EXPECT_EQ(d.item("heading")->property("text").toString(), "Metadata template");
  EXPECT_EQ(d.item("explanation")->property("text").toString(),
            "Written to each ingested photo's XMP sidecar. Empty fields are skipped; values "
            "already in a sidecar are kept.");

  for (int r = 0; r < 6; ++r) {
    QQuickItem* label = d.in_row(r, "label");
    QQuickItem* field = d.in_row(r, "field");
    ASSERT_TRUE(label && field);
    EXPECT_EQ(d.item(QStringLiteral("row%1").arg(r))->height(), 32);
    EXPECT_EQ(label->x(), 0);
    EXPECT_EQ(label->width(), 150);
    EXPECT_EQ(label->property("text").toString(), six_rows()[r].label + ":");
    EXPECT_EQ(field->x(), 162);
    // The content is 520 - 48 = 472 wide. The label's 150 and the gap of 12 leave 310 for the
    // field.
    EXPECT_EQ(field->width(), 520 - 48 - 162);
    EXPECT_EQ(field->height(), 32);
    EXPECT_EQ(field->property("text").toString(), six_rows()[r].value);
    EXPECT_EQ(field->property("placeholder").toString(), "");
  }

  QQuickItem* ok = d.item("ok");
  QQuickItem* cancel = d.item("cancel");
  // 472 is the right edge of the content. x is relative to the button's parent, so that parent
  // must begin at the content's left edge for this to hold.
  EXPECT_EQ(ok->x() + ok->width(), 520 - 48) << "pushed to the right";
  EXPECT_EQ(cancel->x() + cancel->width() + 8, ok->x());
  EXPECT_EQ(ok->property("kind").toString(), "primary");
  EXPECT_EQ(cancel->property("kind").toString(), "default");
  // The button keeps the width its own content asks for and is not stretched to fill the row.
  EXPECT_EQ(ok->width(), ok->implicitWidth());

  // The explanation wraps: a narrower window is taller; the fields keep 80 px.
  const int tall = d.win->height();
  d.win->setWidth(290);
  // The new height follows from wrapping the text again, which may take a few turns of the event
  // loop. qWait runs that loop, where a plain sleep would not.
  QTest::qWait(50);
  EXPECT_GT(d.win->height(), tall);
  EXPECT_EQ(d.win->height(), qRound(column->height()) + 48);
  // 290 - 48 = 242, less the 162 px before the field, is 80.
  EXPECT_EQ(d.in_row(0, "field")->width(), 80);

  // Switched while the window exists, so its colours must be bound to the theme and not read once
  // at creation.
  for (bool dark : {false, true}) {
    theme().set_dark(dark);
    EXPECT_EQ(d.win->color(), theme().surface());
    EXPECT_EQ(d.item("explanation")->property("color").value<QColor>(), theme().text_secondary());
  }
}

TEST(TemplateDialog, LongLabelIsElidedAndTheFieldKeepsItsWidth) {
  Dialog d;
  // One row takes the place of the six that the constructor set.
  d.api->set_fields(
      {{"creator", "A label far too long to fit into one hundred and fifty pixels", "Ana"}});
  d.win->setWidth(290);
  EXPECT_TRUE(d.in_row(0, "label")->property("truncated").toBool());
  EXPECT_EQ(d.in_row(0, "label")->width(), 150);
  EXPECT_EQ(d.in_row(0, "field")->width(), 80);
}

TEST(TemplateDialog, KeystrokeReplacesOnlyItsRowAndTheCaretStays) {
  Dialog d;
  d.show();
  // An edit must arrive as dataChanged for its own row. A model reset makes a view build its rows
  // again, and the field being typed in would lose its caret.
  QSignalSpy changed(d.api->fields_model(), &QAbstractItemModel::dataChanged);
  QSignalSpy reset(d.api->fields_model(), &QAbstractItemModel::modelReset);
  QQuickItem* field = d.in_row(1, "field");
  // The position counts UTF-8 bytes: "©" takes two and the space one, so 3 is just before "2026".
  QMetaObject::invokeMethod(field, "set_cursor", Q_ARG(QVariant, 3));  // "© |2026 Ana"
  QTest::keyClick(d.win, Qt::Key_X);
  QTest::keyClick(d.win, Qt::Key_Y);
  EXPECT_EQ(d.api->fields()[1].value, "© xy2026 Ana");
  EXPECT_EQ(d.api->fields()[1].key, "copyright");
  EXPECT_EQ(d.api->fields()[1].label, "Copyright notice");
  EXPECT_EQ(field->property("text").toString(), "© xy2026 Ana");
  // The caret was at byte 3 and each of the two letters adds one byte.
  EXPECT_EQ(field->property("cursor").toInt(), 5) << "after the typed letters (UTF-8 bytes)";
  ASSERT_EQ(changed.count(), 2);
  for (const auto& args : changed) {
    // The first two arguments of dataChanged are the first and last index of the changed range.
    // With both in row 1, no neighbour is announced as changed.
    EXPECT_EQ(args[0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(args[1].value<QModelIndex>().row(), 1);
  }
  EXPECT_EQ(reset.count(), 0);
  QList<TemplateField> expected = six_rows();
  expected[1].value = "© xy2026 Ana";
  EXPECT_EQ(d.api->fields(), expected) << "every other row as it was";

  QTest::keyClick(d.win, Qt::Key_Backspace);
  EXPECT_EQ(d.api->fields()[1].value, "© x2026 Ana");
  // Opening again with the stored values shows them.
  d.api->set_fields(six_rows());
  // `field` was looked up before the edits and is read again here, so the row's item has to
  // survive set_fields as well as the typing.
  EXPECT_EQ(field->property("text").toString(), "© 2026 Ana");
}

TEST(TemplateDialog, ButtonsAndNoKeysOrCloseOfItsOwn) {
  Dialog d;
  d.show();
  int saves = 0, cancels = 0;
  d.api->on_save([&] { ++saves; });
  d.api->on_cancel([&] { ++cancels; });

  // Puts the caret behind "Ana", 3 bytes in, so the keys below go to a text field as they would
  // for a user who is typing.
  QMetaObject::invokeMethod(d.in_row(0, "field"), "set_cursor", Q_ARG(QVariant, 3));
  QTest::keyClick(d.win, Qt::Key_Return);
  QTest::keyClick(d.win, Qt::Key_Enter);
  QTest::keyClick(d.win, Qt::Key_Escape);
  // Both counters can only grow, so a sum of 0 means that neither handler ran.
  EXPECT_EQ(saves + cancels, 0) << "Return, Enter and Escape neither save nor close";
  EXPECT_TRUE(d.win->isVisible());

  d.click(d.item("ok"));
  EXPECT_EQ(saves, 1);
  d.click(d.item("cancel"));
  EXPECT_EQ(cancels, 1);
  EXPECT_TRUE(d.win->isVisible()) << "hiding is the controller's";

  for (const char* name : {"ok", "cancel"}) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(d.item(name));
    ASSERT_TRUE(iface && iface->actionInterface());
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_FALSE(iface->state().disabled);
    // Pressing through the accessibility interface, as a screen reader does, must reach the same
    // handlers as a click. That brings each counter from 1 to 2.
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  }
  EXPECT_EQ(saves, 2);
  EXPECT_EQ(cancels, 2);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(d.item("ok"))->text(QAccessible::Name), "OK");

  // A later handler replaces the earlier one; an empty one removes it.
  int later = 0;
  d.api->on_save([&] { ++later; });
  d.click(d.item("ok"));
  // The first handler still exists but is no longer called, so its count stays at 2.
  EXPECT_EQ(saves, 2);
  EXPECT_EQ(later, 1);
  d.api->on_save({});
  d.click(d.item("ok"));
  EXPECT_EQ(later, 1);

  // The window's own close only hides it; the edits stay in `fields` until the next opening.
  QTest::keyClick(d.win, Qt::Key_Z);
  d.win->close();
  EXPECT_FALSE(d.win->isVisible());
  EXPECT_EQ(cancels, 2) << "closing is no cancel";
  EXPECT_EQ(later, 1);
  // The button clicks did not take the caret from the end of "Ana", so the z typed before closing
  // lands there.
  EXPECT_EQ(d.api->fields()[0].value, "Anaz");
  d.show();
  EXPECT_EQ(d.in_row(0, "field")->property("text").toString(), "Anaz");
}

TEST(TemplateDialog, EditsOutsideTheRowsAreIgnored) {
  Dialog d;
  QSignalSpy changed(d.api->fields_model(), &QAbstractItemModel::dataChanged);
  // Valid rows are 0 to 5, so -1 and 6 are the nearest indexes on either side. An edit that
  // changes nothing must be as silent as one outside the rows.
  d.api->set_value(-1, "x");
  d.api->set_value(6, "x");
  d.api->set_value(2, "");  // already empty
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(d.api->fields(), six_rows());
}

// The Ingest controller's side: each opening shows the stored template (unsaved edits dropped),
// centred while the dialog was hidden and only raised while shown; OK stores the trimmed values
// (Unicode white space too), removes emptied keys and keeps keys of its own; Cancel and hiding
// the Ingest window store nothing.
TEST(TemplateDialog, TheControllerOpensSavesAndCancels) {
  test::TempDir dir;
  const auto path = dir / "settings.json";
  settings::Settings settings = settings::Settings::defaults();
  // "headline" belongs to none of the six rows. It shows that saving merges into the stored map
  // and does not replace it.
  settings.metadata_template.fields = {{"creator", "Ana"}, {"headline", "kept as it is"}};
  std::vector<bool> centred;
  std::vector<int> heights;  // the window's height when it is centred and shown
  ingest::IngestUi::Services s;
  s.list_volumes = [] { return std::vector<ingest::Volume>{}; };
  // Records each call and really shows the window, so that the next opening finds it visible and
  // has to choose between raising and centring.
  s.show_window = [&](QWindow* w, bool first) {
    centred.push_back(first);
    heights.push_back(w->height());
    w->show();
    return true;
  };
  // The services refer to `centred` and `heights`, which are declared earlier and so outlive the
  // controller.
  auto ui = ingest::IngestUi::create(std::make_unique<ingest::IngestDialog>(),
                                     ingest::TemplateDialog::create(test::quick_engine()), settings,
                                     path, metadata::ExifToolSlot(), nullptr, std::move(s));
  ingest::TemplateDialog& t = *ui->template_window();
  int saved = 0;
  ui->set_on_template_saved([&] { ++saved; });
  const auto values = [&] {
    std::vector<QString> v;
    for (const auto& f : t.fields()) v.push_back(f.value);
    return v;
  };

  ui->open_template();
  ASSERT_EQ(t.fields().size(), 6);
  const std::vector<std::pair<QString, QString>> table{
      {"creator", "Creator"},     {"copyright", "Copyright notice"},
      {"credit", "Credit line"},  {"usage_terms", "Rights usage terms"},
      {"email", "Contact email"}, {"url", "Contact URL"}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(t.fields()[i].key, table[i].first);
    EXPECT_EQ(t.fields()[i].label, table[i].second);
  }
  EXPECT_EQ(values(), (std::vector<QString>{"Ana", "", "", "", "", ""}));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(t.window()));
  // The rows must be filled before show_window is called. Otherwise the window would be centred by
  // one height and then grow to another.
  EXPECT_EQ(heights[0], t.window()->height()) << "centred with the height of its six rows";
  t.set_value(1, QStringLiteral("unsaved"));
  ui->open_template();  // while shown: raised, not moved, the rows read again
  EXPECT_EQ(values()[1], "");
  // The signals are emitted directly here. That the buttons raise them is covered by the clicks
  // above.
  emit t.cancel();
  EXPECT_FALSE(t.window()->isVisible());
  ui->open_template();  // hidden again: centred again
  EXPECT_EQ(centred, (std::vector<bool>{true, false, true}));

  t.set_value(0, QStringLiteral(" \t "));                                // spaces only: removed
  // U+00A0, U+2003 and U+3000 lie outside ASCII, so a trim that knows only ASCII spaces would
  // store them.
  t.set_value(1, QStringLiteral("\u00a0\u2003© 2026 Ana Reyes\u3000"));  // Unicode spaces
  t.set_value(4, QStringLiteral("  ana@example.com\n"));
  emit t.save();
  EXPECT_FALSE(t.window()->isVisible());
  EXPECT_EQ(saved, 1);
  // "creator" held "Ana" and its row now trims to nothing, so the key is gone altogether and not
  // stored with an empty value.
  const std::map<std::string, std::string> stored{{"copyright", "© 2026 Ana Reyes"},
                                                  {"email", "ana@example.com"},
                                                  {"headline", "kept as it is"}};
  EXPECT_EQ(settings.metadata_template.fields, stored);
  EXPECT_EQ(settings::Settings::load(path).metadata_template.fields, stored) << "in the file";

  ui->open_template();
  t.set_value(5, QStringLiteral("https://example.com"));
  emit t.cancel();
  ui->open_template();
  t.set_value(5, QStringLiteral("https://example.com"));
  // The edit is the same as the one cancelled above, but the dialog is now closed from the Ingest
  // window's side.
  ui->hide();
  EXPECT_FALSE(t.window()->isVisible()) << "hidden with the Ingest window";
  EXPECT_EQ(settings.metadata_template.fields, stored) << "neither Cancel nor hiding saves";
  EXPECT_EQ(saved, 1);
  ui->open_template();
  EXPECT_EQ(values()[5], "");
  t.window()->hide();
}

// Without the variable the test still runs and checks that the window can be grabbed in both
// themes. It just writes no files.
TEST(TemplateDialog, Screenshots) {
  const QString dir = qEnvironmentVariable("KORVEL_UI_SHOTS");
  Dialog d;
  d.show();
  for (bool dark : {true, false}) {
    theme().set_dark(dark);
    const QImage shot = d.win->grabWindow();
    EXPECT_FALSE(shot.isNull());
    if (!dir.isEmpty()) {
      // QImage::save does not make folders, so the target is created first. The .png ending picks
      // the format.
      QDir().mkpath(dir);
      EXPECT_TRUE(
          shot.save(dir + (dark ? "/template_dialog_dark.png" : "/template_dialog_light.png")));
    }
  }
}
