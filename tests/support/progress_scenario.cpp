/*
 * Replays a JSON list of steps onto an IngestProgress object, so that its properties and row
 * models show a scripted state. Each step is an object with one key that picks the target; its
 * value is turned into typed records through Qt's meta-object system, which makes the JSON keys
 * the property names. Errors travel up as text, gaining the step number and then the file path on
 * the way. Steps run in order and are not undone, so whatever ran before a failure stays applied.
 */
#include "progress_scenario.hpp"

#include <fmt/format.h>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMetaProperty>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

#include "desktop/bridge/records_ingest.hpp"
#include "desktop/ingest/ingest_progress.hpp"

namespace korvel::test {

namespace {

using bridge::DestCard;
using bridge::DestCell;
using bridge::FileRow;
using bridge::LogRow;
using Result = std::expected<void, std::string>;

std::string str(const QString& s) {
  return s.toStdString();
}

// The copy number `i` put into the strings of a repeated item.
QJsonValue number_copy(const QJsonValue& v, int i) {
  // Matches {i}, {i+N} and {i:0W}, or both options together. With i = 2, "clip{i+1:03}" captures 1
  // and 3 and becomes "clip003".
  static const QRegularExpression mark(QStringLiteral(R"(\{i(?:\+(\d+))?(?::0(\d+))?\})"));
  if (v.isString()) {
    QString s = v.toString();
    QString out;
    qsizetype at = 0;
    for (auto it = mark.globalMatch(s); it.hasNext();) {
      const auto m = it.next();
      out += s.mid(at, m.capturedStart() - at);
      // A missing offset is captured as an empty string, which toInt turns into 0.
      const int n = i + m.captured(1).toInt();
      const int width = m.captured(2).isEmpty() ? 0 : m.captured(2).toInt();
      out += QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
      at = m.capturedEnd();
    }
    return out + s.mid(at);
  }
  if (v.isArray()) {
    QJsonArray a;
    for (const auto& e : v.toArray()) a.append(number_copy(e, i));
    return a;
  }
  if (v.isObject()) {
    QJsonObject o = v.toObject();
    // Only values are numbered; marks inside object keys stay as written.
    for (auto it = o.begin(); it != o.end(); ++it) it.value() = number_copy(it.value(), i);
    return o;
  }
  return v;
}

// A list with its {"repeat": n, "item": x} elements expanded.
std::expected<QJsonArray, std::string> expand(const QJsonValue& v, std::string_view what) {
  if (!v.isArray()) return std::unexpected(fmt::format("{} must be a list", what));
  QJsonArray out;
  for (const auto& e : v.toArray()) {
    const QJsonObject o = e.toObject();
    // Strings are numbered only inside repeated items, with copies counted from 0. A repeat nested
    // in an item is copied, not expanded, by this function.
    if (e.isObject() && o.contains(QLatin1String("repeat"))) {
      if (o.size() != 2 || !o.value(QLatin1String("item")).isObject() ||
          !o.value(QLatin1String("repeat")).isDouble()) {
        return std::unexpected(fmt::format("a repeat in {} needs a number and an item", what));
      }
      const int n = o.value(QLatin1String("repeat")).toInt();
      // A count of zero or below adds no elements and is not an error.
      for (int i = 0; i < n; ++i) out.append(number_copy(o.value(QLatin1String("item")), i));
    } else {
      out.append(e);
    }
  }
  return out;
}

// A JSON value converted to a property's type; ints must be whole numbers.
std::expected<QVariant, std::string> value_for(const QMetaProperty& prop, const QJsonValue& v) {
  const QMetaType type = prop.metaType();
  // The value is wrapped in an array because a QJsonDocument holds only an array or object at its
  // top, so a rejected 2.5 is reported as [2.5].
  auto fail = [&] {
    return std::unexpected(fmt::format(
        "{} cannot take the value {}", prop.name(),
        str(QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)))));
  };
  switch (type.id()) {
    case QMetaType::QString:
      if (!v.isString()) return fail();
      return QVariant(v.toString());
    case QMetaType::Bool:
      if (!v.isBool()) return fail();
      return QVariant(v.toBool());
    case QMetaType::Int:
      // toInt returns 0 for a number that is fractional or out of int range, so 2.5 compares
      // against 0 and is refused, while 3.0 passes as 3.
      if (!v.isDouble() || v.toDouble() != static_cast<double>(v.toInt())) return fail();
      return QVariant(v.toInt());
    case QMetaType::Double:
      if (!v.isDouble()) return fail();
      return QVariant(v.toDouble());
    default:
      break;
  }
  // QList<int> has no built-in type id to use as a case label, so it is compared by meta type.
  if (type == QMetaType::fromType<QList<int>>()) {
    if (!v.isArray()) return fail();
    QList<int> out;
    for (const auto& e : v.toArray()) {
      if (!e.isDouble() || e.toDouble() != static_cast<double>(e.toInt())) return fail();
      out.append(e.toInt());
    }
    return QVariant::fromValue(out);
  }
  return fail();
}

