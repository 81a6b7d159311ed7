// The model picker offscreen: its sections from crafted catalogues, the choices per target, price
// lines, names and the on-device row; and host prices loaded for real through the catalogue from
// its stand-in, only for the rows on screen.
#include "FakePanelActions.h"
#include "ViewTestSupport.h"

#include "cleanup/AppleModel.h"
#include "cleanup/OpenRouterCatalog.h"
#include "panel/PanelModel.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/TextLabel.h"
#include "panel/pages/AppleIntelligenceRow.h"
#include "panel/pages/LazyColumn.h"
#include "panel/pages/ModelPickerView.h"
#include "panel/pages/ModelRow.h"
#include "panel/pages/SearchField.h"
#include "platform/linux/UnavailableOnDeviceModel.h"
#include "platform/sim/MemoryUserDefaults.h"
#include "standins/CatalogStandin.h"
#include "support/VirtualScheduler.h"
#include "support/WorkerPool.h"

#include <QEnterEvent>
#include <QLineEdit>
#include <QTemporaryDir>

#include <QScrollBar>

#include <gtest/gtest.h>

#include <set>

namespace tamblor {
namespace {

using Target = PanelModel::ModelTarget;

// Prices in dollars per million tokens.
OpenRouterModel priced(std::string id, std::string name, double prompt, double completion)
{
    OpenRouterModel made;
    made.id = std::move(id);
    made.name = std::move(name);
    // Prices are stored per token, so 0.15 dollars per million becomes 0.00000015. Tests can then
    // use the same figures that the price line prints.
    made.promptPrice = prompt / 1e6;
    made.completionPrice = completion / 1e6;
    return made;
}

// A model counts as free when both prices are zero. The id doubles as the name, so a search can
// find it by either.
OpenRouterModel freeModel(std::string id)
{
    return priced(id, id, 0, 0);
}

// "Title: id, id | Title: id".
std::string describe(const std::vector<ModelPickerView::Section>& sections)
{
    // Flattens the sections to one string, so a case can check titles, members and order in a
    // single comparison. Having no section at all gives "", which is how "no match" is expected
    // below.
    std::string out;
    for (const auto& section : sections) {
        out += (out.empty() ? "" : " | ") + section.title + ":";
        for (std::size_t i = 0; i < section.models.size(); ++i)
            out += (i ? ", " : " ") + section.models[i].id;
    }
    return out;
}

TEST(ModelPickerSections, FromCraftedCatalogues)
{
    // The order is deliberately unsorted. The two ties cost the same with another model between
    // them, one vendor is written in two cases, and one name has no vendor in front.
    const std::vector<OpenRouterModel> mixed{
        priced("b/one", "Bee: One", 1, 1),
        freeModel("free/a"),
        priced("a/dear", "Anthropic: Dear", 5, 5),
        priced("c/tie1", "Cee: Tie 1", 2, 2),
        priced("a/cheap", "anthropic: Cheap", 0.5, 0.5),
        priced("c/tie2", "Cee: Tie 2", 2, 2),
        priced("mistral/plain", "Plain Name", 3, 3),
        freeModel("free/b"),
    };
    std::vector<OpenRouterModel> tenFree;
    for (int i = 0; i < 10; ++i)
        tenFree.push_back(freeModel("free/" + std::to_string(i)));
    tenFree.push_back(priced("p/1", "P: One", 1, 1));
    std::vector<OpenRouterModel> eightPaid;
    // Prompt prices fall from 8 for v/0 to 1 for v/7, so sorting by price turns the catalogue
    // order around.
    for (int i = 0; i < 8; ++i)
        eightPaid.push_back(priced("v/" + std::to_string(i), "V: " + std::to_string(i), 8 - i, 1));
    // The first two differ in a hyphen against a space. "gpt-4o" is one word and finds just the
    // first; "gpt 4o" is two words, both of which occur in each name, and the cheaper model is
    // listed first.
    const std::vector<OpenRouterModel> words{
        priced("openai/gpt-4o", "OpenAI: GPT-4o", 2, 2),
        priced("other/gpt 4o", "Other: GPT 4o", 1, 1),
        priced("x/claude-sonnet", "X: Claude Sonnet", 3, 3),
    };
    struct Case {
        const char* name;
        std::vector<OpenRouterModel> models;
        std::vector<std::string> favorites;
        std::string search;
        std::string expected;
    };
    // In the first case the favourites keep their own order and the unknown one is skipped. c/tie2
    // then leaves Cheapest but stays under All models, while free/b also stays under Free. All
    // models holds paid ones by vendor, and the cheaper first within a vendor, as v/7 down to v/0
    // shows. Search results put free models first, then go by price.
    const std::vector<Case> cases{
        {"free and missing favourites", mixed, {"free/b", "missing/x", "c/tie2"}, "",
            "Recommended: free/b, c/tie2 | Cheapest: a/cheap, b/one, c/tie1, mistral/plain, a/dear"
            " | Free · rate-limited: free/a, free/b"
            " | All models: a/cheap, a/dear, b/one, c/tie1, c/tie2, mistral/plain"},
        {"cheapest ties keep catalogue order, fewer than six", mixed, {}, "",
            "Cheapest: a/cheap, b/one, c/tie1, c/tie2, mistral/plain, a/dear"
            " | Free · rate-limited: free/a, free/b"
            " | All models: a/cheap, a/dear, b/one, c/tie1, c/tie2, mistral/plain"},
        {"only six cheapest", eightPaid, {}, "",
            "Cheapest: v/7, v/6, v/5, v/4, v/3, v/2 | All models: v/7, v/6, v/5, v/4, v/3, v/2, v/1, v/0"},
        {"ten free models: the first eight", tenFree, {}, "",
            "Cheapest: p/1 | Free · rate-limited: free/0, free/1, free/2, free/3, free/4, free/5, free/6, free/7"
            " | All models: p/1"},
        {"the last free ones only by search", tenFree, {}, "free/9", "1 results: free/9"},
        {"two words in any order and case", words, {}, "SONNET claude", "1 results: x/claude-sonnet"},
        {"a hyphen is part of the word", words, {}, "gpt-4o", "1 results: openai/gpt-4o"},
        {"a space splits", words, {}, "gpt 4o", "2 results: other/gpt 4o, openai/gpt-4o"},
        {"spaces only: everything, free first", mixed, {}, "   ",
            "8 results: free/a, free/b, a/cheap, b/one, c/tie1, c/tie2, mistral/plain, a/dear"},
        {"no match: no section", mixed, {}, "zzz", ""},
        {"empty catalogue", {}, {"b/one"}, "one", ""},
    };
    // The sections are worked out from a state alone, so no view or application is needed here.
    for (const Case& c : cases) {
        PanelModel::State state;
        state.models = c.models;
        state.favoriteIDs = c.favorites;
        EXPECT_EQ(describe(ModelPickerView::sections(state, c.search)), c.expected) << c.name;
    }
    // The text depends on the catalogue: not loaded, loading, or nothing to say once there are
    // models. A search without results isn't covered by it.
    PanelModel::State empty;
    EXPECT_EQ(ModelPickerView::emptyText(empty), "Model list not loaded yet. Tap ↻ to load.");
    empty.catalogLoading = true;
    EXPECT_EQ(ModelPickerView::emptyText(empty), "Loading models…");
    PanelModel::State loaded;
    loaded.models = mixed;
    EXPECT_EQ(ModelPickerView::emptyText(loaded), std::nullopt);
}

TEST(ModelPickerPriceLine, KeysUnitsAndRoutingPerTarget)
{
    const OpenRouterModel mini = priced("openai/mini", "OpenAI: Mini", 0.15, 0.60);
    // The paid averages are keyed "kind|model id|routing", where balanced leaves the last part
    // empty. The host ranges are keyed by the model id alone.
    struct Case {
        Target target;
        OpenRouterRouting cleanupRouting;
        OpenRouterRouting notesRouting;
        std::map<std::string, PaidPrices::Average> paid;
        std::map<std::string, CostRange> hosts;
        std::string expected;
    };
    using R = OpenRouterRouting;
    // The average cost of one use in dollars and the number of uses behind it: 0.0005 times 1000
    // is the "$0.50 per 1k", and 4 becomes "your last 4".
    const PaidPrices::Average average{0.0005, 4};
    // A paid average for the same kind and routing wins over the estimate. Without one, balanced
    // routing shows the estimate with the prices per million. Throughput and latency show "From"
    // until a host range is known: 0.0001 to 0.0003 dollars become $0.10–0.30 per thousand.
    const std::vector<Case> cases{
        {Target::cleanup, R::balanced, R::balanced, {}, {}, "$0.12 per 1k dictations · $0.15 / $0.60 per 1M"},
        {Target::cleanup, R::throughput, R::balanced, {}, {}, "From $0.12 per 1k dictations"},
        {Target::cleanup, R::throughput, R::balanced, {}, {{"openai/mini", {0.0001, 0.0003}}},
            "$0.10–0.30 per 1k dictations, by host"},
        {Target::cleanup, R::balanced, R::balanced, {{"dictation|openai/mini|", average}}, {},
            "You pay ≈ $0.50 per 1k dictations · your last 4"},
        {Target::cleanup, R::latency, R::balanced, {{"dictation|openai/mini|", average}}, {},
            "From $0.12 per 1k dictations"}, // the average of another routing
        {Target::cleanup, R::latency, R::balanced, {{"dictation|openai/mini|latency", average}}, {},
            "You pay ≈ $0.50 per 1k dictations · your last 4"},
        {Target::edit, R::balanced, R::balanced, {}, {}, "$0.12 per 1k edits · $0.15 / $0.60 per 1M"},
        {Target::edit, R::balanced, R::balanced, {{"dictation|openai/mini|", average}}, {},
            "$0.12 per 1k edits · $0.15 / $0.60 per 1M"},
        {Target::edit, R::balanced, R::balanced, {{"edit|openai/mini|", average}}, {},
            "You pay ≈ $0.50 per 1k edits · your last 4"},
        // Notes: never a paid average, their own routing, dictations as the unit.
        {Target::notes, R::balanced, R::throughput,
            {{"dictation|openai/mini|throughput", average}, {"dictation|openai/mini|", average}}, {},
            "From $0.12 per 1k dictations"},
    };
    // Both routings are set in each case, so a target that read the other one's routing would
    // produce the wrong line.
    for (const Case& c : cases) {
        PanelModel::State state;
        state.modelPickerTarget = c.target;
        state.routing = c.cleanupRouting;
        state.notesRouting = c.notesRouting;
        state.paidPrices = c.paid;
        state.hostRanges = c.hosts;
        EXPECT_EQ(ModelPickerView::priceLine(state, mini), c.expected) << c.expected;
    }
    PanelModel::State state;
    // Being free comes before the routing: throughput would otherwise put "From" in front.
    state.routing = R::throughput;
    EXPECT_EQ(ModelPickerView::priceLine(state, freeModel("free/x")), "Free · rate-limited");
}

// The paid average comes from the recorded costs: two are not enough, the third shows it.
TEST(ModelPickerPriceLine, PaidAverageFromTheThirdRecordedCost)
{
    const OpenRouterModel mini = priced("openai/mini", "OpenAI: Mini", 0.15, 0.60);
    MemoryUserDefaults defaults;
    PanelModel::State state;
    // Two costs of 0.0004 are recorded, and the line still shows the estimate.
    for (int i = 0; i < 2; ++i)
        PaidPrices::record(defaults, 0.0004, PaidPrices::Kind::dictation, mini.id, "");
    state.paidPrices = PaidPrices::averages(defaults);
    EXPECT_EQ(ModelPickerView::priceLine(state, mini), "$0.12 per 1k dictations · $0.15 / $0.60 per 1M");
    // The third cost makes the average (0.0004 + 0.0004 + 0.0007) / 3 = 0.0005 dollars, so $0.50
    // per thousand. The state holds a computed copy, which has to be read from the defaults again
    // after each recording.
    PaidPrices::record(defaults, 0.0007, PaidPrices::Kind::dictation, mini.id, "");
    state.paidPrices = PaidPrices::averages(defaults);
    EXPECT_EQ(ModelPickerView::priceLine(state, mini), "You pay ≈ $0.50 per 1k dictations · your last 3");
    // Recorded under another routing: not this routing's average.
    state.routing = OpenRouterRouting::price;
    // Price routing shows the plain estimate as balanced does, without the "From" of throughput
    // and latency.
    EXPECT_EQ(ModelPickerView::priceLine(state, mini), "$0.12 per 1k dictations · $0.15 / $0.60 per 1M");
}

TEST(ModelPickerNames, DisplayNameAndVendorLabel)
{
    // The name is split at its first colon, so a later one stays in the model's name. The pair
    // holds the name first and the vendor second.
    EXPECT_EQ(ModelRow::displayName(priced("anthropic/haiku", "Anthropic: Claude Haiku: Fast", 1, 1)),
        (std::pair<std::string, std::string>{"Claude Haiku: Fast", "Anthropic"}));
    // Without a colon in the name, the vendor is taken from the id, and the slash in front must
    // not yield an empty vendor.
    EXPECT_EQ(ModelRow::displayName(priced("/meta-llama/llama", "Llama 3.3", 1, 1)),
        (std::pair<std::string, std::string>{"Llama 3.3", "meta-llama"}));
    // A vendor in the name wins over the "x" of the id and keeps its case.
    EXPECT_EQ(ModelRow::displayName(priced("x/y", "lower: case", 1, 1)),
        (std::pair<std::string, std::string>{"case", "lower"}));
}

class ModelPickerPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureViewApplication(); }

