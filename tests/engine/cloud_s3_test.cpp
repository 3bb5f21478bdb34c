// The S3 client's parts that need no S3 server: addressing, XML helpers, error texts, and the
// answer handling against a scripted HTTP answer from a one-shot local socket.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <spdlog/sinks/ostream_sink.h>

#include "engine/cloud/s3.hpp"
#include "engine/util/log.hpp"
#include "support/peers.hpp"

using namespace korvel::cloud;
using korvel::settings::CloudAccount;
using korvel::settings::Provider;

namespace {

// The endpoint is passed on as written, since cleaning it up is the client's work. The spaces
// around the key id are there on purpose: key_id() and the signed Credential must hold "AKID"
// without them.
CloudAccount account(Provider p, std::string endpoint, std::string bucket = "media") {
  CloudAccount a;
  a.id = "acct-1";
  a.provider = p;
  a.endpoint = std::move(endpoint);
  a.bucket = std::move(bucket);
  a.key_id = " AKID ";
  return a;
}

// A TCP socket bound to 127.0.0.1:`port` (0: a free one); -1 when the port cannot be bound.
// `bound` receives the port.
int loopback_socket(uint16_t port, uint16_t* bound = nullptr) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  // Lets a fixed port be bound again while an earlier connection on it is still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Fails when the port is taken or the process may not bind it; the caller sees -1 and no
  // descriptor is left open.
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  socklen_t len = sizeof a;
  // With port 0 the kernel picks the port during bind(), so its number has to be read back
  // afterwards.
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  if (bound) *bound = ntohs(a.sin_port);
  return fd;
}

// Accepts one connection on 127.0.0.1, records the request (headers and body) and answers with
// `answer` verbatim, then closes.
class OneShotServer {
 public:
  // The socket is bound and listening before the thread starts, so a client may connect as soon as
  // the constructor returns: the connection waits in the backlog until serve() accepts it.
  explicit OneShotServer(std::string answer, uint16_t port = 0) : answer_(std::move(answer)) {
    fd_ = loopback_socket(port, &port_);
    if (fd_ < 0) {
      // A thread that does nothing, so the joins in request() and the destructor work without a
      // listener too.
      thread_ = std::thread([] {});
      return;
    }
    listen(fd_, 1);
    thread_ = std::thread([this] { serve(); });
  }
  ~OneShotServer() {
    // Wakes serve() out of accept() when no client ever came; without it the join below would wait
    // forever. The descriptor is closed after the join, so its number can't be reused while the
    // thread still holds it.
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  bool listening() const { return fd_ >= 0; }
  uint16_t port() const { return port_; }
  // Waits until serve() has finished, so the request is complete and no longer written by the
  // other thread. Call it after the client has sent something: with no connection it would block.
  std::string request() {
    thread_.join();
    // Joining a thread twice throws, so an empty one takes its place for the destructor or a
    // further call.
    thread_ = std::thread([] {});
    return request_;
  }

 private:
  // Reads one whole request before it answers. Closing a socket with unread input can reset the
  // connection, and the client might then lose the answer.
  void serve() {
    int c = accept(fd_, nullptr, nullptr);
    // The destructor has shut the socket down, or accept() failed: there is nobody to answer and
    // the request stays empty.
    if (c < 0) return;
    char buf[65536];
    // The full length of the request; npos until the end of the headers has been seen.
    size_t need = std::string::npos;
    for (;;) {
      ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) break;
      request_.append(buf, static_cast<size_t>(n));
      // Searched in the whole text collected so far, because the blank line may be split between
      // two reads.
      size_t end = request_.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      if (need == std::string::npos) {
        size_t body = 0;
        auto cl = request_.find("Content-Length: ");
        // A match counts before the end of the headers only, so the same words in a body are
        // ignored. 16 is the length of "Content-Length: "; stoul stops at the line's end.
        if (cl != std::string::npos && cl < end) body = std::stoul(request_.substr(cl + 16));
        // The 4 is for the blank line's "\r\n\r\n". With the headers ending at offset 200 and a
        // body of 5 bytes, the request is complete at 209 bytes.
        need = end + 4 + body;
      }
      if (request_.size() >= need) break;
    }
    (void)!write(c, answer_.data(), answer_.size());
    close(c);
  }
  // Stays -1 when the port could not be bound, which is what listening() reports.
  int fd_ = -1;
  uint16_t port_ = 0;
  std::string answer_, request_;
  std::thread thread_;
};

}  // namespace

