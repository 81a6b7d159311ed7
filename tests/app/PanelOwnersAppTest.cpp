// Each owner of what the panel shows tells the panel itself: a change reaches the open panel with
// nobody asking for a refresh, and a change while the panel is closed is written into the model
// without a redraw. The application object on simulated services and the virtual clock; the panel
// offscreen. (The controller, the downloader, the catalogue, host prices, the devices and the
// history have theirs in PanelFollowsAppTest.) The update checker and the updater reach an update
// service stand-in on 127.0.0.1 and replace an install folder of the test's own. A notice names
// the slices written, and each page (and the Notes window) redraws only the views that read them,
// showing what a whole refresh would.
#include "app/AppTestSupport.h"

#include "app/Popover.h"
#include "app/PopoverHost.h"
#include "cleanup/SpendTracker.h"
#include "notes/Inbox.h"
#include "notes/views/LatestNoteCard.h"
#include "notes/views/NotesWindow.h"
#include "panel/PanelModel.h"
#include "panel/ViewTestSupport.h"
#include "dictation/DictationController.h"
#include "panel/kit/ChipFlow.h"
#include "panel/kit/KeyCap.h"
#include "panel/kit/MenuPicker.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "settings/StatsStore.h"
#include "standins/UpdateStandin.h"
#include "standins/UpdateStandinRelease.h"
#include "settings/LogLines.h"
#include "support/Files.h"
#include "update/RunningCopy.h"
#include "update/UpdateChecker.h"
#include "update/UpdateFiles.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;

namespace {

class PanelOwnersAppTest : public ::testing::Test, protected AppFixture {
protected:
    static void SetUpTestSuite() { test::ensureViewApplication(); }

    void TearDown() override
    {
        if (app && !app->isQuitting())
            quit();
        app.reset();
    }

    void openPanel()
    {
        statusItem.onClick();
        scheduler.runPending();
        ASSERT_TRUE(app->partsForTests().popoverHost->isShown());
    }

    const PanelModel::State& panel() const { return app->partsForTests().panelModel.state(); }

