// The open-source notices compiled into Korvel: the reader of the catalogue, and the check that
// the catalogue covers what this build really uses: every library the korvel program links
// (read from the program file itself) and every Qt module its views import.
#include <gtest/gtest.h>

#include <elf.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QLibraryInfo>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/prefs/ffmpeg_facts.hpp"
#include "desktop/prefs/notice_catalog.hpp"
#include "support/child_process.hpp"

using namespace korvel;
namespace fs = std::filesystem;

namespace {

// Without the variable the current directory is taken, so a run by hand has to start in the build
// directory.
fs::path build_dir() {
  const char* b = std::getenv("KORVEL_BUILD_DIR");
  return b ? fs::path(b) : fs::path(".");
}
fs::path source_dir() {
  const char* s = std::getenv("KORVEL_SOURCE_DIR");
  return s ? fs::path(s) : fs::path(".");
}

// A file that cannot be opened reads as an empty string, which needed() turns into an empty list
// and the import scan into no lines.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The DT_NEEDED entries of a 64-bit little-endian ELF file, in order.
std::vector<std::string> needed(const fs::path& file) {
  const std::string bytes = read_all(file);
  if (bytes.size() < sizeof(Elf64_Ehdr) || bytes.compare(0, 4, ELFMAG) != 0) return {};
  Elf64_Ehdr eh;
  std::memcpy(&eh, bytes.data(), sizeof eh);
  // Section i's header lies at e_shoff + i * e_shentsize: with a table at 1000 and entries of 64
  // bytes, section 3 is at 1192. It is copied out with memcpy because the string's buffer promises
  // no alignment for the ELF structs.
  auto section = [&](size_t i) {
    Elf64_Shdr sh;
    std::memcpy(&sh, bytes.data() + eh.e_shoff + i * eh.e_shentsize, sizeof sh);
    return sh;
  };
  std::vector<std::string> out;
  for (size_t i = 0; i < eh.e_shnum; ++i) {
    const Elf64_Shdr dyn = section(i);
    if (dyn.sh_type != SHT_DYNAMIC) continue;
    // The dynamic section's sh_link is the index of its string table; the d_val of a DT_NEEDED
    // entry is an offset into that table, not into the file.
    const Elf64_Shdr str = section(dyn.sh_link);
    for (size_t off = 0; off + sizeof(Elf64_Dyn) <= dyn.sh_size; off += sizeof(Elf64_Dyn)) {
      Elf64_Dyn d;
      std::memcpy(&d, bytes.data() + dyn.sh_offset + off, sizeof d);
      // DT_NULL ends the list even where the section is longer; what follows is padding.
      if (d.d_tag == DT_NULL) break;
      if (d.d_tag == DT_NEEDED) out.emplace_back(bytes.data() + str.sh_offset + d.d_un.d_val);
    }
  }
  return out;
}

// Library name → path, as the dynamic loader resolves them for `file`.
std::map<std::string, std::string> resolved(const fs::path& file) {
  std::map<std::string, std::string> out;
  const auto r = test::run_capture({"ldd", file.string()});
  std::istringstream lines(r.out);
  std::string line;
  // Takes "libz.so.1 => /lib/libz.so.1 (0x…)" apart into name and path. Lines without an arrow
  // followed by an absolute path do not match, so a library reported as "not found" is simply
  // absent from the map and the caller's check of the name fails.
  static const std::regex entry(R"(^\s*(\S+)\s+=>\s+(/\S+))");
  for (std::smatch m; std::getline(lines, line);) {
    if (std::regex_search(line, m, entry)) out[m[1]] = m[2];
  }
  return out;
}

// The Debian package that installed `path`; empty when none did.
std::string owner(const std::string& path) {
  // The file itself first: with a merged /usr the loader's path may not be the one dpkg knows.
  std::vector<std::string> candidates{fs::weakly_canonical(path).string(), path};
  // The count is fixed before the loop because the body appends to the list; the added spellings
  // are tried after the two original paths. "/usr/lib/x/libz.so.1" adds "/lib/x/libz.so.1", and
  // the other way round.
  for (size_t i = 0, n = candidates.size(); i < n; ++i) {
    // A copy, not a reference: push_back may move the vector's elements while p is still in use.
    const std::string p = candidates[i];
    if (p.starts_with("/usr/lib/")) candidates.push_back(p.substr(4));
    if (p.starts_with("/lib/")) candidates.push_back("/usr" + p);
  }
  for (const auto& p : candidates) {
    const auto r = test::run_capture({"dpkg-query", "-S", p});
    // dpkg-query answers "libz1:amd64: /usr/lib/…", and the text before the first colon is the
    // package name without its architecture.
    if (r.status == 0 && r.out.find(':') != std::string::npos)
      return r.out.substr(0, r.out.find(':'));
  }
  return {};
}

// The format has no line feed, so the output can be compared as it stands. A failed query gives an
// empty string, which equals no package name.
std::string source_package(const std::string& package) {
  auto r = test::run_capture({"dpkg-query", "-W", "-f=${source:Package}", package});
  return r.status == 0 ? r.out : std::string();
}

// Cuts "liba1 1.0-1" to "liba1"; a text without a space is returned whole, since find then gives
// npos.
std::string first_word(const std::string& s) {
  return s.substr(0, s.find(' '));
}

// QCoreApplication keeps references to argc and argv, so all of them are static and the
// application is never deleted. It is created once, by whichever test calls this first.
const about::NoticeCatalog& compiled() {
  static int argc = 1;
  static char a0[] = "about_catalogue_test";
  static char* argv[] = {a0, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);  // for the resource system
  (void)app;
  const auto& c = about::catalog();
  // The failure is recorded here, and the empty catalogue returned below lets the caller run into
  // its own checks instead of reading a result that holds an error.
  if (!c) ADD_FAILURE() << c.error();
  static const about::NoticeCatalog empty;
  return c ? *c : empty;
}

}  // namespace

