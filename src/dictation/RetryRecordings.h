#pragma once

#include "dictation/RecordingFacts.h"
#include "dictation/RecordingKeeper.h"
#include "input/AudioRecorder.h"

#include <QUuid>

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tamblor {

// The recording "Retry Last Recording" transcribes again, the note recording "Retry Note
// Recording" transcribes again, and the recordings of every dictation and note not yet finished.
// The last recording is the last ordinary dictation's, or the one whose transcription failed last;
// the failed note is the last note whose transcription failed. Besides them, each dictation or
// note that hasn't finished keeps its recording, oldest first (at most `limit`): while its job
// runs, after its transcription failed, its microphone stopped or its typing stopped part way, and
// while the text it left in the inbox waits for a save that works. The keeper (the app shell)
// holds each on disk from the moment it is kept until its job has finished. When the last
// recording's dictation finishes, the oldest other dictation that waits for a retry becomes the
// last recording, and the oldest note that waits takes the failed note's place once it is free,
// so each is offered in turn. Main thread only; owned by the dictation controller.
class RetryRecordings final {
public:
    using Samples = AudioRecorder::Samples;

    // How a job ended, for its recording.
    enum class End {
        finished, // its text was delivered, there was nothing to deliver, or it was cancelled
        failed, // not transcribed, or its typing stopped part way: it waits for a retry
        waitsForInbox, // its text is in an inbox that couldn't be saved yet
    };

    // A note whose transcription failed, for "Retry Note Recording".
    struct FailedNote {
        QUuid id;
        Samples samples;
        std::optional<QUuid> appendTo;
    };

    // A recording that an earlier run kept.
    struct Restored {
        QUuid id;
        Samples samples;
        RecordingFacts facts;
    };

    static constexpr std::size_t limit = 5;

    // Told of each recording kept and let go; none keeps them in memory only.
    void setKeeper(RecordingKeeper* keeper) { m_keeper = keeper; }

    const std::optional<Samples>& last() const { return m_last; }
    const QUuid& lastID() const { return m_lastID; }
    // These samples become the last recording (that alone keeps nothing).
    void setLast(Samples samples, const QUuid& id);

    // A job starts on this recording (a new one or a retry): kept until the job ends.
    void jobStarted(const QUuid& id, const Samples& samples, const RecordingFacts& facts = {});
    // A failed note becomes the one "Retry Note Recording" offers.
    void jobEnded(const QUuid& id, End end);
    // A recording that no job took (its microphone stopped): kept for a retry.
    void waitForRetry(const QUuid& id, const Samples& samples);
    // The inbox has written what this recording's dictation left in it.
    void inboxSaved(const QUuid& id);
    // Its dictation's text went in only in part before typing stopped: kept with the recording, whose
    // retry types the rest instead of transcribing it again.
    void typedInPart(const QUuid& id, RecordingFacts::Typed typed);
    // What a retry of this recording types instead of transcribing it: none unless its text went in
    // only in part.
    std::optional<RecordingFacts::Typed> typedPart(const QUuid& id) const;
    // What an earlier run kept, oldest first, each already on the keeper's disk: they wait for a
    // retry, before every recording of this run (the oldest let go past `limit`). The oldest
    // dictation still kept becomes the last recording when this run has none yet, or its dictation
    // has finished; the oldest note becomes the failed note when there is none.
    void restored(std::vector<Restored> recordings);

    // The note "Retry Note Recording" offers; none when no note waits.
    const std::optional<FailedNote>& failedNote() const { return m_failedNote; }
    // The failed note, for its retry: no longer offered (its recording stays kept).
    std::optional<FailedNote> takeFailedNote();

    // The recordings kept now, oldest first.
    std::vector<QUuid> kept() const;

private:
    enum class Stage { running, waitsForRetry, waitsForInbox };
    struct Entry {
        QUuid id;
        std::shared_ptr<const Samples> samples;
        RecordingFacts facts;
        Stage stage = Stage::running;
        // The inbox wrote its text while the job still ran.
        bool inboxSaved = false;
    };

    Entry* find(const QUuid& id);
    const Entry* find(const QUuid& id) const;
    Entry* oldestWaiting(RecordingFacts::Kind kind);
    void add(Entry entry);
    // Makes room for one more, letting go of the oldest that no job runs on (else the oldest).
    void makeRoom();
    void remove(const QUuid& id);
    // After a job finished: when it was the last recording's, the oldest dictation that waits for a
    // retry takes its place; the oldest note that waits takes the failed note's when that is free.
    void finished(const QUuid& id);
    void offerNote(const Entry& entry);

    RecordingKeeper* m_keeper = nullptr;
    std::optional<Samples> m_last;
    QUuid m_lastID = QUuid::createUuid();
    std::optional<FailedNote> m_failedNote;
    std::vector<Entry> m_entries;
};

} // namespace tamblor
