// The real program's tray menu as a StatusNotifierItem host sees it: read over D-Bus without the
// program being asked, an item chosen through the exported menu, and the menu following the state.
#include "app/DesktopProgram.h"
#include "app/TrayMenuHost.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

// Last: its macros would clash with the headers above.
#include <X11/Xlib.h>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;

namespace {

class StatusMenuDesktopTest : public DesktopProgramTest {
protected:
    void SetUp() override
    {
        DesktopProgramTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(host.start()) << "the session bus or the watcher's name is not available";
        standin = &host.standin();
    }

    TrayMenuHost host;
    test::StatusNotifierStandin* standin = nullptr;
};

TEST_F(StatusMenuDesktopTest, AHostReadsTheMenuAndItsChoicesPatchTheSettings)
{
    Files::writeAtomically(configFile(), R"({"transcription": {"engine": "groq"}})");
    Program tamblor(root, "tamblor");
    ASSERT_TRUE(pumpUntil([&] { return !standin->items().isEmpty(); }, 20s)) << tamblor.output();
    const QString item = standin->items().front();
    std::vector<test::StatusNotifierStandin::MenuItem> menu;
    ASSERT_TRUE(pumpUntil(
        [&] {
            menu = standin->readMenu(item);
            return labelled(menu, "Tamblor — Ready") && labelled(menu, "Microphone: ");
        },
        20s))
        << tamblor.output() << log();
    // The key equivalents travel with the menu, and only these three items have one.
    for (const auto& [title, keys] : {std::pair{"Open Settings File…", "Control+,"},
             std::pair{"Reload Settings", "Control+R"}, std::pair{"Quit Tamblor", "Control+Q"}}) {
        const auto* entry = labelled(menu, title);
        ASSERT_TRUE(entry) << title;
        EXPECT_EQ(entry->shortcut, keys) << title;
    }
    for (const auto& entry : menu) {
        if (entry.label != "Open Settings File…" && entry.label != "Reload Settings" && entry.label != "Quit Tamblor") {
            EXPECT_EQ(entry.shortcut, "") << entry.label;
        }
    }
    // The dictation key by the desktop's name, as the Settings page says it.
    EXPECT_TRUE(labelled(menu, "Hotkey: Right Alt — hold to talk"));

    // Automatic, the first item of the microphone submenu. The menu may be rebuilt between a read
    // and a click (the device list or a permission's answer arriving): a click on an item that is
    // gone does nothing, so it is read and clicked again until the choice lands.
    const auto* automatic = labelled(menu, "Automatic");
    ASSERT_TRUE(automatic);
    EXPECT_EQ(automatic->depth, 1);
    const auto patched = [&] {
        return Files::readIfPresent(configFile()).value_or("").find("\"inputDevice\": \"auto\"") != std::string::npos;
    };
    ASSERT_TRUE(pumpUntil(
        [&] {
            menu = standin->readMenu(item);
            if (const auto* choice = labelled(menu, "Automatic"))
                standin->click(item, choice->id);
            return pumpUntil(patched, 1s);
        },
        20s))
        << Files::readIfPresent(configFile()).value_or("") << log();
    // The program writes its log behind the change.
    EXPECT_TRUE(pumpUntil([&] { return logged("Microphone preference set to auto") >= 1; }, 10s)) << log();

    // The switch turned off through the menu: the next read shows it, unasked.
    ASSERT_TRUE(pumpUntil(
        [&] {
            menu = standin->readMenu(item);
            if (labelled(menu, "Tamblor — Off"))
                return true;
            if (logged("Disabled") == 0) {
                if (const auto* enabled = labelled(menu, "Enabled"))
                    standin->click(item, enabled->id);
            }
            return pumpUntil([&] { return logged("Disabled") > 0; }, 1s) && false;
        },
        20s))
        << log();
    EXPECT_EQ(logged("Disabled"), 1u);
}

// Another client holds the whole keyboard (a password prompt, a terminal's secure keyboard): the
// menu says so when it opens, and no longer once the keyboard is free.
TEST_F(StatusMenuDesktopTest, TheMenuWarnsWhileAnotherWindowHoldsTheKeyboard)
{
    Files::writeAtomically(configFile(), R"({"transcription": {"engine": "groq"}})");
    Program tamblor(root, "tamblor");
    ASSERT_TRUE(pumpUntil([&] { return !standin->items().isEmpty(); }, 20s)) << tamblor.output();
    const QString item = standin->items().front();
    const std::string warning = "⚠︎ Another window holds the keyboard";
    std::vector<test::StatusNotifierStandin::MenuItem> menu;
    ASSERT_TRUE(pumpUntil(
        [&] {
            standin->aboutToShow(item);
            menu = standin->readMenu(item);
            return labelled(menu, "Tamblor — Ready") != nullptr;
        },
        20s))
        << log();
    EXPECT_FALSE(labelled(menu, warning));

    Display* prompt = XOpenDisplay(nullptr);
    ASSERT_TRUE(prompt);
    ASSERT_EQ(XGrabKeyboard(prompt, DefaultRootWindow(prompt), False, GrabModeAsync, GrabModeAsync, CurrentTime),
        GrabSuccess);
    XSync(prompt, False);
    EXPECT_TRUE(pumpUntil(
        [&] {
            standin->aboutToShow(item);
            menu = standin->readMenu(item);
            return labelled(menu, warning) != nullptr;
        },
        10s));
    const auto* line = labelled(menu, warning);
    ASSERT_TRUE(line);
    EXPECT_FALSE(line->enabled);
    EXPECT_EQ(line->label, warning + " (password prompt, screen lock or secure keyboard): dictations can't be typed");

    XUngrabKeyboard(prompt, CurrentTime);
    XCloseDisplay(prompt);
    EXPECT_TRUE(pumpUntil(
        [&] {
            standin->aboutToShow(item);
            menu = standin->readMenu(item);
            return labelled(menu, "Tamblor — Ready") && !labelled(menu, warning);
        },
        10s));
}

// An autostart entry that the desktop's startup settings switched off: the menu says so, and
// choosing the item switches it on again.
TEST_F(StatusMenuDesktopTest, AnAutostartEntrySwitchedOffByTheDesktopShowsAsSuchAndComesBackOn)
{
    Files::writeAtomically(configFile(), R"({"transcription": {"engine": "groq"}})");
    const std::filesystem::path entry = root / "xdg" / "autostart" / "tamblor.desktop";
    std::filesystem::create_directories(entry.parent_path());
    Files::writeAtomically(entry, "[Desktop Entry]\nType=Application\nName=Tamblor\nExec=tamblor\nHidden=true\n");
    Program tamblor(root, "tamblor", {"XDG_CONFIG_HOME=" + (root / "xdg").string()});
    ASSERT_TRUE(pumpUntil([&] { return !standin->items().isEmpty(); }, 20s)) << tamblor.output();
    const QString item = standin->items().front();
    const std::string switchedOff = "Launch at Login (off in the desktop's startup settings)";
    std::vector<test::StatusNotifierStandin::MenuItem> menu;
    ASSERT_TRUE(pumpUntil(
        [&] {
            menu = standin->readMenu(item);
            return labelled(menu, switchedOff) != nullptr;
        },
        20s))
        << log();
    ASSERT_TRUE(pumpUntil(
        [&] {
            menu = standin->readMenu(item);
            if (const auto* login = labelled(menu, switchedOff))
                standin->click(item, login->id);
            return pumpUntil([&] { return logged("Launch at login: the entry that the desktop") > 0; }, 1s);
        },
        20s))
        << log();
    const std::string text = Files::readIfPresent(entry).value_or("");
    EXPECT_EQ(text.find("Hidden=true"), std::string::npos) << text;
    EXPECT_NE(text.find("X-GNOME-Autostart-enabled=true"), std::string::npos) << text;
    EXPECT_TRUE(pumpUntil(
        [&] {
            menu = standin->readMenu(item);
            return labelled(menu, "Launch at Login") && !labelled(menu, switchedOff);
        },
        10s));
}

// A login starts the program as a person does, through bin/tamblor: the part that runs the tray
// application refuses to start on its own.
TEST_F(StatusMenuDesktopTest, LaunchAtLoginStartsTheProgramThroughItsStart)
{
    const auto autostart = root / "xdg" / "autostart";
    Program tamblor(root, "tamblor", {"XDG_CONFIG_HOME=" + (root / "xdg").string()});
    ASSERT_TRUE(pumpUntil([&] { return !standin->items().isEmpty(); }, 20s)) << tamblor.output();
    const QString item = standin->items().front();
    const auto entry = [&] {
        std::error_code error;
        for (const auto& file : std::filesystem::directory_iterator(autostart, error))
            return Files::readIfPresent(file.path()).value_or("");
        return std::string();
    };
    ASSERT_TRUE(pumpUntil(
        [&] {
            const auto menu = standin->readMenu(item);
            if (const auto* login = labelled(menu, "Launch at Login"))
                standin->click(item, login->id);
            // The click toggles: a second one may only follow when the first didn't land.
            return pumpUntil([&] { return !entry().empty(); }, 5s);
        },
        30s))
        << log();
    EXPECT_NE(entry().find("\nExec=\"" + tamblor::testRuntimeDir() + "/tamblor\"\n"), std::string::npos) << entry();
}

} // namespace
