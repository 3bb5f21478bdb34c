// Cloud accounts of the Preferences controller: the Cloud page's rows, the account sheet, the
// connection test on a background thread, Disconnect and Remove. Every change is saved at once,
// handed to the uploader and announced to the owner, whatever Apply or Cancel do later.
//
// The secret key typed into the sheet goes straight to the secret store and the field is
// emptied whenever the sheet closes; it never reaches the settings, a log line or an error text.
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <expected>

#include "desktop/bridge/records_prefs.hpp"
#include "desktop/prefs/preferences_dialog.hpp"
#include "desktop/prefs/prefs_detail.hpp"
#include "desktop/prefs/prefs_ui.hpp"
#include "desktop/shell/bg.hpp"
#include "engine/cloud/s3.hpp"
#include "engine/cloud/secret.hpp"
#include "engine/util/text.hpp"

namespace korvel::prefs {

using detail::logger;
using detail::q;
using detail::s8;
using settings::CloudAccount;

namespace {

// Turns any provider number into a valid row of the five-row text table: 0 to 4 pass through and
// everything else becomes 0, so -1 and 7 both give 0. The casts to settings::Provider further down
// rely on this range too.
int provider_row(int provider) {
  return provider >= 0 && provider <= 4 ? provider : 0;
}

// Gives "media / 2024" for bucket "media" with path "2024", and the bucket alone when there is no
// path, so no separator is left dangling.
std::string location_of(const CloudAccount& a) {
  return a.path.empty() ? a.bucket : fmt::format("{} / {}", a.bucket, a.path);
}

// The parts of an account that decide where media goes and under which key.
bool same_target(const CloudAccount& a, const CloudAccount& b) {
  return a.id == b.id && a.provider == b.provider && a.endpoint == b.endpoint &&
         a.bucket == b.bucket && a.path == b.path && a.key_id == b.key_id;
}

}  // namespace

// The provider number is the index into the table, so the rows have to stay in the order of the
// provider numbers, and a sixth provider needs both a row here and a wider range in provider_row.
// The fourth address holds a "<account id>" placeholder that account_address refuses until the
// user replaces it.
ProviderTexts provider_texts(int provider) {
  static constexpr ProviderTexts kTexts[] = {
      {"Access key ID", "Secret access key", "https://s3.us-east-1.amazonaws.com"},
      {"Key ID", "Application key", "https://s3.us-east-005.backblazeb2.com"},
      {"Access key", "Secret key", "https://s3.us-east-1.wasabisys.com"},
      {"Access key ID", "Secret access key", "https://<account id>.r2.cloudflarestorage.com"},
      {"Access key", "Secret key", "https://"},
  };
  return kTexts[provider_row(provider)];
}

// Drops a leading "secret " from the lowered label before putting "Secret " in front, so the word
// isn't doubled: "Secret access key" stays "Secret access key", while "Application key" becomes
// "Secret application key".
std::string secret_placeholder(std::string_view secret_label) {
  std::string lower = text::to_lower(secret_label);
  // A view into lower, which therefore has to live until the text is formatted.
  std::string_view rest = lower;
  while (rest.starts_with("secret ")) rest.remove_prefix(7);
  return fmt::format("Secret {}", rest);
}

namespace {

// Compares against ASCII ranges, so the bytes of an accented or non-Latin letter in UTF-8 are
// refused whatever the locale.
bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// What is wrong with the server part of an address ("host", "host:port", "[v6]:port"): each a
// sentence; none when it can be reached as written.
std::vector<std::string> server_problems(std::string_view server) {
  std::vector<std::string> out;
  std::string_view host = server;
  std::optional<std::string_view> port;
  // An IPv6 address has colons of its own, so the closing bracket ends the host here, not a colon:
  // "[::1]:9000" splits into host "[::1]" and port "9000".
  if (server.starts_with('[')) {
    const size_t close = server.find(']');
    // Without a closing bracket the whole text counts as the host, and the v6 test below then
    // refuses it.
    host = server.substr(0, close == std::string_view::npos ? server.size() : close + 1);
    std::string_view after = server.substr(host.size());
    if (after.starts_with(':')) port = after.substr(1);
    // close > 1 refuses the empty "[]". The tests run left to right, so the inside is cut out only
    // once a closing bracket is known to exist.
    const bool v6 = close != std::string_view::npos && close > 1 &&
                    std::ranges::all_of(host.substr(1, close - 1), [](char c) {
                      return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
                    });
    // Text after the bracket has to be a port: "[::1]x" is refused here. Returning at once keeps a
    // bad address from also earning a complaint about its port.
    if (!v6 || (!after.empty() && !port)) {
      out.push_back(fmt::format("\u201C{}\u201D is not a server's name or address.", server));
      return out;
    }
  } else if (size_t colon = server.rfind(':');
             colon != std::string_view::npos && server.find('@') == std::string_view::npos) {
    // Splitting at the last colon leaves earlier ones in the host, where the name check refuses
    // them: "a:b:9000" gives host "a:b". A server holding "@" isn't split at all, so that name
    // check refuses it as a whole.
    host = server.substr(0, colon);
    port = server.substr(colon + 1);
  }
  // Names without brackets are checked here; the bracketed form had its own check above.
  if (!server.starts_with('[')) {
    if (host.empty()) {
      out.push_back("The server's name is missing before the port.");
    } else if (!std::ranges::all_of(host, [](char c) {
                 // Spaces have a sentence of their own.
                 return name_char(c) || static_cast<unsigned char>(c) <= 0x20;
               })) {
      out.push_back(fmt::format(
          "The server's name \u201C{}\u201D can only hold letters, digits, dots and hyphens.",
          host));
    }
  }
  if (port) {
    unsigned value = 0;
    // At most five digits means at most 99999, which fits an unsigned, so the conversion below
    // can't overflow and the range test sees the real number.
    const bool digits = !port->empty() && port->size() <= 5 &&
                        std::ranges::all_of(*port, [](char c) { return c >= '0' && c <= '9'; });
    // Read without exceptions: a port of any length is only ever refused, never thrown over.
    if (digits) std::from_chars(port->data(), port->data() + port->size(), value);
    // Zero is refused in each spelling, "0" as well as "00000", and 65536 is the first number too
    // high.
    if (!digits || value == 0 || value > 65535) {
      // "host:" has nothing to quote after the colon, so its sentence leaves the quotation out.
      out.push_back(port->empty()
                        ? std::string("The port after \u201C:\u201D must be a number from 1 to "
                                      "65535.")
                        : fmt::format("The port after \u201C:\u201D must be a number from 1 to "
                                      "65535, not \u201C{}\u201D.",
                                      *port));
    }
  }
  return out;
}

}  // namespace

std::expected<std::string, std::string> account_address(std::string_view typed) {
  std::string_view a = text::trim(typed);
  // A plain http:// address stays allowed: local storage on a studio network.
  std::string_view scheme;
  for (std::string_view s : {"https://", "http://"}) {
    if (a.starts_with(s)) scheme = s;
  }
  if (scheme.empty()) {
    return std::unexpected(std::string(
        "The address must start with https:// (or http://) followed by the provider's S3 "
        "endpoint, as in https://s3.example.com."));
  }
  std::string_view rest = a.substr(scheme.size());
  while (rest.ends_with('/')) rest.remove_suffix(1);
  if (rest.empty() || rest.starts_with('/')) {
    return std::unexpected(fmt::format(
        "The address needs the server's name after {}, as in {}s3.example.com.", scheme, scheme));
  }
  // A placeholder of a provider's address ("<account id>") is the user's to fill in.
  if (size_t open = rest.find('<'); open != std::string_view::npos) {
    // Looks for the closing bracket after the opening one. A "<" that is never closed is no
    // placeholder and goes on to the ordinary checks.
    const size_t close = rest.find('>', open);
    if (close != std::string_view::npos) {
      // For "<account id>" this reads: Put your own account id in place of “<account id>”. It has
      // to come before the server check, which would call the same text a badly formed name.
      return std::unexpected(fmt::format("Put your own {} in place of \u201C{}\u201D.",
                                         rest.substr(open + 1, close - open - 1),
                                         rest.substr(open, close - open + 1)));
    }
  }
  // Without a slash, find returns npos and substr takes all of rest, so an address with no path is
  // checked whole.
  std::vector<std::string> problems = server_problems(rest.substr(0, rest.find('/')));
  // Covers the path as well as the server. The ends were trimmed already, so what is found here
  // sits inside the address; bytes up to 0x20 and 0x7f count, which takes in tabs and other
  // control characters.
  if (std::ranges::any_of(rest, [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) == 0x7f;
      })) {
    problems.emplace_back("The address can't contain spaces.");
  }
  if (!problems.empty()) {
    std::string text = problems[0];
    for (size_t i = 1; i < problems.size(); ++i) text += " " + problems[i];
    return std::unexpected(std::move(text));
  }
  return std::string(scheme) + std::string(rest);
}

