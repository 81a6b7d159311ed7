/*
 * Builds the bar above the notes list and keeps it in step with the model. The widgets are created
 * without their changing texts; refresh derives label, icon, tooltip and key cap from the
 * recording state and the hotkey name. It runs once at construction, then when a followed model
 * slice changes, and when the palette does. Clicks go to the model's actions and do not alter the
 * bar directly.
 */
#include "notes/views/NotesHeader.h"

#include "notes/views/NotesViewSupport.h"
#include "panel/Design.h"
#include "panel/PanelActions.h"
#include "panel/PanelModel.h"
#include "panel/kit/KeyCap.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/TextLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>

namespace tamblor {

NotesHeader::NotesHeader(PanelModel& model, bool showWindowButton, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("notesHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_note = new QPushButton;
    m_note->setObjectName(QStringLiteral("newNote"));
    m_note->setFont(Design::font(12, QFont::DemiBold));
    row->addWidget(m_note);
    connect(m_note, &QPushButton::clicked, this, [this] {
        PanelActions* actions = m_model.actions();
        if (!actions)
            return;
        // The state is read at the time of the click, so one button both starts and stops a
        // recording.
        if (m_model->isRecordingNote)
            actions->notes.stopNote();
        else
            actions->notes.startNote(std::nullopt);
    });

    m_hold = new QWidget;
    auto* hold = new QHBoxLayout(m_hold);
    hold->setContentsMargins(0, 0, 0, 0);
    hold->setSpacing(4);
    hold->addWidget(new TextLabel(QStringLiteral("or hold"), 11, QFont::Normal, Design::Role::secondary));
    m_key = new KeyCap({});
    m_key->setObjectName(QStringLiteral("noteKeyCap"));
    hold->addWidget(m_key);
    row->addWidget(m_hold);
    row->addStretch(1);

    // Without the button m_window stays null.
    if (showWindowButton) {
        m_window
            = new PlainButton({}, 11, QFont::DemiBold, Design::Role::secondary, "arrow.up.left.and.arrow.down.right");
        m_window->setObjectName(QStringLiteral("openNotesWindow"));
        m_window->setToolTip(QStringLiteral("Open the Notes window"));
        row->addWidget(m_window);
        connect(m_window, &QAbstractButton::clicked, this, [this] {
            if (PanelActions* actions = m_model.actions())
                actions->notes.openWindow(std::nullopt);
        });
    }
    // follow covers later changes; the direct call fills the widgets for the first time.
    m_model.follow(this, {PanelSlice::settings, PanelSlice::dictation}, [this] { refresh(); });
    refresh();
}

void NotesHeader::refresh()
{
    const bool recording = m_model->isRecordingNote;
    const std::optional<std::string>& key = m_model->noteHotkeyName;
    // Qt takes a single ampersand in a button text as a shortcut mark, so it is doubled to show
    // one. The tooltip below needs no doubling.
    m_note->setText(recording ? QStringLiteral("Stop && save") : QStringLiteral("New note"));
    m_note->setIcon(symbolIcon(
        recording ? "stop.circle.fill" : "plus", recording ? Design::Role::red : Design::Role::primary, *this));
    tint(m_note, recording ? Design::Role::red : Design::Role::primary);
    // With a key named F9 this reads "Stop with F9 or Stop & save."; without a key the words "the
    // note key" stand in. While recording, the empty string removes the tooltip.
    m_note->setToolTip(recording
            ? QString()
            : qs("Records hands-free. Stop with " + (key ? *key : std::string("the note key")) + " or Stop & save."));
    // With no key set, "or hold" and the key cap disappear together.
    m_hold->setVisible(key.has_value());
    m_key->setLabel(key ? qs(*key) : QString());
}

void NotesHeader::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The symbols on push buttons are drawn in the appearance's colours.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

} // namespace tamblor
