/*
 * Lists the user's note actions as rows and edits one of them in a form that sits among the rows.
 * The rows are drawn from the settings in the panel model, never from the form: save() and
 * remove() send a changed copy of the whole list to the application, and the new rows appear when
 * the settings slice reports the change and refresh() runs. Whether the form is open, and where,
 * depends on m_editingID and m_adding; rebuildRows() turns these into a layout, so it has to run
 * after either changes.
 */
#include "notes/views/CustomActionsEditor.h"

#include "notes/views/NotesViewSupport.h"
#include "panel/Design.h"
#include "panel/PanelActions.h"
#include "panel/PanelModel.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/RowIcon.h"
#include "panel/kit/TextLabel.h"
#include "support/Text.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tamblor {

namespace {

// Left margin of both the rows and the hint, so the two line up. It adds to the column's margin of
// 12, which puts them 44 from the editor's edge.
constexpr int indent = 32;

// A text field with a border that grows from 2 to 4 lines as the text does.
class GrowingField final : public QPlainTextEdit {
public:
    GrowingField()
    {
        // Tab moves on to the model field instead of typing a tab into the instruction.
        setTabChangesFocus(true);
        // The layout asks for sizeHint() again only after updateGeometry(), so without this the
        // field would keep its first height while the text grows.
        connect(document(), &QTextDocument::contentsChanged, this, [this] { updateGeometry(); });
    }

