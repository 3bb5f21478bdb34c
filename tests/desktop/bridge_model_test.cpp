// The C++ side of the QML bridge: notifying properties, result callbacks, record models.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QSignalSpy>

#include "desktop/bridge/globals.hpp"
#include "desktop/bridge/handler.hpp"
#include "desktop/bridge/records_ingest.hpp"
#include "desktop/bridge/records_prefs.hpp"
#include "desktop/bridge/records_sheet.hpp"
#include "desktop/bridge/template_record.hpp"

namespace korvel::bridge {
namespace {

// Collects the model tester's complaints instead of aborting.
class TesterWarnings {
 public:
  // The message list is static and outlives each instance, so it is emptied first; otherwise one
  // test's warnings would fail the next. The lambda captures nothing because
  // qInstallMessageHandler takes a plain function pointer, which is why it reaches the list
  // through messages().
  TesterWarnings() {
    messages().clear();
    previous_ =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
          // Everything but debug output is kept, whatever its source, so a test that expects an
          // empty list also fails on an unrelated Qt warning printed meanwhile.
          if (type != QtDebugMsg) messages().push_back(m.toStdString());
        });
  }
  ~TesterWarnings() { qInstallMessageHandler(previous_); }
  static std::vector<std::string>& messages() {
    static std::vector<std::string> m;
    return m;
  }

 private:
  QtMessageHandler previous_;
};

// The name follows from the id (7 gives A7.MP4) and the fields not set here keep their defaults,
// so two rows made with the same id and status compare equal. The tests rely on this when they
// compare whole lists.
UploadRow upload(int id, QString status) {
  UploadRow r;
  r.id = id;
  r.name = QStringLiteral("A%1.MP4").arg(id);
  r.status = std::move(status);
  return r;
}

TEST(Property, SetterEmitsOnlyOnChange) {
  CloudState cloud;
  QSignalSpy spy(&cloud, &CloudState::status_changed);
  cloud.set_status(QStringLiteral("Uploading"));
  cloud.set_status(QStringLiteral("Uploading"));
  cloud.set_status(QStringLiteral("Paused"));
  EXPECT_EQ(spy.count(), 2);
  EXPECT_EQ(cloud.status(), QStringLiteral("Paused"));

  SheetState sheet;
  QSignalSpy written(&sheet, &SheetState::cell_size_written);
  QSignalSpy callback(&sheet, &SheetState::cell_size_changed);
  // 160 is already the initial size, so this write is silent and only the 200 below is counted.
  sheet.set_cell_size(160);
  sheet.set_cell_size(200);
  EXPECT_EQ(written.count(), 1);
  EXPECT_EQ(callback.count(), 0) << "writing the size is not the sheet's callback";
}

// Until a function is installed, a call gives the default value of its result type: false, 0, an
// empty string, list or record. The insert call shows that the input is not passed through: the
// text "x" comes back as an empty string.
TEST(Handler, ReturnsDefaultsUntilInstalled) {
  SheetState sheet;
  EXPECT_FALSE(sheet.key(QStringLiteral("a"), false, false));
  sheet.on_key([](const QString& t, bool shift, bool) { return t == "a" && shift; });
  EXPECT_TRUE(sheet.key(QStringLiteral("a"), true, false));

  TemplateLogic logic;
  const QVariant t = QVariant::fromValue(MediaTemplateData{});
  EXPECT_EQ(logic.skip_error(t), QString());
  EXPECT_EQ(logic.preview(t, 0, {}), TemplatePreview{});
  EXPECT_EQ(logic.preset_names(t, 0, 0), QStringList{});
  EXPECT_EQ(logic.preset_index(t, 0, 0), 0);
  EXPECT_FALSE(logic.preset_saved(0, 1, 0));
  EXPECT_EQ(logic.load_preset(t, 0, 1), MediaTemplateData{});
  EXPECT_EQ(logic.insert(QStringLiteral("x"), 0, QStringLiteral("{ext}")), QString());

  // Something that is not a template reaches the handler as an empty one.
  MediaTemplateData seen;
  // A non-empty name is set beforehand, so the later comparison with an empty record fails if the
  // handler never ran.
  seen.name = QStringLiteral("unchanged");
  logic.on_skip_error([&](const MediaTemplateData& m) {
    seen = m;
    return QStringLiteral("bad");
  });
  EXPECT_EQ(logic.skip_error(QVariant(QStringLiteral("not a template"))), QStringLiteral("bad"));
  EXPECT_EQ(seen, MediaTemplateData{});

  Handler<void(int)> none;
  none(3);  // a result-less handler without a function does nothing
}

