// Cloud accounts of the Preferences controller against the window's interface (without its
// view): the account sheet's rules, and Save, Connect, Disconnect and Remove against the local S3
// server and a real Secret Service (gnome-keyring in a private D-Bus session).
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QtTest/QTest>

#include <atomic>
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include "desktop/bridge/globals.hpp"
#include "desktop/prefs/preferences_dialog.hpp"
#include "desktop/prefs/prefs_ui.hpp"

#include "engine/cloud/s3.hpp"
#include "engine/cloud/secret.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"
#include "support/keyring_s3_peers.hpp"
#include "support/log_capture.hpp"
#include "support/peers.hpp"
#include "support/quick_engine.hpp"
#include "support/s3_peer.hpp"
#include "support/secret_service.hpp"
#include "support/temp_dir.hpp"

using namespace korvel;
using namespace std::chrono_literals;
using prefs::PrefsUi;
using settings::CloudAccount;
using settings::Settings;
namespace fs = std::filesystem;

namespace {

struct Sheet {
  Settings settings = Settings::defaults();
  test::TempDir dir;
  fs::path path = dir.path() / "settings.json";
  prefs::PreferencesDialog dialog;
  std::vector<QString> alerts;
  bool confirm_answer = true;
  std::optional<cloud::upload::Uploader> uploader;
  int announced = 0;
  std::shared_ptr<PrefsUi> ui;

  explicit Sheet(system::SecretStore* store = nullptr) {
    (void)test::quick_engine();
    ui = PrefsUi::create(path, dialog, settings, nullptr);
    ui->set_alert([this](const QString& t, const QString& m) { alerts.push_back(t + "|" + m); });
    ui->set_confirm([this](const QString&, const QString&, const QString&,
                           std::function<void(bool)> answer) { answer(confirm_answer); });
    ui->set_secret_store(store);
    cloud::upload::Options o;
    o.start_worker = false;
    uploader = cloud::upload::Uploader::start_with(
        std::nullopt, {}, [](const std::string&) { return fail("no secrets here"); }, o);
    ui->set_uploader(uploader);
    ui->set_on_accounts_changed([this] { ++announced; });
    ui->load();
  }

  // Adds an account of the provider row through the sheet; the new account's id, or "" when the
  // sheet refused it.
  std::string add(int provider, const QString& address, const QString& bucket,
                  const QString& key_id, const QString& secret, const QString& path = {}) {
    emit dialog.cloud_select_provider(provider);
    emit dialog.account_add();
    dialog.set_account_address(address);
    dialog.set_account_bucket(bucket);
    dialog.set_account_key_id(key_id);
    dialog.set_account_path(path);
    dialog.set_account_secret(secret);
    const size_t before = settings.cloud.accounts.size();
    emit dialog.account_save();
    if (settings.cloud.accounts.size() == before) return "";
    return settings.cloud.accounts.back().id;
  }

  const CloudAccount& account(const std::string& id) {
    auto it = std::ranges::find(settings.cloud.accounts, id, &CloudAccount::id);
    EXPECT_NE(it, settings.cloud.accounts.end());
    return *it;
  }

  bridge::CloudRow row(int i) { return dialog.cloud_rows().at(i); }

  // Connects row `i` and waits for the test's answer.
  bool connect_row(int i, int seconds = 40) {
    const std::string id = ui->provider_accounts().at(static_cast<size_t>(i)).id;
    emit dialog.account_connect(i);
    return QTest::qWaitFor(
        [&] {
          auto it = ui->account_tests().find(id);
          return it != ui->account_tests().end() &&
                 it->second.state != PrefsUi::AccountTest::State::Running;
        },
        seconds * 1000);
  }
};

// A web server on 127.0.0.1 that answers every request with the same `answer` (status line,
// headers and body), whatever it asks: what a wrong address in the account sheet may reach.
class CannedServer {
 public:
  explicit CannedServer(std::string answer) : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(fd_, 8) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &len) != 0) {
      return;
    }
    port_ = ntohs(at.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~CannedServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  QString endpoint() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
  int port() const { return port_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, 2000) <= 0) break;
        const ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      (void)!::write(c, answer_.data(), answer_.size());
      ::close(c);
    }
  }

  std::string answer_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// An HTTP answer with `status` and an HTML `body`.