// Strips blanks and then slashes from both ends: "/media/2024/" becomes "media/2024" and "/"
// becomes empty. Slashes inside the path stay as typed.
std::string account_path(std::string_view typed) {
  std::string_view p = text::trim(typed);
  while (p.starts_with('/')) p.remove_prefix(1);
  while (p.ends_with('/')) p.remove_suffix(1);
  return std::string(p);
}

// Decides whether a saved edit keeps its passed connection test. It holds only for an account that
// was connected and whose key wasn't typed anew; a new account has no before and starts
// unconnected.
bool stays_connected(const std::optional<CloudAccount>& before, const CloudAccount& after,
                     bool new_secret) {
  if (!before || !before->connected || new_secret) return false;
  // The old account takes over the two fields that may differ and is then compared as a whole. A
  // changed label keeps the connection; a changed bucket, path, address or key ID loses it.
  CloudAccount renamed = *before;
  renamed.label = after.label;
  renamed.connected = after.connected;
  return renamed == after;
}

// Used for an answer that isn't a bucket listing and for an error status without an S3 error code,
// so the status may well be 200.
std::string not_s3_text(uint16_t status) {
  return fmt::format(
      "HTTP {}: the address doesn't answer as S3 storage: check the endpoint and the bucket",
      status);
}

// Takes the error by value because it replaces the message before text() builds the sentence. A
// status not listed here keeps the message it came with, as does an error without a status.
std::string connection_test_text(cloud::s3::S3Error error) {
  if (error.status) {
    switch (*error.status) {
      case 403:
        error.message = "the keys don't give access to this bucket";
        break;
      case 404:
        error.message = "no such bucket at this address";
        break;
      case 301:
      case 400:
        error.message = "the bucket is in another region: check the address";
        break;
      default:
        break;
    }
  }
  return error.text();
}

