// The Home page offscreen: what it shows for the model's states, and what its controls ask of the
// application (the stand-in records every request); view timers run on the virtual clock.
#include "HomeTestSupport.h"

#include "panel/home/AttentionCard.h"
#include "panel/home/HomePages.h"
#include "panel/home/HomeTab.h"
#include "panel/home/LastDictationCard.h"
#include "panel/home/OutputLanguageRow.h"
#include "panel/home/SpeechModelSetupCard.h"
#include "panel/home/SpendRow.h"
#include "panel/home/StatTile.h"
#include "panel/home/UpdateCard.h"
#include "panel/home/WeekStatsCard.h"
#include "panel/kit/KeyCap.h"
#include "panel/kit/MenuPicker.h"
#include "panel/kit/NavigationRow.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/ShortcutRow.h"
#include "panel/kit/TextLabel.h"
#include "platform/sim/SimWorkspace.h"
#include "settings/DictationHistory.h"

#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>

#include <chrono>
#include <set>

namespace tamblor {
namespace {

using namespace std::chrono_literals;
using test::click;
using test::pressReturn;

// Each test sets the model's state, builds the page with show(), and reads it back through widget
// names or works its controls. What the controls ask lands in the recorder or, for the download
// page, in the simulated workspace.
class HomeTabTest : public test::HomeFixture {
protected:
    HomeTabTest()
        : history((folder.path() + "/history.json").toStdString())
    {
        services.history = &history;
        services.workspace = &workspace;
    }

    // Replaces the page with a new one built from the current state, after pending model work has
    // run. The former page is destroyed, so pointers into it must not be kept across a call.
    HomeTab& show()
    {
        scheduler.runPending();
        tab = std::make_unique<HomeTab>(PanelPageContext{model, scheduler}, services);
        tab->resize(360, 1600);
        test::showInPanel(*tab);
        return *tab;
    }

    // The texts of the visible children of a type and name, in layout order (top to bottom).
    template <class W>
    QStringList texts(const char* name) const
    {
        // findChildren() follows the object tree, not the screen, so the hits are sorted by their
        // height on the page. Hidden ones are dropped first; isVisibleTo() asks about visibility
        // within the page. mapTo() brings widgets with different parents into the same
        // coordinates.
        QList<W*> found = tab->findChildren<W*>(QString::fromLatin1(name));
        found.removeIf([&](W* w) { return !w->isVisibleTo(tab.get()); });
        std::sort(found.begin(), found.end(),
            [&](W* a, W* b) { return a->mapTo(tab.get(), QPoint()).y() < b->mapTo(tab.get(), QPoint()).y(); });
        QStringList out;
        for (W* w : found)
            out.push_back(w->text());
        return out;
    }

    // Chooses an item of a menu picker as a person would: open, then pick.
    static void choose(MenuPicker* picker, const QString& title)
    {
        // The title must be the one shown in the menu, not the option's value. The first item with
        // it is triggered, and without one the test fails. A failed assertion leaves just this
        // helper, so the calling test goes on.
        click(picker);
        QMenu* menu = picker->openMenu();
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            if (action->text() == title) {
                action->trigger();
                menu->close();
                return;
            }
        }
        FAIL() << "no item " << title.toStdString();
    }

