// The tray icon's menu: built as data from the state of things, shown through Qt actions, rebuilt
// only when it changes, and what its items and the key dialog do.
#include "app/AppTestSupport.h"
#include "app/KeyDialog.h"
#include "app/StatusMenu.h"
#include "app/TrayStatusItem.h"
#include "panel/ViewTestSupport.h"

#include "cleanup/OpenRouterCatalog.h"
#include "platform/LoginItem.h"
#include "settings/KeyStore.h"
#include "standins/GeneratedCatalog.h"
#include "support/Files.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <expected>
#include <thread>
#include <vector>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;

namespace {

// Returns the first entry whose title starts with the prefix, or null. Separators are skipped and
// submenus are not searched, so a submenu has to be passed by itself. The prefix must be long
// enough to tell rows apart: "Cleanup: " finds the summary line, "Cleanup Model" the submenu. The
// pointer leads into the vector passed in; with a temporary menu it may only be used within the
// same expression.
const MenuEntry* find(const std::vector<MenuEntry>& menu, std::string_view prefix)
{
    for (const MenuEntry& entry : menu) {
        if (entry.kind != MenuEntry::Kind::separator && entry.title.starts_with(prefix))
            return &entry;
    }
    return nullptr;
}

// Separators become "—", so that one comparison covers their places as well as the texts and the
// order.
std::vector<std::string> titles(const std::vector<MenuEntry>& menu)
{
    std::vector<std::string> found;
    for (const MenuEntry& entry : menu)
        found.push_back(entry.kind == MenuEntry::Kind::separator ? "—" : entry.title);
    return found;
}

// A catalogue read from its cache file, as the program starts with it.
class CatalogueFixture {
public:
    explicit CatalogueFixture(const std::string& reply)
    {
        // The file has to be there before the catalogue is made: the tests use its models straight
        // after construction, without running the pool or the scheduler.
        Files::writeAtomically(file, reply);
        catalog = std::make_unique<OpenRouterCatalog>(scheduler, pool, "http://127.0.0.1:9", file);
    }
    // The catalogue was given the pool and the scheduler, so it goes first; the pool is then shut
    // down while the scheduler it points to still exists.
    ~CatalogueFixture()
    {
        catalog.reset();
        pool.shutdown();
    }
    // Members are initialised in the order they are declared: home before file, which is built
    // from its root, and the scheduler before the pool, which takes its address.
    const TestHome& home = TestHome::get();
    std::filesystem::path file = home.root / "menu-catalogue.json";
    VirtualScheduler scheduler;
    WorkerPool pool{&scheduler, 1, "menu-test"};
    std::unique_ptr<OpenRouterCatalog> catalog;
};

// A well-formed reply without models, for the tests that need a catalogue but no entries in it.
const std::string emptyReply = R"({"data": []})";

TEST(StatusMenuRulesTest, TheStatusLineAndTheUpdateRow)
{
    CatalogueFixture none(emptyReply);
    using Phase = StatusMenuState::Phase;
    using Updater = StatusMenuState::UpdaterPhase;
    // What the first two entries of the menu must say. Normally the second is the "Enabled"
    // switch; while an update is downloading, installing or has failed, the update row takes that
    // place and the switch is no longer at index 1.
    struct Row {
        Phase phase;
        bool enabled;
        Updater updater;
        std::optional<std::string> offered;
        std::string first;
        std::string second;
    };
    for (const Row& row : {Row{Phase::idle, true, Updater::idle, {}, "Tamblor — Ready", "Enabled"},
             Row{Phase::idle, false, Updater::idle, {}, "Tamblor — Off", "Enabled"},
             Row{Phase::recordingHeld, true, Updater::idle, {}, "Tamblor — Listening…", "Enabled"},
             Row{Phase::waitingForSecondTap, true, Updater::idle, {}, "Tamblor — Listening…", "Enabled"},
             Row{Phase::recordingHandsFree, true, Updater::idle, {}, "Tamblor — Listening (hands-free)…", "Enabled"},
             Row{Phase::processing, true, Updater::idle, {}, "Tamblor — Transcribing…", "Enabled"},
             Row{Phase::waitingForKeyboard, true, Updater::idle, {}, "Tamblor — Waiting for keyboard…", "Enabled"},
             Row{Phase::idle, true, Updater::downloading, "2.0", "Tamblor — Ready", "Downloading the update…"},
             Row{Phase::idle, true, Updater::installing, {}, "Tamblor — Ready",
                 "Installing… Tamblor restarts in a moment."},
             Row{Phase::idle, true, Updater::failed, "2.0", "Tamblor — Ready", "Update to Tamblor 2.0"}}) {
        // A new state for each row, so that everything the row doesn't name keeps its default.
        StatusMenuState state;
        state.phase = row.phase;
        state.enabled = row.enabled;
        state.updater = row.updater;
        state.offeredVersion = row.offered;
        const auto menu = StatusMenu::build(state, *none.catalog);
        EXPECT_EQ(menu[0].title, row.first);
        // The status line only informs: it can't be chosen in any phase.
        EXPECT_FALSE(menu[0].enabled);
        EXPECT_EQ(menu[1].title, row.second);
        // Only the switch carries a check mark to compare. It follows the setting, while its title
        // stays "Enabled" also when the program is off.
        if (row.second == "Enabled") {
            EXPECT_EQ(menu[1].checked, row.enabled);
        }
    }
}

TEST(StatusMenuRulesTest, RowsThatComeAndGo)
{
    CatalogueFixture none(emptyReply);
    // One change to a default state and the one entry it should affect. The title serves twice: as
    // the prefix to look for, and as the whole text once the entry is found. A row that expects no
    // entry can therefore give a short prefix, such as "Undo Learned", which rules out both the
    // singular and the plural form.
    struct Row {
        const char* name;
        std::function<void(StatusMenuState&)> change;
        std::string title;
        bool present;
        bool enabled;
        // Empty means that the entry has no check mark at all, which is different from false, a
        // mark that is switched off.
        std::optional<bool> checked;
    };
    const std::vector<Row> rows{
        {"noTranscript", [](StatusMenuState&) {}, "Copy Last Transcript", true, false, {}},
        {"transcript", [](StatusMenuState& s) { s.hasLastTranscript = true; }, "Copy Last Transcript", true, true, {}},
        {"noRecording", [](StatusMenuState&) {}, "Retry Last Recording", true, false, {}},
        {"recordingWhileBusy",
            [](StatusMenuState& s) {
                // The length comes from the samples at 16000 a second: 75 * 16000 is 75 seconds,
                // shown as 1:15. The 8000 samples of the next row are half a second and show as
                // 0:01, not 0:00.
                s.lastRecordingSamples = 75 * 16000;
                // A busy controller greys the row out but leaves it in place with its length.
                s.controllerIdle = false;
            },
            "Retry Last Recording (1:15)", true, false, {}},
        {"recordingAtRest", [](StatusMenuState& s) { s.lastRecordingSamples = 8000; }, "Retry Last Recording (0:01)",
            true, true, {}},
        {"oneLearned", [](StatusMenuState& s) { s.learnedWords = {"x"}; }, "Undo Learned Word “x”", true, true, {}},
        {"twoLearned",
            [](StatusMenuState& s) {
                // With more than one word the title changes to the plural and lists them in order,
                // each in its own quotes.
                s.learnedWords = {"x", "y"};
            },
            "Undo Learned Words “x”, “y”", true, true, {}},
        {"nothingLearned", [](StatusMenuState&) {}, "Undo Learned", false, false, {}},
        {"noFailedNote", [](StatusMenuState&) {}, "Retry Note Recording", false, false, {}},
        {"failedNoteAtRest", [](StatusMenuState& s) { s.failedNoteSamples = 75 * 16000; },
            "Retry Note Recording (1:15)", true, true, {}},
        {"failedNoteWhileBusy",
            [](StatusMenuState& s) {
                // The failed note follows the same rules for length and busy state as the last
                // recording, with one difference: without a failed note its row is absent, where
                // the recording's row stays and is greyed out.
                s.failedNoteSamples = 8000;
                s.controllerIdle = false;
            },
            "Retry Note Recording (0:01)", true, false, {}},
        {"historyOff", [](StatusMenuState& s) { s.historyKeepDays = 0; }, "Show History…", false, false, {}},
        {"historyOffPause", [](StatusMenuState& s) { s.historyKeepDays = 0; }, "Pause History", false, false, {}},
        {"emptyHistory", [](StatusMenuState&) {}, "Show History…", true, false, {}},
        {"paused", [](StatusMenuState& s) { s.historyPaused = true; }, "Pause History", true, true, true},
        {"hotkeyError", [](StatusMenuState& s) { s.hotkeyError = "Unknown hotkey \"hyper\""; },
            "⚠︎ Unknown hotkey \"hyper\"", true, false, {}},
        {"brokenFile", [](StatusMenuState& s) { s.configError = true; }, "⚠︎ config.json has an error — see log",
            true, false, {}},
        {"noWhisper",
            [](StatusMenuState& s) {
                // The summary is given as the settings would word it; the menu appends the warning
                // to it. This row and the next each take away one thing only, so that each warning
                // is seen alone.
                s.engineSummary = "Local whisper.cpp";
                s.localEngine = true;
                s.whisperFound = false;
            },
            "Transcription: Local whisper.cpp  ⚠︎ whisper-cli not found", true, false, {}},
        {"noModel",
            [](StatusMenuState& s) {
                s.engineSummary = "Local whisper.cpp";
                s.localEngine = true;
                s.localModelFound = false;
            },
            "Transcription: Local whisper.cpp  ⚠︎ model not downloaded", true, false, {}},
        {"missingModels", [](StatusMenuState& s) { s.speechModelsMissing = true; }, "Download Speech Model…", true,
            true, {}},
        {"spendNotCounted", [](StatusMenuState& s) { s.spendSummary = "Cleanup spend: $0.00"; }, "Cleanup spend", false,
            false, {}},
        {"spendCounted",
            [](StatusMenuState& s) {
                // The flag decides whether the row appears, not the text: the row before has a
                // summary too, and no entry may come of it.
                s.spendSummary = "Cleanup spend: $0.0004 · 1 dictation";
                s.spendCounted = true;
            },
            "Cleanup spend: $0.0004 · 1 dictation", true, false, {}},
        {"loginItem", [](StatusMenuState& s) { s.launchAtLogin = true; }, "Launch at Login", true, true, true},
        {"loginItemSwitchedOffByTheDesktop", [](StatusMenuState& s) { s.launchAtLoginSwitchedOff = true; },
            "Launch at Login (off in the desktop's startup settings)", true, true, false},
        {"keyboardFree", [](StatusMenuState&) {}, "⚠︎ Another window holds the keyboard", false, false, {}},
        {"keyboardHeldElsewhere", [](StatusMenuState& s) { s.keyboardHeldElsewhere = true; },
            "⚠︎ Another window holds the keyboard (password prompt, screen lock or secure keyboard): dictations "
            "can't "
            "be typed",
            true, false, {}},
        {"defaultMicrophone", [](StatusMenuState&) {}, "Microphone: system default", true, true, {}},
    };
    for (const Row& row : rows) {
        StatusMenuState state;
        row.change(state);
        const auto menu = StatusMenu::build(state, *none.catalog);
        const MenuEntry* entry = find(menu, row.title);
        // Asserted before the entry is used. An entry that is rightly absent ends its row here,
        // and the enabled and checked values given for it mean nothing.
        ASSERT_EQ(entry != nullptr, row.present) << row.name;
        if (!entry)
            continue;
        // The lookup accepted any title that starts this way, so only this comparison notices
        // extra text, such as a length after "Retry Last Recording" when there is no recording.
        EXPECT_EQ(entry->title, row.title) << row.name;
        EXPECT_EQ(entry->enabled, row.enabled) << row.name;
        EXPECT_EQ(entry->checked, row.checked) << row.name;
    }
}

TEST(StatusMenuRulesTest, MicrophoneChoices)
{
    StatusMenuState state;
    // One device for each way a title is formed: USB adds nothing to the name, Bluetooth and
    // built-in add theirs in brackets. The third name holds characters with a meaning in Qt menus
    // and in markup, which must come through the menu data unchanged.
    state.devices = {AudioDevice{1, "Studio", "alsa_input.usb-studio", AudioDevice::transportUSB},
        AudioDevice{2, "Buds", "bluez_input.buds", AudioDevice::transportBluetooth},
        AudioDevice{3, "Mic & <b>Co</b>", "alsa_input.pci", AudioDevice::transportBuiltIn}};
    state.defaultInputName = "Studio";
    struct Row {
        std::string preference;
        std::vector<bool> checks; // Automatic, System Default, then the devices
    };
    // An empty preference counts as automatic, and "DEFAULT" shows that the case of that word
    // doesn't matter. Device names are matched exactly: "Buds" checks its row, while "buds" and
    // the identifier "bluez_input.buds" check nothing, not even Automatic.
    for (const Row& row :
        {Row{"", {true, false, false, false, false}}, Row{"Automatic", {true, false, false, false, false}},
            Row{"DEFAULT", {false, true, false, false, false}}, Row{"system", {false, true, false, false, false}},
            Row{"Buds", {false, false, false, true, false}}, Row{"buds", {false, false, false, false, false}},
            Row{"bluez_input.buds", {false, false, false, false, false}}}) {
        state.micPreference = row.preference;
        const auto menu = StatusMenu::microphoneMenu(state);
        EXPECT_EQ(titles(menu),
            (std::vector<std::string>{"Automatic",
                "    Built-in mic when headphones are Bluetooth (keeps them in hi-fi mode)", "System Default (Studio)",
                "—", "Studio", "Buds (Bluetooth)", "Mic & <b>Co</b> (built-in)"}));
        // Indexes 1 and 3 are left out, being the explanation under Automatic and the separator.
        // The five values left line up with the five checks of the row.
        const std::vector<bool> checks{menu[0].checked.value_or(false), menu[2].checked.value_or(false),
            menu[4].checked.value_or(false), menu[5].checked.value_or(false), menu[6].checked.value_or(false)};
        EXPECT_EQ(checks, row.checks) << row.preference;
        // The value is the bare name, without the "(Bluetooth)" of the title, because it is what a
        // later preference is compared with.
        EXPECT_EQ(menu[5].value, "Buds");
        EXPECT_FALSE(menu[1].enabled);
    }
}

TEST(StatusMenuRulesTest, CleanupModelMenuWithoutACatalogue)
{
    CatalogueFixture none(emptyReply);
    StatusMenuState state;
    // Cleanup being off adds a note but hides nothing: the key, the hint about the missing list
    // and the command to load it are still offered.
    state.cleanupEnabled = false;
    const auto menu = StatusMenu::cleanupModelMenu(state, *none.catalog);
    EXPECT_EQ(menu[0].title, "⚠︎ Add your OpenRouter API key to use these models");
    EXPECT_EQ(menu[1].action, "setOpenRouterKey");
    EXPECT_TRUE(find(menu, "Cleanup is off"));
    EXPECT_TRUE(find(menu, "Model list not loaded yet"));
    EXPECT_TRUE(find(menu, "Load Model List"));
    EXPECT_FALSE(find(menu, "Change OpenRouter API Key…"));
    // The same state is carried on and the catalogue stays empty, so the differences below come
    // only from the fields set here.
    state.catalogLoading = true;
    state.hasOpenRouterKey = true;
    state.cleanupIsOpenRouter = true;
    state.cleanerModel = "acme/unknown";
    state.catalogError = "timed out";
    const auto loading = StatusMenu::cleanupModelMenu(state, *none.catalog);
    // With no catalogue entry to take a name from, the id itself stands in the title. The
    // separator directly after it shows that the price line, which a known model gets there, is
    // left out.
    EXPECT_EQ(loading[0].title, "Current: acme/unknown");
    EXPECT_EQ(loading[1].kind, MenuEntry::Kind::separator);
    EXPECT_TRUE(find(loading, "Loading model list…"));
    EXPECT_TRUE(find(loading, "Change OpenRouter API Key…"));
    // The last error is the final entry, and it is shown also while a new load is running.
    EXPECT_EQ(loading.back().title, "⚠︎ timed out");
    // A model the catalogue doesn't know gets no price on the cleanup line.
    state.cleanupSummary = "OpenRouter · acme/unknown";
    EXPECT_TRUE(find(StatusMenu::build(state, *none.catalog), "Cleanup: OpenRouter · acme/unknown"));
    // The check before would accept a price after the name, since find() compares only the
    // beginning; this one compares the whole line.
    EXPECT_EQ(find(StatusMenu::build(state, *none.catalog), "Cleanup: ")->title, "Cleanup: OpenRouter · acme/unknown");
}

TEST(StatusMenuRulesTest, BothSubmenusOverTheGeneratedCatalogue)
{
    // Generated models, so that the expected order and counts are taken from the catalogue itself
    // instead of being written out here.
    const test::GeneratedCatalog generated = test::generateCatalog(120);
    CatalogueFixture catalogue(generated.modelsReply);
    const OpenRouterCatalog& catalog = *catalogue.catalog;
    // The catalogue keeps only some kinds of model; a wrong count here would make the comparisons
    // below meaningless.
    ASSERT_EQ(catalog.models().size(), generated.keptIds.size());
    // Twelve are more than the test reads: two favourites and the six after them are indexes 0 to
    // 7.
    const auto cheapest = catalog.cheapest(12);
    const auto free = catalog.freeModels();
    ASSERT_FALSE(free.empty());

    StatusMenuState state;
    state.hasOpenRouterKey = true;
    state.cleanupIsOpenRouter = true;
    state.cleanerModel = cheapest[0].id;
    // The unknown id stands between two known ones, so that leaving it out must neither end the
    // list nor leave a gap.
    state.favorites = {cheapest[0].id, "nobody/missing", cheapest[1].id};
    state.devices = {AudioDevice{7, "Headset", "usb-headset", AudioDevice::transportUSB}};
    state.micPreference = "Headset";
    state.chosenMicrophone = "Headset";
    state.routing = OpenRouterRouting::throughput;
    state.cleanupSummary = "OpenRouter · " + cheapest[0].id;

    const auto menu = StatusMenu::build(state, catalog);
    const MenuEntry* microphone = find(menu, "Microphone: Headset");
    ASSERT_TRUE(microphone);
    EXPECT_TRUE(microphone->enabled);
    // The devices come last in the submenu and there is one of them, so back() is the headset.
    EXPECT_EQ(microphone->submenu.back().checked, true);
    const MenuEntry* cleanupLine = find(menu, "Cleanup: ");
    ASSERT_TRUE(cleanupLine);
    // The price is on the line because the catalogue knows this model; for an unknown one the line
    // ends after the summary.
    EXPECT_NE(cleanupLine->title.find(" per 1k dictations"), std::string::npos) << cleanupLine->title;

    const MenuEntry* models = find(menu, "Cleanup Model");
    ASSERT_TRUE(models);
    const auto& sub = models->submenu;
    EXPECT_EQ(sub[0].title, "Current: " + cheapest[0].name);
    // The indented line under the current model is the one that is missing for a model the
    // catalogue doesn't know.
    EXPECT_TRUE(sub[1].title.starts_with("    ")) << sub[1].title;
    const MenuEntry* recommended = find(sub, "Recommended");
    ASSERT_TRUE(recommended);
    EXPECT_EQ(recommended->kind, MenuEntry::Kind::section);
    EXPECT_FALSE(recommended->enabled);
    // Favourites first (the unknown one left out), then the cheapest without them, six at most.
    std::vector<std::string> ids;
    // Goes over the direct entries only. The models inside "All Models by Provider" sit one level
    // deeper and are not collected, which keeps the recommended ones at the front of the list.
    for (const MenuEntry& entry : sub) {
        if (entry.action == "selectModel")
            ids.push_back(entry.value);
    }
    // At least, not exactly: other sections of the same submenu may add models after these eight.
    ASSERT_GE(ids.size(), 2u + 6u);
    EXPECT_EQ(ids[0], cheapest[0].id);
    EXPECT_EQ(ids[1], cheapest[1].id);
    // The favourites are the two cheapest, so the list without them goes on with the third: ids[2]
    // is cheapest[2], and ids[7] is cheapest[7]. A favourite repeated here would shift everything
    // after it.
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(ids[2 + i], cheapest[2 + i].id);
    EXPECT_TRUE(find(sub, "Free (rate-limited; free providers may log prompts)"));
    const MenuEntry* all = find(sub, "All Models by Provider (");
    ASSERT_TRUE(all);
    EXPECT_EQ(all->title, "All Models by Provider (" + std::to_string(catalog.models().size()) + ")");
    EXPECT_EQ(all->submenu.size(), catalog.byVendor().size());
    // A provider's row is marked when the model in use is somewhere below it, so exactly one may
    // be.
    std::size_t checkedVendors = 0;
    for (const MenuEntry& vendor : all->submenu) {
        checkedVendors += vendor.checked.value_or(false) ? 1 : 0;
        for (const MenuEntry& item : vendor.submenu) {
            // Routing that may pick a pricier host says "from", never "≈".
            EXPECT_EQ(item.title.find("≈ "), std::string::npos) << item.title;
            // The mark is optional, and an empty one equals neither true nor false: each model
            // must have a mark, set only for the one in use.
            EXPECT_EQ(item.checked, item.value == cheapest[0].id);
        }
    }
    EXPECT_EQ(checkedVendors, 1u);
    const MenuEntry* routing = find(sub, "Routing: fastest");
    ASSERT_TRUE(routing);
    // The first routing choice has an empty value, and that is what "selectRouting" then writes to
    // the settings.
    EXPECT_EQ(routing->submenu[0].value, "");
    EXPECT_EQ(routing->submenu[2].checked, true);
    EXPECT_EQ(routing->submenu[4].title, "Listed prices are the usual rate. \"Fastest\" and \"Quickest\"");
    EXPECT_TRUE(find(sub, "Refresh Model List"));
    const MenuEntry* styles = find(sub, "Default Style: Standard");
    ASSERT_TRUE(styles);
    EXPECT_EQ(titles(styles->submenu), (std::vector<std::string>{"Standard", "Casual", "Formal", "Code", "Prompt"}));

    // A free model in use says so on the cleanup line.
    state.cleanerModel = free[0].id;
    // Only cleanerModel was changed; cleanupSummary still names the earlier model. The ending
    // therefore comes from looking up the model in use, not from the summary's text.
    EXPECT_TRUE(find(StatusMenu::build(state, catalog), "Cleanup: ")->title.ends_with(" · free"));
}

TEST(StatusMenuRulesTest, QtActionsShowOutsideTextLiterally)
{
    // QApplication keeps referring to argc and argv for as long as it lives, so they are declared
    // before it and go after it.
    int argc = 1;
    char name[] = "status-menu-test";
    char* argv[] = {name, nullptr};
    // A process can have only one application object, and another test may have made it already.
    std::unique_ptr<QApplication> app;
    if (!QApplication::instance())
        app = std::make_unique<QApplication>(argc, argv);
    // Declared after the application so that it is destroyed first: a widget must not outlive the
    // application.
    QMenu menu;
    std::vector<std::pair<std::string, std::string>> chosen;
    MenuEntry device = MenuEntry::command("Mic & <b>Co</b>", "selectMicrophone", "Mic & <b>Co</b>");
    device.checked = true;
    // The empty action marks an entry that only opens its submenu.
    MenuEntry parent = MenuEntry::command("Microphone: Mic & <b>Co</b>", "");
    parent.submenu = {device, MenuEntry::info("line")};
    StatusMenu::fill(menu, {MenuEntry::section("Section"), parent, MenuEntry::separator()},
        [&](const std::string& action, const std::string& value) { chosen.emplace_back(action, value); });
    const auto actions = menu.actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_TRUE(actions[1]->isEnabled());
    EXPECT_TRUE(actions[2]->isSeparator());
    ASSERT_TRUE(actions[1]->menu());
    QAction* item = actions[1]->menu()->actions()[0];
    // In a menu text Qt takes a single "&" as the mark of a shortcut letter and shows "&&" as one.
    // The text is therefore escaped, while iconText(), which Qt derives from it with such marks
    // removed, gives back the original name.
    EXPECT_EQ(item->iconText().toStdString(), "Mic & <b>Co</b>");
    EXPECT_EQ(item->text().toStdString(), "Mic && <b>Co</b>");
    EXPECT_TRUE(item->isChecked());
    EXPECT_FALSE(actions[1]->menu()->actions()[1]->isEnabled());
    item->trigger();
    // The callback gets the name as it was given, not the escaped text: with "&&" in it the name
    // would match no device.
    EXPECT_EQ(chosen, (std::vector<std::pair<std::string, std::string>>{{"selectMicrophone", "Mic & <b>Co</b>"}}));
}

// The tray icon's own menu, open: Ctrl+Q, Ctrl+R and Ctrl+, choose their items as a click would,
// also from an open submenu, and close the menu. Other keys choose nothing.
TEST(StatusMenuRulesTest, KeyEquivalentsChooseTheirItemsWhileTheMenuIsOpen)
{
    test::ensureViewApplication();
    CatalogueFixture none(emptyReply);
    TrayStatusItem tray;
    std::vector<std::string> chosen;
    // Quitting has a callback of its own, apart from the other actions. Both write to the same
    // list, so the checks below needn't tell them apart.
    tray.onQuit = [&] { chosen.emplace_back("quit"); };
    tray.onMenuAction = [&](const std::string& action, const std::string&) { chosen.push_back(action); };
    tray.setMenu(StatusMenu::build(StatusMenuState{}, *none.catalog));
    QMenu& menu = tray.menu();
    // Qt offers a key press as a ShortcutOverride before the KeyPress itself, and a menu may act
    // on either, so both are sent. sendEvent() delivers at once: the result can be read directly
    // afterwards.
    const auto press = [](QWidget& target, int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent shortcutOverride(QEvent::ShortcutOverride, key, modifiers);
        QApplication::sendEvent(&target, &shortcutOverride);
        QKeyEvent keyPress(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(&target, &keyPress);
    };
    for (const auto& [key, action] : {std::pair{int(Qt::Key_Q), "quit"}, std::pair{int(Qt::Key_R), "reloadSettings"},
             std::pair{int(Qt::Key_Comma), "openSettings"}}) {
        SCOPED_TRACE(action);
        chosen.clear();
        menu.popup(QPoint(10, 10));
        QApplication::processEvents();
        ASSERT_TRUE(menu.isVisible());
        // A letter no item uses, with Ctrl, and then the right key without Ctrl: neither may
        // choose anything or keep the real combination from working next.
        press(menu, Qt::Key_W, Qt::ControlModifier);
        press(menu, key, Qt::NoModifier);
        EXPECT_TRUE(chosen.empty());
        press(menu, key, Qt::ControlModifier);
        EXPECT_EQ(chosen, std::vector<std::string>{action});
        // Choosing closes the menu, so each round of the loop opens it again.
        EXPECT_FALSE(menu.isVisible());
    }
    // The microphone submenu open over the menu.
    QMenu* microphones = nullptr;
    // The submenu is found through the Qt actions because the key has to be sent to its own
    // widget.
    for (QAction* action : menu.actions()) {
        if (action->menu() && action->text().startsWith(QStringLiteral("Microphone")))
            microphones = action->menu();
    }
    ASSERT_TRUE(microphones);
    chosen.clear();
    menu.popup(QPoint(10, 10));
    microphones->popup(QPoint(60, 10));
    QApplication::processEvents();
    // The submenu has no Quit item; the key must reach the items of the menu it belongs to.
    press(*microphones, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(chosen, std::vector<std::string>{"quit"});
    EXPECT_FALSE(menu.isVisible());
    EXPECT_FALSE(microphones->isVisible());
}

// What the dialog said after its last Save: empty when it was stored (the dialog then closes), else
// the reason.
std::vector<std::string> dialogFailures;

// A coroutine, so everything comes in by value: after the co_await the caller's own variables may
// be gone, while the copies live as long as the task.
Task<KeyDialog::Answer> reply(std::function<KeyDialog::Answer(const KeyDialog::Texts&)> answer,
    KeyDialog::Texts texts,
    KeyDialog::SaveStep save)
{
    KeyDialog::Answer given = answer(texts);
    // Cancel and "Get a Key…" end here without a save, so they add nothing to dialogFailures.
    if (given.button != KeyDialog::save)
        co_return given;
    // As the dialog does: Save stores the text before it closes; a refusal is said in it, and the
    // person then cancels.
    const std::expected<void, std::string> saved = co_await save(given.text);
    // One element for each save, also for one that worked. A refused save comes back as Cancel, so
    // the caller must not treat its text as stored.
    dialogFailures.push_back(saved ? std::string() : KeyDialog::failureText(saved.error()));
    co_return saved ? given : KeyDialog::Answer{KeyDialog::cancel, given.text};
}

// A key prompt that answers at once, as a person would who had the dialog open.
std::function<Task<KeyDialog::Answer>(KeyDialog::Texts, KeyDialog::SaveStep, CancellationToken)> answering(
    std::function<KeyDialog::Answer(const KeyDialog::Texts&)> answer)
{
    // Keeps its own copy of the answer, since the prompt is called long after answering() has
    // returned. An answer that captures by reference lets a test change what is typed between two
    // clicks. The token isn't needed: this prompt never stays open waiting for a person.
    return [answer](KeyDialog::Texts texts, KeyDialog::SaveStep save, CancellationToken) {
        return reply(answer, std::move(texts), std::move(save));
    };
}

class StatusMenuAppTest : public ::testing::Test, protected AppFixture {
protected:
    void SetUp() override
    {
        // The order matters: a key in the environment of the person running the tests would
        // otherwise be found at the start, and the menu would offer to change a key where a test
        // expects to add one.
        settleFirstRun();
        ::unsetenv("OPENROUTER_API_KEY");
        start();
        // The device list and the permissions' answers arrive from worker threads after the start.
        ASSERT_TRUE(runUntil([&] {
            // There is no menu to look into before the first build, so that is tested first.
            if (!app->partsForTests().trayMenu.shown()
                || !find(*app->partsForTests().trayMenu.shown(), "Microphone: Virtual Mic"))
                return false;
            const auto& permissions = find(*app->partsForTests().trayMenu.shown(), "Permissions")->submenu;
            // Waiting for the microphone alone isn't enough: a permission's answer that arrives
            // later would rebuild the menu in the middle of a test that counts builds.
            return std::all_of(permissions.begin(), permissions.end(),
                [](const MenuEntry& entry) { return entry.title.starts_with("✓"); });
        }));
        scheduler.runPending();
        dialogFailures.clear();
    }
    // Also catches a key left behind by a test that ended early at a failed assertion.
    void TearDown() override { ::unsetenv("OPENROUTER_API_KEY"); }

    // Lets the save on the worker pool end and its outcome come back.
    void saved()
    {
        // Two steps for each try: waitForIdle() lets the worker finish writing, then runUntil()
        // lets the main thread take the outcome, which is what ends isSaving(). A failed assertion
        // in here leaves only this helper, and the test that called it goes on.
        ASSERT_TRUE(runUntil([&] {
            pool.waitForIdle();
            return !app->partsForTests().openRouter.isSaving();
        }));
    }
};

TEST_F(StatusMenuAppTest, RebuiltOnceAfterChangesAndNotAtAllWhenUnchanged)
{
    ASSERT_TRUE(app->partsForTests().trayMenu.shown());
    const int builds = app->partsForTests().trayMenu.builds();
    // Three different causes for an update, none of which changes what the menu would show. The
    // count must stay the same even though an update was asked for directly.
    app->partsForTests().trayMenu.scheduleUpdate();
    app->partsForTests().desktopAccess.updateIcon();
    app->reloadSettings();
    scheduler.runPending();
    EXPECT_EQ(app->partsForTests().trayMenu.builds(), builds);

    // The setting changes and a reload follows before the scheduler runs; both must end in a
    // single build.
    app->partsForTests().panelActions.settings.setEnabled(false);
    app->reloadSettings();
    scheduler.runPending();
    EXPECT_EQ(app->partsForTests().trayMenu.builds(), builds + 1);
    EXPECT_EQ(find(*app->partsForTests().trayMenu.shown(), "Tamblor — ")->title, "Tamblor — Off");
    EXPECT_EQ(find(*app->partsForTests().trayMenu.shown(), "Enabled")->checked, false);
}

// The menu names the keys as the desktop does, as the Settings page does; config.json keeps its
// text form.
TEST_F(StatusMenuAppTest, TheHotkeyLineUsesTheDesktopsKeyNames)
{
    // The same for every key, so the rows differ only in the key's name.
    const std::string gestures = " — hold to talk, double-tap for hands-free, Esc cancels";
    for (const auto& [written, shown] : std::vector<std::pair<std::string, std::string>>{
             {"right_option", "Right Alt"}, {"right_control", "Right Ctrl"}, {"ctrl+option+d", "Ctrl+Alt+D"}}) {
        SCOPED_TRACE(written);
        ASSERT_TRUE(app->applyConfigPatches({{{"hotkey"}, written}}));
        scheduler.runPending();
        const MenuEntry* line = find(*app->partsForTests().trayMenu.shown(), "Hotkey: ");
        ASSERT_TRUE(line);
        EXPECT_EQ(line->title, "Hotkey: " + shown + gestures);
        // Compared with the literal name above and with displayName() here, so the menu can't go
        // its own way from the name used elsewhere.
        EXPECT_EQ(line->title, "Hotkey: " + app->settings().hotkey.displayName() + gestures);
        EXPECT_EQ(valueAt({"hotkey"}), written);
    }
}

TEST_F(StatusMenuAppTest, AMicrophoneItemPatchesTheSettingsFile)
{
    // act() gets the action and value a click on the entry would carry, so no Qt menu is needed.
    app->partsForTests().trayMenu.act("selectMicrophone", "Virtual Mic");
    EXPECT_NE(Files::read(configFile()).find("\"inputDevice\": \"Virtual Mic\""), std::string::npos);
    EXPECT_EQ(app->settings().config.audio.inputDevice, "Virtual Mic");
    EXPECT_EQ(log.containing("Microphone preference set to Virtual Mic").size(), 1u);
    // The file and the settings have changed by the time act() returns; the menu follows only when
    // its scheduled update runs.
    scheduler.runPending();
    const MenuEntry* microphone = find(*app->partsForTests().trayMenu.shown(), "Microphone: ");
    ASSERT_TRUE(microphone);
    EXPECT_EQ(microphone->title, "Microphone: Virtual Mic");
}

TEST_F(StatusMenuAppTest, MenuToggleAndChoicesReadTheSettingsInForce)
{
    app->partsForTests().trayMenu.act("toggleCleanup", "");
    EXPECT_FALSE(app->settings().config.cleanup.enabled);
    // The second toggle must start from what the first one wrote. Working from an older state,
    // such as the one the menu was built with, it would switch cleanup off again.
    app->partsForTests().trayMenu.act("toggleCleanup", "");
    EXPECT_TRUE(app->settings().config.cleanup.enabled);
    // An empty value is a real choice here: the key stays in the file with an empty text instead
    // of being removed.
    app->partsForTests().trayMenu.act("selectRouting", "");
    EXPECT_NE(Files::read(configFile()).find("\"openrouterSort\": \"\""), std::string::npos);
    // Choosing a model sets the provider along with it, since the menu's models are OpenRouter's.
    app->partsForTests().trayMenu.act("selectModel", "acme/tiny");
    EXPECT_EQ(app->settings().config.cleanup.provider, "openrouter");
    EXPECT_EQ(app->settings().config.cleanup.model, "acme/tiny");
    EXPECT_EQ(log.containing("Cleanup model set to OpenRouter acme/tiny").size(), 1u);
    app->partsForTests().trayMenu.act("openConfigFolder", "");
    ASSERT_EQ(workspace.revealed.size(), 1u);
    EXPECT_EQ(workspace.revealed[0], configFile());
}

TEST_F(StatusMenuAppTest, TheKeyDialogSavesTrimmedAndNeverLogsTheKey)
{
    std::vector<KeyDialog::Texts> asked;
    // Spaces and a line break around the key, as pasting easily brings along. The answer below
    // reads this variable and button by reference, so changing them later changes what the next
    // click answers.
    std::string typed = "  sk-or-v1-secret123 \n";
    std::size_t button = KeyDialog::save;
    app->partsForTests().openRouter.keyPrompt = answering([&](const KeyDialog::Texts& texts) {
        asked.push_back(texts);
        return KeyDialog::Answer{button, typed};
    });
    app->partsForTests().trayMenu.act("setOpenRouterKey", "");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message, "Add OpenRouter API Key");
    EXPECT_EQ(asked[0].buttons, (std::vector<std::string>{"Save", "Cancel", "Get a Key…"}));
    EXPECT_NE(asked[0].informativeText.find("only on this computer, in your keyring"), std::string::npos);
    saved();
    // One save, and the empty text says that it was stored.
    EXPECT_EQ(dialogFailures, std::vector<std::string>{""});
    keysRead();
    EXPECT_EQ(app->settings().env.key("OPENROUTER_API_KEY"), std::optional<std::string>("sk-or-v1-secret123"));
    bool stored = false;
    // Looks through all stored items by their secret, so the test doesn't depend on the name the
    // key is filed under. The comparison is exact and would fail with the spaces still on.
    for (const auto& [where, item] : secrets.items())
        stored = stored || item.secret == "sk-or-v1-secret123";
    EXPECT_TRUE(stored);
    EXPECT_EQ(log.containing("OpenRouter key saved").size(), 1u);

    // The key is known now, so the same action asks to change it and the placeholder says that one
    // is saved. The answer is still Save, with the same key.
    app->partsForTests().trayMenu.act("setOpenRouterKey", "");
    EXPECT_EQ(asked[1].message, "Change OpenRouter API Key");
    EXPECT_EQ(asked[1].placeholder, "•••••• (saved; paste a new one to replace)");
    saved();

    button = KeyDialog::getKey;
    app->partsForTests().trayMenu.act("setOpenRouterKey", "");
    EXPECT_EQ(workspace.opened, std::vector<std::string>{"https://openrouter.ai/keys"});

    button = KeyDialog::save;
    // Only white space, which trimming leaves empty: saving that removes the key instead of
    // storing a blank one.
    typed = " \t\n";
    app->partsForTests().trayMenu.act("setOpenRouterKey", "");
    saved();
    keysRead();
    EXPECT_FALSE(app->settings().env.key("OPENROUTER_API_KEY"));
    EXPECT_EQ(log.containing("OpenRouter key removed").size(), 1u);
    scheduler.runPending();
    EXPECT_TRUE(alerts.messages().empty());
    // Searches for the end of the key only, so that a shortened or partly masked form in the log
    // would be found too.
    EXPECT_TRUE(log.containing("secret123").empty());
}

// The real dialog, opened from the menu: the program goes on while it is open, and quitting
// closes it without saving what the field held.
TEST_F(StatusMenuAppTest, QuittingWithTheKeyDialogOpenClosesItAndSavesNothing)
{
    test::ensureViewApplication();
    // Visible dialogs only: one that is closed but not yet deleted still belongs to the top-level
    // widgets and must not count as open.
    const auto keyDialog = [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QStringLiteral("keyDialog") && widget->isVisible())
                return widget;
        }
        return static_cast<QWidget*>(nullptr);
    };
    app->partsForTests().trayMenu.act("setOpenRouterKey", "");
    QWidget* dialog = keyDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>(QStringLiteral("keyField"))->setText(QStringLiteral("sk-or-v1-unsaved"));
    quit();
    // Qt leaves widgets marked for later deletion until an event loop takes them up. No such loop
    // runs here, so their deletion is asked for by name.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(keyDialog(), nullptr);
    EXPECT_FALSE(app->settings().env.key("OPENROUTER_API_KEY"));
    // The key in force was checked above; this looks at the keyring, where a late save would show
    // even though the settings never saw it.
    for (const auto& [where, item] : secrets.items())
        EXPECT_NE(item.secret, "sk-or-v1-unsaved");
}

