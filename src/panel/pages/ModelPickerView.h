#pragma once

#include "panel/pages/CoalescedRefresh.h"

#include "cleanup/OpenRouterModel.h"
#include "panel/PanelModel.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace tamblor {

class FullPageHeader;
class LazyColumn;
class PlainButton;
class Scheduler;
class SearchField;
class TextLabel;

// The model picker: chooses the cleanup, notes or edit model (PanelModel's modelPickerTarget) from
// the OpenRouter catalogue. Sections Recommended, Cheapest, Free and All models, or the search hits;
// every choice goes to the shell and closes the page. Rows are made as they scroll into view, and a
// row that comes into view asks for its model's host prices when the routing may use a pricier host.
// It redraws in place on model changes (once per loop turn), keeping the search and scroll position.
class ModelPickerView final : public QWidget {
    Q_OBJECT

public:
    using State = PanelModel::State;

    struct Section {
        std::string title; // as written; shown in upper case
        std::vector<OpenRouterModel> models;
        bool operator==(const Section&) const = default;
    };

    // The "Prices from " footer names this site's host.
    ModelPickerView(PanelModel& model, Scheduler& scheduler, std::string openRouterSite, QWidget* parent = nullptr);
    ~ModelPickerView() override;

    // What the page lists, computed afresh from the model (sorts are stable).
    static std::vector<OpenRouterModel> results(const State& state, std::string_view search);
    static std::vector<OpenRouterModel> favorites(const State& state);
    static std::vector<OpenRouterModel> cheapest(const State& state);
    static std::vector<OpenRouterModel> freeModels(const State& state);
    static std::vector<OpenRouterModel> allSorted(const State& state);
    // The sections shown for a search text; empty sections left out. An empty catalogue lists none.
    static std::vector<Section> sections(const State& state, std::string_view search);
    static std::string selectedID(const State& state);
    static OpenRouterRouting routing(const State& state);
    static std::string priceLine(const State& state, const OpenRouterModel& model);
    // The lower-cased vendor the All models list groups by.
    static std::string sortVendor(const OpenRouterModel& model);
    static std::string title(PanelModel::ModelTarget target);
    // The list's text when the catalogue is empty; nothing otherwise.
    static std::optional<std::string> emptyText(const State& state);
    // catalogStatus, else "Prices from " + the site's host.
    static std::string footer(const State& state, std::string_view openRouterSite);

    SearchField* searchField() const { return m_search; }
    LazyColumn* list() const { return m_list; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRefresh();
    void refresh();
    void choose(const OpenRouterModel& model);
    void close(bool resetTarget);

    PanelModel& m_model;
    Scheduler& m_scheduler;
    std::string m_site;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    CoalescedRefresh m_pendingRefresh{m_scheduler, m_alive, [this] { refresh(); }};

    FullPageHeader* m_header;
    PlainButton* m_refresh;
    SearchField* m_search;
    QWidget* m_firstRowBox;
    QWidget* m_firstRow = nullptr;
    std::string m_firstRowSignature;
    QWidget* m_keyWarning;
    LazyColumn* m_list;
    TextLabel* m_footer;
};

} // namespace tamblor