    // Outlives the application object, which TearDown stops.
    std::unique_ptr<XdgAutostartLoginItem> autostart;
};

struct OwnerCase {
    const char* name;
    // Before the start sequence: how the owner begins.
    std::function<void(AppFixture&)> before;
    // The owner's change, with the panel open.
    std::function<void(AppFixture&)> change;
    // What the open panel shows then.
    std::function<bool(const PanelModel::State&)> shows;
};

void PrintTo(const OwnerCase& owner, std::ostream* out)
{
    *out << owner.name;
}

class OwnerChanges : public PanelOwnersAppTest, public ::testing::WithParamInterface<OwnerCase> {};

TEST_P(OwnerChanges, ReachTheOpenPanelWithoutARefresh)
{
    const OwnerCase& owner = GetParam();
    settleFirstRun();
    if (owner.before)
        owner.before(*this);
    start();
    openPanel();
    ASSERT_FALSE(owner.shows(panel()));
    owner.change(*this);
    EXPECT_TRUE(runWithClockUntil([&] { return owner.shows(panel()); }));
    EXPECT_TRUE(app->partsForTests().popoverHost->isShown());
}

// Words counted before the test, so that the statistics case sees its own.
std::int64_t wordsBefore = 0;

INSTANTIATE_TEST_SUITE_P(Table,
    OwnerChanges,
    ::testing::Values(OwnerCase{"settingsFileEdited", {},
                          [](AppFixture& f) {
                              Files::writeAtomically(f.configFile(), R"({"ui": {"pillPosition": "top"}})");
                              f.fileEvents();
                          },
                          [](const PanelModel::State& s) { return s.pillPosition == "top"; }},
        OwnerCase{"dictionaryFileEdited", {},
            [](AppFixture& f) {
                Files::writeAtomically(f.home.config / "dictionary.json", R"({"words": ["Quetzalcoatl"]})");
                f.fileEvents();
            },
            [](const PanelModel::State& s) {
                return std::find(s.dictionary.words.begin(), s.dictionary.words.end(), "Quetzalcoatl")
                    != s.dictionary.words.end();
            }},
        OwnerCase{"spending", {},
            [](AppFixture& f) { f.app->partsForTests().spending.record(0.004, std::string("acme/tiny"), "balanced"); },
            [](const PanelModel::State& s) { return s.spendSummary == std::optional<std::string>("$0.0040"); }},
        OwnerCase{"statistics", [](AppFixture&) { wordsBefore = StatsStore::shared().current.allTime().words; },
            [](AppFixture& f) {
                StatsStore::shared().current.record(
                    7, 3.0, f.scheduler.wallNow(), Calendar("UTC", Calendar::Weekday::Monday));
                StatsStore::shared().save();
            },
            [](const PanelModel::State& s) { return s.allTimeWords == wordsBefore + 7; }},
        OwnerCase{"learnedFix", {},
            [](AppFixture& f) {
                f.app->partsForTests().words.learnFix({"teh", "the"});
            },
            [](const PanelModel::State& s) { return s.learnedFix == std::optional<std::string>("teh → the"); }},
        OwnerCase{"keyboardMonitorStartsOnARetry", [](AppFixture& f) { f.keyEvents.setCanListen(false); },
            [](AppFixture& f) {
                f.keyEvents.setCanListen(true);
                f.scheduler.advance(2s);
            },
            [](const PanelModel::State& s) {
                return s.permissions.size() == 3 && s.permissions[1].granted && s.status == PanelModel::Status::ready;
            }}),
    [](const ::testing::TestParamInfo<OwnerCase>& info) { return std::string(info.param.name); });

// The login item answers the switch: the switch shows what the item says, not what was asked.
TEST_F(PanelOwnersAppTest, TheLoginItemReachesTheOpenPanel)
{
    autostart = std::make_unique<XdgAutostartLoginItem>(home.root / "autostart", "/usr/bin/tamblor");
    loginItem = autostart.get();
    settleFirstRun();
    start();
    openPanel();
    ASSERT_FALSE(panel().launchAtLogin);
    app->partsForTests().panelActions.links.setLaunchAtLogin(true);
    EXPECT_TRUE(panel().launchAtLogin);
    app->partsForTests().panelActions.links.setLaunchAtLogin(false);
    EXPECT_FALSE(panel().launchAtLogin);
}

// A word learned from the user's own fix shows on the open Words page at once, not only when the
// settings watcher notices dictionary.json.
TEST_F(PanelOwnersAppTest, ALearnedWordReachesTheOpenWordsPageAtOnce)
{
    settleFirstRun();
    start();
    app->partsForTests().panelModel.modify([](PanelModel::State& s) { s.tab = PanelModel::Tab::words; });
    openPanel();
    test::settle();
    auto* chips = app->partsForTests().popoverHost->popover()->findChild<ChipFlow*>(QStringLiteral("wordChips"));
    ASSERT_NE(chips, nullptr);
    ASSERT_FALSE(chips->texts().contains(QStringLiteral("Quetzalcoatl")));

    app->partsForTests().controller->onFixLearned({"kettle cattle", "Quetzalcoatl"});
    scheduler.runPending();
    test::settle();
    EXPECT_TRUE(chips->texts().contains(QStringLiteral("Quetzalcoatl"))) << chips->texts().join(", ").toStdString();
    EXPECT_EQ(reloads(), 0u) << "shown before the settings were read again";
}

// The inbox is read by the views that show it, which follow it themselves.
TEST_F(PanelOwnersAppTest, ANewNoteReachesTheOpenHomePage)
{
    settleFirstRun();
    start();
    openPanel();
    test::settle();
    auto* count = app->partsForTests().popoverHost->popover()->findChild<QLabel*>(QStringLiteral("noteCount"));
    ASSERT_NE(count, nullptr);
    const auto notes = [] {
        const auto& entries = Inbox::shared().entries();
        return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(),
            [](const InboxEntry& entry) { return entry.kind == InboxEntry::Kind::note; }));
    };
    const std::size_t before = notes();
    ASSERT_EQ(count->text().toStdString(), LatestNoteCard::countText(before));
    Inbox::shared().addNote("Buy oat milk on the way home.", "", "en");
    EXPECT_TRUE(runUntil([&] {
        test::settle();
        return count->text().toStdString() == LatestNoteCard::countText(before + 1);
    }));
    EXPECT_TRUE(app->partsForTests().popoverHost->isShown());
}