// The dialog is awaited, so the menu stays usable while it is open: a second click brings the
// open dialog to the front instead of opening another, and once it is answered the next click
// opens a new one.
TEST_F(StatusMenuAppTest, ASecondClickRaisesTheOpenKeyDialogInsteadOfOpeningAnother)
{
    test::ensureViewApplication();
    // Returns all of them, because the number is the point: a second dialog hidden behind the
    // first would go unnoticed with a search for one.
    const auto keyDialogs = [] {
        std::vector<QWidget*> shown;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QStringLiteral("keyDialog") && widget->isVisible())
                shown.push_back(widget);
        }
        return shown;
    };
    app->partsForTests().trayMenu.act("setOpenRouterKey", "");
    ASSERT_EQ(keyDialogs().size(), 1u);
    QWidget* first = keyDialogs().front();
    app->partsForTests().trayMenu.act("setOpenRouterKey", "");
    scheduler.runPending();
    ASSERT_EQ(keyDialogs().size(), 1u);
    // The count alone would also be 1 if the second click had closed the dialog and opened a new
    // one, which would lose what had been typed.
    EXPECT_EQ(keyDialogs().front(), first);

    // The button constants serve as indexes into the dialog's buttons, so these have to be created
    // in the same order: Save, Cancel, "Get a Key…".
    first->findChildren<QPushButton*>().at(KeyDialog::cancel)->click();
    scheduler.runPending();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(keyDialogs().empty());
    app->partsForTests().trayMenu.act("setOpenRouterKey", "");
    ASSERT_EQ(keyDialogs().size(), 1u);
    // Ends with a dialog open on purpose: quitting has to close one that was opened after an
    // earlier one was cancelled.
    quit();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(keyDialogs().empty());
}

