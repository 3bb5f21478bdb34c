#include "engine/cloud/s3.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "engine/util/log.hpp"
#include "engine/util/text.hpp"

namespace korvel::cloud::s3 {

namespace {

constexpr std::string_view kTarget = "korvel::cloud::s3";

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What one exchange collects from curl's callbacks. Touched only by the sending thread.
struct Exchange {
  size_t max_body = 0;
  std::string body;
  bool overflow = false;
  long status = 0;  // status of the last final (non-1xx) answer whose headers ended
  bool headers_done = false;
  std::map<std::string, std::string> headers;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t n = size * count;
  if (ex->body.size() + n > ex->max_body) {
    // Stop reading: the body counts as empty, the answer itself still stands.
    ex->overflow = true;
    ex->body.clear();
    return CURL_WRITEFUNC_ERROR;
  }
  ex->body.append(data, n);
  return n;
}

bool plain_ascii(std::string_view v) {
  return std::all_of(v.begin(), v.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u < 0x7f);
  });
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new answer (after a 100 Continue or a redirect): start over.
    ex->headers.clear();
    ex->headers_done = false;
    ex->status = 0;
    size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      std::string_view code = line.substr(sp + 1, 3);
      long v = 0;
      std::from_chars(code.data(), code.data() + code.size(), v);
      ex->status = v;
    }
    return n;
  }
  if (line.empty()) {
    if (ex->status >= 200) ex->headers_done = true;
    return n;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string name = text::ascii_lower(text::trim(line.substr(0, colon)));
  std::string_view value = text::trim(line.substr(colon + 1));
  ex->headers[name] = plain_ascii(value) ? std::string(value) : std::string();
  return n;
}

// Header values that would change the shape of the request (line breaks, NUL) are refused.
bool safe_header_text(std::string_view v) {
  return v.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  bool add(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) return false;
    list = next;
    return true;
  }
};

// The first `n` characters (code points) of UTF-8 text.
std::string_view first_chars(std::string_view s, size_t n) {
  size_t i = 0, chars = 0;
  while (i < s.size() && chars < n) {
    auto c = static_cast<unsigned char>(s[i]);
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++chars;
  }
  return s.substr(0, std::min(i, s.size()));
}

bool log_header(std::string_view name) {
  return name == "etag" || name == "content-length" || name.starts_with("x-amz-meta-") ||
         name.starts_with("x-amz-version") || name.starts_with("x-bz-");
}

void log_exchange(std::string_view method, std::string_view path, const Pairs& query,
                  size_t body_size, long status, std::string_view body,
                  const std::map<std::string, std::string>& headers) {
  auto log = log::get(kTarget);
  if (!log->should_log(spdlog::level::debug)) return;
  std::string q;
  for (const auto& [name, value] : query) {
    q += q.empty() ? "?" : "&";
    if (name.find("upload") != std::string::npos || name.find("part") != std::string::npos) {
      q += fmt::format("{}={}", name, value);
    } else {
      q += name;
    }
  }
  std::string detail = body.empty() ? std::string() : fmt::format(": {}", first_chars(body, 300));
  log->debug("S3 {} {}{} ({} bytes) → {}{}", method, path, q, body_size, status, detail);
  std::string shown;
  for (const auto& [name, value] : headers) {
    if (!log_header(name)) continue;
    if (!shown.empty()) shown += " · ";
    shown += fmt::format("{}: {}", name, value);
  }
  if (!shown.empty()) log->debug("S3   {}", shown);
}

// What ends a request early: the client's give-up flag and the caller's drop (at any point), the
// caller's cancel (only while the body is still going out), any of which may be absent, and a
// stall: no byte moved either way for `stall`. Used by the sending thread alone.
struct Stops {
  const std::atomic<bool>* give_up = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  const std::atomic<bool>* drop = nullptr;
  std::chrono::milliseconds stall{0};
  curl_off_t moved = -1;  // bytes sent and received at the last change
  std::chrono::steady_clock::time_point since{};
  bool stalled = false;
};

// curl's progress callback, called about once a second and during transfers: a non-zero answer
// ends the request (CURLE_ABORTED_BY_CALLBACK).
int on_progress(void* data, curl_off_t, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  auto* stops = static_cast<Stops*>(data);
  if (stops->give_up && stops->give_up->load()) return 1;
  if (stops->drop && stops->drop->load()) return 1;
  if (stops->cancel && stops->cancel->load() && ulnow < ultotal) return 1;
  const auto now = std::chrono::steady_clock::now();
  if (dlnow + ulnow != stops->moved) {
    stops->moved = dlnow + ulnow;
    stops->since = now;
  } else if (stops->stall.count() > 0 && now - stops->since >= stops->stall) {
    stops->stalled = true;
    return 1;
  }
  return 0;
}

