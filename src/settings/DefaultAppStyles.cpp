/*
 * Holds the table that gives applications a writing style when the settings bring no map of their
 * own. It repeats the appStyles block of the settings template, so a rule added, renamed or
 * dropped in one place needs the same change in the other.
 */
#include "settings/DefaultAppStyles.h"

namespace tamblor::DefaultAppStyles {

const std::map<std::string, std::string>& rules()
{
    // Built on the first call, and C++ makes that safe when several threads arrive together. The
    // map sorts its keys, so the order of the lines here carries no meaning. Keys are
    // case-sensitive and unique: if one were listed twice, a single entry would remain and nothing
    // would report the other.
    static const std::map<std::string, std::string> rules{
        {"Slack", "casual"},
        {"WhatsApp", "casual"},
        {"Messages", "casual"},
        {"Telegram", "casual"},
        {"Discord", "casual"},
        {"Signal", "casual"},
        {"Messenger", "casual"},
        {"Microsoft Teams", "casual"},
        {"Mail", "formal"},
        {"Microsoft Outlook", "formal"},
        {"Spark", "formal"},
        {"Superhuman", "formal"},
        {"Mimestream", "formal"},
        {"Claude", "prompt"},
        {"ChatGPT", "prompt"},
        {"Code", "code"},
        {"Visual Studio Code", "code"},
        {"Cursor", "code"},
        {"Windsurf", "code"},
        {"Zed", "code"},
        {"Xcode", "code"},
        {"Terminal", "code"},
        {"iTerm2", "code"},
        {"Warp", "code"},
        {"Ghostty", "code"},
        {"com.jetbrains.*", "code"},
        // Linux counterparts: mail clients, terminals (their desktop ids and window classes) and
        // JetBrains editors (desktop ids "jetbrains-idea", ...).
        {"Thunderbird", "formal"},
        {"Evolution", "formal"},
        {"Geary", "formal"},
        {"KMail", "formal"},
        {"org.gnome.terminal", "code"},
        {"gnome-terminal", "code"},
        {"gnome-terminal-server", "code"},
        {"org.gnome.console", "code"},
        {"kgx", "code"},
        {"org.kde.konsole", "code"},
        {"konsole", "code"},
        {"xterm", "code"},
        {"uxterm", "code"},
        {"urxvt", "code"},
        {"rxvt", "code"},
        {"kitty", "code"},
        {"alacritty", "code"},
        {"org.wezfurlong.wezterm", "code"},
        {"wezterm", "code"},
        {"com.gexperts.tilix", "code"},
        {"tilix", "code"},
        {"xfce4-terminal", "code"},
        {"terminator", "code"},
        {"foot", "code"},
        {"st", "code"},
        {"st-256color", "code"},
        {"lxterminal", "code"},
        {"qterminal", "code"},
        {"mate-terminal", "code"},
        {"terminology", "code"},
        {"jetbrains-*", "code"},
    };
    // A reference to the shared table, so a caller that wants to change rules has to copy it
    // first.
    return rules;
}

} // namespace tamblor::DefaultAppStyles