    // Sets up one free and three paid models, with a favourite of each sort and b/two as the
    // current choice. The "<b>" in its name is there to show that names aren't read as markup.
    void SetUp() override
    {
        model.setActions(&actions);
        model.modify([](PanelModel::State& state) {
            state.models = {freeModel("free/a"), priced("a/one", "A: One", 1, 1), priced("b/two", "B: Two <b>", 2, 2),
                priced("c/three", "C: Three", 3, 3)};
            state.favoriteIDs = {"a/one", "free/a"};
            state.currentModelID = "b/two";
            state.hasOpenRouterKey = true;
            state.showingModelPicker = true;
        });
        scheduler.runPending();
    }

    // Builds the page on first use, so a test can still change the state beforehand. Later calls
    // return the same page, until a test resets view to get a new one.
    ModelPickerView& page()
    {
        if (!view) {
            view = std::make_unique<ModelPickerView>(model, scheduler, "https://openrouter.ai");
            test::showInPanel(*view);
        }
        return *view;
    }

    // Rows carry the object name "model:" plus the id. The list builds its rows as they come into
    // view, so the result can be null for a model further down.
    ModelRow* row(const std::string& id) { return page().findChild<ModelRow*>(QString::fromStdString("model:" + id)); }

    // The scheduler comes first because the model is built with it. The page is declared last, so
    // it is destroyed while the model, the scheduler and the actions still exist.
    VirtualScheduler scheduler;
    PanelModel model{scheduler};
    FakePanelActions actions;
    std::unique_ptr<ModelPickerView> view;
};