std::unexpected<S3Error> build_error(std::string message) {
  return std::unexpected(S3Error{"", std::move(message), std::nullopt});
}

}  // namespace

std::string stalled_text(std::chrono::milliseconds stall) {
  const auto ms = stall.count();
  if (ms % 1000 == 0) return fmt::format("Stalled: no data moved for {} s", ms / 1000);
  return fmt::format("Stalled: no data moved for {:.1f} s", static_cast<double>(ms) / 1000);
}

std::optional<Proxy> proxy_for(std::string_view scheme, std::string_view host) {
  auto env = [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (!v || !*v) return std::nullopt;
    return std::string(v);
  };
  std::optional<std::string> url;
  std::string variable;
  auto take = [&](const std::string& name) {
    if (url) return;
    if ((url = env(name))) variable = name;
  };
  const std::string lower = text::ascii_lower(scheme);
  take(lower + "_proxy");
  if (lower != "http") take(text::ascii_upper(lower) + "_PROXY");
  take("all_proxy");
  take("ALL_PROXY");
  if (!url) return std::nullopt;

  // The host without its port, and without the brackets of an IPv6 address.
  std::string_view name = host;
  if (name.starts_with('[')) {
    name = name.substr(1, name.find(']') - 1);
  } else if (size_t colon = name.rfind(':');
             colon != std::string_view::npos && name.find(':') == colon) {
    name = name.substr(0, colon);
  }
  const std::string bare = text::ascii_lower(name);
  auto no_proxy = env("no_proxy");
  if (!no_proxy) no_proxy = env("NO_PROXY");
  if (no_proxy) {
    std::string_view list = *no_proxy;
    while (!list.empty()) {
      const size_t comma = list.find(',');
      std::string entry = text::ascii_lower(text::trim(list.substr(0, comma)));
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      if (entry == "*") return std::nullopt;
      while (entry.starts_with('.')) entry.erase(0, 1);
      if (entry.starts_with('[') && entry.ends_with(']')) entry = entry.substr(1, entry.size() - 2);
      if (entry.empty()) continue;
      if (bare == entry || (bare.size() > entry.size() && bare.ends_with(entry) &&
                            bare[bare.size() - entry.size() - 1] == '.')) {
        return std::nullopt;
      }
    }
  }
  // Shown without the user name and password a proxy's address may carry.
  std::string shown = *url;
  const size_t from = shown.find("://") == std::string::npos ? 0 : shown.find("://") + 3;
  if (size_t at = shown.find('@', from); at != std::string::npos && shown.find('/', from) > at) {
    shown.erase(from, at + 1 - from);
  }
  while (shown.ends_with('/')) shown.pop_back();
  return Proxy{std::move(*url), std::move(shown), std::move(variable)};
}

std::string S3Error::text() const {
  // The proxy's own failures carry their whole account (and status) in the message.
  if (!proxy.empty()) return message;
  std::string detail = message.empty() ? std::string() : fmt::format(": {}", message);
  if (!status) return message;
  if (!code.empty()) return fmt::format("{} (HTTP {}){}", code, *status, detail);
  return fmt::format("HTTP {}{}", *status, detail);
}

bool S3Error::transient() const {
  // The codes of a busy or failing provider count also when they come inside a 200 answer.
  if (code == "InternalError" || code == "ServiceUnavailable" || code == "SlowDown" ||
      code == "RequestTimeout") {
    return true;
  }
  return !status || *status == 408 || *status == 429 || *status >= 500;
}

// The connection pool: idle curl handles, each keeping its own open connections. `mu` guards
// `idle`; a handle in use belongs to one sending thread.
struct Client::Agent {
  std::mutex mu;
  std::vector<CURL*> idle;

  ~Agent() {
    for (CURL* h : idle) curl_easy_cleanup(h);
  }
  CURL* take() {
    {
      std::lock_guard lock(mu);
      if (!idle.empty()) {
        CURL* h = idle.back();
        idle.pop_back();
        curl_easy_reset(h);  // keeps the live connections
        return h;
      }
    }
    global_init();
    return curl_easy_init();
  }
  void give(CURL* h) {
    std::lock_guard lock(mu);
    idle.push_back(h);
  }
};

