#include "platform/linux/XdgAutostartLoginItem.h"

#include "support/Files.h"
#include "support/MainThread.h"

#include <sstream>
#include <system_error>

namespace tamblor {

namespace {

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(std::filesystem::path autostartFolder, std::filesystem::path program)
    : m_folder(std::move(autostartFolder))
    , m_program(std::move(program))
{
}

std::string XdgAutostartLoginItem::quotedExecArgument(std::string_view argument)
{
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // The escapes of string values come on top: they are undone before the Exec quoting.
    std::string value;
    for (const char c : quoted) {
        switch (c) {
        case '\\':
            value += "\\\\";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\t':
            value += "\\t";
            break;
        case '\r':
            value += "\\r";
            break;
        default:
            value += c;
        }
    }
    return value;
}

std::string XdgAutostartLoginItem::entryText() const
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tamblor\n"
           "Comment=Hold-to-talk dictation\n"
           "Exec="
        + quotedExecArgument(m_program.string())
        + "\n"
          "Terminal=false\n"
          "X-GNOME-Autostart-enabled=true\n";
}

bool XdgAutostartLoginItem::isRegistered() const
{
    return entrySwitchedOn().value_or(false);
}

bool XdgAutostartLoginItem::isSwitchedOffByDesktop() const
{
    return !entrySwitchedOn().value_or(true);
}

std::optional<bool> XdgAutostartLoginItem::entrySwitchedOn() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const auto text = Files::readIfPresent(file());
    if (!text)
        return std::nullopt;
    std::istringstream lines(*text);
    bool inEntry = false;
    for (std::string line; std::getline(lines, line);) {
        const std::string_view entry = trimmed(line);
        if (entry.starts_with('[')) {
            inEntry = entry == "[Desktop Entry]";
            continue;
        }
        if (!inEntry)
            continue;
        const auto equals = entry.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = trimmed(entry.substr(0, equals));
        const std::string_view value = trimmed(entry.substr(equals + 1));
        // The desktop's start-up settings switch an entry off with one of these.
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return false;
    }
    return true;
}

void XdgAutostartLoginItem::registerItem()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    try {
        Files::createDirectories(m_folder);
        Files::writeAtomically(file(), entryText());
    } catch (const FileError& error) {
        throw LoginItemError(error.description());
    }
}

void XdgAutostartLoginItem::unregisterItem()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    std::error_code error;
    std::filesystem::remove(file(), error);
    if (error)
        throw LoginItemError("Couldn't remove " + file().string() + ": " + error.message());
}

} // namespace tamblor
