/*
 * Builds a card of settings rows once and from then on only updates the widgets it already has.
 * Each picker is bound to two functions, one that reads the current choice from the panel model
 * and one that sends the picked value as a patch. A click or a pick doesn't redraw the card
 * itself: refresh() runs when a followed slice of the model changes and copies the state into the
 * widgets. While the model has no actions, the buttons, pickers and model row have no effect.
 */
#include "notes/views/NotesSettingsCard.h"

#include "cleanup/OpenRouterRouting.h"
#include "notes/NoteAction.h"
#include "notes/views/CustomActionsEditor.h"
#include "notes/views/NotesViewSupport.h"
#include "panel/Design.h"
#include "panel/PanelActions.h"
#include "panel/PanelModel.h"
#include "panel/kit/Card.h"
#include "panel/kit/KeyCap.h"
#include "panel/kit/MenuPicker.h"
#include "panel/kit/NavigationRow.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/RowDivider.h"
#include "panel/kit/RowIcon.h"
#include "panel/kit/SettingRow.h"
#include "panel/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace tamblor {

namespace {

// The note key the program starts with on Linux, the one "Back to Right Ctrl" restores.
constexpr const char* defaultNoteKey = "right_control";

// Made without a parent, so the caller has to place it in a row. The width is a ceiling, not a
// fixed size.
MenuPicker* picker(int widest)
{
    auto* picker = new MenuPicker;
    picker->setMaximumWidth(widest);
    return picker;
}

} // namespace