TEST(NoticeCatalog, ReadsTheFileAndRejectsWhatIsNotACatalogue) {
  // The fields "future" and "unknown" check that unknown names are skipped at both levels. The
  // empty "texts" of Zlib is accepted by the parser; only the test of the compiled-in catalogue
  // demands texts.
  auto good = about::parse_catalog(R"({
    "licences": [{"id": "MIT", "name": "MIT License", "future": 1,
                  "texts": [{"text": "Copyright: 2020 A\n\nPermission…", "packages": ["liba1 1.0-1", "libb2 2.0"]}]},
                 {"id": "Zlib", "name": "zlib License", "texts": []}],
    "toolkit": ["libqt6core6 6.4.2+dfsg-10"],
    "notices": {"exiftool": "ExifTool notice"},
    "unknown": {"is": "ignored"}})");
  ASSERT_TRUE(good.has_value()) << good.error();
  ASSERT_EQ(good->licences.size(), 2u);
  EXPECT_EQ(good->licences[0].id, "MIT");
  EXPECT_EQ(good->licences[0].texts[0].libraries,
            (std::vector<std::string>{"liba1 1.0-1", "libb2 2.0"}));
  EXPECT_TRUE(good->licences[1].texts.empty());
  EXPECT_EQ(good->toolkit, std::vector<std::string>{"libqt6core6 6.4.2+dfsg-10"});
  EXPECT_EQ(good->notices.at("exiftool"), "ExifTool notice");

  // Each row is a text and the exact error expected for it, so rewording a message in the parser
  // means changing its row. The last row lacks its closing brace; its empty message asks only that
  // parsing fails, whatever the error says.
  const std::pair<const char*, const char*> bad[] = {
      {"[]", "the catalogue is not a JSON object"},
      {R"({"toolkit": [], "notices": {}})", "the catalogue has no \"licences\""},
      {R"({"licences": {}, "toolkit": [], "notices": {}})",
       "\"licences\" of the catalogue is a object, not a array"},
      {R"({"licences": [{"id": "MIT", "name": "M", "texts": [{"text": "t", "text": "u", "packages": []}]}],
           "toolkit": [], "notices": {}})",
       "duplicate field `text`"},
      {R"({"licences": [{"id": "MIT", "name": "M", "texts": [{"text": "t", "packages": [1]}]}],
           "toolkit": [], "notices": {}})",
       "\"packages\" of text 1 of licence MIT holds a number"},
      {R"({"licences": [{"name": "M", "texts": []}], "toolkit": [], "notices": {}})",
       "licence 1 has no \"id\""},
      {R"({"licences": [], "toolkit": [], "notices": {"exiftool": 2}})",
       "notice \"exiftool\" is a number"},
      {R"({"licences": [], "toolkit": [], "notices": {})", ""},
  };
  for (const auto& [text, why] : bad) {
    auto r = about::parse_catalog(text);
    ASSERT_FALSE(r.has_value()) << text;
    if (*why) {
      EXPECT_EQ(r.error(), why) << text;
    }
  }
}

