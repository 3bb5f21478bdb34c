// The ingest progress window's interface on its real QML view (offscreen): creation, the close
// request, the callbacks, and the scenario player that the window's tests and screenshots use.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickWindow>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include "desktop/ingest/ingest_progress.hpp"
#include "support/progress_scenario.hpp"
#include "support/quick_engine.hpp"

using namespace korvel;
using ingest::IngestProgress;

namespace {

QQmlEngine& engine() {
  return test::quick_engine();
}

QObject* find(QObject* root, const QString& name) {
  return test::find_object(root, name);
}

QJsonArray steps(const char* json) {
  return QJsonDocument::fromJson(json).array();
}

QString scenario_dir() {
  return qEnvironmentVariable("KORVEL_SOURCE_DIR") + QStringLiteral("/tests/ui/scenarios");
}

}  // namespace

TEST(IngestProgress, CreatesItsWindowHidden) {
  auto api = IngestProgress::create(engine());
  ASSERT_TRUE(api);
  QQuickWindow* win = api->window();
  ASSERT_NE(win, nullptr);
  EXPECT_FALSE(win->isVisible());
  EXPECT_EQ(win->title(), "Ingest");
  EXPECT_EQ(win->size(), QSize(1280, 800));
  EXPECT_EQ(win->minimumSize(), QSize(1000, 660));
  EXPECT_EQ(api->ingest_title(), "Now copying");
  EXPECT_EQ(api->ingest_subtitle(), "One file at a time, to every live destination");
  EXPECT_EQ(api->current_row(), -1);
  EXPECT_TRUE(api->kind_counts().isEmpty());
  // The view follows the interface.
  api->set_finished(true);
  api->set_can_open_sheets(true);
  QObject* open = find(win, "open_sheets");
  ASSERT_NE(open, nullptr);
  EXPECT_TRUE(open->property("active").toBool());
  EXPECT_FALSE(find(win, "cancel")->property("active").toBool());
}

TEST(IngestProgress, TheWindowRefusesToCloseOnlyWhileATransferRunsAndAsksTheController) {
  auto api = IngestProgress::create(engine());
  ASSERT_TRUE(api);
  QQuickWindow* win = api->window();
  int asked = 0;
  api->on_close_requested([&] { ++asked; });
  api->set_running(true);
  win->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
  EXPECT_FALSE(win->close());
  EXPECT_TRUE(win->isVisible());
  EXPECT_EQ(asked, 1);
  // Once the transfer has ended a close goes ahead (and never holds up the program's quit);
  // showing the window again works.
  api->set_running(false);
  EXPECT_TRUE(win->close());
  EXPECT_FALSE(win->isVisible());
  EXPECT_EQ(asked, 2);
  win->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
  EXPECT_TRUE(win->close());
  EXPECT_EQ(asked, 3);
}

TEST(IngestProgress, ButtonsRaiseTheirCallbacks) {
  auto api = IngestProgress::create(engine());
  ASSERT_TRUE(api);
  std::vector<std::string> calls;
  api->on_cancel([&] { calls.push_back("cancel"); });
  api->on_dismiss([&] { calls.push_back("dismiss"); });
  api->on_eject([&] { calls.push_back("eject"); });
  api->on_open_sheets([&] { calls.push_back("open_sheets"); });
  api->on_retry([&] { calls.push_back("retry"); });
  auto click = [&](const char* slot) {
    QObject* loader = find(api->window(), slot);
    auto* button = loader ? loader->property("item").value<QObject*>() : nullptr;
    ASSERT_NE(button, nullptr) << slot;
    QMetaObject::invokeMethod(button, "clicked");
  };
  click("cancel");
  api->set_finished(true);
  api->set_can_retry(true);
  api->set_source_present(true);
  api->set_eject_label("Eject CARD");
  api->set_can_open_sheets(true);
  for (const char* slot : {"close", "retry", "eject", "open_sheets"}) click(slot);
  EXPECT_EQ(calls,
            (std::vector<std::string>{"cancel", "dismiss", "retry", "eject", "open_sheets"}));
  // A later handler replaces the earlier one; an empty one removes it.
  int later = 0;
  api->on_dismiss([&] { ++later; });
  click("close");
  api->on_dismiss({});
  click("close");
  EXPECT_EQ(later, 1);
  EXPECT_EQ(calls.size(), 5u);
}

TEST(ProgressScenario, EveryScenarioFilePlays) {
  const QDir dir(scenario_dir());
  const QStringList files = dir.entryList({QStringLiteral("*.json")}, QDir::Files);
  ASSERT_GE(files.size(), 4) << dir.path().toStdString();
  for (const QString& f : files) {
    auto api = IngestProgress::create(engine());
    ASSERT_TRUE(api);
    auto played = test::play_progress_file(*api, dir.filePath(f));
    EXPECT_TRUE(played) << f.toStdString() << ": " << (played ? "" : played.error());
    EXPECT_FALSE(api->route().isEmpty()) << f.toStdString();
    EXPECT_GT(api->file_rows().rows().size(), 0) << f.toStdString();
    // Every row has one cell per destination column.
    const auto columns = api->drive_cards().rows().size() + api->cloud_cards().rows().size();
    for (const auto& row : api->file_rows().rows()) {
      EXPECT_EQ(row.cells->rows().size(), columns)
          << f.toStdString() << " " << row.name.toStdString();
    }
  }
}

