// Which recordings stay kept, and which one Retry offers, as dictations start and end: the
// controller's part on its own, with a keeper that notes what it was told.
#include "dictation/RetryRecordings.h"

#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {
namespace {

using End = RetryRecordings::End;
using ::testing::ElementsAreArray;

// Notes what it keeps and lets go of, by the test's names for the recordings.
class NotingKeeper final : public RecordingKeeper {
public:
    // Points at the map of the Dictations that owns this keeper, and must be set before the first
    // call, since keep, release and update all look the name up through it. An id that never got a
    // name makes at() throw.
    std::map<QUuid, std::string>* names = nullptr;
    // One entry per call in the order the calls came, so comparing it with a case's list checks
    // the order of keeps and releases too.
    std::vector<std::string> told;

    void
    keep(const QUuid& id, std::shared_ptr<const AudioRecorder::Samples> samples, const RecordingFacts& facts) override
    {
        // The sample count stands in for the audio: "keep b 200" says that the 200 samples made
        // for "b" arrived under its id.
        told.push_back("keep " + names->at(id) + " " + std::to_string(samples->size()) + describe(facts));
    }
    void release(const QUuid& id) override { told.push_back("release " + names->at(id)); }
    void update(const QUuid& id, const RecordingFacts& facts) override
    {
        told.push_back("update " + names->at(id) + describe(facts));
    }

    // Each part brings its own leading space, so a plain dictation adds nothing ("keep a 100") and
    // a note ends in " note". The note it would be added to isn't written out, so no expected line
    // depends on it.
    static std::string describe(const RecordingFacts& facts)
    {
        std::string text = facts.kind == RecordingFacts::Kind::note ? " note" : "";
        if (facts.typed)
            text += " typed " + std::to_string(facts.typed->characters) + " of \"" + facts.typed->text + "\"";
        return text;
    }
};

// One run of the part, with recordings named "a", "b"… of 100 samples per letter ("b" has 200).
struct Dictations {
    // Links the parts before anything is recorded, so the keeper hears of the first recording as
    // well. The pointers lead to members of this same object, so a run has to stay where it was
    // built and not be copied.
    Dictations()
    {
        keeper.names = &names;
        recordings.setKeeper(&keeper);
    }

    // Makes an id the first time a name is used and finds it again after that. The map is keyed by
    // id for the keeper's lookups, hence the scan by name. The returned reference stays good while
    // more names are added, as std::map doesn't move its entries.
    const QUuid& id(const std::string& name)
    {
        for (const auto& [id, known] : names) {
            if (known == name)
                return id;
        }
        return names.emplace(QUuid::createUuid(), name).first->first;
    }
    static AudioRecorder::Samples samples(const std::string& name)
    {
        // "a" gives 100 samples, "c" 300 and "n" 1400, so a length identifies its recording. The
        // name has to begin with a lower-case letter: one before 'a' would turn into a huge size
        // in the cast.
        return AudioRecorder::Samples(100 * static_cast<std::size_t>(name[0] - 'a' + 1), 0.1f);
    }
    // A new dictation: the last recording, and its job starts.
    void record(const std::string& name)
    {
        // Both calls get the same id, which ties the last recording to the job that now runs on
        // it.
        recordings.setLast(samples(name), id(name));
        recordings.jobStarted(id(name), samples(name));
    }
    // A new note, to be added to the note `target` when there is one.
    void note(const std::string& name, std::optional<QUuid> target = std::nullopt)
    {
        // There is no setLast for a note, so what offered() reports is left as it was.
        recordings.jobStarted(id(name), samples(name), RecordingFacts::note(target));
    }
    // The menu's retry of the recording offered now.
    void retry() { recordings.jobStarted(recordings.lastID(), *recordings.last()); }
    // The menu's retry of the note offered now: started as its job starts it.
    void retryNote()
    {
        // Takes the note rather than looking at it, so it is no longer offered while its job runs.
        // retry() differs: it reads the last recording and leaves it offered.
        const auto note = recordings.takeFailedNote();
        // Leaves only this helper when it fails, which keeps the lines below from reading an empty
        // optional; the case that called it goes on.
        ASSERT_TRUE(note.has_value());
        recordings.jobStarted(note->id, note->samples, RecordingFacts::note(note->appendTo));
    }
    void end(const std::string& name, End end) { recordings.jobEnded(id(name), end); }
    // What earlier runs kept; a name from "n" on is a note's.
    void restore(const std::vector<std::string>& earlier)
    {
        std::vector<RetryRecordings::Restored> found;
        for (const std::string& name : earlier) {
            found.push_back(
                {id(name), samples(name), name >= "n" ? RecordingFacts::note(std::nullopt) : RecordingFacts{}});
        }
        // Handed over in one call, oldest first: the limit and the order of the offers are worked
        // out over the whole list.
        recordings.restored(std::move(found));
    }
    // Typing of the recording's text stopped after `typed` characters.
    void typedInPart(const std::string& name, const std::string& text, std::size_t typed)
    {
        // How far the typing got is told while the job still counts as running, and only then does
        // the job fail. The cases expect an "update" from the first call and no "release" from the
        // second.
        recordings.typedInPart(id(name), {text, typed});
        recordings.jobEnded(id(name), End::failed);
    }
    std::vector<std::string> kept()
    {
        std::vector<std::string> list;
        for (const QUuid& each : recordings.kept())
            list.push_back(names.at(each));
        return list;
    }
    // The last recording can still be offered after its delivery, when the keeper has let it go.
    // That is why many cases end with an empty kept list and yet offer "a".
    std::string offered() const { return recordings.last() ? names.at(recordings.lastID()) : "nothing"; }
    std::string noteOffered() const
    {
        // Only looks at the note, so a case can check the offer as often as it likes without using
        // it up.
        return recordings.failedNote() ? names.at(recordings.failedNote()->id) : "nothing";
    }