// Covers both ways to address a bucket: in the path, and for the Amazon provider in front of the
// host name. The expected strings also fix how keys and query values are escaped.
TEST(S3Client, DerivesSchemeHostRegionAndAddressing) {
  // Spaces around the endpoint and capitals in the host are there to be cleaned up. The region
  // comes from the host: "us-west-004" stands between "s3." and the provider's domain.
  s3::Client path_style(account(Provider::BackblazeB2, "  https://S3.us-west-004.Backblazeb2.com "),
                        "secret");
  EXPECT_EQ(path_style.scheme(), "https");
  EXPECT_EQ(path_style.host(), "s3.us-west-004.backblazeb2.com");
  EXPECT_EQ(path_style.region(), "us-west-004");
  EXPECT_EQ(path_style.key_id(), "AKID");
  EXPECT_FALSE(path_style.virtual_hosted());
  // An empty key addresses the bucket itself, and no slash is added after its name.
  auto t = path_style.target("", {});
  EXPECT_EQ(t.path, "/media");
  EXPECT_EQ(t.url, "https://s3.us-west-004.backblazeb2.com/media");
  // A slash in the key separates path segments and stays, while a space becomes %20 and a plus
  // %2B. In a query value the slash is escaped too: "x/y=" becomes "x%2Fy%3D".
  t = path_style.target("day 1/A001+B.mov", {{"partNumber", "3"}, {"uploadId", "x/y="}});
  EXPECT_EQ(t.path, "/media/day%201/A001%2BB.mov");
  EXPECT_EQ(t.url,
            "https://s3.us-west-004.backblazeb2.com/media/day%201/A001%2BB.mov"
            "?partNumber=3&uploadId=x%2Fy%3D");
  // A parameter with an empty value is written as its name alone, without "=".
  EXPECT_TRUE(path_style.target("k", {{"uploads", ""}}).url.ends_with("/media/k?uploads"));

  s3::Client vhost(account(Provider::AmazonS3, "https://s3.eu-west-1.amazonaws.com"), "s");
  EXPECT_TRUE(vhost.virtual_hosted());
  t = vhost.target("day1/A001.mov", {});
  EXPECT_EQ(t.host, "media.s3.eu-west-1.amazonaws.com");
  EXPECT_EQ(t.path, "/day1/A001.mov");
  // The bucket is in the host here, so the empty key leaves "/" and not an empty path.
  EXPECT_EQ(vhost.target("", {}).path, "/");

  struct Row {
    const char* endpoint;
    const char* scheme;
  } schemes[] = {{"http://minio:9000", "http"},
                 {"HTTP://minio:9000", "https"},
                 {"minio:9000", "https"},
                 {" http://minio", "http"}};
  for (const auto& r : schemes) {
    EXPECT_EQ(s3::Client(account(Provider::S3Compatible, r.endpoint), "s").scheme(), r.scheme)
        << r.endpoint;
  }
}

// Answers as providers write them: entity and character references (S3 writes a key's control
// characters as "&#x1F;"), CDATA, comments, namespaces and names that also appear nested.
TEST(S3Xml, ErrorBodies) {
  // An error is read from a body whose root element is Error. One nested deeper, one escaped
  // inside a key, or XML that is cut short gives nullopt. Text and CDATA pieces are joined:
  // "Access" and "Denied" make "AccessDenied".
  struct Row {
    const char* xml;
    std::optional<s3::ErrorBody> want;
  } rows[] = {
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>NoSuchKey</Code>"
       "<Message>The key &apos;a&amp;b&lt;c&#x1F;&#233;&apos; doesn&#39;t exist</Message>"
       "<Key>x</Key></Error>",
       s3::ErrorBody{"NoSuchKey", "The key 'a&b<c\x1f\xc3\xa9' doesn't exist"}},
      // The key named in the error holds text that looks like the error's own elements.
      {"<Error><Key>&lt;Code&gt;Fake&lt;/Code&gt;</Key><!-- <Code>Comment</Code> -->"
       "<Code><![CDATA[Access]]>Denied</Code><Message><![CDATA[a <b> & c]]></Message></Error>",
       s3::ErrorBody{"AccessDenied", "a <b> & c"}},
      {"<Error xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Code>SlowDown</Code></Error>",
       s3::ErrorBody{"SlowDown", ""}},
      // Whitespace sent while the provider worked, then the error.
      {"  \n\n  <Error><Code>InternalError</Code><Message>retry</Message></Error>",
       s3::ErrorBody{"InternalError", "retry"}},
      {"<CompleteMultipartUploadResult><Key>&lt;Error&gt;&lt;Code&gt;X&lt;/Code&gt;</Key>"
       "<ETag>&quot;e-2&quot;</ETag></CompleteMultipartUploadResult>",
       std::nullopt},
      {"<Result><Error><Code>Nested</Code></Error></Result>", std::nullopt},
      {"", std::nullopt},
      {"<Error><Code>cut sh", std::nullopt},
      {"not xml", std::nullopt},
  };
  for (const auto& r : rows) {
    auto got = s3::error_body(r.xml);
    // Fatal for the test, because the lines below read both values once `got` is set.
    ASSERT_EQ(got.has_value(), r.want.has_value()) << r.xml;
    if (!got) continue;
    EXPECT_EQ(got->code, r.want->code) << r.xml;
    EXPECT_EQ(got->message, r.want->message) << r.xml;
  }
}

