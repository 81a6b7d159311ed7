// The "AI cleanup" and "Writing style" groups.
#include "panel/settings/SettingsGroups.h"

#include "panel/kit/MenuPicker.h"
#include "panel/kit/NavigationRow.h"
#include "panel/kit/RowIcon.h"
#include "panel/kit/SettingRow.h"
#include "panel/kit/Switch.h"
#include "panel/kit/TextLabel.h"
#include "panel/kit/ToggleNoteRow.h"
#include "panel/settings/OpenRouterKeyRow.h"
#include "panel/settings/SegmentedPicker.h"
#include "panel/settings/SettingBinding.h"
#include "panel/settings/SettingsCard.h"
#include "panel/settings/SettingsParts.h"

#include <QHBoxLayout>
#include <QObject>
#include <QVBoxLayout>

namespace tamblor::SettingsGroups {

// Builds the card without a parent and hands it to the caller, with `keyRow` as a second result
// that is overwritten here. The click handler and the callbacks hold the model by reference, so it
// must outlive the card. Controls are bound to their settings as they are made; the callback given
// to onRefresh() brings the widgets in line with the model's state.
SettingsCard* cleanupCard(PanelModel& model, OpenRouterKeyRow*& keyRow)
{
    auto* card = new SettingsCard;
    card->setObjectName(QStringLiteral("cleanupCard"));
    auto* enabled = new Switch;
    SettingBinding::bind(*enabled, model, &PanelModel::State::cleanupEnabled, {"cleanup", "enabled"});
    card->addRow(new SettingRow("sparkles", Design::Role::purple, QObject::tr("Clean up with AI"), enabled));

    auto* skip = new ToggleNoteRow("hare.fill", Design::Role::green, QObject::tr("Skip AI when already clean"),
        QObject::tr("Clean English sentences are typed straight away. The AI only runs for fillers, lists, emails "
                    "and spoken formatting."));
    SettingBinding::bind(*skip, model, &PanelModel::State::skipWhenClean, {"cleanup", "skipWhenClean"});
    card->addRow(skip);

    // The value is left empty here and filled by the refresh callback, as the title depends on the
    // state.
    auto* modelRow = new NavigationRow("cpu", Design::Role::indigo, QObject::tr("Model"), {});
    modelRow->setObjectName(QStringLiteral("cleanupModel"));
    QObject::connect(modelRow, &QAbstractButton::clicked, modelRow, [&model] {
        // The target is set in the same modify() as the flag, so the picker opens for the cleanup
        // model even if the edit model's row, which opens the same page, was used before.
        model.modify([](PanelModel::State& s) {
            s.modelPickerTarget = PanelModel::ModelTarget::cleanup;
            s.showingModelPicker = true;
        });
    });
    card->addRow(modelRow);

    auto* routing = new MenuPicker;
    std::vector<MenuPicker::Option> routings;
    // Each option pairs the raw value with the title shown. The binding below reads the current
    // choice through the same rawValue(), and the two must agree for the choice to match an
    // option.
    for (const OpenRouterRouting choice : OpenRouterRoutings::all)
        routings.push_back(
            {std::string(OpenRouterRoutings::rawValue(choice)), std::string(OpenRouterRoutings::title(choice))});
    routing->setOptions(std::move(routings));
    routing->setMaximumWidth(170);
    routing->setToolTip(QObject::tr("Which provider OpenRouter uses for the model. Faster options can cost more."));
    SettingBinding::bind(*routing, model,
        [](const PanelModel::State& s) { return std::string(OpenRouterRoutings::rawValue(s.routing)); },
        {"cleanup", "openrouterSort"});
    card->addRow(new SettingRow("arrow.triangle.branch", Design::Role::teal, QObject::tr("Routing"), routing));

    TextLabel* costNote = SettingsParts::note({}, QStringLiteral("routingCostNote"));
    costNote->setContentsMargins(44, 0, 12, 9);
    auto* noteBox = new QWidget;
    auto* noteLayout = new QVBoxLayout(noteBox);
    // Drawn 4 pt closer to the routing row.
    noteLayout->setContentsMargins(0, -4, 0, 0);
    noteLayout->addWidget(costNote);
    // The condition tests the same optional that the refresh callback reads for the text, so the
    // box goes with the note: no value, no box.
    card->addAttached(noteBox, [&model] { return model->routingCostNote().has_value(); });

    keyRow = new OpenRouterKeyRow(model);
    card->addRow(keyRow);

    // `key` copies the pointer out of the caller's variable, so the callback does not depend on
    // that variable staying alive. The other widgets are captured as raw pointers too and must
    // live as long as the callback can run.
    card->onRefresh([&model, enabled, skip, modelRow, routing, costNote, key = keyRow] {
        enabled->refresh();
        skip->refresh();
        // Rows without a binding, such as this one and the cost note, get their text pushed in
        // here; the bound controls are told to refresh themselves.
        modelRow->setValue(QString::fromStdString(model->cleanupTitle()));
        routing->refresh();
        costNote->setText(QString::fromStdString(model->routingCostNote().value_or(std::string())));
        key->refresh();
    });
    // The first fill. It must come after onRefresh(), or the model's title and the cost note would
    // stay empty until a later refresh.
    card->refresh();
    return card;
}

// Follows the same pattern as cleanupCard(): build and bind the rows, register the refresh
// callback, then run it once. Here too the model is captured by reference and must outlive the
// card.
SettingsCard* writingStyleCard(PanelModel& model)
{
    auto* card = new SettingsCard;
    card->setObjectName(QStringLiteral("writingStyleCard"));
    auto* aware = new ToggleNoteRow("app.badge", Design::Role::blue, QObject::tr("Match style to app"),
        QObject::tr("Casual in Slack, formal in email, exact in code editors, clear prompts in ChatGPT."));
    SettingBinding::bind(*aware, model, &PanelModel::State::appAware, {"cleanup", "appAware"});
    card->addRow(aware);

    auto* styles = new NavigationRow("square.grid.2x2.fill", Design::Role::indigo, QObject::tr("App styles"), {});
    styles->setObjectName(QStringLiteral("showingAppStyles"));
    QObject::connect(
        styles, &QAbstractButton::clicked, styles, [&model] { model.set(&PanelModel::State::showingAppStyles, true); });
    card->addRow(styles);

    QWidget* block = SettingsParts::block(10, 8, QStringLiteral("styleBlock"));
    // The cast is unchecked, so SettingsParts::block() has to install a QVBoxLayout; with another
    // layout type this would be undefined behaviour.
    auto* column = static_cast<QVBoxLayout*>(block->layout());
    auto* heading = new QHBoxLayout;
    heading->setSpacing(10);
    heading->addWidget(new RowIcon("textformat", Design::Role::blue), 0, Qt::AlignVCenter);
    // Starts empty because the wording depends on appAware; the refresh callback sets it.
    auto* title = new TextLabel({}, 13);
    title->setObjectName(QStringLiteral("styleTitle"));
    heading->addWidget(title, 0, Qt::AlignVCenter);
    heading->addStretch(1);
    column->addLayout(heading);
    // The first string of each pair is the value, the second the label. The values have to match
    // what defaultStyle holds: "casual" selects Casual.
    auto* style = new SegmentedPicker(
        {{"standard", "Standard"}, {"casual", "Casual"}, {"formal", "Formal"}, {"code", "Code"}, {"prompt", "Prompt"}});
    SettingBinding::bind(
        *style, model, [](const PanelModel::State& s) { return s.defaultStyle; }, {"cleanup", "style"});
    column->addWidget(style);
    card->addRow(block);

    card->onRefresh([&model, aware, styles, title, style] {
        aware->refresh();
        // Shows the number of entries in appStyles, so five entries give "5 apps".
        styles->setValue(QObject::tr("%1 apps").arg(model->appStyles.size()));
        // With matching by app on, this style is labelled as the default for the other apps; with
        // it off, it is simply the style.
        title->setText(model->appAware ? QObject::tr("Default style (other apps)") : QObject::tr("Style"));
        style->refresh();
    });
    card->refresh();
    return card;
}

} // namespace tamblor::SettingsGroups