TEST_F(ModelPickerPageTest, ChoicesPerTargetCloseThePage)
{
    struct Case {
        Target target;
        const char* clicked; // a row's object name
        std::string expected; // call, or the patch
        Target targetAfter;
    };
    // Cleanup and edit have calls of their own, while notes are written as a config patch. "Same
    // as cleanup" is sent as an empty id, hence the expected text that ends in a space. Whatever
    // the target was, it goes back to cleanup when the page closes.
    const std::vector<Case> cases{
        {Target::cleanup, "model:c/three", "panelSelectModel c/three", Target::cleanup},
        {Target::notes, "model:c/three", "patchConfig notes.model=\"c/three\"", Target::cleanup},
        {Target::edit, "model:c/three", "panelSelectEditModel c/three", Target::cleanup},
        {Target::edit, "sameAsCleanup", "panelSelectEditModel ", Target::cleanup},
    };
    for (const Case& c : cases) {
        // The old page goes before the state changes, so page() below builds one for the new
        // target and the recorded calls start from nothing.
        view.reset();
        actions.clear();
        model.modify([&](PanelModel::State& state) {
            state.modelPickerTarget = c.target;
            state.showingModelPicker = true;
        });
        scheduler.runPending();
        QWidget* clicked = page().findChild<QWidget*>(c.clicked);
        ASSERT_NE(clicked, nullptr) << c.clicked;
        test::click(clicked, QPoint(20, clicked->height() / 2));
        // Stops here on a wrong count, since calls[0] is read next. It also shows that one click
        // makes a single call.
        ASSERT_EQ(actions.calls.size(), 1u) << c.expected;
        const auto& call = actions.calls[0];
        // Brings both kinds of call into one form. A patch is described from patchLists, since its
        // content isn't among the call's arguments.
        const std::string got = call.operation == "patchConfig"
            ? "patchConfig " + FakePanelActions::describe(actions.patchLists[0])
            : call.operation + " " + (call.arguments.empty() ? "" : call.arguments[0]);
        EXPECT_EQ(got, c.expected);
        EXPECT_FALSE(model->showingModelPicker) << c.expected;
        EXPECT_EQ(model->modelPickerTarget, c.targetAfter) << c.expected;
    }
}

