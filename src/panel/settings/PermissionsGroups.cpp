// The "Permissions" and "Backup & help" groups.
#include "panel/settings/SettingsGroups.h"

#include "panel/PanelActions.h"
#include "panel/kit/PillButton.h"
#include "panel/kit/QtStrings.h"
#include "panel/kit/RowIcon.h"
#include "panel/kit/RowDivider.h"
#include "panel/kit/SettingRow.h"
#include "panel/kit/SmallButton.h"
#include "panel/kit/TextLabel.h"
#include "panel/settings/SettingBinding.h"
#include "panel/settings/SettingsCard.h"
#include "panel/settings/SettingsParts.h"

#include <functional>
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
    // The ids are matched as exact strings, and the same id is later passed to the shell when the
    // button is clicked.
    if (id == "Privacy_Accessibility")
        return QObject::tr("Turn On");
    // Without sound settings to open, the microphone's row gets no button, only the orange shield.
    // This makes the row depend on a second model field, which permissionsCard() has to watch as
    // well.
    if (id == "Privacy_Microphone")
        return s.soundSettingsAvailable ? std::optional<QString>(QObject::tr("Sound Settings")) : std::nullopt;
    if (id == "Privacy_ListenEvent")
        return QObject::tr("Help");
    // An id not listed above still gets a row, but without a button.
    return std::nullopt;
}

// One permission's row: granted, a green shield and "Allowed"; otherwise an orange shield and the
// button that helps (when there is one). It is updated in place when the permission changes.
class PermissionRow final : public QWidget {
public:
    // Creates both trailing widgets, the "Allowed" label and the button, and lets show() decide
    // which one is visible. Object names and the click handler are tied to the id given here, so a
    // row must not be reused for another permission.
    PermissionRow(PanelModel& model, const PanelModel::Permission& permission)
        : m_row(new SettingRow("checkmark.shield.fill", Design::Role::green, {}))
        , m_allowed(new TextLabel(QObject::tr("Allowed"), 12, QFont::Normal, Design::Role::secondary))
        , m_button(smallButton({}, QStringLiteral("panelOpenPrivacy.") + QString::fromStdString(permission.id)))
    {
        m_row->setObjectName(QStringLiteral("permission.") + QString::fromStdString(permission.id));
        auto* frame = new QVBoxLayout(this);
        frame->setContentsMargins(0, 0, 0, 0);
        frame->addWidget(m_row);
        auto* trailing = new QWidget;
        auto* line = new QHBoxLayout(trailing);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(m_allowed);
        line->addWidget(m_button);
        m_row->setTrailing(trailing);
        // The id is copied because the permission passed in belongs to a list that may be replaced
        // while the row lives. The model is held by reference.
        QObject::connect(m_button, &QPushButton::clicked, m_button, [&model, id = permission.id] {
            SettingBinding::act(model, [&](PanelActions& shell) { shell.links.openPrivacy(id); });
        });
        show(model.state(), permission);
    }

    // Takes the state as well as the permission, because the button's title depends on both. The
    // name hides QWidget::show(), so a plain show() on a PermissionRow doesn't compile.
    void show(const PanelModel::State& s, const PanelModel::Permission& permission)
    {
        m_row->rowIcon()->setIcon(permission.granted ? "checkmark.shield.fill" : "exclamationmark.shield.fill");
        m_row->rowIcon()->setTint(permission.granted ? Design::Role::green : Design::Role::orange);
        m_row->setTitle(QString::fromStdString(permission.name));
        m_allowed->setVisible(permission.granted);
        // A granted permission has no title and so no button. Otherwise permissionButton()
        // decides, and its empty result hides the button too.
        const auto title = permission.granted ? std::nullopt : permissionButton(s, permission.id);
        m_button->setVisible(title.has_value());
        if (title)
            m_button->setText(literalTitle(*title));
    }

private:
    SettingRow* m_row;
    TextLabel* m_allowed;
    QPushButton* m_button;
};

} // namespace

