// The edit-by-voice guide's texts over the settings that shape it, and every full page drawn light
// and dark for a person to look at (<build>/test-output/panel/page-*.png).
#include "FakePanelActions.h"
#include "ViewTestSupport.h"

#include "panel/PanelModel.h"
#include "panel/kit/KeyCap.h"
#include "panel/kit/SymbolView.h"
#include "panel/kit/TextLabel.h"
#include "panel/pages/AppIcons.h"
#include "panel/pages/AppStylesView.h"
#include "panel/pages/EditGuideView.h"
#include "panel/pages/FullPages.h"
#include "panel/pages/HistoryView.h"
#include "panel/pages/LazyColumn.h"
#include "panel/pages/ModelPickerView.h"
#include "panel/settings/EditByVoiceCard.h"
#include "pill/Icons.h"
#include "settings/DictationHistory.h"
#include "support/VirtualScheduler.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tamblor {
namespace {

// The model is built on a virtual scheduler, so a change reaches an open view only once a test
// calls runPending(). Tests therefore go in the order change, run pending, look.
class EditGuideTest : public ::testing::Test {
protected:
    // Qt needs its application object before the first widget is constructed, and one for the
    // whole suite is enough.
    static void SetUpTestSuite() { test::ensureViewApplication(); }

    // Call this after the model holds the settings under test. The caller owns the view, and as a
    // local of the test body it is gone before the fixture's model and scheduler.
    std::unique_ptr<EditGuideView> make()
    {
        auto view = std::make_unique<EditGuideView>(model, scheduler);
        test::showInPanel(*view);
        return view;
    }

    // Searches the whole child tree by object name and keeps the order in which findChildren walks
    // it, which the whole-list comparisons below rely on. A name that matches nothing gives an
    // empty list, so a renamed label shows as a failed comparison.
    static QStringList texts(QWidget& view, const char* name)
    {
        QStringList out;
        for (TextLabel* label : view.findChildren<TextLabel*>(QString::fromUtf8(name)))
            out << label->text();
        return out;
    }

    static QStringList gestureLabels(QWidget& view) { return texts(view, "gestureLabel"); }

