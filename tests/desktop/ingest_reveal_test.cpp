// Showing a folder in the file manager: against a mock org.freedesktop.FileManager1
// (python3-dbusmock) on a private session bus, and the xdg-open fallback through a fake xdg-open
// that records its arguments. The private bus activates no services, so no real file manager is
// ever started.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>

#include <spdlog/sinks/ostream_sink.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "desktop/shell/reveal.hpp"
#include "engine/util/log.hpp"
#include "support/child_process.hpp"
#include "support/log_capture.hpp"
#include "support/peers.hpp"
#include "support/private_bus.hpp"
#include "support/temp_dir.hpp"

using namespace korvel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

QCoreApplication& qapp() {
  static int argc = 1;
  static char name[] = "ingest_reveal_test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt's teardown must not run among the exit handlers of static objects.
  static auto* a = new QCoreApplication(argc, argv);
  return *a;
}

// The private session bus of this test process (the D-Bus library reads the bus address once
// per process), and on it, while a FileManager lives, a mock file manager.
class Session {
 public:
  // The bus daemon is stopped when the process exits.
  static Session& get() {
    static Session s;
    return s;
  }
  Session() {
    qapp();
    fs::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
    const fs::path conf = dir.write("bus.conf", test::private_bus_config(dir / "run"));
    test::Child::Options quiet;
    quiet.quiet_stderr = true;
    auto bus = test::Child::start(
        {"dbus-daemon", "--config-file=" + conf.string(), "--nofork", "--print-address=1"}, quiet,
        &why);
    if (!bus) return;
    bus_.emplace(std::move(*bus));
    auto address = bus_->read_line(10s);
    if (!address || address->empty()) {
      why = "dbus-daemon reported no address";
      return;
    }
    address_ = *address;
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  bool ready() const { return bus_ && !address_.empty() && why.empty(); }
  const std::string& address() const { return address_; }

  test::TempDir dir;
  std::string why;

 private:
  std::optional<test::Child> bus_;
  std::string address_;
};

class FileManager {
 public:
  explicit FileManager(Session& s) : address_(s.address()) {
    std::string& why = s.why;
    test::Child::Options env;
    env.env = {{"DBUS_SESSION_BUS_ADDRESS", address_}};
    env.quiet_stderr = true;
    auto mock =
        test::Child::start({"/usr/bin/python3", "-m", "dbusmock", "--session", "-l",
                            (log.path() / "calls.log").string(), "org.freedesktop.FileManager1",
                            "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1"},
                           env, &why);
    if (!mock) return;
    mock_.emplace(std::move(*mock));
    QDBusConnection c = QDBusConnection::connectToBus(QString::fromStdString(address_), "setup");
    bool up = false;
    for (int i = 0; i < 400 && !up; ++i) {
      up =
          c.interface() && c.interface()
                               ->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1"))
                               .value();
      if (!up) std::this_thread::sleep_for(25ms);
    }
    if (!up) {
      why = "python3-dbusmock did not take the name org.freedesktop.FileManager1";
      QDBusConnection::disconnectFromBus("setup");
      return;
    }
    // The mock answers ShowItems(as uris, s startup_id) with nothing.
    QDBusMessage add = QDBusMessage::createMethodCall("org.freedesktop.FileManager1",
                                                      "/org/freedesktop/FileManager1",
                                                      "org.freedesktop.DBus.Mock", "AddMethod");
    add << QString() << QStringLiteral("ShowItems") << QStringLiteral("ass") << QString()
        << QString();
    const QDBusMessage r = c.call(add);
    if (r.type() != QDBusMessage::ReplyMessage)
      why = "cannot add ShowItems to the mock: " + r.errorMessage().toStdString();
    QDBusConnection::disconnectFromBus("setup");
  }
  // Stops the mock and waits until its name is gone from the bus.
  ~FileManager() {
    if (!mock_) return;
    mock_->stop();
    QDBusConnection c = QDBusConnection::connectToBus(QString::fromStdString(address_), "teardown");
    for (int i = 0; i < 400; ++i) {
      if (!c.interface() ||
          !c.interface()
               ->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1"))
               .value())
        break;
      std::this_thread::sleep_for(25ms);
    }
    QDBusConnection::disconnectFromBus("teardown");
  }
  std::string calls() const {
    return fs::exists(log / "calls.log") ? test::read_file(log / "calls.log") : std::string();
  }

