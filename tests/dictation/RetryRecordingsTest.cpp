// Which recordings stay kept, and which one Retry offers, as dictations start and end: the
// controller's part on its own, with a keeper that notes what it was told.
#include "dictation/RetryRecordings.h"

#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tamblor {
namespace {

using End = RetryRecordings::End;
using ::testing::ElementsAreArray;

// Notes what it keeps and lets go of, by the test's names for the recordings.
class NotingKeeper final : public RecordingKeeper {
public:
    std::map<QUuid, std::string>* names = nullptr;
    std::vector<std::string> told;

    void keep(const QUuid& id, std::shared_ptr<const AudioRecorder::Samples> samples) override
    {
        told.push_back("keep " + names->at(id) + " " + std::to_string(samples->size()));
    }
    void release(const QUuid& id) override { told.push_back("release " + names->at(id)); }
};

// One run of the part, with recordings named "a", "b"… of 100 samples per letter ("b" has 200).
struct Dictations {
    Dictations()
    {
        keeper.names = &names;
        recordings.setKeeper(&keeper);
    }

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
        return AudioRecorder::Samples(100 * static_cast<std::size_t>(name[0] - 'a' + 1), 0.1f);
    }
    // A new dictation: the last recording, and its job starts.
    void record(const std::string& name)
    {
        recordings.setLast(samples(name), id(name));
        recordings.jobStarted(id(name), samples(name));
    }
    // The menu's retry of the recording offered now.
    void retry() { recordings.jobStarted(recordings.lastID(), *recordings.last()); }
    void end(const std::string& name, End end) { recordings.jobEnded(id(name), end); }
    void restore(const std::vector<std::string>& earlier)
    {
        std::vector<std::pair<QUuid, AudioRecorder::Samples>> found;
        for (const std::string& name : earlier)
            found.emplace_back(id(name), samples(name));
        recordings.restored(std::move(found));
    }
    std::vector<std::string> kept()
    {
        std::vector<std::string> list;
        for (const QUuid& each : recordings.kept())
            list.push_back(names.at(each));
        return list;
    }
    std::string offered() const { return recordings.last() ? names.at(recordings.lastID()) : "nothing"; }

    std::map<QUuid, std::string> names;
    NotingKeeper keeper;
    RetryRecordings recordings;
};

struct Case {
    std::string name;
    std::function<void(Dictations&)> play;
    std::vector<std::string> kept; // oldest first, at the end
    std::string offered; // what Retry offers at the end
    std::vector<std::string> told; // the keeper's calls (empty: not checked)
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
            r.end("a", End::waitsForInbox);
            EXPECT_THAT(r.kept(), ElementsAreArray({"a"}));
            r.recordings.inboxSaved(r.id("a"));
        },
        {}, "a", {"keep a 100", "release a"}},
    {"the inbox written before the job ended",
        [](Dictations& r) {
            r.record("a");
            r.recordings.inboxSaved(r.id("a"));
            r.end("a", End::waitsForInbox);
        },
        {}, "a", {"keep a 100", "release a"}},
    {"a save of the inbox never finishes a dictation that didn't wait for it",
        [](Dictations& r) {
            r.record("a");
            r.end("a", End::failed);
            r.recordings.inboxSaved(r.id("a"));
        },
        {"a"}, "a", {"keep a 100"}},
    {"the microphone stopped: kept for a retry",
        [](Dictations& r) {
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
            r.retry();
            r.end("b", End::finished);
        },
        {"a"}, "a", {}},
    {"restored at the start: offered oldest first, each in turn, never written again",
        [](Dictations& r) {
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
            r.record("c");
            r.restore({"a", "b"});
        },
        {"a", "b", "c"}, "c", {"keep c 300"}},
    {"more than five restored: the oldest let go before one is offered, then each kept one offered once, in turn",
        [](Dictations& r) {
            r.restore({"a", "b", "c", "d", "e", "f", "g"});
            EXPECT_THAT(r.kept(), ElementsAreArray({"c", "d", "e", "f", "g"}));
            std::vector<std::string> offered;
            for (int i = 0; i < 5; ++i) {
                offered.push_back(r.offered());
                r.retry();
                r.end(r.offered(), End::finished);
            }
            EXPECT_THAT(offered, ElementsAreArray({"c", "d", "e", "f", "g"}));
        },
        {}, "g", {"release a", "release b", "release c", "release d", "release e", "release f", "release g"}},
    {"restored once this run's dictation was delivered: the oldest restored is offered",
        [](Dictations& r) {
            r.record("c");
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
            r.restore({"a", "b"});
            for (const char* name : {"c", "d", "e"})
                r.record(name);
            r.record("f");
            EXPECT_THAT(r.kept(), ElementsAreArray({"b", "c", "d", "e", "f"}));
            r.end("c", End::failed);
            r.record("g");
            EXPECT_THAT(r.kept(), ElementsAreArray({"c", "d", "e", "f", "g"}));
            r.record("h"); // every one runs but c, which waits for a retry
        },
        {"d", "e", "f", "g", "h"}, "h",
        {"keep c 300", "keep d 400", "keep e 500", "release a", "keep f 600", "release b", "keep g 700", "release c",
            "keep h 800"}},
    {"at most five even when every one is in a job: the oldest goes",
        [](Dictations& r) {
            for (const char* name : {"a", "b", "c", "d", "e", "f"})
                r.record(name);
        },
        {"b", "c", "d", "e", "f"}, "f", {}},
};

TEST(RetryRecordings, WhatStaysKeptAndWhatRetryOffers)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dictations run;
        c.play(run);
        EXPECT_THAT(run.kept(), ElementsAreArray(c.kept));
        EXPECT_EQ(run.offered(), c.offered);
        if (!c.told.empty()) {
            EXPECT_THAT(run.keeper.told, ElementsAreArray(c.told));
        }
    }
}

} // namespace
} // namespace tamblor