// The list records what the handler saw, not what the caller passed. Kinds are held to 0 to 2: -5
// becomes 0 and 9 becomes 2, while 0, 1 and 2 pass unchanged. An invalid QVariant as the template
// does not keep the handler from being called.
TEST(Handler, KindIsClampedBeforeTheHandler) {
  TemplateLogic logic;
  std::vector<int> kinds;
  logic.on_preset_index([&](const MediaTemplateData&, int kind, int) {
    kinds.push_back(kind);
    return kind;
  });
  for (int k : {-5, 0, 1, 2, 9}) logic.preset_index(QVariant(), k, 0);
  EXPECT_EQ(kinds, (std::vector<int>{0, 0, 1, 2, 2}));
}

TEST(TemplateLogic, InstallingOrReplacingAHandlerIsAnnounced) {
  TemplateLogic logic;
  EXPECT_EQ(logic.revision(), 0);
  EXPECT_EQ(logic.handlers(), 0);
  QSignalSpy spy(&logic, &TemplateLogic::handlers_changed);
  logic.on_preview([](const MediaTemplateData&, int, const QString&) { return TemplatePreview{}; });
  logic.on_preview([](const MediaTemplateData&, int, const QString&) { return TemplatePreview{}; });
  // An empty function removes a handler. None was installed for this call and the signal still
  // comes, so the announcement does not depend on whether anything was there to remove.
  logic.on_skip_error({});
  EXPECT_EQ(spy.count(), 3) << "a replacement and a removal count too";
  EXPECT_EQ(logic.handlers(), 3);
  EXPECT_EQ(logic.revision(), 0) << "installing is no change of the presets";
}

// The field is chosen by its name at run time and set in a copy taken out of the variant. The same
// v serves several calls, so each of them must leave its contents alone.
TEST(TemplateRecord, ReplacesOneFieldOfACopy) {
  MediaTemplateData t;
  t.name = QStringLiteral("{year4}");
  t.counter = QStringLiteral("001");
  const QVariant v = QVariant::fromValue(t);

  MediaTemplateData named =
      TemplateRecord::replaced(v, QStringLiteral("name"), QStringLiteral("x"));
  EXPECT_EQ(named.name, QStringLiteral("x"));
  EXPECT_EQ(named.counter, QStringLiteral("001"));
  EXPECT_EQ(v.value<MediaTemplateData>().name, QStringLiteral("{year4}")) << "the input is a copy";

  // QML numbers arrive as doubles.
  EXPECT_EQ(TemplateRecord::replaced(v, QStringLiteral("folder_choice"), 1.0).folder_choice, 1);
  EXPECT_TRUE(TemplateRecord::replaced(v, QStringLiteral("rename"), true).rename);

  MediaTemplateData none = TemplateRecord::replaced(QVariant(), QStringLiteral("folder"), "A");
  EXPECT_EQ(none.folder, QStringLiteral("A")) << "no record: a new one";
  EXPECT_EQ(none.name, QString());

  // A misspelt field name gives back the record with nothing replaced, so the result alone does
  // not tell a caller that the name was wrong.
  EXPECT_EQ(TemplateRecord::replaced(v, QStringLiteral("nme"), "x"), t) << "an unknown field";
}

TEST(Globals, InitialValues) {
  SheetState sheet;
  EXPECT_EQ(sheet.cell_size(), 160);
  EXPECT_EQ(sheet.columns(), 1);
  EXPECT_EQ(sheet.delete_caption(), QStringLiteral("Delete…"));
  EXPECT_EQ(sheet.empty_text(), QStringLiteral("No photos in this folder."));
  EXPECT_EQ(sheet.label_mask(), QList<bool>(6, true));
  EXPECT_EQ(sheet.rating_mask(), QList<bool>(6, true));
  EXPECT_EQ(sheet.label_caption(), QStringLiteral("Label"));
  EXPECT_EQ(sheet.rating_caption(), QStringLiteral("Rating"));
  EXPECT_TRUE(sheet.selection_filter_all());
  EXPECT_FALSE(sheet.selection_filter_selected());
  EXPECT_EQ(sheet.type_counts(), QList<int>(4, 0));
  EXPECT_EQ(sheet.rows().rowCount(), 0);

  PlayState play;
  EXPECT_EQ(play.index(), -1);
  EXPECT_FALSE(play.has_frame());

  CloudState cloud;
  EXPECT_EQ(cloud.status_tone(), tone::Muted);
  EXPECT_EQ(cloud.notice_tone(), tone::Accent);
  EXPECT_EQ(cloud.counters(), (QStringList{"Remaining 0", "Failed 0", "Uploaded 0"}));
}

