// Speech-model rows: what a row shows for each download state, compact against full, and the setup
// card driving the real model downloader against the model-host stand-in on 127.0.0.1.
#include "HomeTestSupport.h"

#include "panel/home/SpeechModelRowView.h"
#include "panel/home/SpeechModelSetupCard.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/RowIcon.h"
#include "panel/kit/TextLabel.h"
#include "recognition/ModelDownloader.h"
#include "standins/StandinServer.h"
#include "support/WorkerPool.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <fmt/format.h>

namespace tamblor {
namespace {

using namespace std::chrono_literals;
using test::click;
using Control = SpeechModelRowView::Control;
using test::StandinGate;
using test::StandinReply;
using test::StandinRequest;
using test::StandinServer;

// Makes a row that is needed but not on disk, with no fraction, progress text, error or flag set.
// The tests start from it and change just the fields that a state needs. Its id must stay the one
// that the remove check below expects among the action's arguments.
PanelModel::SpeechModelRow baseRow()
{
    PanelModel::SpeechModelRow row;
    row.id = "small.en-q8_0";
    row.title = "English";
    row.detail = "For English and Automatic";
    row.sizeText = "264 MB";
    row.needed = true;
    return row;
}

// Checks the two static functions and then a view built from the same row, so a rule that changes
// in one place but not in the widgets is caught. The child widgets are looked up by object name,
// which makes those names part of what the view must keep.
TEST(SpeechModelRowViewTest, SubtitleAndControlFollowTheRowsState)
{
    // One row state and what it must show. `state` edits a fresh copy of the base row, so the
    // cases do not depend on their order.
    struct Case {
        const char* name;
        std::function<void(PanelModel::SpeechModelRow&)> state;
        QString subtitle;
        Control control;
    };
    // It is the presence of a fraction, not its size, that makes a row count as downloading: 0.0
    // without text already gives the progress control, while the subtitle falls back to detail and
    // size. An error outranks progress text, and once the model is on disk the size drops out of
    // the subtitle.
    const std::vector<Case> cases = {
        {"not on disk", [](auto&) {}, "For English and Automatic · 264 MB", Control::download},
        {"downloading", [](auto& r) { r.fraction = 0.5, r.progressText = "132 MB of 264 MB"; }, "132 MB of 264 MB",
            Control::progress},
        {"downloading, no text yet", [](auto& r) { r.fraction = 0.0; }, "For English and Automatic · 264 MB",
            Control::progress},
        {"checking", [](auto& r) { r.verifying = true; }, "Checking the download…", Control::checking},
        {"failed", [](auto& r) { r.error = "The download was damaged. Try again."; },
            "The download was damaged. Try again.", Control::tryAgain},
        {"error wins over progress text", [](auto& r) { r.error = "Disk full", r.progressText = "1 MB of 2 MB"; },
            "Disk full", Control::tryAgain},
        {"on disk", [](auto& r) { r.installed = true; }, "For English and Automatic", Control::installed},
        {"shipped", [](auto& r) { r.installed = r.builtIn = true; }, "For English and Automatic · built into this app",
            Control::builtIn},
    };
    // Must come before the first view is built, because Qt aborts when a widget is created without
    // an application object.
    test::ensureViewApplication();
    VirtualScheduler scheduler;
    PanelModel model(scheduler);
    FakePanelActions actions;
    model.setActions(&actions);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelModel::SpeechModelRow row = baseRow();
        c.state(row);
        EXPECT_EQ(SpeechModelRowView::subtitle(row), c.subtitle);
        EXPECT_EQ(SpeechModelRowView::control(row), c.control);
        SpeechModelRowView view(model, row, false, nullptr);
        auto* subtitle = view.findChild<TextLabel*>(QStringLiteral("speechModelSubtitle"));
        EXPECT_EQ(subtitle->text(), c.subtitle);
        EXPECT_EQ(subtitle->role(), row.error ? Design::Role::red : Design::Role::tertiary);
        // Download and Try Again are the same button under one object name, told apart by the text
        // alone. In the other states the button must be absent, not just hidden.
        const bool button = c.control == Control::download || c.control == Control::tryAgain;
        auto* download = view.findChild<QPushButton*>(QStringLiteral("downloadButton"));
        ASSERT_EQ(download != nullptr, button);
        if (download) {
            EXPECT_EQ(download->text(), c.control == Control::tryAgain ? "Try Again" : "Download");
        }
        EXPECT_EQ(
            view.findChild<QProgressBar*>(QStringLiteral("downloadBar")) != nullptr, c.control == Control::progress);
        // The spinner is a QProgressBar too, so only its object name separates it from the
        // download bar in the check above.
        EXPECT_EQ(view.findChild<QProgressBar*>(QStringLiteral("checkingSpinner")) != nullptr,
            c.control == Control::checking);
        // A shipped model gets the tick like a downloaded one, but the check below allows the
        // remove button for the downloaded one alone.
        EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("installedTick")) != nullptr,
            c.control == Control::installed || c.control == Control::builtIn);
        auto* remove = view.findChild<PlainButton*>(QStringLiteral("removeModel"));
        ASSERT_EQ(remove != nullptr, c.control == Control::installed);
        if (remove) {
            click(remove);
            EXPECT_EQ(actions.last("panelRemoveSpeechModel").arguments, std::vector<std::string>{"small.en-q8_0"});
        }
    }
}

