// The Settings tab offscreen: every control's one request, the cards' rows and texts, the key
// row, the editors, and pictures of the whole page.
#include "SettingsTestSupport.h"

#include "input/Hotkey.h"
#include "panel/PanelModel.h"
#include "panel/home/SpeechModelRowView.h"
#include "panel/kit/KeyCap.h"
#include "panel/kit/NavigationRow.h"
#include "panel/kit/PillButton.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/RowDivider.h"
#include "panel/kit/RowIcon.h"
#include "panel/kit/SettingRow.h"
#include "panel/kit/SettingsGroup.h"
#include "panel/kit/Switch.h"
#include "panel/kit/SymbolView.h"
#include "panel/kit/TextLabel.h"
#include "panel/kit/ToggleNoteRow.h"
#include "panel/settings/EditByVoiceCard.h"
#include "panel/settings/HistorySettingsCard.h"
#include "panel/settings/HotkeyRow.h"
#include "panel/settings/OpenRouterKeyRow.h"
#include "panel/settings/PhraseListRow.h"
#include "panel/settings/SettingsCard.h"
#include "panel/settings/SettingsGroups.h"
#include "panel/settings/SettingsTab.h"
#include "panel/settings/WritingCard.h"
#include "pill/Icons.h"
#include "settings/DictationHistory.h"
#include "support/VirtualScheduler.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>

namespace tamblor {
namespace {

using State = PanelModel::State;

// One Settings tab in a panel root, over its own model, scheduler and history store.
struct Page {
    // The history file is placed inside the temporary folder, which is declared first and so
    // exists by the time this initializer uses its path. Each Page therefore has an empty store of
    // its own.
    explicit Page(const std::function<void(State&)>& setup = {}, std::size_t savedCount = 0)
        : history(
            std::make_unique<DictationHistory>(std::filesystem::path(folder.path().toStdString()) / "history.json"))
    {
        // The state is filled before the tab is built, so the tab's first display already shows it
        // and a test can look at the widgets without a refresh.
        model.modify([&](State& s) {
            s.permissions = {{"Privacy_Microphone", "Microphone", "To hear you", true},
                {"Privacy_ListenEvent", "Input Monitoring", "To notice the key", false},
                {"Privacy_Accessibility", "Accessibility", "To paste", false}};
            PanelModel::SpeechModelRow english;
            english.id = "small.en-q8_0";
            english.title = "English";
            english.detail = "For English and Automatic";
            english.sizeText = "264 MB";
            english.installed = true;
            // Left without the installed flag, so the list holds one model that can be removed and
            // one that can be downloaded.
            PanelModel::SpeechModelRow german;
            german.id = "small-q8_0";
            german.title = "German";
            german.sizeText = "264 MB";
            s.speechModels = {english, german};
            s.sendCommands = {"send message", "press enter"};
            s.scratchCommands = {"scratch that"};
            s.notePhrases = {"note to self"};
            s.version = "1.4.2";
            s.updateHost = "www.tamblor.test";
            s.engineSummary = "Local whisper.cpp · small.en-q8_0";
            // Runs after the defaults, so a test can override any of them, for example clear the
            // version or the update host.
            if (setup)
                setup(s);
        });
        // The entries are empty; the tests using them depend on how many there are, not on what
        // they say.
        std::vector<SavedDictation> entries(savedCount);
        history->setEntries(entries);
        // The tab is made without a parent and gets one when addWidget() puts it into the root's
        // layout; from then on the root deletes it.
        tab = new SettingsTab(model, history.get());
        root.setFixedWidth(360);
        auto* column = new QVBoxLayout(&root);
        // The side margins leave 360 - 32 = 328 for the tab itself.
        column->setContentsMargins(16, 0, 16, 12);
        column->addWidget(tab);
        test::showInPanel(root);
        // Runs what building and filling the page has queued, so a test starts from a quiet state.
        scheduler.runPending();
    }

    // Lets the model's change notice arrive.
    void settle() { scheduler.runPending(); }

