/*
 * Builds the page on which a model is picked for cleanup, notes or edits, and turns the panel
 * state into the rows it lists. The static functions only read the state they are given: they
 * filter, sort and group the catalogue and word the texts. refresh() combines them with the search
 * text and hands the list a complete set of items, whose signatures decide which row widgets
 * survive. Model changes reach it through scheduleRefresh(), while typing calls it directly. A
 * chosen model is saved through PanelActions for the current target, after which close() hides the
 * page and resets that target.
 */
#include "panel/pages/ModelPickerView.h"

#include "panel/Design.h"
#include "panel/PanelActions.h"
#include "panel/kit/FullPageHeader.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/QtStrings.h"
#include "panel/kit/SectionHeading.h"
#include "panel/kit/SymbolView.h"
#include "panel/kit/TextLabel.h"
#include "panel/pages/AppleIntelligenceRow.h"
#include "panel/pages/LazyColumn.h"
#include "panel/pages/ModelRow.h"
#include "panel/pages/SameAsCleanupRow.h"
#include "panel/pages/SearchField.h"
#include "support/Scheduler.h"
#include "support/Text.h"
#include "support/TextSearch.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace tamblor {

namespace {

// The sort is stable, so models of equal cost keep the order they came in and rows do not swap
// places between refreshes.
void sortByCost(std::vector<OpenRouterModel>& models)
{
    std::stable_sort(models.begin(), models.end(),
        [](const OpenRouterModel& a, const OpenRouterModel& b) { return a.typicalCost() < b.typicalCost(); });
}

// A filled 1-pt line across the page.
class Hairline final : public QWidget {
public:
    Hairline() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Design::colors(*this).hairline); }
};

TextLabel* sectionTitle(const std::string& title)
{
    auto* label = sectionHeading(qs(Text::uppercased(title)));
    label->setTextFormat(Qt::PlainText);
    label->setContentsMargins(8, 10, 8, 4);
    label->setObjectName(QStringLiteral("sectionTitle"));
    return label;
}

} // namespace

