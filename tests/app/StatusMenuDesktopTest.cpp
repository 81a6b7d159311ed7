// The real program's tray menu as a StatusNotifierItem host sees it: read over D-Bus without the
// program being asked, an item chosen through the exported menu, and the menu following the state.
#include "app/DesktopProgram.h"
#include "standins/StatusNotifierStandin.h"
#include "support/Files.h"
#include "Polling.h"

#include <QCoreApplication>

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

// Runs the test's own D-Bus objects while waiting for another program.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return test::pollUntil(
        done, limit, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }, 10ms);
}

const test::StatusNotifierStandin::MenuItem* labelled(const std::vector<test::StatusNotifierStandin::MenuItem>& menu,
    const std::string& prefix)
{
    for (const auto& item : menu) {
        if (item.label.starts_with(prefix))
            return &item;
    }
    return nullptr;
}

class StatusMenuDesktopTest : public DesktopProgramTest {
protected:
    void SetUp() override
    {
        DesktopProgramTest::SetUp();
        if (IsSkipped())
            return;
        static int argc = 1;
        static char name[] = "status-menu-desktop-test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            application = std::make_unique<QCoreApplication>(argc, argv);
        standin = std::make_unique<test::StatusNotifierStandin>();
        ASSERT_TRUE(standin->start()) << "the session bus or the watcher's name is not available";
    }
    void TearDown() override
    {
        standin.reset();
        DesktopProgramTest::TearDown();
    }

    std::unique_ptr<QCoreApplication> application;
    std::unique_ptr<test::StatusNotifierStandin> standin;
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
    EXPECT_TRUE(labelled(menu, "Quit Tamblor"));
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
