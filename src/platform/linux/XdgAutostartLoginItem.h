#pragma once

#include "platform/LoginItem.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tamblor {

// The login item as an XDG autostart entry: "tamblor.desktop" in the user's autostart folder. It
// says what the desktop's menu entry says (its name, comment, icon …), but its Exec line (and
// TryExec) start the program file that runs now, quoted by the Desktop Entry rules, so any path
// works. Desktops start such entries at login; nobody has to approve them.
class XdgAutostartLoginItem final : public LoginItem {
public:
    static constexpr std::string_view fileName = "tamblor.desktop";

    // autostartFolder: the user's (Paths::autostartDir()); program: the program file that runs now;
    // menuEntry: the text of the desktop's menu entry (the one the build found when none is given).
    XdgAutostartLoginItem(std::filesystem::path autostartFolder,
        std::filesystem::path program,
        std::string_view menuEntry = {});

    bool isRegistered() const override;
    bool isSwitchedOffByDesktop() const override;
    void registerItem() override;
    void unregisterItem() override;
    std::optional<std::string> followThisProgram() override;

    std::filesystem::path file() const { return m_folder / fileName; }
    // The whole entry written for the program: the menu entry's lines with Exec and TryExec naming
    // the program, and the switch that desktops read to start it.
    std::string entryText() const;
    // The program the entry's Exec line starts (its first argument, the quoting undone); the Exec
    // line as it stands when it can't be read so; none without an entry or an Exec line.
    std::optional<std::string> startedProgram() const;
    // One argument of an Exec line, quoted in whole: ", `, $ and \ escaped with a backslash, % as
    // %%, and then the backslash escape of string values applied (so a literal backslash is four).
    static std::string quotedExecArgument(std::string_view argument);
    // The program an Exec value starts: its first argument, with the string escapes, the quoting
    // and %% undone; none when it names none.
    static std::optional<std::string> execProgram(std::string_view exec);

private:
    // The value of a key of the entry's [Desktop Entry] group, as written; none without an entry or
    // that key.
    std::optional<std::string> entryValue(std::string_view key) const;
    // Whether the entry starts the program at login; none without an entry.
    std::optional<bool> entrySwitchedOn() const;

    std::filesystem::path m_folder;
    std::filesystem::path m_program;
    std::string m_menuEntry;
};

} // namespace tamblor
