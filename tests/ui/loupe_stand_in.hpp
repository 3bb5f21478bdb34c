// A stand-in for the loupe controller in the Qt Quick Tests: it makes loupe windows (the
// interface with its view, hidden, in the test's engine) and the list writes the controller
// makes on them (filmstrip cells, lanes, track list, ruler, Info sections, metadata rows) and
// fixed answers of its answering callbacks, which QML cannot make itself. Records are made
// with Probe.record. The windows live until `release_all`, which each test's cleanup calls while
// the engine is alive; any left when the engine goes are abandoned, not deleted (their views
// belong to it). UI thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QVariant>
#include <QtQml/QQmlEngine>

#include <memory>
#include <vector>

#include "desktop/app/loupe_window.hpp"

class QQuickWindow;

class LoupeStandIn : public QObject {
  Q_OBJECT

 public:
  LoupeStandIn();
  ~LoupeStandIn() override;
  void attach(QQmlEngine& engine);

  // A new interface with its view; null when the view cannot be made.
  Q_INVOKABLE korvel::app::LoupeWindow* create();
  Q_INVOKABLE QQuickWindow* view(korvel::app::LoupeWindow* api) const;
  // Deletes every interface made by create() with its view.
  Q_INVOKABLE void release_all() { windows_.clear(); }

  Q_INVOKABLE void set_strip_cells(korvel::app::LoupeWindow* api, const QVariantList& rows);
  Q_INVOKABLE void set_lanes(korvel::app::LoupeWindow* api, const QVariantList& rows);
  Q_INVOKABLE void set_ruler(korvel::app::LoupeWindow* api, const QVariantList& rows);
  Q_INVOKABLE void set_all_lanes(korvel::app::LoupeWindow* api, const QVariantList& rows);
  Q_INVOKABLE void set_meta_rows(korvel::app::LoupeWindow* api, const QVariantList& rows);
  // Info sections from plain objects: { title, rows: [{ label, value }, …] }.
  Q_INVOKABLE void set_info_sections(korvel::app::LoupeWindow* api, const QVariantList& sections);
  // Handlers of meta_keep and meta_chip_typing that always give `answer`.
  Q_INVOKABLE void answer_keep(korvel::app::LoupeWindow* api, const QString& answer);
  Q_INVOKABLE void answer_chip_typing(korvel::app::LoupeWindow* api, bool answer);

 private:
  QQmlEngine* engine_ = nullptr;
  std::vector<std::unique_ptr<korvel::app::LoupeWindow>> windows_;
};
