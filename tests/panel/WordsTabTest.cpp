// The Words page offscreen: words, replacement rules and snippets edited by clicks and typing,
// checked through the whole dictionary each change hands to the application.
#include "HomeTestSupport.h"

#include "panel/home/ReplacementRow.h"
#include "panel/home/SnippetRow.h"
#include "panel/home/SnippetTextEditor.h"
#include "panel/home/SnippetsCard.h"
#include "panel/home/WordsTab.h"
#include "panel/kit/ChipFlow.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/TextLabel.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QProcess>
#include <QPushButton>

namespace tamblor {
namespace {

using test::click;
using test::doubleClick;
using test::pressReturn;
using test::type;

// Sets the two texts and leaves the id as construction gives it. The tests find rows by id, so
// they rely on two rules made here having different ids.
PersonalDictionary::Replacement rule(std::string say, std::string write)
{
    PersonalDictionary::Replacement r;
    r.say = std::move(say);
    r.write = std::move(write);
    return r;
}

PersonalDictionary::Snippet snippet(std::string name, std::string text)
{
    PersonalDictionary::Snippet s;
    s.name = std::move(name);
    s.text = std::move(text);
    return s;
}

// Leaves out the ids, so a test can compare texts and order in one go and check separately which
// ids were kept and which are new.
std::vector<std::pair<std::string, std::string>> rulesOf(const PersonalDictionary& d)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : d.replacements)
        out.emplace_back(r.say, r.write);
    return out;
}

std::vector<std::pair<std::string, std::string>> snippetsOf(const PersonalDictionary& d)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& s : d.snippets)
        out.emplace_back(s.name, s.text);
    return out;
}

class WordsTabTest : public test::HomeFixture {
protected:
    // The dictionary goes into the model before the tab is built from it. A later call, as in a
    // loop over cases, replaces the tab, so widget pointers taken from the earlier one must not be
    // used again.
    void show(PersonalDictionary dictionary)
    {
        change([&](PanelModel::State& s) { s.dictionary = std::move(dictionary); });
        tab = std::make_unique<WordsTab>(model);
        tab->resize(360, 900);
        test::showInPanel(*tab);
    }

    // What the application would do: take the saved dictionary into the model.
    void acceptSaves()
    {
        // Relies on the fake having stored the dictionary before it calls onCall, since back() on
        // an empty vector is undefined. Tests that leave this step out keep the old lists in the
        // model, as when a save fails.
        actions.onCall = [this](const FakePanelActions::Call& call) {
            if (call.operation == "panelSaveDictionary")
                model.set(&PanelModel::State::dictionary, actions.dictionaries.back());
        };
    }

    // Null until show() is called. It is destroyed before the model it refers to, which belongs to
    // the base class.
    std::unique_ptr<WordsTab> tab;
};