    QTemporaryDir folder;
    DictationHistory history;
    HomePageServices services;
    SimWorkspace workspace;
    // Declared last so that it is destroyed first: the page uses the store, the services and the
    // workspace above it.
    std::unique_ptr<HomeTab> tab;
};

TEST_F(HomeTabTest, ShortcutLinesFollowTheSettings)
{
    struct Case {
        const char* name;
        bool snippets;
        std::optional<std::string> noteKey;
        bool editByVoice, editAvailable, polish, draft;
        std::vector<std::pair<QStringList, QString>> lines;
    };
    const QString h = QStringLiteral("Right Alt");
    const auto hold = std::pair{QStringList{h}, QStringLiteral("Hold to talk, release to paste")};
    const auto twice = std::pair{QStringList{h, h}, QStringLiteral("Double-tap for hands-free")};
    const auto snippet = std::pair{QStringList{h}, QStringLiteral("Say a snippet’s name: its text is typed")};
    const auto note = std::pair{QStringList{QStringLiteral("F8")}, QStringLiteral("Hold for a note")};
    const auto edit = std::pair{QStringList{h, "Ctrl"}, QStringLiteral("Edit selected text")};
    const auto polish = std::pair{QStringList{h, "Ctrl"}, QStringLiteral("Tap: polish selected text")};
    const auto draft = std::pair{QStringList{h, "Ctrl"}, QStringLiteral("Nothing selected: write what you say")};
    const auto esc = std::pair{QStringList{"esc"}, QStringLiteral("Cancel anytime")};
    // As the Settings page names it while Right Ctrl is the note key.
    const auto rightCtrlNote = std::pair{QStringList{QStringLiteral("Right Ctrl")}, QStringLiteral("Hold for a note")};
    const auto leftCtrlEdit = std::pair{QStringList{h, "Left Ctrl"}, QStringLiteral("Edit selected text")};
    // The hold, double-tap and esc lines stand in every case. The snippet line needs at least one
    // snippet, the note line a note key. The three edit lines need both editByVoice and
    // editAvailable, and polish and draft their own switch on top. So with editAvailable off,
    // polish and draft are left out although both are on.
    const std::vector<Case> cases = {
        {"everything", true, "F8", true, true, true, true, {hold, twice, snippet, note, edit, polish, draft, esc}},
        {"Ctrl not free: no edit rows", false, std::nullopt, true, false, true, true, {hold, twice, esc}},
        {"polish on, draft off", false, std::nullopt, true, true, true, false, {hold, twice, edit, polish, esc}},
        {"edit by voice off", true, std::nullopt, false, true, true, true, {hold, twice, snippet, esc}},
        {"only the note key", false, "F8", false, false, false, false, {hold, twice, note, esc}},
        {"Right Ctrl as the note key: the edit key is Left Ctrl", false, "Right Ctrl", true, true, false, false,
            {hold, twice, rightCtrlNote, leftCtrlEdit, esc}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        change([&](PanelModel::State& s) {
            s.hotkeyName = "Right Alt";
            // The model carries over from case to case, so a snippet of an earlier case would keep
            // its line alive.
            s.dictionary.snippets.clear();
            if (c.snippets)
                s.dictionary.snippets.push_back({QUuid::createUuid(), "sig", "Best"});
            s.noteHotkeyName = c.noteKey;
            s.editByVoice = c.editByVoice;
            s.editAvailable = c.editAvailable;
            s.polishOnTap = c.polish;
            s.draftByVoice = c.draft;
        });
        std::vector<std::pair<QStringList, QString>> shown;
        // The list is checked by itself first, then the rows on the page, so a failure shows which
        // of the two is wrong.
        for (const auto& line : HomeTab::shortcuts(model))
            shown.emplace_back(line.keys, line.text);
        EXPECT_EQ(shown, c.lines);
        show();
        QList<ShortcutRow*> rows = tab->findChildren<ShortcutRow*>(QStringLiteral("shortcutRow"));
        EXPECT_EQ(std::size_t(rows.size()), c.lines.size());
        // One column: every description starts at the same x, right of the widest keys.
        std::set<int> textStarts;
        // A set holds each x once, so equal starts leave one element. The loop below then checks
        // that the right edge of each key cap ends at or before that x.
        for (ShortcutRow* row : rows)
            textStarts.insert(row->textLabel()->mapTo(tab.get(), QPoint()).x());
        EXPECT_EQ(textStarts.size(), 1u);
        for (ShortcutRow* row : rows) {
            for (KeyCap* cap : row->findChildren<KeyCap*>())
                EXPECT_LE(cap->mapTo(tab.get(), QPoint(cap->width(), 0)).x(), *textStarts.begin());
        }
        auto* guide = tab->findChild<PlainButton*>(QStringLiteral("editGuideLink"));
        // The guide link goes with the edit lines: it is there exactly when editing by voice is
        // both on and available.
        ASSERT_EQ(guide != nullptr, c.editByVoice && c.editAvailable);
        if (guide) {
            // An earlier case may have left this true, and then the check after the click would
            // pass even if the click did nothing.
            model.set(&PanelModel::State::showingEditGuide, false);
            click(guide);
            EXPECT_TRUE(model->showingEditGuide);
        }
    }
}

TEST_F(HomeTabTest, NoticeCardsComeFirstInTheirOrderWhileTheirConditionsHold)
{
    show();
    // Lists the cards that are visible, by their position on the page. The order of the names in
    // the loop does not decide the result, because the sort puts the cards from top to bottom.
    const auto order = [&] {
        std::vector<std::string> names;
        QList<QWidget*> cards;
        for (const char* name : {"speechModelSetupCard", "attentionCard", "updateCard", "shortcutsCard"}) {
            if (auto* w = tab->findChild<QWidget*>(QString::fromLatin1(name)); w && w->isVisibleTo(tab.get()))
                cards.push_back(w);
        }
        std::sort(cards.begin(), cards.end(), [&](QWidget* a, QWidget* b) {
            return a->mapTo(tab.get(), QPoint()).y() < b->mapTo(tab.get(), QPoint()).y();
        });
        for (QWidget* w : cards)
            names.push_back(w->objectName().toStdString());
        return names;
    };
    EXPECT_EQ(order(), std::vector<std::string>{"shortcutsCard"});
    // The conditions are switched on from the lowest notice card up, so each new card has to be
    // put above the ones already there, on a page that is already showing.
    change([](PanelModel::State& s) { s.update = PanelModel::Release{"2.0", "https://example.com/d"}; });
    EXPECT_EQ(order(), (std::vector<std::string>{"updateCard", "shortcutsCard"}));
    change([](PanelModel::State& s) { s.warnings = {"Microphone busy"}; });
    EXPECT_EQ(order(), (std::vector<std::string>{"attentionCard", "updateCard", "shortcutsCard"}));
    change([](PanelModel::State& s) {
        PanelModel::SpeechModelRow row;
        row.id = "small.en-q8_0";
        row.title = "English";
        row.needed = true;
        s.speechModels = {row};
    });
    EXPECT_EQ(
        order(), (std::vector<std::string>{"speechModelSetupCard", "attentionCard", "updateCard", "shortcutsCard"}));
    // Ends all three conditions in one change. The needed model is still in the list, but once
    // installed it no longer calls for setup.
    change([](PanelModel::State& s) {
        s.warnings.clear();
        s.speechModels[0].installed = true;
        s.update.reset();
    });
    EXPECT_EQ(order(), std::vector<std::string>{"shortcutsCard"});
}

TEST_F(HomeTabTest, StyleTextNamesTheFrontAppsStyle)
{
    struct Case {
        bool appAware;
        std::optional<std::string> app;
        std::string appStyle, defaultStyle;
        QString expected;
    };
    // The front app's style counts when appAware is on and there is a front app; otherwise the
    // default style is shown. Styles come out with each word capitalised, whatever the input:
    // "very formal" gives "Very Formal" and "STANDARD" gives "Standard".
    const std::vector<Case> cases = {
        {true, "Slack", "casual", "standard", "Casual in Slack"},
        {true, std::nullopt, "casual", "very formal", "Very Formal"},
        {false, "Slack", "casual", "STANDARD", "Standard"},
        {true, "Mail & <b>Co</b>", "formal", "standard", "Formal in Mail & <b>Co</b>"},
    };
    for (const Case& c : cases) {
        change([&](PanelModel::State& s) {
            s.appAware = c.appAware;
            s.frontAppName = c.app;
            s.frontAppStyle = c.appStyle;
            s.defaultStyle = c.defaultStyle;
        });
        EXPECT_EQ(HomeTab::styleText(model), c.expected);
    }
    show();
    // The state of the last case is still in the model, hence its app name with the markup
    // characters.
    EXPECT_EQ(tab->findChild<NavigationRow*>(QStringLiteral("styleRow"))->value(), "Formal in Mail & <b>Co</b>");
    click(tab->findChild<NavigationRow*>(QStringLiteral("styleRow")));
    EXPECT_TRUE(model->showingAppStyles);
    click(tab->findChild<NavigationRow*>(QStringLiteral("cleanupRow")));
    EXPECT_TRUE(model->showingModelPicker);
    EXPECT_EQ(model->modelPickerTarget, PanelModel::ModelTarget::cleanup);
}

TEST_F(HomeTabTest, OutputLanguageItemsSelectTheOptionTheSettingNames)
{
    struct Case {
        std::string setting;
        std::string selected;
        bool extraItem;
    };
    // A setting may be a code, an English name or the language's own name; "de", "German" and
    // "Deutsch" all lead to the item "de". A setting that matches no option gets an item of its
    // own, so that the menu can show it as selected.
    const std::vector<Case> cases = {
        {"", "", false}, {"de", "de", false},
        {"German", "de", false}, // by its English name: the option's item, no extra one
        {"Deutsch", "de", false}, {"xx", "xx", true}, // hand-written code of no option
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        const auto items = OutputLanguageRow::items(c.setting);
        ASSERT_GE(items.size(), 2u + 14u);
        EXPECT_EQ(items[0], (MenuPicker::Option{"", "Language I speak"}));
        EXPECT_EQ(items[1], (MenuPicker::Option{"", ""})) << "the separator";
        EXPECT_EQ(items.size(), 16u + (c.extraItem ? 1 : 0));
        if (c.extraItem) {
            EXPECT_EQ(items.back(), (MenuPicker::Option{c.setting, c.setting}));
        }
        EXPECT_EQ(OutputLanguageRow::selected(c.setting), c.selected);
    }
    change([](PanelModel::State& s) { s.outputLanguage = "German"; });
    show();
    auto* picker = tab->findChild<MenuPicker*>(QStringLiteral("outputLanguagePicker"));
    EXPECT_EQ(picker->current(), "de");
    click(picker);
    QMenu* menu = picker->openMenu();
    ASSERT_NE(menu, nullptr);
    int checked = 0;
    for (QAction* action : menu->actions())
        checked += action->isChecked() ? 1 : 0;
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(menu->actions()[1]->isSeparator(), true);
    menu->close();
}

TEST_F(HomeTabTest, QuickSettingMenusAskTheApplicationAndSpringBack)
{
    change([](PanelModel::State& s) {
        s.languageMode = "english";
        s.micOptions = {{"auto", "Automatic"}, {"default", "System default"}, {"usb-7", "Podcast Mic (not connected)"}};
        s.micPreference = "usb-7";
    });
    show();
    auto* language = tab->findChild<MenuPicker*>(QStringLiteral("languagePicker"));
    auto* output = tab->findChild<MenuPicker*>(QStringLiteral("outputLanguagePicker"));
    auto* microphone = tab->findChild<MenuPicker*>(QStringLiteral("microphonePicker"));
    EXPECT_EQ(microphone->current(), "usb-7") << "a disconnected microphone shows selected";

    // Two menus have an operation of their own, while the microphone goes through a general
    // settings patch. The titles chosen turn into values: "Automatic" into auto, "Français" into
    // fr, "System default" into default.
    choose(language, "Automatic");
    choose(output, "Français");
    choose(microphone, "System default");
    EXPECT_EQ(actions.operations(),
        (std::vector<std::string>{"panelSetLanguageMode", "panelSetOutputLanguage", "patchConfig"}));
    EXPECT_EQ(actions.last("panelSetLanguageMode").arguments, std::vector<std::string>{"auto"});
    EXPECT_EQ(actions.last("panelSetOutputLanguage").arguments, std::vector<std::string>{"fr"});
    EXPECT_EQ(FakePanelActions::describe(actions.patchLists.at(0)), "audio.inputDevice=\"default\"");
    // Until the reload says otherwise, the rows show the old values.
    EXPECT_EQ(language->current(), "english");
    EXPECT_EQ(output->current(), "");
    EXPECT_EQ(microphone->current(), "usb-7");

    // Without an application attached the menus still open and their items can be chosen, but
    // nothing is asked and the model's values stay.
    model.setActions(nullptr);
    actions.clear();
    choose(language, "Deutsch");
    choose(microphone, "Automatic");
    EXPECT_TRUE(actions.calls.empty());
    EXPECT_EQ(language->current(), "english");
    EXPECT_EQ(microphone->current(), "usb-7");
}

TEST_F(HomeTabTest, TheSpendCardShowsOnlyWithASpendSummary)
{
    show();
    // The card exists without a summary and is merely hidden, so it can be reached through the
    // same call before and after the change.
    EXPECT_FALSE(tab->spendCard()->isVisibleTo(tab.get()));
    change([](PanelModel::State& s) {
        s.spendSummary = "$0.42";
        s.spendBreakdown = "Dictation $0.40 · Notes $0.02";
    });
    EXPECT_TRUE(tab->spendCard()->isVisibleTo(tab.get()));
    EXPECT_EQ(tab->spendRow()->spendLabel()->text(), "$0.42");
}

TEST_F(HomeTabTest, OutsideTextShowsLiterally)
{
    // Holds a tag and an ampersand, so a label that read it as rich text would not show the same
    // characters.
    const std::string marked = "<b>x</b> & y";
    change([&](PanelModel::State& s) {
        s.warnings = {marked};
        s.lastTranscript = marked;
        s.permissions = {{"mic", marked, marked, false}};
        s.update = PanelModel::Release{"2.0", "https://example.com"};
        s.updateProgress = "Couldn't update: " + marked;
    });
    show();
    // Covers any label that contains the marked text, wherever it is on the page. The exact
    // comparisons after the loop prove that such labels are there, so the loop can't pass by
    // finding none.
    for (TextLabel* label : tab->findChildren<TextLabel*>()) {
        if (label->text().contains(QStringLiteral("<b>x</b>"))) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        }
    }
    EXPECT_EQ(texts<TextLabel>("warning"), QStringList{QString::fromStdString(marked)});
    EXPECT_EQ(texts<TextLabel>("transcript"), QStringList{QString::fromStdString(marked)});
    EXPECT_EQ(texts<TextLabel>("permissionName"), QStringList{"Allow " + QString::fromStdString(marked)});
}

// --- week stats and spending ---------------------------------------------------------------------

TEST_F(HomeTabTest, WeekTilesAndEditsLine)
{
    struct Case {
        const char* name;
        WritingStats::Summary week;
        QStringList values; // words, speed, saved
        QString wordsLabel;
        QString edits; // empty: no line
    };
    // Takes edits before polishes, but the line on the card names polishes first: week(10, 5, 1,
    // 3, 0) has one edit and three polishes.
    const auto week = [](std::int64_t words, double seconds, std::int64_t edits = 0, std::int64_t polishes = 0,
                          std::int64_t drafts = 0) {
        WritingStats::Summary s;
        s.words = words;
        s.seconds = seconds;
        s.edits = edits;
        s.polishes = polishes;
        s.drafts = drafts;
        return s;
    };
    // The saved times fit typing at 40 words a minute less the time spoken: 12345 words take 308.6
    // minutes, minus 60 leaves 248.6, shown as 4 h 9 min. For 30 words it is 0.75 minus 1.5, below
    // zero, and shown as 0 min. The speed is 12345 / 60 = 205.75, rounded to 206; ten words in 5 s
    // still give a dash.
    const std::vector<Case> cases = {
        {"nothing yet", week(0, 0), {"0", "–", "–"}, "words", ""},
        {"one word", week(1, 0), {"1", "–", "<1 min"}, "word", ""},
        {"100 words in 60 s", week(100, 60), {"100", "100", "2 min"}, "words", ""},
        {"slower than typing", week(30, 90), {"30", "20", "0 min"}, "words", ""},
        {"grouped", week(12345, 3600), {"12,345", "206", "4 h 9 min"}, "words", ""},
        {"edits", week(10, 5, 1, 3, 0), {"10", "–", "<1 min"}, "words", "3 texts polished · 1 edit by voice"},
        {"one draft", week(0, 0, 0, 0, 1), {"0", "–", "–"}, "words", "1 draft"},
        {"all plural", week(0, 0, 2, 1, 2), {"0", "–", "–"}, "words", "1 text polished · 2 edits by voice · 2 drafts"},
    };
    // Makes the grouping comma in "12,345" independent of the machine. The default locale is
    // shared by the whole process, so it is set back at the end.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        change([&](PanelModel::State& s) {
            s.weekStats = c.week;
            // With the total equal to the week's words there is nothing from before this week, and
            // the line for all time stays hidden.
            s.allTimeWords = c.week.words;
        });
        WeekStatsCard* card = tab->weekStatsCard();
        EXPECT_EQ(QStringList({card->wordsTile()->value(), card->speedTile()->value(), card->savedTile()->value()}),
            c.values);
        EXPECT_EQ(card->wordsTile()->label(), c.wordsLabel);
        EXPECT_EQ(card->editsLabel()->isVisibleTo(card), !c.edits.isEmpty());
        EXPECT_EQ(QString::fromStdString(WeekStatsCard::editsLine(c.week)), c.edits);
        EXPECT_FALSE(card->allTimeLabel()->isVisibleTo(card)) << "a first week";
    }
    change([](PanelModel::State& s) { s.hotkeyName = "Right Alt"; });
    EXPECT_EQ(tab->weekStatsCard()->editsLabel()->toolTip(),
        "Texts you changed or had written with Right Alt + Ctrl. Not in the words above: nothing was dictated into "
        "them.");
    QLocale::setDefault(QLocale::system());
}

