// The local S3 server of the integration tests: tests/support/s3/peer.js (s3rver behind a
// Signature Version 4 check by AWS's own signer), run by node from the modules that scripts/setup
// installs into <build>/test-peers/s3. Listens on 127.0.0.1 on a port the system picks, keeps its
// objects in a private temporary folder, and is stopped when the object goes away.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace korvel::test {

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

  // The next `count` requests are answered with `status` and an empty body.
  bool fault(int status, int count);
  // Requests seen so far (test controls excluded).
  int requests();

 private:
  S3Peer(Child child, std::unique_ptr<TempDir> dir, Options options, uint16_t port)
      : dir_(std::move(dir)), child_(std::move(child)), options_(std::move(options)), port_(port) {}
  std::unique_ptr<TempDir> dir_;  // outlives the server that writes into it
  Child child_;
  Options options_;
  uint16_t port_ = 0;
};

}  // namespace korvel::test
