// The real program's Settings tab in the headless desktop session, under openbox with the tray
// host: the pop-up opened from the tray icon, its controls found by name and place on screen (a
// file the program writes on request) and clicked, and keys pressed through XTest. A click on the
// Sounds switch patches config.json and the switch follows the reloaded setting; the key capture
// stores Right Super, ends without a change on the key in force, keeps a lone letter from every
// window while it shows the hint, and Escape cancels it without closing the pop-up.
#include "app/DesktopProgram.h"
#include "pill/X11Probe.h"
#include "fixtures/text-fixture/FixtureProcess.h"
#include "platform/ChildProcess.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* captureHint = "That key alone would stop you typing it. Add Ctrl, Alt or Super, or use an F-key.";
constexpr const char* defaultCaptureHint
    = "Press a right-hand Alt or Super key, an F-key, or a combo like Ctrl+Alt+Space. Esc cancels.";

// Whether a compositing manager runs on the display (owns the _NET_WM_CM_S0 selection).
bool compositing()
{
    return test::X11Probe().hasSelectionOwner("_NET_WM_CM_S0");
}

std::string run(const std::string& command)
{
    return commandOutput(command);
}

std::string contents(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

QJsonObject settings(const std::filesystem::path& file)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(contents(file))).object();
}

// The value at "section.key" of the settings file; undefined when the file, section or key is missing.
QJsonValue setting(const std::filesystem::path& file, const char* section, const char* key)
{
    return settings(file).value(section).toObject().value(key);
}

class SettingsDesktopTest : public WindowManagedProgramTest {
protected:
    static bool isShown(const WidgetPlaces& places, const std::string& name, const std::string& text = {})
    {
        const auto element = places.find(name);
        return element && (text.empty() || element->text == text);
    }

    // The pop-up opened from the tray icon, on its Settings tab.
    void openSettings(const Program& tamblor, const WidgetPlace& icon, const WidgetPlaces& places) const
    {
        pointerClick(icon.centerX(), icon.centerY());
        ASSERT_TRUE(eventually([&] { return popoverShown(tamblor.pid()); }, 10s)) << log();
        std::optional<WidgetPlace> tab;
        ASSERT_TRUE(eventually([&] { return (tab = places.find("tabSettings")).has_value(); }, 10s)) << places.dump();
        pointerClick(tab->centerX(), tab->centerY());
        ASSERT_TRUE(eventually([&] { return isShown(places, "settingsTab"); }, 10s)) << places.dump();
    }

    // The widget wholly inside the pop-up's scrolling area, rolled there with the mouse wheel.
    static std::optional<WidgetPlace> scrolledInto(const WidgetPlaces& places, const std::string& name)
    {
        for (int turn = 0; turn < 100; ++turn) {
            std::optional<WidgetPlace> element, area;
            if (!eventually([&] { return (element = places.find(name)) && (area = places.find("panelScroll")); }, 5s))
                return std::nullopt;
            const int button = element->y < area->y ? 4 : element->y + element->height > area->y + area->height ? 5 : 0;
            if (button == 0)
                return element;
            run("xdotool mousemove " + std::to_string(area->centerX()) + " " + std::to_string(area->centerY())
                + " click " + std::to_string(button));
            // The next lines once the pop-up has repainted after the roll.
            eventually(
                [&] {
                    const auto now = places.find(name);
                    return now && now->y != element->y;
                },
                5s);
        }
        return std::nullopt;
    }
};