// A store handed to the controller takes precedence over the system's. connect and remove_account
// pass its address to background jobs, so the store has to outlive them.
system::SecretStore& PrefsUi::secrets() const {
  return secret_store_ ? *secret_store_ : system::system_secret_store();
}

// Provider and selection are set before the page opens. The account selection is cleared with -1,
// since a row number chosen under another provider would point at a different account here.
void PrefsUi::open_cloud(int provider) {
  dialog_.set_selected_provider(provider_row(provider));
  dialog_.set_selected_account(-1);
  open(3);
}

// Copies the selected provider's accounts in the order of the settings, which is also the order of
// the rows built from them. The copies stay valid when the settings' list changes.
std::vector<CloudAccount> PrefsUi::provider_accounts() const {
  const auto provider = static_cast<settings::Provider>(provider_row(dialog_.selected_provider()));
  std::vector<CloudAccount> out;
  for (const auto& a : settings_.cloud.accounts) {
    if (a.provider == provider) out.push_back(a);
  }
  return out;
}

void PrefsUi::show_cloud_rows() {
  QList<bridge::CloudRow> rows;
  for (const auto& a : provider_accounts()) {
    bridge::CloudRow row;
    row.label = q(a.display_name());
    row.bucket_path = q(location_of(a));
    row.connected = a.connected;
    auto test = account_tests_.find(a.id);
    // The order of these cases decides what a row says: a running test comes first, so a connected
    // account under test reads "Connecting…", then the saved flag, then the last failure with its
    // reason.
    if (test != account_tests_.end() && test->second.state == AccountTest::State::Running) {
      row.status = QStringLiteral("Connecting…");
      row.state = 0;
    } else if (a.connected) {
      row.status = QStringLiteral("Connected");
      row.state = 1;
    } else if (test != account_tests_.end() && test->second.state == AccountTest::State::Failed) {
      row.status = q(test->second.message);
      row.state = 2;
    } else {
      row.status = QStringLiteral("Not connected");
      row.state = 0;
    }
    rows.push_back(std::move(row));
  }
  dialog_.set_cloud_rows(std::move(rows));
}