std::string html_answer(const char* status, const std::string& body,
                        const std::string& headers = {}) {
  return fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: text/html\r\nContent-Length: {}\r\n{}Connection: "
      "close\r\n\r\n{}",
      status, body.size(), headers, body);
}

}  // namespace

// The connection test asks for a listing of the bucket and takes only an S3 answer for one: a web
// server that answers 200 to anything, or a plain file server, is no S3 storage.
TEST(PrefsCloud, AnAddressThatDoesNotAnswerAsS3IsNotConnected) {
  const struct {
    const char* name;
    std::string answer;
    const char* status;
  } cases[] = {
      {"200 to everything", html_answer("200 OK", "<html><body>Welcome</body></html>\n"),
       "HTTP 200: the address doesn't answer as S3 storage: check the endpoint and the bucket"},
      {"an XML answer of another kind", html_answer("200 OK", "<?xml version=\"1.0\"?><rss/>"),
       "HTTP 200: the address doesn't answer as S3 storage: check the endpoint and the bucket"},
      {"a file server's 404", html_answer("404 Not Found", "<html>Not Found</html>"),
       "HTTP 404: the address doesn't answer as S3 storage: check the endpoint and the bucket"},
      {"a file server's redirect",
       html_answer("301 Moved Permanently", "<html>Moved</html>", "Location: /media/\r\n"),
       "HTTP 301: the address doesn't answer as S3 storage: check the endpoint and the bucket"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CannedServer server(c.answer);
    ASSERT_GT(server.port(), 0);
    system::MemorySecretStore store;
    Sheet s(&store);
    const std::string id = s.add(4, server.endpoint(), "media", "K", "s3cret");
    ASSERT_FALSE(id.empty()) << s.dialog.account_error().toStdString();
    ASSERT_TRUE(s.connect_row(0, 20));
    EXPECT_EQ(s.row(0).status, c.status);
    EXPECT_EQ(s.row(0).state, 2);
    EXPECT_FALSE(s.account(id).connected);
  }
}

TEST(PrefsCloud, AddressesPathsAndPlaceholders) {
  struct Case {
    const char* typed;
    const char* stored;  // nullptr: refused with `why`
    const char* why = nullptr;
  };
  const char* scheme =
      "The address must start with https:// (or http://) followed by the provider's S3 endpoint, "
      "as in https://s3.example.com.";
  const Case addresses[] = {
      {" https://s3.example.com// ", "https://s3.example.com"},
      {"http://127.0.0.1:9000/", "http://127.0.0.1:9000"},
      {"https://[::1]:9000", "https://[::1]:9000"},
      {"https://s3_local.example-1.com:65535/x", "https://s3_local.example-1.com:65535/x"},
      {"https://", nullptr,
       "The address needs the server's name after https://, as in https://s3.example.com."},
      {"http:///bucket", nullptr,
       "The address needs the server's name after http://, as in http://s3.example.com."},
      {"https://<account id>.r2.cloudflarestorage.com", nullptr,
       "Put your own account id in place of “<account id>”."},
      {"ftp://s3.example.com", nullptr, scheme},
      {"s3.example.com", nullptr, scheme},
      {"", nullptr, scheme},
      {"http://127.0.0.1:36687bars/S3cret+key w1th space", nullptr,
       "The port after “:” must be a number from 1 to 65535, not “36687bars”. "
       "The address can't contain spaces."},
      {"https://s3.example.com:70000", nullptr,
       "The port after “:” must be a number from 1 to 65535, not “70000”."},
      {"https://s3.example.com:0", nullptr,
       "The port after “:” must be a number from 1 to 65535, not “0”."},
      {"https://s3.example.com:123456789012345678901", nullptr,
       "The port after “:” must be a number from 1 to 65535, not “123456789012345678901”."},
      {"https://s3.example.com:065536", nullptr,
       "The port after “:” must be a number from 1 to 65535, not “065536”."},
      {"https://s3.example.com:/", nullptr, "The port after “:” must be a number from 1 to 65535."},
      {"https://:9000", nullptr, "The server's name is missing before the port."},
      {"https://s3 .example.com", nullptr, "The address can't contain spaces."},
      {"https://s3.example.com\t/", nullptr, "The address can't contain spaces."},
      {"https://key:secret@s3.example.com", nullptr,
       "The server's name “key:secret@s3.example.com” can only hold letters, digits, "
       "dots and hyphens."},
      {"https://[::1", nullptr, "“[::1” is not a server's name or address."},
      {"https://[::1]x", nullptr, "“[::1]x” is not a server's name or address."},
  };
  for (const auto& c : addresses) {
    auto a = prefs::account_address(c.typed);
    if (c.stored) {
      ASSERT_TRUE(a) << c.typed << ": " << a.error();
      EXPECT_EQ(*a, c.stored) << c.typed;
    } else {
      ASSERT_FALSE(a) << c.typed;
      EXPECT_EQ(a.error(), c.why) << c.typed;
    }
  }
  EXPECT_EQ(prefs::account_path(" /clips/ "), "clips");
  EXPECT_EQ(prefs::account_path("//a/b//"), "a/b");
  EXPECT_EQ(prefs::secret_placeholder("Secret access key"), "Secret access key");
  EXPECT_EQ(prefs::secret_placeholder("Application key"), "Secret application key");
  EXPECT_EQ(prefs::provider_texts(9).key_id_label, std::string("Access key ID"));
}

TEST(PrefsCloud, TheConnectedRule) {
  CloudAccount old;
  old.id = "acct-1";
  old.endpoint = "https://s3.example.com";
  old.bucket = "media";
  old.key_id = "K";
  old.connected = true;
  struct Case {
    const char* what;
    std::function<void(CloudAccount&)> change;
    bool new_secret;
    bool connected;
  };
  const Case cases[] = {
      {"unchanged", [](auto&) {}, false, true},
      {"renamed", [](auto& a) { a.label = "Studio"; }, false, true},
      {"other bucket", [](auto& a) { a.bucket = "b"; }, false, false},
      {"other address", [](auto& a) { a.endpoint = "https://x"; }, false, false},
      {"other key id", [](auto& a) { a.key_id = "K2"; }, false, false},
      {"a key typed", [](auto&) {}, true, false},
  };
  for (const auto& c : cases) {
    CloudAccount now = old;
    now.connected = false;
    c.change(now);
    EXPECT_EQ(prefs::stays_connected(old, now, c.new_secret), c.connected) << c.what;
  }
  CloudAccount idle = old;
  idle.connected = false;
  EXPECT_FALSE(prefs::stays_connected(idle, idle, false)) << "never tested";
  EXPECT_FALSE(prefs::stays_connected(std::nullopt, old, false)) << "new account";
}

TEST(PrefsCloud, TestMessagesSayWhatToDo) {
  using cloud::s3::S3Error;
  EXPECT_EQ(prefs::connection_test_text(S3Error{"", "", 403}),
            "HTTP 403: the keys don't give access to this bucket");
  EXPECT_EQ(prefs::connection_test_text(S3Error{"NoSuchBucket", "x", 404}),
            "NoSuchBucket (HTTP 404): no such bucket at this address");
  EXPECT_EQ(prefs::connection_test_text(S3Error{"", "", 301}),
            "HTTP 301: the bucket is in another region: check the address");
  EXPECT_EQ(prefs::connection_test_text(S3Error{"", "", 400}),
            "HTTP 400: the bucket is in another region: check the address");
  EXPECT_EQ(prefs::connection_test_text(S3Error{"", "Service Unavailable", 503}),
            "HTTP 503: Service Unavailable");
  EXPECT_EQ(prefs::connection_test_text(S3Error{"", "Connection refused", std::nullopt}),
            "Connection refused");
}

TEST(PrefsCloud, TheSheetRefusesAndKeepsNothingOfTheSecret) {
  system::MemorySecretStore store;
  Sheet s(&store);
  emit s.dialog.cloud_select_provider(3);
  EXPECT_EQ(s.dialog.selected_account(), -1);
  emit s.dialog.account_add();
  EXPECT_TRUE(s.dialog.account_sheet_open());
  EXPECT_FALSE(s.dialog.account_editing());
  EXPECT_TRUE(s.dialog.account_address().contains("<account id>"));
  EXPECT_EQ(s.dialog.secret_placeholder(), "Secret access key");
  s.dialog.set_account_secret("typed s3cret");
  emit s.dialog.account_save();
  EXPECT_EQ(s.dialog.account_error(),
            QString::fromUtf8("Put your own account id in place of “<account id>”."));
  EXPECT_TRUE(s.dialog.account_sheet_open());
  EXPECT_TRUE(s.settings.cloud.accounts.empty());
  EXPECT_EQ(store.size(), 0u);
  // An address that can't be reached is refused at Save, saying why; nothing is kept.
  EXPECT_EQ(s.add(4, "http://127.0.0.1:36687bars/S3cret+key w1th space", "media", "K", "s3cret"),
            "");
  EXPECT_EQ(s.dialog.account_error(),
            QString::fromUtf8("The port after “:” must be a number from 1 to 65535, not "
                              "“36687bars”. The address can't contain spaces."));
  EXPECT_TRUE(s.dialog.account_sheet_open());
  EXPECT_TRUE(s.settings.cloud.accounts.empty());
  EXPECT_EQ(store.size(), 0u);
  // Closing the sheet in the window (its Cancel) empties the field.
  s.dialog.set_account_sheet_open(false);
  EXPECT_TRUE(s.dialog.account_secret().isEmpty());

  store.refuse_writes("the collection is locked");
  EXPECT_EQ(s.add(4, "https://s3.example.com", "media", "K", "s3cret"), "");
  EXPECT_EQ(s.dialog.account_error(),
            "Couldn't save the key: cannot store the key (the collection is locked).");
  EXPECT_TRUE(s.settings.cloud.accounts.empty());
  store.refuse_writes(std::nullopt);

  const std::string id = s.add(4, "http://10.0.0.5:9000/", "media", "K", "s3cret", " /clips/ ");
  ASSERT_TRUE(id.starts_with("acct-")) << id;
  EXPECT_FALSE(s.dialog.account_sheet_open());
  EXPECT_TRUE(s.dialog.account_secret().isEmpty());
  EXPECT_EQ(s.account(id).endpoint, "http://10.0.0.5:9000");
  EXPECT_EQ(s.account(id).path, "clips");
  EXPECT_EQ(s.row(0).bucket_path, "media / clips");
  EXPECT_EQ(s.row(0).status, "Not connected");

  // Edit… shows the account but never its key.
  emit s.dialog.account_edit(0);
  EXPECT_TRUE(s.dialog.account_editing());
  EXPECT_EQ(s.dialog.account_bucket(), "media");
  EXPECT_TRUE(s.dialog.account_secret().isEmpty());
  s.dialog.set_account_sheet_open(false);

  // A failed deletion of the key says that it is still there.
  store.refuse_removes("the keyring is locked");
  emit s.dialog.account_remove(0);
  EXPECT_TRUE(s.settings.cloud.accounts.empty());
  ASSERT_EQ(s.alerts.size(), 1u);
  EXPECT_TRUE(s.alerts[0].startsWith("Key not deleted|")) << s.alerts[0].toStdString();
  EXPECT_TRUE(s.alerts[0].contains("The key is still in the system keyring."))
      << s.alerts[0].toStdString();
  EXPECT_TRUE(store.contains("Korvel cloud", id));
}

TEST(PrefsCloud, AnImportDropsTestsAndTheUploaderFollows) {
  system::MemorySecretStore store;
  Sheet s(&store);
  const std::string id = s.add(4, "https://s3.example.com", "media", "K", "s3cret");
  ASSERT_FALSE(id.empty());
  s.settings.cloud.accounts[0].connected = true;
  s.uploader->set_accounts(s.settings.cloud.accounts);

  Settings imported = s.settings;
  CloudAccount moved = imported.cloud.accounts[0];
  moved.id = "acct-other";
  moved.endpoint = "https://untested.example.com";
  imported.cloud.accounts.push_back(moved);
  const fs::path file = s.dir.path() / "imported.json";
  ASSERT_TRUE(Settings::save(imported, file));
  const int before = s.announced;
  s.ui->import_from(file);
  EXPECT_GT(s.announced, before);
  ASSERT_EQ(s.settings.cloud.accounts.size(), 2u);
  EXPECT_TRUE(s.settings.cloud.accounts[0].connected);
  EXPECT_FALSE(s.settings.cloud.accounts[1].connected);
  EXPECT_EQ(s.uploader->connected_ids(), std::vector<std::string>{id});
  EXPECT_TRUE(s.ui->account_tests().empty());
}

namespace {

// One private Secret Service and one local S3 server for the tests below.
class PrefsCloudPeers : public test::KeyringS3Test {
 protected:
  static QString endpoint() { return QString::fromStdString(peer_->endpoint()); }
  static QString key_id() { return QString::fromStdString(peer_->options().key_id); }
  static QString secret() { return QString::fromStdString(peer_->options().secret); }
};

}  // namespace

TEST_F(PrefsCloudPeers, ConnectEditAndRemoveAgainstTheServerAndTheKeyring) {
  test::LogCapture logged;
  log::init(std::nullopt, log::Filter::parse("trace"), log::Style::Never);
  Sheet s;
  const std::string id = s.add(4, endpoint() + "/", "media", key_id(), secret());
  ASSERT_FALSE(id.empty()) << s.dialog.account_error().toStdString();
  EXPECT_EQ(lookup("Korvel cloud", id), peer_->options().secret);

  ASSERT_TRUE(s.connect_row(0));
  EXPECT_EQ(s.row(0).status, "Connected");
  EXPECT_EQ(s.row(0).state, 1);
  EXPECT_TRUE(s.account(id).connected);
  EXPECT_TRUE(Settings::load(s.path).cloud.accounts.at(0).connected);
  EXPECT_EQ(s.uploader->connected_ids(), std::vector<std::string>{id});

  // Renaming keeps the account connected; another bucket needs a new test.
  emit s.dialog.account_edit(0);
  s.dialog.set_account_label("Studio");
  emit s.dialog.account_save();
  EXPECT_TRUE(s.account(id).connected);
  EXPECT_EQ(s.row(0).label, "Studio");
  emit s.dialog.account_edit(0);
  s.dialog.set_account_bucket("other");
  emit s.dialog.account_save();
  EXPECT_FALSE(s.account(id).connected);
  EXPECT_TRUE(s.uploader->connected_ids().empty());
  ASSERT_TRUE(s.connect_row(0));
  EXPECT_EQ(s.row(0).state, 2);
  EXPECT_TRUE(s.row(0).status.endsWith("no such bucket at this address"))
      << s.row(0).status.toStdString();
  emit s.dialog.account_disconnect(0);
  EXPECT_EQ(s.row(0).status, "Not connected");

  // The key is in the keyring only: not in the settings file, not in the log.
  auto file = files::read_all(s.path);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->find(peer_->options().secret), std::string::npos);
  EXPECT_EQ(logged.text().find(peer_->options().secret), std::string::npos);

  // Remove deletes the key under the current and the former service name.
  ASSERT_EQ(
      session_->secret_tool({"store", "--label=old", "service", "Brisane cloud", "account", id},
                            "old s3cret", nullptr),
      0);
  emit s.dialog.account_remove(0);
  EXPECT_TRUE(s.settings.cloud.accounts.empty());
  EXPECT_EQ(s.dialog.cloud_rows().count(), 0);
  EXPECT_EQ(s.dialog.selected_account(), -1);
  EXPECT_EQ(lookup("Korvel cloud", id), std::nullopt);
  EXPECT_EQ(lookup("Brisane cloud", id), std::nullopt);
  EXPECT_TRUE(s.alerts.empty());
}