TEST_F(SettingsDesktopTest, SoundsSwitchAndKeyCaptureWithRealClicksAndKeys)
{
    installModel(testModel("settings-test", "Hello from the settings."));
    test::FixtureProcess fixture;
    ASSERT_EQ(fixture.command("focus line"), "ok");
    const WidgetPlaces places(root / "places.txt");
    Program tamblor(root, "tamblor", {places.environment()});
    ASSERT_TRUE(eventually([&] { return trayIconOwners().contains(tamblor.pid()); }, 20s)) << tamblor.output();
    std::optional<WidgetPlace> icon;
    ASSERT_TRUE(eventually([&] { return (icon = trayIcon()).has_value(); }, 5s));
    const auto shown
        = [&](const std::string& name, const std::string& text = {}) { return isShown(places, name, text); };
    const auto scrolledTo = [&](const std::string& name) { return scrolledInto(places, name); };

    // The dictation key (Right Alt) is live: a press is heard.
    run("xdotool keydown Alt_R");
    EXPECT_TRUE(eventually([&] { return logged("Hotkey down") == 1; }, 10s)) << log();
    run("xdotool keyup Alt_R");

    // The pop-up from the icon, then its Settings tab.
    openSettings(tamblor, *icon, places);
    if (HasFatalFailure())
        return;
    const std::optional<WidgetPlace> sounds = scrolledTo("ui.sounds");
    ASSERT_TRUE(sounds) << places.dump();

    // A click on the Sounds switch: ui.sounds turns to the other value in the file, and the switch
    // shows the reloaded value.
    ASSERT_NE(sounds->checked, "-");
    const bool soundsBefore = sounds->checked == "1";
    ASSERT_NE(setting(configFile(), "ui", "sounds"), QJsonValue(!soundsBefore));
    pointerClick(sounds->centerX(), sounds->centerY());
    ASSERT_TRUE(eventually([&] { return setting(configFile(), "ui", "sounds") == QJsonValue(!soundsBefore); }, 10s))
        << contents(configFile());
    EXPECT_TRUE(eventually(
        [&] {
            const auto now = places.find("ui.sounds");
            return now && now->checked == (soundsBefore ? "0" : "1");
        },
        5s))
        << places.dump();

    // A capture begun with "Change": the prompt's hint and "Cancel" show.
    const auto beginCapture = [&] {
        const std::optional<WidgetPlace> change = scrolledTo("panelBeginHotkeyCapture");
        EXPECT_TRUE(change) << places.dump();
        if (!change)
            return false;
        pointerClick(change->centerX(), change->centerY());
        return eventually([&] { return shown("hotkeyHint", defaultCaptureHint) && shown("endHotkeyCapture"); }, 5s);
    };
    const auto captureEnded = [&] { return shown("panelBeginHotkeyCapture") && !shown("endHotkeyCapture"); };

    // The key in force (Right Alt) ends a capture with no change: the file keeps its bytes, and no
    // recording starts.
    const std::string before = contents(configFile());
    ASSERT_TRUE(beginCapture()) << places.dump();
    run("xdotool key Alt_R");
    ASSERT_TRUE(eventually(captureEnded, 5s)) << places.dump();
    EXPECT_EQ(contents(configFile()), before);
    EXPECT_TRUE(shown("hotkeyKeyCap", "Right Alt"));

    // "Change", then Right Super pressed and released on its own: stored as the dictation key.
    ASSERT_TRUE(beginCapture()) << places.dump();
    run("xdotool key Super_R");
    ASSERT_TRUE(eventually([&] { return settings(configFile()).value("hotkey") == QJsonValue("right_command"); }, 10s))
        << contents(configFile());
    EXPECT_TRUE(eventually(captureEnded, 5s)) << places.dump();
    EXPECT_TRUE(eventually([&] { return shown("hotkeyKeyCap", "Right Super"); }, 5s)) << places.dump();

    const std::string stored = contents(configFile());

    // A letter alone: the hint, and the capture goes on; the letter reaches neither the panel nor
    // the window behind it (checked below).
    ASSERT_TRUE(beginCapture()) << places.dump();
    run("xdotool key q");
    EXPECT_TRUE(eventually([&] { return shown("hotkeyHint", captureHint); }, 5s)) << places.dump();
    EXPECT_TRUE(shown("endHotkeyCapture"));

    // Escape cancels the capture, not the pop-up, and changes nothing.
    run("xdotool key Escape");
    ASSERT_TRUE(eventually(captureEnded, 5s)) << places.dump();
    EXPECT_TRUE(popoverShown(tamblor.pid()));
    EXPECT_EQ(contents(configFile()), stored);

    // Closed with a click on the icon (keys stay with the panel a moment after a capture), the keys
    // go back to the fixture: its line has only what is typed now.
    pointerClick(icon->centerX(), icon->centerY());
    ASSERT_TRUE(eventually([&] { return !popoverShown(tamblor.pid()); }, 5s));
    run("xdotool type --delay 20 settings");
    EXPECT_TRUE(test::FixtureProcess::waitFor([&] {
        return fixture.command("get line").value_or("").find("settings") != std::string::npos;
    })) << fixture.command("get line").value_or("");
    EXPECT_EQ(fixture.command("get line").value_or(""), "\"settings\"");
    EXPECT_EQ(contents(configFile()), stored);

    // None of the captures' keys started a recording: the one press heard is the first.
    EXPECT_EQ(logged("Hotkey down"), 1u) << log();
}