TEST_F(HomeTabTest, WordsInAllFollowTheLocale)
{
    const std::vector<std::pair<QLocale, QString>> cases = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "1,234,567 words in all"},
        {QLocale(QLocale::German, QLocale::Germany), "1.234.567 words in all"},
    };
    for (const auto& [locale, expected] : cases) {
        // The number is formatted with the default locale, so this has to come before the change
        // and before the new page is built.
        QLocale::setDefault(locale);
        change([](PanelModel::State& s) {
            s.weekStats.words = 10;
            s.allTimeWords = 1234567;
        });
        show();
        EXPECT_TRUE(tab->weekStatsCard()->allTimeLabel()->isVisibleTo(tab.get()));
        EXPECT_EQ(tab->weekStatsCard()->allTimeLabel()->text(), expected);
    }
    QLocale::setDefault(QLocale::system());
}

TEST_F(HomeTabTest, SpendResetAsksAndWithdrawsOnTheClock)
{
    change([](PanelModel::State& s) {
        s.spendSummary = "$1.20";
        s.spendBreakdown = "Dictation $1.00 · Notes $0.20";
    });
    show();
    SpendRow* row = tab->spendRow();
    auto* breakdown = row->breakdownLabel();
    const auto resetSymbol = [&] { return row->findChild<PlainButton*>(QStringLiteral("spendReset")); };
    EXPECT_TRUE(breakdown->isVisibleTo(row));

    click(resetSymbol());
    EXPECT_TRUE(row->confirming());
    EXPECT_FALSE(breakdown->isVisibleTo(row)) << "the breakdown hides while asking";
    click(row->findChild<QPushButton*>(QStringLiteral("spendConfirmReset")));
    EXPECT_EQ(actions.operations(), std::vector<std::string>{"panelResetSpend"});
    EXPECT_FALSE(row->confirming());

    // Declining closes the question without a request: the one call counted is the confirmed reset
    // above.
    click(resetSymbol());
    click(row->findChild<PlainButton*>(QStringLiteral("spendKeep")));
    EXPECT_FALSE(row->confirming());
    EXPECT_EQ(actions.calls.size(), 1u);

    scheduler.advance(4s); // both earlier questions' steps run out
    click(resetSymbol());
    // The question withdraws itself after exactly 4 s: it is still there at 3999 ms and gone one
    // millisecond later, with no reset asked. A step left from an earlier question could end it
    // too soon, which is why the clock was first run past those.
    scheduler.advance(3999ms);
    EXPECT_TRUE(row->confirming());
    scheduler.advance(1ms);
    EXPECT_FALSE(row->confirming());
    EXPECT_TRUE(breakdown->isVisibleTo(row));
    EXPECT_EQ(actions.calls.size(), 1u) << "the counters were left alone";

    model.setActions(nullptr);
    click(resetSymbol());
    click(row->findChild<QPushButton*>(QStringLiteral("spendConfirmReset")));
    EXPECT_FALSE(row->confirming());
    EXPECT_EQ(actions.calls.size(), 1u);
}

