// The local S3 server of the integration tests: tests/support/s3/peer.js (s3rver behind a
// Signature Version 4 check by AWS's own signer), run by node from the modules that scripts/setup
// installs into <build>/test-peers/s3. Listens on 127.0.0.1 on a port the system picks, keeps its
// objects in a private temporary folder, and is stopped when the object goes away.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/settings/cloud_account.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace korvel::test {

// A path-style account "acct-1" on the bucket "media" of the server at `endpoint`, with its key id.
inline settings::CloudAccount s3_account(std::string endpoint, std::string key_id) {
  settings::CloudAccount a;
  a.id = "acct-1";
  a.provider = settings::Provider::S3Compatible;
  a.endpoint = std::move(endpoint);
  a.bucket = "media";
  a.key_id = std::move(key_id);
  return a;
}

class S3Peer {
 public:
  struct Options {
    std::string key_id = "AKIDKORVELTEST";
    std::string secret = "korvel/test+secret key";
    std::vector<std::string> buckets = {"media"};
  };

  // Starts the peer; nothing (and the reason in `why`) when node or its modules are missing or
  // the peer does not come up.
  static std::optional<S3Peer> start(const Options& options, std::string* why);

  S3Peer(S3Peer&&) noexcept = default;
  ~S3Peer() = default;

  uint16_t port() const { return port_; }
  std::string endpoint() const;  // "http://127.0.0.1:<port>"
  const Options& options() const { return options_; }
  // The folder s3rver keeps its buckets in.
  const std::filesystem::path& data_dir() const { return dir_->path(); }

  // The next `count` requests whose "METHOD url" contains `match` (a `*` in it standing for any
  // text) are answered with `status` and an empty body; with `mode` "drop" the connection is closed
  // halfway through the request instead, with "stall" the request waits `ms` before it is handled
  // normally, with "hold" its body is read no further than its first piece for `ms` (a slow link)
  // before it is handled, with "pass" it is handled normally (the store carries it out) and then
  // answered with `status` and an empty body in place of the store's answer.
  bool fault(int status, int count, const std::string& match = "", const std::string& mode = "",
             int ms = 0);
  // The same rule added to those already set; the first matching rule with requests left applies.
  bool add_fault(int status, int count, const std::string& match, const std::string& mode = "",
                 int ms = 0);
  // The next `count` requests whose "METHOD url" contains `match` are answered with `status` and
  // the XML `body` (an XML declaration put before it) without reaching the store; added to the
  // rules already set.
  bool answer(int status, const std::string& body, int count, const std::string& match);
  // ListParts answers hold at most `n` parts per page.
  bool set_max_parts(int n);
  // ListParts answers are rooted at `root` ("ListPartsResult", as AWS answers, by default) in
  // S3's namespace; "ListPartsResponse" roots them as other S3-compatible servers do.
  bool set_parts_root(const std::string& root);
  // While `on`, the ETags of the answers read "kms-{MD5}": no MD5, as an encrypted bucket's.
  bool opaque_etags(bool on);
  // While `on`, every PutObject and CompleteMultipartUpload carrying If-None-Match is answered
  // 501 NotImplemented, as by a provider without conditional writes. (Otherwise the server
  // honours the header: 412 PreconditionFailed when the key holds an object.)
  bool refuse_conditional(bool on);
  // The next request of `method` whose "METHOD url" contains `match` finds `bytes` stored under
  // its key of the bucket "media" first, with `xxh64` as its checksum metadata when given:
  // another client writing the key just before that request reaches the store.
  bool take_key(const std::string& method, const std::string& match, const std::string& bytes,
                const std::string& xxh64 = "");
  // Replaces the bytes of the object `key` of the bucket "media" in the server's store, keeping
  // its metadata (another tool writing the bucket behind the uploader's back); its ETag becomes
  // the MD5 of the new bytes. Whether the object was there.
  bool replace_bytes(const std::string& key, const std::string& bytes) const;
  // The keys of the bucket "media" that start with `prefix` (up to a thousand, as listed).
  std::vector<std::string> keys(const std::string& prefix) const;
  // Requests seen so far (test controls excluded) whose "METHOD url" contains `match`.
  int requests(const std::string& match = "");
  // Of those, the requests whose whole body the server has read.
  int received(const std::string& match = "");
  // Of those, the requests the store answered with success (an object stored, for a PUT).
  int confirmed(const std::string& match = "");
  // Of those, the requests that carried If-None-Match.
  int conditional(const std::string& match = "");
  // The most requests in progress at once since the last reset; `reset` starts counting anew.
  int peak(bool reset = false);

 private:
  // The answer of the counting control `what` ("requests", "confirmed") for `match`; -1 without.
  int count(const std::string& what, const std::string& match);
  S3Peer(Child child, std::unique_ptr<TempDir> dir, Options options, uint16_t port)
      : dir_(std::move(dir)), child_(std::move(child)), options_(std::move(options)), port_(port) {}
  std::unique_ptr<TempDir> dir_;  // outlives the server that writes into it
  Child child_;
  Options options_;
  uint16_t port_ = 0;
};

}  // namespace korvel::test

#include <gtest/gtest.h>

#include "support/peers.hpp"

namespace korvel::test {

// A test suite that shares one local S3 server among its tests; each test skips (or fails under
// CI=true) when the server cannot run.
class S3PeerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (auto p = S3Peer::start({}, &why_)) peer_.emplace(std::move(*p));
  }
  static void TearDownTestSuite() { peer_.reset(); }
  void SetUp() override {
    if (!peer_) KORVEL_PEER_MISSING(why_);
  }

  // A path-style account on the server's bucket "media" with the server's key id.
  static settings::CloudAccount account() {
    return s3_account(peer_->endpoint(), peer_->options().key_id);
  }

  static inline std::optional<S3Peer> peer_;
  static inline std::string why_;
};

}  // namespace korvel::test
