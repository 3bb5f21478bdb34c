// MetaRowModel: a row model of MetaRow records for the Qt Quick Tests, standing in for the loupe
// controller's `meta_rows`: a test fills it with records (Probe.record) and replaces single rows
// in place or all of them, as the controller does. UI thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QVariantList>

#include "desktop/bridge/record_model.hpp"
#include "desktop/bridge/records_sheet.hpp"

class MetaRowModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(korvel::bridge::RecordModel* model READ model CONSTANT)

 public:
  explicit MetaRowModel(QObject* parent = nullptr) : QObject(parent) {}

  korvel::bridge::RecordModel* model() { return &rows_; }

  // All rows anew (rows equal to the old ones at their place stay as they are).
  Q_INVOKABLE void reset(const QVariantList& rows);
  // Row `row` replaced in place.
  Q_INVOKABLE void set(int row, const QVariant& record);

 private:
  static korvel::bridge::MetaRow to_row(const QVariant& v);
  korvel::bridge::ListModel<korvel::bridge::MetaRow> rows_;
};