TEST_F(WordsTabTest, AddingAWordSavesTheWholeDictionaryAndClearsTheField)
{
    struct Case {
        const char* name;
        std::vector<std::string> words;
        QString typed;
        bool byButton;
        std::optional<std::vector<std::string>> saved; // nothing: no save
        QString fieldAfter;
    };
    // Outer white space is cut, so " Foo" with a tab is saved as "Foo". A word already listed in
    // another case still causes one save, with the listed spelling kept, and clears the field.
    // Input of spaces alone causes no save and stays in the field.
    const std::vector<Case> cases = {
        {"appended", {"Kubernetes"}, "Klaviyo", false, {{"Kubernetes", "Klaviyo"}}, ""},
        {"trimmed", {}, " Foo\t", true, {{"Foo"}}, ""},
        {"listed in other case: saved unchanged", {"Kubernetes"}, "kubernetes", false, {{"Kubernetes"}}, ""},
        {"only spaces: refused", {"a"}, "   ", false, std::nullopt, "   "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one recorder, so calls from the case before must go or the count of one
        // save below would be wrong.
        actions.clear();
        PersonalDictionary d;
        d.words = c.words;
        d.replacements = {rule("get hub", "GitHub")};
        show(d);
        type(tab->wordField(), c.typed);
        // The button is enabled exactly when the input would be saved. The refused case goes on to
        // press Return, which shows that the keyboard does not get round the disabled button.
        EXPECT_EQ(tab->addWordButton()->isEnabled(), c.saved.has_value());
        if (c.byButton)
            click(tab->addWordButton());
        else
            pressReturn(tab->wordField());
        if (c.saved) {
            ASSERT_EQ(actions.dictionaries.size(), 1u);
            EXPECT_EQ(actions.dictionaries[0].words, *c.saved);
            EXPECT_EQ(actions.dictionaries[0].replacements, d.replacements) << "rules pass through, ids kept";
        } else {
            EXPECT_TRUE(actions.dictionaries.empty());
        }
        EXPECT_EQ(tab->wordField()->text(), c.fieldAfter);
    }
}

TEST_F(WordsTabTest, RemovingAWordListedTwiceRemovesBothCopies)
{
    PersonalDictionary d;
    d.words = {"Ada", "Brünhilde", "Ada"};
    show(d);
    ASSERT_EQ(tab->wordChips()->count(), 3);
    // Index 2 is the second "Ada". Removal goes by the word and not by the position, so the copy
    // at index 0 goes as well and one save covers both.
    click(tab->wordChips(), tab->wordChips()->removeRect(2).center());
    ASSERT_EQ(actions.dictionaries.size(), 1u);
    EXPECT_EQ(actions.dictionaries[0].words, std::vector<std::string>{"Brünhilde"});
}

TEST_F(WordsTabTest, AssistiveTechnologyRemovesAWordThroughItsChip)
{
    PersonalDictionary d;
    d.words = {"Ada", "Brünhilde"};
    show(d);
    QAccessibleInterface* chips = QAccessible::queryAccessibleInterface(tab->wordChips());
    ASSERT_NE(chips, nullptr);
    ASSERT_EQ(chips->childCount(), 2);
    // Each word is an accessible child of the one chip widget, named after what pressing it does,
    // so the press action is the removal itself.
    QAccessibleInterface* second = chips->child(1);
    EXPECT_EQ(second->text(QAccessible::Name), QStringLiteral("Remove Brünhilde"));
    second->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Delivers Qt's posted events before the save is counted, so the test also holds if the
    // removal is not carried out within the press.
    test::settle();
    ASSERT_EQ(actions.dictionaries.size(), 1u);
    EXPECT_EQ(actions.dictionaries[0].words, std::vector<std::string>{"Ada"});
}

// "Get Hub " matches "get hub" because case and outer spaces do not count when say texts are
// compared. The old rule is dropped and the new one is appended, trimmed and with an id of its
// own, while the unrelated rule moves up and keeps its id.
TEST_F(WordsTabTest, AddingARuleReplacesOneWithTheSameSayAndGoesLast)
{
    PersonalDictionary d;
    d.replacements = {rule("get hub", "Github"), rule("my email", "jonah@example.com")};
    show(d);
    type(tab->sayField(), "Get Hub ");
    pressReturn(tab->sayField());
    EXPECT_TRUE(actions.dictionaries.empty()) << "Return in the say field does nothing";
    // A say text alone is not enough; the button waits for a write text too.
    EXPECT_FALSE(tab->addRuleButton()->isEnabled());
    type(tab->writeField(), "GitHub");
    EXPECT_TRUE(tab->addRuleButton()->isEnabled());
    pressReturn(tab->writeField());
    ASSERT_EQ(actions.dictionaries.size(), 1u);
    const auto& saved = actions.dictionaries[0].replacements;
    EXPECT_EQ(rulesOf(actions.dictionaries[0]),
        (std::vector<std::pair<std::string, std::string>>{{"my email", "jonah@example.com"}, {"Get Hub", "GitHub"}}));
    EXPECT_EQ(saved[0].id, d.replacements[1].id);
    EXPECT_NE(saved[1].id, d.replacements[0].id);
    EXPECT_TRUE(tab->sayField()->text().isEmpty());
    EXPECT_TRUE(tab->writeField()->text().isEmpty());
}

// An edit that takes over another rule's say drops that other rule: alpha, beta, gamma with gamma
// changed to ALPHA becomes beta, ALPHA. The edited rule stays behind beta instead of being added
// anew, which its unchanged id confirms.
TEST_F(WordsTabTest, EditingARuleKeepsItsPlaceAndDropsTheOtherWithItsSay)
{
    PersonalDictionary d;
    d.replacements = {rule("alpha", "Alpha"), rule("beta", "Beta"), rule("gamma", "Gamma")};
    show(d);
    ReplacementRow* row = tab->ruleRow(d.replacements[2].id);
    ASSERT_NE(row, nullptr);
    doubleClick(row);
    ASSERT_TRUE(row->editing());
    EXPECT_EQ(row->sayField()->text(), "gamma");
    // Emptied first, so that the result does not depend on where the cursor stands in the old
    // text.
    row->sayField()->clear();
    type(row->sayField(), "ALPHA");
    row->writeField()->clear();
    EXPECT_FALSE(row->saveButton()->isEnabled());
    pressReturn(row->sayField());
    EXPECT_TRUE(actions.dictionaries.empty()) << "Return while Save is disabled does nothing";
    EXPECT_TRUE(row->editing());
    type(row->writeField(), "ALPHA!");
    pressReturn(row->sayField()); // Save is the form's default
    ASSERT_EQ(actions.dictionaries.size(), 1u);
    const auto& saved = actions.dictionaries[0].replacements;
    EXPECT_EQ(rulesOf(actions.dictionaries[0]),
        (std::vector<std::pair<std::string, std::string>>{{"beta", "Beta"}, {"ALPHA", "ALPHA!"}}));
    EXPECT_EQ(saved[1].id, d.replacements[2].id) << "the edited rule keeps its id";
    // The model was not refreshed here, so the row still exists and has closed its form by itself
    // on saving.
    EXPECT_FALSE(row->editing());
}

TEST_F(WordsTabTest, CancelDropsWhatWasTypedAndAReloadWithNewIdsResetsRows)
{
    PersonalDictionary d;
    d.replacements = {rule("alpha", "Alpha")};
    show(d);
    ReplacementRow* row = tab->ruleRow(d.replacements[0].id);
    // The form is opened twice: the second opening must fill the fields from the rule again,
    // otherwise the cancelled "xyz" would still be there.
    click(row->findChild<PlainButton*>(QStringLiteral("ruleEdit")));
    type(row->writeField(), "xyz");
    click(row->findChild<QPushButton*>(QStringLiteral("ruleCancel")));
    EXPECT_FALSE(row->editing());
    click(row->findChild<PlainButton*>(QStringLiteral("ruleEdit")));
    EXPECT_EQ(row->writeField()->text(), "Alpha");

    // A refresh with the same ids leaves the form alone; a reload (new ids) starts over.
    change([](PanelModel::State& s) { s.hotkeyName = "F9"; });
    EXPECT_TRUE(tab->ruleRow(d.replacements[0].id)->editing());
    // Encoding and decoding gives the same texts under new ids, which is how a reload from disk
    // looks to the tab. Since rows are found by id, the old row is gone and the open form with it.
    const PersonalDictionary reloaded = PersonalDictionary::decode(d.encoded());
    change([&](PanelModel::State& s) { s.dictionary = reloaded; });
    EXPECT_EQ(tab->ruleRow(d.replacements[0].id), nullptr);
    EXPECT_FALSE(tab->ruleRow(reloaded.replacements[0].id)->editing());
}

TEST_F(WordsTabTest, SnippetLikeRulesOfferTheMove)
{
    // A digit, an @, a line break within the text or three words are each enough on their own. The
    // text is trimmed before the check: "Acme Corp" with a line break at its end is still one line
    // of two words and gets no offer.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"room 5", true},
        {"a@b", true},
        {"line one\nline two", true},
        {"one two three", true},
        {"٣ rooms", true}, // an Arabic-Indic digit is a decimal digit too
        {"Acme Corp", false},
        {"Acme Corp\n", false},
        {"  GitHub  ", false},
    };
    for (const auto& [write, expected] : cases) {
        SCOPED_TRACE(write);
        EXPECT_EQ(ReplacementRow::isSnippetLike(write), expected);
        ReplacementRow row(model, rule("x", write));
        // A null move button means that the move is not offered, so code that uses the button must
        // first know that the rule qualifies.
        EXPECT_EQ(row.moveButton() != nullptr, expected);
    }
}

