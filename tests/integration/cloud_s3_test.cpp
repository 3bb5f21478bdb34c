// The S3 client against a real S3 server on 127.0.0.1 (s3rver behind AWS's own Signature
// Version 4 check), started once for this test program on a free port.
#include <gtest/gtest.h>

#include <sstream>

#include <spdlog/sinks/ostream_sink.h>

#include "engine/cloud/s3.hpp"
#include "engine/util/log.hpp"
#include "support/peers.hpp"
#include "support/s3_peer.hpp"

using namespace korvel;
using namespace korvel::cloud;

namespace {

class S3Test : public test::S3PeerTest {
 protected:
  static s3::Client client(std::string secret = "") {
    return s3::Client(account(), secret.empty() ? peer_->options().secret : secret);
  }
};

}  // namespace

TEST_F(S3Test, PutHeadAndGetKeysThatNeedEncoding) {
  auto c = client();
  const char* keys[] = {"plain.txt", "day 1/A001+B.mov", "tilde~and-dots_.x", "Zürich/日本/é.wav",
                        "a/b/c/deep.bin", "semi;colon,comma=eq&amp",
                        // Sent as signed: the HTTP client must not remove dot segments.
                        "./prefix/day 1/./A001.mov"};
  for (const char* key : keys) {
    std::string body = fmt::format("contents of {}", key);
    auto put = c.send("PUT", key, {}, {{"x-amz-meta-xxh64", "0123456789abcdef"}}, body);
    ASSERT_TRUE(put) << key << ": " << put.error().text();
    EXPECT_EQ(put->status, 200);
    EXPECT_TRUE(put->headers.contains("etag")) << key;

    auto head = c.head_object(key);
    ASSERT_TRUE(head) << key << ": " << head.error().text();
    ASSERT_TRUE(head->has_value()) << key;
    EXPECT_EQ((*head)->size, body.size()) << key;
    EXPECT_EQ((*head)->meta["xxh64"], "0123456789abcdef") << key;

    auto get = c.send("GET", key, {}, {}, {});
    ASSERT_TRUE(get) << key << ": " << get.error().text();
    EXPECT_EQ(get->body, body) << key;
  }
  // The connection test: HEAD on the bucket itself.
  auto bucket = c.send("HEAD", "", {}, {}, {});
  EXPECT_TRUE(bucket) << bucket.error().text();
}

TEST_F(S3Test, WrongCredentialsAreRefusedPermanently) {
  auto wrong = client("not the secret");
  auto r = wrong.send("PUT", "refused.txt", {}, {}, "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().status, 403);
  EXPECT_EQ(r.error().code, "SignatureDoesNotMatch");
  EXPECT_TRUE(r.error().text().starts_with("SignatureDoesNotMatch (HTTP 403): "))
      << r.error().text();
  EXPECT_FALSE(r.error().transient());
  // A HEAD answer has no body, so only the status is known.
  auto head = wrong.send("HEAD", "", {}, {}, {});
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error().text(), "HTTP 403");

  settings::CloudAccount other = account();
  other.key_id = "AKIDUNKNOWN";
  auto unknown = s3::Client(other, peer_->options().secret).send("GET", "x", {}, {}, {});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, "InvalidAccessKeyId");
}

TEST_F(S3Test, MissingObjectsAndOutages) {
  auto c = client();
  auto head = c.head_object("no/such/object");
  ASSERT_TRUE(head) << head.error().text();
  EXPECT_FALSE(head->has_value());

  auto get = c.send("GET", "no/such/object", {}, {}, {});
  ASSERT_FALSE(get);
  EXPECT_EQ(get.error().status, 404);
  EXPECT_EQ(get.error().code, "NoSuchKey");
  EXPECT_FALSE(get.error().transient());

  ASSERT_TRUE(peer_->fault(503, 1));
  auto down = c.send("PUT", "outage.txt", {}, {}, "x");
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().text(), "HTTP 503");
  EXPECT_TRUE(down.error().transient());
  // The next request goes through again.
  EXPECT_TRUE(c.send("PUT", "outage.txt", {}, {}, "x"));
}

TEST_F(S3Test, AnswerOverTheSizeLimitCountsAsEmpty) {
  auto c = client();
  std::string big(11 * 1024 * 1024, 'k');
  ASSERT_TRUE(c.send("PUT", "big.bin", {}, {}, big));
  auto get = c.send("GET", "big.bin", {}, {}, {});
  ASSERT_TRUE(get) << get.error().text();
  EXPECT_EQ(get->status, 200);
  EXPECT_EQ(get->body, "");
  // The client still works afterwards.
  auto head = c.head_object("big.bin");
  ASSERT_TRUE(head && head->has_value());
  EXPECT_EQ((*head)->size, big.size());
}

TEST_F(S3Test, SubResourceQueriesAreSignedAsTheServerChecksThem) {
  auto c = client();
  auto start = c.send("POST", "multi/part.mov", {{"uploads", ""}},
                      {{"x-amz-meta-xxh64", "00000000000000ff"}}, {});
  ASSERT_TRUE(start) << start.error().text();
  auto id = s3::upload_id(start->body);
  ASSERT_TRUE(id && !id->empty()) << start->body;
  std::string part(5 * 1024 * 1024, 'p');
  auto sent = c.send("PUT", "multi/part.mov", {{"partNumber", "1"}, {"uploadId", *id}}, {}, part);
  ASSERT_TRUE(sent) << sent.error().text();
  std::string xml = fmt::format(
      "<CompleteMultipartUpload><Part><PartNumber>1</PartNumber><ETag>{}</ETag></Part>"
      "</CompleteMultipartUpload>",
      sent->headers["etag"]);
  auto done = c.send("POST", "multi/part.mov", {{"uploadId", *id}}, {}, xml);
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_NE(done->body.find("<CompleteMultipartUploadResult"), std::string::npos) << done->body;
  EXPECT_FALSE(s3::error_body(done->body)) << done->body;
  auto head = c.head_object("multi/part.mov");
  ASSERT_TRUE(head && head->has_value());
  EXPECT_EQ((*head)->size, part.size());
  EXPECT_EQ((*head)->meta["xxh64"], "00000000000000ff");
}

TEST_F(S3Test, NoSecretOrSignatureInTheLog) {
  std::ostringstream out;
  log::set_extra_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
  log::init(std::nullopt, log::Filter::parse("trace"), log::Style::Never);
  auto c = client();
  ASSERT_TRUE(c.send("PUT", "logged.txt", {{"partNumber", "1"}}, {}, "payload"));
  (void)c.send("GET", "missing", {}, {}, {});
  (void)client("wrong secret value").send("GET", "logged.txt", {}, {}, {});
  (void)c.head_object("logged.txt");
  log::set_extra_sink(nullptr);
  log::init(std::nullopt, {}, log::Style::Never);

  std::string text = out.str();
  EXPECT_NE(text.find("S3 PUT /media/logged.txt?partNumber=1 (7 bytes) → 200"), std::string::npos)
      << text;
  EXPECT_NE(text.find("→ 403: "), std::string::npos) << text;
  EXPECT_EQ(text.find(peer_->options().secret), std::string::npos);
  EXPECT_EQ(text.find("wrong secret value"), std::string::npos);
  EXPECT_EQ(text.find("Signature="), std::string::npos);
  EXPECT_EQ(text.find("authorization"), std::string::npos);
}
