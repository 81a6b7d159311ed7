/*
 * Assembles four rows, each pairing a control with a setting under "inbox". The two switches are
 * bound to a model field and a config path, while the phrase list and the day picker write patches
 * of their own. Controls read their values back from the model in the one refresh callback
 * registered at the end. That callback also updates what depends on other settings: the help text,
 * which names the hotkey, and the link to the note file.
 */
#include "panel/settings/InboxSettingsCard.h"

#include "panel/PanelActions.h"
#include "panel/PanelModel.h"
#include "panel/kit/MenuPicker.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/SettingRow.h"
#include "panel/kit/Switch.h"
#include "panel/settings/PhraseListRow.h"
#include "panel/settings/SettingBinding.h"
#include "panel/settings/SettingsParts.h"

#include <QHBoxLayout>

namespace tamblor {

InboxSettingsCard::InboxSettingsCard(PanelModel& model, QWidget* parent)
    : SettingsCard(parent)
{
    setObjectName(QStringLiteral("inboxSettingsCard"));

    auto* catchSwitch = new Switch;
    // Binds both directions: the model field is what the switch shows, and the path is where a
    // change is written.
    SettingBinding::bind(*catchSwitch, model, &PanelModel::State::inboxEnabled, {"inbox", "enabled"});
    catchSwitch->setToolTip(
        tr("Dictations made with no text field open go to Notes as “Caught” instead of being pasted nowhere."));
    addRow(
        new SettingRow("tray.and.arrow.down.fill", Design::Role::orange, tr("Catch when no text field"), catchSwitch));

    // The help in the spec is left empty because it names the current hotkey; the refresh callback
    // supplies it.
    auto* phrases = new PhraseListRow(
        {"note.text", Design::Role::yellow, tr("Say to save a note"), tr("note to self"), {},
            QStringLiteral("inbox.notePhrases")},
        [&model] { return model->notePhrases; },
        [&model](std::vector<std::string> list) {
            // The whole list replaces the stored one. An empty list is a valid value and turns the
            // phrases off.
            SettingBinding::patch(model, {"inbox", "notePhrases"}, list);
        });
    addRow(phrases);

    auto* keep = new MenuPicker;
    keep->setMaximumWidth(120);
    // Here 0 means that caught dictations are never removed, unlike the history picker, where 0
    // means off. It therefore stands last, after the longest period.
    SettingBinding::bindDays(
        *keep, model, [](const PanelModel::State& s) { return s.inboxKeepDays; },
        {{1, "1 day"}, {7, "7 days"}, {30, "30 days"}, {0, "Forever"}},
        [](PanelActions& shell, std::int64_t days) {
            // The shell takes a list of patches, so the single change of keepDays is wrapped in a
            // list of one.
            std::vector<ConfigPatcher::Patch> patches;
            patches.push_back({{"inbox", "keepDays"}, days});
            shell.settings.patch(std::move(patches));
        },
        QStringLiteral("inbox.keepDays"));
    addRow(new SettingRow("clock.arrow.circlepath", Design::Role::gray, tr("Remove caught after"), keep));

    auto* fileTrailing = new QWidget;
    auto* fileLine = new QHBoxLayout(fileTrailing);
    fileLine->setContentsMargins(0, 0, 0, 0);
    fileLine->setSpacing(8);
    PlainButton* show = SettingsParts::link(tr("Show"), QStringLiteral("panelRevealNotesFile"));
    // The click goes through act, which hands the request to the shell and leaves the model alone.
    connect(show, &QAbstractButton::clicked, this,
        [&model] { SettingBinding::act(model, [](PanelActions& shell) { shell.links.revealNotesFile(); }); });
    auto* fileSwitch = new Switch;
    SettingBinding::bind(*fileSwitch, model, &PanelModel::State::inboxSaveToFile, {"inbox", "saveToFile"});
    fileSwitch->setToolTip(tr("Keeps “Tamblor Inbox.md” in your Documents folder, where your other apps and "
                              "synced folders can read it."));
    fileLine->addWidget(show, 0, Qt::AlignVCenter);
    fileLine->addWidget(fileSwitch, 0, Qt::AlignVCenter);
    addRow(new SettingRow("icloud.fill", Design::Role::blue, tr("Also save as note file"), fileTrailing));

    // The widget pointers are captured by value because they are locals of this constructor. The
    // model is captured by reference and must outlive the card.
    onRefresh([&model, catchSwitch, phrases, keep, show, fileSwitch] {
        catchSwitch->refresh();
        // Set on each refresh, since the user can change the hotkey while this card exists.
        phrases->setHelp(tr("Start a dictation (%1) with one of these to save it as a note instead of typing it.")
                             .arg(QString::fromStdString(model->hotkeyName)));
        phrases->refresh();
        keep->refresh();
        // The link appears only while saving to the file is on, and follows the switch through the
        // model.
        show->setVisible(model->inboxSaveToFile);
        fileSwitch->refresh();
    });
    refresh();
}

} // namespace tamblor