// While nothing shows the model, an owner's notice writes its slice without a notice of the model
// (no view redraws); opening brings one notice and the data as it is then.
TEST_F(PanelOwnersAppTest, ANoticeWhileThePanelIsClosedWritesTheModelWithoutARedraw)
{
    settleFirstRun();
    start();
    startAnswered();
    openPanel();
    app->partsForTests().popoverHost->close();
    scheduler.runPending();
    ASSERT_FALSE(app->partsForTests().popoverHost->isShown());
    ASSERT_FALSE(panel().spendSummary);
    int notices = 0;
    QObject::connect(&app->partsForTests().panelModel, &PanelModel::changed, [&] { ++notices; });

    app->partsForTests().spending.record(0.004, std::string("acme/tiny"), "balanced");
    scheduler.runPending();
    EXPECT_EQ(panel().spendSummary, std::optional<std::string>("$0.0040"));
    EXPECT_EQ(notices, 0);

    openPanel();
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(panel().spendSummary, std::optional<std::string>("$0.0040"));
}

// The update checker's answer and the updater's progress reach the open panel's update card: the
// application takes its update service and the copy to replace from what it is given.
class UpdateOwnersAppTest : public PanelOwnersAppTest {
protected:
    UpdateOwnersAppTest()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tamblor-app-update-XXXXXX").string();
        root = std::filesystem::canonical(::mkdtemp(pattern.data()));
        test::TestBundle::make("1.0", root / "marker").install(root / "Tamblor");
        runningCopy = RunningCopy::at(root / "Tamblor" / "bin" / "tamblor");
    }
    ~UpdateOwnersAppTest() override
    {
        std::error_code error;
        std::filesystem::remove_all(root, error);
    }

    static constexpr const char* archivePath = "/downloads/Tamblor-9.0.tar.xz";

    // Offers 9.0 with an archive that isn't there, so that an update fails once it downloads.
    void publishRelease()
    {
        standin.publish(R"({"version":"9.0","download":")" + standin.address("/download") + R"(","file":")"
            + standin.address(archivePath) + R"(","sha256":")" + std::string(64, 'a') + "\"}");
        standin.server().route("GET", archivePath, test::StandinReply::with(404, "not here"));
        standin.start();
        updateService = standin.service();
    }

    // The widget of the open pop-up with that name, once the deferred deletions of a redraw ran.
    template <class Widget>
    Widget* shown(const char* name)
    {
        test::settle();
        return app->partsForTests().popoverHost->popover()->findChild<Widget*>(QString::fromLatin1(name));
    }

    // A domain that can't resolve: only the stand-in's routing reaches it.
    test::UpdateStandin standin{"updates.invalid"};
    std::filesystem::path root;
};

TEST_F(UpdateOwnersAppTest, TheAutomaticCheckShowsANewerVersionOnTheOpenPanel)
{
    publishRelease();
    settleFirstRun();
    start();
    openPanel();
    ASSERT_EQ(panel().version, "1.0");
    ASSERT_EQ(shown<QWidget>("updateCard"), nullptr);

    scheduler.advance(UpdateChecker::firstCheckDelay);
    EXPECT_TRUE(runUntil([&] {
        test::settle();
        return shown<QWidget>("updateCard") != nullptr;
    }));
    ASSERT_TRUE(panel().update);
    EXPECT_EQ(panel().update->version, "9.0");
    EXPECT_EQ(standin.requestsFor(test::UpdateStandin::documentPath).size(), 1U);
    EXPECT_TRUE(app->partsForTests().popoverHost->isShown());
}