TEST(NoticeCatalog, TheCompiledInCatalogueHoldsTextsForEveryLicence) {
  const auto& c = compiled();
  ASSERT_FALSE(c.licences.empty());
  std::set<std::string> ids;
  for (const auto& l : c.licences) {
    // insert reports false in second when the id was there already, which catches a licence listed
    // twice.
    EXPECT_TRUE(ids.insert(l.id).second) << "licence listed twice: " << l.id;
    EXPECT_FALSE(l.name.empty()) << l.id;
    ASSERT_FALSE(l.texts.empty()) << l.id;
    for (const auto& t : l.texts) {
      EXPECT_GT(t.text.size(), 100u) << l.id;
      ASSERT_FALSE(t.libraries.empty()) << l.id;
      for (const auto& lib : t.libraries) {
        // One package name, one space, one version: first_word() relies on this form when the
        // tests below compare package names.
        EXPECT_TRUE(std::regex_match(lib, std::regex(R"([a-z0-9][a-z0-9.+-]* \S+)"))) << lib;
      }
    }
  }
  ASSERT_TRUE(c.notices.contains("exiftool"));
  EXPECT_NE(c.notices.at("exiftool").find("Phil Harvey"), std::string::npos);
  // Each row pairs an id with words from the heading of its text, so swapped texts are noticed.
  // The GNU GPL and LGPL 3 carry the same version and date line, so the LGPL row includes its
  // title; it also holds the exact line break and indentation, and a reflowed text fails.
  const std::pair<const char*, const char*> gnu[] = {
      {"GPL-2.0-or-later", "Version 2, June 1991"},
      {"LGPL-2.1-or-later", "Version 2.1, February 1999"},
      {"GPL-3.0-only", "Version 3, 29 June 2007"},
      {"LGPL-3.0-only", "GNU LESSER GENERAL PUBLIC LICENSE\n                       Version 3"},
  };
  for (const auto& [id, words] : gnu) {
    ASSERT_TRUE(c.notices.contains(id)) << id;
    EXPECT_NE(c.notices.at(id).find(words), std::string::npos) << id;
  }
  EXPECT_FALSE(c.toolkit.empty());
}

// Every library that the korvel program file names has its notice: a library's package under
// a licence, a Qt package in the toolkit list, or one of FFmpeg's libraries (the FFmpeg entry).
// The C and C++ run-time of the system are the platform's, not libraries of the program.
TEST(NoticeCatalog, EveryLinkedLibraryHasAnEntry) {
  const fs::path program = build_dir() / "src" / "desktop" / "korvel";
  ASSERT_TRUE(fs::exists(program)) << program;
  const auto& c = compiled();
  // Names are compared without their versions, so a mere package upgrade on the build machine does
  // not fail the test.
  std::set<std::string> libraries, toolkit;
  for (const auto& l : c.licences)
    for (const auto& t : l.texts)
      for (const auto& lib : t.libraries) libraries.insert(first_word(lib));
  for (const auto& p : c.toolkit) toolkit.insert(first_word(p));
  const std::set<std::string> platform{"libc6", "libstdc++6", "libgcc-s1"};

  // The file's own entries decide what is checked. ldd also lists the libraries of libraries, so
  // its map serves only to find the path of a name.
  const auto names = needed(program);
  ASSERT_FALSE(names.empty()) << "no libraries read from " << program;
  const auto paths = resolved(program);
  for (const auto& name : names) {
    // ldd prints the loader without an arrow, so it is not in the map and would fail the next
    // assertion.
    if (name.starts_with("ld-linux")) continue;
    ASSERT_TRUE(paths.contains(name)) << name << " does not resolve";
    const std::string package = owner(paths.at(name));
    ASSERT_FALSE(package.empty()) << "no package owns " << paths.at(name);
    if (platform.contains(package)) continue;
    // The query for the source package starts a process, and comes last so that it runs only when
    // neither list has the package. It covers FFmpeg's libraries, which are separate packages
    // built from the one source "ffmpeg".
    const bool covered = libraries.contains(package) || toolkit.contains(package) ||
                         source_package(package) == "ffmpeg";
    EXPECT_TRUE(covered) << name << " (package " << package
                         << ") has no entry in resources/licenses/licences.json; add it to "
                            "scripts/gen-licences and run it";
  }
}

