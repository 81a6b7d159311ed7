// The panel's frame offscreen: which page shows, pages kept with their state, the header's status
// line and switch, the tab bar, the footer, the preview height and pictures in both appearances.
#include "FakePanelActions.h"
#include "ViewTestSupport.h"

#include "panel/FooterView.h"
#include "panel/HeaderView.h"
#include "panel/PanelView.h"
#include "panel/TabBar.h"
#include "panel/kit/FullPageHeader.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/Switch.h"
#include "panel/kit/TextLabel.h"
#include "support/VirtualScheduler.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <set>

namespace tamblor {
namespace {

// Drives a whole PanelView offscreen and reads back its widgets. A test changes the PanelModel,
// calls turn() so the queued change notice runs and the views refresh, and then checks pages,
// labels and switches. Pages come from a map of makers handed to the view; countingMakers() notes
// in made how often each is asked, which is how reuse is told from rebuilding. Clicks travel the
// other way, into the model or into the FakePanelActions once a test has set it on the model.
class PanelViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureViewApplication(); }

    // Makers for every page that count how often they were asked; the Home page holds a field.
    PanelPageMakers countingMakers()
    {
        PanelPageMakers makers;
        for (const PanelPage page : {PanelPage::home, PanelPage::notes, PanelPage::words, PanelPage::settings,
                 PanelPage::modelPicker, PanelPage::appStyles, PanelPage::editGuide, PanelPage::history}) {
            // The lambda holds this and writes to made, so a view must not outlive the fixture.
            // The views here are locals of the test bodies and go first.
            makers[page] = [this, page](const PanelPageContext&, QWidget* parent) -> QWidget* {
                // The entry appears with the first call. A page that was never asked for therefore
                // has no key at all, which the words check at the end of the reuse test depends
                // on.
                ++made[page];
                auto* box = new QWidget(parent);
                box->setObjectName(QStringLiteral("page-") + PanelView::pageName(page));
                auto* layout = new QVBoxLayout(box);
                layout->addWidget(new QLabel(PanelView::pageName(page), box));
                // The field gives the tests something a rebuilt or rewritten page would lose:
                // text, cursor and focus.
                if (page == PanelPage::home) {
                    auto* field = new QLineEdit(box);
                    field->setObjectName(QStringLiteral("draft"));
                    layout->addWidget(field);
                }
                return box;
            };
        }
        return makers;
    }

    // Lets the model's change notice reach the views.
    void turn()
    {
        // The model's notices wait on the virtual scheduler, so without this call a changed state
        // would not yet show in the widgets.
        scheduler.runPending();
        test::settle();
    }

    // Declared before the model, which is built from it; members are destroyed in reverse order,
    // so the scheduler also goes after the model.
    VirtualScheduler scheduler;
    PanelModel model{scheduler};
    FakePanelActions actions;
    std::map<PanelPage, int> made;
};

// The widget the panel shows now: a full page, or the tab column's visible page.
QWidget* visiblePage(PanelView& view)
{
    // The cast is unchecked: it requires the view's own layout to be a QStackedLayout.
    auto* stack = static_cast<QStackedLayout*>(view.layout());
    // The tab column is recognised as the header's parent. Whatever else is current in the stack
    // is a full page.
    if (stack->currentWidget() != view.header()->parentWidget())
        return stack->currentWidget();
    // Direct children only, or a label or field inside a page could be taken for the page.
    // isVisibleTo() asks whether the child would show along with the view.
    for (QWidget* child : view.scrollArea()->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisibleTo(&view))
            return child;
    }
    // With no visible child the caller's comparison fails, because it has already made sure that
    // the expected page isn't null.
    return nullptr;
}