TEST_F(UpdateOwnersAppTest, TheUpdatersProgressAndFailureShowOnTheOpenPanel)
{
    publishRelease();
    settleFirstRun();
    start();
    openPanel();
    app->partsForTests().panelActions.updates.checkNow();
    ASSERT_TRUE(runUntil([&] { return shown<QAbstractButton>("updateInstall") != nullptr; }));

    shown<QAbstractButton>("updateInstall")->click();
    scheduler.runPending();
    auto* busy = shown<QLabel>("updateStatus");
    ASSERT_NE(busy, nullptr);
    EXPECT_EQ(busy->text().toStdString(), "Downloading the update…");

    EXPECT_TRUE(runUntil([&] { return shown<QLabel>("updateFailure") != nullptr; }));
    EXPECT_EQ(shown<QLabel>("updateFailure")->text().toStdString(), "Couldn't update: the download failed.");
    EXPECT_FALSE(panel().updating);
    EXPECT_EQ(standin.requestsFor(archivePath).size(), 1U);
    EXPECT_TRUE(app->partsForTests().popoverHost->isShown());
}

// A new version that doesn't start (here it ends at once) leaves this copy running in its place, and
// the open panel says so.
TEST_F(UpdateOwnersAppTest, ANewVersionThatDoesntStartLeavesThisOneRunningAndThePanelSaysSo)
{
    test::TestBundle release = test::TestBundle::make("9.0", root / "marker");
    release.files["bin/tamblor"].contents = test::TestBundle::program("exit 1\n");
    const test::ReleaseKey key;
    test::writeArchive(root / "Tamblor-9.0.tar.xz", release.archiveEntries(key));
    standin.serveFile(archivePath, root / "Tamblor-9.0.tar.xz");
    standin.publish(R"({"version":"9.0","download":")" + standin.address("/download") + R"(","file":")"
        + standin.address(archivePath) + R"(","sha256":")" + UpdateFiles::fileSha256(root / "Tamblor-9.0.tar.xz")
        + "\"}");
    standin.start();
    updateService = standin.service(key.publicKeyText());
    const auto before = test::snapshotOf(root / "Tamblor");
    LogLines log;
    settleFirstRun();
    start();
    openPanel();
    app->partsForTests().panelActions.updates.checkNow();
    ASSERT_TRUE(runUntil([&] { return shown<QAbstractButton>("updateInstall") != nullptr; }));

    shown<QAbstractButton>("updateInstall")->click();
    ASSERT_TRUE(runUntil([&] { return shown<QLabel>("updateFailure") != nullptr; }));
    EXPECT_EQ(shown<QLabel>("updateFailure")->text().toStdString(),
        "Couldn't update: the new version didn't start, so this version stays.");
    EXPECT_TRUE(app->partsForTests().popoverHost->isShown());
    EXPECT_EQ(log.containing("[INFO] Quitting (").size(), 0u);
    EXPECT_EQ(test::snapshotOf(root / "Tamblor"), before);
    test::snapshot(*app->partsForTests().popoverHost->popover(), 2)
        .save(QString::fromStdString((test::pictureFolder() / "update-new-version-didnt-start.png").string()));
}

