// The "Recording", "Speech" and "App" groups.
#include "panel/kit/SmallButton.h"
#include "panel/settings/SettingsGroups.h"

#include "panel/PanelActions.h"
#include "panel/home/SpeechModelRowView.h"
#include "panel/kit/MenuPicker.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/RowDivider.h"
#include "panel/kit/RowIcon.h"
#include "panel/kit/SettingRow.h"
#include "panel/kit/Switch.h"
#include "panel/kit/TextLabel.h"
#include "panel/kit/ToggleNoteRow.h"
#include "panel/settings/HotkeyRow.h"
#include "panel/settings/SettingBinding.h"
#include "panel/settings/SettingsCard.h"
#include "panel/settings/SettingsParts.h"

#include <QHBoxLayout>
#include <QObject>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace tamblor::SettingsGroups {

// The engine word is matched exactly, and anything else, an empty word included, falls through to
// the last text. An engine that sends speech elsewhere needs a branch of its own here, or the
// panel would say the work is done on this computer.
QString speechSubtitle(const std::string& engine)
{
    if (engine == "groq")
        return QObject::tr("Sent to Groq to be turned into text.");
    if (engine == "openai")
        return QObject::tr("Sent to OpenAI to be turned into text.");
    return QObject::tr("Turned into text on this computer.");
}

// HotkeyRow takes the model itself; the other controls are bound here, then put in a row. The
// bindings hold the model by reference, so it must outlive the card. A new control needs a row and
// also a line in the refresh step at the end, or it would not follow later changes of the model.
SettingsCard* recordingCard(PanelModel& model)
{
    auto* card = new SettingsCard;
    card->setObjectName(QStringLiteral("recordingCard"));
    auto* hotkey = new HotkeyRow(model);
    card->addRow(hotkey);

    // There is no camera notch on Linux: the pill offers three places, and a stored "notch"
    // (which the pill puts at the top) shows as "Top".
    auto* position = new MenuPicker;
    position->setOptions({{"cursor", "At the cursor"}, {"bottom", "Bottom"}, {"top", "Top"}});
    position->setMaximumWidth(170);
    position->setToolTip(QObject::tr("Where the recording pill appears. At the cursor: right below where the text "
                                     "will go (apps that don't share their cursor show it at the bottom)."));
    // Pill place and look go through named operations of the shell, not through a key-path patch
    // as the switches below do. Only the reader turns "notch" into "top", so showing or refreshing
    // the card leaves the stored word as it is.
    SettingBinding::bindAction(
        *position, model,
        [](const PanelModel::State& s) { return s.pillPosition == "notch" ? std::string("top") : s.pillPosition; },
        [](PanelActions& shell, const std::string& word) { shell.settings.setPillPosition(word); },
        QStringLiteral("panelSetPillPosition"));
    card->addRow(new SettingRow("capsule.fill", Design::Role::gray, QObject::tr("Pill"), position));

    auto* look = new MenuPicker;
    look->setOptions({{"classic", "Classic"}, {"glass", "Dark glass"}, {"clear", "Clear glass"}});
    look->setMaximumWidth(170);
    look->setToolTip(QObject::tr("Classic: the black capsule. Dark glass: the same, tinted, with the desktop "
                                 "showing through. Clear glass: untinted; the text turns dark or light to match "
                                 "what's behind it. The pill shows itself for a moment when you change this."));
    SettingBinding::bindAction(
        *look, model, [](const PanelModel::State& s) { return s.pillLook; },
        [](PanelActions& shell, const std::string& word) { shell.settings.setPillLook(word); },
        QStringLiteral("panelSetPillLook"));
    // The condition is asked again at each refresh of the card, so the row and its divider come
    // and go with the model's answer without anything being rebuilt.
    card->addRow(new SettingRow("circle.lefthalf.filled", Design::Role::mint, QObject::tr("Pill look"), look),
        [&model] { return model->pillLookSupported; });

    auto* beforeAfter
        = new ToggleNoteRow("rectangle.on.rectangle", Design::Role::indigo, QObject::tr("Show before and after"),
            QObject::tr("After an edit, a polish or a translation, the pill shows the text before and after for a few "
                        "seconds."));
    // The member pointer picks the field to show, and the key path names the entry to patch. The
    // compiler checks only that the field is a bool, not that the two belong together, so change
    // them as a pair.
    SettingBinding::bind(*beforeAfter, model, &PanelModel::State::showBeforeAfter, {"ui", "showBeforeAfter"});
    card->addRow(beforeAfter);

    auto* liveText = new ToggleNoteRow("text.bubble.fill", Design::Role::teal, QObject::tr("Show words while speaking"),
        QObject::tr("The pill shows your words as you talk. A preview from whisper.cpp on this computer; the text "
                    "that’s typed still comes from Whisper, with your word list."));
    SettingBinding::bind(*liveText, model, &PanelModel::State::liveText, {"ui", "liveText"});
    // Only the row's visibility depends on the support flag. The switch stays bound and is
    // refreshed while hidden, so it is up to date when the row appears.
    card->addRow(liveText, [&model] { return model->liveTextSupported; });

    auto* sounds = new Switch;
    SettingBinding::bind(*sounds, model, &PanelModel::State::sounds, {"ui", "sounds"});
    card->addRow(new SettingRow("speaker.wave.2.fill", Design::Role::pink, QObject::tr("Sounds"), sounds));

    auto* pauseMedia
        = new ToggleNoteRow("pause.circle.fill", Design::Role::orange, QObject::tr("Pause music while dictating"),
            QObject::tr("Music and Spotify pause while you record and carry on afterwards."));
    SettingBinding::bind(*pauseMedia, model, &PanelModel::State::pauseMedia, {"audio", "pauseMedia"});
    card->addRow(pauseMedia);

    auto* holdSpace = new ToggleNoteRow("mic.slash.fill", Design::Role::gray, QObject::tr("Hold Space to mute"),
        QObject::tr("Hands-free: hold Space to pause the mic without stopping. A quick tap still types a space."));
    SettingBinding::bind(*holdSpace, model, &PanelModel::State::holdSpaceToMute, {"audio", "holdSpaceToMute"});
    card->addRow(holdSpace);

    // The step holds bare pointers to the controls, which works because the rows are added once
    // and stay for the life of the card. Code that deleted or replaced one of them would have to
    // change this step too.
    card->onRefresh([=] {
        hotkey->refresh();
        position->refresh();
        look->refresh();
        beforeAfter->refresh();
        liveText->refresh();
        sounds->refresh();
        pauseMedia->refresh();
        holdSpace->refresh();
    });
    // Comes after all rows and the step are in place: it settles which conditional rows and
    // dividers show before the caller gets the card.
    card->refresh();
    return card;
}

