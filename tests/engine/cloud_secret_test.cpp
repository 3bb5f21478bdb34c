#include <gtest/gtest.h>

#include "engine/cloud/secret.hpp"
#include "engine/system/secret_store.hpp"

using namespace korvel;
using korvel::system::MemorySecretStore;

namespace {

constexpr const char* kMissing = "No key saved: Edit… to enter it";

}  // namespace

TEST(CloudSecret, SetThenGetAndReplace) {
  MemorySecretStore store;
  ASSERT_TRUE(cloud::set_secret(store, "acct-1", "s3cret"));
  EXPECT_EQ(cloud::secret(store, "acct-1").value(), "s3cret");
  ASSERT_TRUE(cloud::set_secret(store, "acct-1", " second key "));
  EXPECT_EQ(cloud::secret(store, "acct-1").value(), " second key ");  // stored as given
  EXPECT_TRUE(store.contains("Korvel cloud", "acct-1"));
  EXPECT_EQ(store.size(), 1u);
}

TEST(CloudSecret, MissingUnderBothServices) {
  MemorySecretStore store;
  auto r = cloud::secret(store, "acct-9");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), kMissing);
}

TEST(CloudSecret, MovesAnItemOfTheFormerService) {
  MemorySecretStore store;
  ASSERT_TRUE(store.write("Brisane cloud", "acct-1", "old key"));
  EXPECT_EQ(cloud::secret(store, "acct-1").value(), "old key");
  EXPECT_TRUE(store.contains("Korvel cloud", "acct-1"));
  EXPECT_FALSE(store.contains("Brisane cloud", "acct-1"));
  // The second read finds it under the current service.
  store.refuse_removes("must not be needed");
  EXPECT_EQ(cloud::secret(store, "acct-1").value(), "old key");
}

TEST(CloudSecret, FailedMoveKeepsTheOldItemAndStillAnswers) {
  MemorySecretStore store;
  ASSERT_TRUE(store.write("Brisane cloud", "acct-1", "old key"));
  store.refuse_writes("read-only keyring");
  EXPECT_EQ(cloud::secret(store, "acct-1").value(), "old key");
  EXPECT_TRUE(store.contains("Brisane cloud", "acct-1"));
  EXPECT_FALSE(store.contains("Korvel cloud", "acct-1"));
  // Tried again on the next read, once storing works.
  store.refuse_writes(std::nullopt);
  EXPECT_EQ(cloud::secret(store, "acct-1").value(), "old key");
  EXPECT_FALSE(store.contains("Brisane cloud", "acct-1"));

  // A refused delete after a successful store is ignored.
  ASSERT_TRUE(store.write("Brisane cloud", "acct-2", "other"));
  store.refuse_removes("busy");
  EXPECT_EQ(cloud::secret(store, "acct-2").value(), "other");
  EXPECT_TRUE(store.contains("Korvel cloud", "acct-2"));
}

TEST(CloudSecret, RefusalIsNotMissingAndMigratesNothing) {
  MemorySecretStore store;
  ASSERT_TRUE(store.write("Brisane cloud", "acct-1", "old key"));
  store.refuse_reads("the collection is locked");
  auto r = cloud::secret(store, "acct-1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "The keychain refused the key (the collection is locked)");
  store.refuse_reads(std::nullopt);
  EXPECT_FALSE(store.contains("Korvel cloud", "acct-1"));
  EXPECT_TRUE(store.contains("Brisane cloud", "acct-1"));
}

TEST(CloudSecret, StoreErrorsAndEmptyId) {
  MemorySecretStore store;
  store.refuse_writes("no default collection");
  auto w = cloud::set_secret(store, "acct-1", "k");
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().text(), "cannot store the key (no default collection)");
  EXPECT_EQ(w.error().text().find("k)"), std::string::npos);

  EXPECT_EQ(cloud::secret(store, "").error().text(),
            "The keychain refused the key (empty account name)");
  EXPECT_EQ(cloud::set_secret(store, "", "k").error().text(),
            "cannot store the key (empty account name)");
}

TEST(CloudSecret, ForgetRemovesBothServices) {
  MemorySecretStore store;
  ASSERT_TRUE(store.write("Brisane cloud", "acct-1", "a"));
  ASSERT_TRUE(store.write("Korvel cloud", "acct-1", "b"));
  ASSERT_TRUE(store.write("Korvel cloud", "acct-2", "c"));
  EXPECT_TRUE(cloud::forget_secret(store, "acct-1"));
  EXPECT_EQ(store.size(), 1u);
  EXPECT_TRUE(cloud::forget_secret(store, "acct-1"));  // nothing left: still fine
  store.refuse_removes("locked");
  EXPECT_EQ(cloud::forget_secret(store, "acct-2").error().text(), "cannot delete the key (locked)");
}

// An item the store refuses to delete stops no other: each is tried, and the error names what
// stayed.
TEST(CloudSecret, ForgetTriesEveryItemAndSaysWhichStayed) {
  struct Case {
    const char* refused_service;  // nullptr: every remove refused
    const char* want;
    bool current_stays, former_stays;
  };
  const Case cases[] = {
      {"Korvel cloud", "cannot delete the key (locked)", true, false},
      {"Brisane cloud", "cannot delete the key (former key: locked)", false, true},
      {nullptr, "cannot delete the key (locked)", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    MemorySecretStore store;
    ASSERT_TRUE(store.write("Korvel cloud", "acct-1", "b"));
    ASSERT_TRUE(store.write("Brisane cloud", "acct-1", "a"));
    store.refuse_removes(
        "locked", c.refused_service ? std::optional<std::string>(c.refused_service) : std::nullopt);
    auto r = cloud::forget_secret(store, "acct-1");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.want);
    EXPECT_EQ(store.contains("Korvel cloud", "acct-1"), c.current_stays);
    EXPECT_EQ(store.contains("Brisane cloud", "acct-1"), c.former_stays);
    store.refuse_removes(std::nullopt);
    EXPECT_TRUE(cloud::forget_secret(store, "acct-1"));
    EXPECT_EQ(store.size(), 0u);
  }
}
