/*
 * Pins down what the panel's model shows and when it tells its views about a change. The first
 * group fills a plain State by hand and checks the texts and flags derived from it, so no
 * scheduler or model object is involved. The second group writes through a PanelModel built on a
 * VirtualScheduler: a write only queues a notice, and `runPending()` must run before `changed` or
 * a follower fires. Writes made between two such runs count as one turn and share one notice. The
 * last test routes calls through the model to a fake that records them.
 */
#include "panel/FakePanelActions.h"
#include "panel/PanelModel.h"

#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace tamblor {
namespace {

using State = PanelModel::State;

// The prices default to zero because the title tests only need an id and a name; the routing cost
// test is the one that passes real prices.
OpenRouterModel catalogueModel(std::string id, std::string name, double prompt = 0, double completion = 0)
{
    OpenRouterModel model;
    model.id = std::move(id);
    model.name = std::move(name);
    model.promptPrice = prompt;
    model.completionPrice = completion;
    return model;
}

// With neither a provider nor a key set, the cleanup title asks for a key instead of saying "Off".
// With no permissions and no warnings listed, nothing needs attention.
TEST(PanelModel, AFreshModelShowsTheDefaults)
{
    const State state;
    EXPECT_EQ(state.cleanupTitle(), "Add an API key");
    EXPECT_EQ(state.editModelTitle(), "Same as cleanup");
    EXPECT_TRUE(state.missingSpeechModels().empty());
    EXPECT_FALSE(state.needsAttention());
    EXPECT_EQ(state.routingCostNote(), std::nullopt);
    EXPECT_EQ(state.page(), State::Page::tab);
    EXPECT_EQ(state.tab, PanelModel::Tab::home);
    EXPECT_EQ(state.hotkeyName, "Right Alt");
    EXPECT_FALSE(state.pillLookSupported);
    EXPECT_FALSE(state.liveTextSupported);
    EXPECT_FALSE(state.globeKeyConflict);
}

// Each case changes a fresh State, so a setup lists only the fields that differ from the defaults.
struct TitleCase {
    const char* name;
    std::function<void(State&)> setup;
    const char* cleanupTitle;
};

// The order of the checks matters here: the off switch comes first, then a missing provider, then
// the text for the chosen provider. A missing provider reads "Off" when a key exists and "Add an
// API key" when none does.
TEST(PanelModel, CleanupTitleFollowsTheProvider)
{
    const TitleCase cases[] = {
        {"off hides every detail",
            [](State& s) {
                // The provider and model below are filled in on purpose: the title must still be
                // "Off", which shows that the switch is tested before either of them.
                s.cleanupEnabled = false;
                s.cleanupProvider = "openrouter";
                s.currentModelID = "openai/gpt-4o-mini";
            },
            "Off"},
        {"no provider with a key", [](State& s) { s.hasOpenRouterKey = true; }, "Off"},
        {"no provider, no key", [](State&) {}, "Add an API key"},
        {"openrouter with a known model",
            [](State& s) {
                s.cleanupProvider = "openrouter";
                s.currentModelID = "openai/gpt-4o-mini";
                // The vendor prefix ends at the first ": ", so "OpenAI: GPT-4o mini" is shown as
                // "GPT-4o mini".
                s.currentModel = catalogueModel("openai/gpt-4o-mini", "OpenAI: GPT-4o mini");
            },
            "GPT-4o mini"},
        {"two separators keep the second",
            [](State& s) {
                s.cleanupProvider = "openrouter";
                // Only the first separator is cut, so "Family: Model" survives whole. Cutting at
                // the last one would leave just "Model".
                s.currentModel = catalogueModel("x/y", "Vendor: Family: Model");
            },
            "Family: Model"},
        {"a name without a separator stays whole",
            [](State& s) {
                s.cleanupProvider = "openrouter";
                s.currentModel = catalogueModel("x/y", "Plain Name");
            },
            "Plain Name"},
        {"openrouter with an unknown id",
            [](State& s) {
                s.cleanupProvider = "openrouter";
                // With no catalogue entry in `currentModel`, the raw id is the fallback; when the
                // id is empty too, the title falls back to "OpenRouter".
                s.currentModelID = "someone/unknown";
            },
            "someone/unknown"},
        {"openrouter with nothing", [](State& s) { s.cleanupProvider = "openrouter"; }, "OpenRouter"},
        {"on-device", [](State& s) { s.cleanupProvider = "apple"; }, "Apple Intelligence"},
        {"other provider",
            [](State& s) {
                s.cleanupProvider = "anthropic";
                // Providers other than OpenRouter and the on-device one join their display name
                // and the model id with " · ", without a catalogue lookup.
                s.currentModelID = "claude-haiku";
            },
            "Anthropic · claude-haiku"},
        {"other provider without a model keeps the separator", [](State& s) { s.cleanupProvider = "ollama"; },
            "Ollama · "},
    };
    for (const auto& c : cases) {
        State state;
        c.setup(state);
        EXPECT_EQ(state.cleanupTitle(), c.cleanupTitle) << c.name;
    }
}

// The edit model's own title is used only when `editModelApplies` is set and an id is present.
// Otherwise the title is "Same as cleanup", even if a full catalogue entry is stored, as in the
// first row.
TEST(PanelModel, EditModelTitle)
{
    struct Case {
        bool applies;
        std::string id;
        std::optional<OpenRouterModel> model;
        std::string title;
    };
    const Case cases[] = {
        {false, "openai/gpt-4o", catalogueModel("openai/gpt-4o", "OpenAI: GPT-4o"), "Same as cleanup"},
        {true, "", std::nullopt, "Same as cleanup"},
        {true, "openai/gpt-4o", catalogueModel("openai/gpt-4o", "OpenAI: GPT-4o"), "GPT-4o"},
        {true, "nobody/knows", std::nullopt, "nobody/knows"},
    };
    for (const auto& c : cases) {
        State state;
        state.editModelApplies = c.applies;
        state.editModelID = c.id;
        state.editModel = c.model;
        EXPECT_EQ(state.editModelTitle(), c.title) << c.id << " applies " << c.applies;
    }
}

// A row counts as missing only when it is needed and not installed. Here "b" drops out because it
// is installed and "c" because it is not needed, leaving "a" and "d" in their original order.
TEST(PanelModel, MissingSpeechModelsKeepOrderAndSkipWhatNeedsNoDownload)
{
    State state;
    const auto row = [](std::string id, bool needed, bool installed) {
        PanelModel::SpeechModelRow r;
        r.id = std::move(id);
        r.needed = needed;
        r.installed = installed;
        return r;
    };
    state.speechModels = {row("a", true, false), row("b", true, true), row("c", false, false), row("d", true, false)};
    std::vector<std::string> ids;
    for (const auto& r : state.missingSpeechModels()) {
        ids.push_back(r.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "d"}));
}