// Removing the stored key while the environment holds one: the stored key is gone, as the log
// says; the environment's key stays in force, and the menu goes on offering to change a key.
TEST_F(StatusMenuAppTest, ABlankSaveRemovesTheStoredKeyAndTheEnvironmentsStaysInForce)
{
    ::setenv("OPENROUTER_API_KEY", "sk-or-v1-fromenv", 1);
    // Put into the keyring directly, behind the program's back, so it takes a reload before the
    // key is in force.
    ASSERT_TRUE(secrets.store(std::string(KeyStore::service), "OPENROUTER_API_KEY", "", "sk-or-v1-stored"));
    app->reloadSettings();
    keysRead();
    // The starting point for the rest: with both present, the stored key wins over the
    // environment's.
    ASSERT_EQ(app->settings().env.key("OPENROUTER_API_KEY"), std::optional<std::string>("sk-or-v1-stored"));
    app->partsForTests().openRouter.keyPrompt = answering([](const KeyDialog::Texts&) {
        return KeyDialog::Answer{KeyDialog::save, ""};
    });
    app->partsForTests().trayMenu.act("setOpenRouterKey", "");
    saved();
    // Has to come before the variable is cleared, so that reading the keys again still finds it.
    // The settings keep what was read, which is why the check further down works without the
    // variable.
    keysRead();
    ::unsetenv("OPENROUTER_API_KEY");
    EXPECT_TRUE(secrets.items().empty());
    EXPECT_EQ(log.containing("[INFO] OpenRouter key removed").size(), 1u);
    EXPECT_TRUE(alerts.messages().empty());
    EXPECT_EQ(app->settings().env.key("OPENROUTER_API_KEY"), std::optional<std::string>("sk-or-v1-fromenv"));
    // Built afresh and kept in a local copy, so the pointers find() returns stay good to the end
    // of the test.
    const std::vector<MenuEntry> menu = app->partsForTests().trayMenu.build();
    const MenuEntry* cleanupModel = find(menu, "Cleanup Model");
    ASSERT_TRUE(cleanupModel);
    EXPECT_TRUE(find(cleanupModel->submenu, "Change OpenRouter API Key…"));
    // The beginning that both keys share, so neither the stored nor the environment's key may
    // appear in the log.
    EXPECT_TRUE(log.containing("sk-or-v1-").empty());
}

} // namespace