TEST_F(ModelPickerPageTest, StarsSelectionTitleKeyWarningAndFooter)
{
    EXPECT_EQ(page().findChild<TextLabel*>(QStringLiteral("pageTitle"))->text(), QStringLiteral("Cleanup model"));
    // A free favourite has no star; a paid favourite's star always shows; another's only on hover.
    EXPECT_EQ(row("free/a")->star(), nullptr);
    EXPECT_EQ(row("a/one")->starOpacity(), 1.0);
    ModelRow* three = row("c/three");
    EXPECT_EQ(three->starOpacity(), 0.0);
    // The enter event is sent by hand, so the hover doesn't depend on where a real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(three, &enter);
    EXPECT_EQ(three->starOpacity(), 1.0);
    EXPECT_EQ(three->star()->toolTip(), QStringLiteral("Add to Recommended"));
    EXPECT_EQ(row("a/one")->star()->toolTip(), QStringLiteral("Remove from Recommended"));
    test::click(three->star());
    // The star sits inside a clickable row. A list with just the toggle proves that the click
    // didn't choose the model as well.
    EXPECT_EQ(actions.operations(), std::vector<std::string>{"panelToggleFavorite"});
    EXPECT_NE(row("b/two")->findChild<QWidget*>(QStringLiteral("selectedMark")), nullptr);
    EXPECT_EQ(row("c/three")->findChild<QWidget*>(QStringLiteral("selectedMark")), nullptr);
    EXPECT_EQ(row("b/two")->findChild<TextLabel*>(QStringLiteral("name"))->text(), QStringLiteral("Two <b>"));
    EXPECT_EQ(row("b/two")->findChild<TextLabel*>(QStringLiteral("name"))->textFormat(), Qt::PlainText);
    EXPECT_TRUE(page().findChild<QWidget*>(QStringLiteral("keyWarning"))->isHidden());
    // With no catalogue status set, the footer names the source of the prices; the status takes
    // its place below.
    EXPECT_EQ(page().findChild<TextLabel*>(QStringLiteral("pickerFooter"))->text(),
        QStringLiteral("Prices from openrouter.ai"));

    // Changes the state under a page that is already open, so the checks below also prove that it
    // redraws. Refresh is disabled while a load is running.
    model.modify([](PanelModel::State& state) {
        state.hasOpenRouterKey = false;
        state.catalogStatus = "4 models · prices updated 2 hours ago";
        state.catalogLoading = true;
    });
    scheduler.runPending();
    EXPECT_FALSE(page().findChild<QWidget*>(QStringLiteral("keyWarning"))->isHidden());
    EXPECT_EQ(page().findChild<TextLabel*>(QStringLiteral("pickerFooter"))->text(),
        QStringLiteral("4 models · prices updated 2 hours ago"));
    EXPECT_FALSE(page().findChild<QWidget*>(QStringLiteral("refreshCatalog"))->isEnabled());
}

