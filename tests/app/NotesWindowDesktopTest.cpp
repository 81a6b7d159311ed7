// The real program's Notes window in the headless desktop session, under openbox with the tray
// host: opened from the panel's Notes tab it is the active window, "Tamblor Notes", 980 × 640, and
// after a restart it comes back in the frame the user left it in. The note key held while it shows
// a note adds the spoken words to that note; the dictation key held while its refine field has the
// keyboard types into that field, and so it does while a field of the panel's pop-up has it (a
// button of the pop-up focused takes no text: the dictation goes to the Inbox). And
// the last dictation's Retry on the Home tab takes the user back to the window they came from,
// where the text lands again.
#include "app/DesktopDictation.h"
#include "app/DesktopProgram.h"
#include "platform/XTestClient.h"
#include "fixtures/text-fixture/LiveDesktop.h"
#include "notes/InboxEntry.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <sstream>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;

namespace {

// X keycodes of the evdev keymap: the dictation key and the note key in their default settings.
constexpr int rightAlt = 108;
constexpr int rightControl = 105;

const std::string phrase = "Added by voice";
const std::string heard = "Added by voice.";

// A top-level window's place: the client area, absolute on the root window.
struct Frame {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Frame&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Frame& frame)
{
    return out << frame.width << "x" << frame.height << "+" << frame.x << "+" << frame.y;
}

std::optional<Frame> frameOf(const std::string& window)
{
    std::istringstream lines(commandOutput("xwininfo -id " + window + " 2>/dev/null"));
    std::map<std::string, int> values;
    for (std::string line; std::getline(lines, line);) {
        if (const auto colon = line.find(':'); colon != std::string::npos)
            values[line.substr(line.find_first_not_of(' '), colon - line.find_first_not_of(' '))]
                = std::atoi(line.c_str() + colon + 1);
    }
    if (!values.contains("Width") || !values.contains("Absolute upper-left X"))
        return std::nullopt;
    return Frame{values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"], values["Height"]};
}

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The window the window manager has made active (none: empty).
std::string activeWindow()
{
    return trimmed(commandOutput("xdotool getactivewindow 2>/dev/null"));
}

std::string titleOf(const std::string& window)
{
    return window.empty() ? std::string() : trimmed(commandOutput("xdotool getwindowname " + window + " 2>/dev/null"));
}

int ownerOf(const std::string& window)
{
    return window.empty() ? 0 : std::atoi(commandOutput("xdotool getwindowpid " + window + " 2>/dev/null").c_str());
}

InboxEntry note(const std::string& title, const std::string& text, std::chrono::hours age)
{
    InboxEntry entry;
    entry.date = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) - age;
    entry.app = "Tests";
    entry.text = text;
    entry.kind = InboxEntry::Kind::note;
    entry.title = title;
    return entry;
}

class NotesWindowDesktopTest : public WindowManagedProgramTest {
protected:
    void SetUp() override
    {
        WindowManagedProgramTest::SetUp();
        if (IsSkipped())
            return;
        installModel(testModel("notes-window", heard));
        // Sounds off, since the speaker feeds the microphone; no cleanup service to ask.
        Files::writeAtomically(
            configFile(), nlohmann::json{{"ui", {{"sounds", false}}}, {"cleanup", {{"enabled", false}}}}.dump(2));
        places = std::make_unique<WidgetPlaces>(root / "places.txt");
        voice = std::make_unique<DesktopDictation>(root, [this] { return logged("Mic open: "); });
    }

    void TearDown() override
    {
        voice.reset();
        WindowManagedProgramTest::TearDown();
    }

    std::filesystem::path inboxFile() const { return root / "config" / "inbox.json"; }
    void writeInbox(const std::vector<InboxEntry>& entries) const
    {
        Files::writeAtomically(inboxFile(), InboxEntry::encodeList(entries));
    }
    std::vector<InboxEntry> inbox() const
    {
        try {
            return InboxEntry::decodeList(Files::readIfPresent(inboxFile()).value_or("[]"));
        } catch (const std::exception&) {
            return {};
        }
    }
    std::optional<InboxEntry> entry(const QUuid& id) const
    {
        for (const InboxEntry& candidate : inbox()) {
            if (candidate.id == id)
                return candidate;
        }
        return std::nullopt;
    }

    // Starts the program, waits for its icon in the tray and for its speech model.
    std::unique_ptr<Program> start(const std::string& name)
    {
        const std::size_t warmed = logged("Local model warmed up");
        auto program = std::make_unique<Program>(root, name, std::vector<std::string>{places->environment()});
        EXPECT_TRUE(eventually([&] { return trayIconOwners().contains(program->pid()); }, 20s)) << program->output();
        EXPECT_TRUE(eventually([&] { return logged("Local model warmed up") > warmed; }, 60s)) << log();
        return program;
    }

