/*
 * Answers whether the lid is closed from two sources in turn: a blocking D-Bus property read, then
 * a scan of ACPI state files. Each source returns an empty optional when it can't tell, and that
 * alone passes the question on.
 */
#include "platform/linux/LidState.h"

#include "support/Files.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

#include <system_error>

namespace tamblor::LidState {
namespace {

constexpr int callTimeoutMs = 500;

std::optional<bool> fromLogind()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.login1.Manager") << QStringLiteral("LidClosed");
    const QDBusMessage reply = bus.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    // Without this check a value of another type could convert to false, which would count as
    // "open" and keep the ACPI files from being asked.
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

} // namespace

bool parseAcpiState(std::string_view text)
{
    return text.find("closed") != std::string_view::npos;
}

std::optional<bool> fromAcpi(const std::filesystem::path& root)
{
    std::error_code error;
    // A missing folder sets `error` and yields an end iterator, so the loop is skipped. The first
    // state file that can be read decides.
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        if (const auto text = Files::readIfPresent(entry.path() / "state"))
            return parseAcpiState(*text);
    }
    return std::nullopt;
}

bool isClosed()
{
    if (const std::optional<bool> closed = fromLogind())
        return *closed;
    return fromAcpi().value_or(false);
}

} // namespace tamblor::LidState
