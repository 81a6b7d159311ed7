// An open panel follows the parts whose data it shows, without being opened again: the dictation
// controller, the speech-model downloader (driven from the Settings page's rows), the model
// catalogue and its host prices, and the audio devices. The application object on simulated
// services and the virtual clock; the panel offscreen; the model host and the catalogue are
// stand-ins on 127.0.0.1.
#include "app/AppTestSupport.h"

#include "app/Popover.h"
#include "app/PopoverHost.h"
#include "cleanup/OpenRouterCatalog.h"
#include "dictation/DictationController.h"
#include "notes/views/NotesWindow.h"
#include "panel/PanelModel.h"
#include "panel/ViewTestSupport.h"
#include "panel/home/SpeechModelRowView.h"
#include "panel/kit/TextLabel.h"
#include "panel/kit/SettingRow.h"
#include "panel/settings/HistorySettingsCard.h"
#include "recognition/ModelDownloader.h"
#include "settings/DictationHistory.h"
#include "standins/CatalogStandin.h"
#include "standins/StandinServer.h"
#include "support/Files.h"

#include <QAbstractButton>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;
using Control = SpeechModelRowView::Control;

namespace {

class PanelFollowsAppTest : public ::testing::Test, protected AppFixture {
protected:
    static void SetUpTestSuite() { test::ensureViewApplication(); }

    void TearDown() override
    {
        if (app && !app->isQuitting())
            quit();
        app.reset();
    }

    void openPanel(PanelModel::Tab tab)
    {
        app->partsForTests().panelModel.set(&PanelModel::State::tab, tab);
        statusItem.onClick();
        scheduler.runPending();
        ASSERT_TRUE(app->partsForTests().popoverHost->isShown());
    }

    const PanelModel::State& panel() const { return app->partsForTests().panelModel.state(); }

    // The full row of a model on the Settings page; null when the page shows none.
    SpeechModelRowView* settingsRow(const std::string& id) const
    {
        for (SpeechModelRowView* row :
            app->partsForTests().popoverHost->popover()->findChildren<SpeechModelRowView*>()) {
            if (!row->compact() && row->row().id == id)
                return row;
        }
        return nullptr;
    }

    // What the row shows once the model's notice has reached the page.
    Control shown(const std::string& id)
    {
        scheduler.runPending();
        test::settle();
        SpeechModelRowView* row = settingsRow(id);
        return row ? SpeechModelRowView::control(row->row()) : Control::builtIn;
    }

    static QString subtitle(SpeechModelRowView* row)
    {
        return row->findChild<TextLabel*>(QStringLiteral("speechModelSubtitle"))->text();
    }