Client::Client(const settings::CloudAccount& account, std::string secret, Limits limits)
    : secret_(std::move(secret)), limits_(limits), agent_(std::make_unique<Agent>()) {
  std::string_view endpoint = text::trim(account.endpoint);
  scheme_ = endpoint.starts_with("http://") ? "http" : "https";
  host_ = host_of(endpoint);
  region_ = sigv4::region_for(host_);
  bucket_ = std::string(text::trim(account.bucket));
  key_id_ = std::string(text::trim(account.key_id));
  virtual_hosted_ = account.provider == settings::Provider::AmazonS3;
  proxy_ = proxy_for(scheme_, virtual_hosted_ ? fmt::format("{}.{}", bucket_, host_) : host_);
}

Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

Client::Target Client::target(std::string_view key, const Pairs& query) const {
  Target t;
  std::string encoded_key = sigv4::uri_encode(key, true);
  if (virtual_hosted_) {
    t.host = fmt::format("{}.{}", bucket_, host_);
    t.path = fmt::format("/{}", encoded_key);
  } else {
    t.host = host_;
    std::string encoded_bucket = sigv4::uri_encode(bucket_, false);
    t.path = encoded_key.empty() ? fmt::format("/{}", encoded_bucket)
                                 : fmt::format("/{}/{}", encoded_bucket, encoded_key);
  }
  t.url = fmt::format("{}://{}{}", scheme_, t.host, t.path);
  for (size_t i = 0; i < query.size(); ++i) {
    t.url += i == 0 ? "?" : "&";
    t.url += sigv4::uri_encode(query[i].first, false);
    if (!query[i].second.empty()) {
      t.url += '=';
      t.url += sigv4::uri_encode(query[i].second, false);
    }
  }
  return t;
}

