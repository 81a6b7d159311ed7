/*
 * Runs the entry of an API key as a small state machine over two stacked blocks, the saved row and
 * the entry block. Its state is m_editingKey, m_saving and m_failure, together with the model's
 * flag for a stored key. Handlers change these members and then call showState(), which derives
 * the whole display from them. A save leaves through the shell and returns through keySaved(),
 * possibly after the row is gone. The owner calls refresh() when the model changes.
 */
#include "panel/settings/OpenRouterKeyRow.h"

#include "panel/PanelActions.h"
#include "panel/PanelModel.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/RowIcon.h"
#include "panel/kit/SettingRow.h"
#include "panel/kit/SmallButton.h"
#include "panel/kit/TextLabel.h"
#include "panel/settings/SettingBinding.h"
#include "panel/settings/SettingsParts.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tamblor {

namespace {

// The note's resting text, used at construction and again whenever no save runs and no failure is
// kept.
QString storedNote()
{
    return QObject::tr("Stored only on this computer, in your keyring.");
}

// Spaces, tabs and line breaks off both ends.
QString trimmed(const QString& text)
{
    return text.trimmed();
}

} // namespace

OpenRouterKeyRow::OpenRouterKeyRow(PanelModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_entry(SettingsParts::block(10, 8, QStringLiteral("openRouterKeyEntry")))
    , m_field(new QLineEdit)
    , m_save(smallButton(tr("Save"), QStringLiteral("panelSaveOpenRouterKey")))
    , m_cancel(smallButton(tr("Cancel"), QStringLiteral("openRouterKeyCancel")))
    , m_note(SettingsParts::note(storedNote(), QStringLiteral("openRouterKeyNote")))
{
    setObjectName(QStringLiteral("openRouterKey"));
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);

    auto* savedTrailing = new QWidget;
    auto* savedLine = new QHBoxLayout(savedTrailing);
    savedLine->setContentsMargins(0, 0, 0, 0);
    savedLine->setSpacing(8);
    savedLine->addWidget(new TextLabel(tr("Saved"), 12, QFont::Normal, Design::Role::secondary));
    PlainButton* change = SettingsParts::link(tr("Change"), QStringLiteral("openRouterKeyChange"));
    savedLine->addWidget(change);
    m_saved = new SettingRow("key.fill", Design::Role::yellow, tr("OpenRouter key"), savedTrailing);
    m_saved->setObjectName(QStringLiteral("openRouterKeySaved"));
    frame->addWidget(m_saved);

    // The cast is unchecked: it relies on SettingsParts::block giving its widget a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(m_entry->layout());
    auto* heading = new QHBoxLayout;
    heading->setSpacing(10);
    heading->addWidget(new RowIcon("key.fill", Design::Role::yellow), 0, Qt::AlignVCenter);
    heading->addWidget(new TextLabel(tr("OpenRouter key"), 13), 0, Qt::AlignVCenter);
    heading->addStretch(1);
    PlainButton* getKey = SettingsParts::link(tr("Get a key"), QStringLiteral("panelOpenKeyPage"));
    heading->addWidget(getKey, 0, Qt::AlignVCenter);
    column->addLayout(heading);

    auto* entryLine = new QHBoxLayout;
    entryLine->setSpacing(6);
    m_field->setObjectName(QStringLiteral("openRouterKeyField"));
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setDragEnabled(false);
    m_field->setContextMenuPolicy(Qt::NoContextMenu);
    m_field->setPlaceholderText(QStringLiteral("sk-or-…"));
    m_field->setFont(Design::font(12));
    entryLine->addWidget(m_field, 1);
    entryLine->addWidget(m_save);
    entryLine->addWidget(m_cancel);
    column->addLayout(entryLine);
    column->addWidget(m_note);
    frame->addWidget(m_entry);

    // Starting to edit hides the saved row even though a key is still stored. The stored key stays
    // untouched until a new one is saved.
    connect(change, &QAbstractButton::clicked, this, [this] {
        m_editingKey = true;
        m_failure.clear();
        showState();
    });
    // Leaves the editing state and drops the typed text, so that a discarded key doesn't remain in
    // the hidden field.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_editingKey = false;
        m_failure.clear();
        m_field->clear();
        showState();
    });
    connect(getKey, &QAbstractButton::clicked, this,
        [this] { SettingBinding::act(m_model, [](PanelActions& shell) { shell.openRouter.openKeyPage(); }); });
    connect(m_save, &QPushButton::clicked, this, &OpenRouterKeyRow::saveKey);
    connect(m_field, &QLineEdit::returnPressed, this, &OpenRouterKeyRow::saveKey);
    // Typing has to update the Save button, which is enabled only for a key that isn't blank.
    // Clearing the field by code runs this too.
    connect(m_field, &QLineEdit::textChanged, this, [this] { showState(); });
    showState();
}

// Reached from both the Save button and the Return key, so the checks are made here and not left
// to the button's enabled state.
void OpenRouterKeyRow::saveKey()
{
    const QString key = trimmed(m_field->text());
    if (key.isEmpty() || m_saving)
        return;
    // The key was copied above, so the field can be emptied before the hand-over.
    m_field->clear();
    m_failure.clear();
    // Must be set before the hand-over: if the shell answers at once, keySaved() runs inside the
    // call, and setting the flag afterwards would leave the row stuck on "Saving…".
    m_saving = true;
    showState();
    // The answer may come after the row is destroyed; the QPointer is null then and the answer is
    // dropped.
    QPointer<OpenRouterKeyRow> row = this;
    const bool handed = SettingBinding::act(m_model, [&](PanelActions& shell) {
        shell.openRouter.saveFromPanel(key.toStdString(), [row](std::expected<void, std::string> stored) {
            if (row)
                row->keySaved(stored);
        });
    });
    // With no shell to take the key, no answer will come, so the saving state is ended here. An
    // empty std::expected<void> counts as success, so no failure is shown.
    if (!handed)
        keySaved({});
}

// The single end of a save. A failure with no stored key leaves m_editingKey false, yet the entry
// block stays because there is no key to show as saved; "Cancel" is then hidden, as there is
// nothing to go back to.
void OpenRouterKeyRow::keySaved(const std::expected<void, std::string>& stored)
{
    m_saving = false;
    if (!stored) {
        m_failure = tr("Couldn't save the key: ") + QString::fromStdString(stored.error());
        // A stored key that could not be replaced stays in force: keep offering the entry.
        m_editingKey = m_model->hasOpenRouterKey;
    } else {
        m_failure.clear();
        m_editingKey = false;
    }
    showState();
}

void OpenRouterKeyRow::refresh()
{
    showState();
}

// All three conditions are needed. After a successful save the row still shows the entry block
// until the model reports a stored key.
bool OpenRouterKeyRow::showsSavedState() const
{
    return m_model->hasOpenRouterKey && !m_editingKey && !m_saving;
}

// Safe to repeat at any time, as it reads the state and doesn't change it. It leaves the field's
// text alone, so a refresh from the model doesn't disturb typing.
void OpenRouterKeyRow::showState()
{
    const bool saved = showsSavedState();
    m_saved->setVisible(saved);
    m_entry->setVisible(!saved);
    m_cancel->setVisible(m_editingKey);
    m_cancel->setEnabled(!m_saving);
    m_field->setEnabled(!m_saving);
    m_save->setEnabled(!m_saving && !trimmed(m_field->text()).isEmpty());
    // A running save comes first, then the last failure, then the resting text.
    m_note->setText(m_saving ? tr("Saving…") : m_failure.isEmpty() ? storedNote() : m_failure);
}

} // namespace tamblor