// Snippets are matched by a key that ignores case and punctuation, so "home address" pushes out
// "Home Address!". The moved rule leaves the rules and goes last among the snippets. Its text
// keeps the outer space and line break, unlike text typed into the snippet card, which is trimmed.
TEST_F(WordsTabTest, MovingARuleReplacesTheSnippetWithItsKeyUntrimmed)
{
    PersonalDictionary d;
    d.replacements = {rule("home address", " 1 Example Road \n"), rule("get hub", "GitHub")};
    d.snippets = {snippet("Home Address!", "old"), snippet("signature", "Best,\nJonah")};
    show(d);
    click(tab->ruleRow(d.replacements[0].id)->moveButton());
    ASSERT_EQ(actions.dictionaries.size(), 1u);
    const PersonalDictionary& saved = actions.dictionaries[0];
    EXPECT_EQ(rulesOf(saved), (std::vector<std::pair<std::string, std::string>>{{"get hub", "GitHub"}}));
    EXPECT_EQ(snippetsOf(saved),
        (std::vector<std::pair<std::string, std::string>>{
            {"signature", "Best,\nJonah"}, {"home address", " 1 Example Road \n"}}));
    EXPECT_EQ(saved.snippets[0].id, d.snippets[1].id);
}

TEST_F(WordsTabTest, AnEmptyDictionaryShowsTheSamplesAndTheFirstAddReplacesThem)
{
    // Needed for the samples to go: they follow the model, so without an accepted save the page
    // would go on showing an empty dictionary.
    acceptSaves();
    show({});
    auto* sampleWords = tab->findChild<QWidget*>(QStringLiteral("sampleWords"));
    auto* ruleExamples = tab->findChild<QWidget*>(QStringLiteral("ruleExamples"));
    auto* snippetExamples = tab->findChild<QWidget*>(QStringLiteral("snippetExamples"));
    EXPECT_TRUE(sampleWords->isVisible());
    EXPECT_TRUE(ruleExamples->isVisible());
    EXPECT_TRUE(snippetExamples->isVisible());
    type(tab->wordField(), "Jonah");
    pressReturn(tab->wordField());
    // Two queues have to run: the scheduler brings the model's change to the tab, then Qt's posted
    // events update the widgets.
    scheduler.runPending();
    test::settle();
    EXPECT_FALSE(sampleWords->isVisible());
    EXPECT_EQ(tab->wordChips()->count(), 1);
    // Each list decides for itself: a first word hides the sample words, while the rules are still
    // empty and keep their examples.
    EXPECT_TRUE(ruleExamples->isVisible());
}

