/*
 * Shows the saved snippets, or examples while there are none, above a form that adds a new one.
 * add() checks the input, lets saving() build a changed dictionary and hands it to the
 * application; it doesn't touch the list itself. The rows are brought up to date from the model in
 * refresh(), which follows the settings slice. saving() and the two-argument canAdd() use no
 * widget state, so SnippetRow uses them for its edits too.
 */
#include "panel/home/SnippetsCard.h"

#include "panel/PanelActions.h"
#include "panel/PanelModel.h"
#include "panel/home/HomeViewSupport.h"
#include "panel/home/SnippetPreview.h"
#include "panel/home/SnippetRow.h"
#include "panel/home/SnippetTextEditor.h"
#include "panel/kit/Card.h"
#include "panel/kit/SectionTitle.h"

#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace tamblor {

using namespace HomeView;

// m_rows is built on the layout of m_list, so m_list has to stay declared before it in the class:
// members are initialised in declaration order.
SnippetsCard::SnippetsCard(PanelModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_list(new QWidget)
    , m_rows(column(0, m_list), true)
    , m_examples(new QWidget)
    , m_nameField(field(tr("Name, e.g. home address"), "snippetNewName"))
    , m_textEditor(new SnippetTextEditor(tr("The text to type (Return for a new line)")))
    , m_add(smallButton(tr("Add Snippet"), "snippetAdd"))
{
    setObjectName(QStringLiteral("snippetsCard"));
    m_list->setObjectName(QStringLiteral("snippetList"));
    m_examples->setObjectName(QStringLiteral("snippetExamples"));
    m_textEditor->setObjectName(QStringLiteral("snippetNewText"));
    auto* outer = column(0, this);
    auto* card = new Card(12);
    outer->addWidget(card);
    card->contentLayout()->setSpacing(10);
    card->addWidget(new SectionTitle(tr("Snippets"),
        tr("Say a snippet’s name on its own, and its text is typed exactly as saved. In a sentence, the name is "
           "just a word.")));
    card->addWidget(m_list);

    auto* examples = column(6, m_examples);
    examples->addWidget(new SnippetPreview("signature", "Best,\nJonah", true), 0, Qt::AlignLeft);
    examples->addWidget(
        new SnippetPreview("home address", "12 Example Street, 10115 Springfield", true), 0, Qt::AlignLeft);
    // The effect halves the opacity of the whole group, on top of the faded previews' own colours:
    // a chip at 12 % ends up at about 6 %.
    auto* fade = new QGraphicsOpacityEffect(m_examples);
    fade->setOpacity(0.5);
    m_examples->setGraphicsEffect(fade);
    card->addWidget(m_examples);

    auto* form = new QWidget;
    auto* formLayout = column(6, form);
    formLayout->addWidget(m_nameField);
    formLayout->addWidget(m_textEditor);
    auto* buttons = HomeView::row(0);
    buttons->addStretch(1);
    buttons->addWidget(m_add);
    formLayout->addLayout(buttons);
    card->addWidget(form);

    connect(m_add, &QAbstractButton::clicked, this, &SnippetsCard::add);
    connect(m_nameField, &QLineEdit::textChanged, this, &SnippetsCard::updateAddButton);
    connect(m_textEditor, &SnippetTextEditor::textChanged, this, &SnippetsCard::updateAddButton);
    m_model.follow(this, {PanelSlice::settings}, [this] { refresh(); });
    refresh();
    updateAddButton();
}

PersonalDictionary SnippetsCard::saving(const std::string& name,
    const std::string& text,
    const std::optional<QUuid>& replacing,
    const PersonalDictionary& dictionary)
{
    const std::string n = trimWhitespace(name);
    const std::string t = trimWhitespace(text);
    const std::string key = PersonalDictionary::snippetKey(n);
    PersonalDictionary result = dictionary;
    // An edit must not erase its own entry here. If "home" is renamed to "work" while another
    // snippet has that key, the other goes and the renamed one stays to be overwritten below.
    std::erase_if(result.snippets, [&](const PersonalDictionary::Snippet& snippet) {
        return (!replacing || snippet.id != *replacing) && PersonalDictionary::snippetKey(snippet.name) == key;
    });
    PersonalDictionary::Snippet fresh;
    fresh.name = n;
    fresh.text = t;
    if (replacing) {
        auto edited = std::find_if(result.snippets.begin(), result.snippets.end(),
            [&](const PersonalDictionary::Snippet& snippet) { return snippet.id == *replacing; });
        // The assignment replaces the entire entry, id included, so what the edit keeps is the
        // position. An id that is no longer in the list falls through, and the snippet is
        // appended.
        if (edited != result.snippets.end()) {
            *edited = std::move(fresh);
            return result;
        }
    }
    result.snippets.push_back(std::move(fresh));
    return result;
}

bool SnippetsCard::canAdd(const std::string& name, const std::string& text)
{
    return !PersonalDictionary::snippetKey(name).empty() && !trimWhitespace(text).empty();
}

bool SnippetsCard::canAdd() const
{
    return canAdd(str(m_nameField->text()), m_textEditor->text());
}

void SnippetsCard::add()
{
    if (!canAdd())
        return;
    if (PanelActions* actions = m_model.actions())
        actions->words.saveDictionary(saving(str(m_nameField->text()), m_textEditor->text(), {}, m_model->dictionary));
    // Emptying the fields fires their change signals, so updateAddButton() turns the button off
    // again.
    m_nameField->clear();
    m_textEditor->setText({});
}

void SnippetsCard::refresh()
{
    const auto& snippets = m_model->dictionary.snippets;
    std::vector<QUuid> ids;
    ids.reserve(snippets.size());
    for (const auto& snippet : snippets)
        ids.push_back(snippet.id);
    // ids follows the order of snippets, so an index passed to the factory picks the snippet with
    // that id.
    m_rows.sync(ids, [&](std::size_t index) { return new SnippetRow(m_model, snippets[index], m_list); });
    m_list->setVisible(!snippets.empty());
    m_examples->setVisible(snippets.empty());
}

void SnippetsCard::updateAddButton()
{
    m_add->setEnabled(canAdd());
}

} // namespace tamblor