// Keeps the list of rows in step with the model's permissions. The rows sit in a holder that is
// one row of the card, so they can be added and removed without touching the card's own rows. The
// card is returned without a parent, for the caller to place.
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
        // Optional so that "nothing drawn yet" differs from an empty list: the first refresh
        // always passes the comparison below.
        std::optional<std::vector<PanelModel::Permission>> list;
        bool soundSettings = true;
        // Everything placed in the column, rows and dividers alike, in order; this is the list to
        // delete from. The next member points to the rows among them. Three permissions give five
        // widgets and three rows.
        std::vector<QWidget*> widgets;
        std::vector<PermissionRow*> rows;
    };
    // Shared with the refresh callback, which outlives this function and has to remember between
    // calls what was drawn last.
    auto shown = std::make_shared<Shown>();
    card->onRefresh([&model, column, shown] {
        const auto& list = model->permissions;
        // Skips refreshes caused by unrelated model changes. The sound settings flag is compared
        // too, since it can change a button while the permissions stay equal.
        if (shown->list == list && shown->soundSettings == model->soundSettingsAvailable)
            return;
        // True when the same ids stand in the same order, so that only the granted flag, the name
        // or the button can differ. A list never drawn counts as different.
        const auto sameIds = [&] {
            if (!shown->list || shown->list->size() != list.size())
                return false;
            for (std::size_t i = 0; i < list.size(); ++i) {
                if ((*shown->list)[i].id != list[i].id)
                    return false;
            }
            return true;
        };
        // With equal ids, row i belongs to permission i and can be updated in place, which keeps
        // the widgets alive.
        if (sameIds()) {
            for (std::size_t i = 0; i < list.size(); ++i)
                shown->rows[i]->show(model.state(), list[i]);
        } else {
            // Deleting a widget also takes it out of its layout. The row pointers refer to the
            // same objects, so both lists must be cleared before they are filled again.
            for (QWidget* widget : shown->widgets)
                delete widget;
            shown->widgets.clear();
            shown->rows.clear();
            for (const auto& permission : list) {
                auto* row = new PermissionRow(model, permission);
                column->addWidget(row);
                shown->widgets.push_back(row);
                shown->rows.push_back(row);
                // Dividers go between rows, not after the last one, which is recognized by its id.
                if (permission.id != list.back().id) {
                    auto* divider = new RowDivider(RowDivider::rowInset);
                    column->addWidget(divider);
                    shown->widgets.push_back(divider);
                }
            }
        }
        // Recorded after drawing, so that the next refresh compares with what is on screen.
        shown->list = list;
        shown->soundSettings = model->soundSettingsAvailable;
    });
    // Fills the empty holder; until this call the card has no permission rows.
    card->refresh();
    return card;
}

// Builds the buttons from a table, so a new one needs just an entry there. The box is returned
// without a parent, for the caller to place.
QWidget* backupButtons(PanelModel& model)
{
    struct Button {
        QString title;
        std::string symbol;
        QString name;
        QString help;
        std::function<void(PanelActions&)> action;
    };
    // The outer list holds the lines and the inner ones the buttons from left to right: two for
    // the backup, then three for the settings file, the log and help.
    const std::vector<std::vector<Button>> lines = {
        {{QObject::tr("Export…"), "square.and.arrow.up", QStringLiteral("panelExportBackup"),
             QObject::tr("Save your settings, word list and notes to one file (your API key is not included)"),
             [](PanelActions& shell) { shell.backups.exportBackup(); }},
            {QObject::tr("Import…"), "square.and.arrow.down", QStringLiteral("panelImportBackup"),
                QObject::tr("Restore settings, word list and notes from a backup file. Your current setup is saved "
                            "first."),
                [](PanelActions& shell) { shell.backups.importBackup(); }}},
        {{QObject::tr("Settings file"), "doc.text", QStringLiteral("panelOpenSettingsFile"), {},
             [](PanelActions& shell) { shell.links.openSettingsFile(); }},
            {QObject::tr("Log"), "list.bullet.rectangle", QStringLiteral("panelOpenLog"), {},
                [](PanelActions& shell) { shell.links.openLog(); }},
            {QObject::tr("Help"), "questionmark.circle", QStringLiteral("panelShowWelcome"), {},
                [](PanelActions& shell) { shell.program.showWelcome(); }}},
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
            // The action is copied into the handler because the table is gone when this function
            // returns.
            auto* button = new PillButton(
                spec.title, spec.symbol, [&model, action = spec.action] { SettingBinding::act(model, action); });
            button->setObjectName(spec.name);
            button->setToolTip(spec.help);
            line->addWidget(button, 0, Qt::AlignVCenter);
        }
        // The stretch takes the spare width, so the buttons keep their size and stay at the left.
        line->addStretch(1);
        column->addLayout(line);
    }
    return box;
}

} // namespace tamblor::SettingsGroups