 private:
  std::string address_;
  test::TempDir log;
  std::optional<test::Child> mock_;
};

// PATH holds only a folder with a fake xdg-open (or none) while the object lives.
struct FakeXdgOpen {
  test::TempDir bin;
  std::string old_path;
  explicit FakeXdgOpen(int exit_status, bool present = true) {
    old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    if (present) {
      const fs::path script = bin.write(
          "xdg-open", fmt::format("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                                  "'{}'\nexit {}\n",
                                  (bin / "args").string(), exit_status));
      ::chmod(script.c_str(), 0755);
    }
    setenv("PATH", (bin.path().string() + ":/usr/bin:/bin").c_str(), 1);
    if (!present) setenv("PATH", bin.path().c_str(), 1);
  }
  ~FakeXdgOpen() { setenv("PATH", old_path.c_str(), 1); }
  std::string args() const { return fs::exists(bin / "args") ? test::read_file(bin / "args") : ""; }
};

}  // namespace

TEST(Reveal, AsksTheFileManagerWithTheFolderUri) {
  Session& s = Session::get();
  if (!s.ready()) KORVEL_PEER_MISSING(s.why);
  test::TempDir dir;
  const fs::path folder = dir / "-shoot" / "Day 1";
  fs::create_directories(folder);
  FakeXdgOpen xdg(0);
  {
    FileManager fm(s);
    if (!s.ready()) KORVEL_PEER_MISSING(s.why);
    EXPECT_EQ(ingest::ui::reveal_blocking(folder.string() + "/"), std::nullopt);
    const std::string calls = fm.calls();
    EXPECT_NE(calls.find("ShowItems"), std::string::npos) << calls;
    const std::string uri = "file://" + dir.path().string() + "/-shoot/Day%201";
    EXPECT_NE(calls.find(uri), std::string::npos) << calls;
    EXPECT_EQ(xdg.args(), "");  // the file manager answered: no fallback
  }
  // Once it is gone, nothing answers and xdg-open shows the parent folder.
  EXPECT_EQ(ingest::ui::reveal_blocking(folder), std::nullopt);
  EXPECT_EQ(xdg.args(), (dir / "-shoot").string() + "\n");
}

TEST(Reveal, WithoutAFileManagerOpensTheParentWithXdgOpen) {
  Session& s = Session::get();
  if (!s.ready()) KORVEL_PEER_MISSING(s.why);
  FakeXdgOpen xdg(0);
  test::TempDir dir;
  const fs::path folder = dir / "-shoot" / "Day 1";
  fs::create_directories(folder);
  // A relative path is made absolute first; xdg-open gets one argument, the absolute parent,
  // which cannot read as an option, and no "--".
  const fs::path cwd = fs::current_path();
  fs::current_path(dir / "-shoot");
  const auto r = ingest::ui::reveal_blocking("Day 1");
  fs::current_path(cwd);
  EXPECT_EQ(r, std::nullopt);
  EXPECT_EQ(xdg.args(), (dir / "-shoot").string() + "\n");
}

TEST(Reveal, FailuresAreLoggedWithThePath) {
  Session& s = Session::get();
  if (!s.ready()) KORVEL_PEER_MISSING(s.why);
  test::TempDir dir;
  const fs::path folder = dir / "gone";
  {
    FakeXdgOpen xdg(4);
    test::LogCapture log;
    auto r = ingest::ui::reveal_blocking(folder);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "xdg-open ended with exit status 4");
    EXPECT_NE(log.text().find("cannot show " + folder.string() +
                              " in the file manager: xdg-open ended with exit status 4"),
              std::string::npos)
        << log.text();
  }
  {
    FakeXdgOpen none(0, false);
    auto r = ingest::ui::reveal_blocking(folder);
    ASSERT_TRUE(r);
    EXPECT_NE(r->find("cannot run xdg-open"), std::string::npos) << *r;
  }
}

TEST(Reveal, UrisEncodeEveryByteOutsideTheUnreservedSet) {
  EXPECT_EQ(ingest::ui::file_uri("/a b/#1/%/é"), "file:///a%20b/%231/%25/%C3%A9");
  EXPECT_EQ(ingest::ui::file_uri(std::string("/x\xff")), "file:///x%FF");
}