ModelPickerView::ModelPickerView(PanelModel& model, Scheduler& scheduler, std::string openRouterSite, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_scheduler(scheduler)
    , m_site(std::move(openRouterSite))
    , m_header(new FullPageHeader(qs(title(model->modelPickerTarget)), [this] { close(true); }))
    , m_refresh(new PlainButton({}, 11, QFont::DemiBold, Design::Role::secondary, "arrow.clockwise"))
    , m_search(new SearchField(QStringLiteral("Search 300+ models")))
    , m_firstRowBox(new QWidget)
    , m_keyWarning(new QWidget)
    , m_list(new LazyColumn)
    , m_footer(new TextLabel({}, 10, QFont::Normal, Design::Role::tertiary))
{
    setObjectName(QStringLiteral("modelPickerPage"));
    setFixedSize(360, 560);
    m_refresh->setObjectName(QStringLiteral("refreshCatalog"));
    m_refresh->setToolTip(QStringLiteral("Refresh models and prices"));
    m_header->setTrailing(m_refresh);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addSpacing(10);
    auto* searchBox = new QHBoxLayout;
    searchBox->setContentsMargins(16, 0, 16, 8);
    searchBox->addWidget(m_search);
    column->addLayout(searchBox);

    auto* first = new QVBoxLayout(m_firstRowBox);
    first->setContentsMargins(10, 0, 10, 6);
    column->addWidget(m_firstRowBox);

    m_keyWarning->setObjectName(QStringLiteral("keyWarning"));
    auto* warning = new QHBoxLayout(m_keyWarning);
    warning->setContentsMargins(16, 0, 16, 6);
    warning->setSpacing(4);
    warning->addWidget(new SymbolView("key.fill", 11, QFont::Normal, Design::Role::orange));
    warning->addWidget(new TextLabel(
        QStringLiteral("Add your OpenRouter key in Settings to use these."), 11, QFont::Normal, Design::Role::orange));
    warning->addStretch(1);
    column->addWidget(m_keyWarning);

    m_list->setObjectName(QStringLiteral("modelList"));
    m_list->setContentMargins(10, 0, 10, 10);
    m_list->setSpacing(2);
    // The only stretching entry in the column, so the list takes whatever height of the fixed 560
    // the header, search, warning and footer leave.
    column->addWidget(m_list, 1);

    column->addWidget(new Hairline);
    m_footer->setObjectName(QStringLiteral("pickerFooter"));
    m_footer->setAlignment(Qt::AlignCenter);
    m_footer->setContentsMargins(8, 8, 8, 8);
    // The footer can show catalogStatus word for word; plain text keeps characters that look like
    // markup from being interpreted.
    m_footer->setTextFormat(Qt::PlainText);
    column->addWidget(m_footer);

    connect(m_refresh, &QAbstractButton::clicked, this, [this] {
        // The actions pointer may be null, so it is fetched and tested at each click instead of
        // being kept from construction.
        if (PanelActions* actions = m_model.actions())
            actions->openRouter.refreshCatalog();
    });
    connect(m_search, &SearchField::textChanged, this, [this] { refresh(); });
    // Only these slices affect what the page shows. State that refresh() starts to read from
    // another slice has to be added here, or the page will not follow it.
    m_model.follow(this,
        {PanelSlice::settings, PanelSlice::catalog, PanelSlice::hostPrices, PanelSlice::spending,
            PanelSlice::navigation},
        [this] { scheduleRefresh(); });
    // Comes last because refresh() touches the header, warning, footer, first row and list, which
    // must all exist by then.
    refresh();
}

// The flag is changed through the pointer, so other holders of the same pointer can see that the
// page is gone.
ModelPickerView::~ModelPickerView()
{
    *m_alive = false;
}

// Name and id are joined by a space and matched as one text, so a search can be met by either or
// by words from both. Free models take part too, and the cheapest hits come first.
std::vector<OpenRouterModel> ModelPickerView::results(const State& state, std::string_view search)
{
    const TextSearch words(search);
    std::vector<OpenRouterModel> hits;
    for (const OpenRouterModel& model : state.models) {
        if (words.matches(model.name + " " + model.id))
            hits.push_back(model);
    }
    sortByCost(hits);
    return hits;
}

// Walks the favourite ids, not the catalogue, so the result keeps the order of favoriteIDs. An id
// the catalogue does not contain is skipped.
std::vector<OpenRouterModel> ModelPickerView::favorites(const State& state)
{
    std::vector<OpenRouterModel> found;
    for (const std::string& id : state.favoriteIDs) {
        const auto model = std::find_if(
            state.models.begin(), state.models.end(), [&](const OpenRouterModel& m) { return m.id == id; });
        if (model != state.models.end())
            found.push_back(*model);
    }
    return found;
}

// Favourites are left out because sections() lists them right above. The cut to six comes after
// filtering and sorting: with ten paid models of which two are favourites, eight remain and the
// six cheapest are returned.
std::vector<OpenRouterModel> ModelPickerView::cheapest(const State& state)
{
    std::set<std::string> favoriteIds;
    for (const OpenRouterModel& model : favorites(state))
        favoriteIds.insert(model.id);
    std::vector<OpenRouterModel> paid;
    for (const OpenRouterModel& model : state.models) {
        if (!model.isFree() && !favoriteIds.contains(model.id))
            paid.push_back(model);
    }
    sortByCost(paid);
    if (paid.size() > 6)
        paid.resize(6);
    return paid;
}

// Takes the first eight free models in catalogue order, without sorting. Since allSorted() leaves
// free models out, a ninth one shows up only through a search, unless it is a favourite.
std::vector<OpenRouterModel> ModelPickerView::freeModels(const State& state)
{
    std::vector<OpenRouterModel> free;
    for (const OpenRouterModel& model : state.models) {
        if (model.isFree() && free.size() < 8)
            free.push_back(model);
    }
    return free;
}

std::string ModelPickerView::sortVendor(const OpenRouterModel& model)
{
    return Text::lowercased(model.vendorLabel());
}

// Paid models by vendor, then by cost within a vendor; full ties keep catalogue order. The
// lowercased vendor is computed once per model, not in each comparison. The pointers refer into
// state.models, which must stay unchanged until the copies are made at the end.
std::vector<OpenRouterModel> ModelPickerView::allSorted(const State& state)
{
    struct Keyed {
        std::string vendor;
        const OpenRouterModel* model;
    };
    std::vector<Keyed> paid;
    for (const OpenRouterModel& model : state.models) {
        if (!model.isFree())
            paid.push_back({sortVendor(model), &model});
    }
    std::stable_sort(paid.begin(), paid.end(), [](const Keyed& a, const Keyed& b) {
        if (a.vendor == b.vendor)
            return a.model->typicalCost() < b.model->typicalCost();
        return a.vendor < b.vendor;
    });
    std::vector<OpenRouterModel> sorted;
    sorted.reserve(paid.size());
    for (const Keyed& keyed : paid)
        sorted.push_back(*keyed.model);
    return sorted;
}

// An empty catalogue gives no sections, which leaves the list to the text from emptyText(). A
// model can appear in more than one section, for instance a paid favourite under both
// "Recommended" and "All models".
std::vector<ModelPickerView::Section> ModelPickerView::sections(const State& state, std::string_view search)
{
    std::vector<Section> all;
    if (state.models.empty())
        return all;
    if (!search.empty()) {
        std::vector<OpenRouterModel> hits = results(state, search);
        // Braced initialisers are evaluated left to right, so the count is formatted before the
        // hits are moved out.
        all.push_back({fmt::format("{} results", hits.size()), std::move(hits)});
    } else {
        all.push_back({"Recommended", favorites(state)});
        all.push_back({"Cheapest", cheapest(state)});
        all.push_back({"Free · rate-limited", freeModels(state)});
        all.push_back({"All models", allSorted(state)});
    }
    // Drops headings that would have no rows beneath them, including "0 results" after a search
    // without hits.
    std::erase_if(all, [](const Section& section) { return section.models.empty(); });
    return all;
}

// The id whose row is marked as selected, taken from the setting that belongs to the current
// target.
std::string ModelPickerView::selectedID(const State& state)
{
    switch (state.modelPickerTarget) {
    case PanelModel::ModelTarget::cleanup:
        return state.currentModelID.value_or("");
    case PanelModel::ModelTarget::notes:
        return state.notesModelID;
    case PanelModel::ModelTarget::edit:
        return state.editModelID;
    }
    return {};
}

// Only notes have a routing of their own; edits share the one used for cleanup.
OpenRouterRouting ModelPickerView::routing(const State& state)
{
    return state.modelPickerTarget == PanelModel::ModelTarget::notes ? state.notesRouting : state.routing;
}

std::string ModelPickerView::priceLine(const State& state, const OpenRouterModel& model)
{
    const OpenRouterRouting routing = ModelPickerView::routing(state);
    std::optional<PaidPrices::Average> paid;
    if (state.modelPickerTarget != PanelModel::ModelTarget::notes) {
        const std::string kind = state.modelPickerTarget == PanelModel::ModelTarget::edit ? "edit" : "dictation";
        // The key has the form kind|model id|routing, as in "edit|" + id + "|" + routing.
        // refresh() builds the same key for the row signature, so the two must change together.
        const std::string key = kind + "|" + model.id + "|" + std::string(OpenRouterRoutings::rawValue(routing));
        if (const auto found = state.paidPrices.find(key); found != state.paidPrices.end())
            paid = found->second;
    }
    // Stays empty until a range for this model is in the state, for example after loadHostPrices()
    // has brought one in.
    std::optional<CostRange> hosts;
    if (const auto found = state.hostRanges.find(model.id); found != state.hostRanges.end())
        hosts = found->second;
    const std::string_view unit = state.modelPickerTarget == PanelModel::ModelTarget::edit ? "edits" : "dictations";
    return model.pickerPriceLine(routing, paid, hosts, unit);
}

std::string ModelPickerView::title(PanelModel::ModelTarget target)
{
    switch (target) {
    case PanelModel::ModelTarget::notes:
        return "Notes model";
    case PanelModel::ModelTarget::edit:
        return "Edit model";
    case PanelModel::ModelTarget::cleanup:
        break;
    }
    return "Cleanup model";
}

// Depends on the whole catalogue, not on the search: once any model is loaded there is no text,
// even if a search finds nothing.
std::optional<std::string> ModelPickerView::emptyText(const State& state)
{
    if (!state.models.empty())
        return std::nullopt;
    return state.catalogLoading ? std::string("Loading models…")
                                : std::string("Model list not loaded yet. Tap ↻ to load.");
}

std::string ModelPickerView::footer(const State& state, std::string_view openRouterSite)
{
    if (!state.catalogStatus.empty())
        return state.catalogStatus;
    const QUrl url(qs(openRouterSite));
    // Text without a scheme parses as a path and has no host; it is then shown whole instead of
    // leaving the line unfinished.
    const QString host = url.host().isEmpty() ? qs(openRouterSite) : url.host();
    return "Prices from " + host.toStdString();
}

void ModelPickerView::scheduleRefresh()
{
    m_pendingRefresh.request();
}

// Recomputes the whole page from the current state and search text. It can run at any time and as
// often as needed, because the first row and the list rows are replaced only when their signatures
// change.
void ModelPickerView::refresh()
{
    const State& state = m_model.state();
    const std::string search = m_search->text().toStdString();
    m_header->titleLabel()->setText(qs(title(state.modelPickerTarget)));
    m_refresh->setEnabled(!state.catalogLoading);
    m_keyWarning->setVisible(!state.hasOpenRouterKey);
    m_footer->setText(qs(footer(state, m_site)));

    // The first row: "Same as cleanup model" for the edit model, the on-device model for cleanup.
    std::string firstSignature;
    // A search hides the first row: the signature stays empty, so the row is removed below and
    // comes back once the field is cleared.
    if (search.empty()) {
        if (state.modelPickerTarget == PanelModel::ModelTarget::edit)
            firstSignature = fmt::format("same|{}", state.editModelID.empty());
        else if (state.modelPickerTarget == PanelModel::ModelTarget::cleanup && state.appleIntelligenceUnavailable)
            firstSignature = "apple|" + *state.appleIntelligenceUnavailable;
    }
    // The signature holds all that the row shows, such as "same|true" or "apple|" plus the reason.
    // An unchanged one keeps the existing widget; a new reason or selection builds a new row.
    if (firstSignature != m_firstRowSignature) {
        m_firstRowSignature = firstSignature;
        if (m_firstRow) {
            m_firstRow->hide();
            m_firstRow->setParent(nullptr);
            // Hidden and detached at once so the layout forgets it, but destroyed only from the
            // event loop, in case one of its own handlers is still running.
            m_firstRow->deleteLater();
        }
        m_firstRow = nullptr;
        if (firstSignature.starts_with("same"))
            m_firstRow = new SameAsCleanupRow(state.editModelID.empty(), [this] {
                if (PanelActions* actions = m_model.actions())
                    actions->settings.selectEditModel("");
                close(true);
            });
        else if (firstSignature.starts_with("apple"))
            m_firstRow = new AppleIntelligenceRow(*state.appleIntelligenceUnavailable);
        if (m_firstRow)
            m_firstRowBox->layout()->addWidget(m_firstRow);
    }
    m_firstRowBox->setVisible(m_firstRow != nullptr);

    std::vector<LazyColumn::Item> items;
    if (const auto empty = emptyText(state)) {
        const std::string text = *empty;
        // The text doubles as the signature, so the label is rebuilt when it changes from "not
        // loaded" to "Loading models…".
        items.push_back({"empty", text, 48,
            [text] {
                auto* label = new TextLabel(qs(text), 12, QFont::Normal, Design::Role::secondary);
                label->setObjectName(QStringLiteral("emptyState"));
                label->setWordWrap(true);
                label->setContentsMargins(16, 16, 16, 16);
                return label;
            },
            {}, -1});
    }
    const std::string selected = selectedID(state);
    // Host prices are requested only when the routing may pick a pricier host.
    const bool loadsHosts = OpenRouterRoutings::mayUsePricierHost(routing(state));
    const std::string_view routingText = OpenRouterRoutings::rawValue(routing(state));
    std::set<std::string> favoriteIds(state.favoriteIDs.begin(), state.favoriteIDs.end());
    for (const Section& section : sections(state, search)) {
        const std::string title = section.title;
        // The title is part of the key, so a search that goes from 12 to 9 results gets a new
        // heading widget.
        items.push_back({"section:" + title, title, 28, [title] { return sectionTitle(title); }, {}, 2});
        for (const OpenRouterModel& model : section.models) {
            const bool isSelected = model.id == selected;
            const bool isFavorite = favoriteIds.contains(model.id);
            // What the price line is made of; the line itself is made with the row, in view.
            std::string paid = "-";
            // Notes have no paid average in priceLine() either, and an empty table makes building
            // a key per model pointless. "-" stands for no value.
            if (state.modelPickerTarget != PanelModel::ModelTarget::notes && !state.paidPrices.empty()) {
                const char* kind = state.modelPickerTarget == PanelModel::ModelTarget::edit ? "edit|" : "dictation|";
                const auto found = state.paidPrices.find(kind + model.id + "|" + std::string(routingText));
                if (found != state.paidPrices.end())
                    paid = fmt::format("{}/{}", found->second.cost, found->second.count);
            }
            std::string hosts = "-";
            if (const auto found = state.hostRanges.find(model.id); found != state.hostRanges.end())
                hosts = fmt::format("{}/{}", found->second.lowerBound, found->second.upperBound);
            // The list keeps a row's widget while key and signature stay the same. All that the
            // row shows and that can change must therefore be in here, or the row would go on
            // showing old values. An average cost of 0.5 over 10 uses enters as "0.5/10"; an
            // eleventh use changes the signature and the row is made again.
            std::string signature = fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}", int(state.modelPickerTarget), routingText,
                model.name, model.promptPrice, model.completionPrice, isSelected, isFavorite, paid, hosts);
            std::function<void()> onShow;
            if (loadsHosts) {
                // Runs when the row scrolls into view, so prices are requested for the models
                // being looked at and not for the entire catalogue.
                onShow = [this, id = model.id] {
                    if (PanelActions* actions = m_model.actions())
                        actions->openRouter.loadHostPrices(id);
                };
            }
            // The section title in the key keeps it unique when a model is listed in two sections.
            // The maker may run much later, when the row is first scrolled to, so it holds its own
            // copy of the model instead of a reference into the state.
            items.push_back({section.title + ":" + model.id, std::move(signature), 46,
                [this, model, isSelected, isFavorite] {
                    // Worked out from the state at the time the row is made, which spares the text
                    // for rows that are never scrolled to.
                    const std::string line = priceLine(m_model.state(), model);
                    std::function<void()> toggle;
                    // Free models get an empty function, so their rows have no favourite action.
                    if (!model.isFree()) {
                        toggle = [this, id = model.id] {
                            if (PanelActions* actions = m_model.actions())
                                actions->settings.toggleFavorite(id);
                        };
                    }
                    return new ModelRow(model, isSelected, line, isFavorite, toggle, [this, model] { choose(model); });
                },
                std::move(onShow), -1});
        }
    }
    m_list->setItems(std::move(items));
}

