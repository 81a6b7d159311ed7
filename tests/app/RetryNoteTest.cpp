// A note whose transcription failed, retried from the tray menu: the application object with the
// program's own dictation jobs, its remote engine against a stand-in, on the virtual clock.
#include "app/AppTestSupport.h"

#include "dictation/DictationController.h"
#include "notes/Inbox.h"
#include "standins/StandinServer.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

using namespace tamblor;
using namespace tamblor::testing;

namespace {

const MenuEntry* find(const std::vector<MenuEntry>& menu, std::string_view prefix)
{
    for (const MenuEntry& entry : menu) {
        if (entry.kind != MenuEntry::Kind::separator && entry.title.starts_with(prefix))
            return &entry;
    }
    return nullptr;
}

class RetryNoteTest : public ::testing::Test, protected AppFixture {
protected:
    void SetUp() override
    {
        speech.route("POST", "/openai/v1/audio/transcriptions", [this](const test::StandinRequest&) {
            std::lock_guard lock(m_mutex);
            if (m_replies.empty())
                return test::StandinReply::with(500, R"({"error": {"message": "the service is down"}})");
            test::StandinReply reply = std::move(m_replies.front());
            m_replies.pop_front();
            return reply;
        });
        speech.start();
        useGroqOnly(speech.baseUrl() + "/openai/v1/");
        start();
        // An earlier dictation, kept for "Retry Last Recording": 3 s, unlike the note's 1 s.
        app->partsForTests().controller->setLastRecording(AudioRecorder::Samples(3 * 16000, 0.1f), QUuid::createUuid());
    }

    void TearDown() override
    {
        if (app && !app->isQuitting())
            quit();
        speech.stop();
    }

    void hear(const std::string& text)
    {
        std::lock_guard lock(m_mutex);
        m_replies.push_back(test::StandinReply::with(200, nlohmann::json{{"text", text}}.dump()));
    }

    // A note spoken from the panel's note button.
    void recordNote(double seconds)
    {
        app->partsForTests().panelActions.notes.startNote(std::nullopt);
        ASSERT_TRUE(runUntil([&] { return app->partsForTests().controller->state().isRecording(); }));
        speak(seconds);
        app->partsForTests().panelActions.notes.stopNote();
    }

    std::size_t audioBytes(std::size_t request) const
    {
        const auto file = speech.requests().at(request).part("file");
        return file ? file->size() : 0;
    }

    const MenuEntry* menuRow(std::string_view prefix)
    {
        scheduler.runPending();
        return app->partsForTests().trayMenu.shown() ? find(*app->partsForTests().trayMenu.shown(), prefix) : nullptr;
    }

    bool idle() const { return app->partsForTests().controller->state() == DictationController::State::idle(); }

    test::StandinServer speech;

private:
    std::mutex m_mutex;
    std::deque<test::StandinReply> m_replies;
};

TEST_F(RetryNoteTest, TheMenuRetriesTheFailedNoteIntoTheNotesAndTypesNothing)
{
    EXPECT_FALSE(menuRow("Retry Note Recording"));
    recordNote(1.0);
    ASSERT_TRUE(runUntil([&] { return !log.containing("Note recording kept for a retry").empty() && idle(); }))
        << log.all();
    ASSERT_EQ(speech.requests().size(), 1u);
    EXPECT_TRUE(Inbox::shared().entries().empty());

    // The row the failure's "retry from menu" points to, with the note's length.
    const MenuEntry* row = menuRow("Retry Note Recording");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->title, "Retry Note Recording (0:01)");
    EXPECT_EQ(row->action, "retryNote");
    EXPECT_TRUE(row->enabled);
    ASSERT_TRUE(menuRow("Retry Last Recording"));
    EXPECT_EQ(menuRow("Retry Last Recording")->title, "Retry Last Recording (0:03)");

    hear("Buy milk on the way home.");
    const std::int64_t clipboardBefore = pasteboard.changeCount();
    app->partsForTests().trayMenu.act(row->action, row->value);
    ASSERT_TRUE(runUntil([&] { return !Inbox::shared().entries().empty() && idle(); })) << log.all();

    // The note's own recording went out again, not the earlier dictation, and it went to the notes.
    ASSERT_EQ(speech.requests().size(), 2u);
    EXPECT_EQ(audioBytes(1), audioBytes(0));
    EXPECT_EQ(Inbox::shared().entries().size(), 1u);
    EXPECT_EQ(Inbox::shared().entries()[0].kind, InboxEntry::Kind::note);
    EXPECT_EQ(Inbox::shared().entries()[0].text, "Buy milk on the way home.");
    EXPECT_EQ(log.containing("Retrying the note that failed (1s)").size(), 1u);
    EXPECT_TRUE(log.containing("Retrying last recording").empty());
    // Nothing typed or pasted into the application in front.
    EXPECT_TRUE(keyPoster.posted().empty());
    EXPECT_EQ(pasteboard.changeCount(), clipboardBefore);
    EXPECT_FALSE(app->partsForTests().controller->lastTranscript());
    // The earlier dictation is still there for its own row; the note's row is gone.
    ASSERT_TRUE(app->partsForTests().controller->lastRecording());
    EXPECT_EQ(app->partsForTests().controller->lastRecording()->size(), 3u * 16000);
    EXPECT_FALSE(menuRow("Retry Note Recording"));
}

TEST_F(RetryNoteTest, WhileDictationIsBusyTheRowIsDisabledAndChoosingItDoesNothing)
{
    recordNote(1.0);
    ASSERT_TRUE(runUntil([&] { return !log.containing("Note recording kept for a retry").empty() && idle(); }))
        << log.all();
    hotkey(true);
    ASSERT_TRUE(runUntil([&] { return app->partsForTests().controller->state().isRecording(); }));
    const MenuEntry* row = menuRow("Retry Note Recording");
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->enabled);

    app->partsForTests().trayMenu.act("retryNote", "");
    app->partsForTests().controller->cancelEverything(false);
    hotkey(false);
    ASSERT_TRUE(runUntil([&] { return idle(); }));
    pool.waitForIdle();
    scheduler.runPending();
    EXPECT_EQ(speech.requests().size(), 1u);
    EXPECT_TRUE(log.containing("Retrying the note").empty());
    // Kept for a later retry, which now may run.
    row = menuRow("Retry Note Recording");
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->enabled);
}

} // namespace