TEST(ListModel, RolesAreTheRecordsFields) {
  ListModel<UploadRow> model({upload(7, "Waiting")});
  const auto roles = model.roleNames();
  QHash<QByteArray, int> by_name;
  // Turns the model's table of roles and names round, so the test finds roles by field name and
  // does not depend on how they are numbered.
  for (auto it = roles.begin(); it != roles.end(); ++it) by_name.insert(it.value(), it.key());
  for (const char* field : {"name", "size", "status", "detail", "progress", "id", "kind", "state",
                            "active", "modelData"}) {
    EXPECT_TRUE(by_name.contains(field)) << field;
  }
  const QModelIndex i = model.index(0);
  EXPECT_EQ(model.data(i, by_name["id"]).toInt(), 7);
  EXPECT_EQ(model.data(i, by_name["status"]).toString(), QStringLiteral("Waiting"));
  EXPECT_EQ(model.data(i, by_name["modelData"]).value<UploadRow>(), upload(7, "Waiting"));
  // The model holds one row, so row 1 lies past its end and data must answer with an invalid
  // variant.
  EXPECT_FALSE(model.data(model.index(0).siblingAtRow(1), by_name["id"]).isValid());

  // A field written through the model (a delegate editing its row) changes the stored record.
  EXPECT_TRUE(model.setData(i, QStringLiteral("Failed"), by_name["status"]));
  EXPECT_EQ(model.at(0).status, QStringLiteral("Failed"));
  // The same text is already stored, so setData returns false: its result tells whether the record
  // changed, not whether the role can be written.
  EXPECT_FALSE(model.setData(i, QStringLiteral("Failed"), by_name["status"]));
}

// A model of upload rows checked by Qt's model tester, with its change signals recorded.
struct Watched {
  // The model comes first because the tester and the spies are built on its address; members are
  // destroyed in reverse order, so it also outlives them. Tests below unpack the struct by
  // position, so a member added or moved here must be matched in those bindings.
  ListModel<UploadRow> model;
  // In Warning mode a broken model rule is only logged through Qt's message handler, so it fails a
  // test only where a TesterWarnings is in place and its list is checked.
  QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Warning};
  QSignalSpy changed{&model, &QAbstractItemModel::dataChanged};
  QSignalSpy inserted{&model, &QAbstractItemModel::rowsInserted};
  QSignalSpy removed{&model, &QAbstractItemModel::rowsRemoved};
  QSignalSpy reset{&model, &QAbstractItemModel::modelReset};
};

// Consecutive changed rows are told as one range, by either replace_all: a view handles each
// signal on its own, and a folder's rows all changed at the end of its read took seconds told
// one by one.
TEST(ListModel, ReplaceAllTellsARunOfChangedRowsAsOneRange) {
  auto rows_with = [](std::initializer_list<int> changed) {
    QList<UploadRow> rows;
    for (int id = 1; id <= 10; ++id) {
      const bool c = std::find(changed.begin(), changed.end(), id) != changed.end();
      rows.append(upload(id, c ? "Uploading 5%" : "Waiting"));
    }
    return rows;
  };
  // After the first fill no row enters or leaves, so matching by key and matching by place must
  // send the same signals.
  for (const bool keyed : {false, true}) {
    SCOPED_TRACE(keyed ? "keyed" : "by place");
    Watched w;
    auto replace = [&](QList<UploadRow> rows) {
      if (keyed) {
        w.model.replace_all(std::move(rows), [](const UploadRow& r) { return r.id; });
      } else {
        w.model.replace_all(std::move(rows));
      }
    };
    replace(rows_with({}));
    w.changed.clear();
    replace(rows_with({3, 4, 5, 6, 8}));
    // Ids 3 to 6 are rows 2 to 5, and id 8 is row 7. Row 6 is unchanged and splits them, so two
    // signals are due: 2 to 5, and 7 to 7. A single range from 2 to 7 would report a row that did
    // not change.
    ASSERT_EQ(w.changed.count(), 2);
    EXPECT_EQ(w.changed.at(0).at(0).value<QModelIndex>().row(), 2);
    EXPECT_EQ(w.changed.at(0).at(1).value<QModelIndex>().row(), 5);
    EXPECT_EQ(w.changed.at(1).at(0).value<QModelIndex>().row(), 7);
    EXPECT_EQ(w.changed.at(1).at(1).value<QModelIndex>().row(), 7);
    EXPECT_EQ(w.model.rows(), rows_with({3, 4, 5, 6, 8}));
  }
}