TEST_F(WordsTabTest, WithoutActionsTheFormsStillClearAndNothingIsSent)
{
    PersonalDictionary d;
    d.words = {"Ada"};
    // The write text has a digit so that the row has a move button; without one, the click on it
    // below would go through a null pointer.
    d.replacements = {rule("alpha", "room 5")};
    d.snippets = {snippet("sig", "Best")};
    show(d);
    model.setActions(nullptr);
    type(tab->wordField(), "Bea");
    pressReturn(tab->wordField());
    type(tab->sayField(), "x");
    type(tab->writeField(), "y");
    click(tab->addRuleButton());
    // Nothing is saved and the model does not change, so the chip, the rule row and its buttons
    // are still there for the clicks that follow.
    click(tab->wordChips(), tab->wordChips()->removeRect(0).center());
    ReplacementRow* row = tab->ruleRow(d.replacements[0].id);
    click(row->moveButton());
    click(row->findChild<PlainButton*>(QStringLiteral("ruleRemove")));
    SnippetsCard* card = tab->snippetsCard();
    type(card->nameField(), "home");
    type(card->textEditor()->editor(), "1 Road");
    click(card->addButton());
    EXPECT_TRUE(actions.calls.empty());
    EXPECT_TRUE(tab->wordField()->text().isEmpty());
    EXPECT_TRUE(tab->sayField()->text().isEmpty());
    EXPECT_TRUE(card->nameField()->text().isEmpty());
    EXPECT_TRUE(card->textEditor()->text().empty());
}

