/*
 * Builds the sample model behind the preview pictures and checks what it puts into the model's
 * state and into the stores passed to it. Website mode and the update service choose between the
 * variants, and the catalogue passed in decides which language models are picked. The model and
 * the stores are filled by the same call and have to agree, so several tests read both. The last
 * test takes the notes client out of the inbox store and runs it to see that its requests are
 * cancelled.
 */
#include "cli/PreviewSample.h"

#include "cleanup/ApiHosts.h"
#include "notes/NoteAction.h"
#include "panel/PanelModel.h"
#include "recognition/AsyncTestHelpers.h"
#include "settings/TestHome.h"
#include "standins/LanguageModelStandin.h"
#include "support/Error.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

namespace tamblor::test {
namespace {

OpenRouterModel catalogueModel(std::string id)
{
    OpenRouterModel model;
    // The id is copied here before the next line moves the string away; swapping the two would
    // leave the id with a moved-from value.
    model.id = id;
    model.name = std::move(id);
    return model;
}

class PreviewSampleTest : public ::testing::Test {
protected:
    PreviewSampleTest() { testing::TestHome::get(); }

    // Declared before the stores, which are built from it, and so also destroyed after them.
    VirtualScheduler scheduler;
    PanelPreview::PreviewStores stores{scheduler};
};

TEST_F(PreviewSampleTest, WebsiteModeShowsAnUpToDateProgramWithEverythingInstalled)
{
    struct Case {
        bool website;
        bool offersUpdate;
        bool germanInstalled;
        std::string frontApp;
        bool notesClient;
    };
    const UpdateService updates{"tamblor.test", {}, {}};
    for (const auto& c : {Case{false, true, false, "Evolution", false}, Case{true, false, true, "Thunderbird", true}}) {
        // New stores for each case, so the notes client checked below can only come from this call
        // and not from the case before.
        PanelPreview::PreviewStores fresh(scheduler);
        const auto model = PanelPreview::sample(scheduler, {}, fresh, c.website, updates);
        const auto& s = model->state();
        EXPECT_EQ(s.update.has_value(), c.offersUpdate) << c.website;
        EXPECT_EQ(s.updateHost, "www.tamblor.test");
        if (c.website) {
            EXPECT_NE(s.version, "2.9.0");
            // The website's version isn't fixed here; the status line has to quote the same one as
            // the state.
            EXPECT_EQ(s.updateStatus, "You're up to date: Tamblor " + s.version + " is the latest version.");
        } else {
            EXPECT_EQ(s.version, "2.9.0");
            EXPECT_EQ(s.updateStatus, "Tamblor 2.10.0 is available. You have 2.9.0.");
        }
        ASSERT_EQ(s.speechModels.size(), 2U);
        EXPECT_TRUE(s.speechModels[0].installed);
        EXPECT_EQ(s.speechModels[1].installed, c.germanInstalled);
        // Plain mode shows the second model partly fetched (not installed, fraction 0.43); an
        // installed model has no fraction at all.
        EXPECT_EQ(s.speechModels[1].fraction, c.germanInstalled ? std::nullopt : std::optional<double>(0.43));
        EXPECT_EQ(s.speechModels[1].sizeText, "264 MB");
        EXPECT_EQ(s.frontAppName, c.frontApp);
        EXPECT_EQ(fresh.inbox().ai.has_value(), c.notesClient);
        EXPECT_EQ(fresh.inbox().hasKey(), c.notesClient);
        // Key names are the desktop's, from the Linux defaults.
        EXPECT_EQ(s.hotkeyName, "Right Alt");
        EXPECT_EQ(s.noteHotkeyName, "Right Ctrl");
    }
}

// The pictures of a build without an update service showed an update on offer and a placeholder
// address: they show what such a build does, which is nothing.
TEST_F(PreviewSampleTest, WithoutAnUpdateServiceNothingIsOffered)
{
    for (const bool website : {false, true}) {
        PanelPreview::PreviewStores fresh(scheduler);
        const auto model = PanelPreview::sample(scheduler, {}, fresh, website, UpdateService{});
        const auto& s = model->state();
        EXPECT_EQ(s.update, std::nullopt) << website;
        // The status is absent rather than an empty text, while the host below is an empty string.
        EXPECT_EQ(s.updateStatus, std::nullopt) << website;
        EXPECT_EQ(s.updateHost, "") << website;
    }
}

TEST_F(PreviewSampleTest, FillsTheHistoryAndInboxInMemoryToMatchTheModel)
{
    const auto model = PanelPreview::sample(scheduler, {}, stores, false);
    const auto& history = stores.history().entries();
    ASSERT_EQ(history.size(), 6U);
    EXPECT_EQ(history[0].text, model->state().lastTranscript);
    EXPECT_EQ(history[0].original, model->state().lastOriginal);
    // Newest first, and strictly so: two entries with the same date would fail.
    for (std::size_t k = 1; k < history.size(); ++k)
        EXPECT_GT(history[k - 1].date, history[k].date) << k;
    EXPECT_TRUE(stores.history().previewOnly);

    const auto& inbox = stores.inbox().entries();
    ASSERT_EQ(inbox.size(), 3U);
    EXPECT_EQ(inbox[0].kind, InboxEntry::Kind::note);
    EXPECT_EQ(inbox[0].title, "Bakery Campaign Ideas");
    ASSERT_EQ(inbox[0].outputs.size(), 2U);
    EXPECT_EQ(inbox[0].outputs[0].label, "Structured");
    EXPECT_EQ(inbox[0].outputs[1].label, "To-do");
    EXPECT_EQ(inbox[1].kind, InboxEntry::Kind::caught);
    EXPECT_EQ(inbox[2].kind, InboxEntry::Kind::note);
    EXPECT_TRUE(stores.inbox().file().empty());

    // A second call makes new ids.
    const auto firstID = inbox[0].id;
    (void)PanelPreview::sample(scheduler, {}, stores, false);
    EXPECT_NE(stores.inbox().entries()[0].id, firstID);
    // Still six: a second call replaces the earlier entries instead of adding to them.
    EXPECT_EQ(stores.history().entries().size(), 6U);
}

TEST_F(PreviewSampleTest, PicksTheCleanupEditAndNotesModelsFromTheCatalogue)
{
    const std::vector<OpenRouterModel> catalogue
        = {catalogueModel("openai/gpt-6-luna"), catalogueModel("meta-llama/llama-3.3-70b-instruct"),
            catalogueModel("deepseek/deepseek-v4-flash"), catalogueModel("other/model")};
    struct Case {
        std::vector<OpenRouterModel> models;
        std::optional<std::string> current, edit, notes;
        std::string status;
    };
    // The choice goes by id and not by position: in the full catalogue the edit model comes first,
    // the current one second and the notes one third. There is no fallback, so a list holding only
    // "other/model" leaves all three unset just as an empty list does, though its one model still
    // counts in the status.
    for (const auto& c : {Case{catalogue, "meta-llama/llama-3.3-70b-instruct", "openai/gpt-6-luna",
                              "deepseek/deepseek-v4-flash", "4 models · prices updated 2 hours ago"},
             Case{{}, std::nullopt, std::nullopt, std::nullopt, "0 models · prices updated 2 hours ago"},
             Case{{catalogueModel("other/model")}, std::nullopt, std::nullopt, std::nullopt,
                 "1 models · prices updated 2 hours ago"}}) {
        const auto model = PanelPreview::sample(scheduler, c.models, stores, false);
        const auto& s = model->state();
        const auto id = [](const std::optional<OpenRouterModel>& m) {
            return m ? std::optional<std::string>(m->id) : std::nullopt;
        };
        EXPECT_EQ(id(s.currentModel), c.current) << c.status;
        EXPECT_EQ(id(s.editModel), c.edit) << c.status;
        EXPECT_EQ(id(s.notesModel), c.notes) << c.status;
        EXPECT_EQ(s.catalogStatus, c.status);
        EXPECT_EQ(s.models.size(), c.models.size());
    }
}

// The website sample's placeholder key sits in a client whose every request is refused before it
// is sent: a stand-in at the client's address receives nothing.
TEST_F(PreviewSampleTest, TheNotesClientWithThePlaceholderKeySendsNothing)
{
    (void)PanelPreview::sample(scheduler, {}, stores, true);
    ASSERT_TRUE(stores.inbox().ai.has_value());
    const NoteAI& sampleClient = *stores.inbox().ai;
    EXPECT_EQ(sampleClient.env.values.at("OPENROUTER_API_KEY"), "sample-value");

    LanguageModelStandin standin;
    ApiHosts hosts;
    hosts.openRouter = standin.baseUrl();
    const NoteAI client(sampleClient.settings, sampleClient.env, "british", hosts, stores.executor());
    auto outcome = finish(scheduler, client.run(NoteAction::builtIn().front(), "a note", "en", false, true));
    EXPECT_THROW((void)outcome.get(), Cancelled);
    auto sampleOutcome
        = finish(scheduler, sampleClient.run(NoteAction::builtIn().front(), "a note", "en", false, true));
    EXPECT_THROW((void)sampleOutcome.get(), Cancelled);
    EXPECT_TRUE(standin.requests().empty());
}

} // namespace
} // namespace tamblor::test