// A notice names the slices its owner wrote, and only the views that read one of them redraw. With
// the Home page open, marks written into labels stay until their own view redraws them.
TEST_F(PanelOwnersAppTest, ANoticeRedrawsOnlyTheViewsThatReadItsSlices)
{
    settleFirstRun();
    start();
    // The answers the start waits for off the main thread change the status: in before the marks.
    startAnswered();
    openPanel();
    test::settle();
    Popover* popover = app->partsForTests().popoverHost->popover();
    const auto label = [&](const char* parent, const char* name) {
        QWidget* within = parent ? popover->findChild<QWidget*>(QString::fromLatin1(parent)) : popover;
        return within ? within->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
    };
    QLabel* status = label("headerView", "statusText"); // the status slice
    QLabel* privacy = label("footerView", "privacyLine"); // settings
    QLabel* spend = label(nullptr, "spendTotal"); // spending
    QLabel* words = label("wordsTile", "statValue"); // statistics
    const std::vector<QLabel*> labels{status, privacy, spend, words};
    ASSERT_TRUE(std::none_of(labels.begin(), labels.end(), [](QLabel* found) { return found == nullptr; }));
    const auto mark = [&] {
        for (QLabel* marked : labels)
            marked->setText(QStringLiteral("mark"));
    };
    const auto marked = [&] {
        std::vector<bool> kept;
        for (QLabel* shownLabel : labels)
            kept.push_back(shownLabel->text() == QStringLiteral("mark"));
        return kept;
    };
    std::vector<PanelSliceSet> notices;
    QObject::connect(&app->partsForTests().panelModel, &PanelModel::changed,
        [&](PanelSliceSet slices) { notices.push_back(slices); });
    const Calendar calendar("UTC", Calendar::Weekday::Monday);

    mark();
    StatsStore::shared().current.record(7, 3.0, scheduler.wallNow(), calendar);
    StatsStore::shared().save();
    scheduler.runPending();
    EXPECT_EQ(notices, std::vector<PanelSliceSet>{PanelSliceSet{PanelSlice::statistics}});
    EXPECT_EQ(marked(), (std::vector<bool>{true, true, true, false}));

    mark();
    notices.clear();
    app->partsForTests().spending.record(0.004, std::string("acme/tiny"), "balanced");
    scheduler.runPending();
    EXPECT_EQ(notices, std::vector<PanelSliceSet>{PanelSliceSet{PanelSlice::spending}});
    EXPECT_EQ(marked(), (std::vector<bool>{true, true, false, true}));
    EXPECT_EQ(spend->text().toStdString(), "$0.0040");

    // Two owners in one turn: one notice names both.
    mark();
    notices.clear();
    StatsStore::shared().current.record(2, 1.0, scheduler.wallNow(), calendar);
    StatsStore::shared().save();
    app->partsForTests().spending.record(0.001, std::string("acme/tiny"), "balanced");
    scheduler.runPending();
    EXPECT_EQ(notices, std::vector<PanelSliceSet>{(PanelSliceSet{PanelSlice::statistics, PanelSlice::spending})});
    EXPECT_EQ(marked(), (std::vector<bool>{true, true, false, false}));

    // Opening again redraws everything shown.
    mark();
    app->partsForTests().popoverHost->close();
    scheduler.runPending();
    openPanel();
    test::settle();
    EXPECT_EQ(marked(), (std::vector<bool>{false, false, false, false}));
}

// What a page shows, in no particular order: every visible label's, picker's, key's, button's and
// field's name and text (with a button's state), so that two looks at the same data compare equal.
std::vector<std::string> whatShows(QWidget& top)
{
    std::vector<std::string> shown;
    for (QWidget* widget : top.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&top))
            continue;
        std::string line = widget->objectName().toStdString() + "|";
        if (auto* label = qobject_cast<QLabel*>(widget))
            line += label->text().toStdString();
        else if (auto* picker = qobject_cast<MenuPicker*>(widget))
            line += picker->current();
        else if (auto* key = qobject_cast<KeyCap*>(widget))
            line += key->label().toStdString();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            line += button->text().toStdString() + (button->isChecked() ? "|on" : "|off")
                + (button->isEnabled() ? "" : "|disabled");
        else if (auto* field = qobject_cast<QLineEdit*>(widget))
            line += field->text().toStdString();
        else
            continue;
        shown.push_back(std::move(line));
    }
    std::sort(shown.begin(), shown.end());
    return shown;
}