TEST_F(WordsTabTest, AFailedSaveClearsTheFormsAndKeepsTheLists)
{
    // The application logs a failed write of dictionary.json and does not refresh the model.
    PersonalDictionary d;
    d.snippets = {snippet("sig", "Best")};
    show(d);
    SnippetsCard* card = tab->snippetsCard();
    type(card->nameField(), "home");
    type(card->textEditor()->editor(), "1 Road");
    click(card->addButton());
    type(tab->wordField(), "Ada");
    pressReturn(tab->wordField());
    scheduler.runPending();
    test::settle();
    // One save comes from the snippet card and one from the word field: the first one's failure
    // does not block the second.
    EXPECT_EQ(actions.dictionaries.size(), 2u);
    EXPECT_TRUE(card->nameField()->text().isEmpty());
    EXPECT_TRUE(tab->wordField()->text().isEmpty());
    // The lists are drawn from the model and not from what was sent. The old snippet is still
    // there, no chip appears, and the sample words stay visible because the model has no words.
    EXPECT_NE(card->row(d.snippets[0].id), nullptr);
    EXPECT_EQ(tab->wordChips()->count(), 0);
    EXPECT_TRUE(tab->findChild<QWidget*>(QStringLiteral("sampleWords"))->isVisible());
}

TEST_F(WordsTabTest, ARefreshLeavesFieldsInUseAlone)
{
    show({});
    type(tab->wordField(), "half");
    type(tab->snippetsCard()->nameField(), "sig");
    // Swaps the words in the model under two half-filled fields. Typed text is no part of the
    // model's state, so a refresh has to leave it as it is.
    change([](PanelModel::State& s) { s.dictionary.words = {"New"}; });
    EXPECT_EQ(tab->wordField()->text(), "half");
    EXPECT_EQ(tab->snippetsCard()->nameField()->text(), "sig");
}

TEST_F(WordsTabTest, FooterShowsTheRealFileWithHomeAsTilde)
{
    // Home is replaced only as a whole leading folder. A slash at the end of home makes no
    // difference, and "/home/adam" is left alone although it starts with the letters of
    // "/home/ada", because the next character is not a slash.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"/home/ada/.config/corvela/dictionary.json", "/home/ada", "Saved to ~/.config/corvela/dictionary.json"},
        {"/home/ada/conf/dictionary.json", "/home/ada/", "Saved to ~/conf/dictionary.json"},
        {"/srv/shared/corvela/dictionary.json", "/home/ada", "Saved to /srv/shared/corvela/dictionary.json"},
        {"/home/adam/x/dictionary.json", "/home/ada", "Saved to /home/adam/x/dictionary.json"},
    };
    for (const auto& [file, home, expected] : cases)
        EXPECT_EQ(WordsTab::footerText(file, home).toStdString(), expected) << file;
}

// Run in a child process by the test below: prints the footer for the process's environment.
TEST_F(WordsTabTest, DISABLED_PrintFooter)
{
    show({});
    // The markers let the parent process pick the footer out of the lines that the test framework
    // prints around it.
    std::printf("FOOTER<%s>\n", tab->footer()->text().toStdString().c_str());
}

// Runs this same program again for each case, so that every footer is made in a process that
// started with the variables under test, and this process keeps its own environment.
TEST_F(WordsTabTest, FooterFollowsTheSettingsFolderVariables)
{
    const QString home = QStringLiteral("/home/tester");
    struct Case {
        QString configDir;
        QString xdgConfigHome;
        std::string expected;
    };
    // CORVELA_CONFIG_DIR wins over XDG_CONFIG_HOME and is the folder itself, with nothing added.
    // XDG_CONFIG_HOME gets "corvela" below it, and with neither set the path starts at ~/.config.
    const std::vector<Case> cases = {
        {"", "", "Saved to ~/.config/corvela/dictionary.json"},
        {"", "/home/tester/xdg", "Saved to ~/xdg/corvela/dictionary.json"},
        {"/var/tmp/cfg", "/home/tester/xdg", "Saved to /var/tmp/cfg/dictionary.json"},
        {"~/mine", "", "Saved to ~/mine/dictionary.json"},
    };
    for (const Case& c : cases) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        // Both variables are taken out first, because values inherited from the shell that runs
        // the tests would change the result.
        env.remove(QStringLiteral("CORVELA_CONFIG_DIR"));
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        // An empty string in a case stands for a variable that is not set, as opposed to one set
        // to nothing.
        if (!c.configDir.isEmpty())
            env.insert(QStringLiteral("CORVELA_CONFIG_DIR"), c.configDir);
        if (!c.xdgConfigHome.isEmpty())
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), c.xdgConfigHome);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_also_run_disabled_tests"),
                QStringLiteral("--gtest_filter=WordsTabTest.DISABLED_PrintFooter")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        const auto start = out.indexOf(QStringLiteral("FOOTER<"));
        ASSERT_GE(start, 0) << out.toStdString();
        const auto end = out.indexOf(QStringLiteral(">\n"), start);
        // The opening marker is 7 characters long. For "FOOTER<ab>" the start is 0 and the end 9,
        // so the text begins at 7 and has 9 - 0 - 7 = 2 characters.
        EXPECT_EQ(out.mid(start + 7, end - start - 7).toStdString(), c.expected)
            << c.configDir.toStdString() << " " << c.xdgConfigHome.toStdString();
    }
}

