/*
 * Runs the text-target code against a simulated desktop and checks both its answer and what it
 * asked on the way. A test puts an application in front and sets what accessibility reports as
 * focused, usually under a process id, then passes sim.desktop() to TextTarget::check or
 * FocusedElement. The simulation records questions, switch-on requests and pauses, so a test can
 * also prove that something was not done. The last test covers the process-wide TextDesktop set
 * instead.
 */
#include "DesktopFixture.h"

#include "text/FocusedElement.h"
#include "text/TextTarget.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tamblor;
using tamblor::test::SimDesktop;

namespace {

// The element belongs to SimDesktop::appPid, so a test that puts another process in front must
// overwrite pid afterwards. Without textRange, text and selection are left untouched; with it, the
// 4 in the selection is the length of "text".
SimAccessibility::ElementPtr element(std::optional<std::string> role, bool settable, bool textRange)
{
    auto e = std::make_shared<SimAccessibility::Element>();
    e->pid = SimDesktop::appPid;
    e->role = std::move(role);
    e->settable = settable;
    if (textRange) {
        e->text = u"text";
        e->selection = TextRange{4, 0};
    }
    return e;
}

// An application folder laid out like an Electron app: resources/app.asar beside the program.
std::string electronProgram()
{
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("tamblor-electron-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "resources");
    // The stream is a temporary, so the file is written and closed before the path is returned.
    // The program named by that path is never created: only app.asar beside it matters.
    std::ofstream(folder / "resources" / "app.asar") << "asar";
    return (folder / "electron-app").string();
}

} // namespace

TEST(TextTarget, DecidesFromTheFocusedElement)
{
    // A null focused element has several meanings, told apart by status: noValue says that nothing
    // is focused, cannotComplete that no answer came.
    struct Case {
        const char* name;
        std::string app; // identifier of the frontmost application
        SimAccessibility::ElementPtr focused;
        int status;
        bool trusted;
        TextTarget::Verdict expected;
    };
    // The kind of application can outweigh the element. The settable "atspi:canvas" is a textField
    // in the editor but a noTextField in the file manager, where only the rename field with its
    // text role counts. With cannotComplete the editor gives unknown and the file manager still
    // noTextField. Chromium gives unknown even for a proper text field.
    const std::vector<Case> cases{
        {"editable field", "org.example.Editor", element("AXTextField", true, true), 0, true, TextTarget::textField},
        {"settable with an unknown role", "org.example.Editor", element("atspi:canvas", true, false), 0, true,
            TextTarget::textField},
        {"text range without settable value", "org.example.Editor", element("AXTextArea", false, true), 0, true,
            TextTarget::textField},
        {"button", "org.example.Editor", element("AXButton", false, false), 0, true, TextTarget::noTextField},
        {"group", "org.example.Editor", element("AXGroup", false, false), 0, true, TextTarget::unknown},
        {"no role", "org.example.Editor", element(std::nullopt, false, false), 0, true, TextTarget::unknown},
        {"text role alone", "org.example.Editor", element("AXComboBox", false, false), 0, true, TextTarget::textField},
        {"nothing focused", "org.example.Editor", nullptr, Accessibility::noValue, true, TextTarget::noTextField},
        {"no answer", "org.example.Editor", nullptr, Accessibility::cannotComplete, true, TextTarget::unknown},
        {"success without element", "org.example.Editor", nullptr, 0, true, TextTarget::noTextField},
        {"Chromium, field", "google-chrome", element("AXTextField", true, true), 0, true, TextTarget::unknown},
        {"Chromium, nothing focused", "google-chrome", nullptr, Accessibility::noValue, true, TextTarget::unknown},
        {"file manager, list", "org.gnome.Nautilus", element("AXList", false, false), 0, true, TextTarget::noTextField},
        {"file manager, rename field", "org.gnome.Nautilus", element("AXTextField", true, true), 0, true,
            TextTarget::textField},
        {"file manager, settable canvas", "org.gnome.Nautilus", element("atspi:canvas", true, true), 0, true,
            TextTarget::noTextField},
        {"file manager, no answer", "org.gnome.Nautilus", nullptr, Accessibility::cannotComplete, true,
            TextTarget::noTextField},
        {"file manager, untrusted", "org.gnome.Nautilus", nullptr, 0, false, TextTarget::noTextField},
        {"untrusted", "org.example.Editor", element("AXTextField", true, true), 0, false, TextTarget::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new simulation for each row, so that questions recorded for one row can't fail the
        // check of the next.
        SimDesktop sim;
        sim.workspace.setFrontmost(SimDesktop::application(c.app));
        sim.accessibility.setTrusted(c.trusted);
        sim.accessibility.setApplicationFocus(SimDesktop::appPid, c.focused, c.status);
        EXPECT_EQ(TextTarget::check(sim.desktop()), c.expected);
        // Without trust the verdict must come from the frontmost application alone, even where the
        // row has a usable field.
        if (!c.trusted) {
            EXPECT_TRUE(sim.accessibility.questions().empty());
        }
    }
}

TEST(TextTarget, AsksNothingAboutItselfAWindowOfNoKnownOwnerOrTheDesktop)
{
    SimDesktop sim;
    sim.workspace.setFrontmost(SimDesktop::application("tamblor", sim.workspace.ownPid()));
    EXPECT_EQ(TextTarget::check(sim.desktop()), TextTarget::unknown);
    // An active window whose owner isn't known differs from no active window: the first gives
    // unknown, showDesktop() below gives noTextField.
    sim.workspace.setFrontmost(std::nullopt);
    EXPECT_EQ(TextTarget::check(sim.desktop()), TextTarget::unknown);
    // No window active at all (everything minimised, the desktop clicked): nothing takes text.
    sim.workspace.showDesktop();
    EXPECT_EQ(TextTarget::check(sim.desktop()), TextTarget::noTextField);
    // One simulation serves all three states, so this single check covers every call above.
    EXPECT_TRUE(sim.accessibility.questions().empty());
}

TEST(FocusedElement, SwitchesOnAnElectronAppOnceAndAsksAgain)
{
    SimDesktop sim;
    RunningApplication app = SimDesktop::application("org.example.Chat", 777);
    app.executablePath = electronProgram();
    sim.workspace.setFrontmost(app);
    sim.accessibility.setApplicationFocus(777, nullptr, Accessibility::noValue);
    auto field = element("AXTextField", true, true);
    field->pid = 777;
    // The field appears only as a result of the switch-on. Getting it from current() therefore
    // proves that the focus was asked for a second time after the request.
    sim.accessibility.onSwitchOn = [&](std::int32_t) {
        sim.accessibility.setApplicationFocus(777, field);
        return Accessibility::success;
    };
    EXPECT_TRUE(FocusedElement::isElectron(app));
    EXPECT_EQ(FocusedElement::current(sim.desktop()), field);
    // The one wait between switching on and asking again, as the simulation recorded it.
    EXPECT_EQ(sim.pauses, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(300)}));