TEST(S3Xml, UploadIdOfTheInitiateAnswer) {
  // The key and the comment hold text that looks like an upload id; the real element is taken,
  // with "&amp;" decoded to "&".
  EXPECT_EQ(
      s3::upload_id("<?xml version=\"1.0\"?><InitiateMultipartUploadResult "
                    "xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Bucket>media</Bucket>"
                    "<Key>&lt;UploadId&gt;x&lt;/UploadId&gt; &#x1;&apos;</Key>"
                    "<!-- <UploadId>comment</UploadId> -->"
                    "<UploadId>VXBsb2FkIElE&amp;2</UploadId></InitiateMultipartUploadResult>"),
      "VXBsb2FkIElE&2");
  EXPECT_EQ(s3::upload_id("<InitiateMultipartUploadResult><UploadId><![CDATA[a&b]]></UploadId>"
                          "</InitiateMultipartUploadResult>"),
            "a&b");
  // An empty id counts as none, since there would be no upload to name in later requests.
  EXPECT_EQ(s3::upload_id("<InitiateMultipartUploadResult><UploadId></UploadId>"
                          "</InitiateMultipartUploadResult>"),
            std::nullopt);
  // The root element decides: an UploadId inside an Error is not an answer to the initiate
  // request.
  EXPECT_EQ(s3::upload_id("<Error><UploadId>u</UploadId></Error>"), std::nullopt);
}