    // The order of the members matters. They are destroyed from the bottom up, so the root takes
    // the tab down while the model and history it was given still exist, and the folder goes last.
    QTemporaryDir folder;
    VirtualScheduler scheduler;
    PanelModel model{scheduler};
    std::unique_ptr<DictationHistory> history;
    QWidget root;
    // Not owned here: the root deletes it as its child.
    SettingsTab* tab;
    FakePanelActions shell;
};

// What a control shows, for controls that show a value.
std::string shownValue(QWidget* control)
{
    // The three kinds of control are tried in turn, because the parameterized test only holds a
    // QWidget.
    if (auto* toggle = qobject_cast<Switch*>(control))
        return toggle->isChecked() ? "on" : "off";
    if (auto* menu = qobject_cast<MenuPicker*>(control))
        return menu->current();
    if (auto* segments = qobject_cast<SegmentedPicker*>(control))
        return segments->current();
    // Buttons and rows have no value. They give an empty string before and after, so the
    // comparison holds for them without testing anything.
    return {};
}

struct ControlCase {
    // Also used to build the test's name, together with the choice.
    const char* name; // the control's objectName
    std::string choice; // the option or segment to pick, the text to type
    std::string expected; // the one call it makes
    // Applied on top of the Page defaults, for controls that only appear or only change something
    // in a certain state.
    std::function<void(State&)> setup = {};
    // How many dictations are stored beforehand. Clearing the history needs at least one, because
    // its button is disabled at zero.
    std::size_t saved = 0;
};

// Does to the control what a user would.
void operate(Page& page, const ControlCase& c)
{
    // An ASSERT here leaves only this helper, not the test that called it; the test goes on to its
    // own checks.
    QWidget* control = test::named(*page.tab, QString::fromUtf8(c.name));
    ASSERT_NE(control, nullptr);
    // The control of this name saves the text, and it is visible only while the editor is open. So
    // the editor is opened and filled first, and the click at the end saves.
    if (std::string(c.name) == "cleanup.aboutMe") {
        test::click(test::named(*page.tab, QStringLiteral("aboutMeEdit")));
        test::named<QPlainTextEdit>(*page.tab, QStringLiteral("cleanup.aboutMe.field"))
            ->setPlainText(QString::fromStdString(c.choice));
    }
    // The key has to be typed first, because Save stays disabled while the field is blank.
    if (std::string(c.name) == "panelSaveOpenRouterKey")
        test::named<QLineEdit>(*page.tab, QStringLiteral("openRouterKeyField"))
            ->setText(QString::fromStdString(c.choice));
    // Keeps a case from passing on a control the user couldn't see. It comes after the steps
    // above, since they may be what makes the control appear.
    ASSERT_TRUE(control->isVisibleTo(page.tab)) << c.name;
    if (auto* menu = qobject_cast<MenuPicker*>(control))
        return test::choose(menu, c.choice);
    if (auto* segments = qobject_cast<SegmentedPicker*>(control))
        return test::choose(segments, c.choice);
    // The named object is the whole row, so a click on it wouldn't save. The row is put into
    // editing, its text replaced and its own Save button clicked.
    if (auto* phrases = qobject_cast<PhraseListRow*>(control)) {
        phrases->edit();
        phrases->field()->setText(QString::fromStdString(c.choice));
        return test::click(phrases->saveButton());
    }
    test::click(control);
}

// The table of requests: each row names a control, what is picked or typed, and the one line the
// fake shell must record. Some rows test the cleaning of input: "send it,, go ," becomes ["send
// it","go"], " , " becomes an empty list, and the key loses its outer spaces and line break.
std::vector<ControlCase> controlCases()
{
    // The button back to the default key shows only while another key is set.
    const auto notDefaultKey = [](State& s) {
        s.hotkeyIsDefault = false;
        s.hotkeyName = "Right Super";
    };
    return {
        // AI cleanup and writing style
        {"cleanup.enabled", {}, "patchConfig cleanup.enabled=false"},
        {"cleanup.skipWhenClean", {}, "patchConfig cleanup.skipWhenClean=true"},
        {"cleanup.openrouterSort", "throughput", "patchConfig cleanup.openrouterSort=\"throughput\""},
        {"cleanup.openrouterSort", "", "patchConfig cleanup.openrouterSort=\"\"",
            [](State& s) { s.routing = OpenRouterRouting::latency; }},
        {"panelSaveOpenRouterKey", "  sk-or-v1-abc\n", "panelSaveOpenRouterKey sk-or-v1-abc"},
        {"panelOpenKeyPage", {}, "panelOpenKeyPage"},
        {"cleanup.appAware", {}, "patchConfig cleanup.appAware=false"},
        {"cleanup.style", "casual", "patchConfig cleanup.style=\"casual\""},
        // Spelling & words
        {"cleanup.spelling", "british", "patchConfig cleanup.spelling=\"british\""},
        {"cleanup.fixSoundAlikes", {}, "patchConfig cleanup.fixSoundAlikes=true"},
        {"cleanup.learnFromFixes", {}, "patchConfig cleanup.learnFromFixes=false"},
        {"cleanup.aboutMe", "  Sam & co\nLeeds  \n", "patchConfig cleanup.aboutMe=\"Sam & co\\nLeeds\""},
        // Typing
        {"output.smartInsert", {}, "patchConfig output.smartInsert=false"},
        {"output.restoreClipboard", {}, "patchConfig output.restoreClipboard=true"},
        {"output.includeCopied", "always", "patchConfig output.includeCopied=\"always\""},
        {"output.sendCommands", "send it,, go ,", "patchConfig output.sendCommands=[\"send it\",\"go\"]"},
        {"output.enterToSend", {}, "patchConfig output.enterToSend=false"},
        {"output.scratchCommands", " , ", "patchConfig output.scratchCommands=[]"},
        // Edit by voice
        {"output.editByVoice", {}, "patchConfig output.editByVoice=false"},
        {"output.polishOnTap", {}, "patchConfig output.polishOnTap=false"},
        {"output.draftByVoice", {}, "patchConfig output.draftByVoice=false"},
        // Inbox
        {"inbox.enabled", {}, "patchConfig inbox.enabled=false"},
        {"inbox.notePhrases", "note to self, Notiz", "patchConfig inbox.notePhrases=[\"note to self\",\"Notiz\"]"},
        {"inbox.keepDays", "0", "patchConfig inbox.keepDays=0"},
        {"inbox.keepDays", "7", "patchConfig inbox.keepDays=7", [](State& s) { s.inboxKeepDays = 30; }},
        {"inbox.saveToFile", {}, "patchConfig inbox.saveToFile=true"},
        {"panelRevealNotesFile", {}, "panelRevealNotesFile", [](State& s) { s.inboxSaveToFile = true; }},
        // History
        {"panelSetHistoryKeepDays", "90", "panelSetHistoryKeepDays 90"},
        {"panelSetHistoryKeepDays", "0", "panelSetHistoryKeepDays 0"},
        {"history.paused", {}, "patchConfig history.paused=true"},
        {"panelClearHistory", {}, "panelClearHistory", {}, 3},
        // Recording
        {"panelBeginHotkeyCapture", {}, "panelBeginHotkeyCapture"},
        {"endHotkeyCapture", {}, "endHotkeyCapture nil", [](State& s) { s.capturingHotkey = true; }},
        {"hotkey", {}, "patchConfig hotkey=\"right_option\"", notDefaultKey},
        {"panelSetPillPosition", "cursor", "panelSetPillPosition cursor"},
        {"panelSetPillPosition", "top", "panelSetPillPosition top"},
        {"panelSetPillLook", "glass", "panelSetPillLook glass"},
        {"ui.showBeforeAfter", {}, "patchConfig ui.showBeforeAfter=false"},
        {"ui.liveText", {}, "patchConfig ui.liveText=false"},
        {"ui.sounds", {}, "patchConfig ui.sounds=false"},
        {"audio.pauseMedia", {}, "patchConfig audio.pauseMedia=true"},
        {"audio.holdSpaceToMute", {}, "patchConfig audio.holdSpaceToMute=true"},
        // App
        {"panelSetLaunchAtLogin", {}, "panelSetLaunchAtLogin true"},
        {"ui.checkForUpdates", {}, "patchConfig ui.checkForUpdates=false"},
        {"panelCheckForUpdates", {}, "panelCheckForUpdates"},
        {"installUpdate", {}, "installUpdate",
            [](State& s) {
                // A known release is what brings up the install button; without one the row offers
                // a check instead.
                s.update = PanelModel::Release{"1.5.0", "https://x"};
            }},
        // Permissions, backup and help
        {"panelOpenPrivacy.Privacy_ListenEvent", {}, "panelOpenPrivacy Privacy_ListenEvent"},
        {"panelOpenPrivacy.Privacy_Accessibility", {}, "panelOpenPrivacy Privacy_Accessibility"},
        {"panelOpenPrivacy.Privacy_Microphone", {}, "panelOpenPrivacy Privacy_Microphone",
            [](State& s) { s.permissions[0].granted = false; }},
        {"panelExportBackup", {}, "panelExportBackup"},
        {"panelImportBackup", {}, "panelImportBackup"},
        {"panelOpenSettingsFile", {}, "panelOpenSettingsFile"},
        {"panelOpenLog", {}, "panelOpenLog"},
        {"panelShowWelcome", {}, "panelShowWelcome"},
    };
}

// A case's name for the test list: the control and the choice, in letters, digits and underscores.
std::string caseName(const ::testing::TestParamInfo<ControlCase>& info)
{
    // Test names have to be unique and may hold only letters, digits and underscores.
    // "output.sendCommands" with "send it,, go ," becomes output_sendCommands_send_it_go. Two rows
    // for one control therefore need choices that still differ after this cleaning.
    std::string name;
    for (const char c : std::string(info.param.name) + " " + info.param.choice) {
        // The cast is needed because isalnum() is undefined for negative values, which a plain
        // char can hold for bytes outside ASCII.
        const bool plain = std::isalnum(static_cast<unsigned char>(c)) != 0;
        if (plain)
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    // A choice that is empty or ends in punctuation leaves an underscore at the end:
    // "cleanup.enabled" with no choice would otherwise become cleanup_enabled_.
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name;
}

// GoogleTest finds this by its name and argument type. Without it a failing case would be printed
// as raw bytes, since the struct holds a std::function.
void PrintTo(const ControlCase& c, std::ostream* out)
{
    *out << c.name << " " << ::testing::PrintToString(c.choice);
}

class SettingsTabControl : public ::testing::TestWithParam<ControlCase> {};

// One request per control, and none without a shell or on a refresh.
TEST_P(SettingsTabControl, SendsOneRequestOnlyWithAShell)
{
    // This fixture has no suite setup, so the application has to be made sure of here, before the
    // first widget.
    test::ensureViewApplication();
    const ControlCase& c = GetParam();
    // Both optional features are switched on so that their rows exist for the cases that operate
    // them. The case's own setup runs afterwards and has the last word.
    Page page(
        [&](State& s) {
            s.pillLookSupported = true;
            s.liveTextSupported = true;
            if (c.setup)
                c.setup(s);
        },
        c.saved);
    // The pointer is used until the end of the test, so it also requires that refreshes keep the
    // control and don't replace it.
    QWidget* control = test::named(*page.tab, QString::fromUtf8(c.name));
    ASSERT_NE(control, nullptr);

    // No shell: nothing is sent and the control shows the old value at once.
    const std::string before = shownValue(control);
    // The first of two runs, without a shell. The value is compared before settle(), which shows
    // that the control returns to the stored value by itself and doesn't wait for a notice from
    // the model.
    operate(page, c);
    EXPECT_EQ(shownValue(control), before);
    page.settle();
    EXPECT_TRUE(page.shell.calls.empty());

    // A refresh alone sends nothing.
    page.model.setActions(&page.shell);
    // The change is empty on purpose. With a shell now set, a call recorded here could only come
    // from the controls updating themselves, not from a user.
    page.model.modify([](State&) {});
    page.settle();
    EXPECT_TRUE(page.shell.calls.empty());

    // The same action again, now with a shell. Editors have to open a second time and take the
    // text again after the first, unsent attempt.
    operate(page, c);
    page.settle();
    // The whole list is compared, so a second request or one sent by a neighbouring control fails
    // as well.
    EXPECT_EQ(test::lines(page.shell), std::vector<std::string>{c.expected});
    // Each patch request must hold a single change. For controls that make another kind of request
    // the list is empty and the loop does nothing.
    for (const auto& patches : page.shell.patchLists)
        EXPECT_EQ(patches.size(), 1u);
    // Until the shell refreshes the model, the control still shows the stored value.
    if (qobject_cast<Switch*>(control) || qobject_cast<MenuPicker*>(control)) {
        EXPECT_EQ(shownValue(control), before);
    }
}

// The table is built while the tests are registered, before any test has made sure of an
// application. Its rows must therefore stay strings, numbers and functions, and must not create
// widgets.
INSTANTIATE_TEST_SUITE_P(Controls, SettingsTabControl, ::testing::ValuesIn(controlCases()), caseName);

// Opening a page only sets flags in the model, so it has to work with no shell set.
TEST(SettingsTab, NavigationRowsOpenTheirPagesWithoutAShell)
{
    test::ensureViewApplication();
    // The predicates look at the state and not at a widget. The cleanup and edit rows raise the
    // same flag and differ only in modelPickerTarget, so both have to be checked.
    const std::tuple<const char*, std::function<bool(const State&)>> cases[] = {
        {"cleanupModel",
            [](const State& s) {
                return s.showingModelPicker && s.modelPickerTarget == PanelModel::ModelTarget::cleanup;
            }},
        {"editModel",
            [](const State& s) {
                return s.showingModelPicker && s.modelPickerTarget == PanelModel::ModelTarget::edit;
            }},
        {"showingAppStyles", [](const State& s) { return s.showingAppStyles; }},
        {"showingHistory", [](const State& s) { return s.showingHistory; }},
    };
    for (const auto& [name, opened] : cases) {
        SCOPED_TRACE(name);
        // The edit model row is enabled only when its own model applies, and the history row only
        // when something is saved; hence the flag and the two entries.
        Page page([](State& s) { s.editModelApplies = true; }, 2);
        test::click(test::named(*page.tab, QString::fromUtf8(name)));
        EXPECT_TRUE(opened(page.model.state()));
    }
}

// Other tests here reach groups by index: 4 is Edit by voice, 8 is Speech, 9 is App. A new or
// moved group has to be followed there too.
TEST(SettingsTab, TheTwelveGroupsInOrder)
{
    test::ensureViewApplication();
    Page page;
    std::vector<std::string> titles;
    for (SettingsGroup* group : page.tab->groups())
        titles.push_back(group->titleLabel()->text().toStdString());
    EXPECT_EQ(titles,
        (std::vector<std::string>{"AI cleanup", "Writing style", "Spelling & words", "Typing", "Edit by voice", "Notes",
            "History", "Recording", "Speech", "App", "Permissions", "Backup & help"}));
    // App is the group without a subtitle, so its label doesn't exist at all.
    EXPECT_EQ(page.tab->groups()[9]->subtitleLabel(), nullptr);
    EXPECT_EQ(page.tab->groups()[4]->subtitleLabel()->text().toStdString(),
        "Select text, hold Right Alt + Ctrl and say what to change, or just tap it to polish.");

    // A new dictation key changes the subtitle at the next refresh.
    page.model.set(&State::hotkeyName, std::string("Right Super"));
    page.settle();
    EXPECT_EQ(page.tab->groups()[4]->subtitleLabel()->text().toStdString(),
        "Select text, hold Right Super + Ctrl and say what to change, or just tap it to polish.");
}

// The tab sits in the panel's 360-point column: no control may ask for more, or the whole page
// widens past the panel's edge (the five writing styles did).
TEST(SettingsTab, FitsThePanelWidth)
{
    test::ensureViewApplication();
    Page page;
    // The limit stays 24 below the panel's width of 360. Minimum sizes are what count, because a
    // layout can't go below them.
    EXPECT_LE(page.tab->minimumSizeHint().width(), 336);
    // The descendants are checked one by one so that a failure names the control that is too wide
    // and not just the page.
    for (QWidget* child : page.tab->findChildren<QWidget*>())
        EXPECT_LE(child->minimumSizeHint().width(), 336) << child->objectName().toStdString();
}

TEST(SettingsTab, TheSpeechGroupSaysWhereSpeechGoes)
{
    test::ensureViewApplication();
    const std::pair<const char*, const char*> cases[] = {
        {"local", "Turned into text on this computer."},
        {"groq", "Sent to Groq to be turned into text."},
        {"openai", "Sent to OpenAI to be turned into text."},
    };
    // A new page for each engine tests the subtitle at the first display; the page after the loop
    // tests that it changes in place.
    for (const auto& [engine, subtitle] : cases) {
        Page page([engine](State& s) { s.transcriptionEngine = engine; });
        EXPECT_EQ(page.tab->groups()[8]->subtitleLabel()->text().toStdString(), subtitle) << engine;
    }
    // And it follows a change of engine.
    Page page;
    // This page was built with the default engine, so the text can only be right if the refresh
    // rewrites it.
    page.model.set(&State::transcriptionEngine, std::string("groq"));
    page.settle();
    EXPECT_EQ(page.tab->groups()[8]->subtitleLabel()->text().toStdString(), "Sent to Groq to be turned into text.");
}

// Six rows are always there, and the pill's look and the live text add one each when supported.
// The dividers stay one fewer than the rows, so a hidden row must not leave its divider behind.
TEST(SettingsTab, RecordingCardRowsAndDividers)
{
    test::ensureViewApplication();
    const std::tuple<bool, bool, std::size_t, int> cases[] = {
        {false, false, 6, 5}, // this desktop
        {true, true, 8, 7},
        {true, false, 7, 6},
    };
    for (const auto& [look, live, rows, dividers] : cases) {
        Page page([&](State& s) {
            s.pillLookSupported = look;
            s.liveTextSupported = live;
        });
        auto* card = test::named<SettingsCard>(*page.tab, QStringLiteral("recordingCard"));
        EXPECT_EQ(card->shownRows().size(), rows);
        EXPECT_EQ(card->shownDividers(), dividers);
    }
}

// A stored "notch" shows as "top", and the menu offers no notch of its own. Without this mapping
// the picker would have no matching option for such a setting.
TEST(SettingsTab, PillPlacesWithoutANotch)
{
    test::ensureViewApplication();
    const std::pair<const char*, const char*> cases[] = {{"notch", "top"}, {"cursor", "cursor"}, {"bottom", "bottom"}};
    for (const auto& [stored, shown] : cases) {
        Page page([&](State& s) { s.pillPosition = stored; });
        auto* picker = test::named<MenuPicker>(*page.tab, QStringLiteral("panelSetPillPosition"));
        EXPECT_EQ(picker->current(), shown) << stored;
        std::vector<std::string> ids;
        for (const auto& option : picker->options())
            ids.push_back(option.id);
        // The menu's order is fixed and doesn't depend on which place is stored.
        EXPECT_EQ(ids, (std::vector<std::string>{"cursor", "bottom", "top"}));
    }
}

TEST(SettingsTab, RoutingNoteComesAndGoesWithoutADivider)
{
    test::ensureViewApplication();
    // The note on routing costs is tested with a model chosen and OpenRouter as the provider, so
    // that the routing setting has something to apply to.
    Page page([](State& s) {
        s.currentModelID = "m";
        s.cleanupProvider = "openrouter";
    });
    auto* card = test::named<SettingsCard>(*page.tab, QStringLiteral("cleanupCard"));
    auto* note = test::named<TextLabel>(*page.tab, QStringLiteral("routingCostNote"));
    // Taken once before the loop. The note comes and goes inside the card, and the number of
    // dividers must stay the same through all the routings.
    const int dividers = card->shownDividers();
    for (const OpenRouterRouting routing : OpenRouterRoutings::all) {
        page.model.set(&State::routing, routing);
        page.settle();
        // The expected text comes from the model, so this tests when the note shows and that it is
        // passed on unchanged, not its wording.
        const auto expected = page.model->routingCostNote();
        SCOPED_TRACE(std::string(OpenRouterRoutings::rawValue(routing)));
        EXPECT_EQ(note->isVisibleTo(page.tab), expected.has_value());
        // Ties the two sources together: a note exists exactly for the routings that may use a
        // pricier host.
        EXPECT_EQ(expected.has_value(), OpenRouterRoutings::mayUsePricierHost(routing));
        // The optional may be empty, so it is read only when there is a note.
        if (expected) {
            EXPECT_EQ(note->text().toStdString(), *expected);
        }
        EXPECT_EQ(card->shownDividers(), dividers);
    }
}

// All eight combinations of three flags are tried. On and available together decide how many rows
// show; available alone decides whether the switch can be used; applies decides whether the model
// row can be.
TEST(SettingsTab, EditByVoiceCardFollowsItsThreeConditions)
{
    test::ensureViewApplication();
    for (const bool on : {false, true}) {
        for (const bool available : {false, true}) {
            for (const bool applies : {false, true}) {
                SCOPED_TRACE(testing::Message() << on << available << applies);
                Page page([&](State& s) {
                    s.editByVoice = on;
                    s.editAvailable = available;
                    s.editModelApplies = applies;
                    s.editModelID = "anthropic/claude-haiku-5.5";
                    // The key's name has to match the flag: Right Ctrl is the hotkey that blocks
                    // editing, and the note shown in that case names it.
                    s.hotkeyName = available ? "Right Alt" : "Right Ctrl";
                    s.cleanupEnabled = true;
                });
                auto* card = test::named<EditByVoiceCard>(*page.tab, QStringLiteral("editByVoiceCard"));
                // The three further rows need both flags. With the feature on but unavailable only
                // the first row remains, so that its note can explain why.
                const bool extra = on && available;
                EXPECT_EQ(card->shownRows().size(), extra ? 4u : 1u);
                EXPECT_EQ(card->shownDividers(), extra ? 3 : 0);
                auto* editSwitch = test::named<Switch>(*page.tab, QStringLiteral("output.editByVoice"));
                EXPECT_EQ(editSwitch->isEnabled(), available);
                // The switch's own row is always the first one shown, also when the others are
                // hidden.
                auto* editRow = qobject_cast<ToggleNoteRow*>(card->shownRows().front());
                ASSERT_NE(editRow, nullptr);
                const std::string note = editRow->noteLabel()->text().toStdString();
                if (available) {
                    // Only the closing sentence is looked for, because the text before it isn't
                    // the subject here.
                    EXPECT_NE(note.find("Ctrl+Z brings the original back."), std::string::npos);
                } else {
                    EXPECT_EQ(note,
                        "Uses Right Ctrl + Left Ctrl, so it's off while Control is part of your dictation hotkey "
                        "or note key.");
                }
                auto* model = test::named<NavigationRow>(*page.tab, QStringLiteral("editModel"));
                // The row is looked up and checked also in the combinations where it is hidden;
                // its state must be right before it appears.
                EXPECT_EQ(model->isEnabled(), applies);
                EXPECT_EQ(model->value().toStdString(), page.model->editModelTitle());
                const std::string help = model->toolTip().toStdString();
                // The tooltip explains a disabled row: edits then use the cleanup model. When the
                // edit model applies, that text must be gone.
                EXPECT_EQ(help.starts_with("Edits use your cleanup model ("), !applies);
            }
        }
    }
}

// The note is put together from several pieces. Comparing the full text catches a doubled or
// missing space where they meet.
TEST(SettingsTab, PolishNoteJoinsItsPiecesWithOneSpace)
{
    test::ensureViewApplication();
    Page page;
    auto* card = test::named<EditByVoiceCard>(*page.tab, QStringLiteral("editByVoiceCard"));
    // Index 1 is the row after the main switch. at() throws when only one row shows, so this
    // relies on editing being on and available by default.
    auto* polish = qobject_cast<ToggleNoteRow*>(card->shownRows().at(1));
    ASSERT_NE(polish, nullptr);
    EXPECT_EQ(polish->noteLabel()->text().toStdString(),
        "Select text and tap Right Alt + Ctrl without saying anything: mistakes fixed and phrasing made native, in "
        "the language it's written in. To translate, hold and say “translate to English”.");
}

struct VersionCase {
    const char* name;
    std::function<void(State&)> setup;
    // Which of the two buttons must show: true for installing, false for checking. The other one
    // must be hidden.
    bool updateButton;
    std::string buttonTitle;
    bool enabled;
    // Empty means that the status line is hidden, even if the model has a status text.
    std::optional<std::string> status; // shown status line
};

TEST(SettingsTab, VersionBlockButtonAndStatusLine)
{
    test::ensureViewApplication();
    const PanelModel::Release release{"1.5.0", "https://example.invalid/x"};
    // The rows settle which state wins. A found release shows the install button even during a
    // check, a running check hides the old status, and the progress of an update replaces the
    // status: "Downloading… 40%" and not "Tamblor 1.5.0 is out."
    const VersionCase cases[] = {
        {"idle", [](State&) {}, false, "Check Now", true, std::nullopt},
        {"checking",
            [](State& s) {
                s.checkingForUpdate = true;
                s.updateStatus = "Looking";
            },
            false, "Checking…", false, std::nullopt},
        {"status after a check", [](State& s) { s.updateStatus = "You're up to date."; }, false, "Check Now", true,
            "You're up to date."},
        {"release found, even while checking",
            [&](State& s) {
                s.update = release;
                s.checkingForUpdate = true;
            },
            true, "Update Now", true, std::nullopt},
        {"updating with progress",
            [&](State& s) {
                s.update = release;
                s.updating = true;
                s.updateStatus = "Tamblor 1.5.0 is out.";
                s.updateProgress = "Downloading… 40%";
            },
            true, "Updating…", false, "Downloading… 40%"},
        {"failed update", [](State& s) { s.updateStatus = "Couldn't update: disk full"; }, false, "Check Now", true,
            "Couldn't update: disk full"},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new page for each case, so no state from the previous one can hide a missing reset.
        Page page(c.setup);
        auto* install = test::named<QPushButton>(*page.tab, QStringLiteral("installUpdate"));
        auto* check = test::named<PlainButton>(*page.tab, QStringLiteral("panelCheckForUpdates"));
        auto* status = test::named<TextLabel>(*page.tab, QStringLiteral("updateStatus"));
        // The two buttons are of different classes, so one side has to be cast to the common base
        // for the conditional to have a type.
        QAbstractButton* shown = c.updateButton ? static_cast<QAbstractButton*>(install) : check;
        EXPECT_TRUE(shown->isVisibleTo(page.tab));
        EXPECT_FALSE((c.updateButton ? static_cast<QAbstractButton*>(check) : install)->isVisibleTo(page.tab));
        EXPECT_EQ(shown->text().toStdString(), c.buttonTitle);
        EXPECT_EQ(shown->isEnabled(), c.enabled);
        EXPECT_EQ(status->isVisibleTo(page.tab), c.status.has_value());
        if (c.status) {
            EXPECT_EQ(status->text().toStdString(), *c.status);
        }
    }
    // With an empty version the label reads "dev" and isn't left blank.
    Page unversioned([](State& s) { s.version.clear(); });
    EXPECT_EQ(test::named<TextLabel>(*unversioned.tab, QStringLiteral("version"))->text(), "dev");
}

// A build without an update address named a placeholder host on this row: it says that updates
// aren't set up, without a switch, and nothing offers a check.
TEST(SettingsTab, WithoutAnUpdateServiceTheRowSaysUpdatesArentSetUp)
{
    test::ensureViewApplication();
    // The row is found by its title. Both returns must have the same type for the lambda's result
    // to be deduced, which is why the null pointer is cast.
    const auto row = [](Page& page) {
        for (auto* candidate : page.tab->findChildren<ToggleNoteRow*>()) {
            if (candidate->titleLabel()->text() == QStringLiteral("Check for updates"))
                return candidate;
        }
        return static_cast<ToggleNoteRow*>(nullptr);
    };
    // The Page defaults include an update host, and the note must name exactly that host.
    Page setUp;
    ToggleNoteRow* updates = row(setUp);
    ASSERT_NE(updates, nullptr);
    EXPECT_EQ(updates->noteLabel()->text().toStdString(),
        "Once a day, Tamblor looks for a newer version on www.tamblor.test. It fetches one small file and sends "
        "nothing about you.");
    EXPECT_TRUE(updates->toggle()->isVisibleTo(setUp.tab));
    EXPECT_TRUE(test::named<PlainButton>(*setUp.tab, QStringLiteral("panelCheckForUpdates"))->isVisibleTo(setUp.tab));

    // An empty host is what marks a build without updates.
    Page none([](State& s) { s.updateHost.clear(); });
    updates = row(none);
    ASSERT_NE(updates, nullptr);
    EXPECT_EQ(updates->noteLabel()->text().toStdString(), "Updates aren't set up in this build.");
    // The switch still exists in the row and is only hidden, so toggle() can be asked in both
    // cases.
    EXPECT_FALSE(updates->toggle()->isVisibleTo(none.tab));
    EXPECT_FALSE(test::named<PlainButton>(*none.tab, QStringLiteral("panelCheckForUpdates"))->isVisibleTo(none.tab));
    // The version itself doesn't depend on updates and stays on show.
    EXPECT_EQ(test::named<TextLabel>(*none.tab, QStringLiteral("version"))->text(), "1.4.2");
}

TEST(SettingsTab, HistoryCardByKeepDaysAndCount)
{
    test::ensureViewApplication();
    // A keep time of zero or less means Off and leaves only the picker's row, even with 5
    // dictations still stored. A positive one adds two rows. 14 isn't among the choices and
    // appears as its own item.
    const std::tuple<std::int64_t, std::size_t, std::size_t, std::string, std::string> cases[] = {
        // keep days, saved, rows shown, picker shows, count title
        {0, 0, 1, "Off", {}},
        {-3, 5, 1, "Off", {}},
        {1, 1, 3, "1 day", "1 saved"},
        {14, 12, 3, "14 days", "12 saved"},
        {7, 0, 3, "7 days", "0 saved"},
    };
    for (const auto& [days, saved, rows, picked, title] : cases) {
        SCOPED_TRACE(testing::Message() << days << " days, " << saved << " saved");
        Page page([days](State& s) { s.historyKeepDays = days; }, saved);
        auto* card = test::named<HistorySettingsCard>(*page.tab, QStringLiteral("historySettingsCard"));
        EXPECT_EQ(card->shownRows().size(), rows);
        // Rows and dividers keep their relation here too: three rows give 2 dividers, a single row
        // gives none.
        EXPECT_EQ(card->shownDividers(), int(rows) - 1);
        auto* picker = test::named<MenuPicker>(*page.tab, QStringLiteral("panelSetHistoryKeepDays"));
        for (const auto& option : picker->options()) {
            if (option.id == picker->current()) {
                EXPECT_EQ(option.title, picked);
            }
        }
        // The count's row is looked at only while history is kept; in the Off cases the expected
        // title is left empty and isn't compared.
        if (rows == 3) {
            auto* count = test::named<SettingRow>(*page.tab, QStringLiteral("historyCount"));
            EXPECT_EQ(count->titleLabel()->text().toStdString(), title);
            // With nothing saved the row still says "0 saved", but both opening and clearing the
            // history are disabled.
            EXPECT_EQ(test::named(*page.tab, QStringLiteral("showingHistory"))->isEnabled(), saved > 0);
            EXPECT_EQ(test::named(*page.tab, QStringLiteral("panelClearHistory"))->isEnabled(), saved > 0);
        }
    }
}

// Here zero and negative values mean Forever, while the history card shows them as Off. The two
// settings share the same kind of picker, so their meanings mustn't be swapped.
TEST(SettingsTab, InboxKeepDaysOutsideTheChoices)
{
    test::ensureViewApplication();
    const std::tuple<std::int64_t, std::string> cases[]
        = {{0, "Forever"}, {-2, "Forever"}, {1, "1 day"}, {7, "7 days"}, {30, "30 days"}, {3, "3 days"}};
    for (const auto& [days, title] : cases) {
        Page page([days](State& s) { s.inboxKeepDays = days; });
        auto* picker = test::named<MenuPicker>(*page.tab, QStringLiteral("inbox.keepDays"));
        std::string shown;
        for (const auto& option : picker->options()) {
            if (option.id == picker->current())
                shown = option.title;
        }
        EXPECT_EQ(shown, title) << days;
    }
}

// One page goes through the whole life of the key, and each step starts where the last one ended.
// The order matters: refused, stored, cancelled, refused again, slow, and at the end without a
// shell. The steps empty the shell's record with clear() where they count calls.
TEST(SettingsTab, KeyRowStates)
{
    test::ensureViewApplication();
    Page page;
    OpenRouterKeyRow* row = page.tab->keyRow();
    auto* field = row->field();
    auto* save = test::named<QPushButton>(*page.tab, QStringLiteral("panelSaveOpenRouterKey"));
    auto* cancel = test::named<QPushButton>(*page.tab, QStringLiteral("openRouterKeyCancel"));
    page.model.setActions(&page.shell);

    // No key: the entry state without "Cancel"; the field is masked and lets nothing out.
    EXPECT_FALSE(row->showsSavedState());
    EXPECT_FALSE(cancel->isVisibleTo(page.tab));
    // Three ways for a key to leave the field are closed: reading it off the screen, dragging it
    // out and copying it from the context menu.
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(field->dragEnabled());
    EXPECT_EQ(field->contextMenuPolicy(), Qt::NoContextMenu);

    // Only spaces: "Save" is disabled and Return saves nothing, keeping the text.
    field->setText(QStringLiteral("   "));
    EXPECT_FALSE(save->isEnabled());
    // Called directly, because the disabled button couldn't be clicked. The guard against blank
    // text has to be in the saving itself and not only in the button.
    page.tab->saveKey();
    EXPECT_EQ(field->text(), "   ");
    EXPECT_TRUE(page.shell.calls.empty());

    // A first key that the keyring refuses: still the entry state, the field emptied, the reason shown.
    page.shell.keySaveFailure = "The keyring is locked";
    field->setText(QStringLiteral(" sk-or-first "));
    // A real key event tests that Return in the field saves. sendEvent() delivers it at once, so
    // the result can be checked on the next line.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(field, &press);
    // The request carries the key without the spaces typed around it.
    EXPECT_EQ(test::lines(page.shell), std::vector<std::string>{"panelSaveOpenRouterKey sk-or-first"});
    // The field is emptied even though saving failed, so a key isn't left lying in the window; the
    // user has to type it again.
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(row->showsSavedState());
    EXPECT_EQ(row->noteLabel()->text().toStdString(), "Couldn't save the key: The keyring is locked");

    // Stored (the shell's refresh says so): "Saved" and "Change".
    page.shell.keySaveFailure.reset();
    page.shell.clear();
    field->setText(QStringLiteral("sk-or-first"));
    test::click(save);
    // The row learns from the model that a key is stored. The test sets the flag as the shell's
    // refresh would.
    page.model.set(&State::hasOpenRouterKey, true);
    page.settle();
    EXPECT_TRUE(row->showsSavedState());
    EXPECT_EQ(row->noteLabel()->text().toStdString(), "Stored only on this computer, in your keyring.");

    // "Change", then "Cancel": saved again, nothing sent.
    page.shell.clear();
    test::click(test::named(*page.tab, QStringLiteral("openRouterKeyChange")));
    EXPECT_FALSE(row->showsSavedState());
    EXPECT_TRUE(cancel->isVisibleTo(page.tab));
    field->setText(QStringLiteral("typed"));
    test::click(cancel);
    // The model still says that a key is stored, so leaving the editor is enough to show the saved
    // state again.
    EXPECT_TRUE(row->showsSavedState());
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(page.shell.calls.empty());

    // A replacement the keyring refuses: no "Saved" while the old key stays; the row keeps offering entry.
    test::click(test::named(*page.tab, QStringLiteral("openRouterKeyChange")));
    // The model's flag stays true from the earlier save. Showing "Saved" now would make it look as
    // if the new key had been taken, so the row stays in the entry state and Cancel leads back to
    // the old key.
    page.shell.keySaveFailure = "No keyring is running";
    field->setText(QStringLiteral("sk-or-second"));
    test::click(save);
    EXPECT_FALSE(row->showsSavedState());
    EXPECT_TRUE(cancel->isVisibleTo(page.tab));
    EXPECT_EQ(row->noteLabel()->text().toStdString(), "Couldn't save the key: No keyring is running");

    // A replacement that takes its time: "Saving…", nothing to press meanwhile, the field empty;
    // then the saved state.
    page.shell.keySaveFailure.reset();
    // The fake now keeps the answer back until answerKeySave(), so the state between the click and
    // the result can be looked at.
    page.shell.holdKeySaves = true;
    field->setText(QStringLiteral("sk-or-third"));
    test::click(save);
    EXPECT_EQ(row->noteLabel()->text().toStdString(), "Saving…");
    EXPECT_FALSE(row->showsSavedState());
    EXPECT_TRUE(field->text().isEmpty());
    // All three controls are disabled while the answer is pending, so neither a second save nor a
    // cancel can cross the first.
    EXPECT_FALSE(field->isEnabled());
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(cancel->isEnabled());
    // The refresh arrives before the answer. A stored key in the model must not end the waiting
    // state, since only the answer says how this save went.
    page.model.set(&State::hasOpenRouterKey, true);
    page.settle();
    EXPECT_EQ(row->noteLabel()->text().toStdString(), "Saving…") << "a refresh while it saves";
    // Must be true: it shows that a save was in fact waiting for its answer.
    ASSERT_TRUE(page.shell.answerKeySave());
    page.shell.holdKeySaves = false;
    EXPECT_TRUE(row->showsSavedState());
    EXPECT_TRUE(field->isEnabled());

    // Without a shell the field is still emptied and editing left.
    page.model.setActions(nullptr);
    test::click(test::named(*page.tab, QStringLiteral("openRouterKeyChange")));
    field->setText(QStringLiteral("sk-or-fourth"));
    test::click(save);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(row->showsSavedState());
}

// Parsing splits at commas, trims each piece and drops the empty ones. "  send it ,, press   enter
// ," gives "send it" and "press   enter" with the inner spaces kept. Upper and lower case, repeats
// and line breaks inside a phrase stay as typed.
TEST(SettingsTab, PhraseListParsingAndSummary)
{
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"", {}},
        {" , ,, ", {}},
        {"  send it ,, press   enter ,", {"send it", "press   enter"}},
        {"\tGo\t,go, Go", {"Go", "go", "Go"}},
        {"line\nbreak", {"line\nbreak"}},
    };
    for (const auto& [draft, phrases] : cases)
        EXPECT_EQ(PhraseListRow::parse(QString::fromUtf8(draft)), phrases) << draft;
    // An empty list is how the feature is turned off, so the summary says that and doesn't show a
    // blank.
    EXPECT_EQ(PhraseListRow::summary({}).toStdString(), "Off");
    EXPECT_EQ(PhraseListRow::summary({"send message", "press enter"}).toStdString(), "“send message”, “press enter”");
}

TEST(SettingsTab, PhraseRowOpensOnTheListAndShowsOffForNone)
{
    test::ensureViewApplication();
    // The other list keeps its two default phrases, so the page shows one row of each kind.
    Page page([](State& s) { s.scratchCommands.clear(); });
    auto* send = test::named<PhraseListRow>(*page.tab, QStringLiteral("output.sendCommands"));
    auto* scratch = test::named<PhraseListRow>(*page.tab, QStringLiteral("output.scratchCommands"));
    EXPECT_EQ(scratch->summaryLabel()->text(), "Off");
    test::click(send->editButton());
    EXPECT_TRUE(send->editing());
    // The list is opened in the form that parse() reads, so saving without a change would give the
    // same phrases back.
    EXPECT_EQ(send->field()->text(), "send message, press enter");
    // No shell: saving still closes the editor.
    send->save();
    // Closing doesn't depend on anyone taking the request, or the user would be stuck in the
    // editor.
    EXPECT_FALSE(send->editing());
    auto* inbox = test::named<PhraseListRow>(*page.tab, QStringLiteral("inbox.notePhrases"));
    auto* help = test::named<TextLabel>(*page.tab, QStringLiteral("inbox.notePhrases.help"));
    EXPECT_EQ(help->text().toStdString(),
        "Start a dictation (Right Alt) with one of these to save it as a note instead of typing it. Comma-separated. "
        "Leave empty to turn off.");
    (void)inbox;
}

// Each case goes through the same steps: open, abandon a draft, open again, type, save, and then
// receive the stored text back from the model.
TEST(SettingsTab, AboutMeEditor)
{
    test::ensureViewApplication();
    struct AboutCase {
        const char* name;
        std::string saved;
        std::string typed;
        std::string written;
    };
    // The outer spaces and breaks are cut and the inner ones kept: "  Sam\nLeeds  \n" is sent as
    // "Sam\nLeeds", and a text of nothing but spaces and breaks is sent as an empty string.
    const AboutCase cases[] = {
        {"blank", "", " \n\t \n", ""},
        {"trimmed, inner breaks kept", "old", "  Sam\nLeeds  \n", "Sam\nLeeds"},
        {"outside text stays text", "", "<b>Mic & Co</b>", "<b>Mic & Co</b>"},
    };
    for (const AboutCase& c : cases) {
        SCOPED_TRACE(c.name);
        Page page([&](State& s) { s.aboutMe = c.saved; });
        page.model.setActions(&page.shell);
        auto* card = test::named<WritingCard>(*page.tab, QStringLiteral("writingCard"));
        auto* addEdit = test::named<PlainButton>(*page.tab, QStringLiteral("aboutMeEdit"));
        // The button's word depends on whether a text is stored: Add for none, Edit for one.
        EXPECT_EQ(addEdit->text().toStdString(), c.saved.empty() ? "Add" : "Edit");
        test::click(addEdit);
        EXPECT_EQ(card->aboutMeEditor()->toPlainText().toStdString(), c.saved);
        // "Cancel" keeps nothing of the draft.
        card->aboutMeEditor()->setPlainText(QStringLiteral("abandoned"));
        card->cancelAboutMe();
        card->editAboutMe();
        // Opening again must load the stored text. Were the draft kept, "abandoned" would appear
        // here.
        EXPECT_EQ(card->aboutMeEditor()->toPlainText().toStdString(), c.saved);
        card->aboutMeEditor()->setPlainText(QString::fromStdString(c.typed));
        card->saveAboutMe();
        EXPECT_FALSE(card->editingAboutMe());
        // Exactly one request: the cancelled draft sent nothing. The blank case also counts one,
        // although the stored text was empty before and after.
        ASSERT_EQ(page.shell.patchLists.size(), 1u);
        EXPECT_EQ(page.shell.patchLists[0][0].value, c.written);
        // The fake doesn't change the model, so the test stores the sent text itself; the label
        // and the button follow at the refresh.
        page.model.set(&State::aboutMe, c.written);
        page.settle();
        auto* text = test::named<TextLabel>(*page.tab, QStringLiteral("aboutMeText"));
        EXPECT_EQ(text->isVisibleTo(page.tab), !c.written.empty());
        // The text is the user's own, so "<b>" has to appear as typed and not as bold.
        EXPECT_EQ(text->textFormat(), Qt::PlainText);
        EXPECT_EQ(addEdit->text().toStdString(), c.written.empty() ? "Add" : "Edit");
    }
}

// The line of sample words must match the chosen segment, so a user can see what the setting
// changes.
TEST(SettingsTab, SpellingShowsItsExamples)
{
    test::ensureViewApplication();
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"british", "british", "colour, organise, centre, travelling"},
        {"american", "american", "color, organize, center, traveling"},
    };
    for (const auto& [spelling, segment, example] : cases) {
        Page page([&](State& s) { s.spelling = spelling; });
        EXPECT_EQ(test::named<SegmentedPicker>(*page.tab, QStringLiteral("cleanup.spelling"))->current(), segment);
        EXPECT_EQ(test::named<TextLabel>(*page.tab, QStringLiteral("spellingExample"))->text().toStdString(), example);
    }
}

