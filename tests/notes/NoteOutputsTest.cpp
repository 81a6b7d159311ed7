/*
 * Exercises the jobs that ask a chat model for note titles and outputs and put the results into
 * the inbox. The fixture connects a real store to a test chat server that keeps request bodies and
 * gives queued or default replies. Jobs finish only while the virtual scheduler is being run, so a
 * test waits through run(), settle() or idle() before reading results. What is checked is the
 * shared state a job touches: entries, working(), errors(), recorded cost, change callbacks and
 * log lines. Several tests hold the server's replies back to act while a request is under way.
 */
#include "cleanup/ApiHosts.h"
#include "notes/ChatStandin.h"
#include "notes/Inbox.h"
#include "notes/InboxTestSupport.h"
#include "recognition/AsyncTestHelpers.h"
#include "settings/LogLines.h"
#include "settings/TestHome.h"
#include "support/Files.h"
#include "support/Text.h"
#include "support/VirtualScheduler.h"
#include "support/WorkerPool.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tamblor {
namespace {

using namespace std::chrono_literals;
using test::ChatStandin;
using test::StandinReply;
using testing::at;
using testing::LogLines;
using testing::makeEntry;
using testing::makeOutput;
using testing::TestHome;
using Kind = InboxEntry::Kind;

// The virtual wall clock starts here, so the date of a new output can be compared exactly.
const Inbox::WallTime now = at("2025-03-14T12:00:00Z");
// With a key present requests are really sent; WithoutAKeyNoRequestIsMade swaps in a blank one to
// see them refused.
const Env withKey{{{"OPENROUTER_API_KEY", "sk-or-v1-testkey0123456789"}}};

// The system prompt is the first message and the note's text goes in the second. The body must
// already hold a message, because a const JSON value does not create missing members.
std::string systemPromptOf(const nlohmann::json& body)
{
    return body["messages"][0]["content"];
}

class NoteOutputsTest : public ::testing::Test {
protected:
    // The store comes before its client, since client() reads the store's notesSettings. The spend
    // and change callbacks feed the counters that the tests reset just before the step they
    // measure.
    void SetUp() override
    {
        TestHome::get().reset();
        scheduler.setWallNow(now);
        inbox = std::make_unique<Inbox>(scheduler,
            Inbox::Setup{TestHome::get().config / "inbox.json", Calendar("UTC", Calendar::Weekday::Monday), "en_GB"});
        inbox->ai = client(withKey);
        inbox->recordSpend = [this](double cost) { spent.push_back(cost); };
        inbox->onChange = [this] { ++saves; };
    }

    // Sends requests to the test server by replacing the OpenRouter host; the environment decides
    // whether a key is found.
    NoteAI client(Env env)
    {
        ApiHosts hosts;
        hosts.openRouter = standin.baseUrl();
        return NoteAI(inbox->notesSettings, std::move(env), "american", hosts, pool);
    }

    // Runs a job the test started to its end.
    void run(Task<void> job) { test::finish(scheduler, std::move(job)).get(); }
    // Lets jobs the store started run until the condition holds.
    bool settle(const std::function<bool()>& condition) { return scheduler.waitUntil(condition); }
    // Looks at working() alone. A test that also depends on a title arriving has to wait for that
    // separately.
    bool idle()
    {
        return settle([this] { return inbox->working().empty(); });
    }

    // A note with outputs already made, put straight into the store.
    QUuid storedNote(std::vector<NoteOutput> outputs, std::string text = "the note")
    {
        // One hour old but placed first, so the latest stored note is at the front and earlier
        // entries are kept.
        InboxEntry entry = makeEntry(Kind::note, std::move(text), now - 3600s, true);
        entry.outputs = std::move(outputs);
        std::vector<InboxEntry> entries = inbox->entries();
        entries.insert(entries.begin(), entry);
        inbox->setEntries(std::move(entries));
        return entry.id;
    }

