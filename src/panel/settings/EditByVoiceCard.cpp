/*
 * Builds the rows for editing, polishing and drafting by voice and for the edit model. The toggles
 * start with empty notes, because their wording names keys that depend on the current hotkeys. One
 * refresh callback works out the key combination from the state, writes it into the notes and
 * updates what is enabled. The constructor runs it once at the end, and the model must outlive the
 * card because the callbacks refer to it.
 */
#include "panel/settings/EditByVoiceCard.h"

#include "panel/PanelModel.h"
#include "panel/kit/NavigationRow.h"
#include "panel/kit/ToggleNoteRow.h"
#include "panel/settings/SettingBinding.h"

namespace tamblor {

// Names a Ctrl key that does not clash with the two hotkeys. A hotkey of "Right Ctrl" gives "Left
// Ctrl", and a note key of "Left Ctrl" beside a hotkey such as "F8" gives "Right Ctrl". With
// neither side in use, plain "Ctrl" will do.
QString EditByVoiceCard::controlKeyName(const std::string& hotkeyName, const std::optional<std::string>& noteKeyName)
{
    // An empty optional never equals a name, so a missing note key needs no check of its own.
    const auto taken = [&](const char* name) { return hotkeyName == name || noteKeyName == name; };
    if (taken("Right Ctrl"))
        return QStringLiteral("Left Ctrl");
    if (taken("Left Ctrl"))
        return QStringLiteral("Right Ctrl");
    return QStringLiteral("Ctrl");
}

EditByVoiceCard::EditByVoiceCard(PanelModel& model, QWidget* parent)
    : SettingsCard(parent)
{
    setObjectName(QStringLiteral("editByVoiceCard"));
    auto* edit = new ToggleNoteRow("pencil", Design::Role::purple, tr("Edit by voice"), {});
    SettingBinding::bind(*edit, model, &PanelModel::State::editByVoice, {"output", "editByVoice"});
    addRow(edit);

    // The condition for the three rows below. The first row is added without it, because its note
    // is where the user reads why the feature is unavailable.
    const auto extra = [&model] { return model->editByVoice && model->editAvailable; };
    auto* polish = new ToggleNoteRow("sparkles", Design::Role::pink, tr("Tap to polish"), {});
    SettingBinding::bind(*polish, model, &PanelModel::State::polishOnTap, {"output", "polishOnTap"});
    addRow(polish, extra);
    auto* draft = new ToggleNoteRow("square.and.pencil", Design::Role::indigo, tr("Draft by voice"), {});
    SettingBinding::bind(*draft, model, &PanelModel::State::draftByVoice, {"output", "draftByVoice"});
    addRow(draft, extra);
    auto* editModel = new NavigationRow("wand.and.stars", Design::Role::purple, tr("Edit model"), {});
    editModel->setObjectName(QStringLiteral("editModel"));
    connect(editModel, &QAbstractButton::clicked, this, [&model] {
        // Sets the target together with the flag, so the shared picker opens for the edit model
        // and not for the cleanup model.
        model.modify([](PanelModel::State& s) {
            s.modelPickerTarget = PanelModel::ModelTarget::edit;
            s.showingModelPicker = true;
        });
    });
    addRow(editModel, extra);

    onRefresh([&model, edit, polish, draft, editModel] {
        const PanelModel::State& s = model.state();
        const QString key = QString::fromStdString(s.hotkeyName);
        // A hotkey of "F8" with no note key gives "F8 + Ctrl"; a hotkey of "Right Ctrl" gives
        // "Right Ctrl + Left Ctrl".
        const QString keys = key + QStringLiteral(" + ") + controlKeyName(s.hotkeyName, s.noteHotkeyName);
        edit->setEnabled(s.editAvailable);
        edit->setNote(s.editAvailable
                ? tr("Rewrite selected text by voice: “shorter”, “more professional”, “make this a better prompt”. "
                     "Only the selection goes to the AI; Ctrl+Z brings the original back.")
                : tr("Uses %1, so it's off while Control is part of your dictation hotkey or note key.").arg(keys));
        // arg() applies only to the first piece, before the two are joined, so a %1 moved into the
        // second piece would be shown as it stands. The draft note below is put together the same
        // way.
        polish->setNote(
            tr("Select text and tap %1 without saying anything: mistakes fixed and phrasing made native,").arg(keys)
            + tr(" in the language it's written in. To translate, hold and say “translate to English”."));
        draft->setNote(tr("With nothing selected, hold %1 and say what to write: “reply to Anna that Thursday works "
                          "for me”.")
                           .arg(keys)
            + tr(" It's pasted at the cursor, with [gaps] for anything you didn't say. For two minutes, the same keys "
                 "change the draft (“shorter”) without selecting it."));
        edit->refresh();
        polish->refresh();
        draft->refresh();
        editModel->setValue(QString::fromStdString(s.editModelTitle()));
        // When a separate edit model does not apply, the row is disabled and its tooltip names the
        // cleanup model that edits use instead.
        editModel->setEnabled(s.editModelApplies);
        editModel->setToolTip(s.editModelApplies
                ? tr("The AI for edit by voice. Rewriting a prompt or an email needs a better writer than cleanup "
                     "does; edits are rare, so a stronger model costs little.")
                : tr("Edits use your cleanup model (%1). A separate edit model needs OpenRouter.")
                      .arg(QString::fromStdString(s.cleanupTitle())));
    });
    // Has to follow onRefresh(): until the callback runs, the notes and the edit model's title are
    // empty.
    refresh();
}

} // namespace tamblor
