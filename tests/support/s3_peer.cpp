/*
 * Starts a node process that serves S3 on the loopback address and steers it from the tests.
 * Starting finds the modules, makes a private folder, launches the script and waits for the line
 * that gives the port. After that most methods send one unsigned request to a path under /__peer/
 * and turn the status or the number in the answer into their result. Two work differently: one
 * rewrites an object's file on disk, the other lists keys through the engine's own S3 client.
 */
#include "support/s3_peer.hpp"

#include <fstream>

#include <curl/curl.h>

#include <fmt/format.h>

#include "engine/cloud/s3.hpp"
#include "engine/cloud/sigv4.hpp"
#include "support/peers.hpp"

namespace korvel::test {

namespace fs = std::filesystem;

namespace {

// A variable that is set but empty counts as unset, so the fallback applies to both.
fs::path from_env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? fs::path(v) : fs::path(fallback);
}

// libcurl takes any return other than the number of bytes offered as a write error and aborts the
// transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// A plain, unsigned request to the peer's test controls, with `sent` as its body; the status, or
// -1.
long control(uint16_t port, const std::string& method, const std::string& path, std::string* body,
             const std::string& sent = "") {
  CURL* h = curl_easy_init();
  if (!h) return -1;
  std::string url = fmt::format("http://127.0.0.1:{}{}", port, path);
  std::string sink;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // libcurl doesn't copy these bytes; `sent` has to stay alive until the transfer ends, which it
  // does as the caller's argument. The option also switches the request to POST, and the custom
  // method set below then replaces just the method word.
  if (!sent.empty()) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, sent.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(sent.size()));
  }
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  // Keeps libcurl from using signals for its timeouts, which matters in a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  // `collect` appends to whatever string it is handed, so a caller that passes null for the body
  // still needs one here.
  curl_easy_setopt(h, CURLOPT_WRITEDATA, body ? body : &sink);
  // Stays -1 when the transfer itself fails. An HTTP error is still a completed transfer here, so
  // a 404 comes back as 404.
  long status = -1;
  if (curl_easy_perform(h) == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(h);
  return status;
}

}  // namespace

fs::path source_dir() {
  return from_env("KORVEL_SOURCE_DIR", KORVEL_DEFAULT_SOURCE_DIR);
}
fs::path build_dir() {
  return from_env("KORVEL_BUILD_DIR", KORVEL_DEFAULT_BUILD_DIR);
}

// `why` is written on every failure path without a null check, so callers must pass a string.
std::optional<S3Peer> S3Peer::start(const Options& options, std::string* why) {
  fs::path modules = build_dir() / "test-peers" / "s3" / "node_modules";
  // The sanitizer builds use the modules scripts/setup installed for the dev build.
  if (!fs::exists(modules))
    modules = source_dir() / "build" / "dev" / "test-peers" / "s3" / "node_modules";
  fs::path script = source_dir() / "tests" / "support" / "s3" / "peer.js";
  if (!fs::exists(modules / "s3rver") || !fs::exists(modules / "@aws-sdk" / "signature-v4")) {
    *why = fmt::format("the local S3 server is not installed in {} (run scripts/setup)",
                       modules.string());
    return std::nullopt;
  }
  // Held by pointer so that ownership can move into the S3Peer; on an early return below it is
  // released with the local.
  auto dir = std::make_unique<TempDir>();
  std::vector<std::string> argv = {"node", script.string(), "--dir", (dir->path() / "s3").string()};
  fs::create_directories(dir->path() / "s3");
  for (const auto& b : options.buckets) {
    argv.push_back("--bucket");
    argv.push_back(b);
  }
  Child::Options co;
  co.env = {{"NODE_PATH", modules.string()},
            {"KORVEL_S3_PEER_KEY_ID", options.key_id},
            {"KORVEL_S3_PEER_SECRET", options.secret}};
  std::string error;
  auto child = Child::start(argv, co, &error);
  if (!child) {
    *why = fmt::format("cannot start node for the local S3 server: {}", error);
    return std::nullopt;
  }
  // Blocks until the script reports that it is listening, for up to 30 seconds. "READY 40213"
  // gives port 40213: the prefix is six characters long, and the rest is parsed as a number.
  auto line = child->read_line(std::chrono::seconds(30));
  if (!line || !line->starts_with("READY ")) {
    *why = fmt::format("the local S3 server did not start (said {:?})", line.value_or(""));
    return std::nullopt;
  }
  auto port = static_cast<uint16_t>(std::stoi(line->substr(6)));
  return S3Peer(std::move(*child), std::move(dir), options, port);
}

std::string S3Peer::endpoint() const {
  return fmt::format("http://127.0.0.1:{}", port_);
}

// `match` is free text such as "PUT /media", so it is encoded to survive as one query value.
// `mode` goes into the URL as it is and must be a plain word. True means the peer answered 204.
bool S3Peer::fault(int status, int count, const std::string& match, const std::string& mode,
                   int ms) {
  return control(port_, "POST",
                 fmt::format("/__peer/fault?status={}&count={}&match={}&mode={}&ms={}", status,
                             count, cloud::sigv4::uri_encode(match, false), mode, ms),
                 nullptr) == 204;
}