    // Clicks the named widget (with that text, when given) once the program shows it, until the
    // click has done what it should: a window just shown may still lay itself out, and a click at
    // a place it had a moment ago misses.
    bool clickOn(const std::string& name,
        const std::string& text,
        const std::function<bool()>& done,
        std::chrono::milliseconds limit = 5s)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            std::optional<WidgetPlace> place;
            if (!eventually([&] { return (place = places->find(name, text)).has_value(); }, 10s))
                break;
            pointerClick(place->centerX(), place->centerY());
            if (eventually(done, limit))
                return true;
        }
        ADD_FAILURE() << "a click on " << name << " " << text << " did nothing:\n" << places->dump();
        return false;
    }

    bool shows(const std::string& name, const std::string& text = {}, std::chrono::milliseconds limit = 10s) const
    {
        return eventually([&] { return places->find(name, text).has_value(); }, limit);
    }

    // The pop-up from the tray icon, on one of its tabs (which shows the named widget).
    bool openPanel(const Program& program, const std::string& tab, const std::string& widget)
    {
        std::optional<WidgetPlace> icon;
        if (!eventually([&] { return (icon = trayIcon()).has_value(); }, 5s))
            return false;
        pointerClick(icon->centerX(), icon->centerY());
        return eventually([&] { return popoverShown(program.pid()); }, 10s)
            && clickOn("tab" + tab, {}, [&] { return places->find(widget).has_value(); });
    }

    // The panel's Notes tab, then its button that opens the Notes window; the window once it is the
    // active one.
    std::string openNotesWindow(const Program& program)
    {
        std::string window;
        const auto notesWindowActive = [&] {
            window = activeWindow();
            return titleOf(window) == "Tamblor Notes" && ownerOf(window) == program.pid();
        };
        if (!openPanel(program, "Notes", "openNotesWindow") || !clickOn("openNotesWindow", {}, notesWindowActive, 20s))
            return {};
        EXPECT_FALSE(popoverShown(program.pid()));
        return window;
    }

    // The frame kept in the user defaults.
    std::optional<Frame> savedFrame() const
    {
        const auto text = Files::readIfPresent(root / "state" / "tamblor" / "defaults.json");
        const auto defaults = nlohmann::json::parse(text.value_or("{}"), nullptr, false);
        if (!defaults.is_object() || !defaults.contains("CorvelaNotesWindow"))
            return std::nullopt;
        const auto& frame = defaults["CorvelaNotesWindow"];
        return Frame{frame.value("x", -1), frame.value("y", -1), frame.value("width", -1), frame.value("height", -1)};
    }

    std::unique_ptr<WidgetPlaces> places;
    std::unique_ptr<DesktopDictation> voice;
};

TEST_F(NotesWindowDesktopTest, OpensFromTheNotesTabActiveAndComesBackInItsFrameAfterARestart)
{
    writeInbox({note("Note A", "The first words of note A.", 1h)});
    auto tamblor = start("first");
    const std::string window = openNotesWindow(*tamblor);
    ASSERT_FALSE(window.empty());
    const std::optional<Frame> opened = frameOf(window);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->width, 980);
    EXPECT_EQ(opened->height, 640);
    // Centred on the screen (1280 wide) the first time.
    EXPECT_NEAR(opened->x + opened->width / 2, 640, 10) << *opened;

    // The user moves and resizes it: the frame is kept.
    commandOutput("xdotool windowsize " + window + " 860 560 windowmove " + window + " 60 90");
    std::optional<Frame> moved;
    ASSERT_TRUE(eventually(
        [&] {
            moved = frameOf(window);
            return moved && moved->width == 860 && moved->height == 560 && savedFrame() == moved;
        },
        10s))
        << "shown " << moved.value_or(Frame{}) << ", kept " << savedFrame().value_or(Frame{});

    ::kill(tamblor->pid(), SIGTERM);
    ASSERT_TRUE(eventually([&] { return tamblor->status().has_value(); }, 20s));
    EXPECT_EQ(tamblor->status(), 0) << tamblor->output();

    // Started again, the window opens where it was left.
    auto again = start("second");
    const std::string reopened = openNotesWindow(*again);
    ASSERT_FALSE(reopened.empty());
    EXPECT_EQ(frameOf(reopened), moved);
}

