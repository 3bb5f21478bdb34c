/*
 * Turns an endpoint into a host and signing region, and turns a request into the header values
 * that authenticate it. Signing runs one way: the request is laid out as canonical text, that text
 * is hashed into a string to sign, and a key derived from the secret signs the string. The public
 * steps take the time or scope as arguments, so each can be run alone, while `sign` chains them
 * from a single instant. Nothing is shared between calls.
 */
#include "engine/cloud/sigv4.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <chrono>

#include "engine/util/text.hpp"

namespace korvel::cloud {

std::string host_of(std::string_view endpoint) {
  std::string_view rest = endpoint;
  if (size_t at = rest.find("://"); at != std::string_view::npos) {
    rest.remove_prefix(at + 3);
    if (size_t next = rest.find("://"); next != std::string_view::npos) rest = rest.substr(0, next);
  }
  if (size_t slash = rest.find('/'); slash != std::string_view::npos) rest = rest.substr(0, slash);
  return text::ascii_lower(rest);
}

}  // namespace korvel::cloud

namespace korvel::cloud::sigv4 {

namespace {

// Spelled-out ranges keep the answer independent of the locale, and bytes of 0x80 and above always
// fail.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// A view, not a copy: the digest must outlive its use.
std::string_view as_text(const Digest& d) {
  return {reinterpret_cast<const char*>(d.data()), d.size()};
}

// "s3.<region>.<domain>" with a region part that is not empty and holds no dot.
bool regional(std::string_view host, std::string_view domain, std::string& region) {
  std::string suffix = fmt::format(".{}", domain);
  if (!host.starts_with("s3.") || !host.ends_with(suffix)) return false;
  // In "s3.amazonaws.com" the prefix and the suffix share one dot: 16 characters against 3 + 14.
  // The length subtraction below would wrap around there.
  if (host.size() < 3 + suffix.size()) return false;
  std::string_view part = host.substr(3, host.size() - 3 - suffix.size());
  // A dot means more than one label, so "s3.a.b.amazonaws.com" yields no region.
  if (part.empty() || part.find('.') != std::string_view::npos) return false;
  region = std::string(part);
  return true;
}

// The header value as signed: outer white space removed and runs of spaces inside folded to one,
// as AWS's own signers and the providers' checks do.
std::string signed_value(std::string_view value) {
  std::string_view t = text::trim(value);
  std::string out;
  out.reserve(t.size());
  for (char c : t) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::string uri_encode(std::string_view text, bool keep_slash) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The unsigned type matters: a UTF-8 byte such as 0xC3 would be negative as a signed char and
  // index outside `kHex`. Here it gives 12 and 3, so "%C3".
  for (unsigned char c : text) {
    if (unreserved(c) || (c == '/' && keep_slash)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

std::string hex(const Digest& digest) {
  return hex(as_text(digest));
}

Digest hmac(std::string_view key, std::string_view data) {
  Digest out{};
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(), &len);
  return out;
}

Digest sha256(std::string_view data) {
  Digest out{};
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr);
  return out;
}

std::string region_for(std::string_view host) {
  // A port written in the endpoint (":443") says nothing about the region.
  if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    std::string_view port = host.substr(colon + 1);
    if (!port.empty() &&
        std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      host = host.substr(0, colon);
    }
  }
  // The matches here are case-sensitive and expect the lower-case form that `host_of` returns.
  if (host.ends_with(".r2.cloudflarestorage.com")) return "auto";
  std::string region;
  for (std::string_view domain : {"amazonaws.com", "backblazeb2.com", "wasabisys.com"}) {
    if (regional(host, domain, region)) return region;
  }
  return "us-east-1";
}

std::string request_time(std::chrono::system_clock::time_point at) {
  // Formatted from the UTC calendar fields: fmt's time_point formatting uses the local time zone.
  auto secs = std::chrono::floor<std::chrono::seconds>(at);
  auto day = std::chrono::floor<std::chrono::days>(secs);
  std::chrono::year_month_day ymd{day};
  std::chrono::hh_mm_ss hms{secs - day};
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

std::string canonical_query(const Pairs& query) {
  std::vector<std::pair<std::string, std::string>> encoded;
  encoded.reserve(query.size());
  for (const auto& [name, value] : query) {
    encoded.emplace_back(uri_encode(name, false), uri_encode(value, false));
  }
  // Sorting must follow encoding, which can change the order: '-' sorts before '/', but "%2F"
  // sorts before "-". Equal names are ordered by value.
  std::sort(encoded.begin(), encoded.end());
  std::string out;
  for (const auto& [name, value] : encoded) {
    if (!out.empty()) out.push_back('&');
    out += name;
    // Written for an empty value too: "uploads" becomes "uploads=".
    out.push_back('=');
    out += value;
  }
  return out;
}

std::pair<std::string, std::string> canonical_headers(const Pairs& headers) {
  std::vector<std::pair<std::string, std::string>> canon;
  canon.reserve(headers.size());
  for (const auto& [name, value] : headers) {
    canon.emplace_back(text::ascii_lower(name), signed_value(value));
  }
  // Sorted on the lower-case names. One pass then builds both texts, so the name list has the same
  // order as the block.
  std::sort(canon.begin(), canon.end());
  std::string block, names;
  for (const auto& [name, value] : canon) {
    block += fmt::format("{}:{}\n", name, value);
    if (!names.empty()) names.push_back(';');
    names += name;
  }
  return {std::move(block), std::move(names)};
}

namespace {

// The order here is free, as `canonical_headers` sorts. The caller's headers should not repeat the
// three added here, since equal names are not merged.
Pairs header_list(const Request& r, std::string_view time) {
  Pairs all;
  all.emplace_back("host", std::string(r.host));
  all.emplace_back("x-amz-content-sha256", std::string(r.payload_hash));
  all.emplace_back("x-amz-date", std::string(time));
  if (r.headers) all.insert(all.end(), r.headers->begin(), r.headers->end());
  return all;
}

// The canonical request and the signed-header list.
std::pair<std::string, std::string> canonical(const Request& r, std::string_view time) {
  auto [block, names] = canonical_headers(header_list(r, time));
  // `block` ends with its own line break, so the one after it makes the empty line that closes the
  // headers. A null query still leaves its line, empty. The path goes in as given; encoding it
  // again would turn "%20" into "%2520".
  std::string request = fmt::format("{}\n{}\n{}\n{}\n{}\n{}", r.method, r.path,
                                    r.query ? canonical_query(*r.query) : std::string(), block,
                                    names, r.payload_hash);
  return {std::move(request), std::move(names)};
}

}  // namespace

std::string canonical_request(const Request& r, std::string_view time) {
  return canonical(r, time).first;
}

std::string string_to_sign(std::string_view time, std::string_view scope,
                           std::string_view canonical_request) {
  return fmt::format("AWS4-HMAC-SHA256\n{}\n{}\n{}", time, scope, hex(sha256(canonical_request)));
}

// Each HMAC result is the key of the next step, so the order of date, region, service and
// terminator is fixed. The key depends on the secret, day and region alone, not on the request.
Digest signing_key(std::string_view secret, std::string_view date, std::string_view region) {
  std::string first = fmt::format("AWS4{}", secret);
  Digest k = hmac(first, date);
  std::fill(first.begin(), first.end(), '\0');
  // `k` is both key and target; `hmac` fills its own array, so the old bytes are read before the
  // assignment replaces them.
  k = hmac(as_text(k), region);
  k = hmac(as_text(k), "s3");
  return hmac(as_text(k), "aws4_request");
}

Signed sign(const Request& r, const Credentials& c, std::chrono::system_clock::time_point at) {
  std::string time = request_time(at);
  // The first 8 characters are the day. This is a view into `time`, which must stay unchanged
  // while `date` is in use.
  std::string_view date = std::string_view(time).substr(0, 8);
  std::string scope = fmt::format("{}/{}/s3/aws4_request", date, c.region);
  auto [canon, names] = canonical(r, time);
  Digest key = signing_key(c.secret, date, c.region);
  std::string signature = hex(hmac(as_text(key), string_to_sign(time, scope, canon)));
  // The request must go out with exactly these values and the host and extra headers that were
  // signed, as the signature covers them all. The scope here is the one inside the signed string.
  return Signed{std::string(r.payload_hash), time,
                fmt::format("AWS4-HMAC-SHA256 Credential={}/{}, SignedHeaders={}, Signature={}",
                            c.key_id, scope, names, signature)};
}

}  // namespace korvel::cloud::sigv4