// Fills the sheet for a new account when id is empty, otherwise for the saved one. The labels
// follow the provider selected on the page.
void PrefsUi::open_account(const std::optional<std::string>& id) {
  const int provider = provider_row(dialog_.selected_provider());
  const ProviderTexts texts = provider_texts(provider);
  CloudAccount account;
  account.provider = static_cast<settings::Provider>(provider);
  account.endpoint = texts.initial_address;
  // A saved account replaces the defaults as a whole, its address included. An id that isn't in
  // the settings leaves the new-account values in place.
  if (id) {
    auto it = std::ranges::find(settings_.cloud.accounts, *id, &CloudAccount::id);
    if (it != settings_.cloud.accounts.end()) account = *it;
  }
  dialog_.set_key_id_label(QString::fromUtf8(texts.key_id_label));
  dialog_.set_secret_label(QString::fromUtf8(texts.secret_label));
  dialog_.set_secret_placeholder(q(secret_placeholder(texts.secret_label)));
  dialog_.set_secret_name(q(text::to_lower(texts.secret_label)));
  dialog_.set_account_editing(id.has_value());
  dialog_.set_account_label(q(account.label));
  dialog_.set_account_address(q(account.endpoint));
  dialog_.set_account_bucket(q(account.bucket));
  dialog_.set_account_path(q(account.path));
  dialog_.set_account_key_id(q(account.key_id));
  // The key field starts empty even for an account that has a key; save_account reads an empty
  // field as "keep the stored key".
  dialog_.set_account_secret(QString());
  dialog_.set_account_error(QString());
  // Remembered for save_account, which reuses this id or makes a new one when there is none.
  editing_account_ = id;
  dialog_.set_account_sheet_open(true);
}

