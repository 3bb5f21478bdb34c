// A stand-in for the contact-sheet controller in the Qt Quick Tests: the row writes it makes on
// SheetState, which QML cannot make itself (whole rows of cells, each row a new cells model as a
// rebuild makes them; one cell replaced in its row's model as a cell update makes it), the
// identity of a row's cells model, and a recording handler of SheetState's key callback. Cells
// are CellData records (Probe.record). UI thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtQml/QQmlEngine>

#include "desktop/bridge/globals.hpp"

class SheetDriver : public QObject {
  Q_OBJECT
  // Every key the handler received, as "name|shift|command" with the flags as 0 or 1.
  Q_PROPERTY(QStringList keys MEMBER keys_ NOTIFY keys_changed)

 public:
  void attach(QQmlEngine& engine) { engine_ = &engine; }

  // Replaces SheetState.rows: one row per list, one cell per record in it.
  Q_INVOKABLE void set_rows(const QVariantList& rows);
  // Writes the record at `cell` of row `row`'s cells model (rows and cells that exist only).
  Q_INVOKABLE void set_cell(int row, int cell, const QVariant& record);
  // Gives row `row` a new cells model holding `cells`.
  Q_INVOKABLE void replace_row(int row, const QVariantList& cells);
  // Row `row`'s cells model; null outside the rows.
  Q_INVOKABLE QObject* cells_of(int row) const;
  // Installs a key handler that records each key and answers `result`; `clear_keys` removes it
  // and forgets the keys.
  Q_INVOKABLE void record_keys(bool result);
  Q_INVOKABLE void clear_keys();

 signals:
  void keys_changed();

 private:
  korvel::bridge::SheetState* sheet() const;
  QQmlEngine* engine_ = nullptr;
  QStringList keys_;
};
