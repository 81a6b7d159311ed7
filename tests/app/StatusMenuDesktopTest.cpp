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
