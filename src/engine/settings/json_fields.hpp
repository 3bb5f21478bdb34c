// The field tables of the settings records. Each record has one table, a row per key in file
// order: the key's name, the member it fills and how its value is read and written. Both readers
// (text and value) and the writer are made from that one table, so a key added in the middle of a
// record cannot shift the others, and reader and writer cannot disagree about names or order.
//
// A record being read holds its own default values on entry (its member initialisers, the one
// place of the factory values); a present key overwrites its field, an absent key leaves the
// default. A row can instead start its field from the type's default (`Fresh`) or read a key of
// older files that is never written again (`Legacy`). Compile-time tables; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/settings/json.hpp"
#include "engine/settings/names.hpp"

namespace korvel::settings::fields {

namespace fs = std::filesystem;
using json::Status;

// A record's table: specialised per record with `name`, the readers' text for it ("struct
// MediaTemplate"), and `table`, a tuple of `Field`s in file order.
template <class Rec>
struct Record {};

template <class Rec>
concept HasTable = requires {
  Record<Rec>::table;
};

// ---- values by type ----

template <class R>
Status read_value(R& r, bool& v);
template <class R>
Status read_value(R& r, std::string& v);
template <class R>
Status read_value(R& r, fs::path& v);
template <class R>
Status read_value(R& r, uint8_t& v);
template <class R>
Status read_value(R& r, uint32_t& v);
template <class R>
Status read_value(R& r, std::optional<bool>& v);
template <class R>
Status read_value(R& r, std::optional<float>& v);
template <class R>
Status read_value(R& r, std::optional<std::string>& v);
template <class R>
Status read_value(R& r, std::optional<fs::path>& v);
template <class R>
Status read_value(R& r, std::array<std::string, 3>& v);
template <class R>
Status read_value(R& r, std::set<std::string>& v);
template <class R, class T>
Status read_value(R& r, std::vector<T>& v);
template <class R, class T>
Status read_value(R& r, std::map<std::string, T>& v);
template <class R, HasTable Rec>
Status read_value(R& r, Rec& v);

void write_value(json::Writer& w, bool v);
void write_value(json::Writer& w, const std::string& v);
void write_value(json::Writer& w, const fs::path& v);
void write_value(json::Writer& w, uint8_t v);
void write_value(json::Writer& w, uint32_t v);
void write_value(json::Writer& w, const std::optional<float>& v);
void write_value(json::Writer& w, const std::optional<std::string>& v);
void write_value(json::Writer& w, const std::optional<fs::path>& v);
void write_value(json::Writer& w, const std::array<std::string, 3>& v);
void write_value(json::Writer& w, const std::set<std::string>& v);
template <class T>
void write_value(json::Writer& w, const std::vector<T>& v);
template <class T>
void write_value(json::Writer& w, const std::map<std::string, T>& v);
template <HasTable Rec>
void write_value(json::Writer& w, const Rec& v);

// ---- how a row reads and writes its member ----

// By the member's type (read_value / write_value).
struct Plain {
  static constexpr bool written = true;
  template <class R, class T>
  Status read(R& r, T& v) const {
    return read_value(r, v);
  }
  template <class T>
  void write(json::Writer& w, const T& v) const {
    write_value(w, v);
  }
};

// By the member's type, the field starting from its type's default instead of the record's.
struct Fresh : Plain {
  template <class R, class T>
  Status read(R& r, T& v) const {
    v = T{};
    return read_value(r, v);
  }
};

// An enumeration by the names of its table.
template <size_t N>
struct Enum {
  static constexpr bool written = true;
  const names::Table<N>* table;

  template <class R, class E>
  Status read(R& r, E& v) const {
    return names::read(r, *table, v);
  }
  template <class E>
  void write(json::Writer& w, E v) const {
    w.string(names::name_in(*table, v));
  }
};

// An optional enumeration: null or a name of its table.
template <size_t N>
struct OptEnum {
  static constexpr bool written = true;
  const names::Table<N>* table;

  template <class R, class E>
  Status read(R& r, std::optional<E>& v) const {
    if (r.at_null()) {
      v.reset();
      return r.read_null();
    }
    E e{};
    if (auto st = names::read(r, *table, e); !st) return st;
    v = e;
    return {};
  }
  template <class E>
  void write(json::Writer& w, const std::optional<E>& v) const {
    v ? w.string(names::name_in(*table, *v)) : w.null();
  }
};

// A key of older files: read as `Codec` reads it, never written.
template <class Codec = Plain>
struct Legacy {
  static constexpr bool written = false;
  Codec codec{};

  template <class R, class T>
  Status read(R& r, T& v) const {
    return codec.read(r, v);
  }
};

template <size_t N>
constexpr Enum<N> enum_of(const names::Table<N>& t) {
  return {&t};
}
template <size_t N>
constexpr OptEnum<N> opt_enum_of(const names::Table<N>& t) {
  return {&t};
}

// One row of a table.
template <class Rec, class T, class Codec>
struct Field {
  std::string_view name;
  T Rec::*member;
  Codec codec;
};

template <class Rec, class T, class Codec = Plain>
constexpr Field<Rec, T, Codec> field(std::string_view name, T Rec::*member, Codec codec = {}) {
  return {name, member, codec};
}

// The keys of a table, in its order.
template <class Table>
constexpr auto keys_of(const Table& table) {
  return std::apply(
      [](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.name...}; },
      table);
}

