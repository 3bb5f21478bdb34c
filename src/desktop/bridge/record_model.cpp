/*
 * Serves the rows of a record list to views by translating between model roles and the properties
 * of the record's meta-object. The constructor fixes the role table, and data and setData turn a
 * role back into a property index with the same offset. Row storage stays in the subclass, reached
 * through its virtual row functions.
 */
#include "desktop/bridge/record_model.hpp"

namespace korvel::bridge {

RecordModel::RecordModel(const QMetaObject& record, QObject* parent)
    : QAbstractListModel(parent), record_(record) {
  for (int p = record_.propertyOffset(); p < record_.propertyCount(); ++p) {
    roles_.insert(kFirstRole + p, record_.property(p).name());
  }
  roles_.insert(Qt::UserRole, "modelData");
}

int RecordModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : size();
}

QVariant RecordModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return {};
  }
  if (role == Qt::UserRole) return row_variant(index.row());
  const int p = role - kFirstRole;
  // Built-in roles end here too: Qt::DisplayRole is 0, so p is -257, below any property index.
  if (p < record_.propertyOffset() || p >= record_.propertyCount()) return {};
  return record_.property(p).readOnGadget(row_ptr(index.row()));
}

bool RecordModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return false;
  }
  const int row = index.row();
  if (role == Qt::UserRole) {
    if (value == row_variant(row) || !assign_variant(row, value)) return false;
  } else {
    const int p = role - kFirstRole;
    if (p < record_.propertyOffset() || p >= record_.propertyCount()) return false;
    const QMetaProperty prop = record_.property(p);
    if (prop.readOnGadget(row_ptr(row)) == value) return false;
    // A KORVEL_NESTED property has no setter, so writing one fails here.
    if (!prop.writeOnGadget(row_ptr_mut(row), value)) return false;
  }
  // Without a role list views refresh every role, which a field edit needs because modelData
  // changes with it.
  emit dataChanged(index, index);
  return true;
}

Qt::ItemFlags RecordModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemNeverHasChildren;
}

QHash<int, QByteArray> RecordModel::roleNames() const {
  return roles_;
}

QVariant RecordModel::get(int row) const {
  if (row < 0 || row >= size()) return {};
  return row_variant(row);
}

}  // namespace korvel::bridge