// Following the model and the first refresh() come last because refresh() uses the widgets created
// above them. That first call also completes the card: it picks which half of the key row shows,
// fills the first-output choices and sets the model row's value.
NotesSettingsCard::NotesSettingsCard(PanelModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("notesSettingsCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    auto* card = new Card(0);
    outer->addWidget(card);

    // The note key.
    auto* keyBlock = new QWidget;
    auto* block = new QVBoxLayout(keyBlock);
    block->setContentsMargins(12, 9, 12, 9);
    block->setSpacing(6);
    auto* first = new QHBoxLayout;
    first->setSpacing(10);
    first->addWidget(new RowIcon("note.text", Design::Role::yellow));
    auto* title = new TextLabel(QStringLiteral("Note key"), 13);
    // A fixed horizontal policy holds the title at its natural width, so the stretch after it
    // takes the spare room and the key controls sit at the right end.
    title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    first->addWidget(title);
    first->addSpacing(8);
    first->addStretch(1);
    // This group and m_capturing share the right end of the row; refresh() shows exactly one of
    // them, depending on whether a key is being captured.
    m_showing = new QWidget;
    auto* showing = new QHBoxLayout(m_showing);
    showing->setContentsMargins(0, 0, 0, 0);
    m_key = new KeyCap({});
    m_key->setObjectName(QStringLiteral("noteKeyCap"));
    m_off = new TextLabel(QStringLiteral("Off"), 12, QFont::Normal, Design::Role::secondary);
    m_off->setObjectName(QStringLiteral("noteKeyOff"));
    m_change = smallButton(QStringLiteral("Change"), "changeNoteKey");
    showing->addWidget(m_key);
    showing->addWidget(m_off);
    showing->addWidget(m_change);
    first->addWidget(m_showing);
    m_capturing = new QWidget;
    auto* capturing = new QHBoxLayout(m_capturing);
    capturing->setContentsMargins(0, 0, 0, 0);
    auto* press = new TextLabel(QStringLiteral("Press a key\u2026"), 12, QFont::Medium, Design::Role::accent);
    press->setObjectName(QStringLiteral("pressAKey"));
    capturing->addWidget(press);
    m_cancel = smallButton(QStringLiteral("Cancel"), "cancelNoteKey");
    capturing->addWidget(m_cancel);
    first->addWidget(m_capturing);
    block->addLayout(first);
    m_links = new QWidget;
    auto* linkLines = new QVBoxLayout(m_links);
    linkLines->setContentsMargins(32, 0, 0, 0);
    linkLines->setSpacing(6);
    auto* links = new QHBoxLayout;
    links->setSpacing(10);
    m_backToDefault = new PlainButton(QStringLiteral("Back to Right Ctrl"), 11, QFont::Normal, Design::Role::accent);
    m_backToDefault->setObjectName(QStringLiteral("backToDefaultNoteKey"));
    m_turnOff = new PlainButton(QStringLiteral("Turn off"), 11, QFont::Normal, Design::Role::accent);
    m_turnOff->setObjectName(QStringLiteral("turnOffNoteKey"));
    links->addWidget(m_backToDefault);
    links->addWidget(m_turnOff);
    links->addStretch(1);
    linkLines->addLayout(links);
    m_keyHint = new TextLabel(QStringLiteral("Hold to record a note, double-tap for a long note or brainstorm."), 10,
        QFont::Normal, Design::Role::tertiary);
    m_keyHint->setObjectName(QStringLiteral("noteKeyHint"));
    m_keyHint->setWordWrap(true);
    linkLines->addWidget(m_keyHint);
    block->addWidget(m_links);
    card->addWidget(keyBlock);

    // The click only asks for the capture to begin. The row changes to the "Press a key" prompt
    // when capturingNoteHotkey is true in the model at a refresh().
    connect(m_change, &QPushButton::clicked, this, [this] {
        if (PanelActions* actions = m_model.actions())
            actions->keyCapture.beginNoteKey();
    });
    // Ends the capture without a key; the prompt goes away through the model, as it came.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (PanelActions* actions = m_model.actions())
            actions->keyCapture.end(std::nullopt);
    });
    connect(m_backToDefault, &QAbstractButton::clicked, this, [this] {
        if (PanelActions* actions = m_model.actions())
            actions->settings.setNoteHotkey(defaultNoteKey);
    });
    connect(m_turnOff, &QAbstractButton::clicked, this, [this] {
        if (PanelActions* actions = m_model.actions())
            actions->settings.setNoteHotkey("");
    });

    // First output.
    card->addWidget(new RowDivider(RowDivider::rowInset));
    // No options are set here because they depend on the user's custom actions, which can change
    // while the card exists; refresh() supplies them.
    m_firstOutput = picker(170);
    m_firstOutput->setObjectName(QStringLiteral("firstOutputPicker"));
    // A stored key that matches no choice (a custom action since renamed) leaves the picker empty.
    m_firstOutput->bind(
        [this] {
            // The search runs over the options the picker holds at that moment, so new options
            // must be in place before the picker is refreshed.
            const std::string& stored = m_model->notesDefaultAction;
            for (const MenuPicker::Option& option : m_firstOutput->options()) {
                if (option.id == stored)
                    return stored;
            }
            return std::string();
        },
        [this](const std::string& key) {
            patch({"notes", "defaultAction"}, key);
        });
    auto* firstRow
        = new SettingRow("wand.and.stars", Design::Role::purple, QStringLiteral("First output"), m_firstOutput);
    firstRow->setToolTip(
        QStringLiteral("Created automatically for every new note. More outputs: buttons inside the note."));
    card->addWidget(firstRow);

    // Notes model.
    card->addWidget(new RowDivider(RowDivider::rowInset));
    m_modelRow = new NavigationRow("cpu", Design::Role::indigo, QStringLiteral("Notes model"), {});
    m_modelRow->setObjectName(QStringLiteral("notesModelRow"));
    card->addWidget(m_modelRow);
    // Both fields are set in one modify call, so the model picker isn't asked to show while its
    // target is still an earlier one.
    connect(m_modelRow, &QAbstractButton::clicked, this, [this] {
        if (!m_model.actions())
            return;
        m_model.modify([](PanelModel::State& state) {
            state.modelPickerTarget = PanelModel::ModelTarget::notes;
            state.showingModelPicker = true;
        });
    });

    // Routing.
    card->addWidget(new RowDivider(RowDivider::rowInset));
    m_routing = picker(170);
    m_routing->setObjectName(QStringLiteral("routingPicker"));
    std::vector<MenuPicker::Option> routings;
    // The raw value serves as the option's id, the value read back from the model and the value
    // written by the patch. All three must stay the same text, or the current routing would match
    // no option.
    for (const OpenRouterRouting routing : OpenRouterRoutings::all)
        routings.push_back(
            {std::string(OpenRouterRoutings::rawValue(routing)), std::string(OpenRouterRoutings::title(routing))});
    m_routing->setOptions(routings);
    m_routing->bind([this] { return std::string(OpenRouterRoutings::rawValue(m_model->notesRouting)); },
        [this](const std::string& raw) {
            patch({"notes", "routing"}, raw);
        });
    auto* routingRow
        = new SettingRow("arrow.triangle.branch", Design::Role::teal, QStringLiteral("Notes routing"), m_routing);
    routingRow->setToolTip(QStringLiteral("Balanced is cheapest. Notes aren't time-critical."));
    card->addWidget(routingRow);

    // Longest note.
    card->addWidget(new RowDivider(RowDivider::rowInset));
    m_longest = picker(120);
    m_longest->setObjectName(QStringLiteral("longestPicker"));
    // Option ids are text, so each number of minutes is kept as its decimal digits and turned back
    // into a number when picked. A new choice has to be added here and in the list of the reading
    // function below.
    m_longest->setOptions({{"10", "10 min"}, {"30", "30 min"}, {"60", "60 min"}});
    m_longest->bind(
        [this] {
            // The stored value is a double, and the comparison is exact, which works because these
            // whole numbers have exact double values. A stored 30.0 equals 30 and selects "30"; a
            // stored 45 equals none of the choices and yields an empty id.
            const double minutes = m_model->notesMaxMinutes;
            for (const int choice : {10, 30, 60}) {
                if (minutes == choice)
                    return std::to_string(choice);
            }
            return std::string();
        },
        [this](const std::string& minutes) {
            // Converted so that the setting is written as the JSON number 30 and not the text
            // "30". The ids are the three digit strings above, so the conversion has valid input.
            patch({"notes", "maxMinutes"}, std::stoi(minutes));
        });
    card->addWidget(new SettingRow("timer", Design::Role::gray, QStringLiteral("Longest note"), m_longest));

    card->addWidget(new RowDivider(RowDivider::rowInset));
    m_editor = new CustomActionsEditor(model);
    card->addWidget(m_editor);

    m_model.follow(this, {PanelSlice::settings, PanelSlice::catalog, PanelSlice::navigation}, [this] { refresh(); });
    refresh();
}

