/*
 * Builds the row of output buttons under a note and notices when a requested output has arrived. A
 * click ends in run(), which notes how many outputs there are and hands the action to the
 * application; the result comes back only through the inbox, where refresh() finds the higher
 * count and reports the newest output. refresh() also rebuilds the buttons when the actions change
 * and sets what is enabled. Nothing here subscribes to the inbox, so the owner has to call
 * refresh() after the inbox or its settings change.
 */
#include "notes/views/CreateOutputBar.h"

#include "notes/Inbox.h"
#include "notes/views/NotesViewSupport.h"
#include "panel/Design.h"
#include "panel/PanelActions.h"
#include "panel/PanelModel.h"
#include "panel/kit/FlowLayout.h"
#include "panel/kit/PillButton.h"
#include "panel/kit/RoundedFill.h"
#include "panel/kit/SectionHeading.h"
#include "panel/kit/TextLabel.h"
#include "support/Text.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tamblor {

namespace {

// Names the model only for an action that has its own; the others run on the model from the
// settings.
QString tooltipFor(const NoteAction& action)
{
    return action.model ? qs("Uses " + *action.model) : QStringLiteral("Uses your Notes model");
}

} // namespace

std::string CreateOutputBar::icon(const std::string& key)
{
    static const std::map<std::string, std::string> symbols{
        {"structured", "list.bullet.rectangle"},
        {"business", "briefcase"},
        {"bullets", "list.bullet"},
        {"todo", "checklist"},
        {"brainstorm", "lightbulb"},
        {"journal", "book"},
    };
    const auto found = symbols.find(key);
    // Custom actions have keys starting with "custom:", so they get this symbol.
    return found == symbols.end() ? std::string("sparkles") : found->second;
}