TEST(ListModel, ReplaceAllSignalsOnlyChangedRows) {
  // Made before the watched model, so that the handler is in place when the tester first checks
  // the model and is still there when the tester is destroyed.
  TesterWarnings warnings;
  Watched w;
  auto& [model, tester, changed, inserted, removed, reset] = w;
  QSignalSpy count(&model, &RecordModel::count_changed);

  model.replace_all({upload(1, "Waiting"), upload(2, "Waiting"), upload(3, "Waiting")});
  EXPECT_EQ(inserted.count(), 1);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(count.count(), 1);

  // changed_rows lists single rows, while inserted and removed count signals, each of which may
  // cover several rows.
  struct Case {
    const char* what;
    QList<UploadRow> rows;
    std::vector<int> changed_rows;
    int inserted, removed;
  };
  // The cases are steps on one model: each starts from the rows the previous one left, so their
  // order matters. In "the first goes, the next changes", ids 5, 2, 4 become 2, 4: row 0 is
  // removed, id 2 moves up to row 0, and its new status is reported there. Emptying the last two
  // rows is one removal.
  const std::vector<Case> cases = {
      {"same rows", {upload(1, "Waiting"), upload(2, "Waiting"), upload(3, "Waiting")}, {}, 0, 0},
      {"one row changes",
       {upload(1, "Waiting"), upload(2, "Uploading 5%"), upload(3, "Waiting")},
       {1},
       0,
       0},
      {"two change, one goes", {upload(1, "Failed"), upload(2, "Uploading 9%")}, {0, 1}, 0, 1},
      {"one added",
       {upload(1, "Failed"), upload(2, "Uploading 9%"), upload(4, "Waiting")},
       {},
       1,
       0},
      // A row that leaves or enters the front moves the others without changing them.
      {"the first goes", {upload(2, "Uploading 9%"), upload(4, "Waiting")}, {}, 0, 1},
      {"one comes in front",
       {upload(5, "Waiting"), upload(2, "Uploading 9%"), upload(4, "Waiting")},
       {},
       1,
       0},
      {"the first goes, the next changes",
       {upload(2, "Uploading 10%"), upload(4, "Waiting")},
       {0},
       0,
       1},
      {"emptied", {}, {}, 0, 1},
  };
  for (const auto& c : cases) {
    // The reset spy is not cleared here, so the check after the loop covers every step.
    changed.clear();
    inserted.clear();
    removed.clear();
    model.replace_all(c.rows);
    std::vector<int> rows;
    for (const auto& args : changed) {
      const auto top = args.at(0).value<QModelIndex>();
      const auto bottom = args.at(1).value<QModelIndex>();
      for (int r = top.row(); r <= bottom.row(); ++r) rows.push_back(r);
    }
    EXPECT_EQ(rows, c.changed_rows) << c.what;
    EXPECT_EQ(inserted.count(), c.inserted) << c.what;
    EXPECT_EQ(removed.count(), c.removed) << c.what;
    EXPECT_EQ(model.rows(), c.rows) << c.what;
  }
  EXPECT_EQ(reset.count(), 0);
  // GoogleTest evaluates the streamed text only when the check fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(TesterWarnings::messages().empty()) << TesterWarnings::messages().front();
}