template <HasTable Rec>
inline constexpr auto kKeys = keys_of(Record<Rec>::table);

namespace detail {

// Calls `f(row)` for row number `k` of `table`.
template <class Table, class F, size_t... I>
Status at_row(const Table& table, size_t k, F&& f, std::index_sequence<I...>) {
  Status st;
  (void)((I == k ? (st = f(std::get<I>(table)), true) : false) || ...);
  return st;
}

}  // namespace detail

// Reads a record with a text or value reader: an object by its keys (unknown keys skipped,
// repeated ones refused) or an array of the values in table order.
template <class R, HasTable Rec>
Status read_record(R& r, Rec& rec) {
  constexpr const auto& table = Record<Rec>::table;
  constexpr size_t rows = std::tuple_size_v<std::remove_cvref_t<decltype(table)>>;
  return r.read_struct(Record<Rec>::name, kKeys<Rec>, [&](size_t k) -> Status {
    return detail::at_row(
        table, k, [&](const auto& f) { return f.codec.read(r, rec.*f.member); },
        std::make_index_sequence<rows>{});
  });
}

// Writes a record as an object with every written key of its table, in table order.
template <HasTable Rec>
void write_record(json::Writer& w, const Rec& rec) {
  w.begin_object();
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& row) {
          if constexpr (std::remove_cvref_t<decltype(row.codec)>::written) {
            w.key(row.name);
            row.codec.write(w, rec.*row.member);
          }
        };
        (one(f), ...);
      },
      Record<Rec>::table);
  w.end_object();
}

// ---- definitions ----

template <class R>
Status read_value(R& r, bool& v) {
  return r.read_bool(v);
}
template <class R>
Status read_value(R& r, std::string& v) {
  return r.read_string(v);
}
template <class R>
Status read_value(R& r, fs::path& v) {
  return r.read_path(v);
}
template <class R>
Status read_value(R& r, uint8_t& v) {
  return r.read_u8(v);
}
template <class R>
Status read_value(R& r, uint32_t& v) {
  return r.read_u32(v);
}
template <class R>
Status read_value(R& r, std::optional<bool>& v) {
  if (r.at_null()) {
    v.reset();
    return r.read_null();
  }
  bool b = false;
  if (auto st = r.read_bool(b); !st) return st;
  v = b;
  return {};
}
template <class R>
Status read_value(R& r, std::optional<float>& v) {
  return r.read_opt_f32(v);
}
template <class R>
Status read_value(R& r, std::optional<std::string>& v) {
  return r.read_opt_string(v);
}
template <class R>
Status read_value(R& r, std::optional<fs::path>& v) {
  return r.read_opt_path(v);
}
template <class R>
Status read_value(R& r, std::array<std::string, 3>& v) {
  return r.read_string3(v);
}
// A list replaces the field only when it was read whole.
template <class R, class T>
Status read_value(R& r, std::vector<T>& v) {
  std::vector<T> list;
  auto st = r.read_seq([&]() -> Status {
    T item{};
    if (auto e = read_value(r, item); !e) return e;
    list.push_back(std::move(item));
    return {};
  });
  if (st) v = std::move(list);
  return st;
}
template <class R>
Status read_value(R& r, std::set<std::string>& v) {
  std::vector<std::string> list;
  if (auto st = read_value(r, list); !st) return st;
  v = std::set<std::string>(list.begin(), list.end());
  return {};
}
// A map replaces the field only when it was read whole; a repeated key keeps its last value.
template <class R, class T>
Status read_value(R& r, std::map<std::string, T>& v) {
  std::map<std::string, T> map;
  auto st = r.read_map([&](std::string key) -> Status {
    T item{};
    if (auto e = read_value(r, item); !e) return e;
    map[std::move(key)] = std::move(item);
    return {};
  });
  if (st) v = std::move(map);
  return st;
}
template <class R, HasTable Rec>
Status read_value(R& r, Rec& v) {
  return read_record(r, v);
}

inline void write_value(json::Writer& w, bool v) {
  w.boolean(v);
}
inline void write_value(json::Writer& w, const std::string& v) {
  w.string(v);
}
inline void write_value(json::Writer& w, const fs::path& v) {
  w.path(v);
}
inline void write_value(json::Writer& w, uint8_t v) {
  w.u64(v);
}
inline void write_value(json::Writer& w, uint32_t v) {
  w.u64(v);
}
inline void write_value(json::Writer& w, const std::optional<float>& v) {
  w.opt_f32(v);
}
inline void write_value(json::Writer& w, const std::optional<std::string>& v) {
  w.opt_string(v);
}
inline void write_value(json::Writer& w, const std::optional<fs::path>& v) {
  w.opt_path(v);
}
inline void write_value(json::Writer& w, const std::array<std::string, 3>& v) {
  w.strings(v);
}
inline void write_value(json::Writer& w, const std::set<std::string>& v) {
  w.strings(v);
}
template <class T>
void write_value(json::Writer& w, const std::vector<T>& v) {
  w.begin_array();
  for (const auto& item : v) {
    w.element();
    write_value(w, item);
  }
  w.end_array();
}
template <class T>
void write_value(json::Writer& w, const std::map<std::string, T>& v) {
  w.begin_object();
  for (const auto& [key, item] : v) {
    w.key(key);
    write_value(w, item);
  }
  w.end_object();
}
template <HasTable Rec>
void write_value(json::Writer& w, const Rec& v) {
  write_record(w, v);
}

}  // namespace korvel::settings::fields