// There is nothing to edit here, so no binding is used: the refresh step copies the model's
// summary into the label.
SettingsCard* engineCard(PanelModel& model)
{
    auto* card = new SettingsCard;
    card->setObjectName(QStringLiteral("engineCard"));
    auto* summary = new TextLabel({}, 11, QFont::Normal, Design::Role::secondary);
    summary->setObjectName(QStringLiteral("engineSummary"));
    summary->setWrapsAnywhere(true);
    summary->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* row = new SettingRow("waveform", Design::Role::orange, QObject::tr("Speech engine"), summary);
    summary->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    card->addRow(row);
    card->onRefresh([&model, summary] { summary->setText(QString::fromStdString(model->engineSummary)); });
    card->refresh();
    return card;
}

namespace {

// Empties a card built from a list, for building it again.
void clearRows(std::vector<QWidget*>& rows)
{
    // Deleting a widget also takes it out of its parent and its layout, so no separate removal is
    // needed. The list is emptied afterwards because its pointers no longer lead anywhere.
    for (QWidget* row : rows)
        delete row;
    rows.clear();
}

} // namespace

// The refresh step has three outcomes. A list equal to the one on show changes nothing; one with
// the same ids in the same order is updated in place through updateRow; any other is deleted and
// built again. With ids a, b on show, a change in another field of b updates the rows, while a, b,
// c or b, a rebuilds them. If updateRow is an empty function, every change rebuilds.
SettingsCard* speechModelsCard(PanelModel& model, SpeechRowMaker makeRow, SpeechRowUpdate updateRow)
{
    // The list's rows live in a card of their own, inside the group's card, so the list can be
    // rebuilt without touching anything else.
    auto* card = new SettingsCard;
    card->setObjectName(QStringLiteral("speechModelsCard"));
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    card->addRow(holder);
    struct Shown {
        // No value means that nothing has been shown yet, which is different from an empty list.
        // After the first pass this is a copy of the list on show, to compare the next one with.
        std::optional<std::vector<PanelModel::SpeechModelRow>> rows;
        // For two models this holds row, divider, row, and rowWidgets holds row, row. The first
        // says what to delete; the second keeps index i in step with the model's list for updates
        // in place.
        std::vector<QWidget*> widgets;
        std::vector<QWidget*> rowWidgets;
    };
    // The step's captures are const when it runs, so the record sits behind a shared pointer: each
    // run can change it, and it lives as long as the step does.
    auto shown = std::make_shared<Shown>();
    card->onRefresh([&model, holder, column, shown, makeRow, updateRow] {
        const auto& rows = model->speechModels;
        // A refresh caused by some other setting must leave the rows alone, since building them
        // again would lose what the widgets hold, such as keyboard focus.
        if (shown->rows == rows)
            return;
        const auto ids = [](const std::vector<PanelModel::SpeechModelRow>& list) {
            std::vector<std::string> out;
            for (const auto& row : list)
                out.push_back(row.id);
            return out;
        };
        if (updateRow && shown->rows && ids(*shown->rows) == ids(rows)) {
            for (std::size_t i = 0; i < rows.size(); ++i)
                updateRow(shown->rowWidgets[i], rows[i]);
            // The copy is renewed after an update in place as well. Otherwise a field going from 1
            // to 2 and back to 1 would equal the old copy, and the row would go on showing 2.
            shown->rows = rows;
            return;
        }
        // Both lists point to the same row widgets, so once these are deleted rowWidgets has to be
        // emptied too, before new rows are added.
        clearRows(shown->widgets);
        shown->rowWidgets.clear();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            QWidget* row = makeRow(model, rows[i]);
            column->addWidget(row);
            shown->widgets.push_back(row);
            shown->rowWidgets.push_back(row);
            // A divider follows each row but the last. The last is recognised by its id, which
            // takes the ids in the list to be distinct.
            if (rows[i].id != rows.back().id) {
                auto* divider = new RowDivider(RowDivider::rowInset);
                column->addWidget(divider);
                shown->widgets.push_back(divider);
            }
        }
        shown->rows = rows;
        // Tells the layout around the holder that its size may have changed with the number of
        // rows.
        holder->updateGeometry();
    });
    card->refresh();
    return card;
}

