/*
 * Drives the Secret Service through blocking calls on the session bus, and its process through
 * signals. Locking, unlocking, stopping and starting send a request and then poll with until(), so
 * success rests on the state seen afterwards. Who owns the name is asked of the bus itself; the
 * lock is asked of the service, which the bus starts when none runs. The pid that pause() stores
 * is shared with resume() and pausedState().
 */
#include "platform/SessionKeyring.h"

#include <gio/gio.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <string>
#include <thread>

namespace tamblor::testing::SessionKeyring {

namespace {

using namespace std::chrono_literals;

constexpr const char* secretsName = "org.freedesktop.secrets";
constexpr const char* servicePath = "/org/freedesktop/secrets";
// The password tests/desktop/session gives gnome-keyring-daemon --unlock.
constexpr const char* password = "tamblor-test-keyring";

GDBusConnection* bus()
{
    // Connected once, on first use. A failed connection stays null for the rest of the process,
    // and call() then returns nullptr each time.
    static GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return connection;
}

// A call's reply; nullptr when it failed.
GVariant* call(const char* name,
    const char* path,
    const char* interface,
    const char* method,
    GVariant* parameters,
    GDBusCallFlags flags = G_DBUS_CALL_FLAGS_NONE)
{
    if (!bus())
        return nullptr;
    GError* error = nullptr;
    // Waits at most 5000 ms, so a call to a paused service fails instead of blocking forever.
    GVariant* reply = g_dbus_connection_call_sync(
        bus(), name, path, interface, method, parameters, nullptr, flags, 5000, nullptr, &error);
    if (error)
        g_error_free(error);
    return reply;
}

bool until(const std::function<bool()>& done)
{
    // Sleeps at most 200 x 25 ms = 5 s, not counting the time done() itself takes; the check after
    // the loop covers the last sleep.
    for (int tries = 0; tries < 200; ++tries) {
        if (done())
            return true;
        std::this_thread::sleep_for(25ms);
    }
    return done();
}

// Asks the bus and not the service, so it neither starts one nor waits for a paused one. A failed
// call counts as no service.
bool hasService()
{
    GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", secretsName));
    if (!reply)
        return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

// The default collection's object path (starts the service through the bus when none runs).
std::string defaultCollection()
{
    GVariant* reply = call(
        secretsName, servicePath, "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"));
    if (!reply)
        return {};
    const gchar* path = nullptr;
    // The & borrows the text from reply, so it is copied into result before reply is released. The
    // path / means that no collection has the alias.
    g_variant_get(reply, "(&o)", &path);
    std::string result = path && std::strcmp(path, "/") != 0 ? path : "";
    g_variant_unref(reply);
    return result;
}

} // namespace

bool isLocked()
{
    const std::string collection = defaultCollection();
    if (collection.empty())
        return false;
    GVariant* reply = call(secretsName, collection.c_str(), "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"));
    if (!reply)
        return false;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const bool locked = g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return locked;
}

bool lock()
{
    const std::string collection = defaultCollection();
    if (collection.empty())
        return false;
    const gchar* paths[] = {collection.c_str(), nullptr};
    GVariant* reply
        = call(secretsName, servicePath, "org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", paths));
    if (reply)
        g_variant_unref(reply);
    return until([] { return isLocked(); });
}

bool unlock()
{
    const std::string collection = defaultCollection();
    if (collection.empty())
        return false;
    // The password travels in a plain session of this connection, which stays open.
    GVariant* opened = call(secretsName, servicePath, "org.freedesktop.Secret.Service", "OpenSession",
        g_variant_new("(sv)", "plain", g_variant_new_string("")));
    if (!opened)
        return false;
    GVariant* output = nullptr;
    const gchar* session = nullptr;
    g_variant_get(opened, "(v&o)", &output, &session);
    // The secret's parts: session path, parameters of length 0, password bytes without the closing
    // zero, content type. It is a floating variant that the @ in the next call's format takes
    // over, so it is not released here.
    GVariant* secret = g_variant_new("(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, std::strlen(password), 1), "text/plain");
    GVariant* reply = call(secretsName, servicePath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
        "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", collection.c_str(), secret));
    g_variant_unref(output);
    g_variant_unref(opened);
    if (reply)
        g_variant_unref(reply);
    return until([] { return !isLocked(); });
}

std::optional<int> servicePid()
{
    if (!hasService())
        return std::nullopt;
    GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", secretsName));
    if (!reply)
        return std::nullopt;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return static_cast<int>(pid);
}

bool stopService()
{
    const auto pid = servicePid();
    if (!pid)
        return true;
    if (::kill(*pid, SIGTERM) != 0)
        return false;
    // hasService() cannot bring a new service up; isLocked() here would have the bus start one.
    return until([] { return !hasService(); });
}

bool startUnlocked()
{
    if (!stopService())
        return false;
    // In a session of its own, as tests/desktop/session starts it (why: there).
    FILE* daemon = ::popen("setsid gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1", "w");
    if (!daemon)
        return false;
    std::fputs(password, daemon);
    if (::pclose(daemon) != 0)
        return false;
    // The name must be owned before isLocked() is asked, or that question could make the bus start
    // another service, a locked one.
    return until([] { return hasService(); }) && until([] { return !isLocked(); });
}

namespace {

std::optional<int> paused;

} // namespace

bool pause()
{
    paused = servicePid();
    return paused && ::kill(*paused, SIGSTOP) == 0;
}

bool resume()
{
    if (!paused)
        return true;
    const bool resumed = ::kill(*paused, SIGCONT) == 0;
    // Forgotten even if the signal failed, so a second resume() returns true without sending
    // anything.
    paused.reset();
    return resumed;
}

std::string pausedState()
{
    std::string state = "no service paused";
    if (paused) {
        std::string status = "gone";
        std::ifstream file("/proc/" + std::to_string(*paused) + "/stat");
        std::string line;
        if (std::getline(file, line)) {
            // The line reads pid (name) state, and the name may itself hold brackets, so the last
            // one counts: in "123 (a) b) T" it is at index 9 and the state at 11.
            const auto close = line.rfind(')');
            status = close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T' ? "stopped"
                                                                                                     : "running";
        }
        state = "paused pid " + std::to_string(*paused) + " (" + status + ")";
    }
    const auto owner = servicePid();
    return state + "; the name is owned by " + (owner ? "pid " + std::to_string(*owner) : std::string("nobody"));
}

// Resuming comes first, because a stopped process keeps the name, answers no call and acts on
// SIGTERM only once it continues.
bool restore()
{
    (void)resume();
    if (!hasService())
        return startUnlocked();
    return !isLocked() || unlock();
}

} // namespace tamblor::testing::SessionKeyring
