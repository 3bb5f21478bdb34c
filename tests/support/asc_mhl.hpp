// The ASC MHL v2.0 schemas and the check of the hash lists and chain files that tests leave.
//
// The schemas are reference data kept beside the project, not in it: $KORVEL_ASC_MHL_DIR when
// set (then that folder alone), else the folder shared/asc-mhl next to the source folder or one
// level further up (a checkout inside a folder of checkouts). Without them only the validation is
// left out: the test goes on with every other assertion and says what it left out, and under
// CI=true, where a check that cannot run must never pass, the test fails. xmllint does the
// validating.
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

// A verifier's reading of the hash lists of `root` (its own, not the program's): the lists in the
// order of their sequence numbers, where the first XXH64 recorded for a path is what that path
// holds for ever. One line per fault: "hash mismatch for P" when a later list records another
// checksum for P or the file there now has another, "P is in no hash list" for each file of
// `listed_folders` (below the root, walked whole) that no list names; empty when none.
std::string mhl_mismatches(const std::filesystem::path& root,
                           const std::vector<std::filesystem::path>& listed_folders = {});

// The paths of the hash list `list`, in its order, as xmllint reads them (every reference
// resolved); empty when xmllint cannot read the list.
std::vector<std::string> asc_mhl_paths(const std::filesystem::path& list);

}  // namespace korvel::test

namespace korvel::test {
// Whether the schemas are there to validate against. When they are not, the validation is left
// out: under CI=true that fails the current test, elsewhere the test is told so (once per test,
// on its output and as its property "asc_mhl_validation") and goes on.
bool asc_mhl_validation_runs();
}  // namespace korvel::test

// Skips the test (fails it under CI=true) when the schemas are missing; returns from the test.
// Only for a test of the validation itself: every other test validates with the macro below.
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

// Expects `errors` (one of the calls above) to be empty when the schemas are there; without them
// the validation is left out (see asc_mhl_validation_runs) and the test goes on.
#define KORVEL_EXPECT_ASC_MHL_VALID(errors)          \
  do {                                               \
    if (::korvel::test::asc_mhl_validation_runs()) { \
      EXPECT_EQ(errors, "");                         \
    }                                                \
  } while (0)