// Works in an order that lets each failure leave the settings untouched and the sheet open with
// its reason: first the address, then the secret store, and the account list last.
void PrefsUi::save_account() {
  std::string id;
  // An edited account keeps its id, since its key in the secret store and its connection test are
  // both found by it.
  if (editing_account_) {
    id = *editing_account_;
  } else {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // The nanoseconds since 1970 in hexadecimal serve as the new id. A clock set before 1970 gives
    // a negative count, which becomes 0 and is not cast to a huge number.
    id = fmt::format("acct-{:x}", ns > 0 ? static_cast<uint64_t>(ns) : 0);
  }
  CloudAccount account;
  account.id = id;
  account.provider = static_cast<settings::Provider>(provider_row(dialog_.selected_provider()));
  account.label = s8(dialog_.account_label().trimmed());
  account.bucket = s8(dialog_.account_bucket().trimmed());
  account.key_id = s8(dialog_.account_key_id().trimmed());
  account.path = account_path(s8(dialog_.account_path()));
  auto address = account_address(s8(dialog_.account_address()));
  if (!address) {
    dialog_.set_account_error(q(address.error()));
    return;
  }
  account.endpoint = std::move(*address);

  // Taken as typed, without the trimming the other fields get. An empty field skips the secret
  // store and leaves the key there as it is.
  const QString typed = dialog_.account_secret();
  const bool new_secret = !typed.isEmpty();
  if (new_secret) {
    std::string secret = s8(typed);
    auto stored = cloud::set_secret(secrets(), id, secret);
    std::fill(secret.begin(), secret.end(), '\0');
    // The account list hasn't been touched yet, so a key that couldn't be stored leaves no new or
    // changed account behind.
    if (!stored) {
      dialog_.set_account_error(
          q(fmt::format("Couldn't save the key: {}.", stored.error().text())));
      return;
    }
  }
  auto& accounts = settings_.cloud.accounts;
  auto it = std::ranges::find(accounts, id, &CloudAccount::id);
  // A copy, because the entry it came from is overwritten below. It stays empty for a new account.
  std::optional<CloudAccount> before;
  if (it != accounts.end()) before = *it;
  account.connected = stays_connected(before, account, new_secret);
  // Forgets the last result and also cuts off a test still running: apply_test finds no entry for
  // it and drops the answer.
  account_tests_.erase(id);
  // An edited account is replaced in place and so keeps its row; a new one goes to the end.
  if (it != accounts.end()) {
    *it = account;
  } else {
    accounts.push_back(account);
  }
  accounts_changed();
  dialog_.set_account_sheet_open(false);
}

// Starts a test and returns at once; the answer comes back through apply_test. The job gets a copy
// of the account, so an edit made meanwhile doesn't change what is being tested.
void PrefsUi::connect(const CloudAccount& account) {
  // Each test gets a number of its own. If test 4 is still running when test 5 starts for the same
  // account, the entry holds 5 and the answer of 4 is dropped.
  const uint64_t run = ++test_runs_;
  account_tests_[account.id] = AccountTest{AccountTest::State::Running, {}, run};
  show_cloud_rows();
  // The job holds no owning reference, so a slow server doesn't keep the controller alive.
  std::weak_ptr<PrefsUi> weak = weak_from_this();
  system::SecretStore* store = &secrets();
  const cloud::s3::Limits limits{.timeout = test_timeout_};
  bg::run(
      [account, store, limits]() -> std::optional<std::string> {
        auto secret = cloud::secret(*store, account.id);
        // The job's result is the reason of the failure, or nothing when the test passed. A key
        // that can't be read ends the test before any request is sent.
        if (!secret) return secret.error().text();
        cloud::s3::Client client(account, std::move(*secret), limits);
        // A listing of one key: an S3 server answers it with a ListBucketResult (or an S3
        // <Error>), which tells it from a web server that answers every request.
        auto reply = client.send("GET", "", {{"list-type", "2"}, {"max-keys", "1"}}, {}, "");
        if (reply && cloud::s3::is_bucket_listing(reply->body)) return std::nullopt;
        if (reply) return not_s3_text(reply->status);
        // An error status without an S3 error code came from something that isn't S3. A web
        // server's bare 404 is therefore reported as a wrong endpoint, not as a missing bucket.
        if (reply.error().status && reply.error().code.empty()) {
          return not_s3_text(*reply.error().status);
        }
        // What remains is an S3 error with its code, or a request that got no status at all.
        return connection_test_text(reply.error());
      },
      [weak, account, run](bg::Outcome<std::optional<std::string>> outcome) {
        auto self = weak.lock();
        if (!self) return;
        // A job that ended without a result leaves the row "Connecting…" until the next
        // Connect, Save or Disconnect.
        if (!outcome) return;
        self->apply_test(account, run, std::move(*outcome));
      });
}