    // Declared before the keeper and the recordings, and so destroyed after them: the pointers
    // handed out in the constructor stay valid for as long as their holders live.
    std::map<QUuid, std::string> names;
    NotingKeeper keeper;
    RetryRecordings recordings;
};

// One row: what happens, then the state expected at the end. Checks on the way there belong in
// `play` itself. `noteOffered` comes last with a default, so rows without notes can leave it out.
struct Case {
    std::string name;
    std::function<void(Dictations&)> play;
    std::vector<std::string> kept; // oldest first, at the end
    std::string offered; // what Retry offers at the end
    std::vector<std::string> told; // the keeper's calls (empty: not checked)
    std::string noteOffered = "nothing"; // what Retry Note Recording offers at the end
};

const std::vector<Case> cases = {
    {"delivered: kept from the job's start to its end",
        [](Dictations& r) {
            r.record("a");
            r.end("a", End::finished);
        },
        {}, "a", {"keep a 100", "release a"}},
    {"not transcribed: kept for the retry, which is kept no second time and delivers it",
        [](Dictations& r) {
            r.record("a");
            r.end("a", End::failed);
            EXPECT_THAT(r.kept(), ElementsAreArray({"a"}));
            // Starts a job under an id that is already kept. The expected list has a single
            // "keep", so the second start must not write the recording again.
            r.retry();
            r.end("a", End::finished);
        },
        {}, "a", {"keep a 100", "release a"}},
    {"two in flight at a quit: both kept",
        [](Dictations& r) {
            r.record("a");
            r.record("b");
        },
        {"a", "b"}, "b", {"keep a 100", "keep b 200"}},
    {"caught in an inbox that couldn't be saved: kept until it is",
        [](Dictations& r) {
            r.record("a");
            // The job is over but its text isn't on disk yet, so the release has to wait for
            // inboxSaved.
            r.end("a", End::waitsForInbox);
            EXPECT_THAT(r.kept(), ElementsAreArray({"a"}));
            r.recordings.inboxSaved(r.id("a"));
        },
        {}, "a", {"keep a 100", "release a"}},
    {"the inbox written before the job ended",
        [](Dictations& r) {
            r.record("a");
            // The reverse order of the case above: the save has to be remembered until the job
            // ends, or the recording would wait for a save that has already happened.
            r.recordings.inboxSaved(r.id("a"));
            r.end("a", End::waitsForInbox);
        },
        {}, "a", {"keep a 100", "release a"}},
    {"a save of the inbox never finishes a dictation that didn't wait for it",
        [](Dictations& r) {
            r.record("a");
            r.end("a", End::failed);
            // "a" is kept for a retry, not for the inbox, so this save must leave it alone.
            r.recordings.inboxSaved(r.id("a"));
        },
        {"a"}, "a", {"keep a 100"}},
    {"the microphone stopped: kept for a retry",
        [](Dictations& r) {
            // No job ever starts here; waitForRetry alone has to bring about the one "keep".
            r.recordings.setLast(Dictations::samples("c"), r.id("c"));
            r.recordings.waitForRetry(r.id("c"), *r.recordings.last());
        },
        {"c"}, "c", {"keep c 300"}},
    {"an earlier failure comes back to Retry once the later one is delivered",
        [](Dictations& r) {
            r.record("a");
            r.record("b");
            r.end("a", End::failed);
            r.end("b", End::failed);
            EXPECT_EQ(r.offered(), "b");
            // Retries "b", the later failure. Its delivery passes the offer on to "a", the one
            // still waiting.
            r.retry();
            r.end("b", End::finished);
        },
        {"a"}, "a", {}},
    {"restored at the start: offered oldest first, each in turn, never written again",
        [](Dictations& r) {
            // No "keep" is expected for these two: they come from what was kept before, and only
            // their releases are told.
            r.restore({"a", "b"});
            EXPECT_EQ(r.offered(), "a");
            r.retry();
            r.end("a", End::finished);
            EXPECT_EQ(r.offered(), "b");
            r.retry();
            r.end("b", End::finished);
        },
        {}, "b", {"release a", "release b"}},
    {"restored after this run's first dictation: they come before it, which stays offered",
        [](Dictations& r) {
            // The job on "c" is still running, so the restored ones go before it in the kept list
            // but don't take over the offer.
            r.record("c");
            r.restore({"a", "b"});
        },
        {"a", "b", "c"}, "c", {"keep c 300"}},
    {"more than five restored: the oldest let go before one is offered, then each kept one offered once, in turn",
        [](Dictations& r) {
            // Seven against a limit of five: "a" and "b" are released at once, before any offer is
            // read.
            r.restore({"a", "b", "c", "d", "e", "f", "g"});
            EXPECT_THAT(r.kept(), ElementsAreArray({"c", "d", "e", "f", "g"}));
            std::vector<std::string> offered;
            for (int i = 0; i < 5; ++i) {
                offered.push_back(r.offered());
                // Starting the retry leaves the offer in place, so offered() in the next line
                // still names the recording just started. Its end moves the offer on, from "c" up
                // to "g", which stays offered as the last one.
                r.retry();
                r.end(r.offered(), End::finished);
            }
            EXPECT_THAT(offered, ElementsAreArray({"c", "d", "e", "f", "g"}));
        },
        {}, "g", {"release a", "release b", "release c", "release d", "release e", "release f", "release g"}},
    {"restored once this run's dictation was delivered: the oldest restored is offered",
        [](Dictations& r) {
            r.record("c");
            // With "c" delivered, it no longer holds the offer against the restored ones, unlike
            // in the case where its job still runs.
            r.end("c", End::finished);
            r.restore({"a", "b"});
        },
        {"a", "b"}, "a", {"keep c 300", "release c"}},
    {"cancelled or ended without text: nothing stays",
        [](Dictations& r) {
            r.restore({"a"});
            r.retry();
            r.end("a", End::finished);
        },
        {}, "a", {"release a"}},
    {"at most five: the oldest that no job runs on goes first",
        [](Dictations& r) {
            // Two restored and three running make five. Recording "f" then pushes out "a", the
            // oldest without a job. The expected calls put "release a" before "keep f 600", so the
            // keeper never holds six.
            r.restore({"a", "b"});
            for (const char* name : {"c", "d", "e"})
                r.record(name);
            r.record("f");
            EXPECT_THAT(r.kept(), ElementsAreArray({"b", "c", "d", "e", "f"}));
            r.end("c", End::failed);
            // Both "b" and "c" are now without a job, and "b" goes because it is older.
            r.record("g");
            EXPECT_THAT(r.kept(), ElementsAreArray({"c", "d", "e", "f", "g"}));
            r.record("h"); // every one runs but c, which waits for a retry
        },
        {"d", "e", "f", "g", "h"}, "h",
        {"keep c 300", "keep d 400", "keep e 500", "release a", "keep f 600", "release b", "keep g 700", "release c",
            "keep h 800"}},
    {"at most five even when every one is in a job: the oldest goes",
        [](Dictations& r) {
            // Six jobs run at once, so none can be spared for being idle, and the limit still
            // wins: "a" goes although its job hasn't ended.
            for (const char* name : {"a", "b", "c", "d", "e", "f"})
                r.record(name);
        },
        {"b", "c", "d", "e", "f"}, "f", {}},
    {"typing stopped part way: kept with how far it went, which the retry's rest adds to",
        [](Dictations& r) {
            r.record("a");
            r.typedInPart("a", "one two three", 4);
            EXPECT_EQ(r.recordings.typedPart(r.id("a")), (RecordingFacts::Typed{"one two three", 4}));
            r.retry();
            EXPECT_EQ(r.recordings.typedPart(r.id("a")), (RecordingFacts::Typed{"one two three", 4}))
                << "the retry types the rest of the same text";
            // The retry was given only "two three" and typed 4 characters of it. after() adds them
            // to the 4 typed before and keeps the whole text, giving 8 of "one two three", which
            // is "one two ".
            r.recordings.typedInPart(
                r.id("a"), RecordingFacts::Typed::after(r.recordings.typedPart(r.id("a")), "two three", 4));
            r.end("a", End::failed);
            EXPECT_EQ(r.recordings.typedPart(r.id("a")), (RecordingFacts::Typed{"one two three", 8}));
            r.retry();
            r.end("a", End::finished);
            // The delivery also forgets how far the typing got, so nothing is left over for a
            // later job on that id.
            EXPECT_FALSE(r.recordings.typedPart(r.id("a")).has_value());
        },
        {}, "a",
        {"keep a 100", "update a typed 4 of \"one two three\"", "update a typed 8 of \"one two three\"", "release a"}},
    {"a note: kept from its job's start to its end, never the dictation Retry offers",
        [](Dictations& r) {
            r.record("a");
            r.end("a", End::finished);
            r.note("n");
            r.end("n", End::finished);
        },
        {}, "a", {"keep a 100", "release a", "keep n 1400 note", "release n"}},
    {"a note not transcribed: offered to the note's retry, which delivers it",
        [](Dictations& r) {
            r.note("n");
            r.end("n", End::failed);
            EXPECT_EQ(r.noteOffered(), "n");
            r.retryNote();
            EXPECT_EQ(r.noteOffered(), "nothing");
            r.end("n", End::finished);
        },
        {}, "nothing", {"keep n 1400 note", "release n"}},
    {"a note caught in an inbox that couldn't be saved: kept until it is, offered to no retry meanwhile",
        [](Dictations& r) {
            r.note("n");
            r.end("n", End::waitsForInbox);
            EXPECT_THAT(r.kept(), ElementsAreArray({"n"}));
            // The text is already caught and only its saving is open, so a retry would bring it in
            // twice.
            EXPECT_EQ(r.noteOffered(), "nothing");
            r.recordings.inboxSaved(r.id("n"));
        },
        {}, "nothing", {"keep n 1400 note", "release n"}},
    {"a later failed note takes the retry; the earlier one waits its turn",
        [](Dictations& r) {
            r.note("n");
            r.end("n", End::failed);
            r.note("o");
            r.end("o", End::failed);
            EXPECT_EQ(r.noteOffered(), "o");
            r.retryNote();
            r.end("o", End::finished);
        },
        {"n"}, "nothing", {}, "n"},
    {"restored: dictations to Retry Last Recording, notes to Retry Note Recording, each oldest first",
        [](Dictations& r) {
            // Mixed on purpose: dictations and notes form two separate queues. Finishing "n" moves
            // the note offer to "o" without touching "a", and finishing "a" moves the other offer
            // to "b".
            r.restore({"a", "n", "b", "o"});
            EXPECT_EQ(r.offered(), "a");
            EXPECT_EQ(r.noteOffered(), "n");
            r.retryNote();
            r.end("n", End::finished);
            EXPECT_EQ(r.noteOffered(), "o");
            r.retry();
            r.end("a", End::finished);
        },
        {"b", "o"}, "b", {"release n", "release a"}, "o"},
};

TEST(RetryRecordings, WhatStaysKeptAndWhatRetryOffers)
{
    for (const Case& c : cases) {
        // Puts the row's name on each failure below, including those from checks inside `play`.
        SCOPED_TRACE(c.name);
        Dictations run;
        c.play(run);
        EXPECT_THAT(run.kept(), ElementsAreArray(c.kept));
        EXPECT_EQ(run.offered(), c.offered);
        EXPECT_EQ(run.noteOffered(), c.noteOffered);
        // An empty list means unchecked, so a row can't use it to say that the keeper hears
        // nothing.
        if (!c.told.empty()) {
            EXPECT_THAT(run.keeper.told, ElementsAreArray(c.told));
        }
    }
}

} // namespace
} // namespace tamblor