TEST(S3Xml, PartsPages) {
  // The last part has no valid number and is left out without spoiling the page. ETags keep their
  // quotes, whether those came as entities, character references or CDATA.
  auto page = s3::parts_page(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<ListPartsResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
      "<Bucket>media</Bucket><Key>day&#x1F;1/&lt;Part&gt;&apos;s &amp; Z\xc3\xbcrich.mov</Key>"
      "<UploadId>u</UploadId><PartNumberMarker>0</PartNumberMarker>"
      "<NextPartNumberMarker>3</NextPartNumberMarker><MaxParts>3</MaxParts>"
      "<IsTruncated>true</IsTruncated>"
      "<!-- <Part><PartNumber>9</PartNumber><ETag>comment</ETag></Part> -->"
      "<Part><PartNumber>1</PartNumber><ETag>&quot;aa&quot;</ETag><Size>8</Size></Part>"
      "<Part><PartNumber>2</PartNumber><ETag>&#34;bb&#x22;</ETag></Part>"
      "<Part><PartNumber>3</PartNumber><ETag><![CDATA[\"cc\"]]></ETag></Part>"
      "<Part><PartNumber>x</PartNumber><ETag>\"bad\"</ETag></Part>"
      "</ListPartsResult>");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->parts,
            (std::map<uint32_t, std::string>{{1, "\"aa\""}, {2, "\"bb\""}, {3, "\"cc\""}}));
  EXPECT_TRUE(page->truncated);
  // The marker stays text, and with `truncated` it tells where the next page starts.
  EXPECT_EQ(page->next_marker, "3");

  auto last = s3::parts_page(
      "<ListPartsResult><IsTruncated>false</IsTruncated>"
      "<Part><PartNumber>4</PartNumber><ETag>\"dd\"</ETag></Part></ListPartsResult>");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->parts, (std::map<uint32_t, std::string>{{4, "\"dd\""}}));
  EXPECT_FALSE(last->truncated);
  // A final page carries no marker, which is different from an empty one.
  EXPECT_EQ(last->next_marker, std::nullopt);

  // The list as other S3-compatible servers root it, in S3's namespace or with a prefix, with or
  // without a result inside.
  for (const char* text :
       {"<ListPartsResponse xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
        "<IsTruncated>false</IsTruncated><Part><PartNumber>4</PartNumber><ETag>\"dd\"</ETag>"
        "</Part></ListPartsResponse>",
        "<s3:ListPartsResponse xmlns:s3=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
        "<s3:ListPartsResult><s3:Part><s3:PartNumber>4</s3:PartNumber><s3:ETag>\"dd\"</s3:ETag>"
        "</s3:Part></s3:ListPartsResult></s3:ListPartsResponse>"}) {
    auto other = s3::parts_page(text);
    ASSERT_TRUE(other) << text;
    EXPECT_EQ(other->parts, (std::map<uint32_t, std::string>{{4, "\"dd\""}})) << text;
    // The second text has no IsTruncated at all, which counts as the last page.
    EXPECT_FALSE(other->truncated);
  }

  // What is no part list says why.
  EXPECT_EQ(s3::parts_page("<Error><Code>NoSuchUpload</Code></Error>").error(),
            "its root element is <Error>, not a list of parts");
  EXPECT_EQ(s3::parts_page("").error(), "the answer is empty");
  // Just the start is compared, because the words in the brackets describe the particular XML
  // fault.
  EXPECT_TRUE(
      s3::parts_page("<ListPartsResult><Part>").error().starts_with("the answer isn't XML ("));
}

TEST(S3Error, TextAndTransience) {
  // The text is built from what there is: code, status and message, or the message alone without a
  // status. No status, 408, 429 and the 503 rows are transient; 403, 404 and 499 are not. Within a
  // 200 the code decides: InternalError is, InvalidPart isn't.
  struct Row {
    s3::S3Error e;
    const char* text;
    bool transient;
  } rows[] = {
      {{"NoSuchUpload", "gone", 404}, "NoSuchUpload (HTTP 404): gone", false},
      {{"", "", 403}, "HTTP 403", false},
      {{"", "", 503}, "HTTP 503", true},
      {{"SlowDown", "", 503}, "SlowDown (HTTP 503)", true},
      {{"", "x", 408}, "HTTP 408: x", true},
      {{"", "", 429}, "HTTP 429", true},
      {{"", "", 499}, "HTTP 499", false},
      {{"", "no answer from h (refused)", std::nullopt}, "no answer from h (refused)", true},
      // Sent inside a 200 answer to a completion.
      {{"InternalError", "retry", 200}, "InternalError (HTTP 200): retry", true},
      {{"InvalidPart", "", 200}, "InvalidPart (HTTP 200)", false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.e.text(), r.text);
    EXPECT_EQ(r.e.transient(), r.transient) << r.text;
  }
}

TEST(S3Client, RefusedConnectionIsNoAnswer) {
  // A port that was just free and has no listener.
  uint16_t port = 0;
  // Binding to port 0 finds a free port and closing gives it up. The socket never listened, so a
  // connection there is refused.
  close(loopback_socket(0, &port));

  s3::Client c(account(Provider::S3Compatible, fmt::format("http://127.0.0.1:{}", port)), "s");
  auto r = c.send("HEAD", "", {}, {}, {});
  ASSERT_FALSE(r);
  // No HTTP answer came, so there is no status, and that is what makes the error transient below.
  EXPECT_FALSE(r.error().status);
  // The reason in brackets depends on the system, so the test compares the text up to it.
  EXPECT_TRUE(r.error().text().starts_with(fmt::format("no answer from 127.0.0.1:{} (", port)))
      << r.error().text();
  EXPECT_TRUE(r.error().transient());

  // A host with a space makes no valid URL. The client returns that as an error without a status
  // too.
  auto bad = s3::Client(account(Provider::S3Compatible, "http://bad host"), "s")
                 .send("GET", "k", {}, {}, {});
  ASSERT_FALSE(bad);
  EXPECT_FALSE(bad.error().status);
}