TEST_F(PrefsCloudPeers, FailedTestsShowWhy) {
  Sheet s;
  const std::string wrong = s.add(4, endpoint(), "media", key_id(), "not the s3cret");
  ASSERT_TRUE(s.connect_row(0));
  EXPECT_EQ(s.row(0).status,
            "SignatureDoesNotMatch (HTTP 403): the keys don't give access to this bucket");
  EXPECT_EQ(s.row(0).state, 2);
  EXPECT_FALSE(s.account(wrong).connected);

  const std::string keyless = s.add(4, endpoint(), "media", key_id(), "");
  ASSERT_FALSE(keyless.empty());
  ASSERT_TRUE(s.connect_row(1));
  EXPECT_EQ(s.row(1).status, "No key saved: Edit… to enter it");
}

TEST_F(PrefsCloudPeers, AHangingServerIsCutOff) {
  Sheet s;
  s.ui->set_test_timeout(std::chrono::seconds(2));
  const std::string id = s.add(4, endpoint(), "media", key_id(), secret());
  ASSERT_TRUE(peer_->fault(0, 1, "GET /media?", "stall", 30000));
  ASSERT_TRUE(s.connect_row(0, 20));
  EXPECT_EQ(s.row(0).state, 2);
  EXPECT_FALSE(s.row(0).status.isEmpty());
  EXPECT_FALSE(s.account(id).connected);
}

