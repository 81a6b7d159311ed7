/*
 * Shows the model's per-app style rules and sends each edit as a complete new set of rules. A
 * click copies the rules, changes one entry and gives the copy to send(), which passes it to the
 * shell's settings action; the rules in the model are not written here. When the model reports a
 * change in its settings or front-app slice, a refresh is requested through m_pendingRefresh, and
 * refresh() rebuilds the whole list from the state. The header, the note and the add buttons stay
 * in place, and the scroll offset is carried over to the new list.
 */
#include "panel/pages/AppStylesView.h"

#include "panel/Design.h"
#include "panel/PanelActions.h"
#include "panel/PanelModel.h"
#include "panel/kit/FullPageHeader.h"
#include "panel/kit/PillButton.h"
#include "panel/kit/SectionHeading.h"
#include "panel/kit/TextLabel.h"
#include "panel/pages/AppIcons.h"
#include "panel/pages/AppStyleRow.h"
#include "support/Scheduler.h"
#include "support/Text.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tamblor {

namespace {

// Both sections use this one test, so a key lands in exactly one of them. "Installed" means here
// that an icon was found: an application whose entry has no usable image is listed with the
// others. AppIcons keeps its answers, so rebuilding the list does not repeat the lookups.
std::vector<std::string> sortedKeys(const std::map<std::string, std::string>& rules, bool withIcon)
{
    std::vector<std::string> keys;
    for (const auto& [key, style] : rules) {
        if (AppIcons::icon(key).has_value() == withIcon)
            keys.push_back(key);
    }
    // The map hands the keys over in byte order, and the stable sort keeps that order for keys
    // that compare equal, so "Slack" stays before "slack" on each rebuild.
    std::stable_sort(keys.begin(), keys.end(),
        [](const std::string& a, const std::string& b) { return Text::localizedCaseInsensitiveCompare(a, b) < 0; });
    return keys;
}

} // namespace