// Rows matched by their increasing key: a row that goes and one that comes cost one removal and
// one insertion at their places, whatever else shifted.
TEST(ListModel, ReplaceAllByKeyMovesNothingThatStayed) {
  TesterWarnings warnings;
  Watched w;
  auto& [model, tester, changed, inserted, removed, reset] = w;
  auto id = [](const UploadRow& r) { return r.id; };
  auto queue = [](std::initializer_list<std::pair<int, const char*>> rows) {
    QList<UploadRow> out;
    for (const auto& [i, status] : rows) out.append(upload(i, QString::fromUtf8(status)));
    return out;
  };
  model.replace_all(queue({{1, "Uploading 90%"}, {2, "Waiting"}, {3, "Waiting"}, {4, "Waiting"}}),
                    id);

  struct Case {
    const char* what;
    QList<UploadRow> rows;
    std::vector<int> changed_rows;  // after the edits
    std::vector<std::pair<int, int>> inserted, removed;
  };
  const std::vector<Case> cases = {
      {"the first finishes, the next starts, one joins at the end",
       queue({{2, "Uploading 0%"}, {3, "Waiting"}, {4, "Waiting"}, {5, "Waiting"}}),
       {0},
       {{3, 3}},
       {{0, 0}}},
      {"one from the middle goes, two come after it",
       queue({{2, "Uploading 1%"}, {4, "Waiting"}, {5, "Waiting"}, {7, "Waiting"}, {8, "Waiting"}}),
       {0},
       {{3, 4}},
       {{1, 1}}},
      {"everything goes but one", queue({{5, "Waiting"}}), {}, {}, {{0, 1}, {1, 2}}},
      {"the same rows", queue({{5, "Waiting"}}), {}, {}, {}},
  };
  // Keys that do not increase, or repeat: the rows are set in place as by position.
  model.replace_all(queue({{7, "Waiting"}, {8, "Waiting"}}), id);
  changed.clear();
  // The key falls from 8 to 7, so the rows are compared by position: row 0 turns from 7 into 8 and
  // row 1 from 8 into 7. They are neighbours and make one range.
  const auto swapped = queue({{8, "Waiting"}, {7, "Waiting"}});
  model.replace_all(swapped, id);
  EXPECT_EQ(model.rows(), swapped);
  ASSERT_EQ(changed.count(), 1) << "both rows, told as one range";
  EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 0);
  EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>().row(), 1);
  const auto repeated = queue({{0, "Uploaded"}, {0, "Uploaded"}});
  model.replace_all(repeated, id);
  EXPECT_EQ(model.rows(), repeated);
  // The rows that left go to the caller when it asks for them, in their order, by key and by
  // position alike.
  model.replace_all(queue({{1, "Waiting"}, {2, "Waiting"}, {3, "Waiting"}, {4, "Waiting"}}), id);
  QList<UploadRow> gone;
  model.replace_all(queue({{3, "Waiting"}}), id, &gone);
  EXPECT_EQ(model.rows(), queue({{3, "Waiting"}}));
  // Ids 1 and 2 leave from before the row that stays and id 4 from after it; the list joins both
  // parts in row order.
  EXPECT_EQ(gone, queue({{1, "Waiting"}, {2, "Waiting"}, {4, "Waiting"}}));
  gone.clear();
  // Id 3 is in the model before this call and not after it, yet it is not handed over: the
  // overload without a key overwrites row 0 here and hands over only rows that are removed.
  model.replace_all(repeated, &gone);  // the row is set in place, one joins after it
  EXPECT_TRUE(gone.empty());
  model.replace_all(queue({{0, "Uploaded"}}), &gone);
  EXPECT_EQ(gone, queue({{0, "Uploaded"}}));
  EXPECT_EQ(reset.count(), 0);
  EXPECT_TRUE(TesterWarnings::messages().empty()) << TesterWarnings::messages().front();
}

