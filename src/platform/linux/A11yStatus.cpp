/*
 * Reads or sets the desktop accessibility switch with one blocking D-Bus call on a connection
 * opened just for it. Both directions share call(), which turns a failed connection, a timeout and
 * an error reply alike into none. switchOn() builds on them: read, set if needed, then read again
 * if the setting was not confirmed.
 */
#include "platform/linux/A11yStatus.h"

#include <dbus/dbus.h>

#include <algorithm>

namespace tamblor::A11yStatus {
namespace {

// A private connection to the session bus, or to the bus at the address; null when there is none.
DBusConnection* connect(const std::string& busAddress)
{
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = nullptr;
    if (busAddress.empty()) {
        connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    } else {
        connection = dbus_connection_open_private(busAddress.c_str(), &error);
        // A connection opened by address must register with the bus before it may send other
        // messages; dbus_bus_get_private() does that itself.
        if (connection && !dbus_bus_register(connection, &error)) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
            connection = nullptr;
        }
    }
    dbus_error_free(&error);
    // libdbus by default exits the process when a bus connection is lost; here that must only fail
    // the call.
    if (connection)
        dbus_connection_set_exit_on_disconnect(connection, FALSE);
    return connection;
}

// Get (enable false) or Set to true: the reply's value for Get, true for a Set that was answered;
// none without an answer in time, or with an error.
std::optional<bool> call(bool enable, std::chrono::milliseconds limit, const std::string& busAddress)
{
    DBusConnection* connection = connect(busAddress);
    if (!connection)
        return std::nullopt;
    DBusMessage* message = dbus_message_new_method_call(
        "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", enable ? "Set" : "Get");
    const char* interface = "org.a11y.Status";
    const char* property = "IsEnabled";
    DBusMessageIter iter;
    dbus_message_iter_init_append(message, &iter);
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &interface);
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &property);
    if (enable) {
        DBusMessageIter variant;
        dbus_bool_t on = TRUE;
        // Properties.Set takes the value wrapped in a variant, after the interface and property
        // names.
        dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, "b", &variant);
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &on);
        dbus_message_iter_close_container(&iter, &variant);
    }
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply
        = dbus_connection_send_with_reply_and_block(connection, message, static_cast<int>(limit.count()), &error);
    dbus_message_unref(message);
    std::optional<bool> result;
    if (reply) {
        if (enable) {
            // The reply to Set carries no value, so its arrival is the confirmation; an error
            // leaves reply null.
            result = true;
        } else {
            DBusMessageIter replyIter;
            DBusMessageIter variant;
            // Types are checked before reading, so a reply of another shape gives none.
            if (dbus_message_iter_init(reply, &replyIter)
                && dbus_message_iter_get_arg_type(&replyIter) == DBUS_TYPE_VARIANT) {
                dbus_message_iter_recurse(&replyIter, &variant);
                if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_BOOLEAN) {
                    dbus_bool_t value = FALSE;
                    dbus_message_iter_get_basic(&variant, &value);
                    result = value != FALSE;
                }
            }
        }
        dbus_message_unref(reply);
    }
    dbus_error_free(&error);
    // libdbus requires a private connection to be closed before its last reference is dropped.
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return result;
}

} // namespace

std::optional<bool> read(std::chrono::milliseconds limit, const std::string& busAddress)
{
    return call(false, limit, busAddress);
}

bool set(std::chrono::milliseconds limit, const std::string& busAddress)
{
    return call(true, limit, busAddress).value_or(false);
}

bool switchOn(std::chrono::milliseconds limit, const std::string& busAddress)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit;
    // No answer counts as off here, so the switch is then set.
    if (read(limit, busAddress).value_or(false))
        return true;
    // Sent even when no time is left: the launcher applies it when it gets to it.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // With a 3000 ms limit and a reading that took 1200, 1800 remain. Once the deadline has
    // passed, the minimum of 1 keeps the timeout from going negative, since libdbus takes -1 as
    // its own default timeout.
    if (set(std::max(left, std::chrono::milliseconds(1)), busAddress))
        return true;
    return read(limit, busAddress).value_or(false);
}

} // namespace tamblor::A11yStatus