    VirtualScheduler scheduler;
    // Must stay below scheduler: members are initialised in declaration order and the model is
    // built from it.
    PanelModel model{scheduler};
};

TEST_F(EditGuideTest, TextsFollowTheHotkeyPolishDraftAndEditModel)
{
    struct Case {
        std::string hotkey;
        bool polish;
        bool draft;
        bool editApplies;
        std::optional<std::string> noteKey;
        // As the Settings page names it: the other Ctrl key while one is the dictation or note key.
        QString editKey;
    };
    // In row three the note key is Right Ctrl, so the edit key reads "Left Ctrl"; row four gets
    // the same name from the dictation key. In row five Right Super is no Ctrl key, so the plain
    // "Ctrl" stays.
    const std::vector<Case> cases{
        {"Right Alt", true, true, true, std::nullopt, "Ctrl"},
        {"Right Alt", true, true, true, "Left Ctrl", "Right Ctrl"},
        {"Right Alt", false, true, false, "Right Ctrl", "Left Ctrl"},
        {"Right Ctrl", true, true, true, std::nullopt, "Left Ctrl"},
        {"F9", true, false, true, "Right Super", "Ctrl"},
        {"F9", false, false, false, std::nullopt, "Ctrl"},
    };
    for (const Case& c : cases) {
        // One model serves all the rows, so every field that differs between rows is set on each
        // pass; otherwise a value would leak in from the row before.
        model.modify([&](PanelModel::State& state) {
            state.hotkeyName = c.hotkey;
            state.noteHotkeyName = c.noteKey;
            state.polishOnTap = c.polish;
            state.draftByVoice = c.draft;
            state.editModelApplies = c.editApplies;
            state.editModelID = "openai/gpt-6-luna";
            state.cleanupEnabled = true;
            state.cleanupProvider = "openrouter";
            state.currentModelID = "meta/llama-cleanup";
        });
        scheduler.runPending();
        const auto view = make();
        const std::string name = c.hotkey + (c.polish ? " polish" : "") + (c.draft ? " draft" : "");
        EXPECT_EQ(view->findChild<KeyCap*>(QStringLiteral("hotkeyCap"))->label(), QString::fromStdString(c.hotkey));
        EXPECT_EQ(view->findChild<KeyCap*>(QStringLiteral("editKeyCap"))->label(), c.editKey) << name;
        // Holds the Settings card's naming rule to the same expected value, so the guide and the
        // card can't drift apart.
        EXPECT_EQ(c.editKey, EditByVoiceCard::controlKeyName(c.hotkey, c.noteKey)) << name;
        // Built in the order the guide shows the gestures. With "F9" and both switches off only
        // "Hold and talk" and "Double-tap" remain; polish adds a line between them and draft adds
        // one at the end.
        QStringList expected{"Hold and talk"};
        if (c.polish)
            expected << "Tap, say nothing";
        expected << "Double-tap";
        if (c.draft)
            expected << "Then, within two minutes";
        EXPECT_EQ(gestureLabels(*view), expected) << name;
        EXPECT_TRUE(
            texts(*view, "gestureText").contains(QString::fromStdString(EditGuideView::doubleTapText(c.hotkey))));
        // Comparing the search result with the switch checks both directions: the draft text is
        // there when drafting is on and absent when it is off.
        EXPECT_EQ(texts(*view, "smallPrint")
                      .contains(QString::fromStdString(EditGuideView::draftText(c.hotkey, c.editKey.toStdString()))),
            c.draft)
            << name;
        QStringList titles = texts(*view, "sectionTitle");
        QStringList expectedTitles;
        if (c.draft)
            expectedTitles << "NOTHING SELECTED: DRAFT BY VOICE";
        expectedTitles << "SAY WHAT YOU WANT, NOT JUST “IMPROVE”"
                       << "THINGS TO SAY"
                       << "GOOD TO KNOW";
        EXPECT_EQ(titles, expectedTitles) << name;
        // The tip names the edit model where one applies and the cleanup model otherwise. It is
        // looked up as the last tipText label, so a tip added after it would break this check.
        const std::string modelTitle = c.editApplies ? model->editModelTitle() : model->cleanupTitle();
        EXPECT_EQ(texts(*view, "tipText").last().toStdString(), EditGuideView::modelTip(modelTitle)) << name;
    }
    // "Hold F9 + Ctrl" is exactly 14 characters, so this pins the opening words and leaves the
    // rest of the sentence free.
    EXPECT_EQ(EditGuideView::draftText("F9", "Ctrl").substr(0, 14), "Hold F9 + Ctrl");
    // Were the two titles equal, the tip check in the loop would pass whichever one the guide
    // picked.
    EXPECT_NE(model->editModelTitle(), model->cleanupTitle());
}

// The note key moving to Right Ctrl renames the edit key on the open guide.
TEST_F(EditGuideTest, AnOpenGuideRenamesTheEditKeyWhenRightCtrlBecomesTheNoteKey)
{
    model.modify([](PanelModel::State& state) {
        state.hotkeyName = "Right Alt";
        state.noteHotkeyName = std::nullopt;
        state.draftByVoice = true;
    });
    scheduler.runPending();
    const auto view = make();
    EXPECT_EQ(view->findChild<KeyCap*>(QStringLiteral("editKeyCap"))->label(), QStringLiteral("Ctrl"));
    model.set(&PanelModel::State::noteHotkeyName, std::optional<std::string>("Right Ctrl"));
    scheduler.runPending();
    // The cap is looked up again because a redraw may have replaced the widget found earlier.
    EXPECT_EQ(view->findChild<KeyCap*>(QStringLiteral("editKeyCap"))->label(), QStringLiteral("Left Ctrl"));
    EXPECT_TRUE(texts(*view, "smallPrint")
                    .contains(QString::fromStdString(EditGuideView::draftText("Right Alt", "Left Ctrl"))));
}

TEST_F(EditGuideTest, ChipsInCurlyQuotesAndTheSixSituations)
{
    const auto view = make();
    QStringList chips;
    for (PhraseChip* chip : view->findChildren<PhraseChip*>())
        chips << chip->text();
    EXPECT_TRUE(chips.contains(QStringLiteral("“fix typos only”")));
    EXPECT_TRUE(chips.contains(QStringLiteral("“tell the team the meeting moves to 3”")));
    // Every draft example and every situation's phrase must have its own chip. The model keeps its
    // default settings here, so the total relies on the draft examples being shown by default.
    std::size_t phrases = EditGuideView::draftExamples().size();
    for (const auto& situation : EditGuideView::situations())
        phrases += situation.phrases.size();
    EXPECT_EQ(std::size_t(chips.size()), phrases);
    EXPECT_EQ(EditGuideView::situations().size(), 6u);
    EXPECT_EQ(EditGuideView::situations()[1].note, "In Thunderbird, Outlook and other mail apps, or say “email”.");

    // A change elsewhere in the model keeps the guide and its scroll position; a hotkey change
    // redraws it in place.
    auto* scroll = view->findChild<QScrollArea*>(QStringLiteral("guideScroll"));
    // A scroll bar clamps to its range, so the guide must already be laid out at least 200 pixels
    // taller than its viewport for this position to hold.
    scroll->verticalScrollBar()->setValue(200);
    // Kept only to compare addresses: after a redraw the old content may be deleted, so it must
    // not be dereferenced.
    QWidget* content = scroll->widget();
    model.set(&PanelModel::State::sounds, false);
    scheduler.runPending();
    EXPECT_EQ(scroll->widget(), content);
    model.set(&PanelModel::State::hotkeyName, std::string("F8"));
    scheduler.runPending();
    EXPECT_NE(scroll->widget(), content);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 200);
    EXPECT_EQ(view->findChild<KeyCap*>(QStringLiteral("hotkeyCap"))->label(), QStringLiteral("F8"));
}