// A change of one slice, the n-th time: every value differs from the last time's.
struct SliceChange {
    PanelSlice slice;
    std::function<void(PanelModel::State&, int n)> change;
};

std::vector<SliceChange> sliceChanges()
{
    using S = PanelModel::State;
    const auto text = [](const char* prefix, int n) { return prefix + std::to_string(n); };
    OpenRouterModel model;
    model.id = "acme/tiny";
    return {
        {PanelSlice::settings,
            [text](S& s, int n) {
                s.hotkeyName = text("F", n);
                s.noteHotkeyName = text("F1", n);
                s.transcriptionEngine = n % 2 ? "groq" : "local";
                s.engineSummary = text("Engine ", n);
                s.historyKeepDays = 3 + n;
                s.aboutMe = text("About me ", n);
                s.defaultStyle = n % 2 ? "formal" : "casual";
                s.sounds = n % 2 == 0;
                s.cleanupEnabled = n % 2 == 0;
                s.hasOpenRouterKey = true;
                s.cleanupProvider = "openrouter";
                s.currentModelID = "acme/tiny";
            }},
        {PanelSlice::status,
            [text](S& s, int n) {
                s.status = n % 2 ? PanelModel::Status::listening : PanelModel::Status::off;
                s.enabled = n % 2 == 1;
                s.warnings = {text("Warning ", n)};
                s.permissions = {{"Privacy_Microphone", "Microphone", text("Why ", n), n % 2 == 0}};
            }},
        {PanelSlice::dictation,
            [text](S& s, int n) {
                s.lastTranscript = text("Transcript ", n);
                s.lastOriginal = text("Original ", n);
                s.lastRecordingSeconds = 2 + n;
                s.canRetry = n % 2 == 0;
                s.isRecordingNote = n % 2 == 1;
            }},
        {PanelSlice::speechModels,
            [text](S& s, int n) {
                PanelModel::SpeechModelRow row;
                row.id = "ggml-base.en.bin";
                row.title = text("English ", n);
                row.needed = true;
                row.fraction = 0.5;
                row.progressText = text("MB of ", n);
                s.speechModels = {row};
            }},
        {PanelSlice::catalog,
            [text, model](S& s, int n) {
                OpenRouterModel shown = model;
                shown.name = text("Acme: Tiny ", n);
                s.models = {shown};
                s.currentModel = shown;
                s.catalogStatus = text("Models ", n);
            }},
        {PanelSlice::hostPrices,
            [](S& s, int n) {
                s.hostRanges = {{"acme/tiny", CostRange{0.001 * n, 0.002 * n}}};
            }},
        {PanelSlice::devices,
            [text](S& s, int n) {
                s.micOptions = {{"auto", "Automatic"}, {text("Mic ", n), text("Mic ", n)}};
                s.micPreference = text("Mic ", n);
            }},
        {PanelSlice::spending,
            [text](S& s, int n) {
                s.spendSummary = text("$0.0", n);
                s.spendBreakdown = text("Breakdown ", n);
            }},
        {PanelSlice::statistics,
            [](S& s, int n) {
                s.weekStats.words = 10 + n;
                s.weekStats.seconds = 60;
                s.allTimeWords = 1000 + n;
            }},
        {PanelSlice::updates,
            [text](S& s, int n) {
                s.version = text("1.", n);
                s.update = PanelModel::Release{text("9.", n), "https://www.example.invalid/download"};
                s.updateStatus = text("Status ", n);
                s.updateProgress = text("Couldn't update: ", n);
            }},
        {PanelSlice::learnedFixes, [text](S& s, int n) { s.learnedFix = text("teh → the ", n); }},
        {PanelSlice::login, [](S& s, int n) { s.launchAtLogin = n % 2 == 1; }},
        {PanelSlice::frontApp,
            [text](S& s, int n) {
                s.frontAppName = text("Editor ", n);
                s.frontAppStyle = n % 2 ? "casual" : "formal";
            }},
    };
}