// Fills in the general version above with SpeechModelRowView as the row. The downloader is kept as
// a bare pointer and handed to each row built, also in later rebuilds, so it has to live as long
// as the card uses it.
SettingsCard* speechModelsCard(PanelModel& model, ModelDownloader* downloader)
{
    return speechModelsCard(
        model,
        [downloader](PanelModel& shown, const PanelModel::SpeechModelRow& row) -> QWidget* {
            return new SpeechModelRowView(shown, row, false, downloader);
        },
        [](QWidget* widget, const PanelModel::SpeechModelRow& row) {
            // The cast holds because the maker just above builds nothing but SpeechModelRowView.
            // Change the two lambdas together.
            static_cast<SpeechModelRowView*>(widget)->setRow(row);
        });
}

// Only the two switches are bound to settings. The version block is driven by the refresh step,
// which reads the update fields of the state and works out which buttons and texts to show.
SettingsCard* appCard(PanelModel& model)
{
    auto* card = new SettingsCard;
    card->setObjectName(QStringLiteral("appCard"));
    auto* login = new Switch;
    SettingBinding::bindAction(
        *login, model, [](const PanelModel::State& s) { return s.launchAtLogin; },
        [](PanelActions& shell, bool on) { shell.links.setLaunchAtLogin(on); },
        QStringLiteral("panelSetLaunchAtLogin"));
    card->addRow(new SettingRow("power", Design::Role::green, QObject::tr("Launch at login"), login));

    // The note starts out empty because its text depends on the update host; the refresh step
    // fills it in before the card is returned.
    auto* updates = new ToggleNoteRow(
        "arrow.triangle.2.circlepath", Design::Role::green, QObject::tr("Check for updates"), QString());
    SettingBinding::bind(*updates, model, &PanelModel::State::checkForUpdates, {"ui", "checkForUpdates"});
    card->addRow(updates);

    // The version block.
    QWidget* block = SettingsParts::block(9, 4, QStringLiteral("versionBlock"));
    // The cast relies on SettingsParts::block giving its widget a vertical box layout.
    auto* column = static_cast<QVBoxLayout*>(block->layout());
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    line->addWidget(new RowIcon("info.circle.fill", Design::Role::gray), 0, Qt::AlignVCenter);
    line->addWidget(new TextLabel(QObject::tr("Version"), 13), 0, Qt::AlignVCenter);
    line->addStretch(1);
    auto* version = new TextLabel({}, 12, QFont::Normal, Design::Role::secondary);
    version->setObjectName(QStringLiteral("version"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(version, 0, Qt::AlignVCenter);
    QPushButton* install = smallButton(QObject::tr("Update Now"), QStringLiteral("installUpdate"));
    PlainButton* check = SettingsParts::link(QObject::tr("Check Now"), QStringLiteral("panelCheckForUpdates"));
    line->addWidget(install, 0, Qt::AlignVCenter);
    line->addWidget(check, 0, Qt::AlignVCenter);
    column->addLayout(line);
    TextLabel* status = SettingsParts::note({}, QStringLiteral("updateStatus"));
    status->setContentsMargins(32, 0, 0, 0);
    column->addWidget(status);
    card->addRow(block);
    // Each button is also the context of its own connection, so the connection ends with the
    // button. The click goes through act and does nothing while no shell is attached.
    QObject::connect(install, &QPushButton::clicked, install,
        [&model] { SettingBinding::act(model, [](PanelActions& shell) { shell.updates.install(); }); });
    QObject::connect(check, &QAbstractButton::clicked, check,
        [&model] { SettingBinding::act(model, [](PanelActions& shell) { shell.updates.checkNow(); }); });

    card->onRefresh([&model, login, updates, version, install, check, status] {
        const PanelModel::State& s = model.state();
        login->refresh();
        // A build without an update service says so instead of naming a place it never asks.
        const bool setUp = !s.updateHost.empty();
        updates->setNote(setUp ? QObject::tr("Once a day, Tamblor looks for a newer version on %1. It fetches one "
                                             "small file and sends nothing about you.")
                                     .arg(QString::fromStdString(s.updateHost))
                               : QObject::tr("Updates aren't set up in this build."));
        // Only the switch is hidden; the row stays, so that its note can tell why there is nothing
        // to turn on.
        updates->toggle()->setVisible(setUp);
        updates->refresh();
        version->setText(QString::fromStdString(s.version.empty() ? std::string("dev") : s.version));
        // While an update is being installed, `updating` alone keeps the install button up, greyed
        // out, even if `update` is empty. The check button needs a host and no offer, so the two
        // never show together; with neither host nor offer, both are hidden.
        const bool offer = s.update.has_value() || s.updating;
        install->setVisible(offer);
        install->setText(s.updating ? QObject::tr("Updating…") : QObject::tr("Update Now"));
        install->setEnabled(!s.updating);
        check->setVisible(setUp && !offer);
        check->setText(s.checkingForUpdate ? QObject::tr("Checking…") : QObject::tr("Check Now"));
        check->setEnabled(!s.checkingForUpdate);
        check->updateGeometry();
        // Progress wins over the last status when both are set.
        const std::optional<std::string> text = s.updateProgress ? s.updateProgress : s.updateStatus;
        status->setText(QString::fromStdString(text.value_or(std::string())));
        // During a check the line is hidden, so an earlier result does not stand beside a button
        // that says "Checking…".
        status->setVisible(text.has_value() && !s.checkingForUpdate);
    });
    card->refresh();
    return card;
}

} // namespace tamblor::SettingsGroups