// Every Qt module that a view imports comes from a package of the toolkit list.
TEST(NoticeCatalog, EveryImportedQtModuleIsInTheToolkitList) {
  const auto& c = compiled();
  std::set<std::string> toolkit;
  for (const auto& p : c.toolkit) toolkit.insert(first_word(p));
  const fs::path qml = QLibraryInfo::path(QLibraryInfo::QmlImportsPath).toStdString();
  std::set<std::string> modules;
  // Only module imports match: "import QtQuick.Controls 2.15 as C" gives "QtQuick.Controls", while
  // a quoted directory or script import starts with no letter and is passed over.
  static const std::regex import(R"(^import\s+([A-Za-z][A-Za-z0-9.]*))");
  for (const auto& e : fs::recursive_directory_iterator(source_dir() / "ui")) {
    if (e.path().extension() != ".qml") continue;
    std::istringstream lines(read_all(e.path()));
    std::string line;
    for (std::smatch m; std::getline(lines, line);) {
      if (std::regex_search(line, m, import)) modules.insert(m[1]);
    }
  }
  // Guards against an empty scan: with no modules found, from a wrong source directory for
  // instance, the loop below would check nothing and pass.
  ASSERT_TRUE(modules.contains("QtQuick"));
  for (const auto& module : modules) {
    if (module == "Korvel" || module == "QtQml") continue;  // ours; built into Qt's QML library
    fs::path dir = qml;
    // Turns the dots into directories. For "QtQuick.Controls" (16 characters) the first dot is at
    // 7, which appends "QtQuick" and sets start to 8; the next search finds none, min makes it 16,
    // "Controls" is appended, and start at 17 ends the loop.
    for (size_t start = 0; start <= module.size();) {
      const size_t dot = std::min(module.find('.', start), module.size());
      dir /= module.substr(start, dot - start);
      start = dot + 1;
    }
    // The module's qmldir file stands for the whole module: the package that installed it is the
    // one that must be listed. A module that is not installed here has no owner and fails the
    // assertion.
    const std::string package = owner((dir / "qmldir").string());
    ASSERT_FALSE(package.empty()) << module << ": no package owns " << dir / "qmldir";
    EXPECT_TRUE(toolkit.contains(package))
        << module << " (package " << package << ") is not in the toolkit list of "
        << "resources/licenses/licences.json; run scripts/gen-licences";
  }
}

// FFmpeg's licence is the one its libraries were built under, and the catalogue holds its text.
TEST(NoticeCatalog, FfmpegsLicenceComesFromTheLibrariesAndHasItsText) {
  // Left the wording of a licence, right the id expected for it; the nonfree wording comes back
  // unchanged.
  const std::pair<const char*, const char*> forms[] = {
      {"GPL version 2 or later", "GPL-2.0-or-later"},
      {"LGPL version 2.1 or later", "LGPL-2.1-or-later"},
      {"GPL version 3 or later", "GPL-3.0-or-later"},
      {"LGPL version 3 or later", "LGPL-3.0-or-later"},
      {"nonfree and unredistributable", "nonfree and unredistributable"},
  };
  for (const auto& [text, spdx] : forms) EXPECT_EQ(about::spdx_of_ffmpeg_licence(text), spdx);

  // Debian builds FFmpeg with --enable-gpl.
  const std::string licence = about::ffmpeg_licence();
  // Depends on the FFmpeg found at run time: one built with other options fails here even when the
  // mapping above is right.
  EXPECT_EQ(licence, "GPL-2.0-or-later");
  // The result is a pointer that is null when there is no text for the id, so it is asserted
  // before it is read.
  const std::string* text = about::gnu_licence_text(compiled(), licence);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(text->find("GNU GENERAL PUBLIC LICENSE\n                       Version 2"),
            std::string::npos);
  EXPECT_EQ(about::gnu_licence_text(compiled(), "MIT"), nullptr);
  // The notices checked earlier include "LGPL-3.0-only"; the "or-later" id has to lead to a text
  // as well.
  EXPECT_NE(about::gnu_licence_text(compiled(), "LGPL-3.0-or-later"), nullptr);
  EXPECT_NE(about::ffmpeg_version(), "–");
}