// The full pages have a fixed precedence: model picker, app styles, edit guide, history, and only
// then the tab. With the guide and history flags both set, the guide shows.
TEST_F(PanelViewTest, ShowsTheFirstFullPageWhoseFlagIsSetElseTheTab)
{
    struct Case {
        const char* name;
        bool picker, styles, guide, history;
        PanelModel::Tab tab;
        PanelPage shown;
    };
    const std::vector<Case> cases = {
        {"no flag: the tab", false, false, false, false, PanelModel::Tab::settings, PanelPage::settings},
        {"history alone", false, false, false, true, PanelModel::Tab::home, PanelPage::history},
        {"the guide before history", false, false, true, true, PanelModel::Tab::home, PanelPage::editGuide},
        {"app styles before the guide", false, true, true, true, PanelModel::Tab::words, PanelPage::appStyles},
        {"the picker before everything", true, true, true, true, PanelModel::Tab::notes, PanelPage::modelPicker},
        {"the picker and history", true, false, false, true, PanelModel::Tab::home, PanelPage::modelPicker},
        {"back to the tab", false, false, false, false, PanelModel::Tab::notes, PanelPage::notes},
    };
    // One view goes through all the rows, so each row also tests the switch from the one before;
    // the last returns from a full page to a tab.
    PanelView view(model, scheduler, countingMakers());
    test::showInPanel(view);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All four flags and the tab are written each time, so nothing is left over from the
        // previous row.
        model.modify([&](PanelModel::State& s) {
            s.showingModelPicker = c.picker;
            s.showingAppStyles = c.styles;
            s.showingEditGuide = c.guide;
            s.showingHistory = c.history;
            s.tab = c.tab;
        });
        turn();
        EXPECT_EQ(view.shownPage(), c.shown);
        EXPECT_EQ(PanelView::pageFor(model.state()), c.shown);
        // Checked first because the next comparison would also pass for two null pointers.
        ASSERT_NE(view.page(c.shown), nullptr);
        // The page is checked in three ways: what the view reports, what pageFor() works out from
        // the state alone, and which widget is really visible.
        EXPECT_EQ(visiblePage(view), view.page(c.shown));
        // A full page covers the header and footer; the tab column shows them.
        const bool full = c.shown != PanelPage::home && c.shown != PanelPage::notes && c.shown != PanelPage::words
            && c.shown != PanelPage::settings;
        EXPECT_EQ(view.header()->isVisible(), !full);
        EXPECT_EQ(view.footer()->isVisible(), !full);
    }
}

// The home page is left and returned to twice, once through the other tabs and once through the
// history page, and must be the same widget throughout.
TEST_F(PanelViewTest, PagesAreMadeOnceAndKeepTheirFieldThroughUpdatesAndSwitches)
{
    PanelView view(model, scheduler, countingMakers());
    test::showInPanel(view);
    // A widget has the application's keyboard focus only while its window is active, so hasFocus()
    // below needs this.
    QApplication::setActiveWindow(&view);
    auto* field = view.findChild<QLineEdit*>(QStringLiteral("draft"));
    ASSERT_NE(field, nullptr);
    field->setFocus();
    field->setText(QStringLiteral("half a thought"));
    field->setCursorPosition(4);
    ASSERT_TRUE(field->hasFocus());

    // A full refresh rewrites everything: one notice, and the field in use is left alone.
    model.modify([](PanelModel::State& s) {
        s.status = PanelModel::Status::listening;
        s.hotkeyName = "Right Ctrl";
        s.enabled = false;
        s.warnings = {"Settings file problem: bad"};
        s.transcriptionEngine = "groq";
    });
    turn();
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->text(), QStringLiteral("half a thought"));
    // QLineEdit::setText() moves the cursor to the end, here position 14. A refresh that wrote
    // even the same text again would be caught by the cursor leaving 4.
    EXPECT_EQ(field->cursorPosition(), 4);
    EXPECT_EQ(view.header()->statusLabel()->text(), QStringLiteral("Listening…"));

    // Away to other tabs and a full page and back: the same page, its draft intact.
    for (const auto tab : {PanelModel::Tab::settings, PanelModel::Tab::notes, PanelModel::Tab::home}) {
        // The round ends on home, so closing the history page afterwards leads back to home.
        model.set(&PanelModel::State::tab, tab);
        turn();
    }
    model.set(&PanelModel::State::showingHistory, true);
    turn();
    model.set(&PanelModel::State::showingHistory, false);
    turn();
    EXPECT_EQ(view.shownPage(), PanelPage::home);
    // The pointers are compared: an equal but newly made field would fail.
    EXPECT_EQ(view.findChild<QLineEdit*>(QStringLiteral("draft")), field);
    EXPECT_EQ(field->text(), QStringLiteral("half a thought"));
    EXPECT_EQ(made[PanelPage::home], 1);
    EXPECT_EQ(made[PanelPage::settings], 1);
    EXPECT_EQ(made[PanelPage::history], 1);
    // count() looks without inserting; made[PanelPage::words] would create the very key whose
    // absence is tested.
    EXPECT_EQ(made.count(PanelPage::words), 0u) << "never shown, never made";
}

