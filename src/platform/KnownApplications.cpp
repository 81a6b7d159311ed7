/*
 * Sorts a running application into groups by comparing its reported names with fixed lists. Most
 * questions go through matches(), which accepts only a whole name. mayBeTerminal() starts with
 * that strict test and then falls back on looser name shapes and the program file's name. Nothing
 * is cached, so each answer depends only on the application passed in.
 */
#include "platform/KnownApplications.h"

#include "support/Text.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>

namespace tamblor::KnownApplications {
namespace {

// Matched case-insensitively against the desktop-file id, the window class and the instance.
template <std::size_t N>
bool matches(const RunningApplication& application, const std::array<std::string_view, N>& names)
{
    // Only the application's side is lowercased, so every list entry must be written in lower case
    // to be found.
    const std::array<std::string, 3> keys{Text::lowercased(application.identifier),
        Text::lowercased(application.windowClass), Text::lowercased(application.windowInstance)};
    for (const std::string& key : keys) {
        // An unknown name is empty. Skipping it keeps it from matching an empty entry, which a
        // list would contain if its declared size exceeded its number of names.
        if (key.empty())
            continue;
        std::string_view trimmed = key;
        if (trimmed.ends_with(".desktop"))
            trimmed.remove_suffix(8);
        // Whole names only: "org.kde.konsole.desktop" is trimmed to "org.kde.konsole" and found,
        // while "steam" does not match the entry "st".
        if (std::find(names.begin(), names.end(), trimmed) != names.end())
            return true;
    }
    return false;
}

constexpr std::array<std::string_view, 12> fileManagers{"org.gnome.nautilus", "nautilus", "thunar", "nemo",
    "org.kde.dolphin", "dolphin", "caja", "pcmanfm", "pcmanfm-qt", "org.xfce.thunar", "nemo-desktop", "caja-desktop"};

constexpr std::array<std::string_view, 22> chromiumBrowsers{"google-chrome", "google-chrome-beta",
    "google-chrome-unstable", "com.google.chrome", "chromium", "chromium-browser", "org.chromium.chromium",
    "brave-browser", "brave-browser-beta", "com.brave.browser", "microsoft-edge", "microsoft-edge-beta",
    "com.microsoft.edge", "opera", "opera-beta", "com.opera.opera", "vivaldi", "vivaldi-stable", "com.vivaldi.vivaldi",
    "google chrome", "brave", "edge"};

constexpr std::array<std::string_view, 26> terminals{"org.gnome.terminal", "gnome-terminal", "gnome-terminal-server",
    "org.gnome.console", "kgx", "org.kde.konsole", "konsole", "xterm", "uxterm", "urxvt", "rxvt", "kitty", "alacritty",
    "org.wezfurlong.wezterm", "wezterm", "com.gexperts.tilix", "tilix", "xfce4-terminal", "terminator", "foot", "st",
    "st-256color", "lxterminal", "qterminal", "mate-terminal", "terminology"};

constexpr std::array<std::string_view, 8> terminalsWithoutPasteKey{
    "xterm", "uxterm", "lxterm", "rxvt", "urxvt", "rxvt-unicode", "urxvt-256color", "rxvt-unicode-256color"};

// Terminals that the list above leaves out, by the last part of their names.
constexpr std::array<std::string_view, 14> moreTerminals{"sakura", "guake", "tilda", "termite", "yakuake", "ghostty",
    "contour", "tabby", "hyper", "ptyxis", "blackbox", "terminix", "zutty", "footclient"};

constexpr std::array<std::string_view, 8> kdeTextEditors{
    "org.kde.kwrite", "kwrite", "org.kde.kate", "kate", "org.kde.kdevelop", "kdevelop", "org.kde.kile", "kile"};

} // namespace

bool isFileManager(const RunningApplication& application)
{
    return matches(application, fileManagers);
}

bool isChromiumBrowser(const RunningApplication& application)
{
    return matches(application, chromiumBrowsers);
}

bool isTerminal(const RunningApplication& application)
{
    // The second test adds names missing from `terminals`, such as "lxterm" and "rxvt-unicode", so
    // whatever lacks a paste key also counts as a terminal.
    return matches(application, terminals) || hasNoClipboardPasteKey(application);
}

bool mayBeTerminal(const RunningApplication& application)
{
    if (isTerminal(application)) {
        return true;
    }
    // matches() never looks at the executable path. An application known only by "/usr/bin/xterm"
    // fails isTerminal() but is caught below, as "xterm" ends with "term".
    const std::string program = std::filesystem::path(application.executablePath).filename().string();
    for (const std::string& name :
        {application.identifier, application.windowClass, application.windowInstance, program}) {
        std::string key = Text::lowercased(name);
        if (key.ends_with(".desktop")) {
            key.resize(key.size() - 8);
        }
        // The part after the last dot: "org.gnome.ptyxis" gives "ptyxis". Without a dot, rfind()
        // returns npos, adding 1 wraps to 0, and the whole key is used.
        const std::string_view last = std::string_view(key).substr(key.rfind('.') + 1);
        // "terminal" and "rxvt" count anywhere in the key, but "term" only at the end of the last
        // part, so "lxterm" passes and "termius" does not. Names in `moreTerminals` must equal the
        // last part.
        if (key.find("terminal") != std::string::npos || key.find("rxvt") != std::string::npos || last.ends_with("term")
            || std::find(moreTerminals.begin(), moreTerminals.end(), last) != moreTerminals.end()) {
            return true;
        }
    }
    return false;
}

bool isNameless(const RunningApplication& application)
{
    // A known program file alone is enough to make this false, even though matches() can find
    // nothing for such an application.
    return application.identifier.empty() && application.windowClass.empty() && application.windowInstance.empty()
        && application.executablePath.empty();
}

bool hasNoClipboardPasteKey(const RunningApplication& application)
{
    return matches(application, terminalsWithoutPasteKey);
}

bool dropsTypedSupplementaryCharacters(const RunningApplication& application)
{
    return matches(application, kdeTextEditors);
}

} // namespace tamblor::KnownApplications