// --- attention and update --------------------------------------------------------------------------

TEST_F(HomeTabTest, AttentionListsMissingPermissionsThenWarnings)
{
    // Accessibility is already granted, so just the microphone gets a line, and the permissionOpen
    // button found below belongs to it although it stands second in the list.
    change([](PanelModel::State& s) {
        s.permissions = {{"accessibility", "Accessibility", "To read the selected text", true},
            {"microphone", "Microphone", "To hear you", false}};
        s.warnings = {"The speech server stopped", "No cleanup key"};
    });
    show();
    ASSERT_NE(tab->attentionCard(), nullptr);
    AttentionCard* card = tab->attentionCard();
    QStringList lines;
    // Goes through all widgets in tree order, so that the title, the permissions and the warnings
    // stay in one sequence. The cast relies on the three names, which belong to text labels.
    for (QWidget* w : card->findChildren<QWidget*>()) {
        if (w->objectName() == "noticeTitle" || w->objectName() == "permissionName" || w->objectName() == "warning")
            lines.push_back(static_cast<TextLabel*>(w)->text());
    }
    EXPECT_EQ(
        lines, (QStringList{"Finish setting up", "Allow Microphone", "The speech server stopped", "No cleanup key"}));
    click(card->findChild<QPushButton*>(QStringLiteral("permissionOpen")));
    EXPECT_EQ(actions.last("panelOpenPrivacy").arguments, std::vector<std::string>{"microphone"});

    model.setActions(nullptr);
    click(card->findChild<QPushButton*>(QStringLiteral("permissionOpen")));
    EXPECT_EQ(actions.calls.size(), 1u);
    model.setActions(&actions);

    change([](PanelModel::State& s) {
        // Index 1 is the microphone. With it granted and no warnings left, the page reports no
        // card at all rather than a hidden one, so `card` must not be used from here on.
        s.permissions[1].granted = true;
        s.warnings.clear();
    });
    EXPECT_EQ(tab->attentionCard(), nullptr);
}