    QSize sizeHint() const override
    {
        // For a plain text document the height of size() is a number of lines, not pixels. One
        // line gives 2, three give 3 and seven give 4, after which the field scrolls.
        const int lines = std::clamp(int(document()->size().height()), 2, 4);
        // The document margin and the frame count twice, for top and bottom. With 15-pixel lines,
        // a margin of 4 and a frame of 1, three lines make 45 + 8 + 2 = 55.
        const int height
            = fontMetrics().lineSpacing() * lines + int(document()->documentMargin() * 2) + frameWidth() * 2;
        return {QPlainTextEdit::sizeHint().width(), height};
    }
    // The same as the preferred size, so a tight layout does not squeeze the field below its
    // lines.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

} // namespace

CustomActionsEditor::CustomActionsEditor(PanelModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("customActionsEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new RowIcon("square.and.pencil", Design::Role::orange));
    header->addWidget(new TextLabel(QStringLiteral("Your buttons"), 13));
    header->addStretch(1);
    m_add = new PlainButton(QStringLiteral("Add"), 11, QFont::Normal, Design::Role::accent);
    m_add->setObjectName(QStringLiteral("addCustomAction"));
    header->addWidget(m_add);
    column->addLayout(header);
    connect(m_add, &QAbstractButton::clicked, this, [this] { start(std::nullopt); });

    m_list = new QVBoxLayout;
    m_list->setContentsMargins(indent, 0, 0, 0);
    m_list->setSpacing(8);
    column->addLayout(m_list);

    m_form = new QWidget;
    m_form->setObjectName(QStringLiteral("customActionForm"));
    auto* form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(6);
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("customActionName"));
    m_name->setPlaceholderText(QStringLiteral("Button name, e.g. Email to client"));
    form->addWidget(m_name);
    m_instruction = new GrowingField;
    m_instruction->setObjectName(QStringLiteral("customActionInstruction"));
    m_instruction->setPlaceholderText(QStringLiteral("What it should write, e.g. A short, friendly email to a client"));
    form->addWidget(m_instruction);
    m_modelID = new QLineEdit;
    m_modelID->setObjectName(QStringLiteral("customActionModel"));
    m_modelID->setPlaceholderText(QStringLiteral("Model (optional), e.g. meta-llama/llama-3.3-70b-instruct"));
    form->addWidget(m_modelID);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = smallButton(QStringLiteral("Cancel"), "cancelCustomAction");
    m_save = smallButton(QStringLiteral("Save"), "saveCustomAction");
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    form->addLayout(buttons);
    m_list->addWidget(m_form);
    connect(m_cancel, &QPushButton::clicked, this, [this] { closeForm(); });
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    // Name and instruction decide whether Save is enabled, so each edit checks again; the model is
    // optional and needs no check.
    connect(m_name, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_instruction, &QPlainTextEdit::textChanged, this, [this] { refresh(); });

    m_hint = new TextLabel(
        QStringLiteral("e.g. \u201CEmail to client\u201D: Write this as a short, friendly email to a client."), 10,
        QFont::Normal, Design::Role::tertiary);
    m_hint->setObjectName(QStringLiteral("customActionsHint"));
    m_hint->setWordWrap(true);
    m_hint->setContentsMargins(indent, 0, 0, 0);
    column->addWidget(m_hint);

    m_model.follow(this, {PanelSlice::settings}, [this] { refresh(); });
    refresh();
}

// Filling the fields already triggers refresh() through their textChanged signals, while
// m_editingID and m_adding still hold the old state; the calls after the assignments settle the
// final one. rebuildRows() is called directly because refresh() rebuilds only when the list itself
// has changed, and opening the form does not change it.
void CustomActionsEditor::start(const std::optional<CustomAction>& action)
{
    m_name->setText(action ? qs(action->name) : QString());
    m_instruction->setPlainText(action ? qs(action->instruction) : QString());
    m_modelID->setText(action ? qs(action->model) : QString());
    m_editingID = action ? std::optional<std::string>(action->id) : std::nullopt;
    m_adding = !action;
    rebuildRows();
    refresh();
    m_name->setFocus();
}

// Expects a name and an instruction that are not blank: refresh() keeps the Save button disabled
// until both are there, and nothing is checked here. All three values are stored without
// surrounding blanks.
void CustomActionsEditor::save()
{
    std::vector<CustomAction> list = m_model->notesCustomActions;
    CustomAction action;
    action.name = std::string(Text::trimmedBlanks(str(m_name->text())));
    action.instruction = std::string(Text::trimmedBlanks(str(m_instruction->toPlainText())));
    action.model = std::string(Text::trimmedBlanks(str(m_modelID->text())));
    // The list is read anew from the model, so the edited action may be gone from it by now; it is
    // then added at the end like a new one.
    const auto edited = std::find_if(list.begin(), list.end(),
        [this](const CustomAction& existing) { return m_editingID && existing.id == *m_editingID; });
    if (edited != list.end())
        *edited = action;
    else
        list.push_back(action);
    if (PanelActions* actions = m_model.actions())
        actions->settings.saveCustomActions(list);
    closeForm();
}

// Used by Cancel and after saving. The fields keep their text, as start() overwrites them the next
// time the form opens.
void CustomActionsEditor::closeForm()
{
    m_adding = false;
    m_editingID.reset();
    rebuildRows();
    refresh();
}

void CustomActionsEditor::remove(const std::string& id)
{
    PanelActions* actions = m_model.actions();
    if (!actions)
        return;
    // Changes a copy only. The row stays on screen until the settings come back without the
    // action.
    std::vector<CustomAction> list = m_model->notesCustomActions;
    std::erase_if(list, [&id](const CustomAction& action) { return action.id == id; });
    actions->settings.saveCustomActions(list);
}

std::vector<QWidget*> CustomActionsEditor::rows() const
{
    return m_rows;
}

// Lays out the rows anew with the form among them. With actions A, B and C and B being edited, the
// order is A, form, C; for a new action it is A, B, C, form.
void CustomActionsEditor::rebuildRows()
{
    m_shown = m_model->notesCustomActions;
    // The form is only taken out of the layout, not deleted, so its fields and their text outlive
    // every rebuild.
    m_list->removeWidget(m_form);
    for (QWidget* row : m_rows)
        delete row;
    m_rows.clear();
    bool formPlaced = false;
    for (const CustomAction& action : m_shown) {
        if (m_editingID && action.id == *m_editingID) {
            m_list->addWidget(m_form);
            formPlaced = true;
            continue;
        }
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("customActionRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* name = new TextLabel(qs(action.name), 12, QFont::Medium);
        name->setObjectName(QStringLiteral("customActionRowName"));
        texts->addWidget(name);
        // The instruction's start: its edit form shows the whole of it.
        auto* instruction = new TextLabel(qs(action.instruction), 10, QFont::Normal, Design::Role::secondary);
        instruction->setObjectName(QStringLiteral("customActionRowInstruction"));
        instruction->setElided(true);
        texts->addWidget(instruction);
        if (!action.model.empty()) {
            auto* model = new TextLabel(qs(action.model), 10, QFont::Normal, Design::Role::tertiary);
            model->setWrapsAnywhere(true);
            texts->addWidget(model);
        }
        line->addLayout(texts, 1);
        auto* edit = new PlainButton({}, 11, QFont::Normal, Design::Role::secondary, "pencil");
        edit->setObjectName(QStringLiteral("editCustomAction"));
        edit->setToolTip(QStringLiteral("Edit"));
        auto* removeButton = new PlainButton({}, 11, QFont::Normal, Design::Role::tertiary, "xmark.circle.fill");
        removeButton->setObjectName(QStringLiteral("removeCustomAction"));
        removeButton->setToolTip(QStringLiteral("Remove"));
        line->addWidget(edit);
        line->addWidget(removeButton);
        // Captures the action as it is now. A later change in the settings makes the list differ
        // from m_shown, so refresh() replaces the row and this copy with it.
        connect(edit, &QAbstractButton::clicked, this, [this, action] { start(action); });
        const std::string id = action.id;
        connect(removeButton, &QAbstractButton::clicked, this, [this, id] { remove(id); });
        m_list->addWidget(row);
        m_rows.push_back(row);
    }
    // Without an edited action in the list the form goes to the end, where it shows only while a
    // new action is being added.
    if (!formPlaced)
        m_list->addWidget(m_form);
    m_form->setVisible(formPlaced || m_adding);
}

void CustomActionsEditor::refresh()
{
    // Runs on every keystroke in the name or instruction, so the rows are rebuilt only when the
    // stored list differs from the one they were made from.
    if (m_model->notesCustomActions != m_shown)
        rebuildRows();
    // One form serves both adding and editing, so Add is hidden while either is under way.
    m_add->setVisible(!m_adding && !m_editingID);
    m_hint->setVisible(m_model->notesCustomActions.empty() && !m_adding);
    const bool complete = !Text::trimmedBlanks(str(m_name->text())).empty()
        && !Text::trimmedBlanks(str(m_instruction->toPlainText())).empty();
    m_save->setEnabled(complete);
}

} // namespace tamblor