    // Members are destroyed in reverse order: the store goes first, while the counters its
    // callbacks write to, the server, the pool and the scheduler are still there. The pool holds a
    // pointer to the scheduler and so must come after it.
    VirtualScheduler scheduler;
    WorkerPool pool{&scheduler, 2, "notes-test"};
    ChatStandin standin;
    std::vector<double> spent;
    int saves = 0;
    std::unique_ptr<Inbox> inbox;
};

// Follows one reply all the way through: the title line becomes the title, the part after the
// dashes becomes the output with its heading marks removed, and the cost reaches recordSpend.
TEST_F(NoteOutputsTest, ANewNoteGetsATitleAndItsFirstOutput)
{
    standin.queue(ChatStandin::completion("TITLE: Shopping\n---\n## List\n- milk", 0.00042));
    LogLines log;
    const QUuid id = inbox->addNote("buy milk", "Notes", "en");
    // The job is marked as running before addNote() returns, without the scheduler having run.
    EXPECT_EQ(inbox->working().at(id), "Structured");
    ASSERT_TRUE(idle());

    const InboxEntry entry = *inbox->entry(id);
    EXPECT_EQ(entry.title, "Shopping");
    ASSERT_EQ(entry.outputs.size(), 1u);
    const NoteOutput& output = entry.outputs[0];
    EXPECT_EQ((std::tuple{output.actionKey, output.label, output.text, output.model, output.date}),
        (std::tuple{std::string("structured"), std::string("Structured"), std::string("List\n- milk"),
            std::string("deepseek/deepseek-v4-flash"), now}));
    EXPECT_FALSE(entry.outputsOutdated);
    EXPECT_EQ(spent, std::vector<double>{0.00042});
    // Decodes the saved file and compares it with memory, so the finished output must have been
    // written, not just kept.
    EXPECT_EQ(InboxEntry::decodeList(Files::read(inbox->file())), inbox->entries());
    // The time is 0.00s because the virtual clock does not move during the request. The cost is
    // printed with six decimals, so 0.00042 reads 0.000420.
    EXPECT_EQ(
        log.containing("Note output \"Structured\" via deepseek/deepseek-v4-flash in 0.00s, $0.000420").size(), 1u)
        << log.all();
    EXPECT_NE(
        systemPromptOf(standin.bodies()[0]).find("Start your reply with one line \"TITLE: \""), std::string::npos);
    EXPECT_EQ(log.all().find("buy milk"), std::string::npos); // note texts and replies stay out of the log
    EXPECT_EQ(log.all().find("- milk"), std::string::npos);
}

// Without a choice the default action from the settings applies. Otherwise the key names a
// built-in action, or a custom or extract action by prefix. A custom action that no longer exists
// behaves like "none": the note gets a title and no output.
TEST_F(NoteOutputsTest, TheFirstActionDecidesTheFirstOutput)
{
    inbox->notesSettings.defaultAction = "bullets";
    inbox->notesSettings.customActions = {{.name = "Email", .instruction = "An email.", .model = ""}};
    struct Case {
        std::optional<std::string> firstAction;
        std::optional<std::string> label; // of the output; none: a title alone
    };
    const Case cases[] = {
        {std::nullopt, "Bullets"},
        {"todo", "To-do"},
        {"custom:Email", "Email"},
        {"extract:Action items", "Action items"},
        {"custom:Removed", std::nullopt},
        {"none", std::nullopt},
    };
    for (const Case& c : cases) {
        // The reply is the same for all rows and includes a body, so the title-only rows also show
        // that the body is thrown away.
        standin.queue(ChatStandin::completion("TITLE: Named\n---\nWritten."));
        const std::size_t requests = standin.requestCount();
        const QUuid id = inbox->addNote("text", "", "en", c.firstAction);
        // Waits for the title as well as for the end of the job, so the rows without an output are
        // not read too early.
        ASSERT_TRUE(settle([&] { return inbox->entry(id)->title.has_value() && inbox->working().empty(); }));
        const InboxEntry entry = *inbox->entry(id);
        EXPECT_EQ(entry.title, "Named");
        EXPECT_EQ(entry.outputs.empty() ? std::nullopt : std::optional(entry.outputs[0].label), c.label);
        // Title and output come from a single request, not one each.
        EXPECT_EQ(standin.requestCount(), requests + 1);
        const bool titleOnly
            = systemPromptOf(standin.bodies().back()).find("Reply with only the title line") != std::string::npos;
        EXPECT_EQ(titleOnly, !c.label.has_value());
    }
}

// The limit is per entry: further jobs for a busy entry return at once without a request or an
// error, while a job for another entry goes ahead.
TEST_F(NoteOutputsTest, ASecondJobForTheSameEntryIsIgnoredWhileOneRuns)
{
    standin.hold();
    const QUuid id = inbox->addNote("text", "", "en");
    ASSERT_TRUE(standin.waitForRequests(1));
    // run() waits for the end of the job while the server holds its replies, so it can return here
    // only because the job gives up at once.
    run(inbox->generate(id, *NoteAction::find("bullets", {}), false));
    run(inbox->updateOutputs(id));
    EXPECT_EQ(inbox->working().at(id), "Structured");
    // Another entry is not held up.
    const QUuid other = storedNote({});
    // Started with launch() instead of run(), since this job does send a request and cannot end
    // before release().
    auto otherJob = test::launch(inbox->generate(other, *NoteAction::find("bullets", {}), false));
    ASSERT_TRUE(standin.waitForRequests(2));
    standin.release();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(otherJob->done);
    // One request for each entry; the two ignored jobs added none.
    EXPECT_EQ(standin.requestCount(), 2u);
    EXPECT_EQ(inbox->entry(id)->outputs.size(), 1u);
    EXPECT_EQ(inbox->entry(other)->outputs.size(), 1u);
}

// Refining a version does not start a deeper level: the new version hangs under the original, goes
// after the versions already there, and takes its label from the original plus a shortened
// instruction.
TEST_F(NoteOutputsTest, RefinedVersionsFollowTheirOriginalWithShortLabels)
{
    const NoteOutput a = makeOutput("Bullets", "- a");
    const NoteOutput aPrime = makeOutput("Bullets \u00B7 first", "- a\u2032", a.id);
    const NoteOutput b = makeOutput("To-do", "\u2610 b");
    const QUuid id = storedNote({a, aPrime, b});
    // Three thumbs with a skin tone, each made of two code points but shown as one character. A
    // cut that counted bytes or code points would give a different label.
    const std::string thumbs = "\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD";

    struct Case {
        QUuid source;
        std::string instruction;
        std::string label;
    };
    // An instruction of up to 18 characters is kept whole; a longer one is cut to 17 and an
    // ellipsis. The 19 characters of "nineteen chars long" thus become "nineteen chars lo" and the
    // ellipsis. In the last row three thumbs, a space, twelve x and the accented e make 17.
    const Case cases[] = {
        {a.id, "  make it shorter \n", "Bullets \u00B7 make it shorter"},
        {aPrime.id, "eighteen chars ok.", "Bullets \u00B7 eighteen chars ok."},
        {a.id, "nineteen chars long", "Bullets \u00B7 nineteen chars lo\u2026"},
        // The 17th character is an e with a combining accent: it stays whole.
        {a.id, thumbs + " xxxxxxxxxxxxe\u0301yz", "Bullets \u00B7 " + thumbs + " xxxxxxxxxxxxe\u0301\u2026"},
    };
    // Starts with the version already stored. In the first row the outputs grow from 3 to 4 and
    // the new one is at index 2: original, old version, new version, then the unrelated output.
    std::vector<QUuid> versions{aPrime.id};
    for (const Case& c : cases) {
        standin.queue(ChatStandin::completion("revised"));
        run(inbox->refine(id, c.source, c.instruction));
        const InboxEntry entry = *inbox->entry(id);
        ASSERT_EQ(entry.outputs.size(), 3 + versions.size());
        // A, then every version of A, newest last, then B.
        const NoteOutput& added = entry.outputs[1 + versions.size()];
        versions.push_back(added.id);
        EXPECT_EQ(added.label, c.label);
        EXPECT_EQ(added.parentID, a.id);
        // The stored instruction is trimmed but not shortened; the 18-character limit concerns the
        // label.
        EXPECT_EQ(added.instruction, std::string(Text::trimmed(c.instruction)));
        EXPECT_EQ(added.actionKey, "refine");
        EXPECT_EQ(entry.outputs.front().id, a.id);
        EXPECT_EQ(entry.outputs.back().id, b.id);
    }
    // The second row refined a version, so the text sent must be that version's own text and not
    // the original's, with the note added for context.
    const nlohmann::json body = standin.bodies()[1];
    EXPECT_EQ(body["messages"][1]["content"], "<text>\n- a\u2032\n</text>\n\n<note>\nthe note\n</note>");
    EXPECT_NE(systemPromptOf(body).find("changed as the person asks: eighteen chars ok.\nKeep everything else"),
        std::string::npos);
    EXPECT_EQ(systemPromptOf(body).find("TITLE"), std::string::npos);

    // With its original deleted, a version keeps the old parent and its own label.
    inbox->deleteOutput(id, a.id);
    standin.queue(ChatStandin::completion("again"));
    run(inbox->refine(id, aPrime.id, "again"));
    const InboxEntry entry = *inbox->entry(id);
    ASSERT_EQ(entry.outputs.size(), 7u);
    const NoteOutput& again = entry.outputs[5]; // after the last version of the deleted original
    EXPECT_EQ(again.label, "Bullets \u00B7 first \u00B7 again");
    EXPECT_EQ(again.parentID, a.id);
    EXPECT_EQ(entry.outputs.back().id, b.id);

    // A blank instruction or an unknown output asks nothing.
    const std::size_t requests = standin.requestCount();
    run(inbox->refine(id, aPrime.id, " \n "));
    run(inbox->refine(id, QUuid::createUuid(), "shorter"));
    EXPECT_EQ(standin.requestCount(), requests);
}

// Of the four outputs two are asked for again. The refined version and the output of the deleted
// action stay as they are and do not count as failures.
TEST_F(NoteOutputsTest, UpdatingOutputsCountsFailuresAndKeepsRefinedVersions)
{
    inbox->notesSettings.customActions = {{.name = "Gone soon", .instruction = "x", .model = ""}};
    const NoteOutput structured = makeOutput("Structured", "old structured");
    const NoteOutput refined = makeOutput("Structured \u00B7 short", "old refined", structured.id);
    const NoteOutput bullets = makeOutput("Bullets", "old bullets");
    NoteOutput custom = makeOutput("Gone soon", "old custom");
    custom.actionKey = "custom:Gone soon";
    const QUuid id = storedNote({structured, refined, bullets, custom}, "new text");
    inbox->notesSettings.customActions.clear(); // its action is deleted: skipped, not a failure

    struct Case {
        std::vector<StandinReply> replies;
        std::optional<std::string> error;
    };
    // The rows run one after another on the same note, so each starts from what the last one left.
    // Replies are used in output order: the first is for Structured, the second for Bullets.
    const Case cases[] = {
        {{StandinReply::with(500, "busy"), ChatStandin::completion("new bullets", 0.001)},
            "1 output couldn't be updated. Try again."},
        {{StandinReply::with(500, "busy"), StandinReply::with(502, "down")},
            "2 outputs couldn't be updated. Try again."},
        {{ChatStandin::completion("new structured"), ChatStandin::completion("newer bullets")}, std::nullopt},
    };
    for (const Case& c : cases) {
        for (const StandinReply& reply : c.replies)
            standin.queue(reply);
        const std::size_t requests = standin.requestCount();
        // A copy, so it still shows the old outputs after the update has changed the store.
        const InboxEntry before = *inbox->entry(id);
        saves = 0;
        spent.clear();
        LogLines log;
        // Moved on by a minute, so a renewed output can be told from an old one by its date.
        scheduler.setWallNow(now + 60s);
        run(inbox->updateOutputs(id));
        EXPECT_EQ(standin.requestCount(), requests + 2);
        const InboxEntry after = *inbox->entry(id);
        // One save for the whole update, whether both outputs, one or none could be renewed.
        EXPECT_EQ(saves, 1);
        EXPECT_EQ(inbox->errors().contains(id) ? std::optional(inbox->errors().at(id)) : std::nullopt, c.error);
        // The flag stays set while any output failed, so the note still shows as outdated until a
        // later update succeeds in full.
        EXPECT_EQ(after.outputsOutdated, c.error.has_value());
        EXPECT_EQ(after.outputs[1], before.outputs[1]);
        EXPECT_EQ(after.outputs[3], before.outputs[3]);
        // Taken from the expected message: "1 output" is one failure, "2 outputs" two, no message
        // none.
        const int failures = c.error ? (c.error->starts_with("1") ? 1 : 2) : 0;
        EXPECT_EQ(log.containing(fmt::format("Note outputs updated ({} failed)", failures)).size(), 1u);
        EXPECT_EQ(log.containing("Updating output \"Structured\" failed: Notes model HTTP 500: busy").size(),
            failures > 0 ? 1u : 0u);
        if (failures == 1) {
            // A failed output keeps its old text and date; the one that succeeded is replaced in
            // place under the same label.
            EXPECT_EQ(after.outputs[0], before.outputs[0]);
            EXPECT_EQ((std::tuple{after.outputs[2].text, after.outputs[2].date, after.outputs[2].label}),
                (std::tuple{std::string("new bullets"), now + 60s, std::string("Bullets")}));
            EXPECT_EQ(spent, std::vector<double>{0.001});
        }
    }
    const auto bodies = standin.bodies();
    EXPECT_EQ(bodies.back()["messages"][1]["content"], "<note>\nnew text\n</note>");
    EXPECT_EQ(systemPromptOf(bodies.back()).find("TITLE"), std::string::npos);
    EXPECT_TRUE(inbox->working().empty());
}

TEST_F(NoteOutputsTest, UpdatingANoteWithoutOutputsJustClearsTheFlag)
{
    const QUuid id = storedNote({});
    inbox->updateText(id, std::nullopt, "changed");
    // The flag is set by hand through setEntries(), so the test does not depend on an edit raising
    // it for a note that has no outputs.
    InboxEntry flagged = *inbox->entry(id);
    flagged.outputsOutdated = true;
    inbox->setEntries({flagged});
    LogLines log;
    run(inbox->updateOutputs(id));
    EXPECT_EQ(standin.requestCount(), 0u);
    EXPECT_FALSE(inbox->entry(id)->outputsOutdated);
    // The cleared flag must reach the file too, or it would be back after the next load.
    EXPECT_FALSE(InboxEntry::decodeList(Files::read(inbox->file()))[0].outputsOutdated);
    EXPECT_EQ(log.containing("Note outputs updated (0 failed)").size(), 1u);
}

// An error message belongs to one entry and is replaced or cleared by that entry's next job. The
// action's name appears in both the message and the log.
TEST_F(NoteOutputsTest, FailuresGoIntoErrorsAndTheLogAndSaveNothing)
{
    const QUuid id = storedNote({});
    standin.queue(StandinReply::with(500, "{\"error\":\"boom\"}"));
    // Storing the note may itself have raised the counter, so counting starts here.
    saves = 0;
    LogLines log;
    run(inbox->generate(id, *NoteAction::find("bullets", {}), false));
    EXPECT_EQ(inbox->errors().at(id), "Couldn't create Bullets: Notes model HTTP 500: {\"error\":\"boom\"}");
    EXPECT_EQ(log.containing("Note output \"Bullets\" failed: Notes model HTTP 500:").size(), 1u);
    EXPECT_EQ(saves, 0);

    // A successful response with no text counts as a failure as well, with its own message in
    // place of an HTTP status.
    standin.queue(ChatStandin::completion(""));
    const NoteOutput output = makeOutput("Bullets", "- a");
    const QUuid withOutput = storedNote({output});
    run(inbox->refine(withOutput, output.id, "shorter"));
    EXPECT_EQ(inbox->errors().at(withOutput), "Couldn't refine: The Notes model returned nothing");
    EXPECT_EQ(log.containing("Refine failed: The Notes model returned nothing").size(), 1u);

    // The next job clears the message when it starts.
    run(inbox->generate(id, *NoteAction::find("bullets", {}), false));
    EXPECT_FALSE(inbox->errors().contains(id));
    EXPECT_TRUE(inbox->working().empty());

    // A failed title request changes nothing and says nothing.
    standin.queue(StandinReply::with(500, "no"));
    const std::string logged = log.all();
    run(inbox->makeTitle(id));
    EXPECT_EQ(inbox->entry(id)->title, std::nullopt);
    EXPECT_EQ(log.all(), logged);
}

// A blank key and no client at all must behave the same: a message that names the attempted
// action, nothing left in working(), and no request.
TEST_F(NoteOutputsTest, WithoutAKeyNoRequestIsMade)
{
    const NoteOutput output = makeOutput("Bullets", "- a");
    for (const bool withClient : {true, false}) {
        if (withClient)
            inbox->ai = client(Env{{{"OPENROUTER_API_KEY", "  "}}});
        else
            inbox->ai.reset();
        const QUuid id = storedNote({output});
        run(inbox->generate(id, NoteAction::builtIn()[0], true));
        EXPECT_EQ(inbox->errors().at(id), "Add your OpenRouter key in Settings to create outputs.");
        run(inbox->refine(id, output.id, "shorter"));
        EXPECT_EQ(inbox->errors().at(id), "Add your OpenRouter key in Settings to refine outputs.");
        run(inbox->updateOutputs(id));
        EXPECT_EQ(inbox->errors().at(id), "Add your OpenRouter key in Settings to update outputs.");
        run(inbox->makeTitle(id));
        // The title request adds no message of its own, so the one from the update before it is
        // still there.
        EXPECT_EQ(inbox->errors().at(id), "Add your OpenRouter key in Settings to update outputs.");
        EXPECT_TRUE(inbox->working().empty());
    }
    EXPECT_EQ(standin.requestCount(), 0u);
}

// Runs the same steps for all four kinds of job: start, delete the entry while the reply is held
// back, then let a usable reply arrive. The late result must not bring the entry back, record a
// cost or save.
TEST_F(NoteOutputsTest, AnEntryDeletedDuringItsRequestIsLeftAlone)
{
    const NoteOutput first = makeOutput("Structured", "one");
    const NoteOutput second = makeOutput("Bullets", "two");
    struct Case {
        const char* name;
        std::function<Task<void>(Inbox&, const QUuid&)> job;
    };
    const Case cases[] = {
        {"generate", [](Inbox& s, const QUuid& id) { return s.generate(id, NoteAction::builtIn()[2], true); }},
        {"refine", [first](Inbox& s, const QUuid& id) { return s.refine(id, first.id, "shorter"); }},
        {"update", [](Inbox& s, const QUuid& id) { return s.updateOutputs(id); }},
        {"title", [](Inbox& s, const QUuid& id) { return s.makeTitle(id); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two outputs, so the update job would normally need a second request; that is what the
        // request count below rules out.
        const QUuid id = storedNote({first, second});
        standin.hold();
        const std::size_t requests = standin.requestCount();
        auto job = test::launch(c.job(*inbox, id));
        // The deletion has to come after the request has gone out, otherwise the job could stop
        // before asking.
        ASSERT_TRUE(standin.waitForRequests(requests + 1));
        inbox->deleteEntry(id);
        // Cleared after the deletion, so whatever is counted from here on comes from the late
        // reply.
        saves = 0;
        spent.clear();
        standin.answerByDefault(ChatStandin::completion("TITLE: Late\n---\nlate text", 0.5));
        standin.release();
        ASSERT_TRUE(settle([&] { return job->done; }));
        EXPECT_EQ(standin.requestCount(), requests + 1); // updating stops asking once the entry is gone
        EXPECT_FALSE(inbox->entry(id));
        EXPECT_TRUE(inbox->working().empty());
        EXPECT_TRUE(spent.empty());
        EXPECT_EQ(saves, 0);
    }
}

// Has no checks at the end: it passes when a reply that arrives after the store is destroyed
// causes no crash.
TEST_F(NoteOutputsTest, TheStoreMayGoAwayDuringARequest)
{
    standin.hold();
    (void)inbox->addNote("text", "", "en");
    ASSERT_TRUE(standin.waitForRequests(1));
    inbox.reset();
    standin.release();
    // Waiting for the pool lets the worker finish and hand over its result; the second pass then
    // runs that result with the store already gone. Without it the interesting step would not
    // happen.
    scheduler.runPending();
    pool.waitForIdle();
    scheduler.runPending();
}

// A result is compared with the text it was made from. If the note has grown since the request,
// the outputs are marked outdated although they have only just arrived.
TEST_F(NoteOutputsTest, TextAddedDuringARequestLeavesTheOutputsOutdated)
{
    // The first output of a new note: no outputs yet when the text is added.
    standin.hold();
    const QUuid id = inbox->addNote("first words", "", "en");
    ASSERT_TRUE(standin.waitForRequests(1));
    inbox->append(id, "more words");
    // Still false, because there are no outputs yet that could be out of date.
    EXPECT_FALSE(inbox->entry(id)->outputsOutdated);
    standin.release();
    ASSERT_TRUE(idle());
    EXPECT_EQ(inbox->entry(id)->outputs.size(), 1u);
    EXPECT_TRUE(inbox->entry(id)->outputsOutdated);

    // Updating: the text sent is the text at the start.
    standin.hold();
    auto job = test::launch(inbox->updateOutputs(id));
    ASSERT_TRUE(standin.waitForRequests(2));
    // The added words are joined with a blank line, and the request carries the text as it was
    // when the update began, without what is appended next.
    EXPECT_EQ(standin.bodies()[1]["messages"][1]["content"], "<note>\nfirst words\n\nmore words\n</note>");
    inbox->append(id, "even more");
    standin.release();
    ASSERT_TRUE(settle([&] { return job->done; }));
    // Every output was renewed, yet from a text that has since changed, so the flag stays without
    // an error being reported.
    EXPECT_TRUE(inbox->entry(id)->outputsOutdated);
    EXPECT_FALSE(inbox->errors().contains(id));

    // Without a change meanwhile the update clears the flag.
    run(inbox->updateOutputs(id));
    EXPECT_FALSE(inbox->entry(id)->outputsOutdated);
}

// The model's title is used only if the note has none when the reply arrives, not when the request
// was sent.
TEST_F(NoteOutputsTest, ATitleTheUserGaveDuringARequestStays)
{
    struct Case {
        const char* name;
        std::optional<std::string> firstAction;
    };
    for (const Case& c : {Case{"first output", std::nullopt}, Case{"title alone", "none"}}) {
        SCOPED_TRACE(c.name);
        standin.hold();
        standin.queue(ChatStandin::completion("TITLE: From the model\n---\ntext"));
        const std::size_t requests = standin.requestCount();
        const QUuid id = inbox->addNote("words", "", "en", c.firstAction);
        ASSERT_TRUE(standin.waitForRequests(requests + 1));
        inbox->rename(id, "Mine");
        standin.release();
        ASSERT_TRUE(idle());
        // idle() checks working() alone, so the pool and scheduler are drained too; the title must
        // be compared after the reply has had its chance to overwrite it.
        pool.waitForIdle();
        scheduler.runPending();
        EXPECT_EQ(inbox->entry(id)->title, "Mine");
    }

    // From the panel on an untitled note: a title is asked for, and set while the note has none.
    const QUuid id = storedNote({});
    standin.queue(ChatStandin::completion("TITLE: Asked for\n---\ntext"));
    run(inbox->generate(id, NoteAction::builtIn()[2], false));
    EXPECT_EQ(inbox->entry(id)->title, "Asked for");
    standin.queue(ChatStandin::completion("TITLE: Not asked\n---\ntext"));
    // Now that the note has a title the prompt does not ask for one, and a title line sent anyway
    // is not taken over.
    run(inbox->generate(id, NoteAction::builtIn()[2], false));
    EXPECT_EQ(inbox->entry(id)->title, "Asked for");
    EXPECT_EQ(systemPromptOf(standin.bodies().back()).find("TITLE"), std::string::npos);
}

// Turning a caught dictation into a note keeps its id, app and date, pins it, and starts the same
// first output as a new note.
TEST_F(NoteOutputsTest, ACaughtDictationBecomesANoteWithItsFirstOutput)
{
    inbox->addCaught("caught words", "Mail");
    const QUuid id = inbox->entries()[0].id;
    LogLines log;
    inbox->makeNote(id);
    EXPECT_EQ(inbox->working().at(id), "Structured");
    ASSERT_TRUE(idle());
    const InboxEntry entry = *inbox->entry(id);
    EXPECT_EQ((std::tuple{entry.kind, entry.pinned, entry.language, entry.app, entry.date}),
        (std::tuple{Kind::note, true, std::string("en"), std::string("Mail"), now}));
    EXPECT_EQ(entry.outputs.size(), 1u);
    EXPECT_EQ(log.containing("Caught dictation turned into a note").size(), 1u);
    const std::size_t requests = standin.requestCount();
    inbox->makeNote(id); // already a note
    // A second call on what is now a note must not start another job or pay for another request.
    EXPECT_EQ(standin.requestCount(), requests);
}

} // namespace
} // namespace tamblor
