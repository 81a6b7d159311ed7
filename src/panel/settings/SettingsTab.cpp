/*
 * Builds the Settings tab once, as a column of titled groups, and from then on refreshes it
 * without building it again. The constructor makes the groups with addGroup, fills them with cards
 * and stores refresh closures in m_refreshers. It then follows eight slices of the model; a change
 * there calls refresh(), which runs the closures in the order they were added. The closures hold
 * plain pointers to widgets placed in the tab.
 */
#include "panel/settings/SettingsTab.h"

#include "panel/kit/SettingsGroup.h"
#include "panel/settings/EditByVoiceCard.h"
#include "panel/settings/HistorySettingsCard.h"
#include "panel/settings/InboxSettingsCard.h"
#include "panel/settings/OpenRouterKeyRow.h"
#include "panel/settings/SettingsCard.h"
#include "panel/settings/SettingsParts.h"
#include "panel/settings/TypingCard.h"
#include "panel/settings/WritingCard.h"
#include "panel/kit/TextLabel.h"

#include <QVBoxLayout>

namespace tamblor {

namespace {

// %1 is the hotkey's name and %2 is worked out from both key names, so a change of either key can
// change the sentence. One arg() call fills both places at once, so a percent sign inside a name
// is not taken for a placeholder.
QString editByVoiceSubtitle(const PanelModel::State& s)
{
    return SettingsTab::tr("Select text, hold %1 + %2 and say what to change, or just tap it to polish.")
        .arg(QString::fromStdString(s.hotkeyName), EditByVoiceCard::controlKeyName(s.hotkeyName, s.noteHotkeyName));
}

} // namespace

SettingsTab::SettingsTab(PanelModel& model, const DictationHistory* history, Pieces pieces, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("settingsTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // Places a card and registers its refresh() in one go, so a card added this way is re-read
    // with the rest of the tab.
    const auto card = [this](SettingsGroup* group, SettingsCard* content) {
        group->addWidget(content);
        m_refreshers.push_back([content] { content->refresh(); });
    };

    // cleanupCard takes m_keyRow by reference to hand back the key row, which saveKey() relies on.
    // The two arguments may be evaluated in either order; the group's place in the column comes
    // from addGroup alone.
    card(addGroup(tr("AI cleanup"), tr("Takes out the “um”s, fixes punctuation and writes in each app’s style.")),
        SettingsGroups::cleanupCard(model, m_keyRow));
    card(addGroup(tr("Writing style"), tr("How your text is written in each app.")),
        SettingsGroups::writingStyleCard(model));
    card(addGroup(tr("Spelling & words"), tr("Spelling, the names you use, and a line about you.")),
        new WritingCard(model));
    card(addGroup(tr("Typing"), tr("How text lands at your cursor, and the phrases that do more than type.")),
        new TypingCard(model));
    SettingsGroup* edit = addGroup(tr("Edit by voice"), editByVoiceSubtitle(model.state()));
    card(edit, new EditByVoiceCard(model));
    // Runs in addition to the card's own refresh, because the subtitle belongs to the group and
    // the card can't update it.
    m_refreshers.push_back([this, edit] { edit->setSubtitle(editByVoiceSubtitle(m_model.state())); });

    SettingsGroup* notes
        = addGroup(tr("Notes"), tr("The note key, what notes turn into, and dictations caught with nowhere to type."));
    // The supplied card is a plain QWidget, with no refresh() to call from here, so it gets no
    // refresher. The inbox card follows it, or comes first when there is none.
    if (pieces.notesSettingsCard)
        notes->addWidget(pieces.notesSettingsCard(model));
    card(notes, new InboxSettingsCard(model));

    card(addGroup(tr("History"),
             tr("Your dictations, saved on this computer so you can find one again. Text only, never audio.")),
        new HistorySettingsCard(model, history));
    card(addGroup(tr("Recording"), tr("The hotkey, the pill and the sounds while you talk.")),
        SettingsGroups::recordingCard(model));

    SettingsGroup* speech = addGroup(tr("Speech"), SettingsGroups::speechSubtitle(model->transcriptionEngine));
    card(speech, SettingsGroups::engineCard(model));
    card(speech, SettingsGroups::speechModelsCard(model, pieces.downloader));
    TextLabel* speechNote = SettingsParts::note(
        tr("Downloaded once from Hugging Face, then used offline."), QStringLiteral("speechModelsNote"));
    speechNote->setContentsMargins(4, 0, 0, 0);
    speech->addWidget(speechNote);
    m_refreshers.push_back(
        [this, speech] { speech->setSubtitle(SettingsGroups::speechSubtitle(m_model->transcriptionEngine)); });

    card(addGroup(tr("App"), std::nullopt), SettingsGroups::appCard(model));
    card(addGroup(tr("Permissions"), tr("What your desktop lets Tamblor do.")), SettingsGroups::permissionsCard(model));
    addGroup(tr("Backup & help"), tr("A backup holds your settings, word list and notes, never your API key."))
        ->addWidget(SettingsGroups::backupButtons(model));

    // Comes after the groups are built, so refresh() has the full list of closures to run.
    model.follow(this,
        {PanelSlice::settings, PanelSlice::status, PanelSlice::speechModels, PanelSlice::catalog, PanelSlice::spending,
            PanelSlice::updates, PanelSlice::login, PanelSlice::navigation},
        [this] { refresh(); });
}

// Needs the column the constructor installs, since layout() is null before that. Groups appear
// from top to bottom in the order of the calls, and m_groups keeps the same order.
SettingsGroup* SettingsTab::addGroup(const QString& title, const std::optional<QString>& subtitle)
{
    auto* group = new SettingsGroup(title, subtitle);
    layout()->addWidget(group);
    m_groups.push_back(group);
    return group;
}

void SettingsTab::saveKey()
{
    m_keyRow->saveKey();
}

void SettingsTab::refresh()
{
    for (const auto& refresher : m_refreshers)
        refresher();
}

} // namespace tamblor