// One denied permission among several granted ones is enough to need attention.
TEST(PanelModel, NeedsAttentionOnAWarningOrADeniedPermission)
{
    const auto permission = [](std::string id, bool granted) { return PanelModel::Permission{id, id, "why", granted}; };
    State state;
    state.permissions = {permission("Privacy_Microphone", true), permission("Privacy_ListenEvent", true),
        permission("Privacy_Accessibility", true)};
    EXPECT_FALSE(state.needsAttention());
    state.permissions[1].granted = false;
    EXPECT_TRUE(state.needsAttention());
    // Granting it again first makes the warning the sole cause of the next result.
    state.permissions[1].granted = true;
    state.warnings = {"The speech engine is missing."};
    EXPECT_TRUE(state.needsAttention());
}

// The note appears only for the throughput and latency routings; balanced and price give none,
// even with a paid entry stored. The detailed text needs OpenRouter as provider, a known model and
// a paid price for this very routing. If any of these is absent, the general text is used.
TEST(PanelModel, RoutingCostNote)
{
    const std::string general
        = "The quickest host can cost more than the listed price. The model list shows the range.";
    const auto model = catalogueModel("openai/gpt-4o-mini", "OpenAI: GPT-4o mini", 0.00000015, 0.0000006);
    struct Case {
        const char* name;
        OpenRouterRouting routing;
        std::optional<std::string> provider;
        bool knownModel;
        std::optional<std::string> paidKey;
        std::optional<std::string> note;
    };
    // Paid prices are keyed as use, model id and routing, joined by "|". Balanced leaves the last
    // part empty, so its key ends in a bare "|". The latency entry under throughput routing shows
    // that a price paid under one routing is not borrowed for another.
    const Case cases[] = {
        {"balanced", OpenRouterRouting::balanced, "openrouter", true, "dictation|openai/gpt-4o-mini|", std::nullopt},
        {"price", OpenRouterRouting::price, "openrouter", true, "dictation|openai/gpt-4o-mini|price", std::nullopt},
        {"another provider", OpenRouterRouting::throughput, "anthropic", true, std::nullopt, general},
        {"no provider", OpenRouterRouting::latency, std::nullopt, true, std::nullopt, general},
        {"unknown model", OpenRouterRouting::latency, "openrouter", false, std::nullopt, general},
        {"no paid entry for this routing", OpenRouterRouting::throughput, "openrouter", true,
            "dictation|openai/gpt-4o-mini|latency", general},
        {"paid entry", OpenRouterRouting::throughput, "openrouter", true, "dictation|openai/gpt-4o-mini|throughput",
            "The quickest host can cost more than the listed price. With GPT-4o mini you pay ≈ $0.50 per 1k "
            "dictations (listed $0.12)."},
    };
    for (const auto& c : cases) {
        State state;
        state.routing = c.routing;
        state.cleanupProvider = c.provider;
        // The entry and its id are set together, so the "unknown model" case has neither.
        if (c.knownModel) {
            state.currentModel = model;
            state.currentModelID = model.id;
        }
        if (c.paidKey) {
            // An average of 0.0005 per dictation times 1000 gives the "$0.50 per 1k dictations" in
            // the last case.
            state.paidPrices[*c.paidKey] = PaidPrices::Average{0.0005, 5};
        }
        EXPECT_EQ(state.routingCostNote(), c.note) << c.name;
    }
}