std::expected<Reply, S3Error> Client::send(std::string_view method, std::string_view key,
                                           const Pairs& query, const Pairs& headers,
                                           std::string_view body, const std::atomic<bool>* cancel,
                                           const std::atomic<bool>* drop) const {
  Target t = target(key, query);
  if (!safe_header_text(t.host) || !safe_header_text(method)) {
    return build_error("the address or method contains a line break");
  }
  for (const auto& [name, value] : headers) {
    if (name.empty() || !safe_header_text(name) || name.find(':') != std::string::npos ||
        !safe_header_text(value)) {
      return build_error(fmt::format("invalid header {:?}", name));
    }
  }

  std::string payload_hash =
      body.empty() ? std::string(sigv4::kEmptyPayloadHash) : sigv4::hex(sigv4::sha256(body));
  sigv4::Request request{method, t.host, t.path, &query, &headers, payload_hash};
  sigv4::Signed sig =
      sigv4::sign(request, {key_id_, secret_, region_}, std::chrono::system_clock::now());

  // The Host header is sent exactly as signed: curl would drop a default port (":443") that the
  // endpoint spells out, and the signature would no longer match.
  HeaderList list;
  bool ok = list.add("Host: " + t.host) &&
            list.add("x-amz-content-sha256: " + sig.content_sha256) &&
            list.add("x-amz-date: " + sig.date) && list.add("authorization: " + sig.authorization);
  for (const auto& [name, value] : headers) {
    // "Name;" is curl's way to send a header with an empty value.
    ok = ok && list.add(value.empty() ? name + ";" : name + ": " + value);
  }
  // No "Expect: 100-continue" round trip, no form content type for POST bodies.
  ok = ok && list.add("Expect:") && list.add("Content-Type:");
  if (!ok) return build_error("out of memory");

  CURL* h = agent_->take();
  if (!h) return build_error("cannot create an HTTP request");
  struct Give {
    Agent* a;
    CURL* h;
    ~Give() { a->give(h); }
  } give{agent_.get(), h};

  Exchange ex;
  ex.max_body = limits_.max_body;
  char errbuf[CURL_ERROR_SIZE] = {};
  std::string method_text(method);
  curl_easy_setopt(h, CURLOPT_URL, t.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // The path goes out as signed: curl would otherwise remove "./" and "../" segments of a key.
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(limits_.timeout.count()));
  // The proxy chosen when the client was made, so that what is said of a failure names the proxy
  // the request really went through (an empty one makes libcurl go direct).
  curl_easy_setopt(h, CURLOPT_PROXY, proxy_ ? proxy_->url.c_str() : "");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.list);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  bool head = method == "HEAD";
  if (head) {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (!body.empty() || method == "PUT" || method == "POST") {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method_text.c_str());
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method_text.c_str());
  }

  Stops stops{limits_.give_up, cancel, drop, limits_.stall};
  stops.since = std::chrono::steady_clock::now();
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &stops);

  CURLcode rc = curl_easy_perform(h);
  std::string description = errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc);
  if (proxy_) {
    // A failure of the proxy is said as the proxy's, never as the provider's: its CONNECT
    // answered with an error, or no connection to it.
    long connect_code = 0;
    curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connect_code);
    if (rc != CURLE_OK && connect_code >= 300) {
      log::get(kTarget)->debug("S3 {} {}: the proxy {} answered CONNECT with {}", method, t.path,
                               proxy_->shown, connect_code);
      return std::unexpected(
          S3Error{"",
                  fmt::format("the proxy {} (set by {}) refused the connection to {} (HTTP {})",
                              proxy_->shown, proxy_->variable, t.host, connect_code),
                  static_cast<uint16_t>(connect_code), proxy_->shown});
    }
    if (rc == CURLE_COULDNT_RESOLVE_PROXY || (rc == CURLE_COULDNT_CONNECT && connect_code == 0)) {
      return std::unexpected(S3Error{"",
                                     fmt::format("the proxy {} (set by {}) can't be reached ({})",
                                                 proxy_->shown, proxy_->variable, description),
                                     std::nullopt, proxy_->shown});
    }
  }
  // A request given up counts as unanswered even when its answer had begun.
  if (rc != CURLE_OK && (!ex.headers_done || rc == CURLE_ABORTED_BY_CALLBACK)) {
    if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL ||
        rc == CURLE_BAD_FUNCTION_ARGUMENT || rc == CURLE_OUT_OF_MEMORY) {
      return build_error(description);
    }
    if (stops.stalled)
      return std::unexpected(S3Error{"", stalled_text(limits_.stall), std::nullopt});
    return std::unexpected(
        S3Error{"", fmt::format("no answer from {} ({})", host_, description), std::nullopt});
  }
  // The answer came; a body cut short, too long or not text counts as empty.
  if (rc != CURLE_OK || ex.overflow || head || !text::is_valid_utf8(ex.body)) ex.body.clear();
  auto status = static_cast<uint16_t>(ex.status);

  log_exchange(method, t.path, query, body.size(), ex.status, ex.body, ex.headers);

  if (status >= 200 && status <= 299) {
    return Reply{status, std::move(ex.headers), std::move(ex.body)};
  }
  std::optional<ErrorBody> error = error_body(ex.body);
  // Through a proxy without a tunnel (an http endpoint), a refusal that carries neither the
  // provider's error nor its request id is the proxy's own answer.
  if (proxy_ && !error && !ex.headers.contains("x-amz-request-id") &&
      !ex.headers.contains("x-amz-id-2")) {
    return std::unexpected(S3Error{"",
                                   fmt::format("the proxy {} (set by {}) refused the request to {} "
                                               "(HTTP {})",
                                               proxy_->shown, proxy_->variable, t.host, status),
                                   status, proxy_->shown});
  }
  ErrorBody e = error.value_or(ErrorBody{});
  return std::unexpected(S3Error{std::move(e.code), std::move(e.message), status});
}

std::expected<std::optional<ObjectHead>, S3Error> Client::head_object(std::string_view key) const {
  auto reply = send("HEAD", key, {}, {}, {});
  if (!reply) {
    if (reply.error().status == 404) return std::optional<ObjectHead>();
    return std::unexpected(std::move(reply.error()));
  }
  ObjectHead head;
  if (auto it = reply->headers.find("content-length"); it != reply->headers.end()) {
    std::string_view v = it->second;
    if (v.starts_with('+')) v.remove_prefix(1);
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (!v.empty() && ec == std::errc() && end == v.data() + v.size()) head.size = n;
  }
  if (auto it = reply->headers.find("etag"); it != reply->headers.end()) {
    std::string_view v = text::trim(it->second);
    while (v.starts_with('"')) v.remove_prefix(1);
    while (v.ends_with('"')) v.remove_suffix(1);
    head.etag = std::string(v);
  }
  constexpr std::string_view kMeta = "x-amz-meta-";
  for (auto& [name, value] : reply->headers) {
    if (name.starts_with(kMeta)) head.meta[name.substr(kMeta.size())] = value;
  }
  return std::optional<ObjectHead>(std::move(head));
}

