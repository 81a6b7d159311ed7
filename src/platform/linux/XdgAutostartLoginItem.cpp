/*
 * Keeps the login item as one desktop-entry file, which is read anew for each question, so changes
 * made by the desktop's settings count at once. For writing, registerItem stores what entryText
 * makes of the menu entry, with the program quoted by quotedExecArgument. For reading, the same
 * line reader, forEachLine, finds the switches and the Exec value, and execProgram undoes the
 * quoting. followThisProgram joins both ways to bring an outdated entry up to date. The methods
 * that touch the file must be called on the main thread.
 */
#include "platform/linux/XdgAutostartLoginItem.h"

#include "platform/linux/MenuEntry.h"
#include "support/Files.h"
#include "support/MainThread.h"

#include <functional>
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

// Calls `line` for each line of a desktop entry's text with the name of the group it stands in
// ("Desktop Entry"), its key and its value ("" for a line that has none: a group's header, a
// comment); a false return ends the reading.
void forEachLine(std::string_view text,
    const std::function<
        bool(std::string_view line, std::string_view group, std::string_view key, std::string_view value)>& line)
{
    std::string_view group;
    while (!text.empty()) {
        // The last line may lack a newline, in which case it reaches to the end; the second min
        // keeps remove_prefix from cutting more than there is.
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view whole = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        const std::string_view entry = trimmed(whole);
        std::string_view key;
        std::string_view value;
        if (entry.starts_with('[') && entry.ends_with(']')) {
            // The group changes before the call below, so a header is reported as part of the
            // group it opens.
            group = entry.substr(1, entry.size() - 2);
        } else if (const auto equals = entry.find('='); !entry.starts_with('#') && equals != std::string_view::npos) {
            key = trimmed(entry.substr(0, equals));
            value = trimmed(entry.substr(equals + 1));
        }
        // The line goes out untrimmed, so that entryText can copy it as it was written.
        if (!line(whole, group, key, value))
            return;
    }
}

// A string value with the backslash escapes of the Desktop Entry rules.
std::string escapedString(std::string_view text)
{
    std::string value;
    // One pass over the input, so the backslashes added here aren't escaped again.
    for (const char c : text) {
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

constexpr std::string_view entryGroup = "Desktop Entry";
// Desktops that follow GNOME's switch read it; the others start every entry that isn't Hidden.
constexpr std::string_view switchedOn = "X-GNOME-Autostart-enabled=true";

} // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(std::filesystem::path autostartFolder,
    std::filesystem::path program,
    std::string_view menuEntry)
    : m_folder(std::move(autostartFolder))
    , m_program(std::move(program))
    , m_menuEntry(menuEntry.empty() ? MenuEntry::text() : menuEntry)
{
}

// The path /opt/a$b 50% is first quoted as "/opt/a\$b 50%%"; the string escapes then make it
// "/opt/a\\$b 50%%". execProgram takes these steps back in reverse order, so the two must change
// together.
std::string XdgAutostartLoginItem::quotedExecArgument(std::string_view argument)
{
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        // A single % would start a field code in an Exec line.
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // The escapes of string values come on top: they are undone before the Exec quoting.
    return escapedString(quoted);
}

std::optional<std::string> XdgAutostartLoginItem::execProgram(std::string_view exec)
{
    std::string value;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size()) {
            const char next = exec[++i];
            value += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
        } else {
            value += exec[i];
        }
    }
    std::size_t at = value.find_first_not_of(' ');
    if (at == std::string::npos)
        return std::nullopt;
    std::string argument;
    if (value[at] == '"') {
        // Inside quotes a backslash takes the next character as it is, so an escaped quote doesn't
        // end the argument.
        for (++at; at < value.size() && value[at] != '"'; ++at) {
            if (value[at] == '\\' && at + 1 < value.size())
                ++at;
            argument += value[at];
        }
        if (at >= value.size())
            return std::nullopt; // no closing quote
    } else {
        // Without quotes the argument ends at the first space: "app --quiet" gives "app".
        for (; at < value.size() && value[at] != ' '; ++at)
            argument += value[at];
    }
    std::string program;
    for (std::size_t i = 0; i < argument.size(); ++i) {
        program += argument[i];
        // Only a doubled % shrinks to one; a field code such as %u stays as it stands.
        if (argument[i] == '%' && i + 1 < argument.size() && argument[i + 1] == '%')
            ++i;
    }
    return program;
}