// Falls back to the id when notesModel is unset, so a configured model can still be recognised in
// the row.
std::string NotesSettingsCard::modelDisplayName(const PanelModel& model)
{
    if (model->notesModel)
        return PanelModel::vendorlessName(model->notesModel->name);
    return model->notesModelID;
}

// The key path runs from the outer name to the inner one: {"notes", "routing"} addresses routing
// inside notes. The value keeps its JSON type, text for the first output and the routing, an
// integer for the longest note.
void NotesSettingsCard::patch(const std::vector<std::string>& keyPath, const nlohmann::ordered_json& value)
{
    if (PanelActions* actions = m_model.actions())
        actions->settings.patch({{keyPath, value}});
}

// Takes everything from the model, so it can be called at any time and as often as needed. During
// a capture the key, its buttons and the links below are hidden. Otherwise a missing key shows
// "Off" without "Turn off", and "Back to Right Ctrl" appears only when the key isn't the default.
void NotesSettingsCard::refresh()
{
    const bool capturing = m_model->capturingNoteHotkey;
    const std::optional<std::string>& key = m_model->noteHotkeyName;
    m_showing->setVisible(!capturing);
    m_capturing->setVisible(capturing);
    m_key->setVisible(key.has_value());
    m_key->setLabel(key ? qs(*key) : QString());
    m_off->setVisible(!key);
    m_links->setVisible(!capturing);
    m_backToDefault->setVisible(!m_model->noteHotkeyIsDefault);
    m_turnOff->setVisible(key.has_value());

    // "None" comes first under the id "none", so having no automatic output is a choice that can
    // be stored and found like the others.
    std::vector<MenuPicker::Option> outputs{{"none", "None"}};
    for (const NoteAction& action : NoteAction::all(m_model->notesCustomActions))
        outputs.push_back({action.key, action.label});
    // This method runs on each followed change, many of which leave the actions alone, so the
    // options are replaced only when they differ. A changed label counts as a difference even if
    // its key stays the same.
    if (outputs != m_firstOutput->options())
        m_firstOutput->setOptions(outputs);
    // Has to follow setOptions, since the reading function looks for the stored key among the
    // picker's current options.
    m_firstOutput->refresh();
    m_routing->refresh();
    m_longest->refresh();
    m_modelRow->setValue(qs(modelDisplayName(m_model)));
}

} // namespace tamblor