TEST(ProgressScenario, StepsWriteTheInterface) {
  IngestProgress api;
  auto played = test::play_progress(api, steps(R"([
    {"set": {"route": "A → B", "state_tone": 2, "file_progress": 0.5, "finished": true,
             "kind_counts": [3, 0, 1]}},
    {"drive_cards": [{"role": "Primary", "name": "B", "progress": 0.25, "tone": 3}]},
    {"file_rows": [{"repeat": 3, "item": {"name": "C{i+1:04}.MP4", "kind": 1,
                                          "cells": [{"text": "Waiting"}]}},
                   {"name": "last", "cells": [{"text": "Waiting"}]}]},
    {"cell": {"row": 1, "column": 0, "text": "Copying 5%", "state": 1, "progress": 0.05}},
    {"log": {"message": "first", "tone": 2}},
    {"log": {"message": "second"}}
  ])"));
  ASSERT_TRUE(played) << played.error();
  EXPECT_EQ(api.route(), "A → B");
  EXPECT_EQ(api.state_tone(), 2);
  EXPECT_DOUBLE_EQ(api.file_progress(), 0.5);
  EXPECT_TRUE(api.finished());
  EXPECT_EQ(api.kind_counts(), (QList<int>{3, 0, 1}));
  ASSERT_EQ(api.drive_cards().rows().size(), 1);
  EXPECT_EQ(api.drive_cards().at(0).tone, 3);
  const auto& rows = api.file_rows().rows();
  ASSERT_EQ(rows.size(), 4);
  EXPECT_EQ(rows[0].name, "C0001.MP4");
  EXPECT_EQ(rows[2].name, "C0003.MP4");
  EXPECT_EQ(rows[3].name, "last");
  EXPECT_EQ(rows[1].cells->at(0).text, "Copying 5%");
  EXPECT_EQ(rows[1].cells->at(0).state, 1);
  EXPECT_EQ(rows[0].cells->at(0).state, 0);
  EXPECT_FALSE(rows[0].cells == rows[1].cells) << "every row has its own cells";
  ASSERT_EQ(api.log_rows().rows().size(), 2);
  EXPECT_EQ(api.log_rows().at(1).message, "second");

  // A whole row replaced keeps its cells unless new ones are given.
  const auto cells = rows[1].cells;
  ASSERT_TRUE(test::play_progress(api, steps(R"([{"file_row": {"row": 1, "name": "renamed"}}])")));
  EXPECT_EQ(api.file_rows().at(1).name, "renamed");
  EXPECT_TRUE(api.file_rows().at(1).cells == cells);
}

TEST(ProgressScenario, AFaultyStepIsAnError) {
  struct Case {
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {R"([{"set": {"no_such": 1}}])", "step 1: no writable property no_such"},
      {R"([{"set": {"state_tone": "red"}}])", "step 1: state_tone cannot take the value"},
      {R"([{"set": {"state_tone": 1.5}}])", "step 1: state_tone cannot take the value"},
      {R"([{"set": {"kind_counts": [1, "x"]}}])", "step 1: kind_counts cannot take the value"},
      {R"([{"set": {"route": "x"}}, {"grow": 1}])", "step 2: unknown step \"grow\""},
      {R"([{"set": {}, "log": {}}])", "step 1: a step has exactly one key"},
      {R"([{"drive_cards": [{"colour": 1}]}])",
       "step 1: korvel::bridge::DestCard has no field colour"},
      {R"([{"cell": {"row": 0, "column": 0}}])", "step 1: \"row\" 0 is outside 0 to -1"},
      {R"([{"file_rows": {"name": "x"}}])", "step 1: file_rows must be a list"},
      {R"([{"file_rows": [{"repeat": 2}]}])",
       "step 1: a repeat in file_rows needs a number and an item"},
      {R"([7])", "step 1: not an object"},
  };
  for (const auto& c : cases) {
    IngestProgress api;
    auto played = test::play_progress(api, steps(c.json));
    ASSERT_FALSE(played) << c.json;
    EXPECT_TRUE(played.error().starts_with(c.error)) << c.json << " gave " << played.error();
  }
  // The steps before the faulty one stay applied.
  IngestProgress api;
  EXPECT_FALSE(test::play_progress(api, steps(R"([{"set": {"route": "x"}}, {"grow": 1}])")));
  EXPECT_EQ(api.route(), "x");
}

TEST(ProgressScenario, AnUnreadableFileIsAnError) {
  IngestProgress api;
  auto missing = test::play_progress_file(api, scenario_dir() + QStringLiteral("/no_such.json"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("cannot read ")) << missing.error();
  // A folder where a file is expected.
  auto folder = test::play_progress_file(api, scenario_dir());
  ASSERT_FALSE(folder);
  EXPECT_FALSE(folder.error().empty());
}