namespace {

TEST_F(StatusMenuAppTest, AKeyringThatRefusesTheKeyChangesNothingAndSaysWhy)
{
    secrets.failStore(SecretStore::Failure{2, "the keyring is locked"});
    app->partsForTests().openRouter.keyPrompt = answering([](const KeyDialog::Texts&) {
        return KeyDialog::Answer{KeyDialog::save, "sk-or-v1-refused"};
    });
    // A reload follows a key that was stored. The count must stay where it is when the keyring
    // refuses, as there is nothing new to read.
    const std::size_t reloadsBefore = reloads();
    app->partsForTests().trayMenu.act("setOpenRouterKey", "");
    saved();
    scheduler.runPending();
    EXPECT_FALSE(app->settings().env.key("OPENROUTER_API_KEY"));
    EXPECT_EQ(reloads(), reloadsBefore);
    // Three parts make up the sentence: the dialog's own beginning, where the failure came from,
    // and the reason the keyring gave.
    EXPECT_EQ(dialogFailures, std::vector<std::string>{"Couldn't save the key: Keyring: the keyring is locked"});
    EXPECT_TRUE(alerts.messages().empty()) << "the dialog says it";
    EXPECT_TRUE(log.containing("sk-or-v1-refused").empty());
    EXPECT_TRUE(log.containing("OpenRouter key saved").empty());
    // The dialog says it; its save leaves no line in the log.
    EXPECT_TRUE(log.containing("Couldn't save").empty());
}

// The panel's key field saves the same way as the dialog; a refusal is said next to the field
// with the keyring's own reason, and the key stored before stays in force.
TEST_F(StatusMenuAppTest, ThePanelsKeyFieldSaysWhyTheKeyringRefusedTheKey)
{
    std::vector<std::expected<void, std::string>> told;
    // Collects each outcome, so that the number of calls can be checked along with the result:
    // exactly one for each save.
    const auto tell = [&told](std::expected<void, std::string> stored) { told.push_back(std::move(stored)); };
    app->partsForTests().panelActions.openRouter.saveFromPanel("sk-or-v1-first", tell);
    EXPECT_TRUE(told.empty()) << "told on the main thread once the keyring is written";
    saved();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0]);
    keysRead();
    EXPECT_EQ(log.containing("OpenRouter key saved from panel").size(), 1u);
    // Set only after the first key is stored, since the test is about what happens to an earlier
    // key when a later one is refused.
    secrets.failStore(SecretStore::Failure{2, "the keyring is locked"});
    const std::size_t reloadsBefore = reloads();
    app->partsForTests().panelActions.openRouter.saveFromPanel("sk-or-v1-refused", tell);
    saved();
    scheduler.runPending();
    ASSERT_EQ(told.size(), 2u);
    // Asserted, not just expected: the reason may only be read from a result that holds an error.
    ASSERT_FALSE(told[1]);
    EXPECT_NE(told[1].error().find("the keyring is locked"), std::string::npos) << told[1].error();
    EXPECT_EQ(told[1].error().find("sk-or-v1-refused"), std::string::npos);
    EXPECT_EQ(app->settings().env.key("OPENROUTER_API_KEY"), std::optional<std::string>("sk-or-v1-first"));
    EXPECT_EQ(reloads(), reloadsBefore);
    // Here a refusal does leave a line in the log, unlike the same refusal in the dialog. The
    // success line stays at one, from the first key.
    EXPECT_EQ(log.containing("[ERROR] Couldn't save key: ").size(), 1u);
    EXPECT_EQ(log.containing("OpenRouter key saved from panel").size(), 1u);
    EXPECT_TRUE(log.containing("sk-or-v1-").empty());
    // The field itself says it: no alert on top of the panel.
    EXPECT_TRUE(alerts.messages().empty());
}