TEST_F(ModelPickerPageTest, TheOnDeviceRowSaysWhyItCantBeUsed)
{
    const UnavailableOnDeviceModel linuxModel;
    // The reason comes from the model class used on Linux and not from a made-up text, so the
    // tooltip is compared with what the application would report.
    model.set(&PanelModel::State::appleIntelligenceUnavailable, AppleModel::unavailableReason(linuxModel));
    scheduler.runPending();
    ASSERT_TRUE(model->appleIntelligenceUnavailable.has_value());
    auto* apple = page().findChild<AppleIntelligenceRow*>(QStringLiteral("appleIntelligence"));
    ASSERT_NE(apple, nullptr);
    EXPECT_FALSE(apple->isEnabled());
    EXPECT_EQ(apple->toolTip(), QString::fromStdString(*model->appleIntelligenceUnavailable));
    EXPECT_EQ(apple->noteLabel()->role(), Design::Role::orange);
    // The row is disabled, so the click must not reach the actions.
    test::click(apple);
    EXPECT_TRUE(actions.calls.empty());

    // A search hides the first row.
    page().searchField()->lineEdit()->setText(QStringLiteral(" "));
    // A single space already counts as a search, as in the sections test. The row is gone from the
    // page and not merely hidden, since findChild would still return a hidden one.
    EXPECT_EQ(page().findChild<QWidget*>(QStringLiteral("appleIntelligence")), nullptr);
}