TEST(SettingsTab, HotkeyTexts)
{
    test::ensureViewApplication();
    struct HotkeyCase {
        const char* text;
        // A note key on the right Ctrl leaves only the left one for editing, so the subtitle
        // changes from "Ctrl" to "Left Ctrl".
        std::optional<std::string> noteKey;
        std::string cap;
        std::string subtitleKeys;
    };
    const HotkeyCase cases[] = {
        {"right_option", std::nullopt, "Right Alt", "Right Alt + Ctrl"},
        {"right_command", "Right Ctrl", "Right Super", "Right Super + Left Ctrl"},
        {"ctrl+option+v", std::nullopt, "Ctrl+Alt+V", "Ctrl+Alt+V + Ctrl"},
    };
    for (const HotkeyCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The real parser supplies the names, so the stored "right_option" is tested through to
        // the "Right Alt" on the key cap.
        const auto key = Hotkey::parse(c.text);
        ASSERT_TRUE(key);
        Page page([&](State& s) {
            s.hotkeyName = key->displayName();
            // Compared with the row's own constant, so the test follows if the default key
            // changes.
            s.hotkeyIsDefault = std::string(c.text) == HotkeyRow::defaultKeyText;
            s.noteHotkeyName = c.noteKey;
        });
        EXPECT_EQ(test::named<KeyCap>(*page.tab, QStringLiteral("hotkeyKeyCap"))->label().toStdString(), c.cap);
        EXPECT_EQ(page.tab->groups()[4]->subtitleLabel()->text().toStdString(),
            "Select text, hold " + c.subtitleKeys + " and say what to change, or just tap it to polish.");
        auto* back = test::named<PlainButton>(*page.tab, QStringLiteral("hotkey"));
        // The way back is offered only while another key is set. Its text names the default and is
        // the same in both states.
        EXPECT_EQ(back->isVisibleTo(page.tab), !page.model->hotkeyIsDefault);
        EXPECT_EQ(back->text().toStdString(), "Back to Right Alt (default)");
    }
}

