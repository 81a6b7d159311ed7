/*
 * Shows one saved snippet and, while editing, a form for its name and text. m_snippet is a copy
 * taken at construction that fills the fields and identifies the entry by id; saving and removing
 * both start from the model's current dictionary. The rules for valid input and for merging an
 * edit come from SnippetsCard, so the add form and this one behave alike.
 */
#include "panel/home/SnippetRow.h"

#include "panel/PanelActions.h"
#include "panel/PanelModel.h"
#include "panel/home/HomeViewSupport.h"
#include "panel/home/SnippetPreview.h"
#include "panel/home/SnippetTextEditor.h"
#include "panel/home/SnippetsCard.h"
#include "panel/kit/PlainButton.h"

#include <QLineEdit>

#include <algorithm>

namespace tamblor {

using namespace HomeView;

SnippetRow::SnippetRow(PanelModel& model, PersonalDictionary::Snippet snippet, QWidget* parent)
    : EditableRow(QStringLiteral("snippetRow"), "snippet", false, parent)
    , m_model(model)
    , m_snippet(std::move(snippet))
{
    display()->addWidget(new SnippetPreview(m_snippet.name, m_snippet.text, false), 1, Qt::AlignTop);
    addEditAndRemove(Qt::AlignTop);
}

void SnippetRow::addFields(QVBoxLayout* form)
{
    m_nameField = field(tr("Name"), "snippetNameField");
    m_textEditor = new SnippetTextEditor(tr("The text to type"));
    m_textEditor->setObjectName(QStringLiteral("snippetRowText"));
    form->addWidget(m_nameField);
    form->addWidget(m_textEditor);
    connect(m_nameField, &QLineEdit::textChanged, this, &SnippetRow::updateSaveButton);
    connect(m_textEditor, &SnippetTextEditor::textChanged, this, &SnippetRow::updateSaveButton);
}

void SnippetRow::fillFields()
{
    m_nameField->setText(qs(m_snippet.name));
    m_textEditor->setText(m_snippet.text);
}

QWidget* SnippetRow::firstField() const
{
    return m_nameField;
}

// Dereferences both controls, which are null until addFields() has run; canSave() therefore tests
// formMade() first.
bool SnippetRow::fieldsCanBeSaved() const
{
    return SnippetsCard::canAdd(str(m_nameField->text()), m_textEditor->text());
}

bool SnippetRow::canSave() const
{
    return formMade() && fieldsCanBeSaved();
}

void SnippetRow::save()
{
    if (!canSave())
        return;
    if (PanelActions* actions = m_model.actions()) {
        // Passing the id makes saving() overwrite that entry in place rather than append, and drop
        // other snippets whose name has the same key.
        actions->words.saveDictionary(
            SnippetsCard::saving(str(m_nameField->text()), m_textEditor->text(), m_snippet.id, m_model->dictionary));
    }
    endEditing();
}

void SnippetRow::remove()
{
    PanelActions* actions = m_model.actions();
    if (!actions)
        return;
    PersonalDictionary dictionary = m_model->dictionary;
    // If no snippet has this id, nothing is erased and the unchanged dictionary is still handed
    // over.
    std::erase_if(dictionary.snippets, [&](const auto& snippet) { return snippet.id == m_snippet.id; });
    actions->words.saveDictionary(std::move(dictionary));
}

} // namespace tamblor