// A record with the given fields; `skip` names a field handled by the caller.
template <typename T>
std::expected<T, std::string> record(const QJsonValue& v, QLatin1String skip = {}) {
  if (!v.isObject())
    return std::unexpected(fmt::format("a {} must be an object", T::staticMetaObject.className()));
  // Starts from a default T, so fields left out of the JSON keep their default values.
  T out;
  const QJsonObject o = v.toObject();
  for (auto it = o.begin(); it != o.end(); ++it) {
    if (!skip.isEmpty() && it.key() == skip) continue;
    const QMetaObject& mo = T::staticMetaObject;
    const int i = mo.indexOfProperty(it.key().toUtf8().constData());
    // An unknown key is an error, so a misspelt field cannot pass unnoticed. Callers must
    // therefore remove or skip keys that are not properties of T.
    if (i < 0) {
      return std::unexpected(fmt::format("{} has no field {}", mo.className(), str(it.key())));
    }
    const QMetaProperty prop = mo.property(i);
    auto value = value_for(prop, it.value());
    if (!value) return std::unexpected(value.error());
    if (!prop.writeOnGadget(&out, *value)) {
      return std::unexpected(fmt::format("{} cannot be written", prop.name()));
    }
  }
  return out;
}

// Expands repeats, then converts each element; the first bad one fails the whole list.
template <typename T>
std::expected<QList<T>, std::string> records(const QJsonValue& v, std::string_view what) {
  auto list = expand(v, what);
  if (!list) return std::unexpected(list.error());
  QList<T> out;
  for (const auto& e : *list) {
    auto r = record<T>(e);
    if (!r) return std::unexpected(r.error());
    out.append(std::move(*r));
  }
  return out;
}

// The cells are a nested list that value_for cannot convert, so they are skipped in the record and
// built separately. Without the key, the row keeps its default cells.
std::expected<FileRow, std::string> file_row(const QJsonValue& v) {
  auto row = record<FileRow>(v, QLatin1String("cells"));
  if (!row) return row;
  const QJsonObject o = v.toObject();
  if (o.contains(QLatin1String("cells"))) {
    auto cells = records<DestCell>(o.value(QLatin1String("cells")), "cells");
    if (!cells) return std::unexpected(cells.error());
    row->cells = bridge::Nested<DestCell>(std::move(*cells));
  }
  return row;
}

// Accepts 0 to size - 1, so callers can index with the result directly. With size 0 every index is
// refused. A missing key reads as undefined and fails the number test.
std::expected<int, std::string> index_in(const QJsonObject& o, const char* key, int size) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (!v.isDouble()) return std::unexpected(fmt::format("\"{}\" must be a number", key));
  const int i = v.toInt();
  if (i < 0 || i >= size) {
    return std::unexpected(fmt::format("\"{}\" {} is outside 0 to {}", key, i, size - 1));
  }
  return i;
}

// A copy of `o` without the keys.
QJsonObject without(QJsonObject o, std::initializer_list<const char*> keys) {
  for (const char* k : keys) o.remove(QLatin1String(k));
  return o;
}

// Values are written one by one, in the key order of QJsonObject, which is sorted and not the
// order in the file. Those written before a failure stay.
Result set_properties(ingest::IngestProgress& api, const QJsonValue& v) {
  if (!v.isObject()) return std::unexpected("\"set\" must be an object");
  const QJsonObject o = v.toObject();
  const QMetaObject* mo = api.metaObject();
  for (auto it = o.begin(); it != o.end(); ++it) {
    const int i = mo->indexOfProperty(it.key().toUtf8().constData());
    // Indexes below propertyOffset belong to base classes, such as objectName of QObject; the -1
    // for an unknown name falls below it too.
    if (i < mo->propertyOffset() || !mo->property(i).isWritable()) {
      return std::unexpected(fmt::format("no writable property {}", str(it.key())));
    }
    const QMetaProperty prop = mo->property(i);
    auto value = value_for(prop, it.value());
    if (!value) return std::unexpected(value.error());
    if (!prop.write(&api, *value))
      return std::unexpected(fmt::format("{} not written", prop.name()));
  }
  return {};
}

