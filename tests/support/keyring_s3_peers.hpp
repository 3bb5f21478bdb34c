// A test suite that shares one private Secret Service (gnome-keyring in a private D-Bus session)
// and one local S3 server among its tests. libsecret keeps its bus connection for the life of
// the process, so the session starts before the program's first use of the store. Each test
// skips (or fails under CI=true) when either peer cannot run.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/peers.hpp"
#include "support/s3_peer.hpp"
#include "support/secret_service.hpp"

namespace korvel::test {

class KeyringS3Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (auto s = SecretServiceSession::start(&why_)) session_.emplace(std::move(*s));
    if (session_) {
      if (auto p = S3Peer::start({}, &why_)) peer_.emplace(std::move(*p));
    }
  }
  static void TearDownTestSuite() {
    peer_.reset();
    session_.reset();
  }
  void SetUp() override {
    if (!session_ || !peer_) KORVEL_PEER_MISSING(why_);
  }

  // What secret-tool (another client of the same daemon) finds; nothing when the item is absent.
  static std::optional<std::string> lookup(const char* service, const std::string& account) {
    std::string out;
    if (session_->secret_tool({"lookup", "service", service, "account", account}, {}, &out) != 0) {
      return std::nullopt;
    }
    return out;
  }

  static inline std::optional<SecretServiceSession> session_;
  static inline std::optional<S3Peer> peer_;
  static inline std::string why_;
};

}  // namespace korvel::test