// A new fraction must update the existing widgets. Comparing the stop button's address before and
// after setRow shows that the row was not rebuilt, which would take the button away from under a
// pointer already pressing it.
TEST(SpeechModelRowViewTest, ProgressMovesInPlace)
{
    test::ensureViewApplication();
    VirtualScheduler scheduler;
    PanelModel model(scheduler);
    PanelModel::SpeechModelRow row = baseRow();
    row.fraction = 0.25;
    SpeechModelRowView view(model, row, true, nullptr);
    auto* stop = view.findChild<PlainButton*>(QStringLiteral("downloadStop"));
    row.fraction = 0.999;
    view.setRow(row);
    EXPECT_EQ(view.findChild<PlainButton*>(QStringLiteral("downloadStop")), stop);
    // The label and the bar have different precision: for 0.999 the label is cut to 99%, while the
    // bar, which counts in thousandths, stands at 999.
    EXPECT_EQ(view.findChild<TextLabel*>(QStringLiteral("downloadPercent"))->text(), "99%");
    EXPECT_EQ(view.findChild<QProgressBar*>(QStringLiteral("downloadBar"))->value(), 999);
}

// Truncation keeps the label from claiming 100% early: 0.999 is 99.9 percent and shows as 99%, and
// 0.0149 is 1.49 percent and shows as 1%.
TEST(SpeechModelRowViewTest, PercentIsRoundedTowardZero)
{
    const std::vector<std::pair<double, QString>> cases
        = {{0.0, "0%"}, {0.5, "50%"}, {0.999, "99%"}, {1.0, "100%"}, {0.0149, "1%"}};
    for (const auto& [fraction, text] : cases)
        EXPECT_EQ(SpeechModelRowView::percent(fraction), text) << fraction;
}

TEST(SpeechModelRowViewTest, CompactAndFullDifferInIconTitleAndSize)
{
    test::ensureViewApplication();
    VirtualScheduler scheduler;
    PanelModel model(scheduler);
    SpeechModelRowView compact(model, baseRow(), true, nullptr);
    SpeechModelRowView full(model, baseRow(), false, nullptr);
    // Only the id differs from the base row, title included, so the different icon checked below
    // has to come from the id.
    PanelModel::SpeechModelRow german = baseRow();
    german.id = "small-q8_0";
    SpeechModelRowView fullGerman(model, german, false, nullptr);
    // Heights and positions mean something only after layout, so the two rows that are measured
    // are shown first. The third is asked for its icon alone and can stay hidden.
    for (QWidget* w : {static_cast<QWidget*>(&compact), static_cast<QWidget*>(&full)})
        test::showInPanel(*w);
    EXPECT_EQ(compact.findChild<RowIcon*>(), nullptr);
    ASSERT_NE(full.findChild<RowIcon*>(), nullptr);
    EXPECT_EQ(full.findChild<RowIcon*>()->icon(), "textformat.abc");
    EXPECT_EQ(full.findChild<RowIcon*>()->tint(), Design::Role::orange);
    EXPECT_EQ(fullGerman.findChild<RowIcon*>()->icon(), "globe");
    const auto* compactTitle = compact.findChild<TextLabel*>(QStringLiteral("speechModelTitle"));
    const auto* fullTitle = full.findChild<TextLabel*>(QStringLiteral("speechModelTitle"));
    EXPECT_EQ(compactTitle->font().pixelSize(), 12);
    EXPECT_EQ(compactTitle->font().weight(), QFont::Medium);
    EXPECT_EQ(fullTitle->font().pixelSize(), 13);
    EXPECT_GE(full.height(), 40);
    EXPECT_LT(compact.height(), full.height());
    EXPECT_EQ(compact.findChild<TextLabel*>(QStringLiteral("speechModelTitle"))->mapTo(&compact, QPoint()).x(), 0)
        << "no side padding when compact";
}

