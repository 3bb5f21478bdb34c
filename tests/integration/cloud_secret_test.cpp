// Cloud secrets in a real Secret Service: gnome-keyring-daemon in a private D-Bus session with a
// login keyring unlocked by a test password, reached through libsecret.
#include <gtest/gtest.h>

#include <sstream>

#include <spdlog/sinks/ostream_sink.h>

#include "engine/cloud/secret.hpp"
#include "engine/system/secret_store.hpp"
#include "engine/util/log.hpp"
#include "support/peers.hpp"
#include "support/secret_service.hpp"

using namespace korvel;

namespace {

// One private session for this test program: libsecret keeps its bus connection for the life of
// the process. The last test locks the keyring, so the tests run in their declared order.
class SecretServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (auto s = test::SecretServiceSession::start(&why_)) session_.emplace(std::move(*s));
  }
  static void TearDownTestSuite() { session_.reset(); }
  void SetUp() override {
    if (!session_) KORVEL_PEER_MISSING(why_);
  }

  // What secret-tool (another client of the same daemon) finds; nothing when the item is absent.
  static std::optional<std::string> lookup(const char* service, const char* account) {
    std::string out;
    int rc = session_->secret_tool({"lookup", "service", service, "account", account}, {}, &out);
    if (rc != 0) return std::nullopt;
    return out;
  }

  static inline std::optional<test::SecretServiceSession> session_;
  static inline std::string why_;
};

}  // namespace

TEST_F(SecretServiceTest, StoresReadsAndMovesItems) {
  std::ostringstream logged;
  log::set_extra_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(logged));
  log::init(std::nullopt, log::Filter::parse("trace"), log::Style::Never);

  auto& store = system::system_secret_store();
  ASSERT_TRUE(cloud::set_secret(store, "acct-1", "first s3cret"));
  EXPECT_EQ(cloud::secret(store, "acct-1").value(), "first s3cret");
  ASSERT_TRUE(cloud::set_secret(store, "acct-1", "ünïcode+/= key"));
  EXPECT_EQ(cloud::secret(store, "acct-1").value(), "ünïcode+/= key");
  EXPECT_EQ(lookup("Korvel cloud", "acct-1"), "ünïcode+/= key");

  auto missing = cloud::secret(store, "acct-none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No key saved: Edit… to enter it");

  // An item the former product left, written by another client of the daemon.
  ASSERT_EQ(session_->secret_tool(
                {"store", "--label=old", "service", "Brisane cloud", "account", "acct-2"},
                "moved s3cret", nullptr),
            0);
  EXPECT_EQ(cloud::secret(store, "acct-2").value(), "moved s3cret");
  EXPECT_EQ(lookup("Korvel cloud", "acct-2"), "moved s3cret");
  EXPECT_EQ(lookup("Brisane cloud", "acct-2"), std::nullopt);
  EXPECT_EQ(cloud::secret(store, "acct-2").value(), "moved s3cret");

  // An item another tool wrote under the current service is found too.
  ASSERT_EQ(
      session_->secret_tool({"store", "--label=x", "service", "Korvel cloud", "account", "acct-3"},
                            "tool s3cret", nullptr),
      0);
  EXPECT_EQ(cloud::secret(store, "acct-3").value(), "tool s3cret");

  ASSERT_TRUE(cloud::forget_secret(store, "acct-3"));
  EXPECT_EQ(lookup("Korvel cloud", "acct-3"), std::nullopt);
  EXPECT_TRUE(store.remove("Korvel cloud", "acct-3").error().missing());

  log::set_extra_sink(nullptr);
  log::init(std::nullopt, {}, log::Style::Never);
  for (const char* s : {"first s3cret", "ünïcode+/= key", "moved s3cret", "tool s3cret"}) {
    EXPECT_EQ(logged.str().find(s), std::string::npos) << "logged: " << s;
  }
}

TEST_F(SecretServiceTest, LockedKeyringIsRefusedNotMissing) {
  auto& store = system::system_secret_store();
  ASSERT_TRUE(cloud::set_secret(store, "acct-locked", "locked s3cret"));
  ASSERT_TRUE(store.write("Brisane cloud", "acct-old", "old s3cret"));
  ASSERT_TRUE(session_->lock_login());

  auto r = cloud::secret(store, "acct-locked");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("The keychain refused the key (")) << r.error().text();
  EXPECT_EQ(r.error().text().find("locked s3cret"), std::string::npos);
  // Nothing is moved while the keyring is locked.
  auto old = cloud::secret(store, "acct-old");
  ASSERT_FALSE(old);
  EXPECT_TRUE(old.error().text().starts_with("The keychain refused the key ("))
      << old.error().text();

  auto w = cloud::set_secret(store, "acct-new", "new s3cret");
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().text().starts_with("cannot store the key (")) << w.error().text();
  EXPECT_EQ(w.error().text().find("new s3cret"), std::string::npos);
}
