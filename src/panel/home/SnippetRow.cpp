#include "panel/home/SnippetRow.h"

#include "panel/PanelActions.h"
#include "panel/PanelModel.h"
#include "panel/home/HomeViewSupport.h"
#include "panel/home/SnippetPreview.h"
#include "panel/home/SnippetTextEditor.h"
#include "panel/home/SnippetsCard.h"
#include "panel/kit/PlainButton.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include <algorithm>

namespace tamblor {

using namespace HomeView;

SnippetRow::SnippetRow(PanelModel& model, PersonalDictionary::Snippet snippet, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_snippet(std::move(snippet))
    , m_display(new QWidget)
{
    setObjectName(QStringLiteral("snippetRow"));
    auto* layout = column(0, this);

    auto* display = row(8, m_display);
    display->setContentsMargins(0, 6, 0, 6);
    display->addWidget(new SnippetPreview(m_snippet.name, m_snippet.text, false), 1, Qt::AlignTop);
    auto* edit = iconButton("pencil", 11, QFont::Normal, Design::Role::secondary, tr("Edit"), "snippetEdit");
    auto* remove
        = iconButton("xmark.circle.fill", 13, QFont::Normal, Design::Role::tertiary, tr("Remove"), "snippetRemove");
    display->addWidget(edit, 0, Qt::AlignTop);
    display->addWidget(remove, 0, Qt::AlignTop);
    connect(edit, &QAbstractButton::clicked, this, &SnippetRow::startEditing);
    connect(remove, &QAbstractButton::clicked, this, &SnippetRow::remove);

    layout->addWidget(m_display);
}

void SnippetRow::makeForm()
{
    if (m_form)
        return;
    m_form = new QWidget;
    m_nameField = field(tr("Name"), "snippetNameField");
    m_textEditor = new SnippetTextEditor(tr("The text to type"));
    m_save = smallButton(tr("Save"), "snippetSave");
    auto* form = column(6, m_form);
    form->setContentsMargins(0, 8, 0, 8);
    m_textEditor->setObjectName(QStringLiteral("snippetRowText"));
    form->addWidget(m_nameField);
    form->addWidget(m_textEditor);
    auto* buttons = row(6);
    buttons->addStretch(1);
    auto* cancel = smallButton(tr("Cancel"), "snippetCancel");
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    form->addLayout(buttons);
    connect(cancel, &QAbstractButton::clicked, this, &SnippetRow::cancel);
    connect(m_save, &QAbstractButton::clicked, this, &SnippetRow::save);
    connect(m_nameField, &QLineEdit::textChanged, this, &SnippetRow::updateSaveButton);
    connect(m_textEditor, &SnippetTextEditor::textChanged, this, &SnippetRow::updateSaveButton);

    layout()->addWidget(m_form);
}

void SnippetRow::startEditing()
{
    makeForm();
    m_nameField->setText(qs(m_snippet.name));
    m_textEditor->setText(m_snippet.text);
    setEditing(true);
    m_nameField->setFocus();
}

void SnippetRow::cancel()
{
    setEditing(false);
}

bool SnippetRow::canSave() const
{
    if (!m_form)
        return false;
    return SnippetsCard::canAdd(str(m_nameField->text()), m_textEditor->text());
}

void SnippetRow::save()
{
    if (!canSave())
        return;
    if (PanelActions* actions = m_model.actions()) {
        actions->panelSaveDictionary(
            SnippetsCard::saving(str(m_nameField->text()), m_textEditor->text(), m_snippet.id, m_model->dictionary));
    }
    setEditing(false);
}

void SnippetRow::remove()
{
    PanelActions* actions = m_model.actions();
    if (!actions)
        return;
    PersonalDictionary dictionary = m_model->dictionary;
    std::erase_if(dictionary.snippets, [&](const auto& snippet) { return snippet.id == m_snippet.id; });
    actions->panelSaveDictionary(std::move(dictionary));
}

void SnippetRow::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!m_editing && event->button() == Qt::LeftButton) {
        startEditing();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void SnippetRow::setEditing(bool editing)
{
    m_editing = editing;
    m_display->setVisible(!editing);
    if (m_form)
        m_form->setVisible(editing);
    updateSaveButton();
}

void SnippetRow::updateSaveButton()
{
    if (!m_form)
        return;
    m_save->setEnabled(canSave());
}

} // namespace tamblor