// Gives the digest as lower-case hex, two digits to a byte with a leading zero where needed: a
// byte of 10 becomes "0a". The 32 bytes of SHA-256 thus make 64 characters, the form in which the
// catalogue entry below carries its checksum.
std::string sha256(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i)
        hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

// The setup card with the real downloader on a small catalogue entry served by the stand-in, the
// rows rebuilt from the downloader's progress and the models folder at every change (as the
// application's refresh does).
class SetupCardDownloadTest : public test::HomeFixture {
protected:
    // The content is a fixed pattern that repeats after 251 bytes, so size and checksum are the
    // same on every run. The entry is filled in last because both are taken from the finished
    // content.
    void SetUp() override
    {
        for (int i = 0; i < 300'000; ++i)
            content += static_cast<char>(i * 7 % 251);
        entry = SpeechModel{"tiny-test", "Test", "For tests", std::int64_t(content.size()), sha256(content)};
    }

    // A stopped transfer ends on its worker after the row is back to Download: its job finishes
    // here, before the clock it resumes on is gone.
    void TearDown() override
    {
        // The order matters: the card was given a plain pointer to the downloader and so goes
        // first. Then the workers run out, and runPending carries out what they posted while the
        // fixture still exists.
        card.reset();
        downloader.reset();
        pool.waitForIdle();
        scheduler.runPending();
    }

    // Sets up the route, the downloader, the first row and the card, in that order. With `corrupt`
    // the file arrives damaged; a gate, when given, is put on the reply so that the test decides
    // when the transfer may go on.
    void serve(bool corrupt, std::shared_ptr<StandinGate> gate = {})
    {
        // The handler serves its own copy, so the damage does not touch `content` or the checksum
        // made from it. Flipping the lowest bit turns byte 1234 from 104 into 105 and leaves the
        // size alone, which means that only the checksum can reveal it.
        auto served = std::make_shared<std::string>(content);
        if (corrupt)
            (*served)[1234] ^= 0x01;
        host.route("GET", "/acct/whisper.cpp/resolve/main/ggml-tiny-test.bin", [served, gate](const StandinRequest&) {
            StandinReply reply = StandinReply::with(200, *served);
            reply.contentType = "application/octet-stream";
            if (gate)
                reply.gate = gate;
            return reply;
        });
        host.start();
        downloader = std::make_unique<ModelDownloader>(
            scheduler, pool, models, ModelHost{host.baseUrl(), "acct"}, [](const auto&) { return std::nullopt; });
        downloader->setOnChange([this] { refreshRows(); });
        // Puts the row into the model before the card is built from it. The snapshot posted by
        // this first refresh runs while there is no card yet, so `seen` starts with an empty
        // entry.
        refreshRows();
        scheduler.runPending();
        card = std::make_unique<SpeechModelSetupCard>(model, downloader.get(), [this](const std::string& id) {
            return id == entry.name ? std::optional<SpeechModel>(entry) : std::nullopt;
        });
        test::showInPanel(*card);
    }

    // Builds the row anew from two sources: the models folder says whether it is installed, and
    // the downloader's progress, if it has an entry for the model, says which state it is in.
    // Without an entry the row is plainly on offer or installed. A state other than downloading or
    // verifying is taken as a failure with a message.
    void refreshRows()
    {
        PanelModel::SpeechModelRow row;
        row.id = entry.name;
        row.title = entry.title;
        row.detail = entry.detail;
        row.sizeText = SpeechModel::format(entry.bytes);
        row.needed = true;
        row.installed = std::filesystem::exists(models / entry.fileName());
        if (const auto found = downloader->progress().find(entry.name); found != downloader->progress().end()) {
            const auto& p = found->second;
            using State = ModelDownloader::Progress::State;
            if (p.state == State::downloading) {
                // The lower bound of 1 keeps a total of 0 from dividing by zero: nothing received
                // of nothing then gives 0.0 instead of NaN.
                row.fraction = double(p.received) / double(std::max<std::int64_t>(p.total, 1));
                row.progressText = SpeechModel::format(p.received) + " of " + SpeechModel::format(p.total);
            } else if (p.state == State::verifying) {
                row.verifying = true;
            } else {
                row.error = p.message;
            }
        }
        // The model is set before the snapshot is posted, so that the snapshot queues behind
        // whatever the change itself has posted to the scheduler.
        model.set(&PanelModel::State::speechModels, std::vector{row});
        // What the card shows once the change has reached it.
        scheduler.post([this] {
            // A card not built yet, a card already destroyed and a card without this row all
            // record the same empty entry.
            if (SpeechModelRowView* view = card ? card->row(entry.name) : nullptr)
                seen.push_back(SpeechModelRowView::control(view->row()));
            else
                seen.push_back(std::nullopt);
        });
    }

    QPushButton* downloadButton() const { return card->findChild<QPushButton*>(QStringLiteral("downloadButton")); }

    // Declared first and so destroyed last: QTemporaryDir deletes its folder on destruction, by
    // which time the pool, the host and the downloader are gone. The models folder inside it does
    // not exist until a test creates it.
    QTemporaryDir folder;
    std::filesystem::path models = std::filesystem::path(folder.path().toStdString()) / "models";
    WorkerPool pool{&scheduler, 2, "home-download-test"};
    StandinServer host;
    std::string content;
    SpeechModel entry;
    std::unique_ptr<ModelDownloader> downloader;
    std::unique_ptr<SpeechModelSetupCard> card;
    std::vector<std::optional<Control>> seen; // nothing: the row is gone
};

TEST_F(SetupCardDownloadTest, DownloadRunsThroughProgressAndCheckingToInstalled)
{
    std::filesystem::create_directories(models);
    serve(false);
    ASSERT_NE(downloadButton(), nullptr);
    click(downloadButton());
    // The transfer runs on worker threads, hence a wait with a generous limit instead of a single
    // runPending. The runPending that follows lets the last posted snapshot reach `seen`.
    ASSERT_TRUE(scheduler.waitUntil([&] { return !downloader->isBusy(); }, 30s));
    scheduler.runPending();
    EXPECT_TRUE(std::filesystem::exists(models / "ggml-tiny-test.bin"));
    ASSERT_FALSE(seen.empty());
    EXPECT_NE(std::find(seen.begin(), seen.end(), Control::progress), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), Control::checking), seen.end());
    // The card lists missing models, so success shows as the row's disappearance and not as an
    // installed control.
    EXPECT_EQ(seen.back(), std::nullopt) << "installed: the row left the card";
    EXPECT_EQ(model->missingSpeechModels().size(), 0u);
    EXPECT_EQ(card->row(entry.name), nullptr);
}