// Each page offscreen, light and dark: a picture that is not blank, differs between the two
// appearances, and draws no symbol the icon list lacks.
TEST(FullPagePictures, EveryPageLightAndDark)
{
    test::ensureViewApplication();
    AppIcons::use(nullptr);
    // Declared before the history, so the folder that holds its file is removed only after the
    // history is gone.
    QTemporaryDir folder;
    VirtualScheduler scheduler;
    PanelModel model(scheduler);
    DictationHistory history(std::filesystem::path(folder.path().toStdString()) / "history.json");
    // Entry times count back from the scheduler's clock. Thirty hours back is always an earlier
    // UTC day than now, so the history page has entries from more than one day whenever one hour
    // back is still today.
    const auto now = scheduler.wallNow();
    history.add("Thanks, the invoice is attached.", std::nullopt, "Thunderbird", "", now - std::chrono::hours(30));
    history.add("Can we move the design review to Thursday afternoon?", std::string("can we move the uh design review"),
        "Slack", "", now - std::chrono::hours(1));
    // Gives the pages variety to draw: priced and free models, one that is both favorite and
    // current, an exact app name beside a wildcard pattern, and a paused history.
    model.modify([](PanelModel::State& state) {
        OpenRouterModel a{"openai/gpt-6-luna", "OpenAI: GPT-6 Luna", 0.15e-6, 0.6e-6};
        OpenRouterModel b{"meta-llama/llama-3.3-70b-instruct", "Meta: Llama 3.3 70B", 0.1e-6, 0.3e-6};
        OpenRouterModel f{"free/model", "Free Model", 0, 0};
        state.models = {a, b, f};
        state.favoriteIDs = {"openai/gpt-6-luna"};
        state.currentModelID = "openai/gpt-6-luna";
        state.appStyles = {{"Slack", "casual"}, {"com.jetbrains.*", "code"}};
        state.frontAppName = "Thunderbird";
        state.historyPaused = true;
    });
    scheduler.runPending();
    const Calendar calendar("UTC", Calendar::Weekday::Monday);
    struct Page {
        std::string name;
        // A function rather than a finished widget, so that each appearance gets a newly built
        // view and nothing carries over from light to dark.
        std::function<std::unique_ptr<QWidget>()> make;
    };
    const std::vector<Page> pages{
        {"history", [&] { return std::make_unique<HistoryView>(model, scheduler, history, calendar, 700, "en_US"); }},
        {"models", [&] { return std::make_unique<ModelPickerView>(model, scheduler, "https://openrouter.ai"); }},
        {"app-styles", [&] { return std::make_unique<AppStylesView>(model, scheduler); }},
        {"edit-guide", [&] { return std::make_unique<EditGuideView>(model, scheduler, 1400); }},
    };
    for (const Page& page : pages) {
        QImage pictures[2];
        for (const auto appearance : {Design::Appearance::light, Design::Appearance::dark}) {
            const auto view = page.make();
            test::showInPanel(*view, appearance);
            // Runs what the view scheduled while being built and shown, so the snapshot catches
            // its settled state.
            scheduler.runPending();
            for (SymbolView* symbol : view->findChildren<SymbolView*>())
                EXPECT_TRUE(Icons::builtIn().has(symbol->symbol())) << page.name << ": " << symbol->symbol();
            const QImage image = test::snapshot(*view, 2);
            const bool dark = appearance == Design::Appearance::dark;
            // The result of saving is not checked; the files, such as page-history-dark.png, are
            // for looking at and don't decide the test.
            image.save(QString::fromStdString(
                (test::pictureFolder() / ("page-" + page.name + (dark ? "-dark" : "-light") + ".png")).string()));
            EXPECT_EQ(image.width(), 720) << page.name;
            const QRgb corner = image.pixel(1, 1);
            bool varied = false;
            // Samples every seventh pixel, 103 across a width of 720, and stops after the first
            // row with a pixel unlike the corner. A single flat colour leaves varied false and
            // fails the page.
            for (int y = 0; y < image.height() && !varied; y += 7) {
                for (int x = 0; x < image.width(); x += 7)
                    varied = varied || image.pixel(x, y) != corner;
            }
            EXPECT_TRUE(varied) << page.name;
            pictures[dark ? 1 : 0] = image;
        }
        // QImage compares contents, so a page that ignores the appearance fails here.
        EXPECT_NE(pictures[0], pictures[1]) << page.name;
    }
}

