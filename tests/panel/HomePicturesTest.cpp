// Pictures of the Home and Words pages and their cards in each state, light and dark, left in
// <build>/test-output/panel for a person to look at. The test only checks they are real pictures.
#include "HomeTestSupport.h"

#include "panel/home/FixWordView.h"
#include "panel/home/HomeTab.h"
#include "panel/home/LastDictationCard.h"
#include "panel/home/SpeechModelRowView.h"
#include "panel/home/WordsTab.h"
#include "settings/DictationHistory.h"

#include <QTemporaryDir>

namespace tamblor {
namespace {

// Compares every second pixel in both directions with the top left one and stops at the first
// difference. The pictures are drawn at twice the size, so a line one unit thick covers two pixels
// and is still hit.
bool blank(const QImage& image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            if (image.pixel(x, y) != first)
                return false;
        }
    }
    return true;
}

class HomePicturesTest : public test::HomeFixture {
protected:
    // The initializer reads folder.path(), so folder has to stay declared before history. The
    // pages get the store by pointer through services.
    HomePicturesTest()
        : history((folder.path() + "/history.json").toStdString())
    {
        history.previewOnly = true;
        SavedDictation saved;
        saved.text = "saved";
        history.setEntries({saved});
        services.history = &history;
    }

    // Draws the widget that `make` builds in both appearances and checks the pictures.
    void picture(const std::string& name, const std::function<QWidget*()>& make)
    {
        SCOPED_TRACE(name);
        QImage images[2];
        int i = 0;
        for (const auto appearance : {Design::Appearance::light, Design::Appearance::dark}) {
            // `make` is called once for each appearance, and the widget it returns is owned and
            // destroyed here, so it must be a new one that nothing else deletes. The appearance is
            // applied before the height is measured.
            std::unique_ptr<QWidget> widget(make());
            widget->resize(360, 100);
            Design::apply(*widget, appearance);
            // heightForWidth() gives -1 for a widget whose height does not depend on its width;
            // the size hint is used then.
            widget->resize(
                360, widget->heightForWidth(360) > 0 ? widget->heightForWidth(360) : widget->sizeHint().height());
            widget->show();
            reap();
            // Measured again once shown, as the hints may have changed by then. The larger of the
            // two wins, so the picture does not cut the content short.
            widget->resize(360, std::max(widget->sizeHint().height(), widget->minimumSizeHint().height()));
            reap();
            images[i] = test::snapshot(*widget, 2);
            const char* suffix = appearance == Design::Appearance::light ? "light" : "dark";
            images[i].save(
                QString::fromStdString((test::pictureFolder() / ("home-" + name + "-" + suffix + ".png")).string()));
            EXPECT_GE(images[i].width(), 360 * 2);
            EXPECT_GT(images[i].height(), 20);
            EXPECT_FALSE(blank(images[i]));
            ++i;
        }
        // Equal pictures would mean that the appearance never reached the widget.
        EXPECT_NE(images[0], images[1]);
    }

    QTemporaryDir folder;
    DictationHistory history;
    HomePageServices services;
};

TEST_F(HomePicturesTest, PagesAndCardsInEachState)
{
    // Gives many parts of the page something to show at once. The download figures fit together:
    // 0.42 of 264 MB is 110.88, written as 111 MB.
    change([](PanelModel::State& s) {
        s.version = "1.4";
        s.update = PanelModel::Release{"1.5", "https://example.com/download"};
        s.permissions = {{"microphone", "Microphone", "To hear you", false}};
        s.warnings = {"The speech server stopped; it restarts with the next dictation."};
        PanelModel::SpeechModelRow row;
        row.id = "small.en-q8_0";
        row.title = "English";
        row.detail = "For English and Automatic";
        row.sizeText = "264 MB";
        row.needed = true;
        row.fraction = 0.42;
        row.progressText = "111 MB of 264 MB";
        s.speechModels = {row};
        s.noteHotkeyName = "F8";
        s.lastTranscript = "Let's meet at the Café on Friday at five.";
        s.lastOriginal = "lets meet at the cafe on friday at five";
        s.lastRecordingSeconds = 7.6;
        s.canRetry = true;
        s.pasteAgainShortcut = "Ctrl+Alt+V";
        s.learnedFix = "cafe → Café";
        DictationHistoryItem earlier;
        earlier.text = "Thanks, see you then!";
        earlier.date = std::chrono::system_clock::now();
        s.earlierDictations = {earlier};
        s.micOptions = {{"auto", "Automatic"}, {"default", "System default"}};
        s.weekStats.words = 1834;
        s.weekStats.seconds = 620;
        s.weekStats.polishes = 3;
        s.weekStats.edits = 1;
        s.allTimeWords = 25410;
        s.spendSummary = "$0.42";
        s.spendBreakdown = "Dictation $0.40 · Notes $0.02";
        s.dictionary.words = {"Kubernetes", "Klaviyo", "Jonah"};
        s.dictionary.replacements
            = {{QUuid::createUuid(), "get hub", "GitHub"}, {QUuid::createUuid(), "my email", "jonah@example.com"}};
        s.dictionary.snippets = {{QUuid::createUuid(), "signature", "Best,\nJonah"}};
    });
    picture("page", [&] { return new HomeTab(PanelPageContext{model, scheduler}, services); });
    picture("words", [&] { return new WordsTab(model); });
    // The maker runs twice, once per appearance, and sets the same text both times. Pending work
    // runs before the page is built, so the page starts from the failed state. The text stays in
    // the model for the pictures that follow.
    picture("update-failed", [&] {
        model.modify([](PanelModel::State& s) { s.updateProgress = "Couldn't update: the disk is full"; });
        scheduler.runPending();
        return new HomeTab(PanelPageContext{model, scheduler}, services);
    });
    // The card draws on the state set above, which holds a transcript, a differing original and an
    // earlier dictation for the toggles to work with.
    picture("card-expanded", [&] {
        auto* card = new LastDictationCard(model, scheduler, &history);
        card->toggleOriginal();
        card->toggleEarlier();
        card->toggleFixing();
        card->fixWordView()->tap(4);
        return card;
    });
    // Each state starts from a fresh row, so nothing carries over from one picture to the next.
    // The first leaves the row as it is, neither failed nor installed; the built-in one sets
    // installed as well.
    for (const auto& [name, state] :
        std::vector<std::pair<std::string, std::function<void(PanelModel::SpeechModelRow&)>>>{
            {"row-download", [](auto&) {}},
            {"row-checking", [](auto& r) { r.verifying = true; }},
            {"row-failed", [](auto& r) { r.error = "The download was damaged. Try again."; }},
            {"row-installed", [](auto& r) { r.installed = true; }},
            {"row-builtin", [](auto& r) { r.installed = r.builtIn = true; }},
        }) {
        PanelModel::SpeechModelRow row;
        row.id = "small-q8_0";
        row.title = "German";
        row.detail = "For Deutsch and Automatic";
        row.sizeText = "264 MB";
        state(row);
        picture(name, [&] { return new SpeechModelRowView(model, row, false, nullptr); });
    }
    // Comes after the "words" picture because it empties the dictionary which that one shows.
    change([](PanelModel::State& s) { s.dictionary = {}; });
    picture("words-empty", [&] { return new WordsTab(model); });
}

} // namespace
} // namespace tamblor
