/*
 * Builds the rows of the Typing card and ties them to the "output" settings. Toggles and the
 * picker go through SettingBinding::bind, which gets the state field to show and the settings path
 * to change; the phrase rows get a reading and a writing closure instead. The rows are created
 * once, and the single refresh step at the end re-reads them. The closures keep a reference to the
 * model, so the model must outlive the card.
 */
#include "panel/settings/TypingCard.h"

#include "panel/PanelModel.h"
#include "panel/kit/MenuPicker.h"
#include "panel/kit/SettingRow.h"
#include "panel/kit/ToggleNoteRow.h"
#include "panel/settings/PhraseListRow.h"
#include "panel/settings/SettingBinding.h"

namespace tamblor {

namespace {

// The second sentence appears only when there is a shortcut to name. With "Ctrl+Alt+V" the note
// ends in "Ctrl+Alt+V pastes the last dictation either way."; without one it stops after the part
// about the clipboard.
QString clipboardNote(const std::optional<std::string>& shortcut)
{
    const QString base = QObject::tr("On: what you copied stays on the clipboard. Off: the dictation stays there.");
    if (!shortcut)
        return base;
    return base + QStringLiteral(" ") + QString::fromStdString(*shortcut)
        + QObject::tr(" pastes the last dictation either way.");
}

} // namespace

TypingCard::TypingCard(PanelModel& model, QWidget* parent)
    : SettingsCard(parent)
{
    setObjectName(QStringLiteral("typingCard"));

    auto* fit = new ToggleNoteRow("text.cursor", Design::Role::cyan, tr("Fit to cursor"),
        tr("Mid-sentence: no capital letter, no extra period, the right spacing. Reads the text around the cursor "
           "on this computer only."));
    SettingBinding::bind(*fit, model, &PanelModel::State::smartInsert, {"output", "smartInsert"});
    addRow(fit);

    // Starts with an empty note because the text depends on the current shortcut; the refresh step
    // below fills it in.
    auto* clipboard = new ToggleNoteRow("doc.on.clipboard", Design::Role::indigo, tr("Keep my clipboard"), {});
    SettingBinding::bind(*clipboard, model, &PanelModel::State::restoreClipboard, {"output", "restoreClipboard"});
    addRow(clipboard);

    auto* copied = new MenuPicker;
    // The first string of each pair is the value, which has to match what the state's
    // includeCopied holds; the second is the label the user sees.
    copied->setOptions({{"aiAndCode", "AI and code apps"}, {"always", "Everywhere"}, {"off", "Off"}});
    copied->setMaximumWidth(170);
    copied->setToolTip(tr("Copy something while you dictate (an error message, a file path, a screenshot, a file) "
                          "and it's pasted after your text, exactly as copied. The pill counts it. Copied text "
                          "never goes to the AI; passwords from a password manager are left out."));
    SettingBinding::bind(
        *copied, model, [](const PanelModel::State& s) { return s.includeCopied; }, {"output", "includeCopied"});
    addRow(new SettingRow("paperclip", Design::Role::orange, tr("Include what you copy"), copied));

    auto* send = new PhraseListRow(
        {"paperplane.fill", Design::Role::green, tr("Say to send"), tr("send message, press enter"),
            tr("End a dictation with one of these to paste it and press Return."),
            QStringLiteral("output.sendCommands")},
        [&model] { return model->sendCommands; },
        [&model](std::vector<std::string> phrases) {
            SettingBinding::patch(model, {"output", "sendCommands"}, phrases);
        });
    addRow(send);

    auto* enter = new ToggleNoteRow("return", Design::Role::green, tr("Enter to send while transcribing"),
        tr("Let go of the hotkey, press Return while the pill says \"Transcribing\": the text is pasted and sent. "
           "The pill shows ↵; Esc takes it back."));
    SettingBinding::bind(*enter, model, &PanelModel::State::enterToSend, {"output", "enterToSend"});
    addRow(enter);

    auto* scratch = new PhraseListRow(
        {"arrow.uturn.backward", Design::Role::red, tr("Say to undo"), tr("scratch that"),
            tr("Start a dictation with one of these to take back the previous one "
               "(\"scratch that, …\" replaces it; the phrase alone removes it)."),
            QStringLiteral("output.scratchCommands")},
        [&model] { return model->scratchCommands; },
        [&model](std::vector<std::string> phrases) {
            SettingBinding::patch(model, {"output", "scratchCommands"}, phrases);
        });
    addRow(scratch);

    // The rows are captured as plain pointers, which is fine as long as rows are not removed from
    // the card. A row added above needs its own line here, or it isn't re-read with the others.
    onRefresh([&model, fit, clipboard, copied, send, enter, scratch] {
        fit->refresh();
        clipboard->setNote(clipboardNote(model->pasteAgainShortcut));
        clipboard->refresh();
        copied->refresh();
        send->refresh();
        enter->refresh();
        scratch->refresh();
    });
    // Has to come after onRefresh, as the step must be registered to run. This first pass gives
    // the clipboard row its note.
    refresh();
}

} // namespace tamblor