// Takes in a test's answer if it still applies. Two checks guard that: the run number catches a
// newer test, a Save or a Disconnect, and the comparison of targets catches an account that was
// changed or removed in the settings by another way.
void PrefsUi::apply_test(const CloudAccount& tested, uint64_t run,
                         std::optional<std::string> failure) {
  auto test = account_tests_.find(tested.id);
  // A Save or Disconnect since this test began replaced what it tested: its answer is moot.
  if (test == account_tests_.end() || test->second.run != run) return;
  auto& accounts = settings_.cloud.accounts;
  auto it = std::ranges::find(accounts, tested.id, &CloudAccount::id);
  if (it == accounts.end() || !same_target(*it, tested)) {
    // With the entry gone, the row falls back from "Connecting…" to what the saved flag says.
    account_tests_.erase(test);
    show_cloud_rows();
    return;
  }
  if (failure) {
    // A failure changes nothing in the settings, so the rows are redrawn without saving or telling
    // the uploader.
    test->second = AccountTest{AccountTest::State::Failed, std::move(*failure), run};
    logger()->info("connection test of account {} failed: {}", tested.id, test->second.message);
    show_cloud_rows();
    return;
  }
  test->second = AccountTest{AccountTest::State::Passed, {}, run};
  // Set before accounts_changed, which saves the flag and hands it to the uploader.
  it->connected = true;
  logger()->info("connection test of account {} passed", tested.id);
  accounts_changed();
}

// Keeps the account and its key and only clears the flag. The test entry goes first, so that a
// test still running can't set the flag again when its answer arrives.
void PrefsUi::disconnect(const CloudAccount& account) {
  account_tests_.erase(account.id);
  auto& accounts = settings_.cloud.accounts;
  auto it = std::ranges::find(accounts, account.id, &CloudAccount::id);
  if (it != accounts.end()) it->connected = false;
  accounts_changed();
}

namespace {

// Aborts the open multipart uploads of `jobs` at the account's provider: how many could not be
// aborted (no key, no answer, or a refusal other than "no such upload") and the first reason.
// Blocks: background only.
prefs::PrefsUi::KeptUploads abort_unfinished(system::SecretStore& store,
                                             const CloudAccount& account,
                                             const std::vector<cloud::upload::Job>& jobs,
                                             cloud::s3::Limits limits) {
  prefs::PrefsUi::KeptUploads kept;
  if (jobs.empty()) return kept;
  auto secret = cloud::secret(store, account.id);
  if (!secret) {
    logger()->warn("cannot abort the unfinished uploads of account {}: {}", account.id,
                   secret.error().text());
    // Without the key no request can be signed, so each of the jobs counts as kept.
    return {jobs.size(), secret.error().text()};
  }
  cloud::s3::Client client(account, std::move(*secret), limits);
  for (const auto& job : jobs) {
    // upload_id is read without a check: the jobs passed in must each have one.
    auto reply = client.send("DELETE", job.key, {{"uploadId", *job.upload_id}}, {}, {});
    // 404: the provider has no such upload (completed or aborted already): nothing is billed.
    if (reply || (reply.error().status == 404)) {
      logger()->info("aborted the unfinished upload of {}", job.key);
      continue;
    }
    logger()->warn("cannot abort the unfinished upload of {}: {}", job.key, reply.error().text());
    // Each failure is counted but only the first reason is kept, since the alert shows a single
    // one. The loop goes on, as a later upload may still be aborted.
    if (kept.count++ == 0) kept.reason = reply.error().text();
  }
  return kept;
}

}  // namespace

