/*
 * Edits the personal dictionary, its words and its replacement rules, below a separate card for
 * snippets. A field or chip handler copies the dictionary from the model, changes the copy and
 * passes it to saveDictionary(). The handlers leave chips and rules alone; refresh() brings those
 * up to date when the settings slice changes. m_shownWords mirrors the chips on screen, so that a
 * clicked index can be turned back into a word. updateButtons() and the add methods trim input
 * alike, so an enabled button has something to add.
 */
#include "panel/home/WordsTab.h"

#include "panel/PanelActions.h"
#include "panel/PanelModel.h"
#include "panel/home/HomeViewSupport.h"
#include "panel/home/ReplacementPreview.h"
#include "panel/home/ReplacementRow.h"
#include "panel/home/SnippetsCard.h"
#include "panel/kit/Card.h"
#include "panel/kit/ChipFlow.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/SectionTitle.h"
#include "panel/kit/TextLabel.h"
#include "support/Text.h"

#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace tamblor {

using namespace HomeView;

namespace {

QPushButton* plusButton(const char* objectName)
{
    auto* button = smallButton(QStringLiteral("+"), objectName);
    button->setFont(Design::font(13, QFont::DemiBold));
    button->setToolTip(QObject::tr("Add"));
    button->setFixedWidth(32);
    return button;
}

} // namespace

