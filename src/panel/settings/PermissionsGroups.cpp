// The "Permissions" and "Backup & help" groups.
#include "panel/settings/SettingsGroups.h"

#include "panel/PanelActions.h"
#include "panel/kit/PillButton.h"
#include "panel/kit/RowDivider.h"
#include "panel/kit/SettingRow.h"
#include "panel/kit/TextLabel.h"
#include "panel/settings/SettingBinding.h"
#include "panel/settings/SettingsCard.h"
#include "panel/settings/SettingsParts.h"

#include <QHBoxLayout>
#include <QObject>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace tamblor::SettingsGroups {

namespace {

// What the button of a permission that is not granted does, in its own words: accessibility is
// switched on for the desktop, the microphone's row opens the sound settings, and the keys' row
// explains what the X server must offer. None for a row without a button.
std::optional<QString> permissionButton(const PanelModel::State& s, const std::string& id)
{
    if (id == "Privacy_Accessibility")
        return QObject::tr("Turn On");
    if (id == "Privacy_Microphone")
        return s.soundSettingsAvailable ? std::optional<QString>(QObject::tr("Sound Settings")) : std::nullopt;
    if (id == "Privacy_ListenEvent")
        return QObject::tr("Help");
    return std::nullopt;
}

QWidget* permissionRow(PanelModel& model, const PanelModel::Permission& permission)
{
    QWidget* trailing = nullptr;
    if (permission.granted) {
        trailing = new TextLabel(QObject::tr("Allowed"), 12, QFont::Normal, Design::Role::secondary);
    } else if (const auto title = permissionButton(model.state(), permission.id)) {
        QPushButton* button = SettingsParts::smallButton(
            *title, QStringLiteral("panelOpenPrivacy.") + QString::fromStdString(permission.id));
        QObject::connect(button, &QPushButton::clicked, button, [&model, id = permission.id] {
            SettingBinding::act(model, [&](PanelActions& shell) { shell.panelOpenPrivacy(id); });
        });
        trailing = button;
    }
    auto* row = new SettingRow(permission.granted ? "checkmark.shield.fill" : "exclamationmark.shield.fill",
        permission.granted ? Design::Role::green : Design::Role::orange, QString::fromStdString(permission.name),
        trailing);
    row->setObjectName(QStringLiteral("permission.") + QString::fromStdString(permission.id));
    return row;
}

} // namespace

SettingsCard* permissionsCard(PanelModel& model)
{
    auto* card = new SettingsCard;
    card->setObjectName(QStringLiteral("permissionsCard"));
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    card->addRow(holder);
    struct Shown {
        std::optional<std::vector<PanelModel::Permission>> list;
        bool soundSettings = true;
        std::vector<QWidget*> widgets;
    };
    auto shown = std::make_shared<Shown>();
    card->onRefresh([&model, column, shown] {
        const auto& list = model->permissions;
        if (shown->list == list && shown->soundSettings == model->soundSettingsAvailable)
            return;
        for (QWidget* widget : shown->widgets)
            delete widget;
        shown->widgets.clear();
        for (const auto& permission : list) {
            QWidget* row = permissionRow(model, permission);
            column->addWidget(row);
            shown->widgets.push_back(row);
            if (permission.id != list.back().id) {
                auto* divider = new RowDivider(RowDivider::rowInset);
                column->addWidget(divider);
                shown->widgets.push_back(divider);
            }
        }
        shown->list = list;
        shown->soundSettings = model->soundSettingsAvailable;
    });
    card->refresh();
    return card;
}

QWidget* backupButtons(PanelModel& model)
{
    struct Button {
        QString title;
        std::string symbol;
        QString name;
        QString help;
        void (PanelActions::*action)();
    };
    const std::vector<std::vector<Button>> lines = {
        {{QObject::tr("Export…"), "square.and.arrow.up", QStringLiteral("panelExportBackup"),
             QObject::tr("Save your settings, word list and notes to one file (your API key is not included)"),
             &PanelActions::panelExportBackup},
            {QObject::tr("Import…"), "square.and.arrow.down", QStringLiteral("panelImportBackup"),
                QObject::tr("Restore settings, word list and notes from a backup file. Your current setup is saved "
                            "first."),
                &PanelActions::panelImportBackup}},
        {{QObject::tr("Settings file"), "doc.text", QStringLiteral("panelOpenSettingsFile"), {},
             &PanelActions::panelOpenSettingsFile},
            {QObject::tr("Log"), "list.bullet.rectangle", QStringLiteral("panelOpenLog"), {},
                &PanelActions::panelOpenLog},
            {QObject::tr("Help"), "questionmark.circle", QStringLiteral("panelShowWelcome"), {},
                &PanelActions::panelShowWelcome}},
    };
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("backupButtons"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (const auto& buttons : lines) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        for (const Button& spec : buttons) {
            auto* button = new PillButton(spec.title, spec.symbol, [&model, action = spec.action] {
                SettingBinding::act(model, [action](PanelActions& shell) { (shell.*action)(); });
            });
            button->setObjectName(spec.name);
            button->setToolTip(spec.help);
            line->addWidget(button, 0, Qt::AlignVCenter);
        }
        line->addStretch(1);
        column->addLayout(line);
    }
    return box;
}

} // namespace tamblor::SettingsGroups