// The target decides which setting receives the id. It has to be read before close(true), which
// sets it back to cleanup; the other way round, a choice for notes or edits would be saved as the
// cleanup model.
void ModelPickerView::choose(const OpenRouterModel& model)
{
    if (PanelActions* actions = m_model.actions()) {
        switch (m_model->modelPickerTarget) {
        case PanelModel::ModelTarget::notes:
            actions->settings.patch({{{"notes", "model"}, model.id}});
            break;
        case PanelModel::ModelTarget::edit:
            actions->settings.selectEditModel(model.id);
            break;
        case PanelModel::ModelTarget::cleanup:
            actions->settings.selectModel(model.id);
            break;
        }
    }
    close(true);
}

// Both fields change within one modify() call. Resetting the target makes cleanup the default for
// the next opening unless another target is set.
void ModelPickerView::close(bool resetTarget)
{
    m_model.modify([resetTarget](State& state) {
        state.showingModelPicker = false;
        if (resetTarget)
            state.modelPickerTarget = PanelModel::ModelTarget::cleanup;
    });
}

void ModelPickerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous event comes from the window system, for example when a minimised window is
    // restored. The page was not reopened then, so the search text stays.
    if (event->spontaneous())
        return;
    // A page shown again starts with an empty search.
    if (!m_search->text().isEmpty())
        m_search->setText({});
}

} // namespace tamblor