TEST_F(HomeTabTest, UpdateCardFollowsTheUpdatersPhase)
{
    struct Case {
        const char* phase;
        bool updating;
        std::optional<std::string> progress;
        QStringList buttons; // the primary button's title, then the secondary control's
        QString status; // spinner line text, or the failure line
    };
    // updateProgress has two roles, told apart by updating: while that is on it is the text beside
    // the spinner, with "Updating…" standing in when there is none; while it is off it is the
    // failure line. The buttons go away during an update, and after a failure they become a retry
    // and a link to the website.
    const std::vector<Case> cases = {
        {"idle", false, std::nullopt, {"Update Now", "Skip This Version"}, ""},
        {"downloading", true, "Downloading the update…", {}, "Downloading the update…"},
        {"installing", true, "Installing… Tamblor restarts in a moment.", {},
            "Installing… Tamblor restarts in a moment."},
        {"no status yet", true, std::nullopt, {}, "Updating…"},
        {"failed", false, "Couldn't update: disk full", {"Try Again", "Download from the website"},
            "Couldn't update: disk full"},
    };
    change([](PanelModel::State& s) {
        s.version = "1.4";
        s.update = PanelModel::Release{"1.5", "https://example.com/download"};
    });
    show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        change([&](PanelModel::State& s) {
            s.updating = c.updating;
            s.updateProgress = c.progress;
        });
        UpdateCard* card = tab->updateCard();
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->findChild<TextLabel*>(QStringLiteral("noticeTitle"))->text(), "Tamblor 1.5 is available");
        EXPECT_TRUE(
            card->findChild<TextLabel*>(QStringLiteral("updateDescription"))->text().startsWith("You have 1.4. "));
        QStringList buttons;
        if (auto* install = card->findChild<QPushButton*>(QStringLiteral("updateInstall")))
            buttons.push_back(install->text());
        for (const char* name : {"updateSkip", "updateWebsite"}) {
            if (auto* link = card->findChild<PlainButton*>(QString::fromLatin1(name)))
                buttons.push_back(link->text());
        }
        EXPECT_EQ(buttons, c.buttons);
        auto* status = card->findChild<TextLabel*>(QStringLiteral("updateStatus"));
        auto* failure = card->findChild<TextLabel*>(QStringLiteral("updateFailure"));
        // Without either label the result is a null QString, which Qt treats as equal to the empty
        // text of the idle case.
        EXPECT_EQ(status ? status->text() : failure ? failure->text() : QString(), c.status);
        if (failure) {
            EXPECT_EQ(failure->role(), Design::Role::orange);
        }
    }
    // Failed: Return presses "Try Again"; the link opens the download page.
    UpdateCard* card = tab->updateCard();
    auto* tryAgain = card->findChild<QPushButton*>(QStringLiteral("updateInstall"));
    // The last case left the card in the failed state. The button takes the focus before an
    // unrelated change; a rebuilt button would lose that focus and fail the pointer comparison
    // below.
    tryAgain->setFocus();
    change([](PanelModel::State& s) { s.hotkeyName = "F9"; });
    EXPECT_EQ(card->findChild<QPushButton*>(QStringLiteral("updateInstall")), tryAgain)
        << "an unrelated refresh leaves the button alone";
    pressReturn(tryAgain);
    EXPECT_EQ(actions.operations(), std::vector<std::string>{"installUpdate"});
    // The website opens through the workspace, not through the actions, so it doesn't appear in
    // the operations compared further down.
    click(card->findChild<PlainButton*>(QStringLiteral("updateWebsite")));
    EXPECT_EQ(workspace.opened, std::vector<std::string>{"https://example.com/download"});

    // Clearing the failure text brings back the idle buttons, among them the skip link, on a card
    // that is fetched anew.
    change([](PanelModel::State& s) { s.updateProgress.reset(); });
    click(tab->updateCard()->findChild<PlainButton*>(QStringLiteral("updateSkip")));
    EXPECT_EQ(actions.operations(), (std::vector<std::string>{"installUpdate", "panelSkipUpdate"}));

    model.setActions(nullptr);
    pressReturn(tab->updateCard()->findChild<QPushButton*>(QStringLiteral("updateInstall")));
    click(tab->updateCard()->findChild<PlainButton*>(QStringLiteral("updateSkip")));
    EXPECT_EQ(actions.calls.size(), 2u);
}

