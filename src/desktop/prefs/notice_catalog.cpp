/*
 * Reads the notice catalogue from JSON into a NoticeCatalog and looks up GNU licence texts in it.
 * catalog() loads the file on first use and hands its bytes to parse_catalog(), which checks the
 * members one by one through the helpers. The first mismatch ends the parse with a message that
 * says where it is, so callers get either a complete catalogue or an error, never a partial one.
 */
#include "desktop/prefs/notice_catalog.hpp"

#include <QtCore/QFile>

#include <fmt/format.h>

#include "engine/util/json_text.hpp"

namespace korvel::about {

namespace {

using nlohmann::json;

// The document; a repeated key in an object fails the read as a parse error does.
std::expected<json, std::string> read_json(std::string_view text) {
  // A failure may come back as a value or as an exception of the JSON library; both leave here as
  // an error text, so callers need no try block.
  try {
    auto doc = json_text::parse_strict(text);
    if (!doc) return std::unexpected(doc.error().text());
    return std::move(*doc);
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// A required member of `object`, of the given kind; the error names the member and its place.
std::expected<const json*, std::string> member(const json& object, const char* key,
                                               json::value_t kind, std::string_view where) {
  // The pointer returned at the end points into `object`, so the parsed JSON must stay alive while
  // it is used.
  auto it = object.find(key);
  if (it == object.end()) return std::unexpected(fmt::format("{} has no \"{}\"", where, key));
  if (it->type() != kind) {
    // json(kind) makes an empty value of the wanted type just to get its name, as in "\"id\" of
    // licence 3 is a number, not a string".
    return std::unexpected(fmt::format("\"{}\" of {} is a {}, not a {}", key, where,
                                       it->type_name(), json(kind).type_name()));
  }
  return &*it;
}

std::expected<std::vector<std::string>, std::string> strings(const json& array,
                                                             std::string_view where) {
  std::vector<std::string> out;
  for (const auto& s : array) {
    // One element that is not a string fails the whole list; an empty array is accepted and gives
    // an empty list.
    if (!s.is_string()) return std::unexpected(fmt::format("{} holds a {}", where, s.type_name()));
    out.push_back(s.get<std::string>());
  }
  return out;
}

std::expected<Licence, std::string> licence_of(const json& object, size_t index) {
  // Messages count from 1, so index 0 is reported as "licence 1".
  const std::string where = fmt::format("licence {}", index + 1);
  if (!object.is_object()) return std::unexpected(where + " is not an object");
  Licence l;
  auto id = member(object, "id", json::value_t::string, where);
  if (!id) return std::unexpected(id.error());
  auto name = member(object, "name", json::value_t::string, where);
  if (!name) return std::unexpected(name.error());
  auto texts = member(object, "texts", json::value_t::array, where);
  if (!texts) return std::unexpected(texts.error());
  l.id = (*id)->get<std::string>();
  l.name = (*name)->get<std::string>();
  for (size_t t = 0; t < (*texts)->size(); ++t) {
    const json& text = (**texts)[t];
    // The id is known by now, so errors inside a text name the licence by it, as in "text 2 of
    // licence MIT".
    const std::string text_where = fmt::format("text {} of licence {}", t + 1, l.id);
    if (!text.is_object()) return std::unexpected(text_where + " is not an object");
    auto body = member(text, "text", json::value_t::string, text_where);
    if (!body) return std::unexpected(body.error());
    auto packages = member(text, "packages", json::value_t::array, text_where);
    if (!packages) return std::unexpected(packages.error());
    auto libraries = strings(**packages, "\"packages\" of " + text_where);
    if (!libraries) return std::unexpected(libraries.error());
    l.texts.push_back({(*body)->get<std::string>(), std::move(*libraries)});
  }
  return l;
}

}  // namespace

std::expected<NoticeCatalog, std::string> parse_catalog(std::string_view text) {
  auto doc = read_json(text);
  if (!doc) return std::unexpected(doc.error());
  if (!doc->is_object()) return std::unexpected("the catalogue is not a JSON object");
  NoticeCatalog out;
  auto licences = member(*doc, "licences", json::value_t::array, "the catalogue");
  if (!licences) return std::unexpected(licences.error());
  // The licences keep the order of the file.
  for (size_t i = 0; i < (*licences)->size(); ++i) {
    auto l = licence_of((**licences)[i], i);
    if (!l) return std::unexpected(l.error());
    out.licences.push_back(std::move(*l));
  }
  auto toolkit = member(*doc, "toolkit", json::value_t::array, "the catalogue");
  if (!toolkit) return std::unexpected(toolkit.error());
  auto packages = strings(**toolkit, "\"toolkit\"");
  if (!packages) return std::unexpected(packages.error());
  out.toolkit = std::move(*packages);
  auto notices = member(*doc, "notices", json::value_t::object, "the catalogue");
  if (!notices) return std::unexpected(notices.error());
  for (const auto& [key, value] : (*notices)->items()) {
    if (!value.is_string()) {
      return std::unexpected(fmt::format("notice \"{}\" is a {}", key, value.type_name()));
    }
    out.notices.emplace(key, value.get<std::string>());
  }
  return out;
}

// Finds the text for a GNU identifier. The "-only" and "-or-later" forms share one text, stored
// under a single key: "LGPL-2.1-only" matches the second row and reads the notice
// "LGPL-2.1-or-later". The result is null for any other identifier and for a key the catalogue
// lacks; otherwise it points into `catalog` and lives no longer than that.
const std::string* gnu_licence_text(const NoticeCatalog& catalog, std::string_view spdx) {
  static constexpr std::pair<std::string_view, const char*> kTexts[] = {
      {"GPL-2.0", "GPL-2.0-or-later"},
      {"LGPL-2.1", "LGPL-2.1-or-later"},
      {"GPL-3.0", "GPL-3.0-only"},
      {"LGPL-3.0", "LGPL-3.0-only"},
  };
  for (const auto& [version, key] : kTexts) {
    if (spdx == std::string(version) + "-only" || spdx == std::string(version) + "-or-later") {
      auto it = catalog.notices.find(key);
      return it == catalog.notices.end() ? nullptr : &it->second;
    }
  }
  return nullptr;
}

const std::expected<NoticeCatalog, std::string>& catalog() {
  // Initialised once, by the first caller, even if several threads arrive together. A failure is
  // kept as well: later calls return the same error without reading the file again.
  static const std::expected<NoticeCatalog, std::string> parsed =
      []() -> std::expected<NoticeCatalog, std::string> {
    QFile file(QString::fromLatin1(kCatalogPath));
    if (!file.open(QIODevice::ReadOnly)) {
      return std::unexpected(fmt::format("{}: {}", kCatalogPath, file.errorString().toStdString()));
    }
    const QByteArray bytes = file.readAll();
    auto c = parse_catalog(std::string_view(bytes.constData(), size_t(bytes.size())));
    // The path is put in front here because parse_catalog() sees only the text and cannot name its
    // source.
    if (!c) return std::unexpected(fmt::format("{}: {}", kCatalogPath, c.error()));
    return c;
  }();
  return parsed;
}

}  // namespace korvel::about
