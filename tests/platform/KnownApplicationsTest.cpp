/*
 * Checks how applications are classified from their identifier, window class and executable path.
 * Both tests fill a RunningApplication from a table row and compare the answers with the row's
 * flags. The first covers the definite kinds, the second the wider question of whether a terminal
 * may be in front, where names that merely resemble a terminal's must not match.
 */
#include "platform/KnownApplications.h"

#include <gtest/gtest.h>

using namespace tamblor;

TEST(KnownApplications, RecognisesFileManagersBrowsersAndTerminals)
{
    // One application and the answer expected from each of the four questions. The executable path
    // isn't set here, so the identifier and window class have to be enough.
    struct Case {
        std::string identifier;
        std::string windowClass;
        bool fileManager;
        bool chromium;
        bool terminal;
        // Defaults to false so that only the two terminals without a paste key, XTerm and URxvt,
        // have to state it.
        bool noPasteKey = false;
    };
    // Identifiers come in several shapes: reverse-domain names, plain names, one with a ".desktop"
    // ending and an empty one, where the window class alone must decide. Firefox is here as a
    // browser that must not count as Chromium.
    const std::vector<Case> cases{
        {"org.gnome.Nautilus", "org.gnome.Nautilus", true, false, false},
        {"Thunar", "Thunar", true, false, false},
        {"org.kde.dolphin.desktop", "dolphin", true, false, false},
        {"google-chrome", "Google-chrome", false, true, false},
        {"Brave-browser", "Brave-browser", false, true, false},
        {"microsoft-edge", "Microsoft-edge", false, true, false},
        {"firefox", "firefox", false, false, false},
        {"org.gnome.Terminal", "Gnome-terminal", false, false, true},
        {"kitty", "kitty", false, false, true},
        {"", "XTerm", false, false, true, true},
        {"URxvt", "URxvt", false, false, true, true},
        {"org.example.Editor", "Editor", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier + "/" + c.windowClass);
        RunningApplication app;
        app.identifier = c.identifier;
        app.windowClass = c.windowClass;
        EXPECT_EQ(KnownApplications::isFileManager(app), c.fileManager);
        EXPECT_EQ(KnownApplications::isChromiumBrowser(app), c.chromium);
        EXPECT_EQ(KnownApplications::isTerminal(app), c.terminal);
        EXPECT_EQ(KnownApplications::hasNoClipboardPasteKey(app), c.noPasteKey);
    }
}

// Ctrl+C is never sent where a terminal may be in front: the terminals of the list, others by name,
// and names shaped like a terminal's; an application's own name never makes it one by chance.
TEST(KnownApplications, TellsWhereATerminalMayBeInFront)
{
    // Adds the executable path, which may be the only telling part: the row with the class "Main"
    // is a terminal only by its path.
    struct Case {
        std::string identifier;
        std::string windowClass;
        std::string executable;
        bool mayBeTerminal;
    };
    // The rows expected to be false include near misses such as Thermald-gui, and an application
    // with no names at all.
    const std::vector<Case> cases{
        {"", "XTerm", "/usr/bin/xterm", true},
        {"org.gnome.Terminal", "Gnome-terminal", "", true},
        {"Eterm", "Eterm", "", true},
        {"com.mitchellh.ghostty", "com.mitchellh.ghostty", "", true},
        {"org.gnome.Ptyxis.desktop", "org.gnome.Ptyxis", "", true},
        {"io.elementary.terminal", "Io.elementary.terminal", "", true},
        {"", "Rxvt-unicode-256color", "", true},
        {"Main", "Main", "/opt/retro/bin/cool-retro-term", true},
        {"", "", "/usr/bin/sakura", true},
        {"org.gnome.gedit", "Gedit", "/usr/bin/gedit", false},
        {"firefox", "firefox", "/usr/lib/firefox-esr/firefox-esr", false},
        {"Mousepad", "Mousepad", "/usr/bin/mousepad", false},
        {"org.kde.kwrite", "kwrite", "", false},
        {"Thermald-gui", "Thermald-gui", "", false},
        {"", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier + "/" + c.windowClass + "/" + c.executable);
        RunningApplication app;
        app.identifier = c.identifier;
        app.windowClass = c.windowClass;
        app.executablePath = c.executable;
        EXPECT_EQ(KnownApplications::mayBeTerminal(app), c.mayBeTerminal);
        // The expectation comes from the row itself and holds only for the last one. That row also
        // gives false for mayBeTerminal, so a caller that must be careful with unidentified
        // applications has to ask isNameless separately.
        EXPECT_EQ(
            KnownApplications::isNameless(app), c.identifier.empty() && c.windowClass.empty() && c.executable.empty());
    }
}
