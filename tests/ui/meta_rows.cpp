/*
 * Converts script variants to MetaRow for rows_, turning a variant of another type into a blank
 * record so that later rows keep their positions.
 */
#include "meta_rows.hpp"

using korvel::bridge::MetaRow;

MetaRow MetaRowModel::to_row(const QVariant& v) {
  return v.metaType() == QMetaType::fromType<MetaRow>() ? v.value<MetaRow>() : MetaRow{};
}

void MetaRowModel::reset(const QVariantList& rows) {
  QList<MetaRow> out;
  for (const QVariant& v : rows) out.append(to_row(v));
  rows_.replace_all(std::move(out));
}

void MetaRowModel::set(int row, const QVariant& record) {
  rows_.set(row, to_row(record));
}
