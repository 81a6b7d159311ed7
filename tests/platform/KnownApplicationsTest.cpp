#include "platform/KnownApplications.h"

#include <gtest/gtest.h>

using namespace tamblor;

TEST(KnownApplications, RecognisesFileManagersBrowsersAndTerminals)
{
    struct Case {
        std::string identifier;
        std::string windowClass;
        bool fileManager;
        bool chromium;
        bool terminal;
        bool noPasteKey = false;
    };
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
