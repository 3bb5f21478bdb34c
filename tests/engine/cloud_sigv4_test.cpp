#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "engine/cloud/sigv4.hpp"

using namespace korvel::cloud;
using namespace std::chrono;

namespace {

// AWS's documented example credentials and instant (Signature Version 4 header examples of the
// S3 API reference: examplebucket, 24 May 2013 00:00:00 UTC).
constexpr std::string_view kKeyId = "AKIAIOSFODNN7EXAMPLE";
constexpr std::string_view kSecret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
const sys_seconds kAt = sys_days{year{2013} / May / 24};

std::string signature_of(const std::string& authorization) {
  auto at = authorization.find("Signature=");
  return at == std::string::npos ? "" : authorization.substr(at + 10);
}

}  // namespace

TEST(Sigv4, AwsExampleGetObject) {
  sigv4::Pairs query, headers = {{"Range", "bytes=0-9"}};
  sigv4::Request r{"GET",    "examplebucket.s3.amazonaws.com", "/test.txt", &query,
                   &headers, sigv4::kEmptyPayloadHash};
  EXPECT_EQ(
      sigv4::canonical_request(r, "20130524T000000Z"),
      "GET\n/test.txt\n\n"
      "host:examplebucket.s3.amazonaws.com\n"
      "range:bytes=0-9\n"
      "x-amz-content-sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n"
      "x-amz-date:20130524T000000Z\n\n"
      "host;range;x-amz-content-sha256;x-amz-date\n"
      "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sigv4::string_to_sign("20130524T000000Z", "20130524/us-east-1/s3/aws4_request",
                                  sigv4::canonical_request(r, "20130524T000000Z")),
            "AWS4-HMAC-SHA256\n20130524T000000Z\n20130524/us-east-1/s3/aws4_request\n"
            "7344ae5b7ee6c3e7e6b0fe0640412a37625d1fbfff95c48bbb2dc43964946972");
  auto s = sigv4::sign(r, {kKeyId, kSecret, "us-east-1"}, kAt);
  EXPECT_EQ(s.date, "20130524T000000Z");
  EXPECT_EQ(s.content_sha256, sigv4::kEmptyPayloadHash);
  EXPECT_EQ(s.authorization,
            "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
            "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
            "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
}