std::string XdgAutostartLoginItem::entryText() const
{
    std::string text;
    bool inEntry = false;
    bool switchWritten = false;
    // Adds the switch once, at the end of the first [Desktop Entry] group. It relies on inEntry
    // still describing the line before the current one.
    const auto writeSwitch = [&] {
        if (inEntry && !switchWritten)
            text += std::string(switchedOn) + "\n";
        switchWritten = switchWritten || inEntry;
    };
    forEachLine(
        m_menuEntry, [&](std::string_view line, std::string_view group, std::string_view key, std::string_view) {
            // Must come before inEntry is updated: at the header that follows the main group,
            // inEntry is still true, so the switch lands above that header and not in the next
            // group. Switch and Hidden lines of the menu entry are dropped further down, so they
            // can't contradict the one written here.
            if (group != entryGroup)
                writeSwitch();
            inEntry = group == entryGroup;
            if (inEntry && key == "Exec")
                text += "Exec=" + quotedExecArgument(m_program.string()) + "\n";
            else if (inEntry && key == "TryExec")
                text += "TryExec=" + escapedString(m_program.string()) + "\n";
            else if (!(inEntry && (key == "X-GNOME-Autostart-enabled" || key == "Hidden")))
                text += std::string(line) + "\n";
            return true;
        });
    // Needed when the main group is the last one and no other header closed it. A text without
    // that group gets no switch.
    writeSwitch();
    return text;
}

std::optional<std::string> XdgAutostartLoginItem::entryValue(std::string_view key) const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const auto text = Files::readIfPresent(file());
    if (!text)
        return std::nullopt;
    std::optional<std::string> found;
    // The first line with the key wins, and finding it ends the reading. The value still carries
    // its escapes.
    forEachLine(*text, [&](std::string_view, std::string_view group, std::string_view name, std::string_view value) {
        if (group == entryGroup && name == key)
            found = std::string(value);
        return !found;
    });
    return found;
}

std::optional<std::string> XdgAutostartLoginItem::startedProgram() const
{
    const auto exec = entryValue("Exec");
    if (!exec)
        return std::nullopt;
    return execProgram(*exec).value_or(*exec);
}

bool XdgAutostartLoginItem::isRegistered() const
{
    return entrySwitchedOn().value_or(false);
}

// With an entry this is the opposite of isRegistered; without one both are false, as nothing was
// switched off.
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
    // An entry is on until a line says otherwise, so one with neither key counts as on. The first
    // line that switches it off ends the reading.
    bool on = true;
    forEachLine(*text, [&](std::string_view, std::string_view group, std::string_view key, std::string_view value) {
        // The desktop's start-up settings switch an entry off with one of these.
        if (group == entryGroup
            && ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false")))
            on = false;
        return on;
    });
    return on;
}

// The file is replaced as a whole, so registering also switches an entry back on that the desktop
// had switched off. Callers see file errors as LoginItemError.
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
    // Removing a file that isn't there sets no error, so unregistering twice does no harm.
    std::filesystem::remove(file(), error);
    if (error)
        throw LoginItemError("Couldn't remove " + file().string() + ": " + error.message());
}

std::optional<std::string> XdgAutostartLoginItem::followThisProgram()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // An entry switched off waits for the user: switching it on writes it anew. A program whose
    // own file is unknown leaves the entry as it is.
    if (!m_program.is_absolute() || !isRegistered())
        return std::nullopt;
    // Read before registerItem overwrites it, because the former program is the result. An entry
    // without an Exec line gives none here, differs from the program and is rewritten too; the
    // result is then an empty string. None as the result means that nothing was written.
    const std::optional<std::string> started = startedProgram();
    if (started == m_program.string())
        return std::nullopt;
    registerItem();
    return started.value_or("");
}

} // namespace tamblor