TEST(SettingsTab, HotkeyCaptureHints)
{
    test::ensureViewApplication();
    // The page is built with the capture already running, so the first display has to show the
    // prompt in place of the key cap.
    Page page([](State& s) { s.capturingHotkey = true; });
    auto* hint = test::named<TextLabel>(*page.tab, QStringLiteral("hotkeyHint"));
    EXPECT_EQ(hint->text().toStdString(),
        "Press a right-hand Alt or Super key, an F-key, or a combo like Ctrl+Alt+Space. Esc cancels.");
    EXPECT_FALSE(test::named(*page.tab, QStringLiteral("hotkeyKeyCap"))->isVisibleTo(page.tab));
    EXPECT_TRUE(test::named(*page.tab, QStringLiteral("hotkeyPrompt"))->isVisibleTo(page.tab));
    // A hint from the model replaces the general one, for instance after a key that can't be used
    // alone.
    page.model.set(&State::hotkeyCaptureHint,
        std::optional<std::string>(
            "That key alone would stop you typing it. Add Ctrl, Alt or Super, or use an F-key."));
    page.settle();
    EXPECT_EQ(hint->text().toStdString(),
        "That key alone would stop you typing it. Add Ctrl, Alt or Super, or use an F-key.");
    // Both fields are cleared together, as at the end of a capture; the hint must then disappear
    // and not fall back to the general text.
    page.model.modify([](State& s) {
        s.capturingHotkey = false;
        s.hotkeyCaptureHint.reset();
    });
    page.settle();
    EXPECT_FALSE(hint->isVisibleTo(page.tab));
    EXPECT_TRUE(test::named(*page.tab, QStringLiteral("hotkeyKeyCap"))->isVisibleTo(page.tab));
}

