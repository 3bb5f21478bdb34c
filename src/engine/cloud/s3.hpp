// The S3 client of one account: turns a call (method, object key, query pairs, extra headers,
// body) into one request signed with Signature Version 4, sends it through libcurl and hands back
// the answer (`Reply`, status 200–299) or an `S3Error`.
//
// A `Client` is immutable after construction; `send` and `head_object` may run on several threads
// at once (the part threads of a multipart upload share one client). Each call blocks its thread
// for the whole exchange (at most the request time limit), so they run on worker threads only.
// The client's agent keeps a small pool of curl handles (guarded by its own mutex) so connections
// are reused between requests of the same client. Certificate and host-name verification are
// always on, with the system's CA bundle.
//
// Logging (debug, "korvel::cloud::s3"): one line per answer with method, path, query, body size,
// status and the start of the answer body; never a header that carries the signature, never the
// secret.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/cloud/sigv4.hpp"
#include "engine/settings/cloud_account.hpp"

namespace korvel::cloud::s3 {

using Pairs = sigv4::Pairs;

// A request's failure. `status` is absent when no HTTP answer came (or the request could not be
// built); callers tell transient from permanent failures by it.
struct S3Error {
  std::string code;     // the provider's `Code` element; empty when there is none
  std::string message;  // the provider's `Message`, or the transport failure's description
  std::optional<uint16_t> status;
  // The HTTP proxy the request went through (as `Proxy::shown`) when the failure was the proxy's
  // own: its CONNECT or its answer refused the request, or it could not be reached. The provider
  // never saw such a request, so nothing in it says anything of the account's keys.
  std::string proxy{};

  // "{code} (HTTP {status}): {message}", "HTTP {status}: {message}" or the message alone (the
  // ": {message}" part only with a message).
  std::string text() const;
  // No answer, 408, 429, a status of 500 and above, or the code of a busy or failing provider
  // (InternalError, ServiceUnavailable, SlowDown, RequestTimeout, also inside a 200 answer):
  // worth trying again later.
  bool transient() const;
};

// An answer with a status from 200 to 299.
struct Reply {
  uint16_t status = 0;
  std::map<std::string, std::string> headers;  // lower-case name → value; the last one wins
  std::string body;                            // empty for HEAD, an unreadable or too long body
};

// What `head_object` reports for an existing object.
struct ObjectHead {
  uint64_t size = 0;                        // content-length, 0 when missing or not a number
  std::map<std::string, std::string> meta;  // x-amz-meta-<name> → value
  std::string etag;                         // the ETag without its quotes; empty when none
};

// The HTTP proxy a request goes through, chosen from the environment as libcurl chooses it:
// `http_proxy` for an http endpoint (libcurl leaves HTTP_PROXY alone there), `https_proxy` or
// `HTTPS_PROXY` for https, else `all_proxy` or `ALL_PROXY`; none when `no_proxy` (or `NO_PROXY`)
// is "*" or names the host, a domain above it, or its address. `url` goes to libcurl as it
// stands; `shown` is it without user name and password, for words and logs; `variable` is the
// name it was read from.
struct Proxy {
  std::string url;
  std::string shown;
  std::string variable;
};
std::optional<Proxy> proxy_for(std::string_view scheme, std::string_view host);

struct Limits {
  std::chrono::seconds timeout{600};  // the whole of one request
  // A request that moves no byte either way for this long (a provider that stopped reading or
  // answering, the connection held open) is ended and fails like a request without an answer,
  // with `stalled_text` of this duration as its message.
  std::chrono::milliseconds stall{60'000};
  size_t max_body = 10 * 1024 * 1024;  // longer answer bodies count as empty
  // When set: once it reads true, a request in flight is given up within about a second and
  // fails like a request without an answer (no status). It must outlive every client made with
  // these limits. The upload queue sets it at shut-down.
  const std::atomic<bool>* give_up = nullptr;
};

class Client {
 public:
  // Never fails: an unusable endpoint shows up on the first request. `secret` is kept as passed.
  Client(const settings::CloudAccount& account, std::string secret, Limits limits = {});
  ~Client();
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;

