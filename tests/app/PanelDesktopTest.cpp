// The real program's panel in the headless desktop session, under a window manager (openbox) with
// the tray host (trayer): a left click on the icon opens the pop-up under it, a click outside
// closes it and the keyboard goes back to the window clicked, and a click on the icon while it is
// open closes it for good.
#include "app/DesktopProgram.h"
#include "fixtures/text-fixture/FixtureProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;

namespace {

std::string run(const std::string& command)
{
    return commandOutput(command);
}

using Window = ProgramWindow;

bool viewable(const std::string& id)
{
    return run("xwininfo -id " + id + " 2>/dev/null").find("IsViewable") != std::string::npos;
}

// The pop-up when it is on screen.
std::optional<Window> shownPopover()
{
    for (const Window& window : programWindows(false)) {
        if (window.width == 360 && window.height == 560 && viewable(window.id))
            return window;
    }
    return std::nullopt;
}

void click(int x, int y)
{
    run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

class PanelDesktopTest : public WindowManagedProgramTest {};

TEST_F(PanelDesktopTest, TheIconOpensThePopUpUnderItAndClicksCloseIt)
{
    // With its speech model in place, the program shows no offer that would take the focus.
    installModel(testModel("panel-test", "Hello from the panel."));
    test::FixtureProcess fixture;
    ASSERT_EQ(fixture.command("focus line"), "ok");
    Program tamblor(root, "tamblor");
    ASSERT_TRUE(eventually([&] { return trayIconOwners().contains(tamblor.pid()); }, 20s)) << tamblor.output();
    std::vector<Window> icons;
    ASSERT_TRUE(eventually([&] { return !(icons = programWindows(true)).empty(); }, 5s));
    const Window icon = icons.front();

    // A left click: the pop-up under the icon, centred on it as far as the screen allows.
    click(icon.centerX(), icon.centerY());
    std::optional<Window> popover;
    ASSERT_TRUE(eventually([&] { return (popover = shownPopover()).has_value(); }, 10s)) << log();
    EXPECT_EQ(popover->y, icon.y + icon.height);
    EXPECT_EQ(popover->x, std::min(icon.centerX() - 180, 1280 - 360));

    // A click into the fixture window closes it, and the keys typed next land there.
    const std::string fixtureWindow = run("xdotool search --pid " + std::to_string(fixture.pid()) + " | head -1");
    std::istringstream geometry(run("xdotool getwindowgeometry --shell " + fixtureWindow));
    std::map<std::string, int> values;
    for (std::string line; std::getline(geometry, line);) {
        if (const auto equals = line.find('='); equals != std::string::npos)
            values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
    }
    int clickX = values["X"] + 20, clickY = values["Y"] + values["HEIGHT"] - 10;
    if (clickX >= popover->x && clickX < popover->x + 360 && clickY < popover->y + 560)
        clickY = popover->y + 560 + 10; // below the pop-up
    click(clickX, clickY);
    ASSERT_TRUE(eventually([] { return !shownPopover(); }, 5s));
    run("xdotool type --delay 20 panel");
    EXPECT_TRUE(test::FixtureProcess::waitFor([&] {
        return fixture.command("get line").value_or("").find("panel") != std::string::npos;
    })) << fixture.command("get line").value_or("");

    // Open again, then a click on the icon: closed, and it stays closed.
    click(icon.centerX(), icon.centerY());
    ASSERT_TRUE(eventually([] { return shownPopover().has_value(); }, 5s));
    click(icon.centerX(), icon.centerY());
    ASSERT_TRUE(eventually([] { return !shownPopover(); }, 5s));
    // Nothing tells that a click was swallowed: watch for a reopening (the icon's press is handed
    // back to it within a turn of its event loop), even one that closes again at once.
    EXPECT_FALSE(eventually([] { return shownPopover().has_value(); }, 700ms)) << "the pop-up opened again";
    // The keyboard is back with the window it came from, untouched.
    run("xdotool type --delay 20 ' again'");
    EXPECT_TRUE(test::FixtureProcess::waitFor([&] {
        return fixture.command("get line").value_or("").find("panel again") != std::string::npos;
    })) << fixture.command("get line").value_or("");

    // Escape closes it too, and the keys go back to the fixture.
    click(icon.centerX(), icon.centerY());
    ASSERT_TRUE(eventually([] { return shownPopover().has_value(); }, 5s));
    run("xdotool key Escape");
    ASSERT_TRUE(eventually([] { return !shownPopover(); }, 5s));
    run("xdotool type --delay 20 ' done'");
    EXPECT_TRUE(test::FixtureProcess::waitFor([&] {
        return fixture.command("get line").value_or("").find("panel again done") != std::string::npos;
    })) << fixture.command("get line").value_or("");
}

} // namespace
