/*
 * Runs a private message bus with a keyring daemon on it, then lets tests lock the login
 * collection or run a client against it. The bus has to come first, because the environment of the
 * others carries the address it prints. The keyring and the client both take that environment from
 * env(), so they meet on the same bus and in the same folders. When a daemon does not start or
 * answer in time, start returns nullopt with the reason in `why`.
 */
#include "support/secret_service.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "support/private_bus.hpp"

namespace korvel::test {

namespace {

// The message-bus flag makes GLib send the Hello call that a bus expects before any other. The
// error's text is dropped, so callers see only null; otherwise they own the reference returned.
GDBusConnection* connect(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (error) g_error_free(error);
  return c;
}

// A failed call, such as one without a reply within 5000 ms, counts as not owned, so the polling
// in start just tries again.
bool has_owner(GDBusConnection* c, const char* name) {
  GError* error = nullptr;
  GVariant* r = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "NameHasOwner",
                                            g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
                                            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (error) {
    g_error_free(error);
    return false;
  }
  gboolean owned = FALSE;
  g_variant_get(r, "(b)", &owned);
  g_variant_unref(r);
  return owned;
}

}  // namespace

// Reads dir_ and address_, so start can use it only once the session object holds both.
Child::Options SecretServiceSession::env() const {
  Child::Options o;
  o.env = {{"HOME", (dir_->path() / "home").string()},
           {"XDG_DATA_HOME", (dir_->path() / "data").string()},
           {"XDG_CONFIG_HOME", (dir_->path() / "config").string()},
           {"XDG_RUNTIME_DIR", (dir_->path() / "run").string()},
           {"DBUS_SESSION_BUS_ADDRESS", address_},
           {"DISPLAY", ""},
           {"WAYLAND_DISPLAY", ""}};
  o.quiet_stderr = true;
  return o;
}

std::optional<SecretServiceSession> SecretServiceSession::start(std::string* why) {
  auto dir = std::make_unique<TempDir>();
  for (const char* sub : {"home", "data", "config", "run"}) {
    std::filesystem::create_directories(dir->path() / sub);
  }
  chmod((dir->path() / "run").c_str(), 0700);
  std::filesystem::path conf = dir->write("bus.conf", private_bus_config(dir->path() / "run"));

  Child::Options quiet;
  quiet.quiet_stderr = true;
  std::string error;
  // --nofork keeps the daemon the very process that this Child started, and --print-address=1
  // sends the address to standard output, where read_line waits for it.
  auto bus = Child::start(
      {"dbus-daemon", "--config-file=" + conf.string(), "--nofork", "--print-address=1"}, quiet,
      &error);
  if (!bus) {
    *why = fmt::format("cannot start dbus-daemon for a private session: {}", error);
    return std::nullopt;
  }
  auto address = bus->read_line(std::chrono::seconds(10));
  if (!address || address->empty()) {
    *why = "dbus-daemon did not report a bus address";
    return std::nullopt;
  }
  // From here the session owns the folder and the bus, so each later early return releases them.
  // Members are destroyed in reverse order of declaration: the keyring, then the bus, then the
  // folder.
  SecretServiceSession s(std::move(dir), std::move(*bus), *address);

  auto keyring =
      Child::start({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                   s.env(), &error);
  if (!keyring) {
    *why = fmt::format("cannot start gnome-keyring-daemon: {}", error);
    return std::nullopt;
  }
  keyring->write("korvel-test-password");
  // The daemon reads the password up to the end of its input, so it would keep waiting without
  // this close.
  keyring->close_stdin();
  s.keyring_.emplace(std::move(*keyring));

  // Set before the first connection: that starts GLib's D-Bus thread, which reads the
  // environment (gettext's LANGUAGE, as it closes a connection), and a setenv beside a getenv on
  // another thread can free the table the reader walks.
  setenv("DBUS_SESSION_BUS_ADDRESS", s.address_.c_str(), 1);
  GDBusConnection* c = connect(s.address_);
  if (!c) {
    *why = "cannot connect to the private D-Bus session";
    return std::nullopt;
  }
  bool up = false;
  // The daemon takes its name some time after it starts. With quick replies, 200 tries 25 ms apart
  // wait about 5 s in all.
  for (int i = 0; i < 200 && !up; ++i) {
    up = has_owner(c, "org.freedesktop.secrets");
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  g_object_unref(c);
  if (!up) {
    *why = "gnome-keyring-daemon did not take the name org.freedesktop.secrets";
    return std::nullopt;
  }
  return s;
}

// Success means that the call came back without an error within 10 s; the reply's contents are not
// looked at.
bool SecretServiceSession::lock_login() {
  GDBusConnection* c = connect(address_);
  if (!c) return false;
  // The ^ao format reads string pointers up to a null one, hence the closing nullptr.
  const gchar* paths[] = {"/org/freedesktop/secrets/collection/login", nullptr};
  GError* error = nullptr;
  GVariant* r = g_dbus_connection_call_sync(
      c, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
      "Lock", g_variant_new("(^ao)", paths), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
      &error);
  g_object_unref(c);
  if (error) {
    g_error_free(error);
    return false;
  }
  g_variant_unref(r);
  return true;
}

// The tool's name is put in front, so `args` begins with the subcommand.
int SecretServiceSession::secret_tool(const std::vector<std::string>& args, std::string_view input,
                                      std::string* output) {
  std::vector<std::string> argv = {"secret-tool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return Child::run(argv, env(), input, output);
}

}  // namespace korvel::test