// Members are initialised in the order the class declares them, so m_ruleList has to be declared
// before m_rules, whose layout is built on it.
WordsTab::WordsTab(PanelModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_snippets(new SnippetsCard(model))
    , m_words(new ChipFlow(6))
    , m_sampleWords(new TextLabel(tr("e.g. %1 · Klaviyo · Kubernetes").arg(QStringLiteral("Jonah")),
          12,
          QFont::Normal,
          Design::Role::tertiary))
    , m_wordField(field(tr("Add a word or name…"), "wordField"))
    , m_addWord(plusButton("addWord"))
    , m_ruleList(new QWidget)
    , m_rules(column(0, m_ruleList), true)
    , m_ruleExamples(new QWidget)
    , m_sayField(field(tr("When I say…"), "newSayField"))
    , m_writeField(field(tr("…type this"), "newWriteField"))
    , m_addRule(plusButton("addRule"))
    , m_footer(new TextLabel({}, 10, QFont::Normal, Design::Role::tertiary))
{
    setObjectName(QStringLiteral("wordsTab"));
    m_words->setObjectName(QStringLiteral("wordChips"));
    m_sampleWords->setObjectName(QStringLiteral("sampleWords"));
    m_ruleList->setObjectName(QStringLiteral("ruleList"));
    m_ruleExamples->setObjectName(QStringLiteral("ruleExamples"));
    m_footer->setObjectName(QStringLiteral("wordsFooter"));

    auto* layout = column(12, this);
    layout->addWidget(m_snippets);

    auto* words = new Card(12);
    words->setObjectName(QStringLiteral("wordsCard"));
    words->contentLayout()->setSpacing(10);
    words->addWidget(new SectionTitle(
        tr("Words to spell correctly"), tr("Names, brands and jargon. Helps recognition and cleanup get them right.")));
    words->addWidget(m_words);
    words->addWidget(m_sampleWords);
    auto* wordInput = row(6);
    wordInput->addWidget(m_wordField, 1);
    wordInput->addWidget(m_addWord);
    words->contentLayout()->addLayout(wordInput);
    layout->addWidget(words);

    auto* rules = new Card(12);
    rules->setObjectName(QStringLiteral("replacementsCard"));
    rules->contentLayout()->setSpacing(10);
    rules->addWidget(new SectionTitle(tr("Replacements"),
        tr("When you say this, type that, anywhere in a sentence. For words it keeps mishearing.")));
    rules->addWidget(m_ruleList);
    auto* examples = column(4, m_ruleExamples);
    examples->addWidget(new ReplacementPreview("get hub", "GitHub"));
    examples->addWidget(new ReplacementPreview("my email", "jonah@example.com"));
    auto* fade = new QGraphicsOpacityEffect(m_ruleExamples);
    fade->setOpacity(0.5);
    m_ruleExamples->setGraphicsEffect(fade);
    rules->addWidget(m_ruleExamples);
    auto* ruleForm = column(6);
    ruleForm->addWidget(m_sayField);
    auto* writeRow = row(6);
    writeRow->addWidget(m_writeField, 1);
    writeRow->addWidget(m_addRule);
    ruleForm->addLayout(writeRow);
    rules->contentLayout()->addLayout(ruleForm);
    layout->addWidget(rules);

    m_footer->setText(footerText(PersonalDictionary::file(), QDir::homePath().toStdString()));
    layout->addWidget(m_footer);

    // Return calls the add methods even while their button is disabled, so they check for empty
    // input themselves.
    connect(m_wordField, &QLineEdit::returnPressed, this, &WordsTab::addWord);
    connect(m_addWord, &QAbstractButton::clicked, this, &WordsTab::addWord);
    connect(m_writeField, &QLineEdit::returnPressed, this, &WordsTab::addRule);
    connect(m_addRule, &QAbstractButton::clicked, this, &WordsTab::addRule);
    for (QLineEdit* edit : {m_wordField, m_sayField, m_writeField})
        connect(edit, &QLineEdit::textChanged, this, &WordsTab::updateButtons);
    // The index counts the chips as last shown, so it is resolved against m_shownWords and not the
    // model's list, which may have changed since. An index outside the list is ignored.
    connect(m_words, &ChipFlow::removeClicked, this, [this](int index) {
        if (index >= 0 && std::size_t(index) < m_shownWords.size())
            remove(m_shownWords[std::size_t(index)]);
    });
    m_model.follow(this, {PanelSlice::settings}, [this] { refresh(); });
    refresh();
    // Empty fields send no textChanged at the start, so the buttons get their first state here.
    updateButtons();
}

QString WordsTab::footerText(const std::filesystem::path& file, const std::filesystem::path& home)
{
    const QString path = qs(file.lexically_normal().string());
    QString homePath = qs(home.lexically_normal().string());
    // Drops trailing slashes, since the test below adds its own: /home/me/ becomes /home/me. A
    // home of / is kept here and shortens nothing.
    while (homePath.size() > 1 && homePath.endsWith(QLatin1Char('/')))
        homePath.chop(1);
    QString shown = path;
    // The added slash keeps /home/me from matching /home/melon/words. The file /home/me/data/words
    // is shown as ~/data/words.
    if (!homePath.isEmpty() && homePath != QStringLiteral("/") && path.startsWith(homePath + QLatin1Char('/')))
        shown = QStringLiteral("~") + path.mid(homePath.size());
    return tr("Saved to %1").arg(shown);
}

void WordsTab::addWord()
{
    const std::string word = trimSpacesAndTabs(str(m_wordField->text()));
    if (word.empty())
        return;
    PersonalDictionary dictionary = m_model->dictionary;
    // The comparison ignores case: with GitHub listed, github is not added and the listed spelling
    // stays. The dictionary is still saved and the field cleared.
    const bool listed = std::any_of(dictionary.words.begin(), dictionary.words.end(),
        [&](const std::string& existing) { return Text::equalsIgnoringCase(existing, word); });
    if (!listed)
        dictionary.words.push_back(word);
    if (PanelActions* actions = m_model.actions())
        actions->words.saveDictionary(std::move(dictionary));
    // Clearing emits textChanged, so updateButtons() disables the button again.
    m_wordField->clear();
}

void WordsTab::remove(const std::string& word)
{
    PanelActions* actions = m_model.actions();
    if (!actions)
        return;
    PersonalDictionary dictionary = m_model->dictionary;
    // Removes each entry with exactly this spelling. word may refer into m_shownWords, which
    // refresh() replaces, so it must not be read after the save.
    std::erase(dictionary.words, word);
    actions->words.saveDictionary(std::move(dictionary));
}

void WordsTab::addRule()
{
    const std::string say = trimSpacesAndTabs(str(m_sayField->text()));
    const std::string write = trimSpacesAndTabs(str(m_writeField->text()));
    if (say.empty() || write.empty())
        return;
    PersonalDictionary dictionary = m_model->dictionary;
    // A new rule replaces one with the same spoken text, ignoring case, and goes to the end of the
    // list: adding "My email" drops an earlier "my email".
    std::erase_if(dictionary.replacements, [&](const auto& rule) { return Text::equalsIgnoringCase(rule.say, say); });
    PersonalDictionary::Replacement rule;
    rule.say = say;
    rule.write = write;
    dictionary.replacements.push_back(std::move(rule));
    if (PanelActions* actions = m_model.actions())
        actions->words.saveDictionary(std::move(dictionary));
    m_sayField->clear();
    m_writeField->clear();
}

void WordsTab::refresh()
{
    const PersonalDictionary& dictionary = m_model->dictionary;

    // Other settings trigger this refresh too, so the chips are rebuilt only for a changed list.
    // Chips and m_shownWords have to change together, or a click would remove the wrong word.
    if (dictionary.words != m_shownWords) {
        QStringList texts;
        texts.reserve(qsizetype(dictionary.words.size()));
        for (const std::string& word : dictionary.words)
            texts.push_back(qs(word));
        m_words->setTexts(texts);
        m_shownWords = dictionary.words;
    }
    m_words->setVisible(!dictionary.words.empty());
    m_sampleWords->setVisible(dictionary.words.empty());

    std::vector<QUuid> ids;
    ids.reserve(dictionary.replacements.size());
    for (const auto& rule : dictionary.replacements)
        ids.push_back(rule.id);
    // ids follows the order of the replacements, so the index finds the rule for a row. The lambda
    // refers to locals and must run within this call.
    m_rules.sync(ids,
        [&](std::size_t index) { return new ReplacementRow(m_model, dictionary.replacements[index], m_ruleList); });
    m_ruleList->setVisible(!dictionary.replacements.empty());
    m_ruleExamples->setVisible(dictionary.replacements.empty());
}

void WordsTab::updateButtons()
{
    m_addWord->setEnabled(!trimSpacesAndTabs(str(m_wordField->text())).empty());
    // A rule needs both sides; spaces or tabs alone count as empty, as in addRule().
    m_addRule->setEnabled(
        !trimSpacesAndTabs(str(m_sayField->text())).empty() && !trimSpacesAndTabs(str(m_writeField->text())).empty());
}

} // namespace tamblor