TEST(SettingsTab, ARefreshWhileTypingKeepsTextCursorAndFocus)
{
    test::ensureViewApplication();
    Page page;
    // Used on two fields in turn. The text and cursor are set, the model changes elsewhere, and
    // nothing in the field may move. Writing the text again would put the cursor at the end,
    // position 10.
    const auto typeInto = [&](QLineEdit* field) {
        field->setFocus();
        field->setText(QStringLiteral("half-typed"));
        field->setCursorPosition(4);
        page.model.modify([](State& s) {
            // Flipped and not set to a fixed value, so the second call is a real change as well.
            s.sounds = !s.sounds;
            s.engineSummary = "changed";
        });
        page.settle();
        EXPECT_EQ(field->text(), "half-typed");
        EXPECT_EQ(field->cursorPosition(), 4);
        // The window's focus stays in the field (offscreen, no window is ever active).
        EXPECT_EQ(page.root.focusWidget(), field);
    };
    typeInto(page.tab->keyRow()->field());
    auto* send = test::named<PhraseListRow>(*page.tab, QStringLiteral("output.sendCommands"));
    // The phrase field is tested in an open editor; a refresh that closed the editor would lose
    // what was being typed, hence the check at the end.
    send->edit();
    typeInto(send->field());
    EXPECT_TRUE(send->editing());
}