TEST(ListModel, NestedCellsChangeInPlace) {
  TesterWarnings warnings;
  CellData a, b;
  a.index = 0;
  b.index = 1;
  RowData row;
  row.cells->replace_all({a, b});

  // The list stores a copy of row, and both hold the same inner model. That is why the test can
  // write through rows.at(0) and read the result through row.
  ListModel<RowData> rows({row});
  QAbstractItemModelTester outer_tester(&rows,
                                        QAbstractItemModelTester::FailureReportingMode::Warning);
  QAbstractItemModelTester inner_tester(row.cells.get(),
                                        QAbstractItemModelTester::FailureReportingMode::Warning);
  QSignalSpy outer(&rows, &QAbstractItemModel::dataChanged);
  QSignalSpy inner(row.cells.get(), &QAbstractItemModel::dataChanged);

  // A thumbnail arrives for cell 1: only that cell changes, the row is the same record.
  b.has_thumbnail = true;
  b.thumbnail = QImage(4, 4, QImage::Format_ARGB32);
  rows.at(0).cells->set(1, b);
  // The stored record and row share their cells, so they compare equal although a cell has just
  // changed, and the outer model stays silent. A signal here would make a view refresh the whole
  // row for one thumbnail.
  rows.replace_all({row});
  EXPECT_EQ(outer.count(), 0);
  ASSERT_EQ(inner.count(), 1);
  EXPECT_EQ(inner.at(0).at(0).value<QModelIndex>().row(), 1);
  EXPECT_TRUE(row.cells->at(1).has_thumbnail) << "copies of a record share its inner model";

  // QML reaches the inner model through the record's field.
  const int cells_role = rows.roleNames().key("cells");
  auto* model = rows.data(rows.index(0), cells_role).value<RecordModel*>();
  EXPECT_EQ(model, row.cells.get());

  // A rebuilt row (a new inner model) is a changed row.
  RowData rebuilt;
  rebuilt.cells->replace_all({a});
  rows.replace_all({rebuilt});
  EXPECT_EQ(outer.count(), 1);
  EXPECT_TRUE(TesterWarnings::messages().empty()) << TesterWarnings::messages().front();
}

// A row's cells written and read before QML asks for its model (a long table's rows not yet
// shown): the model made later holds them, copies of the row share them, and a write once the
// model is there tells its views.
TEST(ListModel, NestedCellsBeforeTheirModel) {
  TesterWarnings warnings;
  CellData a, b;
  a.index = 0;
  b.index = 1;
  RowData row;
  row.cells = Nested<CellData>({a, b});
  const RowData copy = row;
  b.has_thumbnail = true;
  copy.cells.set(1, b);
  copy.cells.set(2, b);  // outside the rows: nothing
  ASSERT_EQ(row.cells.rows().size(), 2);
  EXPECT_TRUE(row.cells.at(1).has_thumbnail) << "copies of a record share its cells";
  EXPECT_EQ(row.cells, copy.cells);

  ListModel<RowData> rows({row});
  const int cells_role = rows.roleNames().key("cells");
  auto* model = rows.data(rows.index(0), cells_role).value<RecordModel*>();
  ASSERT_NE(model, nullptr);
  // The copy was taken before the model existed and still finds the same one, so a model made for
  // one copy of a record serves the others too.
  EXPECT_EQ(model, copy.cells.get());
  ASSERT_EQ(model->rowCount(), 2);
  EXPECT_TRUE(model->get(1).value<CellData>().has_thumbnail);
  QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Warning);
  QSignalSpy inner(model, &QAbstractItemModel::dataChanged);
  b.has_thumbnail = false;
  // Written through row, then read through copy and through the model: one write gives one signal,
  // and all three agree.
  row.cells.set(1, b);
  ASSERT_EQ(inner.count(), 1);
  EXPECT_FALSE(copy.cells.at(1).has_thumbnail);
  EXPECT_FALSE(model->get(1).value<CellData>().has_thumbnail);
  EXPECT_TRUE(TesterWarnings::messages().empty()) << TesterWarnings::messages().front();
}

// template is a C++ keyword and cannot name a member, so the field is template_name and the
// property alone is called template. The longer name must not appear as a property.
TEST(Records, DefaultsAndKeywordField) {
  TypeRow t;
  t.template_name = QStringLiteral("Photos template");
  const QMetaObject& mo = TypeRow::staticMetaObject;
  const int p = mo.indexOfProperty("template");
  ASSERT_GE(p, 0);
  EXPECT_EQ(mo.property(p).readOnGadget(&t).toString(), QStringLiteral("Photos template"));
  EXPECT_LT(mo.indexOfProperty("template_name"), 0);

  EXPECT_EQ(LogRow{}.tone, tone::Danger);
  EXPECT_EQ(DestCard{}.tone, tone::Accent);
  EXPECT_EQ(MetaRow{}.lines, 1);
  EXPECT_GE(VolumeTile::kFirstAccountIndex, 10000);
}

}  // namespace
}  // namespace korvel::bridge