TEST_F(HomeTabTest, RecentHoldsTheLatestNoteCardUnderTheLastDictation)
{
    show();
    EXPECT_TRUE(tab->recentNoteSlot()->findChildren<QWidget*>().isEmpty()) << "no maker: an empty slot";
    // The maker is set after the first page was built, so a second show() is needed to see it. The
    // note belongs to its parent, so Qt deletes it with the slot.
    services.latestNoteCard = [](const PanelPageContext&, QWidget* parent) -> QWidget* {
        auto* note = new QWidget(parent);
        note->setObjectName(QStringLiteral("latestNote"));
        note->setMinimumHeight(30);
        return note;
    };
    show();
    auto* note = tab->findChild<QWidget*>(QStringLiteral("latestNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->parentWidget(), tab->recentNoteSlot());
    EXPECT_GT(note->mapTo(tab.get(), QPoint()).y(), tab->lastDictationCard()->mapTo(tab.get(), QPoint()).y());
}

TEST(HomePagesTest, InstallsTheHomeAndWordsPages)
{
    test::ensureViewApplication();
    PanelPageMakers makers;
    installHomePages(makers);
    EXPECT_EQ(makers.size(), 2u);
    // The checks come before the use of makers[...], which would insert an empty maker for a
    // missing page.
    ASSERT_TRUE(makers.count(PanelPage::home));
    ASSERT_TRUE(makers.count(PanelPage::words));
    VirtualScheduler scheduler;
    PanelModel model(scheduler);
    // A null parent leaves the page to the unique_ptr, which is declared after the model and so
    // destroyed before it.
    std::unique_ptr<QWidget> words(makers[PanelPage::words]({model, scheduler}, nullptr));
    EXPECT_EQ(words->objectName(), "wordsTab");
}

} // namespace
} // namespace tamblor