TEST_F(PrefsCloudPeers, ATestRunningDuringAnEditConnectsNothing) {
  Sheet s;
  const std::string id = s.add(4, endpoint(), "media", key_id(), secret());
  const int seen = peer_->requests("GET /media?");
  ASSERT_TRUE(peer_->fault(0, 1, "GET /media?", "stall", 1500));
  emit s.dialog.account_connect(0);
  EXPECT_EQ(s.row(0).status, "Connecting…");
  // A new key is saved while the old one is being tested.
  emit s.dialog.account_edit(0);
  s.dialog.set_account_secret("a new s3cret");
  emit s.dialog.account_save();
  ASSERT_TRUE(QTest::qWaitFor([&] { return peer_->requests("GET /media?") > seen; }, 20000));
  QTest::qWait(3000);  // the stalled answer comes back meanwhile
  EXPECT_FALSE(s.account(id).connected);
  EXPECT_EQ(s.row(0).status, "Not connected");
  EXPECT_TRUE(s.uploader->connected_ids().empty());
}

// Removing an account aborts the unfinished multipart uploads of its queued jobs with its key
// before the key is deleted; when the provider cannot be reached, the removal says what it keeps.
TEST_F(PrefsCloudPeers, RemovingAnAccountAbortsItsUnfinishedUploads) {
  Sheet s;
  const std::string id = s.add(4, endpoint(), "media", key_id(), secret());
  ASSERT_FALSE(id.empty());
  cloud::s3::Client client(s.account(id), peer_->options().secret);
  auto opened = client.send("POST", "removed/big.mov", {{"uploads", ""}}, {}, {});
  ASSERT_TRUE(opened) << opened.error().text();
  auto upload_id = cloud::s3::upload_id(opened->body);
  ASSERT_TRUE(upload_id);
  ASSERT_TRUE(client.send("PUT", "removed/big.mov", {{"partNumber", "1"}, {"uploadId", *upload_id}},
                          {}, std::string(6 << 20, 'p')));
  auto open_uploads = [&] {
    auto list = client.send("GET", "", {{"uploads", ""}}, {}, {});
    return !list || list->body.find(*upload_id) != std::string::npos;
  };
  ASSERT_TRUE(open_uploads());
  cloud::upload::Job job;
  job.account = id;
  job.path = s.dir.path() / "big.mov";
  job.key = "removed/big.mov";
  job.size = 20u << 20;
  job.upload_id = *upload_id;
  job.part_size = 8u << 20;
  ASSERT_TRUE(s.uploader->enqueue({job}));

  emit s.dialog.account_remove(0);
  EXPECT_TRUE(s.settings.cloud.accounts.empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !lookup("Korvel cloud", id); }, 20000));
  EXPECT_FALSE(open_uploads()) << "the provider still keeps the upload's parts";
  EXPECT_TRUE(s.alerts.empty());

  // An account whose provider is out of reach: the key still goes, and the removal says that
  // the provider keeps the parts.
  int port = 0;
  {
    // A port that was free a moment ago, with nothing listening on it now.
    CannedServer was_there("");
    port = was_there.port();
  }
  const std::string gone =
      s.add(4, QStringLiteral("http://127.0.0.1:%1").arg(port), "media", key_id(), secret());
  ASSERT_FALSE(gone.empty());
  job.account = gone;
  ASSERT_TRUE(s.uploader->enqueue({job}));
  emit s.dialog.account_remove(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s.alerts.empty(); }, 20000));
  EXPECT_TRUE(s.alerts[0].startsWith("Unfinished uploads kept|")) << s.alerts[0].toStdString();
  EXPECT_TRUE(s.alerts[0].contains("the provider keeps the parts of 1 unfinished upload"))
      << s.alerts[0].toStdString();
  EXPECT_EQ(lookup("Korvel cloud", gone), std::nullopt);
}