bool S3Peer::add_fault(int status, int count, const std::string& match, const std::string& mode,
                       int ms) {
  return control(port_, "POST",
                 fmt::format("/__peer/fault?status={}&count={}&match={}&mode={}&ms={}&add=1",
                             status, count, cloud::sigv4::uri_encode(match, false), mode, ms),
                 nullptr) == 204;
}

bool S3Peer::answer(int status, const std::string& body, int count, const std::string& match) {
  return control(port_, "POST",
                 fmt::format("/__peer/fault?status={}&count={}&match={}&body={}&add=1", status,
                             count, cloud::sigv4::uri_encode(match, false),
                             cloud::sigv4::uri_encode(body, false)),
                 nullptr) == 204;
}

int S3Peer::confirmed(const std::string& match) {
  return count("confirmed", match);
}

// Both forms return the number in the answer; POST is the one that resets. Success is 200 here,
// not 204, because a body comes back.
int S3Peer::peak(bool reset) {
  std::string body;
  if (control(port_, reset ? "POST" : "GET", "/__peer/peak", &body) != 200) return -1;
  return std::atoi(body.c_str());
}

bool S3Peer::set_max_parts(int n) {
  return control(port_, "POST", fmt::format("/__peer/config?max_parts={}", n), nullptr) == 204;
}

bool S3Peer::set_parts_root(const std::string& root) {
  return control(port_, "POST", fmt::format("/__peer/config?parts_root={}", root), nullptr) == 204;
}

bool S3Peer::opaque_etags(bool on) {
  return control(port_, "POST", fmt::format("/__peer/config?opaque_etags={}", on ? 1 : 0),
                 nullptr) == 204;
}

bool S3Peer::refuse_conditional(bool on) {
  return control(port_, "POST", fmt::format("/__peer/config?refuse_conditional={}", on ? 1 : 0),
                 nullptr) == 204;
}

// `bytes` travels as the request body, so it may hold any binary data, while the selectors go in
// the query.
bool S3Peer::take_key(const std::string& method, const std::string& match, const std::string& bytes,
                      const std::string& xxh64) {
  return control(port_, "POST",
                 fmt::format("/__peer/take?method={}&match={}&xxh64={}", method,
                             cloud::sigv4::uri_encode(match, false), xxh64),
                 nullptr, bytes) == 204;
}

int S3Peer::conditional(const std::string& match) {
  return count("conditional", match);
}

bool S3Peer::replace_bytes(const std::string& key, const std::string& bytes) const {
  // s3rver keeps an object as "<bucket>/<folders>/<name>._S3rver_object", its MD5 beside it in
  // "….md5" (made again from the bytes when missing) and its metadata in another file.
  const std::filesystem::path object = dir_->path() / "s3" / "media" / (key + "._S3rver_object");
  std::error_code ec;
  // Opening the stream below would create a missing file, so existence is checked first.
  if (!std::filesystem::is_regular_file(object, ec)) return false;
  {
    // The inner block closes the file before the MD5 is removed, so an MD5 made afterwards is
    // computed from the complete new bytes. A missing MD5 file is no error to `remove`.
    std::ofstream out(object, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) return false;
  }
  std::filesystem::path md5 = object;
  md5 += ".md5";
  std::filesystem::remove(md5, ec);
  return !ec;
}

// Sends a signed listing request, unlike the controls. A failed request gives an empty list, the
// same as no matching keys.
std::vector<std::string> S3Peer::keys(const std::string& prefix) const {
  cloud::s3::Client client(s3_account(endpoint(), options_.key_id), options_.secret);
  auto listed = client.send("GET", "", {{"list-type", "2"}, {"prefix", prefix}}, {}, {});
  std::vector<std::string> keys;
  if (!listed) return keys;
  const std::string& body = listed->body;
  for (size_t at = body.find("<Key>"); at != std::string::npos; at = body.find("<Key>", at + 1)) {
    const size_t end = body.find("</Key>", at);
    if (end == std::string::npos) break;
    // The opening tag is five characters. For "<Key>a/b.mov</Key>" at 0, `end` is 12, so seven
    // characters are taken from position 5: "a/b.mov".
    keys.push_back(body.substr(at + 5, end - at - 5));
  }
  return keys;
}

int S3Peer::requests(const std::string& match) {
  return count("requests", match);
}

int S3Peer::received(const std::string& match) {
  return count("received", match);
}

// Shared by the four counters, whose names are the last part of the path. -1 means the control
// failed, which keeps it apart from a true count of 0.
int S3Peer::count(const std::string& what, const std::string& match) {
  std::string body;
  if (control(port_, "GET",
              fmt::format("/__peer/{}?match={}", what, cloud::sigv4::uri_encode(match, false)),
              &body) != 200) {
    return -1;
  }
  return std::atoi(body.c_str());
}

}  // namespace korvel::test