TEST(S3Client, SendsWhatItSignedAndReadsTheAnswer) {
  // The answer tests the header handling: a name sent twice, a value outside ASCII and a name in
  // mixed case. The lookups below use lowercase names.
  OneShotServer server(
      "HTTP/1.1 200 OK\r\n"
      "Content-Length: 5\r\n"
      "ETag: \"first\"\r\n"
      "ETag: \"second\"\r\n"
      "x-amz-meta-note: caf\xc3\xa9\r\n"
      "X-Amz-Meta-Xxh64: 0123456789abcdef\r\n"
      "\r\n"
      "hello");
  s3::Client c(account(Provider::S3Compatible, fmt::format("http://127.0.0.1:{}", server.port())),
               "s");
  auto r = c.send("PUT", "a b/c", {{"partNumber", "1"}}, {{"x-amz-meta-xxh64", "00ff"}}, "body!");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "hello");
  EXPECT_EQ(r->headers.at("etag"), "\"second\"");   // the later one wins
  EXPECT_EQ(r->headers.at("x-amz-meta-note"), "");  // not plain ASCII
  EXPECT_EQ(r->headers.at("x-amz-meta-xxh64"), "0123456789abcdef");

  // Taken after send() has returned, so the server has its connection and the wait inside
  // request() ends.
  std::string req = server.request();
  std::string host = fmt::format("127.0.0.1:{}", server.port());
  EXPECT_TRUE(req.starts_with("PUT /media/a%20b/c?partNumber=1 HTTP/1.1\r\n")) << req;
  EXPECT_NE(req.find("Host: " + host + "\r\n"), std::string::npos) << req;
  EXPECT_NE(req.find("x-amz-meta-xxh64: 00ff\r\n"), std::string::npos);
  // The signed names are in lower case and sorted, and the caller's own header is among them
  // beside the three the client adds.
  EXPECT_NE(req.find("SignedHeaders=host;x-amz-content-sha256;x-amz-date;x-amz-meta-xxh64, "),
            std::string::npos);
  EXPECT_NE(req.find("Credential=AKID/"), std::string::npos);
  // curl can add Expect and Content-Type by itself. Neither was signed, and this server sends no
  // interim answer to an Expect.
  EXPECT_EQ(req.find("Expect:"), std::string::npos);
  EXPECT_EQ(req.find("Content-Type:"), std::string::npos);
  // The body follows the blank line directly and ends the request, so nothing was added to it.
  EXPECT_TRUE(req.ends_with("\r\n\r\nbody!"));
}

TEST(S3Client, DefaultPortStaysInTheHostHeader) {
  // curl leaves a port that is the scheme's default out of its own Host header; the client sends
  // the host exactly as it signed it. Needs port 80 on the loopback address.
  OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 80);
  // Binding a port this low often takes privileges, and another server may already hold it.
  if (!server.listening()) KORVEL_PEER_MISSING("port 80 on 127.0.0.1 cannot be bound here");
  s3::Client c(account(Provider::S3Compatible, "http://127.0.0.1:80"), "s");
  auto r = c.send("HEAD", "", {}, {}, {});
  ASSERT_TRUE(r) << r.error().text();
  std::string request = server.request();
  // The signature covers the Host header: had ":80" been dropped on the way, a provider would
  // compute another signature and refuse the request.
  EXPECT_NE(request.find("Host: 127.0.0.1:80\r\n"), std::string::npos) << request;
}

TEST(S3Client, ErrorAnswersAndUnreadableBodies) {
  {
    // The XML takes 78 bytes and the 7 spaces after it make up the 85 announced. The spaces don't
    // keep the error from being read.
    OneShotServer server(
        "HTTP/1.1 403 Forbidden\r\nContent-Length: 85\r\n\r\n"
        "<Error><Code>AccessDenied</Code><Message>Access &amp; denied</Message></Error>       ");
    s3::Client c(account(Provider::S3Compatible, fmt::format("http://127.0.0.1:{}", server.port())),
                 "s");
    auto r = c.send("GET", "k", {}, {}, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "AccessDenied (HTTP 403): Access & denied");
  }
  {
    // Not UTF-8: the body counts as empty, the answer stands.
    OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n\xff\xfe");
    s3::Client c(account(Provider::S3Compatible, fmt::format("http://127.0.0.1:{}", server.port())),
                 "s");
    auto r = c.send("GET", "k", {}, {}, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "");
  }
  {
    // Over the limit: empty body, still a reply.
    std::string big(2048, 'x');
    OneShotServer server(
        fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n{}", big.size(), big));
    s3::Limits limits;
    // The body of 2048 bytes is twice this limit.
    limits.max_body = 1024;
    s3::Client c(account(Provider::S3Compatible, fmt::format("http://127.0.0.1:{}", server.port())),
                 "s", limits);
    auto r = c.send("GET", "k", {}, {}, {});
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->body, "");
  }
}