TEST_F(SetupCardDownloadTest, StopReturnsTheRowToDownload)
{
    std::filesystem::create_directories(models);
    auto gate = std::make_shared<StandinGate>();
    // The closed gate keeps the transfer from finishing, so the row is certain to be still in
    // progress when the stop button is looked up.
    serve(false, gate);
    click(downloadButton());
    scheduler.runPending();
    test::settle();
    auto* stop = card->findChild<PlainButton*>(QStringLiteral("downloadStop"));
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->toolTip(), "Stop the download");
    click(stop);
    // Released after the click on stop, so that the held reply can end and the downloader can
    // become idle within the wait below.
    gate->release();
    ASSERT_TRUE(scheduler.waitUntil([&] { return !downloader->isBusy(); }, 30s));
    scheduler.runPending();
    test::settle();
    ASSERT_NE(downloadButton(), nullptr);
    EXPECT_EQ(downloadButton()->text(), "Download");
    EXPECT_FALSE(std::filesystem::exists(models / "ggml-tiny-test.bin"));
}

TEST_F(SetupCardDownloadTest, ADamagedFileShowsItsErrorAndTryAgain)
{
    std::filesystem::create_directories(models);
    serve(true);
    click(downloadButton());
    // The downloader also stops being busy after a failure, so this wait alone does not mean
    // success; the subtitle and button below tell the outcome.
    ASSERT_TRUE(scheduler.waitUntil([&] { return !downloader->isBusy(); }, 30s));
    scheduler.runPending();
    test::settle();
    auto* subtitle = card->findChild<TextLabel*>(QStringLiteral("speechModelSubtitle"));
    EXPECT_EQ(subtitle->text(), "The download was damaged. Try again.");
    EXPECT_EQ(subtitle->role(), Design::Role::red);
    ASSERT_NE(downloadButton(), nullptr);
    EXPECT_EQ(downloadButton()->text(), "Try Again");
}

TEST_F(SetupCardDownloadTest, WithoutActionsNoRequestReachesTheHost)
{
    std::filesystem::create_directories(models);
    serve(false);
    // The actions are taken away after the card was built with them, so the card has to look at
    // the model's present actions when the click comes.
    model.setActions(nullptr);
    click(downloadButton());
    scheduler.runPending();
    EXPECT_FALSE(downloader->isBusy());
    EXPECT_EQ(host.requestCount(), 0u);
}

} // namespace
} // namespace tamblor