// A keyring that takes the save and doesn't answer: the dialog says it saves while the main
// thread goes on with its timers, and once the save's limit has passed the dialog says why the
// key wasn't stored; nothing waits for the keyring any longer.
TEST_F(StatusMenuAppTest, AKeyringThatDoesNotAnswerHoldsUpNothingAndTheDialogSaysSo)
{
    test::ensureViewApplication();
    // Set before the dialog opens, so the very first write is the one that hangs.
    secrets.holdWrites(true);
    // A program that waits for the keyring on the main thread would never come back here: the
    // held write lets go after a while, so that the test fails instead of hanging.
    std::atomic<bool> done = false;
    std::thread safety([&] {
        // 400 waits of 50 ms are 20 seconds at most, in real time, as the virtual clock would
        // stand still along with a blocked main thread. The flag is atomic because this thread
        // reads it while the test's thread sets it.
        for (int i = 0; i < 400 && !done; ++i)
            std::this_thread::sleep_for(50ms);
        secrets.holdWrites(false);
    });
    const auto keyDialog = [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QStringLiteral("keyDialog") && widget->isVisible())
                return widget;
        }
        return static_cast<QWidget*>(nullptr);
    };
    // Gives the text only while the line is meant to be seen: a line that is hidden or has no
    // dialog around it counts as empty.
    const auto status = [&]() -> std::string {
        QWidget* dialog = keyDialog();
        auto* line = dialog ? dialog->findChild<QLabel*>(QStringLiteral("keySaveStatus")) : nullptr;
        return line && line->isVisibleTo(dialog) ? line->text().toStdString() : std::string();
    };
    app->partsForTests().trayMenu.act("setOpenRouterKey", "");
    QWidget* dialog = keyDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>(QStringLiteral("keyField"))->setText(QStringLiteral("sk-or-v1-held"));
    const std::size_t reloadsBefore = reloads();
    dialog->findChildren<QPushButton*>().at(KeyDialog::save)->click();
    // The write may have reached the worker already, and is otherwise waited for. Without it the
    // checks below could pass before the keyring was asked at all.
    const bool heldThere = secrets.heldWrites() == 1 || runUntil([&] { return secrets.heldWrites() == 1; });
    EXPECT_TRUE(heldThere) << "the keyring was written on the main thread";
    EXPECT_EQ(status(), "Saving…");

    // Timers fire on time while the keyring is waited for.
    std::vector<int> fired;
    for (int second = 1; second <= 3; ++second)
        scheduler.schedule(std::chrono::seconds(second), [&fired, second] { fired.push_back(second); });
    // One more timer each second: after 2 s exactly two have fired. Timers held back and released
    // together would fail in the first round.
    for (int second = 1; second <= 3; ++second) {
        scheduler.advance(1s);
        EXPECT_EQ(fired.size(), static_cast<std::size_t>(second));
        EXPECT_EQ(status(), "Saving…") << "after " << second << " s";
    }
    // Three seconds have passed already, so this stops 1 ms before the limit, where the dialog
    // must still be saving. The next millisecond reaches it.
    scheduler.advance(OpenRouterActions::saveLimit - 3s - 1ms);
    EXPECT_EQ(status(), "Saving…");
    scheduler.advance(1ms);
    scheduler.runPending();
    EXPECT_EQ(status(), "Couldn't save the key: Keyring: no keyring service answers");
    EXPECT_EQ(keyDialog(), dialog) << "it stays, to try again or cancel";
    // The waiting call was called off with the limit.
    EXPECT_TRUE(runUntil([&] { return secrets.heldWrites() == 0; }));
    // Set before the join, which would otherwise wait for the thread's full 20 seconds. The thread
    // has to be joined before it goes out of scope.
    done = true;
    safety.join();
    saved();
    EXPECT_TRUE(secrets.items().empty());
    // A save given up at its limit counts as a failed one: nothing was stored, so nothing is read
    // again.
    EXPECT_EQ(reloads(), reloadsBefore);
    EXPECT_TRUE(log.containing("sk-or-v1-held").empty());
    EXPECT_TRUE(alerts.messages().empty());
    quit();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(keyDialog(), nullptr);
}

} // namespace