// Dispatches on the single key. The list steps convert their whole value before touching a model,
// so a bad element leaves the old rows in place.
Result step(ingest::IngestProgress& api, const QJsonObject& s) {
  if (s.size() != 1) return std::unexpected("a step has exactly one key");
  const QString key = s.begin().key();
  const QJsonValue v = s.begin().value();
  if (key == QLatin1String("set")) return set_properties(api, v);
  if (key == QLatin1String("drive_cards") || key == QLatin1String("cloud_cards")) {
    auto cards = records<DestCard>(v, str(key));
    if (!cards) return std::unexpected(cards.error());
    (key == QLatin1String("drive_cards") ? api.drive_cards() : api.cloud_cards())
        .replace_all(std::move(*cards));
    return {};
  }
  if (key == QLatin1String("file_rows")) {
    auto list = expand(v, "file_rows");
    if (!list) return std::unexpected(list.error());
    QList<FileRow> rows;
    for (const auto& e : *list) {
      auto r = file_row(e);
      if (!r) return std::unexpected(r.error());
      rows.append(std::move(*r));
    }
    api.file_rows().replace_all(std::move(rows));
    return {};
  }
  if (key == QLatin1String("file_row")) {
    // A value that is not an object becomes an empty one here, and index_in then reports the
    // missing "row".
    const QJsonObject o = v.toObject();
    auto i = index_in(o, "row", api.file_rows().rows().size());
    if (!i) return std::unexpected(i.error());
    const FileRow old = api.file_rows().at(*i);
    // "row" is an address and no FileRow field, so record would reject it if it stayed.
    auto r = file_row(without(o, {"row"}));
    if (!r) return std::unexpected(r.error());
    // A step without "cells" keeps the cells already shown. The other omitted fields are not kept:
    // they return to their defaults.
    if (!o.contains(QLatin1String("cells"))) r->cells = old.cells;
    api.file_rows().set(*i, *r);
    return {};
  }
  if (key == QLatin1String("cell")) {
    const QJsonObject o = v.toObject();
    auto i = index_in(o, "row", api.file_rows().rows().size());
    if (!i) return std::unexpected(i.error());
    auto& cells = *api.file_rows().at(*i).cells;
    // The column limit comes from the chosen row's own cells, so the row index has to be checked
    // first.
    auto j = index_in(o, "column", cells.rows().size());
    if (!j) return std::unexpected(j.error());
    // The cell is replaced as a whole, so fields not named in the step go back to their defaults.
    auto cell = record<DestCell>(without(o, {"row", "column"}));
    if (!cell) return std::unexpected(cell.error());
    cells.set(*j, *cell);
    return {};
  }
  if (key == QLatin1String("log")) {
    auto entry = record<LogRow>(v);
    if (!entry) return std::unexpected(entry.error());
    // Adds one entry at a time, whereas "log_rows" replaces the entire log.
    api.log_rows().append(*entry);
    return {};
  }
  if (key == QLatin1String("log_rows")) {
    auto entries = records<LogRow>(v, "log_rows");
    if (!entries) return std::unexpected(entries.error());
    api.log_rows().replace_all(std::move(*entries));
    return {};
  }
  return std::unexpected(fmt::format("unknown step \"{}\"", str(key)));
}

}  // namespace

// Stops at the first failing step and numbers steps from 1 in the message. An empty list succeeds
// and changes nothing.
Result play_progress(ingest::IngestProgress& api, const QJsonArray& steps) {
  int n = 0;
  for (const auto& s : steps) {
    ++n;
    if (!s.isObject()) return std::unexpected(fmt::format("step {}: not an object", n));
    if (auto r = step(api, s.toObject()); !r) {
      return std::unexpected(fmt::format("step {}: {}", n, r.error()));
    }
  }
  return {};
}

Result play_progress_file(ingest::IngestProgress& api, const QString& path) {
  const QString local = path.startsWith(QLatin1String("file:")) ? QUrl(path).toLocalFile() : path;
  QFile file(local);
  if (!file.open(QIODevice::ReadOnly)) {
    return std::unexpected(fmt::format("cannot read {}: {}", str(local), str(file.errorString())));
  }
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
  if (doc.isNull()) {
    return std::unexpected(fmt::format("{}: {}", str(local), str(error.errorString())));
  }
  const QJsonArray steps =
      doc.isArray() ? doc.array() : doc.object().value(QLatin1String("steps")).toArray();
  // toArray gives an empty list for a missing or mistyped "steps", so this test separates that
  // mistake from a valid empty list.
  if (!doc.isArray() && !doc.object().value(QLatin1String("steps")).isArray()) {
    return std::unexpected(fmt::format("{}: no list of steps", str(local)));
  }
  // Messages end up nested, such as "a.json: step 2: a step has exactly one key".
  if (auto r = play_progress(api, steps); !r) {
    return std::unexpected(fmt::format("{}: {}", str(local), r.error()));
  }
  return {};
}

}  // namespace korvel::test