    // The same application, again with nothing focused: no second switch-on, no pause.
    sim.accessibility.setApplicationFocus(777, nullptr, Accessibility::noValue);
    // The callback is still set and would bring the field back, so an empty result here already
    // shows that no second request was made.
    EXPECT_FALSE(FocusedElement::current(sim.desktop()));
    EXPECT_EQ(sim.accessibility.switchOnRequests(), (std::vector<std::int32_t>{777}));
    EXPECT_EQ(sim.pauses.size(), 1u);
    EXPECT_FALSE(FocusedElement::isElectron(SimDesktop::application("org.example.Editor")));
}

// A Chromium browser started without a screen reader shows nothing focused until it is switched
// on, like an Electron application. One whose window shows before it is on the accessibility bus
// cannot be asked yet: it is asked again the next time.
TEST(FocusedElement, SwitchesOnAChromiumBrowserOnceItCanBeAsked)
{
    SimDesktop sim;
    const RunningApplication app = SimDesktop::application("chromium", 778);
    sim.workspace.setFrontmost(app);
    sim.accessibility.setApplicationFocus(778, nullptr, Accessibility::noValue);
    auto field = element("AXTextArea", true, true);
    field->pid = 778;
    bool onTheBus = false;
    // Captures onTheBus by reference: the same callback refuses the first request and grants the
    // one made after the flag is set.
    sim.accessibility.onSwitchOn = [&](std::int32_t) {
        if (!onTheBus)
            return Accessibility::cannotComplete;
        sim.accessibility.setApplicationFocus(778, field);
        return Accessibility::success;
    };
    EXPECT_TRUE(FocusedElement::needsSwitchingOn(app));
    // The refused request must not mark process 778 as switched on, or the next call would never
    // try again.
    EXPECT_FALSE(FocusedElement::current(sim.desktop()));
    onTheBus = true;
    EXPECT_EQ(FocusedElement::current(sim.desktop()), field);
    // Two requests: the refused one and the one that succeeded.
    EXPECT_EQ(sim.accessibility.switchOnRequests(), (std::vector<std::int32_t>{778, 778}));

    sim.accessibility.setApplicationFocus(778, nullptr, Accessibility::noValue);
    EXPECT_FALSE(FocusedElement::current(sim.desktop()));
    // Still two: after a success, nothing focused is taken as the answer and no third request goes
    // out.
    EXPECT_EQ(sim.accessibility.switchOnRequests().size(), 2u);
    EXPECT_FALSE(FocusedElement::needsSwitchingOn(SimDesktop::application("org.example.Editor")));
}