    template <typename Button = QAbstractButton>
    static Button* button(SpeechModelRowView* row, const char* name)
    {
        return row->findChild<Button*>(QString::fromLatin1(name));
    }
};

// A model the language setting doesn't need can still be fetched from Settings: the row follows the
// download to its stop and to a failure while the panel stays open.
TEST_F(PanelFollowsAppTest, TheSettingsRowDownloadsStopsAndShowsAFailureAsTheyHappen)
{
    auto gate = std::make_shared<test::StandinGate>();
    auto held = std::make_shared<std::atomic<bool>>(true);
    test::StandinServer host;
    host.route("GET", "/acct/whisper.cpp/resolve/main/ggml-small-q8_0.bin", [gate, held](const test::StandinRequest&) {
        if (!*held)
            return test::StandinReply::with(404, "gone");
        test::StandinReply reply = test::StandinReply::with(200, "model");
        reply.gate = gate;
        return reply;
    });
    host.start();
    modelHost = ModelHost{host.baseUrl(), "acct"};
    settleFirstRun();
    std::filesystem::remove(home.config / "models" / "ggml-small-q8_0.bin");
    Files::writeAtomically(configFile(), R"({"transcription": {"engine": "local", "languageMode": "english"}})");
    start();
    openPanel(PanelModel::Tab::settings);

    SpeechModelRowView* german = settingsRow("small-q8_0");
    ASSERT_NE(german, nullptr);
    EXPECT_FALSE(panel().speechModels.at(1).needed);
    ASSERT_EQ(shown("small-q8_0"), Control::download);
    EXPECT_EQ(subtitle(german), "For Deutsch and Automatic · 264 MB");
    button(german, "downloadButton")->click();

    ASSERT_EQ(shown("small-q8_0"), Control::progress);
    EXPECT_EQ(subtitle(german), "0 MB of 264 MB");
    auto* stop = button(german, "downloadStop");
    ASSERT_NE(stop, nullptr);
    stop->click();
    gate->release();
    ASSERT_TRUE(runUntil([&] { return !app->partsForTests().downloader.isBusy(); }));
    EXPECT_EQ(shown("small-q8_0"), Control::download);

    *held = false;
    button(german, "downloadButton")->click();
    ASSERT_TRUE(runUntil([&] { return shown("small-q8_0") == Control::tryAgain; }));
    EXPECT_EQ(subtitle(german), "Download failed (HTTP 404)");
    EXPECT_EQ(button(german, "downloadButton")->text(), "Try Again");
    EXPECT_TRUE(app->partsForTests().popoverHost->isShown());
    EXPECT_EQ(shown("small.en-q8_0"), Control::installed);
}

TEST_F(PanelFollowsAppTest, ARecordingShowsInTheOpenPanel)
{
    settleFirstRun();
    start();
    ASSERT_TRUE(runUntil([&] { return app->partsForTests().desktopAccess.iconSymbol() == StatusSymbol::mic; }));
    openPanel(PanelModel::Tab::home);
    ASSERT_NE(panel().status, PanelModel::Status::listening);
    hotkey(true);
    ASSERT_TRUE(runUntil([&] { return panel().status == PanelModel::Status::listening; }));
    hotkey(false);
    ASSERT_TRUE(runWithClockUntil(
        [&] { return app->partsForTests().controller->state() == DictationController::State::idle(); }));
    scheduler.runPending();
    EXPECT_NE(panel().status, PanelModel::Status::listening);
}

// The Notes window shows the panel's model too: a note recording shows there with the pop-up closed.
TEST_F(PanelFollowsAppTest, ANoteRecordingShowsInTheOpenNotesWindow)
{
    settleFirstRun();
    start();
    ASSERT_TRUE(runUntil([&] { return app->partsForTests().desktopAccess.iconSymbol() == StatusSymbol::mic; }));
    app->partsForTests().panelActions.notes.openWindow(std::nullopt);
    QCoreApplication::processEvents();
    scheduler.runPending();
    ASSERT_TRUE(app->partsForTests().notesWindow->isVisible());
    ASSERT_FALSE(app->partsForTests().popoverHost->isShown());
    ASSERT_FALSE(panel().isRecordingNote);
    keyEvents.flagsChanged(KeyCodes::rightControl, KeyFlags::rightControlDevice | KeyFlags::control, scheduler.now());
    ASSERT_TRUE(runUntil([&] { return panel().isRecordingNote; }));
    app->partsForTests().controller->cancelEverything(false);
    keyEvents.flagsChanged(KeyCodes::rightControl, 0, scheduler.now());
    EXPECT_TRUE(runUntil([&] { return !panel().isRecordingNote; }));
}

// The list arrives while the panel is open: it shows the fetch running, then the list.
TEST_F(PanelFollowsAppTest, TheCatalogueReachesTheOpenPanel)
{
    test::CatalogStandin openRouter(test::generateCatalog(5));
    apiHosts.openRouter = openRouter.baseUrl();
    settleFirstRun();
    start();
    ASSERT_FALSE(app->partsForTests().catalog.isLoading());
    openPanel(PanelModel::Tab::settings);
    ASSERT_TRUE(panel().models.empty());

    openRouter.hold();
    app->partsForTests().catalog.refresh();
    ASSERT_TRUE(runUntil([&] { return panel().catalogLoading; }));
    openRouter.release();
    ASSERT_TRUE(runUntil([&] { return !panel().catalogLoading; }));
    EXPECT_EQ(panel().models.size(), openRouter.catalog().keptIds.size());
}

// Host prices reach the model whether the panel is open or not: the model picker asks for them as
// its rows show, and shows each as it comes.
TEST_F(PanelFollowsAppTest, HostPricesReachThePanelModelAsTheyArrive)
{
    test::CatalogStandin openRouter(test::generateCatalog(5));
    apiHosts.openRouter = openRouter.baseUrl();
    settleFirstRun();
    start();
    const std::string id = openRouter.catalog().keptIds.front();
    app->partsForTests().panelActions.openRouter.loadHostPrices(id);
    ASSERT_TRUE(runUntil([&] { return panel().hostRanges.contains(id); }));
    EXPECT_EQ(panel().hostRanges.at(id), app->partsForTests().catalog.hostRanges().at(id));
}

TEST_F(PanelFollowsAppTest, AMicrophonePluggedInJoinsTheOpenPanelsChoices)
{
    settleFirstRun();
    start();
    openPanel(PanelModel::Tab::settings);
    const auto hasNewMic = [&] {
        const auto& options = panel().micOptions;
        return std::any_of(options.begin(), options.end(),
            [](const PanelModel::MicOption& option) { return option.title == "New Mic"; });
    };
    ASSERT_FALSE(hasNewMic());
    audioDevices.setSources({AudioSource{1, "vmic", "Virtual Mic", "usb", "", false},
                                AudioSource{7, "newmic", "New Mic", "bluetooth", "", false}},
        1);
    audioDevices.notifyChange();
    // The list is read again once the burst of notices is over; nothing else moves the clock.
    scheduler.runPending();
    scheduler.advance(100ms);
    EXPECT_TRUE(runUntil(hasNewMic));
}

// A dictation saved while the Settings page is open counts there at once.
TEST_F(PanelFollowsAppTest, ASavedDictationCountsOnTheOpenSettingsPage)
{
    settleFirstRun();
    start();
    DictationHistory::shared().clear();
    openPanel(PanelModel::Tab::settings);
    test::settle();
    auto* count = app->partsForTests().popoverHost->popover()->findChild<SettingRow*>(QStringLiteral("historyCount"));
    ASSERT_NE(count, nullptr);
    ASSERT_EQ(count->titleLabel()->text(), HistorySettingsCard::countTitle(0));
    DictationHistory::shared().add("Hello there.", std::nullopt, "", "", scheduler.wallNow());
    EXPECT_TRUE(runUntil([&] { return count->titleLabel()->text() == HistorySettingsCard::countTitle(1); }));
    DictationHistory::shared().clear();
}

} // namespace