TEST(SettingsTab, NoIconIsMissing)
{
    test::ensureViewApplication();
    // The optional rows are switched on so that their icons are checked as well.
    Page page([](State& s) {
        s.pillLookSupported = true;
        s.liveTextSupported = true;
    });
    // The names are looked up in the built-in set, so a misspelled one fails here with its name.
    // Three kinds of widget draw symbols, and each is searched for separately.
    for (const RowIcon* icon : page.tab->findChildren<RowIcon*>())
        EXPECT_TRUE(Icons::builtIn().has(icon->icon())) << icon->icon();
    for (const SymbolView* symbol : page.tab->findChildren<SymbolView*>())
        EXPECT_TRUE(Icons::builtIn().has(symbol->symbol())) << symbol->symbol();
    for (const PillButton* button : page.tab->findChildren<PillButton*>())
        EXPECT_TRUE(Icons::builtIn().has(button->symbol())) << button->symbol();
}

TEST(SettingsTab, OutsideTextIsShownAsPlainText)
{
    test::ensureViewApplication();
    // Markup is put into a permission title and a phrase, two texts that the tab receives from the
    // model.
    Page page([](State& s) {
        s.permissions = {{"Privacy_Microphone", "<b>Mic</b> & Co", "why", true}};
        s.sendCommands = {"<i>go</i> & send"};
    });
    // QLabel guesses the format unless it is told, so a single label without a fixed format would
    // turn such a text into markup. Every label on the page is checked, not only those two.
    for (const QLabel* label : page.tab->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    auto* row = test::named<SettingRow>(*page.tab, QStringLiteral("permission.Privacy_Microphone"));
    EXPECT_EQ(row->titleLabel()->text().toStdString(), "<b>Mic</b> & Co");
    auto* spelling = test::named<SegmentedPicker>(*page.tab, QStringLiteral("cleanup.spelling"));
    // A segment is a button, where a single & would mark a shortcut letter; the doubled one is
    // drawn as one.
    EXPECT_EQ(spelling->segment("british")->text().toStdString(), "British && Irish");
}

TEST(SettingsTab, PermissionRowsAndButtons)
{
    test::ensureViewApplication();
    // With everything granted each row shows "Allowed" in place of a button.
    Page all([](State& s) {
        for (auto& permission : s.permissions)
            permission.granted = true;
    });
    auto* card = test::named<SettingsCard>(*all.tab, QStringLiteral("permissionsCard"));
    EXPECT_EQ(card->findChildren<RowDivider*>().size(), 2); // between the three rows, none after the last
    int allowed = 0;
    // The comparison adds 1 for each match, so this counts the labels that say "Allowed".
    for (const TextLabel* label : card->findChildren<TextLabel*>())
        allowed += label->text() == "Allowed";
    EXPECT_EQ(allowed, 3);
    // A granted permission no longer needs its reason, so the microphone's text must not be in any
    // label.
    for (const TextLabel* label : all.tab->findChildren<TextLabel*>())
        EXPECT_NE(label->text().toStdString(), "To hear you");

    Page none([](State& s) {
        for (auto& permission : s.permissions)
            permission.granted = false;
        // Without sound settings to open, the microphone's button would lead nowhere, so it is
        // hidden although the permission is missing.
        s.soundSettingsAvailable = false;
    });
    EXPECT_FALSE(test::named(*none.tab, QStringLiteral("panelOpenPrivacy.Privacy_Microphone"))->isVisibleTo(none.tab));
    EXPECT_EQ(test::named<QPushButton>(*none.tab, QStringLiteral("panelOpenPrivacy.Privacy_Accessibility"))->text(),
        "Turn On");
    // The button for noticing keys says "Help" where the accessibility one says "Turn On".
    EXPECT_EQ(
        test::named<QPushButton>(*none.tab, QStringLiteral("panelOpenPrivacy.Privacy_ListenEvent"))->text(), "Help");
}

TEST(SettingsTab, PicturesLightAndDark)
{
    test::ensureViewApplication();
    std::optional<QImage> previous;
    for (const auto appearance : {Design::Appearance::light, Design::Appearance::dark}) {
        // Filled with a stored key, a routed model, app styles and a personal text, so the
        // pictures show the fuller states of the cards.
        Page page(
            [](State& s) {
                s.hasOpenRouterKey = true;
                s.cleanupProvider = "openrouter";
                s.currentModelID = "meta-llama/llama-3.3-70b-instruct";
                s.appStyles = {{"Slack", "casual"}, {"Mail", "formal"}};
                s.aboutMe = "I'm Sam, I run a small design studio in Leeds.";
            },
            4);
        // Applied before the height is measured, so the measurement is made in the look that is
        // drawn.
        Design::apply(page.root, appearance);
        // The root is stretched to the whole page, so the picture isn't cut off. heightForWidth()
        // returns -1 when the layout has no such height; the size hint then decides.
        page.root.setFixedHeight(std::max(page.root.heightForWidth(360), page.root.sizeHint().height()));
        // Lets the new height reach the layout before the picture is taken.
        test::settle();
        const QImage image = test::snapshot(page.root, 2);
        const char* name = appearance == Design::Appearance::light ? "settings-light.png" : "settings-dark.png";
        ASSERT_TRUE(image.save(QString::fromStdString((test::pictureFolder() / name).string())));
        EXPECT_EQ(image.width(), 720);
        // The picture is at scale 2, so this asks for a page more than 2000 points tall; a
        // collapsed layout would be far shorter.
        EXPECT_GT(image.height(), 2 * 2000);
        // Not blank: more than one colour.
        const QRgb first = image.pixel(0, 0);
        bool varied = false;
        // Both loops stop at the first pixel that differs from the corner.
        for (int y = 0; y < image.height() && !varied; y += 7)
            for (int x = 0; x < image.width() && !varied; x += 5)
                varied = image.pixel(x, y) != first;
        EXPECT_TRUE(varied);
        // Only the second round has a picture to compare with: light comes first, then dark.
        if (previous) {
            EXPECT_NE(image, *previous);
        }
        previous = image;
    }
}

} // namespace
} // namespace tamblor