// --- snippets -------------------------------------------------------------------------------------

TEST(SnippetsSaving, AddsReplacesAndEditsInPlace)
{
    PersonalDictionary d;
    d.words = {"Ada"};
    d.replacements = {rule("a", "b")};
    d.snippets = {snippet("home address", "1 Road"), snippet("sig", "Best"), snippet("work", "2 Lane")};
    const QUuid home = d.snippets[0].id, sig = d.snippets[1].id, work = d.snippets[2].id;
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        std::string typedName;
        std::string typedText;
        // The snippet being edited; nothing means that a new one is added. An id that is not in
        // the dictionary is allowed and leads to an append.
        std::optional<QUuid> replacing;
        Pairs expected;
        std::vector<std::optional<QUuid>> ids; // nothing: a fresh id
    };
    // Trimming takes the outer white space and blank lines but keeps the space that starts the
    // second line: "x", line break, " y". "um, sig" has the key "sig" and so replaces that
    // snippet, yet the name is stored as typed. Editing sig into "WORK" keeps the second place and
    // drops the old work. Unlike an edited rule, an edited snippet gets a new id, even when
    // nothing was changed.
    const std::vector<Case> cases = {
        {"added last, trimmed", " new \n", "\n  x\n y \n\n", std::nullopt,
            {{"home address", "1 Road"}, {"sig", "Best"}, {"work", "2 Lane"}, {"new", "x\n y"}},
            {home, sig, work, std::nullopt}},
        {"same key replaces and goes last", "Home Address!", "3 Hill", std::nullopt,
            {{"sig", "Best"}, {"work", "2 Lane"}, {"Home Address!", "3 Hill"}}, {sig, work, std::nullopt}},
        {"filler words are part of no key", "um, sig", "Cheers", std::nullopt,
            {{"home address", "1 Road"}, {"work", "2 Lane"}, {"um, sig", "Cheers"}}, {home, work, std::nullopt}},
        {"edit keeps its place, drops the one it now names", "WORK", "Best!", sig,
            {{"home address", "1 Road"}, {"WORK", "Best!"}}, {home, std::nullopt}},
        {"unchanged edit stays", "sig", "Best", sig, {{"home address", "1 Road"}, {"sig", "Best"}, {"work", "2 Lane"}},
            {home, std::nullopt, work}},
        {"edited snippet gone: appended", "sig2", "x", QUuid::createUuid(),
            {{"home address", "1 Road"}, {"sig", "Best"}, {"work", "2 Lane"}, {"sig2", "x"}},
            {home, sig, work, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PersonalDictionary out = SnippetsCard::saving(c.typedName, c.typedText, c.replacing, d);
        EXPECT_EQ(snippetsOf(out), c.expected);
        ASSERT_EQ(out.snippets.size(), c.ids.size());
        for (std::size_t i = 0; i < c.ids.size(); ++i) {
            // Where no id is expected, the new one must differ from all three starting ids, so a
            // kept id cannot pass unnoticed.
            if (c.ids[i])
                EXPECT_EQ(out.snippets[i].id, *c.ids[i]) << i;
            else
                EXPECT_TRUE(out.snippets[i].id != home && out.snippets[i].id != sig && out.snippets[i].id != work) << i;
        }
        EXPECT_EQ(out.words, d.words);
        EXPECT_EQ(out.replacements, d.replacements);
    }
}

// The name is judged by its key and not by its length: "um" is a filler word and "!!!" is
// punctuation, so neither leaves a key. Text made of white space counts as empty.
TEST(SnippetsSaving, CanAddNeedsAKeyAndText)
{
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"home", "1 Road", true},
        {"  home  ", "x", true},
        {"um", "text", false},
        {"!!!", "text", false},
        {"", "text", false},
        {"home", " \n\t\n ", false},
        {"home", "", false},
    };
    for (const auto& [name, text, expected] : cases)
        EXPECT_EQ(SnippetsCard::canAdd(name, text), expected) << name << "|" << text;
}

