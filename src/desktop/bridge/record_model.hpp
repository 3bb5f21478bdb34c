// Row models over Q_GADGET records.
//
// RecordModel is the QAbstractListModel that QML sees: one role per property of the record's
// gadget meta-object, named like the field, plus `modelData` for the whole record. ListModel<T>
// is the typed model the controllers use; it keeps the rows as values of T.
//
// `replace_all` is the refresh path: rows equal at the start and at the end of the old and the
// new list are left alone, changed rows between them emit dataChanged (one for each run of
// consecutive changed rows), and the surplus or the new rows between them are removed or inserted
// in one block, so delegates of unchanged rows are neither reset nor re-created (a row gone from
// the front of a long list costs one removal, not a change of every row after it). The model is
// never reset.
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

  // `removed`, when given, receives the rows that left (moved, in their order) instead of their
  // being destroyed here: a caller lets a list of 100,000 go elsewhere than the UI thread.
  void replace_all(QList<T> rows, QList<T>* removed = nullptr) {
    const int old_n = rows_.size();
    const int new_n = rows.size();
    // Rows equal at both ends stay where they are; only the middle differs. A row that left the
    // front or the middle is a removal there, so the rows after it keep their delegates.
    int head = 0;
    while (head < old_n && head < new_n && rows_[head] == rows[head]) ++head;
    int tail = 0;
    while (tail < old_n - head && tail < new_n - head &&
           rows_[old_n - 1 - tail] == rows[new_n - 1 - tail]) {
      ++tail;
    }
    const int old_mid = old_n - head - tail;
    const int new_mid = new_n - head - tail;
    const int common = std::min(old_mid, new_mid);
    Changed changed(*this);
    for (int r = head; r < head + common; ++r) {
      if (rows_[r] == rows[r]) continue;
      rows_[r] = std::move(rows[r]);
      changed.add(r);
    }
    changed.flush();
    if (old_mid > new_mid) {
      const int first = head + common;
      beginRemoveRows({}, first, first + old_mid - new_mid - 1);
      take(first, old_mid - new_mid, removed);
      endRemoveRows();
    } else if (new_mid > old_mid) {
      const int first = head + common;
      beginInsertRows({}, first, first + new_mid - old_mid - 1);
      rows_.insert(first, new_mid - old_mid, T{});
      for (int r = first; r < first + new_mid - old_mid; ++r) rows_[r] = std::move(rows[r]);
      endInsertRows();
    }
    if (new_n != old_n) emit count_changed();
  }

  // The same for rows that carry a key of their own that increases along the list (job ids in
  // queue order): rows are matched by key, so a row that left anywhere is one removal and rows
  // that arrived are insertions at their place, however the rest shifted; matched rows emit
  // dataChanged only when they differ. When the keys do not increase strictly along both lists,
  // this is the plain replace_all above.
  template <typename KeyFn>
  void replace_all(QList<T> rows, KeyFn key, QList<T>* removed = nullptr) {
    auto increasing = [&key](const QList<T>& list) {
      for (qsizetype i = 1; i < list.size(); ++i) {
        if (!(key(list[i - 1]) < key(list[i]))) return false;
      }
      return true;
    };
    if (!increasing(rows_) || !increasing(rows)) return replace_all(std::move(rows), removed);
    const int new_n = rows.size();
    const int old_n = rows_.size();
    int r = 0;  // the model's row being looked at, as edited so far
    int j = 0;  // the new row that belongs there
    Changed changed(*this);
    while (r < rows_.size() || j < new_n) {
      if (r < rows_.size() && (j == new_n || key(rows_[r]) < key(rows[j]))) {
        changed.flush();
        int end = r + 1;
        while (end < rows_.size() && (j == new_n || key(rows_[end]) < key(rows[j]))) ++end;
        beginRemoveRows({}, r, end - 1);
        take(r, end - r, removed);
        endRemoveRows();
        continue;
      }
      if (r == rows_.size() || key(rows[j]) < key(rows_[r])) {
        changed.flush();
        int end = j + 1;
        while (end < new_n && (r == rows_.size() || key(rows[end]) < key(rows_[r]))) ++end;
        beginInsertRows({}, r, r + (end - j) - 1);
        rows_.insert(r, end - j, T{});
        for (int k = j; k < end; ++k) rows_[r + (k - j)] = std::move(rows[k]);
        endInsertRows();
        r += end - j;
        j = end;
        continue;
      }
      if (!(rows_[r] == rows[j])) {
        rows_[r] = std::move(rows[j]);
        changed.add(r);
      }
      ++r;
      ++j;
    }
    changed.flush();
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
  // Removes `n` rows from `first`, moved into `removed` when given.
  void take(int first, int n, QList<T>* removed) {
    if (removed && removed->isEmpty() && first == 0 && n == rows_.size()) {
      // Every row goes: the list itself changes hands.
      removed->swap(rows_);
      return;
    }
    if (removed) {
      removed->reserve(removed->size() + n);
      for (int k = first; k < first + n; ++k) removed->append(std::move(rows_[k]));
    }
    rows_.remove(first, n);
  }

  // Changed rows told in runs: consecutive changed rows are one dataChanged, not one each (a
  // view handles each signal on its own, and a folder's 10,000 rows changed at the end of its
  // read took the UI thread seconds one by one).
  class Changed {
   public:
    explicit Changed(ListModel& model) : model_(model) {}
    void add(int row) {
      if (first_ >= 0 && row == last_ + 1) {
        last_ = row;
        return;
      }
      flush();
      first_ = last_ = row;
    }
    void flush() {
      if (first_ < 0) return;
      emit model_.dataChanged(model_.index(first_), model_.index(last_));
      first_ = last_ = -1;
    }

   private:
    ListModel& model_;
    int first_ = -1;
    int last_ = -1;
  };

  QList<T> rows_;
};

// A record's inner list of records: a shared model that copies of the record share. The model
// lives in C++ ownership; QML only borrows it. It is made the first time it is asked for (by QML
// through `get`, or `*` and `->`): until then the rows are held alone, so that a long list of
// records (a transfer's Files table of 40,000 rows) keeps one model per row QML has shown, not
// one per row. `rows`, `at` and `set` read and write the rows without making the model.
template <typename T>
class Nested {
 public:
  Nested() : held_(std::make_shared<Held>()) {}
  explicit Nested(QList<T> rows) : held_(std::make_shared<Held>()) {
    held_->rows = std::move(rows);
  }

  ListModel<T>& operator*() const { return model(); }
  ListModel<T>* operator->() const { return &model(); }
  RecordModel* get() const { return &model(); }

  const QList<T>& rows() const { return held_->model ? held_->model->rows() : held_->rows; }
  const T& at(int row) const { return rows().at(row); }
  // Writes one row (through the model once it is made, which tells its views).
  void set(int row, const T& value) const {
    if (held_->model) return held_->model->set(row, value);
    if (row >= 0 && row < held_->rows.size()) held_->rows[row] = value;
  }

  // Two records are equal in their nested list when they share the same rows.
  bool operator==(const Nested& other) const { return held_ == other.held_; }

 private:
  struct Held {
    QList<T> rows;  // until the model is made
    std::unique_ptr<ListModel<T>> model;
  };
  ListModel<T>& model() const {
    if (!held_->model) {
      held_->model = std::make_unique<ListModel<T>>(std::exchange(held_->rows, {}));
      QQmlEngine::setObjectOwnership(held_->model.get(), QQmlEngine::CppOwnership);
    }
    return *held_->model;
  }
  std::shared_ptr<Held> held_;
};

}  // namespace korvel::bridge
