/*
 * Follows the desktop portal's colour scheme over D-Bus and feeds it to the shared cache. One
 * thread finds the bus address, connects, subscribes to changes, reads the current value once and
 * then sits in a GLib main loop that delivers signals until the connection closes. The read and
 * the signals both decode through color_scheme_from_value and end in store(). When no bus can be
 * reached the thread just ends, leaving the preference unknown.
 */
#include "platform/dark_mode_source.hpp"

#include <cstdlib>
#include <cstring>
#include <gio/gio.h>
#include <string>
#include <sys/stat.h>

#include "platform/dark_mode_portal.hpp"

namespace platform {

namespace portal {

// Each round strips one variant: a Read reply holding uint32 1 takes two rounds and gives true, a
// ReadOne reply takes one, and a signal's value arrives already bare.
std::optional<bool> color_scheme_from_value(GVariant* value) {
    if (!value) return std::nullopt;
    // The extra reference lets the loop release v at each step while the caller keeps its own.
    GVariant* v = g_variant_ref(value);
    // Read answers with a variant inside a variant; a few levels are plenty.
    for (int depth = 0; depth < 4 && g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT); ++depth) {
        GVariant* inner = g_variant_get_variant(v);
        g_variant_unref(v);
        v = inner;
    }
    std::optional<bool> out;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) {
        const guint32 scheme = g_variant_get_uint32(v);
        if (scheme == 1) out = true;
        else if (scheme == 2) out = false;
    }
    g_variant_unref(v);
    return out;
}

std::optional<bool> parse_color_scheme_reply(GVariant* reply) {
    if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) return std::nullopt;
    GVariant* value = g_variant_get_child_value(reply, 0);
    auto out = color_scheme_from_value(value);
    g_variant_unref(value);
    return out;
}

// For another setting, out is left as it was. A matching signal with an unusable value empties out
// but still returns true, so unknown gets cached.
bool parse_setting_changed(GVariant* parameters, std::optional<bool>& out) {
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return false;
    const gchar* ns = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // The & strings point into parameters and must not be freed; value is a new reference.
    g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
    const bool ours = std::strcmp(ns, kAppearanceNamespace) == 0 && std::strcmp(key, kColorSchemeKey) == 0;
    if (ours) out = color_scheme_from_value(value);
    g_variant_unref(value);
    return ours;
}

}  // namespace portal

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";

using dark_source::store;

// The session bus address, without ever starting a bus (no X11 autolaunch): the environment's
// address, else the per-user socket in the runtime folder.
std::string session_bus_address() {
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return a;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return {};
    std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
    // Bus addresses reserve some characters: a space in the path becomes %20, while
    // /run/user/1000/bus passes unchanged.
    gchar* escaped = g_dbus_address_escape_value(socket.c_str());
    std::string address = std::string("unix:path=") + escaped;
    g_free(escaped);
    return address;
}

std::optional<bool> read_color_scheme(GDBusConnection* connection) {
    // ReadOne exists from version 2 of the interface; older portals only have Read.
    for (const char* method : {"ReadOne", "Read"}) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            connection, kPortalName, kPortalPath, kSettingsInterface, method,
            g_variant_new("(ss)", portal::kAppearanceNamespace, portal::kColorSchemeKey), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
        if (reply) {
            auto out = portal::parse_color_scheme_reply(reply);
            g_variant_unref(reply);
            return out;
        }
        // Only an unknown method leads on to Read; any other error, such as the 3000 ms timeout,
        // gives up at once.
        const bool unknown_method = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
        g_error_free(error);
        if (!unknown_method) break;
    }
    return std::nullopt;
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer) {
    std::optional<bool> value;
    if (portal::parse_setting_changed(parameters, value)) store(value);
}

void on_closed(GDBusConnection*, gboolean, GError*, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); }

// Background thread: a private bus connection (never exits the process when the bus goes
// away), one read, then the change signals until the connection closes.
void watch_portal() {
    const std::string address = session_bus_address();
    if (address.empty()) return;
    GMainContext* context = g_main_context_new();
    // GDBus delivers signals to the context that is thread-default at subscription, so this comes
    // before connecting and subscribing; otherwise the callbacks would not run in the loop below.
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection) {
        GMainLoop* loop = g_main_loop_new(context, FALSE);
        const gulong closed_id = g_signal_connect(connection, "closed", G_CALLBACK(on_closed), loop);
        // Subscribe before reading, so that a change between the two is not lost.
        const guint subscription = g_dbus_connection_signal_subscribe(
            connection, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath,
            portal::kAppearanceNamespace, G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, nullptr, nullptr);
        store(read_color_scheme(connection));
        // Changes signalled during the read are queued and run here, after the first store, so the
        // newest value wins. A connection already closed needs no wait.
        if (!g_dbus_connection_is_closed(connection)) g_main_loop_run(loop);
        g_dbus_connection_signal_unsubscribe(connection, subscription);
        // on_closed holds a bare pointer to loop, so it is disconnected before the loop is
        // released.
        g_signal_handler_disconnect(connection, closed_id);
        g_object_unref(connection);
        g_main_loop_unref(loop);
    } else {
        g_error_free(error);
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

}  // namespace

void dark_source::watch_system_preference() { watch_portal(); }

}  // namespace platform
