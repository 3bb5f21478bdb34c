#include "support/asc_mhl.hpp"

#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace korvel::test {

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> candidates() {
  std::vector<fs::path> out;
  // A folder named is the only place: so a run can be pointed away from the schemas, too.
  if (const char* dir = std::getenv("KORVEL_ASC_MHL_DIR"); dir && *dir) {
    out.emplace_back(dir);
    return out;
  }
  for (const char* up : {"..", "../.."}) out.push_back(source_dir() / up / "shared" / "asc-mhl");
  return out;
}

// A catalog that maps the published address of the hash-list schema, which the chain schema
// imports, to the local copy, so that validating needs no network.
const fs::path& catalog(const fs::path& schemas) {
  static TempDir dir;
  static const fs::path file = dir.write(
      "catalog.xml",
      "<?xml version=\"1.0\"?>\n"
      "<catalog xmlns=\"urn:oasis:names:tc:entity:xmlns:xml:catalog\">\n"
      "  <system systemId=\"https://raw.githubusercontent.com/ascmitc/mhl/master/xsd/ASCMHL.xsd\""
      " uri=\"file://" +
          fs::canonical(schemas / "ASCMHL.xsd").string() + "\"/>\n</catalog>\n");
  return file;
}

}  // namespace

std::optional<fs::path> asc_mhl_schemas() {
  for (const auto& dir : candidates()) {
    std::error_code ec;
    if (fs::is_regular_file(dir / "ASCMHL.xsd", ec) &&
        fs::is_regular_file(dir / "ASCMHLDirectory.xsd", ec)) {
      return dir;
    }
  }
  return std::nullopt;
}

std::string asc_mhl_schemas_missing() {
  std::string where;
  for (const auto& dir : candidates()) where += (where.empty() ? "" : ", ") + dir.string();
  return "the ASC MHL schemas (ASCMHL.xsd, ASCMHLDirectory.xsd) are in none of " + where +
         "; set KORVEL_ASC_MHL_DIR to their folder";
}

bool asc_mhl_validation_runs() {
  if (asc_mhl_schemas()) return true;
  if (in_ci()) {
    ADD_FAILURE() << asc_mhl_schemas_missing();
    return false;
  }
  // Said once per test; the test's other assertions still run.
  static std::string told;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name =
      info ? std::string(info->test_suite_name()) + "." + info->name() : std::string();
  if (name != told) {
    told = name;
    const std::string text = "ASC MHL schema validation left out: " + asc_mhl_schemas_missing();
    ::testing::Test::RecordProperty("asc_mhl_validation", text);
    std::printf("[  NOTE    ] %s\n", text.c_str());
  }
  return false;
}

std::string asc_mhl_errors(const std::vector<fs::path>& files) {
  const auto schemas = asc_mhl_schemas();
  if (!schemas) return asc_mhl_schemas_missing();
  std::string errors;
  for (const auto& file : files) {
    if (!fs::exists(file)) {
      errors += file.string() + " is missing\n";
      continue;
    }
    const char* xsd = file.filename() == "ascmhl_chain.xml" ? "ASCMHLDirectory.xsd" : "ASCMHL.xsd";
    // xmllint writes its verdict to standard error; the shell only joins it to the output.
    auto r = run_capture({"sh", "-c", "exec \"$@\" 2>&1", "sh", "env",
                          "XML_CATALOG_FILES=" + catalog(*schemas).string(), "xmllint", "--nonet",
                          "--noout", "--schema", (*schemas / xsd).string(), file.string()});
    if (r.status != 0) {
      errors += "xmllint rejected " + file.string() + " (status " + std::to_string(r.status) +
                "):\n" + r.out;
    }
  }
  return errors;
}

std::string trail_errors(const fs::path& root) {
  const fs::path folder = root / "ascmhl";
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    if (it->path().extension() == ".mhl") files.push_back(it->path());
  }
  if (files.empty()) return "no hash list in " + folder.string();
  files.push_back(folder / "ascmhl_chain.xml");
  return asc_mhl_errors(files);
}

