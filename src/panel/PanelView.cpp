/*
 * Builds the panel's frame and switches it between pages. A navigation notice from the model runs
 * route(), which works out the wanted page, makes it on first use through its maker or as a
 * placeholder, and brings it forward. Tab pages share one scrolled column and are switched by
 * showing and hiding; full pages sit beside that column in a stacked layout. Both kinds stay in
 * m_pages once made, so later visits reuse the same widget.
 */
#include "panel/PanelView.h"

#include "panel/FooterView.h"
#include "panel/HeaderView.h"
#include "panel/TabBar.h"
#include "panel/kit/FullPageHeader.h"
#include "panel/kit/TextLabel.h"
#include "support/Scheduler.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>

namespace tamblor {

namespace {

// A function-local static shared by the setter, the getter and, through the getter, the
// constructor. It is created empty on first use.
std::optional<double>& previewHeightSetting()
{
    static std::optional<double> height;
    return height;
}

PanelPage tabPage(PanelModel::Tab tab)
{
    switch (tab) {
    case PanelModel::Tab::home:
        return PanelPage::home;
    case PanelModel::Tab::notes:
        return PanelPage::notes;
    case PanelModel::Tab::words:
        return PanelPage::words;
    case PanelModel::Tab::settings:
        return PanelPage::settings;
    }
    return PanelPage::home;
}

// The flag that a full page clears to go back to the tabs.
bool PanelModel::State::*flagOf(PanelPage page)
{
    // Tabs have no flag to clear and give null, so placeholder() asks only after its isTab()
    // branch has returned.
    switch (page) {
    case PanelPage::modelPicker:
        return &PanelModel::State::showingModelPicker;
    case PanelPage::appStyles:
        return &PanelModel::State::showingAppStyles;
    case PanelPage::editGuide:
        return &PanelModel::State::showingEditGuide;
    case PanelPage::history:
        return &PanelModel::State::showingHistory;
    default:
        return nullptr;
    }
}

} // namespace

PanelView::PanelView(PanelModel& model, Scheduler& scheduler, PanelPageMakers makers, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_scheduler(scheduler)
    , m_makers(std::move(makers))
{
    setObjectName(QStringLiteral("panelView"));
    // Read once here: a height set later leaves this panel as it is. A fraction is rounded to the
    // nearest whole number, so 719.6 gives 720.
    const int height = int(std::lround(previewHeight().value_or(panelHeight)));
    setFixedSize(panelWidth, height);

    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    m_tabColumn = new QWidget(this);
    m_tabColumn->setObjectName(QStringLiteral("tabColumn"));
    auto* column = new QVBoxLayout(m_tabColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new HeaderView(m_model, m_tabColumn);
    column->addWidget(m_header);
    m_tabBar = new TabBar(m_model, m_tabColumn);
    auto* barRow = new QVBoxLayout;
    barRow->setContentsMargins(16, 0, 16, 10);
    barRow->addWidget(m_tabBar);
    column->addLayout(barRow);

    m_scroll = new QScrollArea(m_tabColumn);
    m_scroll->setObjectName(QStringLiteral("panelScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("panelContent"));
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(16, 0, 16, 12);
    m_contentLayout->setSpacing(12);
    // The stretch stays the last item of the layout. It takes the spare height so that a short
    // page sits at the top, and makePage() relies on it when it inserts.
    m_contentLayout->addStretch(1);
    m_scroll->setWidget(m_content);
    column->addWidget(m_scroll, 1);

    m_footer = new FooterView(m_model, m_tabColumn);
    column->addWidget(m_footer);
    m_stack->addWidget(m_tabColumn);

    // A notice comes only with a change, so the first page needs the direct call to route() below.
    m_model.follow(this, {PanelSlice::navigation}, [this] { route(); });
    route();
}

PanelView::~PanelView() = default;

void PanelView::setPreviewHeight(std::optional<double> height)
{
    previewHeightSetting() = height;
}

std::optional<double> PanelView::previewHeight()
{
    return previewHeightSetting();
}

PanelPage PanelView::pageFor(const PanelModel::State& state)
{
    // A full page wins over the tab; the tab in the state counts only when page() says that no
    // full page is up.
    switch (state.page()) {
    case PanelModel::State::Page::modelPicker:
        return PanelPage::modelPicker;
    case PanelModel::State::Page::appStyles:
        return PanelPage::appStyles;
    case PanelModel::State::Page::editGuide:
        return PanelPage::editGuide;
    case PanelModel::State::Page::history:
        return PanelPage::history;
    case PanelModel::State::Page::tab:
        break;
    }
    return tabPage(state.tab);
}

QString PanelView::pageName(PanelPage page)
{
    switch (page) {
    case PanelPage::home:
        return QStringLiteral("Home");
    case PanelPage::notes:
        return QStringLiteral("Notes");
    case PanelPage::words:
        return QStringLiteral("Words");
    case PanelPage::settings:
        return QStringLiteral("Settings");
    case PanelPage::modelPicker:
        return QStringLiteral("Models");
    case PanelPage::appStyles:
        return QStringLiteral("App styles");
    case PanelPage::editGuide:
        return QStringLiteral("Edit by voice");
    case PanelPage::history:
        return QStringLiteral("History");
    }
    return {};
}

// Decides where a page lives: makePage() uses it to choose parent and layout, and route() to
// choose between the tab column and the stack.
bool PanelView::isTab(PanelPage page)
{
    return page == PanelPage::home || page == PanelPage::notes || page == PanelPage::words
        || page == PanelPage::settings;
}

QWidget* PanelView::page(PanelPage page) const
{
    const auto found = m_pages.find(page);
    return found == m_pages.end() ? nullptr : found->second;
}

QWidget* PanelView::placeholder(PanelPage page)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("placeholder"));
    auto* layout = new QVBoxLayout(box);
    // For a tab the name alone is enough, since the header, tab bar and footer stay around it.
    if (isTab(page)) {
        layout->setContentsMargins(0, 24, 0, 24);
        auto* label = new TextLabel(pageName(page), 13, QFont::Normal, Design::Role::secondary, box);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
        return box;
    }
    // A full page still needs its way back.
    layout->setContentsMargins(0, 0, 0, 0);
    // The header's button clears this flag in the model instead of switching widgets itself, so
    // the way back also goes through route().
    bool PanelModel::State::*flag = flagOf(page);
    layout->addWidget(new FullPageHeader(
        pageName(page), [this, flag] { m_model.set(flag, false); }, box));
    layout->addStretch(1);
    return box;
}

QWidget* PanelView::makePage(PanelPage page)
{
    QWidget* parent = isTab(page) ? m_content : this;
    QWidget* made = nullptr;
    // Three cases end in the placeholder: no entry for the page, an entry holding an empty
    // function, and a maker that returns null.
    if (const auto maker = m_makers.find(page); maker != m_makers.end() && maker->second)
        made = maker->second(PanelPageContext{m_model, m_scheduler}, parent);
    if (!made)
        made = placeholder(page);
    // The placeholder is made without a parent, so this is what gives it an owner. From here on
    // the Qt parent owns the page, and m_pages holds a plain pointer.
    made->setParent(parent);
    made->hide();
    // Tab pages go in just before the closing stretch: with only the stretch there, count() is 1
    // and the page lands at index 0; the next one lands at index 1, after the first.
    if (isTab(page))
        m_contentLayout->insertWidget(m_contentLayout->count() - 1, made);
    else
        m_stack->addWidget(made);
    m_pages[page] = made;
    return made;
}

void PanelView::route()
{
    const PanelPage wanted = pageFor(m_model.state());
    // m_shown starts as home before any page exists. Without m_routed, a first call that wants
    // home would return here and leave the column empty.
    if (m_routed && wanted == m_shown)
        return;
    const PanelPage before = m_shown;
    const bool hadShown = m_routed;
    m_routed = true;
    m_shown = wanted;
    QWidget* next = page(wanted);
    if (!next)
        next = makePage(wanted);

    if (isTab(wanted)) {
        if (hadShown && isTab(before) && before != wanted) {
            // The tabs share one scroll bar, so its value has to be read before the old page is
            // hidden and the bar is set for the new one. Going from notes at 120 to words stores
            // 120 under notes.
            m_scrollPositions[before] = m_scroll->verticalScrollBar()->value();
            if (QWidget* old = page(before))
                old->hide();
        }
        // The page left before is not always the tab page still visible in the column. On the way
        // notes, history, home, the previous page is history, and this loop is what hides notes.
        for (const auto& [kind, made] : m_pages) {
            if (isTab(kind) && kind != wanted)
                made->hide();
        }
        next->show();
        m_stack->setCurrentWidget(m_tabColumn);
        // The scroll range follows the new page's size on the next turn of the loop.
        const int position = m_scrollPositions[wanted];
        // The bar clamps this to its present range. If that still ends at 100, a stored 300
        // becomes 100 now, and the posted call below sets 300 again once the range has grown.
        m_scroll->verticalScrollBar()->setValue(position);
        // By the time this runs the panel may be gone or another page may show. The QPointer
        // covers the first, the comparison with m_shown the second, so a late call does not scroll
        // the wrong page.
        m_scheduler.post([self = QPointer<PanelView>(this), wanted, position] {
            if (self && self->m_shown == wanted)
                self->m_scroll->verticalScrollBar()->setValue(position);
        });
    } else {
        // This hides the tab column as a whole; the tab's page inside it keeps its own shown
        // state.
        m_stack->setCurrentWidget(next);
    }
}

} // namespace tamblor