// Every view follows each slice it reads: on every page, a notice of one slice leaves the page as a
// notice of everything would (a view that read a slice it doesn't follow would show the old data).
TEST_F(PanelOwnersAppTest, EachPageShowsASlicesChangeAsAWholeRefreshWould)
{
    struct Page {
        const char* name;
        std::function<void(PanelModel::State&)> show;
    };
    const std::vector<Page> pages{{"home", [](PanelModel::State& s) { s.tab = PanelModel::Tab::home; }},
        {"notes", [](PanelModel::State& s) { s.tab = PanelModel::Tab::notes; }},
        {"words", [](PanelModel::State& s) { s.tab = PanelModel::Tab::words; }},
        {"settings", [](PanelModel::State& s) { s.tab = PanelModel::Tab::settings; }},
        {"modelPicker", [](PanelModel::State& s) { s.showingModelPicker = true; }},
        {"appStyles", [](PanelModel::State& s) { s.showingAppStyles = true; }},
        {"editGuide", [](PanelModel::State& s) { s.showingEditGuide = true; }},
        {"history", [](PanelModel::State& s) { s.showingHistory = true; }}};
    settleFirstRun();
    start();
    // An answer to the start's questions would write its slices between the two looks below.
    startAnswered();
    openPanel();
    PanelModel& model = app->partsForTests().panelModel;
    QWidget& popover = *app->partsForTests().popoverHost->popover();
    const auto settle = [&] {
        for (int i = 0; i < 3; ++i) {
            scheduler.runPending();
            test::settle();
        }
    };
    int n = 0;
    for (const Page& page : pages) {
        model.modify([&](PanelModel::State& s) {
            s.tab = PanelModel::Tab::home;
            s.showingModelPicker = s.showingAppStyles = s.showingEditGuide = s.showingHistory = false;
            page.show(s);
        });
        settle();
        for (const SliceChange& slice : sliceChanges()) {
            ++n;
            model.modify({slice.slice}, [&](PanelModel::State& s) { slice.change(s, n); });
            settle();
            const std::vector<std::string> followed = whatShows(popover);
            model.modify([](PanelModel::State&) {});
            settle();
            EXPECT_EQ(followed, whatShows(popover))
                << "page " << page.name << ", slice " << static_cast<int>(slice.slice);
        }
    }
}

// The same for the Notes window, showing a note.
TEST_F(PanelOwnersAppTest, TheNotesWindowShowsASlicesChangeAsAWholeRefreshWould)
{
    settleFirstRun();
    start();
    startAnswered();
    const QUuid note = Inbox::shared().addNote("Call the plumber about the kitchen tap.", "Test", "en");
    app->partsForTests().panelActions.notes.openWindow(note);
    const auto settle = [&] {
        for (int i = 0; i < 3; ++i) {
            scheduler.runPending();
            test::settle();
        }
    };
    settle();
    ASSERT_NE(app->partsForTests().notesWindow, nullptr);
    QWidget& window = *app->partsForTests().notesWindow;
    ASSERT_TRUE(window.isVisible());
    PanelModel& model = app->partsForTests().panelModel;
    int n = 0;
    for (const SliceChange& slice : sliceChanges()) {
        ++n;
        model.modify({slice.slice}, [&](PanelModel::State& s) {
            slice.change(s, n);
            if (slice.slice == PanelSlice::dictation)
                s.recordingNoteTarget = n % 2 ? std::optional<QUuid>(note) : std::nullopt;
        });
        settle();
        const std::vector<std::string> followed = whatShows(window);
        model.modify([](PanelModel::State&) {});
        settle();
        EXPECT_EQ(followed, whatShows(window)) << "slice " << static_cast<int>(slice.slice);
    }
}

} // namespace