namespace {

// XML's five entity references and its character references ("&#9;", "&#xA;") of ASCII
// characters, read in one pass as a parser reads them ("&amp;#9;" is the text "&#9;").
std::string unescaped(const std::string& text) {
  static const std::pair<std::string_view, char> entities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const std::string_view rest = std::string_view(text).substr(at);
    bool taken = false;
    for (const auto& [from, to] : entities) {
      if (rest.starts_with(from)) {
        out += to;
        at += from.size();
        taken = true;
        break;
      }
    }
    if (!taken && rest.starts_with("&#")) {
      const bool hex = rest.size() > 2 && (rest[2] == 'x' || rest[2] == 'X');
      const size_t end = rest.find(';');
      if (end != std::string_view::npos) {
        const std::string digits(rest.substr(hex ? 3 : 2, end - (hex ? 3 : 2)));
        out += static_cast<char>(std::stoul(digits, nullptr, hex ? 16 : 10));
        at += end + 1;
        taken = true;
      }
    }
    if (!taken) out += text[at++];
  }
  return out;
}

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

std::string mhl_mismatches(const fs::path& root, const std::vector<fs::path>& listed_folders) {
  std::vector<std::pair<unsigned long, fs::path>> lists;
  std::error_code ec;
  for (auto it = fs::directory_iterator(root / "ascmhl", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (it->path().extension() != ".mhl") continue;
    lists.emplace_back(std::stoul(name.substr(0, name.find('_'))), it->path());
  }
  std::sort(lists.begin(), lists.end());
  static const std::regex hash_re(
      R"(<hash>\s*<path[^>]*>([^<]*)</path>\s*<xxh64[^>]*>([0-9a-fA-F]+)</xxh64>)");
  std::map<std::string, std::string> first;
  std::string out;
  for (const auto& [n, list] : lists) {
    const std::string text = slurp(list);
    for (std::sregex_iterator m(text.begin(), text.end(), hash_re), end; m != end; ++m) {
      const std::string path = unescaped((*m)[1]);
      const std::string hash = (*m)[2];
      auto [at, fresh] = first.emplace(path, hash);
      if (!fresh && at->second != hash) out += "hash mismatch for " + path + "\n";
    }
  }
  for (const auto& [path, hash] : first) {
    const fs::path file = root / path;
    if (!fs::is_regular_file(file)) continue;  // a culled file is no mismatch
    const std::string bytes = slurp(file);
    char now[17];
    std::snprintf(now, sizeof now, "%016llx",
                  static_cast<unsigned long long>(XXH64(bytes.data(), bytes.size(), 0)));
    if (now != hash) out += "hash mismatch for " + path + "\n";
  }
  for (const fs::path& folder : listed_folders) {
    for (auto it = fs::recursive_directory_iterator((root / folder).lexically_normal());
         it != fs::end(it); ++it) {
      const std::string rel = it->path().lexically_relative(root).generic_string();
      // The paper trail itself is in no list.
      if (rel == "ascmhl" || rel == "Transfer logs") {
        it.disable_recursion_pending();
        continue;
      }
      if (!it->is_regular_file() || rel.starts_with(".")) continue;
      if (!first.contains(rel)) out += rel + " is in no hash list\n";
    }
  }
  return out;
}

std::vector<std::string> asc_mhl_paths(const fs::path& list) {
  const auto xpath = [&](const std::string& expr) {
    auto r = run_capture({"xmllint", "--nonet", "--xpath", expr, list.string()});
    // xmllint ends the value with a line feed of its own.
    if (r.status == 0 && r.out.ends_with('\n')) r.out.pop_back();
    return r;
  };
  std::vector<std::string> out;
  const auto count = xpath("count(//*[local-name()='hash'])");
  if (count.status != 0) return out;
  const int n = std::stoi(count.out);
  for (int i = 1; i <= n; ++i) {
    out.push_back(xpath("string((//*[local-name()='hash'])[" + std::to_string(i) +
                        "]/*[local-name()='path'])")
                      .out);
  }
  return out;
}

}  // namespace korvel::test