namespace {

// An element's name without its namespace prefix.
std::string_view local_name(pugi::xml_node node) {
  std::string_view full = node.name();
  size_t colon = full.rfind(':');
  return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

// The root element of `xml` when its name (without a namespace prefix) is `name`.
std::optional<pugi::xml_node> root_named(pugi::xml_document& doc, std::string_view xml,
                                         std::string_view name) {
  // Entities, character references and CDATA are read; comments and processing instructions
  // are left out. Whitespace-only text (the padding S3 sends while it works) is dropped.
  auto parsed = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) return std::nullopt;
  pugi::xml_node root = doc.document_element();
  if (local_name(root) != name) return std::nullopt;
  return root;
}

// The direct child of `node` called `name` (with or without a namespace prefix).
pugi::xml_node child_named(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_node c : node.children()) {
    if (c.type() == pugi::node_element && local_name(c) == name) return c;
  }
  return {};
}

// The text of `node`: its character data and CDATA sections in order.
std::optional<std::string> text_of(pugi::xml_node node) {
  if (!node) return std::nullopt;
  std::string out;
  for (pugi::xml_node c : node.children()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
  }
  return out;
}

std::optional<std::string> child_text(pugi::xml_node node, std::string_view name) {
  return text_of(child_named(node, name));
}

std::optional<uint32_t> number_of(std::string_view s) {
  s = text::trim(s);
  uint32_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

}  // namespace

std::optional<ErrorBody> error_body(std::string_view xml) {
  pugi::xml_document doc;
  auto root = root_named(doc, xml, "Error");
  if (!root) return std::nullopt;
  return ErrorBody{child_text(*root, "Code").value_or(""),
                   child_text(*root, "Message").value_or("")};
}

std::optional<std::string> upload_id(std::string_view xml) {
  pugi::xml_document doc;
  auto root = root_named(doc, xml, "InitiateMultipartUploadResult");
  if (!root) return std::nullopt;
  auto id = child_text(*root, "UploadId");
  if (!id || id->empty()) return std::nullopt;
  return id;
}

bool is_completion(std::string_view xml) {
  pugi::xml_document doc;
  return root_named(doc, xml, "CompleteMultipartUploadResult").has_value();
}

std::optional<std::string> completed_etag(std::string_view xml) {
  pugi::xml_document doc;
  auto root = root_named(doc, xml, "CompleteMultipartUploadResult");
  if (!root) return std::nullopt;
  auto etag = child_text(*root, "ETag");
  if (!etag) return std::nullopt;
  std::string_view v = text::trim(*etag);
  while (v.starts_with('"')) v.remove_prefix(1);
  while (v.ends_with('"')) v.remove_suffix(1);
  if (v.empty()) return std::nullopt;
  return std::string(v);
}

std::expected<PartsPage, std::string> parts_page(std::string_view xml) {
  pugi::xml_document doc;
  if (text::trim(xml).empty()) return std::unexpected(std::string("the answer is empty"));
  auto parsed = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) {
    return std::unexpected(
        fmt::format("the answer isn't XML ({} at byte {})", parsed.description(), parsed.offset));
  }
  // AWS answers `<ListPartsResult>`; other S3-compatible servers root the same list at
  // `<ListPartsResponse>`, some with the result inside it. Namespaces and their prefixes are
  // read past, as AWS's own SDKs do.
  pugi::xml_node root = doc.document_element();
  if (local_name(root) == "ListPartsResponse") {
    if (pugi::xml_node inner = child_named(root, "ListPartsResult")) root = inner;
  } else if (local_name(root) != "ListPartsResult") {
    return std::unexpected(
        fmt::format("its root element is <{}>, not a list of parts", local_name(root)));
  }
  PartsPage page;
  for (pugi::xml_node part : root.children()) {
    if (part.type() != pugi::node_element || local_name(part) != "Part") continue;
    auto number = child_text(part, "PartNumber");
    auto etag = child_text(part, "ETag");
    if (!number || !etag) continue;
    if (auto n = number_of(*number)) page.parts[*n] = *etag;
  }
  auto truncated = child_text(root, "IsTruncated");
  page.truncated = truncated && text::ascii_lower(text::trim(*truncated)) == "true";
  if (auto next = child_text(root, "NextPartNumberMarker")) {
    std::string_view v = text::trim(*next);
    if (!v.empty()) page.next_marker = std::string(v);
  }
  return page;
}

bool is_bucket_listing(std::string_view xml) {
  pugi::xml_document doc;
  return root_named(doc, xml, "ListBucketResult").has_value();
}

}  // namespace korvel::cloud::s3