TEST_F(NotesWindowDesktopTest, TheNoteKeyAddsToTheNoteTheWindowShows)
{
    // Note B is the newer one, so the window starts on it; the user picks note A.
    const InboxEntry a = note("Note A", "The first words of note A.", 2h);
    const InboxEntry b = note("Note B", "Note B stays as it is.", 1h);
    writeInbox({b, a});
    auto tamblor = start("tamblor");
    const std::string window = openNotesWindow(*tamblor);
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(clickOn("rowTitle", "Note A", [&] { return shows("noteTitle", "Note A", 0s); }));
    ASSERT_EQ(activeWindow(), window);

    ASSERT_TRUE(voice->dictate(rightControl, phrase)) << log();
    ASSERT_TRUE(eventually(
        [&] {
            const auto now = entry(a.id);
            return now && now->text != a.text;
        },
        60s))
        << log();
    const std::vector<InboxEntry> after = inbox();
    EXPECT_EQ(after.size(), 2u) << "no new note";
    const std::optional<InboxEntry> added = entry(a.id);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->text.rfind(a.text, 0), 0u) << added->text;
    EXPECT_NE(added->text.find(heard, a.text.size()), std::string::npos) << added->text;
    EXPECT_EQ(entry(b.id), b);
    EXPECT_EQ(logged("Note key with a note open: adding to it"), 1u) << log();
    // The window shows the note with its new words (the places file has spaces for line breaks).
    std::string shown = added->text;
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    EXPECT_TRUE(shows("noteText", shown)) << places->dump();
}

TEST_F(NotesWindowDesktopTest, DictationLandsInTheRefineFieldThatHasTheKeyboard)
{
    InboxEntry a = note("Note A", "The first words of note A.", 1h);
    a.outputs.push_back(NoteOutput{QUuid::createUuid(), "summary", "Summary", "A short summary of note A.",
        a.date + 1min, "test-model", std::nullopt, std::nullopt});
    writeInbox({a});
    auto tamblor = start("tamblor");
    const std::string window = openNotesWindow(*tamblor);
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(clickOn("noteTab", "Summary", [&] { return shows("refineField", {}, 0s); }));
    ASSERT_TRUE(clickOn("refineField", {}, [&] {
        const auto field = places->find("refineField");
        return field && field->focused;
    }));
    ASSERT_EQ(activeWindow(), window);

    ASSERT_TRUE(voice->dictate(rightAlt, phrase)) << log();
    std::string field;
    EXPECT_TRUE(eventually(
        [&] {
            const auto place = places->find("refineField");
            field = place ? place->text : std::string();
            return field.find(heard) != std::string::npos;
        },
        60s))
        << "refine field: \"" << field << "\"\n"
        << log();
    EXPECT_EQ(trimmed(field), heard);
    // It went into the field, nowhere else: the inbox is as it was.
    EXPECT_EQ(inbox(), std::vector<InboxEntry>{a});
}

TEST_F(NotesWindowDesktopTest, RetryTakesTheTextBackToTheWindowTheUserCameFrom)
{
    test::LiveDesktop live;
    test::FixtureProcess fixture;
    ASSERT_TRUE(live.focus(fixture, "line", "AXTextField"));
    writeInbox({note("Note A", "The first words of note A.", 1h)});
    auto tamblor = start("tamblor");
    const std::string fixtureWindow = activeWindow();
    ASSERT_EQ(ownerOf(fixtureWindow), fixture.pid());

    const auto line = [&] { return test::LiveDesktop::text(fixture, "line"); };
    const std::string typed = test::FixtureProcess::quoted(heard + " ");
    ASSERT_TRUE(voice->dictate(rightAlt, phrase)) << log();
    ASSERT_TRUE(eventually([&] { return line() == typed; }, 60s)) << line() << "\n" << log();
    ASSERT_EQ(fixture.command("set line \"\""), "ok");

    // The user goes on to the Notes window, then to the panel from there: Retry on the Home tab.
    const std::string notesWindow = openNotesWindow(*tamblor);
    ASSERT_FALSE(notesWindow.empty());
    ASSERT_TRUE(openPanel(*tamblor, "Home", "retryLast"));
    ASSERT_TRUE(clickOn("retryLast", {}, [&] { return !popoverShown(tamblor->pid()); }));

    // The fixture is in front again, and the text of the same recording lands in its field.
    EXPECT_TRUE(eventually([&] { return activeWindow() == fixtureWindow; }, 10s))
        << "active: " << titleOf(activeWindow());
    EXPECT_TRUE(eventually([&] { return line() == typed; }, 60s)) << line() << "\n" << log();
    EXPECT_EQ(logged("Retrying last recording"), 1u) << log();
    EXPECT_EQ(logged("Mic open: "), 1u) << "the retry records nothing";
}

class PanelFieldTest : public NotesWindowDesktopTest, public ::testing::WithParamInterface<std::string> {};