// The checks run from the most to the least pressing: a missing tap, a missing mic or a model
// problem gives `needsSetup`, then a disabled panel gives `off`, and only then does the phase
// decide.
TEST(PanelModel, StatusRule)
{
    using Phase = PanelModel::ControllerPhase;
    using Status = PanelModel::Status;
    struct Case {
        bool tap, mic, modelProblem, enabled;
        Phase phase;
        Status status;
    };
    // The third and fourth rows settle the order. With a model problem, a disabled panel in
    // mid-recording is still `needsSetup`; without the problem, the same panel is `off` although
    // the phase says it is recording.
    const Case cases[] = {
        {false, true, false, true, Phase::idle, Status::needsSetup},
        {true, false, false, true, Phase::idle, Status::needsSetup},
        {true, true, true, false, Phase::recordingHeld, Status::needsSetup},
        {true, true, false, false, Phase::recordingHeld, Status::off},
        {true, true, false, true, Phase::idle, Status::ready},
        {true, true, false, true, Phase::recordingHeld, Status::listening},
        {true, true, false, true, Phase::waitingForSecondTap, Status::listening},
        {true, true, false, true, Phase::recordingHandsFree, Status::handsFree},
        {true, true, false, true, Phase::processing, Status::transcribing},
        {true, true, false, true, Phase::waitingForKeyboard, Status::waitingForKeyboard},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PanelModel::statusFor({c.tap, c.mic, c.modelProblem, c.enabled, c.phase}), c.status)
            << c.tap << c.mic << c.modelProblem << c.enabled << static_cast<int>(c.phase);
    }
}

// The flags are switched on one after another and never cleared, so each step proves that the
// newly set page wins over those already showing: history, edit guide, app styles, then the model
// picker on top.
TEST(PanelModel, PagePrecedence)
{
    State state;
    state.showingHistory = true;
    EXPECT_EQ(state.page(), State::Page::history);
    state.showingEditGuide = true;
    EXPECT_EQ(state.page(), State::Page::editGuide);
    state.showingAppStyles = true;
    EXPECT_EQ(state.page(), State::Page::appStyles);
    state.showingModelPicker = true;
    EXPECT_EQ(state.page(), State::Page::modelPicker);
}

TEST(PanelModel, AllWritesOfOneTurnGiveOneNotice)
{
    VirtualScheduler scheduler;
    PanelModel model(scheduler);
    int notices = 0;
    QObject::connect(&model, &PanelModel::changed, [&] { ++notices; });

    // `set` and `modify` feed the same pending notice, so these three writes must produce one
    // signal between them. The values themselves are stored by the time that signal arrives.
    model.set(&State::tab, PanelModel::Tab::words);
    model.modify([](State& s) {
        s.hotkeyName = "F9";
        s.enabled = false;
    });
    model.set(&State::enabled, false); // rewriting an unchanged value still counts as a write
    EXPECT_EQ(notices, 0) << "the notice comes from the main loop, not inside the write";
    scheduler.runPending();
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(model->tab, PanelModel::Tab::words);
    EXPECT_EQ(model->hotkeyName, "F9");

    model.set(&State::showingHistory, true);
    scheduler.runPending();
    EXPECT_EQ(notices, 2);
    // The notice was used up by the previous run, so running again without a write must not raise
    // the count.
    scheduler.runPending();
    EXPECT_EQ(notices, 2);
}

