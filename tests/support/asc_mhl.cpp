#include "support/asc_mhl.hpp"

#include <cstdio>
#include <cstdlib>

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

}  // namespace korvel::test
