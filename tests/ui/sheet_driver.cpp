/*
 * Writes rows and cells into the engine's SheetState and records the keys it reports. Each call
 * looks the global up through sheet(), which gives null until attach has supplied an engine; the
 * writes then change nothing.
 */
#include "sheet_driver.hpp"

namespace {

using korvel::bridge::CellData;
using korvel::bridge::RowData;

// Builds a new Nested on each call, so a row written through here does not share its cells model
// with the row it replaces. A variant that holds no CellData becomes a default cell.
RowData row_of(const QVariantList& cells) {
  QList<CellData> out;
  for (const QVariant& c : cells) out.append(c.value<CellData>());
  RowData row;
  row.cells = korvel::bridge::Nested<CellData>(std::move(out));
  return row;
}

}  // namespace

korvel::bridge::SheetState* SheetDriver::sheet() const {
  return engine_ ? korvel::bridge::global<korvel::bridge::SheetState>(*engine_, "SheetState")
                 : nullptr;
}

void SheetDriver::set_rows(const QVariantList& rows) {
  QList<RowData> out;
  for (const QVariant& r : rows) out.append(row_of(r.toList()));
  if (auto* s = sheet()) s->rows().replace_all(std::move(out));
}

void SheetDriver::set_cell(int row, int cell, const QVariant& record) {
  auto* s = sheet();
  if (!s || row < 0 || row >= s->rows().rows().size()) return;
  s->rows().at(row).cells->set(cell, record.value<CellData>());
}

void SheetDriver::replace_row(int row, const QVariantList& cells) {
  if (auto* s = sheet()) s->rows().set(row, row_of(cells));
}

QObject* SheetDriver::cells_of(int row) const {
  auto* s = sheet();
  if (!s || row < 0 || row >= s->rows().rows().size()) return nullptr;
  return s->rows().at(row).cells.get();
}

void SheetDriver::record_keys(bool result) {
  auto* s = sheet();
  if (!s) return;
  // The handler captures this driver, so the driver has to outlive it or clear_keys has to run
  // first.
  s->on_key([this, result](const QString& name, bool shift, bool command) {
    keys_.append(QStringLiteral("%1|%2|%3").arg(name).arg(int(shift)).arg(int(command)));
    emit keys_changed();
    return result;
  });
}

void SheetDriver::clear_keys() {
  if (auto* s = sheet()) s->on_key({});
  keys_.clear();
  emit keys_changed();
}
