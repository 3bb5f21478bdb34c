// AWS Signature Version 4 in header form (service "s3", AWS4-HMAC-SHA256), as the S3 client signs
// every request, and the host and signing region that the client derives from an endpoint.
//
// Pure functions; any thread. The secret passes through `sign` only and is never logged.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel::cloud {

// The lower-case host of an endpoint text, with its port if one is written: the text after the
// first "://" (when there is one) up to the next "://", cut at the first '/'.
std::string host_of(std::string_view endpoint);

}  // namespace korvel::cloud

namespace korvel::cloud::sigv4 {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Digest = std::array<uint8_t, 32>;

// The SHA-256 of an empty body in lower-case hex.
inline constexpr std::string_view kEmptyPayloadHash =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Percent-encodes the UTF-8 bytes of `text`: A–Z a–z 0–9 - . _ ~ stay, '/' stays when `keep_slash`
// is set, everything else becomes "%XX" with upper-case hex digits.
std::string uri_encode(std::string_view text, bool keep_slash);
// Lower-case hex, two digits per byte.
std::string hex(std::string_view bytes);
std::string hex(const Digest& digest);
// HMAC-SHA256 (RFC 2104) of `data` under `key`.
Digest hmac(std::string_view key, std::string_view data);
Digest sha256(std::string_view data);

// The signing region for a client host (lower case, possibly with a port): "auto" for Cloudflare
// R2, the region part of "s3.<region>.<domain>" on Amazon S3, Backblaze B2 and Wasabi, else
// "us-east-1".
std::string region_for(std::string_view host);

// One request to sign. `path` is already percent-encoded; query pairs are unencoded; `headers` are
// the caller's extra headers (host, x-amz-content-sha256 and x-amz-date are added by `sign`).
struct Request {
  std::string_view method;
  std::string_view host;
  std::string_view path;
  const Pairs* query = nullptr;
  const Pairs* headers = nullptr;
  std::string_view payload_hash;  // hex SHA-256 of the body
};

struct Credentials {
  std::string_view key_id;
  std::string_view secret;
  std::string_view region;
};

// The three header values a signed request carries.
struct Signed {
  std::string content_sha256;  // x-amz-content-sha256
  std::string date;            // x-amz-date, "%Y%m%dT%H%M%SZ"
  std::string authorization;
};

// "%Y%m%dT%H%M%SZ" of a UTC instant.
std::string request_time(std::chrono::system_clock::time_point at);

std::string canonical_query(const Pairs& query);
// The canonical headers block (each "name:value\n") and the signed-header list ("a;b;c").
std::pair<std::string, std::string> canonical_headers(const Pairs& headers);
std::string canonical_request(const Request& request, std::string_view time);
std::string string_to_sign(std::string_view time, std::string_view scope,
                           std::string_view canonical_request);
Digest signing_key(std::string_view secret, std::string_view date, std::string_view region);

// Signs `request` at the instant `at` (read once by the caller, so the date of the scope and the
// request time always agree).
Signed sign(const Request& request, const Credentials& credentials,
            std::chrono::system_clock::time_point at);

}  // namespace korvel::cloud::sigv4