namespace {

// A login item the desktop refuses to change.
class RefusingLoginItem final : public LoginItem {
public:
    bool isRegistered() const override { return registered; }
    void registerItem() override
    {
        throw LoginItemError("Couldn't write ~/.config/autostart/tamblor.desktop: No space");
    }
    void unregisterItem() override { throw LoginItemError("Couldn't remove ~/.config/autostart/tamblor.desktop"); }
    // Set by the test to choose the direction: when it is true the menu's toggle tries to
    // unregister, when false to register.
    bool registered = false;
};

class LaunchAtLoginMenuTest : public ::testing::Test, protected AppFixture {
protected:
    void SetUp() override
    {
        settleFirstRun();
        // Must be set before start(), as the application is made with it.
        loginItem = &refusing;
        start();
    }
    // The application goes before the login item it was made with.
    void TearDown() override
    {
        if (app && !app->isQuitting())
            quit();
        // The login item is a member of this class and is destroyed before the base that holds the
        // application. Left to the destructors, the application would outlive it.
        app.reset();
    }
    RefusingLoginItem refusing;
};

TEST_F(LaunchAtLoginMenuTest, ARefusedChangeFromTheMenuIsLoggedAndSaidInAnAlert)
{
    // Both directions, as each goes through a different call with its own reason.
    for (const bool registered : {false, true}) {
        SCOPED_TRACE(registered ? "switching off" : "switching on");
        refusing.registered = registered;
        const std::string reason = registered ? "Couldn't remove ~/.config/autostart/tamblor.desktop"
                                              : "Couldn't write ~/.config/autostart/tamblor.desktop: No space";
        const std::size_t alertsBefore = alerts.shown().size();
        app->partsForTests().trayMenu.act("toggleLogin", "");
        scheduler.runPending();
        // The two reasons differ, so each is found once, also in the second round when the first
        // one's line is already in the log.
        EXPECT_EQ(log.containing("[ERROR] Launch at login: " + reason).size(), 1u);
        ASSERT_EQ(alerts.shown().size(), alertsBefore + 1);
        const Alert& alert = alerts.shown().back();
        EXPECT_EQ(alert.message, "Couldn't change Launch at Login");
        EXPECT_EQ(alert.informativeText,
            reason + "\n\nMake sure Tamblor can write to your desktop's autostart folder and try again.");
        // Answered before the next round, so that no alert is still open when the second refusal
        // comes.
        alerts.answer(0);
        scheduler.runPending();
        // The menu shows the state that stayed.
        const MenuEntry* row = find(*app->partsForTests().trayMenu.shown(), "Launch at Login");
        ASSERT_TRUE(row);
        // The mark must show what the login item reports, not what the click asked for.
        EXPECT_EQ(row->checked, registered);
    }

    // The panel's switch snaps back by itself: no alert.
    const std::size_t alertsBefore = alerts.shown().size();
    // The loop left the item registered, so switching off is a real change and is refused again.
    // That adds a third line to the two from the menu, and no alert.
    app->partsForTests().panelActions.links.setLaunchAtLogin(false);
    scheduler.runPending();
    EXPECT_EQ(alerts.shown().size(), alertsBefore);
    EXPECT_EQ(log.containing("[ERROR] Launch at login: ").size(), 3u);
}

} // namespace
