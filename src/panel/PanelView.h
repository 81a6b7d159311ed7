#pragma once

#include "panel/PanelModel.h"
#include "panel/PanelPages.h"

#include <QWidget>

#include <map>
#include <optional>

class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace tamblor {

class FooterView;
class HeaderView;
class Scheduler;
class TabBar;

// The panel's root: 360 × 560 pt showing either a full page (model picker, app styles, the edit
// guide, history: the first whose flag is set, in that order) or the tab column: header, tab bar,
// the selected tab's page in a scroll area, footer. Which page shows is read from the model on
// every notice of its navigation slice; the frame keeps no state of its own.
//
// Pages come from the makers it is built with. Each is made the first time it shows and kept, so
// a page keeps its view state (search text, drafts, scroll position) across tab switches and
// reopening; a page without a maker shows a plain placeholder. The frame never moves the keyboard
// focus: an update never takes the caret from a field in use.
class PanelView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int panelWidth = 360;
    static constexpr int panelHeight = 560;

    PanelView(PanelModel& model, Scheduler& scheduler, PanelPageMakers makers, QWidget* parent = nullptr);
    ~PanelView() override;

    // A height for every panel made afterwards; only the page renderer sets it, to draw tall pages
    // into pictures. None (the default): 560.
    static void setPreviewHeight(std::optional<double> height);
    static std::optional<double> previewHeight();

    // The page the model asks for.
    static PanelPage pageFor(const PanelModel::State& state);
    // A page's name: "Home" … "Settings", "Models", "App styles", "Edit by voice", "History".
    static QString pageName(PanelPage page);

    PanelPage shownPage() const { return m_shown; }
    // The page once it has been made; null before.
    QWidget* page(PanelPage page) const;
    HeaderView* header() const { return m_header; }
    TabBar* tabBar() const { return m_tabBar; }
    FooterView* footer() const { return m_footer; }
    QScrollArea* scrollArea() const { return m_scroll; }

private:
    static bool isTab(PanelPage page);
    QWidget* makePage(PanelPage page);
    QWidget* placeholder(PanelPage page);
    void route();

    PanelModel& m_model;
    Scheduler& m_scheduler;
    PanelPageMakers m_makers;
    QStackedLayout* m_stack;
    QWidget* m_tabColumn;
    HeaderView* m_header;
    TabBar* m_tabBar;
    FooterView* m_footer;
    QScrollArea* m_scroll;
    QWidget* m_content;
    QVBoxLayout* m_contentLayout;
    std::map<PanelPage, QWidget*> m_pages;
    std::map<PanelPage, int> m_scrollPositions;
    PanelPage m_shown = PanelPage::home;
    bool m_routed = false;
};

} // namespace tamblor