TEST(FullPagesInstall, MakesTheFourPages)
{
    test::ensureViewApplication();
    QTemporaryDir folder;
    VirtualScheduler scheduler;
    PanelModel model(scheduler);
    DictationHistory history(std::filesystem::path(folder.path().toStdString()) / "history.json");
    PanelPageMakers makers;
    FullPageSources sources;
    sources.history = &history;
    sources.calendar = Calendar("UTC", Calendar::Weekday::Monday);
    installFullPages(makers, sources);
    const PanelPageContext context{model, scheduler};
    // Declared after the model and the history, so it is destroyed first and takes the pages it
    // owns with it while their sources still exist.
    QWidget parent;
    for (const auto& [page, name] : std::vector<std::pair<PanelPage, QString>>{{PanelPage::history, "historyPage"},
             {PanelPage::modelPicker, "modelPickerPage"}, {PanelPage::appStyles, "appStylesPage"},
             {PanelPage::editGuide, "editGuidePage"}}) {
        // Fatal on purpose, since the next line calls the maker it has just looked for.
        ASSERT_TRUE(makers.contains(page));
        QWidget* made = makers.at(page)(context, &parent);
        EXPECT_EQ(made->objectName(), name);
        EXPECT_EQ(made->parent(), &parent);
    }
    // The home page is not one of the full pages, so installing them must leave its entry alone.
    EXPECT_FALSE(makers.contains(PanelPage::home));
}

} // namespace
} // namespace tamblor