TEST(S3Client, HeadObjectSizes) {
  // A missing length and one too large for 64 bits both give size 0, and the call still succeeds.
  // A leading plus is accepted.
  struct Row {
    const char* length_header;
    uint64_t size;
  } rows[] = {{"Content-Length: 1048576\r\n", 1048576},
              {"Content-Length: +12\r\n", 12},
              {"", 0},
              {"Content-Length: 99999999999999999999999\r\n", 0}};
  for (const auto& row : rows) {
    // A HEAD answer has no body, whatever length it announces, so the client must not wait for the
    // 1,048,576 bytes of the first row.
    OneShotServer server(fmt::format(
        "HTTP/1.1 200 OK\r\n{}x-amz-meta-xxh64: abc\r\nx-amz-meta-: e\r\n\r\n", row.length_header));
    s3::Client c(account(Provider::S3Compatible, fmt::format("http://127.0.0.1:{}", server.port())),
                 "s");
    auto r = c.head_object("k");
    ASSERT_TRUE(r) << r.error().text();
    // There are two layers: the outer result says whether the request worked, the inner optional
    // whether the object exists.
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ((*r)->size, row.size) << row.length_header;
    EXPECT_EQ((*r)->meta.at("xxh64"), "abc");
    // A header that is just the prefix "x-amz-meta-" is kept under an empty name.
    EXPECT_EQ((*r)->meta.at(""), "e");
  }
  OneShotServer missing("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  s3::Client c(account(Provider::S3Compatible, fmt::format("http://127.0.0.1:{}", missing.port())),
               "s");
  auto r = c.head_object("k");
  ASSERT_TRUE(r);
  // A 404 is an answer to the question whether the object is there, so it comes back as no object
  // and not as an error.
  EXPECT_FALSE(r->has_value());
}

TEST(S3Client, LogsTheExchangeWithoutSignature) {
  std::ostringstream out;
  // The sink keeps a reference to `out`, so it has to be taken off the logger before this test
  // returns.
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  korvel::log::set_extra_sink(sink);
  // Turns logging off but for the S3 client's debug lines, so other modules can't add to the
  // captured text.
  korvel::log::init(std::nullopt, korvel::log::Filter::parse("off,korvel::cloud::s3=debug"),
                    korvel::log::Style::Never);
  {
    OneShotServer server(
        "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nETag: \"e\"\r\nx-amz-meta-xxh64: 1f\r\n"
        "x-other: no\r\n\r\n<a/>");
    s3::Client c(account(Provider::S3Compatible, fmt::format("http://127.0.0.1:{}", server.port())),
                 "top-secret-value");
    // One parameter more than the log shows in full: the line expected below has the values of
    // partNumber and uploadId, but just the name of versionId.
    ASSERT_TRUE(c.send("PUT", "k", {{"partNumber", "2"}, {"uploadId", "u1"}, {"versionId", "v"}},
                       {}, "abc"));
  }
  // The logger is shared by the whole test program, so both settings are put back for the tests
  // that follow.
  korvel::log::set_extra_sink(nullptr);
  korvel::log::init(std::nullopt, {}, korvel::log::Style::Never);
  std::string text = out.str();
  // The 3 bytes are the request's body "abc"; the status and the answer's body follow the arrow.
  EXPECT_NE(text.find("S3 PUT /media/k?partNumber=2&uploadId=u1&versionId (3 bytes) → 200: <a/>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("S3   content-length: 4 · etag: \"e\" · x-amz-meta-xxh64: 1f"),
            std::string::npos)
      << text;
  // The log picks out certain headers of the answer, and this one isn't among them. The secret and
  // the signature must not appear either.
  EXPECT_EQ(text.find("x-other"), std::string::npos);
  EXPECT_EQ(text.find("top-secret-value"), std::string::npos);
  EXPECT_EQ(text.find("Signature="), std::string::npos);
}