CreateOutputBar::CreateOutputBar(PanelModel& model,
    Inbox& inbox,
    std::function<void(const QUuid&)> onCreated,
    QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_inbox(inbox)
    , m_onCreated(std::move(onCreated))
{
    setObjectName(QStringLiteral("createOutputBar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(sectionHeading(QStringLiteral("CREATE")));

    // Left empty here: refresh() fills it through m_pills->layout() and adds the extract toggle
    // last.
    m_pills = new QWidget;
    new FlowLayout(6, m_pills);
    column->addWidget(m_pills);
    m_extractToggle = new PillButton(
        QStringLiteral("Extract\u2026"), "text.magnifyingglass", [this] { setShowingExtract(!m_showingExtract); });
    m_extractToggle->setObjectName(QStringLiteral("extractToggle"));

    m_extractPanel = new RoundedFill;
    m_extractPanel->setObjectName(QStringLiteral("extractPanel"));
    auto* panel = new QVBoxLayout(m_extractPanel);
    panel->setContentsMargins(8, 8, 8, 8);
    panel->setSpacing(6);
    auto* targets = new QWidget;
    auto* flow = new FlowLayout(6, targets);
    for (const std::string_view target : NoteAction::extractTargets()) {
        // The target is a view captured by value; it points into the static table of
        // extractTargets(), so it stays valid as long as the button.
        auto* pill = new PillButton(qs(target), "arrow.turn.down.right", [this, target] {
            setShowingExtract(false);
            run(NoteAction::extract(target));
        });
        pill->setObjectName(QStringLiteral("extractTarget"));
        flow->addWidget(pill);
        m_extractButtons.push_back(pill);
    }
    panel->addWidget(targets);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    m_extractField = new QLineEdit;
    m_extractField->setObjectName(QStringLiteral("extractField"));
    m_extractField->setPlaceholderText(QStringLiteral("\u2026or what to extract, e.g. all prices"));
    row->addWidget(m_extractField, 1);
    m_extract = smallButton(QStringLiteral("Extract"), "extractButton");
    row->addWidget(m_extract);
    panel->addLayout(row);
    column->addWidget(m_extractPanel);
    // An explicit hide, so that showing the bar later does not show the panel with it.
    m_extractPanel->setVisible(false);

    m_keyMessage = new TextLabel(QStringLiteral("Add your OpenRouter key in Settings to create outputs."), 11,
        QFont::Normal, Design::Role::orange);
    m_keyMessage->setObjectName(QStringLiteral("keyMessage"));
    m_keyMessage->setWordWrap(true);
    column->addWidget(m_keyMessage);

    connect(m_extractField, &QLineEdit::textChanged, this, [this] { refresh(); });
    // Return acts only when the button would: with a job running the request would be ignored and
    // the typed text lost.
    connect(m_extractField, &QLineEdit::returnPressed, this, [this] {
        if (m_extract->isEnabled())
            extractCustom();
    });
    connect(m_extract, &QPushButton::clicked, this, [this] { extractCustom(); });
    // Has to come last, as refresh() uses the field, the buttons and the message made above.
    refresh();
}

std::size_t CreateOutputBar::outputCount() const
{
    const std::optional<InboxEntry> entry = m_inbox.entry(m_noteID);
    return entry ? entry->outputs.size() : 0;
}

// Both counts start at what the note already has, so switching to a note with three outputs
// reports none of them. The ID is set first because outputCount() reads it.
void CreateOutputBar::setNote(const QUuid& noteID)
{
    m_noteID = noteID;
    m_countBefore = outputCount();
    m_seenCount = m_countBefore;
    refresh();
}

void CreateOutputBar::setShowingExtract(bool showing)
{
    m_showingExtract = showing;
    m_extractPanel->setVisible(showing);
}

// The count is taken before the request goes out, so that an output arriving at once still counts
// as new. Without PanelActions nothing is requested.
void CreateOutputBar::run(const NoteAction& action)
{
    m_countBefore = outputCount();
    if (PanelActions* actions = m_model.actions())
        actions->notes.generate(m_noteID, action);
}

void CreateOutputBar::extractCustom()
{
    // A copy of its own, as the field is cleared before the action runs. Clearing it also calls
    // refresh(), which disables the Extract button.
    const std::string what = std::string(Text::trimmedBlanks(str(m_extractField->text())));
    if (what.empty())
        return;
    setShowingExtract(false);
    m_extractField->clear();
    run(NoteAction::extract(what));
}

void CreateOutputBar::refresh()
{
    const std::optional<InboxEntry> entry = m_inbox.entry(m_noteID);
    const std::size_t count = entry ? entry->outputs.size() : 0;
    if (count != m_seenCount) {
        m_seenCount = count;
        // Only growth is reported. With two outputs at run(), a count of three reports the newest;
        // deleting one of three gives two, which just becomes the new base.
        if (m_countBefore < count && entry) {
            const NoteOutput* newest = nullptr;
            for (const NoteOutput& output : entry->outputs) {
                // Chosen by date, not by position in the list; of equal dates the first one stays.
                if (!newest || output.date > newest->date)
                    newest = &output;
            }
            // Set before the callback, so that a refresh() it triggers does not report the same
            // output again.
            m_countBefore = count;
            if (newest && m_onCreated)
                m_onCreated(newest->id);
        }
        m_countBefore = count;
    }

    std::vector<NoteAction> actions = NoteAction::all(m_inbox.notesSettings.customActions);
    // Whole actions are compared, not just their keys, because each button runs the copy it
    // captured: an edited instruction or model needs new buttons too.
    if (actions != m_actions || m_actionButtons.empty()) {
        m_actions = std::move(actions);
        QLayout* flow = m_pills->layout();
        for (PillButton* button : m_actionButtons)
            delete button;
        m_actionButtons.clear();
        // Taken out and added again after the loop, so that the toggle stays behind the new
        // buttons. Unlike them it is kept, not deleted.
        flow->removeWidget(m_extractToggle);
        for (const NoteAction& action : m_actions) {
            auto* pill = new PillButton(qs(action.label), icon(action.key), [this, action] { run(action); });
            pill->setObjectName(QStringLiteral("actionButton"));
            pill->setToolTip(tooltipFor(action));
            flow->addWidget(pill);
            m_actionButtons.push_back(pill);
        }
        flow->addWidget(m_extractToggle);
    }

    const bool busy = outputsBusy(m_inbox, m_noteID);
    for (PillButton* pill : m_actionButtons)
        pill->setDisabled(busy);
    m_extractToggle->setDisabled(busy);
    for (PillButton* pill : m_extractButtons)
        pill->setDisabled(busy);
    // Depends on the typed text as well, which is why each change of the field calls refresh().
    m_extract->setDisabled(busy || Text::trimmedBlanks(str(m_extractField->text())).empty());
    // Only a message: a missing key does not disable the buttons.
    m_keyMessage->setVisible(!m_inbox.ai || !m_inbox.hasKey());
}

} // namespace tamblor
