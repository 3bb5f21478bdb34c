// Row models over Q_GADGET records.
//
// RecordModel is the QAbstractListModel that QML sees: one role per property of the record's
// gadget meta-object, named like the field, plus `modelData` for the whole record. ListModel<T>
// is the typed model the controllers use; it keeps the rows as values of T.
//
// `replace_all` is the refresh path: rows that compare equal to their new value are left alone,
// changed rows emit one dataChanged each, surplus rows are removed and new rows inserted, so
// delegates of unchanged rows are neither reset nor re-created.
//
// A record that holds a list of records holds a shared ListModel (see `Nested`), so one inner row
// can change in place without rebuilding the outer row. Copies of the record share the model.
//
// UI thread only; no locking.
#pragma once

#include <QtCore/QAbstractListModel>
#include <QtCore/QList>
#include <QtCore/QMetaProperty>
#include <QtCore/QVariant>
#include <QtQml/QQmlEngine>
#include <memory>
#include <utility>

namespace korvel::bridge {

class RecordModel : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(int count READ count NOTIFY count_changed)

 public:
  explicit RecordModel(const QMetaObject& record, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QHash<int, QByteArray> roleNames() const override;

  int count() const { return rowCount(); }
  // The whole record at `row` as a QVariant of the gadget type; invalid outside the model.
  Q_INVOKABLE QVariant get(int row) const;

 signals:
  void count_changed();

 protected:
  virtual int size() const = 0;
  virtual const void* row_ptr(int row) const = 0;
  virtual void* row_ptr_mut(int row) = 0;
  virtual QVariant row_variant(int row) const = 0;
  virtual bool assign_variant(int row, const QVariant& value) = 0;

 private:
  static constexpr int kFirstRole = Qt::UserRole + 1;
  const QMetaObject& record_;
  QHash<int, QByteArray> roles_;
};

template <typename T>
class ListModel final : public RecordModel {
 public:
  explicit ListModel(QList<T> rows = {}, QObject* parent = nullptr)
      : RecordModel(T::staticMetaObject, parent), rows_(std::move(rows)) {}

  const QList<T>& rows() const { return rows_; }
  const T& at(int row) const { return rows_.at(row); }

  // Writes one row; emits dataChanged only when the value differs.
  void set(int row, const T& value) {
    if (row < 0 || row >= rows_.size() || rows_[row] == value) return;
    rows_[row] = value;
    const auto i = index(row);
    emit dataChanged(i, i);
  }

  void append(const T& value) {
    beginInsertRows({}, rows_.size(), rows_.size());
    rows_.append(value);
    endInsertRows();
    emit count_changed();
  }

  void replace_all(QList<T> rows) {
    const int old_n = rows_.size();
    const int new_n = rows.size();
    const int common = std::min(old_n, new_n);
    if (new_n < old_n) {
      beginRemoveRows({}, new_n, old_n - 1);
      rows_.resize(new_n);
      endRemoveRows();
    }
    for (int r = 0; r < common; ++r) {
      if (rows_[r] == rows[r]) continue;
      rows_[r] = std::move(rows[r]);
      const auto i = index(r);
      emit dataChanged(i, i);
    }
    if (new_n > old_n) {
      beginInsertRows({}, old_n, new_n - 1);
      for (int r = old_n; r < new_n; ++r) rows_.append(std::move(rows[r]));
      endInsertRows();
    }
    if (new_n != old_n) emit count_changed();
  }

 protected:
  int size() const override { return rows_.size(); }
  const void* row_ptr(int row) const override { return &rows_[row]; }
  void* row_ptr_mut(int row) override { return &rows_[row]; }
  QVariant row_variant(int row) const override { return QVariant::fromValue(rows_[row]); }
  bool assign_variant(int row, const QVariant& value) override {
    if (!value.canConvert<T>()) return false;
    rows_[row] = value.value<T>();
    return true;
  }

 private:
  QList<T> rows_;
};

// A record's inner list of records: a shared model that copies of the record share. The model
// lives in C++ ownership; QML only borrows it.
template <typename T>
class Nested {
 public:
  Nested() : model_(make({})) {}
  explicit Nested(QList<T> rows) : model_(make(std::move(rows))) {}

  ListModel<T>& operator*() const { return *model_; }
  ListModel<T>* operator->() const { return model_.get(); }
  RecordModel* get() const { return model_.get(); }

  // Two records are equal in their nested list when they share the same model.
  bool operator==(const Nested& other) const { return model_ == other.model_; }

 private:
  static std::shared_ptr<ListModel<T>> make(QList<T> rows) {
    auto m = std::make_shared<ListModel<T>>(std::move(rows));
    QQmlEngine::setObjectOwnership(m.get(), QQmlEngine::CppOwnership);
    return m;
  }
  std::shared_ptr<ListModel<T>> model_;
};

}  // namespace korvel::bridge