// The panel's pop-up holds the keyboard while it is open, and the application the user came from
// keeps the active window: a dictation into the panel's Words field lands there at once, pasted or
// typed, with the inbox on or off. (The application in front has nothing focused meanwhile, and
// the pop-up's grab is the program's own.)
TEST_P(PanelFieldTest, DictationLandsInThePanelsWordsFieldAtOnce)
{
    const std::string method = GetParam().substr(0, GetParam().find('-'));
    const bool inboxOn = GetParam().ends_with("-inbox");
    Files::writeAtomically(configFile(),
        nlohmann::json{{"ui", {{"sounds", false}}}, {"cleanup", {{"enabled", false}}},
            {"inbox", {{"enabled", inboxOn}}}, {"output", {{"method", method}}}}
            .dump(2));
    test::LiveDesktop live;
    test::FixtureProcess other;
    ASSERT_TRUE(live.focus(other, "line", "AXTextField"));
    auto tamblor = start("tamblor");
    ASSERT_TRUE(openPanel(*tamblor, "Words", "wordField"));
    ASSERT_TRUE(clickOn("wordField", {}, [&] {
        const auto field = places->find("wordField");
        return field && field->focused;
    }));
    ASSERT_EQ(ownerOf(activeWindow()), other.pid());

    ASSERT_TRUE(voice->dictate(rightAlt, phrase)) << log();
    std::string field;
    EXPECT_TRUE(eventually(
        [&] {
            const auto place = places->find("wordField");
            field = place ? place->text : std::string();
            return field.find(heard) != std::string::npos;
        },
        60s))
        << "Words field: \"" << field << "\"\n"
        << log();
    EXPECT_EQ(trimmed(field), heard);
    EXPECT_TRUE(popoverShown(tamblor->pid()));
    EXPECT_EQ(test::LiveDesktop::text(other, "line"), test::FixtureProcess::quoted(""));
    EXPECT_EQ(inbox(), std::vector<InboxEntry>{});
    EXPECT_EQ(logged("Text target in the panel: textField"), 1u) << log();
    EXPECT_EQ(logged("the text waits for it"), 0u) << log();
}

// Keys reach the panel's pop-up only through a text field of it. With a button focused by Tab (the
// Home tab's), the typed keys would press it (Space, Return) and the letters would go nowhere: the
// panel has no field then, and the dictation is kept in the Inbox even with the inbox off.
TEST_F(NotesWindowDesktopTest, ADictationWithAButtonOfThePanelFocusedIsKeptInTheInbox)
{
    Files::writeAtomically(configFile(),
        nlohmann::json{{"ui", {{"sounds", false}}}, {"cleanup", {{"enabled", false}}}, {"inbox", {{"enabled", false}}},
            {"output", {{"method", "type"}}}}
            .dump(2));
    test::LiveDesktop live;
    test::FixtureProcess other;
    ASSERT_TRUE(live.focus(other, "line", "AXTextField"));
    auto tamblor = start("tamblor");
    ASSERT_TRUE(openPanel(*tamblor, "Words", "wordField"));
    ASSERT_TRUE(clickOn("wordField", {}, [&] {
        const auto field = places->find("wordField");
        return field && field->focused;
    }));
    XTestClient keys;
    for (int tab = 0; tab < 8 && !places->find("tabHome").value_or(WidgetPlace{}).focused; ++tab) {
        keys.tap(23); // Tab
        keys.sync();
        eventually([&] { return places->find("tabHome").value_or(WidgetPlace{}).focused; }, 1s);
    }
    ASSERT_TRUE(places->find("tabHome").value_or(WidgetPlace{}).focused) << places->dump();

    ASSERT_TRUE(voice->dictate(rightAlt, phrase)) << log();
    EXPECT_TRUE(eventually([&] { return inbox().size() == 1; }, 60s)) << log();
    ASSERT_EQ(inbox().size(), 1u);
    EXPECT_EQ(inbox().front().text, heard);
    EXPECT_TRUE(eventually(
        [&] { return logged("No text field in the panel: saved to the Inbox instead of pasting") == 1; }, 10s))
        << log();
    EXPECT_TRUE(popoverShown(tamblor->pid()));
    EXPECT_TRUE(places->find("tabHome").value_or(WidgetPlace{}).focused) << places->dump();
    EXPECT_TRUE(places->find("wordField").has_value()) << "the Home tab was pressed:\n" << places->dump();
    EXPECT_EQ(test::LiveDesktop::text(other, "line"), test::FixtureProcess::quoted(""));
}

INSTANTIATE_TEST_SUITE_P(Methods,
    PanelFieldTest,
    ::testing::Values("paste-inbox", "type-inbox", "paste-noinbox", "type-noinbox"),
    [](const ::testing::TestParamInfo<std::string>& info) {
        std::string name = info.param;
        std::erase(name, '-');
        return name;
    });

} // namespace