TEST_F(SettingsDesktopTest, AnAppChosenFromTheInstalledOnesJoinsTheStylesWhileThePanelStaysOpen)
{
    installModel(testModel("settings-test", "Hello from the settings."));
    // An application of this user's own, among the system's.
    const std::filesystem::path applications = root / "data" / "applications";
    std::filesystem::create_directories(applications);
    std::ofstream(applications / "org.example.Quillwriter.desktop")
        << "[Desktop Entry]\nType=Application\nName=Quillwriter\nExec=quillwriter-never-run\n";
    const WidgetPlaces places(root / "places.txt");
    Program tamblor(root, "tamblor", {places.environment(), "XDG_DATA_HOME=" + (root / "data").string()});
    ASSERT_TRUE(eventually([&] { return trayIconOwners().contains(tamblor.pid()); }, 20s)) << tamblor.output();
    std::optional<WidgetPlace> icon;
    ASSERT_TRUE(eventually([&] { return (icon = trayIcon()).has_value(); }, 5s));

    // The pop-up, its Settings tab, and the app styles page.
    openSettings(tamblor, *icon, places);
    if (HasFatalFailure())
        return;
    // A click on the row opens the page. Should the page still have been moving under the pointer
    // (the row is elsewhere now and nothing opened), the click is made again where the row is.
    std::optional<WidgetPlace> addApp;
    for (int attempt = 0; attempt < 3 && !addApp; ++attempt) {
        const std::optional<WidgetPlace> styles = scrolledInto(places, "showingAppStyles");
        ASSERT_TRUE(styles) << places.dump();
        pointerClick(styles->centerX(), styles->centerY());
        if (eventually([&] { return (addApp = places.find("addApp")).has_value(); }, 10s))
            break;
        const std::optional<WidgetPlace> now = places.find("showingAppStyles");
        ASSERT_TRUE(now && (now->x != styles->x || now->y != styles->y)) << "a click on the row opened nothing\n"
                                                                         << places.dump();
    }
    ASSERT_TRUE(addApp) << places.dump();

    // "Add app…": the chooser comes up in front, and the pop-up stays open behind it.
    pointerClick(addApp->centerX(), addApp->centerY());
    std::string chooser;
    ASSERT_TRUE(eventually(
        [&] { return !(chooser = run("xdotool search --onlyvisible --name '^Choose an app$' | head -1")).empty(); },
        10s))
        << log();
    ASSERT_TRUE(eventually([&] { return run("xdotool getactivewindow") == chooser; }, 10s));
    EXPECT_TRUE(popoverShown(tamblor.pid()));
    // Typing searches; Return adds the application found.
    run("xdotool type --delay 30 quill");
    run("xdotool key Return");
    ASSERT_TRUE(eventually(
        [&] { return setting(configFile(), "cleanup", "appStyles").toObject().contains("Quillwriter"); }, 10s))
        << contents(configFile()) << log();
    EXPECT_EQ(setting(configFile(), "cleanup", "appStyles").toObject().value("Quillwriter"),
        setting(configFile(), "cleanup", "style").isUndefined() ? QJsonValue("standard")
                                                                : setting(configFile(), "cleanup", "style"));
    EXPECT_TRUE(eventually([&] { return logged("Added Quillwriter to app styles") == 1; }, 5s)) << log();
    EXPECT_TRUE(eventually([&] { return run("xdotool search --onlyvisible --name '^Choose an app$'").empty(); }, 5s));
    // Still open, a pop-up again: a click outside closes it.
    EXPECT_TRUE(popoverShown(tamblor.pid()));
    pointerClick(5, 700);
    EXPECT_TRUE(eventually([&] { return !popoverShown(tamblor.pid()); }, 5s));
    // Nothing was started.
    EXPECT_TRUE(processesMentioning("quillwriter-never-run").empty());
}

// The pill's look is offered while a compositing manager runs (the pill is drawn as glass only
// then) and left out once none does, as the pop-up opens again.
TEST_F(SettingsDesktopTest, ThePillLookIsOfferedWhileACompositingManagerRuns)
{
    auto compositor = std::make_unique<ChildProcess>(std::vector<std::string>{"xcompmgr"});
    ASSERT_TRUE(eventually(compositing, 10s)) << "xcompmgr did not start";
    const WidgetPlaces places(root / "places.txt");
    Program tamblor(root, "tamblor", {places.environment()});
    ASSERT_TRUE(eventually([&] { return trayIconOwners().contains(tamblor.pid()); }, 20s)) << tamblor.output();
    std::optional<WidgetPlace> icon;
    ASSERT_TRUE(eventually([&] { return (icon = trayIcon()).has_value(); }, 5s));
    const auto openPillRows = [&] {
        openSettings(tamblor, *icon, places);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(scrolledInto(places, "panelSetPillPosition")) << places.dump();
    };

    openPillRows();
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(scrolledInto(places, "panelSetPillLook")) << places.dump();

    compositor.reset();
    ASSERT_TRUE(eventually([] { return !compositing(); }, 10s));
    run("xdotool key Escape");
    ASSERT_TRUE(eventually([&] { return !popoverShown(tamblor.pid()); }, 10s)) << log();
    openPillRows();
    if (HasFatalFailure())
        return;
    // The widget list is written after each repaint: on a busy machine the one of the pop-up
    // before it closed may still be there a moment after it opened again.
    EXPECT_TRUE(eventually([&] { return !places.find("panelSetPillLook"); }, 10s)) << places.dump();
}

} // namespace
