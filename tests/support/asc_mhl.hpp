// The ASC MHL v2.0 schemas and the check of the hash lists and chain files that tests leave.
//
// The schemas are reference data kept beside the project, not in it: $KORVEL_ASC_MHL_DIR when
// set, else the folder shared/asc-mhl next to the source folder or one level further up (a
// checkout inside a folder of checkouts). Without them the check skips the test, and fails it
// under CI=true, where a check that cannot run must never pass. xmllint does the validating.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/peers.hpp"

namespace korvel::test {

// The folder holding ASCMHL.xsd and ASCMHLDirectory.xsd, nothing when none of the places has them.
std::optional<std::filesystem::path> asc_mhl_schemas();
// Where the schemas were looked for, for the message of a test that cannot check.
std::string asc_mhl_schemas_missing();

// xmllint's complaints about each file against its schema (the chain file against the chain
// schema, every other against the hash-list schema), or that a file is missing; empty when every
// file is valid. The schemas must be there.
std::string asc_mhl_errors(const std::vector<std::filesystem::path>& files);
// The same for every hash list ("*.mhl") and the chain file in `root`/ascmhl, which must hold at
// least one list.
std::string trail_errors(const std::filesystem::path& root);

}  // namespace korvel::test

// Skips the test (fails it under CI=true) when the schemas are missing; returns from the test.
#define KORVEL_REQUIRE_ASC_MHL_SCHEMAS()                           \
  do {                                                             \
    if (!::korvel::test::asc_mhl_schemas()) {                      \
      if (::korvel::test::in_ci()) {                               \
        FAIL() << ::korvel::test::asc_mhl_schemas_missing();       \
      } else {                                                     \
        GTEST_SKIP() << ::korvel::test::asc_mhl_schemas_missing(); \
      }                                                            \
    }                                                              \
  } while (0)

// Expects `errors` (one of the calls above) to be empty, once the schemas are known to be there.
#define KORVEL_EXPECT_ASC_MHL_VALID(errors) \
  do {                                      \
    KORVEL_REQUIRE_ASC_MHL_SCHEMAS();       \
    EXPECT_EQ(errors, "");                  \
  } while (0)