// Asks first and does the work in the answer's callback, which has its own copy of the account.
// From there the path runs through accounts_changed and the background abort, if there is one, to
// forget_removed.
void PrefsUi::remove_account(const CloudAccount& account) {
  const QString message =
      q(fmt::format("Remove {}? Its key is deleted from the {}; uploads still queued for it will "
                    "fail.",
                    account.display_name(), s8(dialog_.key_store_name())));
  std::weak_ptr<PrefsUi> weak = weak_from_this();
  confirm_(QStringLiteral("Remove account"), message, QStringLiteral("Remove"),
           [weak, account](bool remove) {
             auto self = weak.lock();
             if (!self || !remove) return;
             std::erase_if(self->settings_.cloud.accounts,
                           [&](const CloudAccount& a) { return a.id == account.id; });
             self->dialog_.set_selected_account(-1);
             // The queue stops using the account first; its unfinished multipart uploads are
             // then aborted with its key, which is deleted only after that.
             self->accounts_changed();
             auto open = self->uploader_ ? self->uploader_->unfinished(account.id)
                                         : std::vector<cloud::upload::Job>{};
             // With nothing to abort, the key is deleted right away and no background job is
             // started.
             if (open.empty()) return self->forget_removed(account, {});
             // Taken before the list is moved into the job; if that job ends without a result,
             // this many uploads are reported as kept.
             const size_t count = open.size();
             system::SecretStore* store = &self->secrets();
             const cloud::s3::Limits limits{.timeout = self->test_timeout_};
             bg::run([store, account, open = std::move(open),
                      limits] { return abort_unfinished(*store, account, open, limits); },
                     [weak, account, count](bg::Outcome<KeptUploads> outcome) {
                       auto self = weak.lock();
                       if (!self) return;
                       self->forget_removed(
                           account,
                           outcome ? *outcome : KeptUploads{count, "the abort did not run"});
                     });
           });
}

// Last step of a removal: deletes the key, then reports in one alert what was left behind. Nothing
// is shown when the key is gone and no upload was kept.
void PrefsUi::forget_removed(const CloudAccount& account, const KeptUploads& kept) {
  auto forgot = cloud::forget_secret(secrets(), account.id);
  std::vector<std::string> problems;
  if (!forgot) {
    logger()->warn("cannot delete the key of account {}: {}", account.id, forgot.error().text());
    // Both problem texts begin in lower case because the first of them continues the sentence "…
    // was removed, but".
    problems.push_back(fmt::format(
        "its key could not be deleted from the {}: {}. The key is "
        "still in the {}.",
        s8(dialog_.key_store_name()), forgot.error().text(), s8(dialog_.key_store_name())));
  }
  if (kept.count > 0) {
    // Number and pronoun follow the count: "1 unfinished upload … it couldn't be aborted", "3
    // unfinished uploads … they couldn't be aborted".
    problems.push_back(fmt::format(
        "the provider keeps the parts of {} unfinished upload{} (and may bill for them): {} "
        "couldn't be aborted ({}).",
        kept.count, kept.count == 1 ? "" : "s", kept.count == 1 ? "it" : "they", kept.reason));
  }
  if (problems.empty()) return;
  std::string text = fmt::format("{} was removed, but {}", account.display_name(), problems[0]);
  if (problems.size() > 1) {
    // The second sentence starts with a capital letter.
    std::string second = problems[1];
    second[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(second[0])));
    text += " " + second;
  }
  // When both problems occurred, the title names the key; the text holds both.
  alert_(forgot ? QStringLiteral("Unfinished uploads kept") : QStringLiteral("Key not deleted"),
         q(text));
}

// The common end of each change to the accounts: save, uploader, owner, rows. The uploader has the
// new list by the time this returns, which remove_account counts on when it asks for the
// unfinished uploads next.
void PrefsUi::accounts_changed() {
  save();
  if (uploader_) uploader_->set_accounts(settings_.cloud.accounts);
  if (on_accounts_changed_) on_accounts_changed_();
  show_cloud_rows();
}

}  // namespace korvel::prefs
