/*
 * Turns a quick pill or a typed line into a refine request for one output of one note. Pills, the
 * button and Return all end in refine(), which passes the text to the model's actions. refresh()
 * alone sets what is enabled; it runs on typing and in setOutput(), but nothing here listens to
 * the inbox, so the owner has to call it when a job starts or ends.
 */
#include "notes/views/RefineBox.h"

#include "notes/Inbox.h"
#include "notes/views/NotesViewSupport.h"
#include "panel/Design.h"
#include "panel/PanelActions.h"
#include "panel/PanelModel.h"
#include "panel/kit/FlowLayout.h"
#include "panel/kit/PillButton.h"
#include "panel/kit/SectionHeading.h"
#include "panel/kit/TextLabel.h"
#include "support/Text.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tamblor {

namespace {

// Cuts ASCII whitespace from both ends; empty or all-blank text gives an empty string. For "
// Shorter\n" the first kept index is 2 and the last 8, so 8 - 2 + 1 = 7 characters remain.
std::string trimmedWhitespace(std::string_view text)
{
    const char* space = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(space) - first + 1));
}

} // namespace

RefineBox::RefineBox(PanelModel& model, Inbox& inbox, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_inbox(inbox)
{
    setObjectName(QStringLiteral("refineBox"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(sectionHeading(QStringLiteral("REFINE")));

    auto* pills = new QWidget;
    auto* flow = new FlowLayout(6, pills);
    for (const std::string_view instruction : quick) {
        // The view is captured by value and stays valid later, since it points at a string literal
        // in the static quick array.
        auto* pill = new PillButton(
            qs(instruction), "wand.and.stars", [this, instruction] { refine(std::string(instruction)); });
        pill->setObjectName(QStringLiteral("quickRefine"));
        flow->addWidget(pill);
        m_quick.push_back(pill);
    }
    column->addWidget(pills);

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("refineField"));
    row->addWidget(m_field, 1);
    m_refine = smallButton(QStringLiteral("Refine"), "refineButton");
    row->addWidget(m_refine);
    column->addLayout(row);

    connect(m_field, &QLineEdit::textChanged, this, [this] { refresh(); });
    // Return does what the button does, and only when the button could: a request the inbox would
    // ignore (a job runs) must not empty the field.
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (m_refine->isEnabled())
            refine(str(m_field->text()));
    });
    connect(m_refine, &QPushButton::clicked, this, [this] { refine(str(m_field->text())); });
    refresh();
}

void RefineBox::setOutput(const QUuid& noteID, const NoteOutput& output)
{
    m_noteID = noteID;
    m_output = output;
    refresh();
}

bool RefineBox::busy() const
{
    // Goes by note, not by output: a job for the note blocks refining any of its outputs.
    return outputsBusy(m_inbox, m_noteID);
}

void RefineBox::refine(const std::string& text)
{
    const std::string trimmed = trimmedWhitespace(text);
    // Checked here too, because pills and outside callers don't pass through the button's enabled
    // state.
    if (trimmed.empty())
        return;
    if (PanelActions* actions = m_model.actions())
        actions->notes.refine(m_noteID, m_output.id, trimmed);
    // Clearing a filled field fires textChanged, so refresh() runs and disables the button for the
    // now blank text.
    m_field->clear();
}

void RefineBox::refresh()
{
    const bool isBusy = busy();
    for (PillButton* pill : m_quick)
        pill->setDisabled(isBusy);
    m_refine->setDisabled(isBusy || Text::trimmedBlanks(str(m_field->text())).empty());
    m_field->setPlaceholderText(
        qs("Change this\u2026 e.g. add a closing line (or hold " + m_model->hotkeyName + " and say it)"));
}

} // namespace tamblor