TEST_F(WordsTabTest, SnippetsAreAddedEditedAndRemovedThroughTheCard)
{
    // Each step builds on the one before, so the saves have to reach the model: the row that is
    // edited later exists only because the added snippet came back through it.
    acceptSaves();
    show({});
    SnippetsCard* card = tab->snippetsCard();
    EXPECT_FALSE(card->addButton()->isEnabled());
    type(card->nameField(), "um");
    type(card->textEditor()->editor(), "Best,\nJonah\n");
    EXPECT_FALSE(card->addButton()->isEnabled()) << "a name of filler words has no key";
    card->nameField()->clear();
    type(card->nameField(), "signature");
    EXPECT_EQ(card->textEditor()->text(), "Best,\nJonah\n") << "Return adds a line break";
    click(card->addButton());
    scheduler.runPending();
    test::settle();
    ASSERT_EQ(actions.dictionaries.size(), 1u);
    // The editor still held the line break at the end a moment ago; it is cut when the snippet is
    // saved, while the one between the two lines stays.
    EXPECT_EQ(snippetsOf(actions.dictionaries[0]),
        (std::vector<std::pair<std::string, std::string>>{{"signature", "Best,\nJonah"}}));
    EXPECT_FALSE(card->examples()->isVisible());
    EXPECT_TRUE(card->nameField()->text().isEmpty());
    EXPECT_TRUE(card->textEditor()->text().empty());

    const QUuid id = model->dictionary.snippets[0].id;
    SnippetRow* row = card->row(id);
    ASSERT_NE(row, nullptr);
    doubleClick(row);
    ASSERT_TRUE(row->editing());
    EXPECT_EQ(row->nameField()->text(), "signature");
    // Here Return in the name field neither saves nor closes the form, whereas in a rule's form it
    // saves.
    pressReturn(row->nameField());
    EXPECT_EQ(actions.dictionaries.size(), 1u) << "Return in a snippet's form is not Save";
    EXPECT_TRUE(row->editing());
    row->textEditor()->editor()->clear();
    EXPECT_FALSE(row->saveButton()->isEnabled());
    click(row->findChild<QPushButton*>(QStringLiteral("snippetCancel")));
    click(row->findChild<PlainButton*>(QStringLiteral("snippetEdit")));
    EXPECT_EQ(row->textEditor()->text(), "Best,\nJonah") << "cancel dropped the edit";
    // Typing goes on at the end of the reopened text, which is why the saved snippet below ends
    // with the exclamation mark.
    type(row->textEditor()->editor(), "!");
    click(row->saveButton());
    scheduler.runPending();
    test::settle();
    ASSERT_EQ(actions.dictionaries.size(), 2u);
    EXPECT_EQ(snippetsOf(actions.dictionaries[1]),
        (std::vector<std::pair<std::string, std::string>>{{"signature", "Best,\nJonah!"}}));

    // The edit gave the snippet a new id, so the card has a different row for it. The row must be
    // looked up again, and the earlier row pointer is not to be used from here on.
    const QUuid newId = model->dictionary.snippets[0].id;
    EXPECT_NE(newId, id);
    ASSERT_NE(card->row(newId), nullptr);
    EXPECT_FALSE(card->row(newId)->editing());
    click(card->row(newId)->findChild<PlainButton*>(QStringLiteral("snippetRemove")));
    ASSERT_EQ(actions.dictionaries.size(), 3u);
    EXPECT_TRUE(actions.dictionaries[2].snippets.empty());
}

} // namespace
} // namespace tamblor