// The real catalogue against its stand-in, with throughput routing: host prices are asked for the
// rows on screen only, once each.
class ModelPickerHostPricesTest : public ModelPickerPageTest {
protected:
    void SetUp() override
    {
        model.setActions(&actions);
        cacheFile = std::filesystem::path(folder.path().toStdString()) / "openrouter-models.json";
        catalog = std::make_unique<OpenRouterCatalog>(scheduler, workers, standin.baseUrl(), cacheFile);
        catalog->refresh();
        // The load finishes on the scheduler, so it has to be waited for. Without this the models
        // copied into the state below could still be missing.
        ASSERT_TRUE(scheduler.waitUntil([&] { return !catalog->isLoading(); }));
        catalog->setOnHostPrices([this] { model.set(&PanelModel::State::hostRanges, catalog->hostRanges()); });
        // Closes the loop that the application normally provides: a row asks through the actions,
        // the catalogue loads, and its callback puts the ranges into the state, which redraws the
        // rows.
        actions.onCall = [this](const FakePanelActions::Call& call) {
            if (call.operation == "panelLoadHostPrices")
                catalog->loadHostPrices(call.arguments.at(0));
        };
        model.modify([this](PanelModel::State& state) {
            state.models = catalog->models();
            state.routing = OpenRouterRouting::throughput;
            state.hasOpenRouterKey = true;
        });
        scheduler.runPending();
    }

    // Returns a multiset, so a model asked for twice shows up twice. The id is what remains
    // between prefix and suffix and may itself contain a slash: "/api/v1/models/a/b/endpoints"
    // gives "a/b".
    std::multiset<std::string> hostRequests() const
    {
        std::multiset<std::string> ids;
        for (const auto& request : standin.requests()) {
            const std::string prefix = "/api/v1/models/";
            const std::string suffix = "/endpoints";
            if (request.path.starts_with(prefix) && request.path.ends_with(suffix))
                ids.insert(request.path.substr(prefix.size(), request.path.size() - prefix.size() - suffix.size()));
        }
        return ids;
    }