TEST(Sigv4, AwsExamplesPutObjectLifecycleAndListing) {
  struct Row {
    const char* what;
    const char* method;
    const char* path;
    sigv4::Pairs query;
    sigv4::Pairs headers;
    std::string body;
    const char* signature;
  } rows[] = {
      {"PUT object",
       "PUT",
       "/test%24file.text",
       {},
       {{"Date", "Fri, 24 May 2013 00:00:00 GMT"}, {"x-amz-storage-class", "REDUCED_REDUNDANCY"}},
       "Welcome to Amazon S3.",
       "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
      {"GET bucket lifecycle",
       "GET",
       "/",
       {{"lifecycle", ""}},
       {},
       "",
       "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
      {"GET bucket (list objects)",
       "GET",
       "/",
       {{"prefix", "J"}, {"max-keys", "2"}},
       {},
       "",
       "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
  };
  for (const auto& row : rows) {
    std::string hash = row.body.empty() ? std::string(sigv4::kEmptyPayloadHash)
                                        : sigv4::hex(sigv4::sha256(row.body));
    sigv4::Request r{
        row.method, "examplebucket.s3.amazonaws.com", row.path, &row.query, &row.headers, hash};
    auto s = sigv4::sign(r, {kKeyId, kSecret, "us-east-1"}, kAt);
    EXPECT_EQ(signature_of(s.authorization), row.signature) << row.what;
  }
}

TEST(Sigv4, UriEncode) {
  struct Row {
    const char* in;
    bool keep_slash;
    const char* want;
  } rows[] = {
      {"day 1/A001+B.mov", true, "day%201/A001%2BB.mov"},
      {"day 1/A001+B.mov", false, "day%201%2FA001%2BB.mov"},
      {"AZaz09-._~", false, "AZaz09-._~"},
      {"a=b&c", false, "a%3Db%26c"},
      {"Zürich/é", true, "Z%C3%BCrich/%C3%A9"},
      {"日本", true, "%E6%97%A5%E6%9C%AC"},
      {"%41", true, "%2541"},
      {"", true, ""},
  };
  for (const auto& r : rows) EXPECT_EQ(sigv4::uri_encode(r.in, r.keep_slash), r.want) << r.in;
}

TEST(Sigv4, CanonicalQueryAndHeaders) {
  EXPECT_EQ(sigv4::canonical_query({{"uploadId", "a/b="}, {"partNumber", "7"}}),
            "partNumber=7&uploadId=a%2Fb%3D");
  EXPECT_EQ(sigv4::canonical_query({{"uploads", ""}}), "uploads=");
  EXPECT_EQ(sigv4::canonical_query({}), "");
  // Sorted by the encoded name, then value, byte by byte (upper case before lower case).
  EXPECT_EQ(sigv4::canonical_query({{"b", "2"}, {"a", "z"}, {"a", "y"}, {"B", "1"}}),
            "B=1&a=y&a=z&b=2");

  auto [block, names] = sigv4::canonical_headers(
      {{"host", "h"}, {"X-Amz-Meta-XXH64", " 0123abcd "}, {"x-amz-date", "t"}});
  EXPECT_EQ(block, "host:h\nx-amz-date:t\nx-amz-meta-xxh64:0123abcd\n");
  EXPECT_EQ(names, "host;x-amz-date;x-amz-meta-xxh64");
  // Inner runs of spaces fold to one, as AWS's signers and the providers do.
  EXPECT_EQ(sigv4::canonical_headers({{"x-amz-meta-a", "a  b   c"}}).first, "x-amz-meta-a:a b c\n");
}

TEST(Sigv4, DigestsAndHmac) {
  EXPECT_EQ(sigv4::hex(sigv4::sha256("")), sigv4::kEmptyPayloadHash);
  EXPECT_EQ(sigv4::hex(sigv4::sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // RFC 4231 test case 2, and test case 6 (a key longer than the block size).
  EXPECT_EQ(sigv4::hex(sigv4::hmac("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(sigv4::hex(sigv4::hmac(std::string(131, '\xaa'),
                                   "Test Using Larger Than Block-Size Key - Hash Key First")),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
  EXPECT_EQ(sigv4::hex(std::string_view("\x00\xff\x10", 3)), "00ff10");
}

TEST(Sigv4, RequestTimeAndScopeComeFromOneInstant) {
  auto at = sys_days{year{2025} / December / 31} + 23h + 59min + 59s + 999ms;
  sigv4::Pairs none;
  sigv4::Request r{"GET", "h", "/", &none, &none, sigv4::kEmptyPayloadHash};
  auto s = sigv4::sign(r, {"AK", "SK", "us-east-1"}, at);
  EXPECT_EQ(s.date, "20251231T235959Z");
  EXPECT_NE(s.authorization.find("Credential=AK/20251231/us-east-1/s3/aws4_request"),
            std::string::npos);
}

// The request time is UTC whatever the computer's time zone: a local time written with "Z" is
// refused by every provider.
TEST(Sigv4, RequestTimeIsUtcInAnyTimeZone) {
  const char* before = std::getenv("TZ");
  std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  for (const char* zone : {"Asia/Kathmandu", "America/Los_Angeles", "UTC"}) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    EXPECT_EQ(sigv4::request_time(sys_days{year{2025} / December / 31} + 23h + 59min + 59s),
              "20251231T235959Z")
        << zone;
  }
  if (saved) {
    ::setenv("TZ", saved->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST(Sigv4, HostOf) {
  struct Row {
    const char* endpoint;
    const char* want;
  } rows[] = {
      {"https://S3.EU-West-1.AmazonAWS.com", "s3.eu-west-1.amazonaws.com"},
      {"http://127.0.0.1:9000/some/path", "127.0.0.1:9000"},
      {"minio.local:9000", "minio.local:9000"},
      {"minio.local:9000/bucket", "minio.local:9000"},
      {"https://host:443", "host:443"},
      {"https://a://b", "a"},
      {"", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(host_of(r.endpoint), r.want) << r.endpoint;
}

TEST(Sigv4, RegionRule) {
  struct Row {
    const char* host;
    const char* want;
  } rows[] = {
      {"0123abcd.r2.cloudflarestorage.com", "auto"},
      {"0123abcd.eu.r2.cloudflarestorage.com", "auto"},
      {"r2.cloudflarestorage.com", "us-east-1"},
      {"s3.eu-west-1.amazonaws.com", "eu-west-1"},
      {"s3.eu-west-1.amazonaws.com:443", "eu-west-1"},
      {"s3.amazonaws.com", "us-east-1"},
      {"s3..amazonaws.com", "us-east-1"},
      {"s3.dualstack.eu-west-1.amazonaws.com", "us-east-1"},
      {"bucket.s3.eu-west-1.amazonaws.com", "us-east-1"},
      {"s3.us-west-004.backblazeb2.com", "us-west-004"},
      {"s3.eu-central-1.wasabisys.com", "eu-central-1"},
      {"s3.wasabisys.com", "us-east-1"},
      {"127.0.0.1:9000", "us-east-1"},
      {"minio.example.com", "us-east-1"},
  };
  for (const auto& r : rows) EXPECT_EQ(sigv4::region_for(r.host), r.want) << r.host;
}