TEST_F(PanelViewTest, APageWithoutAMakerIsAPlainPlaceholderAndAFullOneCanGoBack)
{
    // An empty map of makers: every page the view needs becomes a placeholder.
    PanelView view(model, scheduler, {});
    test::showInPanel(view);
    ASSERT_NE(view.page(PanelPage::home), nullptr);
    EXPECT_EQ(view.page(PanelPage::home)->objectName(), QStringLiteral("placeholder"));

    model.set(&PanelModel::State::showingAppStyles, true);
    turn();
    QWidget* styles = view.page(PanelPage::appStyles);
    ASSERT_NE(styles, nullptr);
    EXPECT_EQ(styles->objectName(), QStringLiteral("placeholder"));
    auto* header = styles->findChild<FullPageHeader*>();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->titleLabel()->text(), QStringLiteral("App styles"));
    // No application is set in this test, so going back has to work through the model alone, by
    // clearing the flag that opened the page.
    test::click(header->backButton());
    turn();
    EXPECT_FALSE(model->showingAppStyles);
    EXPECT_EQ(view.shownPage(), PanelPage::home);
}

// Only the ready line contains the hotkey name; the other states have fixed texts. The dot's
// colour is checked as a role, independent of light or dark.
TEST_F(PanelViewTest, HeaderShowsTheStatusLineInItsColour)
{
    struct Case {
        PanelModel::Status status;
        const char* text;
        Design::Role dot;
    };
    const std::vector<Case> cases = {
        {PanelModel::Status::ready, "Ready · hold Ctrl+Alt+V & <b>x</b> to dictate", Design::Role::green},
        {PanelModel::Status::off, "Off", Design::Role::gray},
        {PanelModel::Status::listening, "Listening…", Design::Role::red},
        {PanelModel::Status::handsFree, "Listening hands-free…", Design::Role::cyan},
        {PanelModel::Status::transcribing, "Transcribing…", Design::Role::orange},
        {PanelModel::Status::waitingForKeyboard, "Waiting for keyboard…", Design::Role::orange},
        {PanelModel::Status::needsSetup, "Needs setup", Design::Role::orange},
    };
    PanelView view(model, scheduler, {});
    test::showInPanel(view);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        model.modify([&](PanelModel::State& s) {
            s.status = c.status;
            s.hotkeyName = "Ctrl+Alt+V & <b>x</b>"; // shown exactly, as plain text
        });
        turn();
        EXPECT_EQ(view.header()->statusLabel()->text().toStdString(), c.text);
        // text() returns the string as it was set whatever the format, so only this check shows
        // that the tags and the ampersand aren't interpreted when drawn.
        EXPECT_EQ(view.header()->statusLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(view.header()->dotRole(), c.dot);
    }
    // The hotkey name follows the next refresh.
    model.modify([](PanelModel::State& s) {
        // The loop ended on needsSetup, so the status has to return to ready for the name to
        // appear in the line again.
        s.status = PanelModel::Status::ready;
        s.hotkeyName = "Right Super";
    });
    turn();
    EXPECT_EQ(view.header()->statusLabel()->text(), QStringLiteral("Ready · hold Right Super to dictate"));
}

TEST_F(PanelViewTest, SwitchAndQuitAskTheApplicationAndAreInertWithoutOne)
{
    PanelView view(model, scheduler, {});
    test::showInPanel(view);
    Switch* onOff = view.header()->enabledSwitch();
    ASSERT_TRUE(onOff->isChecked());
    EXPECT_EQ(onOff->toolTip(), QStringLiteral("Turn dictation off"));

    // Without an application: the switch flips back and Quit does nothing.
    test::click(onOff);
    turn();
    EXPECT_TRUE(onOff->isChecked());
    test::click(view.footer()->quitButton());
    EXPECT_TRUE(actions.calls.empty());

    // From here on clicks reach the fake, which records them in order.
    model.setActions(&actions);
    test::click(onOff);
    // The switch shows the model's value until the refresh brings the stored one.
    EXPECT_TRUE(onOff->isChecked());
    // The test plays the application's part here: the click only asked, and this is the stored
    // value coming back.
    model.set(&PanelModel::State::enabled, false);
    turn();
    EXPECT_FALSE(onOff->isChecked());
    EXPECT_EQ(onOff->toolTip(), QStringLiteral("Turn dictation on"));
    test::click(onOff);
    test::click(view.footer()->quitButton());
    // Each request carries the opposite of what the switch showed: clicked while on it sends
    // false, clicked while off it sends true.
    EXPECT_EQ(actions.calls,
        (std::vector<FakePanelActions::Call>{
            {"panelSetEnabled", {"false"}}, {"panelSetEnabled", {"true"}}, {"panelQuit", {}}}));
}