  // One signed request. `key` is the unencoded object key (empty for the bucket itself); `query`
  // pairs are unencoded, a pair with an empty value standing for a bare sub-resource ("uploads");
  // `headers` are extra headers, sent and signed as given; `body` is sent with every method.
  // `cancel`, when given, stops the request within about a second of reading true while its body
  // is still being sent (so the provider never receives all of it, and stores nothing); it then
  // fails like a request without an answer. Once the whole body is out the request runs on to its
  // answer, which alone says whether the provider took it. `drop`, when given, stops the request
  // within about a second of reading true at any point, its answer no longer awaited (the caller
  // has no use for it any more: the account was removed), and it fails the same way. Both must
  // outlive the call.
  std::expected<Reply, S3Error> send(std::string_view method, std::string_view key,
                                     const Pairs& query, const Pairs& headers,
                                     std::string_view body,
                                     const std::atomic<bool>* cancel = nullptr,
                                     const std::atomic<bool>* drop = nullptr) const;

  // HEAD of an object: nothing when it does not exist (404), its size and user metadata when it
  // does, or the request's error.
  std::expected<std::optional<ObjectHead>, S3Error> head_object(std::string_view key) const;

  // Where a request for `key` goes: the host as signed and sent, the encoded path, and the full
  // address with the query pairs in the caller's order.
  struct Target {
    std::string host;
    std::string path;
    std::string url;
  };
  Target target(std::string_view key, const Pairs& query) const;

  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  const std::string& bucket() const { return bucket_; }
  const std::string& region() const { return region_; }
  const std::string& key_id() const { return key_id_; }
  bool virtual_hosted() const { return virtual_hosted_; }

 private:
  struct Agent;
  std::string scheme_, host_, bucket_, region_, key_id_, secret_;
  bool virtual_hosted_ = false;
  std::optional<Proxy> proxy_;  // read from the environment once, when the client is made
  Limits limits_;
  std::unique_ptr<Agent> agent_;
};

// Readers of S3's XML answers, built on an XML parser (entity and character references, CDATA
// and comments are read as XML reads them). Each looks at the root element the operation answers
// with (its name without a namespace prefix) and its direct children only, so a name that also
// appears nested elsewhere (`<Key>` of an `<Error>`) is never taken for another. Nothing when the
// text is not XML or has another root.

// The message of a request ended by `Limits::stall`: "Stalled: no data moved for 60 s".
std::string stalled_text(std::chrono::milliseconds stall);

// `Code` and `Message` of an `<Error>` answer. S3 also sends one with status 200 when a
// CompleteMultipartUpload fails after its answer began.
struct ErrorBody {
  std::string code;
  std::string message;
};
std::optional<ErrorBody> error_body(std::string_view xml);

// `UploadId` of an InitiateMultipartUploadResult; nothing when missing or empty.
std::optional<std::string> upload_id(std::string_view xml);

// `ETag` of a CompleteMultipartUploadResult without its quotes; nothing when missing or empty.
std::optional<std::string> completed_etag(std::string_view xml);
// Whether an answer's body is a CompleteMultipartUploadResult: the only answer that says a
// multipart upload was completed (S3 answers 200 before the completion ends, so an empty or
// unreadable body says nothing of it).
bool is_completion(std::string_view xml);

// One page of a ListPartsResult (rooted at `<ListPartsResult>`, or at `<ListPartsResponse>` as
// some S3-compatible servers answer, with or without a result inside it): part number → ETag as
// sent (quotes kept), and where the next page starts when the list is truncated. Otherwise why the
// answer is no part list ("the answer isn't XML (…)", "its root element is <Error>, not a list of
// parts", "the answer is empty").
struct PartsPage {
  std::map<uint32_t, std::string> parts;
  bool truncated = false;
  std::optional<std::string> next_marker;
};
std::expected<PartsPage, std::string> parts_page(std::string_view xml);

// Whether `xml` is a ListBucketResult: what an S3 server answers to a listing of a bucket, and
// what no web server that answers anything with 200 sends.
bool is_bucket_listing(std::string_view xml);

}  // namespace korvel::cloud::s3