    // Reads the model ids from the keys of the list pieces in view and skips the section headings.
    // A set is used because one model can stand in several sections, such as Cheapest and All
    // models.
    std::set<std::string> visibleModels()
    {
        std::set<std::string> ids;
        for (const std::string& key : page().list()->visibleKeys()) {
            // Cuts at the first colon, so an id with a colon of its own stays whole. Keys without
            // a colon aren't models and are left out.
            if (const auto colon = key.find(':'); colon != std::string::npos && !key.starts_with("section:"))
                ids.insert(key.substr(colon + 1));
        }
        return ids;
    }

    QTemporaryDir folder;
    std::filesystem::path cacheFile;
    test::CatalogStandin standin{test::generateCatalog(120)};
    WorkerPool workers{&scheduler, 2, "catalog"};
    std::unique_ptr<OpenRouterCatalog> catalog;
};

TEST_F(ModelPickerHostPricesTest, OnlyRowsOnScreenAskOnceAndAnArrivingRangeChangesTheirLine)
{
    page();
    const std::set<std::string> first = visibleModels();
    ASSERT_FALSE(first.empty());
    // Both conditions are needed: an empty hostsLoading() alone would also hold before anything
    // was asked.
    ASSERT_TRUE(
        scheduler.waitUntil([&] { return hostRequests().size() >= first.size() && catalog->hostsLoading().empty(); }));
    scheduler.runPending();
    // Taken again after the ranges arrived, because the new lines may have changed which rows fit
    // on the screen.
    const std::set<std::string> onScreen = visibleModels();
    const auto asked = hostRequests();
    EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()), onScreen);
    // The sets being equal shows that the right models were asked for; the equal sizes show that
    // none was asked for twice, even if it stands in two sections.
    EXPECT_EQ(asked.size(), onScreen.size()); // once each

    // The arrived ranges are on the rows' lines.
    const PanelModel::State& state = model.state();
    for (const std::string& id : onScreen) {
        const auto found
            = std::find_if(state.models.begin(), state.models.end(), [&](const auto& m) { return m.id == id; });
        ModelRow* shown = row(id);
        ASSERT_NE(shown, nullptr) << id;
        // The expected line is computed from the current state, so a row that kept its old text
        // after the range arrived fails here.
        EXPECT_EQ(shown->priceLabel()->text().toStdString(), ModelPickerView::priceLine(state, *found)) << id;
        if (!found->isFree()) {
            // "From" marks an estimate without a host range under throughput routing, so a paid
            // row that still has it never received its range.
            EXPECT_EQ(shown->priceLabel()->text().indexOf("From "), -1) << id;
        }
    }

    // Scrolling asks for the new rows only; a search and the position survive arriving ranges.
    page().searchField()->lineEdit()->setText(QStringLiteral("a"));
    // Moves to other rows within the search results, where some models may have been asked for
    // already.
    page().list()->verticalScrollBar()->setValue(600);
    scheduler.runPending();
    const std::set<std::string> second = visibleModels();
    ASSERT_TRUE(scheduler.waitUntil([&] { return catalog->hostsLoading().empty(); }));
    // The position is read before the remaining updates are delivered and compared afterwards, so
    // a redraw that jumped back to the top would be caught.
    const int offset = page().list()->scrollOffset();
    scheduler.runPending();
    const auto all = hostRequests();
    for (const std::string& id : second)
        EXPECT_EQ(all.count(id), 1u) << id;
    // A set drops duplicates, so equal sizes mean that no model was asked for twice in the whole
    // test, across the first screen, the search and the scrolling.
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());
    EXPECT_EQ(page().list()->scrollOffset(), offset);
    EXPECT_EQ(page().searchField()->text(), QStringLiteral("a"));
}

} // namespace
} // namespace tamblor
