/*
 * Gets the raw bytes of an ICC profile from two independent sources; a failed step gives nothing
 * rather than an error, so one lookup can simply follow the other. The X11 lookup reads the bytes
 * straight from a window property. The colord lookup follows a chain over D-Bus, from display
 * device to profile to file name, and then reads that file. Strings borrowed from a GVariant stay
 * valid only while the guard of that variant lives.
 */
#include "engine/system/display_profile.hpp"

#include <gio/gio.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/util/files.hpp"

namespace korvel::system {

namespace {

constexpr uint32_t max_icc_bytes = 10485760;  // larger profiles are refused everywhere
constexpr int dbus_timeout_ms = 1000;

// xcb hands out replies as malloc'ed blocks that the caller must release with free, not delete.
template <typename T>
struct FreeDeleter {
  void operator()(T* p) const { std::free(p); }
};

struct VariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

// One property of a colord object, or nothing.
VariantPtr colord_property(GDBusConnection* bus, const char* path, const char* iface,
                           const char* name) {
  GError* err = nullptr;
  GVariant* r = g_dbus_connection_call_sync(
      bus, "org.freedesktop.ColorManager", path, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", iface, name), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
      dbus_timeout_ms, nullptr, &err);
  if (!r) {
    if (err) g_error_free(err);
    return nullptr;
  }
  GVariant* inner = nullptr;
  // Unboxes the value into a reference of its own, so `inner` outlives the reply released on the
  // next line.
  g_variant_get(r, "(v)", &inner);
  g_variant_unref(r);
  return VariantPtr(inner);
}

}  // namespace

std::optional<std::string> x11_root_icc() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return std::nullopt;
  int screen_no = 0;
  // xcb_connect reports failure through an error state on the object it returns, which still has
  // to be disconnected; hence the guard comes before the check.
  xcb_connection_t* c = xcb_connect(display, &screen_no);
  std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> guard(c, xcb_disconnect);
  if (!c || xcb_connection_has_error(c)) return std::nullopt;

  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // DISPLAY ":0.1" gives screen_no 1 and so one step; a number past the last screen runs `rem`
  // down to 0 and ends the lookup.
  for (int i = 0; i < screen_no && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return std::nullopt;
  const xcb_window_t root = it.data->root;

  static constexpr char name[] = "_ICC_PROFILE";
  // The 1 asks for the atom only if it already exists, so a lookup never creates it on the server.
  std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter<xcb_intern_atom_reply_t>> atom(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr));
  if (!atom || atom->atom == XCB_ATOM_NONE) return std::nullopt;

  // The length is counted in 4-byte units: 10485760 / 4 asks for at most 2621440 of them.
  std::unique_ptr<xcb_get_property_reply_t, FreeDeleter<xcb_get_property_reply_t>> prop(
      xcb_get_property_reply(
          c,
          xcb_get_property(c, 0, root, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, max_icc_bytes / 4),
          nullptr));
  // A property that is not set comes back with format 0 and is turned away here too.
  if (!prop || prop->format != 8) return std::nullopt;
  const int len = xcb_get_property_value_length(prop.get());
  if (len <= 0) return std::nullopt;
  return std::string(static_cast<const char*>(xcb_get_property_value(prop.get())),
                     static_cast<size_t>(len));
}

std::optional<std::string> colord_display_icc() {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &err);
  if (!bus) {
    if (err) g_error_free(err);
    return std::nullopt;
  }
  std::unique_ptr<GDBusConnection, void (*)(gpointer)> bus_guard(bus, g_object_unref);

  GVariant* devices = g_dbus_connection_call_sync(
      bus, "org.freedesktop.ColorManager", "/org/freedesktop/ColorManager",
      "org.freedesktop.ColorManager", "GetDevicesByKind", g_variant_new("(s)", "display"),
      G_VARIANT_TYPE("(ao)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, dbus_timeout_ms, nullptr, &err);
  if (!devices) {
    if (err) g_error_free(err);
    return std::nullopt;
  }
  VariantPtr devices_guard(devices);
  GVariant* list = g_variant_get_child_value(devices, 0);
  VariantPtr list_guard(list);
  if (g_variant_n_children(list) == 0) return std::nullopt;
  const char* device = nullptr;
  // "&o" borrows the path from `list` without copying it, so `list_guard` must live as long as
  // `device` is used.
  g_variant_get_child(list, 0, "&o", &device);

  // The first profile of a device is its default one.
  VariantPtr profiles =
      colord_property(bus, device, "org.freedesktop.ColorManager.Device", "Profiles");
  if (!profiles || !g_variant_is_of_type(profiles.get(), G_VARIANT_TYPE("ao")) ||
      g_variant_n_children(profiles.get()) == 0) {
    return std::nullopt;
  }
  const char* profile = nullptr;
  g_variant_get_child(profiles.get(), 0, "&o", &profile);
  VariantPtr file =
      colord_property(bus, profile, "org.freedesktop.ColorManager.Profile", "Filename");
  if (!file || !g_variant_is_of_type(file.get(), G_VARIANT_TYPE_STRING)) return std::nullopt;
  const char* filename = g_variant_get_string(file.get(), nullptr);
  if (!filename || !*filename) return std::nullopt;

  std::error_code ec;
  // The size is checked before reading, so an oversized file is never loaded into memory.
  const auto size = std::filesystem::file_size(filename, ec);
  if (ec || size == 0 || size > max_icc_bytes) return std::nullopt;
  auto bytes = files::read_all(filename);
  if (!bytes || bytes->empty()) return std::nullopt;
  return std::move(*bytes);
}

std::optional<std::string> display_icc() {
  if (auto x = x11_root_icc()) return x;
  return colord_display_icc();
}

}  // namespace korvel::system