// The turn's one notice names every slice written in it; a write that names no slice may have
// changed anything, so its notice names every slice.
TEST(PanelModel, TheNoticeNamesTheSlicesWrittenInItsTurn)
{
    VirtualScheduler scheduler;
    PanelModel model(scheduler);
    std::vector<PanelSliceSet> notices;
    QObject::connect(&model, &PanelModel::changed, [&](PanelSliceSet slices) { notices.push_back(slices); });

    model.modify({PanelSlice::statistics}, [](State& s) { s.allTimeWords = 12; });
    model.modify({PanelSlice::spending}, [](State& s) { s.spendSummary = "$0.01"; });
    // `modifyUnseen` changes the state without adding a slice to the pending notice, which is why
    // `login` must be absent from the set below.
    model.modifyUnseen([](State& s) { s.launchAtLogin = true; });
    scheduler.runPending();
    ASSERT_EQ(notices.size(), 1U);
    EXPECT_EQ(notices[0], (PanelSliceSet{PanelSlice::statistics, PanelSlice::spending}));
    EXPECT_FALSE(notices[0].contains(PanelSlice::login));

    // The next turn starts afresh.
    model.modify({PanelSlice::updates}, [](State& s) { s.updating = true; });
    scheduler.runPending();
    ASSERT_EQ(notices.size(), 2U);
    EXPECT_EQ(notices[1], PanelSliceSet{PanelSlice::updates});

    // `set` names no slice, which widens the whole turn to every slice. The narrower write that
    // follows must not shrink it back to `updates`.
    model.set(&State::tab, PanelModel::Tab::notes);
    model.modify({PanelSlice::updates}, [](State& s) { s.updating = false; });
    scheduler.runPending();
    ASSERT_EQ(notices.size(), 3U);
    EXPECT_EQ(notices[2], PanelSliceSet::every());
}

// A view follows the slices it reads: only a notice naming one of them calls it, once per turn.
TEST(PanelModel, AFollowerIsCalledOnlyForTheSlicesItReads)
{
    VirtualScheduler scheduler;
    PanelModel model(scheduler);
    struct Follower {
        const char* name;
        PanelSliceSet reads;
        int calls = 0;
    };
    // The vector is complete before `follow` is called, because each callback keeps a reference to
    // its element; adding followers later could move the elements and leave those references
    // dangling.
    std::vector<Follower> followers{{"spending", {PanelSlice::spending}},
        {"updatesAndStatus", {PanelSlice::updates, PanelSlice::status}}, {"navigation", {PanelSlice::navigation}}};
    QObject view;
    for (Follower& follower : followers)
        model.follow(&view, follower.reads, [&follower] { ++follower.calls; });
    const auto calls = [&] {
        std::vector<int> counted;
        for (const Follower& follower : followers)
            counted.push_back(follower.calls);
        return counted;
    };

    model.modify({PanelSlice::statistics}, [](State& s) { s.allTimeWords = 3; });
    scheduler.runPending();
    EXPECT_EQ(calls(), (std::vector<int>{0, 0, 0})) << "nobody reads the statistics";

    model.modify({PanelSlice::spending}, [](State& s) { s.spendSummary = "$1.00"; });
    // The second follower reads both of these slices but is still called once, since callbacks go
    // by turn and not by slice. The first follower's call comes from the spending write in the
    // same turn.
    model.modify({PanelSlice::status, PanelSlice::updates}, [](State& s) { s.enabled = false; });
    scheduler.runPending();
    EXPECT_EQ(calls(), (std::vector<int>{1, 1, 0}));

    model.set(&State::showingHistory, true);
    scheduler.runPending();
    EXPECT_EQ(calls(), (std::vector<int>{2, 2, 1})) << "a write that names no slice reaches every view";
}

// The scheduler lives outside the inner block so that it outlasts the model. The write leaves a
// notice queued when the model is destroyed, and running the queue afterwards must not touch the
// dead object; the test has no expectation beyond getting through that call.
TEST(PanelModel, ANoticeAfterTheModelIsGoneIsDropped)
{
    VirtualScheduler scheduler;
    {
        PanelModel model(scheduler);
        model.set(&State::tab, PanelModel::Tab::notes);
    }
    scheduler.runPending();
}

// `actions()` is null until `setActions` is called, so callers must set it first. The model only
// borrows the pointer: the fake sits on the stack and must not be deleted by the model.
TEST(PanelModel, ActionsAreNotOwnedAndStartEmpty)
{
    VirtualScheduler scheduler;
    PanelModel model(scheduler);
    EXPECT_EQ(model.actions(), nullptr);
    FakePanelActions fake;
    model.setActions(&fake);
    // The fake records a patch as one string: path parts joined by dots, text values in quotes,
    // booleans bare, and entries separated by "; " in the order given.
    model.actions()->settings.patch({{{"ui", "pillLook"}, "glass"}, {{"cleanup", "enabled"}, true}});
    model.actions()->settings.setEnabled(false);
    EXPECT_EQ(fake.operations(), (std::vector<std::string>{"patchConfig", "panelSetEnabled"}));
    EXPECT_EQ(fake.last("patchConfig").arguments[0], "ui.pillLook=\"glass\"; cleanup.enabled=true");
    EXPECT_EQ(fake.last("panelSetEnabled").arguments[0], "false");
}

} // namespace
} // namespace tamblor