TEST_F(PanelViewTest, TabBarWritesTheModelsTabAndFollowsIt)
{
    PanelView view(model, scheduler, countingMakers());
    test::showInPanel(view);
    TabBar* bar = view.tabBar();
    EXPECT_TRUE(bar->button(PanelModel::Tab::home)->isSelected());
    // Home is left out because it is selected at the start; each of these clicks is a real change
    // of tab.
    for (const PanelModel::Tab tab : {PanelModel::Tab::words, PanelModel::Tab::settings, PanelModel::Tab::notes}) {
        test::click(bar->button(tab));
        turn();
        EXPECT_EQ(model->tab, tab);
        EXPECT_EQ(view.shownPage(), view.pageFor(model.state()));
        for (const PanelModel::Tab other : PanelModel::allTabs)
            EXPECT_EQ(bar->button(other)->isSelected(), other == tab);
    }
    // The four buttons share the bar equally, in the model's order, named by the raw values.
    std::set<int> widths;
    // Below any valid position, so a first button at x = 0 still passes the greater-than check.
    int left = -1;
    for (const PanelModel::Tab tab : PanelModel::allTabs) {
        TabButton* button = bar->button(tab);
        EXPECT_EQ(button->text().toStdString(), PanelModel::rawValue(tab));
        EXPECT_GT(button->x(), left);
        left = button->x();
        widths.insert(button->width());
    }
    // A width that doesn't divide by four leaves some buttons one pixel wider: 330 would give 82
    // and 83. The set is sorted, so its ends are the narrowest and the widest.
    EXPECT_LE(*widths.rbegin() - *widths.begin(), 1);
}

// An engine name that isn't recognised gets the same line as local.
TEST_F(PanelViewTest, FooterNamesWhereSpeechIsTranscribed)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"local", "Speech is transcribed on this computer"},
        {"groq", "Speech is sent to Groq to be transcribed"},
        {"OpenAI", "Speech is sent to OpenAI to be transcribed"},
        {"something else", "Speech is transcribed on this computer"},
    };
    PanelView view(model, scheduler, {});
    test::showInPanel(view);
    for (const auto& [engine, line] : cases) {
        SCOPED_TRACE(engine);
        model.set(&PanelModel::State::transcriptionEngine, engine);
        turn();
        EXPECT_EQ(view.footer()->privacyLabel()->text().toStdString(), line);
    }
}

TEST_F(PanelViewTest, PreviewHeightMakesATallPanelWithATallScrollArea)
{
    int normalScroll = 0;
    {
        // The inner scope destroys this view before the tall one is made; only the scroll area's
        // height is kept for comparison.
        PanelView view(model, scheduler, {});
        test::showInPanel(view);
        EXPECT_EQ(view.size(), QSize(360, 560));
        normalScroll = view.scrollArea()->height();
    }
    PanelView::setPreviewHeight(1500);
    PanelView tall(model, scheduler, {});
    // The height is static and is taken when a view is constructed. Resetting it right away leaves
    // tall at 1500 and keeps later views at the normal height.
    PanelView::setPreviewHeight(std::nullopt);
    test::showInPanel(tall);
    EXPECT_EQ(tall.size(), QSize(360, 1500));
    // 1500 - 560 = 940: the scroll area gets all of the extra height, while the header, tab bar
    // and footer keep theirs.
    EXPECT_EQ(tall.scrollArea()->height(), normalScroll + 940);
}

TEST_F(PanelViewTest, PicturesInBothAppearancesAtTwoScales)
{
    model.modify([](PanelModel::State& s) {
        s.status = PanelModel::Status::ready;
        s.hotkeyName = "Right Alt";
    });
    turn();
    std::map<Design::Appearance, QImage> pictures;
    for (const auto appearance : {Design::Appearance::light, Design::Appearance::dark}) {
        for (const double scale : {1.0, 2.0}) {
            PanelView view(model, scheduler, {});
            test::showInPanel(view, appearance);
            const QImage image = test::snapshot(view, scale);
            // The picture has device pixels: scale 2 turns 360 x 560 into 720 x 1120.
            EXPECT_EQ(image.size(), QSize(int(360 * scale), int(560 * scale)));
            std::set<QRgb> colours;
            // Every seventh pixel both ways is enough: 52 x 80 = 4160 samples at scale 1.
            for (int y = 0; y < image.height(); y += 7)
                for (int x = 0; x < image.width(); x += 7)
                    colours.insert(image.pixel(x, y));
            EXPECT_GT(colours.size(), 20u) << "not blank";
            const std::string name = std::string("frame-") + (appearance == Design::Appearance::dark ? "dark" : "light")
                + "@" + std::to_string(int(scale)) + "x.png";
            EXPECT_TRUE(image.save(QString::fromStdString((test::pictureFolder() / name).string())));
            // Only the scale 1 pictures are compared, so a difference comes from the appearance
            // and not from the size.
            if (scale == 1.0)
                pictures[appearance] = image;
        }
    }
    EXPECT_NE(pictures[Design::Appearance::light], pictures[Design::Appearance::dark]);
}

} // namespace
} // namespace tamblor