namespace tamblor {
namespace {

PanelModel::SpeechModelRow speechRow(std::string id, std::optional<std::string> progress = std::nullopt)
{
    PanelModel::SpeechModelRow row;
    row.id = std::move(id);
    // Copied from row.id, because the parameter was moved from on the line before.
    row.title = row.id;
    row.progressText = std::move(progress);
    return row;
}

TEST(SettingsTab, SpeechModelRowsWithDividersBetweenAndUpdatedInPlace)
{
    // The card is built alone here, without a Page, so that the two callbacks can be the test's
    // own and record what they are asked.
    test::ensureViewApplication();
    VirtualScheduler scheduler;
    PanelModel model(scheduler);
    model.set(&State::speechModels, std::vector{speechRow("a"), speechRow("b"), speechRow("c")});
    // Declared before the card, because its callbacks write to both lists and must not outlive
    // them.
    std::vector<std::string> made;
    std::vector<std::string> updated;
    // The card comes back without a parent, so the test owns it.
    std::unique_ptr<SettingsCard> card(SettingsGroups::speechModelsCard(
        model,
        [&](PanelModel&, const PanelModel::SpeechModelRow& row) {
            made.push_back(row.id);
            auto* widget = new QWidget;
            widget->setObjectName(QString::fromStdString(row.id));
            return widget;
        },
        [&](QWidget* widget, const PanelModel::SpeechModelRow& row) {
            updated.push_back(widget->objectName().toStdString() + "=" + row.progressText.value_or("-"));
        }));
    EXPECT_EQ(made, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(card->findChildren<RowDivider*>().size(), 2);

    // Progress on one model: the same rows, told their new state.
    model.set(&State::speechModels, std::vector{speechRow("a"), speechRow("b", "40%"), speechRow("c")});
    card->refresh();
    EXPECT_EQ(made.size(), 3u);
    // No entry comes from building the card: a row fresh from the maker isn't updated as well.
    EXPECT_EQ(updated, (std::vector<std::string>{"a=-", "b=40%", "c=-"}));

    // Another list: made again, still no divider after the last.
    model.set(&State::speechModels, std::vector{speechRow("a")});
    card->refresh();
    // With a different set of ids everything is made again, even "a", which was there before.
    EXPECT_EQ(made, (std::vector<std::string>{"a", "b", "c", "a"}));
    EXPECT_EQ(card->findChildren<RowDivider*>().size(), 0);
}

// The Settings page's speech models are the full rows: icon, state line and the control of the
// state; Remove asks the shell, and a newer state reaches the same row.
TEST(SettingsTab, SpeechModelsAreTheFullRowsThatFollowTheirState)
{
    test::ensureViewApplication();
    // The rows come from the Page defaults: English first, installed, and German second, not
    // installed.
    Page page;
    page.model.setActions(&page.shell);
    const auto rows = page.tab->findChildren<SpeechModelRowView*>();
    ASSERT_EQ(rows.size(), 2);
    for (SpeechModelRowView* row : rows) {
        EXPECT_FALSE(row->compact());
        EXPECT_NE(row->findChild<RowIcon*>(), nullptr);
    }
    // The control follows from the row's state alone: an installed model gets the installed
    // control, one without progress or installation a download.
    EXPECT_EQ(SpeechModelRowView::control(rows[0]->row()), SpeechModelRowView::Control::installed);
    EXPECT_EQ(SpeechModelRowView::control(rows[1]->row()), SpeechModelRowView::Control::download);
    auto* remove = rows[0]->findChild<PlainButton*>(QStringLiteral("removeModel"));
    ASSERT_NE(remove, nullptr);
    test::click(remove);
    ASSERT_EQ(page.shell.operations(), std::vector<std::string>{"panelRemoveSpeechModel"});
    // The request names the model by its id and not by the title the user sees.
    EXPECT_EQ(page.shell.calls[0].arguments, std::vector<std::string>{"small.en-q8_0"});

    page.model.modify([](State& s) {
        // The fraction gives the percentage, 0.5 becoming "50%", while the amount in words is
        // passed along as text.
        s.speechModels[1].fraction = 0.5;
        s.speechModels[1].progressText = "132 MB of 264 MB";
    });
    page.settle();
    // The same pointers as before: the progress has to reach the existing rows, because a download
    // reports often and new rows each time would lose focus and presses.
    ASSERT_EQ(page.tab->findChildren<SpeechModelRowView*>(), rows);
    EXPECT_EQ(rows[1]->findChild<TextLabel*>(QStringLiteral("downloadPercent"))->text(), "50%");
    // While a download runs, the row offers a way to stop it.
    EXPECT_NE(rows[1]->findChild<PlainButton*>(QStringLiteral("downloadStop")), nullptr);
}

} // namespace
} // namespace tamblor