TEST(FocusedElement, CurrentTextFieldNeedsASettableValueOrATextRole)
{
    SimDesktop sim;
    sim.focus(element("AXButton", false, false));
    EXPECT_FALSE(FocusedElement::currentTextField(sim.desktop()));
    auto area = sim.focus(element("AXTextArea", false, false));
    // The element is shared with the simulation, so this change counts in the next query. An unset
    // value is not the same as false: the text role alone has to decide here.
    area->settable = std::nullopt; // the question fails
    EXPECT_EQ(FocusedElement::currentTextField(sim.desktop()), area);
    // The opposite case: the role says nothing about text, and the settable value is enough.
    auto custom = sim.focus(element("atspi:canvas", true, false));
    EXPECT_EQ(FocusedElement::currentTextField(sim.desktop()), custom);
}

TEST(FocusedElement, FallsBackToTheFrontmostApplicationButNeverItself)
{
    SimDesktop sim;
    auto field = element("AXTextField", true, true);
    // No system-wide focus is set, so the field can only be found through the frontmost
    // application, which is appPid until a test changes it.
    sim.accessibility.setApplicationFocus(SimDesktop::appPid, field);
    EXPECT_EQ(FocusedElement::current(sim.desktop()), field);
    sim.workspace.setFrontmost(SimDesktop::application("tamblor", sim.workspace.ownPid()));
    // A field is on offer under this program's own process id, so the empty result below comes
    // from refusing to ask itself and not from a lack of focus.
    sim.accessibility.setApplicationFocus(sim.workspace.ownPid(), field);
    EXPECT_FALSE(FocusedElement::current(sim.desktop()));
    // What the desktop itself reports is taken even when this program is in front.
    sim.accessibility.setSystemFocus(field);
    EXPECT_EQ(FocusedElement::current(sim.desktop()), field);
}

// A caller may hold the reference from installed() across another install(). The earlier set must
// therefore stay alive and unchanged, while new calls to installed() get the later one.
TEST(TextDesktop, ASetInUseIsNotChangedByALaterInstall)
{
    SimDesktop first;
    SimDesktop second;
    TextDesktop::install(first.desktop());
    const TextDesktop& inUse = TextDesktop::installed();
    TextDesktop::install(second.desktop());
    EXPECT_EQ(inUse.accessibility, &first.accessibility);
    EXPECT_EQ(TextDesktop::installed().accessibility, &second.accessibility);
    // The installed set points into the two simulations, which end with this test; an empty set
    // keeps later tests from reaching them.
    TextDesktop::install({});
}