AppStylesView::AppStylesView(PanelModel& model, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_scheduler(scheduler)
    , m_note(new TextLabel({}, 11, QFont::Normal, Design::Role::secondary))
    , m_addFront(new PillButton({}, "plus"))
    , m_scroll(new QScrollArea)
{
    setObjectName(QStringLiteral("appStylesPage"));
    setFixedSize(360, 560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new FullPageHeader(
        QStringLiteral("App styles"), [this] { m_model.set(&PanelModel::State::showingAppStyles, false); }));
    column->addSpacing(8);
    m_note->setObjectName(QStringLiteral("appStylesNote"));
    m_note->setWordWrap(true);
    m_note->setContentsMargins(16, 0, 16, 10);
    column->addWidget(m_note);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 0, 16, 8);
    buttons->setSpacing(8);
    m_addFront->setObjectName(QStringLiteral("addFrontApp"));
    auto* addApp = new PillButton(QStringLiteral("Add app…"), "folder");
    addApp->setObjectName(QStringLiteral("addApp"));
    buttons->addWidget(m_addFront);
    buttons->addWidget(addApp);
    buttons->addStretch(1);
    column->addLayout(buttons);

    m_scroll->setObjectName(QStringLiteral("appStylesList"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);

    connect(m_addFront, &QAbstractButton::clicked, this, [this] {
        const PanelModel::State& state = m_model.state();
        // The state may have changed since the refresh that showed the button, so the name is
        // checked again before it is dereferenced.
        if (!state.frontAppName)
            return;
        auto rules = state.appStyles;
        rules[*state.frontAppName] = state.frontAppStyle;
        send(std::move(rules));
    });
    connect(addApp, &QAbstractButton::clicked, this, [this] {
        if (PanelActions* actions = m_model.actions())
            actions->settings.chooseAppForStyle();
    });
    m_model.follow(this, {PanelSlice::settings, PanelSlice::frontApp}, [this] { scheduleRefresh(); });
    // The first fill is done directly, so the page has its content when the constructor returns;
    // later ones go through scheduleRefresh().
    refresh();
}

// The flag is shared with m_pendingRefresh, whose callback uses this page. Setting it to false
// marks the page as gone for whoever still holds the flag.
AppStylesView::~AppStylesView()
{
    *m_alive = false;
}

std::vector<std::string> AppStylesView::installed(const std::map<std::string, std::string>& rules)
{
    return sortedKeys(rules, true);
}

std::vector<std::string> AppStylesView::notInstalled(const std::map<std::string, std::string>& rules)
{
    return sortedKeys(rules, false);
}

std::optional<std::string> AppStylesView::addFrontAppTitle(const std::optional<std::string>& frontAppName,
    const std::map<std::string, std::string>& rules)
{
    if (!frontAppName)
        return std::nullopt;
    // The comparison ignores case although the map's keys do not: a rule for "slack" hides the
    // button when "Slack" is in front, where adding it would make a second rule.
    const bool named = std::any_of(rules.begin(), rules.end(),
        [&](const auto& rule) { return Text::equalsIgnoringCase(rule.first, *frontAppName); });
    if (named)
        return std::nullopt;
    return "Add " + *frontAppName;
}

std::string AppStylesView::note(const std::string& defaultStyle)
{
    return "How text is written in each app. Apps not listed use the default style ("
        + AppStyleRow::styleTitle(defaultStyle) + ").";
}

// Expects the full set of rules, not a difference: a removal is expressed only by the key being
// absent. Without actions the edit is dropped.
void AppStylesView::send(std::map<std::string, std::string> rules)
{
    PanelActions* actions = m_model.actions();
    if (!actions)
        return;
    // Created as an object explicitly, because a default-made JSON value is null: with the last
    // rule removed, {} is sent.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [key, style] : rules)
        object[key] = style;
    actions->settings.patch({{{"cleanup", "appStyles"}, std::move(object)}});
}

void AppStylesView::scheduleRefresh()
{
    m_pendingRefresh.request();
}

void AppStylesView::refresh()
{
    const PanelModel::State& state = m_model.state();
    m_note->setText(QString::fromStdString(note(state.defaultStyle)));
    const auto addTitle = addFrontAppTitle(state.frontAppName, state.appStyles);
    m_addFront->setVisible(addTitle.has_value());
    if (addTitle) {
        m_addFront->setTitle(QString::fromStdString(*addTitle));
        // An app's name is plain text: an "&" in it must not become a keyboard shortcut.
        m_addFront->setShortcut(QKeySequence());
    }

    // Read before the old list is taken out and set again once the new one is in. If the new list
    // is shorter, the scroll bar limits the value to its range.
    const int offset = m_scroll->verticalScrollBar()->value();
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(16, 0, 16, 12);
    list->setSpacing(10);
    const auto addSection = [&](const QString& title, const std::vector<std::string>& keys, const QString& name) {
        if (keys.empty())
            return;
        auto* section = new QWidget;
        section->setObjectName(name);
        auto* box = new QVBoxLayout(section);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(4);
        auto* heading = sectionHeading(title.toUpper());
        heading->setContentsMargins(4, 0, 0, 0);
        box->addWidget(heading);
        auto* rows = new QVBoxLayout;
        rows->setSpacing(0);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const std::string key = keys[i];
            const auto found = state.appStyles.find(key);
            const std::string style = found != state.appStyles.end() ? found->second : state.defaultStyle;
            // The first and last flags can both be true: a section with a single key has one row
            // that is both. With three keys, row 0 is first and row 2 is last.
            rows->addWidget(new AppStyleRow(
                key, style, i == 0, i + 1 == keys.size(),
                [this, key](const std::string& chosen) {
                    // Starts from the rules at the time of the click, not from those the row was
                    // built with, so a change that reached the model in between is kept. The key
                    // is captured by value because the callback outlives the loop.
                    auto rules = m_model->appStyles;
                    rules[key] = chosen;
                    send(std::move(rules));
                },
                [this, key] {
                    auto rules = m_model->appStyles;
                    rules.erase(key);
                    send(std::move(rules));
                }));
        }
        box->addLayout(rows);
        list->addWidget(section);
    };
    // The Linux wording: "On this computer".
    addSection(QStringLiteral("On this computer"), installed(state.appStyles), QStringLiteral("installedSection"));
    addSection(QStringLiteral("Not installed"), notInstalled(state.appStyles), QStringLiteral("notInstalledSection"));
    if (state.appStyles.empty()) {
        auto* empty = new TextLabel(QStringLiteral("No apps yet. Every app uses the default style."), 12, QFont::Normal,
            Design::Role::secondary);
        empty->setObjectName(QStringLiteral("emptyState"));
        empty->setContentsMargins(0, 20, 0, 20);
        list->addWidget(empty);
    }
    list->addStretch(1);
    // The old list is deleted later, not at once, since one of its own widgets may still be
    // handling an event. takeWidget() has to come before setWidget(), which would otherwise delete
    // the previous widget immediately.
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    m_scroll->takeWidget();
    m_scroll->setWidget(content);
    m_scroll->verticalScrollBar()->setValue(offset);
}

} // namespace tamblor
